#pragma once
// AAC packets of a segment's sound track decoded to 48 kHz 16-bit stereo.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rovel::native {

using Bytes = std::vector<uint8_t>;

int32_t aac_decoder_create(const Bytes& config, uint32_t sample_rate, uint32_t channels);
Bytes aac_decoder_feed(int32_t id, const Bytes& packet);
void aac_decoder_reset(int32_t id);
void aac_decoder_close(int32_t id);
void close_all_aac_decoders();

// Linear-interpolation resampler state, one per decoder.
struct Resampler48k {
  double phase = 0;
  int16_t prev_l = 0, prev_r = 0;
  bool primed = false;
};
// Appends frames (interleaved, `channels` per frame) converted to 48 kHz stereo.
void resample_48k(Resampler48k& r, uint32_t rate, const int16_t* frames, size_t count,
                  uint32_t channels, Bytes& out);

}  // namespace rovel::native
