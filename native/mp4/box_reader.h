#pragma once
// Reader of plain MP4 files: the movie box, every track's codec and its
// complete sample table. Media data is never read here.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rovel::native {

struct Mp4Box {
  std::string type;
  size_t start = 0;  // payload start
  size_t end = 0;
};

struct Mp4Sample {
  int64_t pts = 0;
  int64_t dts = 0;
  double offset = 0;
  int32_t size = 0;
  bool sync = false;
};

struct Mp4Track {
  std::string handler;
  std::string codec;
  int32_t timescale = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t shown_width = 0;
  int32_t shown_height = 0;
  std::vector<uint8_t> config;
  int32_t channels = 0;
  int32_t sample_rate = 0;
  std::vector<Mp4Sample> samples;
};

using Bytes = std::vector<uint8_t>;
using BoxRange = std::optional<std::pair<size_t, size_t>>;

std::vector<Mp4Track> mp4_tracks(const std::string& path);
std::string probe_video_codec(const std::string& path);
std::string codec_display_name(const std::string& codec);
std::optional<Bytes> read_moov_box(const std::string& path);
std::vector<Mp4Box> mp4_boxes(const Bytes& b, size_t start, size_t end);
BoxRange mp4_find_box(const Bytes& b, size_t start, size_t end,
                      std::initializer_list<const char*> path);
// file_size bounds sample counts that carry no per-sample bytes, and a sample that does not
// lie inside it is left out; -1 when unknown.
std::optional<Mp4Track> mp4_track(const Bytes& moov, size_t start, size_t end,
                                  uint32_t movie_timescale, double file_size = -1);
std::vector<Mp4Track> mp4_tracks_of_moov(const Bytes& moov, double file_size);
Bytes esds_decoder_config(const Bytes& b, size_t start, size_t end);

// Largest movie box read; larger ones are refused rather than allocated.
constexpr int64_t kMaxMoovBytes = 256 << 20;

}  // namespace rovel::native
