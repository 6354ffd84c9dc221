/*
 * Works out the displayed picture size from H.264 and H.265 sequence parameter sets.
 * detect_codec_config finds the first parameter set inside a codec configuration record and passes
 * it to the matching parser. The parsers strip the escape bytes, step through the fields in
 * bitstream order and subtract the cropping from the coded size. Reads past the end yield zeros
 * and are noticed through one overrun check before a size is returned.
 */
#include "native/mp4/stream_headers.h"

namespace rovel::native {
namespace {

// Cropping is counted in chroma samples: format 1 (4:2:0) halves both directions, 2 (4:2:2) only
// the width.
int sub_w(uint32_t chroma) { return (chroma == 1 || chroma == 2) ? 2 : 1; }
int sub_h(uint32_t chroma) { return chroma == 1 ? 2 : 1; }

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Reads a list only to move past it. Once next becomes 0 the remaining entries take no bits: last
// = 8 with a delta of -8 gives 256 % 256 = 0.
void skip_scaling_list(BitReader& r, int entries) {
  int last = 8, next = 8;
  for (int j = 0; j < entries; ++j) {
    if (next != 0) {
      int delta = r.se();
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
    if (r.overrun()) return;
  }
}

}  // namespace

// Drops the 3 that follows two zero bytes, so 00 00 03 01 becomes 00 00 01. Without this, later
// fields would be read from shifted positions.
BitReader rbsp_reader(const uint8_t* data, size_t size) {
  BitReader r;
  r.bytes.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    if (b == 3 && zeros >= 2) {
      zeros = 0;
      continue;
    }
    r.bytes.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return r;
}

uint32_t BitReader::bit() {
  int64_t byte = pos >> 3;
  uint32_t v = 0;
  if (pos >= 0 && byte < static_cast<int64_t>(bytes.size()))
    v = (bytes[static_cast<size_t>(byte)] >> (7 - (pos & 7))) & 1;
  // Advances even past the end, which is how overrun learns of it.
  ++pos;
  return v;
}

uint32_t BitReader::bits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | bit();
  return v;
}

// Exp-Golomb code: 00101 has two zeros, then a 1, then the bits 01, giving 1 + 3 = 4.
uint32_t BitReader::ue() {
  int zeros = 0;
  while (bit() == 0) {
    ++zeros;
    if (zeros >= 32) {
      bit();
      break;
    }
  }
  // Too long a run of zeros moves pos past the end, so the caller's overrun check rejects the
  // data.
  if (zeros >= 31) {
    pos = static_cast<int64_t>(bytes.size()) * 8 + 1;
    return 0;
  }
  return bits(zeros) + ((1u << zeros) - 1);
}

// Maps 1, 2, 3, 4 to 1, -1, 2, -2.
int32_t BitReader::se() {
  uint32_t k = ue();
  if (k & 1) return static_cast<int32_t>((k + 1) / 2);
  return -static_cast<int32_t>(k / 2);
}

ShownSize parse_h264_sps(const uint8_t* data, size_t size) {
  BitReader r = rbsp_reader(data, size);
  r.bits(8);
  uint32_t profile = r.bits(8);
  r.bits(16);
  r.ue();
  // Profiles outside the list below do not store a chroma format; 4:2:0 is implied.
  uint32_t chroma = 1;
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: {
      chroma = r.ue();
      if (chroma == 3) r.bit();
      r.ue();
      r.ue();
      r.bit();
      if (r.bit()) {
        int lists = chroma == 3 ? 12 : 8;
        for (int i = 0; i < lists && !r.overrun(); ++i)
          if (r.bit()) skip_scaling_list(r, i < 6 ? 16 : 64);
      }
      break;
    }
    default:
      break;
  }
  r.ue();
  uint32_t poc_type = r.ue();
  if (poc_type == 0) {
    r.ue();
  } else if (poc_type == 1) {
    r.bit();
    r.se();
    r.se();
    uint32_t n = r.ue();
    // The count comes from the stream, so the overrun test ends the loop on damaged data.
    for (uint32_t i = 0; i < n && !r.overrun(); ++i) r.se();
  }
  r.ue();
  r.bit();
  int64_t w_mbs = static_cast<int64_t>(r.ue()) + 1;
  int64_t h_units = static_cast<int64_t>(r.ue()) + 1;
  uint32_t frame_mbs_only = r.bit();
  if (!frame_mbs_only) r.bit();
  r.bit();
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.bit()) {
    left = r.ue();
    right = r.ue();
    top = r.ue();
    bottom = r.ue();
  }
  if (r.overrun()) return std::nullopt;
  int64_t across = chroma != 0 ? sub_w(chroma) : 1;
  // Field coding doubles the vertical unit. For 1080 lines: 68 units * 16 = 1088, and a bottom
  // crop of 4 with down = 2 removes 8.
  int64_t down = (2 - frame_mbs_only) * (chroma != 0 ? sub_h(chroma) : 1);
  int64_t w = w_mbs * 16 - across * (left + right);
  int64_t h = h_units * (2 - frame_mbs_only) * 16 - down * (top + bottom);
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
  return std::make_pair(static_cast<int32_t>(w), static_cast<int32_t>(h));
}

ShownSize parse_h265_sps(const uint8_t* data, size_t size) {
  BitReader r = rbsp_reader(data, size);
  r.bits(20);
  uint32_t n = r.bits(3);
  // Skips the nesting flag, 88 bits of general profile and 8 bits of level.
  r.pos += 97;
  bool profile_present[8] = {}, level_present[8] = {};
  for (uint32_t i = 0; i < n; ++i) {
    profile_present[i] = r.bit();
    level_present[i] = r.bit();
  }
  // Padding brings the flag pairs to 16 bits: n = 2 reads 4 bits and skips 12.
  if (n > 0) r.pos += 2 * (8 - n);
  for (uint32_t i = 0; i < n; ++i) {
    if (profile_present[i]) r.pos += 88;
    if (level_present[i]) r.pos += 8;
  }
  r.ue();
  uint32_t chroma = r.ue();
  if (chroma == 3) r.bit();
  int64_t pw = r.ue();
  int64_t ph = r.ue();
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.bit()) {
    left = r.ue();
    right = r.ue();
    top = r.ue();
    bottom = r.ue();
  }
  if (r.overrun()) return std::nullopt;
  int64_t w = pw - sub_w(chroma) * (left + right);
  int64_t h = ph - sub_h(chroma) * (top + bottom);
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
  return std::make_pair(static_cast<int32_t>(w), static_cast<int32_t>(h));
}

// Every length is checked against the record before use. For H.265 the arrays start at byte 23 and
// type 33 is the sequence parameter set; for H.264 the first set has its length at byte 6 and its
// data at byte 8. Other codecs give nullopt.
ShownSize detect_codec_config(const std::string& codec, const std::vector<uint8_t>& c) {
  if (starts_with(codec, "hv") || starts_with(codec, "he")) {
    if (c.size() <= 22) return std::nullopt;
    size_t arrays = c[22];
    size_t at = 23;
    for (size_t a = 0; a < arrays; ++a) {
      if (at + 3 > c.size()) return std::nullopt;
      int type = c[at] & 0x3f;
      size_t count = (size_t(c[at + 1]) << 8) | c[at + 2];
      at += 3;
      for (size_t u = 0; u < count; ++u) {
        if (at + 2 > c.size()) return std::nullopt;
        size_t len = (size_t(c[at]) << 8) | c[at + 1];
        at += 2;
        if (at + len > c.size()) return std::nullopt;
        if (type == 33 && u == 0) return parse_h265_sps(c.data() + at, len);
        at += len;
      }
    }
    return std::nullopt;
  }
  if (starts_with(codec, "avc")) {
    if (c.size() <= 7 || (c[5] & 0x1f) == 0) return std::nullopt;
    size_t len = (size_t(c[6]) << 8) | c[7];
    if (8 + len > c.size()) return std::nullopt;
    return parse_h264_sps(c.data() + 8, len);
  }
  return std::nullopt;
}

}  // namespace rovel::native
