#include "host/desktop/secret_copy.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "host/window/clip_owner.h"

namespace ulra::os {

namespace {

std::mutex g_lock;
uint64_t g_generation = 0;  // the owner's copy that holds the secret; 0 for none
uint64_t g_serial = 0;      // each secret copy's own number, so an old timer finds itself stale

void at_exit() { clear_secret_copy(); }

}  // namespace

void copy_secret_text(const std::string& utf8, double clear_after_ms,
                      std::function<void(std::function<void()>)> post) {
  uint64_t serial;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_generation = 0;
    serial = ++g_serial;
  }
  auto text = std::make_shared<const std::vector<uint8_t>>(utf8.begin(), utf8.end());
  auto make = [text] { return *text; };
  std::vector<ClipTarget> targets{{"UTF8_STRING", make},
                                  {"text/plain;charset=utf-8", make},
                                  {"STRING", make},
                                  // Clipboard managers keep no history of a copy marked so.
                                  {"x-kde-passwordManagerHint", [] {
                                     std::string s = "secret";
                                     return std::vector<uint8_t>(s.begin(), s.end());
                                   }}};
  if (!clip_owner_offer(std::move(targets)) || !(clear_after_ms > 0)) return;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_generation = clip_owner_generation();
  }
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(at_exit); });
  // A day at most: the timer is a sleeping thread, not worth keeping longer.
  double ms = clear_after_ms > 86400000.0 ? 86400000.0 : clear_after_ms;
  std::thread([serial, ms, post = std::move(post)] {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000)));
    auto clear = [serial] {
      {
        std::lock_guard<std::mutex> g(g_lock);
        if (serial != g_serial) return;
      }
      clear_secret_copy();
    };
    if (post)
      post(clear);
    else
      clear();
  }).detach();
}

void clear_secret_copy() {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> g(g_lock);
    generation = g_generation;
    g_generation = 0;
  }
  if (generation == 0) return;
  if (clip_owner_release(generation))
    std::printf("win: the secret copied taken off the clipboard\n");
  else
    std::printf("win: the secret copied left: something else copied since\n");
  std::fflush(stdout);
}

}  // namespace ulra::os
