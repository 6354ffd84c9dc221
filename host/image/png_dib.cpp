// The clipboard's two picture forms: PNG bytes and packed device-independent bitmaps. PNG is
// read with libpng and written by our own encoder; the bitmap side is read and written here.
#include <png.h>

#include <cstring>

#include "host/image/images.h"
#include "paint/png.h"

namespace ulra::os::image {

namespace {

uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  put_be32(out, static_cast<uint32_t>(n));
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (n) out.insert(out.end(), data, data + n);
  put_be32(out, png_crc32(0, out.data() + at, n + 4));
}

// A channel value under a bit mask, scaled to 8 bits; `none` when the mask is empty.
uint8_t masked(uint32_t v, uint32_t mask, uint8_t none) {
  if (!mask) return none;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t top = mask >> shift;
  return static_cast<uint8_t>(((v & mask) >> shift) * 255 / top);
}

}  // namespace

std::vector<uint8_t> encode_png_rgba(const uint8_t* rgba, int32_t w, int32_t h) {
  std::vector<uint8_t> out;
  if (!rgba || w <= 0 || h <= 0 || w > kPngMaxSide || h > kPngMaxSide) return out;
  const uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.assign(sig, sig + 8);
  uint8_t ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  ihdr[8] = 8;  // bits per channel
  ihdr[9] = 6;  // RGBA
  chunk(out, "IHDR", ihdr, sizeof ihdr);
  Deflater deflate;
  uint32_t adler = 1;
  size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> line(row + 1);
  for (int32_t y = 0; y < h; ++y) {
    line[0] = 0;  // no filter
    std::memcpy(line.data() + 1, rgba + y * row, row);
    deflate.write(line.data(), 0, line.size());
    adler = adler32(adler, line.data(), line.size());
  }
  deflate.finish();
  std::vector<uint8_t> z = {0x78, 0x01};
  z.insert(z.end(), deflate.output().begin(), deflate.output().end());
  put_be32(z, adler);
  chunk(out, "IDAT", z.data(), z.size());
  chunk(out, "IEND", nullptr, 0);
  return out;
}

std::vector<uint8_t> png_to_dib(const uint8_t* data, size_t size) {
  std::vector<uint8_t> dib;
  if (!data || size == 0 || size > 4294967295u || static_cast<int64_t>(size) > kMostFileBytes)
    return dib;
  with_png_stream(data, size, [&dib](FILE* stream) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&img, stream)) return false;
    uint64_t w = img.width, h = img.height;
    if (w == 0 || h == 0 || w > 536870911u || w * 4 * h > 4294967294u ||
        static_cast<int64_t>(w * h) > kMostPixels) {
      png_image_free(&img);
      return false;
    }
    // Straight alpha, B, G, R, A: the order and meaning the bitmap form carries. 16-bit
    // samples without gamma information are sRGB, as for every other reader, not linear.
    img.format = PNG_FORMAT_BGRA;
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    size_t stride = static_cast<size_t>(w) * 4;
    dib.assign(40 + stride * h, 0);
    uint8_t* pixels = dib.data() + 40;
    // A negative stride writes the rows bottom-up, as the header's positive height says; libpng
    // still takes the start of the buffer.
    if (!png_image_finish_read(&img, nullptr, pixels, -static_cast<png_int_32>(stride), nullptr)) {
      png_image_free(&img);
      dib.clear();
      return false;
    }
    put32(&dib[0], 40);
    put32(&dib[4], static_cast<uint32_t>(w));
    put32(&dib[8], static_cast<uint32_t>(h));
    dib[12] = 1;
    dib[14] = 32;
    put32(&dib[20], static_cast<uint32_t>(stride * h));
    return true;
  });
  return dib;
}

bool dib_to_png(const uint8_t* d, size_t n, std::vector<uint8_t>& png) {
  png.clear();
  if (!d || n < 40) return false;
  uint32_t header = le32(d);
  int32_t w = static_cast<int32_t>(le32(d + 4));
  int32_t raw_h = static_cast<int32_t>(le32(d + 8));
  uint16_t bits = le16(d + 14);
  uint32_t compression = le32(d + 16);
  uint32_t used = le32(d + 32);
  uint64_t entries = used ? used : bits <= 8 ? (uint64_t{1} << bits) : 0;
  bool fields = compression == 3 || compression == 6;
  // Channel masks follow a 40-byte header (three, or four with alpha) or sit inside a header
  // long enough to hold them; a header between the two holds only part of them.
  uint64_t masks = 0;
  if (fields && header == 40) {
    masks = compression == 6 ? 16 : 12;
  } else if (fields && header < (compression == 6 ? 56u : 52u)) {
    return false;
  }
  uint64_t span = uint64_t{header} + 4 * entries + masks;
  if (header < 40 || span > n) return false;
  if (w <= 0 || raw_h == 0 || raw_h == INT32_MIN) return false;
  bool top_down = raw_h < 0;
  int64_t h = top_down ? -int64_t{raw_h} : raw_h;
  if (int64_t{w} * h > kMostPixels) return false;
  if (!(compression == 0 || (fields && (bits == 16 || bits == 32)))) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  uint64_t stride = (uint64_t{static_cast<uint32_t>(w)} * bits + 31) / 32 * 4;
  if (span + stride * h > n) return false;
  // Channel masks from offset 40 on: after a 40-byte header or inside a longer one.
  uint32_t rm = 0, gm = 0, bm = 0, am = 0;
  if (fields) {
    const uint8_t* m = d + 40;
    rm = le32(m);
    gm = le32(m + 4);
    bm = le32(m + 8);
    if (header >= 56 || compression == 6) am = le32(d + 52);
  } else if (bits == 16) {
    rm = 0x7c00, gm = 0x03e0, bm = 0x001f;
  }
  const uint8_t* palette = d + header + masks;
  const uint8_t* pixels = d + span;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + stride * (top_down ? y : h - 1 - y);
    uint8_t* o = &rgba[static_cast<size_t>(y) * w * 4];
    for (int32_t x = 0; x < w; ++x, o += 4) {
      if (bits <= 8) {
        uint32_t i = bits == 8   ? row[x]
                     : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                 : (row[x / 8] >> (7 - x % 8)) & 1;
        if (i >= entries) i = 0;
        const uint8_t* c = palette + 4 * i;
        o[0] = c[2], o[1] = c[1], o[2] = c[0], o[3] = 255;
      } else if (bits == 24 || (bits == 32 && !fields)) {
        const uint8_t* p = row + x * (bits / 8);
        o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
      } else {
        uint32_t v = bits == 16 ? le16(row + x * 2) : le32(row + x * 4);
        o[0] = masked(v, rm, 0), o[1] = masked(v, gm, 0), o[2] = masked(v, bm, 0);
        o[3] = masked(v, am, 255);
      }
    }
  }
  png = encode_png_rgba(rgba.data(), w, static_cast<int32_t>(h));
  return !png.empty();
}

}  // namespace ulra::os::image
