/*
 * Encodes an RGBA buffer row by row in memory, then stores it so that the target path gets the
 * whole image or is left as it was.
 */
#include "host/text/png_writer.h"

#include <unistd.h>

#include <cstdio>

#include "paint/png.h"

namespace ulra::os {

bool write_png_rgba(const std::string& path, int32_t width, int32_t height, const uint8_t* rgba,
                    size_t stride) {
  if (width <= 0 || height <= 0 || !rgba) return false;
  PngWriter writer(width, height);
  if (!writer.valid()) return false;
  for (int32_t y = 0; y < height; ++y)
    writer.write_rgba_rows(rgba + static_cast<size_t>(y) * stride, 1);
  const Bytes out = writer.finish();
  if (out.empty()) return false;

  std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Each call stands left of the &&, so flush, sync and close all run even after a failed write.
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ulra::os
