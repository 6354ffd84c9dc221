// The frame lays the view tree out with the flex engine.
#include <gtest/gtest.h>

#include <vector>

#include "layout/layout_node.h"
#include "signals/signal.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/tree.h"

namespace ulra {
namespace {

// root (column, 200 x 100)
//   bar (row, height 40): a (width 30), b (grows), c (width 20)
//   list (column, grows): 50 rows of height 1
struct RowAndColumn {
  Tree t;
  View bar, a, b, c, list;
  std::vector<View> rows;
  RowAndColumn() {
    bar = t.root_view().child(nullptr);
    a = bar.child(nullptr);
    b = bar.child(nullptr);
    c = bar.child(nullptr);
    list = t.root_view().child(nullptr);
    LayoutStyle& bs = style(bar);
    bs.direction = 1;
    set_height(bs, points(40));
    set_width(style(a), points(30));
    style(b).grow = 1;
    set_width(style(c), points(20));
    style(list).grow = 1;
    for (int i = 0; i < 50; ++i) {
      View r = list.child(nullptr);
      set_height(style(r), points(1));
      rows.push_back(r);
    }
    t.set_size(200, 100, 0.0);
  }
  LayoutStyle& style(View v) { return t.node(v.slot).layout.style; }
  const LayoutNode& laid(View v) { return t.node(v.slot).layout; }
};

TEST(EngineLayout, AFrameLaysOutARowInAColumn) {
  RowAndColumn f;
  struct Want {
    View v;
    double x, y, w, h;
  };
  for (const Want& w :
       {Want{f.bar, 0, 0, 200, 40}, Want{f.a, 0, 0, 30, 40}, Want{f.b, 30, 0, 150, 40},
        Want{f.c, 180, 0, 20, 40}, Want{f.list, 0, 40, 200, 60}, Want{f.rows[3], 0, 3, 200, 1}}) {
    const LayoutNode& n = f.laid(w.v);
    EXPECT_DOUBLE_EQ(n.x, w.x) << w.v.slot;
    EXPECT_DOUBLE_EQ(n.y, w.y) << w.v.slot;
    EXPECT_DOUBLE_EQ(n.width, w.w) << w.v.slot;
    EXPECT_DOUBLE_EQ(n.height, w.h) << w.v.slot;
  }
  // The placed values follow the engine's boxes (each within its parent).
  const Node& r = f.t.node(f.rows[3].slot);
  EXPECT_DOUBLE_EQ(r.placed_y, 3);
  EXPECT_DOUBLE_EQ(r.placed_width, 200);
  EXPECT_DOUBLE_EQ(f.t.node(f.c.slot).placed_x, 180);
  EXPECT_FALSE(f.t.node(0).layout.dirty);
}

TEST(EngineLayout, AChangedLeafRelaysOutOnlyItsRow) {
  RowAndColumn f;
  uint32_t list_gen = f.laid(f.list).laid_generation;
  uint32_t row_gen = f.laid(f.rows[0]).laid_generation;
  uint32_t a_gen = f.laid(f.a).laid_generation;
  int32_t epoch = f.t.layout_epoch;
  int32_t sized = layout_counters().flex_sized;
  set_width(f.style(f.c), points(50));
  f.t.mark_layout(f.c.slot);
  f.t.set_size(200, 100, 1.0);
  EXPECT_DOUBLE_EQ(f.laid(f.c).width, 50);
  EXPECT_DOUBLE_EQ(f.laid(f.c).x, 150);
  EXPECT_DOUBLE_EQ(f.laid(f.b).width, 120);
  EXPECT_DOUBLE_EQ(f.t.node(f.c.slot).placed_x, 150);
  // Root, bar, b and c are sized again; a, the list and its rows keep their layouts.
  EXPECT_LE(layout_counters().flex_sized - sized, 4);
  EXPECT_EQ(f.laid(f.list).laid_generation, list_gen);
  EXPECT_EQ(f.laid(f.rows[0]).laid_generation, row_gen);
  EXPECT_EQ(f.laid(f.a).laid_generation, a_gen);
  EXPECT_GT(f.t.layout_epoch, epoch);
}

TEST(EngineLayout, AddedAndRemovedChildrenAreLinkedForTheEngine) {
  RowAndColumn f;
  View d;
  f.t.building([&] { d = f.bar.child(nullptr); });
  set_width(f.style(d), points(10));
  f.t.set_size(200, 100, 1.0);
  EXPECT_DOUBLE_EQ(f.laid(f.b).width, 140);
  EXPECT_DOUBLE_EQ(f.laid(d).x, 190);
  f.t.building([&] { f.a.remove(); });
  f.t.set_size(200, 100, 2.0);
  EXPECT_EQ(f.t.node(f.bar.slot).layout.child_nodes.size(), 3u);
  EXPECT_DOUBLE_EQ(f.laid(f.b).x, 0);
  EXPECT_DOUBLE_EQ(f.laid(f.b).width, 170);
}

TEST(EngineLayout, ABoundGapLaysTheRowOutAgainWhenItsSignalChanges) {
  RowAndColumn f;
  Signal<double> gap(5);
  set_gap(f.bar, Live<double>([&] { return gap.get(); }));
  f.t.set_size(200, 100, 1.0);
  EXPECT_DOUBLE_EQ(f.laid(f.b).x, 35);
  EXPECT_DOUBLE_EQ(f.laid(f.b).width, 140);
  EXPECT_DOUBLE_EQ(f.laid(f.c).x, 180);
  gap.set(0);
  f.t.set_size(200, 100, 2.0);
  EXPECT_DOUBLE_EQ(f.laid(f.b).x, 30);
  EXPECT_DOUBLE_EQ(f.laid(f.b).width, 150);
}

TEST(EngineLayout, LayoutSettersReachTheEngine) {
  RowAndColumn f;
  set_lines_up(f.bar, Live<std::optional<LinesUp>>(LinesUp::center));
  set_max_height(f.a, Live<std::optional<double>>(10.0));
  set_fills_across(f.a, Live<bool>(true));
  set_min_height(f.c, Live<std::optional<double>>(8.0));
  set_nowhere(f.rows[0], Live<bool>(true));
  f.t.set_size(200, 100, 1.0);
  EXPECT_DOUBLE_EQ(f.laid(f.a).height, 10);  // stretched, held by its limit
  EXPECT_DOUBLE_EQ(f.laid(f.c).height, 8);   // no longer stretched: centred
  EXPECT_DOUBLE_EQ(f.laid(f.c).y, 16);
  EXPECT_DOUBLE_EQ(f.laid(f.rows[1]).y, 0);  // the first row takes no room
  set_lies_along(f.bar, Live<LiesAlong>(LiesAlong::end));
  f.style(f.b).grow = 0;
  set_width(f.style(f.b), points(10));
  f.t.mark_layout(f.b.slot);
  f.t.set_size(200, 100, 2.0);
  EXPECT_DOUBLE_EQ(f.laid(f.a).x, 140);
}

// A box laid out again in place clears its own mark but not that of a hidden child it
// skipped: marking that child again, now shown, must dirty the box once more (the marks
// from a node up to the root are what a repeated mark trusts), and the frame lays it out.
TEST(EngineLayout, AChildMarkedAgainAfterItsBoxWasLaidInPlaceIsLaidOut) {
  Tree t;
  View holder = t.root_view().child(nullptr);
  View box = holder.child(nullptr);
  View shown = box.child(nullptr);
  View hidden = box.child(nullptr);
  auto style = [&](View v) -> LayoutStyle& { return t.node(v.slot).layout.style; };
  style(box).position = 1;
  set_width(style(box), points(100));
  set_height(style(box), points(50));
  set_width(style(shown), points(30));
  set_height(style(shown), points(10));
  set_height(style(hidden), points(10));
  t.set_size(200, 100, 0.0);
  style(hidden).display = 1;
  t.mark_layout(hidden.slot);
  t.relayout_child(holder.slot, box.slot);
  ASSERT_FALSE(t.node(box.slot).layout.dirty);
  ASSERT_TRUE(t.node(hidden.slot).layout.dirty);
  style(hidden).display = 0;
  set_width(style(hidden), points(40));
  t.mark_layout(hidden.slot);
  EXPECT_TRUE(t.node(box.slot).layout.dirty);
  t.set_size(200, 100, 1.0);
  EXPECT_DOUBLE_EQ(t.node(hidden.slot).layout.width, 40);
  EXPECT_DOUBLE_EQ(t.node(hidden.slot).layout.y, 10);
}

// A grid built by a keyed pick: rows of tiles, each tile a column holding a badge and a
// label whose measured width follows its words. `odd` changes one tile's width and one
// label's words, and puts a row inside one tile.
struct KeyedGrid {
  Tree t;
  Signal<int32_t> key{0};
  Signal<int32_t> odd{0};
  explicit KeyedGrid(int32_t odd_at_start) {
    odd.set(odd_at_start);
    t.plain_measure = [](const String& s, const TextLook&, double limit, double) {
      double w = 7.0 * static_cast<double>(s.size());
      return LaidSize{limit >= 0 && w > limit ? limit : w, 14};
    };
    Signal<int32_t> k = key, o = odd;
    t.building([&] {
      pick_keyed(
          t.root_view(), [k] { return k.get(); },
          [o](View grid, int32_t) {
            int32_t v = untracked([&] { return o.get(); });
            set_gap(grid, Live<double>(3.0));
            for (int r = 0; r < 4; ++r) {
              grid.child([r, v](View row) {
                set_row(row, true);
                for (int c = 0; c < 5; ++c) {
                  row.child([r, c, v](View tile) {
                    bool changed = v != 0 && r == 2 && c == 1;
                    set_width(tile, std::optional<double>(changed ? 44 : 36));
                    tile.child([](View badge) {
                      set_width(badge, std::optional<double>(10));
                      set_height(badge, std::optional<double>(10));
                    });
                    String words(static_cast<size_t>(1 + (r + c) % 3), u'8');
                    if (changed) words += u"88";
                    tile.child([words](View label) { set_words(label, words); });
                    if (v != 0 && r == 3 && c == 4)
                      tile.child([](View pair) {
                        set_row(pair, true);
                        pair.child([](View a) { set_width(a, std::optional<double>(6)); });
                        pair.child([](View b) { set_words(b, String(u"88")); });
                      });
                  });
                }
              });
            }
          },
          true);
    });
    t.set_size(240, 300, 0.0);
  }
};

// Every box of the tree under `a`'s root, in order, against the same of `b`.
size_t expect_same_boxes(const Tree& a, const Tree& b) {
  std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
  size_t seen = 0;
  while (!stack.empty()) {
    auto [sa, sb] = stack.back();
    stack.pop_back();
    const Node& na = a.node(sa);
    const Node& nb = b.node(sb);
    ++seen;
    EXPECT_EQ(na.layout.x, nb.layout.x) << seen;
    EXPECT_EQ(na.layout.y, nb.layout.y) << seen;
    EXPECT_EQ(na.layout.width, nb.layout.width) << seen;
    EXPECT_EQ(na.layout.height, nb.layout.height) << seen;
    EXPECT_EQ(na.placed_x, nb.placed_x) << seen;
    EXPECT_EQ(na.placed_y, nb.placed_y) << seen;
    EXPECT_EQ(na.placed_width, nb.placed_width) << seen;
    EXPECT_EQ(na.placed_height, nb.placed_height) << seen;
    EXPECT_EQ(na.children.size(), nb.children.size()) << seen;
    if (na.children.size() != nb.children.size()) return seen;
    for (size_t i = 0; i < na.children.size(); ++i)
      stack.push_back({na.children[i], nb.children[i]});
  }
  EXPECT_GT(seen, 60u);
  return seen;
}

TEST(EngineLayout, ARebuiltTreeIsLaidOutAsAFreshOne) {
  KeyedGrid rebuilt(0);
  // Built again with equal content, twice, then with a few nodes changed.
  for (int32_t round = 1; round <= 2; ++round) {
    rebuilt.key.set(round);
    rebuilt.t.set_size(240, 300, round);
    KeyedGrid fresh(0);
    expect_same_boxes(rebuilt.t, fresh.t);
  }
  rebuilt.odd.set(1);
  rebuilt.key.set(3);
  rebuilt.t.set_size(240, 300, 3.0);
  KeyedGrid changed(1);
  const size_t changed_count = expect_same_boxes(rebuilt.t, changed.t);
  // And back, so what the changed build laid does not stand in for the plain one.
  rebuilt.odd.set(0);
  rebuilt.key.set(4);
  rebuilt.t.set_size(240, 300, 4.0);
  KeyedGrid plain(0);
  EXPECT_LT(expect_same_boxes(rebuilt.t, plain.t), changed_count);
}

}  // namespace
}  // namespace ulra
