// Any bytes as a picture the host reads (JPEG, PNG, the app's BMP frames) and as the
// clipboard's two picture forms. Refused sizes are refused from the header, so no input costs
// more than the largest texture's pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/image/images.h"

namespace image = ulra::os::image;

namespace {

// A JPEG's declared size, from its first frame header; 0 when none is found.
int64_t declared_jpeg_pixels(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  size_t at = 2;
  while (at + 9 <= size && data[at] == 0xFF) {
    uint8_t kind = data[at + 1];
    size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
    bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (frame)
      return int64_t((data[at + 5] << 8) | data[at + 6]) * ((data[at + 7] << 8) | data[at + 8]);
    if (length < 2) return 0;
    at += 2 + length;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A JPEG that declares tens of millions of pixels costs seconds of decoding per input under
  // the sanitizers and says nothing new (the refusal above the largest texture is held by the
  // decoder's tests), so the decode is left to sizes that stay quick.
  if (declared_jpeg_pixels(data, size) > int64_t{2048} * 2048) return 0;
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
