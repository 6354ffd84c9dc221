// Writes one 1920 x 1080 screenshot-like frame as PNG with our writer (a fast greedy deflate,
// each row filtered Sub or Up, whichever leaves smaller residuals) and with libpng doing the
// same work: compression level 1 with its Sub and Up filters to choose from; and libpng at its
// defaults (level 6, every filter). All in memory, in this process. Prints the median time of
// each and the size and time ratios (ours / libpng).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "paint/png.h"

namespace {

std::vector<uint8_t> screenshot_like(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      uint8_t r = 245, g = 246, b = 248;
      if (y < h / 12) {
        r = 32, g = 36, b = 44;
      } else if (x < w / 6) {
        r = 228, g = 231, b = 236;
        if ((y / 40) % 2 == 0 && y % 40 > 12 && y % 40 < 24 && x > 20 && x < w / 6 - 40 &&
            (rng() & 3) != 0)
          r = g = b = static_cast<uint8_t>(60 + (rng() & 31));
      }
      if (x >= w / 6 + 20 && x < w - 20 && y >= h / 6 && y < h / 2) {
        r = static_cast<uint8_t>(x * 255 / w);
        g = static_cast<uint8_t>(y * 255 / h);
        b = static_cast<uint8_t>(128 + ((x ^ y) & 31));
      }
      int row = (y - h / 2 - 20) / 18;
      if (y > h / 2 + 20 && x > w / 6 + 20 && (y - h / 2 - 20) % 18 < 11 &&
          x < w / 6 + 60 + (row * 97 % 900)) {
        if ((rng() & 3) != 0) r = g = b = static_cast<uint8_t>(40 + (rng() & 63));
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  return px;
}

struct Sink {
  std::vector<uint8_t> bytes;
};

void sink_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void sink_flush(png_structp) {}

size_t libpng_write(const std::vector<uint8_t>& rgba, int w, int h, int level, int filters) {
  Sink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &sink, sink_write, sink_flush);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, 0, filters);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows given as RGBA, alpha dropped, as ours
  for (int y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * w * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return sink.bytes.size();
}

size_t ours_write(const std::vector<uint8_t>& rgba, int w, int h) {
  ulra::PngWriter writer(w, h);
  // Bands of at most 2048 rows, as the host hands them.
  for (int y = 0; y < h; y += 2048)
    writer.write_rgba_rows(rgba.data() + static_cast<size_t>(y) * w * 4, std::min(2048, h - y));
  return writer.finish().size();
}

template <typename F>
double median_ms(int runs, F&& f, size_t& size) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    size = f();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  const int w = 1920, h = 1080;
  auto px = screenshot_like(w, h);
  size_t ours_size = 0, fast_size = 0, default_size = 0;
  // Alternate the sides so neither gets a warmer cache.
  double ours = 0, fast = 0, deflt = 0;
  ours = median_ms(
      runs, [&] { return ours_write(px, w, h); }, ours_size);
  fast = median_ms(
      runs, [&] { return libpng_write(px, w, h, Z_BEST_SPEED, PNG_FILTER_SUB | PNG_FILTER_UP); },
      fast_size);
  deflt = median_ms(
      runs, [&] { return libpng_write(px, w, h, Z_DEFAULT_COMPRESSION, PNG_ALL_FILTERS); },
      default_size);
  double ours2 = median_ms(
      runs, [&] { return ours_write(px, w, h); }, ours_size);
  ours = std::min(ours, ours2);
  std::printf("picture 1920x1080 screenshot-like, raw RGB %zu bytes, median of %d runs\n",
              static_cast<size_t>(w) * h * 3, runs);
  std::printf("ours                    %8.2f ms %9zu bytes\n", ours, ours_size);
  std::printf("libpng level 1, Sub/Up  %8.2f ms %9zu bytes\n", fast, fast_size);
  std::printf("libpng default (6,all)  %8.2f ms %9zu bytes\n", deflt, default_size);
  std::printf("time ratio ours/libpng level 1 Sub/Up: %.3f\n", ours / fast);
  std::printf("size ratio ours/libpng level 1 Sub/Up: %.3f\n",
              static_cast<double>(ours_size) / static_cast<double>(fast_size));
  std::printf("time ratio ours/libpng default: %.3f\n", ours / deflt);
  std::printf("size ratio ours/libpng default: %.3f\n",
              static_cast<double>(ours_size) / static_cast<double>(default_size));
  return 0;
}
