#include "native/frames/frame_copy.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "native/frames/frame_decode.h"

namespace rovel::native {

namespace {

std::atomic<int32_t>& state() {
  static std::atomic<int32_t> s{kCopyIdle};
  return s;
}
std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: a copy thread still running as the process exits stores its frame here.
CopiedFrame& held() {
  static CopiedFrame& f = *new CopiedFrame;
  return f;
}

bool tracing() {
  const char* v = std::getenv("ROVEL_TRACE");
  return v && std::strcmp(v, "1") == 0;
}

bool write_file(const char* path, const Bytes& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void copy_thread(std::string path, double time_ms) {
  auto t0 = std::chrono::steady_clock::now();
  Bytes bgra;
  int w = 0, h = 0;
  bool decoded = decode_frame_cpu(path, time_ms, bgra, w, h) && w > 0 && h > 0;
  bool ok = false;
  if (decoded) {
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
    Bytes png = encode_png(bgra, w, h);
    const char* test_file = std::getenv("ROVEL_TEST_COPY_FRAME");
    if (!png.empty() && test_file && *test_file) {
      ok = write_file(test_file, png);
    } else if (!png.empty()) {
      std::lock_guard lock(held_mutex());
      held() = CopiedFrame{std::move(png), w, h};
      ok = true;
    }
  }
  if (tracing()) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    std::printf("ROVEL_COPY_FRAME %llu ms %dx%d gpu=0 ok=%d\n", static_cast<unsigned long long>(ms),
                decoded ? w : 0, decoded ? h : 0, ok ? 1 : 0);
    std::fflush(stdout);
  }
  state().store(ok ? kCopyDone : kCopyFailed);
}

}  // namespace

bool copy_frame_to_clipboard(const std::string& path, double time_ms) {
  if (state().exchange(kCopyBusy) == kCopyBusy) return false;
  try {
    std::thread(copy_thread, path, time_ms).detach();
  } catch (...) {
    // No thread: the copy ends failed rather than busy for ever.
    state().store(kCopyFailed);
  }
  return true;
}

int32_t copy_frame_state() {
  int32_t s = state().load();
  if (s == kCopyDone || s == kCopyFailed) {
    int32_t expected = s;
    if (state().compare_exchange_strong(expected, kCopyIdle)) return s;
    return state().load();
  }
  return s;
}

CopiedFrame take_copied_frame() {
  std::lock_guard lock(held_mutex());
  CopiedFrame out = std::move(held());
  held() = CopiedFrame{};
  return out;
}

}  // namespace rovel::native
