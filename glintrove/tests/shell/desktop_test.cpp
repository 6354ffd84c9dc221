/*
 * Checks window placement, styling and closing by putting lambdas into the shared desktop hooks
 * and comparing what they record with worked pixel values. The lambdas answer a chosen scale and
 * work area and log the calls the desktop functions make. The hooks outlive a test while the
 * lambdas refer to its locals, so tests that install them end by assigning a fresh DesktopHooks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rovel/common/desktop.h"

namespace rovel {
namespace {

struct Placed {
  int32_t window;
  native::PanelPlace place;
  bool focus;
};

TEST(Desktop, NoteAndPanelWindowsArePlacedInDevicePixelsInsideTheWorkArea) {
  DesktopHooks& d = desktop_hooks();
  std::vector<Placed> placed;
  std::vector<bool> focus_styles;
  d.style_popup = [&](int32_t, bool takes_focus) {
    focus_styles.push_back(takes_focus);
    return true;
  };
  d.place = [&](int32_t w, native::PanelPlace p, bool focus) {
    placed.push_back({w, p, focus});
    return true;
  };
  d.scale = [](int32_t) { return 1.5; };
  d.work_area = [](int32_t, int32_t, native::WorkArea& a) {
    a = {0, 0, 2560, 1400};
    return true;
  };

  // 360 x 52 points at 1.5 are 540 x 78 pixels, 18 pixels from the corner; never focused.
  ASSERT_TRUE(style_note_window(3, 360, 52));
  // 280 x 368 points, the bottom-right corner at the tray point; the panel takes the focus.
  ASSERT_TRUE(place_panel_window(4, 280, 368, 2500, 1390));
  // The 12-point margin is scaled like the size: 12 x 1.5 = 18 pixels, which puts the note at
  // 2002,1304. The tray point is already in pixels and is not scaled, so the panel starts at
  // 2080,838.
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].window, 3);
  EXPECT_EQ(placed[0].place, (native::PanelPlace{2560 - 18 - 540, 1400 - 18 - 78, 540, 78}));
  EXPECT_FALSE(placed[0].focus);
  EXPECT_EQ(placed[1].place, (native::PanelPlace{2500 - 420, 1390 - 552, 420, 552}));
  EXPECT_EQ(focus_styles, (std::vector<bool>{false, true}));

  // An unreadable work area falls back to 1920 x 1080.
  d.work_area = [](int32_t, int32_t, native::WorkArea&) { return false; };
  d.scale = [](int32_t) { return 1.0; };
  ASSERT_TRUE(style_note_window(3, 360, 52));
  EXPECT_EQ(placed.back().place, (native::PanelPlace{1920 - 12 - 360, 1080 - 12 - 52, 360, 52}));

  // Without a window to style nothing is placed.
  d.style_popup = [](int32_t, bool) { return false; };
  EXPECT_FALSE(place_panel_window(4, 280, 368, 10, 10));
  // Still the two placements from the start and the one from the fallback: a refused styling ends
  // the call before the place hook.
  EXPECT_EQ(placed.size(), 3u);
  d = DesktopHooks{};
}

TEST(Desktop, TheNoteCardIsPlacedSeeThroughAndEachRequestShowsItAgainWithoutTheFocus) {
  DesktopHooks& d = desktop_hooks();
  std::vector<std::string> log;
  d.main_exists = [] { return true; };
  d.style_popup = [&](int32_t w, bool focus) {
    log.push_back("style " + std::to_string(w) + (focus ? " focus" : " no-focus"));
    return true;
  };
  d.place = [&](int32_t w, native::PanelPlace p, bool focus) {
    log.push_back("place " + std::to_string(w) + " " + std::to_string(p.left) + "," +
                  std::to_string(p.top) + (focus ? " focus" : ""));
    return true;
  };
  d.cloak_main = [&](bool c) { log.push_back(c ? "cloak" : "uncloak"); };
  d.show_window = [&](int32_t w) { log.push_back("show " + std::to_string(w)); };
  d.work_area = [](int32_t, int32_t, native::WorkArea& a) {
    a = {0, 0, 1000, 800};
    return true;
  };
  d.scale = [](int32_t) { return 1.0; };

  EXPECT_FALSE(note_card_request()) << "no card styled yet: a request is the app's to read";
  ASSERT_TRUE(style_note_card(360, 52, true));
  // The exact list also shows that the refused request logged nothing. The position is 1000 - 12 -
  // 360 = 628 and 800 - 12 - 52 = 736.
  EXPECT_EQ(log, (std::vector<std::string>{"style 0 no-focus", "cloak", "place 0 628,736"}));
  log.clear();
  ::unsetenv("ROVEL_NOTE_UNSEEN");
  uncloak_main_window();
  ::setenv("ROVEL_NOTE_UNSEEN", "1", 1);
  uncloak_main_window();  // kept unseen
  ::unsetenv("ROVEL_NOTE_UNSEEN");
  EXPECT_TRUE(note_card_request());
  // One "uncloak" for two calls, as the second ran with the variable set. The request cloaks
  // before it shows, and neither styles nor places again.
  EXPECT_EQ(log, (std::vector<std::string>{"uncloak", "cloak", "show 0"}));

  // The next window made is styled as its mode says, once.
  log.clear();
  hook_next_popup(2);
  window_made(5);
  window_made(6);
  hook_next_popup(1);
  hook_next_popup(0);
  window_made(7);
  hook_next_popup(1);
  window_made(8);
  // Window 5 uses up mode 2, so 6 is left alone. Mode 0 cancels the waiting mode 1, so 7 is left
  // alone too.
  EXPECT_EQ(log, (std::vector<std::string>{"style 5 no-focus", "style 8 focus"}));
  d = DesktopHooks{};
}

TEST(Desktop, CallsWithoutTheirHooksDoNothing) {
  desktop_hooks() = DesktopHooks{};
  EXPECT_EQ(toggle_fullscreen(1), 0);
  EXPECT_EQ(main_window_state(), 0);
  EXPECT_FALSE(style_note_window(0, 360, 52));
  show_system_menu_at(5, 5);
  hide_main_window();
  post_rv_wake();
  // A close with no timer hook stays pending until it is ended explicitly.
  EXPECT_TRUE(resident_close());
  EXPECT_TRUE(resident_window().put_away_pending());
  end_put_away();
  EXPECT_FALSE(resident_window().put_away_pending());
}

}  // namespace
}  // namespace rovel
