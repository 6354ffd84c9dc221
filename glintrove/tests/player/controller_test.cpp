// The player's controller: frame steps across segment ends, the flush request at the live end,
// pausing at the selection's out point, the play-state sequence and the playhead coming back
// into view after three seconds.
#include "rovel/model/controller.h"
#include "hostapi/host.h"
#include "player/player_fixture.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/data_folder.h"

#include <unistd.h>
#include <cstdlib>

namespace rovel {
namespace {

using testing::FakeStream;
using testing::ManualClock;
using testing::set_buffer;
using testing::sound_track;
using testing::video_track;

// The model state set here is process-wide, so SetUp puts it to known values before each test and
// TearDown detaches what points into the fixture.
struct Controller : ::testing::Test {
  ManualClock clock;
  NativePlayer player;
  // Not owned: it points into the stream handed to the player and stays null until make_stream
  // runs.
  FakeStream* stream = nullptr;
  std::string root;

  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/rovel-controller-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    clock.install();
    fold_gaps().set(false);
    set_player_hooks({});
    // Two touching segments of 1000 ms. Each reads as the same 30 pictures of 33.3 ms, so the last
    // picture of the first starts at 966.7.
    set_buffer({{0, 1000}, {1000, 2000}});
    wire_main_player(player);
    player.read_tracks = [](const std::string&) {
      return std::vector<native::Mp4Track>{video_track(30, 100.0 / 3, 30)};
    };
    player.read_range = [](const std::string&, double, std::int32_t n) { return Bytes(n, 0); };
    player.prefetch = [](const std::string&) {};
    player.make_stream = [this](StreamReports) {
      auto s = std::make_unique<FakeStream>();
      stream = s.get();
      return s;
    };
    set_main_player(&player);
    playing().set(0);
    main_play_state().set(PlayState{});
    play_anchor().set(PlayAnchor{0, clock.now, 1, 0});
    clip_mode().set(false);
    follow_live().set(false);
  }
  void TearDown() override {
    // The global pointer refers to a member of this fixture, so it is cleared before the player is
    // destroyed.
    set_main_player(nullptr);
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
    clock.uninstall();
    std::system(("rm -rf '" + root + "'").c_str());
    ::unsetenv("ROVEL_ROOT");
  }
  // The anchor is a paused one, so the playhead stays at t however far the clock moves.
  void playhead_at(double t) { play_anchor().set(PlayAnchor{t, clock.now, 1, 0}); }
};

TEST_F(Controller, FrameStepsCrossSegmentEnds) {
  double last_of_first = 29 * 100.0 / 3;
  struct Case {
    double from;
    std::int32_t delta;
    double to;
  } cases[] = {
      {last_of_first, 1, 1000},
      {1000, -1, last_of_first},
      {500, 1, 16 * 100.0 / 3},
      {0, -1, 0},  // nothing before the first picture
  };
  for (const auto& c : cases) {
    playhead_at(c.from);
    frame_stepped().set(false);
    step_frame(c.delta);
    EXPECT_NEAR(playhead_ms(), c.to, 1e-9) << c.from << " " << c.delta;
    // Only the case starting at 0 has nowhere to go, so it alone must leave the flag unset.
    EXPECT_EQ(frame_stepped().untracked(), c.from != 0) << c.from;
  }
}

TEST_F(Controller, FrameForwardAtTheLiveEndAsksForAFlushAtMostEveryTwoSeconds) {
  std::string flag = root + "/flush.request";
  playhead_at(1990);
  // Puts the last request far enough back that the first step may ask at once.
  last_flush_request_at() = 0;
  step_frame(1);
  EXPECT_EQ(::access(flag.c_str(), F_OK), 0);
  ::unlink(flag.c_str());
  // Same place and same clock time as the first step, so only the two-second limit can hold the
  // request back.
  playhead_at(1990);
  step_frame(1);
  EXPECT_NE(::access(flag.c_str(), F_OK), 0);
  // Ages the last request by 2001 ms without moving the clock. The file was just seen to be
  // absent, so finding it below proves a new request.
  last_flush_request_at() -= 2001;
  step_frame(1);
  EXPECT_EQ(::access(flag.c_str(), F_OK), 0);
}

TEST_F(Controller, PlayingPastTheOutPointPausesThereAndSeeksToIt) {
  clip_mode().set(true);
  clip_in().set(200);
  clip_out().set(700);
  playing().set(1);
  // 650 lies inside 200 to 700 and changes nothing; 700 itself already counts as reaching the out
  // point.
  EXPECT_FALSE(on_player_position(650));
  EXPECT_TRUE(on_player_position(700));
  EXPECT_EQ(playing().untracked(), 0);
  EXPECT_EQ(play_anchor().untracked().playing, 0);
  EXPECT_EQ(play_anchor().untracked().position, 700);
  // Playing was set directly, not through set_main_playing, so the sequence was still 0 and the
  // pause is its first step.
  EXPECT_TRUE(main_play_state().untracked().sequence == 1 &&
              !main_play_state().untracked().playing);
}

TEST_F(Controller, PausingTwiceBumpsThePlayStateOnce) {
  set_main_playing(true);
  EXPECT_EQ(main_play_state().untracked(), (PlayState{1, true}));
  set_main_playing(false);
  set_main_playing(false);
  // Play makes the sequence 1 and the first pause 2; the repeated pause leaves it there.
  EXPECT_EQ(main_play_state().untracked(), (PlayState{2, false}));
}

TEST_F(Controller, ThePlayheadComesBackToATenthOfTheViewAfterThreeSeconds) {
  set_buffer({{0, 3600000}});
  zoom_span().set(60000);
  view_offset().set(0);
  playing().set(1);
  play_anchor().set(PlayAnchor{500000, clock.now, 1, 1});
  view_touched_at() = clock.now;
  // Exactly 3000 ms after the touch the view still holds; one more millisecond releases it.
  clock.advance(3000);
  follow_playhead();
  EXPECT_EQ(view_offset().untracked(), 0);
  clock.advance(1);
  follow_playhead();
  // A tenth of the 60000 ms span is 6000, so with the playhead at 503001 the view starts at
  // 497001.
  EXPECT_DOUBLE_EQ(view_offset().untracked(), playhead_ms() - 6000);
  playing().set(0);
}

// While the overview bar is dragged the view is the user's, even when a filter is installed
// after the overview's hook.
TEST_F(Controller, ThePlayheadIsNotFollowedWhileTheOverviewIsDragged) {
  bool dragging = true;
  // The hook holds a reference to a local, so it has to be removed before the test returns.
  set_player_overview_hook([&dragging] { return dragging; });
  set_player_app_hooks(PlayerAppHooks{[](double) { return false; }, {}});
  set_buffer({{0, 3600000}});
  zoom_span().set(60000);
  view_offset().set(0);
  playing().set(1);
  play_anchor().set(PlayAnchor{500000, clock.now, 1, 1});
  // The touch is already older than three seconds, so only the drag can keep the view still.
  view_touched_at() = clock.now - 4000;
  follow_playhead();
  EXPECT_EQ(view_offset().untracked(), 0);
  dragging = false;
  follow_playhead();
  EXPECT_DOUBLE_EQ(view_offset().untracked(), playhead_ms() - 6000);
  playing().set(0);
  set_player_app_hooks({});
  set_player_overview_hook({});
}

struct SoundHost : ulra::Host {
  bool sound = true;
  bool sound_mode() override { return sound; }
};

// The main player queues sound only where the host plays it; elsewhere the picture keeps its
// own clock and no stalled sound is retried every second.
TEST_F(Controller, TheMainPlayerSoundsOnlyWhereTheHostPlaysSound) {
  // Replaces the fixture's picture-only reader: with a sound track present, the host's answer
  // alone decides whether sound starts.
  player.read_tracks = [](const std::string&) {
    return std::vector<native::Mp4Track>{video_track(30, 100.0 / 3, 30), sound_track(40)};
  };
  auto host = std::make_shared<SoundHost>();
  ulra::set_host(host);
  for (bool sound : {true, false}) {
    host->sound = sound;
    player.start_sound(100);
    EXPECT_EQ(player.sound.active, sound) << sound;
    // Ends the sound of the first round, so an active flag in the second could only come from its
    // own start.
    player.stop_sound();
  }
  // The host is global too, so a plain one takes its place for the tests that follow.
  ulra::set_host(std::make_shared<ulra::Host>());
}

}  // namespace
}  // namespace rovel
