// Laying out roots, measuring entries, relayout in place and absolute placement.
#include <gtest/gtest.h>

#include "support.h"

namespace ulra {
namespace {

using testing::lay;
using testing::Nodes;
using testing::sized;

// Each case styles a fresh root, hangs one 30 by 20 child in it and lays it out in an 800 by 600
// window. The last three numbers of a row are the expected x, width and height. A root with no
// size of its own fills the window, so the child's size shows through in the absolute case alone,
// where the root shrinks to 30 by 20.
TEST(LayoutRoot, SizeAndOffsets) {
  struct Case {
    const char* name;
    std::function<void(LayoutStyle&)> set;
    double x, width, height;
  } cases[] = {
      {"half the window", [](LayoutStyle& s) { set_width(s, percent(50)); }, 0, 400, 600},
      {"an absolute root takes its content size", [](LayoutStyle& s) { s.position = 1; }, 0, 30,
       20},
      {"inset and margin",
       [](LayoutStyle& s) {
         // The left inset and the left margin add up to x = 10 + 5 = 15. The width stays at the
         // full 800, so the offset moves the root without narrowing it.
         set_inset_left(s, points(10));
         set_margin_left(s, points(5));
       },
       15, 800, 600},
      {"a static root ignores its inset",
       [](LayoutStyle& s) {
         // Position 2 is static: the inset of 10 has no effect and the margin of 5 still counts,
         // which leaves x at 5.
         s.position = 2;
         set_inset_left(s, points(10));
         set_margin_left(s, points(5));
       },
       5, 800, 600},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& root = t.make(c.set);
    // The align_self of 1 keeps the child at its own size instead of stretching it across the
    // root.
    sized(t, root, 30, 20, [](LayoutStyle& s) { s.align_self = 1; });
    lay(root, 800, 600);
    EXPECT_EQ(root.x, c.x) << c.name;
    EXPECT_EQ(root.width, c.width) << c.name;
    EXPECT_EQ(root.height, c.height) << c.name;
  }
}

// The two measuring entries answer a size without laying anything out, so the widths stored in the
// nodes must still be 0 afterwards.
TEST(LayoutRoot, MeasuringEntriesLeaveResultsAlone) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& text = t.child(root);
  // The closure behaves like text with a constant area of 3000: mode 0 means no limit and gives
  // the full width of 300, any other mode wraps at the offered width, and the height follows from
  // the width.
  text.measure = [](double w, int32_t mode, double, int32_t) {
    double width = mode == 0 ? 300 : std::min(w, 300.0);
    return MeasuredSize{width, 3000 / width};
  };
  // At width 100 the text needs 3000 / 100 = 30, and the root passes its child's height on.
  EXPECT_EQ(LayoutNode::height_for_width(root, 100), 30);
  // The asked height of 10 matches the unwrapped text, 300 wide and 3000 / 300 = 10 high.
  EXPECT_EQ(LayoutNode::width_for_height(text, 10), 300);
  EXPECT_EQ(root.width, 0);
  EXPECT_EQ(text.width, 0);
}

// The block is 200 by 100 with a border of 2 on every side, and insets count from the inner edge
// of that border. The inner width is 196, so insets of 10 on both sides leave 196 - 20 = 176,
// starting at 2 + 10 = 12. Without insets the child goes where the block's justify would put it as
// a lone item: (196 - 20) / 2 = 88 from the border when centred.
TEST(Absolute, InsetsAndStaticPositions) {
  struct Case {
    const char* name;
    std::function<void(LayoutStyle&)> parent;
    std::function<void(LayoutStyle&)> child;
    double x, y, width;
  } cases[] = {
      {"both horizontal insets size the child", [](LayoutStyle& s) { s.direction = 0; },
       [](LayoutStyle& s) {
         set_inset_left(s, points(10));
         set_inset_right(s, points(10));
         set_height(s, points(10));
       },
       12, 2, 176},
      {"centred by justify in a row",
       [](LayoutStyle& s) {
         s.direction = 1;
         s.justify = 2;
       },
       [](LayoutStyle& s) {
         set_width(s, points(20));
         set_height(s, points(10));
       },
       2 + 88, 2, 20},
      {"row reversed puts it at the right",
       [](LayoutStyle& s) {
         // Direction 3 runs the row from right to left, so justify 1, the start, is the right
         // edge: 196 - 20 = 176 from the left border.
         s.direction = 3;
         s.justify = 1;
       },
       [](LayoutStyle& s) {
         set_width(s, points(20));
         set_height(s, points(10));
       },
       2 + 176, 2, 20},
      {"bottom and right insets", [](LayoutStyle& s) { s.direction = 0; },
       [](LayoutStyle& s) {
         set_width(s, points(20));
         set_height(s, points(10));
         // The far insets count back from the far borders, giving x = 173 and y = 83.
         set_inset_right(s, points(5));
         set_inset_bottom(s, points(5));
       },
       200 - 2 - 5 - 20, 100 - 2 - 5 - 10, 20},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& block = t.make(c.parent);
    // The borders are assigned straight to the style fields without a setter, so the change count
    // below is raised by hand.
    for (auto* b : {&block.style.border_left, &block.style.border_top, &block.style.border_right,
                    &block.style.border_bottom})
      *b = points(2);
    ++block.style.change_count;
    // The position is set before the case's own style is applied on top of it, so each row of the
    // table describes an absolute child.
    LayoutNode& k = t.child(block, [](LayoutStyle& s) { s.position = 1; });
    c.child(k.style);
    lay(block, 200, 100);
    EXPECT_EQ(k.width, c.width) << c.name;
    EXPECT_EQ(k.x, c.x) << c.name;
    EXPECT_EQ(k.y, c.y) << c.name;
  }
}

// An absolute child inside a static one takes its insets from the block further up, yet its stored
// x and y are relative to its direct parent. The parent's offset in the block therefore has to be
// subtracted.
TEST(Absolute, InsideAStaticChildTheOffsetIsTakenOff) {
  Nodes t;
  LayoutNode& block = t.make();
  // This first item pushes the static child down to y = 30. Without it both offsets would be 0 and
  // a missing subtraction would go unseen.
  sized(t, block, 50, 30);
  LayoutNode& st = sized(t, block, 50, 30, [](LayoutStyle& s) { s.position = 2; });
  LayoutNode& k = sized(t, st, 10, 10, [](LayoutStyle& s) { s.position = 1; });
  set_inset_top(k.style, points(5));
  set_inset_left(k.style, points(7));
  lay(block, 200, 100);
  EXPECT_EQ(st.y, 30);
  EXPECT_EQ(k.y, 5 - 30);  // relative to the static child, placed in the block
  // The static child sits at x = 0 in the block, so nothing is taken off the left inset.
  EXPECT_EQ(k.x, 7);
}

// After a full layout one absolute child is changed and laid again on its own, without another
// layout of the block.
TEST(Absolute, RelayoutOfOneChild) {
  Nodes t;
  LayoutNode& block = t.make();
  LayoutNode& k = sized(t, block, 10, 10, [](LayoutStyle& s) { s.position = 1; });
  lay(block, 200, 100);
  set_inset_left(k.style, points(40));
  // Only the child is marked; the block keeps its results from the layout before.
  k.mark_dirty();
  uint32_t g = LayoutNode::relayout_absolute_child(block, k);
  // The call answers the generation it ran in, which must be the current one.
  EXPECT_EQ(g, layout_generation());
  EXPECT_EQ(k.x, 40);
}

// Many absolute children of one parent, some changed between two layouts (size, insets,
// margins, a percentage of the block), laid again incrementally: every box as in a tree laid
// afresh with the final styles. The parent has padding and a border and centres its items, and
// some children sit in a static child, so the block and the parent differ.
TEST(Absolute, ChildrenChangedBetweenLayoutsArePlacedAsInAFreshTree) {
  // An undefined number stands for a field that is not set. The order matters for the brace lists
  // further down: size, the four insets from left round to bottom, the margin, then the two flags.
  struct Child {
    double w, h, left, top, right, bottom, margin;
    bool in_static, percent_width;
  };
  // Both trees come from this one function, so they can differ only in the list of children. The
  // out vector keeps the nodes in list order, which lets the checks pair them by index even though
  // some hang under the static child.
  auto build = [](Nodes& t, const std::vector<Child>& kids, std::vector<LayoutNode*>& out) {
    LayoutNode& block = t.make([](LayoutStyle& s) {
      s.justify = 2;
      s.align_items = 2;
      set_padding_left(s, points(6));
      set_padding_top(s, points(4));
      s.border_left = points(3);
      s.border_top = points(1);
      ++s.change_count;
    });
    // The static child is made before the others, so it is the block's first child node; the final
    // checks rely on that.
    LayoutNode& st = sized(t, block, 80, 30, [](LayoutStyle& s) {
      s.position = 2;
      set_padding_left(s, points(11));
      set_padding_top(s, points(2));
    });
    out.clear();
    for (const Child& c : kids) {
      LayoutNode& k = t.child(c.in_static ? st : block, [&](LayoutStyle& s) {
        s.position = 1;
        if (c.percent_width)
          set_width(s, percent(c.w));
        else if (c.w == c.w)
          set_width(s, points(c.w));
        if (c.h == c.h) set_height(s, points(c.h));
        if (c.left == c.left) set_inset_left(s, points(c.left));
        if (c.top == c.top) set_inset_top(s, points(c.top));
        if (c.right == c.right) set_inset_right(s, points(c.right));
        if (c.bottom == c.bottom) set_inset_bottom(s, points(c.bottom));
        if (c.margin != 0) set_margin_left(s, points(c.margin));
      });
      out.push_back(&k);
    }
    return &block;
  };
  const double u = kUndefined;
  std::vector<Child> before, after;
  for (int i = 0; i < 40; ++i) {
    const double x = i * 7.0;
    // Children 4, 13, 22 and 31 go into the static child. Of these, 13 and 22 get new values
    // below, so changes under both kinds of parent are covered.
    before.push_back({16, 21, x, u, u, u, 0, i % 9 == 4, false});
  }
  before[3] = {u, 10, 5, u, 5, u, 0, false, false};  // width from both insets
  before[5] = {u, u, u, u, 12, 3, 0, false, false};  // from the far edges
  before[7] = {25, 8, u, u, u, u, 2, false, true};   // a share of the block, centred
  // The copy is taken after children 3, 5 and 7 got their special shapes, so each line below
  // changes one property against that state.
  after = before;
  after[0].w = 9;                                   // narrower
  after[1].left = 300;                              // moved
  // With a left border of 3 and a left inset of 5, moving the right inset from 5 to 40 narrows the
  // child from 387 to 352 in the 400 wide block.
  after[3].right = 40;                              // both insets, one moved
  after[5].bottom = 17;                             // far edge moved
  after[7].w = 50;                                  // a larger share
  after[13].margin = 4;                             // in the static child, a margin
  after[22].h = 33;                                 // taller, in the static child
  after[39] = {u, u, u, 2, u, u, 0, false, false};  // sized by nothing: content size
  Nodes t;
  std::vector<LayoutNode*> kids;
  LayoutNode* block = build(t, before, kids);
  lay(*block, 400, 120);
  for (size_t i = 0; i < kids.size(); ++i) {
    if (before[i].w == after[i].w && before[i].h == after[i].h && before[i].left == after[i].left &&
        before[i].top == after[i].top && before[i].right == after[i].right &&
        before[i].bottom == after[i].bottom && before[i].margin == after[i].margin)
      continue;
    LayoutStyle& s = kids[i]->style;
    const Child& c = after[i];
    // Unlike in build, an undefined field is written out here, to clear what the node had before.
    // Child 39 loses its width of 16, height of 21 and left inset of 273 this way and keeps just a
    // top inset of 2.
    set_width(s, c.percent_width ? percent(c.w) : c.w == c.w ? points(c.w) : undefined_length());
    set_height(s, c.h == c.h ? points(c.h) : undefined_length());
    set_inset_left(s, c.left == c.left ? points(c.left) : undefined_length());
    set_inset_top(s, c.top == c.top ? points(c.top) : undefined_length());
    set_inset_right(s, c.right == c.right ? points(c.right) : undefined_length());
    set_inset_bottom(s, c.bottom == c.bottom ? points(c.bottom) : undefined_length());
    set_margin_left(s, points(c.margin));
    // Marking comes after the style is complete, and the block is marked too, since the next
    // layout starts from it.
    kids[i]->mark_dirty();
    block->mark_dirty();
  }
  lay(*block, 400, 120);
  // The second tree has its own nodes and no earlier results, so it serves as the reference for
  // the incremental one.
  Nodes fresh_nodes;
  std::vector<LayoutNode*> fresh;
  LayoutNode* fresh_block = build(fresh_nodes, after, fresh);
  lay(*fresh_block, 400, 120);
  LayoutNode& st = *fresh_block->child_nodes[0];
  for (size_t i = 0; i < kids.size(); ++i) {
    EXPECT_EQ(kids[i]->x, fresh[i]->x) << "child " << i;
    EXPECT_EQ(kids[i]->y, fresh[i]->y) << "child " << i;
    EXPECT_EQ(kids[i]->width, fresh[i]->width) << "child " << i;
    EXPECT_EQ(kids[i]->height, fresh[i]->height) << "child " << i;
    // And where the child lands placed alone, its parent's and block's boxes its own.
    const double x = fresh[i]->x, y = fresh[i]->y;
    // The last two arguments are the parent's offset within the block: the static child's own
    // position for its children, and 0, 0 where parent and block are the same node. The position
    // was copied beforehand because the call writes it anew.
    if (after[i].in_static)
      LayoutNode::place_absolute(*fresh_block, st, *fresh[i], st.x, st.y);
    else
      LayoutNode::place_absolute(*fresh_block, *fresh_block, *fresh[i], 0, 0);
    EXPECT_EQ(x, fresh[i]->x) << "child " << i << " placed alone";
    EXPECT_EQ(y, fresh[i]->y) << "child " << i << " placed alone";
  }
}

// A subtree is laid again from the panel down, at the size it got last time, without going through
// the root.
TEST(Relayout, AtLastSizeAndFixedSizeCache) {
  Nodes t;
  LayoutNode& root = t.make();
  // The panel has a fixed height and no width of its own.
  LayoutNode& panel = sized(t, root, kUndefined, 40);
  LayoutNode& a = sized(t, panel, 10, 10);
  lay(root, 100, 100);
  EXPECT_TRUE(panel.fixed_size_cached());
  set_height(a.style, points(25));
  a.mark_dirty();
  panel.mark_dirty();
  LayoutNode::relayout_at_last_size(panel);
  EXPECT_EQ(a.height, 25);
  // The child grew from 10 to 25 while the panel's fixed height of 40 held, so nothing above the
  // panel needed a new layout.
  EXPECT_EQ(panel.height, 40);
}

// The counters are running totals, so the test compares against a snapshot taken after the first
// layout instead of expecting absolute numbers.
TEST(Relayout, SameSizeReusesEveryNode) {
  Nodes t;
  LayoutNode& root = t.make();
  for (int i = 0; i < 5; ++i) sized(t, root, 10, 10);
  lay(root, 100, 100, 2);
  LayoutCounters a = layout_counters();
  lay(root, 100, 100, 2);
  EXPECT_EQ(layout_counters().flex_sized, a.flex_sized);
  EXPECT_GT(layout_counters().flex_cached, a.flex_cached);
  // The size is the same but the scale goes from 2 to 1.5, and that alone makes nodes be sized
  // again. The snapshot still serves, as the layout before added nothing to flex_sized.
  lay(root, 100, 100, 1.5);
  EXPECT_GT(layout_counters().flex_sized, a.flex_sized);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(MeasureOrLayOut, AspectFractionAndHooks) {
  using testing::Nodes;
  {
    Nodes t;
    LayoutNode& root = t.make();
    LayoutNode& pic = testing::sized(t, root, 100, kUndefined);
    // A width of 100 and a ratio of 2 give the height 100 / 2 = 50.
    pic.style.aspect_ratio = 2;
    pic.style.align_self = 1;
    testing::lay(root, 300, 300);
    EXPECT_EQ(pic.height, 50);
  }
  {
    Nodes t;
    LayoutNode& root = t.make();
    // The fraction applies to the content alone: 40 * 0.5 + 4 = 24, whereas halving the padded 44
    // would give 22.
    LayoutNode& half = t.child(root, [](LayoutStyle& s) { s.content_height_fraction = 0.5; });
    set_padding_top(half.style, points(4));
    testing::sized(t, half, 10, 40);
    testing::lay(root, 300, 300);
    EXPECT_EQ(half.height, 24);  // half the content, plus the padding
  }
  {
    Nodes t;
    LayoutNode& root = t.make();
    LayoutNode& box = testing::sized(t, root, 80, 30);
    set_padding_left(box.style, points(5));
    testing::sized(t, box, 10, 10);
    std::vector<std::pair<double, bool>> calls;
    // With this flag the closure does not measure a leaf: the box has a child and a size of its
    // own, and the closure is told the width its content gets.
    box.measure_is_hook = 1;
    box.measure = [&](double w, int32_t mode, double, int32_t) {
      // Mode 1 stands for an exact width. The check sits inside the closure, so it holds for each
      // call and not just for the last.
      EXPECT_EQ(mode, 1);
      calls.push_back({w, layout_pass_final()});
      return MeasuredSize{1, 0};  // the children changed: caches go
    };
    testing::lay(root, 300, 300);
    // This has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    // The hook sees the inner width, 80 less the left padding of 5. Earlier passes may call it as
    // well, so the checks look at the last call, which must belong to the final pass.
    EXPECT_EQ(calls.back().first, 75);
    EXPECT_TRUE(calls.back().second);
    EXPECT_EQ(box.last_valid, 1);  // the final layout stored after the hook dropped them
  }
}

}  // namespace
}  // namespace ulra
