#pragma once
// The main window's keys: the key map from chords to command names, the app command table,
// the guard that lets only Escape and Ctrl+, through without a buffer, the command actions,
// the order in which Escape closes things, and the shortcut labels tips show.

#include "rovel/common/app_shell.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rovel {

// Key codes of the framework: a character key is 1000 plus its character code.
namespace keys {
inline constexpr std::int32_t kBackspace = 1, kDelete = 2, kLeft = 3, kRight = 4, kUp = 5,
                              kDown = 6, kEnter = 7, kHome = 8, kEnd = 9, kCopy = 13, kPageUp = 15,
                              kPageDown = 16, kEscape = 17, kTab = 18;
constexpr std::int32_t chr(char16_t c) { return 1000 + static_cast<std::int32_t>(c); }
inline constexpr std::int32_t kShift = 1, kCtrl = 2, kAlt = 4, kMeta = 8;
}  // namespace keys

struct KeyBinding {
  std::int32_t key{0};
  String command;
  std::int32_t mods{0};
  bool operator==(const KeyBinding&) const = default;
};

std::vector<KeyBinding> region_key_map();
// The 34 bindings of the main window followed by the region's.
std::vector<KeyBinding> main_key_map();
// The commands bound to a chord, in binding order.
std::vector<String> commands_for_key(const std::vector<KeyBinding>& map, std::int32_t key,
                                     std::int32_t mods);

// Handlers answer whether they took the command; an untaken key goes on to the next binding.
using CommandHandler = std::function<bool()>;
struct CommandHandlers {
  std::vector<std::pair<String, CommandHandler>> entries;
  void on_command(const String& name, CommandHandler handler);
  // Runs the handler of the name; false when there is none or it declined.
  bool run(const String& name) const;
  // Tries the chord's commands in order until one is taken.
  bool press(const std::vector<KeyBinding>& map, std::int32_t key, std::int32_t mods) const;
};

// The app-wide table from command name to action, kept for the life of the process.
std::vector<std::pair<String, std::function<void()>>>& app_command_table();
// Stores the action and registers the guarded handler for the name.
void register_command(CommandHandlers& on, const String& name, std::function<void()> action);
// Handlers that look the name up in the table at the press, for layers that take the focus.
void bind_app_commands(CommandHandlers& on, const std::vector<String>& names);
// Registers the main window's 26 commands.
void main_commands(CommandHandlers& on);
// Registers the region commands with their own guard.
void bind_region_keys(CommandHandlers& on);

// What the main window's sheets and the native glue answer; installed by the shell. Every
// surface that is absent answers "not open".
struct ShellSurfaces {
  std::function<bool()> window_picker_open;
  std::function<void()> close_window_picker;
  std::function<bool()> library_clip_menu_open;
  std::function<void()> clear_library_clip_menu;
  std::function<bool()> consent_open;
  std::function<bool()> consent_for_review;
  std::function<void()> close_consent;
  std::function<bool()> library_preview_open;
  std::function<void()> release_library_player;
  std::function<bool()> settings_open;
  std::function<std::int32_t()> settings_subpage;
  std::function<void(std::int32_t)> set_settings_subpage;
  std::function<void()> toggle_settings;
  std::function<void()> load_settings;
  std::function<bool()> library_open;
  std::function<bool()> library_marked;
  std::function<void()> clear_library_mark;
  std::function<void()> close_library;
  std::function<bool()> fullscreen;
  // Asks the native glue; answers whether the window is full screen now.
  std::function<bool(bool)> set_fullscreen;
  std::function<void()> close_window;
  std::function<void()> pic_zoom_fit;
  std::function<void(double)> app_filter_step;
};
void set_shell_surfaces(ShellSurfaces surfaces);
ulra::Signal<bool>& fullscreen_on();
void set_fullscreen(bool on);

void play_command();
void save_command();
void save_copy_command();
void escape_command();
void settings_command();
// Tips' key caps; "" for a command without one.
String command_shortcut_label(const String& command);

}  // namespace rovel
