/*
 * Runs an export job: decodes each segment in order, fits the frames to the job's size and rate,
 * encodes them to MP4 or GIF and moves the finished file to a free name. run_export makes one
 * SegmentPass per segment, which maps file times to output times. Pictures go on through
 * FramePacer to FrameWriter, and sound goes straight to Mp4Output. Pacer and writer are shared by
 * all segments, so the frame rate holds across joins. A file that fails to read is skipped, while
 * a cancel or an output failure ends the export.
 */
#include "native/export/pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "native/common/result.h"
#include "native/export/convert.h"
#include "native/export/encoder.h"
#include "native/export/media_log.h"
#include "native/gif/gif_writer.h"
#include "native/mp4/rewrite.h"

namespace rovel::native {
namespace {

constexpr int kPipelineRate = 48000;
constexpr AVRational kPipelineTicks = {1, 10000000};
// Sound this close to where the previous sound ended continues it as it is.
constexpr int64_t kSoundSlack = 240;

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Takes a new reference to the same picture data rather than copying pixels; null when out of
// memory.
FramePtr clone(const AVFrame* f) { return FramePtr(av_frame_clone(f)); }

// Writes frames at their output times through the converter to the output.
struct FrameWriter {
  ExportJob* job = nullptr;
  FrameConverter converter;
  GifWriter* gif = nullptr;
  Mp4Output* mp4 = nullptr;
  FramePtr picture;  // conversion target
  int64_t frame_duration = 0;
  // Earliest time at which the next frame is taken. The minimum lets the first frame through at
  // once, so nothing can be held before a first write has set a real time.
  int64_t due_time = INT64_MIN;
  int64_t last_time = 0;
  int64_t frames_written = 0;
  std::atomic<double>* progress = nullptr;
  const std::function<void(double)>* on_progress = nullptr;

  // True when the decoded frame can go to the encoder untouched: MP4 output, no crop, and already
  // the size, pixel format, matrix and range wanted. One crop key is enough to send every frame
  // through the converter.
  bool passes_through(const AVFrame* f) const {
    return !gif && job->crop_keys.empty() && f->format == AV_PIX_FMT_YUV420P &&
           f->width == job->width && f->height == job->height && !frame_is_bt601(f) &&
           !frame_is_full_range(f);
  }

  int32_t write(const AVFrame* f, int64_t t) {
    int32_t r;
    if (passes_through(f)) {
      FramePtr c = clone(f);
      if (!c) return AVERROR(ENOMEM);
      r = mp4->write_video(c.get(), t);
    } else {
      if (!picture) {
        picture.reset(av_frame_alloc());
        if (!picture) return AVERROR(ENOMEM);
        picture->format = gif ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
        picture->width = job->width;
        picture->height = job->height;
        r = av_frame_get_buffer(picture.get(), 0);
        if (r < 0) return r;
      }
      // The encoder may still hold the last picture; then this makes a new one.
      r = av_frame_make_writable(picture.get());
      if (r < 0) return r;
      r = converter.convert(*job, f, t, picture.get());
      if (r < 0) return r;
      if (gif)
        r = gif->add_frame(picture->data[0], picture->linesize[0], t);
      else
        r = mp4->write_video(picture.get(), t);
    }
    if (r < 0) return r;
    // A tenth of a frame early still counts as on time, so small timestamp jitter drops no frames.
    // At 30 fps a frame lasts 333333 ticks, and after one at 0 the next is due from 300000.
    due_time = t + frame_duration - frame_duration / 10;
    last_time = std::max(last_time, t);
    ++frames_written;
    // Held at 0.99 because the file still has to be finished, synced and moved after the last
    // frame. The duration must be above 0 here.
    const double done = std::min(static_cast<double>(last_time) / job->duration, 0.99);
    progress->exchange(done);
    if (on_progress && *on_progress) (*on_progress)(done);
    return 0;
  }
};

// Holds the frame rate: at most one frame per frame duration is written.
struct FramePacer {
  FrameWriter* writer = nullptr;
  FramePtr held;

  // A frame that comes too early is held, replacing any held before it. At 30 fps, with 300000 due
  // and a frame held, a frame at 700000 is over half a frame late, so the held one is written at
  // 300000 to fill the gap and the new one at 700000. A frame at 400000 is close enough to take
  // its place, and the held one is dropped.
  int32_t offer(const AVFrame* f, int64_t t) {
    const int64_t half = writer->frame_duration / 2;
    if (held && t >= writer->due_time) {
      if (t - writer->due_time >= half) {
        int32_t r = writer->write(held.get(), writer->due_time);
        if (r < 0) return r;
      }
      held.reset();
    }
    if (t >= writer->due_time) return writer->write(f, t);
    held = clone(f);
    return held ? 0 : AVERROR(ENOMEM);
  }
};

// Owns the demuxer, both decoders and the resampler of one file. The free calls accept null, so it
// may be destroyed after any step of opening failed.
struct Input {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwrContext* swr = nullptr;
  int vi = -1, ai = -1;
  ~Input() {
    swr_free(&swr);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&fmt);
  }
  int32_t open(const std::string& path) {
    int r = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (r < 0) {
      fmt = nullptr;
      return r;
    }
    // The first video and the first audio stream are used; an index of -1 means there is none.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      AVMediaType type = fmt->streams[i]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_VIDEO && vi < 0) vi = static_cast<int>(i);
      if (type == AVMEDIA_TYPE_AUDIO && ai < 0) ai = static_cast<int>(i);
    }
    return 0;
  }
};

// On failure ctx may already be allocated; it stays with the caller, whose Input frees it.
int32_t open_decoder(AVStream* st, AVCodecContext*& ctx) {
  const AVCodec* codec = nullptr;
  if (st->codecpar->codec_id == AV_CODEC_ID_AV1) codec = avcodec_find_decoder_by_name("libdav1d");
  if (!codec) codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return AVERROR_DECODER_NOT_FOUND;
  ctx = avcodec_alloc_context3(codec);
  if (!ctx) return AVERROR(ENOMEM);
  int r = avcodec_parameters_to_context(ctx, st->codecpar);
  if (r < 0) return r;
  ctx->pkt_timebase = st->time_base;
  // A frame thread holds frames of its own. Left to pick for itself the decoder takes one more
  // than the processors (up to 16), and beside the encoder's threads the extra ones only hold
  // memory: as many as the encoder takes decode as fast.
  ctx->thread_count = std::min(affinity_threads(), kMostEncoderThreads);
  return avcodec_open2(ctx, codec, nullptr);
}

// A file that does not open counts as silent here; its error is met and reported later, by its own
// pass.
bool has_sound(const std::string& path) {
  Input in;
  return in.open(path) == 0 && in.ai >= 0;
}

// 100 ns ticks to samples at 48000 Hz: 10000 ticks, or 1 ms, give 48.
int64_t samples_at(int64_t t) { return av_rescale(t, kPipelineRate, 10000000); }

// One segment's reading pass.
struct SegmentPass {
  const JobSegment* seg = nullptr;
  FramePacer* pacer = nullptr;
  Mp4Output* mp4 = nullptr;
  Input in;
  // Sound starts as done and is only switched on once its decoder and resampler are ready, so a
  // segment without usable sound still gives its pictures.
  bool video_done = false, sound_done = true;
  // The latest frame before the in-point, kept in case no frame falls on the in-point itself.
  FramePtr preroll;
  std::vector<float> left, right;
  // Set when a failure came from the output side; any other failure is the file's.
  bool output_failed = false;

  // Maps a frame from file time to output time. Frames before the in-point only replace the
  // preroll. With end set there is no frame, and f may be null.
  int32_t video_frame(const AVFrame* f, bool end) {
    const int64_t i = seg->in, o = seg->out, p = seg->position;
    // No frame fell between the in-point and the out-point, so the picture from before the
    // in-point stands for the whole stretch.
    if (preroll && (end || (f && ts_of(f, in.vi) >= o))) {
      int32_t r = pacer->offer(preroll.get(), p);
      preroll.reset();
      if (r < 0) return r;
    }
    if (end) {
      video_done = true;
      return 0;
    }
    int64_t ts = ts_of(f, in.vi);
    if (ts >= o) {
      video_done = true;
      return 0;
    }
    if (ts < i) {
      preroll = clone(f);
      return preroll ? 0 : AVERROR(ENOMEM);
    }
    // With in at 10 s and position at 4 s, a frame at 10.5 s goes to 4.5 s and the preroll is
    // shown at 4 s before it. At 30 fps a first frame at 10.01 s is within half a frame and goes
    // to 4 s itself.
    int64_t t = ts - i + p;
    if (preroll) {
      // A frame this close to the in-point is the in-point's own frame: it takes the
      // position, and the frame before the in-point is not shown at all.
      if (ts - i < pacer->writer->frame_duration / 2) {
        t = p;
      } else {
        int32_t r = pacer->offer(preroll.get(), p);
        if (r < 0) return r;
      }
      preroll.reset();
    }
    return pacer->offer(f, t);
  }

  int32_t sound_frame(const AVFrame* f) {
    const int64_t i = seg->in, o = seg->out, p = seg->position;
    int64_t ts = ts_of(f, in.ai);
    if (ts >= o) {
      sound_done = true;
      return 0;
    }
    // An upper bound for what this call can give, counting samples the resampler still holds.
    int cap = swr_get_out_samples(in.swr, f->nb_samples);
    if (cap <= 0) return 0;
    left.resize(static_cast<size_t>(cap));
    right.resize(static_cast<size_t>(cap));
    uint8_t* outs[2] = {reinterpret_cast<uint8_t*>(left.data()),
                        reinterpret_cast<uint8_t*>(right.data())};
    int n = swr_convert(in.swr, outs, cap, const_cast<const uint8_t**>(f->extended_data),
                        f->nb_samples);
    if (n < 0) return n;
    // Trims to the segment in output samples. If a frame of 1024 samples starts 240 before the
    // in-point, skip is 240 and 784 are written. A frame wholly before the in-point gives a
    // negative count and is dropped.
    int64_t pos = samples_at(ts - i + p);
    int64_t from = samples_at(p), to = samples_at(o - i + p);
    int64_t skip = std::max<int64_t>(0, from - pos);
    int64_t count = std::min<int64_t>(n, to - pos) - skip;
    if (count <= 0) return 0;
    pos += skip;
    // Rounding of timestamps would otherwise leave tiny gaps or overlaps between frames; 240
    // samples are 5 ms. A larger difference keeps its own position.
    if (std::llabs(pos - mp4->audio_position()) <= kSoundSlack) pos = mp4->audio_position();
    const float* planes[2] = {left.data() + skip, right.data() + skip};
    return mp4->write_audio(planes, static_cast<int>(count), pos);
  }

  // Falls back from the decoder's best guess to the frame's own time, then to 0, and converts from
  // the stream's time base to ticks.
  int64_t ts_of(const AVFrame* f, int stream) const {
    int64_t t = f->best_effort_timestamp;
    if (t == AV_NOPTS_VALUE) t = f->pts;
    if (t == AV_NOPTS_VALUE) return 0;
    return av_rescale_q(t, in.fmt->streams[stream]->time_base, kPipelineTicks);
  }

  // Takes out all the frames the decoder has ready. Needing more input and reaching the end both
  // count as success. Frames past the out-point are still received, but dropped.
  int32_t drain(AVCodecContext* dec, bool video, AVFrame* frame) {
    int r;
    while ((r = avcodec_receive_frame(dec, frame)) >= 0) {
      bool skip = video ? video_done : sound_done;
      if (!skip) r = video ? video_frame(frame, false) : sound_frame(frame);
      av_frame_unref(frame);
      if (r < 0) {
        // Failures while handing a frame on end the whole export; an error from
        // avcodec_receive_frame leaves this flag unset and costs only the rest of this file.
        output_failed = true;
        return r;
      }
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
  }

  // Reads one file from the key frame before its in-point until both streams have passed the
  // out-point or the file ends. A missing video stream is an error, a missing or undecodable audio
  // stream is not.
  int32_t run(const std::atomic<uint8_t>& cancel, bool want_sound) {
    int32_t r = in.open(seg->path);
    if (r < 0) return r;
    if (in.vi < 0) return AVERROR_STREAM_NOT_FOUND;
    r = open_decoder(in.fmt->streams[in.vi], in.video);
    if (r < 0) return r;
    if (want_sound && in.ai >= 0 && open_decoder(in.fmt->streams[in.ai], in.audio) >= 0) {
      AVChannelLayout stereo;
      av_channel_layout_default(&stereo, 2);
      AVChannelLayout src = in.audio->ch_layout;
      // The resampler needs a real layout, so a file that only states a channel count gets the
      // default one for that count.
      if (src.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&src, src.nb_channels);
      if (swr_alloc_set_opts2(&in.swr, &stereo, AV_SAMPLE_FMT_FLTP, kPipelineRate, &src,
                              in.audio->sample_fmt, in.audio->sample_rate, 0, nullptr) >= 0 &&
          swr_init(in.swr) >= 0)
        sound_done = false;
    }
    // The demuxer can then drop packets of streams nobody decodes, sound included when it is off.
    for (unsigned s = 0; s < in.fmt->nb_streams; ++s)
      if (static_cast<int>(s) != in.vi && (sound_done || static_cast<int>(s) != in.ai))
        in.fmt->streams[s]->discard = AVDISCARD_ALL;
    if (seg->in > 0) {
      AVStream* st = in.fmt->streams[in.vi];
      // Decoding must begin at a key frame, so the seek goes to one at or before the in-point; the
      // frames in between pass through video_frame as preroll.
      r = av_seek_frame(in.fmt, in.vi, av_rescale_q(seg->in, kPipelineTicks, st->time_base),
                        AVSEEK_FLAG_BACKWARD);
      if (r < 0) return r;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!pkt || !frame) {
      av_packet_free(&pkt);
      av_frame_free(&frame);
      return AVERROR(ENOMEM);
    }
    r = 0;
    while (!(video_done && sound_done)) {
      // Checked once per packet, so a cancel takes effect in the middle of a segment.
      if (cancel.load()) {
        r = kAbort;
        break;
      }
      r = av_read_frame(in.fmt, pkt);
      if (r == AVERROR_EOF) {
        r = 0;
        if (!video_done) {
          // An empty packet makes the decoder give up the frames it still holds back. Only after
          // those is video_frame told of the end, or it would show the preroll too soon.
          avcodec_send_packet(in.video, nullptr);
          r = drain(in.video, true, frame);
          if (r >= 0 && !video_done) {
            r = video_frame(nullptr, true);
            if (r < 0) output_failed = true;
          }
        }
        if (r >= 0 && !sound_done) {
          avcodec_send_packet(in.audio, nullptr);
          r = drain(in.audio, false, frame);
          sound_done = true;
        }
        break;
      }
      if (r < 0) break;
      const bool video = pkt->stream_index == in.vi;
      const bool sound = !sound_done && pkt->stream_index == in.ai;
      if ((video && !video_done) || sound) {
        AVCodecContext* dec = video ? in.video : in.audio;
        r = avcodec_send_packet(dec, pkt);
        // One damaged packet is passed over and reading goes on; other errors end the file.
        if (r == AVERROR_INVALIDDATA) r = 0;
        if (r >= 0) r = drain(dec, video, frame);
      }
      av_packet_unref(pkt);
      if (r < 0) break;
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    if (r < 0) return r;
    // A stretch whose video ended before any frame at the in-point shows its last one.
    if (preroll) {
      r = pacer->offer(preroll.get(), seg->position);
      preroll.reset();
      if (r < 0) output_failed = true;
    }
    return r;
  }
};

bool sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The suffix is added to the full name, so clip.mp4 is written as clip.mp4.partial.mp4 in the same
// folder and the later move stays on one file system.
std::string partial_path_of(const ExportJob& job) {
  if (job.into_output) return job.output_path;
  return job.output_path + (job.mode == kModeGif ? ".partial.gif" : ".partial.mp4");
}

// Moves without ever replacing a file: when /v/clip.mp4 is taken, /v/clip (2).mp4 is tried next.
// The rename itself tests the name, so a file that appears in the meantime is not overwritten.
// used is set only on success.
int32_t move_to_free_name(const std::string& from, const std::string& to, std::string& used) {
  size_t slash = to.rfind('/');
  size_t dot = to.rfind('.');
  // A dot in a folder name is not an extension: /a.b/clip has none.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = to.size();
  const std::string base = to.substr(0, dot), ext = to.substr(dot);
  // The first numbered name is " (2)".
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = n == 1 ? to : base + " (" + std::to_string(n) + ")" + ext;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      used = candidate;
      return 0;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
      // No replace-free rename here: a hard link claims the name or fails when it is taken.
      if (::link(from.c_str(), candidate.c_str()) == 0) {
        ::unlink(from.c_str());
        used = candidate;
        return 0;
      }
      err = errno;
    }
    // Only a taken name leads to the next number; any other error would come back for each name.
    if (err != EEXIST && err != ENOTEMPTY) return result_from_errno(err);
  }
  return result_from_errno(EEXIST);
}

int32_t run_export(ExportJob& job, const std::atomic<uint8_t>& cancel,
                   std::atomic<double>& progress, GifWriter* gif, std::string* final_path,
                   std::vector<std::string>* skipped,
                   const std::function<void(double)>& on_progress) {
  const bool is_gif = job.mode == kModeGif;
  // The audio track is planned before any segment is read, so one file with sound is enough to
  // give the output a track.
  bool sound = false;
  if (!is_gif)
    for (const JobSegment& s : job.segments)
      if (has_sound(s.path)) {
        sound = true;
        break;
      }
  const std::string partial = partial_path_of(job);
  std::unique_ptr<GifWriter> own_gif;
  std::unique_ptr<Mp4Output> mp4;
  if (is_gif && !gif) {
    own_gif = std::make_unique<GifWriter>();
    if (!own_gif->start(partial, job.width, job.height)) return own_gif->error();
    gif = own_gif.get();
  } else if (!is_gif) {
    mp4 = std::make_unique<Mp4Output>();
    int32_t r = mp4->open(job, partial, sound);
    if (r < 0) return r;
  }
  FrameWriter writer;
  writer.job = &job;
  writer.gif = is_gif ? gif : nullptr;
  writer.mp4 = mp4.get();
  writer.frame_duration = 10000000 / job.fps;
  writer.progress = &progress;
  writer.on_progress = &on_progress;
  FramePacer pacer;
  pacer.writer = &writer;

  int32_t unreadable = 0;
  // Whether every file left out was there but held data that does not read (cut short, as a
  // crash leaves a segment), rather than missing or shut.
  bool damaged = true;
  for (const JobSegment& seg : job.segments) {
    SegmentPass pass;
    pass.seg = &seg;
    pass.pacer = &pacer;
    pass.mp4 = mp4.get();
    int32_t r = pass.run(cancel, sound);
    // These two are not the file's fault, and going on with the next segment would not help.
    if (r < 0 && (r == kAbort || pass.output_failed)) return r;
    if (r < 0) {
      // A file that cannot be read leaves its time as a gap; what it gave so far stays.
      unreadable = r;
      damaged = damaged && damaged_file(seg.path, r);
      note_unreadable(seg.path, r);
      if (skipped) skipped->push_back(seg.path);
      pass.preroll.reset();
    }
    // Set anew by each segment whose decoder was made, so the last such one describes the source.
    if (pass.in.video) {
      job.source_width = pass.in.video->width;
      job.source_height = pass.in.video->height;
      job.source_bt601 = pass.in.video->colorspace == AVCOL_SPC_BT470BG ||
                         pass.in.video->colorspace == AVCOL_SPC_SMPTE170M;
      job.source_full_range = pass.in.video->color_range == AVCOL_RANGE_JPEG;
    }
    // The last held frame is written only if the segment runs on for at least half a frame past
    // the due time. Either way it is let go, so it cannot turn up in the next segment.
    if (pacer.held) {
      if ((seg.out - seg.in + seg.position) - writer.due_time >= writer.frame_duration / 2) {
        r = writer.write(pacer.held.get(), writer.due_time);
        if (r < 0) return r;
      }
      pacer.held.reset();
    }
  }

  // Nothing could be read: the save fails with the reason of the last file.
  if (unreadable < 0 && writer.frames_written == 0) {
    job.all_damaged = damaged;
    return unreadable;
  }

  if (is_gif) {
    int32_t r = gif->finish(job.duration);
    if (r < 0) return r;
    // With a GifWriter passed in, the work ends here: no sync, no move, and final_path stays
    // unset.
    if (!own_gif) return 0;
  } else {
    int32_t r = mp4->finish(job.duration);
    if (r < 0) return r;
    // The output object is destroyed before the file is patched through its path.
    mp4.reset();
    if (job.mode == kModeH265) patch_hvc1(partial);
    if (job.mode == kModeAv1) {
      Mp4File file;
      file.fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
      if (file.fd < 0) return result_from_errno(errno);
      file.width = job.width;
      file.height = job.height;
      struct stat st;
      uint64_t size = ::fstat(file.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
      fix_av1_mp4(file, 0, size);
      ::close(file.fd);
      if (file.error < 0) return file.error;
    }
  }
  // The data is put on disk before the move, so the final name does not appear ahead of the
  // contents.
  if (!sync_file(partial)) return result_from_errno(errno);
  if (job.into_output) {
    if (final_path) *final_path = partial;
    return 0;
  }
  std::string used;
  int32_t r = move_to_free_name(partial, job.output_path, used);
  if (r < 0) return r;
  if (final_path) *final_path = used;
  return 0;
}

}  // namespace rovel::native
