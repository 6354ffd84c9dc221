#pragma once
// The export pipeline: every segment's stretch decoded, paced to the job's
// frame rate, cropped, and encoded to MP4 or GIF, then moved to its name.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native/export/job.h"

namespace rovel::native {

class GifWriter;

// The partial file a job writes: the output path with ".partial.gif" or ".partial.mp4".
std::string partial_path_of(const ExportJob& job);

// Moves from to `to` without replacing anything; when the name is taken (by
// any entry) the next free " (n)" name is used. 0 or a result code; used
// names the file's final path.
int32_t move_to_free_name(const std::string& from, const std::string& to, std::string& used);

// 0, kAbort when the cancel flag was seen, or a negative result code. With a
// GifWriter given (mode GIF, started by the caller) nothing is written to disk.
// final_path (optional) receives the name the file ended under. A segment that cannot
// be read is left out (its time stays as a gap) and its path added to skipped
// (optional); the export fails only when no frame could be read at all.
int32_t run_export(ExportJob& job, const std::atomic<uint8_t>& cancel,
                   std::atomic<double>& progress, GifWriter* gif = nullptr,
                   std::string* final_path = nullptr, std::vector<std::string>* skipped = nullptr,
                   const std::function<void(double)>& on_progress = {});

}  // namespace rovel::native
