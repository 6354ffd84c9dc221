// Displayed sizes from sequence parameter sets.
#include <gtest/gtest.h>

#include "native/mp4/stream_headers.h"

using namespace rovel::native;

namespace {

// Builds parameter sets bit by bit, highest bit first. It adds no emulation prevention bytes, so a
// header built with it must not contain 0, 0, 3 as payload.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int bit = 0;
  // Writes the low n bits of v; n = 0 writes nothing. A zero byte is appended whenever the
  // position reaches a byte boundary, so unused bits at the end stay zero.
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit % 8));
      ++bit;
    }
  }
  // Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For v = 3, x
  // is 4 and n is 2, giving 00100.
  void ue(uint32_t v) {
    uint64_t x = uint64_t(v) + 1;
    int n = 0;
    while ((x >> (n + 1)) != 0) ++n;
    put(0, n);
    put(uint32_t(x), n + 1);
  }
  // Signed values alternate onto unsigned codes: 3 becomes 5, -2 becomes 4, and 0 stays 0.
  void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
  std::vector<uint8_t> done() {
    put(1, 1);  // stop bit
    return bytes;
  }
};

// Sizes are passed in coded units: w_mbs in 16-pixel macroblocks, h_units in map units. The chroma
// and scaling arguments are written only for profile 100; at other profiles they have no effect.
// Eight scaling lists are written, which suits chroma formats below 3, as 4:4:4 carries twelve.
std::vector<uint8_t> h264_sps(int profile, uint32_t chroma, bool scaling, uint32_t w_mbs,
                              uint32_t h_units, bool frame_mbs_only, uint32_t crop_bottom) {
  BitWriter w;
  w.put(0x67, 8);
  w.put(uint32_t(profile), 8);
  w.put(0, 16);
  w.ue(0);
  if (profile == 100) {
    w.ue(chroma);
    if (chroma == 3) w.put(0, 1);
    w.ue(0);
    w.ue(0);
    w.put(0, 1);
    w.put(scaling, 1);
    if (scaling)
      for (int i = 0; i < 8; ++i) {
        w.put(1, 1);
        // The first delta moves the scale from 8 to 11 and the zeros hold it there. The scale
        // never reaches 0, which would end the list early, so a parser must consume all 16 or 64
        // deltas.
        for (int k = 0; k < (i < 6 ? 16 : 64); ++k) w.se(k == 0 ? 3 : 0);
      }
  }
  w.ue(0);  // log2_max_frame_num_minus4
  w.ue(0);  // poc type
  w.ue(2);  // log2_max_poc_lsb
  w.ue(1);  // max refs
  w.put(0, 1);
  w.ue(w_mbs - 1);
  w.ue(h_units - 1);
  w.put(frame_mbs_only, 1);
  if (!frame_mbs_only) w.put(0, 1);
  w.put(1, 1);
  w.put(crop_bottom ? 1 : 0, 1);
  if (crop_bottom) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(crop_bottom);
  }
  w.put(0, 1);  // vui
  return w.done();
}

// Width and height are written directly in luma pixels, not as blocks minus one. The set ends
// after the cropping window, so a parser must get the size without needing later fields.
std::vector<uint8_t> h265_sps(uint32_t chroma, uint32_t pw, uint32_t ph, uint32_t bottom) {
  BitWriter w;
  w.put(0x4201, 16);
  w.put(0, 4);
  w.put(0, 3);  // no sub-layers
  w.put(1, 1);
  // The general profile, tier and level block, 88 + 8 bits, which the parser has to skip.
  for (int i = 0; i < 96; ++i) w.put(0, 1);
  w.ue(0);
  w.ue(chroma);
  if (chroma == 3) w.put(0, 1);
  w.ue(pw);
  w.ue(ph);
  w.put(bottom ? 1 : 0, 1);
  if (bottom) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(bottom);
  }
  return w.done();
}

}  // namespace

TEST(StreamHeaders, EmulationPrevention) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0, 0, 3, 1}, {0, 0, 1}},
      {{0, 0, 0, 3}, {0, 0, 0}},
      {{0, 3}, {0, 3}},
      {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}},
  };
  // A 3 is dropped only after two zeros, even as the last byte, and the count of zeros starts
  // again after each drop, as the last case shows.
  for (const Case& c : cases) EXPECT_EQ(rbsp_reader(c.in.data(), c.in.size()).bytes, c.out);
}

TEST(StreamHeaders, H264Sizes) {
  struct Case {
    int profile;
    uint32_t chroma;
    bool scaling;
    uint32_t w, h;
    bool frame_only;
    uint32_t crop;
    int ew, eh;
  } cases[] = {
      {77, 1, false, 120, 68, true, 4, 1920, 1080},
      {100, 1, false, 120, 68, true, 4, 1920, 1080},
      {100, 1, true, 120, 68, true, 4, 1920, 1080},
      {77, 1, false, 120, 34, false, 2, 1920,
       1080},  // field coding doubles map units and crop unit
      {100, 3, false, 10, 10, true, 4, 160, 156},
  };
  // In the first case 68 * 16 = 1088 rows lose 4 * 2 = 8, leaving 1080. Field coding gives 34 * 2
  // * 16 = 1088 minus 2 * 4. In 4:4:4 the crop unit is one row, so 160 - 4 = 156.
  for (const Case& c : cases) {
    auto sps = h264_sps(c.profile, c.chroma, c.scaling, c.w, c.h, c.frame_only, c.crop);
    ShownSize s = parse_h264_sps(sps.data(), sps.size());
    ASSERT_TRUE(s) << c.profile;
    EXPECT_EQ(s->first, c.ew);
    EXPECT_EQ(s->second, c.eh);
  }
  auto sps = h264_sps(77, 1, false, 120, 68, true, 4);
  // Six bytes end inside the width code, after its six leading zeros.
  EXPECT_FALSE(parse_h264_sps(sps.data(), 6));  // cut short
  std::vector<uint8_t> zeros(16, 0);
  zeros[0] = 0x67;
  zeros[1] = 77;
  EXPECT_FALSE(parse_h264_sps(zeros.data(), zeros.size()));  // 31+ leading zeros
}

TEST(StreamHeaders, H265SizesAndRecords) {
  auto sps = h265_sps(1, 1920, 1088, 4);
  ShownSize s = parse_h265_sps(sps.data(), sps.size());
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, std::make_pair(1920, 1080));
  // Without chroma subsampling the crop counts single rows: 1088 - 4 = 1084, against 1088 - 8 =
  // 1080 above.
  sps = h265_sps(3, 1920, 1088, 4);
  EXPECT_EQ(*parse_h265_sps(sps.data(), sps.size()), std::make_pair(1920, 1084));

  // hvcC with VPS and PPS arrays before the SPS array.
  std::vector<uint8_t> rec(22, 0);
  // Byte 22 holds the number of arrays. Each array follows as a type, a 16-bit unit count and a
  // 16-bit length before the unit itself.
  rec.push_back(3);
  auto array = [&](uint8_t type, const std::vector<uint8_t>& unit) {
    rec.push_back(type);
    rec.push_back(0);
    rec.push_back(1);
    rec.push_back(uint8_t(unit.size() >> 8));
    rec.push_back(uint8_t(unit.size()));
    rec.insert(rec.end(), unit.begin(), unit.end());
  };
  sps = h265_sps(1, 1920, 1088, 4);
  array(32, {1, 2, 3});
  array(34, {4, 5});
  array(33, sps);
  EXPECT_EQ(*detect_codec_config("hev1", rec), std::make_pair(1920, 1080));
  EXPECT_EQ(*detect_codec_config("hvc1", rec), std::make_pair(1920, 1080));
  // The SPS array comes third, so a count of 2 puts it out of reach though its bytes remain.
  rec[22] = 2;  // no SPS array
  EXPECT_FALSE(detect_codec_config("hvc1", rec));
  // The first unit occupies bytes 28 to 30, so 30 bytes cut off its last one. The count goes back
  // to 3 so that only the truncation can cause the failure.
  rec.resize(30);  // truncated unit
  rec[22] = 3;
  EXPECT_FALSE(detect_codec_config("hvc1", rec));

  auto avc = h264_sps(77, 1, false, 120, 68, true, 4);
  std::vector<uint8_t> avcc(8 + avc.size());
  const uint8_t head[8] = {1, 77, 0, 31, 0xff, 0xe1, uint8_t(avc.size() >> 8), uint8_t(avc.size())};
  std::copy(head, head + 8, avcc.begin());
  std::copy(avc.begin(), avc.end(), avcc.begin() + 8);
  EXPECT_EQ(*detect_codec_config("avc1", avcc), std::make_pair(1920, 1080));
  EXPECT_EQ(*detect_codec_config("avc3", avcc), std::make_pair(1920, 1080));
  // The low five bits hold the number of SPS units: 0xe1 means one, 0xe0 none.
  avcc[5] = 0xe0;
  EXPECT_FALSE(detect_codec_config("avc1", avcc));
  EXPECT_FALSE(detect_codec_config("av01", avcc));
}
