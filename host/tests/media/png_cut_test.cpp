// PNG files cut short inside a chunk: the chunk walk takes a chunk only when its data and its
// check sum lie inside the bytes given, so nothing past the file's end is ever read. Each file
// lies in a heap block of exactly its size, so a read past it is one under AddressSanitizer.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/image/images.h"

namespace image = ulra::os::image;

namespace {

void cut_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void cut_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  cut_be32(out, uint32_t(data.size()));
  size_t body = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  cut_be32(out, uint32_t(crc32(0, out.data() + body, uInt(out.size() - body))));
}

// A 6 x 4 RGBA gradient; `tail` is an ancillary chunk written after the image data, before
// the end chunk, when not empty. Answers the file and where each chunk after the header ends.
struct CutPng {
  std::vector<uint8_t> bytes;
  size_t data_end = 0, tail_end = 0;
};

CutPng cut_source_png(const std::vector<uint8_t>& tail = {}) {
  CutPng p;
  p.bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  cut_be32(ihdr, 6);
  cut_be32(ihdr, 4);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  cut_chunk(p.bytes, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < 4; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < 6 * 4; ++x) raw.push_back(uint8_t(x * 7 + y));
  }
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(n);
  compress2(z.data(), &n, raw.data(), uLong(raw.size()), 9);
  z.resize(n);
  cut_chunk(p.bytes, "IDAT", z);
  p.data_end = p.tail_end = p.bytes.size();
  if (!tail.empty()) {
    cut_chunk(p.bytes, "tEXt", tail);
    p.tail_end = p.bytes.size();
  }
  cut_chunk(p.bytes, "IEND", {});
  return p;
}

// The first `keep` bytes in a block of their own size.
struct ExactBlock {
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};
ExactBlock exact_block(const std::vector<uint8_t>& bytes, size_t keep) {
  ExactBlock e{std::unique_ptr<uint8_t[]>(new uint8_t[keep]), keep};
  std::memcpy(e.data.get(), bytes.data(), keep);
  return e;
}

TEST(PngCut, AChunkRunningPastTheEndIsRefusedWithoutReadingPastIt) {
  const CutPng plain = cut_source_png();
  const CutPng texted = cut_source_png(std::vector<uint8_t>(40, 'x'));
  struct Case {
    const char* name;
    const CutPng& png;
    size_t keep;
  };
  // A walk that asks only for the length to lie in the file lets through a chunk up to its
  // length, type and check sum (12 bytes) short: the cuts sit in those last 12 bytes.
  const Case cases[] = {
      {"the image data's check sum short by one byte", plain, plain.data_end - 1},
      {"the image data's check sum all gone", plain, plain.data_end - 4},
      {"the image data short by its check sum and 8 bytes", plain, plain.data_end - 12},
      {"a text chunk after the data short by two bytes of its check sum", texted,
       texted.tail_end - 2},
      {"a text chunk after the data short by its check sum and 8 bytes", texted,
       texted.tail_end - 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBlock e = exact_block(c.png.bytes, c.keep);
    EXPECT_FALSE(image::png_fits_its_data(e.data.get(), e.size));
    image::Picture p;
    int32_t nw = 0, nh = 0;
    EXPECT_FALSE(image::decode_picture(e.data.get(), e.size, 256, p, nw, nh));
    EXPECT_TRUE(image::png_to_dib(e.data.get(), e.size).empty());
  }
  // The same files whole, and cut just after a chunk's check sum where the walk may end
  // cleanly, still read.
  for (const CutPng* png : {&plain, &texted}) {
    ExactBlock whole = exact_block(png->bytes, png->bytes.size());
    EXPECT_TRUE(image::png_fits_its_data(whole.data.get(), whole.size));
    image::Picture p;
    int32_t nw = 0, nh = 0;
    ASSERT_TRUE(image::decode_picture(whole.data.get(), whole.size, 256, p, nw, nh));
    EXPECT_EQ(nw, 6);
    EXPECT_EQ(nh, 4);
    ExactBlock chunked = exact_block(png->bytes, png->tail_end);
    EXPECT_TRUE(image::png_fits_its_data(chunked.data.get(), chunked.size));
  }
}

}  // namespace
