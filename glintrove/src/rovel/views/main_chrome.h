#pragma once
// The main window's chrome: the app-drawn title bar with its three balanced groups and window
// buttons, the recorder status control, the bottom bar with the sound control and the speed
// and zoom menus, and the empty state. Actions that belong to the command table, the sheets or
// the library come in through `ChromeHooks`, filled by the main root.
#include <cstdint>
#include <functional>
#include <optional>

#include "rovel/common/app_shell.h"
#include "rovel/model/library_data.h"
#include "rovel/model/overlay_state.h"
#include "signals/signal.h"
#include "view/tree.h"

namespace rovel {

struct ChromeHooks {
  std::function<void(const String& command)> run_command;
  std::function<String(const String& command)> shortcut;
  std::function<void()> open_settings;
  std::function<void()> open_library;
  std::function<void()> close_library;
  std::function<void()> open_clip_folder;
  std::function<std::int32_t()> library_count;
  std::function<void(ulra::View parent)> app_filter_button;
  std::function<void(ulra::View parent, bool right)> clip_scope;
  std::function<void()> open_save_panel;
  // A tracked read of the full-screen flag.
  std::function<bool()> fullscreen;
};
ChromeHooks& chrome_hooks();

double title_bar_height();
// Whether the host's window is maximised, as last seen when the window's size changed; the
// maximise button's icon and label follow it.
ulra::Signal<bool>& window_maximised();
void note_maximised();

inline constexpr double kSpeedChoices[] = {0.5, 1, 1.5, 2, 4, 8, 10, 20};
struct ZoomChoice {
  double span;
  const char16_t* label;
};
inline constexpr ZoomChoice kZoomChoices[] = {{60000, u"1 分钟"},
                                              {300000, u"5 分钟"},
                                              {600000, u"10 分钟"},
                                              {1800000, u"30 分钟"},
                                              {3600000, u"1 小时"}};
// "1.5×", "2×".
String speed_label(double rate);
MenuItems speed_menu_items(double rate, std::function<void(double)> set_rate);
// The zoom spans below the fit span f, then "全部"; c the current span.
MenuItems zoom_menu_items(double fit, double current, std::function<void(double)> set_span);
// The status menu for the recorder's state.
MenuItems status_menu_items(bool recording, const String& code, bool buffer_trouble);
// The maximise button's box in a title bar W wide: the second 46-point box from the right.
struct ButtonBox {
  double x, y, w, h;
  bool operator==(const ButtonBox&) const = default;
};
ButtonBox maximize_button_box(double width);

void title_bar_view(ulra::View bar);
void window_button(ulra::View parent, std::function<String()> label, std::function<String()> icon,
                   std::function<void()> action, bool is_close);
void status_control(ulra::View parent);
// The sound control's look: on a dark surface (the clip preview), its tips' placement, and
// whether the slider slides out before the button (where the control ends its row).
struct SoundLook {
  bool on_dark = false;
  std::int32_t placement = 0;
  bool slides_before = false;
};
void sound_control(ulra::View parent, std::function<double()> speed, SoundLook look = {});
void speed_menu_button(ulra::View parent, std::function<double()> rate,
                       std::function<void(double)> set_rate, bool on_dark);
void bottom_area_view(ulra::View area);
void empty_state_view(ulra::View view, std::function<bool()> hidden_start_pending);
// The picture area of the body: its press toggles playback (the one owner of that click).
void picture_area_view(ulra::View page);
ulra::Signal<std::optional<std::pair<double, double>>>& picture_pointer();
// The status chrome's pointer-activity poke, installed by the main root.
std::function<void()>& pointer_activity_poke();

}  // namespace rovel
