#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "native/window/popups.h"
#include "native/window/resident.h"
#include "native/window/window_glue.h"

namespace rovel::native {
namespace {

TEST(Fullscreen, EnteringTwiceAppliesOnceAndANegativeAskOnlyReports) {
  bool exists = true, accept = true;
  std::vector<bool> applied;
  FullscreenToggle t({[&] { return exists; },
                      [&](bool on) {
                        applied.push_back(on);
                        return accept;
                      }});
  EXPECT_EQ(t.toggle(-1), 0);
  EXPECT_EQ(t.toggle(1), 1);
  EXPECT_EQ(t.toggle(1), 1);
  EXPECT_EQ(t.toggle(-1), 1);
  EXPECT_EQ(applied, std::vector<bool>{true}) << "the placement is saved only once";
  EXPECT_EQ(t.toggle(0), 0);
  EXPECT_EQ(applied, (std::vector<bool>{true, false}));

  accept = false;  // the desktop refuses: the state holds
  EXPECT_EQ(t.toggle(1), 0);
  exists = false;  // no main window: nothing is asked
  EXPECT_EQ(t.toggle(1), 0);
  EXPECT_EQ(applied.size(), 3u);
}

struct Desk {
  std::vector<std::string> log;
  std::vector<std::pair<double, std::function<void()>>> timers;
  PutAwayOps ops() {
    return {[this](bool c) { log.push_back(c ? "cloak" : "uncloak"); },
            [this] { log.push_back("hide"); },
            [this](double ms, std::function<void()> fn) { timers.emplace_back(ms, std::move(fn)); },
            [this] { log.push_back("release"); }, [this] { log.push_back("wake"); }};
  }
  void fire_timers() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& [ms, fn] : due) fn();
  }
};

TEST(PutAway, ACloseHidesAfterItsDelayAndAShowInsideItCancels) {
  Desk desk;
  ResidentWindow w(desk.ops());
  int32_t start = resident_counters();

  // A plain close: cloaked at once, media let go, hidden when the 300 ms run out.
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(w.put_away_pending());
  EXPECT_TRUE(w.close()) << "a second close while pending is swallowed";
  ASSERT_EQ(desk.timers.size(), 1u);
  EXPECT_EQ(desk.timers[0].first, kPutAwayDelayMs);
  desk.fire_timers();
  EXPECT_FALSE(w.put_away_pending());
  EXPECT_EQ(desk.log, (std::vector<std::string>{"cloak", "release", "wake", "hide", "uncloak"}));
  EXPECT_EQ(resident_counters(), start + 65536);

  // A close followed by a show inside the delay: uncloaked, never hidden; the stale timer
  // that fires later does nothing.
  desk.log.clear();
  w.close();
  w.shown();
  desk.fire_timers();
  EXPECT_EQ(desk.log, (std::vector<std::string>{"cloak", "release", "wake", "uncloak", "wake"}));
  EXPECT_EQ(resident_counters(), start + 2 * 65536 + 1) << "both counters advance";

  // An activation while nothing is pending is no wake; a show is.
  desk.log.clear();
  w.activated();
  w.shown();
  EXPECT_EQ(desk.log, std::vector<std::string>{"wake"});
  EXPECT_EQ(resident_counters(), start + 2 * 65536 + 2);
}

TEST(NextPopupHook, OneArmingStylesOnlyTheNextWindowAndZeroDisarms) {
  NextPopup hook;
  EXPECT_EQ(hook.take(), 0) << "a window made without the hook stays a plain window";
  hook.arm(1);
  EXPECT_EQ(hook.take(), 1);
  EXPECT_EQ(hook.take(), 0) << "used up by the window it was armed for";
  hook.arm(2);
  hook.arm(0);
  EXPECT_EQ(hook.take(), 0);
  hook.arm(7);
  EXPECT_EQ(hook.mode(), 0) << "only the two popup modes arm it";
}

TEST(TrayPanel, ClosesAtFocusLossAfterItHadTheFocusAtEscapeAndAtAPressOutside) {
  std::vector<int32_t> closed;
  PanelWindow panel([&](int32_t w) { closed.push_back(w); });
  panel.focus(3, false);
  EXPECT_TRUE(closed.empty()) << "no panel yet";

  panel.placed(3);
  EXPECT_TRUE(panel.watching());
  panel.focus(3, false);
  EXPECT_TRUE(closed.empty()) << "losing a focus it never had is the desktop's shuffle";
  panel.focus(4, true);
  panel.focus(4, false);
  EXPECT_TRUE(closed.empty()) << "other windows' focus is not the panel's";
  panel.focus(3, true);
  panel.focus(3, false);
  EXPECT_EQ(closed, std::vector<int32_t>{3});

  panel.placed(3);  // placed again (a second tray request): it keeps its activation
  panel.focus(3, false);
  EXPECT_EQ(closed.size(), 2u);

  EXPECT_FALSE(panel.key(3, 5)) << "only Escape";
  EXPECT_FALSE(panel.key(4, kEscapeKey)) << "only in the panel";
  EXPECT_TRUE(panel.key(3, kEscapeKey));
  panel.press_outside();
  EXPECT_EQ(closed, (std::vector<int32_t>{3, 3, 3, 3}));

  panel.closed(3);
  EXPECT_FALSE(panel.watching());
  panel.press_outside();
  panel.placed(5);
  panel.focus(5, false);
  EXPECT_EQ(closed.size(), 4u) << "a new panel starts not yet activated";
}

struct PopupDesk {
  std::vector<std::string> log;
  std::vector<std::pair<double, std::function<void()>>> timers;
  bool foreground = false;
  bool pointer_over = false;
  PopupOps ops() {
    return {[] { return true; },
            [this](double w, double h) {
              log.push_back("resize " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
            },
            [this](double w, double h) {
              log.push_back("show " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
            },
            [this](bool c) { log.push_back(c ? "cloak" : "uncloak"); },
            [this] { log.push_back("hide"); },
            [this] { return foreground; },
            [this](double ms, std::function<void()> fn) { timers.emplace_back(ms, std::move(fn)); },
            [this] { return pointer_over; }};
  }
};

TEST(TrayPopup, TheFirstShowIsCloakedAndUndoneAfterItsTimerUnlessShownSince) {
  PopupDesk desk;
  PopupWindow popup(desk.ops());
  EXPECT_TRUE(popup.show(280, 368));
  popup.mapped();  // the initial show's own map
  EXPECT_FALSE(popup.shown_since());
  EXPECT_FALSE(popup.watching()) << "no press watch for the cloaked first show";
  EXPECT_TRUE(popup.show(280, 336)) << "a later call only resizes";
  ASSERT_EQ(desk.timers.size(), 1u);
  EXPECT_EQ(desk.timers[0].first, kPopupShowMs);
  desk.timers[0].second();
  EXPECT_EQ(desk.log, (std::vector<std::string>{"cloak", "show 280x368", "resize 280x336", "hide",
                                                "uncloak"}));

  // Shown for real before the timer: it stays up, uncloaked, and now hides like a menu.
  PopupDesk desk2;
  PopupWindow shown(desk2.ops());
  shown.show(280, 368);
  shown.mapped();
  shown.unmapped();
  shown.mapped();
  EXPECT_TRUE(shown.watching());
  desk2.timers[0].second();
  EXPECT_EQ(desk2.log, (std::vector<std::string>{"cloak", "show 280x368", "uncloak"}));
  desk2.log.clear();
  EXPECT_TRUE(shown.close()) << "a close request only hides it";
  EXPECT_FALSE(shown.key(5));
  EXPECT_TRUE(shown.key(kEscapeKey));
  shown.focus(false);
  shown.press_outside();
  shown.unmapped();
  shown.press_outside();
  EXPECT_EQ(desk2.log, (std::vector<std::string>{"hide", "hide", "hide", "hide"}));

  // The foreground window at the timer is left shown.
  PopupDesk desk3;
  desk3.foreground = true;
  PopupWindow active(desk3.ops());
  active.show(280, 304);
  desk3.timers[0].second();
  EXPECT_EQ(desk3.log, (std::vector<std::string>{"cloak", "show 280x304", "uncloak"}));
}

// Without a window manager nothing takes the focus: a mapped panel under the pointer is the
// one in front, and stays up for the user to act on.
TEST(TrayPopup, AMappedPanelUnderThePointerCountsAsInFrontAtTheTimer) {
  struct Case {
    bool mapped, pointer_over, hidden;
  };
  for (const Case& c :
       {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}}) {
    SCOPED_TRACE(std::to_string(c.mapped) + " " + std::to_string(c.pointer_over));
    PopupDesk desk;
    desk.pointer_over = c.pointer_over;
    PopupWindow popup(desk.ops());
    popup.show(280, 368);
    if (c.mapped) popup.mapped();
    desk.timers[0].second();
    bool hidden = std::find(desk.log.begin(), desk.log.end(), "hide") != desk.log.end();
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(desk.log.back(), "uncloak");
  }
}

// A command hides the panel and the recorder shows it again at once: the focus loss of the
// hide, come in late, is not taken for a loss of the new show.
TEST(TrayPopup, TheFocusLossOfItsOwnHideDoesNotHideTheNextShow) {
  PopupDesk desk;
  PopupWindow popup(desk.ops());
  popup.show(280, 368);
  popup.mapped();
  popup.unmapped();
  popup.focus(false);
  popup.mapped();
  EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), "hide"), 0);
  EXPECT_TRUE(popup.watching());
  desk.timers[0].second();
  EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), "hide"), 0) << "shown since";
  popup.focus(false);
  EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), "hide"), 1) << "a shown panel's loss";
}

TEST(TrayPopup, WithoutItsFirstShowNothingIsTakenOrHidden) {
  PopupDesk desk;
  PopupWindow popup(desk.ops());
  EXPECT_FALSE(popup.close()) << "a plain window's close is its own";
  EXPECT_FALSE(popup.key(kEscapeKey));
  popup.focus(false);
  popup.mapped();
  EXPECT_TRUE(desk.log.empty());
}

}  // namespace
}  // namespace rovel::native
