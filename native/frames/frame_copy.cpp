/*
 * Runs at most one frame copy at a time, guarded by a single atomic state that both entry points
 * swap to busy before starting. One path decodes a file on a detached thread, the other takes
 * pixels from the installed reader's callback. Both finish in put_frame, which holds the PNG under
 * a mutex, and then store done or failed. A poller reads that result once through copy_frame_state
 * and then calls take_copied_frame.
 */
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
  // fclose comes first so the file is closed even after a short write; its result counts because
  // buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

// The picture made PNG and held for the clipboard (or written to the test file).
bool put_frame(Bytes& bgra, int w, int h) {
  for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
  Bytes png = encode_png(bgra, w, h);
  if (png.empty()) return false;
  const char* test_file = std::getenv("ROVEL_TEST_COPY_FRAME");
  if (test_file && *test_file) return write_file(test_file, png);
  // Locked only after the encoding, so take_copied_frame waits for no more than a move.
  std::lock_guard lock(held_mutex());
  held() = CopiedFrame{std::move(png), w, h};
  return true;
}

ShownFrameReader& shown_reader() {
  static ShownFrameReader reader;
  return reader;
}

void copy_thread(std::string path, double time_ms) {
  auto t0 = std::chrono::steady_clock::now();
  Bytes bgra;
  int w = 0, h = 0;
  bool decoded = decode_frame_cpu(path, time_ms, bgra, w, h) && w > 0 && h > 0;
  bool ok = decoded && put_frame(bgra, w, h);
  if (tracing()) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    std::printf("ROVEL_COPY_FRAME %llu ms %dx%d gpu=0 ok=%d\n", static_cast<unsigned long long>(ms),
                decoded ? w : 0, decoded ? h : 0, ok ? 1 : 0);
    std::fflush(stdout);
  }
  // Stored last: whoever reads done must find the picture already held.
  state().store(ok ? kCopyDone : kCopyFailed);
}

}  // namespace

bool copy_frame_to_clipboard(const std::string& path, double time_ms) {
  if (state().exchange(kCopyBusy) == kCopyBusy) return false;
  try {
    // std::thread keeps its own copy of path, so the caller's string may go away at once.
    std::thread(copy_thread, path, time_ms).detach();
  } catch (...) {
    // No thread: the copy ends failed rather than busy for ever.
    state().store(kCopyFailed);
  }
  return true;
}

void set_shown_frame_reader(ShownFrameReader reader) { shown_reader() = std::move(reader); }

bool copy_shown_frame_to_clipboard(int32_t stream) {
  // Tested before the exchange, so a missing reader leaves an unread result in place.
  if (!shown_reader()) return false;
  if (state().exchange(kCopyBusy) == kCopyBusy) return false;
  auto t0 = std::chrono::steady_clock::now();
  bool started = shown_reader()(stream, [t0](const uint8_t* pixels, int32_t w, int32_t h,
                                             int32_t pitch, double) {
    auto t1 = std::chrono::steady_clock::now();
    bool ok = false;
    if (pixels && w > 0 && h > 0 && pitch >= w * 4) {
      // Packed top to bottom, whatever the reader's row pitch.
      Bytes bgra(static_cast<size_t>(w) * h * 4);
      // With w = 3 and pitch = 16, row 1 is read from byte 16 and written at byte 12.
      for (int32_t r = 0; r < h; ++r)
        std::memcpy(bgra.data() + static_cast<size_t>(r) * w * 4,
                    pixels + static_cast<size_t>(r) * pitch, static_cast<size_t>(w) * 4);
      ok = put_frame(bgra, w, h);
    }
    if (tracing()) {
      using ms = std::chrono::duration<double, std::milli>;
      std::printf("ROVEL_COPY_SHOWN read %.1f ms, put %.1f ms %dx%d ok=%d\n", ms(t1 - t0).count(),
                  ms(std::chrono::steady_clock::now() - t1).count(), w, h, ok ? 1 : 0);
      std::fflush(stdout);
    }
    state().store(ok ? kCopyDone : kCopyFailed);
  });
  if (!started) state().store(kCopyIdle);
  return started;
}

int32_t copy_frame_state() {
  int32_t s = state().load();
  if (s == kCopyDone || s == kCopyFailed) {
    int32_t expected = s;
    // Fails when a new copy went busy after the load; the newer state is then answered, not
    // overwritten with idle.
    if (state().compare_exchange_strong(expected, kCopyIdle)) return s;
    return state().load();
  }
  return s;
}

CopiedFrame take_copied_frame() {
  std::lock_guard lock(held_mutex());
  CopiedFrame out = std::move(held());
  // A move leaves width and height as they were, so the reset clears them.
  held() = CopiedFrame{};
  return out;
}

}  // namespace rovel::native
