// Records made from a style set and options: options before the style, negative paddings
// ignored while negative margins count, right to left, the defaults without a style, the
// radius kind, and a record that collapses when it got no child.
#include <gtest/gtest.h>

#include "signals/computed.h"
#include "signals/watch.h"
#include "ulra/testing/test_host.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_input/node_style.h"
#include "window_input/style_values.h"

namespace ulra {
namespace {

struct NodeStyle : ::testing::Test {
  std::shared_ptr<ulra::testing::TestHost> host = ulra::testing::install_test_host();
  // Records, looks and kept heights live in globals, so they are emptied for each test. Otherwise
  // a record or height from an earlier test could be reused.
  NodeStyle() {
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    build_number = 0;
    previous_record_count = 0;
    free_records.clear();
    record_looks.clear();
    kept_heights.clear();
  }
  WindowTree& w() { return window_tree(); }
  UiNode& record(int32_t i) { return w().node(i); }
};

TEST_F(NodeStyle, PaddingOptionsBelowZeroFallThroughMarginsDoNot) {
  NodeOptions o;
  o.pl = -1;
  o.px = 8;
  o.pr = 3;
  o.py = 2;
  o.ml = -1;
  o.m = 5;
  UiNode& r = record(resolve_node_style(w(), nullptr, o));
  // The order is left, top, right, bottom. Left skips pl = -1 and takes px = 8, right takes pr = 3
  // before px, and top and bottom take py = 2.
  EXPECT_EQ(r.padding, (std::array<double, 4>{8, 2, 3, 2}));
  // Here ml = -1 is a real value and stays. The other sides fall back to m = 5.
  EXPECT_EQ(r.margin, (std::array<double, 4>{-1, 5, 5, 5}));
  // Right to left swaps the sides: pl = 4 lands at index 2 and pr = 10 at index 0.
  w().rtl = 1;
  NodeOptions m;
  m.pl = 4;
  m.pr = 10;
  UiNode& mirrored = record(resolve_node_style(w(), nullptr, m));
  EXPECT_EQ(mirrored.padding[0], 10);
  EXPECT_EQ(mirrored.padding[2], 4);
}

TEST_F(NodeStyle, WithoutAStyleTheDefaultsHold) {
  int32_t i = resolve_node_style(w(), nullptr, NodeOptions{});
  const UiNode& r = record(i);
  // Looks are stored by the record's slot, or by its index when it has no slot.
  const RecordLook& look = record_look(r.slot >= 0 ? r.slot : i);
  EXPECT_EQ(r.axis, 1);
  EXPECT_EQ(r.max_width, 1e9);
  EXPECT_EQ(r.max_height, 1e9);
  EXPECT_EQ(r.align, 3);
  EXPECT_EQ(look.opacity, 1.0);
  EXPECT_EQ(look.shadow_y, -1);
  EXPECT_EQ(look.shadow_color, 46);
  EXPECT_FALSE(look.state_bg);
}

TEST_F(NodeStyle, TheStyleFillsWhatNoOptionGivesAndItsRadiusKindIsKept) {
  StyleSet set;
  // A row in the style becomes axis 0 in the record, while axis 1 is the default.
  set.base.row = 1;
  set.base.radius = Radius(Radius::Around);
  set.base.opacity = Opacity::exact(0.5);
  NodeOptions o;
  int32_t i = resolve_node_style(w(), &set, o);
  EXPECT_EQ(record(i).axis, 0);
  EXPECT_EQ(record_look(record(i).slot).radius_kind, 3);
  EXPECT_EQ(record_look(record(i).slot).opacity, 0.5);
  // A plain number replaces the style's radius together with its kind, which drops from 3 to 0.
  // Likewise direction = 1 wins over the style's row.
  o.radius = 4;
  o.direction = 1;
  int32_t j = resolve_node_style(w(), &set, o);
  EXPECT_EQ(record(j).axis, 1);
  EXPECT_EQ(record_look(record(j).slot).radius_kind, 0);
  EXPECT_EQ(record_look(record(j).slot).radius, 4);
}

TEST_F(NodeStyle, AnEmptyCollapsingRecordLosesItsSpacingAndChildrenAreBuiltInside) {
  NodeOptions o;
  o.p = 6;
  o.m = 2;
  o.collapse_when_empty = true;
  // No children callback is set, so the record ends without a child and its padding of 6 and
  // margin of 2 are zeroed.
  UiNode& empty = record(resolve_node_style(w(), nullptr, o));
  EXPECT_EQ(empty.padding, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(empty.margin, (std::array<double, 4>{0, 0, 0, 0}));
  int32_t inner = -1;
  // Runs inside the resolve call for outer, while outer is the open parent. The inner record has
  // no child either, but it did not ask to collapse and keeps its padding of 3.
  o.children = [&] {
    NodeOptions padded;
    padded.p = 3;
    inner = resolve_node_style(w(), nullptr, padded);
  };
  int32_t outer = resolve_node_style(w(), nullptr, o);
  EXPECT_EQ(record(inner).parent, outer);
  EXPECT_EQ(record(outer).padding[0], 6);
  EXPECT_EQ(record(inner).padding, (std::array<double, 4>{3, 3, 3, 3}));
  // The open parent must be restored after the children, or the next record would be attached to
  // outer.
  EXPECT_EQ(w().open_parent, -1);
}

TEST_F(NodeStyle, AKeptHeightRaisesTheLeastHeightOnlyWhileAsked) {
  kept_heights[77] = 120;
  NodeOptions o;
  o.key_id = 77;
  o.keep_height = true;
  o.min_h = 40;
  // The larger of the kept 120 and the asked 40 wins.
  EXPECT_EQ(record(resolve_node_style(w(), nullptr, o)).min_height, 120);
  o.keep_height = false;
  EXPECT_EQ(record(resolve_node_style(w(), nullptr, o)).min_height, 40);
  // Resolving without keep_height also forgets the stored height, so asking again later would not
  // bring 120 back.
  EXPECT_TRUE(kept_heights.empty());
}

TEST_F(NodeStyle, ARecordShowsFocusedOnlyWhileItHoldsTheFocusAndTheRingShows) {
  current_pointing = std::make_shared<Hand>();
  struct Case {
    const char* what;
    int32_t focused, ring, id;
    bool shown;
  } cases[] = {
      {"focused with the ring", 5, 1, 5, true},
      {"another record", 5, 1, 6, false},
      {"focused without the ring", 5, 0, 5, false},
      {"id 0 never, even with nothing focused", 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    // Both fields are set directly. The last case has focused_id 0 and id 0, which match, yet 0
    // stands for no focus and must not show.
    w().focused_id = c.focused;
    w().focus_visible = c.ring;
    EXPECT_EQ(focus_shown(w(), c.id), c.shown) << c.what;
  }
  // A reader follows the published focus sets.
  w().focused_id = 5;
  w().focus_visible = 1;
  hand().focus_visible_keys.set_keys({5});
  int runs = 0;
  Computed<bool> shown([&] {
    ++runs;
    return focus_shown(w(), 5);
  });
  EXPECT_TRUE(shown.get());
  w().focus_visible = 0;
  // The plain field above changes the answer, but publishing the new set is what makes the
  // computed value run again. That gives two runs: the first read and this one.
  hand().focus_visible_keys.set_keys({});
  EXPECT_FALSE(shown.get());
  EXPECT_EQ(runs, 2);
}

TEST(StringKeyHash, TheKeysHashMixedWithTheSeedAndTheSlotKeepsOnlyItsLastKey) {
  // Fixed numbers pin the hash itself, so a change to the mixing or the seed shows up here.
  EXPECT_EQ(string_key_hash(0, u"width"), 1244407477);
  EXPECT_EQ(string_key_hash(17, u"width"), 189470086);
  EXPECT_EQ(string_key_hash(0, u""), 1640214448);
  // "wkdth" shares the slot of "width": each answers its own hash however they alternate.
  const int32_t other = string_key_hash(0, u"wkdth");
  EXPECT_NE(other, 1244407477);
  // Asked again after "wkdth" took the slot: a lookup that compared slots without comparing keys
  // would return the other hash. It also checks that a String gives the same result as a literal.
  EXPECT_EQ(string_key_hash(0, String(u"width")), 1244407477);
  EXPECT_EQ(string_key_hash(0, u"wkdth"), other);
}

TEST(MadeRecordSize, TheFillRunsAtItsSizeAndOnlyTheGivenSizeIsPublished) {
  struct Case {
    std::optional<double> fixed_width;
    bool follows;
    // A fixed width replaces the measured 120 with 80. Following the context replaces the measured
    // height 30 with the context's 500.
    std::pair<double, double> seen;
  } cases[] = {
      {std::nullopt, false, {120, 30}},
      {80, false, {80, 30}},
      {std::nullopt, true, {120, 500}},
      {80, true, {80, 500}},
  };
  for (const Case& c : cases) {
    made_context() = MadeContext{900, 500};
    MadeSizeEntry e;
    e.key = u"width";
    e.fixed_width = c.fixed_width;
    e.follows_context = c.follows;
    e.size_signal.emplace(std::make_pair(0.0, 0.0));
    std::pair<double, double> seen{-1, -1};
    // Copies the context as the fill sees it, which shows that it is changed before the fill runs.
    e.fill = [&] { seen = {made_context().width, made_context().height}; };
    made_record_size(e, 17, 120, 30);
    EXPECT_EQ(e.key_hash, 189470086);
    EXPECT_EQ(e.size, c.seen);
    EXPECT_EQ(seen, c.seen);
    // The signal carries the measured 120 by 30 even where the fill ran at 80 by 500.
    EXPECT_EQ(e.size_signal->untracked(), std::make_pair(120.0, 30.0));
    EXPECT_EQ(made_context().width, 900);  // given back after the fill
    EXPECT_EQ(made_context().height, 500);
  }
}

TEST(MadeRecordSize, AnUnchangedSizeWritesNothingToItsSignal) {
  MadeSizeEntry e;
  e.key = u"row";
  // Starts at the size passed first below, so that call has nothing to change.
  e.size_signal.emplace(std::make_pair(120.0, 30.0));
  int writes = 0;
  Watch counting = watch([&] { ++writes; });
  // Reading the signal inside run subscribes the watch. The counting callback is separate, so this
  // first read is not counted.
  counting.run([&] { e.size_signal->get(); });
  made_record_size(e, 0, 120, 30);
  EXPECT_EQ(writes, 0);
  made_record_size(e, 0, 120, 31);
  EXPECT_EQ(writes, 1);
  // Ends the watch while the counter and the signal it refers to still exist.
  counting.dispose();
}

}  // namespace
}  // namespace ulra
