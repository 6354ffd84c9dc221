// The frame step and the run of the application object: what the next frame is asked as,
// frame pacing, run-soon work, closes the host reports, and the damage an unchanged frame
// sends.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame_watch/frame_watch.h"
#include "hostapi/host_text.h"
#include "paint/clip_stack.h"
#include "paint/draw_hash.h"
#include "paint/instances.h"
#include "runtime/event_scope.h"
#include "runtime/hostcall.h"
#include "runtime/input.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using FrameStepTest = Runtime;

TEST_F(FrameStepTest, RunRegistersTheCallbacksAndReadsBenchThreeAsOff) {
  struct Case {
    int32_t host_value, mode;
  } cases[] = {{0, 0}, {1, 1}, {3, 0}};
  for (const Case& c : cases) {
    runtime_reset();
    host->slots.bench_mode.value = c.host_value;
    start();
    EXPECT_TRUE(host->ran);
    EXPECT_EQ(host->run_title, u"Glintrove");
    EXPECT_EQ(bench_state.mode, c.mode) << c.host_value;
    EXPECT_EQ(bench_state.raw, c.host_value);
  }
  // Back, key filter, app state and completions are registered before the loop runs.
  std::vector<std::string> order;
  for (const testing::HostCall& call : host->log)
    if (call.name.rfind("set_", 0) == 0 || call.name == "run") order.push_back(call.name);
  std::vector<std::string> want = {"set_back_handler", "set_key_filter", "set_app_state_handler",
                                   "set_completion_handler", "run"};
  ASSERT_GE(order.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(order.end() - 5, order.end()), want);
  EXPECT_FALSE(host->offer_key(1065, 0));  // no app key hook: the filter takes nothing
}

TEST_F(FrameStepTest, TheRootIsTheScopeRootUnlessWrapRootIsZeroAndTheDriverEnvIsRead) {
  host->slots.env.fn = [](const String& name) {
    return name == u"ULRA_SHOT_DIR" ? String(u"/tmp/shots") : String();
  };
  for (int32_t wrap : {-1, 1, 0}) {
    runtime_reset();
    reset_ui_state();
    bool built = false;
    run_app(
        u"Glintrove", {}, [&](View) { built = true; }, {}, wrap);
    ASSERT_TRUE(current_view_tree);
    EXPECT_TRUE(built);
    EXPECT_EQ(current_view_tree->scope_count, wrap != 0 ? 1 : 0) << wrap;
  }
  EXPECT_EQ(drive_env_record().shot_dir, u"/tmp/shots");
  EXPECT_EQ(drive_env_record().drive, u"");
}

// What a frame asks for after it: nothing, an immediate frame, or a wake-up.
struct Asked {
  int frames, here, wakes;
  std::vector<double> wake_args;
};
Asked asked_by_next_frame(Runtime& t) {
  t.host->clear_log();
  t.host->frame_requests = t.host->frame_requests_here = 0;
  t.host->wake_requests.clear();
  t.next_frame();
  return Asked{t.host->frame_requests, t.host->frame_requests_here,
               static_cast<int>(t.host->wake_requests.size()), t.host->wake_requests};
}

TEST_F(FrameStepTest, AnIdleFrameAsksForNothing) {
  start();
  host->run_frame();
  next_frame();
  Asked a = asked_by_next_frame(*this);
  EXPECT_EQ(a.frames, 0);
  EXPECT_EQ(a.here, 0);
  EXPECT_EQ(a.wakes, 0);
  EXPECT_TRUE(host->paced_requests.empty());
}

// Each frame is one step of the text engine's clock, and an atlas that asked to be flushed
// is flushed at the next frame.
TEST_F(FrameStepTest, EachFrameAdvancesTheTextEnginesClockOnce) {
  start();
  host->run_frame();
  const int32_t stamp = text_engine().frame_stamp;
  next_frame();
  next_frame();
  EXPECT_EQ(text_engine().frame_stamp, stamp + 2);
  text_engine().atlas_filled = true;
  next_frame();
  EXPECT_FALSE(text_engine().atlas_filled);
  EXPECT_EQ(text_engine().last_reset_frame, stamp + 3);
}

// A frame whose glyphs filled the atlas asks for the next, which starts the atlas over; a fill
// in the frame right after that holds the atlas until a frame passes that fits.
TEST_F(FrameStepTest, AFilledAtlasAsksForTheFrameThatStartsItOverOnlyOnce) {
  bool fill = false;
  start();
  // As the paint would when a glyph finds no room, in every kind of frame.
  frame_step_hooks().after_present = [&, before = frame_step_hooks().after_present](WindowTree& w) {
    if (before) before(w);
    if (fill) text_engine().atlas_filled = true;
  };
  host->run_frame();
  next_frame();
  struct Step {
    bool fills, starts_over, asks;
    const char* logged;  // the atlas line the frame logs, if any
  } steps[] = {
      {true, false, true, ""},                // filled: the next frame is asked for
      {true, true, false, "restart filled"},  // started over, and filled again at once
      {true, false, false, "held"},           // held: not started over, nothing asked
      {true, false, false, ""},               // still held: said once
      {false, false, false, ""},              // fits: the hold ends
      {false, false, false, ""},
      {true, false, true, ""},
  };
  int i = 0;
  for (const Step& s : steps) {
    fill = s.fills;
    const int32_t flushed = text_engine().last_reset_frame;
    host->lines.clear();
    const Asked a = asked_by_next_frame(*this);
    EXPECT_EQ(text_engine().last_reset_frame != flushed, s.starts_over) << "frame " << i;
    EXPECT_EQ(a.frames + a.here > 0, s.asks) << "frame " << i;
    std::string atlas;
    for (const std::string& line : host->lines)
      if (line.rfind("ATLAS ", 0) == 0) atlas += line.substr(6, line.find(" frame=") - 6);
    EXPECT_EQ(atlas, s.logged) << "frame " << i;
    ++i;
  }
}

TEST_F(FrameStepTest, DiscreteInputAsksForOneMoreFrameAndAMoveDoesNot) {
  start();
  host->run_frame();
  next_frame();
  host->key(1065, 0);
  EXPECT_GE(asked_by_next_frame(*this).frames, 1);
  EXPECT_EQ(asked_by_next_frame(*this).frames, 0);
  host->pointer(1, 10, 10);
  EXPECT_EQ(asked_by_next_frame(*this).frames, 0);
}

TEST_F(FrameStepTest, ListMotionAndMovedViewsAskForTheNextFrame) {
  bool animating = true;
  window_host_hooks().after_build = [&](WindowTree&) { note_list_relayout(animating); };
  start();
  host->frame_requests_here = 0;
  host->run_frame();
  EXPECT_EQ(host->frame_requests_here, 1);
  animating = false;
  next_frame();
  Asked idle = asked_by_next_frame(*this);
  EXPECT_EQ(idle.here + idle.frames, 0);
  request_frame_for_views();
  EXPECT_GE(asked_by_next_frame(*this).frames, 1);
}

TEST_F(FrameStepTest, BenchModeAsksForEveryFrame) {
  host->slots.bench_mode.value = 1;
  start();
  for (int i = 0; i < 3; ++i) EXPECT_GE(asked_by_next_frame(*this).frames, 1);
}

TEST_F(FrameStepTest, ATimerAsksForAWakeOfAtLeastOneMillisecond) {
  struct Case {
    double due_after;
  } cases[] = {{0.4}, {-5}};
  for (const Case& c : cases) {
    SetUp();
    window_host_hooks().after_build = [this, c](WindowTree&) {
      want_frame_at(host->clock_ms + c.due_after, true, "timer");
    };
    start();
    host->run_frame();
    Asked a = asked_by_next_frame(*this);
    // A due time already past still waits a millisecond rather than spinning.
    ASSERT_EQ(a.wakes, 1) << c.due_after;
    EXPECT_EQ(a.wake_args[0], 1.0);
    EXPECT_EQ(a.frames + a.here, 0);
    TearDown();
  }
}

TEST_F(FrameStepTest, PacingStepsDownOneRateAtATimeAndUpAtOnce) {
  std::pair<double, double> moved{2, 0};  // 2 px per 50 ms: 20 px/s
  change_measures_hook() = [&] { return std::optional(moved); };
  struct Step {
    double now, move, rate;
  } steps[] = {
      {0, 2, 0},    {50, 2, 60},  {100, 2, 40}, {150, 2, 30},
      {200, 2, 20}, {250, 2, 20}, {300, 10, 0},  // 100 px/s: faster than every paced rate
      {350, 2, 60}, {500, 2, 0},  // more than 100 ms since the last: the pace starts again
  };
  for (const Step& s : steps) {
    moved.first = s.move;
    EXPECT_EQ(pace_frame(s.now), s.rate) << s.now;
  }
  frame_step.full_rate = true;
  EXPECT_EQ(pace_frame(550), 0);
  EXPECT_EQ(frame_pace.index, -1);
}

TEST_F(FrameStepTest, ASlowAnimationIsPacedThroughTheHost) {
  std::pair<double, double> moved{2, 0};
  change_measures_hook() = [&] { return std::optional(moved); };
  frame_step_hooks().run_tickers = [](WindowTree&) { return true; };
  start();
  host->run_frame();
  for (int i = 0; i < 5; ++i) {
    host->advance(34);  // 50 ms between frames with the fixture's 16
    next_frame();
  }
  // The first frame runs at full rate; each later one steps down a rate, and stays at the last.
  EXPECT_EQ(host->paced_requests, (std::vector<double>{60, 40, 30, 20, 20}));
}

TEST_F(FrameStepTest, RunSoonWaitsForTheEndOfTheFrameAndRunsAtOnceBetweenEvents) {
  std::vector<std::string> order;
  host->slots.draw_frame.fn = [&](std::span<const double>, int32_t, double, double, double) {
    order.push_back("draw");
  };
  start([&](WindowTree&) {
    if (order.empty())
      run_soon([&] {
        order.push_back("soon");
        run_soon([&] { order.push_back("queued by soon"); });
      });
  });
  host->run_frame();
  EXPECT_EQ(order, (std::vector<std::string>{"draw", "soon", "queued by soon"}));
  bool ran = false;
  run_soon([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(FrameStepTest, AHostCloseWaitsForTheFrameAndSparesAReopenedWindow) {
  std::vector<int32_t> closed;
  bool closed_in_frame = false;
  window_close_hooks().closed_by_host = [&](int32_t id) {
    closed.push_back(id);
    closed_in_frame = closed_in_frame || in_frame || frame_building;
  };
  start();
  note_window_opened(4);
  note_window_opened(5);
  host->inside_next_frame([&] {
    host->complete(17, 4, 0);
    EXPECT_TRUE(closed.empty());  // never under the frame that is running
  });
  host->run_frame();
  EXPECT_EQ(closed, (std::vector<int32_t>{4}));
  EXPECT_FALSE(closed_in_frame);
  // A close reported inside an event, for a window that reopens before the event ends.
  closed.clear();
  log_event("host", false, [&] {
    host->complete(17, 5, 0);
    note_window_opened(5);
  });
  EXPECT_TRUE(closed.empty());
  // Between frames and events it runs at once.
  host->complete(17, 5, 0);
  EXPECT_EQ(closed, (std::vector<int32_t>{5}));
}

TEST_F(FrameStepTest, AnUnchangedFrameSendsOneEmptyDamage) {
  start();
  host->run_frame();
  EXPECT_EQ(host->last_args("add_damage"), "0, 0, -1, -1");
  EXPECT_EQ(frame_step.damage_share, 1);
  host->clear_log();
  next_frame();
  EXPECT_EQ(host->calls("add_damage"), 1);
  EXPECT_EQ(host->last_args("add_damage"), "0, 0, 0, 0");
  EXPECT_EQ(host->calls("draw_frame"), 1);
  // A new size damages the whole window.
  host->clear_log();
  host->advance(16);
  host->run_frame(640, 480, 1);
  EXPECT_EQ(host->last_args("add_damage"), "0, 0, -1, -1");
}

TEST_F(FrameStepTest, EachFrameWritesItsDrawHashWhileDrawLinesAreWanted) {
  std::vector<String> lines;
  uint32_t colour = 0x202428FFu;
  start();
  window_host_hooks().paint_pass = [&](WindowTree& w, int32_t) {
    push_clip(0, 0, 800, 600);
    push_box(w.instances, 10, 10, 90, 50, 4, colour, 0, 0, 1);
    pop_clip();
  };
  host->run_frame();  // before the capture: no line
  reset_draw_hash_counter();
  draw_log_capture(&lines);
  next_frame();
  next_frame();
  colour = 0x3060F0FFu;
  host->advance(16);
  host->run_frame(640, 480, 1);
  draw_log_capture(nullptr);
  std::erase_if(lines, [](const String& l) { return l.rfind(u"DRAWHASH ", 0) != 0; });
  ASSERT_EQ(lines.size(), 3u);
  // "DRAWHASH" number, time, width, height, scale, hash, bench flag.
  auto fields = [](const String& line) {
    std::vector<std::string> out;
    std::string s = host_text::to_utf8(line), f;
    for (char c : s + " ") {
      if (c != ' ') {
        f += c;
      } else if (!f.empty()) {
        out.push_back(f);
        f.clear();
      }
    }
    return out;
  };
  std::vector<std::string> a = fields(lines[0]), b = fields(lines[1]), c = fields(lines[2]);
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0], "DRAWHASH");
  EXPECT_EQ(a[1], "1");
  EXPECT_EQ(c[1], "3");
  EXPECT_EQ(c[3], "640");
  EXPECT_EQ(a[6], b[6]);  // the same instances
  EXPECT_NE(b[6], c[6]);  // another colour
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

using Routing = Runtime;

TEST_F(Routing, EachKindOfInputReachesItsRoute) {
  std::vector<std::string> got;
  auto text = [](std::initializer_list<double> v) {
    std::string s;
    for (double d : v) s += (s.empty() ? "" : " ") + std::to_string(static_cast<int>(d));
    return s;
  };
  InputRoutes& r = input_routes();
  r.touch = [&](int32_t k, int32_t id, double x, double y) {
    got.push_back("touch " + text({double(k), double(id), x, y}));
  };
  r.pointer = [&](int32_t k, double x, double y, int32_t id, int32_t mods, double) {
    got.push_back("pointer " + text({double(k), x, y, double(id), double(mods)}));
  };
  r.extra_button = [&](int32_t k, double, double, int32_t id) {
    return id == 3 && (k == 0 || k == 2);  // button 3 presses stop at the input log
  };
  r.wheel = [&](double x, double y, double dx, double dy, int32_t) {
    got.push_back("wheel " + text({x, y, dx, dy}));
    return true;
  };
  r.wheel_back = [&](int32_t phase, double x, double, double) {
    got.push_back("back " + text({double(phase), x}));
  };
  host->modifiers = 2;
  start();
  host->run_frame(400, 300, 1);
  host->pointer(12, 5, 6, 9);   // a touch: kind 2 of the touch entry
  host->pointer(0, 10, 20, 1);  // a press carries the host's modifiers
  host->pointer(1, 11, 21, 1);  // a move does not
  host->pointer(0, 10, 20, 3);
  host->wheel(1, 2, 33, -66, 0);
  host->back(0, 30, 0, 1);  // from the right edge of a 400-wide window
  EXPECT_EQ(got,
            (std::vector<std::string>{"touch 2 9 5 6", "pointer 0 10 20 1 2", "pointer 1 11 21 1 0",
                                      "wheel 1 2 33 -66", "back 0 370"}));
  EXPECT_EQ(host->last_args("wheel_used"), "true");
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

using DrivePointer = Runtime;

// A scripted drive places the pointer itself. The real pointer that the window's late map
// finds resting over it (its crossing's move, a leave) must not move the script's hover away;
// a real press still lands, and after one the real pointer moves again. Without a drive, or
// once it ended, every real move reaches the window.
TEST_F(DrivePointer, TheRealPointerCrossingTheWindowLeavesTheScriptsHoverWhereItWas) {
  std::vector<std::string> got;
  input_routes().pointer = [&](int32_t k, double x, double y, int32_t, int32_t, double) {
    got.push_back(std::to_string(k) + "@" + std::to_string(static_cast<int>(x)) + "," +
                  std::to_string(static_cast<int>(y)));
  };
  bool drive_runs = true;
  drive_keeps_front() = [&] { return drive_runs; };
  start();
  host->run_frame(400, 300, 1);
  auto scripted = [&](int32_t kind, double x, double y) {
    drive_stepping = true;
    on_pointer(kind, x, y, 0);
    drive_stepping = false;
  };
  host->pointer(1, 5, 5, 0);  // before the script placed it, the real pointer moves it
  scripted(1, 200, 100);      // the script's hover
  host->pointer(1, 360, 225, 0);
  host->pointer(7, -1, -1, 0);
  ASSERT_TRUE(pointer_position);
  EXPECT_EQ(*pointer_position, std::make_pair(200.0, 100.0));
  host->pointer(0, 50, 60, 1);  // a real press takes the pointer back
  host->pointer(1, 52, 61, 0);
  drive_runs = false;
  scripted(1, 90, 90);
  host->pointer(1, 91, 92, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"1@5,5", "1@200,100", "0@50,60", "1@52,61", "1@90,90",
                                           "1@91,92"}));
  drive_keeps_front() = nullptr;
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A view tree's timer inside the application's frames, ticking each second as a title's age
// does: the frame whose preparation runs it lays out what it changed; the frame step asks
// for no frame again, and the next frame is not a whole one.
struct TimerFrames : Runtime {
  Signal<double> wide{200};
  View root;

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    make_view_tree([this](View r) {
      r.child([this](View v) {
        set_ground(v, 0xff0000ffu);
        set_width(v, Live<std::optional<double>>([this] { return std::optional(wide.get()); }));
        set_height(v, std::optional<double>(40));
      });
    });
    root = current_view_tree->root_view();
    for (int i = 0; i < 4; ++i) next_frame();
  }
  void TearDown() override {
    current_view_tree.reset();
    Runtime::TearDown();
  }
  static bool whole() { return !frame_watch().idle_last && !frame_watch().paint_last; }
};

// The window made the tree with a pointer hook: a node whose pointer reading changed between
// frames gets the window a frame that draws its new look.
TEST_F(TimerFrames, APointerReadingThatChangedBetweenFramesAsksTheWindowForAFrame) {
  ASSERT_TRUE(current_view_tree->pointer_hook);
  window_tree().frame_wanted = false;
  current_view_tree->pointer_hook(root.id());
  EXPECT_TRUE(window_tree().frame_wanted);
}

TEST_F(TimerFrames, EachTickThatChangesALayoutCostsOneWholeFrameAndAsksForNoSecond) {
  struct Case {
    double step;  // what each tick adds to the width
    int whole;    // whole frames per tick
  } cases[] = {{10, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ASSERT_FALSE(whole()) << frame_watch().why;
    int ticks = 0;
    std::function<void()> tick = [&] {
      ++ticks;
      wide.set(wide.untracked() + c.step);
      if (ticks < 3) (void)root.at(root.tree_now() + 1000, tick, 1, "age");
    };
    (void)root.at(root.tree_now() + 1000, tick, 1, "age");
    for (int n = 1; n <= 3; ++n) {
      int whole_frames = 0;
      bool again = false;
      std::string why;
      // Frames until the tick ran, then the frame after it.
      for (int i = 0; i < 100 && ticks < n; ++i) {
        next_frame();
        if (whole()) {
          ++whole_frames;
          why += " [" + frame_watch().why + "]";
        }
        if (ticks == n) again = frame_step.frame_again;
      }
      ASSERT_EQ(ticks, n);
      next_frame();
      if (whole()) {
        ++whole_frames;
        why += " [then " + frame_watch().why + "]";
      }
      EXPECT_EQ(whole_frames, c.whole) << "tick " << n << why;
      EXPECT_FALSE(again) << "tick " << n;
    }
    next_frame();
  }
}

}  // namespace
}  // namespace ulra
