// The window host's frame decision: whether a frame runs the view tree's frame, and whether
// the made records of a frame that changed nothing outside their own reads are put back.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "made/made.h"
#include "motion/drives.h"
#include "runtime/event_scope.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/builders.h"

namespace ulra {
namespace {

struct TreeFrames : Runtime {
  std::shared_ptr<Tree> tree;
  std::vector<int32_t> seen;

  void SetUp() override {
    Runtime::SetUp();
    start();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    tree->set_frame_request([] { tree_frame_request(); });
    tree->root_view().child([](View v) {
      set_width(v, std::optional<double>(200));
      set_height(v, std::optional<double>(40));
    });
    // The app's way of waking from a hidden start: a watch of the shown signal, made as
    // the tree was running, with nothing else asking for frames.
    watch<int32_t>(
        tree->root_view(), [] { return app_shown().get(); },
        [this](const int32_t& shown) { seen.push_back(shown); }, false);
  }
  void TearDown() override {
    current_view_tree.reset();
    Runtime::TearDown();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) next_frame();
  }
};

TEST_F(TreeFrames, AQuietTreeIsNotAskedForItsFrameOnceItsMarkedLayoutRan) {
  settle();
  EXPECT_FALSE(tree->layout_needed);
  EXPECT_FALSE(tree_wants_frame(*tree));
  int64_t layouts = tree->stats.frames_with_layout;
  next_frame();
  next_frame();
  EXPECT_EQ(tree->stats.frames_with_layout, layouts);
  EXPECT_FALSE(tree_wants_frame(*tree));
  // A new layout mark asks again, and is cleared once that layout ran.
  tree->mark_layout(0);
  EXPECT_TRUE(tree_wants_frame(*tree));
  next_frame();
  EXPECT_FALSE(tree->layout_needed);
  EXPECT_FALSE(tree_wants_frame(*tree));
}

TEST_F(TreeFrames, AnAppStateChangeOutsideAFrameReachesTheTreesWatchesAtTheNextFrame) {
  settle();
  ASSERT_FALSE(tree_wants_frame(*tree));
  struct Step {
    int32_t flags;
    bool asks;
    std::vector<int32_t> seen;
  };
  // Hidden, then shown (the wake), then the same report again: the watch hears each change
  // of the shown value once, and a report that changes nothing asks for no frame.
  for (const Step& s : {Step{4, true, {0}}, Step{5, true, {0, 1}}, Step{5, false, {0, 1}}}) {
    SCOPED_TRACE(s.flags);
    host->app_state(s.flags);
    EXPECT_EQ(tree->frame_wanted, s.asks);
    next_frame();
    EXPECT_EQ(seen, s.seen);
    next_frame();
    EXPECT_FALSE(tree_wants_frame(*tree));
  }
}

// The report runs against the tree at its time, so a timer that came due before it runs first;
// that timer already sees the reported state (a hidden start's first tick must not read the
// shown it never had), while the tree's older watch still hears the change at the next frame.
TEST_F(TreeFrames, ATimerDueBeforeAnAppStateReportReadsTheReportedState) {
  struct Case {
    int32_t earlier, report, read;
  };
  for (const Case& c : {Case{7, 4, 0}, Case{4, 5, 1}}) {
    SCOPED_TRACE(c.report);
    host->app_state(c.earlier);
    settle();
    seen.clear();
    auto read = std::make_shared<std::vector<int32_t>>();
    View root = tree->root_view();
    View reader = root.child([](View) {});
    (void)root.at(root.tree_now() + 1, [reader, read] {
      watch<int32_t>(
          reader, [] { return app_shown().get(); },
          [read](const int32_t& v) { read->push_back(v); });
    });
    host->advance(20);
    host->app_state(c.report);
    EXPECT_EQ(*read, (std::vector<int32_t>{c.read}));
    next_frame();
    EXPECT_EQ(seen, (std::vector<int32_t>{c.read}));
    root.remove_child(reader);
  }
}

TEST_F(TreeFrames, ATreePassTicksTheWindowsDrivesAtItsFrameTime) {
  settle();
  std::vector<double> ticks;
  Drive d;
  d.rest_time = [](double, int32_t) { return std::numeric_limits<double>::infinity(); };
  d.tick = [&](double t) { ticks.push_back(t); };
  motion_trace_told(window_tree(), motion_trace_new(), d, u"a test drive", u"here");
  tree_pass(window_tree(), 800, 600, 1, 5000, true);
  EXPECT_EQ(ticks, (std::vector<double>{5000})) << "once a pass, with the pass's time";
}

struct MadeFrames : Runtime {
  Signal<int> label{1};
  int fills{0};
  bool pinned{false};

  void SetUp() override {
    Runtime::SetUp();
    reset_made();
    window_tree_build_hook = [this](WindowTree& win) {
      MadeNodeArgs a;
      a.id = 12;
      a.pinned = pinned;
      make_made_node(win, a, [&] {
        ++fills;
        (void)label.get();
        win.push_node(0);
      });
    };
  }
  void TearDown() override {
    reset_made();
    Runtime::TearDown();
  }
  void pass(double t, double w = 800) { tree_pass(window_tree(), w, 600, 1, t, true); }
};

TEST_F(MadeFrames, AnUnchangedFramePutsBackEveryRecordWhoseReadsHeld) {
  for (bool p : {false, true}) {
    SCOPED_TRACE(p ? "pinned" : "plain");
    pinned = p;
    fills = 0;
    reset_made();
    record_by_key.clear();  // the key index is the old window's, as on every window change
    current_window_tree = WindowTree::make();
    pass(0);
    EXPECT_EQ(fills, 1);
    pass(16);
    pass(32);
    EXPECT_EQ(fills, 1);  // put back twice
    label.set(label.untracked() + 1);
    pass(48);
    EXPECT_EQ(fills, 2);  // its own read changed
    pass(64);
    EXPECT_EQ(fills, 2);
  }
}

TEST_F(MadeFrames, WhatTheRecordsCannotSeeFillsThePlainOnesAgain) {
  struct Change {
    const char* what;
    std::function<void(MadeFrames&)> make;
    double width;
  };
  const std::vector<Change> changes = {
      {"an outside event", [](MadeFrames&) { log_event("pointer", false, [] {}); }, 800},
      {"a layout mark", [](MadeFrames&) { window_tree().layout_dirty = true; }, 800},
      {"a new window size", [](MadeFrames&) {}, 640},
  };
  pass(0);
  pass(16);
  ASSERT_EQ(fills, 1);
  double t = 32;
  double width = 800;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    int before = fills;
    c.make(*this);
    width = c.width;
    pass(t, width);
    EXPECT_EQ(fills, before + 1);
    pass(t + 16, width);  // and the next quiet frame puts it back
    EXPECT_EQ(fills, before + 1);
    t += 32;
  }
}

}  // namespace
}  // namespace ulra
