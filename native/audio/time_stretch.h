#pragma once
// Waveform-similarity overlap-add stretcher for player sound at rates 0.25 to 8:
// the length changes by 1 / rate, the pitch stays.
#include <cstdint>
#include <vector>

namespace rovel::native {

int32_t time_stretcher_create(double rate);
std::vector<uint8_t> time_stretch(int32_t id, const std::vector<uint8_t>& pcm, int64_t offset,
                                  bool flush);
double time_stretcher_latency(int32_t id);
void time_stretcher_free(int32_t id);
double time_stretcher_rate(int32_t id);

}  // namespace rovel::native
