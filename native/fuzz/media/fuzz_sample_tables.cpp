// Whole tracks built from an arbitrary movie box payload; every sample reported must lie
// inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "native/mp4/box_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rovel::native;
  Bytes moov(data, data + size);
  const double file_size = static_cast<double>(size) * 16;
  size_t samples = 0;
  for (const Mp4Track& t : mp4_tracks_of_moov(moov, file_size)) {
    samples += t.samples.size();
    for (const Mp4Sample& s : t.samples)
      if (s.size < 0 || s.offset < 0 || s.offset + s.size > file_size) std::abort();
  }
  return samples > (size_t(1) << 40) ? 1 : 0;
}
