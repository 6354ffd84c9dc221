// The kinds of frame and why each ran: the first frame is a whole one because what it read
// changed; a frame with nothing to do is idle with no reason; one where only the paint's reads
// changed is paint-only; a write the builder read makes a whole frame again. The GPU time
// counters and the moment a shown mark next needs a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <vector>

#include "frame_watch/frame_record.h"
#include "frame_watch/frame_watch.h"
#include "motion/motion.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "view/frame_records.h"
#include "view/tree.h"
#include "window/drive.h"
#include "window/frame_marks.h"

namespace ulra {
namespace {

// Two boxes; the builder reads `version`, the paint alone reads `hot`.
struct Kinds : Runtime {
  Signal<int32_t> version{0};
  int32_t hot = -1, painted_hot = -1;
  bool refuse_completions = false;
  double wish_at = -1;    // a moment the builder asks to be woken at; -1: none
  int32_t tell_key = -1;  // the key of work the build hands out after its layout; -1: none
  int32_t stamped = -1;   // the frame count a closure the build noted saw as its frame ended
  bool note_closure = false;
  // Clock readers of the build, the layout and the paint (empty: none), and whether the build
  // asks to run again.
  std::string build_clock, layout_clock, paint_clock;
  const void* build_owner = nullptr;
  bool again = false;

  // Writes what the builder reads, labelled with the caller's place; answers the reason the
  // next frame gives for it.
  std::string set_version(int32_t v, std::source_location at = std::source_location::current()) {
    version.set(v, at);
    return "what it read changed, set at " + last_write_label();
  }

  void paint_box(WindowTree& w, int32_t record, InstanceArray& out) const {
    const UiNode& n = w.node(record);
    push_box(out, n.x, n.y, n.laid_width, n.laid_height, 4,
             record - 1 == hot ? 0x3060F0FFu : 0x202428FFu, 0, 0, 1);
  }

  void SetUp() override {
    Runtime::SetUp();
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [this](WindowTree& w, int32_t root, double width, double height) {
      w.node(root).laid_width = width;
      w.node(root).laid_height = height;
      for (int32_t i = 1; i < w.node_count; ++i) {
        UiNode& n = w.node(i);
        n.x = (i - 1) * 100;
        n.laid_width = 90;
        n.laid_height = 50;
      }
      if (!layout_clock.empty()) record_clock_reader(layout_clock, nullptr);
      if (again) w.layout_dirty = true;
    };
    hooks.paint_pass = [this](WindowTree& w, int32_t) {
      push_clip(0, 0, 800, 600);
      for (int32_t i = 1; i < w.node_count; ++i) paint_box(w, i, w.instances);
      pop_clip();
      painted_hot = hot;
      if (!paint_clock.empty()) record_clock_reader(paint_clock, nullptr);
    };
    RepaintHooks& repaint = repaint_hooks();
    repaint.changed_records = [this](WindowTree&) -> std::optional<std::vector<int32_t>> {
      if (painted_hot == hot) return std::vector<int32_t>{};
      return std::vector<int32_t>{hot + 1};
    };
    repaint.repaint_records =
        [this](WindowTree& w,
               std::span<const int32_t> records) -> std::optional<std::vector<int32_t>> {
      std::vector<int32_t> out;
      push_clip(0, 0, 800, 600);
      for (int32_t r : records) {
        InstanceArray one;
        paint_box(w, r, one);
        std::copy(one.at(0), one.at(0) + kInstanceSize, w.instances.at(r - 1));
        out.push_back(r - 1);
      }
      pop_clip();
      painted_hot = hot;
      return out;
    };
    install_after_layout_keys();
    host->delivers_completions = !refuse_completions;
    start([this](WindowTree& w) {
      version.get();
      if (wish_at >= 0) want_frame_at(wish_at, false, "the test's wake");
      if (tell_key >= 0) w.tells.emplace_back(tell_key, [] {});
      if (note_closure) note_frame_closure([this, &w] { stamped = w.frame_count; });
      if (!build_clock.empty()) record_clock_reader(build_clock, build_owner);
      for (int i = 0; i < 2; ++i) w.take_pooled_entry(1, true, true, static_cast<uint32_t>(i + 1));
    });
  }
};

TEST_F(Kinds, EachFrameSaysWhatKindItIsAndWhy) {
  host->run_frame();
  const FrameWatch& fw = frame_watch();
  EXPECT_EQ(fw.why, "what it read changed");
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  // Settled: nothing changed, so nothing is built, laid out or painted, and no reason is given.
  next_frame();
  next_frame();
  int32_t idle = fw.idle_frames, painted = fw.paint_frames;
  next_frame();
  EXPECT_TRUE(fw.idle_last);
  EXPECT_FALSE(fw.paint_last);
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.idle_frames, idle + 1);
  // Only what the paint read changed: paint-only, still without a reason.
  hot = 1;
  next_frame();
  EXPECT_TRUE(fw.paint_last);
  EXPECT_FALSE(fw.idle_last);
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.paint_frames, painted + 1);
  EXPECT_EQ(fw.idle_frames, idle + 1);
  // What the builder read changed: a whole frame again.
  const std::string told = set_version(1);
  next_frame();
  EXPECT_EQ(fw.why, told);
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
}

// Without the host's completion handler nothing says when work finished, so every frame is
// told it left more to come and none is idle or paint-only.
struct KindsWithoutCompletions : Kinds {
  void SetUp() override {
    refuse_completions = true;
    Kinds::SetUp();
  }
};

TEST_F(KindsWithoutCompletions, NoFrameIsIdleWhenTheHostRefusesTheHandler) {
  host->run_frame();
  const FrameWatch& fw = frame_watch();
  for (int i = 0; i < 4; ++i) {
    next_frame();
    EXPECT_EQ(fw.why, "it left more to come") << i;
    EXPECT_FALSE(fw.idle_last || fw.paint_last) << i;
  }
  EXPECT_EQ(fw.idle_frames, 0);
}

TEST_F(Kinds, AMomentAskedForMakesAWholeFrameWhenItComes) {
  host->run_frame();
  wish_at = host->clock_ms + 16 + 40;
  version.set(1);
  next_frame();  // builds again and asks for the moment
  const FrameWatch& fw = frame_watch();
  EXPECT_EQ(fw.wait_until, wish_at);
  wish_at = -1;
  next_frame();
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  next_frame();  // 48 ms on: the moment came
  EXPECT_EQ(fw.why, "a moment it waits for came, asked at the test's wake");
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
}

// A frame is explained by the clock reads of the frame before it alone: each phase's first
// reader is named once, and a write between frames by its place.
TEST_F(Kinds, AClockReadExplainsTheNextFrameOnly) {
  host->run_frame();
  next_frame();
  next_frame();
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  build_clock = "app/clock.cpp:3:1";
  again = true;
  const std::string told = set_version(1);
  next_frame();
  ASSERT_NE(told.find("frame_kinds_test.cpp"), std::string::npos) << told;
  EXPECT_EQ(fw.why, told);
  build_clock.clear();
  layout_clock = "app/grow.cpp:9:2";
  next_frame();
  EXPECT_EQ(fw.why, "the clock read at app/clock.cpp:3:1");
  layout_clock.clear();
  next_frame();
  EXPECT_EQ(fw.why, "the clock read as it was laid out at app/grow.cpp:9:2");
  again = false;
  next_frame();
  EXPECT_EQ(fw.why, "it left more to come");
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  // A write that asked for a frame the build had nothing to do in is not named by a later one.
  Signal<int32_t> aside{0};
  Watch asks([] { request_frame_if_idle(); });
  asks.run([&] { (void)aside.get(); });
  aside.set(1);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  const std::string later = set_version(3);
  next_frame();
  EXPECT_EQ(fw.why, later);
  asks.dispose();
  // A read for a motion names the motion, which the frame's motion text also tells.
  WindowTree& w = window_tree();
  auto trace = std::make_shared<MotionTrace>();
  Drive running;
  running.rest_time = [](double, int32_t) { return 1e300; };
  w.drives.push_back(DriveEntry{trace, running, u"fade, told at app/fade.cpp:2:7"});
  build_clock = "a window's drive ticks";
  build_owner = trace.get();
  again = true;
  version.set(4);
  next_frame();
  build_clock.clear();
  build_owner = nullptr;
  again = false;
  next_frame();
  EXPECT_EQ(fw.why, "the clock read at a motion of fade");
  EXPECT_EQ(fw.motion_text, "a motion of fade");
  next_frame();
  EXPECT_EQ(fw.motion_text, "");
  w.drives.clear();
}

// A paint that read the clock makes the next frame paint again over the last layout, and says
// so; the reader is not named again by a later paint-only frame.
TEST_F(Kinds, APaintThatReadTheClockIsNamedByTheNextPaintOnly) {
  RepaintHooks& repaint = repaint_hooks();
  repaint.changed_records = [](WindowTree&) -> std::optional<std::vector<int32_t>> {
    return std::nullopt;
  };
  repaint.paint_again = [](WindowTree&) { return true; };
  host->run_frame();
  paint_clock = "app/blink.cpp:4:4";
  version.set(1);
  next_frame();
  const FrameWatch& fw = frame_watch();
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  paint_clock.clear();
  next_frame();
  EXPECT_TRUE(fw.paint_last) << fw.why;
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.painted(), "the clock read as it was painted at app/blink.cpp:4:4");
  next_frame();
  EXPECT_TRUE(fw.paint_last);
  EXPECT_EQ(fw.painted(), "what its paint read changed");
}

// A value only the paint read: written between frames, it asks for a frame that paints again
// instead of showing the kept paint; written while the paint reads it, it makes the next frame
// paint again with that said.
TEST_F(Kinds, AValueThePaintReadPaintsAgainWhenItChanges) {
  Signal<int32_t> shade{0};
  bool write_in_paint = false;
  WindowHostHooks& hooks = window_host_hooks();
  hooks.paint_pass = [inner = hooks.paint_pass, shade, &write_in_paint](WindowTree& w, int32_t r) {
    inner(w, r);
    if (shade.get() >= 0 && write_in_paint) shade.set(shade.untracked() + 1);
  };
  install_paint_watch();
  repaint_hooks().paint_again = [](WindowTree&) { return true; };
  host->run_frame();
  next_frame();
  next_frame();
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  const int requests = host->frame_requests;
  shade.set(1);
  EXPECT_GT(host->frame_requests, requests);
  next_frame();
  EXPECT_TRUE(fw.paint_last);
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.painted(), "what its paint read changed");
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.painted();
  write_in_paint = true;
  shade.set(5);
  next_frame();
  write_in_paint = false;
  EXPECT_TRUE(fw.paint_last);
  next_frame();
  EXPECT_TRUE(fw.paint_last);
  EXPECT_EQ(fw.painted(), "a value its paint read changed as it was painted");
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.painted();
  // Written as a frame is prepared, before it chose its path: that frame paints it again and
  // asks for no other.
  bool write_at_start = true;
  std::vector<std::function<void(double, double, double)>>& starts =
      frame_watch_steps().frame_start;
  starts.push_back([&](double, double, double) {
    if (write_at_start) shade.set(shade.untracked() + 1);
    write_at_start = false;
  });
  const int before = host->frame_requests;
  next_frame();
  EXPECT_TRUE(fw.paint_last) << fw.painted();
  EXPECT_EQ(host->frame_requests, before);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.painted();
  starts.pop_back();
  frame_watch_drop_watches();
}

// A poll of the view tree runs before the frame's kind is chosen: one that writes nothing the
// build read leaves the frame idle and still wakes on time; one that writes such a value makes
// a whole frame.
TEST_F(Kinds, AQuietPollLeavesTheFrameIdleAndABusyOneBuilds) {
  host->run_frame();
  next_frame();
  next_frame();
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  View root = current_view_tree->root_view();
  int32_t polls = 0;
  const int32_t idle = fw.idle_frames;
  std::function<void()> poll = [&] {
    ++polls;
    (void)root.at(root.tree_now() + 40, poll, 1, "test poll");
  };
  (void)root.at(root.tree_now() + 40, poll, 1, "test poll");
  for (int i = 0; i < 8; ++i) {
    next_frame();
    EXPECT_TRUE(fw.idle_last) << i << " " << fw.why;
    EXPECT_EQ(fw.why, "") << i;
  }
  EXPECT_GE(polls, 2);
  EXPECT_EQ(fw.idle_frames, idle + 8);
  // The next poll's moment is still asked for after the idle frames.
  ASSERT_GE(window_tree().wished_frame_ms, 0);
  EXPECT_GT(window_tree().wished_frame_ms, host->clock_ms);
  // A poll that writes what the build read (the one already waiting arms it).
  const int32_t seen = version.untracked();
  poll = [&] { version.set(version.untracked() + 1); };
  for (int i = 0; i < 8 && version.untracked() == seen; ++i) next_frame();
  ASSERT_EQ(version.untracked(), seen + 1);
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  EXPECT_EQ(fw.why, "what it read changed");
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
}

// A binding told again while a drain ran it is left listed for the next drain. Left with
// nothing to do (its reads unchanged) it must not make every later frame whole: it is dropped
// and the window rests. One whose reads did change runs before the frame's kind is chosen, so
// what it writes for the build makes the frame whole.
TEST_F(Kinds, ABindingLeftListedByADrainLetsTheWindowRestUnlessItsReadsChanged) {
  host->run_frame();
  next_frame();
  next_frame();
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  Tree& tree = *current_view_tree;
  Signal<int32_t> read{0};
  int32_t runs = 0;
  auto left = std::make_shared<BindingRun>();
  left->watch = Watch([] {});
  left->run = [&] {
    ++runs;
    left->watch.run([&] { (void)read.get(); });
    if (read.untracked() != 0) version.set(read.untracked());
  };
  left->run();
  left->deferred = true;
  tree.deferred.push_back(left);
  ASSERT_FALSE(untracked([&] { return left->watch.is_stale(); }));
  const int32_t idle = fw.idle_frames;
  for (int i = 0; i < 3; ++i) {
    next_frame();
    EXPECT_TRUE(fw.idle_last) << i << " " << fw.why;
  }
  EXPECT_EQ(fw.idle_frames, idle + 3);
  EXPECT_TRUE(tree.deferred.empty());
  EXPECT_EQ(runs, 1);
  // Its read changed: it runs, the frame is whole, and the window rests again.
  left->deferred = true;
  tree.deferred.push_back(left);
  read.set(1);
  next_frame();
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(tree.deferred.empty());
  next_frame();
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  left->alive = false;
}

// A whole frame that handed out other after-layout work than the one before it makes the next
// frame whole; two in a row that told the same let the window rest.
TEST_F(Kinds, AFrameThatToldOutsideOtherwiseMakesTheNextOneWhole) {
  host->run_frame();
  next_frame();
  next_frame();
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why;
  tell_key = 7;
  const std::string told = set_version(1);
  next_frame();
  EXPECT_EQ(fw.why, told);
  EXPECT_FALSE(fw.after_layout.told_same);
  // The build that follows is kept, so it hands out nothing: still otherwise, once more.
  next_frame();
  EXPECT_EQ(fw.why, "it told outside otherwise");
  EXPECT_EQ(fw.after_layout.current, std::vector<int32_t>{});
  next_frame();
  EXPECT_EQ(fw.why, "it told outside otherwise");
  EXPECT_TRUE(fw.after_layout.told_same);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  // The keys in order, the placements first.
  note_after_layout_keys(std::vector<int32_t>{1, 2}, std::vector<int32_t>{3});
  note_after_layout_keys(std::vector<int32_t>{1}, std::vector<int32_t>{2, 3});
  EXPECT_TRUE(fw.after_layout.told_same);
  note_after_layout_keys(std::vector<int32_t>{2, 1}, std::vector<int32_t>{3});
  EXPECT_FALSE(fw.after_layout.told_same);
}

// A closure noted while a frame runs runs once as that frame ends, seeing its frame count; one
// noted between frames is kept by nothing.
TEST_F(Kinds, AFrameClosureRunsOnceAsItsFrameEnds) {
  host->run_frame();
  int32_t outside = 0;
  note_frame_closure([&] { ++outside; });
  note_closure = true;
  version.set(1);
  next_frame();
  note_closure = false;
  EXPECT_EQ(stamped, window_tree().frame_count);
  const int32_t first = stamped;
  next_frame();
  next_frame();
  EXPECT_EQ(stamped, first);
  EXPECT_EQ(outside, 0);
}

// The record a whole frame hands its parts: which input it answers and whether alone.
TEST(FrameRecordInputs, AWholeFrameTellsItsPartsWhichInputItAnswers) {
  struct Case {
    const char* name;
    InputMemory before;
    int32_t epoch, focused;
    int64_t host_said;
    int32_t kind;
    bool reason;
    int32_t rebuild, inputs_changed, input_kind, input_only, carried_after;
  } cases[] = {
      {"a key", {3, 7, 1, -1}, 4, 7, 1, 2, false, 1, 1, 2, 0, -1},
      {"the focus alone moved", {3, 7, 1, -1}, 3, 8, 1, 2, false, 1, 1, 2, 1, 2},
      {"nothing new after input of one kind", {3, 7, 1, 2}, 3, 7, 1, -1, true, 1, 0, 2, 1, -1},
      {"the host said something", {3, 7, 1, 2}, 3, 8, 2, 2, false, 1, 1, -1, 0, -1},
      {"a layout reason alone", {3, 7, 1, -1}, 3, 7, 1, -1, false, 0, 0, -1, 0, -1},
  };
  for (const Case& c : cases) {
    InputMemory m = c.before;
    FrameRecord r;
    r.build_whole = 1;
    const FrameInputs in = take_frame_inputs(m, c.epoch, c.focused, c.host_said);
    write_frame_record(r, m, in, c.kind, c.reason);
    EXPECT_EQ(r.rebuild, c.rebuild) << c.name;
    EXPECT_EQ(r.inputs_changed, c.inputs_changed) << c.name;
    EXPECT_EQ(r.input_kind, c.input_kind) << c.name;
    EXPECT_EQ(r.input_only, c.input_only) << c.name;
    EXPECT_EQ(r.build_whole, 0) << c.name;
    EXPECT_EQ(m.carried_kind, c.carried_after) << c.name;
    EXPECT_EQ(m.epoch, c.epoch) << c.name;
    EXPECT_EQ(m.focused, c.focused) << c.name;
    EXPECT_EQ(m.host_said, c.host_said) << c.name;
  }
}

TEST_F(Kinds, TheContrastAuditGetsAWholeFrameThatAnswersNoInputAlone) {
  host->run_frame();
  next_frame();
  next_frame();
  ASSERT_TRUE(frame_watch().idle_last);
  lint_contrast();
  next_frame();
  EXPECT_EQ(frame_watch().why, "what it read changed");
  EXPECT_EQ(frame_record().inputs_changed, 1);
  EXPECT_EQ(frame_record().input_only, 0);
}

TEST(FrameReasonWords, APartOrAClockReaderIsNamedAsItWasMade) {
  frame_watch_reset();
  KeptPartNames& names = kept_part_names();
  names = KeptPartNames{};
  names.parts[{4, -1}] = {"", "app/cards.cpp:12:3"};
  names.parts[{5, -1}] = {"side bar", std::nullopt};
  names.parts[{6, -1}] = {"", std::nullopt};
  names.lists[9] = {"clips", "app/library.cpp:40:5"};
  names.lists[10] = {"plain", std::nullopt};
  struct Case {
    std::pair<int32_t, int32_t> part;
    std::string words;
  } cases[] = {
      {{4, -1}, "the part kept at app/cards.cpp:12:3"},
      {{5, -1}, "the island \"side bar\""},
      {{6, -1}, ""},
      {{7, -1}, ""},
      {{9, 3}, "a row of list \"clips\" made at app/library.cpp:40:5"},
      {{10, 0}, "a row of list \"plain\""},
      {{11, 0}, ""},
  };
  WindowTree& w = window_tree();
  for (const Case& c : cases) {
    frame_record().changed_part = c.part;
    EXPECT_EQ(explain_kept_part(w), c.words) << c.part.first;
  }
  frame_record().changed_part = {9, 3};
  frame_record().part_write_label = "app/library.cpp:88:9";
  EXPECT_EQ(part_read_reason(w, "app/clock.cpp:5:1"),
            "what a part or a list's row read changed, a row of list \"clips\" made at "
            "app/library.cpp:40:5, set at app/library.cpp:88:9, the clock read in it at "
            "app/clock.cpp:5:1");
  frame_record() = FrameRecord{};
  // A motion with a label names the motion and becomes the frame's motion text.
  EXPECT_EQ(describe_clock_reader("app/a.cpp:1:1", std::nullopt), "app/a.cpp:1:1");
  EXPECT_EQ(frame_watch().motion_text, "");
  EXPECT_EQ(describe_clock_reader("app/a.cpp:1:1", std::string()), "app/a.cpp:1:1");
  EXPECT_EQ(describe_clock_reader("app/a.cpp:1:1", std::string("fade")), "a motion of fade");
  EXPECT_EQ(frame_watch().motion_text, "a motion of fade");
  frame_watch().motion_text.clear();
  EXPECT_EQ(describe_clock_reader("a motion of fade", std::string("fade")), "a motion of fade");
  EXPECT_EQ(frame_watch().motion_text, "");
  names = KeptPartNames{};
}

TEST(GpuCounters, EachTimeCountsInTheBandsItReaches) {
  frame_watch_reset();
  take_gpu_counters();
  struct Case {
    double ms;
    std::array<int32_t, 5> counts;
  } cases[] = {
      {24, {1, 1, 1, 1, 0}},
      {16.666666666666668, {1, 1, 0, 0, 0}},
      {8.333333333333334, {1, 0, 0, 0, 0}},
      {23.9, {1, 1, 1, 0, 0}},
      {-1, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    count_gpu_frame(c.ms, 0);
    GpuCounters g = take_gpu_counters();
    EXPECT_EQ(g.counts, c.counts) << c.ms;
    EXPECT_EQ(g.largest, c.ms < 0 ? 0 : c.ms) << c.ms;
  }
  // Glass captures count what the host added since it was last seen; the largest time stays.
  count_gpu_frame(5, 3);
  count_gpu_frame(30, 3);
  count_gpu_frame(7, 5);
  GpuCounters g = take_gpu_counters();
  EXPECT_EQ(g.counts, (std::array<int32_t, 5>{3, 1, 1, 1, 5}));
  EXPECT_EQ(g.largest, 30);
  EXPECT_EQ(take_gpu_counters().counts, (std::array<int32_t, 5>{}));
}

TEST(MarkFrames, AShownMarkAsksForTheNextWhole100Ms) {
  EXPECT_EQ(next_mark_frame(1234.5), 1300);
  EXPECT_EQ(next_mark_frame(1300), 1400);
  EXPECT_EQ(next_mark_frame(0), 100);
}

}  // namespace
}  // namespace ulra
