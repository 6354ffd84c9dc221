// Rows that choose, drop or squeeze their children to stay on one line.
#include <gtest/gtest.h>

#include <vector>

#include "support.h"

namespace ulra {
namespace {

using testing::lay;
using testing::Nodes;
using testing::sized;

// The alternatives are 300, 200 and 100 wide, tried in that order. A width of 250 rejects the
// first and takes the second; 50 is too little for any of them, and then the last one is shown.
TEST(FirstThatFits, ShowsTheFirstAlternativeThatFits) {
  struct Case {
    double width;
    int shown;
  } cases[] = {{250, 1}, {50, 2}, {400, 0}};
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& root = t.make();
    LayoutNode& r = t.child(root, [](LayoutStyle& s) {
      s.direction = 1;
      s.first_that_fits = 1;
    });
    for (double w : {300.0, 200.0, 100.0}) t.leaf(r, w, 10);
    lay(root, c.width, 100);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.child_nodes[i]->line, i == c.shown ? 0 : -1) << c.width << " child " << i;
      if (i != c.shown) {
        EXPECT_EQ(r.child_nodes[i]->width, 0);
      }
    }
  }
}

// Priority 0 is never dropped, positive priorities go from the lowest number up, and -1 marks the
// indicator, which appears when something was dropped.
struct Chip {
  int32_t priority;
  double width;
};

// Lays out a dropping row and answers which children are laid.
std::vector<int> dropping_row(double width, const std::vector<Chip>& chips) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& r = t.child(root, [](LayoutStyle& s) {
    s.direction = 1;
    s.drop_to_fit = 1;
  });
  for (const Chip& c : chips)
    sized(t, r, c.width, 10, [&](LayoutStyle& s) { s.priority = c.priority; });
  lay(root, width, 100);
  std::vector<int> laid;
  // The nodes die with the local tree on return, so the answer is copied out as plain flags, 1 for
  // laid.
  for (LayoutNode* c : r.child_nodes) laid.push_back(c->line >= 0 ? 1 : 0);
  return laid;
}

// At width 250 the three chips need 300. Dropping the one with priority 1 leaves 200, and with the
// indicator 220, which fits. At 50 even the fixed chip and the indicator are too wide, and both
// are laid all the same.
TEST(DropToFit, HidesByPriorityAndShowsTheIndicator) {
  struct Case {
    const char* name;
    double width;
    std::vector<Chip> chips;
    std::vector<int> laid;
  } cases[] = {
      {"lowest priority goes first", 250, {{0, 100}, {2, 100}, {1, 100}, {-1, 20}}, {1, 1, 0, 1}},
      {"equal priorities: the later first",
       250,
       {{0, 100}, {1, 100}, {1, 100}, {-1, 20}},
       {1, 1, 0, 1}},
      {"nothing fits: all droppable hidden, indicator shown",
       50,
       {{0, 100}, {2, 100}, {1, 100}, {-1, 20}},
       {1, 0, 0, 1}},
      {"the row fits: indicator hidden",
       400,
       {{0, 100}, {2, 100}, {1, 100}, {-1, 20}},
       {1, 1, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(dropping_row(c.width, c.chips), c.laid) << c.name;
}

// The items start at 200, 100 and 50. For a row of 230 a cap of 90 gives 90 + 90 + 50; the item
// already below the cap keeps its width. In the last case the floors alone add up to 150 + 40 + 40
// = 230, more than 100, so the widths stay as they were and the row overflows.
TEST(Squeezing, WidestItemsShareACommonCap) {
  struct Case {
    const char* name;
    double width;
    std::vector<double> squeeze;
    std::vector<double> want;
  } cases[] = {
      {"settles on a cap of 90", 230, {40, 40, 40}, {90, 90, 50}},
      {"an item without a floor is never squeezed", 300, {-2, 40, 40}, {200, 50, 50}},
      {"too little room: nobody is squeezed", 100, {150, 40, 40}, {200, 100, 50}},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& r = t.make([](LayoutStyle& s) { s.direction = 1; });
    double widths[] = {200, 100, 50};
    for (int i = 0; i < 3; ++i) {
      LayoutNode& k = sized(t, r, widths[i], 10);
      // A negative entry leaves squeeze_to at its default, which means the item has no floor and
      // takes no part.
      if (c.squeeze[i] >= 0) k.style.squeeze_to = c.squeeze[i];
    }
    lay(r, c.width, 10);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(r.child_nodes[i]->width, c.want[i], 1e-6) << c.name << " item " << i;
  }
}

// The outer row needs 200 and has 160. The inner row may shrink, so it is left with 60, too little
// for both its children.
TEST(NestedDropRows, InnerRowGivesUpChildrenFirst) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& outer = t.child(root, [](LayoutStyle& s) { s.direction = 1; });
  sized(t, outer, 100, 10);
  LayoutNode& inner = t.child(outer, [](LayoutStyle& s) {
    s.direction = 1;
    s.drop_to_fit = 1;
    s.shrink = 1;
  });
  sized(t, inner, 50, 10);
  LayoutNode& drop = sized(t, inner, 50, 10, [](LayoutStyle& s) { s.priority = 1; });
  lay(root, 160, 100);
  // The inner row closes up to the 50 of its remaining child and does not keep the 60 it was
  // offered.
  EXPECT_EQ(inner.width, 50);
  EXPECT_EQ(drop.line, -1);
}

// These widths are asked for directly, with no layout before them.
TEST(FitWidths, NaturalAndMinimumWidths) {
  Nodes t;
  LayoutNode& r = t.make([](LayoutStyle& s) { s.direction = 1; });
  // In a row the row gap lies between neighbouring items, so two items have one gap of 4.
  set_row_gap(r.style, points(4));
  set_padding_left(r.style, points(3));
  LayoutNode& text = t.leaf(r, 200, 10, [](LayoutStyle& s) {
    // The cap holds the leaf's own 200 down to 60.
    s.natural_width_cap = 60;
    s.shrink = 1;
  });
  LayoutNode& fixed = sized(t, r, 30, 10);
  EXPECT_EQ(text.natural_width(kUndefined, kUndefined), 60);
  // The row: the text counts its natural width, the fixed child its width, one gap.
  EXPECT_EQ(r.natural_width(kUndefined, kUndefined), 60 + 30 + 4 + 3);
  LayoutBox fb = fixed.resolved_box(kUndefined, kUndefined);
  EXPECT_EQ(fixed.base_width(fb), 30);
  // For the minimum the shrinkable text counts as 0, while the fixed child, gap and padding count
  // in full: 37.
  EXPECT_EQ(r.min_row_width(kUndefined, kUndefined), 0 + 30 + 4 + 3);
}

}  // namespace
}  // namespace ulra
