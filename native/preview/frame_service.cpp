/*
 * Answers requests for preview pictures without making the caller wait for a decode. A request
 * looks in a small cache by its key, and on a miss hands its parameters to one detached thread
 * through a single slot. That thread decodes with the lock released, puts the result in the cache
 * and clears the pending flag, so the caller gets the picture by asking again with the same key.
 * One mutex guards the slot, the cache and the flags. When idle, or when a reset is asked for, the
 * same thread releases the preview decoder.
 */
#include "native/preview/frame_service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "native/frames/clip_info.h"
#include "native/frames/decoder.h"
#include "native/frames/frame_decode.h"

namespace rovel::native {
namespace {

struct Request {
  std::string key, path;
  double time = 0;
  int box_w = 0, box_h = 0, crop_x = 0, crop_y = 0, crop_w = 0, crop_h = 0;
};

struct PreviewCacheItem {
  std::string key;
  std::vector<uint8_t> picture;
};

// A preview of the window's size is about a megabyte: the cache keeps the newest within a bound
// of bytes as well as of pictures, so a library of many clips does not keep one of each. Its
// asker keeps what it took, so the cache holds little more than what is on its way to it.
constexpr size_t kPreviewCacheItems = 4;
constexpr size_t kPreviewCacheBytes = 2u << 20;

struct FrameService {
  std::mutex lock;
  std::condition_variable wake;
  Request slot;
  std::deque<PreviewCacheItem> cache;
  size_t cache_bytes = 0;
  // `pending` covers the whole decode, not just the wait in the slot: it is cleared only once the
  // result is in the cache.
  bool pending = false, started = false, reset = false;
  std::atomic<uint64_t> decodes{0};
};

// Never deleted, because the detached thread may still use the mutex and the condition while the
// process exits.
FrameService& service() {
  static FrameService* s = new FrameService;
  return *s;
}

bool ends_with_gif(const std::string& p) {
  if (p.size() < 5) return false;
  std::string t = p.substr(p.size() - 4);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == ".gif";
}

std::vector<uint8_t> decode_preview(const Request& r) {
  if (ends_with_gif(r.path)) return decode_image_fit(r.path, r.box_w, r.box_h);
  return decode_video_frame_at(r.path, r.time, r.box_w, r.box_h, r.crop_x, r.crop_y, r.crop_w,
                               r.crop_h);
}

void frame_service_thread() {
  FrameService& s = service();
  const char* tr = std::getenv("ROVEL_TRACE");
  bool trace = tr && std::string(tr) == "1";
  // Idle levels: 2 a 2 s wait runs (then the held frame goes), 1 a 30 s wait
  // runs (the decoder keeps nothing else, so it only paces the release), 0 none.
  int idle = 0;
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    while (!s.pending) {
      // Reached only with no request pending, so a reset asked for during a decode is taken up
      // after it.
      if (s.reset) {
        s.reset = false;
        hold.unlock();
        release_preview_decoder();
        hold.lock();
        idle = 0;
        continue;
      }
      if (idle == 0) {
        s.wake.wait(hold);
      } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(idle == 2 ? 2 : 30);
        if (!s.wake.wait_until(hold, deadline, [&] { return s.pending || s.reset; })) {
          if (idle == 2) {
            // The lock is given up so that callers need not wait for the release; a request that
            // arrives meanwhile is seen when the loop tests `pending` again.
            hold.unlock();
            release_preview_decoder();
            hold.lock();
          }
          idle -= 1;
        }
      }
    }
    Request r = s.slot;
    hold.unlock();
    int64_t t0 = steady_ms();
    std::vector<uint8_t> picture;
    try {
      picture = decode_preview(r);
    } catch (...) {
      picture.clear();
    }
    s.decodes.fetch_add(1);
    idle = 2;
    if (trace) {
      std::printf("ROVEL_DECODE %llu ms offset=%.0f bytes=%zu\n",
                  static_cast<unsigned long long>(steady_ms() - t0), r.time, picture.size());
      std::fflush(stdout);
    }
    hold.lock();
    // The size is added before the move below empties `picture`.
    s.cache_bytes += picture.size();
    s.cache.push_back({r.key, std::move(picture)});
    // The newest picture stays even if it alone is past the byte bound. With three of 900,000
    // bytes the sum is 2,700,000, over 2,097,152, so the oldest goes and 1,800,000 remain.
    while (s.cache.size() > kPreviewCacheItems ||
           (s.cache.size() > 1 && s.cache_bytes > kPreviewCacheBytes)) {
      s.cache_bytes -= s.cache.front().picture.size();
      s.cache.pop_front();
    }
    s.pending = false;
  }
}

}  // namespace

std::vector<uint8_t> request_preview_frame(const std::string& path, const std::string& key,
                                           double time_ms, int box_w, int box_h, int crop_x,
                                           int crop_y, int crop_w, int crop_h) {
  FrameService& s = service();
  std::lock_guard<std::mutex> hold(s.lock);
  // A cached failure is answered as {1} and not decoded again while its item stays in the cache.
  for (const PreviewCacheItem& it : s.cache)
    if (it.key == key) return it.picture.empty() ? std::vector<uint8_t>{1} : it.picture;
  if (!s.started) {
    try {
      std::thread(frame_service_thread).detach();
    } catch (...) {
      // `started` is still false here, so the next request tries to start the thread again.
      return {1};
    }
    s.started = true;
  }
  // While a decode is pending, a request for another key is not queued: it too gets {0}, and its
  // caller has to ask again.
  if (!s.pending) {
    s.slot = Request{key, path, time_ms, box_w, box_h, crop_x, crop_y, crop_w, crop_h};
    s.pending = true;
    s.wake.notify_one();
  }
  return {0};
}

std::vector<uint8_t> preview_frame_large(const std::string& path, const std::string& key,
                                         double time_ms) {
  return request_preview_frame(path, key, time_ms, 640, 360, 0, 0, 0, 0);
}

std::vector<uint8_t> preview_frame_cropped(const std::string& path, const std::string& key,
                                           double time_ms, int crop_x, int crop_y, int crop_w,
                                           int crop_h) {
  return request_preview_frame(path, key, time_ms, 480, 270, crop_x, crop_y, crop_w, crop_h);
}

void reset_frame_service() {
  FrameService& s = service();
  std::lock_guard<std::mutex> hold(s.lock);
  s.cache.clear();
  s.cache_bytes = 0;
  if (s.started) {
    s.reset = true;
    s.wake.notify_one();
  }
}

uint64_t preview_decode_count() { return service().decodes.load(); }

}  // namespace rovel::native
