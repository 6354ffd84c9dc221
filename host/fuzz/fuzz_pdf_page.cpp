// Any bytes as a PDF document: it opens off the calling thread, and its first page renders
// within the longest-side limit or fails; the document is freed once closed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/image/images.h"

namespace image = ulra::os::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t doc = image::open_pdf(std::vector<uint8_t>(data, data + size));
  int32_t pages = 0;
  while ((pages = image::pdf_page_count(doc)) == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (pages > 0) {
    double sz[2] = {0, 0};
    image::pdf_page_size(doc, 0, sz);
    int32_t id = image::render_pdf_page(doc, 0, 64);
    image::wait_idle();
    double info[4] = {0, 0, 0, 0};
    if (image::image_info(id, info) == 1 && (info[0] > 64 || info[1] > 64)) std::abort();
    image::drop_image(id);
  }
  image::close_pdf(doc);
  image::wait_idle();
  return 0;
}
