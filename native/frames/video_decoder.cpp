/*
 * Wraps one libavcodec decoder through its life: open, packets in, frames out, flush, close, and
 * reuse for another file with equal stream parameters. Both open calls and reuse_or_open leave a
 * context that send feeds and receive empties into a single frame, which Yuv420Views then shows as
 * 8-bit 4:2:0 planes, converting if it must. Two flags, emptied_ and unflushed_, carry a postponed
 * flush from reuse_or_open to the next send, which either performs it or drops it. The
 * process-wide counters are atomic because decoders may live on different threads.
 */
#include "native/frames/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstring>

namespace rovel::native {

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_opened{0};
std::atomic<int64_t> g_flushes{0};

// Equal lengths are checked first, and two empty blocks match without memcmp, whose pointers may
// be null when a stream has no extradata.
bool same_bytes(const uint8_t* a, int an, const uint8_t* b, int bn) {
  return an == bn && (an == 0 || std::memcmp(a, b, static_cast<size_t>(an)) == 0);
}

// Two descriptions of a video stream that a decoder opens alike.
bool same_stream(const AVCodecParameters* a, const AVCodecParameters* b) {
  return a->codec_type == b->codec_type && a->codec_id == b->codec_id &&
         a->codec_tag == b->codec_tag &&
         same_bytes(a->extradata, a->extradata_size, b->extradata, b->extradata_size) &&
         a->format == b->format && a->bits_per_coded_sample == b->bits_per_coded_sample &&
         a->bits_per_raw_sample == b->bits_per_raw_sample && a->profile == b->profile &&
         a->level == b->level && a->width == b->width && a->height == b->height &&
         a->sample_aspect_ratio.num == b->sample_aspect_ratio.num &&
         a->sample_aspect_ratio.den == b->sample_aspect_ratio.den &&
         a->field_order == b->field_order && a->color_range == b->color_range &&
         a->color_primaries == b->color_primaries && a->color_trc == b->color_trc &&
         a->color_space == b->color_space && a->chroma_location == b->chroma_location &&
         a->video_delay == b->video_delay;
}

}  // namespace

Yuv420Views::~Yuv420Views() {
  sws_freeContext(sws_);
  av_frame_free(&conv_);
}

// The three accepted formats are shown in place, so the view points into the caller's frame.
// Anything else is converted into conv_, which the next converted frame overwrites.
bool Yuv420Views::view(const AVFrame* f, YuvView& v) {
  if (!f || f->width <= 0 || f->height <= 0) return false;
  AVPixelFormat fmt = static_cast<AVPixelFormat>(f->format);
  if (fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P && fmt != AV_PIX_FMT_NV12) {
    // The converted frame is kept while the picture size stays the same and is made anew when
    // either side changes.
    if (!conv_ || conv_->width != f->width || conv_->height != f->height) {
      av_frame_free(&conv_);
      conv_ = av_frame_alloc();
      if (!conv_) return false;
      conv_->format = AV_PIX_FMT_YUV420P;
      conv_->width = f->width;
      conv_->height = f->height;
      if (av_frame_get_buffer(conv_, 32) < 0) {
        av_frame_free(&conv_);
        return false;
      }
    }
    // Returns the same scaler while sizes and formats are unchanged, otherwise frees it and makes
    // another, so the result must replace sws_. Source and target sizes are equal: only the pixel
    // format changes.
    sws_ = sws_getCachedContext(sws_, f->width, f->height, fmt, f->width, f->height,
                                AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    sws_scale(sws_, f->data, f->linesize, 0, f->height, conv_->data, conv_->linesize);
    f = conv_;
    fmt = AV_PIX_FMT_YUV420P;
  }
  v.y = f->data[0];
  v.y_pitch = f->linesize[0];
  v.u = f->data[1];
  v.c_pitch = f->linesize[1];
  // A null v is what tells YuvView that u holds interleaved CbCr. The planar formats give their
  // own Cr plane.
  v.v = fmt == AV_PIX_FMT_NV12 ? nullptr : f->data[2];
  v.width = f->width;
  v.height = f->height;
  return true;
}

bool VideoDecoder::open(const AVCodecParameters* par, int threads, bool key_frames_only) {
  close();
  const AVCodec* codec = par ? avcodec_find_decoder(par->codec_id) : nullptr;
  ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx_ || avcodec_parameters_to_context(ctx_, par) < 0) {
    open_error_ = AVERROR_DECODER_NOT_FOUND;
    close();
    return false;
  }
  // The context's opaque points at name_, a member of this object, so a later set_source changes
  // what the log lines say without touching the context.
  name_media_context(ctx_, &name_);
  ctx_->thread_count = threads;
  if (key_frames_only) ctx_->skip_frame = AVDISCARD_NONKEY;
  open_error_ = avcodec_open2(ctx_, codec, nullptr);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (open_error_ < 0 || !frame_ || !packet_) {
    close();
    return false;
  }
  g_live.fetch_add(1);
  g_opened.fetch_add(1);
  counted_ = true;
  // This copy is what reuse_or_open compares against. If it can't be made it stays null, and the
  // decoder still works but is opened anew for the next file.
  opened_for_ = avcodec_parameters_alloc();
  if (opened_for_ && avcodec_parameters_copy(opened_for_, par) < 0)
    avcodec_parameters_free(&opened_for_);
  threads_ = threads;
  key_frames_only_ = key_frames_only;
  return true;
}

bool VideoDecoder::reuse_or_open(const std::string& path, const AVCodecParameters* par, int threads,
                                 bool key_frames_only) {
  // Thread count and key-frame setting are compared too, because both were fixed in the context
  // when it was opened.
  if (ctx_ && opened_for_ && par && threads == threads_ && key_frames_only == key_frames_only_ &&
      same_stream(par, opened_for_)) {
    // The flush waits for the decoder's threads, so none reads the name while it changes.
    // An emptied decoder's threads are idle, past the packets that pushed its frames out.
    if (emptied_) {
      unflushed_ = true;
    } else {
      avcodec_flush_buffers(ctx_);
      g_flushes.fetch_add(1);
    }
    emptied_ = false;
    set_source(path);
    return true;
  }
  // Closing comes before the rename, since the old decoder's threads may read the name until the
  // context is freed.
  close();
  set_source(path);
  return open(par, threads, key_frames_only);
}

// Leaves opened_for_ null, so reuse_or_open never keeps a decoder made here. The given size is
// only set on the context before opening.
bool VideoDecoder::open(Codec kind, int width, int height, int threads) {
  close();
  const AVCodec* codec = kind == kH264   ? avcodec_find_decoder(AV_CODEC_ID_H264)
                         : kind == kH265 ? avcodec_find_decoder(AV_CODEC_ID_HEVC)
                                         : avcodec_find_decoder_by_name("libdav1d");
  // AV1 prefers libdav1d by name and falls back to whichever AV1 decoder the library finds first.
  if (!codec && kind == kAv1) codec = avcodec_find_decoder(AV_CODEC_ID_AV1);
  ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx_) {
    open_error_ = AVERROR_DECODER_NOT_FOUND;
    return false;
  }
  name_media_context(ctx_, &name_);
  ctx_->width = width;
  ctx_->height = height;
  ctx_->thread_count = threads;
  open_error_ = avcodec_open2(ctx_, codec, nullptr);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (open_error_ < 0 || !frame_ || !packet_) {
    if (open_error_ >= 0) open_error_ = AVERROR(ENOMEM);
    close();
    return false;
  }
  g_live.fetch_add(1);
  g_opened.fetch_add(1);
  counted_ = true;
  return true;
}

// Works on a decoder that is closed or only half opened: the free calls accept null and reset the
// pointers, and counted_ makes sure that only a completed open is taken off the live count, and
// only once.
void VideoDecoder::close() {
  emptied_ = unflushed_ = false;
  if (counted_) g_live.fetch_sub(1);
  counted_ = false;
  avcodec_free_context(&ctx_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_parameters_free(&opened_for_);
  // Buffers the decoder still holds go when it lets them go.
  av_buffer_pool_uninit(&packets_);
  packet_room_ = 0;
}

void VideoDecoder::skip_unreferenced(bool on) {
  if (ctx_) ctx_->skip_frame = on ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

int VideoDecoder::send(const AVPacket* packet, bool resets) {
  // A postponed flush is dropped only for a real packet that resets. A null packet flushes first
  // even with resets set, so draining never starts on the previous file's state.
  if (!resets || !packet) flush_if_unflushed();
  emptied_ = unflushed_ = false;
  return ctx_ ? avcodec_send_packet(ctx_, packet) : AVERROR(EINVAL);
}

int VideoDecoder::send(const uint8_t* data, size_t size, int64_t pts, bool key) {
  if (!ctx_) return AVERROR(EINVAL);
  flush_if_unflushed();
  emptied_ = false;
  av_packet_unref(packet_);
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) return AVERROR(ENOMEM);
  if (size) std::memcpy(packet_->data, data, size);
  packet_->pts = packet_->dts = pts;
  if (key) packet_->flags |= AV_PKT_FLAG_KEY;
  int r = avcodec_send_packet(ctx_, packet_);
  // packet_ still holds the sample here, which is what send_again sends. Calling this overload
  // again instead would unref it and copy the bytes anew.
  if (r == AVERROR(EAGAIN)) return r;  // the caller drains and sends the same packet again
  av_packet_unref(packet_);
  return r;
}

int VideoDecoder::send_again() {
  // An unreferenced packet has null data, so calling this with nothing kept gives EINVAL rather
  // than sending an empty packet, which would start draining.
  if (!ctx_ || !packet_->data) return AVERROR(EINVAL);
  int r = avcodec_send_packet(ctx_, packet_);
  if (r != AVERROR(EAGAIN)) av_packet_unref(packet_);
  return r;
}

bool VideoDecoder::pooled_packet(AVPacket* packet, int size) {
  av_packet_unref(packet);
  if (size < 0) return false;
  const size_t need = static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!packets_ || need > packet_room_) {
    av_buffer_pool_uninit(&packets_);
    // Rounded up, so that a slightly larger sample later does not make them all anew.
    packet_room_ = (need + 0xffff) & ~size_t{0xffff};
    packets_ = av_buffer_pool_init(packet_room_, nullptr);
    if (!packets_) {
      packet_room_ = 0;
      return false;
    }
  }
  packet->buf = av_buffer_pool_get(packets_);
  if (!packet->buf) return false;
  packet->data = packet->buf->data;
  packet->size = size;
  // A pooled buffer comes back with an older sample's bytes in it, and the decoder may read a
  // little past the end, so the padding is cleared each time.
  std::memset(packet->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return true;
}

// A closed decoder answers EOF, so a loop that takes frames until an error ends normally.
int VideoDecoder::receive() { return ctx_ ? avcodec_receive_frame(ctx_, frame_) : AVERROR_EOF; }

void VideoDecoder::flush() {
  if (ctx_) avcodec_flush_buffers(ctx_);
  g_flushes.fetch_add(1);
  emptied_ = unflushed_ = false;
}

bool VideoDecoder::h264() const { return ctx_ && ctx_->codec_id == AV_CODEC_ID_H264; }

int VideoDecoder::reorder_depth() const { return ctx_ ? ctx_->has_b_frames : 0; }

const uint8_t* VideoDecoder::extradata(int& size) const {
  size = ctx_ ? ctx_->extradata_size : 0;
  return ctx_ ? ctx_->extradata : nullptr;
}

int VideoDecoder::width() const { return ctx_ ? ctx_->width : 0; }
int VideoDecoder::height() const { return ctx_ ? ctx_->height : 0; }
// Any other colour space, an unspecified one included, gives false.
bool VideoDecoder::bt601() const {
  return ctx_ && (ctx_->colorspace == AVCOL_SPC_BT470BG || ctx_->colorspace == AVCOL_SPC_SMPTE170M);
}
bool VideoDecoder::full_range() const { return ctx_ && ctx_->color_range == AVCOL_RANGE_JPEG; }

int64_t VideoDecoder::live() { return g_live.load(); }
int64_t VideoDecoder::opened() { return g_opened.load(); }
int64_t VideoDecoder::flushes() { return g_flushes.load(); }

}  // namespace rovel::native
