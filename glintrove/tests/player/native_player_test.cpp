// The native player: the presentation-ordered sample index, locating buffer times, seeks
// that land inside the buffer and push no more than the room in flight, coalesced paused
// seeks, scrub steps that show key frames only, and playing across gaps to the end.
#include "player/player_fixture.h"

#include <algorithm>
#include <cmath>

namespace rovel {
namespace {

using testing::PlayerTest;
using testing::video_track;

constexpr double kFrame = 100.0 / 3;  // 30 pictures a second

double frame_us(double segment_start, int i) {
  return std::floor((i * 3000 * 1000.0 / 90000 + segment_start) * 1000 + 0.5);
}

TEST(MediaTrackIndex, ATimeFindsThePictureShownThenWhenPicturesAreReordered) {
  native::Mp4Track t = video_track(0, kFrame, 1);
  t.timescale = 90000;
  // Decode order I P B B P B B, shown 0 3 1 2 6 4 5 (frames of 1/30 s).
  const int shown_at[] = {0, 3, 1, 2, 6, 4, 5};
  for (int i = 0; i < 7; ++i) {
    native::Mp4Sample s;
    s.pts = shown_at[i] * 3000;
    s.sync = i == 0 || i == 4;
    t.samples.push_back(s);
  }
  MediaTrack m = MediaTrack::of(t);
  struct Case {
    double t;
    std::int32_t index;
  } cases[] = {{-1, -1}, {0, 0},   {34, 2},    {70, 3},  {100.5, 1},
               {140, 5}, {199, 6}, {200.5, 4}, {1000, 4}};
  for (const auto& c : cases) EXPECT_EQ(m.sample_at(c.t), c.index) << c.t;
  struct Key {
    std::int32_t index, key;
  } keys[] = {{0, 0}, {3, 0}, {4, 4}, {6, 4}, {100, 4}};
  for (const auto& k : keys) EXPECT_EQ(m.key_frame_before(k.index), k.key) << k.index;
  EXPECT_EQ(MediaTrack::of(native::Mp4Track{}).sample_at(5), -1);
}

TEST_F(PlayerTest, LocatingAGapGivesTheNextStartAndPastTheEndNearTheLastEnd) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  add_segment(20000, 10000, {video_track(300, kFrame, 30)});
  struct Case {
    double at;
    Located want;
  } cases[] = {
      {-5, {0, 0}}, {5000, {0, 5000}}, {15000, {1, 0}}, {25000, {1, 5000}}, {35000, {1, 9900}}};
  for (const auto& c : cases) EXPECT_EQ(player->locate(c.at), c.want) << c.at;
  add_segment(40000, 60, {video_track(2, kFrame, 30)});
  EXPECT_EQ(player->locate(50000), (Located{2, 0}));
  segments.clear();
  EXPECT_EQ(player->locate(50000), (Located{0, 0}));
}

TEST_F(PlayerTest, ASeekPastTheEndLandsFiftyMillisecondsBeforeIt) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  player->seek(20000, false);
  EXPECT_EQ(anchor.untracked().position, 9950);
  ASSERT_FALSE(s().shown().empty());
  EXPECT_EQ(s().shown().back(), frame_us(0, 298));
  EXPECT_EQ(s().configs, (std::vector<std::string>{"h264"}));
  EXPECT_DOUBLE_EQ(aspect.untracked(), 1920.0 / 1080);
}

TEST_F(PlayerTest, ANearSeekPushesOnlyTheKeyFrame) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  player->seek(900, true);
  ASSERT_EQ(s().frames.size(), 1u);
  EXPECT_TRUE(s().frames[0].show);
  EXPECT_EQ(s().frames[0].time, 0);
  EXPECT_EQ(player->awaited_us, 0);
  EXPECT_EQ(s().holds, (std::vector<bool>{false, true}));  // flush, then drain the still
}

TEST_F(PlayerTest, AGifSeekHandsOverTheShownFrameAsAReadyPictureAndWaitsForNothing) {
  native::Mp4Track gif = video_track(30, 100, 1);
  gif.codec = "gif";
  add_segment(0, 3000, {gif});
  std::vector<std::int32_t> asked;
  player->gif_picture = [&asked](const std::string&, std::int32_t i) {
    asked.push_back(i);
    return i == 7 ? Bytes{} : Bytes{static_cast<std::uint8_t>(i)};
  };
  player->seek(520, false);
  // Only the frame shown becomes a picture; nothing is decoded, so nothing is in flight.
  EXPECT_EQ(asked, (std::vector<std::int32_t>{5}));
  ASSERT_EQ(s().pictures.size(), 1u);
  EXPECT_EQ(s().pictures[0].first, Bytes{5});
  EXPECT_EQ(s().pictures[0].second, 500000);
  EXPECT_TRUE(s().frames.empty());
  EXPECT_TRUE(s().configs.empty());
  EXPECT_EQ(player->awaited_us, -1);
  // A frame the reader cannot compose leaves the last picture standing.
  player->seek(720, false);
  EXPECT_EQ(s().pictures.size(), 1u);
}

// The group from its key frame to the target goes to the decoder at once, waiting on no turn
// of the window thread: the pictures before the target are decoded unseen and are not in
// flight, the target is.
TEST_F(PlayerTest, AnExactSeekPushesTheGroupAtOnceWithOnlyItsPictureInFlight) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  player->seek(900, false);  // picture 27 of a group starting at 0
  ASSERT_EQ(s().frames.size(), 28u);
  EXPECT_EQ(player->in_flight, (std::vector<double>{frame_us(0, 27)}));
  for (int i = 0; i < 28; ++i) EXPECT_EQ(s().frames[i].time, frame_us(0, i)) << i;
  EXPECT_EQ(s().shown(), (std::vector<double>{frame_us(0, 27)}));
  EXPECT_EQ(player->awaited_us, frame_us(0, 27));
  EXPECT_TRUE(player->must_reseek);
  EXPECT_EQ(s().holds.back(), true);
}

TEST_F(PlayerTest, AStreamThatNeverReportsStillGetsNoMoreThanEightFrames) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  player->seek(900, false);
  for (int i = 0; i < 120; ++i) {
    clock.advance(5);
    EXPECT_LE(player->in_flight.size(), 8u);
  }
  // Half a second without a report clears the list and the seek goes on.
  EXPECT_GT(s().frames.size(), 8u);
}

TEST_F(PlayerTest, TwoPausedSeeksCloseTogetherRunTheSecondAloneOnceTheFirstIsShown) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  player->seek(100, false);
  ASSERT_GE(player->awaited_us, 0);
  std::size_t pushed = s().frames.size();
  clock.advance(100);
  player->seek(200, false);
  EXPECT_EQ(s().frames.size(), pushed);  // waits
  ASSERT_TRUE(player->pending_seek);
  player->on_frame(player->awaited_us);
  EXPECT_FALSE(player->pending_seek);
  EXPECT_EQ(s().shown().back(), frame_us(0, 6));

  // Unreported, the waiting seek runs 300 ms after the first frame was pushed.
  double awaited_at = player->awaited_at;
  clock.advance(50);
  player->seek(300, false);
  std::size_t before = s().frames.size();
  clock.advance_to(awaited_at + 299);
  EXPECT_EQ(s().frames.size(), before);
  clock.advance_to(awaited_at + 300);
  EXPECT_EQ(s().shown().back(), frame_us(0, 9));
}

// Put away mid-scrub and mid-play: nothing the player had waiting runs afterwards, the
// stream's decoder is flushed, and the next play starts again from a key frame.
TEST_F(PlayerTest, PutAwayLeavesNothingToRunAndTheNextPlayStartsFromAKeyFrame) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  hold_scrub = true;
  player->quick_seek(500);
  player->on_frame(s().frames[0].time);
  clock.advance(50);
  player->quick_seek(1500);
  ASSERT_TRUE(player->scrub_timer);
  std::size_t pushed = s().frames.size();
  player->put_away();
  EXPECT_FALSE(player->scrub_timer);
  EXPECT_EQ(s().calls.back(), "hold");
  clock.advance(1000);
  EXPECT_EQ(s().frames.size(), pushed) << "the scrub's rest ran after the put-away";
  hold_scrub = false;
  want_play = true;
  player->set_playing(true);
  ASSERT_GT(s().frames.size(), pushed);
  EXPECT_TRUE(s().frames[pushed].sync);
  for (int i = 0; i < 10; ++i) {
    clock.advance(kFrame);
    if (!player->in_flight.empty()) report_oldest();
  }
  pushed = s().frames.size();
  player->put_away();
  EXPECT_FALSE(player->pump_timer);
  for (int i = 0; i < 30; ++i) clock.advance(kFrame);
  EXPECT_EQ(s().frames.size(), pushed) << "the pump ran after the put-away";
}

TEST_F(PlayerTest, ScrubbingWithinOneGroupPushesNothingTheSecondTime) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  hold_scrub = true;
  player->quick_seek(500);
  ASSERT_EQ(s().frames.size(), 1u);
  player->on_frame(s().frames[0].time);
  clock.advance(50);
  player->quick_seek(700);
  EXPECT_EQ(s().frames.size(), 1u);
  clock.advance(50);
  player->quick_seek(1500);
  ASSERT_EQ(s().frames.size(), 2u);
  EXPECT_EQ(s().frames[1].time, frame_us(0, 30));
  EXPECT_EQ(anchor.untracked().position, 1500);
  EXPECT_EQ(anchor.untracked().playing, 0);
  // Resting 120 ms while still held: one full seek to the position.
  clock.advance(119);
  EXPECT_EQ(s().frames.size(), 2u);
  player->on_frame(s().frames[1].time);
  clock.advance(1);
  EXPECT_EQ(s().shown().back(), frame_us(0, 45));
}

struct Playing : PlayerTest {
  // Reports every frame in flight each 5 ms while the clock runs.
  void run_for(double ms, bool report = true) {
    double end = clock.now + ms;
    while (clock.now < end) {
      clock.advance(5);
      if (!report) continue;
      std::vector<double> fl = player->in_flight;
      for (double t : fl) player->on_frame(t);
    }
  }
};

TEST_F(Playing, TheClockStartsWhenTheFirstFrameIsShown) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  want_play = true;
  player->set_playing(true);
  ASSERT_GE(player->awaited_frame_mark, 0);
  EXPECT_EQ(player->position_after_seek, 1000.0 / 30);
  clock.advance(200);
  EXPECT_EQ(player->position(), 1000.0 / 30);  // frozen until the start frame shows
  player->on_frame(player->awaited_frame_mark);
  clock.advance(300);
  EXPECT_NEAR(player->position(), 1000.0 / 30 + 300, 1e-9);
}

// Playing, each picture reaches the decoder before its time (so it is ready when the clock
// reaches it) and is handed to be shown; after a stall of the window's thread the pictures
// whose time passed meanwhile are decoded unseen and the rest are shown.
TEST_F(Playing, PicturesGoToTheDecoderAheadOfTheirTimeAndThosePassedGoUnseen) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  want_play = true;
  player->set_playing(true);
  player->on_frame(player->awaited_frame_mark);
  double most_ahead = 0;
  for (int i = 0; i < 100; ++i) {
    run_for(5);
    for (const testing::PushedFrame& f : s().frames)
      most_ahead = std::max(most_ahead, f.time / 1000 - player->position());
  }
  for (const testing::PushedFrame& f : s().frames) EXPECT_TRUE(f.show) << f.time;
  // Far enough ahead to be decoded past the decoder's reordering and a window thread away for
  // a few pictures, and no further than the host keeps decoded pictures (12).
  EXPECT_GT(most_ahead, 6 * kFrame);
  EXPECT_LT(most_ahead, 9 * kFrame);
  // The thread stalls for 400 ms: no timer runs until then; the pump comes late.
  s().frames.clear();
  std::vector<double> fl = player->in_flight;
  for (double t : fl) player->on_frame(t);
  s().frames.clear();
  clock.now += 400;
  player->pump();
  double now = player->position();
  ASSERT_FALSE(s().frames.empty());
  int unseen = 0;
  for (const testing::PushedFrame& f : s().frames) {
    if (f.time / 1000 < now - kFrame) {
      EXPECT_FALSE(f.show) << f.time;
      ++unseen;
    } else if (f.time / 1000 > now + 1) {
      EXPECT_TRUE(f.show) << f.time;
    }
  }
  EXPECT_GE(unseen, 3);
}

// At a fast rate the lead in recording time spans more pictures than the host keeps decoded:
// no picture goes to the decoder more than nine past the one due, or the next ones due would be
// pushed out before they are shown.
TEST_F(Playing, AtAFastRatePicturesGoNoMoreThanNineAheadOfTheOneDue) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  want_play = true;
  player->set_playing(true);
  player->on_frame(player->awaited_frame_mark);
  player->set_rate(4);
  double most_ahead = 0;
  for (int i = 0; i < 100; ++i) {
    run_for(5);
    for (const testing::PushedFrame& f : s().frames)
      most_ahead = std::max(most_ahead, f.time / 1000 - player->position());
    for (double t : std::vector<double>(player->in_flight)) player->on_frame(t);
  }
  EXPECT_GT(most_ahead, 5 * kFrame);
  EXPECT_LT(most_ahead, 10 * kFrame);
}

TEST_F(Playing, PlaybackAcrossAGapJumpsToTheNextSegmentAndEnds) {
  add_segment(0, 1000, {video_track(30, kFrame, 30)});
  add_segment(5000, 1000, {video_track(30, kFrame, 30)});
  want_play = true;
  player->seek(800, false);
  std::size_t most = 0;
  for (int i = 0; i < 60; ++i) {
    run_for(5);
    most = std::max(most, player->in_flight.size());
  }
  EXPECT_EQ(player->segment_index, 1);
  EXPECT_GE(player->position(), 5000);
  EXPECT_LT(player->position(), 5300);
  run_for(1000);
  EXPECT_EQ(ended, 1);
  EXPECT_LE(most, 8u);
}

// Playing on past the last frame ends playback there: the playhead stands at the end of the
// recording, also while the clock runs on.
TEST_F(Playing, PlaybackStopsAtTheEndOfTheRecording) {
  add_segment(0, 1000, {video_track(30, kFrame, 30)});
  add_segment(1000, 1000, {video_track(30, kFrame, 30)});
  want_play = true;
  player->seek(1700, false);
  for (int i = 0; i < 40; ++i) run_for(50);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(player->position(), 2000);
  run_for(5000);
  EXPECT_EQ(player->position(), 2000);
}

// A segment cut short has no tracks: it is reported, and playing goes on at the next one,
// whether the playhead runs into it or a seek lands on it.
TEST_F(Playing, ASegmentThatCannotBeReadIsReportedAndPassedOver) {
  add_segment(0, 1000, {video_track(30, kFrame, 30)});
  add_segment(1000, 1000, {});
  add_segment(2000, 1000, {video_track(30, kFrame, 30)});
  std::vector<std::pair<std::string, bool>> reads;
  player->on_read = [&](const std::string& path, bool readable) {
    reads.push_back({path, readable});
  };
  want_play = true;
  player->seek(800, false);
  run_for(600);
  EXPECT_EQ(player->segment_index, 2);
  EXPECT_GE(player->position(), 2000);
  EXPECT_LT(player->position(), 2600);
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[1], (std::pair<std::string, bool>{"/seg1.mp4", false}));
  EXPECT_EQ(reads.back(), (std::pair<std::string, bool>{"/seg2.mp4", true}));
  // Paused, a seek into it reports it and shows nothing of another segment.
  want_play = false;
  player->set_playing(false);
  reads.clear();
  std::size_t shown = s().shown().size();
  player->seek(1500, false);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back(), (std::pair<std::string, bool>{"/seg1.mp4", false}));
  EXPECT_EQ(s().shown().size(), shown);
  // Playing from there starts at the next segment.
  want_play = true;
  player->set_playing(true);
  run_for(300);
  EXPECT_EQ(player->segment_index, 2);
  EXPECT_GT(s().shown().size(), shown);
}

// Playing up to the end of a file, the next file's first samples reach the decoder within the
// decode lead, before the playhead gets there, so its first picture is decoded on time; a
// configuration of its own comes after the open file's last pictures are drained out. A seek
// back before the change gives the open file its configuration again.
TEST_F(Playing, TheNextFilesFirstSamplesGoToTheDecoderBeforeItsTime) {
  struct Case {
    const char* name;
    bool own_config;
  };
  for (const Case& c :
       {Case{"same configuration", false}, Case{"a configuration of its own", true}}) {
    SCOPED_TRACE(c.name);
    if (player->stream_record) {
      TearDown();
      segments.clear();
      SetUp();
    }
    add_segment(0, 1000, {video_track(30, kFrame, 30)});
    native::Mp4Track next = video_track(30, kFrame, 30);
    if (c.own_config) next.config = {1, 2, 4};
    add_segment(1000, 1000, {next});
    want_play = true;
    player->seek(600, false);
    const double first_us = frame_us(1000, 0);
    double pushed_at = -1;
    for (int n = 0; n < 400 && pushed_at < 0; ++n) {
      run_for(5);
      for (const testing::PushedFrame& f : s().frames)
        if (f.time == first_us) pushed_at = player->position();
    }
    ASSERT_GE(pushed_at, 0) << "the next file's first sample was never pushed";
    // Ahead of its time by more than the decoder's reordering, and still in the open file.
    EXPECT_LE(pushed_at, 1000 - 3 * kFrame);
    EXPECT_EQ(player->segment_index, 0);
    const std::vector<std::string>& calls = s().calls;
    auto at = [&](const std::string& call) {
      return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto first = at("frame " + std::to_string(static_cast<long long>(first_us)));
    const auto last_of_open =
        at("frame " + std::to_string(static_cast<long long>(frame_us(0, 29))));
    ASSERT_LT(last_of_open, first);
    const auto configs = std::count(calls.begin(), calls.end(), "config");
    if (c.own_config) {
      EXPECT_EQ(configs, 2);
      EXPECT_EQ(calls[first - 1], "config");
      EXPECT_EQ(calls[first - 2], "drain");
    } else {
      EXPECT_EQ(configs, 1);
      // Nothing stands between the open file's samples and the next's.
      for (auto i = last_of_open; i < first; ++i) EXPECT_EQ(calls[i].rfind("frame ", 0), 0u);
    }
    // Played over the change: the samples handed over are not given again, nothing is flushed.
    std::size_t holds = s().holds.size();
    run_for(300);
    EXPECT_EQ(player->segment_index, 1);
    EXPECT_EQ(std::count_if(s().frames.begin(), s().frames.end(),
                            [&](const testing::PushedFrame& f) { return f.time == first_us; }),
              1);
    EXPECT_EQ(s().holds.size(), holds);
    // Handed over again, then a seek back into the open file before the change.
    player->seek(700, false);
    run_for(200);
    ASSERT_EQ(player->segment_index, 0);
    std::size_t before = s().configs.size();
    player->seek(300, false);
    EXPECT_EQ(s().configs.size(), before + (c.own_config ? 1 : 0));
  }
}

TEST_F(Playing, AJumpOverAWholeGroupWhilePlayingIsCappedToo) {
  add_segment(0, 10000, {video_track(300, kFrame, 30)});
  want_play = true;
  player->seek(0, false);
  run_for(100);
  // The clock jumps 2.5 s ahead: the pump must catch up from the key frame before it.
  PlayAnchor a = anchor.untracked();
  anchor.set(PlayAnchor{2500, clock.now, a.rate, 1});
  player->pump();
  EXPECT_LE(player->in_flight.size(), 8u);
  run_for(200);
  EXPECT_GT(s().shown().back(), frame_us(0, 75));
}

}  // namespace
}  // namespace rovel
