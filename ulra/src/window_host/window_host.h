#pragma once
// The window host's frame: preparing a window's view tree for a frame, carrying its changes
// into the window tree, the tree pass (build, layout, the passes that read it, paint), and
// mounting a new view tree with the host's hooks. Every step runs on the window's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"

namespace ulra {

// -- Per-window globals of the window host --
// Never destroyed, nor the trees they hold at exit: a tree torn down with the statics would run
// its nodes' going (timers, watches, the app's callbacks) against state already destroyed.
extern std::shared_ptr<Tree>& current_view_tree;
extern std::shared_ptr<Tree>& main_view_tree;
extern bool current_is_main_window;
extern std::pair<double, double> window_size;
extern double frame_start_ms;
extern std::shared_ptr<Signal<double>> window_corner_radius_signal;
extern std::shared_ptr<Signal<int32_t>> window_inset_signal;
extern std::shared_ptr<Signal<int32_t>> window_tree_version;
extern uint32_t last_structure_stamp;
extern bool full_window_old_view;
extern std::vector<OldViewPlacement> old_view_placements;
extern std::shared_ptr<Signal<int32_t>> old_view_placement_version;
struct PlacementKey {
  int32_t layout_count{0};
  size_t old_views{0};
  double width{0}, height{0};
  bool operator==(const PlacementKey&) const = default;
};
extern std::optional<std::pair<Tree*, PlacementKey>> placement_cache_key;
extern std::optional<std::pair<double, double>> pointer_position;
// Kept by the pointer router for each event: kind 7 (a leave) or a pointer that does not hover
// forgets the position, kinds 0 to 3 keep it, other kinds leave it.
void note_pointer_position(int32_t kind, double x, double y);
extern int32_t input_kind_note;
extern int32_t old_view_pass_count;
// Trees with shared-node handovers pending (process-wide).
extern std::vector<Tree*> trees_with_handovers;
// Counter of build attempts (process-wide).
extern int32_t build_attempts;

// Hooks of other parts of the window host, installed by them; the defaults do nothing.
struct WindowHostHooks {
  // Lays the root record out in (w, h) at (0, 0); then each layer root.
  std::function<void(WindowTree&, int32_t root, double w, double h)> layout_record;
  // Runs the pass's layout part (the frame watch's layout watch records what it reads).
  std::function<void(const std::function<void()>&)> run_layout;
  // The window paint pass over the records from the root.
  std::function<void(WindowTree&, int32_t root)> paint_pass;
  // The after-paint instance hook of the frame watch.
  std::function<void(WindowTree&)> after_paint;
  // Under the pointer: the window-tree target at a point, and the hit-region version.
  std::function<int32_t(double, double)> hit_target_at;
  // Releases what the paint kept for a node that was let go (its ride, tables).
  std::function<void(NodeId)> node_let_go;
  // The per-frame steps after the build loop (retained-row clean-up).
  std::function<void(WindowTree&)> after_build;
  // A node whose paint changed; called as its recording is dropped.
  std::function<void(NodeId)> node_repainted;
  // The last step of the tree pass: requests noted while the frame ran go out now.
  std::function<void(WindowTree&)> frame_end;
  // A new view tree, before its root is built: the window host's hooks go into it.
  std::function<void(Tree&)> tree_made;
  // Whether motion is reduced; each view tree asks it before a transition or a leave.
  std::function<bool()> reduce_motion;
  // The runtime's per-window tables: forgotten for another window at the start, pruned last.
  std::function<void(WindowTree&)> pass_start, pass_end;
  // The window's drives brought to the frame's time, once a pass, before the build.
  std::function<void(WindowTree&)> drives_tick;
  // The window's answers kept above the window host, read by a view tree through its hooks:
  // whether the last frame puts a point on a node, the pointer-over recheck after a tick,
  // the host's text scale, solid surfaces instead of glass, and letting the focus go.
  std::function<bool(NodeId, double, double)> point_hits;
  std::function<void(Tree&, double)> pointer_recheck;
  std::function<double()> font_scale;
  std::function<bool()> window_flag;
  std::function<void()> release_focus;
  // After layout: the focused record waiting to be brought into view.
  std::function<void(WindowTree&)> reveal_focused_record;
  // The input layer's layer maps, emptied when the window's UI state is reset.
  std::function<void()> clear_layer_maps;
};
WindowHostHooks& window_host_hooks();

// -- Frame preparation and sync --
// The viewport value a frame hands the view tree: the pixel scale where the host lists pages.
double viewport_value_for(double scale);
void window_frame_prepare(double width, double height, double scale, double frame_ms);
void sync_window_tree(Tree& tree, bool publish);
// A tree that wants a frame runs it at `now`, then the window tree syncs with it.
void sync_window_tree_if_wanted(double now);
void refresh_pointer_if_stale();
bool forget_dropped_nodes(Tree& tree);
void update_old_view_placements(Tree& tree);
std::pair<double, double> instances_centre(const std::vector<double>& instances, int32_t first,
                                           int32_t count);

// One frame of the window side, as the framework frame runs it: prepare, the view tree's
// own frame when it wants one, the tree pass, then the flags handed over from the tree.
void window_frame(double width, double height, double scale, double frame_ms);

// -- Tree pass --
double tree_pass(WindowTree& window, double width, double height, double scale, double frame_ms,
                 bool run_after);
void paint_and_publish(WindowTree& window, int32_t root, bool quiet);
template <class V>
std::vector<V> dedup_by_key(const std::vector<std::pair<int32_t, V>>& pairs) {
  std::vector<V> out;
  std::vector<std::pair<int32_t, size_t>> at;
  for (const auto& [key, value] : pairs) {
    size_t i = 0;
    while (i < at.size() && at[i].first != key) ++i;
    if (i == at.size()) {
      at.emplace_back(key, out.size());
      out.push_back(value);
    } else {
      out[at[i].second] = value;
    }
  }
  return out;
}
void count_build_pass();

// -- Window state reset and mounting --
void reset_ui_state();
void make_view_tree(std::function<void(View)> root);
// Gives a tree the window's answers to the view layer's questions: letting the focus go,
// whether a picture is ready at a size and asking for one, the device value, solid surfaces,
// the window scale and the host's text scale.
void install_view_host_hooks(Tree& tree);
// On the window's new root view: the window's hooks and its step after each tick, then the
// root builder.
void root_view_setup(View root, const std::function<void(View)>& builder);
// The window's boundary around the build of a part: the failure is said once on the log and
// the fallback builder's view stands in the part's place.
void part_build_failed(View part, std::exception_ptr failure);
// The view tree's question whether the window's last frame puts a point on a node.
bool window_point_hook(NodeId node, double x, double y);
// The step after each tick of a window's view tree: what lies under a still pointer again.
void tree_tick_hook(Tree& tree, double time);
void sync_tree_flags(WindowTree& window);
std::optional<double> view_frame_time();
double reader_now_ms(WindowTree& window);
void note_old_view_read(const std::string& reason);
void note_column_moved(int32_t id);
extern std::vector<int32_t> column_ids;
// Asks for a frame on behalf of the view tree: a rebuild of the window tree.
void tree_frame_request();

// -- Small services --
double tree_now_ms();
bool tree_wants_frame(const Tree& tree);
void note_input_kind(int32_t kind);
int32_t take_input_kind();
double window_corner_radius();
bool window_inset();
bool window_size_step(Tree& tree, std::pair<double, double> size);
// Bar insets as the host's "system" events last reported them: top, bottom, left, right.
extern std::array<double, 4> reported_bar_insets;

// -- View tree queries the window host adds --
int32_t node_paint_flags(const Tree& tree, NodeId node);
// Delivers a secondary press to the topmost node under the point that takes one; whether any did.
bool node_at_point(Tree& tree, double x, double y, double t);

}  // namespace ulra
