#pragma once
// The main window's pop-up menu and toast as app state: any part of the app opens a menu or
// shows a toast by writing these signals, and the overlay's layers follow them.

#include "rovel/common/app_shell.h"
#include "rovel/common/main_timers.h"
#include "signals/signal.h"
#include "view/node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ulra {
struct View;
}

namespace rovel {

struct MenuItem {
  String label;  // translated by the caller
  String hint;   // "" nothing, "✓" a check mark, else a key cap
  std::function<void()> action;
};
// An absent item is a separator line.
using MenuItems = std::vector<std::optional<MenuItem>>;

struct OverlayMenu {
  double x{0}, y{0};  // window point of a point menu; 0, 0 for an anchored one
  std::shared_ptr<const MenuItems> items;
  bool operator==(const OverlayMenu& o) const { return x == o.x && y == o.y && items == o.items; }
};

ulra::Signal<std::optional<OverlayMenu>>& overlay_menu();
ulra::Signal<bool>& overlay_menu_open();
std::optional<ulra::NodeId>& overlay_menu_anchor();
// 0 below the anchor, 1 above it.
std::int32_t& overlay_menu_kind();

void open_overlay_menu(const ulra::View& anchor, MenuItems items, std::int32_t kind);
void open_overlay_menu_at(double x, double y, MenuItems items);
void close_overlay_menu();

// Where a point menu stands in a window W × H: clamped sideways, opening upward when it would
// run off the bottom.
struct MenuPoint {
  double x{0}, y{0};
  bool operator==(const MenuPoint&) const = default;
};
MenuPoint point_menu_place(double x, double y, const MenuItems& items, double w, double h);

struct Toast {
  String text;  // empty while no toast shows
  String icon;
  std::int32_t id{0};
  bool operator==(const Toast&) const = default;
};
inline constexpr double kToastMs = 1600;
ulra::Signal<Toast>& toast_state();
TimerCancel& toast_hide_cancel();
// The toast's body behind `show_toast`: replaces the words and restarts the 1,600 ms.
void show_overlay_toast(const String& text, const String& icon);

// The context menu of a moment: mark it, copy its frame, start or end a clip there.
void open_context_menu(double x, double y, double t, bool at_playhead);
// Copies the frame at t to the clipboard and reports by a toast; the native copy installs it.
void set_frame_copier(std::function<void(double t, bool prefer_shown)> copier);
void copy_frame_at(double t, bool prefer_shown);

}  // namespace rovel
