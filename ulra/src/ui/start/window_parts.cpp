/*
 * Sets up painting and app services once, then fills the runtime's input routes with closures that
 * forward touch, pointer, wheel and key input to the input layer.
 */
#include "ui/start/window_parts.h"

#include "scroll/list_host.h"
#include "ui/app/runtime/input.h"
#include "ui/app/services/services.h"
#include "ui/app/window_tree.h"
#include "ui/input/back_swipe.h"
#include "ui/input/channels.h"
#include "ui/input/devices.h"
#include "ui/input/input_window.h"
#include "ui/input/key_routing.h"
#include "ui/input/pointer_events.h"
#include "ui/view_host/node_recording.h"
#include "ui/view_host/paint_pass.h"

namespace ulra {

void install_window_parts() {
  static bool installed = false;
  if (installed) return;
  // Set before the installs run, so a call made from inside one of them returns at once.
  installed = true;
  install_paint_pass();
  install_node_painter();
  app_services_install();
  InputRoutes& routes = input_routes();
  routes.touch = [](int32_t kind, int32_t id, double x, double y) { on_touch(kind, id, x, y); };
  routes.pointer = [](int32_t kind, double x, double y, int32_t, int32_t modifiers, double t) {
    tree_pointer_event(kind, x, y, 0, modifiers, t);
  };
  routes.wheel = [](double x, double y, double dx, double dy, int32_t flags) {
    return wheel_entry(x, y, dx, dy, flags, false);
  };
  // The window tree's lists take what the wheel route leaves, and what it offers them.
  routes.wheel = [route = routes.wheel](double x, double y, double dx, double dy, int32_t flags) {
    // The hook is filled on the first wheel event, and only when nothing has set it before, so an
    // earlier handler stays in place.
    InputWindow& in = input();
    if (!in.hooks.wheel_scroll_at) {
      in.hooks.wheel_scroll_at = [](double px, double py, double sx, double sy) {
        return list_wheel_at(window_tree(), px, py, sx, sy);
      };
    }
    // The `||` stops at the first taker: the lists scroll only when the wheel route answers false.
    return route(x, y, dx, dy, flags) || list_wheel_at(window_tree(), x, y, dx, dy);
  };
  routes.focused_key = [](int32_t code, int32_t modifiers) { return device_key(code, modifiers); };
  routes.route_key = [](int32_t code, int32_t modifiers) { return route_key(code, modifiers); };
}

}  // namespace ulra
