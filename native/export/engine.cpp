/*
 * Runs a re-encoding save on its own thread and lets callers poll it without blocking.
 * start_export clears the shared cells, sets the state to 1 and hands the parsed job to
 * export_thread_body, which runs the pipeline and stores the outcome. The cells are atomics, while
 * the path and the skipped list sit behind path_mutex. Results are stored before the final state,
 * so a poller that sees the state change finds them complete. The wake callback and the AV1
 * encoder probe live here too.
 */
#include "native/export/engine.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "native/common/result.h"
#include "native/export/encoder.h"
#include "native/export/estimate.h"
#include "native/export/job.h"
#include "native/export/media_log.h"
#include "native/export/pipeline.h"

namespace rovel::native {
namespace {

struct Engine {
  std::atomic<int32_t> state{0};
  std::atomic<double> progress{0};
  std::atomic<int32_t> error{0};
  std::atomic<uint8_t> cancel{0};
  std::atomic<int32_t> used_mode{0};
  std::mutex mutex;  // start_export's whole call
  std::thread thread;
  std::mutex path_mutex;
  std::string final_path;
  std::vector<std::string> skipped;
  std::atomic<bool> all_damaged{false};
};

Engine& engine() {
  static Engine* e = new Engine;  // outlives the exit clean-up
  return *e;
}

// -1 until probed, then 0 or 1 for the rest of the process.
int av1_cache = -1;

void export_thread_body(ExportJob job) {
  quiet_engine_thread();
  Engine& e = engine();
  std::string used;
  std::vector<std::string> skipped;
  int32_t r = run_export(job, e.cancel, e.progress, nullptr, &used, &skipped);
  e.all_damaged.store(r < 0 && job.all_damaged);
  {
    std::lock_guard<std::mutex> lock(e.path_mutex);
    e.skipped = std::move(skipped);
  }
  if (r == kAbort) {
    ::unlink(partial_path_of(job).c_str());
    e.state.exchange(-2);
  } else if (r < 0) {
    // The code goes in before the state, so a poller that sees -1 can read why.
    e.error.exchange(r);
    ::unlink(partial_path_of(job).c_str());
    e.state.exchange(-1);
  } else {
    {
      std::lock_guard<std::mutex> lock(e.path_mutex);
      e.final_path = used;
    }
    e.progress.exchange(1.0);
    e.state.exchange(2);
  }
  wake_save_end();
}

void at_exit() {
  Engine& e = engine();
  // The flag asks the running job to stop early; the join below keeps its thread from working on
  // while the process destroys its statics.
  e.cancel.exchange(1);
  stop_gif_estimate_service();
  if (e.thread.joinable()) e.thread.join();
}

}  // namespace

namespace {
std::mutex g_wake_mutex;
std::function<void()> g_save_end_wake;
}  // namespace

void set_save_end_wake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(g_wake_mutex);
  g_save_end_wake = std::move(wake);
}

void wake_save_end() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(g_wake_mutex);
    // Copied under the lock and called outside it, so the callback may itself call
    // set_save_end_wake without a deadlock.
    wake = g_save_end_wake;
  }
  if (wake) wake();
}

void register_export_exit_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(at_exit); });
}

int32_t start_export(const std::string& segments_text, const std::string& output_path,
                     int32_t width, int32_t height, int32_t fps, int32_t bitrate, int32_t mode,
                     const std::string& crop_text, double scale) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.state.load() == 1) return -1;
  // The last export's thread has finished its job but stays joinable, and assigning over a
  // joinable std::thread would terminate the process.
  if (e.thread.joinable()) e.thread.join();
  ExportJob job;
  job.output_path = output_path;
  if (!parse_export_job(job, segments_text, crop_text, width, height, fps, bitrate, mode, scale))
    return -2;
  e.cancel.exchange(0);
  e.progress.exchange(0.0);
  e.error.exchange(0);
  e.all_damaged.store(false);
  e.used_mode.exchange(job.mode);
  {
    std::lock_guard<std::mutex> plock(e.path_mutex);
    e.final_path.clear();
    e.skipped.clear();
  }
  // Set before the thread exists: set afterwards, it could overwrite the final state of a job that
  // ends at once.
  e.state.exchange(1);
  register_export_exit_cleanup();
  try {
    e.thread = std::thread(export_thread_body, std::move(job));
  } catch (...) {
    // A thread that cannot start counts as a failed export: the caller still gets 0 and learns of
    // it from the state.
    e.error.exchange(kFail);
    e.state.exchange(-1);
  }
  return 0;
}

int32_t export_state() { return engine().state.load(); }

int32_t take_export_state() {
  // A failed exchange reloads v and the loop tests it again. With state 2 the first call answers 2
  // and leaves 0, and the next call answers 0.
  std::atomic<int32_t>& s = engine().state;
  int32_t v = s.load();
  // Only a final state is taken, and only the one that was read.
  while (v != 1 && !s.compare_exchange_weak(v, 0)) {
  }
  return v;
}

double export_progress() { return engine().progress.load(); }
int32_t export_error() { return engine().error.load(); }
bool export_all_damaged() { return engine().all_damaged.load(); }
int32_t cancel_export() { return engine().cancel.exchange(1); }
int32_t request_export_cancel() { return cancel_export(); }
int32_t export_used_mode() { return engine().used_mode.load(); }

std::string export_output_path() {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.path_mutex);
  return e.final_path;
}

std::vector<std::string> export_skipped_paths() {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.path_mutex);
  return e.skipped;
}

int32_t has_hardware_av1_encoder() {
  if (av1_cache != -1) return av1_cache;
  // Stored first, so each early return below keeps 0 as the answer.
  av1_cache = 0;
  QuietScope quiet;
  const AVCodec* codec = avcodec_find_encoder_by_name("libsvtav1");
  if (!codec) return av1_cache;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return av1_cache;
  c->width = 64;
  c->height = 64;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 30};
  c->framerate = AVRational{30, 1};
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "preset", "12", 0);
  if (avcodec_open2(c, codec, &opts) >= 0) {
    av1_cache = 1;
    // The encoder's close waits for the end of the stream: closed without one it never returns.
    AVFrame* f = av_frame_alloc();
    if (f) {
      f->width = 64;
      f->height = 64;
      f->format = AV_PIX_FMT_YUV420P;
      f->pts = 0;
      if (av_frame_get_buffer(f, 0) >= 0) {
        // Full-size luma and half-size chroma planes at mid grey, filled row by row since linesize
        // may exceed the width.
        for (int p = 0; p < 3; ++p)
          for (int y = 0; y < (p ? 32 : 64); ++y)
            std::memset(f->data[p] + y * f->linesize[p], 128, p ? 32 : 64);
        avcodec_send_frame(c, f);
      }
      av_frame_free(&f);
    }
    // A null frame marks the end of the stream; the packets are then drained, 64 at most.
    if (avcodec_send_frame(c, nullptr) >= 0) {
      AVPacket* pkt = av_packet_alloc();
      for (int i = 0; pkt && i < 64 && avcodec_receive_packet(c, pkt) >= 0; ++i)
        av_packet_unref(pkt);
      av_packet_free(&pkt);
    }
  }
  av_dict_free(&opts);
  avcodec_free_context(&c);
  return av1_cache;
}

}  // namespace rovel::native
