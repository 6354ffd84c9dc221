// Any bytes as a saved GIF clip: the frame reader opens it, describes it and composes its
// frames (forwards, back to the start and scaled down), never reading or writing outside its
// buffers; a described file always hands out its first frame.
#include "native/gifread/gif_reader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/rovel-gif-fuzz-" + std::to_string(::getpid()) + ".gif";
  rovel::native::close_gif_frames(path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) return 0;
  }
  std::string info = rovel::native::gif_info(path);
  rovel::native::GifFrames* g = rovel::native::open_gif_frames(path);
  if (!g) return 0;
  if (info.empty()) std::abort();
  const std::int32_t n = std::int32_t(g->frames.size());
  if (rovel::native::gif_frame_pixels(path, 0, 0).empty()) std::abort();
  for (std::int32_t k = 1; k < n && k < 8; ++k) (void)rovel::native::gif_frame_pixels(path, k, 0);
  (void)rovel::native::gif_frame_pixels(path, n - 1, 7);
  (void)rovel::native::gif_frame_pixels(path, 0, 3);
  (void)rovel::native::gif_frame_pixels(path, n, 0);
  rovel::native::close_gif_frames(path);
  return 0;
}
