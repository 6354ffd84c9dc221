// Hostile pictures against every place that decodes a picture from outside: the app's icons,
// the band's thumbnails, the library's clip previews (each at the side it is shown at), the
// image loader at full size and the clipboard's picture forms. Each is refused, or decoded at
// the size it is shown, within 10 ms of the thread's processor time and 16 MB of allocations.
// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <malloc.h>
#include <png.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/image/images.h"
#include "host/render/renderer.h"

namespace image = ulra::os::image;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOSTILE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HOSTILE_UNDER_SANITIZER 1
#endif
#endif

#ifndef HOSTILE_UNDER_SANITIZER
// Every allocation of the process is counted from outside the decoders, those the libraries
// make included: the bytes live now and the most since the last reset. (The sanitizers keep
// their own allocator; under them only what is refused and the sizes are checked.)
namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};
void note(int64_t d) {
  int64_t now = g_live.fetch_add(d) + d;
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p) note(int64_t(malloc_usable_size(p)));
  return p;
}
void* calloc(size_t n, size_t k) {
  void* p = __libc_calloc(n, k);
  if (p) note(int64_t(malloc_usable_size(p)));
  return p;
}
void* realloc(void* old, size_t n) {
  int64_t was = old ? int64_t(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p) note(int64_t(malloc_usable_size(p)) - was);
  if (!p && n == 0) note(-was);
  return p;
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  if (p) note(int64_t(malloc_usable_size(p)));
  return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
  void* p = memalign(a, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) {
  if (p) note(-int64_t(malloc_usable_size(p)));
  __libc_free(p);
}
}
#endif

namespace {

constexpr double kMostMs = 10;
constexpr int64_t kMostBytes = int64_t{16} << 20;

struct Cost {
  double ms = 0;
  int64_t bytes = 0;
};

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// Runs `work` on this thread and answers its processor time and its allocations' peak above
// what was live before.
template <class F>
Cost measured(F&& work) {
  Cost c;
#ifndef HOSTILE_UNDER_SANITIZER
  int64_t before = g_live.load();
  g_peak.store(before);
#endif
  double t0 = thread_ms();
  work();
  c.ms = thread_ms() - t0;
#ifndef HOSTILE_UNDER_SANITIZER
  c.bytes = g_peak.load() - before;
#endif
  return c;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// A PNG chunk; `claimed` stands in its length field when given (the data stays as it is).
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& data,
                           int64_t claimed = -1) {
  std::vector<uint8_t> out;
  put_be32(out, claimed >= 0 ? uint32_t(claimed) : uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  return out;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9);
  out.resize(n);
  return out;
}

// An RGBA PNG whose header says w x h over the image data of a `rows` x `cols` picture (a
// gradient, or all zeros when flat), with `extra` chunks between the header and the data.
std::vector<uint8_t> png(uint32_t w, uint32_t h, uint32_t cols, uint32_t rows,
                         const std::vector<std::vector<uint8_t>>& extra = {}, bool flat = false) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  std::vector<uint8_t> header = chunk("IHDR", ihdr);
  out.insert(out.end(), header.begin(), header.end());
  for (const auto& c : extra) out.insert(out.end(), c.begin(), c.end());
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < rows; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < cols * 4; ++x) raw.push_back(flat ? 0 : uint8_t(x * 7 + y));
  }
  std::vector<uint8_t> idat = chunk("IDAT", deflated(raw)), iend = chunk("IEND", {});
  out.insert(out.end(), idat.begin(), idat.end());
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

// A flat grey JPEG, 4:2:0, optionally progressive.
std::vector<uint8_t> jpeg(int w, int h, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w * 3; ++x) row[size_t(x)] = uint8_t(x + c.next_scanline);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

size_t frame_header_at(const std::vector<uint8_t>& j) {
  for (size_t i = 2; i + 9 < j.size(); ++i)
    if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) return i;
  return 0;
}

// The size a JPEG's frame header declares, set in place; its scans stay as they were.
std::vector<uint8_t> declared(std::vector<uint8_t> j, int w, int h) {
  size_t at = frame_header_at(j);
  j[at + 5] = uint8_t(h >> 8);
  j[at + 6] = uint8_t(h);
  j[at + 7] = uint8_t(w >> 8);
  j[at + 8] = uint8_t(w);
  return j;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

// A 32-bit bitmap file whose header says w x h over `body` pixel bytes.
std::vector<uint8_t> bmp(int32_t w, int32_t h, size_t body) {
  std::vector<uint8_t> d(54 + body, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  d[0] = 'B';
  d[1] = 'M';
  put(2, uint32_t(d.size()));
  put(10, 54);
  put(14, 40);
  put(18, uint32_t(w));
  put(22, uint32_t(h));
  d[26] = 1;
  d[28] = 32;
  return d;
}

struct Hostile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Hostile> hostile_pictures() {
  std::vector<Hostile> out;
  const std::vector<uint8_t> photo = jpeg(320, 240, false);
  out.push_back({"a JPEG cut after 40% of its bytes", cut(photo, photo.size() * 2 / 5)});
  out.push_back({"a JPEG cut inside its frame header", cut(photo, frame_header_at(photo) + 6)});
  out.push_back(
      {"a JPEG declaring 8,192 x 8,192 over a few bytes", declared(jpeg(8, 8, false), 8192, 8192)});
  out.push_back(
      {"a progressive JPEG declaring 8,192 x 8,192", declared(jpeg(8, 8, true), 8192, 8192)});
  out.push_back({"a JPEG declaring 65,535 x 65,535", declared(jpeg(8, 8, false), 65535, 65535)});
  {
    // A comment segment whose length falls short: a walk by segment lengths lands on junk,
    // while the decoder skips the junk to the frame header, which declares 23,344 x 2,042.
    std::vector<uint8_t> j = declared(jpeg(8, 8, false), 23344, 2042);
    size_t at = frame_header_at(j);
    const uint8_t lying[] = {0xFF, 0xFE, 0x00, 0x04, 'a', 'b', 'c', 'd', 'e', 'f'};
    j.insert(j.begin() + long(at), lying, lying + sizeof lying);
    out.push_back({"a JPEG whose segment length lies", j});
  }
  {
    // An application segment that claims 65,533 bytes in a file of a few hundred.
    std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF};
    j.insert(j.end(), photo.begin() + 2, photo.begin() + 300);
    out.push_back({"a JPEG segment running past the end", j});
  }
  const std::vector<uint8_t> small = png(6, 4, 6, 4);
  out.push_back({"a PNG cut inside its image data", cut(small, small.size() - 20)});
  out.push_back({"a PNG declaring 100,000 x 100,000", png(100000, 100000, 6, 4)});
  out.push_back({"a PNG of 8,192 x 8,192 with a tiny body", png(8192, 8192, 1, 1)});
  {
    std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    out.push_back({"a text chunk of 1.9 GB", png(6, 4, 6, 4, {chunk("tEXt", text, 0x74400000)})});
  }
  {
    std::vector<uint8_t> idat = chunk("IDAT", {1, 2, 3}, 1 << 30);
    out.push_back({"an image data chunk longer than the file", png(6, 4, 6, 4, {idat})});
  }
  {
    std::vector<uint8_t> text(image::kMostAncillaryChunkBytes + 1, 'x');
    out.push_back({"an ancillary chunk past its cap", png(6, 4, 6, 4, {chunk("iTXt", text)})});
  }
  {
    // A colour profile of 8 MB of zeros in 8 KB: a 6 x 4 picture, decoded without it.
    std::vector<uint8_t> profile(8000000, 0);
    profile[0] = 0x00, profile[1] = 0x7A, profile[2] = 0x12, profile[3] = 0x00;
    std::vector<uint8_t> z = deflated(profile), icc = {'i', 'c', 'c', 0, 0};
    icc.insert(icc.end(), z.begin(), z.end());
    out.push_back({"a profile that inflates to 8 MB", png(6, 4, 6, 4, {chunk("iCCP", icc)})});
  }
  out.push_back({"a bitmap declaring 8,192 x 8,192 over 64 bytes", bmp(8192, 8192, 64)});
  out.push_back({"a bitmap declaring a negative width", bmp(-8, 8, 256)});
  return out;
}

struct Place {
  const char* name;
  int32_t side;
};
// The sides the framework asks for (the power of two at or above what is shown).
const Place kPlaces[] = {{"app icon", 64},
                         {"band thumbnail", 256},
                         {"clip preview", 512},
                         {"image loader at full size", 8192}};

TEST(HostilePictures, AreRefusedOrDecodedAtTheirShownSizeCheaply) {
  for (const Hostile& h : hostile_pictures()) {
    SCOPED_TRACE(h.name + " (" + std::to_string(h.bytes.size()) + " bytes)");
    for (const Place& place : kPlaces) {
      SCOPED_TRACE(place.name);
      image::Picture p;
      int32_t nw = 0, nh = 0;
      bool decoded = false;
      Cost c = measured([&] {
        decoded = image::decode_picture(h.bytes.data(), h.bytes.size(), place.side, p, nw, nh);
      });
      if (decoded) {
        EXPECT_LE(std::max(p.width, p.height), place.side);
        EXPECT_EQ(p.rgba.size(), size_t(p.width) * size_t(p.height) * 4);
      }
      // The table the figures are read from.
      std::printf(
          "HOSTILE %s | %s | %s | %.2f ms | %.2f MB\n", h.name.c_str(), place.name,
          decoded ? ("decoded " + std::to_string(p.width) + "x" + std::to_string(p.height)).c_str()
                  : "refused",
          c.ms, double(c.bytes) / 1048576.0);
#ifndef HOSTILE_UNDER_SANITIZER
      EXPECT_LE(c.ms, kMostMs) << (decoded ? "decoded" : "refused");
      EXPECT_LE(c.bytes, kMostBytes) << (decoded ? "decoded" : "refused");
#endif
    }
    // The clipboard's forms: a pasted PNG made a bitmap, the bytes taken as a bitmap.
    std::vector<uint8_t> dib, back;
    Cost c = measured([&] {
      dib = image::png_to_dib(h.bytes.data(), h.bytes.size());
      image::dib_to_png(h.bytes.data(), h.bytes.size(), back);
    });
#ifndef HOSTILE_UNDER_SANITIZER
    EXPECT_LE(c.ms, kMostMs) << "clipboard";
    EXPECT_LE(c.bytes, kMostBytes) << "clipboard";
#endif
  }
}

// The hostile cases each fail for what they are, not by chance: the same bytes with what lies
// put right decode.
TEST(HostilePictures, TheirHonestCounterpartsStillDecode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t w, h;
  };
  std::vector<uint8_t> progressive = jpeg(64, 64, true);
  std::vector<uint8_t> profile(600, 0);
  std::vector<uint8_t> z = deflated(profile), icc = {'i', 'c', 'c', 0, 0};
  icc.insert(icc.end(), z.begin(), z.end());
  const Case cases[] = {
      {"a whole JPEG", jpeg(320, 240, false), 320, 240},
      {"a progressive JPEG", progressive, 64, 64},
      {"a JPEG declaring more than its few bytes hold, within reason",
       declared(jpeg(16, 16, false), 64, 48), 64, 48},
      {"a PNG", png(6, 4, 6, 4), 6, 4},
      {"a PNG with text and a small profile",
       png(6, 4, 6, 4, {chunk("tEXt", {'a', 0, 'b'}), chunk("iCCP", icc)}), 6, 4},
      {"a flat PNG, its body near deflate's best ratio", png(2048, 2048, 2048, 2048, {}, true),
       2048, 2048},
      {"a bitmap", bmp(8, 8, 256), 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::Picture p;
    int32_t nw = 0, nh = 0;
    ASSERT_TRUE(image::decode_picture(c.bytes.data(), c.bytes.size(), 8192, p, nw, nh));
    EXPECT_EQ(nw, c.w);
    EXPECT_EQ(nh, c.h);
  }
}

// A PNG of w x h whose rows are all zero: `depth` bits of colour `type`, interlaced or not,
// deflated fast (the test makes large ones).
std::vector<uint8_t> zero_png(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, bool adam7) {
  uint32_t channels = type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4;
  auto row_bytes = [&](uint64_t cols) { return (cols * channels * depth + 7) / 8; };
  uint64_t raw = 0;
  if (!adam7) {
    raw = (1 + row_bytes(w)) * h;
  } else {
    static const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const uint32_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      uint64_t cols = w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
      uint64_t rows = h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
      if (cols && rows) raw += (1 + row_bytes(cols)) * rows;
    }
  }
  std::vector<uint8_t> zeros(raw, 0);
  uLongf n = compressBound(uLong(raw));
  std::vector<uint8_t> z(n);
  compress2(z.data(), &n, zeros.data(), uLong(raw), 1);
  z.resize(n);
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, type, 0, 0, uint8_t(adam7 ? 1 : 0)});
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const auto& c : {chunk("IHDR", ihdr), chunk("IDAT", z), chunk("IEND", {})})
    out.insert(out.end(), c.begin(), c.end());
  return out;
}

// A progressive grey JPEG of 8 x 8 declaring w x h, with comments that give it the bytes its
// blocks need and its last scan repeated until it has `scans` of them: each walks every block.
std::vector<uint8_t> rescanned_jpeg(int w, int h, int scans) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(8);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 8; ++x) row[size_t(x)] = uint8_t(x * 30 + c.next_scanline);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> j = declared(std::vector<uint8_t>(buf, buf + size), w, h);
  free(buf);
  jpeg_destroy_compress(&c);
  // The last scan: from its marker to the end-of-image marker.
  size_t last = 0;
  int have = 0;
  for (size_t i = 2; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xDA) last = i, ++have;
  std::vector<uint8_t> scan(j.begin() + long(last), j.end() - 2);
  std::vector<uint8_t> out(j.begin(), j.end() - 2);
  for (; have < scans; ++have) out.insert(out.end(), scan.begin(), scan.end());
  std::vector<uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xFF};
  comment.resize(65537, 'c');
  size_t need = size_t(int64_t(w + 7) / 8 * ((h + 7) / 8) / 8);
  while (out.size() < need) out.insert(out.begin() + 2, comment.begin(), comment.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Valid or nearly valid pictures, small in bytes, that declare far more than an icon, a tile
// or a thumbnail shows: each is refused or decoded at its shown size within 32 MB of
// allocations and twice the 100 ms of processor time such a place may spend (the dearest
// here takes about half that budget; the margin is for a slow, loaded machine: decoded whole
// and then scaled, the same files took up to 2 s and up to 260 MB each).
TEST(HostilePictures, SmallPlacesPayForWhatTheyShow) {
  constexpr double kSmallMostMs = 200;
  constexpr int64_t kSmallMostBytes = int64_t{32} << 20;
  const Hostile cases[] = {
      {"a 1-bit PNG of 8,192 x 8,192", zero_png(8192, 8192, 1, 0, false)},
      {"a 16-bit grey PNG of 8,192 x 8,192", zero_png(8192, 8192, 16, 0, false)},
      {"an interlaced 16-bit grey PNG of 8,192 x 8,192", zero_png(8192, 8192, 16, 0, true)},
      {"an interlaced 16-bit grey PNG of 4,096 x 2,160", zero_png(4096, 2160, 16, 0, true)},
      {"a 16-bit RGBA PNG of 4,096 x 2,160", zero_png(4096, 2160, 16, 6, false)},
      {"an RGBA PNG of 4,096 x 2,160", zero_png(4096, 2160, 8, 6, false)},
      {"an RGBA PNG of a 3,840 x 2,160 screen", zero_png(3840, 2160, 8, 6, false)},
      {"an RGB PNG of a 3,840 x 2,160 screen", zero_png(3840, 2160, 8, 2, false)},
      {"a progressive grey JPEG of 8,192 x 8,192 repeating its last scan",
       rescanned_jpeg(8192, 8192, 40)},
      {"a progressive grey JPEG of 8,192 x 8,192", rescanned_jpeg(8192, 8192, 0)},
      {"a progressive grey JPEG of 2,048 x 2,048 repeating its last scan 2,000 times",
       rescanned_jpeg(2048, 2048, 2000)},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.name + " (" + std::to_string(h.bytes.size()) + " bytes)");
    for (int32_t side : {64, 256, image::kSmallPlaceSide}) {
      SCOPED_TRACE(side);
      image::Picture p;
      int32_t nw = 0, nh = 0;
      bool decoded = false;
      Cost c = measured([&] {
        decoded = image::decode_picture(h.bytes.data(), h.bytes.size(), side, p, nw, nh);
      });
      if (decoded) {
        EXPECT_LE(std::max(p.width, p.height), side);
      }
      std::printf("SMALL %s | %d | %s | %.2f ms | %.2f MB\n", h.name.c_str(), side,
                  decoded ? "decoded" : "refused", c.ms, double(c.bytes) / 1048576.0);
#ifndef HOSTILE_UNDER_SANITIZER
      EXPECT_LE(c.ms, kSmallMostMs);
      EXPECT_LE(c.bytes, kSmallMostBytes);
#endif
    }
  }
}

// A one-pixel PNG of 16-bit samples without gamma information, each sample `v`, read as
// every other reader reads it (ffmpeg's gray16be, rgb48be, ya16be, rgba64be): 0x8000 is 128,
// not the 186 of a linear reading.
TEST(Pictures, SixteenBitPngsWithoutGammaAreTakenAsSrgb) {
  struct Case {
    const char* name;
    uint8_t type;
    uint32_t channels;
  };
  const Case cases[] = {{"grey", 0, 1}, {"grey and alpha", 4, 2}, {"RGB", 2, 3}, {"RGBA", 6, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 600 x 2, so a small place sums it into boxes while the full size reads its rows.
    const uint32_t w = 600, h = 2;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
      raw.push_back(0);
      for (uint32_t x = 0; x < w * c.channels; ++x) {
        bool alpha = (c.type == 4 || c.type == 6) && x % c.channels == c.channels - 1;
        raw.push_back(alpha ? 0xFF : 0x80);
        raw.push_back(alpha ? 0xFF : 0x00);
      }
    }
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {16, c.type, 0, 0, 0});
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const auto& k : {chunk("IHDR", ihdr), chunk("IDAT", deflated(raw)), chunk("IEND", {})})
      file.insert(file.end(), k.begin(), k.end());
    for (int32_t side : {64, 8192}) {
      image::Picture p;
      int32_t nw = 0, nh = 0;
      ASSERT_TRUE(image::decode_picture(file.data(), file.size(), side, p, nw, nh));
      EXPECT_EQ(nw, 600);
      EXPECT_EQ(std::vector<uint8_t>(p.rgba.begin(), p.rgba.begin() + 4),
                (std::vector<uint8_t>{128, 128, 128, 255}))
          << side;
    }
    // The clipboard's bitmap form: B, G, R, A after its 40-byte header.
    std::vector<uint8_t> dib = image::png_to_dib(file.data(), file.size());
    ASSERT_EQ(dib.size(), 40 + size_t{w} * h * 4);
    EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 44),
              (std::vector<uint8_t>{128, 128, 128, 255}));
  }
}

// A packed bitmap of 1 x 1 whose header is `header` bytes (its size field says so), with
// compression `compression`, 32 bits a pixel, then `after` (masks, pixel) as given.
std::vector<uint8_t> dib(uint32_t header, uint32_t compression, const std::vector<uint32_t>& inside,
                         const std::vector<uint32_t>& after) {
  std::vector<uint8_t> d(header, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  put(0, header);
  put(4, 1);
  put(8, 1);
  d[12] = 1;
  d[14] = 32;
  put(16, compression);
  for (size_t i = 0; i < inside.size(); ++i) put(40 + 4 * i, inside[i]);
  for (uint32_t v : after) {
    d.resize(d.size() + 4);
    for (int i = 0; i < 4; ++i) d[d.size() - 4 + i] = uint8_t(v >> (8 * i));
  }
  return d;
}

// Bit-field bitmaps from the clipboard: the masks are counted in what the bitmap must hold,
// skipped before the pixels, and one cut short or with a header holding part of them is
// refused. The pixel 0x80FF0000 under masks R 0xFF0000, G 0xFF00, B 0xFF, A 0xFF000000 is red
// at half alpha: premultiplied 128, 0, 0, 128.
TEST(Pictures, BitFieldBitmapsCountTheirMasks) {
  const uint32_t R = 0x00FF0000, G = 0x0000FF00, B = 0x000000FF, A = 0xFF000000;
  const uint32_t px = 0x80FF0000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool reads;
    std::vector<uint8_t> rgba;
  };
  const std::vector<uint8_t> red_half = {128, 0, 0, 128}, red = {255, 0, 0, 255};
  const Case cases[] = {
      {"four masks after a 40-byte header", dib(40, 6, {}, {R, G, B, A, px}), true, red_half},
      {"three masks after a 40-byte header", dib(40, 3, {}, {R, G, B, px}), true, red},
      {"masks inside a 56-byte header", dib(56, 6, {R, G, B, A}, {px}), true, red_half},
      {"three masks inside a 52-byte header", dib(52, 3, {R, G, B}, {px}), true, red},
      {"one pixel and no room for four masks (44 bytes)", dib(40, 6, {}, {px}), false, {}},
      {"four masks cut short", dib(40, 6, {}, {R, G, B, A}), false, {}},
      {"three masks cut short", dib(40, 3, {}, {R, G, px}), false, {}},
      {"a 44-byte header holding part of three masks", dib(44, 3, {R}, {G, B, px}), false, {}},
      {"a 44-byte header holding part of four masks", dib(44, 6, {R}, {G, B, A, px}), false, {}},
      {"a 52-byte header holding three of four masks", dib(52, 6, {R, G, B}, {px}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> png;
    ASSERT_EQ(image::dib_to_png(c.bytes.data(), c.bytes.size(), png), c.reads);
    if (!c.reads) continue;
    image::Picture p;
    int32_t nw = 0, nh = 0;
    ASSERT_TRUE(image::decode_picture(png.data(), png.size(), 8192, p, nw, nh));
    EXPECT_EQ(p.rgba, c.rgba);
  }
}

// Sizes at the edges of their fields are refused before any product is taken (UBSan sees
// none overflow): a PNG header of 0xFFFFFFFF x 0xFFFFFF0B, whose product wraps negative, and a
// bitmap of height INT_MIN.
TEST(Pictures, SizesAtTheEdgesOfTheirFieldsAreRefused) {
  std::vector<uint8_t> wide = png(0xFFFFFFFFu, 0xFFFFFF0Bu, 1, 1);
  EXPECT_FALSE(image::png_fits_its_data(wide.data(), wide.size()));
  std::vector<uint8_t> tall = bmp(8, INT32_MIN, 256);
  std::vector<uint8_t> upside = bmp(8, -8, 256);
  for (int32_t side : {64, 8192}) {
    image::Picture p;
    int32_t nw = 0, nh = 0;
    EXPECT_FALSE(image::decode_picture(wide.data(), wide.size(), side, p, nw, nh));
    EXPECT_FALSE(image::decode_picture(tall.data(), tall.size(), side, p, nw, nh));
    EXPECT_TRUE(image::decode_picture(upside.data(), upside.size(), side, p, nw, nh));
  }
  EXPECT_TRUE(image::png_to_dib(wide.data(), wide.size()).empty());
}

// A PNG written by libpng of straight RGBA rows, interlaced or not.
std::vector<uint8_t> libpng_file(int w, int h, const std::vector<uint8_t>& rgba, bool adam7) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<png_bytep>(&rgba[size_t(y) * w * 4]);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A small place sums a PNG's rows into boxes as they are read, each pixel of each interlace
// pass where it belongs: the result is the full-size decode averaged over the same boxes (a
// pattern of 3-pixel cells in many colours and alphas shows any pixel put in the wrong box).
// An interlaced picture shown at an eighth or less is read from its first pass alone, every
// eighth pixel each way: on a smooth picture that is its average within a few levels.
TEST(Pictures, SmallPlacesAverageThePicturesTheyShow) {
  struct Case {
    const char* name;
    int w, h, side;
    bool adam7, smooth;
    int most;  // the largest difference allowed
  };
  const Case cases[] = {
      {"rows in order, at a third", 450, 300, 150, false, false, 1},
      {"rows in order, at an odd scale", 457, 301, 64, false, false, 1},
      {"all seven passes, at a half", 301, 203, 256, true, false, 1},
      {"all seven passes, at an odd scale", 413, 199, 256, true, false, 1},
      {"the first pass, at a tenth", 1280, 640, 128, true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = &rgba[(size_t(y) * c.w + x) * 4];
        int cell = x / 3 * 7 + y / 3 * 13;
        p[0] = uint8_t(c.smooth ? x * 255 / c.w : cell * 37);
        p[1] = uint8_t(c.smooth ? y * 255 / c.h : cell * 91);
        p[2] = uint8_t(c.smooth ? (x + y) * 127 / (c.w + c.h) : cell * 53);
        p[3] = uint8_t(c.smooth ? 255 : (cell % 3 == 0 ? 255 : cell * 29));
      }
    std::vector<uint8_t> file = libpng_file(c.w, c.h, rgba, c.adam7);
    ASSERT_FALSE(file.empty());
    image::Picture full, small;
    int32_t nw = 0, nh = 0;
    ASSERT_TRUE(image::decode_picture(file.data(), file.size(), 8192, full, nw, nh));
    ASSERT_TRUE(image::decode_picture(file.data(), file.size(), c.side, small, nw, nh));
    EXPECT_EQ(nw, c.w);
    EXPECT_EQ(nh, c.h);
    ASSERT_EQ(std::max(small.width, small.height), c.side);
    std::vector<uint64_t> sums(size_t(small.width) * small.height * 4, 0);
    std::vector<uint64_t> count(size_t(small.width) * small.height, 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        size_t box = size_t(int64_t(y) * small.height / c.h) * small.width +
                     size_t(int64_t(x) * small.width / c.w);
        for (int k = 0; k < 4; ++k) sums[box * 4 + k] += full.rgba[(size_t(y) * c.w + x) * 4 + k];
        ++count[box];
      }
    int worst = 0;
    for (size_t b = 0; b < count.size(); ++b)
      for (int k = 0; k < 4; ++k)
        worst = std::max(worst, std::abs(int(small.rgba[b * 4 + k]) -
                                         int((sums[b * 4 + k] + count[b] / 2) / count[b])));
    EXPECT_LE(worst, c.most);
  }
}

// The image loader's own road, from a file on a worker of the pool to the report: the same
// pictures fail or come back at the side asked for, and the whole process's allocations while
// they load stay within the bound.
TEST(HostilePictures, ThroughTheImageLoader) {
  if (!ulra::os::render::start_offscreen()) GTEST_SKIP() << "no OpenGL device";
  char tmpl[] = "/tmp/hostile_pictures_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  int n = 0;
  for (const Hostile& h : hostile_pictures()) {
    SCOPED_TRACE(h.name);
    std::string path = dir + "/" + std::to_string(++n) + ".pic";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(h.bytes.data()), std::streamsize(h.bytes.size()));
    int32_t id = 0;
    int32_t state = 0;
    Cost c = measured([&] {
      id = image::load_image("file://" + path, 8192);
      image::wait_idle();
      image::report_finished_images([&](int32_t, int32_t done, int32_t s) {
        if (done == id) state = s;
      });
    });
    ASSERT_NE(state, 0);
    std::vector<double> info(4);
    if (image::image_info(id, info) == 1) {
      EXPECT_LE(std::max(info[0], info[1]), 8192);
    }
#ifndef HOSTILE_UNDER_SANITIZER
    EXPECT_LE(c.bytes, kMostBytes);
#endif
    image::drop_image(id);
    std::remove(path.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
