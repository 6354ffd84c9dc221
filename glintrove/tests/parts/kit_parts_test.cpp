// The kit's view parts on a view tree: text runs in the type scale, what a pressable says and
// does, the hover glide of a button's ground, and the play and pause glyph's morph.
#include <gtest/gtest.h>

#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_state.h"
#include "rovel/model/region.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/kit_parts.h"
#include "view/tree.h"
#include "window/access_records.h"
#include "zq/startup.h"

namespace rovel {
namespace {

// A test gets a fresh tree, but reduced motion and appearance live outside it, so SetUp sets both.
// Motion must be on for the morph to take time, and the colours read here depend on the
// appearance. The clock starts at 1000, and later frame times count from there.
struct Kit : ::testing::Test {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  void SetUp() override {
    zq::zq_package_init();
    app_reduced_motion().set(false);
    appearance().set(u"dark");
    tree.advance_clock(1000);
  }
  ulra::Node& node(ulra::View v) { return tree.node(v.slot); }
};

TEST_F(Kit, TextRunsTakeTheTypeScale) {
  ulra::View t = part_text(root, String(u"已保存"), 13, 0x112233ffu, 500);
  const ulra::PaintRecord& p = node(t).paint;
  EXPECT_EQ(p.words, u"已保存");
  EXPECT_EQ(p.words_look.size, 13);
  EXPECT_EQ(p.words_look.weight, 500);
  EXPECT_EQ(p.words_look.line_height, 18);  // 13 × 1.4 = 18.2
  EXPECT_EQ(p.ink, 0x112233ffu);
}

TEST_F(Kit, APressableSaysButtonAndEndsRegionModeBeforeItsAction) {
  region_mode().set(true);
  // Starts as true so that the last check fails unless the action ran and found region mode
  // already off.
  bool region_at_action = true;
  int ran = 0;
  ulra::View b = part_text_button(
      root, String(u"保存"),
      [&] {
        region_at_action = region_mode().untracked();
        ++ran;
      },
      u"", false, false, false);
  ASSERT_TRUE(node(b).cold_read().says);
  EXPECT_EQ(node(b).cold_read().says->role, ulra::kRoleButton);
  EXPECT_EQ(node(b).cold_read().says->label, u"保存");
  ASSERT_TRUE(tree.press_node(b.id(), 1000));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(region_at_action);
}

TEST_F(Kit, GroundsMixFromClearToTheirColourWithHover) {
  struct Case {
    bool quiet, danger;
    uint32_t rest, hovered;
  };
  uint32_t b = color_border();
  // A quiet ground at rest keeps the border's red, green and blue with alpha 0, so hovering
  // changes only its opacity. The danger ground likewise keeps one red and goes from alpha 0x24 to
  // 0x38.
  for (const Case& c :
       {Case{true, false, b & 0xFFFFFF00u, b}, Case{false, false, b, color_border_strong()},
        Case{false, true, 0xff4d4d24u, 0xff4d4d38u}}) {
    EXPECT_EQ(text_button_ground(c.quiet, c.danger, 0), c.rest);
    EXPECT_EQ(text_button_ground(c.quiet, c.danger, 1), c.hovered);
  }
  EXPECT_EQ(icon_button_ground(true, 1), 0xffffff1au);
  EXPECT_EQ(icon_button_ground(false, 0), b & 0xFFFFFF00u);
}

TEST_F(Kit, ThePlayGlyphMorphsOver180Ms) {
  ulra::Signal<bool> playing{false};
  play_pause_button(
      root, [] {}, [&] { return playing.get(); }, false);
  // Both lookups take the last child: the button was just added to the root, and the glyph must
  // stay the last child of the button.
  ulra::View button = root.children().back();
  ulra::View glyph = button.children().back();
  auto shapes = [&] {
    // The cast is unchecked, so the glyph's picture has to be a VectorPicture. A node without a
    // picture counts as 0 shapes.
    auto* p = static_cast<VectorPicture*>(node(glyph).paint.picture.get());
    return p ? p->shapes.size() : 0;
  };
  EXPECT_EQ(shapes(), 1u);  // the play triangle
  EXPECT_EQ(node(button).cold_read().says->label, u"播放");
  playing.set(true);
  // This frame at the unchanged time 1000 takes in the new state: the label switches at once,
  // while the morph has yet to run.
  tree.frame(1000);
  EXPECT_EQ(node(button).cold_read().says->label, u"暂停");
  // 90 ms of the 180 have passed, so the picture is at neither end of the morph.
  tree.advance_clock(1090);
  tree.frame(1090);
  EXPECT_EQ(shapes(), 2u);  // halfway: two halves on their way to the bars
}

}  // namespace
}  // namespace rovel
