#include "rovel/app/start.h"

#include <array>
#include <thread>

#include "hostapi/host.h"
#include "input/input_window.h"
#include "paint/images.h"
#include "rovel/app/about_parts.h"
#include "rovel/app/library_layers.h"
#include "rovel/app/main_parts.h"
#include "rovel/app/main_root.h"
#include "rovel/app/note_window.h"
#include "rovel/app/save_init.h"
#include "rovel/app/settings_layers.h"
#include "rovel/app/side_panels.h"
#include "rovel/commands/key_map.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/demux_dump.h"
#include "rovel/common/desktop.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/app_package.h"
#include "rovel/model/frame_copy_flow.h"
#include "rovel/model/leftovers.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/pic_zoom.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/native_calls.h"
#include "rovel/views/overlay_menu.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "signals/signal.h"
#include "style/current_theme.h"
#include "style/startup.h"
#include "text/unicode_tables.h"
#include "view/watches.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"
#include "zq/startup.h"
#include "zq/tips.h"
#include "zq/tokens.h"

namespace rovel {

std::function<void(ulra::View)> mode_root(WindowMode mode) {
  switch (mode) {
    case WindowMode::Note:
      return note_card_root;
    case WindowMode::Tray:
      return tray_panel_root;
    case WindowMode::Main:
      return main_root;
    case WindowMode::Dump:
      break;
  }
  return {};
}

void fallback_part(ulra::View parent, std::exception_ptr failure) {
  (void)failure;
  ulra::fallback_view_with(
      parent, ulra::Live<String>::by([] { return translate_text(u"此部分无法显示"); }));
}

int32_t base_rgb(const StartMode& mode) {
  uint32_t rgba = ulra::untracked([&] { return theme_color(mode.base_dark, mode.base_light); });
  return static_cast<int32_t>(rgba >> 8);
}

std::function<void(ulra::View)> window_role_root(int32_t window, const String& role) {
  if (role == u"tray") return [window](ulra::View view) { tray_window_root(window, view); };
  return [window](ulra::View root) { note_window_root(window, root); };
}

namespace {

// Tips that stay open until a press or a click count the window's presses and clicks.
void count_window_presses() {
  ulra::InputRoutes& routes = ulra::input_routes();
  auto inner = routes.pointer;
  if (!inner) return;
  routes.pointer = [inner](int32_t kind, double x, double y, int32_t id, int32_t modifiers,
                           double t) {
    if (kind == ulra::pointer_kind::press)
      zq::window_press_marks().set(zq::window_press_marks().untracked() + 1);
    inner(kind, x, y, id, modifiers, t);
    if (kind == ulra::pointer_kind::release)
      zq::window_click_marks().set(zq::window_click_marks().untracked() + 1);
  };
}

}  // namespace

int run_viewer() {
  ulra::ulra_package_init();
  app_package_init();
  zq::zq_package_init();
  // Every tooltip of the app opens in the main root's tip layer once it is mounted.
  zq::set_tip_overlay(tip_layer_view);
  save_package_init();
  count_window_presses();
  if (demux_dump()) return 0;
  // The first frame's words need the Unicode tables: they are made while the window and its
  // device are, rather than in that frame.
  std::thread([] { ulra::unicode_tables_start(); }).detach();
  zq::set_startup_hook(command_shortcut_label);
  StartMode mode = choose_start_mode();
  // Every mode may write settings and saves, so each start takes what a killed process left.
  clean_leftovers();
  if (mode.mode == WindowMode::Main) {
    uint32_t panel = ulra::untracked([] { return color_panel(); });
    set_window_background((panel >> 8) & 0xFFFFFF);
    hide_window_at_start();
  } else {
    hook_first_window();
  }
  ulra::host().set_window_frame(mode.min_width, mode.min_height, mode.width, mode.height, true);
  ShellSurfaces surfaces;
  surfaces.fullscreen = [] { return toggle_fullscreen(-1) == 1; };
  surfaces.set_fullscreen = [](bool on) { return toggle_fullscreen(on ? 1 : 0) == 1; };
  library_surfaces(surfaces);
  consent_surfaces(surfaces);
  settings_surfaces(surfaces);
  surfaces.pic_zoom_fit = [] { pic_zoom_fit(); };
  set_frame_copier(copy_frame);
  surfaces.app_filter_step = app_filter_step;
  set_shell_surfaces(std::move(surfaces));
  // Picture bytes put under a key go to the framework's store, where view nodes draw them.
  ImageStoreHooks images;
  images.has = [](const String& key) { return ulra::image_has_bytes(key); };
  images.put_bytes = [](const String& key, std::vector<std::uint8_t> bytes) {
    ulra::image_put_bytes(key, bytes);
  };
  images.forget = [](const String& key) { ulra::image_forget(key); };
  set_image_store_hooks(std::move(images));
  // The framework's own looks (scroll bars, focus rings, text defaults) follow the app's
  // light or dark look through the library's theme.
  ulra::set_theme_closure(zq::zq_theme_closure());
  ulra::fallback_builder() = fallback_part;
  std::function<void(ulra::View)> root = mode_root(mode.mode);
  if (mode.mode == WindowMode::Tray) {
    root = [root, mode](ulra::View view) {
      show_popup_window(mode.width, mode.height);
      root(view);
    };
  }
  ulra::run_app(
      kWindowTitle, [mode](ulra::WindowTree&) { ulra::set_clear_rgb(base_rgb(mode)); },
      std::move(root), {}, -1);
  return 0;
}

}  // namespace rovel
