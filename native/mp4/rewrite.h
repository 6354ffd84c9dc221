#pragma once
// In-place corrections of saved clips before they get their final name.
#include <cstdint>
#include <string>

namespace rovel::native {

// Times of a lossless save in 100 ns units on the output's timeline.
struct FastSaveTimes {
  int64_t first_video = -1;
  int64_t first_sound = -1;
  int64_t start = 0;
  int64_t end = 0;
};

constexpr int32_t kRewriteFailed = static_cast<int32_t>(0x80004005u);

// "hev1" sample entries become "hvc1". 0 when the file is right afterwards
// (patched or nothing to patch), kRewriteFailed when it could not be read or written.
int32_t patch_hvc1(const std::string& path);

// The file being patched after an AV1 save; error holds the first failed
// write's result code (0 while none failed).
struct Mp4File {
  int fd = -1;
  int32_t width = 0, height = 0;
  int32_t error = 0;
};

// Writes the output size into the AV1 sample entry and into the maximum frame
// size of every sequence header (in "av1C" and at the head of each sync sample).
void fix_av1_mp4(Mp4File& file, uint64_t start, uint64_t end);

// New edit lists so playback covers exactly [start, end). 0 after a rewrite;
// 1 when nothing was rewritten and no pre-roll was written; kRewriteFailed when
// the file does not open, has no movie box or a movie time scale of 0, when
// writing failed, or when the clip still holds pre-roll that could not be cut.
int32_t fix_fast_save_mp4(const std::string& path, const FastSaveTimes& times);

}  // namespace rovel::native
