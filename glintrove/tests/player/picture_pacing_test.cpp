// A playing picture area makes a frame when the stream's next picture is due and none between
// two: the playhead moves with the picture shown, a late picture is shown at once, and the
// next wake comes by the stream's clock, not by the time of the late frame.
#include <gtest/gtest.h>

#include "frame_watch/frame_watch.h"
#include "rovel/model/app_state.h"
#include "rovel/model/native_player.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/views/player_view.h"
#include "ulra/testing/test_host.h"
#include "view/builders.h"
#include "view/number_text.h"
#include "view/tree.h"
#include "window_host/stream_node.h"

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace rovel {
namespace {

NativePlayer* g_player = nullptr;
NativePlayer* the_player() { return g_player; }

struct PacedPicture : ::testing::Test {
  std::shared_ptr<ulra::testing::TestHost> host = ulra::testing::install_test_host();
  std::deque<ulra::String> inbox;
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  NativePlayer player;
  int frames_asked = 0;
  std::vector<double> drawn;  // what the playhead's reader saw, each time it ran

  void SetUp() override {
    host->slots.create_stream.value = 4;
    host->slots.stream_take_message.fn = [this](int32_t) {
      if (inbox.empty()) return ulra::String();
      ulra::String m = inbox.front();
      inbox.pop_front();
      return m;
    };
    segment_list().clear();
    segment_list().push_back(Segment{u"a.mp4", 0, 60000, 1000, 30});
    set_main_view_clock([this] { return root.tree_now(); });
    player.span = [] { return 60000.0; };
    player.anchor = &play_anchor();
    playhead_glide().set(PlayheadGlide{0, -1e9});  // no glide left by an earlier test
    g_player = &player;
    player.stream().push_sound(Bytes(kSoundBlockBytes, 0));  // makes the host stream
    tree.advance_clock(1000);
    play_anchor().set(PlayAnchor{0, 1000, 1, 1});
    root.child([&](ulra::View picture) {
      poll_stream_each_frame(picture, std::make_shared<ulra::StreamShown>(), the_player,
                             &shown_picture_clock());
      ulra::set_width(picture, ulra::Live<std::optional<double>>::by([this, picture] {
                        drawn.push_back(playhead_ms_at(picture));
                        return std::optional<double>(10);
                      }));
    });
    tree.set_frame_request([this] { ++frames_asked; });
    tree.frame(1000);
  }
  void TearDown() override {
    playhead_column() = nullptr;
    g_player = nullptr;
    set_main_view_clock(nullptr);
    segment_list().clear();
  }
  // What a window frame does first: the stream's news is polled.
  void frame_at(double t) {
    tree.advance_clock(t);
    for (const auto& step : ulra::frame_watch_steps().before_tree) step();
    tree.frame(t);
  }
  std::optional<double> presented() {
    return dynamic_cast<HostStream&>(player.stream()).presented();
  }
};

TEST_F(PacedPicture, AFrameIsAskedWhenAPictureIsDueAndNoneBetween) {
  inbox = {u"f0", u"f33333", u"f66666"};
  frame_at(1000);
  EXPECT_EQ(presented(), 0);
  EXPECT_FALSE(tree.animating_at(1000)) << "the playhead must not follow the clock between";
  ASSERT_TRUE(tree.next_due_time().has_value());
  EXPECT_NEAR(*tree.next_due_time(), 1033.333, 0.01);

  frames_asked = 0;
  drawn.clear();
  tree.advance_clock(1030);
  EXPECT_EQ(frames_asked, 0) << "no new picture, no frame";
  EXPECT_EQ(presented(), 0);

  tree.advance_clock(1040);
  EXPECT_EQ(presented(), 33333);
  EXPECT_GE(frames_asked, 1);
  tree.frame(1040);
  ASSERT_FALSE(drawn.empty());
  EXPECT_NEAR(drawn.back(), 33.333, 0.01) << "the playhead shows the picture's time";
  EXPECT_NEAR(*tree.next_due_time(), 1066.667, 0.01);
}

TEST_F(PacedPicture, ALatePictureIsShownAtOnceAndTheNextComesByTheClock) {
  inbox = {u"f0"};
  frame_at(1000);
  // The decoder falls behind: nothing comes until well after 100 ms was due.
  tree.advance_clock(1120);
  inbox = {u"f100000", u"f133333", u"f166666"};
  frame_at(1140);
  EXPECT_EQ(presented(), 133333) << "the newest picture whose time passed";
  ASSERT_TRUE(tree.next_due_time().has_value());
  EXPECT_NEAR(*tree.next_due_time(), 1166.667, 0.01) << "not 33 ms after the late frame";
  tree.advance_clock(1167);
  EXPECT_EQ(presented(), 166666);
}

// Behind the clock, the playhead stays with the picture shown: at its time, not at the time
// the clock reached, whatever the speed.
TEST_F(PacedPicture, APicturesPlayheadIsItsOwnTimeWhenItComesLateAtEverySpeed) {
  auto f = [](double ms) { return u"f" + ulra::number_text(std::round(ms * 1000)); };
  double now = 1000, base = 0;
  for (double rate : {0.5, 1.0, 2.0, 8.0}) {
    SCOPED_TRACE(rate);
    now += 1000;
    base += 5000;
    play_anchor().set(PlayAnchor{base, now, rate, 1});
    inbox = {f(base)};
    frame_at(now);
    // The decoder falls behind: its next pictures come once the clock stands at 160 ms.
    const double late = now + 160 / rate;
    inbox = {f(base + 100), f(base + 133.333), f(base + 166.666)};
    frame_at(late);
    EXPECT_EQ(presented(), std::round((base + 133.333) * 1000));
    ASSERT_FALSE(drawn.empty());
    EXPECT_NEAR(drawn.back(), base + 133.333, 0.01) << "not the clock's " << base + 160;
  }
}

// Pictures at 60 a second on a timeline of one device pixel each 50 ms: a picture that leaves
// the playhead on its pixel asks for no frame while the host's layer shows the pictures; one
// that moves it a pixel, crosses a whole second, or comes 100 ms after the last move shown asks
// for one, and its frame draws the playhead at that picture's time. Off the layer, each picture
// is painted again.
TEST_F(PacedPicture, APictureThatLeavesThePlayheadOnItsPixelAsksForNoFrame) {
  struct Step {
    double after;  // ms after playing started
    int picture;   // the picture then shown, counted from the first
    bool frame;
  };
  struct Case {
    const char* name;
    double start_ms;  // the playhead when playing starts
    double px_ms;     // a device pixel of the timeline, in ms
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"inside a pixel, then onto the next",
       0,
       50,
       {{17, 1, false}, {34, 2, false}, {51, 3, true}, {67, 4, false}}},
      {"across a whole second", 950, 1e9, {{17, 1, false}, {34, 2, false}, {51, 3, true}}},
      {"long on one pixel",
       0,
       1e9,
       {{17, 1, false}, {84, 5, false}, {101, 6, true}, {117, 7, false}}},
  };
  const double step_ms = 1000.0 / 60;
  auto us = [&](double start, int i) { return std::round((start + i * step_ms) * 1000); };
  double t0 = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t0 += 2000;
    playhead_column() = [px = c.px_ms](double ms) { return std::optional(std::floor(ms / px)); };
    play_anchor().set(PlayAnchor{c.start_ms, t0, 1, 1});
    inbox.clear();
    for (int i = 0; i <= 8; ++i) inbox.push_back(u"f" + ulra::number_text(us(c.start_ms, i)));
    frame_at(t0);
    ASSERT_EQ(presented(), us(c.start_ms, 0));
    inbox = {u"l 1"};  // the host's layer shows the pictures from the next one on
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.after);
      frames_asked = 0;
      drawn.clear();
      const auto repaints = tree.stats.repaints;
      tree.advance_clock(t0 + s.after);
      EXPECT_EQ(tree.stats.repaints, repaints) << "the layer shows the picture, not a frame";
      EXPECT_EQ(presented(), us(c.start_ms, s.picture)) << "the host is told of every picture";
      EXPECT_EQ(frames_asked > 0, s.frame);
      tree.frame(t0 + s.after);
      if (s.frame) {
        ASSERT_FALSE(drawn.empty());
        EXPECT_NEAR(drawn.back(), us(c.start_ms, s.picture) / 1000, 0.01);
      }
    }
    // Off the layer, the picture is painted again with each picture.
    inbox = {u"l 0"};
    const auto repaints = tree.stats.repaints;
    const double next = t0 + c.steps.back().after + 17;
    tree.advance_clock(next);
    EXPECT_GT(tree.stats.repaints, repaints);
    tree.frame(next);
  }
}

TEST_F(PacedPicture, WithNoPictureThePlayheadStillMovesOnAndPausingFollowsTheClockAgain) {
  frame_at(1000);
  std::vector<double> moves;
  for (double t = 1010; t <= 1600; t += 10) {
    tree.advance_clock(t);
    tree.frame(t);
    if (moves.empty() || drawn.back() != moves.back()) moves.push_back(drawn.back());
  }
  // A stalled stream still moves the playhead now and then, not on every frame.
  EXPECT_GE(moves.size(), 3u);
  EXPECT_LE(moves.size(), 4u);
  EXPECT_GE(moves.back(), 400);
  // Paused, nothing paces: the playhead is the anchor's and no wake is left.
  play_anchor().set(PlayAnchor{200, 1600, 1, 0});
  frame_at(1610);
  EXPECT_EQ(drawn.back(), 200);
  EXPECT_FALSE(tree.animating_at(1610));
}

}  // namespace
}  // namespace rovel
