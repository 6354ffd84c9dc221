// The window tree's layout pass: style mapping, change codes, placing and leaf measuring.
#include "window_layout/layout_pass.h"
#include "style/tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "layout/dimension.h"
#include "layout/engine.h"
#include "made/made.h"
#include "style/check.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

class LayoutPass : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    reset_text_engine();
  }
  // A record under parent (-1: a root), linked at the end of its parent's children.
  UiNode& add(int32_t kind, int32_t parent) {
    auto n = std::make_unique<UiNode>();
    n->kind = kind;
    n->parent = parent;
    n->identity = int32_t(w.nodes.size()) * 7 + 1;
    int32_t i = int32_t(w.nodes.size());
    UiNode& r = *n;
    w.nodes.push_back(std::move(n));
    w.node_count = int32_t(w.nodes.size());
    if (parent >= 0) w.append_child_record(parent, i);
    return r;
  }
  UiNode& words(int32_t parent, const String& text) {
    UiNode& n = add(1, parent);
    n.text = text;
    return n;
  }
  int32_t last() const { return int32_t(w.nodes.size()) - 1; }
  // Every record of `own` laid where the same record of `fresh` is.
  static void expect_same_boxes(WindowTree& own, WindowTree& fresh) {
    ASSERT_EQ(own.node_count, fresh.node_count);
    for (int32_t i = 0; i < own.node_count; ++i) {
      SCOPED_TRACE(i);
      const UiNode &a = own.node(i), &b = fresh.node(i);
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.laid_width, b.laid_width);
      EXPECT_EQ(a.laid_height, b.laid_height);
    }
  }
  std::vector<int32_t> codes() {
    std::vector<int32_t> out;
    for (size_t i = 0; i < w.nodes.size(); ++i) out.push_back(-1);
    return out;
  }

  // Builds from here on go into t, as into a window just opened.
  static void start_window(std::shared_ptr<WindowTree> t) {
    current_window_tree = std::move(t);
    record_by_key.clear();
    free_records.clear();
    previous_record_count = 0;
  }

  std::shared_ptr<testing::TestHost> host;
  WindowTree w;
};

// Text at 14 px: latin letters are 7 px wide, spaces 3.5, lines 20 high.
TEST_F(LayoutPass, SmallTreeBoxes) {
  UiNode& root = add(0, -1);
  root.padding[0] = root.padding[1] = root.padding[2] = root.padding[3] = 10;
  root.gap = 5;
  UiNode& bar = add(0, 0);  // 1: a row
  bar.axis = 0;
  bar.gap = 4;
  bar.height_rule = BoxSize::fixed(30);
  words(1, u"Save").padding[0] = 2;         // 2
  add(0, 1).width_rule = BoxSize::grow(1);  // 3
  UiNode& fixed = add(0, 1);                // 4
  fixed.width_rule = BoxSize::fixed(50);
  words(0, u"Body text that wraps").width_rule = BoxSize::grow(1);  // 5
  UiNode& pin = add(0, 0);                                          // 6
  pin.pinned = true;
  pin.height_rule = BoxSize::fixed(40);

  double h = lay_out_at(w, 0, 100, 200, 300, NAN);
  struct Box {
    int32_t index;
    double x, y, width, height;
  } boxes[] = {
      {0, 100, 200, 300, 75}, {1, 110, 210, 280, 30}, {2, 110, 210, 30, 30},
      {3, 144, 210, 192, 30}, {4, 340, 210, 50, 30},  {5, 110, 245, 280, 20},
      {6, 100, 200, 300, 40},
  };
  for (const Box& b : boxes) {
    const UiNode& n = w.node(b.index);
    EXPECT_EQ(n.x, b.x) << b.index;
    EXPECT_EQ(n.y, b.y) << b.index;
    EXPECT_EQ(n.laid_width, b.width) << b.index;
    EXPECT_EQ(n.laid_height, b.height) << b.index;
  }
  EXPECT_EQ(h, 75);
  ASSERT_TRUE(w.node(2).placed_text);
  EXPECT_EQ(w.node(2).placed_text->width, 28);
}

// A row justified "between" puts its first item at its start and ends flush with its last,
// inside its padding, the rest of the room shared out between the items.
TEST_F(LayoutPass, ARowJustifiedBetweenEndsFlushWithItsLastItem) {
  UiNode& row = add(0, -1);
  row.axis = 0;
  row.justify = Justify::JBetween;
  row.gap = 4;
  row.padding[0] = row.padding[1] = row.padding[2] = row.padding[3] = 10;
  for (int i = 0; i < 3; ++i) add(0, 0).width_rule = BoxSize::fixed(50);
  lay_out_at(w, 0, 0, 0, 300, NAN);
  EXPECT_EQ(w.node(1).x, 10);
  EXPECT_EQ(w.node(2).x, 125);  // 280 - 150 - 2 gaps of 4 leaves 122: 61 more at each gap
  EXPECT_EQ(w.node(3).x + w.node(3).laid_width, 290);
}

TEST_F(LayoutPass, UnchangedTreeGivesCodeZeroAndKeepsCounters) {
  add(0, -1);
  add(0, 0).axis = 0;
  words(1, u"one");
  words(1, u"two").width_rule = BoxSize::cut();
  words(0, u"three");
  lay_out_at(w, 0, 0, 0, 400, NAN);
  std::vector<uint32_t> counts;
  for (auto& n : w.nodes) counts.push_back(n->layout.style.change_count);
  w.laid = w.kept = w.moved = 0;
  lay_out_at(w, 0, 0, 0, 400, NAN);
  for (size_t i = 0; i < w.nodes.size(); ++i) {
    EXPECT_TRUE(w.nodes[i]->unchanged) << i;
    EXPECT_EQ(w.nodes[i]->layout.style.change_count, counts[i]) << i;
  }
  EXPECT_EQ(w.laid, 0);
  EXPECT_EQ(w.kept, 1);
  // The same at a new origin moves the whole tree without a layout.
  lay_out_at(w, 0, 10, 0, 400, NAN);
  EXPECT_EQ(w.moved, 1);
  EXPECT_EQ(w.node(4).x, 10);
  EXPECT_EQ(w.node(2).x, 10);
  // One changed leaf makes it and its ancestors changed, nothing else; the row keeps its
  // size, so it is laid again in place and the root only places it again.
  w.node(3).text = u"twelve";
  EXPECT_EQ(sync_layout_node(w, 0, 0), kSyncPlace);
  EXPECT_FALSE(w.node(1).unchanged);
  EXPECT_TRUE(w.node(2).unchanged);
  EXPECT_TRUE(w.node(4).unchanged);
}

TEST_F(LayoutPass, ChangeCodes) {
  add(0, -1);
  add(0, 0);
  add(3, 1);  // a text field
  add(2, 0);  // a list
  lay_out_at(w, 0, 0, 0, 300, NAN);
  // The field's holder keeps its size: laid again in place, the root only places it.
  EXPECT_EQ(sync_layout_node(w, 0, 0), kSyncPlace);
  EXPECT_FALSE(w.node(1).unchanged);
  EXPECT_EQ(sync_layout_node(w, 3, 0), kSyncPlace);

  WindowTree w2;
  std::swap(w, w2);
  add(0, -1);
  add(0, 0).offset_closure = [](double, double, double) { return std::make_pair(0.0, 3.0); };
  lay_out_at(w, 0, 0, 0, 300, NAN);
  EXPECT_EQ(w.node(1).y, 3);
  EXPECT_EQ(sync_layout_node(w, 0, 0), kSyncPlace);
  // The window's scale marks every record once.
  w.scale = 3;
  EXPECT_EQ(sync_layout_node(w, 0, 0), kSyncChanged);
  EXPECT_FALSE(w.node(1).unchanged);
  EXPECT_EQ(sync_layout_node(w, 0, 0), kSyncPlace);
  EXPECT_TRUE(w.node(1).unchanged);
}

// Records kept from an earlier build are taken as laid until marked: an unchanged pass brings
// none of them up to date, a marked leaf brings its path up to date and its new width moves the
// records after it, and what no build keyed is still compared field by field.
TEST_F(LayoutPass, KeptRecordsWaitForAMark) {
  struct Case {
    const char* name;
    int keyed;         // 0 by no build, 1 by this build, 2 by an earlier build only
    bool mark;         // the leaf's change is marked
    int64_t synced;    // records brought up to date by the pass after the change
    double sibling_x;  // where the leaf's next sibling lands
  };
  const Case cases[] = {
      {"kept, marked", 2, true, 3, 34},
      {"kept, unmarked", 2, false, 0, 24},
      {"keyed in this build", 1, false, 10, 34},
      {"made by hand, no build", 0, false, 10, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTree fresh;
    std::swap(w, fresh);
    add(0, -1);
    for (int r = 0; r < 3; ++r) {
      int32_t row = int32_t(w.nodes.size());
      add(0, 0).axis = 0;
      add(0, row).width_rule = BoxSize::fixed(24);
      add(0, row).width_rule = BoxSize::fixed(12);
    }
    const int32_t was = build_number;
    if (c.keyed > 0)
      for (auto& n : w.nodes) n->serial = build_number;
    if (c.keyed == 2) ++build_number;  // a later build that keys none of them again
    lay_out_at(w, 0, 0, 0, 300, NAN);
    const int64_t before = layout_pass_counters().records_synced;
    lay_out_at(w, 0, 0, 0, 300, NAN);
    EXPECT_EQ(layout_pass_counters().records_synced - before, c.keyed == 2 ? 0 : 10);
    EXPECT_TRUE(w.node(0).unchanged);

    const int32_t leaf = 5;  // the middle row's first record
    w.node(leaf).width_rule = BoxSize::fixed(34);
    if (c.mark) mark_record_changed(w, leaf);
    const int64_t at = layout_pass_counters().records_synced;
    lay_out_at(w, 0, 0, 0, 300, NAN);
    EXPECT_EQ(layout_pass_counters().records_synced - at, c.synced);
    EXPECT_EQ(w.node(leaf + 1).x, c.sibling_x);
    EXPECT_EQ(w.node(3).x, 24);  // the other rows keep their boxes
    // A mark is spent by the pass that saw it.
    const int64_t after = layout_pass_counters().records_synced;
    lay_out_at(w, 0, 0, 0, 300, NAN);
    EXPECT_EQ(layout_pass_counters().records_synced - after, c.keyed == 2 ? 0 : 10);
    build_number = was;
  }
}

// A marked leaf brings up to date only the chain above it: the pass looks at no sibling of a
// record on that chain and places none of them again, however many there are, and the boxes
// are those a cold layout of the changed tree gives.
TEST_F(LayoutPass, AMarkedLeafVisitsOnlyItsAncestorsChain) {
  struct Case {
    const char* name;
    int rows;
    std::vector<int> marked;  // rows whose icon changes
    double width, height;     // the icons' new size (they were 24 by 24)
    int64_t visited;          // records the pass looks at
    bool fresh_node{false};   // the icon's flex node was made afresh before the mark
  };
  const Case cases[] = {
      {"3 rows, one wider icon", 3, {1}, 30, 24, 3},
      {"60 rows, one wider icon", 60, {30}, 30, 24, 3},
      {"60 rows, two wider icons", 60, {10, 40}, 30, 24, 5},
      {"60 rows, a taller icon moves the rows after it", 60, {30}, 24, 40, 3},
      {"60 rows, a wider icon with a fresh flex node", 60, {30}, 30, 24, 3, true},
  };
  auto build = [this](WindowTree& t, int rows, const std::vector<int>& marked, double lw,
                      double lh) {
    std::swap(w, t);
    add(0, -1).gap = 4;
    for (int r = 0; r < rows; ++r) {
      const bool changed = std::find(marked.begin(), marked.end(), r) != marked.end();
      int32_t row = int32_t(w.nodes.size());
      UiNode& rn = add(0, 0);
      rn.axis = 0;
      rn.gap = 2;
      UiNode& icon = add(0, row);
      icon.width_rule = BoxSize::fixed(changed ? lw : 24);
      icon.height_rule = BoxSize::fixed(changed ? lh : 24);
      add(0, row).width_rule = BoxSize::grow(1);
      UiNode& tail = add(0, row);
      tail.width_rule = BoxSize::fixed(10);
      tail.height_rule = BoxSize::fixed(28);
    }
    std::swap(w, t);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t was = build_number;
    WindowTree kept;
    build(kept, c.rows, {}, 24, 24);
    std::swap(w, kept);
    for (auto& n : w.nodes) n->serial = build_number;
    ++build_number;  // a later build that keys none of them again
    lay_out_at(w, 0, 0, 0, 300, NAN);
    lay_out_at(w, 0, 0, 0, 300, NAN);

    for (int r : c.marked) {
      const int32_t icon = 1 + r * 4 + 1;
      w.node(icon).width_rule = BoxSize::fixed(c.width);
      w.node(icon).height_rule = BoxSize::fixed(c.height);
      if (c.fresh_node) w.node(icon).layout.reset();
      mark_record_changed(w, icon);
    }
    const int64_t visited = layout_pass_counters().records_visited;
    const int64_t placed = w.kept + w.laid + w.moved;
    lay_out_at(w, 0, 0, 0, 300, NAN);
    EXPECT_EQ(layout_pass_counters().records_visited - visited, c.visited);
    if (c.height == 24) {
      EXPECT_LE(w.kept + w.laid + w.moved - placed, 1 + 4 * int64_t(c.marked.size()));
    }

    WindowTree cold;
    build(cold, c.rows, c.marked, c.width, c.height);
    lay_out_at(cold, 0, 0, 0, 300, NAN);
    for (size_t i = 0; i < w.nodes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(w.node(int32_t(i)).x, cold.node(int32_t(i)).x);
      EXPECT_EQ(w.node(int32_t(i)).y, cold.node(int32_t(i)).y);
      EXPECT_EQ(w.node(int32_t(i)).laid_width, cold.node(int32_t(i)).laid_width);
      EXPECT_EQ(w.node(int32_t(i)).laid_height, cold.node(int32_t(i)).laid_height);
    }
    // The marks are spent: the next pass returns at the root.
    const int64_t again = layout_pass_counters().records_visited;
    lay_out_at(w, 0, 0, 0, 300, NAN);
    EXPECT_EQ(layout_pass_counters().records_visited - again, 1);
    build_number = was;
  }
}

// The window's build makes every record again; with equal content the pass leaves every flex
// node clean (nothing laid afresh, no style written, every record unchanged), and a rebuild
// that changes one leaf lays out what a cold layout of the changed tree gives.
TEST_F(LayoutPass, ARebuildWithEqualRecordsLeavesTheLayoutClean) {
  struct Case {
    const char* name;
    int changed_row;  // -1: none; else that row's label is longer and its icon wider
  };
  const Case cases[] = {{"equal records", -1}, {"one row changed", 3}};
  auto build = [](WindowTree& t, int changed_row) {
    begin_build(t, 400, kUndefined, [&t, changed_row] {
      t.node(0).height.reset();
      t.node(0).gap = 4;
      for (int r = 0; r < 6; ++r) {
        const bool changed = r == changed_row;
        const int32_t row = t.push_node(0);
        t.node(row).axis = 0;
        t.node(row).gap = 2;
        t.node(row).align = int32_t(Align::ACenter);
        with_scope(row, [&] {
          const int32_t icon = t.push_node(0);
          t.node(icon).width_rule = BoxSize::fixed(changed ? 30 : 24);
          t.node(icon).height_rule = BoxSize::fixed(24);
          const int32_t label = t.push_node(1);
          t.node(label).text = changed ? u"a longer label" : u"label";
          t.node(t.push_node(0)).width_rule = BoxSize::grow(1);
        });
      }
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto own = WindowTree::make();
    start_window(own);
    build(*own, -1);
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    std::vector<uint32_t> counts;
    for (int32_t i = 0; i < own->node_count; ++i)
      counts.push_back(own->node(i).layout.style.change_count);

    build(*own, c.changed_row);
    const LayoutCounters before = layout_counters();
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    const LayoutCounters after = layout_counters();
    if (c.changed_row < 0) {
      EXPECT_EQ(after.flex_sized, before.flex_sized);
      EXPECT_EQ(after.flex_measured, before.flex_measured);
      for (int32_t i = 0; i < own->node_count; ++i) {
        EXPECT_TRUE(own->node(i).unchanged) << i;
        EXPECT_EQ(own->node(i).layout.style.change_count, counts[size_t(i)]) << i;
      }
    } else {
      EXPECT_GT(after.flex_measured, before.flex_measured);
      EXPECT_FALSE(own->node(0).unchanged);
    }

    // What a window that starts with the changed tree lays out.
    auto fresh = WindowTree::make();
    start_window(fresh);
    build(*fresh, c.changed_row);
    lay_out_at(*fresh, 0, 0, 0, 400, NAN);
    expect_same_boxes(*own, *fresh);
    start_window(window_tree_default());
  }
}

// A record's rules that go back to those a new record is made with, and away again, are laid
// as a window starting with them lays them, whether the next build writes them or they are
// changed and marked between builds.
TEST_F(LayoutPass, RulesBackToThoseOfANewRecordAndAwayAgainAreLaidAsInAFreshWindow) {
  // 0: as made; 1: a fixed size; 2: padding and a margin; 3: a grow weight; 4: a share of the
  // row's width with padding (a box that depends on the parent's size).
  auto rules = [](UiNode& n, int set) {
    if (set == 1) {
      n.width_rule = BoxSize::fixed(30);
      n.height_rule = BoxSize::fixed(24);
    } else if (set == 2) {
      n.padding = {6, 2, 6, 2};
      n.margin[0] = 5;
    } else if (set == 3) {
      n.width_rule = BoxSize::grow(1);
    } else if (set == 4) {
      n.width_rule = BoxSize::pct(40);
      n.padding = {3, 1, 3, 1};
    }
  };
  auto build = [&rules](WindowTree& t, int set) {
    int32_t probe = -1;
    begin_build(t, 400, kUndefined, [&] {
      t.node(0).height.reset();
      const int32_t row = t.push_node(0);
      t.node(row).axis = 0;
      with_scope(row, [&] {
        probe = t.push_node(0);
        rules(t.node(probe), set);
        with_scope(probe, [&] { t.node(t.push_node(1)).text = u"probe"; });
        t.node(t.push_node(1)).text = u"label";
      });
    });
    return probe;
  };
  struct Case {
    const char* name;
    std::vector<int> sets;
    bool marked;  // the later rules written over the kept records and marked, not built
  };
  const Case cases[] = {
      {"built: fixed, as made, fixed", {1, 0, 1}, false},
      {"built: as made, padded, as made, padded", {0, 2, 0, 2}, false},
      {"built: grow, as made, fixed, as made, grow", {3, 0, 1, 0, 3}, false},
      {"marked: fixed, as made, fixed", {1, 0, 1}, true},
      {"marked: as made, padded, as made, padded", {0, 2, 0, 2}, true},
      {"built: share, fixed, share, as made, padded", {4, 1, 4, 0, 2}, false},
      {"marked: fixed, share, padded, share", {1, 4, 2, 4}, true},
  };
  struct Box {
    double x, y, w, h;
    bool operator==(const Box&) const = default;
  };
  auto boxes = [](const WindowTree& t) {
    std::vector<Box> out;
    for (int32_t i = 0; i < t.node_count; ++i) {
      const UiNode& n = *t.nodes[size_t(i)];
      out.push_back({n.x, n.y, n.laid_width, n.laid_height});
    }
    return out;
  };
  // What a window starting with each set lays out, made before the window under test so that
  // no record of it is found by key.
  std::vector<std::vector<Box>> fresh(5);
  for (int set = 0; set < 5; ++set) {
    auto t = WindowTree::make();
    start_window(t);
    build(*t, set);
    lay_out_at(*t, 0, 0, 0, 400, NAN);
    fresh[size_t(set)] = boxes(*t);
    start_window(window_tree_default());
  }
  ASSERT_NE(fresh[0], fresh[1]);
  ASSERT_NE(fresh[0], fresh[2]);
  ASSERT_NE(fresh[0], fresh[3]);
  ASSERT_NE(fresh[0], fresh[4]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto own = WindowTree::make();
    start_window(own);
    int32_t probe = build(*own, c.sets[0]);
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    for (size_t k = 1; k < c.sets.size(); ++k) {
      SCOPED_TRACE(k);
      if (c.marked) {
        UiNode& n = own->node(probe);
        const UiNodeFields made;
        n.width_rule = made.width_rule;
        n.height_rule = made.height_rule;
        n.padding = made.padding;
        n.margin = made.margin;
        rules(n, c.sets[k]);
        mark_record_changed(*own, probe);
      } else {
        probe = build(*own, c.sets[k]);
      }
      lay_out_at(*own, 0, 0, 0, 400, NAN);
      EXPECT_TRUE(boxes(*own) == fresh[size_t(c.sets[k])]);
      EXPECT_EQ(own->node(probe).laid_width, fresh[size_t(c.sets[k])][size_t(probe)].w);
    }
    start_window(window_tree_default());
  }
}

// A build that writes every record again as it was leaves the pass nothing to look at below
// the root; a build that changes something deep down, or the tree's shape, lays out what a
// window starting with that tree lays out, and looks at that change's path only.
TEST_F(LayoutPass, ARebuildFindsItsOwnChangesSoTheLayoutPassStopsAtTheRoot) {
  struct Change {
    int deep_text{0};     // the second group's second row's label made longer
    int inner_pad{0};     // that row's inner column padded
    int dropped_row{-1};  // a row of the first group left out
    int extra_row{0};     // one more row at the end of the last group
    bool swapped{false};  // the first group's first two rows keyed the other way round
    double offset{0};     // the last group's offset
    bool moved{false};    // the last group moved by a placement closure
  };
  struct Case {
    const char* name;
    Change change;
    bool walks;  // the pass looks below the root
  };
  const Case cases[] = {
      {"every record written again as it was", {}, false},
      {"a label three levels down", {.deep_text = 1}, true},
      {"padding of a column between the root and a leaf", {.inner_pad = 6}, true},
      {"a row left out", {.dropped_row = 1}, true},
      {"a row added", {.extra_row = 1}, true},
      {"two keyed rows swapped", {.swapped = true}, true},
      {"a group given an offset", {.offset = 5}, true},
      {"a group given a placement closure", {.moved = true}, true},
  };
  auto build = [](WindowTree& t, const Change& c) {
    begin_build(t, 400, kUndefined, [&t, &c] {
      t.node(0).height.reset();
      t.node(0).gap = 4;
      for (int g = 0; g < 3; ++g) {
        const int32_t group = t.push_node(0);
        t.node(group).gap = 2;
        if (g == 2) t.node(group).offset_y = c.offset;
        if (g == 2 && c.moved)
          t.node(group).offset_closure = [](double, double, double) {
            return std::pair<double, double>{3, 7};
          };
        with_scope(group, [&] {
          const int rows = 4 + (g == 2 ? c.extra_row : 0);
          for (int r = 0; r < rows; ++r) {
            if (g == 0 && r == c.dropped_row) continue;
            const int key = g == 0 && c.swapped && r < 2 ? 1 - r : r;
            const int32_t row = t.take_pooled_entry(0, true, true, uint32_t(100 + key));
            t.node(row).axis = 0;
            t.node(row).gap = 2;
            with_scope(row, [&] {
              t.node(t.push_node(0)).width_rule = BoxSize::fixed(20 + 4 * key);
              const int32_t inner = t.push_node(0);
              t.node(inner).width_rule = BoxSize::grow(1);
              const bool here = g == 1 && r == 1;
              if (here) t.node(inner).padding[0] = c.inner_pad;
              with_scope(inner, [&] {
                t.node(t.push_node(1)).text = here && c.deep_text ? u"a much longer label" : u"ab";
                t.node(t.push_node(1)).text = u"second line";
              });
            });
          }
        });
      }
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto own = WindowTree::make();
    start_window(own);
    build(*own, Change{});
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    build(*own, c.change);
    const int64_t visited = layout_pass_counters().records_visited;
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    const int64_t looked_at = layout_pass_counters().records_visited - visited;
    if (c.walks) {
      EXPECT_GT(looked_at, 1);
      EXPECT_LT(looked_at, own->node_count);  // the groups that stand are not looked into
    } else {
      EXPECT_EQ(looked_at, 1);
    }

    auto fresh = WindowTree::make();
    start_window(fresh);
    build(*fresh, c.change);
    lay_out_at(*fresh, 0, 0, 0, 400, NAN);
    expect_same_boxes(*own, *fresh);
    start_window(window_tree_default());
  }
}

// Sizes and size rules reach records as copies, padding and all: a build that writes the
// same values with other bytes in their padding still leaves the pass at the root.
TEST_F(LayoutPass, RulesWrittenAgainWithOtherPaddingStillStand) {
  // The field's bytes made in a buffer full of `fill`, then copied in whole.
  const auto put = [](auto& field, unsigned char fill, auto make) {
    using T = std::remove_reference_t<decltype(field)>;
    alignas(T) unsigned char raw[sizeof(T)];
    std::memset(raw, fill, sizeof raw);
    make(raw);
    std::memcpy(static_cast<void*>(&field), raw, sizeof raw);
  };
  const auto size = [](std::optional<double> v) {
    return [v](unsigned char* raw) { new (raw) std::optional<double>(v); };
  };
  const auto rule = [](BoxSize::Kind kind, double value) {
    return [kind, value](unsigned char* raw) {
      std::memcpy(raw + offsetof(BoxSize, kind), &kind, sizeof kind);
      std::memcpy(raw + offsetof(BoxSize, value), &value, sizeof value);
    };
  };
  auto build = [&](WindowTree& t, unsigned char fill) {
    begin_build(t, 400, kUndefined, [&] {
      put(t.node(0).height, fill, size(std::nullopt));
      for (int r = 0; r < 3; ++r) {
        const int32_t row = t.take_pooled_entry(0, true, true, uint32_t(200 + r));
        put(t.node(row).width, fill, size(120.0 + r));
        put(t.node(row).width_rule, fill, rule(BoxSize::Fixed, 120.0 + r));
        put(t.node(row).height_rule, fill, rule(BoxSize::Grow, 1));
        with_scope(row, [&] { t.node(t.push_node(1)).text = u"ab"; });
      }
    });
  };
  for (const unsigned char fill : {0x00, 0xA5, 0x5A}) {
    SCOPED_TRACE(int(fill));
    auto own = WindowTree::make();
    start_window(own);
    build(*own, 0xFF);
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    build(*own, fill);
    const int64_t visited = layout_pass_counters().records_visited;
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    EXPECT_EQ(layout_pass_counters().records_visited - visited, 1);
    EXPECT_EQ(own->node(1).laid_width, 120);
    start_window(window_tree_default());
  }
}

// A change below a child that keeps the child's answers lays only that child again; the
// boxes are those a cold layout of the changed tree gives.
// A picture whose content changed since the last pass (a new picture with a measure of its own,
// a new natural size, a measure of its own taken or dropped), by hand with a mark or by the next
// build, is measured with what it holds now: the boxes are those of a window that starts with it.
TEST_F(LayoutPass, APictureIsMeasuredWithWhatItHoldsNow) {
  struct Content {
    const char16_t* path;
    int own;        // 0: no measure of its own; else its height is 20 times this
    double height;  // natural height
  };
  struct Case {
    const char* name;
    Content from, to;
    bool by_hand;  // changed and marked between builds rather than by the next build
  };
  const Case cases[] = {
      {"new picture with its own measure, by hand", {u"a", 1, 16}, {u"b", 2, 16}, true},
      {"natural size changed by hand", {u"a", 0, 16}, {u"a", 0, 28}, true},
      {"new picture with its own measure, by a build", {u"a", 1, 16}, {u"b", 2, 16}, false},
      {"natural size changed by a build", {u"a", 0, 16}, {u"a", 0, 28}, false},
      {"own measure dropped by a build", {u"a", 1, 16}, {u"a", 0, 16}, false},
      {"own measure taken by a build", {u"a", 0, 16}, {u"a", 1, 16}, false},
  };
  auto fill = [](UiNode& n, Content c) {
    n.picture_path = c.path;
    n.picture_width = 30;
    n.picture_height = c.height;
    n.picture_measure = nullptr;
    if (c.own > 0)
      n.picture_measure = [k = c.own](double width, int32_t wm, double, int32_t) {
        return MeasuredSize{wm == 1 ? width : 40, 20.0 * k};
      };
  };
  int32_t picture = -1;
  auto build = [&](WindowTree& t, Content c) {
    begin_build(t, 400, kUndefined, [&] {
      t.node(0).height.reset();
      const int32_t row = t.push_node(0);
      t.node(row).axis = 0;
      t.node(row).align = int32_t(Align::ACenter);
      with_scope(row, [&] {
        t.node(t.push_node(0)).width_rule = BoxSize::fixed(24);
        picture = t.push_node(5);
        t.node(picture).width_rule = BoxSize::grow(1);
        fill(t.node(picture), c);
        t.node(t.push_node(0)).height_rule = BoxSize::fixed(12);
      });
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto own = WindowTree::make();
    start_window(own);
    build(*own, c.from);
    lay_out_at(*own, 0, 0, 0, 400, NAN);
    if (c.by_hand) {
      fill(own->node(picture), c.to);
      mark_record_changed(*own, picture);
    } else {
      build(*own, c.to);
    }
    // A new width asks the picture again even where its record is taken as kept.
    lay_out_at(*own, 0, 0, 0, 300, NAN);

    auto fresh = WindowTree::make();
    start_window(fresh);
    build(*fresh, c.to);
    lay_out_at(*fresh, 0, 0, 0, 300, NAN);
    expect_same_boxes(*own, *fresh);
    EXPECT_EQ(own->node(picture).laid_height, c.to.own > 0 ? 20.0 * c.to.own : c.to.height);
    start_window(window_tree_default());
  }
}

TEST_F(LayoutPass, AChildThatKeepsItsAnswersLeavesItsParentAlone) {
  struct Case {
    const char* name;
    double width, height;  // the leaf's new size (it was 24 by 24)
    int64_t settled;       // rows laid again in place: the root column is not laid again
  };
  const Case cases[] = {
      {"wider, the row as high", 30, 24, 1},
      {"taller than the row's other items", 24, 40, 0},
      {"as before: nothing changed", 24, 24, 0},
  };
  auto build = [this](WindowTree& t, double lw, double lh) {
    std::swap(w, t);
    add(0, -1).gap = 4;
    for (int r = 0; r < 4; ++r) {
      int32_t row = int32_t(w.nodes.size());
      UiNode& rn = add(0, 0);
      rn.axis = 0;
      rn.gap = 2;
      UiNode& icon = add(0, row);
      icon.width_rule = BoxSize::fixed(r == 1 ? lw : 24);
      icon.height_rule = BoxSize::fixed(r == 1 ? lh : 24);
      add(0, row).width_rule = BoxSize::grow(1);
      words(row, u"ab");
      UiNode& tall = add(0, row);
      tall.width_rule = BoxSize::fixed(10);
      tall.height_rule = BoxSize::fixed(28);
    }
    for (auto& n : w.nodes) n->serial = build_number;
    std::swap(w, t);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t was = build_number;
    WindowTree kept;
    build(kept, 24, 24);
    ++build_number;  // later builds key none of the records again
    std::swap(w, kept);
    lay_out_at(w, 0, 0, 0, 300, NAN);
    const int32_t leaf = 7;  // the second row's icon
    w.node(leaf).width_rule = BoxSize::fixed(c.width);
    w.node(leaf).height_rule = BoxSize::fixed(c.height);
    mark_record_changed(w, leaf);
    const int64_t settled = layout_pass_counters().settled_in_place;
    lay_out_at(w, 0, 0, 0, 300, NAN);
    EXPECT_EQ(layout_pass_counters().settled_in_place - settled, c.settled);
    std::swap(w, kept);
    WindowTree cold;
    build(cold, c.width, c.height);
    std::swap(w, cold);
    lay_out_at(w, 0, 0, 0, 300, NAN);
    std::swap(w, cold);
    ASSERT_EQ(kept.nodes.size(), cold.nodes.size());
    for (size_t i = 0; i < kept.nodes.size(); ++i) {
      SCOPED_TRACE(i);
      const UiNode &a = *kept.nodes[i], &b = *cold.nodes[i];
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.laid_width, b.laid_width);
      EXPECT_EQ(a.laid_height, b.laid_height);
    }
    build_number = was;
  }
}

// Builds that give containers more children, fewer, none, more than a thousand, or move records
// (and their layout nodes) under other parents lay out what a window starting with the last
// build lays out, and each node's child list holds its record's children in order.
TEST_F(LayoutPass, ChildrenAddedRemovedAndMovedBetweenBuildsAreLaidAsInAFreshWindow) {
  using Shape = std::vector<std::vector<int>>;  // per row, its children's widths
  auto build = [](WindowTree& t, const Shape& shape) {
    begin_build(t, 2000, kUndefined, [&] {
      t.node(0).height.reset();
      for (const std::vector<int>& widths : shape) {
        const int32_t row = t.push_node(0);
        t.node(row).axis = 0;
        t.node(row).gap = 2;
        with_scope(row, [&] {
          for (int wd : widths) {
            UiNode& c = t.node(t.push_node(0));
            c.width_rule = BoxSize::fixed(wd);
            c.height_rule = BoxSize::fixed(wd % 7 + 5);
          }
        });
      }
    });
  };
  auto widths = [](int n, int from) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(from + i % 13);
    return out;
  };
  const std::vector<Shape> steps = {
      {{10, 20, 30}, {40}},   {{40}, {10, 20, 30, 50, 60}},     {{}, {5, 6}, widths(9, 7)},
      {widths(1100, 1), {3}}, {{8}, widths(17, 2), {}, {1, 2}}, {{10, 20, 30}, {40}},
  };
  auto boxes = [](const WindowTree& t) {
    std::vector<std::array<double, 4>> out;
    for (int32_t i = 0; i < t.node_count; ++i) {
      const UiNode& n = *t.nodes[size_t(i)];
      out.push_back({n.x, n.y, n.laid_width, n.laid_height});
    }
    return out;
  };
  // Each step's fresh window is laid before the window under test so that no record of it is
  // found by key.
  std::vector<std::vector<std::array<double, 4>>> fresh;
  for (const Shape& shape : steps) {
    auto t = WindowTree::make();
    start_window(t);
    build(*t, shape);
    lay_out_at(*t, 0, 0, 0, 2000, NAN);
    fresh.push_back(boxes(*t));
  }
  auto own = WindowTree::make();
  start_window(own);
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(k);
    build(*own, steps[k]);
    lay_out_at(*own, 0, 0, 0, 2000, NAN);
    EXPECT_TRUE(boxes(*own) == fresh[k]);
    for (int32_t i = 0; i < own->node_count; ++i) {
      const UiNode& n = own->node(i);
      std::vector<const LayoutNode*> want;
      for (int32_t c = n.first_child; c >= 0; c = own->node(c).next_sibling)
        want.push_back(&own->node(c).layout);
      const ChildList& have = n.layout.child_nodes;
      ASSERT_TRUE(have.size() == want.size() && std::equal(want.begin(), want.end(), have.begin()))
          << "record " << i;
    }
  }
  start_window(window_tree_default());
}

TEST_F(LayoutPass, ReusedRecordsAndRemovedChildren) {
  add(0, -1);
  words(0, u"label");
  add(0, 0);
  lay_out_at(w, 0, 0, 0, 300, NAN);
  ASSERT_TRUE(w.node(1).text_layout_cache);
  ASSERT_TRUE(w.node(1).layout.measure);
  w.node(1).kind = 0;  // the record now stands for a box
  lay_out_at(w, 0, 0, 0, 300, NAN);
  EXPECT_FALSE(w.node(1).text_layout_cache);
  EXPECT_FALSE(w.node(1).layout.measure);
  // The last child goes: the flex node's child list is cut.
  w.node(0).last_child = 1;
  w.node(1).next_sibling = -1;
  EXPECT_EQ(sync_layout_node(w, 0, 0), kSyncChanged);
  EXPECT_EQ(w.node(0).layout.child_nodes.size(), 1u);
}

// A record's layout node is its own: a copy holds the same values in a node of its own, an
// assignment copies values and not the node, and a record made after another went starts from a
// fresh node rather than the last one's caches.
TEST_F(LayoutPass, EachRecordHoldsALayoutNodeOfItsOwn) {
  add(0, -1);
  words(0, u"label");
  lay_out_at(w, 0, 0, 0, 300, NAN);
  const UiNode& laid = w.node(1);
  ASSERT_TRUE(laid.layout.measure);
  ASSERT_GT(laid.layout.width, 0);

  UiNode copy(laid);
  EXPECT_NE(&copy.layout, &laid.layout);
  EXPECT_EQ(copy.layout.width, laid.layout.width);
  EXPECT_TRUE(copy.layout.measure);
  copy.layout.width = 1;
  copy.layout.record_sync.marked = true;
  EXPECT_NE(laid.layout.width, 1);
  EXPECT_FALSE(laid.layout.record_sync.marked);

  UiNode other;
  LayoutNode* own = &other.layout;
  other = laid;
  EXPECT_EQ(&other.layout, own);
  EXPECT_EQ(other.layout.width, laid.layout.width);

  // Records going and coming: none starts with what an earlier one laid or cached.
  for (int k = 0; k < 3; ++k) {
    auto gone = std::make_unique<UiNode>(laid);
    gone.reset();
    UiNode fresh;
    EXPECT_EQ(fresh.layout.width, 0);
    EXPECT_FALSE(fresh.layout.measure);
    EXPECT_EQ(fresh.layout.measure_cache_len, 0);
    EXPECT_EQ(fresh.layout.last_valid, 0);
    EXPECT_TRUE(fresh.layout.record_sync.marked);
  }
}

TEST_F(LayoutPass, StyleMapping) {
  add(0, -1).axis = 0;
  UiNode& fixed = add(0, 0);  // 1
  fixed.width_rule = BoxSize::fixed(200);
  fixed.min_width = 120;
  UiNode& plain = add(0, 0);  // 2
  plain.width_rule = BoxSize::fixed(200);
  UiNode& grow = add(0, 0);  // 3
  grow.width_rule = BoxSize::grow(2);
  UiNode& pin = add(0, 0);  // 4
  pin.pinned = true;
  pin.height_rule = BoxSize::fixed(40);
  sync_layout_node(w, 0, 0);
  const LayoutStyle& f = w.node(1).layout.style;
  EXPECT_EQ(f.width, points(200));
  EXPECT_EQ(f.shrink, 1);
  EXPECT_EQ(f.min_width, points(120));
  const LayoutStyle& p = w.node(2).layout.style;
  EXPECT_EQ(p.shrink, 0);
  EXPECT_EQ(p.min_width.unit, 0);
  const LayoutStyle& g = w.node(3).layout.style;
  EXPECT_EQ(g.grow, 2);
  EXPECT_EQ(g.shrink, 1);
  EXPECT_EQ(g.basis, points(0));
  const LayoutStyle& pn = w.node(4).layout.style;
  EXPECT_EQ(pn.width, percent(100));
  EXPECT_EQ(pn.height, points(40));
  EXPECT_EQ(pn.inset_left, points(0));
  EXPECT_EQ(pn.inset_top, points(0));
  EXPECT_EQ(pn.inset_right.unit, 0);
  EXPECT_EQ(pn.position, 1);
  // In a column the grower stretches across instead.
  w.node(0).axis = 1;
  sync_layout_node(w, 0, 0);
  EXPECT_EQ(g.grow, 0);
  EXPECT_EQ(g.align_self, 4);
  // A scrolling row's children never shrink.
  w.node(0).axis = 0;
  w.node(0).scrolls = true;
  sync_layout_node(w, 0, 0);
  EXPECT_EQ(f.shrink, 0);
  EXPECT_EQ(g.shrink, 0);
  EXPECT_EQ(w.node(0).layout.style.overflow, 2);
  // A wrapping row with no line gap of its own uses its gap both ways.
  w.node(0).wraps = true;
  w.node(0).gap = 6;
  sync_layout_node(w, 0, 0);
  EXPECT_EQ(w.node(0).layout.style.row_gap, points(6));
  EXPECT_EQ(w.node(0).layout.style.column_gap, points(6));
  EXPECT_EQ(w.node(0).layout.style.wrap, 1);
}

TEST_F(LayoutPass, WidthEstimates) {
  UiNode& row = add(0, -1);
  row.axis = 0;
  row.padding[0] = row.padding[2] = 5;
  row.gap = 4;
  for (const char16_t* t : {u"ab", u"cde", u"f"}) {
    UiNode& n = words(0, t);
    n.multiline = false;
    n.padding[0] = n.padding[2] = 8;
  }
  UiNode& outer = add(0, -1);  // 4: a row holding a cut label
  outer.axis = 0;
  UiNode& cut = words(4, String(u"x").append(42, u'y'));  // 43 letters: 301 px
  cut.multiline = false;
  cut.width_rule = BoxSize::cut();
  sync_layout_node(w, 0, 0);
  sync_layout_node(w, 4, 0);
  // (14 + 16) + (21 + 16) + (7 + 16), two gaps, the row's paddings.
  EXPECT_EQ(w.node(0).min_content_width, 30 + 37 + 23 + 8 + 10);
  EXPECT_EQ(w.node(5).natural_width, 56);
  cut.keeps_content = true;
  sync_layout_node(w, 4, 0);
  EXPECT_EQ(w.node(5).natural_width, 301);
}

TEST_F(LayoutPass, WithinIsRefusedAsASize) {
  set_style_strict(false);
  style_reports_clear();
  EXPECT_EQ(box_size_from(Len::within(80)), BoxSize::hug());
  ASSERT_FALSE(style_reports().empty());
  EXPECT_EQ(style_reports().back(), "style: Within(80) is a least across (min_w), not a size");
  EXPECT_EQ(box_size_from(Len::fixed(12)), BoxSize::fixed(12));
  EXPECT_EQ(box_size_from(Len(Len::Full)), BoxSize::grow(1));
  // As a minimum width of a column's child it is kept as a within slot.
  add(0, -1);
  UiNode& c = add(0, 0);
  c.min_width = 80;
  c.min_width_within = true;
  sync_layout_node(w, 0, 0);
  EXPECT_EQ(c.layout.style.min_width, capped_points(80));
}

TEST_F(LayoutPass, MovingOffsetsSnapAndShift) {
  w.scale = 2;
  add(0, -1);
  UiNode& m = add(0, 0);
  double dy = 0;
  m.moving_offset_closure = [&](double, double) { return std::make_pair(0.3, dy); };
  add(0, 1);
  lay_out_at(w, 0, 0, 0, 100, NAN);
  EXPECT_EQ(m.moving_x, 0.5);
  EXPECT_EQ(w.node(2).x, 0.5);
  dy = 12;
  update_moving_offsets(w);
  EXPECT_EQ(w.node(2).y, 12);
  EXPECT_EQ(w.shifts, 1);
  m.unsnapped = true;
  lay_out_at(w, 0, 0, 0, 100, NAN);
  EXPECT_EQ(m.moving_x, 0.3);
}

TEST_F(LayoutPass, ListRowsAtContentOrigin) {
  add(0, -1);
  UiNode& list = add(2, 0);
  list.padding[0] = 4;
  list.padding[1] = 6;
  list.height_rule = BoxSize::fixed(100);
  double seen[4] = {};
  w.lay_out_list_rows = [&](WindowTree&, int32_t, double x, double y, double iw, double ih) {
    seen[0] = x, seen[1] = y, seen[2] = iw, seen[3] = ih;
  };
  lay_out_at(w, 0, 10, 20, 200, NAN);
  EXPECT_EQ(seen[0], 14);
  EXPECT_EQ(seen[1], 26);
  EXPECT_EQ(seen[2], 196);
  EXPECT_EQ(seen[3], 94);
  EXPECT_EQ(measure_leaf(w, list, 50, 0, 0, 0).width, 0);
}

TEST_F(LayoutPass, MeasuringWords) {
  UiNode& save = add(1, -1);
  save.text = u"Save";
  EXPECT_EQ(measure_leaf(w, save, 0, 0, 0, 0).width, 28);
  MeasuredSize exact = measure_leaf(w, save, 120, 1, 0, 0);
  EXPECT_EQ(exact.width, 120);
  EXPECT_EQ(exact.height, 20);
  UiNode& para = add(1, -1);
  para.text = u"one two three four five six seven eight nine ten";
  EXPECT_EQ(measure_leaf(w, para, 200, 2, 0, 0).width, 200);
  UiNode& hard = add(1, -1);
  hard.text = u"short\nlines";
  EXPECT_EQ(measure_leaf(w, hard, 200, 2, 0, 0).width, 35);
  // A label with shorter texts takes the first that fits.
  UiNode& label = add(1, -1);
  label.text = u"Save recording";  // 94.5
  label.multiline = false;
  label.shorter_texts = {u"Save clip", u"Save"};
  EXPECT_EQ(measure_leaf(w, label, 80, 2, 0, 0).width, 28 + 3.5 + 28);
  // Clamped to two lines with an ellipsis.
  UiNode& clamp = add(1, -1);
  clamp.text = u"aaaa bbbb cccc dddd eeee ffff gggg";
  clamp.max_lines = 2;
  auto l = text_layout(clamp, 70);
  EXPECT_TRUE(clamp.text_clamped);
  ASSERT_EQ(l->line_count(), 2u);
  EXPECT_EQ(l->text.back(), u'\u2026');
  UiNode& block = add(7, -1);
  EXPECT_EQ(measure_leaf(w, block, 100, 2, 0, 0).width, 0);
}

TEST(Dimension, SettersAndResolution) {
  LayoutStyle s;
  set_width(s, Dimension::points(40));
  set_width(s, kUndefinedDimension);
  EXPECT_EQ(s.width.unit, 0);
  EXPECT_EQ(s.width.value, 0.0);
  EXPECT_EQ(s.change_count, 2u);
  set_margin_top(s, kZeroPoints);
  set_margin_top(s, kZeroPoints);
  EXPECT_EQ(s.change_count, 4u);
  EXPECT_EQ((Dimension{7, 5}.length()), capped_points(5));  // any later kind is within
  StyleLength within = Dimension::within(300).length();
  EXPECT_EQ(resolve_length(within, 500), 300);
  EXPECT_EQ(resolve_length(within, 200), 200);
  EXPECT_EQ(resolve_length(within, NAN), 300);
  set_max_height(s, Dimension::percent(50));
  EXPECT_TRUE(std::isnan(resolve_length(s.max_height, NAN)));
  // The row gap lies between the items of a row.
  set_row_gap(s, Dimension::points(6));
  EXPECT_EQ(s.row_gap, points(6));
}

}  // namespace
}  // namespace ulra
