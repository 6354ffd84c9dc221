#pragma once
// The fast save: the stored samples of the picked stretch copied into one MP4
// without re-encoding, each file cut at the key frame at or before its
// in-point; the box fix then hides the lead-in and sets the duration.
#include <cstdint>
#include <string>
#include <vector>

#include "native/export/job.h"
#include "native/mp4/rewrite.h"

namespace rovel::native {

constexpr int32_t kFastSaveUnexpected = -1000;
constexpr int32_t kFastSaveNoLines = -1001;
// The pieces differ in codec, picture size, sound format or codec set-up: one track
// cannot hold them all, so nothing is written.
constexpr int32_t kFastSaveMixed = -1002;

struct FastSaveTimesOut {
  int64_t video_start = -1;
  int64_t audio_start = -1;
  int64_t lead_in = 0;
  int64_t output_end = 0;
  // Files left out (or cut short) because they could not be read, in job order.
  std::vector<std::string> skipped;
  // No file gave a sample, each of them there but damaged.
  bool all_damaged = false;
};

int32_t remux_pieces(const std::vector<JobSegment>& pieces, const std::string& output_path,
                     FastSaveTimesOut& times);
// skipped (optional) receives the files left out because they could not be read. Pieces
// that cannot share one track are re-encoded as H.264 into the same file instead;
// reencoded (optional) says so.
// all_damaged (optional) says the save failed because none of its files could be read, each
// of them damaged.
int32_t fast_save(const std::string& job_text, const std::string& output_path,
                  std::vector<std::string>* skipped = nullptr, bool* reencoded = nullptr,
                  bool* all_damaged = nullptr);

// 1 started, 0 refused (running, or the last result not taken yet).
int32_t start_fast_save(const std::string& job_text, const std::string& output_path);
int32_t cancel_fast_save();
double fast_save_progress();
// 0 idle, 1 running, 2 done.
int32_t fast_save_state();
// The last result; a finished save goes back to idle, a running one stays.
int32_t take_fast_save_result();
// The files the last finished fast save left out, unreadable; taken with the result.
std::vector<std::string> fast_save_skipped_paths();
// Whether the last finished fast save had to re-encode (its pieces differ in format).
bool fast_save_reencoded();
// Whether the last finished fast save failed because every one of its files was damaged.
bool fast_save_all_damaged();

}  // namespace rovel::native
