/*
 * Estimates a GIF's size by encoding short windows of the clip and scaling their bytes up, on one
 * worker thread that is started on demand and then reused. request_gif_estimate puts the job into
 * a single slot, raises the count and cancels the run under way. The worker copies the slot,
 * encodes without holding the lock and publishes a figure only if no newer request has come in.
 * Callers poll the two atomics.
 */
#include "native/export/estimate.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "native/common/result.h"
#include "native/export/engine.h"
#include "native/export/media_log.h"
#include "native/export/pipeline.h"
#include "native/gif/gif_writer.h"

namespace rovel::native {
namespace {

// Work is waiting while the two counts differ. Requests made during a run collapse into the
// newest: with request_count 5 and taken_count 3 the worker takes the slot once and sets
// taken_count to 5.
struct EstimateService {
  std::mutex mutex;
  std::condition_variable wake;
  ExportJob slot;
  int64_t request_count = 0;
  int64_t taken_count = 0;
  bool quit = false;
  std::atomic<uint8_t> cancel{0};
  std::atomic<double> result{-2.0};
  // False while `result` is a figure from part of the windows and more are being encoded.
  std::atomic<bool> settled{true};
  std::thread worker;
};

EstimateService& service() {
  static EstimateService* s = new EstimateService;
  return *s;
}

void gif_estimate_thread() {
  quiet_engine_thread();
  EstimateService& s = service();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return s.quit || s.request_count != s.taken_count; });
    if (s.quit) return;
    ExportJob job = s.slot;
    int64_t served = s.request_count;
    s.taken_count = served;
    // Cleared in the same locked step that takes the job, so a later request's cancel cannot be
    // wiped.
    s.cancel.store(0);
    lock.unlock();
    double bytes = 0;
    // Under the lock, so that a figure of an older request never lands after a newer one's -1.
    int32_t status = estimate_gif_size(job, s.cancel, bytes, [&](double so_far) {
      std::lock_guard<std::mutex> hold(s.mutex);
      if (s.request_count == served && !s.cancel.load()) s.result.store(so_far);
    });
    lock.lock();
    if (s.request_count == served && !s.cancel.load()) {
      s.result.store(status < 0 ? -2.0 : bytes);
      s.settled.store(true);
    }
  }
}

// The whole clip's bytes from the windows encoded: the first frame as it came, every later
// frame at the windows' rate.
double extrapolate(int64_t D, int64_t frame, uint64_t first, uint64_t later, int64_t span) {
  // A 10 s clip at 10 fps with first 5,000, later 90,000 and span 9,000,000 has a rate of 0.01
  // byte per tick: 99,000,000 * 0.01 + 5,000 + 64 = 995,064.
  double rate = span > 0 ? static_cast<double>(later) / static_cast<double>(span) : 0;
  return static_cast<double>(std::max<int64_t>(0, D - frame)) * rate + static_cast<double>(first) +
         64;
}

}  // namespace

int32_t estimate_gif_size(const ExportJob& job, const std::atomic<uint8_t>& cancel, double& bytes,
                          const std::function<void(double)>& partial) {
  const int64_t D = job.duration, second = 10000000;
  const int64_t n = std::clamp<int64_t>(D / second, 1, 8);
  const int64_t L = std::min(D, second);
  const int64_t frame = second / std::max(job.fps, 1);
  uint64_t first = 0, later = 0;
  int64_t span = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (cancel.load()) return kAbort;
    // Spreads the windows so that the last one ends with the clip: 3.5 s gives three, at 0, 1.25
    // and 2.5 s. A single window skips the division by n - 1.
    int64_t s = n == 1 ? 0 : (D - L) * i / (n - 1);
    ExportJob sub = job_sub_range(job, s, L);
    if (sub.segments.empty()) continue;
    sub.mode = kModeGif;
    GifWriter gif;
    gif.start("", job.width, job.height);
    std::atomic<double> progress{0};
    int32_t r = run_export(sub, cancel, progress, &gif);
    if (r < 0) return r;
    // The first frames of later windows do not exist in the whole GIF, so they are left out of the
    // bytes and, below, out of the span.
    if (i == 0) first = gif.first_frame_bytes;
    later += gif.later_frame_bytes;
    span += L - std::min(frame, L);
    if (partial && i + 1 < n) partial(extrapolate(D, frame, first, later, span));
  }
  bytes = extrapolate(D, frame, first, later, span);
  return 0;
}

void request_gif_estimate(const std::string& segments_text, int32_t width, int32_t height,
                          int32_t fps, const std::string& crop_text, double scale) {
  EstimateService& s = service();
  ExportJob job;
  bool ok = parse_export_job(job, segments_text, crop_text, width, height, fps, 0, kModeGif, scale);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cancel.store(1);
  ++s.request_count;
  if (!ok) {
    // Marked as taken, so the worker does not run the old slot again; the raised count also drops
    // an older run's figure.
    s.taken_count = s.request_count;
    s.result.store(-2.0);
    s.settled.store(true);
    return;
  }
  s.slot = std::move(job);
  s.result.store(-1.0);
  s.settled.store(false);
  if (!s.worker.joinable()) {
    register_export_exit_cleanup();
    try {
      s.worker = std::thread(gif_estimate_thread);
    } catch (...) {
      s.result.store(-2.0);
      s.settled.store(true);
      return;
    }
  }
  s.wake.notify_one();
}

double gif_estimate_result() { return service().result.load(); }
bool gif_estimate_settled() { return service().settled.load(); }

void stop_gif_estimate_service() {
  EstimateService& s = service();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Set under the mutex, so the worker cannot miss it between its test and its wait. The join
    // follows the release because the worker needs the mutex to leave.
    s.quit = true;
    s.cancel.store(1);
  }
  s.wake.notify_all();
  if (s.worker.joinable()) s.worker.join();
}

}  // namespace rovel::native
