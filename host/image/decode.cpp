// Picture decoding: JPEG (libjpeg-turbo) and PNG (libpng) into premultiplied RGBA, the EXIF
// orientation, scaling down to a limit and turning upright.
// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

#include "host/image/images.h"

namespace ulra::os::image {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Every block of every component costs its first scan at least one bit (no Huffman code is
// shorter), so a file cannot hold more blocks than eight a byte: a few bytes that declare a
// huge picture are refused before its rows are made, truncated or not.
bool jpeg_data_can_hold(const jpeg_decompress_struct& info, size_t size) {
  int64_t blocks = 0;
  for (int i = 0; i < info.num_components; ++i)
    blocks += int64_t{info.comp_info[i].width_in_blocks} * info.comp_info[i].height_in_blocks;
  return blocks > 0 && blocks <= static_cast<int64_t>(size) * 8;
}

// The block visits a JPEG's scans ask for: each scan walks every block of the components it
// names, however few bytes it has, so a short file of many scans can cost minutes. Markers are
// found by their segment lengths, and past each scan by skipping its entropy-coded data, where
// 0xFF is only ever followed by 0, a restart marker or more 0xFF.
int64_t jpeg_scan_work(const uint8_t* d, size_t n, const jpeg_decompress_struct& info) {
  int64_t work = 0;
  size_t at = 2;
  while (at + 1 < n) {
    if (d[at] != 0xFF) {
      const void* next = std::memchr(d + at, 0xFF, n - at);
      if (!next) break;
      at = static_cast<size_t>(static_cast<const uint8_t*>(next) - d);
      continue;
    }
    uint8_t m = d[at + 1];
    if (m == 0xFF) {
      ++at;
      continue;
    }
    if (m == 0xD9) break;
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      at += 2;
      continue;
    }
    if (at + 4 > n) break;
    size_t len = size_t{d[at + 2]} << 8 | d[at + 3];
    if (len < 2 || len > n - at - 2) break;
    if (m == 0xDA && len >= 3) {
      size_t count = d[at + 4];
      for (size_t k = 0; k < count && 3 + 2 * k < len; ++k) {
        uint8_t id = d[at + 5 + 2 * k];
        for (int c = 0; c < info.num_components; ++c)
          if (info.comp_info[c].component_id == id) {
            work += int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
            break;
          }
      }
    }
    at += 2 + len;
  }
  return work;
}

// Decoded at the smallest of 1/1, 1/2, 1/4 and 1/8 whose longer side still reaches `limit`: a
// large photo shown small costs a fraction of its full decode. `full_w` and `full_h` are its
// stored size.
bool decode_jpeg(const uint8_t* data, size_t size, int32_t limit, Picture& out, int32_t& full_w,
                 int32_t& full_h) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = [](j_common_ptr) {};
  // Nothing with a destructor lives between the jump and its target.
  std::vector<uint8_t>* rows = &out.rgba;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    rows->clear();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      static_cast<int64_t>(info.image_width) * info.image_height > kMostPixels ||
      info.image_width == 0 || info.image_height == 0 || !jpeg_data_can_hold(info, size)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // No honest file walks its blocks more than a few times over; a small place shows a picture
  // whose scans and (for a multi-scan file) kept coefficients stay within its budget.
  int64_t blocks = 0;
  for (int i = 0; i < info.num_components; ++i)
    blocks += int64_t{info.comp_info[i].width_in_blocks} * info.comp_info[i].height_in_blocks;
  int64_t work = jpeg_scan_work(data, size, info);
  bool small_place = limit <= kSmallPlaceSide;
  bool kept = jpeg_has_multiple_scans(&info);
  if (work > kMostScanPasses * blocks ||
      (small_place && (work > kSmallPlaceBlockVisits ||
                       (kept && blocks * 64 * int64_t{sizeof(JCOEF)} > kSmallPlaceBytes)))) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // A progressive or multi-scan file keeps every coefficient of the picture (two bytes each, up
  // to four full-size components): past that the library has no backing store and fails.
  info.mem->max_memory_to_use =
      static_cast<long>(int64_t{8} * info.image_width * info.image_height +
                        static_cast<int64_t>(size) + kDecodeSlackBytes);
  info.out_color_space = JCS_EXT_RGBA;
  full_w = static_cast<int32_t>(info.image_width);
  full_h = static_cast<int32_t>(info.image_height);
  const int64_t longer = std::max(full_w, full_h);
  unsigned denom = 1;
  while (denom < 8 && longer / (denom * 2) >= std::max(limit, 1)) denom *= 2;
  info.scale_num = 1;
  info.scale_denom = denom;
  jpeg_start_decompress(&info);
  out.width = static_cast<int32_t>(info.output_width);
  out.height = static_cast<int32_t>(info.output_height);
  rows->resize(static_cast<size_t>(out.width) * out.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rows->data() + static_cast<size_t>(info.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// What a PNG read keeps outside the frame its error jump returns to.
struct PngRows {
  Picture* out = nullptr;
  int32_t limit = 0;
  int32_t full_w = 0, full_h = 0;
  std::vector<uint8_t> row;
  std::vector<uint8_t*> rows;
  // A small place's picture is summed into boxes as its rows arrive: input column x lands in
  // output column x * w / W, and each box keeps how many input pixels it got.
  std::vector<uint64_t> sums;
  std::vector<uint32_t> col_of, row_of, col_count, row_count;
};

// Straight alpha to premultiplied, in place.
void premultiply(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += 4) {
    uint32_t a = p[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>((p[i + c] * a + 127) / 255);
  }
}

// Input index i lands in box i * out / in; each box counts the indices it gets that are read
// (every `step`th).
void box_map(int32_t in, int32_t out, int32_t step, std::vector<uint32_t>& of,
             std::vector<uint32_t>& count) {
  of.resize(static_cast<size_t>(in));
  count.assign(static_cast<size_t>(out), 0);
  for (int32_t i = 0; i < in; ++i) {
    of[i] = static_cast<uint32_t>(int64_t{i} * out / in);
    if (i % step == 0) ++count[of[i]];
  }
}

// Runs under the caller's error jump: nothing here owns memory of its own.
bool read_png_rows(png_structp png, png_infop info, PngRows& s) {
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
  if (w == 0 || h == 0 || int64_t{w} * h > kMostPixels) return false;
  bool small_place = s.limit <= kSmallPlaceSide;
  // Past these a small place's decode would cost more than it can show: all the rows are
  // inflated and walked, whatever the scale.
  uint32_t channels = png_get_channels(png, info);
  if (small_place && (int64_t{w} * h > kSmallPlacePixels ||
                      int64_t{w} * h * channels * depth / 8 > kSmallPlaceRawBytes))
    return false;
  s.full_w = static_cast<int32_t>(w);
  s.full_h = static_cast<int32_t>(h);
  // Output is sRGB; a file without gamma information is taken as sRGB at 16 bits too, as
  // every other reader does.
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_expand(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_scale_16(png);
  int32_t ow = s.full_w, oh = s.full_h;
  double f = std::min(1.0, static_cast<double>(std::max(s.limit, 1)) / std::max(ow, oh));
  if (small_place && f < 1) {
    ow = std::max(1, static_cast<int32_t>(std::floor(s.full_w * f + 0.5)));
    oh = std::max(1, static_cast<int32_t>(std::floor(s.full_h * f + 0.5)));
  }
  bool boxes = ow != s.full_w || oh != s.full_h;
  // Boxes take the passes of an interlaced file one by one, each pixel where it belongs; when
  // every box spans eight rows and columns the first pass (every eighth pixel each way, at the
  // start of the data) is the picture, and the rest is never inflated.
  bool adam7 = interlace != PNG_INTERLACE_NONE;
  int passes = !boxes                                       ? png_set_interlace_handling(png)
               : !adam7                                     ? 1
               : (s.full_w >= 8 * ow && s.full_h >= 8 * oh) ? 1
                                                            : PNG_INTERLACE_ADAM7_PASSES;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{w} * 4) return false;
  Picture& out = *s.out;
  out.width = ow;
  out.height = oh;
  if (!boxes) {
    out.rgba.resize(size_t{w} * h * 4);
    s.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = out.rgba.data() + size_t{y} * w * 4;
    png_read_image(png, s.rows.data());
    png_read_end(png, nullptr);
    premultiply(out.rgba.data(), out.rgba.size());
    return true;
  }
  int32_t step = adam7 && passes == 1 ? 8 : 1;
  box_map(s.full_w, ow, step, s.col_of, s.col_count);
  box_map(s.full_h, oh, step, s.row_of, s.row_count);
  s.sums.assign(static_cast<size_t>(ow) * oh * 4, 0);
  s.row.resize(size_t{w} * 4);
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t cols = adam7 ? PNG_PASS_COLS(w, pass) : w;
    uint32_t prows = adam7 ? PNG_PASS_ROWS(h, pass) : h;
    if (cols == 0 || prows == 0) continue;
    for (uint32_t py = 0; py < prows; ++py) {
      png_read_row(png, s.row.data(), nullptr);
      uint32_t y = adam7 ? PNG_ROW_FROM_PASS_ROW(py, pass) : py;
      uint64_t* line = s.sums.data() + size_t{s.row_of[y]} * ow * 4;
      const uint8_t* px = s.row.data();
      for (uint32_t px_x = 0; px_x < cols; ++px_x, px += 4) {
        uint32_t a = px[3];
        // A clear pixel adds nothing once premultiplied.
        if (a == 0) continue;
        uint32_t x = adam7 ? PNG_COL_FROM_PASS_COL(px_x, pass) : px_x;
        uint64_t* box = line + size_t{s.col_of[x]} * 4;
        if (a == 255) {
          box[0] += px[0], box[1] += px[1], box[2] += px[2];
        } else {
          for (int c = 0; c < 3; ++c) box[c] += (px[c] * a + 127) / 255;
        }
        box[3] += a;
      }
    }
  }
  if (passes == PNG_INTERLACE_ADAM7_PASSES || !adam7) png_read_end(png, nullptr);
  out.rgba.resize(static_cast<size_t>(ow) * oh * 4);
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x) {
      uint64_t area = uint64_t{s.row_count[y]} * s.col_count[x];
      if (area == 0) continue;
      size_t i = (static_cast<size_t>(y) * ow + x) * 4;
      for (int c = 0; c < 4; ++c)
        out.rgba[i + c] = static_cast<uint8_t>((s.sums[i + c] + area / 2) / area);
    }
  return true;
}

// Premultiplied RGBA; a small place's picture comes out already at the size it shows.
bool decode_png(const uint8_t* data, size_t size, int32_t limit, Picture& out, int32_t& full_w,
                int32_t& full_h) {
  PngRows s;
  s.out = &out;
  s.limit = limit;
  bool read = with_png_stream(data, size, [&s](FILE* stream) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
      png_destroy_read_struct(&png, nullptr, nullptr);
      return false;
    }
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, stream);
      ok = read_png_rows(png, info, s);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
  });
  if (!read) {
    out.rgba.clear();
    return false;
  }
  full_w = s.full_w;
  full_h = s.full_h;
  return true;
}

uint32_t rd16(const uint8_t* p, bool le) { return le ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]; }
uint32_t rd32(const uint8_t* p, bool le) {
  return le ? p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)
            : (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Area average into (w, h).
Picture scaled(const Picture& in, int32_t w, int32_t h) {
  Picture out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  double sx = static_cast<double>(in.width) / w, sy = static_cast<double>(in.height) / h;
  std::vector<double> acc(static_cast<size_t>(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    double y0 = y * sy, y1 = (y + 1) * sy;
    for (int32_t iy = static_cast<int32_t>(y0); iy < std::min<double>(in.height, std::ceil(y1));
         ++iy) {
      double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
      if (wy <= 0) continue;
      const uint8_t* row = in.rgba.data() + static_cast<size_t>(iy) * in.width * 4;
      for (int32_t x = 0; x < w; ++x) {
        double x0 = x * sx, x1 = (x + 1) * sx;
        for (int32_t ix = static_cast<int32_t>(x0); ix < std::min<double>(in.width, std::ceil(x1));
             ++ix) {
          double wgt = wy * (std::min<double>(ix + 1, x1) - std::max<double>(ix, x0));
          for (int c = 0; c < 4; ++c) acc[x * 4 + c] += row[ix * 4 + c] * wgt;
        }
      }
    }
    double area = sx * sy;
    for (int32_t i = 0; i < w * 4; ++i)
      out.rgba[static_cast<size_t>(y) * w * 4 + i] =
          static_cast<uint8_t>(std::clamp(acc[i] / area + 0.5, 0.0, 255.0));
  }
  return out;
}

// Turns a picture upright: the stored picture's pixel (x, y) lands where the orientation says.
Picture upright(Picture in, int32_t orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  bool swap = orientation >= 5;
  Picture out;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.rgba.resize(in.rgba.size());
  int32_t W = out.width, H = out.height;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      int32_t ox = x, oy = y;
      switch (orientation) {
        case 2:
          ox = W - 1 - x;
          break;
        case 3:
          ox = W - 1 - x;
          oy = H - 1 - y;
          break;
        case 4:
          oy = H - 1 - y;
          break;
        case 5:
          ox = y;
          oy = x;
          break;
        case 6:
          ox = W - 1 - y;
          oy = x;
          break;
        case 7:
          ox = W - 1 - y;
          oy = H - 1 - x;
          break;
        case 8:
          ox = y;
          oy = H - 1 - x;
          break;
      }
      std::memcpy(&out.rgba[(static_cast<size_t>(oy) * W + ox) * 4],
                  &in.rgba[(static_cast<size_t>(y) * in.width + x) * 4], 4);
    }
  return out;
}

int32_t round_half_away(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// The app's own frame pictures: uncompressed 32-bit BMP, rows from the top or the bottom.
bool decode_bmp(const uint8_t* d, size_t n, Picture& out) {
  if (n < 54 || d[0] != 'B' || d[1] != 'M') return false;
  auto u32 = [d](size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
  };
  uint32_t offset = u32(10);
  int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
  uint16_t bits = uint16_t(d[28] | d[29] << 8);
  uint32_t compression = u32(30);
  // The most negative height has no positive counterpart.
  if (h == INT32_MIN) return false;
  bool top_down = h < 0;
  if (top_down) h = -h;
  if (bits != 32 || compression != 0 || w <= 0 || h <= 0 || int64_t(w) * h > kMostPixels)
    return false;
  if (offset > n || (n - offset) / 4 / size_t(w) < size_t(h)) return false;
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t(w) * h * 4);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = d + offset + size_t(top_down ? y : h - 1 - y) * w * 4;
    uint8_t* dst = out.rgba.data() + size_t(y) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      dst[x * 4] = src[x * 4 + 2];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4];
      dst[x * 4 + 3] = src[x * 4 + 3];
    }
  }
  return true;
}

}  // namespace

int32_t exif_orientation(const uint8_t* d, size_t n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return 1;
  size_t at = 2;
  while (at + 4 <= n && d[at] == 0xFF) {
    uint8_t marker = d[at + 1];
    size_t len = (d[at + 2] << 8) | d[at + 3];
    if (marker == 0xDA || len < 2 || at + 2 + len > n) break;
    const uint8_t* seg = d + at + 4;
    size_t seg_len = len - 2;
    if (marker == 0xE1 && seg_len >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      const uint8_t* tiff = seg + 6;
      size_t tn = seg_len - 6;
      bool le = tiff[0] == 'I';
      if ((tiff[0] != 'I' && tiff[0] != 'M') || rd16(tiff + 2, le) != 42) return 1;
      size_t ifd = rd32(tiff + 4, le);
      if (ifd + 2 > tn) return 1;
      size_t entries = rd16(tiff + ifd, le);
      for (size_t i = 0; i < entries; ++i) {
        size_t e = ifd + 2 + i * 12;
        if (e + 12 > tn) return 1;
        if (rd16(tiff + e, le) == 0x0112 && rd16(tiff + e + 2, le) == 3) {
          uint32_t v = rd16(tiff + e + 8, le);
          return v >= 1 && v <= 8 ? static_cast<int32_t>(v) : 1;
        }
      }
      return 1;
    }
    at += 2 + len;
  }
  return 1;
}

bool decode_picture(const uint8_t* data, size_t size, int32_t limit, Picture& out,
                    int32_t& natural_w, int32_t& natural_h) {
  if (!data || size == 0 || static_cast<int64_t>(size) > kMostFileBytes) return false;
  Picture raw;
  int32_t orientation = 1;
  // The stored size, which a JPEG decoded at a reduced scale no longer has.
  int32_t full_w = 0, full_h = 0;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8) {
    if (!decode_jpeg(data, size, limit, raw, full_w, full_h)) return false;
    orientation = exif_orientation(data, size);
  } else if (size >= 8 && png_sig_cmp(data, 0, 8) == 0) {
    if (!decode_png(data, size, limit, raw, full_w, full_h)) return false;
  } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (!decode_bmp(data, size, raw)) return false;
    full_w = raw.width, full_h = raw.height;
  } else {
    return false;
  }
  bool swap = orientation >= 5;
  natural_w = swap ? full_h : full_w;
  natural_h = swap ? full_w : full_h;
  double f = std::min(1.0, static_cast<double>(std::max(limit, 1)) / std::max(full_w, full_h));
  int32_t w = std::max(1, round_half_away(full_w * f));
  int32_t h = std::max(1, round_half_away(full_h * f));
  // No copy of a picture that keeps its size: a full-size decode costs its rows once.
  if (w != raw.width || h != raw.height) raw = scaled(raw, w, h);
  out = upright(std::move(raw), orientation);
  return true;
}

namespace {

// The byte ranges of a PNG that its decode reads: the signature and the chunks kept. False when
// the file does not hold what it declares.
bool png_plan(const uint8_t* d, size_t n, std::vector<std::pair<size_t, size_t>>* kept) {
  if (!d || n < 8 || png_sig_cmp(d, 0, 8) != 0) return false;
  auto be32 = [](const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  };
  if (kept) kept->assign(1, {0, 8});
  size_t at = 8;
  uint64_t image_data = 0;
  uint32_t w = 0, h = 0, bits = 0, type = 0;
  bool header = false;
  while (at < n) {
    // Length, type and check sum at least, and the data the length claims.
    if (n - at < 12) return false;
    uint32_t length = be32(d + at);
    const uint8_t* kind = d + at + 4;
    if (length > 0x7FFFFFFFu || length > n - at - 12) return false;
    bool ancillary = (kind[0] & 0x20) != 0;
    if (!header) {
      if (std::memcmp(kind, "IHDR", 4) != 0 || length != 13) return false;
      w = be32(d + at + 8);
      h = be32(d + at + 12);
      bits = d[at + 16];
      type = d[at + 17];
      header = true;
    } else if (std::memcmp(kind, "IDAT", 4) == 0) {
      image_data += length;
    } else if (ancillary && length > kMostAncillaryChunkBytes) {
      return false;
    }
    // What the pixels take: the critical chunks, transparency, gamma, chromaticities, sRGB and
    // significant bits.
    bool wanted = !ancillary || std::memcmp(kind, "tRNS", 4) == 0 ||
                  std::memcmp(kind, "gAMA", 4) == 0 || std::memcmp(kind, "cHRM", 4) == 0 ||
                  std::memcmp(kind, "sRGB", 4) == 0 || std::memcmp(kind, "sBIT", 4) == 0;
    if (kept && wanted) kept->push_back({at, 12 + size_t{length}});
    at += 12 + size_t{length};
    if (std::memcmp(kind, "IEND", 4) == 0) break;
  }
  // A side past 2^31 - 1 is no PNG; each is checked before the product is taken.
  if (!header || w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu ||
      uint64_t{w} * h > uint64_t{kMostPixels})
    return false;
  uint32_t channels = type == 0 || type == 3 ? 1
                      : type == 2            ? 3
                      : type == 4            ? 2
                      : type == 6            ? 4
                                             : 0;
  if (channels == 0 || bits == 0 || bits > 16) return false;
  uint64_t pixel_bytes = (uint64_t{w} * channels * bits + 7) / 8 * h;
  // Deflate packs at most 1,032 bytes into one (a 258-byte copy in two one-bit codes).
  return image_data * 1032 >= pixel_bytes;
}

struct PngStream {
  const uint8_t* data;
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t range = 0, offset = 0;
};

ssize_t png_stream_read(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<PngStream*>(cookie);
  size_t given = 0;
  while (given < size && s->range < s->ranges.size()) {
    auto [from, length] = s->ranges[s->range];
    size_t n = std::min(size - given, length - s->offset);
    std::memcpy(buf + given, s->data + from + s->offset, n);
    given += n;
    s->offset += n;
    if (s->offset == length) {
      ++s->range;
      s->offset = 0;
    }
  }
  return static_cast<ssize_t>(given);
}

}  // namespace

bool png_fits_its_data(const uint8_t* d, size_t n) { return png_plan(d, n, nullptr); }

bool with_png_stream(const uint8_t* data, size_t size, const std::function<bool(FILE*)>& read) {
  PngStream s{data, {}};
  if (!png_plan(data, size, &s.ranges)) return false;
  cookie_io_functions_t io{};
  io.read = png_stream_read;
  FILE* f = fopencookie(&s, "r", io);
  if (!f) return false;
  bool ok = read(f);
  std::fclose(f);
  return ok;
}

std::string local_path_of(const std::string& source) {
  // Pictures come from local files only: no download of any address.
  if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) return {};
  if (source.rfind("file://", 0) == 0) return source.substr(7);
  return source;
}

}  // namespace ulra::os::image
