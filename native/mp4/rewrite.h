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

// New edit lists so playback covers exactly [start, end). 0 after a rewrite;
// 1 when nothing was rewritten and no pre-roll was written; kRewriteFailed when
// the file does not open, has no movie box or a movie time scale of 0, when
// writing failed, or when the clip still holds pre-roll that could not be cut.
int32_t fix_fast_save_mp4(const std::string& path, const FastSaveTimes& times);

}  // namespace rovel::native
