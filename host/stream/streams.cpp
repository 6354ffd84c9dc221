// Host streams: the table, the command queue and its decode work, the messages, the frame list
// and the rule by which a frame is shown. Frames stay decoded pictures in the decoder's own
// form until one is shown; only then is it turned into a BGRA texture for the renderer.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/image/images.h"
#include "host/render/renderer.h"
#include "host/stream/streams.h"

namespace ulra::os::stream {

namespace {

std::atomic<int64_t> g_live_decoders{0};

struct Command {
  int kind = 0;  // 0 picture, 1 configuration, 2 sample, 3 flush
  double time = 0;
  std::vector<uint8_t> bytes;
  int32_t flag = 0;
  int32_t width = 0, height = 0, codec = 0;
  bool quiet = false;
};

// A listed frame: a decoded picture (a reference of the decoder's frame) or BGRA pixels.
struct ListedFrame {
  double time = 0;
  int32_t width = 0, height = 0;
  AVFrame* frame = nullptr;
  std::shared_ptr<image::Picture> picture;
  bool bt601 = false, full_range = false;
  void release() {
    if (frame) av_frame_free(&frame);
    picture.reset();
  }
  bool empty() const { return !frame && !picture; }
};

struct SampleRecord {
  int64_t counter = 0;
  double time = 0;
  bool quiet = false;
};

struct Decoder {
  AVCodecContext* ctx = nullptr;
  int32_t codec = 0, width = 0, height = 0;
  bool waits_for_key = true;
  int64_t counter = 0;
  std::deque<SampleRecord> pending;
  std::vector<uint8_t> record;
  void release() {
    if (ctx) {
      avcodec_free_context(&ctx);
      g_live_decoders.fetch_sub(1);
    }
  }
};

struct VideoStream {
  int32_t id = 0;
  bool closed = false;
  std::deque<std::string> messages;
  std::vector<ListedFrame> frames;
  std::deque<Command> commands;
  bool work_scheduled = false;
  ListedFrame current;
  Decoder decoder;
  // The texture of the current frame (window thread).
  uint32_t texture = 0;
  int32_t tex_w = 0, tex_h = 0;
  bool texture_valid = false;
  std::condition_variable idle;
};

std::mutex g_lock;  // every stream's lists and queue
std::vector<std::unique_ptr<VideoStream>> g_streams(1);
std::function<void(int32_t)> g_wake;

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

void not_shown(VideoStream& s, double time, bool quiet) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    message_locked(s, "d " + time_text(time));
  }
  if (!quiet) wake(s.id);
}

void list_frame(VideoStream& s, ListedFrame f) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!s.closed && !f.empty()) {
      message_locked(s, "f " + time_text(f.time) + " " + std::to_string(f.width) + " " +
                            std::to_string(f.height));
      s.frames.push_back(std::move(f));
      f = ListedFrame{};
    } else {
      message_locked(s, "d " + time_text(f.time));
    }
  }
  f.release();
  wake(s.id);
}

void give_up_pending(VideoStream& s) {
  Decoder& d = s.decoder;
  if (d.pending.empty()) return;
  bool loud = false;
  for (const SampleRecord& r : d.pending) loud = loud || !r.quiet;
  double last = d.pending.back().time;
  d.pending.clear();
  if (last >= 0) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      message_locked(s, "d " + time_text(last));
    }
    if (loud) wake(s.id);
  }
}

bool open_decoder(VideoStream& s) {
  Decoder& d = s.decoder;
  d.release();
  d.waits_for_key = true;
  const AVCodec* codec = d.codec == 0   ? avcodec_find_decoder(AV_CODEC_ID_H264)
                         : d.codec == 1 ? avcodec_find_decoder(AV_CODEC_ID_HEVC)
                                        : avcodec_find_decoder_by_name("libdav1d");
  if (!codec && d.codec == 2) codec = avcodec_find_decoder(AV_CODEC_ID_AV1);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx) {
    ctx->width = d.width;
    ctx->height = d.height;
    ctx->thread_count = 1;
    ctx->extradata =
        static_cast<uint8_t*>(av_mallocz(d.record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata) {
      std::memcpy(ctx->extradata, d.record.data(), d.record.size());
      ctx->extradata_size = static_cast<int>(d.record.size());
    }
  }
  int err = ctx ? avcodec_open2(ctx, codec, nullptr) : AVERROR_DECODER_NOT_FOUND;
  if (err < 0) {
    if (ctx) avcodec_free_context(&ctx);
    std::printf("win: stream %d: no %s decoder (%08x)\n", s.id, codec_name(d.codec),
                static_cast<unsigned>(err));
    std::fflush(stdout);
    return false;
  }
  d.ctx = ctx;
  g_live_decoders.fetch_add(1);
  std::printf("win: stream %d: %s %dx%d decoded in software\n", s.id, codec_name(d.codec), d.width,
              d.height);
  std::fflush(stdout);
  return true;
}

void decoder_failed(VideoStream& s, int code) {
  std::printf("win: stream %d: its decoder failed (%08x)\n", s.id, static_cast<unsigned>(code));
  std::fflush(stdout);
  give_up_pending(s);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    message_locked(s, "b");
  }
  wake(s.id);
  // The failed decoder is released before a new one is made.
  open_decoder(s);
}

void pump(VideoStream& s) {
  Decoder& d = s.decoder;
  AVFrame* out = av_frame_alloc();
  while (d.ctx) {
    int r = avcodec_receive_frame(d.ctx, out);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      decoder_failed(s, r);
      break;
    }
    int64_t m = out->pts != AV_NOPTS_VALUE ? out->pts : out->best_effort_timestamp;
    // Outputs come in presentation order and carry their input's counter; inputs more than a
    // reorder window older than the output gave no frame.
    SampleRecord own{-1, 0, false};
    double last_skipped = 0;
    bool skipped = false, loud = false;
    for (auto it = d.pending.begin(); it != d.pending.end();) {
      if (it->counter == m) {
        own = *it;
        it = d.pending.erase(it);
      } else if (it->counter < m - 16) {
        skipped = true;
        last_skipped = it->time;
        loud = loud || !it->quiet;
        it = d.pending.erase(it);
      } else {
        ++it;
      }
    }
    if (skipped) {
      {
        std::lock_guard<std::mutex> hold(g_lock);
        message_locked(s, "d " + time_text(last_skipped));
      }
      if (loud) wake(s.id);
    }
    if (own.counter < 0) {
      av_frame_unref(out);
      continue;
    }
    if (own.quiet) {
      av_frame_unref(out);
      not_shown(s, own.time, true);
      continue;
    }
    ListedFrame f;
    f.time = own.time;
    f.width = out->width;
    f.height = out->height;
    f.bt601 = out->colorspace == AVCOL_SPC_BT470BG || out->colorspace == AVCOL_SPC_SMPTE170M;
    f.full_range = out->color_range == AVCOL_RANGE_JPEG;
    f.frame = av_frame_clone(out);
    av_frame_unref(out);
    list_frame(s, std::move(f));
  }
  av_frame_free(&out);
}

void set_config(VideoStream& s, const Command& c) {
  Decoder& d = s.decoder;
  give_up_pending(s);
  d.release();
  d.codec = c.codec;
  ParsedConfig p = c.codec == 0   ? parse_avcc(c.bytes.data(), c.bytes.size())
                   : c.codec == 1 ? parse_hvcc(c.bytes.data(), c.bytes.size())
                                  : parse_av1c(c.bytes.data(), c.bytes.size());
  if (!p.ok) {
    std::printf("win: stream %d: its config is no %s\n", s.id,
                c.codec == 0   ? "avcC"
                : c.codec == 1 ? "hvcC"
                               : "av1C");
    std::fflush(stdout);
    return;
  }
  d.record = c.bytes;
  d.width = c.width;
  d.height = c.height;
  open_decoder(s);
}

void feed(VideoStream& s, Command& c) {
  Decoder& d = s.decoder;
  if (!d.ctx) return not_shown(s, c.time, c.quiet);
  if (d.waits_for_key) {
    if (!c.flag) return not_shown(s, c.time, c.quiet);
    d.waits_for_key = false;
  }
  AVPacket* pkt = av_packet_alloc();
  if (!pkt || av_new_packet(pkt, static_cast<int>(c.bytes.size())) < 0) {
    av_packet_free(&pkt);
    return not_shown(s, c.time, c.quiet);
  }
  std::memcpy(pkt->data, c.bytes.data(), c.bytes.size());
  d.counter += 1;
  pkt->pts = pkt->dts = d.counter;
  if (c.flag) pkt->flags |= AV_PKT_FLAG_KEY;
  d.pending.push_back(SampleRecord{d.counter, c.time, c.quiet});
  int r = avcodec_send_packet(d.ctx, pkt);
  if (r == AVERROR(EAGAIN)) {
    pump(s);
    r = d.ctx ? avcodec_send_packet(d.ctx, pkt) : AVERROR_EXTERNAL;
  }
  av_packet_free(&pkt);
  if (r < 0 && r != AVERROR_INVALIDDATA) return decoder_failed(s, r);
  pump(s);
}

void flush(VideoStream& s, bool drain) {
  Decoder& d = s.decoder;
  if (d.ctx && drain) {
    avcodec_send_packet(d.ctx, nullptr);
    pump(s);
  }
  if (d.ctx) avcodec_flush_buffers(d.ctx);
  give_up_pending(s);
  d.waits_for_key = true;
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

void decode_work(VideoStream* s) {
  for (;;) {
    Command c;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      if (s->commands.empty() || s->closed) break;
      c = std::move(s->commands.front());
      s->commands.pop_front();
    }
    switch (c.kind) {
      case 0:
        show_picture(*s, c);
        break;
      case 1:
        set_config(*s, c);
        break;
      case 2:
        feed(*s, c);
        break;
      case 3:
        flush(*s, c.flag != 0);
        break;
    }
  }
  std::lock_guard<std::mutex> hold(g_lock);
  s->work_scheduled = false;
  // A stream closed while its work ran lets go of its decoder here.
  if (s->closed) s->decoder.release();
  s->idle.notify_all();
}

void queue(int32_t id, Command c) {
  VideoStream* s = find(id);
  if (!s) return;
  bool start;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (s->closed) return;
    s->commands.push_back(std::move(c));
    start = !s->work_scheduled;
    s->work_scheduled = true;
  }
  if (start) {
    try {
      std::thread(decode_work, s).detach();
    } catch (...) {
      std::lock_guard<std::mutex> hold(g_lock);
      s->work_scheduled = false;
    }
  }
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

std::string time_text(double t) {
  char buf[40];
  if (t == std::floor(t) && std::fabs(t) < 1e15)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
  else
    std::snprintf(buf, sizeof buf, "%.17g", t);
  return buf;
}

void yuv_to_bgra(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v, int c_pitch,
                 bool interleaved, int width, int height, bool bt601, bool full, uint8_t* out) {
  const int kb = bt601 ? 1815 : 1900, kgu = bt601 ? 352 : 192, kgv = bt601 ? 731 : 479,
            kr = bt601 ? 1436 : 1613;
  for (int r = 0; r < height; ++r) {
    const uint8_t* yr = y + static_cast<size_t>(r) * y_pitch;
    const uint8_t* ur = u + static_cast<size_t>(r / 2) * c_pitch;
    const uint8_t* vr = interleaved ? ur + 1 : v + static_cast<size_t>(r / 2) * c_pitch;
    uint8_t* o = out + static_cast<size_t>(r) * width * 4;
    for (int x = 0; x < width; ++x) {
      int ci = interleaved ? (x & ~1) : x / 2;
      int Y = yr[x], U = ur[ci] - 128, V = vr[ci] - 128;
      if (!full) {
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
}

ParsedConfig parse_avcc(const uint8_t* d, size_t n) {
  ParsedConfig p;
  if (n <= 6 || d[0] != 1) return p;
  p.nal_length_size = (d[4] & 3) + 1;
  size_t at = 5;
  for (int list = 0; list < 2 && at < n; ++list) {
    int count = list == 0 ? d[at] & 31 : d[at];
    ++at;
    for (int i = 0; i < count; ++i) {
      if (at + 2 > n) break;
      size_t len = (d[at] << 8) | d[at + 1];
      if (at + 2 + len > n) break;
      at += 2 + len;
      ++p.parameter_sets;
    }
  }
  p.ok = p.parameter_sets > 0;
  return p;
}

ParsedConfig parse_hvcc(const uint8_t* d, size_t n) {
  ParsedConfig p;
  if (n <= 22 || d[0] != 1) return p;
  p.nal_length_size = (d[21] & 3) + 1;
  if (p.nal_length_size == 3) return p;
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
      if (at + 2 + len > n) return ParsedConfig{};
      at += 2 + len;
      if (type >= 32 && type <= 34) ++params;
    }
  }
  p.parameter_sets = params;
  p.ok = params >= 3;
  return p;
}

ParsedConfig parse_av1c(const uint8_t* d, size_t n) {
  ParsedConfig p;
  size_t at = (n > 3 && d[0] == 0x81) ? 4 : 0;
  while (at < n) {
    uint8_t h = d[at];
    if (h & 0x80) return ParsedConfig{};
    size_t head = (h & 4) ? 2 : 1;
    if (at + head > n) return ParsedConfig{};
    size_t pos = at + head, size = n - pos;
    if (h & 2) {
      uint64_t v = 0;
      int i = 0;
      for (;; ++i) {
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
  p.ok = true;
  return p;
}

bool decodes_h264() { return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr; }
bool decodes_h265() { return avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr; }
bool decodes_av1() {
  static const bool yes = [] {
    const char* no = std::getenv("ULRA_NO_AV1");
    if (no && *no && no[0] != '0') {
      std::printf("win: streams: AV1 not decoded here (ULRA_NO_AV1)\n");
      return false;
    }
    bool found = avcodec_find_decoder_by_name("libdav1d") || avcodec_find_decoder(AV_CODEC_ID_AV1);
    std::printf("win: streams: AV1 %s\n", found ? "decoded in software" : "not decoded here");
    std::fflush(stdout);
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
    ListedFrame chosen = std::move(s->frames[found]);
    std::vector<ListedFrame> keep;
    for (int i = 0; i < static_cast<int>(s->frames.size()); ++i) {
      if (i == found) continue;
      if (s->frames[i].time <= t)
        gone.push_back(std::move(s->frames[i]));
      else
        keep.push_back(std::move(s->frames[i]));
    }
    s->frames = std::move(keep);
    gone.push_back(std::move(s->current));
    s->current = std::move(chosen);
    s->texture_valid = false;
  }
  for (ListedFrame& f : gone) f.release();
}

uint32_t frame_texture(int32_t stream, int32_t& w, int32_t& h) {
  VideoStream* s = find(stream);
  if (!s) return 0;
  std::unique_lock<std::mutex> hold(g_lock);
  if (s->closed || s->current.empty()) return 0;
  if (s->texture_valid) {
    w = s->tex_w;
    h = s->tex_h;
    return s->texture;
  }
  ListedFrame& f = s->current;
  std::vector<uint8_t> bgra;
  int32_t fw = f.width, fh = f.height;
  if (f.picture) {
    // Pictures are RGBA already; uploaded as they are.
    uint32_t t = render::upload_texture(s->texture, fw, fh, f.picture->rgba.data(),
                                        static_cast<size_t>(fw) * 4);
    if (!t) return 0;
    s->texture = t;
  } else {
    AVFrame* fr = f.frame;
    bool nv12 = fr->format == AV_PIX_FMT_NV12;
    bool planar = fr->format == AV_PIX_FMT_YUV420P || fr->format == AV_PIX_FMT_YUVJ420P;
    if (!nv12 && !planar) return 0;
    bgra.resize(static_cast<size_t>(fw) * fh * 4);
    yuv_to_bgra(fr->data[0], fr->linesize[0], fr->data[1], fr->data[2], fr->linesize[1], nv12, fw,
                fh, f.bt601, f.full_range || fr->format == AV_PIX_FMT_YUVJ420P, bgra.data());
    uint32_t t =
        render::upload_texture_bgra(s->texture, fw, fh, bgra.data(), static_cast<size_t>(fw) * 4);
    if (!t) return 0;
    s->texture = t;
  }
  s->tex_w = w = fw;
  s->tex_h = h = fh;
  s->texture_valid = true;
  return s->texture;
}

void close_stream(int32_t stream) {
  VideoStream* s = find(stream);
  if (!s) return;
  push_sound(stream, nullptr, 0);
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
    if (release_now) s->decoder.release();
  }
  for (ListedFrame& f : gone) f.release();
  render::delete_texture(texture);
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

int64_t live_decoders() { return g_live_decoders.load(); }

}  // namespace ulra::os::stream
