/*
 * Saves pieces of recordings into one MP4 by copying their encoded packets, and re-encodes only
 * when the pieces cannot share a track. start_fast_save claims the state cell and runs fast_save
 * on a detached thread. There remux_pieces checks the formats, copies from the key frame before
 * each cut and collects times, which fix_fast_save_mp4 then gets together with the closed file.
 * Pieces of different formats go through run_export instead. Progress, cancel flag and results are
 * shared through atomics and one locked list, and the result must be taken before another save can
 * start.
 */
#include "native/export/fast_save.h"

#include "native/export/engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "native/common/result.h"
#include "native/export/media_log.h"
#include "native/export/pipeline.h"

namespace rovel::native {
namespace {

// The common time base of 100 ns units: one second is 10,000,000. Packet times are converted to it
// for the arithmetic and back to the stream's own base for writing.
constexpr AVRational kTicks = {1, 10000000};

// 0 idle, 1 running, 2 finished with a result to take. Only start_fast_save leaves 0, and only
// take_fast_save_result returns to it.
std::atomic<int32_t> fast_save_state_value{0};
std::atomic<int32_t> fast_save_result_value{0};
std::atomic<int32_t> fast_save_progress_value{0};
std::atomic<uint8_t> fast_save_cancel{0};
std::mutex skipped_mutex;
// Never destroyed: a fast save still running as the process exits stores its list here.
std::vector<std::string>& fast_save_skipped = *new std::vector<std::string>;

// An input file with its first video and first sound stream, -1 where there is none. The
// destructor closes it on each way out of a loop pass.
struct Source {
  AVFormatContext* fmt = nullptr;
  int vi = -1, ai = -1;
  ~Source() { avformat_close_input(&fmt); }
};

// The file being written. avio_closep nulls pb, so the destructor does not close a second time
// after a normal end. started is set once the header is written, and without it no trailer may
// follow.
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
  // The two HEVC tags tell players where the parameter sets are, so they are carried over. For
  // other codecs 0 lets the muxer choose, since a tag from another container may not be valid in
  // MP4.
  uint32_t tag = in->codecpar->codec_tag;
  bool keep = tag == MKTAG('h', 'v', 'c', '1') || tag == MKTAG('h', 'e', 'v', '1');
  st->codecpar->codec_tag = keep ? tag : 0;
  // The muxer wants the sound's frame length; AAC frames hold 1,024 samples.
  if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->codecpar->frame_size <= 0 &&
      st->codecpar->codec_id == AV_CODEC_ID_AAC)
    st->codecpar->frame_size = 1024;
  // Only a hint: the muxer may change it when the header is written, so packet times are rescaled
  // to the output stream's own time base later.
  st->time_base = in->time_base;
  return 0;
}

// Samples of two pieces can share one track only when a decoder set up for the first
// reads the second: same codec, picture size or sound format, and codec set-up bytes.
bool same_format(const AVCodecParameters* a, const AVCodecParameters* b) {
  if (a->codec_id != b->codec_id || a->extradata_size != b->extradata_size) return false;
  if (a->extradata_size > 0 && std::memcmp(a->extradata, b->extradata, a->extradata_size) != 0)
    return false;
  if (a->codec_type == AVMEDIA_TYPE_VIDEO) return a->width == b->width && a->height == b->height;
  return a->sample_rate == b->sample_rate && a->ch_layout.nb_channels == b->ch_layout.nb_channels;
}

int open_source(const std::string& path, Source& src) {
  int r = avformat_open_input(&src.fmt, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    src.fmt = nullptr;
    return r;
  }
  // The first eight streams are considered, with the parameters the file's header gives; no
  // packets are read to probe them.
  for (unsigned s = 0; s < std::min(src.fmt->nb_streams, 8u); ++s) {
    AVMediaType t = src.fmt->streams[s]->codecpar->codec_type;
    if (t == AVMEDIA_TYPE_VIDEO && src.vi < 0) src.vi = static_cast<int>(s);
    if (t == AVMEDIA_TYPE_AUDIO && src.ai < 0) src.ai = static_cast<int>(s);
  }
  return 0;
}

// Encoded silence for a stretch of the copy without sound, in the copied track's format,
// so players that play sound frames back to back keep later sound at its place.
struct SilenceFill {
  AVCodecContext* enc = nullptr;
  AVFrame* frame = nullptr;
  bool failed = false;
  ~SilenceFill() {
    avcodec_free_context(&enc);
    av_frame_free(&frame);
  }
  bool open(const AVCodecParameters* par) {
    if (enc || failed) return enc != nullptr;
    // Assumed failed until the end, so an early return is remembered: for a sound track that is
    // not AAC, later gaps get false at once without another search for an encoder.
    failed = true;
    if (par->codec_id != AV_CODEC_ID_AAC || par->sample_rate <= 0) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return false;
    enc = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    if (!enc || !frame) return false;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = par->sample_rate;
    av_channel_layout_default(&enc->ch_layout, std::max(1, par->ch_layout.nb_channels));
    enc->bit_rate = 32000 * enc->ch_layout.nb_channels;
    // One unit per sample, so next can count pts in samples.
    enc->time_base = AVRational{1, par->sample_rate};
    if (avcodec_open2(enc, codec, nullptr) < 0) {
      avcodec_free_context(&enc);
      return false;
    }
    frame->nb_samples = enc->frame_size;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0) {
      avcodec_free_context(&enc);
      return false;
    }
    // Planar float keeps each channel in a plane of its own, and zero is silence there.
    for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
      std::memset(frame->extended_data[c], 0, sizeof(float) * frame->nb_samples);
    failed = false;
    return true;
  }
  // The next encoded silence frame, or false.
  bool next(AVPacket* pkt) {
    // The encoder may take several frames before it gives a packet. EAGAIN asks for more input, so
    // the same zero frame is sent again with its pts moved on by one frame; eight tries bound the
    // wait.
    for (int tries = 0; tries < 8; ++tries) {
      int r = avcodec_receive_packet(enc, pkt);
      if (r >= 0) return true;
      if (r != AVERROR(EAGAIN)) return false;
      frame->pts = frame->pts == AV_NOPTS_VALUE ? 0 : frame->pts + frame->nb_samples;
      if (avcodec_send_frame(enc, frame) < 0) return false;
    }
    return false;
  }
};

int64_t ticks(int64_t v, const AVStream* st) {
  // The no-value mark must pass through unchanged, as scaling it would turn it into an ordinary
  // looking time.
  return v == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(v, st->time_base, kTicks);
}

// Writes silence frames from the end of the copied sound up to (about) the next sound
// packet's time, when more than half a frame is missing between them.
int32_t fill_silence(Output& out, SilenceFill& silence, int64_t from, int64_t to,
                     int64_t& last_dts) {
  const AVCodecParameters* par = out.audio->codecpar;
  if (par->sample_rate <= 0) return 0;
  // One sound frame in 100 ns units: 1,024 samples at 48,000 Hz give 213,333.
  const int64_t frame =
      av_rescale(par->frame_size > 0 ? par->frame_size : 1024, 10000000, par->sample_rate);
  if (to - from < frame / 2 || !silence.open(par)) return 0;
  // Rounded to the nearest whole frame. A gap of 1,000,000 at 213,333 a frame gives 5 frames,
  // which the loop places 200,000 apart.
  const int64_t n = (to - from + frame / 2) / frame;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return AVERROR(ENOMEM);
  int32_t r = 0;
  for (int64_t k = 0; k < n && r >= 0; ++k) {
    // An encoder that gives nothing more ends the fill but not the save; the rest of the gap stays
    // without sound.
    if (!silence.next(pkt)) break;
    // Spread over the gap so the next copied packet starts where its time says.
    int64_t t = from + (to - from) * k / n;
    if (last_dts != INT64_MIN && t <= last_dts) t = last_dts + 1;
    last_dts = t;
    pkt->pts = pkt->dts = av_rescale_q(t, kTicks, out.audio->time_base);
    pkt->duration = av_rescale_q(frame, kTicks, out.audio->time_base);
    pkt->stream_index = out.audio->index;
    pkt->pos = -1;
    r = av_write_frame(out.fmt, pkt);
    // av_write_frame leaves the packet with the caller, so its reference is dropped here before
    // the next one is filled.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return r;
}

// Every readable piece must fit the first one's tracks; a file that cannot be read is left
// out, its time a gap. False where two readable pieces differ in format.
bool mark_usable_pieces(const std::vector<JobSegment>& pieces, std::vector<char>& usable,
                        int32_t& unreadable, bool& damaged, FastSaveTimesOut& times) {
  const size_t count = pieces.size();
  AVCodecParameters* video_par = nullptr;
  AVCodecParameters* sound_par = nullptr;
  bool first = true, mixed = false;
  for (size_t i = 0; i < count && !mixed; ++i) {
    Source src;
    int r = open_source(pieces[i].path, src);
    if (r < 0) {
      unreadable = r;
      // Stays true only while each unreadable file so far counts as damaged; a single one that
      // fails for another reason makes it false for good.
      damaged = damaged && damaged_file(pieces[i].path, r);
      note_unreadable(pieces[i].path, r);
      times.skipped.push_back(pieces[i].path);
      continue;
    }
    // A file that opens but holds no video is passed over without being listed as skipped.
    if (src.vi < 0) continue;
    usable[i] = 1;
    const AVCodecParameters* v = src.fmt->streams[src.vi]->codecpar;
    const AVCodecParameters* a = src.ai >= 0 ? src.fmt->streams[src.ai]->codecpar : nullptr;
    if (first) {
      first = false;
      // The first usable piece sets the format. Its parameters are copied because src closes the
      // file at the end of this pass, and the pointers into it would dangle.
      video_par = avcodec_parameters_alloc();
      if (!video_par || avcodec_parameters_copy(video_par, v) < 0) mixed = true;
      if (a) {
        sound_par = avcodec_parameters_alloc();
        if (!sound_par || avcodec_parameters_copy(sound_par, a) < 0) mixed = true;
      }
      continue;
    }
    // Sound is compared only where both pieces have it, so a silent piece still fits and its
    // stretch can be filled later.
    if (!same_format(video_par, v) || (sound_par && a && !same_format(sound_par, a))) mixed = true;
  }
  avcodec_parameters_free(&video_par);
  avcodec_parameters_free(&sound_par);
  return !mixed;
}

}  // namespace

int32_t remux_pieces(const std::vector<JobSegment>& pieces, const std::string& output_path,
                     FastSaveTimesOut& times) {
  QuietScope quiet;
  Output out;
  int32_t error = 0;
  int32_t unreadable = 0;
  // Whether every file left out was there but held data that does not read.
  bool damaged = true;
  bool copy_sound = false;
  bool have_origin = false;
  int64_t origin = 0, previous_end = 0;
  // Last decode time written per stream (output 100 ns), kept strictly rising.
  int64_t last_dts[2] = {INT64_MIN, INT64_MIN};
  // Where the copied sound ends so far (output 100 ns), for filling a gap with silence.
  int64_t sound_end = INT64_MIN;
  SilenceFill silence;
  const size_t count = pieces.size();

  std::vector<char> usable(count, 0);
  // Checked over all pieces before the output is created, so a mixed job returns without having
  // written anything.
  if (!mark_usable_pieces(pieces, usable, unreadable, damaged, times)) return kFastSaveMixed;

  for (size_t i = 0; i < count && error == 0; ++i) {
    if (!usable[i]) continue;
    const JobSegment& piece = pieces[i];
    int64_t offset = i == 0 ? piece.position : piece.position - piece.in;
    Source src;
    int r = open_source(piece.path, src);
    if (r < 0 || src.vi < 0) {
      if (r < 0) {
        unreadable = r;
        damaged = damaged && damaged_file(piece.path, r);
        note_unreadable(piece.path, r);
        times.skipped.push_back(piece.path);
      }
      continue;
    }
    if (!out.fmt) {
      r = avformat_alloc_output_context2(&out.fmt, nullptr, "mp4", output_path.c_str());
      if (r >= 0) r = add_copy_stream(out.fmt, src.fmt->streams[src.vi], out.video);
      if (r >= 0 && src.ai >= 0) {
        r = add_copy_stream(out.fmt, src.fmt->streams[src.ai], out.audio);
        // The tracks are fixed by the first piece that opens. If it has no sound the output gets
        // no sound track, and the sound of later pieces is left out.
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
    // The demuxer then drops the packets of unused streams itself, so the loops below see video
    // and, where copied, sound.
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
    bool unread = false;
    if (piece.in >= 1) {
      // A copied stream can only start at a key frame. The seek lands on one at or before the
      // in-point, and the first video packet read there gives its time g. If the seek or the read
      // fails, g stays 0 and the copy starts from the file's beginning.
      r = av_seek_frame(src.fmt, src.vi, av_rescale_q(piece.in, kTicks, vin->time_base),
                        AVSEEK_FLAG_BACKWARD);
      while (r >= 0 && (r = av_read_frame(src.fmt, pkt)) >= 0) {
        bool v = pkt->stream_index == src.vi;
        int64_t t = v ? ticks(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, vin) : 0;
        av_packet_unref(pkt);
        if (v) {
          // Never later than the in-point, so the lead-in computed from it cannot be negative.
          g = std::min(t, piece.in);
          break;
        }
      }
      // Looking for g used up packets, so the file is set back to the same key frame before the
      // copy.
      r = av_seek_frame(src.fmt, src.vi, av_rescale_q(g, kTicks, vin->time_base),
                        AVSEEK_FLAG_BACKWARD);
      if (r < 0) unread = true;
    }
    if (unread) {
      av_packet_free(&pkt);
      unreadable = r;
      damaged = damaged && damaged_file(piece.path, r);
      note_unreadable(piece.path, r);
      times.skipped.push_back(piece.path);
      continue;
    }
    if (!have_origin) {
      // Puts the first key frame at output time 0. With the cut at 5.0 s and the key frame at 4.2
      // s, lead_in is 8,000,000: the stretch that was copied only so that the cut can be decoded.
      origin = g + offset;
      times.lead_in = piece.in - g;
      have_origin = true;
    } else if (piece.in > 0 && g + offset - origin < previous_end) {
      // The pictures between g and the in-point would overlap the previous piece, so the whole
      // piece moves to start at its end. With previous_end 50, origin 10 and g 20 the offset
      // becomes 40, and g lands on 20 + 40 - 10 = 50.
      offset = previous_end + origin - g;
    }
    // Without sound that half counts as ended from the start, so the video alone can end the loop.
    bool video_ended = false, sound_ended = !sound;
    // Extra shift of this piece per stream, so decode times keep rising across a join.
    int64_t lift[2] = {0, 0};
    while (!(video_ended && sound_ended)) {
      r = av_read_frame(src.fmt, pkt);
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        // The rest of a file that breaks off mid-way is a gap; what it gave stays.
        unreadable = r;
        damaged = damaged && damaged_file(piece.path, r);
        note_unreadable(piece.path, r);
        times.skipped.push_back(piece.path);
        break;
      }
      const bool v = pkt->stream_index == src.vi;
      const bool a = sound && pkt->stream_index == src.ai;
      if ((v && !video_ended) || (a && !sound_ended)) {
        AVStream* in_st = src.fmt->streams[pkt->stream_index];
        AVStream* out_st = v ? out.video : out.audio;
        int64_t pts = ticks(pkt->pts, in_st), dts = ticks(pkt->dts, in_st);
        // A packet with only one of the two times uses it for both, so the tests below have a
        // value to compare.
        if (dts == AV_NOPTS_VALUE) dts = pts;
        if (pts == AV_NOPTS_VALUE) pts = dts;
        // Decode order: a packet a kept frame refers to may show after the out-point,
        // so a stream ends on its decode time; the edit list trims the display.
        if (dts >= piece.out) {
          (v ? video_ended : sound_ended) = true;
        } else if (pts >= g) {
          // Packets shown before g are not copied. The two streams keep separate lifts, as their
          // decode times may meet the previous piece at different points.
          int k = v ? 0 : 1;
          int64_t shift = offset - origin + lift[k];
          int64_t odts = dts + shift;
          if (last_dts[k] != INT64_MIN) {
            // One unit of the output time base, since a smaller rise could vanish in the rescale.
            // At 1/90000 the step is 111: after a last time of 1,000,000, a packet at 900,000 adds
            // 100,111 to the lift and lands on 1,000,111. The lift stays for the rest of the
            // piece, so its spacing is kept.
            int64_t step = av_rescale_q(1, out_st->time_base, kTicks);
            if (odts < last_dts[k] + step) {
              lift[k] += last_dts[k] + step - odts;
              shift = offset - origin + lift[k];
              odts = dts + shift;
            }
          }
          // Shifted by the same amount as the decode time, so the distance between the two that
          // reordered pictures need is unchanged.
          int64_t opts = pts + shift;
          int64_t dur = pkt->duration;
          // Before the first sound packet there is no end to fill from, so a silent start is left
          // as it is.
          if (!v && sound_end != INT64_MIN) {
            r = fill_silence(out, silence, sound_end, odts, last_dts[1]);
            if (r < 0) error = r;
          }
          last_dts[k] = odts;
          if (v && times.video_start < 0) times.video_start = opts;
          if (!v && times.audio_start < 0) times.audio_start = opts;
          // A packet without a duration ends where it starts.
          if (!v) sound_end = odts + std::max<int64_t>(0, ticks(dur, in_st));
          pkt->pts = av_rescale_q(opts, kTicks, out_st->time_base);
          pkt->dts = av_rescale_q(odts, kTicks, out_st->time_base);
          pkt->duration = av_rescale_q(dur, in_st->time_base, out_st->time_base);
          pkt->stream_index = out_st->index;
          pkt->pos = -1;
          // Halfway through the second of four pieces this gives (1 + 0.5) * 1000 / 4 = 375. Only
          // video packets move it.
          if (v && g < piece.out) {
            double f = std::min(1.0, static_cast<double>(pts - g) / (piece.out - g));
            fast_save_progress_value.store(static_cast<int32_t>((i + f) * 1000 / count));
          }
          if (error == 0) {
            // Written in the order the source holds them; av_write_frame does not buffer or
            // interleave.
            r = av_write_frame(out.fmt, pkt);
            if (r < 0) error = r;
          }
        }
      }
      av_packet_unref(pkt);
      // Looked at after each packet, so a cancel takes effect within a piece; the error then ends
      // the outer loop as well.
      if (error == 0 && fast_save_cancel.load()) error = kAbort;
      if (error) break;
    }
    av_packet_free(&pkt);
    // The out-point's output time, even where the file broke off earlier, so that the gap keeps
    // its length.
    previous_end = piece.out + offset - origin;
  }
  times.output_end = previous_end;
  if (!out.started) {
    // Nothing was written: the answer is the error met, else the last file's read error, else
    // kFail, as when no piece holds video.
    times.all_damaged = error == 0 && unreadable != 0 && damaged;
    return error ? error : unreadable ? unreadable : kFail;
  }
  if (error == 0) {
    // The MP4 index is written here. After an error or a cancel it is left out, and the file is
    // not playable.
    int r = av_write_trailer(out.fmt);
    if (r < 0) return r;
    // Closed here and not by the destructor, so that a failure to write the last bytes is
    // reported.
    r = avio_closep(&out.fmt->pb);
    if (r < 0) return r;
  }
  return error;
}

namespace {

// The picture size, frame rate and a bit rate for re-encoding pieces that cannot share a
// track: the first readable piece's size and rate, half again the highest source rate.
bool reencode_settings(const std::vector<JobSegment>& pieces, int32_t& width, int32_t& height,
                       int32_t& fps, int32_t& bitrate) {
  width = height = 0;
  fps = 30;
  int64_t rate = 0;
  for (const JobSegment& piece : pieces) {
    Source src;
    if (open_source(piece.path, src) < 0 || src.vi < 0) continue;
    const AVStream* st = src.fmt->streams[src.vi];
    if (width == 0) {
      width = st->codecpar->width;
      height = st->codecpar->height;
      if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        fps = std::clamp(static_cast<int32_t>(av_q2d(st->avg_frame_rate) + 0.5), 1, 240);
    }
    rate = std::max<int64_t>(rate, st->codecpar->bit_rate);
  }
  // No piece gave a usable picture size, so there is nothing to encode at.
  if (width < 2 || height < 2) return false;
  // Where no file states a rate, it comes from the picture: 1920 x 1080 at 30 fps gives 6,220,800,
  // and half as much again is 9,331,200. The clamp also keeps the result within 32 bits.
  if (rate <= 0) rate = static_cast<int64_t>(width) * height * fps / 10;
  bitrate = static_cast<int32_t>(std::clamp<int64_t>(rate * 3 / 2, 500000, 100000000));
  return true;
}

std::atomic<int32_t> fast_save_reencoded_value{0};
std::atomic<int32_t> fast_save_all_damaged_value{0};

}  // namespace

int32_t fast_save(const std::string& job_text, const std::string& output_path,
                  std::vector<std::string>* skipped, bool* reencoded, bool* all_damaged) {
  std::vector<JobSegment> pieces;
  if (all_damaged) *all_damaged = false;
  if (!parse_segment_lines(job_text, pieces) || pieces.empty()) return kFastSaveNoLines;
  if (reencoded) *reencoded = false;
  FastSaveTimesOut t;
  int32_t r = remux_pieces(pieces, output_path, t);
  if (r == kFastSaveMixed) {
    // One track cannot hold them all: the stretch goes through the export pipeline as
    // H.264 instead, into the same file.
    ExportJob job;
    int32_t w, h, fps, rate;
    if (!reencode_settings(pieces, w, h, fps, rate) ||
        !parse_export_job(job, job_text, "", w, h, fps, rate, kModeH264, 1.0))
      return kFastSaveMixed;
    job.output_path = output_path;
    job.into_output = true;
    std::atomic<double> progress{0};
    QuietScope quiet;
    std::vector<std::string> left_out;
    std::string used;
    // The pipeline writes the output name itself, from its start.
    ::unlink(output_path.c_str());
    // Shares the copy's cancel flag and progress cell, so callers need not know which way the save
    // went.
    r = run_export(job, fast_save_cancel, progress, nullptr, &used, &left_out, [](double p) {
      fast_save_progress_value.store(static_cast<int32_t>(p * 1000));
    });
    if (r < 0) ::unlink(partial_path_of(job).c_str());
    if (all_damaged) *all_damaged = job.all_damaged;
    if (skipped) *skipped = left_out;
    // The export can end under another name when the asked one is taken. Callers look for
    // output_path, so that counts as a failure.
    if (r == 0 && used != output_path) r = kFail;
    if (r == 0 && reencoded) *reencoded = true;
    return r;
  }
  // Handed out before the error test, so a failed save also tells which files it could not read.
  if (skipped) *skipped = t.skipped;
  if (all_damaged) *all_damaged = t.all_damaged;
  if (r < 0) return r;
  FastSaveTimes fix;
  fix.first_video = t.video_start;
  fix.first_sound = t.audio_start;
  fix.start = t.lead_in;
  fix.end = t.output_end;
  // remux_pieces has closed the file by now, so it can be opened again here.
  r = fix_fast_save_mp4(output_path, fix);
  return r < 0 ? r : 0;
}

int32_t start_fast_save(const std::string& job_text, const std::string& output_path) {
  int32_t idle = 0;
  // Claims the cell in one step, so of two callers only one starts. It also fails, with 0, while a
  // finished save's result has not been taken.
  if (!fast_save_state_value.compare_exchange_strong(idle, 1)) return 0;
  fast_save_progress_value.store(0);
  fast_save_cancel.store(0);
  try {
    // The strings are captured by value because the thread is detached and may outlive the
    // caller's arguments.
    std::thread([job_text, output_path] {
      quiet_engine_thread();
      int32_t r;
      std::vector<std::string> skipped;
      bool reencoded = false, all_damaged = false;
      // An exception leaving the thread would terminate the process, so it becomes a result code.
      try {
        r = fast_save(job_text, output_path, &skipped, &reencoded, &all_damaged);
      } catch (...) {
        r = kFastSaveUnexpected;
      }
      fast_save_reencoded_value.store(reencoded ? 1 : 0);
      fast_save_all_damaged_value.store(all_damaged ? 1 : 0);
      {
        std::lock_guard<std::mutex> lock(skipped_mutex);
        fast_save_skipped = std::move(skipped);
      }
      // Stored before the state turns to 2, as are the cells above, so whoever sees 2 reads this
      // save's outcome; the wake comes last for the same reason.
      fast_save_result_value.store(r);
      fast_save_state_value.store(2);
      wake_save_end();
    }).detach();
  } catch (...) {
    // A thread that cannot start is reported like a finished save, so the caller gets 1 and finds
    // the failure by the usual polling.
    fast_save_result_value.store(kFastSaveUnexpected);
    fast_save_state_value.store(2);
  }
  return 1;
}

bool fast_save_reencoded() { return fast_save_reencoded_value.load() == 1; }
bool fast_save_all_damaged() { return fast_save_all_damaged_value.load() == 1; }

std::vector<std::string> fast_save_skipped_paths() {
  std::lock_guard<std::mutex> lock(skipped_mutex);
  return fast_save_skipped;
}

int32_t cancel_fast_save() { return fast_save_cancel.exchange(1); }
double fast_save_progress() { return fast_save_progress_value.load() / 1000.0; }
int32_t fast_save_state() { return fast_save_state_value.load(); }

int32_t take_fast_save_result() {
  // Read before the state goes back to 0, because from then on a new save may start and overwrite
  // it. During a run this is the result of an earlier save, or 0.
  int32_t result = fast_save_result_value.load();
  // Only a finished save goes back to idle; a running one keeps its place.
  int32_t done = 2;
  fast_save_state_value.compare_exchange_strong(done, 0);
  return result;
}

}  // namespace rovel::native
