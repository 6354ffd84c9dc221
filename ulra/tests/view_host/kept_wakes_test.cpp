// Kept parts and the frame clock: a part that asked for a later frame while it was built
// keeps that wish while it is reused, and the frame at that time builds it again.
#include <gtest/gtest.h>

#include "../app/runtime_fixture.h"
#include "made/made.h"
#include "paint/kept_part.h"
#include "view/builders.h"
#include "window/frame_marks.h"

namespace ulra {
namespace {

struct KeptWakes : Runtime {
  int clocked{0}, still{0};
  double asked{-1};

  void SetUp() override {
    Runtime::SetUp();
    reset_made();
    kept_clock().wakes.clear();
    start();
    window_tree_build_hook = [this](WindowTree& win) {
      // Islands: the runtime's frames count outside events, which refill plain parts.
      MadeNodeArgs a;
      a.pinned = true;
      a.id = 21;
      make_made_node(win, a, [&] {
        ++clocked;
        asked = win.frame_ms + 100;
        want_frame_at(asked, false, "a turn of the spinner");
        win.push_node(0);
      });
      a.id = 22;
      make_made_node(win, a, [&] {
        ++still;
        win.push_node(0);
      });
    };
  }
  void TearDown() override {
    reset_made();
    kept_clock().wakes.clear();
    Runtime::TearDown();
  }
  // Frames 16 ms apart until both parts were put back in one.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      int c = clocked, s = still;
      next_frame();
      if (c == clocked && s == still) return;
    }
    FAIL() << "the parts never settled";
  }
};

TEST_F(KeptWakes, AReusedPartWakesAtItsWishedTimeAndIsBuiltAgainThen) {
  settle();
  const double due = asked;
  ASSERT_GT(due, host->clock_ms);
  const int clocked_before = clocked, still_before = still;
  ASSERT_EQ(kept_clock().wakes.size(), 1u);
  EXPECT_EQ(kept_clock().wakes[0].at, due);
  // Reused, the part made no wish this frame; its wake still brings the host back then.
  EXPECT_EQ(window_tree().wished_frame_ms, due);
  EXPECT_EQ(host->wake_at, due);

  host->clock_ms = due - 1;
  host->run_frame();
  EXPECT_EQ(clocked, clocked_before) << "a frame before the time keeps the part";

  host->clock_ms = due;
  host->run_frame();
  EXPECT_EQ(clocked, clocked_before + 1);
  EXPECT_EQ(still, still_before) << "a part that read no clock is not woken";
  // Built again, it asked anew: a fresh wake 100 ms on.
  ASSERT_EQ(kept_clock().wakes.size(), 1u);
  EXPECT_EQ(kept_clock().wakes[0].at, due + 100);
}

TEST_F(KeptWakes, APartThatMarksTheLayoutAsItIsBuiltIsBuiltEveryFrame) {
  int marking = 0;
  window_tree_build_hook = [&](WindowTree& win) {
    MadeNodeArgs a;
    a.pinned = true;
    a.id = 23;
    make_made_node(win, a, [&] {
      ++marking;
      mark_layout_dirty_for("a size it measured", "here");
      win.push_node(0);
    });
  };
  for (int i = 0; i < 3; ++i) next_frame();
  const int before = marking;
  next_frame();
  next_frame();
  EXPECT_EQ(marking, before + 2);
}

// An old view keeps its records between frames too: its wish must outlive its reuse.
TEST_F(Runtime, AnOldViewIsBuiltAgainAtItsWishedTime) {
  start();
  auto tree = std::make_shared<Tree>();
  current_view_tree = tree;
  tree->set_frame_request([] { tree_frame_request(); });
  int builds = 0;
  double asked = -1;
  tree->root_view().child([&](View v) {
    set_width(v, std::optional<double>(200));
    set_height(v, std::optional<double>(40));
    OldViewOptions o;
    o.builder = [&] {
      ++builds;
      asked = window_tree().frame_ms + 100;
      want_frame_at(asked, true, "a blink of the caret");
      window_tree().push_node(0);
    };
    make_old_view(std::move(o), v);
  });
  for (int i = 0; i < 3; ++i) next_frame();
  ASSERT_EQ(builds, 1) << "kept while nothing it read changed";
  const double due = asked;
  EXPECT_EQ(host->wake_at, due);
  host->clock_ms = due;
  host->run_frame();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(asked, due + 100);
  current_view_tree.reset();
  kept_clock().wakes.clear();
}

}  // namespace
}  // namespace ulra
