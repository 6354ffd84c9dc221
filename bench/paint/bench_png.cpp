// Writes one 1920 x 1080 screenshot-like frame as PNG with our writer (a fast greedy deflate,
// each row filtered Sub or Up, whichever leaves smaller residuals) and with libpng doing the
// same work: compression level 1 with its Sub and Up filters to choose from; and libpng at its
// defaults (level 6, every filter). All in memory, in this process, the sides taking turns.
// Prints the median wall and processor time of each and the size and time ratios (ours /
// libpng).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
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

double thread_cpu_ms() {
  timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Side {
  std::function<size_t()> write;
  std::vector<double> wall, cpu;
  size_t size{0};
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  const int w = 1920, h = 1080;
  auto px = screenshot_like(w, h);
  Side sides[3];
  sides[0].write = [&] { return ours_write(px, w, h); };
  sides[1].write = [&] {
    return libpng_write(px, w, h, Z_BEST_SPEED, PNG_FILTER_SUB | PNG_FILTER_UP);
  };
  sides[2].write = [&] { return libpng_write(px, w, h, Z_DEFAULT_COMPRESSION, PNG_ALL_FILTERS); };
  // The sides take turns run by run, the order turning round, so that neither gets a warmer
  // cache nor a quieter spell of the machine; on a loaded machine the processor time is the
  // figure, as wall time there is mostly waiting.
  for (int i = 0; i < runs; ++i)
    for (int k = 0; k < 3; ++k) {
      Side& side = sides[(i + k) % 3];
      auto t0 = std::chrono::steady_clock::now();
      double c0 = thread_cpu_ms();
      side.size = side.write();
      double c1 = thread_cpu_ms();
      auto t1 = std::chrono::steady_clock::now();
      side.wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      side.cpu.push_back(c1 - c0);
    }
  const char* names[] = {"ours                  ", "libpng level 1, Sub/Up",
                         "libpng default (6,all)"};
  std::printf("picture 1920x1080 screenshot-like, raw RGB %zu bytes, median of %d runs\n",
              static_cast<size_t>(w) * h * 3, runs);
  for (int k = 0; k < 3; ++k)
    std::printf("%s  %8.2f ms wall %8.2f ms cpu %9zu bytes\n", names[k], median(sides[k].wall),
                median(sides[k].cpu), sides[k].size);
  for (int k = 1; k < 3; ++k) {
    const char* peer = k == 1 ? "libpng level 1 Sub/Up" : "libpng default";
    std::printf("time ratio ours/%s: %.3f (cpu %.3f)\n", peer,
                median(sides[0].wall) / median(sides[k].wall),
                median(sides[0].cpu) / median(sides[k].cpu));
    std::printf("size ratio ours/%s: %.3f\n", peer,
                static_cast<double>(sides[0].size) / static_cast<double>(sides[k].size));
  }
  return 0;
}
