#pragma once
// Reads animated GIF clips: their size, frame delays and any frame composed over the ones
// before it, handed out as the bytes of a 32-bit top-down BMP. One file stays open at a time,
// with snapshots of the composed picture so that going back does not start from frame 0.
// Runs on the window's thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rovel::native {

struct GifFrameInfo {
  std::int32_t left{0}, top{0}, width{0}, height{0};
  std::int32_t delay_ms{100};
  std::int32_t disposal{0};
};

// The most pixels a GIF's screen may have, and the memory the snapshots may take.
inline constexpr std::int64_t kGifMostPixels = 16777216;
inline constexpr std::int64_t kGifSnapshotBytes = 268435456;
// A scaled-down frame (a tile) of a screen whose canvas would take more than this is composed
// band by band, never as a whole canvas.
inline constexpr std::int64_t kGifTileCanvasBytes = 16777216;

struct GifFrames {
  std::string path;
  std::int32_t screen_width{0}, screen_height{0};
  std::vector<GifFrameInfo> frames;
  // Each frame's colour indices over its rectangle (clipped to the screen), and its colours
  // as BGRA with the transparent index at alpha 0.
  std::vector<std::vector<std::uint8_t>> indices;
  std::vector<std::vector<std::uint32_t>> palettes;
  std::vector<std::uint32_t> canvas;
  std::int32_t next_frame{0};
  std::int32_t snapshot_every{16};
  std::map<std::int32_t, std::vector<std::uint32_t>> snapshots;
  // The file ended or broke before its trailer: the frames read so far are shown.
  bool truncated{false};
  // Frames drawn so far, for the tests of the seek cost.
  std::int64_t draws{0};

  bool compose(std::int32_t index, std::vector<std::uint32_t>& picture);
  // Brings the canvas to the frames before `index` (from the nearest snapshot when going back).
  bool advance(std::int32_t index);
  bool draw_frame(std::int32_t index, std::vector<std::uint32_t>& picture);
};

// The open file for this path, opened when needed; none when it cannot be read.
GifFrames* open_gif_frames(const std::string& path);
// "width height delay delay ..."; empty when the file cannot be opened.
std::string gif_info(const std::string& path);
// BMP bytes of frame `index`, scaled down to `max_width` when that is above 0 and below the
// width; empty on any failure.
std::vector<std::uint8_t> gif_frame_pixels(const std::string& path, std::int32_t index,
                                           std::int32_t max_width);
void close_gif_frames(const std::string& path);
// Whether the open file of this path ended early (its frames are the ones read so far).
bool gif_truncated(const std::string& path);
std::vector<std::uint8_t> bmp_from_pixels(std::vector<std::uint32_t> pixels, std::int32_t width,
                                          std::int32_t height, std::int32_t max_width);

}  // namespace rovel::native
