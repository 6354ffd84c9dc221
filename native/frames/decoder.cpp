/*
 * Reads video through FFmpeg over one container and one decoder, the reader's own or one its
 * caller keeps. After open, a caller either uses seek and next for decoded frames, or steps with
 * next_key_packet, decodes the held packets it wants and collects frames with ready_frame,
 * finishing with push_out and end_of_packets. read_keys_from_index must come before the first key
 * packet and moves that reading onto the container's index. Steps that read the file set a
 * deadline, which FFmpeg polls through interrupt_cb; a deadline of 0 means no limit.
 */
#include "native/frames/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string_view>

#include "native/frames/media_log.h"

namespace rovel::native {

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Read each time a step is armed, so a new value takes effect with the next step.
std::atomic<int64_t> timeout_ms{8000};

// An H.264 packet of NAL units each after its length in `n` bytes whose first picture slice
// is an IDR one.
bool idr_picture(const uint8_t* d, int size, int n) {
  for (int at = 0; n > 0 && at + n <= size;) {
    uint32_t len = 0;
    for (int i = 0; i < n; ++i) len = len << 8 | d[at + i];
    at += n;
    // A length of 0 or past the packet's end means the framing is not as expected; the check also
    // keeps at within size.
    if (len == 0 || len > static_cast<uint32_t>(size - at)) return false;
    const int type = d[at] & 0x1f;
    // Types 1 to 5 carry picture slices and the first one decides; others are stepped over. With
    // 4-byte lengths, a unit starting 0x67 is type 7 and skipped, and a following 0x65 is type 5,
    // so the answer is true.
    if (type >= 1 && type <= 5) return type == 5;
    at += static_cast<int>(len);
  }
  return false;
}

// A non-zero answer makes FFmpeg abandon the blocking call. timed_out_ lets the reader tell that
// apart from the end of the file.
int interrupt_cb(void* opaque) {
  auto* r = static_cast<VideoReader*>(opaque);
  if (r->deadline_ms != 0 && steady_ms() >= r->deadline_ms) {
    r->timed_out_ = true;
    return 1;
  }
  return 0;
}

}  // namespace

void set_decode_timeout_ms(int64_t ms) { timeout_ms.store(ms); }
int64_t decode_timeout_ms() { return timeout_ms.load(); }

VideoReader::~VideoReader() {
  av_packet_free(&pkt_);
  av_packet_free(&held_);
  // Closes only the reader's own decoder; a kept one belongs to the caller and stays open.
  own_.close();
  avformat_close_input(&fmt_);
}

void VideoReader::arm() { deadline_ms = steady_ms() + decode_timeout_ms(); }

bool VideoReader::open(const std::string& path, bool key_frames_only, int threads, bool probe,
                       VideoDecoder* kept) {
  path_ = path;
  install_media_log();
  MediaScope scope(path_);
  fmt_ = avformat_alloc_context();
  if (!fmt_) return false;
  // Set before the file is opened, so that the opening itself is under the deadline.
  fmt_->interrupt_callback.callback = interrupt_cb;
  fmt_->interrupt_callback.opaque = this;
  arm();
  if (avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr) < 0) {
    // avformat_open_input has already freed the context on failure; the destructor must not close
    // it again.
    fmt_ = nullptr;
    return false;
  }
  const AVCodec* codec = nullptr;
  if (!probe) {
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    const AVCodecParameters* par = stream_ >= 0 ? fmt_->streams[stream_]->codecpar : nullptr;
    // Falls back to probing when the container alone does not name a codec and a picture size.
    probe = !par || !codec || par->width <= 0 || par->height <= 0;
  }
  if (probe) {
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return false;
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  }
  if (stream_ < 0 || !codec) return false;
  for (unsigned i = 0; i < fmt_->nb_streams; ++i)
    fmt_->streams[i]->discard = static_cast<int>(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
  if (kept) {
    dec_ = kept;
    if (!kept->reuse_or_open(path, par, threads, key_frames_only)) return false;
  } else {
    own_.set_source(path);
    if (!own_.open(par, threads, key_frames_only)) return false;
  }
  pkt_ = av_packet_alloc();
  held_ = av_packet_alloc();
  // Clears the limit so that time the caller spends between steps is not counted.
  deadline_ms = 0;
  return pkt_ && held_ && width() > 0 && height() > 0;
}

int VideoReader::width() const { return dec_->width(); }
int VideoReader::height() const { return dec_->height(); }
bool VideoReader::bt601() const { return dec_->bt601(); }
bool VideoReader::full_range() const { return dec_->full_range(); }

bool VideoReader::seek(int64_t t100ns) {
  MediaScope scope(path_);
  if (!fmt_ || !dec_->is_open()) return false;
  AVStream* st = fmt_->streams[stream_];
  // One second, 10000000 units, becomes 90000 in a stream with a time base of 1/90000.
  int64_t ts = av_rescale_q(t100ns, AVRational{1, 10000000}, st->time_base);
  arm();
  // Lands on a key frame at or before the time, so the next frames may be earlier than the one
  // asked for.
  int r = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  deadline_ms = 0;
  if (r < 0) return false;
  // Frames from the old position are dropped, and a reader that had reached the end can read
  // again.
  dec_->flush();
  draining_ = false;
  return true;
}

int64_t VideoReader::to_100ns(int64_t ts) const {
  return ts == AV_NOPTS_VALUE
             ? 0
             : av_rescale_q(ts, fmt_->streams[stream_]->time_base, AVRational{1, 10000000});
}

// Takes a ready frame first and reads a packet only when the decoder asks for input, so frames
// held back come out in turn. The view describes the decoder's current frame.
bool VideoReader::next(YuvView& view, int64_t& t100ns) {
  MediaScope scope(path_);
  if (!fmt_ || !dec_->is_open()) return false;
  arm();
  for (;;) {
    int r = dec_->receive();
    if (r == 0) {
      int64_t pts = dec_->frame()->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = dec_->frame()->pts;
      t100ns = to_100ns(pts);
      deadline_ms = 0;
      return dec_->view(view);
    }
    // EAGAIN asks for more input; once draining there is none, so it ends the reading like an
    // error does.
    if (r != AVERROR(EAGAIN) || draining_) break;
    // Decoding does not pass through the interrupt callback, so the deadline is checked here too.
    if (timed_out_ || steady_ms() >= deadline_ms) {
      timed_out_ = true;
      break;
    }
    r = av_read_frame(fmt_, pkt_);
    if (r < 0) {
      if (timed_out_) break;
      // A failed read that is not a timeout counts as the end: the empty packet makes the decoder
      // release its remaining frames over the next rounds.
      draining_ = true;
      dec_->send(nullptr);
      continue;
    }
    if (pkt_->stream_index == stream_) dec_->send(pkt_);
    av_packet_unref(pkt_);
  }
  deadline_ms = 0;
  return false;
}

bool VideoReader::read_keys_from_index() {
  if (!fmt_ || !dec_->is_open() || keys_read_ != 0 || !fmt_->iformat || !fmt_->pb) return false;
  if (std::string_view(fmt_->iformat->name).substr(0, 3) != "mov") return false;
  AVStream* st = fmt_->streams[stream_];
  const int n = avformat_index_get_entries_count(st);
  if (n <= 0) return false;
  // The buffers are sized once for the largest key sample.
  int largest = 0;
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (e && (e->flags & AVINDEX_KEYFRAME)) largest = std::max(largest, e->size);
  }
  if (!dec_->pooled_packet(pkt_, largest)) return false;
  av_packet_unref(pkt_);
  // From here on a value of 0 or more sends next_key_packet to the index.
  next_entry_ = 0;
  int extra = 0;
  const uint8_t* ex = dec_->extradata(extra);
  // In this configuration record the low two bits of byte 4 hold the length size less one: 0xff
  // gives 4.
  if (dec_->h264() && ex && extra >= 7 && ex[0] == 1) nal_length_size_ = (ex[4] & 3) + 1;
  return true;
}

// What the demuxer gives for the entry (mov_read_packet): its bytes at its position, its time
// as decode and presentation time, its key flag, and the discard flag an edit list set.
bool VideoReader::next_indexed_key(int64_t& pts100ns) {
  AVStream* st = fmt_->streams[stream_];
  const int n = avformat_index_get_entries_count(st);
  arm();
  for (; next_entry_ < n; ++next_entry_) {
    if (timed_out_ || steady_ms() >= deadline_ms) {
      timed_out_ = true;
      break;
    }
    const AVIndexEntry* e = avformat_index_get_entry(st, next_entry_);
    if (!e || !(e->flags & AVINDEX_KEYFRAME) || (e->flags & AVINDEX_DISCARD_FRAME)) continue;
    if (avio_seek(fmt_->pb, e->pos, SEEK_SET) != e->pos || !dec_->pooled_packet(pkt_, e->size))
      break;
    // A sample the file ends inside gives the bytes there are, as the demuxer's read does.
    const int got = e->size > 0 ? avio_read(fmt_->pb, pkt_->data, e->size) : 0;
    if (got < 0 || (got == 0 && e->size > 0)) break;
    pkt_->size = got;
    // FFmpeg's decoders may read a little past the data, so the padding after the bytes really
    // read must be zero.
    std::memset(pkt_->data + got, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    key_idr_ = idr_picture(pkt_->data, got, nal_length_size_);
    // One key packet that is not IDR turns this off for good, and with it push_out.
    all_idr_ = all_idr_ && key_idr_;
    pkt_->pts = pkt_->dts = e->timestamp;
    pkt_->pos = e->pos;
    pkt_->flags = AV_PKT_FLAG_KEY;
    pkt_->stream_index = stream_;
    ++next_entry_;
    ++keys_read_;
    pts100ns = to_100ns(e->timestamp);
    deadline_ms = 0;
    return true;
  }
  // Errors and timeouts also end here, so later calls find no entries left.
  next_entry_ = n;
  av_packet_unref(pkt_);
  deadline_ms = 0;
  return false;
}

// Each call first moves the read packet into the held place, even when it then returns false, so
// the last key packet can still be decoded after the end.
bool VideoReader::next_key_packet(int64_t& pts100ns) {
  MediaScope scope(path_);
  if (!fmt_ || !dec_->is_open()) return false;
  // Moving overwrites the target, so its old data must be released first.
  av_packet_unref(held_);
  av_packet_move_ref(held_, pkt_);
  held_idr_ = key_idr_;
  key_idr_ = false;
  if (next_entry_ >= 0) return next_indexed_key(pts100ns);
  AVStream* st = fmt_->streams[stream_];
  arm();
  for (;;) {
    if (timed_out_ || steady_ms() >= deadline_ms) {
      timed_out_ = true;
      break;
    }
    if (av_read_frame(fmt_, pkt_) < 0) break;
    if (pkt_->stream_index != stream_) {
      av_packet_unref(pkt_);
      continue;
    }
    // Packets between key frames are examined as well, since differing times show that the stream
    // is reordered.
    reordered_ = reordered_ || pkt_->pts != pkt_->dts;
    if (!(pkt_->flags & AV_PKT_FLAG_KEY) || (pkt_->flags & AV_PKT_FLAG_DISCARD)) {
      av_packet_unref(pkt_);
      continue;
    }
    // Once a whole group of pictures showed no reordering, the demuxer may skip the data of
    // the packets between key frames. It is not asked to for a reordered stream: it would give
    // the key packets the composition offsets of the samples it skipped.
    if (++keys_read_ == 2 && !reordered_) st->discard = AVDISCARD_NONKEY;
    pts100ns = to_100ns(pkt_->pts == AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts);
    deadline_ms = 0;
    return true;
  }
  av_packet_unref(pkt_);
  deadline_ms = 0;
  return false;
}

// sent_ counts only packets the decoder accepted; push_out and end_of_packets compare it with
// received_. The held packet is released either way.
void VideoReader::decode_held_packet() {
  MediaScope scope(path_);
  // An IDR picture needs no flush of a decoder the last file left emptied.
  if (dec_->is_open() && held_->size > 0 && dec_->send(held_, next_entry_ >= 0 && held_idr_) == 0)
    ++sent_;
  av_packet_unref(held_);
}

bool VideoReader::push_out() {
  MediaScope scope(path_);
  // At most one frame a decoder thread; a decoder that reorders holds frames back for that.
  if (dec_ == &own_ || !dec_->is_open() || draining_ || next_entry_ < 0 || !all_idr_ ||
      nal_length_size_ == 0 || !dec_->h264() || dec_->reorder_depth() != 0 || received_ >= sent_ ||
      pushes_ >= 4)
    return false;
  // An access unit delimiter alone: a packet the decoder takes without making a picture.
  uint8_t aud[6] = {};
  // With 4-byte lengths the packet is 00 00 00 02 09 f0: a length of 2, the delimiter's type 9 and
  // its one payload byte.
  aud[nal_length_size_ - 1] = 2;
  aud[nal_length_size_] = 9;
  aud[nal_length_size_ + 1] = 0xf0;
  if (dec_->send(aud, static_cast<size_t>(nal_length_size_) + 2, 0, false) != 0) return false;
  ++pushes_;
  return true;
}

void VideoReader::end_of_packets() {
  MediaScope scope(path_);
  if (!dec_->is_open() || draining_) return;
  // All frames are out, so the decoder can skip the draining that would force a flush before its
  // next file.
  if (pushes_ > 0 && received_ == sent_ && dec_->reorder_depth() == 0) {
    dec_->mark_emptied();
    return;
  }
  dec_->send(nullptr);
  draining_ = true;
}

// Reads nothing from the file and sets no deadline. The frame counts as received even when no view
// of it can be made, because it has left the decoder.
bool VideoReader::ready_frame(YuvView& view, int64_t& t100ns) {
  MediaScope scope(path_);
  if (!dec_->is_open() || dec_->receive() != 0) return false;
  ++received_;
  int64_t pts = dec_->frame()->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = dec_->frame()->pts;
  t100ns = to_100ns(pts);
  return dec_->view(view);
}

}  // namespace rovel::native
