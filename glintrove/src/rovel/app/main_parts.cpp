#include "rovel/app/main_parts.h"

#include <optional>
#include <string>

#include "hostapi/host.h"
#include "native/window/window_glue.h"
#include "rovel/app/main_root.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/desktop.h"
#include "rovel/model/app_state.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/status.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/overlay_menu.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "runtime/input.h"
#include "view/builders.h"
#include "zq/tips.h"

namespace rovel {

void hide_window_at_start() {
  if (env_get("ROVEL_RESIDENT") == u"1" && env_get("ROVEL_HIDDEN") == u"1")
    ulra::host().hold_reveal();
}

// The note process's window must not flash up at its first frame: it is shown where the note
// card places it.
void hook_first_window() { ulra::host().hold_reveal(); }

void note_card_first_show(ulra::View root, double w, double h) {
  bool warm = env_get("ROVEL_NOTE") == u"warm";
  view_after(root, 1, [root, w, h, warm] {
    style_note_card(w, warm ? 52 : h, true);
    // A warm start waits hidden for its first request.
    if (warm) return;
    view_after(root, kNoteUncloakMs, [] { uncloak_main_window(); });
  });
  if (warm) view_after(root, kWarmNoteHideMs, [] { hide_main_window(); });
}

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
  // The card shows each request as it shows the first one.
  if (message == native::kNoteRequestMessage && note_card_request()) {
    if (auto& after = desktop_hooks().after) after(kNoteUncloakMs, uncloak_main_window);
  }
  std::string line = "recorder message " + std::to_string(message) + " " + std::to_string(a) + " " +
                     std::to_string(b);
  log_line(String(line.begin(), line.end()));
}
// A hidden start never maps the window here, so there is nothing to hide; the pending start
// ends at its first wake.
void end_hidden_start() {}

// Until the save sheet and notice: what a save ended with (a failure included) shows over
// the bottom of the picture, in the user's language.
void save_state_layer(ulra::View body) {
  auto text = [] {
    String notice = save_notice_text().get();
    return notice.empty() ? save_status_text().get() : notice;
  };
  body.child([&](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    ulra::set_lies_along(layer, ulra::LiesAlong::end);
    ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    ulra::set_padding(layer, ulra::Insets{0, 0, 0, 16});
    ulra::set_nowhere(layer, ulra::Live<bool>::by([text] { return text().empty(); }));
    layer.child([&](ulra::View chip) {
      ulra::set_padding(chip, ulra::Insets{12, 6, 12, 6});
      ulra::set_radius(chip, 6.0);
      ulra::set_ground(chip, 0x000000b3u);
      part_text(chip, ulra::Live<String>::by(text), 13, 0xffffffffu, 400);
    });
  });
}
void overlay_lower_layer(ulra::View) {}
// The node laid over everything: tips open their layers in it.
void overlay_layer(ulra::View root) {
  mount_overlay_menu(root);
  static std::optional<ulra::View> overlay;
  overlay = root.child([](ulra::View v) { ulra::set_over(v, true); });
  zq::set_tip_overlay([]() -> std::optional<ulra::View> {
    if (overlay && ulra::node_alive(*overlay)) return overlay;
    return std::nullopt;
  });
}
void settings_sheet(ulra::View) {}
void consent_sheet(ulra::View) {}

void start_perf_log(ulra::View) {}
void update_status_poll(ulra::View) {}
void check_consent() {}

void note_card_root(ulra::View) {}

}  // namespace rovel
