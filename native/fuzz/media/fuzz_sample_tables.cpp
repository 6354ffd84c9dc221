// Whole tracks built from an arbitrary movie box payload.
#include <cstddef>
#include <cstdint>

#include "native/mp4/box_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rovel::native;
  Bytes moov(data, data + size);
  size_t samples = 0;
  for (const Mp4Track& t : mp4_tracks_of_moov(moov, static_cast<double>(size) * 16))
    samples += t.samples.size();
  return samples > (size_t(1) << 40) ? 1 : 0;
}
