/*
 * Turns AAC packets into interleaved stereo at 48 kHz, as 16-bit little-endian bytes. Callers hold
 * an integer id from aac_decoder_create, and the table maps it to the codec context, its reusable
 * packet and frame, and the resampler state. Each feed sends one packet, then drains the frames
 * that are ready through sample conversion and resampling into the returned bytes. The resampler
 * state lasts between feeds so that packets join smoothly; a reset is for a jump in the stream.
 */
#include "native/audio/aac_decoder.h"
#include "native/common/id_slots.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <memory>

namespace rovel::native {
namespace {

struct AacDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  uint32_t rate = 0;
  uint32_t channels = 0;
  Resampler48k resampler;
  std::vector<int16_t> pcm;

  // The FFmpeg free functions accept null, so this also cleans up after a create that failed
  // halfway.
  ~AacDecoder() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
};

IdSlots<AacDecoder>& table() {
  static IdSlots<AacDecoder> t;
  return t;
}

AacDecoder* find(int32_t id) { return table().find(id); }

void append16(Bytes& out, int16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xff));
  out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xff));
}

int16_t to16(float v) {
  // Full scale is 32768: 0.5 gives 16384, while 1.0 would give 32768 and is held at 32767.
  float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrintf(s));
}

// Collects the decoder's pending output into 16-bit frames, then resamples.
void aac_decoder_drain(AacDecoder& d, Bytes& out) {
  // Ends when the decoder has no more output or reports an error; the bound of 64 keeps one call
  // finite.
  for (int pass = 0; pass < 64; ++pass) {
    if (avcodec_receive_frame(d.ctx, d.frame) != 0) return;
    AVFrame* f = d.frame;
    int ch = f->ch_layout.nb_channels;
    if (ch < 1) continue;
    size_t n = static_cast<size_t>(f->nb_samples);
    d.pcm.resize(n * static_cast<size_t>(ch));
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < ch; ++c) {
        float v = 0;
        // Planar formats keep a plane for each channel; packed ones interleave all channels in
        // plane 0. A format not listed comes out as silence of the same length.
        switch (f->format) {
          case AV_SAMPLE_FMT_FLTP:
            v = reinterpret_cast<const float*>(f->extended_data[c])[i];
            break;
          case AV_SAMPLE_FMT_FLT:
            v = reinterpret_cast<const float*>(f->extended_data[0])[i * ch + c];
            break;
          case AV_SAMPLE_FMT_S16P:
            v = reinterpret_cast<const int16_t*>(f->extended_data[c])[i] / 32768.0f;
            break;
          case AV_SAMPLE_FMT_S16:
            v = reinterpret_cast<const int16_t*>(f->extended_data[0])[i * ch + c] / 32768.0f;
            break;
          default:
            break;
        }
        d.pcm[i * ch + c] = to16(v);
      }
    // Falls back to the rate given at creation, which is not zero; a rate of 0 would keep the loop
    // in resample_48k from ending.
    uint32_t rate = f->sample_rate > 0 ? static_cast<uint32_t>(f->sample_rate) : d.rate;
    resample_48k(d.resampler, rate, d.pcm.data(), n, static_cast<uint32_t>(ch), out);
    av_frame_unref(f);
  }
}

}  // namespace

void resample_48k(Resampler48k& r, uint32_t rate, const int16_t* frames, size_t count,
                  uint32_t channels, Bytes& out) {
  for (size_t i = 0; i < count; ++i) {
    int16_t l = frames[i * channels];
    // Mono is doubled to both sides; of more than two channels only the first two are used.
    int16_t rr = channels > 1 ? frames[i * channels + 1] : l;
    if (rate == 48000) {
      append16(out, l);
      append16(out, rr);
      continue;
    }
    if (r.primed) {
      // The phase is the place between the previous and the current input frame. At 24000 the step
      // is 0.5, so each pair yields outputs at 0 and 0.5; at 96000 it is 2, so every second pair
      // yields none.
      double step = rate / 48000.0;
      while (r.phase < 1) {
        append16(out, static_cast<int16_t>(r.prev_l + (l - r.prev_l) * r.phase));
        append16(out, static_cast<int16_t>(r.prev_r + (rr - r.prev_r) * r.phase));
        r.phase += step;
      }
      r.phase -= 1;
    }
    // The first frame only fills the previous sample, as there is nothing to interpolate from yet.
    r.primed = true;
    r.prev_l = l;
    r.prev_r = rr;
  }
}

int32_t aac_decoder_create(const Bytes& config, uint32_t sample_rate, uint32_t channels) {
  if (config.empty() || sample_rate == 0 || channels == 0) return 0;
  const AVCodec* codec = avcodec_find_decoder_by_name("aac");
  if (!codec) return 0;
  auto d = std::make_unique<AacDecoder>();
  d->ctx = avcodec_alloc_context3(codec);
  d->pkt = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->ctx || !d->pkt || !d->frame) return 0;
  // The context owns this buffer and frees it, so it must come from FFmpeg's allocator; the zeroed
  // padding is there because its bit readers may read past the end.
  d->ctx->extradata =
      static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!d->ctx->extradata) return 0;
  std::memcpy(d->ctx->extradata, config.data(), config.size());
  d->ctx->extradata_size = static_cast<int>(config.size());
  d->ctx->sample_rate = static_cast<int>(sample_rate);
  av_channel_layout_default(&d->ctx->ch_layout, static_cast<int>(channels));
  if (avcodec_open2(d->ctx, codec, nullptr) < 0) return 0;
  d->rate = sample_rate;
  d->channels = channels;
  return table().add(std::move(d));
}

Bytes aac_decoder_feed(int32_t id, const Bytes& packet) {
  Bytes out;
  AacDecoder* d = find(id);
  if (!d || packet.empty()) return out;
  if (av_new_packet(d->pkt, static_cast<int>(packet.size())) < 0) return out;
  std::memcpy(d->pkt->data, packet.data(), packet.size());
  int r = avcodec_send_packet(d->ctx, d->pkt);
  // The decoder takes no input until its output is read. The packet was not consumed, so it is
  // sent again after a drain.
  if (r == AVERROR(EAGAIN)) {
    aac_decoder_drain(*d, out);
    r = avcodec_send_packet(d->ctx, d->pkt);
  }
  av_packet_unref(d->pkt);
  if (r == 0) aac_decoder_drain(*d, out);
  return out;
}

void aac_decoder_reset(int32_t id) {
  if (AacDecoder* d = find(id)) {
    avcodec_flush_buffers(d->ctx);
    d->resampler.phase = 0;
    // Keeps the first frame after the jump from being blended with the last one before it.
    d->resampler.primed = false;
  }
}

void aac_decoder_close(int32_t id) { table().free(id); }

void close_all_aac_decoders() { table().clear(); }

}  // namespace rovel::native
