#pragma once
// The notification-area icon and its menu: a StatusNotifierItem with a dbusmenu, registered
// with the desktop's StatusNotifierWatcher. Without a watcher there is no icon.
#include <functional>
#include <string>
#include <vector>

namespace ulra::os {

struct TrayItem {
  std::string title;  // UTF-8, "{app}" already replaced
  std::string role;   // at most 15 bytes
  std::string action;
  bool separator = false;
};

// Reads the app's menu description; false (and the items untouched) when it names no tray menu.
bool parse_tray_menu(const std::string& json, const std::string& app_name,
                     std::vector<TrayItem>& items);
// The "system" event text for a chosen action.
std::string tray_menu_event(const std::string& action);

struct TrayHooks {
  std::function<void(std::function<void()>)> post;  // onto the window's thread
  std::function<void()> bring_back;
  std::function<void()> quit;
  std::function<void(std::string)> system_event;
  // The tray's state changed (window thread): 1 shown, 2 none.
  std::function<void(int)> state_changed;
};

void set_tray_hooks(TrayHooks hooks);
// Replaces the menu (window thread).
void set_tray_menu(const std::string& json, const std::string& app_name);
// Puts the icon up for the app (once; again whenever a new watcher appears).
void tray_icon_add(const std::string& app_id, const std::string& title);
void tray_icon_remove();
bool tray_icon_shown();
// Without an icon of its own: follows whether the desktop has a notification area at all (a
// tray host registered with the watcher), as the recorder's icon would need.
void tray_watch_host();
// 0 not known yet (the bus has not answered), 1 shown (the icon is up, or without one a tray
// host is there), 2 none. Any thread.
int tray_state();
// A choice of menu entry number n (from 1), as a click in the menu gives (window thread).
void tray_choose(int n);
size_t tray_item_count();

}  // namespace ulra::os
