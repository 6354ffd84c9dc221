// A timer of the view tree inside the application's frames: one whose callback changes what a
// binding lays out makes one whole frame and the window rests after it (the timer may run in
// the frame's size step, before the frame's kind is chosen); one whose callback changes
// nothing makes no whole frame. Woken by the host between frames, timers that were all the
// window waited on run without a frame, and ask for one only when what they did needs it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../app/runtime_fixture.h"
#include "frame_watch/frame_watch.h"
#include "runtime/app.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "window/frame_marks.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

struct TimerFrames : Runtime {
  std::shared_ptr<Tree> tree;
  Signal<double> wide{200};
  View root;

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    // Made as the application makes it, so the tree asks the window for its frames.
    make_view_tree([this](View r) {
      r.child([this](View v) {
        set_ground(v, 0xff0000ffu);
        set_width(v, Live<std::optional<double>>([this] { return std::optional(wide.get()); }));
        set_height(v, std::optional<double>(40));
      });
    });
    tree = current_view_tree;
    root = tree->root_view();
    for (int i = 0; i < 4; ++i) next_frame();
  }
  void TearDown() override {
    current_view_tree.reset();
    Runtime::TearDown();
  }
  bool whole() const { return !frame_watch().idle_last && !frame_watch().paint_last; }
  // Runs frames until the timer ran (at most 10); answers the whole frames among them and
  // the ones after, over `after` more frames.
  struct Count {
    int whole_until = 0, whole_after = 0;
    std::string why, later;
  };
  Count frames_around(const bool& fired, int after) {
    Count c;
    for (int i = 0; i < 10 && !fired; ++i) {
      next_frame();
      if (whole()) {
        ++c.whole_until;
        c.why = frame_watch().why;
      }
    }
    for (int i = 0; i < after; ++i) {
      next_frame();
      if (whole()) {
        ++c.whole_after;
        c.later += " [" + frame_watch().why + "]";
      }
    }
    return c;
  }
};

TEST_F(TimerFrames, ATimerThatChangesALayoutMakesAWholeFrameThatSaysWhy) {
  ASSERT_FALSE(whole()) << frame_watch().why;
  bool fired = false;
  (void)root.at(root.tree_now() + 40, [&] {
    fired = true;
    wide.set(260);
  });
  Count c = frames_around(fired, 4);
  ASSERT_TRUE(fired);
  EXPECT_EQ(c.whole_until, 1);
  // The frame that ran it answers it: it says why it ran, not that it left more to come.
  EXPECT_NE(c.why, "it left more to come");
}

TEST_F(TimerFrames, ATimerThatChangesNothingMakesNoWholeFrame) {
  ASSERT_FALSE(whole()) << frame_watch().why;
  bool fired = false;
  (void)root.at(root.tree_now() + 40, [&] {
    fired = true;
    wide.set(200);  // the value it has
  });
  Count c = frames_around(fired, 4);
  ASSERT_TRUE(fired);
  EXPECT_EQ(c.whole_until + c.whole_after, 0) << c.why << c.later;
}

// The host's wake when it came: what the last frame asked for, the frames and wakes asked
// for by the wake.
struct Woken {
  int frames = 0;
  std::vector<double> wakes;
};

TEST_F(TimerFrames, AWakeForTimersAloneRunsThemAndAsksForAFrameOnlyWhenTheyChangedSomething) {
  ASSERT_FALSE(whole()) << frame_watch().why;
  int polls = 0;
  bool change = false;
  std::function<void()> poll = [&] {
    ++polls;
    if (change) wide.set(wide.untracked() + 10);
    (void)root.at(root.tree_now() + 1000, poll, 1, "test poll");
  };
  (void)root.at(root.tree_now() + 1000, poll, 1, "test poll");
  next_frame();  // the frame that asks for the wake
  ASSERT_TRUE(frame_step.timers_only_wake);
  auto wake = [&] {
    host->advance(1000);
    host->frame_requests = 0;
    host->wake_requests.clear();
    completion_callback(kTimerWakeChannel, 0, 0);
    return Woken{host->frame_requests, host->wake_requests};
  };
  // A poll that finds nothing new: no frame, and the next poll's wake.
  for (int i = 1; i <= 3; ++i) {
    Woken w = wake();
    EXPECT_EQ(polls, i);
    EXPECT_EQ(w.frames, 0) << i;
    ASSERT_EQ(w.wakes.size(), 1u) << i;
    ASSERT_TRUE(tree->next_due_time());
    EXPECT_EQ(w.wakes[0], *tree->next_due_time() - host->clock_ms) << i;
  }
  // One that changes the layout asks for the frame, which lays it out, then rests again.
  change = true;
  Woken w = wake();
  EXPECT_EQ(polls, 4);
  EXPECT_GE(w.frames, 1);
  next_frame();
  EXPECT_TRUE(whole());
  next_frame();
  EXPECT_FALSE(whole()) << frame_watch().why;
}

TEST_F(TimerFrames, AWakeWhileSomethingBesideTheTimersWaitsRunsAFrame) {
  bool fired = false;
  (void)root.at(root.tree_now() + 1000, [&] { fired = true; });
  // A moment asked for by the frame itself, after the frame watch took the frame's wishes.
  frame_step_hooks().after_frame = [this](WindowTree&) {
    want_frame_at(host->clock_ms + 2000, true, "after the frame");
  };
  next_frame();
  EXPECT_FALSE(frame_step.timers_only_wake);
  host->advance(1000);
  host->frame_requests = 0;
  completion_callback(kTimerWakeChannel, 0, 0);
  EXPECT_GE(host->frame_requests, 1);
  // A moment asked for between frames, or by a timer the wake runs.
  frame_step_hooks().after_frame = nullptr;
  for (bool by_timer : {false, true}) {
    for (int i = 0; i < 3; ++i) next_frame();
    (void)root.at(root.tree_now() + 1000, [&, by_timer] {
      if (by_timer) want_frame_at(host->clock_ms + 10, true, "a timer's moment");
    });
    next_frame();
    ASSERT_TRUE(frame_step.timers_only_wake) << by_timer;
    if (!by_timer) want_frame_at(host->clock_ms + 10, true, "between frames");
    host->advance(1000);
    host->frame_requests = 0;
    completion_callback(kTimerWakeChannel, 0, 0);
    EXPECT_GE(host->frame_requests, 1) << by_timer;
  }
}

}  // namespace
}  // namespace ulra
