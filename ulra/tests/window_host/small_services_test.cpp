// The window host's small services: the text hook a new tree gets, the theme a width
// picks, the pending press's expiry, the tree-pass hook, running pending tree work now.
#include <gtest/gtest.h>

#include <memory>

#include "signals/signal.h"
#include "style/current_theme.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "window/frame_state.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/small_services.h"
#include "window_host/window_host.h"
#include "window_input/node_style.h"

namespace ulra {
namespace {

// Checks the services around a window's frame: how a new tree gets its text measure, which theme
// applies, when a pending press ends, how often the layout step repeats and how pending tree work
// runs between frames. These services keep their state in globals, so the fixture resets hooks,
// themes, the pending press and the window tree before each test. Tests reach them through pass(),
// which runs the tree pass at 800 by 600, through window_frame_prepare with a width of their own,
// or by direct calls.
struct Services : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  void SetUp() override {
    host = testing::install_test_host();
    reset_ui_state();
    current_window_tree = WindowTree::make();
    window_tree_build_hook = place_old_views;
    window_host_hooks() = WindowHostHooks{};
    window_themes() = WindowThemes{};
    pending_press().reset();
    tree_pass_hook_slot() = nullptr;
  }
  void TearDown() override {
    tree_pass_hook_slot() = nullptr;
    window_themes() = WindowThemes{};
    // Comes after the themes are emptied: with neither theme set, publishing leaves the window
    // without a theme, so none published by one test carries over into the next.
    publish_window_theme(800);
    reset_ui_state();
  }
  WindowTree& w() { return window_tree(); }
  void pass(double t) { tree_pass(w(), 800, 600, 2, t, true); }
};

TEST_F(Services, ANewTreeMeasuresItsFirstWordsAsTheyAreDrawn) {
  make_view_tree([](View) {});
  Tree& t = *current_view_tree;
  EXPECT_FALSE(t.plain_measure) << "nothing measured yet";
  View v = t.root_view().child(nullptr);
  set_words(v, String(u"abc"));
  // Installed by the tree's text hook as the node's measure went in, before any frame.
  EXPECT_TRUE(t.plain_measure);
  ASSERT_TRUE(t.node(v.slot).layout.measure);
  EXPECT_GT(t.node(v.slot).layout.measure(-1, 0, -1, 0).width, 0);
}

TEST_F(Services, ANewWindowStartsFromTheStartUpTreeWhoseThemeTheContextFallsBackOn) {
  std::shared_ptr<WindowTree> d = window_tree_default();
  EXPECT_EQ(d->theme, theme_light());
  EXPECT_EQ(d->corner_radius, 0);
  EXPECT_EQ(d->corner_radii, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(d->instances.numbers.size(), size_t{245760});
  // The storage has its full size from the start; the count says how much of it is in use.
  EXPECT_EQ(int32_t(d->instances.count), 0);
  EXPECT_TRUE(d->nodes.empty());

  // With no theme of the window's own, the context answers the current tree's theme.
  window_themes() = WindowThemes{};
  publish_window_theme(800);
  Theme dim = theme_light();
  dim.bg = 0x101418ffu;
  w().theme = dim;
  EXPECT_EQ(current_theme().bg, dim.bg);
  // A theme published for the window wins over the tree's own, which is still the dim one here.
  window_theme().set(theme_light());
  EXPECT_EQ(current_theme().bg, theme_light().bg);
  // Back to none, so that the theme read after each switch below is that of the current window
  // tree.
  window_theme().set(std::nullopt);

  // A window made afresh gets the start-up tree; going back restores the first one's.
  std::shared_ptr<WindowTree> first = current_window_tree;
  const int32_t first_id = active_window_id;
  // Any id other than the current one will do; switching to it makes its tree.
  switch_window(first_id + 77);
  ASSERT_NE(current_window_tree, first);
  EXPECT_EQ(w().theme, theme_light());
  EXPECT_EQ(w().instances.numbers.size(), size_t{245760});
  EXPECT_EQ(current_theme().bg, theme_light().bg);
  switch_window(first_id);
  ASSERT_EQ(current_window_tree, first);
  // The dim theme was written into the first tree, so it comes back with that tree.
  EXPECT_EQ(current_theme().bg, dim.bg);
}

// A width counts as narrow below 700: 699.5 takes the narrow theme and 700 the wide one. With no
// narrow theme, a width of 500 falls back on the wide one, but with no wide theme a width of 900
// gets none at all.
TEST_F(Services, TheWidthPicksTheNarrowThemeBelowTheNarrowWidth) {
  Theme wide = theme_light();
  Theme narrow = theme_light();
  narrow.bg = 0x112233ffu;
  struct Case {
    bool has_wide, has_narrow;
    double width;
    std::optional<Rgba> bg;  // none: no theme
  } cases[] = {
      {false, false, 500, std::nullopt}, {true, false, 500, wide.bg},
      {true, true, 699.5, narrow.bg},    {true, true, 700, wide.bg},
      {false, true, 300, narrow.bg},     {false, true, 900, std::nullopt},
  };
  for (const Case& c : cases) {
    window_themes() = WindowThemes{};
    if (c.has_wide) window_themes().wide = wide;
    if (c.has_narrow) window_themes().narrow = narrow;
    std::optional<Theme> got = theme_for_width(c.width);
    ASSERT_EQ(got.has_value(), c.bg.has_value()) << c.width;
    if (got) {
      EXPECT_EQ(got->bg, *c.bg) << c.width;
    }
  }
}

TEST_F(Services, TheFramePreparationPublishesTheThemeOfTheWindowsWidth) {
  make_view_tree([](View) {});
  Theme narrow = theme_light();
  narrow.bg = 0x445566ffu;
  window_themes().wide = theme_light();
  window_themes().narrow = narrow;
  // 600 is below the limit of 700 and the later 1000 is above it, so the two frames publish first
  // the narrow and then the wide theme.
  window_frame_prepare(600, 500, 1, 0);
  ASSERT_TRUE(window_theme().untracked());
  EXPECT_EQ(window_theme().untracked()->bg, narrow.bg);
  EXPECT_TRUE(window_is_narrow());
  EXPECT_EQ(current_theme().bg, narrow.bg) << "the context reads the window's theme";
  window_frame_prepare(1000, 500, 1, 16);
  EXPECT_EQ(window_theme().untracked()->bg, theme_light().bg);
  EXPECT_FALSE(window_is_narrow());
}

TEST_F(Services, TheFramePreparationGivesTheTreeTheDisplaysPixelScale) {
  host->slots.lists_flag.fn = [](int32_t) { return true; };
  make_view_tree([](View) {});
  Tree& t = *current_view_tree;
  window_frame_prepare(800, 600, 2, 0);
  EXPECT_EQ(t.pixel_scale, 2);
  // Taken after the first frame has placed everything, so the checks below see only what the later
  // frames add.
  int32_t placed = t.placement_changes;
  window_frame_prepare(800, 600, 2, 16);
  EXPECT_EQ(t.placement_changes, placed) << "the same scale places nothing again";
  window_frame_prepare(800, 600, 1, 32);
  EXPECT_EQ(t.pixel_scale, 1);
  EXPECT_GT(t.placement_changes, placed) << "a new scale places everything again";
}

TEST_F(Services, AHostThatDoesNotSnapLeavesTheTreeOffThePixelGrid) {
  // Answers yes to every flag but -1. That one answer keeps the tree's pixel scale at 0 although
  // the frame's scale is 2.
  host->slots.lists_flag.fn = [](int32_t n) { return n != -1; };
  make_view_tree([](View) {});
  window_frame_prepare(800, 600, 2, 0);
  EXPECT_EQ(current_view_tree->pixel_scale, 0);
}

TEST_F(Services, ARecordStyleTakesItsNarrowStateWhileTheWindowIsNarrow) {
  make_view_tree([](View) {});
  window_themes().wide = theme_light();
  window_themes().narrow = theme_light();
  StyleSet set;
  set.state(StyleState::Narrow) = StyleRecord{};
  set.state(StyleState::Narrow)->row = 1;
  // The narrow state asks for a row, which gives axis 0. At 1000 the state no longer applies and
  // the record keeps axis 1. The narrow width comes first, so the second round also shows that the
  // state does not stick.
  for (auto [width, axis] : {std::pair{600.0, 0}, std::pair{1000.0, 1}}) {
    window_frame_prepare(width, 500, 1, 0);
    const int32_t r = resolve_node_style(w(), &set, NodeOptions{});
    EXPECT_EQ(w().node(r).axis, axis) << width;
  }
}

// A pending press outlives the pass that stamps it and goes in the one after: held after the pass
// at 0, stamped with the frame count at 16, dropped at 32.
TEST_F(Services, APendingPressIsStampedByTheTreePassAndDroppedInTheNextFrame) {
  pass(0);
  hold_pending_press(NodeId{3, 1}, w());
  ASSERT_TRUE(pending_press());
  pass(16);
  ASSERT_TRUE(pending_press()) << "the frame that reached its serial stamps it";
  EXPECT_EQ(pending_press()->stamp, w().frame_count);
  pass(32);
  EXPECT_FALSE(pending_press()) << "gone in a later frame";
}

TEST_F(Services, TheTreePassAsksItsHookForAnotherLayoutStep) {
  int32_t builds = 0;
  // Replaces the fixture's build hook with a counter, so each run of the layout step adds one.
  window_tree_build_hook = [&](WindowTree&) { ++builds; };
  pass(0);
  EXPECT_EQ(builds, 1) << "without a hook the answer is 0";
  std::vector<std::pair<int32_t, int32_t>> asked;
  tree_pass_hook_slot() = [&](WindowTree&, int32_t phase, int32_t attempt) {
    asked.emplace_back(phase, attempt);
    // Asks for another step only in phase 1 of the first attempt. Attempts count from 1, and both
    // phases are asked again in the second, where the answer 0 ends the loop: two builds and four
    // questions.
    return phase == 1 && attempt == 1 ? 1 : 0;
  };
  builds = 0;
  pass(16);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 1}, {0, 2}, {1, 2}}));
}

TEST_F(Services, PendingTreeWorkRunsNowAndAsksForAFrameWhenItChangedSomething) {
  make_view_tree([](View) {});
  Tree& t = *current_view_tree;
  t.set_size(400, 300, 0.0);
  Signal<String> words(String(u"first"));
  View v = t.root_view().child(nullptr);
  set_words(v, Live<String>([&] { return words.get(); }));
  t.frame(0);
  // Building the tree may already have asked for a frame; cleared so that the flag shows only what
  // run_event_now does.
  w().frame_wanted = false;
  EXPECT_FALSE(run_event_now(t, w())) << "nothing pending";
  EXPECT_FALSE(w().frame_wanted);
  words.set(String(u"second"));
  EXPECT_TRUE(run_event_now(t, w()));
  // The new words are in the node's paint already, with no call to frame() since the signal
  // changed.
  EXPECT_EQ(t.node(v.slot).paint.words, u"second");
  EXPECT_TRUE(w().frame_wanted);
}

// The function handed out reads the focused id when it is called and keeps no copy, so the same
// one answers for 6 once the focus has moved.
TEST_F(Services, TheFocusedIdQuestionFollowsTheWindow) {
  std::function<bool(int32_t)> focused = is_focused_id();
  w().focused_id = 5;
  EXPECT_TRUE(focused(5));
  EXPECT_FALSE(focused(6));
  w().focused_id = 6;
  EXPECT_TRUE(focused(6));
}

}  // namespace
}  // namespace ulra
