// Presence channels inside layout: rows driven along the width, collapsing and absent
// children, content anchored at the far edge.
#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace ulra {
namespace {

using testing::lay;
using testing::Nodes;
using testing::sized;

BoxChannel entering_at(double now) {
  BoxChannel c;
  c.from = 0;
  c.presence = 1;
  c.start_time = 0;
  c.now = now;
  c.zero_end = 1;
  return c;
}

TEST(Presence, RowChildGrowsAlongTheWidthAndItsGapFollows) {
  Nodes t;
  LayoutNode& r = t.make([](LayoutStyle& s) { s.direction = 1; });
  set_row_gap(r.style, points(10));
  sized(t, r, 40, 10);
  LayoutNode& b = t.leaf(r, 60, 10);
  LayoutNode& c = sized(t, r, 40, 10);
  b.style.channel = entering_at(0);
  b.style.channel.along_width = 1;
  lay(r, 500, 10);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(c.x, 40 + 10);  // one gap between the two that are there
  b.style.channel.now = 5000;
  b.mark_dirty();
  r.mark_dirty();
  lay(r, 500, 10);
  EXPECT_EQ(b.width, 60);
  EXPECT_EQ(c.x, 40 + 10 + 60 + 10);
}

TEST(Presence, ColumnChildHeightAnimatesWithoutPixelsBeyondTheTarget) {
  Nodes t;
  LayoutNode& col = t.make();
  LayoutNode& a = t.leaf(col, 10, 30);
  a.style.channel = entering_at(120);
  a.style.channel.pixel_scale = 2;
  LayoutNode& b = sized(t, col, 10, 10);
  lay(col, 100, 200);
  EXPECT_GT(a.height, 0);
  EXPECT_LT(a.height, 30);
  EXPECT_EQ(a.height * 2, std::floor(a.height * 2));
  EXPECT_EQ(b.y, a.height);
}

TEST(Presence, GoneAndAbsentChildrenTakeNoPlace) {
  Nodes t;
  LayoutNode& col = t.make();
  set_column_gap(col.style, points(5));
  LayoutNode& group = t.child(col, [](LayoutStyle& s) { s.collapses_with_children = 1; });
  sized(t, group, 10, 10, [](LayoutStyle& s) { s.display = 1; });
  LayoutNode& empty = t.child(col, [](LayoutStyle& s) { s.absent_when_empty = 1; });
  LayoutNode& last = sized(t, col, 10, 10);
  lay(col, 100, 100);
  EXPECT_EQ(group.line, -1);
  EXPECT_EQ(group.height, 0);
  EXPECT_TRUE(empty.is_absent());
  EXPECT_EQ(last.y, 5);  // only the absent child's own gap stays: absence is not collapse
}

TEST(Presence, AnchoredContentStaysAgainstTheFarEdge) {
  Nodes t;
  LayoutNode& col = t.make();
  LayoutNode& panel = t.child(col);
  LayoutNode& inner = sized(t, panel, 10, 40);
  panel.style.channel = entering_at(100);
  panel.style.channel.anchor_end = 1;
  lay(col, 100, 200);
  double h = panel.height;
  EXPECT_GT(h, 0);
  EXPECT_LT(h, 40);
  EXPECT_EQ(inner.y, h - 40);
}

TEST(Wrapping, MinimumSizesBreakLines) {
  Nodes t;
  LayoutNode& r = t.make([](LayoutStyle& s) {
    s.direction = 1;
    s.wrap = 1;
    s.wrap_at_min_size = 1;
  });
  for (int i = 0; i < 3; ++i) {
    LayoutNode& k = sized(t, r, 80, 10, [](LayoutStyle& s) { s.shrink = 1; });
    set_min_width(k.style, points(30));
  }
  lay(r, 100, 100);
  // Counted at their minimum of 30, three items fit one line of 100.
  EXPECT_EQ(r.child_nodes[2]->line, 0);
}

// Finding a child's minimum row width resolves its box without bases; the item is then read
// from its box against the row's own inner size, as its percent margin shows.
TEST(Wrapping, ItemAfterItsMinimumRowWidthUsesTheRowsBases) {
  Nodes t;
  LayoutNode& r = t.make([](LayoutStyle& s) {
    s.direction = 1;
    s.wrap = 1;
    s.wrap_at_min_size = 1;
  });
  LayoutNode& k = sized(t, r, 50, 10, [](LayoutStyle& s) {
    s.direction = 1;
    s.shrink = 1;
  });
  set_margin_left(k.style, percent(10));
  sized(t, k, 20, 10);
  lay(r, 200, 100);
  EXPECT_EQ(k.x, 20);
  EXPECT_EQ(k.width, 50);
}

}  // namespace
}  // namespace ulra
