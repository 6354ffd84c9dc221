/*
 * Overwrites the shared settings, purge cutoff, segment index and marker time with start values,
 * whatever they held before.
 */
#include "rovel/model/app_package.h"

#include "rovel/model/logs.h"
#include "rovel/model/segments.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"

namespace rovel {

void app_package_init() {
  recorder_settings() = RecorderSettings{};
  time_cutoff() = 0;
  current_segment_index() = -1;
  last_marker_time() = -1;
}

}  // namespace rovel
