// Whether a coming or going child makes its way, along a row or a column.
#include <gtest/gtest.h>

#include "view/way.h"

namespace ulra {
namespace {

// A container (direction, wrap) holding a structure node with the along-row flag, its child,
// and `others` plain siblings beside the structure node.
struct Row {
  Tree t;
  View lay, structure, child;
  Row(int32_t direction, int32_t wrap, int others, bool along) {
    lay = t.root_view().child(nullptr);
    t.node(lay.slot).layout.style.direction = direction;
    t.node(lay.slot).layout.style.wrap = wrap;
    for (int i = 0; i < others; ++i) lay.child(nullptr);
    structure = lay.child(nullptr);
    t.node(structure.slot).transparent = true;
    t.node(structure.slot).along_row = along;
    child = structure.child(nullptr);
  }
};

TEST(MakingWay, AlongARowOnlyWhereSiblingsCanMove) {
  struct Case {
    const char* name;
    int32_t direction, wrap, others;
    bool along, grow, absolute;
    bool applies, makes_way;
  } cases[] = {
      {"row of three with along_row", 1, 0, 2, true, false, false, true, true},
      {"wrapping row", 1, 1, 2, true, false, false, false, false},
      {"alone in the row", 1, 0, 0, true, false, false, false, false},
      {"row without along_row", 1, 0, 2, false, false, false, false, false},
      {"reversed row", 3, 0, 2, true, false, false, false, false},
      {"column", 0, 0, 2, false, false, false, false, true},
      {"growing child in a column", 0, 0, 2, false, true, false, false, false},
      {"absolute child", 1, 0, 2, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    Row r(c.direction, c.wrap, c.others, c.along);
    LayoutStyle& st = r.t.node(r.child.slot).layout.style;
    if (c.grow) st.grow = 1;
    if (c.absolute) st.position = 1;
    EXPECT_EQ(along_row_applies(r.t, r.child.slot), c.applies) << c.name;
    EXPECT_EQ(makes_way(r.t, r.child.slot), c.makes_way) << c.name;
  }
}

TEST(MakingWay, AnOuterBuildersFlagDoesNotReachInnerChildren) {
  Row r(1, 0, 2, true);
  // The outer builder's child is an inner builder's container without the flag.
  r.t.node(r.child.slot).transparent = true;
  View inner = r.child.child(nullptr);
  EXPECT_TRUE(along_row_applies(r.t, r.child.slot));
  EXPECT_FALSE(along_row_applies(r.t, inner.slot));
}

TEST(MakingWay, ExtentIsTheLaidSizeOutsideATransition) {
  Row r(1, 0, 2, true);
  LayoutNode& l = r.t.node(r.child.slot).layout;
  l.width = 40;
  l.height = 12;
  EXPECT_DOUBLE_EQ(way_extent(r.t, r.child.slot, 0), 40);
  Row c(0, 0, 2, false);
  c.t.node(c.child.slot).layout.width = 40;
  c.t.node(c.child.slot).layout.height = 12;
  EXPECT_DOUBLE_EQ(way_extent(c.t, c.child.slot, 0), 12);
}

}  // namespace
}  // namespace ulra
