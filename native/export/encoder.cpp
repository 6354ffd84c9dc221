#include "native/export/encoder.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "native/common/result.h"

namespace rovel::native {
namespace {

constexpr int kRate = 48000;

const char* encoder_name(int mode) {
  return mode == kModeH265 ? "libx265" : mode == kModeAv1 ? "libsvtav1" : "libx264";
}

// The encoder's clock is the frame grid; a frame takes the nearest free slot.
AVRational video_time_base(int fps) { return AVRational{1, fps}; }

int64_t to_ticks(int64_t t, int fps) {
  return av_rescale_q(t, AVRational{1, 10000000}, video_time_base(fps));
}

}  // namespace

int affinity_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::vector<EncoderAttempt> encoder_attempts(const ExportJob& job) {
  std::vector<EncoderAttempt> out;
  for (int k = 0; k < 4; ++k) {
    EncoderAttempt a;
    a.level = job.mode == kModeAv1 ? k : k + 1;
    if (a.level <= 2) {
      a.mean = job.bitrate;
      a.gop = 2 * job.fps;
    }
    if (a.level <= 1) {
      a.max_rate = job.bitrate;
      a.buffer = static_cast<int64_t>(job.bitrate) * 250 / 1000;
    }
    if (a.level == 0) a.min_qp = 14;
    out.push_back(a);
  }
  return out;
}

Mp4Output::~Mp4Output() {
  // An encoder left mid-stream (a cancelled or failed save) is drained first:
  // some encoders only let their worker threads go after the end of the stream.
  if (video_ && avcodec_is_open(video_) && !finished_) {
    AVPacket* pkt = av_packet_alloc();
    // And one that never saw a picture hangs at the end of the stream: give it one.
    if (frames_sent_ == 0) {
      AVFrame* f = av_frame_alloc();
      if (f) {
        f->format = video_->pix_fmt;
        f->width = video_->width;
        f->height = video_->height;
        f->pts = 0;
        if (av_frame_get_buffer(f, 0) >= 0) {
          for (int i = 0; i < 3; ++i)
            std::memset(
                f->data[i], i ? 128 : 16,
                static_cast<size_t>(f->linesize[i]) * (i ? (f->height + 1) / 2 : f->height));
          avcodec_send_frame(video_, f);
        }
        av_frame_free(&f);
      }
    }
    if (pkt && avcodec_send_frame(video_, nullptr) >= 0)
      while (avcodec_receive_packet(video_, pkt) >= 0) av_packet_unref(pkt);
    av_packet_free(&pkt);
  }
  if (fmt_) {
    if (fmt_->pb) avio_closep(&fmt_->pb);
    avformat_free_context(fmt_);
  }
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  if (fifo_) av_audio_fifo_free(fifo_);
  av_frame_free(&audio_frame_);
  av_packet_free(&held_);
}

int32_t Mp4Output::open(const ExportJob& job, const std::string& path, bool with_sound) {
  int r = avformat_alloc_output_context2(&fmt_, nullptr, "mp4", path.c_str());
  if (r < 0) return r;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name(job.mode));
  if (!codec) return AVERROR_ENCODER_NOT_FOUND;
  r = AVERROR_UNKNOWN;
  for (const EncoderAttempt& a : encoder_attempts(job)) {
    avcodec_free_context(&video_);
    video_ = avcodec_alloc_context3(codec);
    if (!video_) return AVERROR(ENOMEM);
    video_->width = job.width;
    video_->height = job.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = video_time_base(job.fps);
    video_->framerate = AVRational{job.fps, 1};
    video_->sample_aspect_ratio = AVRational{1, 1};
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_IEC61966_2_1;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->chroma_sample_location = AVCHROMA_LOC_LEFT;
    video_->max_b_frames = 0;
    // Each frame thread holds frames of its own: left to pick for itself on a machine of many
    // processors the encoder holds tens of megabytes for a save that a few threads encode
    // many times faster than it plays.
    video_->thread_count = std::min(affinity_threads(), kMostEncoderThreads);
    video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (a.mean > 0) video_->bit_rate = a.mean;
    if (a.gop > 0) video_->gop_size = a.gop;
    if (a.max_rate > 0) {
      video_->rc_max_rate = a.max_rate;
      video_->rc_buffer_size = static_cast<int>(a.buffer);
    }
    if (a.min_qp > 0) video_->qmin = a.min_qp;
    AVDictionary* opts = nullptr;
    // The speed preset stays the same on every attempt.
    if (job.mode == kModeH264) {
      av_dict_set(&opts, "preset", "veryfast", 0);
      av_dict_set(&opts, "profile", "high", 0);
      // Every picture the encoder looks ahead over is a copy with its quarter-size planes
      // (about 1.9 MB at 960 x 540): its own ten ahead and one more for its lookahead thread
      // made most of what a save held. Five ahead still span most of the quarter second the
      // rate buffer holds, and the pictures come out as good at the same size.
      av_dict_set(&opts, "x264-params",
                  ("rc-lookahead=" + std::to_string(kSaveLookahead) + ":sync-lookahead=0").c_str(),
                  0);
    } else if (job.mode == kModeH265) {
      av_dict_set(&opts, "preset", "superfast", 0);
      av_dict_set(&opts, "x265-params",
                  ("log-level=none:bframes=0:pools=" +
                   std::to_string(std::min(affinity_threads(), kMostEncoderThreads)))
                      .c_str(),
                  0);
    } else {
      av_dict_set(&opts, "preset", "12", 0);
      video_->thread_count = affinity_threads();
      // It refuses a maximum rate; holding its overshoot to none keeps the mean.
      av_dict_set(&opts, "svtav1-params",
                  ("lp=" + std::to_string(affinity_threads()) + ":overshoot-pct=0").c_str(), 0);
    }
    r = avcodec_open2(video_, codec, &opts);
    av_dict_free(&opts);
    if (r >= 0) {
      used_level_ = a.level;
      break;
    }
  }
  if (r < 0) return r;
  vst_ = avformat_new_stream(fmt_, nullptr);
  if (!vst_) return AVERROR(ENOMEM);
  r = avcodec_parameters_from_context(vst_->codecpar, video_);
  if (r < 0) return r;
  vst_->time_base = video_->time_base;
  vst_->avg_frame_rate = video_->framerate;
  if (job.mode == kModeH265) vst_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

  if (with_sound) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return AVERROR_ENCODER_NOT_FOUND;
    audio_ = avcodec_alloc_context3(aac);
    if (!audio_) return AVERROR(ENOMEM);
    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = kRate;
    av_channel_layout_default(&audio_->ch_layout, 2);
    audio_->bit_rate = 128000;
    audio_->time_base = AVRational{1, kRate};
    audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(audio_, aac, nullptr);
    if (r < 0) return r;
    ast_ = avformat_new_stream(fmt_, nullptr);
    if (!ast_) return AVERROR(ENOMEM);
    r = avcodec_parameters_from_context(ast_->codecpar, audio_);
    if (r < 0) return r;
    ast_->time_base = audio_->time_base;
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, audio_->frame_size * 4);
    audio_frame_ = av_frame_alloc();
    if (!fifo_ || !audio_frame_) return AVERROR(ENOMEM);
  }
  held_ = av_packet_alloc();
  if (!held_) return AVERROR(ENOMEM);
  r = avio_open(&fmt_->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return r;
  r = avformat_write_header(fmt_, nullptr);
  if (r < 0) return r;
  header_written_ = true;
  return 0;
}

int32_t Mp4Output::write_video_packet(AVPacket* pkt) {
  // Each packet lasts until the next one, so the last frame keeps its length.
  if (has_held_) {
    held_->duration = std::max<int64_t>(1, pkt->pts - held_->pts);
    av_packet_rescale_ts(held_, video_->time_base, vst_->time_base);
    held_->stream_index = vst_->index;
    int r = av_interleaved_write_frame(fmt_, held_);
    if (r < 0) return r;
  }
  av_packet_unref(held_);
  av_packet_move_ref(held_, pkt);
  has_held_ = true;
  return 0;
}

int32_t Mp4Output::drain_video(bool flush) {
  if (flush) {
    int r = avcodec_send_frame(video_, nullptr);
    if (r < 0 && r != AVERROR_EOF) return r;
  }
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return AVERROR(ENOMEM);
  int r;
  while ((r = avcodec_receive_packet(video_, pkt)) >= 0) {
    ++packets_out_;
    r = write_video_packet(pkt);
    if (r < 0) break;
  }
  av_packet_free(&pkt);
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
}

int32_t Mp4Output::write_video(AVFrame* frame, int64_t t) {
  int64_t pts = to_ticks(t, video_->framerate.num);
  if (pts <= last_video_pts_) pts = last_video_pts_ + 1;
  last_video_pts_ = pts;
  frame->pts = pts;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  int r = avcodec_send_frame(video_, frame);
  if (r < 0) return r;
  ++frames_sent_;
  return drain_video(false);
}

int32_t Mp4Output::encode_audio_frames(bool flush) {
  const int n = audio_->frame_size;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return AVERROR(ENOMEM);
  int r = 0;
  while (r >= 0 && (av_audio_fifo_size(fifo_) >= n || (flush && av_audio_fifo_size(fifo_) > 0))) {
    int take = std::min(n, av_audio_fifo_size(fifo_));
    av_frame_unref(audio_frame_);
    audio_frame_->nb_samples = take;
    audio_frame_->format = AV_SAMPLE_FMT_FLTP;
    audio_frame_->sample_rate = kRate;
    av_channel_layout_default(&audio_frame_->ch_layout, 2);
    r = av_frame_get_buffer(audio_frame_, 0);
    if (r < 0) break;
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(audio_frame_->data), take);
    audio_frame_->pts = audio_encoded_;
    audio_encoded_ += take;
    r = avcodec_send_frame(audio_, audio_frame_);
    while (r >= 0) {
      r = avcodec_receive_packet(audio_, pkt);
      if (r < 0) break;
      av_packet_rescale_ts(pkt, audio_->time_base, ast_->time_base);
      pkt->stream_index = ast_->index;
      r = av_interleaved_write_frame(fmt_, pkt);
    }
    if (r == AVERROR(EAGAIN)) r = 0;
  }
  if (r >= 0 && flush) {
    r = avcodec_send_frame(audio_, nullptr);
    while (r >= 0) {
      r = avcodec_receive_packet(audio_, pkt);
      if (r < 0) break;
      av_packet_rescale_ts(pkt, audio_->time_base, ast_->time_base);
      pkt->stream_index = ast_->index;
      r = av_interleaved_write_frame(fmt_, pkt);
    }
    if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) r = 0;
  }
  av_packet_free(&pkt);
  return r;
}

int32_t Mp4Output::pad_audio_to(int64_t position) {
  if (!audio_ || position <= audio_next_) return 0;
  static const float zeros[4096] = {};
  while (audio_next_ < position) {
    int n = static_cast<int>(std::min<int64_t>(4096, position - audio_next_));
    const float* planes[2] = {zeros, zeros};
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(const_cast<float**>(planes)), n) < n)
      return AVERROR(ENOMEM);
    audio_next_ += n;
  }
  return encode_audio_frames(false);
}

int32_t Mp4Output::write_audio(const float* const* planes, int count, int64_t position) {
  if (!audio_ || count <= 0) return 0;
  // Sound after a gap is placed by its time: silence fills the gap, and an
  // overlap with what was taken already is cut from the front.
  int skip = 0;
  if (position > audio_next_) {
    int r = pad_audio_to(position);
    if (r < 0) return r;
  } else if (position < audio_next_) {
    skip = static_cast<int>(std::min<int64_t>(count, audio_next_ - position));
  }
  if (skip >= count) return 0;
  const float* moved[2] = {planes[0] + skip, planes[1] + skip};
  int n = count - skip;
  if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(const_cast<float**>(moved)), n) < n)
    return AVERROR(ENOMEM);
  audio_next_ += n;
  return encode_audio_frames(false);
}

int32_t Mp4Output::finish(int64_t duration) {
  int r = drain_video(true);
  if (r < 0) return r;
  if (has_held_) {
    int64_t end = to_ticks(duration, video_->framerate.num);
    held_->duration = std::max<int64_t>(1, end - held_->pts);
    av_packet_rescale_ts(held_, video_->time_base, vst_->time_base);
    held_->stream_index = vst_->index;
    r = av_interleaved_write_frame(fmt_, held_);
    has_held_ = false;
    if (r < 0) return r;
  }
  if (audio_) {
    r = pad_audio_to(av_rescale(duration, kRate, 10000000));
    if (r < 0) return r;
    r = encode_audio_frames(true);
    if (r < 0) return r;
  }
  finished_ = true;
  r = av_write_trailer(fmt_);
  if (r < 0) return r;
  r = avio_closep(&fmt_->pb);
  return r < 0 ? r : 0;
}

}  // namespace rovel::native
