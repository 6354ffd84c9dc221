#pragma once
// Further windows of the process: the window spec and its JSON text, opening, first
// activation, closing from app code or by the system, and the reset of a closed window's
// window tree. Window 0 is the main window; further windows get the host's ids 1 to 15.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/types.h"

namespace ulra {

struct Tree;
struct View;
struct WindowTree;
struct StateEntry;

struct WindowSpec {
  String role, title;
  double w = 0, h = 0, min_w = 0, min_h = 0;
  int32_t inset = -1;  // -1 absent, 0 false, else true
  String what;
  WindowSpec() = default;
  WindowSpec(String role, String title, double w, double h, double min_w, double min_h,
             int32_t inset, String what);
};
std::string window_spec_json(const WindowSpec& spec);

using WindowOpener = std::function<std::function<void(View)>(int32_t id, const String& what)>;
using WindowThemeHook = std::function<void(WindowTree&)>;

// Process-wide; not switched with the window.
extern std::map<int32_t, String> window_contents;
// Never destroyed, nor the trees of windows open at exit (as the main window's tree).
extern std::map<int32_t, std::shared_ptr<Tree>>& window_trees;

void set_window_opener(WindowOpener opener, WindowThemeHook theme_hook);
bool windows_can_open();
int32_t open_window(const WindowSpec& spec);
void activate_window(int32_t id);
void close_window(int32_t id);
void on_window_closed_by_host(int32_t id);
void window_closed(int32_t id);
// Runs body with the window's state current; false (body not run) for a window not open.
bool run_in_window(int32_t id, const std::function<void()>& body);
// Listeners told after a window was forgotten, in registration order.
void on_window_closed(std::function<void(int32_t id)> listener);
// Runs body with window id current, then makes the window that was current before current
// again.
void run_as_window(int32_t id, const std::function<void()>& body);
// Runs body in the window that owns the tree: at once for the live window's tree or a tree
// no window owns, else with that window switched in for the call.
void run_in_tree_window(Tree& tree, const std::function<void(Tree&)>& body);
// After a window's state came back: when another window placed glyphs meanwhile, the frame
// says so, the window's recorded paint is swept at its next paint pass and its next frame is
// damaged whole.
void note_atlas_moved_by_other_window();

// What a further window's first activation and its close run; the defaults reach the window
// host, tests replace them.
struct WindowServiceHooks {
  std::function<void(std::function<void(View)> root, const WindowThemeHook& theme)> mount_root;
  std::function<std::shared_ptr<Tree>()> current_tree;
  std::function<void()> test_reset;             // the framework's per-window reset
  std::function<void(WindowTree&)> tree_reset;  // the emptying of the window tree
  std::function<WindowTree&()> window_tree;
  std::function<void(int32_t id)> drive_window_closed;  // the driver's target falls back to 0
};
WindowServiceHooks& window_service_hooks();

// Registers one per-window global of a package after start-up.
void register_window_global(StateEntry entry);

// Empties a closed window's window tree: every list and table, the node records with their
// pending layouts, the paint instances and values; sizes, scale, clocks and colours stay.
void window_tree_reset(WindowTree& window);

// Wires the services into the application object's close and callback hooks (once).
void window_services_install();
void window_services_reset();

}  // namespace ulra
