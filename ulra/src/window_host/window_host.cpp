/*
 * Runs a window's frame and holds the state it works on. window_frame is the main path: it
 * prepares the view tree, gives it a frame if it wants one, carries its repainted, removed and
 * moved nodes over to the side tables, then has tree_pass build and lay out the window tree, paint
 * it and publish the hit lists. The state lives in file-level cells handed to a registry that can
 * swap them out or start them afresh, so the functions speak of the current tree. Work done
 * elsewhere is reached through window_host_hooks, where most absent hooks are skipped or given a
 * default. A frame request during a build turns into another build attempt of the same pass.
 */
#include "window_host/window_host.h"
#include "window_host/paint_extras.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "hostapi/facades.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "made/made.h"
#include "paint/glass.h"
#include "paint/shape.h"
#include "paint/upkeep.h"
#include "rides/owner_log.h"
#include "rides/rides.h"
#include "signals/graph.h"
#include "view/node_forms.h"
#include "view/node_state.h"
#include "view/trace_sites.h"
#include "view/tree_hooks.h"
#include "view/watches.h"
#include "window/frame_glue.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/look_numbers.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_pieces.h"
#include "window_host/paint_support.h"
#include "window_host/press_overlay.h"
#include "window_host/small_services.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {
// A union does not destroy its member, so a tree still held at exit is not torn down during static
// destruction, when other globals it uses may already be gone. Resetting the pointer at run time
// still lets the tree go.
template <class T>
union Undestroyed {
  T value;
  constexpr Undestroyed() : value() {}
  ~Undestroyed() {}
};
Undestroyed<std::shared_ptr<Tree>> kept_current_tree, kept_main_tree;
}  // namespace
std::shared_ptr<Tree>& current_view_tree = kept_current_tree.value;
std::shared_ptr<Tree>& main_view_tree = kept_main_tree.value;
bool current_is_main_window = true;
std::pair<double, double> window_size{800.0, 600.0};
double frame_start_ms = 0;
std::shared_ptr<Signal<double>> window_corner_radius_signal = std::make_shared<Signal<double>>(0.0);
std::shared_ptr<Signal<int32_t>> window_inset_signal = std::make_shared<Signal<int32_t>>(0);
std::shared_ptr<Signal<int32_t>> window_tree_version = std::make_shared<Signal<int32_t>>(0);
uint32_t last_structure_stamp = 0;
bool full_window_old_view = true;
std::vector<OldViewPlacement> old_view_placements;
std::shared_ptr<Signal<int32_t>> old_view_placement_version = std::make_shared<Signal<int32_t>>(0);
// The tree pointer is only compared, not followed. reset_ui_state clears the key, so a later tree
// at the same address is not taken for the old one.
std::optional<std::pair<Tree*, PlacementKey>> placement_cache_key;
std::optional<std::pair<double, double>> pointer_position;
int32_t input_kind_note = -3;
int32_t old_view_pass_count = 0;
std::vector<Tree*> trees_with_handovers;
int32_t build_attempts = 0;
std::vector<int32_t> column_ids;
std::array<double, 4> reported_bar_insets{0, 0, 0, 0};

namespace {

// Only counts up and is not among the registry's cells, so trees made under different saved states
// get different epochs as well.
uint32_t tree_epoch_counter = 0;
// The hit target and window tree version that the last pointer check saw. While `set` is false the
// next check with a known position counts as stale.
struct PointerOverStamp {
  int32_t target{0};
  int32_t version{-1};
  bool set{false};
} pointer_over_stamp;

#define HERE place_of(__FILE__, __LINE__, 0)

// A steady clock: the stage times in tree_pass are differences of it, and a change of the wall
// clock does not disturb them.
double clock_now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Saving exchanges the live value with an empty T on the heap; the function handed back exchanges
// them again. Nothing is copied, so lists and shared trees keep their storage. The cell is held by
// reference and must outlive the entry, which the globals passed here do.
template <class T>
StateEntry swap_cell(T& cell, std::function<T()> initial) {
  return state_entry_custom(
      [&cell]() -> std::function<void()> {
        auto saved = std::make_shared<T>();
        std::swap(*saved, cell);
        return [&cell, saved] { std::swap(cell, *saved); };
      },
      [&cell, initial] { cell = initial(); });
}

// The window host's cells, group 13 of the registry.
std::vector<StateEntry> window_host_cells() {
  std::vector<StateEntry> out;
  out.push_back(swap_cell<std::shared_ptr<Tree>>(current_view_tree, [] { return nullptr; }));
  // A state started by the registry is not the main window's, although the variable itself begins
  // as true; reset_ui_state and make_view_tree then leave main_view_tree alone.
  out.push_back(state_entry_new<bool>(current_is_main_window, [] { return false; }));
  out.push_back(state_entry_new<std::pair<double, double>>(window_size, [] {
    return std::pair<double, double>{800.0, 600.0};
  }));
  out.push_back(state_entry_new<double>(frame_start_ms, [] { return 0.0; }));
  out.push_back(state_entry_new<std::shared_ptr<Signal<double>>>(
      window_corner_radius_signal, [] { return std::make_shared<Signal<double>>(0.0); }));
  out.push_back(state_entry_new<std::shared_ptr<Signal<int32_t>>>(
      window_inset_signal, [] { return std::make_shared<Signal<int32_t>>(0); }));
  out.push_back(state_entry_new<std::shared_ptr<Signal<int32_t>>>(
      window_tree_version, [] { return std::make_shared<Signal<int32_t>>(0); }));
  out.push_back(state_entry_new<uint32_t>(last_structure_stamp, [] { return uint32_t{0}; }));
  out.push_back(state_entry_new<bool>(full_window_old_view, [] { return true; }));
  out.push_back(swap_cell<std::vector<OldViewPlacement>>(
      old_view_placements, [] { return std::vector<OldViewPlacement>(); }));
  out.push_back(state_entry_new<std::shared_ptr<Signal<int32_t>>>(
      old_view_placement_version, [] { return std::make_shared<Signal<int32_t>>(0); }));
  out.push_back(state_entry_new<std::optional<std::pair<Tree*, PlacementKey>>>(
      placement_cache_key, [] { return std::optional<std::pair<Tree*, PlacementKey>>(); }));
  out.push_back(state_entry_new<std::optional<std::pair<double, double>>>(
      pointer_position, [] { return std::optional<std::pair<double, double>>(); }));
  out.push_back(state_entry_new<int32_t>(input_kind_note, [] { return int32_t{-3}; }));
  out.push_back(state_entry_new<int32_t>(old_view_pass_count, [] { return int32_t{0}; }));
  out.push_back(swap_cell<std::vector<std::shared_ptr<OldView>>>(
      old_views, [] { return std::vector<std::shared_ptr<OldView>>(); }));
  out.push_back(state_entry_new<int32_t>(old_view_counter, [] { return int32_t{0}; }));
  out.push_back(
      swap_cell<std::vector<NodeId>>(old_views_building, [] { return std::vector<NodeId>(); }));
  out.push_back(swap_cell<std::vector<std::pair<NodeId, int32_t>>>(
      old_view_records, [] { return std::vector<std::pair<NodeId, int32_t>>(); }));
  out.push_back(swap_cell<std::vector<RecordOwner>>(record_owners,
                                                    [] { return std::vector<RecordOwner>(); }));
  out.push_back(state_entry_new<std::shared_ptr<Signal<std::string>>>(
      placement_signature_signal,
      [] { return std::make_shared<Signal<std::string>>(std::string()); }));
  out.push_back(swap_cell<std::vector<int32_t>>(column_ids, [] { return std::vector<int32_t>(); }));
  out.push_back(state_entry_new<std::array<double, 4>>(reported_bar_insets, [] {
    return std::array<double, 4>{0, 0, 0, 0};
  }));
  out.push_back(state_entry_custom(
      []() -> std::function<void()> {
        auto saved = std::make_shared<PaintOwners>();
        std::swap(*saved, paint_owners);
        return [saved] { std::swap(paint_owners, *saved); };
      },
      [] { paint_owners = PaintOwners(); }));
  return out;
}

// The value itself does not matter: its initialiser runs with the program's static initialisation
// and so adds the cells before the first frame.
const bool registered = [] {
  state_registry_part_add(13, window_host_cells);
  return true;
}();

// Rounds to the nearest 1/65536, so tiny differences between sums of offsets do not look like a
// move: 0.1 + 0.2 and 0.3 both give 19661 / 65536.
double snap_65536(double v) { return std::floor(v * 65536.0 + 0.5) / 65536.0; }

}  // namespace

// Built on first use, so it can be filled from another file's static initialisation, whatever the
// order of the files.
WindowHostHooks& window_host_hooks() {
  static WindowHostHooks hooks;
  return hooks;
}

// -- Small services --

double tree_now_ms() {
  // A negative time means not set. An event's own time comes before the frame's, and the host's
  // clock is asked only when neither is known.
  if (current_view_tree && current_view_tree->event_time >= 0) return current_view_tree->event_time;
  if (frame_time_now >= 0) return frame_time_now;
  return now_ms();
}

bool tree_wants_frame(const Tree& tree) {
  return tree.frame_wanted || tree.change_pending || tree.layout_needed ||
         !tree.pending_bindings.empty();
}

// -3 stands for nothing noted and -1 for a mix. Kinds 2, 2 leave 2; kinds 2, 1 give -1, and a
// further 1 or 2 leaves it there until it is taken.
void note_input_kind(int32_t kind) {
  if (input_kind_note == -3 || input_kind_note == kind) {
    input_kind_note = kind;
  } else {
    input_kind_note = -1;
  }
}

// Taking also starts a new round. Nothing noted and a mix both come out as -1, so the caller
// cannot tell them apart.
int32_t take_input_kind() {
  int32_t k = input_kind_note == -3 ? -1 : input_kind_note;
  input_kind_note = -3;
  return k;
}

double window_corner_radius() {
  double r = host_call([](Host& h) { return h.window_corner_radius(); });
  double s = window_tree().scale;
  // The host's radius divided by the scale: 20 at scale 2 becomes 10. A scale of 0 leaves it
  // undivided.
  return s > 0 ? r / s : r;
}

bool window_inset() {
  return host_call([](Host& h) { return h.draws_title_bar(); });
}

bool window_size_step(Tree& tree, std::pair<double, double> size) {
  return untracked([&] {
    const std::array<double, 4>& b = reported_bar_insets;  // top, bottom, left, right
    // The stored order is top, bottom, left, right, while the call takes top, right, bottom, left,
    // hence the indexes 0, 3, 1, 2.
    tree.set_bar_insets(b[0], b[3], b[1], b[2]);
    double w = tree.width, h = tree.height;
    tree.set_size(size.first, size.second, frame_start_ms);
    // Compared with the tree's own size before the step, so a size it already had answers false.
    return w != tree.width || h != tree.height;
  });
}

int32_t node_paint_flags(const Tree& tree, NodeId node) {
  if (!tree.is_live(node)) return 0;
  return tree.paint_flag_of(node);
}

// It does more than look: the node found that takes secondary presses has its handler run, with
// the point in its own coordinates and in the window's. The handler is called without a test, so
// takes_secondary_press must hold only for nodes that have one.
bool node_at_point(Tree& tree, double x, double y, double t) {
  return send_event_defaults(
      tree, x, y, t, [&tree](const Node& n) { return tree.takes_secondary_press(n); },
      [x, y](Node& n, double lx, double ly, double time) {
        // A copy: the handler may replace itself.
        std::function<void(const SecondaryPress&)> f = n.cold_read().secondary_press_handler;
        untracked([&] { f(SecondaryPress{lx, ly, x, y, time}); });
      },
      nullptr);
}

// -- Frame preparation and sync --

double viewport_value_for(double scale) {
  // The static asks the host once in the process's life; a later change of the flag is not seen.
  static const bool lists = host_call([](Host& h) { return h.lists_flag(0); });
  return lists ? scale : 0;
}

void window_frame_prepare(double width, double height, double scale, double frame_ms) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) {
    full_window_old_view = true;
    return;
  }
  // The clock goes first, then theme, corner, inset and pixel scale, so that the layout run by
  // sync_window_tree below already works with this frame's values.
  untracked([&] { tree->set_clock(frame_ms); });
  window_size = {width, height};
  publish_window_theme(width);
  untracked([&] {
    window_corner_radius_signal->set(window_corner_radius());
    window_inset_signal->set(window_inset() ? 1 : 0);
  });
  tree->set_viewport_value(viewport_value_for(scale));
  // Layout and offsets round to the display's device pixels, unless the host keeps them off.
  untracked([&] { tree->set_pixel_scale(host_lists_flag(-1) ? scale : 0); });
  frame_start_ms = now_ms();
  sync_window_tree(*tree, true);
  refresh_pointer_if_stale();
}

bool forget_dropped_nodes(Tree& tree) {
  // Has to be read first, because the lists are emptied on the way and would answer false at the
  // end.
  bool any = !tree.repainted.empty() || !tree.released_ids.empty();
  // Asked once, not per node: a recolour hands hundreds of nodes over here.
  const std::function<void(NodeId)>& node_repainted = window_host_hooks().node_repainted;
  for (size_t i = 0; i < tree.repainted.size(); ++i) {
    if (constexpr size_t kAhead = 8; i + kAhead < tree.repainted.size())
      prefetch_repainted(tree, tree.repainted[i + kAhead]);
    const NodeId n = tree.repainted[i];
    repainted_recording(tree, n);
    if (node_repainted) node_repainted(n);
  }
  // Tables are keyed by node and slots are used again, so whatever the window keeps for a removed
  // node has to go here. A new table of that kind needs its line in this loop.
  for (const NodeId& n : tree.take_removed_ids()) {
    // Its recording, or else its storage, goes to the nodes a rebuild makes in the same frame.
    if (!hand_over_recording(n)) drop_recording(n);
    // Its host group goes with it once the frame is drawn: taken out of the table alone, the
    // ride stayed among the live groups with its instances, and the host kept the group.
    ride_release(n);
    no_steady_table.remove(n);
    drop_side_object(n);
    tree_paint_records.remove(n);
    if (window_host_hooks().node_let_go) window_host_hooks().node_let_go(n);
    // The slot fills the upper 32 bits and the generation the lower: slot 2, generation 1 is
    // 0x200000001. The unsigned cast keeps a negative generation from spreading over the slot's
    // bits.
    paint_owners.texts.erase(static_cast<int64_t>(n.slot) << 32 |
                             static_cast<uint32_t>(n.generation));
  }
  tree.repainted.clear();
  return any;
}

// Takes over what the tree changed: dropped and repainted nodes, size, old-view placements, and
// lastly the version signal. It can run twice in one frame, once from the preparation and again
// after the tree's own frame.
void sync_window_tree(Tree& tree, bool publish) {
  // The tree's size step empties its lists of repainted nodes before its layout refills
  // them, so they are taken before and after it.
  bool dropped = forget_dropped_nodes(tree);
  // It empties the list of nodes placed anew as well, which the paint reads to know what
  // kept paint no longer stands: that list is kept across it.
  static std::vector<NodeId> placed;
  placed.clear();
  placed.swap(tree.placed);
  bool resized = window_size_step(tree, window_size);
  // Earlier entries go back in front: with a and b placed before the step and c by it, the paint
  // finds a, b, c.
  tree.placed.insert(tree.placed.begin(), placed.begin(), placed.end());
  dropped = forget_dropped_nodes(tree) || dropped;
  update_old_view_placements(tree);
  // The tree's layout mark is not cleared by the layout it asked for: once none is pending
  // it is cleared here, so a quiet tree is not given its frame again.
  if (!tree.full_layout && tree.placing_list.empty()) tree.layout_needed = false;
  bool changed = resized || dropped || tree.structure_counter_a != last_structure_stamp;
  // Taken even when `publish` is false, so a structure change seen by such a call does not raise
  // the version in a later one.
  last_structure_stamp = tree.structure_counter_a;
  if (!publish) return;
  if (changed) {
    // The read is untracked, since a tracked one could subscribe the caller to the very signal it
    // sets.
    window_tree_version->set(window_tree_version->untracked() + 1);
  }
}

void sync_window_tree_if_wanted(double now) {
  Tree* tree = current_view_tree.get();
  // The want is read before the frame: a frame that laid nothing out still hands over what it
  // dropped and placed.
  if (tree == nullptr || !tree_wants_frame(*tree)) return;
  // The tree's frame produces the lists, the sync consumes them, and the pointer check then
  // compares against the version the sync may have raised.
  tree->frame(now);
  sync_window_tree(*tree, true);
  refresh_pointer_if_stale();
}

// Rebuilds the list of where old views stand and raises the version signal only if something
// differs from the last list. Each view gets a snapped position and, in placement_remainders, what
// the snapping left over.
void update_old_view_placements(Tree& tree) {
  PlacementKey key{tree.layout_count, old_views.size(), window_size.first, window_size.second};
  // The shortcut is not taken while an old view fills the window; the list is then worked out
  // again on each call.
  if (placement_cache_key && placement_cache_key->first == &tree &&
      placement_cache_key->second == key && !full_window_old_view) {
    return;
  }
  placement_cache_key.reset();
  // Scratch lists kept between updates, so a frame that places the same old views again
  // allocates nothing.
  static std::vector<OldViewPlacement> before;
  static std::vector<std::pair<double, double>> before_rest, rest;
  static std::vector<OldView*> placed;
  // The swap brings the last list into `before` and an older one back out, so the clear has to
  // follow it.
  before.swap(old_view_placements);
  old_view_placements.clear();
  before_rest.clear();
  rest.clear();
  placed.clear();
  for (const OldViewPlacement& p : before) {
    const std::pair<double, double>* r = placement_remainders.get(p.node);
    // Read before the removal and in the order of `before`, so that the comparison further down
    // can use one index for both lists.
    before_rest.push_back(r ? *r : std::pair<double, double>{0, 0});
    placement_remainders.remove(p.node);
  }
  for (const auto& ov : old_views) {
    if (tree.is_live(ov->node)) placed.push_back(ov.get());
  }
  // Sorted by slot, so a mere change of order in old_views does not count as a change of
  // placement.
  std::sort(placed.begin(), placed.end(),
            [](const OldView* a, const OldView* b) { return a->node.slot < b->node.slot; });
  for (OldView* ov : placed) {
    const Node& n = tree.node(ov->node.slot);
    PlacedBox box = tree.window_rect(ov->node.slot, false);
    std::optional<Point> origin = tree.origin_of(ov->node);
    double ox = origin ? origin->x : box.x, oy = origin ? origin->y : box.y;
    OldViewPlacement p;
    p.node = ov->node;
    p.x = n.placed_x;
    p.y = n.placed_y;
    p.width = n.placed_width;
    p.height = n.placed_height;
    p.scale = box.scale;
    p.snapped_x = snap_65536(ox);
    p.snapped_y = snap_65536(oy);
    p.draw_scale = 1;
    old_view_placements.push_back(p);
    // Set only when the generation differs, so readers of the stamp are not woken by an update
    // that laid nothing out.
    if (ov->laid_stamp) {
      if (ov->laid_stamp->untracked() != n.layout_generation)
        ov->laid_stamp->set(n.layout_generation);
    } else {
      ov->laid_stamp.emplace(n.layout_generation);
    }
    // With box and origin both at 10.1 the snapped value is 661914 / 65536, about 10.100006, and
    // the remainder about -0.000006. The remainders are compared too, so a move too small to
    // change the snapped value still counts.
    std::pair<double, double> r{box.x - p.snapped_x, box.y - p.snapped_y};
    placement_remainders.set(p.node, r);
    rest.push_back(r);
  }
  full_window_old_view = false;
  if (old_view_placements.size() == 1) {
    const OldViewPlacement& p = old_view_placements[0];
    std::shared_ptr<OldView> ov = old_view_of(p.node);
    PlacedBox box = tree.window_rect(p.node.slot, false);
    // True for a single old view that covers the window exactly, unscaled and without a height
    // signal. With none or several it stays false.
    full_window_old_view = p.snapped_x == 0 && p.snapped_y == 0 && p.width == window_size.first &&
                           p.height == window_size.second && p.scale == 1 && box.scale == 1 && ov &&
                           !ov->height_signal;
  }
  // The size test comes first and keeps the index inside all four lists, which have one entry for
  // each placement.
  bool same = before.size() == old_view_placements.size();
  for (size_t i = 0; same && i < before.size(); ++i) {
    same = before[i] == old_view_placements[i] && before_rest[i] == rest[i];
  }
  if (!same) {
    old_view_placement_version->set(old_view_placement_version->untracked() + 1);
    publish_placement_signature();
  }
  // The key is stored only once nothing here waits for layout. Returning early leaves it empty, so
  // the next call works everything out again instead of trusting half-laid boxes.
  for (const OldViewPlacement& p : old_view_placements) {
    if (tree.layout_needed || tree.node(p.node.slot).layout.dirty) return;
  }
  placement_cache_key = std::make_pair(&tree, key);
}

// Content can move under a resting pointer. The tree is told the position again when the hit
// target or the window tree's version differs from the last check.
void refresh_pointer_if_stale() {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  if (!pointer_is_mouse()) pointer_position.reset();
  bool stale;
  if (pointer_position) {
    int32_t target =
        window_host_hooks().hit_target_at
            ? window_host_hooks().hit_target_at(pointer_position->first, pointer_position->second)
            : 0;
    int32_t version = window_tree_version->untracked();
    stale = !pointer_over_stamp.set || target != pointer_over_stamp.target ||
            version != pointer_over_stamp.version;
    pointer_over_stamp = {target, version, true};
  } else {
    // Without a position there is work only if a node is still hovered; the -1, -1 passed below
    // then lets the hover go.
    stale = tree->hover_target.slot >= 0;
  }
  if (stale)
    tree->set_pointer(pointer_position ? pointer_position->first : -1,
                      pointer_position ? pointer_position->second : -1);
}

// `count` is the end index, not a length: first 2 and count 5 cover instances 2, 3 and 4. The
// result is the centre of the box around them: squares of 10 at x 0 and x 20, both at y 0, give
// (15, 5). An empty range gives (0, 0).
std::pair<double, double> instances_centre(const std::vector<double>& instances, int32_t first,
                                           int32_t count) {
  if (first >= count) return {0, 0};
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (int32_t i = first; i < count; ++i) {
    const double* p = instances.data() + static_cast<size_t>(i) * kInstanceSize;
    x0 = std::min(x0, p[0]);
    y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0] + p[2]);
    y1 = std::max(y1, p[1] + p[3]);
  }
  return {(x0 + x1) / 2, (y0 + y1) / 2};
}

// -- Tree pass --

void count_build_pass() {
  if (current_view_tree) ++current_view_tree->stats.frames_run;
}

// Made records: the reuse policy of a build, and the records a frame did not use let go.
// A record's own watch sees the reads of its fill; what it cannot see is an outside event
// (input, a host event), a new window size or a layout mark made outside the build, and a
// build attempt after a repass. A frame with none of those counts as unchanged, and every
// record whose reads held is put back; none is in the first frame.
namespace {

// What the last build ran with. The starting values match no real window or size, so the first
// comparison reads as changed.
struct BuiltFrame {
  const WindowTree* window{nullptr};
  double width{-1}, height{-1};
  int64_t outside_events{-1};
} built_frame;

bool frame_changed_since_last_build(const WindowTree& window, double w, double h, int32_t attempt,
                                    bool marked_before) {
  const BuiltFrame& b = built_frame;
  // The sizes are compared as negated equalities, so a NaN counts as changed and no record is
  // reused on the strength of it.
  return attempt > 1 || marked_before || b.window != &window || !(b.width == w) ||
         !(b.height == h) || b.outside_events != outside_event_generation();
}

void made_build_policy(WindowTree& window, double w, double h, int32_t attempt,
                       bool marked_before) {
  // Records watch for the window that built them: another window starts them afresh.
  if (built_frame.window != &window || window.frame_count <= 1) reset_made();
  // drop_all covers a window's first frame and implies dirty. Dirty alone is the verdict of the
  // comparison, which is why built_frame is overwritten only after it.
  MadeState& m = made_state();
  m.drop_all = window.frame_count <= 1;
  m.dirty = m.drop_all || frame_changed_since_last_build(window, w, h, attempt, marked_before);
  built_frame = {&window, w, h, outside_event_generation()};
  m.scoped = false;
  m.scope_key = -1;
  m.scope_only = false;
  m.stamps.scale = window.scale;
  m.stamps.font_metrics = window.font_metrics_flag;
  if (!m.request_frame) m.request_frame = [] { request_frame_if_idle(); };
  // Stays set over further attempts and the paint, until made_frame_end clears it after the
  // eviction.
  window.frame_running = true;
}

void made_frame_end(WindowTree& window) {
  evict_unused_made(window);
  window.frame_running = false;
}

}  // namespace

// The order matters: metrics and resets, services, build and layout, tells, then paint, so that
// the paint shows what the services and tells changed. Returns the steady-clock time at which the
// services began, not a duration.
double tree_pass(WindowTree& window, double w, double h, double s, double t, bool run_after) {
  if (window_host_hooks().pass_start) window_host_hooks().pass_start(window);
  // 1. Metrics.
  window.width = window.layout_width = w;
  window.height = window.layout_height = h;
  window.scale = s;
  window.font_metrics_flag = host_call([](Host& hh) { return hh.font_metrics_flag(); }) ? 1 : 0;
  window.frame_ms = t;
  if (window.last_frame_ms < 0) {
    window.frame_gap_ms = 16.67;
  } else {
    // Limited to 100 ms, so after a pause of 2 seconds the gap reads 100, and a time running
    // backwards reads 0. A NaN passes through the clamp and is replaced by 0 on the next line.
    window.frame_gap_ms = std::clamp(t - window.last_frame_ms, 0.0, 100.0);
    if (std::isnan(window.frame_gap_ms)) window.frame_gap_ms = 0;
  }
  window.last_frame_ms = t;
  ++window.frame_count;
  std::pair<double, double> pointer{window.pointer_x, window.pointer_y};
  window.pointer_moved = pointer != window.pointer_at_last_frame;
  window.pointer_at_last_frame = pointer;
  // 2. Resets. What the last frame's looks read is not asked for again.
  looks_clear();
  // Kept before the mark is cleared: the build policy needs to know that layout was marked outside
  // the build, and then treats made records as changed.
  bool marked_before = window.layout_dirty;
  window.layout_dirty = false;
  window.wished_frame_ms = window.wished_frame_ms_2 = -1;
  window.wished_frame_label.clear();
  window.layout_reason.reset();
  window.frame_reason.reset();
  window.frame_flag = false;
  window.ticker_count = 0;
  window.last_pointer_event_ms = -1;
  window.repass_wanted = false;
  window.clock_readers.layout.clear();
  window.clock_readers.layout_owner = nullptr;
  // 3. Services before the build.
  double r = clock_now_ms();
  untracked([&] {
    // Set only on a new time, so a second pass at the same time does not wake the clock's readers.
    if (frame_clock_signal->untracked() != t) frame_clock_signal->set(t);
  });
  tasks_frame_tick(window);
  if (window_host_hooks().drives_tick) window_host_hooks().drives_tick(window);
  window.after_frame_keys.clear();

  // 4. Build loop: at most three attempts.
  int32_t root = 0;
  double e = r;
  frame_body_running = true;
  for (int32_t attempt = 1;; ++attempt) {
    in_build = true;
    window.layout_marked_in_pass = false;
    // Cleared for each attempt, so the test at the loop's end sees only wishes made during this
    // one.
    window.repass_wanted = false;
    building_frame = true;
    window.building = true;
    ++build_attempts;
    window.frame_serial = build_attempts;
    expire_pending_press(window);
    count_build_pass();
    // Build the window tree.
    old_views_building.clear();
    made_build_policy(window, w, h, attempt, marked_before);
    root = begin_build(window, w, h, [&] {
      if (window_tree_build_hook) window_tree_build_hook(window);
    });
    window.record_count_at_layout = window.node_count;
    size_t n_layers = window.layer_roots.size();
    e = clock_now_ms();
    // Layout.
    in_layout = true;
    // Kept as a function so that the run_layout hook can wrap it. tree_pass_hook runs once before
    // the old-view sizes are published and once after, and either call can ask for another
    // attempt.
    const auto lay_out = [&] {
      if (window_host_hooks().layout_record) {
        window_host_hooks().layout_record(window, root, w, h);
      } else {
        // Without a layout hook only the root gets a box, the whole window at (0, 0).
        UiNode& rr = window.node(root);
        rr.x = rr.y = 0;
        rr.laid_width = w;
        rr.laid_height = h;
      }
      if (tree_pass_hook(window, 0, attempt) != 0) window.repass_wanted = true;
      if (window_host_hooks().reveal_focused_record)
        window_host_hooks().reveal_focused_record(window);
      publish_old_view_sizes(window);
      if (tree_pass_hook(window, 1, attempt) != 0) window.repass_wanted = true;
    };
    (void)n_layers;
    if (window_host_hooks().run_layout) {
      window_host_hooks().run_layout(lay_out);
    } else {
      lay_out();
    }
    in_layout = false;
    in_build = false;
    check_old_view_placements(window);
    building_frame = false;
    window.building = false;
    if (!window.repass_wanted) break;
    if (attempt >= 3) {
      // Cut off: the wish is kept for the next frame rather than lost.
      window.repass_wanted = false;
      // The next frame finds this mark as marked_before, so its first attempt counts as changed
      // and does not simply put the old records back.
      window.layout_dirty = true;
      request_frame_if_idle();
      break;
    }
  }
  // 5. After the loop.
  if (window_host_hooks().after_build) window_host_hooks().after_build(window);
  // 6. Tells.
  std::vector<std::function<void()>> d = dedup_by_key(window.tells);
  // Emptied before any tell runs, so a tell that adds another leaves it for a later frame and does
  // not alter the list being walked. With run_after false the collected ones are dropped unrun.
  window.tells.clear();
  std::vector<std::function<void()>> l;
  for (auto& [key, fn] : window.tells_late) l.push_back(std::move(fn));
  window.tells_late.clear();
  if (run_after) {
    for (const auto& fn : d) {
      // One batch to a tell, so its signal changes go out together and are settled before the next
      // tell runs.
      batch_begin();
      fn();
      batch_end();
    }
    for (const auto& fn : l) {
      batch_begin();
      fn();
      batch_end();
    }
    // Late tells run after the layout, so their effect on it is left to another frame.
    if (!l.empty()) mark_layout_dirty();
  }
  // 8. Paint.
  double p = clock_now_ms();
  paint_and_publish(window, root, false);
  frame_body_running = false;
  made_frame_end(window);
  // 9.
  tasks_frame_step(window);
  // 10. Timings.
  window.paint_ms = clock_now_ms() - p;
  // `e` is set anew by each attempt, so the build time includes any earlier attempt with its
  // layout, and the layout time covers the last layout plus the after-build hook and the tells.
  window.build_ms = e - r;
  window.layout_ms = p - e;
  if (window_host_hooks().frame_end) window_host_hooks().frame_end(window);
  if (window_host_hooks().pass_end) window_host_hooks().pass_end(window);
  return r;
}

// Paint collects into the `_next` lists while the live ones still hold the last frame, so a hit
// test during paint sees one whole frame. paint_phase is 1 for the duration and 2 once done.
void paint_and_publish(WindowTree& window, int32_t root, bool /*quiet*/) {
  paint_phase = 1;
  follow_placements(window);
  window.instances.count = 0;
  // The shape pieces are the frame's own, like its instances.
  cut_blocks(window.instances, 0);
  // Glass captures are numbered afresh each frame, and glass is off as the host says now.
  glass_frame_reset(window.instances,
                    window_host_hooks().window_flag && window_host_hooks().window_flag());
  reset_owner_log();
  window.hit_ids_next.clear();
  window.hit_rects_next.clear();
  window.hit_clips_next.clear();
  window.hit_ends_next.clear();
  window.hit_flags_next.clear();
  window.hover_only_ids_next.clear();
  window.hit_marked_next.clear();
  window.scroll_ids_next.clear();
  window.scroll_rects_next.clear();
  window.scroll_boxes_next.clear();
  window.drag_regions_next.clear();
  // These two have no `_next` partner and are cleared in place, so during paint they hold only
  // what this frame has added so far.
  window.hover_only_regions.clear();
  window.paint_scratch.clear();
  window.hit_mark_depth = 0;
  if (window_host_hooks().paint_pass) window_host_hooks().paint_pass(window, root);
  // Back-handler generations.
  window.back_handler = window.back_handler_next;
  window.back_handler_record = window.back_handler_record_next;
  window.back_handler_node = window.back_handler_node_next;
  // The per-frame lists are exchanged, never copied.
  window.hit_ids.swap(window.hit_ids_next);
  // After the exchange the `_next` side holds the last frame's entries, which is why the next
  // paint clears it first. The two buffers take turns and keep their storage.
  window.hit_rects.swap(window.hit_rects_next);
  window.hit_clips.swap(window.hit_clips_next);
  window.hit_ends.swap(window.hit_ends_next);
  window.hit_flags.swap(window.hit_flags_next);
  window.hover_only_ids.swap(window.hover_only_ids_next);
  window.hit_marked.swap(window.hit_marked_next);
  window.scroll_ids.swap(window.scroll_ids_next);
  window.scroll_rects.swap(window.scroll_rects_next);
  window.scroll_boxes.swap(window.scroll_boxes_next);
  window.drag_regions.swap(window.drag_regions_next);
  window.excluded_ids.clear();
  // Comes after the exchange, so the hook reads this frame's lists.
  if (window_host_hooks().after_paint) window_host_hooks().after_paint(window);
  run_frame_hooks(window);
  // The renderer reads the pieces from data instances at the very end of the array.
  emit_piece_instances(window.instances);
  paint_phase = 2;
}

// -- Pointer, reset and mounting --

void note_pointer_position(int32_t kind, double x, double y) {
  // Kind 7 or a pointer that is not a mouse forgets the position, kinds 0 to 3 store it, and other
  // kinds leave it as it was.
  if (kind == 7 || !pointer_is_mouse()) {
    pointer_position.reset();
  } else if (kind >= 0 && kind <= 3) {
    pointer_position = std::make_pair(x, y);
  }
}

// Takes the current window back to having no tree. What refers to the old tree's nodes has to go
// as well, since the next tree uses the same slots again.
void reset_ui_state() {
  if (current_is_main_window) main_view_tree.reset();
  WindowTree& w = window_tree();
  w.back_handler = w.back_handler_next = nullptr;
  w.back_handler_node.reset();
  w.back_handler_node_next.reset();
  w.back_handler_record = w.back_handler_record_next = -1;
  if (current_view_tree) {
    current_view_tree->clear_all();
    // The replaced tree's pending handovers go with it; other windows keep theirs.
    Tree* gone = current_view_tree.get();
    // Done while `gone` still points at the tree: the list holds bare addresses, and a later tree
    // could be given the same one.
    trees_with_handovers.erase(
        std::remove(trees_with_handovers.begin(), trees_with_handovers.end(), gone),
        trees_with_handovers.end());
  }
  current_view_tree.reset();
  pointer_position.reset();
  input_kind_note = -3;
  std::vector<std::shared_ptr<OldView>> gone;
  // The list is moved out before anything is disposed, so code run by a disposal finds old_views
  // already empty instead of changing the list being walked.
  gone.swap(old_views);
  for (const auto& ov : gone) {
    if (ov->watch) ov->watch.dispose();
    if (ov->owner) ov->owner.stop();
    if (ov->part) ov->part->dispose();
  }
  old_view_placements.clear();
  placement_cache_key.reset();
  node_by_stable_id.clear();
  clear_old_view_records();
  record_owners.clear();
  full_window_old_view = true;
  // Every side table, so no entry of the old tree's nodes answers for the new tree's.
  for (const NodeId& n : side_objects.entries()) drop_side_object(n);
  clear_all_side_tables();
  // The paint pass's marks too: a stale old-view mark on a reused slot would paint the new
  // tree's node as an old view's host.
  paint_extras.clear();
  overlay_memo_reset();
  // The published lists are emptied too; otherwise input arriving before the next paint would be
  // matched against nodes that are gone.
  w.hit_ids.clear();
  w.hit_rects.clear();
  w.hit_clips.clear();
  w.hit_ends.clear();
  w.hit_flags.clear();
  w.scroll_boxes.clear();
  w.id_map.clear();
  if (window_host_hooks().clear_layer_maps) window_host_hooks().clear_layer_maps();
}

void tree_frame_request() {
  WindowTree& w = window_tree();
  // During a build the wish is met by another attempt of the running pass. Outside one it marks
  // the window and asks the host for a frame.
  if (building_frame) {
    w.repass_wanted = true;
    w.repass_reason = "the view tree asked for a frame as the frame was built";
    return;
  }
  w.frame_wanted = true;
  request_frame_if_idle();
}

// Makes the tree, connects it to the window, makes it current and only then builds the root,
// because builder code reaches the window through current_view_tree.
void make_view_tree(std::function<void(View)> root) {
  int32_t test_mode = host_call([](Host& h) { return h.test_host_mode(); });
  auto tree = std::make_shared<Tree>();
  tree->developer_checks = test_mode != 0;
  side_table_epoch = ++tree_epoch_counter;
  if (current_is_main_window) main_view_tree = tree;
  tree->set_frame_request([] { tree_frame_request(); });
  tree->set_change_hook([] { tree_frame_request(); });
  tree->set_cursor_hook([](int32_t) {});
  // A node's pointer reading changed between frames: the window draws its new look.
  tree->set_pointer_hook([](NodeId) { tree_frame_request(); });
  tree->set_reduce_motion_query([] {
    const std::function<bool()>& reduced = window_host_hooks().reduce_motion;
    return reduced && reduced();
  });
  // Text made under the tree is measured the way it is drawn from its first measure on.
  tree->set_text_hook([](Tree& t) { install_words_measure(t); });
  tree->scroll_moved_hook = [](NodeId moved) { note_column_moved(stable_id_of(moved)); };
  current_view_tree = tree;
  // The tree's clock starts at the host's time, so a timer the root sets from the tree's
  // time is due when meant, not a run of steps from 0 caught up in the first frame.
  tree->advance_clock(now_ms());
  // A new tree always raises the version, so readers of it and the stale-pointer test do not carry
  // on with the old one.
  untracked([] { window_tree_version->set(window_tree_version->untracked() + 1); });
  set_double_press_hook(
      *tree, [](NodeId, double, double) { return double_tap_limits(pointer_is_mouse()); });
  // Tested once, here: a point_hits hook first installed after this is not asked for this tree.
  // window_point_hook looks it up again on each call, so replacing it later works.
  if (window_host_hooks().point_hits) tree->point_hits_hook = window_point_hook;
  if (window_host_hooks().tree_made) window_host_hooks().tree_made(*tree);
  root_view_setup(tree->root_view(), root);
}

void install_view_host_hooks(Tree& tree) {
  // Each asks the window when called, so answers installed after the tree was made count.
  auto font_scale = [] {
    const WindowHostHooks& h = window_host_hooks();
    return h.font_scale ? h.font_scale() : 1.0;
  };
  auto solid = [] {
    const WindowHostHooks& h = window_host_hooks();
    return h.window_flag ? h.window_flag() : false;
  };
  // The pointing-kind mirror, read tracked: 1 while the pointer hovers like a mouse.
  auto device_value = [] {
    return current_pointing ? static_cast<double>(current_pointing->pointing_kind.get()) : 0.0;
  };
  auto want_picture = [](const String& key, double size) {
    const PictureSteps& steps = picture_steps_of_window();
    if (steps.picture_at) steps.picture_at(host_text::to_utf8(key), size);
  };
  auto let_focus_go = [] {
    if (const auto& release = window_host_hooks().release_focus) release();
  };
  set_hooks(
      tree, font_scale, [] { return window_tree().scale; }, solid, device_value, image_ready_hook,
      want_picture, let_focus_go);
  tree.build_failure_hook = part_build_failed;
}

// The hooks go in before the builder runs, so that the first build already measures and scales
// with the window's answers. An empty builder leaves the root without content.
void root_view_setup(View root, const std::function<void(View)>& builder) {
  install_view_host_hooks(*root.tree);
  Tree* tree = root.tree;
  // The bare pointer is enough: the hook belongs to the tree it points to. A shared pointer here
  // would keep the tree alive through itself.
  root.tree->set_build_hook([tree](double time) { tree_tick_hook(*tree, time); });
  if (builder)
    root.tree->building([&] { root.build_part([&] { root.owns([&] { builder(root); }); }); });
}

void part_build_failed(View part, std::exception_ptr failure) {
  std::string what = "an error that names nothing";
  try {
    // Throwing it again is how the message is reached. Something that is not a std::exception
    // falls to the last handler and keeps the default words.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string line = "window: a part could not be built (" + what + ")";
  if (part.tree != nullptr) {
    const std::string made = trace_names(*part.tree, part.id()).first;
    if (!made.empty()) line += ", made at " + made;
  }
  line += ": it shows the fallback in its place";
  // The same failure again, or in every row of a list, is said once.
  static std::set<std::string> said;
  if (said.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
  // Outside the once-only test, so each failed part gets its fallback even when its line was
  // already printed.
  if (const auto& fallback = fallback_builder()) fallback(part, failure);
}

bool window_point_hook(NodeId node, double x, double y) {
  const auto& hits = window_host_hooks().point_hits;
  return hits && hits(node, x, y);
}

void tree_tick_hook(Tree& tree, double time) {
  if (const auto& recheck = window_host_hooks().pointer_recheck) recheck(tree, time);
}

void window_frame(double width, double height, double scale, double frame_ms) {
  window_frame_prepare(width, height, scale, frame_ms);
  // Asked after the preparation, whose sync may already have laid the tree out and cleared its
  // layout mark; a quiet tree then goes straight to tree_pass.
  if (Tree* tree = current_view_tree.get(); tree != nullptr && tree_wants_frame(*tree)) {
    tree->frame(frame_ms);
    sync_window_tree(*tree, true);
  }
  tree_pass(window_tree(), width, height, scale, frame_ms, true);
  // Has to follow tree_pass, which resets wished_frame_ms to -1 and would wipe out the timer's
  // wish.
  sync_tree_flags(window_tree());
}

void sync_tree_flags(WindowTree& window) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  if (std::optional<double> due = tree->next_due_time()) {
    // The earlier wish wins, and a negative one means none: a wish at 500 with a timer due at 300
    // becomes 300, while a timer due at 700 changes nothing.
    if (window.wished_frame_ms < 0 || *due < window.wished_frame_ms) {
      window.wished_frame_ms = *due;
      window.wished_frame_label = "a timer of the view tree";
    }
  }
}

std::optional<double> view_frame_time() {
  if (current_view_tree && current_view_tree->event_time >= 0) return current_view_tree->event_time;
  return std::nullopt;
}

double reader_now_ms(WindowTree& window) {
  // Within a frame the answer is the frame's fixed time, so readers agree however long the build
  // takes. Outside it the event's time comes next, then the host's clock.
  if (building_frame || frame_body_running) return window.frame_ms;
  if (std::optional<double> t = view_frame_time()) return *t;
  return now_ms();
}

void note_old_view_read(const std::string& reason) {
  // Outside a build there is no attempt to repeat, so the read is ignored.
  if (!building_frame) return;
  WindowTree& w = window_tree();
  w.repass_wanted = true;
  w.repass_reason = reason;
}

void note_column_moved(int32_t id) {
  // Only a listed column that moves during paint leaves a reason for the next frame; the frame
  // itself is asked for whichever column moved.
  if (std::find(column_ids.begin(), column_ids.end(), id) != column_ids.end()) {
    if (paint_phase == 1)
      window_tree().next_frame_reason = "a column moved what it drew in the window's terms";
  }
  request_frame_if_idle();
}

}  // namespace ulra
