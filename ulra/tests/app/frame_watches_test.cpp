// The build and layout watches: a value the tree pass or its layout read directly makes the
// next frame whole and says why; one written while the frame ran is noted for the next frame;
// a reason another window left is answered once.
#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "frame_watch/frame_record.h"
#include "frame_watch/frame_watch.h"
#include "frame_watch/frame_watches.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"

namespace ulra {
namespace {

struct Watches : Runtime {
  // The layout's box width and a value the build reads outside any binding of its own.
  Signal<double> width{90};
  Signal<int32_t> shade{0};
  bool layout_reads = true, build_reads = true;
  std::string layout_clock;
  // Written by the layout after it read it, or as the frame ends (after the present).
  std::optional<double> layout_writes;
  std::optional<int32_t> end_writes;

  void SetUp() override {
    Runtime::SetUp();
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [this](WindowTree& w, int32_t root, double ww, double hh) {
      w.node(root).laid_width = ww;
      w.node(root).laid_height = hh;
      const double bw = layout_reads ? width.get() : 90;
      for (int32_t i = 1; i < w.node_count; ++i) {
        w.node(i).x = (i - 1) * 100;
        w.node(i).laid_width = bw;
        w.node(i).laid_height = 50;
      }
      if (!layout_clock.empty()) record_clock_reader(layout_clock, nullptr);
      if (layout_writes) width.set(*layout_writes);
    };
    hooks.paint_pass = [](WindowTree& w, int32_t) {
      push_clip(0, 0, 800, 600);
      for (int32_t i = 1; i < w.node_count; ++i) {
        const UiNode& n = w.node(i);
        push_box(w.instances, n.x, n.y, n.laid_width, n.laid_height, 4, 0x202428FFu, 0, 0, 1);
      }
      pop_clip();
    };
    RepaintHooks& repaint = repaint_hooks();
    repaint.changed_records = [](WindowTree&) -> std::optional<std::vector<int32_t>> {
      return std::vector<int32_t>{};
    };
    repaint.repaint_records = [](WindowTree&,
                                 std::span<const int32_t>) -> std::optional<std::vector<int32_t>> {
      return std::vector<int32_t>{};
    };
    install_layout_watch();
    frame_step_hooks().after_present = [this](WindowTree&) {
      if (end_writes) shade.set(*end_writes);
    };
    // Read where the window's own build reads, outside the content's binding.
    window_tree_build_hook = [this](WindowTree& w) {
      if (build_reads) (void)shade.get();
      place_old_views(w);
    };
    start([](WindowTree& w) {
      for (int i = 0; i < 2; ++i) w.take_pooled_entry(1, true, true, static_cast<uint32_t>(i + 1));
    });
    host->run_frame();
    next_frame();
    next_frame();
  }
  void TearDown() override {
    frame_watch_drop_watches();
    Runtime::TearDown();
  }
  bool whole() const { return !frame_watch().idle_last && !frame_watch().paint_last; }
};

TEST_F(Watches, AValueOnlyTheLayoutReadLaysOutAgainWithoutAskingPartsToBuild) {
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  const int requests = host->frame_requests;
  width.set(70);
  EXPECT_GT(host->frame_requests, requests);
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(fw.why, "what its layout read changed");
  EXPECT_EQ(frame_record().rebuild, 0);
  EXPECT_EQ(window_tree().node(1).laid_width, 70);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  // A layout that read the clock names the reader.
  layout_clock = "app/grow.cpp:9:2";
  width.set(60);
  next_frame();
  layout_clock.clear();
  width.set(50);
  next_frame();
  EXPECT_EQ(fw.why, "the clock read as it was laid out at app/grow.cpp:9:2");
  // Read no more: its writes leave the window at rest.
  layout_reads = false;
  width.set(40);
  next_frame();
  next_frame();
  width.set(30);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
}

TEST_F(Watches, AValueTheBuildReadDirectlyBuildsAgainAndNamesItsWrite) {
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  const std::source_location at = std::source_location::current();
  shade.set(1, at);
  const std::string label = last_write_label();
  ASSERT_FALSE(label.empty());
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(fw.why, "what it read changed, set at " + label);
  EXPECT_EQ(frame_record().rebuild, 1);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  // The contrast audit asks for a whole frame through the build watch.
  lint_contrast();
  EXPECT_TRUE(build_watch_owed());
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(fw.why, "what it read changed");
  EXPECT_FALSE(build_watch_owed());
}

// Written while the frame ran: by its layout after the layout read it, or after the pass as
// the frame ended. Either is noted for the next frame, which says so, and then the window rests.
TEST_F(Watches, AValueWrittenAsTheFrameRanIsTheNextFramesReason) {
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  layout_writes = 80;
  width.set(85);
  next_frame();
  layout_writes.reset();
  EXPECT_TRUE(whole());
  EXPECT_NE(fw.layout_reason.find("a value its layout read set again as it was laid out, at "),
            std::string::npos)
      << fw.layout_reason;
  EXPECT_NE(fw.layout_reason.find("frame_watches_test.cpp"), std::string::npos);
  const std::string noted = fw.layout_reason;
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(fw.why, noted);
  EXPECT_EQ(window_tree().node(1).laid_width, 80);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;

  end_writes = 5;
  shade.set(4);
  next_frame();  // builds, then writes what it read as it ends
  end_writes.reset();
  EXPECT_TRUE(whole());
  EXPECT_EQ(pending_frame_reason.rfind("a value it read changed as the frame ended, set at ", 0),
            0u)
      << pending_frame_reason;
  const std::string ended = pending_frame_reason;
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(fw.why, ended);
  EXPECT_TRUE(pending_frame_reason.empty());
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
}

// A reason left for this window (another window moved a glyph it drew) is answered by one
// whole frame; it does not keep asking for frames after that.
TEST_F(Watches, AReasonLeftForTheNextFrameIsAnsweredOnce) {
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  pending_frame_reason = "another window's frame moved a glyph it drew";
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(fw.why, "another window's frame moved a glyph it drew");
  EXPECT_FALSE(has_frame_reason());
  const int requests = host->frame_requests;
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  next_frame();
  EXPECT_EQ(host->frame_requests, requests);
}

// Dropped with the window's state, the watches are made again owed: the next frame is whole.
TEST_F(Watches, DroppedWatchesAreMadeAgainAndTheNextFrameIsWhole) {
  ASSERT_TRUE(frame_watch().idle_last);
  frame_watch_drop_watches();
  next_frame();
  EXPECT_TRUE(whole());
  EXPECT_EQ(frame_watch().why, "what it read changed");
  next_frame();
  EXPECT_TRUE(frame_watch().idle_last) << frame_watch().why;
}

}  // namespace
}  // namespace ulra
