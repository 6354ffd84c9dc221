// Laying out roots, measuring entries, relayout in place and absolute placement.
#include <gtest/gtest.h>

#include "support.h"

namespace ulra {
namespace {

using testing::lay;
using testing::Nodes;
using testing::sized;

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
         set_inset_left(s, points(10));
         set_margin_left(s, points(5));
       },
       15, 800, 600},
      {"a static root ignores its inset",
       [](LayoutStyle& s) {
         s.position = 2;
         set_inset_left(s, points(10));
         set_margin_left(s, points(5));
       },
       5, 800, 600},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& root = t.make(c.set);
    sized(t, root, 30, 20, [](LayoutStyle& s) { s.align_self = 1; });
    lay(root, 800, 600);
    EXPECT_EQ(root.x, c.x) << c.name;
    EXPECT_EQ(root.width, c.width) << c.name;
    EXPECT_EQ(root.height, c.height) << c.name;
  }
}

TEST(LayoutRoot, MeasuringEntriesLeaveResultsAlone) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& text = t.child(root);
  text.measure = [](double w, int32_t mode, double, int32_t) {
    double width = mode == 0 ? 300 : std::min(w, 300.0);
    return MeasuredSize{width, 3000 / width};
  };
  EXPECT_EQ(LayoutNode::height_for_width(root, 100), 30);
  EXPECT_EQ(LayoutNode::width_for_height(text, 10), 300);
  EXPECT_EQ(root.width, 0);
  EXPECT_EQ(text.width, 0);
}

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
         set_inset_right(s, points(5));
         set_inset_bottom(s, points(5));
       },
       200 - 2 - 5 - 20, 100 - 2 - 5 - 10, 20},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& block = t.make(c.parent);
    for (auto* b : {&block.style.border_left, &block.style.border_top, &block.style.border_right,
                    &block.style.border_bottom})
      *b = points(2);
    ++block.style.change_count;
    LayoutNode& k = t.child(block, [](LayoutStyle& s) { s.position = 1; });
    c.child(k.style);
    lay(block, 200, 100);
    EXPECT_EQ(k.width, c.width) << c.name;
    EXPECT_EQ(k.x, c.x) << c.name;
    EXPECT_EQ(k.y, c.y) << c.name;
  }
}

TEST(Absolute, InsideAStaticChildTheOffsetIsTakenOff) {
  Nodes t;
  LayoutNode& block = t.make();
  sized(t, block, 50, 30);
  LayoutNode& st = sized(t, block, 50, 30, [](LayoutStyle& s) { s.position = 2; });
  LayoutNode& k = sized(t, st, 10, 10, [](LayoutStyle& s) { s.position = 1; });
  set_inset_top(k.style, points(5));
  set_inset_left(k.style, points(7));
  lay(block, 200, 100);
  EXPECT_EQ(st.y, 30);
  EXPECT_EQ(k.y, 5 - 30);  // relative to the static child, placed in the block
  EXPECT_EQ(k.x, 7);
}

TEST(Absolute, RelayoutOfOneChild) {
  Nodes t;
  LayoutNode& block = t.make();
  LayoutNode& k = sized(t, block, 10, 10, [](LayoutStyle& s) { s.position = 1; });
  lay(block, 200, 100);
  set_inset_left(k.style, points(40));
  k.mark_dirty();
  uint32_t g = LayoutNode::relayout_absolute_child(block, k);
  EXPECT_EQ(g, layout_generation());
  EXPECT_EQ(k.x, 40);
}

TEST(Relayout, AtLastSizeAndFixedSizeCache) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& panel = sized(t, root, kUndefined, 40);
  LayoutNode& a = sized(t, panel, 10, 10);
  lay(root, 100, 100);
  EXPECT_TRUE(panel.fixed_size_cached());
  set_height(a.style, points(25));
  a.mark_dirty();
  panel.mark_dirty();
  LayoutNode::relayout_at_last_size(panel);
  EXPECT_EQ(a.height, 25);
  EXPECT_EQ(panel.height, 40);
}

TEST(Relayout, SameSizeReusesEveryNode) {
  Nodes t;
  LayoutNode& root = t.make();
  for (int i = 0; i < 5; ++i) sized(t, root, 10, 10);
  lay(root, 100, 100, 2);
  LayoutCounters a = layout_counters();
  lay(root, 100, 100, 2);
  EXPECT_EQ(layout_counters().flex_sized, a.flex_sized);
  EXPECT_GT(layout_counters().flex_cached, a.flex_cached);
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
    pic.style.aspect_ratio = 2;
    pic.style.align_self = 1;
    testing::lay(root, 300, 300);
    EXPECT_EQ(pic.height, 50);
  }
  {
    Nodes t;
    LayoutNode& root = t.make();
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
    box.measure_is_hook = 1;
    box.measure = [&](double w, int32_t mode, double, int32_t) {
      EXPECT_EQ(mode, 1);
      calls.push_back({w, layout_pass_final()});
      return MeasuredSize{1, 0};  // the children changed: caches go
    };
    testing::lay(root, 300, 300);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, 75);
    EXPECT_TRUE(calls.back().second);
    EXPECT_EQ(box.last_valid, 1);  // the final layout stored after the hook dropped them
  }
}

}  // namespace
}  // namespace ulra
