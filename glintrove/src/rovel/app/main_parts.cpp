#include "rovel/app/main_parts.h"

#include <string>

#include "hostapi/host.h"
#include "native/window/window_glue.h"
#include "rovel/app/main_root.h"
#include "rovel/app/note_window.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/desktop.h"
#include "rovel/model/app_state.h"
#include "rovel/model/load_log.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/status.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/overlay_menu.h"
#include "rovel/views/player_view.h"
#include "rovel/views/save_notice.h"
#include "rovel/views/timeline_view.h"
#include "runtime/input.h"
#include "view/builders.h"

namespace rovel {

void hide_window_at_start() {
  if (env_get("ROVEL_RESIDENT") == u"1" && env_get("ROVEL_HIDDEN") == u"1")
    ulra::host().hold_reveal();
}

// The note process's window must not flash up at its first frame: it is shown where the note
// card places it.
void hook_first_window() { ulra::host().hold_reveal(); }

std::function<bool()>& main_window_mapped_reader() {
  static std::function<bool()> reader;
  return reader;
}

bool main_window_shown() {
  const std::function<bool()>& mapped = main_window_mapped_reader();
  return mapped && mapped() && !hidden_start_pending().untracked();
}

void recorder_message(long message, long a, long b) {
  native::note_window_message(message, a, b);
  // The note process reads "note.json" at once rather than at its next poll.
  if (message == native::kNoteRequestMessage) note_message_arrived();
  std::string line = "recorder message " + std::to_string(message) + " " + std::to_string(a) + " " +
                     std::to_string(b);
  log_line(String(line.begin(), line.end()));
}
// A hidden start never maps the window here, so there is nothing to hide; the pending start
// ends at its first wake.
void end_hidden_start() {}

void save_state_layer(ulra::View body) { save_notice(body); }
void overlay_lower_layer(ulra::View body) { mount_toast_layer(body); }
void start_perf_log(ulra::View root) { perf_log_start(root); }

}  // namespace rovel
