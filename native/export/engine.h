#pragma once
// The export engine's entries for the app: one re-encoding save at a time on
// a thread of its own, polled through atomic cells, and the GIF size estimate.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rovel::native {

// 0 started, -1 an export is running, -2 the job is not valid.
int32_t start_export(const std::string& segments_text, const std::string& output_path,
                     int32_t width, int32_t height, int32_t fps, int32_t bitrate, int32_t mode,
                     const std::string& crop_text, double scale);
// 0 idle, 1 running, 2 done, -2 cancelled, -1 failed.
int32_t export_state();
// 1 while running; otherwise the state, reset to 0 in the same step.
int32_t take_export_state();
double export_progress();
int32_t export_error();
// Whether the last failed export failed because every one of its segment files was damaged.
bool export_all_damaged();
// Sets the cancel flag; answers its previous value.
int32_t cancel_export();
int32_t request_export_cancel();
// The name the last finished export ended under (a free " (n)" name when the
// asked one was taken).
std::string export_output_path();
// The segment files the last export could not read and left out, in job order.
std::vector<std::string> export_skipped_paths();
// The format the last started export encodes with: an AV1 job too small for
// the AV1 encoder is saved as H.264.
int32_t export_used_mode();
// 1 when the AV1 encoder opens a small trial picture; probed once.
int32_t has_hardware_av1_encoder();

// Called on the saving thread as soon as an export or a fast save has ended, so that the app
// takes the end at once instead of at its next poll.
void set_save_end_wake(std::function<void()> wake);
void wake_save_end();

void request_gif_estimate(const std::string& segments_text, int32_t width, int32_t height,
                          int32_t fps, const std::string& crop_text, double scale);
// -1 computing, -2 failed or nothing asked, else bytes: the final figure once settled, before
// that one from the windows encoded so far.
double gif_estimate_result();
bool gif_estimate_settled();

}  // namespace rovel::native
