#pragma once
// Animated GIF89a writer: each frame is the rectangle that changed, unchanged
// pixels transparent, a median-cut local palette, ordered dithering only in
// smooth blocks and LZW data. A frame is held until its delay is known.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rovel::native {

struct ColorBucket {
  uint32_t sum_r = 0, sum_g = 0, sum_b = 0, count = 0;
  uint32_t key = 0;
};

struct ColorBox {
  uint32_t first = 0, end = 0;
  uint64_t pixels = 0, score = 0;
};

class GifWriter {
 public:
  GifWriter() = default;
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Creates the file (empty path: in memory, only counting bytes). False when
  // the file cannot be made; error() then holds the result code.
  bool start(const std::string& path, int32_t width, int32_t height);
  // pixels: height rows of width BGRA pixels, row_pitch bytes apart; time in 100 ns.
  int32_t add_frame(const uint8_t* pixels, int32_t row_pitch, int64_t time);
  int32_t finish(int64_t end_time);

  int32_t error() const { return error_; }
  uint64_t first_frame_bytes = 0;
  uint64_t later_frame_bytes = 0;
  uint64_t frames_written = 0;

 private:
  void commit_pending(int64_t time);
  void encode_rect(int x, int y, int w, int h);
  void median_cut(uint32_t limit, std::vector<uint32_t>& palette);
  void box_stats(ColorBox& box) const;
  bool block_wants_dither(int x0, int y0, int bw, int bh) const;
  int nearest_cached(uint32_t color, const std::vector<uint32_t>& palette);
  void lzw(const uint8_t* idx, size_t n, int min_code);
  int32_t flush();
  bool unchanged(size_t at) const;

  int fd_ = -1;
  bool in_memory_ = true;
  int32_t error_ = 0;
  int32_t width_ = 0, height_ = 0;
  bool has_previous_ = false;
  std::vector<uint32_t> canvas_, current_;
  std::vector<uint8_t> changed_;  // per pixel of `current_`: differs from `canvas_` by more than 3
  std::vector<int32_t> bucket_of_key_, index_cache_;
  std::vector<uint32_t> cached_keys_;
  std::vector<uint8_t> block_dither_;
  std::vector<ColorBucket> buckets_;
  std::vector<uint8_t> indices_;
  std::vector<int32_t> hash_keys_;
  std::vector<int16_t> hash_codes_;
  std::vector<uint8_t> out_bytes_, pending_;
  int64_t pending_time_ = 0;
  int32_t pending_transparent_ = -1;
  bool has_pending_ = false;
};

}  // namespace rovel::native
