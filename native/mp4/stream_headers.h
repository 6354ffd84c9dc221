/*
 * Declares a bit reader and the parsers built on it, which return nullopt when no valid size can
 * be read.
 */
#pragma once
// Sequence parameter set readers that give the displayed picture size.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rovel::native {

struct BitReader {
  std::vector<uint8_t> bytes;
  // Position in bits; it may run past the end.
  int64_t pos = 0;

  uint32_t bit();
  uint32_t bits(int n);
  uint32_t ue();
  int32_t se();
  // Ending exactly at the last bit is not an overrun.
  bool overrun() const { return pos > static_cast<int64_t>(bytes.size()) * 8; }
};

using ShownSize = std::optional<std::pair<int32_t, int32_t>>;

BitReader rbsp_reader(const uint8_t* data, size_t size);
ShownSize parse_h264_sps(const uint8_t* data, size_t size);
ShownSize parse_h265_sps(const uint8_t* data, size_t size);
ShownSize detect_codec_config(const std::string& codec, const std::vector<uint8_t>& config);

}  // namespace rovel::native
