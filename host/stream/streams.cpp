// Host streams: the table, the command queue and its decode work, the messages, the frame list
// and the rule by which a frame is shown. The decode thread turns each frame to be shown into
// BGRA; the window's thread only uploads the one it shows.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <SDL2/SDL.h>
#include <sys/resource.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "host/image/images.h"
#include "host/render/renderer.h"
#include "host/stream/streams.h"
#include "native/export/convert.h"
#include "native/export/encoder.h"
#include "native/frames/video_decoder.h"

namespace ulra::os::stream {

namespace {

struct Command {
  int kind = 0;  // 0 picture, 1 configuration, 2 sample, 3 flush
  double time = 0;
  std::vector<uint8_t> bytes;
  int32_t flag = 0;
  int32_t width = 0, height = 0, codec = 0;
  bool quiet = false;
};

// A listed frame: BGRA pixels converted on the decode thread, a decoded picture (a reference
// of the decoder's frame) when that conversion could not be made, or an RGBA picture.
struct ListedFrame {
  double time = 0;
  int32_t width = 0, height = 0;
  AVFrame* frame = nullptr;
  std::shared_ptr<image::Picture> picture;
  std::vector<uint8_t> bgra;
  bool bt601 = false, full_range = false;
  void release() {
    if (frame) av_frame_free(&frame);
    picture.reset();
    bgra = {};
  }
  bool empty() const { return !frame && !picture && bgra.empty(); }
};

struct SampleRecord {
  int64_t counter = 0;
  double time = 0;
  bool quiet = false;
};

struct DecoderState {
  rovel::native::VideoDecoder dec;
  int32_t codec = 0, width = 0, height = 0;
  // Annex B parameter sets (H.264, H.265) or the configuration OBUs (AV1), put before key frames.
  std::vector<uint8_t> parameters;
  int32_t nal_length_size = 0;
  bool has_sequence_header = false;
  bool waits_for_key = true;
  int64_t counter = 0;
  std::deque<SampleRecord> pending;
  std::vector<uint8_t> annex_b;      // the sample being fed, reused
  rovel::native::Yuv420Views views;  // the decode thread's conversion
  // Times of the last samples fed to be listed, for the pictures a fast speed will not show.
  std::deque<double> listed_times;
  // Decoding threads: one, or two once pictures came out after their time while playing (a
  // busy machine gives a single thread too little). Two cost more processor time a picture and
  // hold one picture back, so a pause goes back to one.
  int threads = 1;
  // Pictures listed after their time since the last key frame, counted once one came in time
  // after an open or a flush, or once the clock ran a while: a seek's or a start's first ones
  // are late by nature.
  int late = 0;
  bool caught_up = false;
};

struct VideoStream {
  int32_t id = 0;
  bool closed = false;
  std::deque<std::string> messages;
  std::vector<ListedFrame> frames;
  std::deque<Command> commands;
  // Commands are queued or being done (under g_lock).
  bool work_scheduled = false;
  // The stream's decode thread, made with its first command and kept until the close: it waits
  // on `work` for the next ones (under g_lock).
  bool worker_made = false;
  std::condition_variable work;
  ListedFrame current;
  DecoderState decoder;
  rovel::native::Yuv420Views views;  // window thread
  std::vector<uint8_t> bgra;         // window thread: the shown frame before its upload
  // Pixel buffers of frames let go, for the decode thread's next conversions (under g_lock):
  // a fresh buffer of a picture's size would be new pages every frame.
  std::vector<std::vector<uint8_t>> spare;
  // Counts the stream's current frames (under g_lock): a layer's thread may make the due one
  // current by itself.
  uint64_t current_serial = 0;
  // The player's clock (under g_lock): buffer time position_us held at at_ms of the monotonic
  // clock, running at `rate` while playing. Once set, a layer showing the stream puts each
  // picture at its time by itself.
  struct Clock {
    bool set = false, playing = false;
    double position_us = 0, at_ms = 0, rate = 1;
    // The display's refresh period, read on the window thread when the clock is set.
    double period_ms = 1000.0 / 60;
  } clock;
  // The texture of the current frame (window thread), made from the current frame of
  // texture_serial.
  uint32_t texture = 0;
  int32_t tex_w = 0, tex_h = 0;
  uint64_t texture_serial = 0;
  double texture_time = 0;
  std::condition_variable idle;
  // A window shows the stream on a layer: the decode thread leaves its frames unconverted,
  // as the layer scales them to the shown size itself.
  std::atomic<bool> layered{false};
  // The current picture was drawn into a frame not presented yet (window thread).
  bool drawn_unpresented = false;
  // What the reader was last told of `layered` (window thread; -1: nothing yet).
  int layered_told = -1;
  // The decoder's threads, for what asks (tests).
  std::atomic<int> decoding_threads{1};
};

// Never destroyed: decode work may still run while the process ends.
std::mutex& g_lock = *new std::mutex();  // every stream's lists and queue
std::vector<std::unique_ptr<VideoStream>>& g_streams =
    *new std::vector<std::unique_ptr<VideoStream>>(1);
std::function<void(int32_t)>& g_wake = *new std::function<void(int32_t)>();

// The window thread's own lookups need no lock (only it grows the table); any other thread
// holds g_lock.
VideoStream* find(int32_t id) {
  if (id < 1 || id >= static_cast<int32_t>(g_streams.size())) return nullptr;
  return g_streams[id].get();
}

const char* codec_name(int32_t c) { return c == 0 ? "H.264" : c == 1 ? "H.265" : "AV1"; }

void wake(int32_t id) {
  std::function<void(int32_t)> w;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    w = g_wake;
  }
  if (w) w(id);
}

// Appends a message; the caller wakes after unlocking when asked.
void message_locked(VideoStream& s, std::string text) {
  if (!s.closed) s.messages.push_back(std::move(text));
}

// Decoded frames waiting to be shown: a window thread that falls behind (or a player that
// never shows them) must not hold a picture's pixels for every sample it was given.
constexpr size_t kMostListed = 12;

// Spare pixel buffers are worth keeping while frames keep coming: playing, or decoding (under
// g_lock). A paused stream with nothing to decode gives them back.
bool spares_wanted(const VideoStream& s) {
  return !s.clock.set || s.clock.playing || s.work_scheduled;
}

void keep_spare(VideoStream& s, std::vector<uint8_t>& bgra) {
  if (!bgra.empty() && s.spare.size() < 3 && spares_wanted(s)) s.spare.push_back(std::move(bgra));
}

double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long before its time by the playing clock a frame was listed (NaN when the clock stands),
// and how long that clock had run since it was set.
struct Lead {
  double ms = std::numeric_limits<double>::quiet_NaN();
  double clock_ran_ms = 0;
};

Lead list_frame(VideoStream& s, ListedFrame f) {
  std::vector<ListedFrame> gone;
  Lead lead;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    const VideoStream::Clock& c = s.clock;
    if (c.set && c.playing && !f.empty()) {
      const double now = monotonic_ms();
      lead.ms = c.at_ms + (f.time - c.position_us) / 1000 / c.rate - now;
      lead.clock_ran_ms = now - c.at_ms;
    }
    if (!s.closed && !f.empty()) {
      message_locked(s, "f " + time_text(f.time) + " " + std::to_string(f.width) + " " +
                            std::to_string(f.height));
      // A frame no later than the newest comes from a seek: the player keeps its reports in time
      // order from the newest on, so those listed at or after it are never asked for again.
      while (!s.frames.empty() && s.frames.back().time >= f.time) {
        gone.push_back(std::move(s.frames.back()));
        s.frames.pop_back();
      }
      s.frames.push_back(std::move(f));
      f = ListedFrame{};
      // The oldest go first: the player shows the newest frame that is due.
      size_t over = s.frames.size() > kMostListed ? s.frames.size() - kMostListed : 0;
      for (size_t i = 0; i < over; ++i) gone.push_back(std::move(s.frames[i]));
      s.frames.erase(s.frames.begin(), s.frames.begin() + static_cast<std::ptrdiff_t>(over));
      for (ListedFrame& g : gone) keep_spare(s, g.bgra);
    } else {
      message_locked(s, "d " + time_text(f.time));
    }
  }
  f.release();
  for (ListedFrame& g : gone) g.release();
  s.idle.notify_all();  // a first frame may wait for its picture
  wake(s.id);
  if (s.layered.load(std::memory_order_relaxed)) render::layer_wake(s.id);
  return lead;
}

void leave_d(VideoStream& s, double time, bool loud) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    message_locked(s, "d " + time_text(time));
  }
  if (loud) wake(s.id);
}

void give_up_pending(VideoStream& s) {
  DecoderState& d = s.decoder;
  if (d.pending.empty()) return;
  bool loud = false;
  for (const SampleRecord& r : d.pending) loud = loud || !r.quiet;
  double last = d.pending.back().time;
  d.pending.clear();
  if (last >= 0) leave_d(s, last, loud);
}

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

std::string code_text(int code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(code));
  return buf;
}

constexpr int kLateForTwoThreads = 2;
constexpr double kClockSettledMs = 1000;

bool open_decoder(VideoStream& s) {
  DecoderState& d = s.decoder;
  d.waits_for_key = true;
  d.late = 0;
  d.caught_up = false;
  s.decoding_threads.store(d.threads, std::memory_order_relaxed);
  if (!d.dec.open(static_cast<rovel::native::VideoDecoder::Codec>(d.codec), d.width, d.height,
                  d.threads)) {
    say("win: stream " + std::to_string(s.id) + ": no " + codec_name(d.codec) + " decoder (" +
        code_text(d.dec.open_error()) + ")\n");
    return false;
  }
  say("win: stream " + std::to_string(s.id) + ": " + codec_name(d.codec) + " " +
      std::to_string(d.width) + "x" + std::to_string(d.height) + " decoded in software" +
      (d.threads > 1 ? " on " + std::to_string(d.threads) + " threads" : "") + "\n");
  return true;
}

void decoder_failed(VideoStream& s, int code) {
  say("win: stream " + std::to_string(s.id) + ": its decoder failed (" + code_text(code) + ")\n");
  give_up_pending(s);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    message_locked(s, "b");
  }
  wake(s.id);
  // The failed decoder is released before a new one is made.
  s.decoder.dec.close();
  open_decoder(s);
}

// Takes every frame the decoder has ready and lists it at the time of the sample it came from.
void pump(VideoStream& s) {
  DecoderState& d = s.decoder;
  while (d.dec.is_open()) {
    int r = d.dec.receive();
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      decoder_failed(s, r);
      break;
    }
    AVFrame* out = d.dec.frame();
    int64_t m = out->pts != AV_NOPTS_VALUE ? out->pts : out->best_effort_timestamp;
    auto own_it = d.pending.end();
    for (auto it = d.pending.begin(); it != d.pending.end(); ++it)
      if (it->counter == m) own_it = it;
    if (own_it == d.pending.end()) {
      av_frame_unref(out);
      continue;
    }
    SampleRecord own = *own_it;
    d.pending.erase(own_it);
    // Frames come out in presentation order: a sample still waiting with an earlier time (or the
    // same time, fed before) will give none.
    bool skipped = false, loud = false;
    int64_t last_counter = -1;
    double last_time = 0;
    for (auto it = d.pending.begin(); it != d.pending.end();) {
      if (it->time < own.time || (it->time == own.time && it->counter < own.counter)) {
        skipped = true;
        loud = loud || !it->quiet;
        if (it->counter > last_counter) {
          last_counter = it->counter;
          last_time = it->time;
        }
        it = d.pending.erase(it);
      } else {
        ++it;
      }
    }
    if (skipped) leave_d(s, last_time, loud);
    if (own.quiet) {
      av_frame_unref(out);
      leave_d(s, own.time, false);
      continue;
    }
    ListedFrame f;
    f.time = own.time;
    f.width = out->width;
    f.height = out->height;
    f.bt601 = rovel::native::frame_is_bt601(out);
    f.full_range = rovel::native::frame_is_full_range(out);
    // The conversion runs here, off the window's thread, which then only uploads.
    rovel::native::YuvView v;
    if (!s.layered.load(std::memory_order_relaxed) && d.views.view(out, v) && f.width > 0 &&
        f.height > 0) {
      {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!s.spare.empty()) {
          f.bgra = std::move(s.spare.back());
          s.spare.pop_back();
        }
      }
      const size_t need = static_cast<size_t>(f.width) * f.height * 4;
      // A buffer of a much larger picture would keep its size for every smaller one after it.
      if (f.bgra.capacity() > need + need / 4) f.bgra = std::vector<uint8_t>();
      f.bgra.resize(need);
      yuv_to_bgra(v.y, v.y_pitch, v.u, v.v, v.c_pitch, v.v == nullptr, f.width, f.height, f.bt601,
                  f.full_range, f.bgra.data());
    } else {
      // Kept as the decoder's picture; the window's thread converts it when shown.
      f.frame = av_frame_alloc();
      if (f.frame) av_frame_move_ref(f.frame, out);
    }
    av_frame_unref(out);
    const Lead lead = list_frame(s, std::move(f));
    if (lead.ms >= 0)
      d.caught_up = true;
    else if (lead.ms < 0 && (d.caught_up || lead.clock_ran_ms > kClockSettledMs))
      ++d.late;
  }
}

// The decoder opened again on `threads` at a key frame, after what the old one holds is listed.
void retune(VideoStream& s, int threads) {
  DecoderState& d = s.decoder;
  if (d.dec.is_open()) {
    d.dec.send(nullptr);
    pump(s);
  }
  give_up_pending(s);
  d.threads = threads;
  d.dec.close();
  open_decoder(s);
}

void set_config(VideoStream& s, const Command& c) {
  DecoderState& d = s.decoder;
  give_up_pending(s);
  d.dec.close();
  d.codec = c.codec;
  ParsedConfig p = c.codec == 0   ? parse_avcc(c.bytes.data(), c.bytes.size())
                   : c.codec == 1 ? parse_hvcc(c.bytes.data(), c.bytes.size())
                                  : parse_av1c(c.bytes.data(), c.bytes.size());
  if (!p.ok) {
    say("win: stream " + std::to_string(s.id) + ": its config is no " +
        (c.codec == 0   ? "avcC"
         : c.codec == 1 ? "hvcC"
                        : "av1C") +
        "\n");
    return;
  }
  d.parameters = std::move(p.parameters);
  d.nal_length_size = p.nal_length_size;
  d.has_sequence_header = p.has_sequence_header;
  d.width = c.width;
  d.height = c.height;
  open_decoder(s);
}

// The sample as the decoder takes it: parameter sets before a key frame, then each
// length-prefixed NAL unit behind a start code; a length past the end cuts the sample there.
void sample_bytes(DecoderState& d, const std::vector<uint8_t>& in, bool key,
                  std::vector<uint8_t>& out) {
  out.clear();
  if (d.codec == 2) {
    if (key && d.has_sequence_header && !d.parameters.empty()) {
      ParsedConfig own = parse_av1c(in.data(), in.size(), false);
      if (own.ok && !own.has_sequence_header)
        out.insert(out.end(), d.parameters.begin(), d.parameters.end());
    }
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  if (key) out.insert(out.end(), d.parameters.begin(), d.parameters.end());
  size_t at = 0, n = in.size(), ls = static_cast<size_t>(d.nal_length_size);
  while (at + ls <= n) {
    size_t len = 0;
    for (size_t i = 0; i < ls; ++i) len = (len << 8) | in[at + i];
    at += ls;
    if (len > n - at) break;
    const uint8_t start[] = {0, 0, 0, 1};
    out.insert(out.end(), start, start + 4);
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
               in.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
  }
}

// Whether a sample played at a fast speed falls in the same refresh of the display as one
// already given to be listed: a layer puts at most one picture a refresh, so the decoder need
// not make (nor list) the others. Refreshes are cut from the buffer's time at the clock's rate,
// and a listed sample on either side counts, since samples come in decode order. One nearly a
// whole refresh from the listed one is kept, so that the rounding of the times never drops
// pictures at a speed the display keeps up with.
bool unseen_at_speed(VideoStream& s, double time) {
  DecoderState& d = s.decoder;
  double step = 0;
  if (s.layered.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (s.clock.set && s.clock.playing && s.clock.rate > 1)
      step = s.clock.period_ms * 1000 * s.clock.rate;
  }
  if (step > 0)
    for (double t : d.listed_times)
      if (std::fabs(time - t) < step * 0.9 && std::floor(t / step) == std::floor(time / step))
        return true;
  d.listed_times.push_back(time);
  if (d.listed_times.size() > 8) d.listed_times.pop_front();
  return false;
}

void feed(VideoStream& s, Command& c) {
  DecoderState& d = s.decoder;
  if (!d.dec.is_open()) return leave_d(s, c.time, !c.quiet);
  if (c.flag && !d.waits_for_key) {
    // Decoding fell behind the clock over the last group of pictures: a second thread, from
    // this key frame on.
    if (d.threads == 1 && d.late >= kLateForTwoThreads && rovel::native::affinity_threads() > 1)
      retune(s, 2);
    d.late = 0;
    if (!d.dec.is_open()) return leave_d(s, c.time, !c.quiet);
  }
  if (d.waits_for_key) {
    if (!c.flag) return leave_d(s, c.time, !c.quiet);
    d.waits_for_key = false;
  }
  sample_bytes(d, c.bytes, c.flag != 0, d.annex_b);
  if (!c.quiet && unseen_at_speed(s, c.time)) c.quiet = true;
  // A sample never shown is decoded only for the frames that refer to it.
  d.dec.skip_unreferenced(c.quiet);
  d.counter += 1;
  d.pending.push_back(SampleRecord{d.counter, c.time, c.quiet});
  int r = d.dec.send(d.annex_b.data(), d.annex_b.size(), d.counter, c.flag != 0);
  if (r == AVERROR(EAGAIN)) {
    pump(s);
    r = d.dec.is_open() ? d.dec.send_again() : AVERROR_EXTERNAL;
  }
  // Damaged data is the decoder's to skip; its sample is given up with the next frame.
  if (r < 0 && r != AVERROR_INVALIDDATA) return decoder_failed(s, r);
  pump(s);
}

// Frames listed and not yet shown are never wanted after a flush that drains nothing (a seek):
// a layer presenting by the clock must not put one of them up before the new picture.
void drop_listed(VideoStream& s) {
  std::vector<ListedFrame> gone;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    gone = std::move(s.frames);
    s.frames.clear();
  }
  for (ListedFrame& f : gone) f.release();
}

void flush(VideoStream& s, bool drain) {
  DecoderState& d = s.decoder;
  if (d.dec.is_open() && drain) {
    d.dec.send(nullptr);
    pump(s);
  }
  d.dec.flush();
  give_up_pending(s);
  d.waits_for_key = true;
  d.listed_times.clear();
  d.late = 0;
  d.caught_up = false;
  if (!drain) drop_listed(s);
  if (d.threads > 1) {
    bool playing;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      playing = s.clock.set && s.clock.playing;
    }
    // Paused, a picture held back in the decoder would be a step behind each seek.
    if (!playing) retune(s, 1);
  }
}

void show_picture(VideoStream& s, Command& c) {
  auto pic = std::make_shared<image::Picture>();
  int32_t nw = 0, nh = 0;
  ListedFrame f;
  f.time = c.time;
  if (image::decode_picture(c.bytes.data(), c.bytes.size(), 16384, *pic, nw, nh)) {
    f.width = pic->width;
    f.height = pic->height;
    f.picture = std::move(pic);
  }
  list_frame(s, std::move(f));
}

void run_command(VideoStream& s, Command& c) {
  switch (c.kind) {
    case 0:
      show_picture(s, c);
      break;
    case 1:
      set_config(s, c);
      break;
    case 2:
      feed(s, c);
      break;
    case 3:
      flush(s, c.flag != 0);
      break;
  }
}

// The stream's one decode thread: the decoder's state lives on it for the stream's life, and a
// queue that ran dry costs a wait, not a new thread.
void decode_work(VideoStream* s) {
  std::unique_lock<std::mutex> hold(g_lock);
  for (;;) {
    s->work.wait(hold, [&] { return s->closed || !s->commands.empty(); });
    if (s->closed) break;
    while (!s->closed && !s->commands.empty()) {
      Command c = std::move(s->commands.front());
      s->commands.pop_front();
      hold.unlock();
      run_command(*s, c);
      hold.lock();
    }
    s->work_scheduled = false;
    if (!spares_wanted(*s)) s->spare.clear();
    s->idle.notify_all();
  }
  s->work_scheduled = false;
  // A stream closed while its work ran lets go of its decoder here.
  s->decoder.dec.close();
  s->idle.notify_all();
}

void queue(int32_t id, Command c) {
  VideoStream* s = find(id);
  if (!s) return;
  bool start = false, loud = false;
  std::vector<ListedFrame> stale;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (s->closed) return;
    if (c.kind == 3 && !c.flag) {
      // A flush gives up what the decoder holds, so samples still queued before it would be
      // decoded only to be given up: they go now, and a seek after a seek waits for no
      // decoding of the one before.
      double last = -1;
      bool dropped = false;
      std::erase_if(s->commands, [&](const Command& q) {
        if (q.kind != 0 && q.kind != 2) return false;
        dropped = true;
        last = q.time;
        loud = loud || !q.quiet;
        return true;
      });
      if (dropped) message_locked(*s, "d " + time_text(last));
      stale = std::move(s->frames);
      s->frames.clear();
    }
    s->commands.push_back(std::move(c));
    s->work_scheduled = true;
    start = !s->worker_made;
    s->worker_made = true;
  }
  for (ListedFrame& f : stale) f.release();
  if (loud) wake(id);
  if (!start) {
    s->work.notify_one();
    return;
  }
  try {
    std::thread(decode_work, s).detach();
  } catch (...) {
    std::lock_guard<std::mutex> hold(g_lock);
    s->worker_made = false;
    s->work_scheduled = false;
    s->commands.clear();
    s->idle.notify_all();
  }
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// With "ULRA_STREAM_STATS" = "1", about once a second while pictures are uploaded, one line of
// running totals for the playback benchmark: the pictures that reached a drawn frame, the
// frames presented, the pixels drawn and presented, the sound's starved callbacks and the
// process's processor time.
void note_picture_uploaded() {
  static const bool on = [] {
    const char* v = std::getenv("ULRA_STREAM_STATS");
    return v && std::strcmp(v, "1") == 0;
  }();
  static int64_t pictures = 0;
  static double last = -1;
  ++pictures;
  if (!on) return;
  double now =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  if (last >= 0 && now - last < 1000) return;
  last = now;
  const render::RenderStats& r = render::stats();
  std::fprintf(stderr,
               "STREAM_STATS t=%.0f cpu=%.0f pictures=%lld frames=%lld pixels_drawn=%lld "
               "pixels_presented=%lld sound_starved=%lld passes=%lld draw_calls=%lld "
               "captures=%lld gaussians=%lld strips=%lld variants=%d\n",
               now, process_cpu_ms(), static_cast<long long>(pictures),
               static_cast<long long>(r.frames), static_cast<long long>(r.pixels_drawn),
               static_cast<long long>(r.pixels_presented),
               static_cast<long long>(sound_starved_callbacks()), static_cast<long long>(r.passes),
               static_cast<long long>(r.draw_calls), static_cast<long long>(r.captures),
               static_cast<long long>(r.gaussians), static_cast<long long>(r.strip_draws),
               render::variants_in_use() ? 1 : 0);
}

// ---- the picture a layer shows ----

// What a layer's painter scales from: a reference of the decoded picture, or pixels.
struct PaintSource {
  AVFrame* frame = nullptr;
  std::shared_ptr<image::Picture> picture;  // R, G, B, A
  std::shared_ptr<std::vector<uint8_t>> bgra;
  int32_t width = 0, height = 0;
  bool bt601 = false, full_range = false;
  PaintSource() = default;
  PaintSource(const PaintSource&) = delete;
  PaintSource& operator=(const PaintSource&) = delete;
  ~PaintSource() {
    if (frame) av_frame_free(&frame);
  }
};

// One scaler a layer's thread, kept while the sizes stay. A decoded picture is scaled on the
// scaler's slice threads: a screen-sized picture is more than one processor scales in a refresh.
struct Scaler {
  SwsContext* context = nullptr;
  SwsContext* sliced = nullptr;
  int sw = 0, sh = 0, w = 0, h = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool bt601 = false, full_range = false;
  AVFrame* src = av_frame_alloc();
  AVFrame* dst = av_frame_alloc();
  Scaler() = default;
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;
  ~Scaler() {
    sws_freeContext(context);
    sws_freeContext(sliced);
    av_frame_free(&src);
    av_frame_free(&dst);
  }
};

int scaler_threads() {
  static const int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  return n;
}

void set_matrix(SwsContext* c, bool bt601, bool full_range) {
  const int* matrix = sws_getCoefficients(bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
  sws_setColorspaceDetails(c, matrix, full_range ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
}

// The sliced scaler for these sizes, made when they change (null when it cannot be made).
SwsContext* sliced_scaler(Scaler& k, int sw, int sh, AVPixelFormat format, int w, int h, bool bt601,
                          bool full_range) {
  if (k.sliced && k.sw == sw && k.sh == sh && k.format == format && k.w == w && k.h == h &&
      k.bt601 == bt601 && k.full_range == full_range)
    return k.sliced;
  sws_freeContext(k.sliced);
  k.sliced = sws_alloc_context();
  if (!k.sliced) return nullptr;
  av_opt_set_int(k.sliced, "srcw", sw, 0);
  av_opt_set_int(k.sliced, "srch", sh, 0);
  av_opt_set_int(k.sliced, "src_format", format, 0);
  av_opt_set_int(k.sliced, "dstw", w, 0);
  av_opt_set_int(k.sliced, "dsth", h, 0);
  av_opt_set_int(k.sliced, "dst_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(k.sliced, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(k.sliced, "threads", scaler_threads(), 0);
  if (sws_init_context(k.sliced, nullptr, nullptr) < 0) {
    sws_freeContext(k.sliced);
    k.sliced = nullptr;
    return nullptr;
  }
  set_matrix(k.sliced, bt601, full_range);
  k.sw = sw;
  k.sh = sh;
  k.format = format;
  k.w = w;
  k.h = h;
  k.bt601 = bt601;
  k.full_range = full_range;
  return k.sliced;
}

void no_free(void*, uint8_t*) {}

// The decoded picture's shown part scaled on the slice threads straight into `out`.
bool scale_sliced(Scaler& k, const AVFrame* frame, const uint8_t* const planes[4], int sw, int sh,
                  bool bt601, bool full_range, int w, int h, uint8_t* out, size_t pitch) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  SwsContext* c = sliced_scaler(k, sw, sh, format, w, h, bt601, full_range);
  if (!c || !k.src || !k.dst) return false;
  // The source is a reference of the decoded picture moved to the shown part: the scaler takes
  // a reference of it rather than a copy.
  av_frame_unref(k.src);
  if (av_frame_ref(k.src, frame) < 0) return false;
  for (int i = 0; i < 4; ++i) k.src->data[i] = const_cast<uint8_t*>(planes[i]);
  k.src->width = sw;
  k.src->height = sh;
  // The destination is the caller's memory, wrapped without a copy or a free.
  av_frame_unref(k.dst);
  k.dst->format = AV_PIX_FMT_BGRA;
  k.dst->width = w;
  k.dst->height = h;
  k.dst->buf[0] = av_buffer_create(out, pitch * static_cast<size_t>(h), no_free, nullptr, 0);
  if (!k.dst->buf[0]) return false;
  k.dst->data[0] = out;
  k.dst->linesize[0] = static_cast<int>(pitch);
  const int r = sws_scale_frame(c, k.dst, k.src);
  av_frame_unref(k.src);
  av_frame_unref(k.dst);
  return r >= 0;
}

bool paint_scaled(const PaintSource& src, const render::LayerCrop& crop, int32_t w, int32_t h,
                  uint8_t* out, size_t pitch) {
  const uint8_t* planes[4] = {};
  int strides[4] = {};
  AVPixelFormat format = AV_PIX_FMT_NONE;
  const int32_t fw = src.width, fh = src.height;
  if (src.frame) {
    format = static_cast<AVPixelFormat>(src.frame->format);
    for (int i = 0; i < 4; ++i) {
      planes[i] = src.frame->data[i];
      strides[i] = src.frame->linesize[i];
    }
  } else if (src.picture && src.picture->rgba.size() >= static_cast<size_t>(fw) * fh * 4) {
    format = AV_PIX_FMT_RGBA;
    planes[0] = src.picture->rgba.data();
    strides[0] = fw * 4;
  } else if (src.bgra && src.bgra->size() >= static_cast<size_t>(fw) * fh * 4) {
    format = AV_PIX_FMT_BGRA;
    planes[0] = src.bgra->data();
    strides[0] = fw * 4;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || fw <= 0 || fh <= 0 || w <= 0 || h <= 0) return false;
  // The shown part in whole source pixels, on the chroma grid.
  int32_t sx = 0, sy = 0, sw = fw, sh = fh;
  if (!(desc->flags & AV_PIX_FMT_FLAG_BITSTREAM)) {
    const int ax = 1 << desc->log2_chroma_w, ay = 1 << desc->log2_chroma_h;
    sx = std::clamp(static_cast<int32_t>(std::floor(crop.x * fw)), 0, fw - 1) / ax * ax;
    sy = std::clamp(static_cast<int32_t>(std::floor(crop.y * fh)), 0, fh - 1) / ay * ay;
    const int32_t ex =
        std::clamp(static_cast<int32_t>(std::ceil((crop.x + crop.w) * fw)), sx + 1, fw);
    const int32_t ey =
        std::clamp(static_cast<int32_t>(std::ceil((crop.y + crop.h) * fh)), sy + 1, fh);
    sw = ex - sx;
    sh = ey - sy;
    for (int i = 0; i < 4; ++i) {
      if (!planes[i]) continue;
      int step = 0;
      for (int c = 0; c < desc->nb_components; ++c)
        if (desc->comp[c].plane == i) step = std::max(step, desc->comp[c].step);
      const int shift_x = (i == 1 || i == 2) ? desc->log2_chroma_w : 0;
      const int shift_y = (i == 1 || i == 2) ? desc->log2_chroma_h : 0;
      planes[i] += static_cast<ptrdiff_t>(sy >> shift_y) * strides[i] + (sx >> shift_x) * step;
    }
  }
  thread_local Scaler scaler;
  if (src.frame && src.frame->buf[0] && !(desc->flags & AV_PIX_FMT_FLAG_RGB) &&
      scale_sliced(scaler, src.frame, planes, sw, sh, src.bt601, src.full_range, w, h, out, pitch))
    return true;
  scaler.context = sws_getCachedContext(scaler.context, sw, sh, format, w, h, AV_PIX_FMT_BGRA,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler.context) return false;
  if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) set_matrix(scaler.context, src.bt601, src.full_range);
  uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
  int dst_strides[4] = {static_cast<int>(pitch), 0, 0, 0};
  return sws_scale(scaler.context, planes, strides, 0, sh, dst, dst_strides) > 0;
}

// The scaler writes whole groups of 8 pixels, up to 6 past the end of a row of another width:
// rows with that room are written in place, others through rows that have it.
bool paint_rows(const PaintSource& src, const render::LayerCrop& crop, int32_t w, int32_t h,
                uint8_t* out, size_t pitch) {
  if (w <= 0 || h <= 0) return false;
  const size_t room = render::layer_row_bytes(w);
  if (pitch >= room) return paint_scaled(src, crop, w, h, out, pitch);
  thread_local std::vector<uint8_t> rows;
  rows.resize(room * static_cast<size_t>(h));
  if (!paint_scaled(src, crop, w, h, rows.data(), room)) return false;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(out + y * pitch, rows.data() + y * room, static_cast<size_t>(w) * 4);
  return true;
}

// The painter of a frame as it stands now (window thread: the frame is the current one).
render::LayerPaint paint_of(const ListedFrame& f) {
  if (f.empty() || f.width <= 0 || f.height <= 0) return {};
  auto src = std::make_shared<PaintSource>();
  src->width = f.width;
  src->height = f.height;
  src->bt601 = f.bt601;
  src->full_range = f.full_range;
  if (f.frame) {
    src->frame = av_frame_clone(f.frame);
    if (!src->frame) return {};
  } else if (f.picture) {
    src->picture = f.picture;
  } else {
    src->bgra = std::make_shared<std::vector<uint8_t>>(f.bgra);
  }
  return [src](const render::LayerCrop& crop, int32_t w, int32_t h, uint8_t* out, size_t pitch) {
    return paint_rows(*src, crop, w, h, out, pitch);
  };
}

// "p TIME": the picture of that time reached the window. It asks for no wake: whoever reads
// the stream's messages takes it with the next ones.
void note_presented(int32_t id, double time) {
  std::lock_guard<std::mutex> hold(g_lock);
  VideoStream* s = find(id);
  if (s && !s->closed && s->messages.size() < 4096) message_locked(*s, "p " + time_text(time));
}

// Makes listed frame `found` the current one (under g_lock): every listed frame no later than it
// and the old current one go into `gone`, to be released after unlocking.
void make_current_locked(VideoStream& s, size_t found, std::vector<ListedFrame>& gone) {
  const double t = s.frames[found].time;
  ListedFrame chosen = std::move(s.frames[found]);
  std::vector<ListedFrame> keep;
  for (size_t i = 0; i < s.frames.size(); ++i) {
    if (i == found) continue;
    if (s.frames[i].time <= t)
      gone.push_back(std::move(s.frames[i]));
    else
      keep.push_back(std::move(s.frames[i]));
  }
  s.frames = std::move(keep);
  gone.push_back(std::move(s.current));
  s.current = std::move(chosen);
  s.current_serial += 1;
  for (ListedFrame& f : gone) keep_spare(s, f.bgra);
}

// A picture's time may be read a hair past the clock: the player's seeks and steps give times
// rounded to the microsecond of a sample's time in ms.
constexpr double kDueSlackUs = 1000;
// Pictures this far ahead of a clock are not waited for (a clock not yet moved to a seek).
constexpr double kFarFromClockUs = 1e6;

// The picture due at `now_ms` by the stream's clock, made current (under g_lock): the newest
// listed one whose time the clock has reached. Paused, the clock stands, so a picture decoded
// ahead of a paused playhead waits.
// The listed picture due at `now_ms` by the stream's clock (its index; the list's size when
// none is), under g_lock.
size_t due_index_locked(const VideoStream& s, double now_ms) {
  const VideoStream::Clock& c = s.clock;
  const double rate = c.rate > 0 ? c.rate : 1;
  const double at_us =
      c.position_us + (c.playing ? std::max(0.0, now_ms - c.at_ms) * rate * 1000 : 0) + kDueSlackUs;
  size_t found = s.frames.size();
  for (size_t i = 0; i < s.frames.size() && s.frames[i].time <= at_us; ++i) found = i;
  if (found == s.frames.size() && s.frames.front().time > at_us + kFarFromClockUs)
    found = s.frames.size() - 1;
  return found;
}

// When the picture of `time` comes due by the playing clock, less the slack (infinite while the
// clock stands), under g_lock. A picture listed or handed over after its time still came due
// then.
double due_ms_locked(const VideoStream& s, double time) {
  const VideoStream::Clock& c = s.clock;
  if (!c.set || !c.playing) return std::numeric_limits<double>::infinity();
  const double rate = c.rate > 0 ? c.rate : 1;
  return c.at_ms + (time - kDueSlackUs - c.position_us) / 1000 / rate;
}

render::LayerPaint take_due_locked(VideoStream& s, double now_ms, double& time, double& due_ms,
                                   double& next_ms, uint64_t& serial,
                                   std::vector<ListedFrame>& gone) {
  due_ms = next_ms = std::numeric_limits<double>::infinity();
  if (s.closed || !s.clock.set || s.frames.empty()) return {};
  const size_t found = due_index_locked(s, now_ms);
  const size_t after = found == s.frames.size() ? 0 : found + 1;
  if (after < s.frames.size()) next_ms = due_ms_locked(s, s.frames[after].time);
  if (found == s.frames.size()) return {};
  due_ms = due_ms_locked(s, s.frames[found].time);
  make_current_locked(s, found, gone);
  time = s.current.time;
  serial = s.current_serial;
  return paint_of(s.current);
}

void attach_layers() {
  render::StreamHooks hooks;
  // Layers' threads look streams up under g_lock: the window thread may grow the table as
  // they read it (a preview opening while a stream plays).
  hooks.current = [](int32_t id, double& time, uint64_t& serial) -> render::LayerPaint {
    std::lock_guard<std::mutex> hold(g_lock);
    VideoStream* s = find(id);
    if (!s) return {};
    s->layered = true;
    if (s->closed) return {};
    time = s->current.time;
    serial = s->current_serial;
    return paint_of(s->current);
  };
  hooks.due = [](int32_t id, double now_ms, double& time, double& due_ms, double& next_ms,
                 uint64_t& serial) -> render::LayerPaint {
    due_ms = next_ms = std::numeric_limits<double>::infinity();
    std::vector<ListedFrame> gone;
    render::LayerPaint paint;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      VideoStream* s = find(id);
      if (!s) return {};
      paint = take_due_locked(*s, now_ms, time, due_ms, next_ms, serial, gone);
    }
    for (ListedFrame& f : gone) f.release();
    return paint;
  };
  hooks.ahead = [](int32_t id, double at_ms, double& time) -> render::LayerPaint {
    std::lock_guard<std::mutex> hold(g_lock);
    VideoStream* s = find(id);
    if (!s || s->closed || !s->clock.set || !s->clock.playing || s->frames.empty()) return {};
    // Only while a later picture is listed too: before it, one decoded late could still come
    // due first, and a decoder that is behind has no processor time for scales thrown away.
    const size_t found = due_index_locked(*s, at_ms);
    if (found + 1 >= s->frames.size()) return {};
    time = s->frames[found].time;
    return paint_of(s->frames[found]);
  };
  hooks.presented = note_presented;
  hooks.frame_presented = [] {
    // A stream on a layer is counted by its layer's puts (a shot may still upload its picture).
    for (auto& s : g_streams) {
      if (!s || !s->drawn_unpresented) continue;
      s->drawn_unpresented = false;
      if (!s->layered.load(std::memory_order_relaxed)) note_presented(s->id, s->texture_time);
    }
  };
  render::set_stream_hooks(std::move(hooks));
}

}  // namespace

std::string time_text(double t) {
  char buf[40];
  if (t == std::floor(t) && std::fabs(t) < 1e15)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
  else
    std::snprintf(buf, sizeof buf, "%.17g", t);
  return buf;
}

namespace {

// One row from pixel x0 on; the chroma layout and the range are fixed per frame, so the inner
// loop has no tests.
template <bool kInterleaved, bool kFull>
void bgra_row(const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, int x0, int width, int kb,
              int kgu, int kgv, int kr, uint8_t* o) {
  for (int x = x0; x < width; ++x) {
    int ci = kInterleaved ? (x & ~1) : x / 2;
    int Y = yr[x], U = ur[ci] - 128, V = vr[ci] - 128;
    if (!kFull) {
      Y = ((Y - 16) * 1192) >> 10;
      U = (U * 1166) >> 10;
      V = (V * 1166) >> 10;
    }
    o[x * 4 + 0] = clamp8(Y + ((kb * U) >> 10));
    o[x * 4 + 1] = clamp8(Y - ((kgu * U + kgv * V) >> 10));
    o[x * 4 + 2] = clamp8(Y + ((kr * V) >> 10));
    o[x * 4 + 3] = 255;
  }
}

#ifdef __SSE2__
// (a * k) >> 10 for |a| < 512: the high half of (a << 6) * k is the same floor.
inline __m128i times_k10(__m128i a, int k) {
  return _mm_mulhi_epi16(_mm_slli_epi16(a, 6), _mm_set1_epi16(static_cast<int16_t>(k)));
}

// The same sums as bgra_row, sixteen pixels at a time, giving the same bytes: every product is
// floored as there, and the green term is summed in 32 bits before its shift. Answers the first
// pixel it left for bgra_row.
template <bool kInterleaved, bool kFull>
int bgra_row16(const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, int width, int kb, int kgu,
               int kgv, int kr, uint8_t* o) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), low = _mm_set1_epi16(0xff),
                alpha = _mm_set1_epi8(-1),
                kg = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kgv) << 16) |
                                                         static_cast<uint16_t>(kgu)));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + x));
    __m128i y0 = _mm_unpacklo_epi8(yv, zero), y1 = _mm_unpackhi_epi8(yv, zero);
    __m128i u, v;
    if (kInterleaved) {
      __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ur + x));
      u = _mm_and_si128(uv, low);
      v = _mm_srli_epi16(uv, 8);
    } else {
      u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ur + x / 2)), zero);
      v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vr + x / 2)), zero);
    }
    u = _mm_sub_epi16(u, half);
    v = _mm_sub_epi16(v, half);
    if (!kFull) {
      const __m128i sixteen = _mm_set1_epi16(16);
      y0 = times_k10(_mm_sub_epi16(y0, sixteen), 1192);
      y1 = times_k10(_mm_sub_epi16(y1, sixteen), 1192);
      u = times_k10(u, 1166);
      v = times_k10(v, 1166);
    }
    // One term per chroma sample, then each doubled for its two pixels.
    __m128i b = times_k10(u, kb), r = times_k10(v, kr);
    __m128i g = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), kg), 10),
                                _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, v), kg), 10));
    __m128i B = _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(b, b)),
                                 _mm_add_epi16(y1, _mm_unpackhi_epi16(b, b)));
    __m128i G = _mm_packus_epi16(_mm_sub_epi16(y0, _mm_unpacklo_epi16(g, g)),
                                 _mm_sub_epi16(y1, _mm_unpackhi_epi16(g, g)));
    __m128i R = _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(r, r)),
                                 _mm_add_epi16(y1, _mm_unpackhi_epi16(r, r)));
    __m128i bg0 = _mm_unpacklo_epi8(B, G), bg1 = _mm_unpackhi_epi8(B, G);
    __m128i ra0 = _mm_unpacklo_epi8(R, alpha), ra1 = _mm_unpackhi_epi8(R, alpha);
    __m128i* out = reinterpret_cast<__m128i*>(o + static_cast<size_t>(x) * 4);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg1, ra1));
  }
  return x;
}
#endif

template <bool kInterleaved, bool kFull>
void bgra_row_any(const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, int width, int kb,
                  int kgu, int kgv, int kr, uint8_t* o) {
  int x0 = 0;
#ifdef __SSE2__
  x0 = bgra_row16<kInterleaved, kFull>(yr, ur, vr, width, kb, kgu, kgv, kr, o);
#endif
  bgra_row<kInterleaved, kFull>(yr, ur, vr, x0, width, kb, kgu, kgv, kr, o);
}

}  // namespace

void yuv_to_bgra(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v, int c_pitch,
                 bool interleaved, int width, int height, bool bt601, bool full, uint8_t* out) {
  const int kb = bt601 ? 1815 : 1900, kgu = bt601 ? 352 : 192, kgv = bt601 ? 731 : 479,
            kr = bt601 ? 1436 : 1613;
  auto row = interleaved ? (full ? bgra_row_any<true, true> : bgra_row_any<true, false>)
                         : (full ? bgra_row_any<false, true> : bgra_row_any<false, false>);
  for (int r = 0; r < height; ++r) {
    const uint8_t* yr = y + static_cast<size_t>(r) * y_pitch;
    const uint8_t* ur = u + static_cast<size_t>(r / 2) * c_pitch;
    const uint8_t* vr = interleaved ? ur + 1 : v + static_cast<size_t>(r / 2) * c_pitch;
    row(yr, ur, vr, width, kb, kgu, kgv, kr, out + static_cast<size_t>(r) * width * 4);
  }
}

namespace {

void put_nal(ParsedConfig& p, const uint8_t* nal, size_t len) {
  const uint8_t start[] = {0, 0, 0, 1};
  p.parameters.insert(p.parameters.end(), start, start + 4);
  p.parameters.insert(p.parameters.end(), nal, nal + len);
  ++p.parameter_sets;
}

}  // namespace

ParsedConfig parse_avcc(const uint8_t* d, size_t n) {
  ParsedConfig p;
  if (!d || n <= 6 || d[0] != 1) return p;
  p.nal_length_size = (d[4] & 3) + 1;
  size_t at = 5;
  for (int list = 0; list < 2 && at < n; ++list) {
    int count = list == 0 ? d[at] & 31 : d[at];
    ++at;
    for (int i = 0; i < count; ++i) {
      if (at + 2 > n) break;
      size_t len = (d[at] << 8) | d[at + 1];
      if (len > n - at - 2) {
        at = n;
        break;
      }
      put_nal(p, d + at + 2, len);
      at += 2 + len;
    }
  }
  p.ok = p.parameter_sets > 0;
  return p;
}

ParsedConfig parse_hvcc(const uint8_t* d, size_t n) {
  ParsedConfig p;
  if (!d || n <= 22 || d[0] != 1) return p;
  p.nal_length_size = (d[21] & 3) + 1;
  if (p.nal_length_size == 3) return ParsedConfig{};
  int arrays = d[22];
  size_t at = 23;
  int params = 0;
  for (int a = 0; a < arrays; ++a) {
    if (at + 3 > n) break;
    int type = d[at] & 63;
    int count = (d[at + 1] << 8) | d[at + 2];
    at += 3;
    for (int i = 0; i < count; ++i) {
      if (at + 2 > n) break;
      size_t len = (d[at] << 8) | d[at + 1];
      if (len > n - at - 2) return ParsedConfig{};
      put_nal(p, d + at + 2, len);
      at += 2 + len;
      if (type >= 32 && type <= 34) ++params;
    }
  }
  p.ok = params >= 3;
  if (!p.ok) return ParsedConfig{};
  return p;
}

ParsedConfig parse_av1c(const uint8_t* d, size_t n, bool record) {
  ParsedConfig p;
  size_t at = record && n > 3 && d[0] == 0x81 ? 4 : 0;
  size_t from = at;
  while (at < n) {
    uint8_t h = d[at];
    if (h & 0x80) return ParsedConfig{};
    size_t head = (h & 4) ? 2 : 1;
    if (head > n - at) return ParsedConfig{};
    size_t pos = at + head, size = n - pos;
    if (h & 2) {
      uint64_t v = 0;
      for (int i = 0;; ++i) {
        if (i >= 8 || pos >= n) return ParsedConfig{};
        uint8_t b = d[pos++];
        v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) break;
      }
      if (v > n - pos) return ParsedConfig{};
      size = static_cast<size_t>(v);
    }
    if (((h >> 3) & 15) == 1) p.has_sequence_header = true;
    at = pos + size;
  }
  if (record && n > from) p.parameters.assign(d + from, d + n);
  p.ok = true;
  return p;
}

namespace {

// A codec counts as decoded here when its software decoder opens.
bool decoder_opens(rovel::native::VideoDecoder::Codec codec) {
  rovel::native::VideoDecoder d;
  return d.open(codec, 64, 64, 1);
}

}  // namespace

bool decodes_h264() {
  static const bool yes = decoder_opens(rovel::native::VideoDecoder::kH264);
  return yes;
}

bool decodes_h265() {
  static const bool yes = [] {
    bool found = decoder_opens(rovel::native::VideoDecoder::kH265);
    say(std::string("win: streams: H.265 ") + (found ? "decoded in software" : "not decoded here") +
        "\n");
    return found;
  }();
  return yes;
}

bool decodes_av1() {
  static const bool yes = [] {
    const char* no = std::getenv("ULRA_NO_AV1");
    if (no && *no && no[0] != '0') {
      say("win: streams: AV1 not decoded here (ULRA_NO_AV1)\n");
      return false;
    }
    bool found = decoder_opens(rovel::native::VideoDecoder::kAv1);
    say(std::string("win: streams: AV1 ") +
        (found ? "decoded in software" : "not decoded here (no AV1 decoder)") + "\n");
    return found;
  }();
  return yes;
}

int32_t create_stream() {
  static bool said = [] {
    std::printf("win: streams: no video device (frames made on the CPU, drawn by the app)\n");
    std::fflush(stdout);
    return true;
  }();
  (void)said;
  static bool hooked = [] {
    attach_layers();
    return true;
  }();
  (void)hooked;
  std::lock_guard<std::mutex> hold(g_lock);
  auto s = std::make_unique<VideoStream>();
  s->id = static_cast<int32_t>(g_streams.size());
  g_streams.push_back(std::move(s));
  return g_streams.back()->id;
}

void push_config(int32_t stream, int32_t codec, const uint8_t* record, size_t size, int32_t width,
                 int32_t height) {
  Command c;
  c.kind = 1;
  c.codec = codec;
  c.bytes.assign(record, record + size);
  c.width = width;
  c.height = height;
  queue(stream, std::move(c));
}

void push_frame(int32_t stream, const uint8_t* sample, size_t size, bool key, double time,
                bool quiet) {
  Command c;
  c.kind = 2;
  c.bytes.assign(sample, sample + size);
  c.flag = key;
  c.time = time;
  c.quiet = quiet;
  queue(stream, std::move(c));
}

void push_at(int32_t stream, const uint8_t* picture, size_t size, double time) {
  Command c;
  c.kind = 0;
  c.bytes.assign(picture, picture + size);
  c.time = time;
  queue(stream, std::move(c));
}

void hold(int32_t stream, bool drain) {
  Command c;
  c.kind = 3;
  c.flag = drain;
  queue(stream, std::move(c));
}

std::string take_message(int32_t stream) {
  std::lock_guard<std::mutex> hold(g_lock);
  VideoStream* s = find(stream);
  if (!s || s->closed || s->messages.empty()) return {};
  std::string m = std::move(s->messages.front());
  s->messages.pop_front();
  return m;
}

void present(int32_t stream, double t) {
  VideoStream* s = find(stream);
  if (!s) return;
  std::vector<ListedFrame> gone;
  render::LayerPaint paint;
  uint64_t serial = 0;
  double due_ms = std::numeric_limits<double>::infinity();
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (s->closed) return;
    int found = -1;
    for (int i = static_cast<int>(s->frames.size()) - 1; i >= 0; --i)
      if (s->frames[i].time == t) {
        found = i;
        break;
      }
    if (found < 0) return;
    make_current_locked(*s, static_cast<size_t>(found), gone);
    serial = s->current_serial;
    // On a layer the picture goes to the window from here, without waiting for a frame.
    if (render::layer_shows(stream)) paint = paint_of(s->current);
    due_ms = due_ms_locked(*s, t);
  }
  for (ListedFrame& f : gone) f.release();
  const bool layered = render::layer_shows(stream);
  s->layered = layered;
  if (s->layered_told != static_cast<int>(layered)) {
    // "l 1": the layer shows the stream's pictures, so a frame need not draw them; "l 0": the
    // window's frames draw them again.
    std::lock_guard<std::mutex> hold(g_lock);
    if (!s->closed) s->messages.push_front(layered ? "l 1" : "l 0");
    s->layered_told = layered;
  }
  if (layered) {
    s->drawn_unpresented = false;
    render::layer_picture(stream, std::move(paint), t, serial, due_ms);
  }
}

void set_clock(int32_t stream, double position_us, double at_ms, double rate, bool playing) {
  VideoStream* s = find(stream);
  if (!s || !std::isfinite(position_us) || !std::isfinite(at_ms) || !std::isfinite(rate)) return;
  double period_ms = 1000.0 / 60;
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0 &&
      mode.refresh_rate >= 24 && mode.refresh_rate <= 1000)
    period_ms = 1000.0 / mode.refresh_rate;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (s->closed) return;
    s->clock =
        VideoStream::Clock{true, playing, position_us, at_ms, rate > 0 ? rate : 1, period_ms};
    if (!spares_wanted(*s)) s->spare.clear();
  }
  if (s->layered.load(std::memory_order_relaxed)) render::layer_wake(stream);
}

uint32_t frame_texture(int32_t stream, int32_t& w, int32_t& h) {
  VideoStream* s = find(stream);
  if (!s) return 0;
  // A layer's thread may make another frame current: the current one is read under the lock.
  std::lock_guard<std::mutex> hold(g_lock);
  if (s->closed || s->current.empty()) return 0;
  if (s->texture && s->texture_serial == s->current_serial) {
    w = s->tex_w;
    h = s->tex_h;
    return s->texture;
  }
  ListedFrame& f = s->current;
  int32_t fw = f.width, fh = f.height;
  uint32_t t = 0;
  if (!f.bgra.empty()) {
    t = render::upload_texture_bgra(s->texture, fw, fh, f.bgra.data(), static_cast<size_t>(fw) * 4);
  } else if (f.picture) {
    // Pictures are RGBA already; uploaded as they are.
    t = render::upload_texture(s->texture, fw, fh, f.picture->rgba.data(),
                               static_cast<size_t>(fw) * 4);
  } else {
    rovel::native::YuvView v;
    if (!s->views.view(f.frame, v)) return 0;
    s->bgra.resize(static_cast<size_t>(fw) * fh * 4);
    yuv_to_bgra(v.y, v.y_pitch, v.u, v.v, v.c_pitch, v.v == nullptr, fw, fh, f.bt601, f.full_range,
                s->bgra.data());
    t = render::upload_texture_bgra(s->texture, fw, fh, s->bgra.data(),
                                    static_cast<size_t>(fw) * 4);
  }
  if (!t) return 0;
  s->texture = t;
  s->tex_w = w = fw;
  s->tex_h = h = fh;
  s->texture_serial = s->current_serial;
  s->texture_time = f.time;
  s->drawn_unpresented = true;
  note_picture_uploaded();
  return s->texture;
}

bool frame_readback(int32_t stream, ReadbackDone done) {
  VideoStream* s = find(stream);
  if (!s || !done) return false;
  // Its pixels are copied here, as shown, under the lock a layer's thread changes it under.
  std::unique_lock<std::mutex> hold(g_lock);
  if (s->closed || s->current.empty()) return false;
  ListedFrame& f = s->current;
  int32_t w = f.width, h = f.height;
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  if (!f.bgra.empty()) {
    *pixels = f.bgra;
  } else if (f.picture) {
    const std::vector<uint8_t>& rgba = f.picture->rgba;
    pixels->resize(rgba.size());
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      (*pixels)[i] = rgba[i + 2];
      (*pixels)[i + 1] = rgba[i + 1];
      (*pixels)[i + 2] = rgba[i];
      (*pixels)[i + 3] = rgba[i + 3];
    }
  } else {
    rovel::native::YuvView v;
    if (s->views.view(f.frame, v)) {
      pixels->resize(static_cast<size_t>(w) * h * 4);
      yuv_to_bgra(v.y, v.y_pitch, v.u, v.v, v.c_pitch, v.v == nullptr, w, h, f.bt601, f.full_range,
                  pixels->data());
    }
  }
  if (pixels->size() != static_cast<size_t>(w) * h * 4 || w <= 0 || h <= 0) pixels->clear();
  double time_ms = f.time / 1000;
  hold.unlock();
  try {
    std::thread([pixels, w, h, time_ms, done = std::move(done)] {
      if (pixels->empty())
        done(nullptr, 0, 0, 0, time_ms);
      else
        done(pixels->data(), w, h, w * 4, time_ms);
    }).detach();
  } catch (...) {
    return false;
  }
  return true;
}

void close_stream(int32_t stream) {
  VideoStream* s = find(stream);
  if (!s) return;
  close_sound(stream);
  std::vector<ListedFrame> gone;
  uint32_t texture = 0;
  bool release_now;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (s->closed) return;
    s->closed = true;
    s->messages.clear();
    s->commands.clear();
    gone = std::move(s->frames);
    gone.push_back(std::move(s->current));
    texture = s->texture;
    s->texture = 0;
    release_now = !s->work_scheduled;
    if (release_now) s->decoder.dec.close();
  }
  // Its decode thread ends, releasing the decoder itself when a command was still running.
  s->work.notify_all();
  for (ListedFrame& f : gone) f.release();
  render::delete_texture(texture);
}

size_t spare_frames(int32_t stream) {
  std::lock_guard<std::mutex> hold(g_lock);
  VideoStream* s = find(stream);
  return s ? s->spare.size() : 0;
}

size_t listed_frames(int32_t stream) {
  std::lock_guard<std::mutex> hold(g_lock);
  VideoStream* s = find(stream);
  return s ? s->frames.size() : 0;
}

bool is_open(int32_t stream) {
  std::lock_guard<std::mutex> hold(g_lock);
  VideoStream* s = find(stream);
  return s && !s->closed;
}

void set_wake(std::function<void(int32_t)> w) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_wake = std::move(w);
}

void wait_idle(int32_t stream) {
  VideoStream* s = find(stream);
  if (!s) return;
  std::unique_lock<std::mutex> hold(g_lock);
  s->idle.wait(hold, [&] { return !s->work_scheduled; });
}

void wait_first_pictures(double most_ms) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double, std::milli>(most_ms));
  std::unique_lock<std::mutex> hold(g_lock);
  for (const std::unique_ptr<VideoStream>& s : g_streams) {
    if (!s) continue;
    s->idle.wait_until(hold, until, [&] {
      return s->closed || !s->work_scheduled || !s->frames.empty() || !s->messages.empty();
    });
  }
}

int64_t live_decoders() { return rovel::native::VideoDecoder::live(); }

int decoding_threads(int32_t stream) {
  std::lock_guard<std::mutex> hold(g_lock);
  VideoStream* s = find(stream);
  return s ? s->decoding_threads.load(std::memory_order_relaxed) : 0;
}

}  // namespace ulra::os::stream
