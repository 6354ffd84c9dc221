/*
 * Paints a colour wash over the node that holds a press, and replays the saved instances when
 * nothing the wash depends on has changed. paint_overlays_memo drives it: it builds the key and
 * compares it with the memo, then replays, records an empty result, or paints under a watch and
 * copies what was pushed. The key and the paint both find their node through press_holder, so they
 * agree on which press counts. The state lives in g_state, which is registered as window state on
 * first use; g_key is scratch shared by the key functions.
 */
#include "window_host/press_overlay.h"

#include <utility>

#include "paint/instances.h"
#include "rides/rides.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/tree.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

OverlayState g_state;
// Reused across frames so the key costs no allocation once it has grown.
OverlayKey g_key;

void register_overlay_state() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  register_window_state(state_entry_custom(
      [] {
        // The shared pointer keeps the returned closure copyable, as std::function requires, while
        // the state itself is only moved. Restoring moves out of it again, so one closure gives
        // the state back once.
        auto saved = std::make_shared<OverlayState>(std::move(g_state));
        g_state = OverlayState{};
        return std::function<void()>([saved] { g_state = std::move(*saved); });
      },
      [] {
        if (g_state.memo.watch) g_state.memo.watch.dispose();
        g_state = OverlayState{};
      }));
}

}  // namespace

View set_press_overlay(View v, uint32_t colour) {
  if (!node_alive(v)) return v;
  register_overlay_state();
  // Starts from the extras already stored, so setting the overlay leaves the node's other paint
  // extras as they were.
  NodePaintExtras e = paint_extras.get(v.id()) ? *paint_extras.get(v.id()) : NodePaintExtras{};
  e.press_overlay = colour;
  paint_extras.set(v.id(), e);
  // A press that starts or ends must reach the paint pass even when nothing else changed.
  watch<bool>(
      v, [v] { return v.pressed(); }, [](const bool&) { tree_frame_request(); }, false);
  return v;
}

std::optional<uint32_t> press_overlay_of(NodeId node) {
  const NodePaintExtras* e = paint_extras.get(node);
  // Colour 0 means no effect, so calling set_press_overlay with 0 takes an overlay away.
  if (e == nullptr || e->press_overlay == 0) return std::nullopt;
  return e->press_overlay;
}

void note_held_press(std::optional<NodeId> node) {
  register_overlay_state();
  // The tree's pressed reads follow the held press (a kit button's press look reads them).
  if (Tree* tree = current_view_tree.get()) set_held_press(*tree, node.value_or(NodeId{}));
  // The tree was told above even when the held node is the same, because the current tree may be a
  // different one. Only a real change asks for a frame.
  if (g_state.held == node) return;
  g_state.held = node;
  tree_frame_request();
}

std::optional<NodeId> held_press() { return g_state.held; }

namespace {

// The node holding the press: the tree's press target (drags, fields), else a held plain press.
NodeId press_holder(const Tree& tree) {
  // A live press target wins over the held press. With neither alive the answer is a default id,
  // which callers test with is_live before using.
  if (tree.is_live(tree.press_target)) return tree.press_target;
  if (g_state.held && tree.is_live(*g_state.held)) return *g_state.held;
  return NodeId{};
}

}  // namespace

double press_amount(const Tree& tree, NodeId node) {
  // The liveness test comes first so that a default id never counts as pressed merely by equalling
  // the empty answer of press_holder.
  return tree.is_live(node) && press_holder(tree) == node ? 1.0 : 0.0;
}

std::vector<NodeId> pressed_nodes(const Tree& tree) {
  std::vector<NodeId> out;
  if (NodeId n = press_holder(tree); tree.is_live(n)) out.push_back(n);
  return out;
}

OverlayState& overlay_state() { return g_state; }

void pressed_overlay_key_list(const Tree& tree, std::vector<int32_t>& out) {
  out.clear();
  for (NodeId n : pressed_nodes(tree)) {
    // Nodes without an effect are left out, so pressing one keeps the list empty and the memo on
    // its cheap path. A listed node adds three integers, for example 42, 3, 1 for stable id 42,
    // generation 3 and a full press.
    if (!press_overlay_of(n)) continue;
    out.push_back(stable_id_of(n));
    out.push_back(n.generation);
    out.push_back(press_amount(tree, n) > 0.002 ? 1 : 0);
  }
}

void overlay_key_into(const WindowTree& window, const Tree& tree, OverlayKey& key) {
  key.passes = build_attempts;
  key.counters = static_cast<int64_t>(tree.repaint_count) +
                 static_cast<int64_t>(tree.structure_counter_a) + tree.layout_count;
  key.shifts = window.shifts;
  pressed_overlay_key_list(tree, key.pressed);
  key.mode = rides().mode;
  key.mouse = pointer_is_mouse() ? 1 : 0;
}

bool overlay_key_holds(const WindowTree& window, const Tree& tree) {
  (void)window;
  // The pass and frame counters move on in any frame; a kept pass keeps only the presses.
  pressed_overlay_key_list(tree, g_key.pressed);
  const OverlayMemo& m = g_state.memo;
  // Without a saved pass, the kept paint is right only while no overlay is wanted.
  if (m.valid == 0) return g_key.pressed.empty();
  return m.stale == 0 && g_key.pressed == m.key.pressed;
}

int32_t paint_overlays(WindowTree& window, int32_t root, Tree& tree) {
  (void)root;
  OverlayState& s = g_state;
  ++s.generation;
  ++s.paints;
  RideState& rs = rides();
  // The ride mode is put back after the paint, so the overlay leaves it as it found it.
  const int32_t mode = rs.mode;
  s.pressed_ranges.clear();
  InstanceArray& out = window.instances;
  const NodeId n = press_holder(tree);
  const double amount = press_amount(tree, n);
  const std::optional<uint32_t> colour =
      tree.is_live(n) ? press_overlay_of(n) : std::optional<uint32_t>{};
  // A colour whose low byte is 0, such as 0x20304000, pushes nothing, though its node still
  // appears in the key.
  if (colour && amount > 0.002 && (*colour & 0xffu) != 0) {
    s.current_pressed = n;
    const Node& node = tree.node(n.slot);
    const PlacedBox at = tree.window_rect(n.slot, true);
    const double w = node.layout.width * at.scale, h = node.layout.height * at.scale;
    const int32_t before = out.count;
    if (w > 0 && h > 0)
      push_box(out, at.x, at.y, w, h, node.paint.radius * at.scale, *colour, 0, 0,
               amount * at.alpha);
    // The range is recorded even when the box is empty; before and after are then equal.
    s.pressed_ranges.push_back({n, before, out.count, at.x, at.y});
  }
  s.current_pressed.reset();
  rs.mode = mode;
  return out.count;
}

void restore_overlay_outputs(WindowTree& window) {
  OverlayState& s = g_state;
  ++s.restores;
  InstanceArray& out = window.instances;
  const int32_t at = out.count;
  const int32_t n = static_cast<int32_t>(s.memo.numbers.size() / kInstanceSize);
  for (int32_t i = 0; i < n; ++i) {
    // Room is checked before each copy, and the target is asked for again through out.at, since
    // growing may move the storage.
    if (static_cast<size_t>(out.count + 1) * kInstanceSize > out.numbers.size())
      grow_instances(out);
    std::copy_n(s.memo.numbers.data() + static_cast<size_t>(i) * kInstanceSize, kInstanceSize,
                out.at(out.count));
    ++out.count;
  }
  // The saved ranges were counted from where the last paint began.
  s.pressed_ranges = s.memo.ranges;
  // The first range's before is the count at which the saved paint began. If that was 120 and the
  // list now stands at 150, the shift is 30 and a range 120 to 121 becomes 150 to 151.
  const int32_t shift = s.memo.ranges.empty() ? 0 : at - s.memo.ranges.front().before;
  for (PressedOverlayRange& r : s.pressed_ranges) {
    r.before += shift;
    r.after += shift;
  }
}

int32_t paint_overlays_memo(WindowTree& window, int32_t root, Tree& tree) {
  register_overlay_state();
  OverlayMemo& m = g_state.memo;
  overlay_key_into(window, tree, g_key);
  if (m.valid == 1 && m.stale == 0 && g_key == m.key) {
    restore_overlay_outputs(window);
    return m.result;
  }
  // Nothing pressed, the common case: nothing to paint, watch or allocate.
  if (g_key.pressed.empty()) {
    if (m.watch) m.watch.dispose();
    m.watch = Watch();
    m.stale = 0;
    // The empty result is a valid memo too: the same key next time replays zero instances.
    m.valid = 1;
    m.key = g_key;
    m.numbers.clear();
    m.ranges.clear();
    g_state.pressed_ranges.clear();
    m.result = window.instances.count;
    return m.result;
  }
  if (m.watch) m.watch.dispose();
  m.watch = Watch([] { overlay_memo_stale(); });
  // Cleared before the run, so a change reported while painting still leaves the memo stale.
  m.stale = 0;
  const int32_t start = window.instances.count;
  const int32_t result = m.watch.run([&] { return paint_overlays(window, root, tree); });
  m.key = g_key;
  m.valid = 1;
  m.result = result;
  const int32_t end = window.instances.count;
  // The slice is found by index after painting, because pushes may have moved the instance storage
  // since start was taken.
  m.numbers.assign(window.instances.at(start),
                   window.instances.at(start) + static_cast<size_t>(end - start) * kInstanceSize);
  m.ranges = g_state.pressed_ranges;
  return result;
}

void overlay_memo_reset() {
  OverlayMemo& m = g_state.memo;
  if (m.watch) m.watch.dispose();
  m.watch = Watch();
  // Either flag alone forces a new paint; clearing valid also makes overlay_key_holds answer true
  // only when no overlay is pressed.
  m.valid = 0;
  m.stale = 1;
  m.numbers.clear();
  m.ranges.clear();
  g_state.current_pressed.reset();
}

void overlay_memo_stale() { g_state.memo.stale = 1; }

}  // namespace ulra
