// Targets, press points under a cover, the screen summary and the contrast audit over a
// window tree laid by hand.
#include <gtest/gtest.h>

#include "drive/contrast.h"
#include "drive/targets.h"
#include "paint/instances.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct Screen : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<WindowTree> w;
  void SetUp() override {
    host = testing::install_test_host();
    w = WindowTree::make();
    current_window_tree = w;
    w->width = 400;
    w->height = 300;
    w->nodes.clear();
    w->node_count = 0;
    add(0, u"", 0, 0, 400, 300, -1);
  }
  int32_t add(int32_t kind, const String& text, double x, double y, double wd, double ht,
              int32_t parent) {
    auto n = ui_node_new();
    n->kind = kind;
    n->text = text;
    n->x = x;
    n->y = y;
    n->laid_width = wd;
    n->laid_height = ht;
    n->parent = parent;
    n->slot = w->node_count;
    n->key_id = 100 + w->node_count;
    if (parent >= 0) {
      UiNode& p = w->node(parent);
      if (p.first_child < 0)
        p.first_child = w->node_count;
      else
        w->node(p.last_child).next_sibling = w->node_count;
      p.last_child = w->node_count;
    }
    w->nodes.push_back(std::move(n));
    return w->node_count++;
  }
  void instance(int32_t kind, double x, double y, double wd, double ht, Rgb c, double a = 1) {
    InstanceArray& in = w->instances;
    size_t at = static_cast<size_t>(in.count) * kInstanceSize;
    in.numbers.resize(at + kInstanceSize, 0.0);
    double* v = in.numbers.data() + at;
    v[0] = x, v[1] = y, v[2] = wd, v[3] = ht, v[5] = kind;
    v[8] = c[0], v[9] = c[1], v[10] = c[2], v[11] = a;
    ++in.count;
  }
};

TEST_F(Screen, ExactAndPlainTargetsAndListRows) {
  add(1, u"Save", 10, 10, 40, 20, 0);
  add(1, u"Save all", 10, 40, 60, 20, 0);
  int32_t row = add(1, u"Save row", 10, 70, 60, 20, 0);
  w->node(row).row_index = 3;
  add(1, u"Save off", 10, 400, 60, 20, 0);  // below the window
  EXPECT_EQ(drive_targets(*w, "=Save").size(), 1u);
  std::vector<WindowTarget> plain = drive_targets(*w, "Save");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].x, 30);
  EXPECT_EQ(plain[1].y, 50);
  std::vector<DrivePoint> points = press_points(*w, nullptr, "Save");
  EXPECT_EQ(lowest_point(points), DrivePoint(40, 50));
  EXPECT_EQ(topmost_point(points), DrivePoint(30, 20));
  EXPECT_EQ(find_pressable(*w, nullptr, "Gone", 4999.7), "not on screen after 4999 ms");
}

TEST_F(Screen, APressPointMovesOffACoverOrTheFailureNamesIt) {
  int32_t label = add(1, u"Open", 100, 100, 100, 40, 0);
  int32_t sheet = add(0, u"", 0, 0, 400, 130, 0);
  add(1, u"Sheet words", 0, 0, 100, 20, sheet);
  // The sheet takes presses over the label's top and centre.
  w->hit_ids = {w->node(sheet).key_id};
  w->hit_rects = {0, 0, 400, 130};
  std::vector<DrivePoint> points = press_points(*w, nullptr, "Open");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_GE(points[0].second, 130);
  EXPECT_LT(points[0].second, 140);
  EXPECT_NEAR(points[0].first, 150, 2);
  // Covered whole: nothing to press, and the failure says what lies over it.
  w->hit_rects = {0, 0, 400, 300};
  EXPECT_TRUE(press_points(*w, nullptr, "Open").empty());
  EXPECT_EQ(find_pressable(*w, nullptr, "Open", 20000),
            "on screen but under something else to press (what lies over it: a composer, a "
            "sheet, a scrim) after 20000 ms: at 150,120 a box taking presses 0,0 400x130 "
            "holding \"Sheet words\"");
  (void)label;
}

TEST_F(Screen, SummaryKeepsWordsWithinTheHeightAndCuts) {
  add(1, u"Top", 0, -40, 10, 20, 0);     // above: left out
  add(1, u"Right", 900, 10, 10, 20, 0);  // beside: kept
  add(1, u"Mid", 0, 100, 10, 20, 0);
  EXPECT_EQ(screen_summary(*w, nullptr), "Right | Mid");
  add(1, String(1500, u'x'), 0, 100, 10, 20, 0);
  std::string s = screen_summary(*w, nullptr);
  EXPECT_EQ(s.substr(s.size() - 3), "\u2026");
}

TEST_F(Screen, ContrastAuditFindsAFaintLabel) {
  w->clear_rgb = {1, 1, 1};
  instance(0, 0, 0, 400, 300, {1, 1, 1});
  // Grey at about 2:1 on white, drawn as two glyphs of one line.
  Rgb grey{0.6, 0.6, 0.6};
  instance(1, 10, 10, 8, 14, grey);
  instance(1, 18, 10, 8, 14, grey);
  // Black words pass.
  instance(1, 10, 40, 8, 14, {0, 0, 0});
  std::vector<std::string> lines = contrast_audit(*w, 1.25);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "words at 10,10: #999999 on #ffffff 2.85:1, under 4.5");
  // Under a later opaque sheet nothing is judged.
  instance(0, 0, 0, 400, 300, {0.2, 0.2, 0.2});
  EXPECT_TRUE(contrast_audit(*w, 1.25).empty());
}

TEST_F(Screen, ContrastOverAPictureIsNotJudged) {
  instance(4, 0, 0, 100, 100, {0, 0, 0});
  instance(1, 10, 10, 8, 14, {0.1, 0.1, 0.1});
  EXPECT_TRUE(contrast_audit(*w, 1.25).empty());
}

}  // namespace
}  // namespace ulra
