// Any bytes as a picture the host reads (JPEG, PNG, the app's BMP frames) and as the
// clipboard's two picture forms, with no check of the target's own: the decoder refuses what
// declares more than its data holds, so no input costs more than its few bytes allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/image/images.h"

namespace image = ulra::os::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image::Picture p;
  int32_t nw = 0, nh = 0;
  for (int32_t limit : {64, 8192}) {
    if (!image::decode_picture(data, size, limit, p, nw, nh)) break;
    if (int64_t{nw} * nh > image::kMostPixels || p.width > limit || p.height > limit ||
        p.rgba.size() != size_t(p.width) * size_t(p.height) * 4)
      std::abort();
  }
  std::vector<uint8_t> dib = image::png_to_dib(data, size);
  std::vector<uint8_t> png;
  if (image::dib_to_png(data, size, png) && png.empty()) std::abort();
  if (!dib.empty() && !image::dib_to_png(dib.data(), dib.size(), png)) std::abort();
  return 0;
}
