#pragma once
// The export job: segment lines and crop rows as the app hands them over, parsed.
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::native {

struct JobSegment {
  std::string path;      // UTF-8 on this side; the file system takes the bytes as they are
  int64_t position = 0;  // 100 ns on the output timeline
  int64_t in = 0;        // 100 ns in the file's own time
  int64_t out = 0;
};

struct CropKey {
  int64_t time = 0;                        // 100 ns on the output timeline
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;  // in pixels of frames shrunk by the job's scale
  int32_t x = 0, y = 0, w = 0, h = 0;      // in pixels of the recorded frame
};

enum ExportMode : int32_t { kModeH264 = 0, kModeH265 = 1, kModeAv1 = 2, kModeGif = 3 };

struct ExportJob {
  std::vector<JobSegment> segments;
  std::vector<CropKey> crop_keys;
  std::string output_path;
  int32_t width = 0, height = 0;
  int32_t fps = 30;
  int32_t bitrate = 8000000;
  int32_t source_width = 0, source_height = 0;
  int32_t source_bt601 = 0, source_full_range = 0;
  int32_t mode = kModeH264;
  double scale = 1.0;
  int64_t duration = 1;
  // Set when an AV1 job had to be planned as H.264 (pictures too small for AV1).
  bool av1_fell_back = false;
  // Written straight to output_path, which is already the partial name its caller moves to
  // the clip's final name: no partial of a partial.
  bool into_output = false;
  // Set when the job failed because none of its files could be read, each of them there but
  // damaged (its data does not read), not missing or shut.
  bool all_damaged = false;

  const CropKey& crop_key_at(int64_t t) const;
};

// Longest path a segment line may carry, in bytes.
constexpr size_t kMaxJobPath = 4095;

bool parse_export_job(ExportJob& job, const std::string& segments_text,
                      const std::string& crop_text, int32_t width, int32_t height, int32_t fps,
                      int32_t bitrate, int32_t mode, double scale);
// Segment lines alone, with the same rules (the fast save reads these). False
// when a non-empty line does not read.
bool parse_segment_lines(const std::string& text, std::vector<JobSegment>& out);

ExportJob job_sub_range(const ExportJob& job, int64_t start, int64_t length);

}  // namespace rovel::native
