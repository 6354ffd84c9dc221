// The scroll commands of a view-tree box and which box they reach.
#include "scroll/scroll_keys.h"

#include <gtest/gtest.h>

#include <memory>

#include "layout/layout_node.h"
#include "scroll/box_input.h"

#include "../view/input_support.h"

namespace ulra {
namespace {

using test::box;

struct Boxes {
  Tree t;
  View a, b, inside_a;
  std::shared_ptr<ScrollState> sa, sb;
  Boxes() {
    a = box(t.root_view(), 0, 0, 100, 500);
    b = box(t.root_view(), 200, 0, 100, 500);
    inside_a = box(a, 0, 0, 100, 40);
    for (auto [v, s] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
      *s = ScrollState::make(false, false, 0);
      (*s)->max_offset_of = [] { return std::optional<double>(1000); };
      (*s)->sizes.set(ScrollSizes{100, 500});
      install_box_input(*v, *s);
      add_scroll_keys(*v, *s);
    }
    t.set_size(400, 600, 0.0);
  }
};

TEST(ScrollKeys, PageLineAndEndCommandsJumpAndClamp) {
  Boxes k;
  k.t.focused = k.a.id();
  struct Step {
    const char* name;
    double offset;
  } steps[] = {
      {"scroll.page_down", 460}, {"scroll.page_up", 0},     {"scroll.line_down", 40},
      {"scroll.page_down", 500}, {"scroll.page_down", 960}, {"scroll.page_down", 1000},
      {"scroll.top", 0},         {"scroll.foot", 1000},     {"scroll.line_up", 960},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(run_node_command(k.a, s.name, 0)) << s.name;
    EXPECT_EQ(k.sa->offset.untracked(), s.offset) << s.name;
  }
  EXPECT_FALSE(run_node_command(k.a, "scroll.sideways", 0));
  EXPECT_EQ(k.sb->offset.untracked(), 0);  // the other box is not the one worked in
  EXPECT_FALSE(run_node_command(k.b, "scroll.page_down", 0));
}

TEST(ScrollKeys, TheFocusedBoxOrElseTheBoxUnderThePointer) {
  Boxes k;
  // Focus inside a: a's commands, never b's, wherever the pointer is.
  k.t.focused = k.inside_a.id();
  k.t.set_pointer(250, 100);
  EXPECT_TRUE(scroll_keys_enabled(k.t, k.a.slot));
  EXPECT_FALSE(scroll_keys_enabled(k.t, k.b.slot));
  // No focus: the pointer decides.
  k.t.focused = NodeId{};
  EXPECT_EQ(scroll_box_under_pointer(k.t), k.b.slot);
  EXPECT_TRUE(scroll_keys_enabled(k.t, k.b.slot));
  EXPECT_FALSE(scroll_keys_enabled(k.t, k.a.slot));
  k.t.set_pointer(50, 100);
  EXPECT_EQ(scroll_box_under_pointer(k.t), k.a.slot);
  k.t.set_pointer(350, 100);
  EXPECT_EQ(scroll_box_under_pointer(k.t), std::nullopt);
  EXPECT_FALSE(scroll_keys_enabled(k.t, -1));
  // A record lives with its node: a later life of the slot starts empty.
  const NodeId was = k.b.id();
  k.b.remove();
  k.t.flush_detached();
  EXPECT_FALSE(run_node_command(View::ref_at(k.t, was.slot), "scroll.page_down", 0));
}

}  // namespace
}  // namespace ulra
