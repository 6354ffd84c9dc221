// Targets, press points under a cover, the screen summary and the contrast audit over a
// window tree laid by hand.
#include <gtest/gtest.h>

#include "drive/contrast.h"
#include "drive/press_ids.h"
#include "drive/targets.h"
#include "paint/instances.h"
#include "rides/owner_log.h"
#include "ulra/testing/test_host.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"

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
    reset_owner_log();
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
  int32_t says(int32_t kind, double x, double y, double wd, double ht, int32_t role,
               const String& label, bool hidden = false) {
    int32_t i = add(kind, u"", x, y, wd, ht, 0);
    w->node(i).drawn.says = UiNode::Drawn::Says{role, label, hidden, false};
    return i;
  }
  void instance(int32_t kind, double x, double y, double wd, double ht, Rgb c, double a = 1) {
    InstanceArray& in = w->instances;
    size_t at = static_cast<size_t>(in.count) * kInstanceSize;
    in.numbers.resize(at + kInstanceSize, 0.0);
    double* v = in.numbers.data() + at;
    v[0] = x, v[1] = y, v[2] = wd, v[3] = ht, v[5] = kind;
    v[8] = c[0], v[9] = c[1], v[10] = c[2], v[11] = a;
    v[slot::clip_a] = v[slot::clip_a + 1] = -1e9;
    v[slot::clip_a + 2] = v[slot::clip_a + 3] = 1e9;
    ++in.count;
  }
  // An instance the paint pass logged as the record's.
  void owned(int32_t record, int32_t kind, double x, double y, double wd, double ht, Rgb c) {
    instance(kind, x, y, wd, ht, c);
    paint_owners.current_owner = -(record + 2);
    note_owner(w->instances.count - 1);
    paint_owners.current_owner = -1;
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

TEST_F(Screen, SwitchTargetsAreShownSwitchesOfExactlyThatLabel) {
  int32_t on = says(0, 10, 10, 40, 20, 5, u"Dark mode");
  says(0, 10, 40, 40, 20, 5, u"Dark mode", true);  // hidden from assistive technology
  says(0, 10, 70, 40, 20, 5, u"Dark");             // another label
  says(0, 10, 100, 40, 20, 2, u"Dark mode");       // a button, not a switch
  says(0, 10, 130, 0, 20, 5, u"Dark mode");        // no width
  says(0, 500, 10, 40, 20, 5, u"Dark mode");       // centre beside the window
  int32_t apart = says(0, 10, 160, 40, 20, 5, u"Dark mode");
  w->node(apart).drawn.apart = true;
  std::vector<WindowTarget> found = drive_targets(*w, "switch:Dark mode");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].record, on);
  EXPECT_EQ(found[0].x, 30);
  EXPECT_EQ(found[0].y, 20);
  EXPECT_TRUE(drive_targets(*w, "switch:Dark").size() == 1u);
  // A "switch:" target tries nothing else: words that spell it are not a switch.
  add(1, u"switch:Dark mode", 10, 200, 100, 20, 0);
  EXPECT_EQ(drive_targets(*w, "switch:Dark mode").size(), 1u);
}

TEST_F(Screen, BoxesAreFoundByNameAndNothingDrawnApartIsATarget) {
  int32_t named = add(0, u"", 100, 100, 60, 20, 0);
  w->node(named).drawn.name = u"open-folder";
  int32_t row = add(0, u"", 100, 140, 60, 20, 0);
  w->node(row).drawn.name = u"open-folder";
  w->node(row).row_index = 2;
  for (const char* target : {"open-folder", "=open-folder"}) {
    std::vector<WindowTarget> found = drive_targets(*w, target);
    ASSERT_EQ(found.size(), 1u) << target;
    EXPECT_EQ(found[0].record, named) << target;
  }
  EXPECT_TRUE(drive_targets(*w, "open").empty());  // a name matches whole
  // Words inside a box painted away from its place, and words painted apart themselves.
  int32_t moved = add(0, u"", 0, 200, 200, 40, 0);
  w->node(moved).drawn.apart = true;
  add(1, u"Later", 0, 200, 50, 20, moved);
  int32_t alone = add(1, u"Later", 0, 260, 50, 20, 0);
  EXPECT_TRUE(drawn_apart(*w, moved + 1));
  std::vector<WindowTarget> later = drive_targets(*w, "Later");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].record, alone);
}

TEST_F(Screen, IconAndPictureTargetsTakeOnlyRecordsThatDraw) {
  int32_t picture = add(5, u"", 0, 0, 80, 60, 0);
  w->node(picture).picture_path = u"thumbs/clip-7.jpg";
  int32_t drawn = add(0, u"/icon/play/", 100, 0, 24, 24, 0);
  w->node(drawn).drawn.lines.emplace_back();
  add(0, u"/icon/play/", 150, 0, 24, 24, 0);  // draws nothing
  add(1, u"/icon/play/", 200, 0, 24, 24, 0);  // words that spell the key
  struct Case {
    const char* target;
    std::vector<int32_t> records;
  } cases[] = {
      {"img:clip-7", {picture}}, {"img:clip-8", {}}, {"icon:play", {drawn}}, {"icon:pause", {}}};
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    for (const WindowTarget& t : drive_targets(*w, c.target)) got.push_back(t.record);
    EXPECT_EQ(got, c.records) << c.target;
  }
}

TEST_F(Screen, APressPointStaysInsideTheClipsAroundTheRecord) {
  // A list clips its rows at 160: the part of the label below it cannot be pressed.
  int32_t list = add(2, u"", 0, 0, 400, 160, 0);
  w->node(list).clips = true;
  int32_t label = add(1, u"Deep", 100, 100, 100, 100, list);
  int32_t cover = add(0, u"", 0, 0, 400, 155, 0);
  w->hit_ids = {w->node(cover).key_id};
  w->hit_rects = {0, 0, 400, 155};
  WindowTarget t{150, 150, label, 100, 100, 200, 200};
  std::optional<DrivePoint> p = press_point_for(*w, nullptr, t);
  ASSERT_TRUE(p);
  EXPECT_GE(p->second, 155);
  EXPECT_LT(p->second, 160);
  w->hit_rects = {0, 0, 400, 160};
  EXPECT_FALSE(press_point_for(*w, nullptr, t));
}

TEST_F(Screen, PressesKeysAndTextBelongToTheOldViewTheyReach) {
  NodeId host_node{4, 1};
  auto ov = std::make_shared<OldView>();
  ov->node = host_node;
  ov->entry = 3;
  old_views.push_back(ov);
  int32_t box = add(0, u"", 50, 50, 100, 100, 0);
  w->node(box).view_node = host_node;
  w->hit_ids = {w->node(box).key_id};
  w->hit_rects = {50, 50, 150, 150};
  EXPECT_EQ(press_id_at(*w, 100, 100, true), 3);
  EXPECT_EQ(press_id_at(*w, 100, 100, false), 3);
  EXPECT_EQ(press_id_at(*w, 10, 10, true), -1);  // nothing there
  // No focused field: keys and text belong to no old view.
  struct KeyCase {
    int32_t code, mods;
  } keys[] = {{18, 0}, {17, 0}, {1097, 0}, {4, 2}, {4, 8}, {4, 1}};
  for (const KeyCase& k : keys) EXPECT_EQ(key_press_id(k.code, k.mods), -1) << k.code;
  EXPECT_EQ(text_press_id(7), -1);
  int32_t key_epoch = hand().key_epoch.untracked(), old = hand().old_view_epoch.untracked();
  bump_input_epoch(key_press_id(18, 0));
  EXPECT_EQ(hand().key_epoch.untracked(), key_epoch + 1);
  bump_input_epoch(press_id_at(*w, 100, 100, true));
  EXPECT_EQ(hand().old_view_epoch.untracked(), old + 1);
  old_views.clear();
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

TEST_F(Screen, ContrastAuditJudgesWordsMarksAndIconsByTheirRecords) {
  w->clear_rgb = {1, 1, 1};
  const Rgb grey{0.5, 0.5, 0.5}, faint{0.95, 0.95, 0.95}, icon_grey{0.6, 0.6, 0.6};
  owned(0, 0, 0, 0, 400, 300, {1, 1, 1});  // the white card
  // Words at 3.98:1: under the 4.5 of 14/400 (two glyphs, one finding), over the 3 of 24.
  int32_t small = add(1, u"Faint", 10, 10, 40, 14, 0);
  owned(small, 1, 10, 10, 8, 14, grey);
  owned(small, 1, 18, 10, 8, 14, grey);
  int32_t large = add(1, u"Large", 10, 40, 60, 24, 0);
  w->node(large).font_size = 24;
  owned(large, 1, 10, 40, 12, 24, grey);
  // A dot whose fill is the card's but whose border stands out; a dot too faint to see.
  int32_t ringed = add(0, u"", 100, 10, 8, 8, 0);
  owned(ringed, 0, 100, 10, 8, 8, {1, 1, 1});
  double* b = w->instances.last();
  b[slot::p6] = 1, b[12] = 0, b[13] = 0, b[14] = 0, b[slot::p15] = 1;
  int32_t dot = add(0, u"", 100, 40, 8, 8, 0);
  w->node(dot).drawn.name = u"dot";
  owned(dot, 0, 100, 40, 8, 8, faint);
  // A drawn path of a 48-unit record is an icon (3); of a 49-unit one a line (1.25).
  int32_t icon = add(0, u"", 200, 10, 48, 48, 0);
  w->node(icon).drawn.name = u"play";
  owned(icon, 11, 200, 10, 48, 48, icon_grey);
  int32_t wide = add(0, u"", 300, 10, 49, 48, 0);
  owned(wide, 11, 300, 10, 49, 48, icon_grey);
  // Words over a picture: what lies under them cannot be known.
  owned(0, 4, 0, 90, 100, 40, {0, 0, 0});
  int32_t over = add(1, u"Over", 10, 100, 40, 14, 0);
  owned(over, 1, 10, 100, 8, 14, grey);
  std::vector<std::string> expected = {
      "mark at 100,40 8\u00d78 by \"dot\": #f2f2f2 on #ffffff 1.12:1, under 1.25",
      "words \"Faint\" 14/400 at 10,10 40\u00d714 by \"Faint\": #808080 on #ffffff 3.98:1, "
      "under 4.5",
      "icon at 200,10 48\u00d748 by \"play\": #999999 on #ffffff 2.85:1, under 3"};
  EXPECT_EQ(contrast_audit(*w, nullptr, 1.25), expected);
  // Under a later opaque sheet of another record nothing is judged.
  int32_t sheet = add(0, u"", 0, 0, 400, 300, 0);
  owned(sheet, 0, 0, 0, 400, 300, {0.2, 0.2, 0.2});
  EXPECT_TRUE(contrast_audit(*w, nullptr, 1.25).empty());
}

TEST_F(Screen, ContrastOverAPictureIsNotJudged) {
  int32_t words = add(1, u"Dim", 10, 10, 30, 14, 0);
  owned(0, 4, 0, 0, 100, 100, {0, 0, 0});
  owned(words, 1, 10, 10, 8, 14, {0.1, 0.1, 0.1});
  EXPECT_TRUE(contrast_audit(*w, nullptr, 1.25).empty());
}

}  // namespace
}  // namespace ulra
