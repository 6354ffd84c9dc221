#pragma once
// The GIF size estimate: up to eight one-second windows of the job encoded in
// memory and the byte count extrapolated to the whole clip.
#include <atomic>
#include <cstdint>
#include <functional>

#include "native/export/job.h"

namespace rovel::native {

// Status 0 or a negative code (kAbort when cancelled); bytes the estimate. `partial` is given
// the estimate from the windows encoded so far after each window but the last, so a first
// figure shows after one window instead of after all of them.
int32_t estimate_gif_size(const ExportJob& job, const std::atomic<uint8_t>& cancel, double& bytes,
                          const std::function<void(double)>& partial = {});
// The service's own worker: quit, cancel and join (process exit).
void stop_gif_estimate_service();
void register_export_exit_cleanup();

}  // namespace rovel::native
