#pragma once
// Animated GIFs played by the framework: frames decoded on demand in our own decoder,
// composed on the logical screen and stored as stored-block PNGs under frame keys.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/types.h"

namespace ulra {

// Encoded picture bytes by key, as the image store holds them.
std::map<String, Bytes>& picture_bytes();

constexpr int64_t kGifPixelBudget = 16000000;
constexpr int64_t kGifFrameByteBudget = 67108864;
// A file with more frames plays its first ones: the frame tables stay bounded.
constexpr int32_t kGifMaxFrames = 4096;

struct GifDecoder {
  Bytes gif;
  int32_t width{0}, height{0};
  int32_t first_block{0};
  std::vector<int32_t> global_palette;
  std::vector<int32_t> local_palette = std::vector<int32_t>(256, 0);
  Bytes canvas;
  Bytes saved_canvas;
  int32_t next_block{0};
  int32_t frames_decoded{0};
  int32_t transparent{-1};
  int32_t disposal{0};
  int32_t previous_disposal{0};
  int32_t frame_x{0}, frame_y{0}, frame_w{0}, frame_h{0};
  std::vector<int32_t> prefix = std::vector<int32_t>(4096, -1);
  std::vector<int32_t> suffix = std::vector<int32_t>(4096, 0);
  std::vector<int32_t> first_byte = std::vector<int32_t>(4096, 0);
  std::vector<int32_t> stack = std::vector<int32_t>(4097, 0);
  // Rows in the order the last frame wrote them (for tests of interlacing).
  std::vector<int32_t> rows_written;

  GifDecoder(const Bytes& bytes, int32_t w, int32_t h, int32_t first);
  void restart();
  bool next_frame();

 private:
  void draw_image(int32_t p);
  uint8_t at(int64_t offset) const;
};

struct GifAnimation {
  String key;
  std::vector<String> frame_keys;
  std::vector<double> frame_ends;
  std::vector<uint8_t> held;
  int32_t unheld{0};
  std::optional<GifDecoder> decoder;
  Bytes gif;
  int32_t width{0}, height{0};
  int32_t first_block{0};
  int32_t last_drawn{-1};
  int32_t last_due{0};  // the frame due when it was last drawn
  std::vector<int32_t> frame_sizes;

  int32_t frame_at(double phase) const;
  void ensure_frame(int32_t i);
  void release_frame(int32_t i);
};

std::map<String, GifAnimation>& gif_animations();
int64_t gif_frame_bytes();

bool gif_within_budget(const String& key, const Bytes& bytes);
void gif_stop_animation(const String& key);
std::vector<double> gif_frame_delays(const Bytes& bytes, int32_t first_block);
// The drawing code notes each draw: the frame count and the frame due now.
void gif_note_drawn(const String& key, int32_t frame_count, int32_t due);
// The frame step's trim while the frame bytes are over budget.
void gif_trim_budget(int32_t frame_count);

}  // namespace ulra
