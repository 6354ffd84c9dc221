// Menus and toasts as app state: point menus kept inside the window, one toast at a time with
// its own hide timer.
#include <gtest/gtest.h>

#include "rovel/model/frame_copy_flow.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/timeline.h"
#include "timeline/manual_clock.h"

namespace rovel {
namespace {

TEST(OverlayMenu, APointMenuStaysInsideAndOpensUpwardNearTheBottom) {
  MenuItems items = {MenuItem{u"a", u"", {}}, std::nullopt, MenuItem{u"b", u"M", {}}};
  // 8 + 2 × 32 + 9 = 81 high.
  struct Case {
    double x, y, w, h;
    MenuPoint want;
  } cases[] = {
      {100, 100, 1440, 900, {100, 100}}, {1400, 100, 1440, 900, {1180, 100}},
      {2, 100, 1440, 900, {8, 100}},     {100, 850, 1440, 900, {100, 769}},
      {100, 50, 200, 100, {8, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(point_menu_place(c.x, c.y, items, c.w, c.h), c.want);
  open_overlay_menu_at(5, 6, items);
  EXPECT_TRUE(overlay_menu_open().untracked());
  EXPECT_FALSE(overlay_menu_anchor());
  close_overlay_menu();
  EXPECT_FALSE(overlay_menu().untracked());
}

// A copy decoded from the files always has a frame to copy while there are segments: the live
// end is the last segment's end, where no segment "holds" the time, and before the shown
// picture is up the copy key lands exactly there.
TEST(FrameCopy, EveryBufferTimeHasTheFrameThePlayerShowsThere) {
  testing::set_buffer({{0, 10000}, {20000, 30000}});  // 30 fps, a gap from 10 s to 20 s
  struct Case {
    double t;
    FrameSource want;
  } cases[] = {
      {0, {0, 0}},          {5000, {0, 5000}}, {9999, {0, 9999}},  {10000, {0, 9966.7}},
      {15000, {0, 9966.7}}, {20000, {1, 0}},   {29000, {1, 9000}}, {30000, {1, 9966.7}},
      {45000, {1, 9966.7}}, {-500, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    std::optional<FrameSource> got = frame_source_at(c.t);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->segment, c.want.segment);
    EXPECT_NEAR(got->at_ms, c.want.at_ms, 0.1);
  }
  testing::set_buffer({});
  EXPECT_FALSE(frame_source_at(0));
}

TEST(Toasts, ANewToastCancelsTheOldTimerAndHidesSixteenHundredAfterIt) {
  testing::ManualClock clock;
  clock.install();
  show_toast(u"一", u"check-circle");
  clock.advance(1000);
  show_toast(u"二", u"info");
  EXPECT_EQ(toast_state().untracked().text, u"二");
  clock.advance(1599);
  EXPECT_EQ(toast_state().untracked().text, u"二");
  clock.advance(1);
  EXPECT_EQ(toast_state().untracked().text, u"");
  EXPECT_EQ(toast_state().untracked().icon, u"info");  // kept while the pill fades
  EXPECT_EQ(clock.pending(), 0u);
  clock.uninstall();
  // Without a main view a toast stays until the next one.
  show_toast(u"三", u"bookmark");
  EXPECT_EQ(toast_state().untracked().text, u"三");
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

TEST(ContextMenu, AMomentsMenuClipsFromThereOutsideClipModeForThirtySeconds) {
  testing::set_buffer({{0, 600000}});
  clip_mode().set(false);
  open_context_menu(10, 20, 100000, false);
  auto menu = overlay_menu().untracked();
  ASSERT_TRUE(menu);
  const MenuItems& items = *menu->items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[2]);
  for (const auto& item : items) {
    if (item) {
      EXPECT_EQ(item->hint, u"");
    }
  }
  items[3]->action();
  EXPECT_TRUE(clip_mode().untracked());
  EXPECT_EQ(clip_in().untracked(), 100000);
  EXPECT_EQ(clip_out().untracked(), 130000);
  close_overlay_menu();
  open_context_menu(10, 20, 100000, true);
  EXPECT_EQ(overlay_menu().untracked()->items->at(1)->hint, u"Ctrl+C");
  close_overlay_menu();
  clip_mode().set(false);
  segment_list().clear();
  bump_buffer_version();
}

}  // namespace
}  // namespace rovel
