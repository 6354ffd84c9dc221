// A timer of the view tree inside the application's frames: one whose callback changes what a
// binding lays out makes one whole frame and the window rests after it (the timer may run in
// the frame's size step, before the frame's kind is chosen); one whose callback changes
// nothing makes no whole frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../app/runtime_fixture.h"
#include "frame_watch/frame_watch.h"
#include "signals/signals.h"
#include "view/binding.h"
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

TEST_F(TimerFrames, ATimerThatChangesALayoutMakesOneWholeFrameAndNoSecond) {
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
  EXPECT_EQ(c.whole_after, 0) << c.later;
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

}  // namespace
}  // namespace ulra
