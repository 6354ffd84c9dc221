// A window with a view tree holding an old view, built and laid through real frames: the
// focus checked against the view tree as it moves, a focused record inside the old view
// brought into view by the scroller around it, the search of an action's record, and the snap
// origin that the records inside an old view paint their text against.
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "../view/input_support.h"
#include "input/focus.h"
#include "input/tree_focus.h"
#include "paint/instances.h"
#include "support.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/old_views.h"
#include "window_input/action_reach.h"
#include "window_input/focus_return.h"
#include "window_input/focus_reveal.h"
#include "window_input/paint_offset.h"

namespace ulra {
namespace {

using test::box;
using test::HostInputFixture;

constexpr int32_t kField = 77;  // the key id of the record inside the old view
constexpr double kUnit = 1.0 / 65536;

// Root → scroller (400 x 300) → island at (10, 40), an old view whose content is one record
// keyed `kField`, 30 below the island's top and 20 high.
struct IslandWindow : HostInputFixture {
  View scroller, island;
  std::vector<std::pair<double, double>> asked;  // ranges the scroller was asked to show
  double field_top = 30;
  IslandWindow() {
    window_tree_build_hook = place_old_views;
    window_host_hooks() = WindowHostHooks{};
    window_host_hooks().reveal_focused_record = reveal_focused_record;
    input().hooks.refresh_focus = [] { refresh_focus(window_tree()); };
    make_view_tree([](View) {});
    Tree& t = *current_view_tree;
    scroller = box(t.root_view(), 0, 0, 400, 300);
    island = box(scroller, 10, 40, 200, 100);
    t.reveal_hooks[scroller.slot] = RevealHooks{[this](double top, double bottom) {
                                                  asked.emplace_back(top, bottom);
                                                  return std::pair<double, double>(0, 0);
                                                },
                                                [] { return std::array<double, 3>{}; }};
    OldViewOptions o;
    o.label = "island";
    o.builder = [this] {
      WindowTree& w = window_tree();
      const double top = w.node(w.open_parent).y;
      UiNode& r = w.node(w.push_node(0));
      r.key_id = kField;
      r.y = top + field_top;
      r.laid_height = 20;
    };
    old_view(island, o);
  }
  ~IslandWindow() override {
    reset_ui_state();
    window_host_hooks() = WindowHostHooks{};
    paint_state() = PaintState{};
  }
  void frame(double t) { window_frame(800, 600, 1, t); }
  void move_island_to(double x) {
    Tree& t = *current_view_tree;
    set_inset_left(t.node(island.slot).layout.style, points(x));
    t.mark_layout(island.slot);
  }
  int32_t record_of(int32_t key) const {
    const WindowTree& w = window_tree();
    for (int32_t i = 0; i < w.node_count; ++i)
      if (w.nodes[size_t(i)]->key_id == key) return i;
    return -1;
  }
  int32_t island_record() const {
    const int32_t* at = old_view_record_ids.get(island.id());
    return at ? *at : -1;
  }
};

TEST_F(IslandWindow, AFocusedRecordIsShownByTheScrollerAroundItsOldView) {
  frame(0);
  focus_node(kField, 1, false);
  EXPECT_TRUE(asked.empty());
  frame(16);
  // The record's span in the island (30 to 50), where the island stands in the scroller (40).
  EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{70, 90}}));
}

TEST_F(IslandWindow, TheRevealedSpanIsReadWhenTheViewTreeActsAndKeptWhenTheRecordWent) {
  frame(0);
  const std::function<std::optional<std::pair<double, double>>()> span =
      placed_box_of({1, 2}, island.id(), kField);
  EXPECT_EQ(span(), std::make_pair(30.0, 50.0));
  const int32_t r = record_of(kField);
  window_tree().node(r).y += 10;
  window_tree().node(r).laid_height = 5;
  EXPECT_EQ(span(), std::make_pair(40.0, 45.0));
  window_tree().node(r).key_id = 0;
  EXPECT_EQ(span(), std::make_pair(1.0, 2.0));
  window_tree().node(r).key_id = kField;
  // A node with no record of its own in the window has no span either.
  EXPECT_EQ(placed_box_of({1, 2}, scroller.id(), kField)(), std::make_pair(1.0, 2.0));
}

TEST_F(IslandWindow, ARevealIsAskedOncePerNewFocusAndDroppedWhenTheFocusMovesOnFirst) {
  frame(0);
  focus_node(kField, 1, false);
  frame(16);
  frame(32);
  ASSERT_EQ(asked.size(), 1u);
  // The same record focused again is not a new focus.
  focus_node(kField, 1, false);
  frame(48);
  frame(64);
  EXPECT_EQ(asked.size(), 1u);
  // Focused and left before any layout: nothing to show.
  focus_node(0, -1, false);
  focus_node(kField, 1, false);
  focus_node(0, -1, false);
  frame(80);
  EXPECT_FALSE(window_tree().focus_reveal_id);
  frame(96);
  EXPECT_EQ(asked.size(), 1u);
  // A record the window does not hold waits until one carries its key.
  focus_node(kField + 1, 1, false);
  frame(112);
  EXPECT_EQ(window_tree().focus_reveal_id, kField + 1);
}

TEST_F(IslandWindow, TheViewTreeKeepsTheWindowsFocusOnlyWhileItAcceptsTheNode) {
  Tree& t = *current_view_tree;
  View button = box(t.root_view(), 0, 400, 50, 20);
  View label = box(t.root_view(), 60, 400, 50, 20);
  View gone = box(t.root_view(), 120, 400, 50, 20);
  t.node(button.slot).focusable = true;
  t.node(gone.slot).focusable = true;
  frame(0);
  const int32_t gone_id = stable_id_of(gone.id());
  t.building([&] { gone.remove(); });
  struct Case {
    const char* what;
    int32_t id;
    int32_t window_focus;
    std::optional<NodeId> tree_focus;
  } cases[] = {
      {"a node that takes the focus", stable_id_of(button.id()), stable_id_of(button.id()),
       button.id()},
      {"a node that does not", stable_id_of(label.id()), 0, std::nullopt},
      {"the id of a node that went", gone_id, 0, std::nullopt},
      {"a window-tree record", kField, kField, std::nullopt},
  };
  for (const Case& c : cases) {
    focus_node(stable_id_of(button.id()), 1, false);
    ASSERT_EQ(t.focused, button.id()) << c.what;
    focus_node(c.id, 1, false);
    EXPECT_EQ(window_tree().focused_id, c.window_focus) << c.what;
    std::optional<NodeId> now =
        t.is_live(t.focused) ? std::optional<NodeId>(t.focused) : std::nullopt;
    EXPECT_EQ(now, c.tree_focus) << c.what;
  }
}

TEST_F(IslandWindow, AnActionFindsItsRecordByTheIdItCarries) {
  frame(0);
  // The island's page takes input: its record's action reaches; an id no record carries too.
  EXPECT_TRUE(action_reachable(window_tree(), kField));
  test::make_modal(box(current_view_tree->root_view(), 500, 0, 50, 50));
  current_view_tree->node(current_view_tree->modal_roots.back()).layer = 1;
  current_view_tree->set_size(800, 600, 0.0);
  ASSERT_EQ(current_view_tree->top_modal_layer(), 1);
  EXPECT_FALSE(action_reachable(window_tree(), kField));
  EXPECT_TRUE(action_reachable(window_tree(), kField + 1));
  const std::function<bool(const UiNode&)> matches = layer_record_matches(kField);
  EXPECT_TRUE(matches(window_tree().node(record_of(kField))));
  EXPECT_FALSE(matches(window_tree().node(island_record())));
}

// Placing keeps an old view at its position snapped to 1/65536 (halves upwards) and the rest
// as its remainder; a change of the remainder alone is a change of the placements.
TEST_F(IslandWindow, AnOldViewsPlaceIsSnappedTo65536thsAndItsRemainderCountsAsAMove) {
  struct Case {
    double x;
    double snapped, remainder;
    bool moved;
  } cases[] = {
      {10 + 0.1 * kUnit, 10, 0.1 * kUnit, true},
      {10 + 0.3 * kUnit, 10, 0.3 * kUnit, true},  // same snapped place, new remainder
      {10 + 0.3 * kUnit, 10, 0.3 * kUnit, false},
      {10 + 0.5 * kUnit, 10 + kUnit, -0.5 * kUnit, true},
      {10 - 0.5 * kUnit, 10, -0.5 * kUnit, true},
  };
  frame(0);
  double t = 16;
  for (const Case& c : cases) {
    move_island_to(c.x);
    const int32_t before = old_view_placement_version->untracked();
    frame(t += 16);
    ASSERT_EQ(old_view_placements.size(), 1u) << c.x;
    EXPECT_DOUBLE_EQ(old_view_placements[0].snapped_x, c.snapped) << c.x;
    const std::pair<double, double>* rest = placement_remainders.get(island.id());
    ASSERT_NE(rest, nullptr) << c.x;
    EXPECT_NEAR(rest->first, c.remainder, 1e-12) << c.x;
    EXPECT_EQ(rest->second, 0) << c.x;
    EXPECT_EQ(old_view_placement_version->untracked() != before, c.moved) << c.x;
  }
}

TEST_F(IslandWindow, RecordsInsideAnOldViewSnapTheirTextAgainstItsOffsetLessWhatPlacingDropped) {
  move_island_to(10 + 0.25 * kUnit);
  frame(0);
  WindowTree& w = window_tree();
  const int32_t field = record_of(kField), host = island_record();
  ASSERT_GE(field, 0);
  ASSERT_GE(host, 0);
  auto origin = [&](int32_t index) {
    paint_state().snap_ox = paint_state().snap_oy = 99;  // whatever the record before left
    set_paint_offset(w, index);
    return std::make_pair(paint_state().snap_ox, paint_state().snap_oy);
  };
  // Without an offset pair on the old view's record, every record snaps against (0, 0).
  EXPECT_EQ(origin(field), std::make_pair(0.0, 0.0));
  set_record_offset(w, host, 3.5, -1.25);
  const std::pair<double, double> inside{3.5 - 0.25 * kUnit, -1.25};
  EXPECT_EQ(origin(field), inside);
  EXPECT_EQ(origin(0), std::make_pair(0.0, 0.0));  // the root holds no view node
  EXPECT_EQ(origin(w.node_count), std::make_pair(0.0, 0.0));
  // Glyph runs snap to device pixels counted from that origin (scale 2: half pixels).
  set_paint_offset(w, field);
  const double ox = inside.first;
  EXPECT_DOUBLE_EQ(snap_run_x(10.3, 0, 2, 0), std::floor((10.3 - ox) * 2 + 0.5) / 2 + ox);
  // The pair was the last build's: a new build gives the record none until it is set again.
  current_view_tree->mark_placing(island.slot);
  frame(16);
  EXPECT_EQ(origin(record_of(kField)), std::make_pair(0.0, 0.0));
}

}  // namespace
}  // namespace ulra
