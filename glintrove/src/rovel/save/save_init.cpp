#include "rovel/save/save_init.h"

#include "rovel/save/save_flow.h"
#include "rovel/save/windows_data.h"
#include "rovel/timeline/timeline_state.h"

namespace rovel {

void save_package_init() {
  // Entering clip mode first reads the window log, then clears the window choice.
  set_before_clip_mode([] {
    windows_log_read();
    pick_export_window(std::nullopt);
  });
}

}  // namespace rovel
