#include "rovel/app/save_init.h"

#include "rovel/model/save_flow.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/windows_data.h"

namespace rovel {

void save_package_init() {
  // Entering clip mode first reads the window log, then clears the window choice, the
  // save sheet's last result and the notice of the last save, which spoke of the selection
  // before.
  set_before_clip_mode([] {
    windows_log_read();
    pick_export_window(std::nullopt);
    save_status_text().set(String{});
    save_notice_text().set(String{});
  });
}

}  // namespace rovel
