#include "native/export/fast_save.h"

#include <algorithm>
#include <atomic>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "native/common/result.h"

namespace rovel::native {
namespace {

constexpr AVRational kTicks = {1, 10000000};

std::atomic<int32_t> fast_save_state_value{0};
std::atomic<int32_t> fast_save_result_value{0};
std::atomic<int32_t> fast_save_progress_value{0};
std::atomic<uint8_t> fast_save_cancel{0};

struct Source {
  AVFormatContext* fmt = nullptr;
  int vi = -1, ai = -1;
  ~Source() { avformat_close_input(&fmt); }
};

struct Output {
  AVFormatContext* fmt = nullptr;
  AVStream* video = nullptr;
  AVStream* audio = nullptr;
  bool started = false;
  ~Output() {
    if (fmt) {
      if (fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
  }
};

int32_t add_copy_stream(AVFormatContext* out, const AVStream* in, AVStream*& st) {
  st = avformat_new_stream(out, nullptr);
  if (!st) return AVERROR(ENOMEM);
  int r = avcodec_parameters_copy(st->codecpar, in->codecpar);
  if (r < 0) return r;
  uint32_t tag = in->codecpar->codec_tag;
  bool keep = tag == MKTAG('h', 'v', 'c', '1') || tag == MKTAG('h', 'e', 'v', '1');
  st->codecpar->codec_tag = keep ? tag : 0;
  st->time_base = in->time_base;
  return 0;
}

int64_t ticks(int64_t v, const AVStream* st) {
  return v == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(v, st->time_base, kTicks);
}

}  // namespace

int32_t remux_pieces(const std::vector<JobSegment>& pieces, const std::string& output_path,
                     FastSaveTimesOut& times) {
  Output out;
  int32_t error = 0;
  bool copy_sound = false;
  bool have_origin = false;
  int64_t origin = 0, previous_end = 0;
  // Last decode time written per stream (output 100 ns), kept strictly rising.
  int64_t last_dts[2] = {INT64_MIN, INT64_MIN};
  const size_t count = pieces.size();
  for (size_t i = 0; i < count && error == 0; ++i) {
    const JobSegment& piece = pieces[i];
    int64_t offset = i == 0 ? piece.position : piece.position - piece.in;
    Source src;
    int r = avformat_open_input(&src.fmt, piece.path.c_str(), nullptr, nullptr);
    if (r < 0) {
      src.fmt = nullptr;
      error = r;
      break;
    }
    for (unsigned s = 0; s < std::min(src.fmt->nb_streams, 8u); ++s) {
      AVMediaType t = src.fmt->streams[s]->codecpar->codec_type;
      if (t == AVMEDIA_TYPE_VIDEO && src.vi < 0) src.vi = static_cast<int>(s);
      if (t == AVMEDIA_TYPE_AUDIO && src.ai < 0) src.ai = static_cast<int>(s);
    }
    if (src.vi < 0) continue;
    if (!out.fmt) {
      r = avformat_alloc_output_context2(&out.fmt, nullptr, "mp4", output_path.c_str());
      if (r >= 0) r = add_copy_stream(out.fmt, src.fmt->streams[src.vi], out.video);
      if (r >= 0 && src.ai >= 0) {
        r = add_copy_stream(out.fmt, src.fmt->streams[src.ai], out.audio);
        copy_sound = r >= 0;
      }
      if (r >= 0) r = avio_open(&out.fmt->pb, output_path.c_str(), AVIO_FLAG_WRITE);
      if (r >= 0) r = avformat_write_header(out.fmt, nullptr);
      if (r < 0) {
        error = r;
        break;
      }
      out.started = true;
    }
    const bool sound = copy_sound && src.ai >= 0;
    for (unsigned s = 0; s < src.fmt->nb_streams; ++s)
      if (static_cast<int>(s) != src.vi && (!sound || static_cast<int>(s) != src.ai))
        src.fmt->streams[s]->discard = AVDISCARD_ALL;
    AVStream* vin = src.fmt->streams[src.vi];
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
      error = AVERROR(ENOMEM);
      break;
    }
    // The key frame at or before the in-point.
    int64_t g = 0;
    if (piece.in >= 1) {
      r = av_seek_frame(src.fmt, src.vi, av_rescale_q(piece.in, kTicks, vin->time_base),
                        AVSEEK_FLAG_BACKWARD);
      while (r >= 0 && (r = av_read_frame(src.fmt, pkt)) >= 0) {
        bool v = pkt->stream_index == src.vi;
        int64_t t = v ? ticks(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, vin) : 0;
        av_packet_unref(pkt);
        if (v) {
          g = std::min(t, piece.in);
          break;
        }
      }
      r = av_seek_frame(src.fmt, src.vi, av_rescale_q(g, kTicks, vin->time_base),
                        AVSEEK_FLAG_BACKWARD);
      if (r < 0) {
        av_packet_free(&pkt);
        error = r;
        break;
      }
    }
    if (!have_origin) {
      origin = g + offset;
      times.lead_in = piece.in - g;
      have_origin = true;
    } else if (piece.in > 0 && g + offset - origin < previous_end) {
      offset = previous_end + origin - g;
    }
    bool video_ended = false, sound_ended = !sound;
    // Extra shift of this piece per stream, so decode times keep rising across a join.
    int64_t lift[2] = {0, 0};
    while (!(video_ended && sound_ended)) {
      r = av_read_frame(src.fmt, pkt);
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        error = r;
        break;
      }
      const bool v = pkt->stream_index == src.vi;
      const bool a = sound && pkt->stream_index == src.ai;
      if ((v && !video_ended) || (a && !sound_ended)) {
        AVStream* in_st = src.fmt->streams[pkt->stream_index];
        AVStream* out_st = v ? out.video : out.audio;
        int64_t pts = ticks(pkt->pts, in_st), dts = ticks(pkt->dts, in_st);
        if (dts == AV_NOPTS_VALUE) dts = pts;
        if (pts == AV_NOPTS_VALUE) pts = dts;
        // Decode order: a packet a kept frame refers to may show after the out-point,
        // so a stream ends on its decode time; the edit list trims the display.
        if (dts >= piece.out) {
          (v ? video_ended : sound_ended) = true;
        } else if (pts >= g) {
          int k = v ? 0 : 1;
          int64_t shift = offset - origin + lift[k];
          int64_t odts = dts + shift;
          if (last_dts[k] != INT64_MIN) {
            int64_t step = av_rescale_q(1, out_st->time_base, kTicks);
            if (odts < last_dts[k] + step) {
              lift[k] += last_dts[k] + step - odts;
              shift = offset - origin + lift[k];
              odts = dts + shift;
            }
          }
          int64_t opts = pts + shift;
          last_dts[k] = odts;
          if (v && times.video_start < 0) times.video_start = opts;
          if (!v && times.audio_start < 0) times.audio_start = opts;
          int64_t dur = pkt->duration;
          pkt->pts = av_rescale_q(opts, kTicks, out_st->time_base);
          pkt->dts = av_rescale_q(odts, kTicks, out_st->time_base);
          pkt->duration = av_rescale_q(dur, in_st->time_base, out_st->time_base);
          pkt->stream_index = out_st->index;
          pkt->pos = -1;
          if (v && g < piece.out) {
            double f = std::min(1.0, static_cast<double>(pts - g) / (piece.out - g));
            fast_save_progress_value.store(static_cast<int32_t>((i + f) * 1000 / count));
          }
          r = av_write_frame(out.fmt, pkt);
          if (r < 0) error = r;
        }
      }
      av_packet_unref(pkt);
      if (error == 0 && fast_save_cancel.load()) error = kAbort;
      if (error) break;
    }
    av_packet_free(&pkt);
    previous_end = piece.out + offset - origin;
  }
  times.output_end = previous_end;
  if (!out.started) return error ? error : kFail;
  if (error == 0) {
    int r = av_write_trailer(out.fmt);
    if (r < 0) return r;
    r = avio_closep(&out.fmt->pb);
    if (r < 0) return r;
  }
  return error;
}

int32_t fast_save(const std::string& job_text, const std::string& output_path) {
  std::vector<JobSegment> pieces;
  if (!parse_segment_lines(job_text, pieces) || pieces.empty()) return kFastSaveNoLines;
  FastSaveTimesOut t;
  int32_t r = remux_pieces(pieces, output_path, t);
  if (r < 0) return r;
  FastSaveTimes fix;
  fix.first_video = t.video_start;
  fix.first_sound = t.audio_start;
  fix.start = t.lead_in;
  fix.end = t.output_end;
  r = fix_fast_save_mp4(output_path, fix);
  return r < 0 ? r : 0;
}

int32_t start_fast_save(const std::string& job_text, const std::string& output_path) {
  int32_t idle = 0;
  if (!fast_save_state_value.compare_exchange_strong(idle, 1)) return 0;
  fast_save_progress_value.store(0);
  fast_save_cancel.store(0);
  try {
    std::thread([job_text, output_path] {
      int32_t r;
      try {
        r = fast_save(job_text, output_path);
      } catch (...) {
        r = kFastSaveUnexpected;
      }
      fast_save_result_value.store(r);
      fast_save_state_value.store(2);
    }).detach();
  } catch (...) {
    fast_save_result_value.store(kFastSaveUnexpected);
    fast_save_state_value.store(2);
  }
  return 1;
}

int32_t cancel_fast_save() { return fast_save_cancel.exchange(1); }
double fast_save_progress() { return fast_save_progress_value.load() / 1000.0; }
int32_t fast_save_state() { return fast_save_state_value.load(); }

int32_t take_fast_save_result() {
  int32_t result = fast_save_result_value.load();
  // Only a finished save goes back to idle; a running one keeps its place.
  int32_t done = 2;
  fast_save_state_value.compare_exchange_strong(done, 0);
  return result;
}

}  // namespace rovel::native
