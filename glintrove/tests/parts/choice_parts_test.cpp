// The choice controls on a view tree: the segment width rule, picks that the caller decides
// on, the switch asking for the opposite of what it shows, its colours along its travel, and
// a setting row's hint line that comes and goes with its text.
#include <gtest/gtest.h>

#include "rovel/model/app_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/choice_parts.h"
#include "signals/signal.h"
#include "view/tree.h"
#include "window/access_records.h"
#include "zq/startup.h"

namespace rovel {
namespace {

constexpr int32_t kRoleRadio = 6;

struct Choice : ::testing::Test {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  void SetUp() override {
    zq::zq_package_init();
    app_reduced_motion().set(false);
    appearance().set(u"dark");
    tree.advance_clock(1000);
  }
  ulra::Node& node(ulra::View v) { return tree.node(v.slot); }
  // The pressable children below v, depth first.
  void pressables(ulra::View v, std::vector<ulra::View>& out) {
    for (ulra::View c : v.children()) {
      if (node(c).cold_read().says && (node(c).cold_read().says->role == ulra::kRoleButton ||
                                       node(c).cold_read().says->role == ulra::kRoleSwitch ||
                                       node(c).cold_read().says->role == kRoleRadio))
        out.push_back(c);
      pressables(c, out);
    }
  }
};

TEST_F(Choice, SegmentsShareOneWidthOfAtLeast48) {
  EXPECT_EQ(segment_width({u"低", u"中", u"高"}), 48);
  // The widest label sets every segment's width, whatever its place.
  double wide = segment_width({u"低", u"Original resolution"});
  EXPECT_GE(wide, 48);
  EXPECT_EQ(segment_width({u"Original resolution", u"x"}), wide);
}

TEST_F(Choice, APickIsTheCallersToTake) {
  ulra::Signal<std::int32_t> shown(0);
  std::vector<std::int32_t> picks;
  bool take = false;
  part_segmented(
      root,
      [] {
        return std::vector<String>{u"H.264", u"H.265", u"GIF"};
      },
      [&] { return shown.get(); },
      [&](std::int32_t i) {
        picks.push_back(i);
        if (take) shown.set(i);
      });
  tree.frame(1000);
  std::vector<ulra::View> segs;
  pressables(root, segs);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(node(segs[2]).cold_read().says->label, u"GIF");
  // A screen reader is told which choice is the current one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(node(segs[i]).cold_read().says->role, kRoleRadio) << i;
    EXPECT_EQ(node(segs[i]).cold_read().says->checked, std::optional<int32_t>(i == 0 ? 1 : 0)) << i;
    EXPECT_EQ(node(segs[i]).cold_read().says->selected, i == 0 ? 1 : 0) << i;
  }
  ASSERT_TRUE(tree.press_node(segs[2].id(), 1000));
  EXPECT_EQ(picks, std::vector<std::int32_t>{2});
  EXPECT_EQ(shown.untracked(), 0);  // ignored: the selection stays
  take = true;
  ASSERT_TRUE(tree.press_node(segs[1].id(), 1000));
  EXPECT_EQ(shown.untracked(), 1);
  tree.frame(1016);
  EXPECT_EQ(node(segs[1]).cold_read().says->checked, std::optional<int32_t>(1));
  EXPECT_EQ(node(segs[0]).cold_read().says->checked, std::optional<int32_t>(0));
}

TEST_F(Choice, SwitchAsksForTheOppositeAndFollowsItsState) {
  ulra::Signal<bool> on(false);
  std::vector<bool> asked;
  bool take = false;
  part_switch(
      root, [] { return String(u"包含菜单和对话框"); }, [&] { return on.get(); },
      [&](bool v) {
        asked.push_back(v);
        if (take) on.set(v);
      });
  tree.frame(1000);
  std::vector<ulra::View> sw;
  pressables(root, sw);
  ASSERT_EQ(sw.size(), 1u);
  // Read out as a switch with the state it shows, which follows the setting.
  auto says = [&] { return node(sw[0]).cold_read().says; };
  EXPECT_EQ(says()->label, u"包含菜单和对话框");
  EXPECT_EQ(says()->role, ulra::kRoleSwitch);
  EXPECT_EQ(says()->checked, std::optional<std::int32_t>(0));
  ASSERT_TRUE(tree.press_node(sw[0].id(), 1000));
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_FALSE(on.untracked());
  tree.frame(1000);
  EXPECT_EQ(says()->checked, std::optional<std::int32_t>(0));
  take = true;
  ASSERT_TRUE(tree.press_node(sw[0].id(), 1000));
  tree.frame(1000);
  EXPECT_EQ(says()->checked, std::optional<std::int32_t>(1));
  EXPECT_EQ(says()->role, ulra::kRoleSwitch);
  ASSERT_TRUE(tree.press_node(sw[0].id(), 1000));
  EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(on.untracked());
  tree.frame(1000);
  EXPECT_EQ(says()->checked, std::optional<std::int32_t>(0));

  // Along the travel: the off colours at 0, the text and page colours at 1.
  EXPECT_EQ(switch_track_colour(0, false), 0x454850FFu);
  EXPECT_EQ(switch_track_colour(0, true), 0x555860FFu);
  EXPECT_EQ(switch_track_colour(1, true), color_text());
  EXPECT_EQ(switch_knob_colour(0), 0xD5D8DEFFu);
  EXPECT_EQ(switch_knob_colour(1), color_page());
  appearance().set(u"light");
  EXPECT_EQ(switch_track_colour(0, false), 0xC5C9D1FFu);
  EXPECT_EQ(switch_knob_colour(0), 0xFFFFFFFFu);
}

TEST_F(Choice, SettingRowHintLineComesAndGoes) {
  ulra::Signal<String> hint(String(u"这段里它没有移动"));
  bool built = false;
  ulra::View row = part_setting_row(
      root, false, [] { return String(u"窗口移动时"); }, [&] { return hint.get(); },
      [&](ulra::View) { built = true; });
  tree.frame(1000);
  EXPECT_TRUE(built);
  // A divider first, since the row is not the first.
  ASSERT_EQ(root.children().size(), 2u);
  ulra::View label_column = row.children().front();
  // The lines of words anywhere under the label column.
  std::function<std::size_t(ulra::View)> words_under = [&](ulra::View v) {
    std::size_t n = node(v).paint.words.empty() ? 0 : 1;
    for (ulra::View c : v.children()) n += words_under(c);
    return n;
  };
  auto lines = [&] { return words_under(label_column); };
  std::size_t with_hint = lines();
  hint.set(String{});
  tree.frame(1000);
  EXPECT_EQ(lines(), with_hint - 1);
  EXPECT_EQ(row.children().front(), label_column);  // the row itself was not rebuilt
}

// A hint whose last line would hold a character alone is laid narrower, so that its lines come
// out about as long; one that fits, or whose last line is long enough, keeps the whole room.
TEST_F(Choice, AHintLeavesNoCharacterAloneOnItsLastLine) {
  struct Case {
    const char* what;
    double whole, room, width;
  } cases[] = {
      {"fits", 470, 480, 480},
      {"one character over", 482, 470, 253},  // two lines of 241 and the slack
      {"a few characters over", 530, 470, 277},
      {"its last line long enough", 560, 470, 470},
      {"three lines, the last short", 950, 470, 329},
      {"no room yet", 482, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hint_width(c.whole, c.room), c.width);
  }
}

}  // namespace
}  // namespace rovel
