// A text field's box layout: the caret kept in view sideways and down.
#include <gtest/gtest.h>

#include "field/text_field.h"
#include "scroll/sideways.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

class FieldBoxLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    reset_text_engine();
  }
  std::shared_ptr<void> host;
};

TEST_F(FieldBoxLayout, SingleLineFollowsTheCaret) {
  TextField f;
  f.text = u"a fairly long line of text that does not fit";
  FieldBox box;
  box.w = 80;
  box.h = 30;
  box.inset_left = box.inset_right = 5;
  f.caret = f.anchor = int32_t(f.text.size());
  layout_text_field(f, box, nullptr);
  auto [cx, line] = f.caret_position(f.caret);
  EXPECT_EQ(line, 0);
  // The caret stays 2 points inside the right edge of the 70 inner width.
  EXPECT_NEAR(cx - f.scroll_x, 68, 1e-9);
  f.caret = f.anchor = 0;
  layout_text_field(f, box, nullptr);
  EXPECT_EQ(f.scroll_x, 0);
}

// The window tree's record and the text field meet in one file: the field's box comes from
// the record's placed box, paddings and text style.
TEST_F(FieldBoxLayout, TheRecordHandsItsPlacedBoxAndTextStyle) {
  UiNode n;
  n.kind = 3;
  n.key = 0x1234;
  n.x = 10;
  n.y = 20;
  n.laid_width = 120;
  n.laid_height = 32;
  n.padding = {4, 6, 8, 2};
  n.font_size = 17;
  n.font_weight = 600;
  n.text_extra_a = 22;
  n.text_flag_a = true;
  n.multiline = false;
  n.text = u"Search";
  n.shorter_texts = {u"Find"};
  FieldBox b = n.field_box();
  EXPECT_EQ(b.node_id, 0x1234);
  EXPECT_EQ((FieldRect{b.x, b.y, b.w, b.h}), (FieldRect{10, 20, 120, 32}));
  EXPECT_EQ(b.inset_left, 4);
  EXPECT_EQ(b.inset_top, 6);
  EXPECT_EQ(b.inset_right, 8);
  EXPECT_EQ(b.inset_bottom, 2);
  EXPECT_EQ(b.text_size, 17);
  EXPECT_EQ(b.weight, 600);
  EXPECT_EQ(b.line_height, 22);
  EXPECT_EQ(b.exact_overflow, 1);
  EXPECT_FALSE(b.wrap);
  EXPECT_EQ(b.placeholder, u"Search");
  EXPECT_EQ(b.placeholder_shorter, std::vector<String>{u"Find"});
  // A single-line field laid in that box keeps its caret inside the inner width.
  TextField f;
  f.text = u"a fairly long line of text that does not fit";
  f.caret = f.anchor = int32_t(f.text.size());
  layout_text_field(f, b, nullptr);
  EXPECT_NEAR(f.caret_position(f.caret).first - f.scroll_x, 120 - 4 - 8 - 2, 1e-9);
}

TEST_F(FieldBoxLayout, MultiLineKeepsAWheelOffsetUntilTheCaretMoves) {
  TextField f;
  for (int i = 0; i < 20; ++i) f.text += u"line\n";
  FieldBox box;
  box.w = 200;
  box.h = 60;
  box.wrap = true;
  SidewaysBox down;
  f.caret = f.anchor = 0;
  layout_text_field(f, box, &down);
  const double lh = f.layout->line_height;
  ASSERT_GT(lh, 0);
  EXPECT_EQ(down.offset, 0);
  EXPECT_NEAR(down.max_offset, f.layout->height - 60, 1e-9);
  down.offset = 100;  // the wheel
  layout_text_field(f, box, &down);
  EXPECT_EQ(down.offset, 100);
  EXPECT_EQ(f.scroll_y, 100);
  f.caret = f.anchor = 5 * 10;  // line 10
  layout_text_field(f, box, &down);
  EXPECT_NEAR(down.offset, 11 * lh - 60, 1e-9);
  // A box lower than one line puts the caret line's top at the top.
  box.h = lh / 2;
  f.caret = f.anchor = 5 * 3;
  layout_text_field(f, box, &down);
  EXPECT_NEAR(down.offset, 3 * lh, 1e-9);
  // Text shorter than the box: back to 0.
  box.h = 60;
  f.text = u"x";
  f.caret = f.anchor = 1;
  layout_text_field(f, box, &down);
  EXPECT_EQ(down.offset, 0);
  EXPECT_EQ(down.max_offset, 0);
}

}  // namespace
}  // namespace ulra
