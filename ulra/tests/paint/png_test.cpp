/*
 * Checks the two PNG encoders and their building blocks: checksums, Huffman code lengths, run
 * coding and distance codes. Pictures go through an encoder and come back through libpng, an
 * independent decoder, for a comparison pixel by pixel. Where the choice of row filter matters,
 * the IDAT stream is cut out and inflated, so that the filter byte in front of each row can be
 * read. PngWriter takes RGBA rows in bands and stores RGB, while the stored encoder keeps alpha
 * and has a file size that can be worked out exactly.
 */
#include "paint/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ulra {
namespace {

struct Decoded {
  bool ok{false};
  uint32_t width{0}, height{0};
  std::vector<uint8_t> pixels;
};

// Reads a PNG file back with libpng into packed pixels of the given channel count.
Decoded read_back(const Bytes& file, int channels) {
  // Both early returns hand back ok as false, so callers must check it before they use the pixels
  // or the size.
  Decoded d;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return d;
  // The format is set after the header is read, because that call fills in the image's own format,
  // and before PNG_IMAGE_SIZE, which depends on it.
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for tightly packed rows, which the index arithmetic in the tests
  // relies on.
  if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return d;
  }
  d.ok = true;
  d.width = image.width;
  d.height = image.height;
  return d;
}

uint32_t be32(const Bytes& b, size_t at) {
  // PNG integers are big-endian. Each byte is widened to unsigned before the shift, since a byte
  // of 128 or more shifted by 24 would not fit a signed int. Four bytes must exist from the given
  // index.
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// The zlib stream of a one-IDAT file written by PngWriter.
Bytes idat_of(const Bytes& file) {
  // The signature takes 8 bytes and the IHDR chunk 12 of framing plus 13 of data, so IDAT starts
  // at 33. Its length is at 33, its type at 37 and its data at 41.
  size_t at = 8 + 12 + 13;
  uint32_t len = be32(file, at);
  EXPECT_EQ(std::memcmp(file.data() + at + 4, "IDAT", 4), 0);
  return Bytes(file.begin() + at + 8, file.begin() + at + 8 + len);
}

// Raw inflate of our stream through libpng's zlib, to look at the filter bytes.
Bytes inflate_all(const Bytes& zlib_stream, size_t expect);

// Builds a repeatable opaque picture that mixes flat areas, gradients and noisy text, so that one
// image exercises long matches as well as literals. At width 1 the side list, picture and text
// conditions are all false, which leaves just the title bar above plain ground.
std::vector<uint8_t> screenshot_like(int32_t w, int32_t h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      uint8_t r = 245, g = 246, b = 248;  // page ground
      if (y < h / 12)
        r = 32, g = 36, b = 44;  // title bar
      else if (x < w / 6)
        r = 228, g = 231, b = 236;                                     // side list
      if (x >= w / 6 + 20 && x < w - 20 && y >= h / 6 && y < h / 2) {  // a picture
        r = static_cast<uint8_t>(x * 255 / w);
        g = static_cast<uint8_t>(y * 255 / h);
        b = static_cast<uint8_t>(128 + ((x ^ y) & 31));
      }
      int32_t row = (y - h / 2 - 20) / 18;  // lines of "text"
      if (y > h / 2 + 20 && x > w / 6 + 20 && (y - h / 2 - 20) % 18 < 11 &&
          x < w / 6 + 60 + (row * 97 % 600)) {
        // Three of four text pixels are darkened, to a grey from 40 to 103; the rest keep the
        // ground colour.
        if ((rng() & 3) != 0) r = g = b = static_cast<uint8_t>(40 + (rng() & 63));
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  return px;
}

// Compares colour only. Alpha in the source is ignored, so noise with random alpha must come back
// with its colours unblended.
void expect_rgb_equal(const std::vector<uint8_t>& rgba, const Decoded& d) {
  ASSERT_TRUE(d.ok);
  // With n pixels both sides are 12n, which proves equal pixel counts before the loop indexes both
  // buffers.
  ASSERT_EQ(d.pixels.size() * 4, rgba.size() * 3);
  size_t n = rgba.size() / 4;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(d.pixels[3 * i + c], rgba[4 * i + c]) << "pixel " << i << " channel " << c;
}

TEST(PngChecks, CrcAndAdler) {
  const char* text = "123456789";
  // 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(png_crc32(0, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(adler32(1, reinterpret_cast<const uint8_t*>("Wikipedia"), 9), 0x11E60398u);
  std::vector<uint8_t> big(100000, 0xFF);
  uint32_t a = 1, b = 0;
  // The reference reduces after each byte. Over 100,000 bytes of 255 the second sum would overflow
  // 32 bits if the reduction were put off to the end, so this input tests how an implementation
  // splits its work.
  for (uint8_t v : big) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(adler32(1, big.data(), big.size()), (b << 16) | a);
}

TEST(Huffman, LengthsLimitedByHalvingFrequencies) {
  // Fibonacci frequencies build a tree as deep as there are symbols.
  std::vector<uint32_t> f = {1, 1};
  while (f.size() < 20) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
  auto unlimited = huffman_lengths(f, 30);
  EXPECT_EQ(*std::max_element(unlimited.begin(), unlimited.end()), 19);
  auto lengths = huffman_lengths(f, 15);
  EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 15);
  // The Kraft sum adds 2^-length over all symbols. Exactly 1 means a complete prefix code with no
  // unused bit patterns, as in lengths 2, 2, 1: 1/4 + 1/4 + 1/2. No frequency here is zero, so no
  // length of 0 distorts the sum.
  double kraft = 0;
  for (uint8_t l : lengths) kraft += std::ldexp(1.0, -l);
  EXPECT_DOUBLE_EQ(kraft, 1.0);
  // A lone used symbol still needs one bit, while unused symbols get length 0.
  EXPECT_EQ(huffman_lengths({0, 5, 0}, 15), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(huffman_lengths({0, 0}, 15), (std::vector<uint8_t>{0, 0}));
  // Equal weights: leaves before internal nodes, lower symbols first.
  EXPECT_EQ(huffman_lengths({1, 1, 2}, 15), (std::vector<uint8_t>{2, 2, 1}));
}

TEST(Huffman, CodeLengthRuns) {
  // Symbol 18 covers 11 to 138 zeros and stores the count minus 11. So 139 zeros become one full
  // run with extra 127 and a single literal zero.
  std::vector<uint8_t> zeros(139, 0);
  auto runs = code_length_runs(zeros);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].symbol, 18);
  EXPECT_EQ(runs[0].extra, 127);
  EXPECT_EQ(runs[1].symbol, 0);
  std::vector<uint8_t> mixed = {5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 7, 7};
  runs = code_length_runs(mixed);
  // 5, 16x6, 5, 5, 17x4, 7, 7
  ASSERT_EQ(runs.size(), 7u);
  // Symbol 16 repeats the previous length 3 to 6 times, so the first 5 must be sent as a literal.
  // Six repeats are stored as 6 - 3 = 3, and the two fives left over are too few for another run.
  EXPECT_EQ(runs[1].symbol, 16);
  EXPECT_EQ(runs[1].extra, 3);
  // Symbol 17 covers 3 to 10 zeros, so four are stored as 4 - 3 = 1.
  EXPECT_EQ(runs[4].symbol, 17);
  EXPECT_EQ(runs[4].extra, 1);
}

TEST(Huffman, DistanceCodes) {
  // The distances sit at the edges of DEFLATE's ranges: 5 and 6 share code 4, code 15 ends at 256,
  // code 16 spans 257 to 384, and code 29 ends at the largest distance, 32,768.
  struct Case {
    int32_t d, code;
  } cases[] = {{1, 0},    {4, 3},    {5, 4},    {6, 4},      {256, 15},
               {257, 16}, {384, 16}, {385, 17}, {24577, 29}, {32768, 29}};
  for (const auto& c : cases) EXPECT_EQ(dist_code(c.d), c.code) << c.d;
}

TEST(PngWriter, OnePixel) {
  PngWriter w(1, 1);
  std::vector<uint8_t> px = {10, 20, 30, 255};
  w.write_rgba_rows(px.data(), 1);
  Bytes file = w.finish();
  // Width follows the 8-byte signature and the chunk's length and type, 4 bytes each; height comes
  // next, and the colour type is at 25 after the bit depth.
  EXPECT_EQ(be32(file, 16), 1u);
  EXPECT_EQ(be32(file, 20), 1u);
  EXPECT_EQ(file[25], 2);  // RGB
  expect_rgb_equal(px, read_back(file, 3));
  Bytes raw = inflate_all(idat_of(file), 4);
  // The leading 1 is the Sub filter. The first pixel has no left neighbour, so its bytes appear
  // unchanged.
  EXPECT_EQ(raw, (Bytes{1, 10, 20, 30}));
}

TEST(PngWriter, FiltersByRow) {
  // Rows: a ramp (first row: Sub), the same ramp (Up, zero residuals), the ramp plus one in
  // every byte (Up costs 12, Sub 93: Up), a nearly flat row (Sub 23 against Up 190: Sub).
  int32_t w = 4;
  std::vector<uint8_t> px(4 * 4 * w, 255);
  auto set = [&](int y, int x, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &px[(y * w + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (int x = 0; x < w; ++x) {
    set(0, x, x * 10, x * 10, x * 10);
    set(1, x, x * 10, x * 10, x * 10);
    set(2, x, x * 10 + 1, x * 10 + 1, x * 10 + 1);
    set(3, x, 1, 1, 1);
  }
  set(3, 0, 11, 1, 1);
  PngWriter writer(w, 4);
  writer.write_rgba_rows(px.data(), 2);
  // Row 2 is judged against row 1 from the earlier call, so the writer has to keep the last row
  // between calls.
  writer.write_rgba_rows(px.data() + 2 * 4 * w, 2);
  Bytes file = writer.finish();
  expect_rgb_equal(px, read_back(file, 3));
  // A row is one filter byte plus 4 * 3 colour bytes, so the filter bytes are at 0, 13, 26 and 39.
  Bytes raw = inflate_all(idat_of(file), 4 * 13);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[13], 2);
  for (int k = 1; k < 13; ++k) EXPECT_EQ(raw[13 + k], 0);
  EXPECT_EQ(raw[26], 2);
  for (int k = 1; k < 13; ++k) EXPECT_EQ(raw[26 + k], 1);
  EXPECT_EQ(raw[39], 1);
}

TEST(PngWriter, EqualCostsChooseSub) {
  // Row 1 against row 0: Up residuals all 1 (cost 6), Sub residuals all 1 too (cost 6).
  std::vector<uint8_t> px = {0, 0, 0, 255, 1, 1, 1, 255, 1, 1, 1, 255, 2, 2, 2, 255};
  PngWriter writer(2, 2);
  writer.write_rgba_rows(px.data(), 2);
  Bytes raw = inflate_all(idat_of(writer.finish()), 14);
  // Each row takes 1 + 2 * 3 = 7 bytes, so index 7 is the filter of row 1.
  EXPECT_EQ(raw[7], 1);
}

TEST(PngWriter, MissingRowsAreBlackAndExtraRowsIgnored) {
  std::vector<uint8_t> px(3 * 5 * 4, 200);
  PngWriter writer(3, 5);
  writer.write_rgba_rows(px.data(), 2);
  Decoded d = read_back(writer.finish(), 3);
  ASSERT_TRUE(d.ok);
  // Two rows of three RGB pixels make 18 bytes of 200; the three rows never written read back as
  // 0.
  for (size_t i = 0; i < d.pixels.size(); ++i) EXPECT_EQ(d.pixels[i], i < 18 ? 200 : 0) << i;
  PngWriter over(3, 1);
  over.write_rgba_rows(px.data(), 5);
  Decoded e = read_back(over.finish(), 3);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.height, 1u);
}

TEST(PngWriter, SizesBeyondTheCapGiveNoPicture) {
  struct Case {
    int32_t w, h;
  } cases[] = {{0, 5}, {5, 0}, {-3, 5}, {kPngMaxSide + 1, 1}, {1, 0x7FFFFFFF}, {0x55555556, 1}};
  for (const auto& c : cases) {
    PngWriter writer(c.w, c.h);
    EXPECT_FALSE(writer.valid());
    uint8_t px[4] = {};
    // An invalid writer must accept rows without effect and finish with an empty file.
    writer.write_rgba_rows(px, 1);
    EXPECT_TRUE(writer.finish().empty());
  }
  EXPECT_TRUE(PngWriter(kPngMaxSide, 1).valid());
}

TEST(PngWriter, PicturesReadBackPixelExact) {
  struct Case {
    const char* name;
    int32_t w, h;
  } cases[] = {{"noise", 97, 61}, {"screen", 640, 360}, {"flat", 300, 300}, {"tall", 1, 2000}};
  for (const auto& c : cases) {
    std::vector<uint8_t> px;
    if (std::string(c.name) == "noise") {
      std::mt19937 rng(3);
      px.resize(static_cast<size_t>(c.w) * c.h * 4);
      for (auto& v : px) v = static_cast<uint8_t>(rng());
    } else if (std::string(c.name) == "flat") {
      px.assign(static_cast<size_t>(c.w) * c.h * 4, 77);
    } else {
      px = screenshot_like(c.w, c.h);
    }
    PngWriter writer(c.w, c.h);
    // Fed in uneven bands, as the host does.
    int32_t y = 0, band = 1;
    // The bands grow as 1, 4, 13, 40 and so on, with the last one cut to the rows that remain, so
    // band edges fall at irregular places.
    while (y < c.h) {
      int32_t n = std::min(band, c.h - y);
      writer.write_rgba_rows(px.data() + static_cast<size_t>(y) * c.w * 4, n);
      y += n;
      band = band * 3 + 1;
    }
    Bytes file = writer.finish();
    SCOPED_TRACE(c.name);
    expect_rgb_equal(px, read_back(file, 3));
    if (std::string(c.name) == "flat") {
      EXPECT_LT(file.size(), px.size() / 100);  // equal rows cost almost nothing
    }
  }
}

TEST(PngWriter, ManyBlocksAndLongHistory) {
  // Enough symbols for several blocks and a buffer that slides its history.
  int32_t w = 1500, h = 400;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(11);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((rng() % 7) * 30);
  // The raw data is 400 * (1 + 4500) = 1,800,400 bytes, far more than DEFLATE's 32,768-byte
  // window.
  PngWriter writer(w, h);
  writer.write_rgba_rows(px.data(), h);
  Bytes file = writer.finish();
  expect_rgb_equal(px, read_back(file, 3));
}

TEST(PngWriter, ScreenshotFileForViewing) {
  int32_t w = 1280, h = 720;
  auto px = screenshot_like(w, h);
  PngWriter writer(w, h);
  writer.write_rgba_rows(px.data(), h);
  Bytes file = writer.finish();
  std::filesystem::create_directories(PAINT_SHOT_DIR);
  std::string path = std::string(PAINT_SHOT_DIR) + "/screenshot.png";
  // The file is written before the comparison, so the picture can still be looked at when the
  // comparison fails.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  expect_rgb_equal(px, read_back(file, 3));
}

TEST(StoredPng, OnePixelIs73Bytes) {
  std::vector<uint8_t> px = {1, 2, 3, 4};
  Bytes file = encode_png_stored(1, 1, px);
  // Raw data is one filter byte plus 4 of RGBA, the stored block header adds 5, and the fixed part
  // is 63: signature 8, IHDR 25, IDAT framing 12, zlib header 2, Adler 4 and IEND 12.
  EXPECT_EQ(file.size(), 73u);
  Decoded d = read_back(file, 4);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, px);
}

TEST(StoredPng, EmptyAndWideRows) {
  // No rows: one empty final block. One row of 16,383 pixels: raw 65,533, one block.
  Bytes empty = encode_png_stored(0, 0, {});
  // Only the size is checked, since PNG does not allow a zero width or height and libpng would not
  // read it.
  EXPECT_EQ(empty.size(), 0u + 5 + 63);
  std::vector<uint8_t> px(16383 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
  Bytes file = encode_png_stored(16383, 1, px);
  EXPECT_EQ(file.size(), 65533u + 5 + 63);
  Decoded d = read_back(file, 4);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, px);
}

TEST(StoredPng, ExactlyOneBlockThenTwo) {
  // raw 65,535 = 5 x 13,107 (width 1); raw 65,540 = 5 x 13,108.
  for (int32_t h : {13107, 13108}) {
    std::vector<uint8_t> px(static_cast<size_t>(h) * 4, 9);
    Bytes file = encode_png_stored(1, h, px);
    size_t raw = static_cast<size_t>(h) * 5;
    // A stored block holds at most 65,535 bytes because its length field has 16 bits, so five more
    // raw bytes need a second header.
    size_t blocks = h == 13107 ? 1 : 2;
    EXPECT_EQ(file.size(), raw + 5 * blocks + 63);
    // IDAT data starts at 41 and the zlib header takes two bytes, which puts the first block's
    // header byte at 43. For a stored block that byte is just the final flag.
    EXPECT_EQ(file[43], h == 13107 ? 1 : 0);  // BFINAL of the first block
    Decoded d = read_back(file, 4);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, px);
  }
}

}  // namespace
}  // namespace ulra

#include <zlib.h>

namespace ulra {
namespace {
Bytes inflate_all(const Bytes& zlib_stream, size_t expect) {
  // The 16 spare bytes let a slightly long result show up as a wrong size instead of a buffer
  // error.
  Bytes out(expect + 16);
  uLongf out_len = static_cast<uLongf>(out.size());
  // uncompress also verifies the Adler-32 trailer, so Z_OK covers the checksum too.
  int rc =
      uncompress(out.data(), &out_len, zlib_stream.data(), static_cast<uLong>(zlib_stream.size()));
  EXPECT_EQ(rc, Z_OK);
  out.resize(out_len);
  EXPECT_EQ(out.size(), expect);
  return out;
}
}  // namespace
}  // namespace ulra
