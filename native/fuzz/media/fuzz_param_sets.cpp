// Sequence parameter sets and configuration records; the first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "native/mp4/stream_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rovel::native;
  if (size < 1) return 0;
  // The readers get what follows the selector byte, so a one-byte input hands them an empty
  // buffer.
  std::vector<uint8_t> rest(data + 1, data + size);
  // The low two bits choose the reader: 0 and 4 take the first case, 3 and 7 the default.
  switch (data[0] & 3) {
    case 0:
      parse_h264_sps(rest.data(), rest.size());
      break;
    case 1:
      parse_h265_sps(rest.data(), rest.size());
      break;
    case 2:
      detect_codec_config("avc1", rest);
      break;
    default:
      detect_codec_config("hvc1", rest);
      break;
  }
  return 0;
}
