// Pre-order tables: whole and partial numbering agree, transparent nodes take no place.
#include <gtest/gtest.h>

#include "view/tree.h"

namespace ulra {
namespace {

struct Tables {
  std::vector<int32_t> order, parent, end;
  bool operator==(const Tables&) const = default;
};

Tables tables(const Tree& t) { return Tables{t.order, t.parent_position, t.subtree_end}; }

// The tables a whole numbering of the same tree gives.
Tables full(Tree& t) {
  t.full_renumber = true;
  t.structure_changed = true;
  t.renumber();
  return tables(t);
}

TEST(Numbering, TransparentNodesTakeNoPosition) {
  Tree t;
  View root = View::ref_at(t, 0);
  View a = root.child(nullptr);
  View s = a.structure_child();
  View b = s.child(nullptr);
  View c = s.child(nullptr);
  t.renumber();
  EXPECT_EQ(t.order, (std::vector<int32_t>{0, a.slot, b.slot, c.slot}));
  EXPECT_EQ(t.parent_position, (std::vector<int32_t>{-1, 0, 1, 1}));
  EXPECT_EQ(t.subtree_end, (std::vector<int32_t>{4, 4, 3, 4}));
  EXPECT_EQ(t.position[static_cast<size_t>(s.slot)], -1);
  EXPECT_EQ(t.row[static_cast<size_t>(s.slot)], a.slot);
  EXPECT_EQ(t.row[static_cast<size_t>(b.slot)], a.slot);
  EXPECT_EQ(t.row[0], -1);
  EXPECT_TRUE(t.contains(a.id(), c.id()));
  EXPECT_TRUE(t.contains(c.id(), c.id()));
  EXPECT_FALSE(t.contains(b.id(), c.id()));
  EXPECT_EQ(t.order_compare(b.slot, b.slot), 0);
  EXPECT_EQ(t.subtree_end_of(s.slot), std::optional<int32_t>(4));
}

TEST(Numbering, PartialRenumberingMatchesAWholeOne) {
  // The node that grows sits 1, 2 or 3 levels below the root: every ancestor's end and
  // every later parent position must follow, not only the nearest ones.
  for (int depth = 1; depth <= 3; ++depth) {
    SCOPED_TRACE(depth);
    Tree t;
    View root = View::ref_at(t, 0);
    std::vector<View> tops;
    for (int i = 0; i < 4; ++i) {
      View top = root.child(nullptr);
      tops.push_back(top);
      for (int j = 0; j < 3; ++j) top.child([](View v) { v.child(nullptr); });
    }
    t.renumber();
    // Grow one subtree at the depth, shrink another: later positions move.
    View grows = tops[1];
    for (int d = 1; d < depth; ++d) {
      const std::vector<int32_t>& kids = t.node(grows.slot).children;
      grows = View::ref_at(t, kids[kids.size() > 1 ? 1 : 0]);  // one with later siblings if any
    }
    grows.child(nullptr);
    grows.child([](View v) { v.child(nullptr); });
    View::ref_at(t, t.node(tops[2].slot).children[0]).remove();
    int32_t before = t.renumber_count;
    t.renumber();
    ASSERT_EQ(t.renumber_count, before + 1);
    Tables partial = tables(t);
    std::vector<int32_t> pos = t.position;
    EXPECT_EQ(partial, full(t));
    for (int32_t s : t.order)
      EXPECT_EQ(pos[static_cast<size_t>(s)], t.position[static_cast<size_t>(s)]);
    EXPECT_GT(t.stats.numbered, 0);
  }
}

TEST(Numbering, FiveQueuedSubtreesNumberEverything) {
  Tree t;
  View root = View::ref_at(t, 0);
  std::vector<View> tops;
  for (int i = 0; i < 6; ++i) tops.push_back(root.child([](View v) { v.child(nullptr); }));
  t.renumber();
  // Two children under each of five tops: more additions than the in-place path takes,
  // and then more queued subtrees than are renumbered one by one.
  for (int i = 0; i < 5; ++i) {
    tops[static_cast<size_t>(i)].child(nullptr);
    tops[static_cast<size_t>(i)].child(nullptr);
  }
  int64_t numbered = t.stats.numbered;
  t.renumber();
  // A whole numbering counts every node once: 1 root + 6 tops + 6 + 10 children.
  EXPECT_EQ(t.stats.numbered - numbered, 23);
  Tables got = tables(t);
  EXPECT_EQ(got, full(t));
}

TEST(Numbering, AFewAddedAndRemovedNodesArePatchedInPlace) {
  Tree t;
  View root = View::ref_at(t, 0);
  std::vector<View> tops;
  for (int i = 0; i < 3; ++i) tops.push_back(root.child([](View v) { v.child(nullptr); }));
  t.renumber();
  View added = tops[0].child([](View v) { v.child(nullptr); });  // its child comes with its block
  View::ref_at(t, t.node(tops[1].slot).children[0]).remove();
  int64_t numbered = t.stats.numbered;
  t.renumber();
  EXPECT_EQ(t.stats.numbered - numbered, 2);
  Tables got = tables(t);
  EXPECT_EQ(got, full(t));
  // A removed slot reused before the numbering no longer matches: the path declines.
  View::ref_at(t, t.node(tops[2].slot).children[0]).remove();
  View again = tops[0].child(nullptr);
  numbered = t.stats.numbered;
  t.renumber();
  EXPECT_GT(t.stats.numbered - numbered, 2);
  got = tables(t);
  EXPECT_EQ(got, full(t));
  (void)added;
  (void)again;
}

TEST(Numbering, DeepChainNumbersWithoutRecursion) {
  Tree t;
  int32_t parent = 0;
  for (int i = 0; i < 200000; ++i) {
    View v = t.new_node(parent, 0, nullptr);
    t.node(parent).children.push_back(v.slot);
    parent = v.slot;
  }
  t.renumber();
  ASSERT_EQ(t.order.size(), 200001u);
  EXPECT_EQ(t.subtree_end[0], 200001);
  EXPECT_EQ(t.subtree_end[200000], 200001);
  EXPECT_EQ(t.parent_position[200000], 199999);
}

// Each insert marks layout up to the root; the walk stops where an earlier walk of the
// same layout epoch went on, so a deep chain costs one step per node, not per level.
TEST(Numbering, DeepChainThroughChildBuildsInLinearTime) {
  constexpr int kDepth = 200000;
  Tree t;
  View v = View::ref_at(t, 0);
  for (int i = 0; i < kDepth; ++i) v = v.child(nullptr);
  t.renumber();
  // One walk step per level in all, where a walk to the root per insert takes depth^2 / 2.
  // (Its time against the one-second budget is a row of the view benchmark.)
  EXPECT_LE(t.stats.layout_mark_steps, 2 * kDepth);
  ASSERT_EQ(t.order.size(), static_cast<size_t>(kDepth + 1));
  EXPECT_EQ(t.parent_position[static_cast<size_t>(kDepth)], kDepth - 1);
  for (int32_t s = v.slot; s >= 0; s = t.node(s).parent) ASSERT_TRUE(t.node(s).layout.dirty);
  // After a layout run cleared the marks, a mark on the deepest node reaches the root again.
  for (Node& n : t.nodes) n.layout.dirty = false;
  ++t.layout_epoch;
  t.mark_layout(v.slot);
  for (int32_t s = v.slot; s >= 0; s = t.node(s).parent) ASSERT_TRUE(t.node(s).layout.dirty);
  // A node some other code marked dirty by itself does not stop the walk above it.
  for (Node& n : t.nodes) n.layout.dirty = false;
  ++t.layout_epoch;
  View mid = View::ref_at(t, t.node(v.slot).parent);
  t.node(mid.slot).layout.mark_dirty();
  t.mark_layout(v.slot);
  EXPECT_TRUE(t.node(0).layout.dirty);
}

}  // namespace
}  // namespace ulra
