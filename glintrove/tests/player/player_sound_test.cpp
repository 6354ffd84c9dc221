// The player's sound: exact 20 ms blocks, frames dropped before the start point, the picture's
// clock following the sound's lead, giving up on a host that plays nothing, and the speeds at
// which sound plays at all.
#include "player/player_fixture.h"
#include "ulra/testing/test_host.h"

#include <algorithm>
#include <cmath>

namespace rovel {
namespace {

using testing::PlayerTest;
using testing::sound_track;
using testing::video_track;

TEST(SoundFollow, ThePictureSpeedsUpByAtMostEightPercent) {
  struct Case {
    double rate, late, want;
  } cases[] = {
      {1, 20, 1.04},  {1, 40, 1.08},  {1, 90, 1.08}, {1, 11.9, 1},
      {1, -20, 0.96}, {1, -60, 0.92}, {2, 20, 2.08}, {2, 0, 2},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(sound_follow_rate(c.rate, c.late), c.want) << c.late;
}

struct Sound : PlayerTest {
  // A started sound whose packets have all been queued, played up to `played` ms.
  void sound_running(double from_ms) {
    if (segments.empty()) add_segment(0, 10000, {video_track(300, 100.0 / 3, 30)});
    anchor.set(PlayAnchor{from_ms, clock.now, 1, 1});
    PlayerSound& so = player->sound;
    so.active = true;
    so.rate = 1;
    so.end_frames = 1e12;
    so.played_base = 0;
    so.progress_at = clock.now;
    // Its count was seen to move as it opened: the next reading that moves it is heard.
    so.first_progress_at = clock.now;
    player->sound_entries = {{0, from_ms}};
    s().played_frames = 0;
  }
  // A play from 1000 ms whose sound is started, with a stream that takes every block.
  void playing_with_sound() {
    add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
    want_play = true;
    anchor.set(PlayAnchor{1000, clock.now, 1, 1});
    s().queued_ms = 1e9;
    player->start_sound(1000);
  }
};

TEST_F(Sound, EveryBlockIsTwentyMillisecondsAndTheLastIsPadded) {
  PlayerSound& so = player->sound;
  for (std::size_t n : {1000u, 3840u, 5000u, 7u, 12345u}) player->append_pcm(Bytes(n, 1), false);
  player->append_pcm(Bytes{}, true);
  ASSERT_FALSE(s().sound_blocks.empty());
  for (std::size_t b : s().sound_blocks) EXPECT_EQ(b, kSoundBlockBytes);
  EXPECT_EQ(so.fill, 0u);
  std::size_t bytes = 1000 + 3840 + 5000 + 7 + 12345;
  EXPECT_EQ(s().sound_blocks.size(), (bytes + 3839) / 3840);
  EXPECT_EQ(so.total, 960.0 * s().sound_blocks.size());
}

TEST_F(Sound, FramesBeforeTheStartPointAreDropped) {
  PlayerSound& so = player->sound;
  so.skip = 1000;
  player->append_pcm(Bytes(3000, 1), false);  // 750 frames, all dropped
  EXPECT_EQ(so.skip, 250);
  EXPECT_EQ(so.fill, 0u);
  player->append_pcm(Bytes(1003, 1), false);  // the odd bytes never split a frame
  EXPECT_EQ(so.skip, 0);
  EXPECT_EQ(so.fill, 3u);
}

TEST_F(Sound, ALeadOfTwentyOrFortyMillisecondsSpeedsThePictureUp) {
  struct Case {
    double lead_ms, want_rate;
  } cases[] = {{20, 1.04}, {40, 1.08}, {5, 1}, {-20, 0.96}};
  for (const auto& c : cases) {
    sound_running(1000);
    clock.advance(100);
    // The sound has played 100 ms plus the lead; the picture stands at 1100.
    s().played_frames = (100 + c.lead_ms) * 48;
    player->sound_pump();
    EXPECT_DOUBLE_EQ(anchor.untracked().rate, c.want_rate) << c.lead_ms;
    EXPECT_DOUBLE_EQ(player->position(), 1100) << c.lead_ms;
    player->stop_sound();
  }
}

TEST_F(Sound, APictureMoreThan150MillisecondsOffJumpsToTheSound) {
  sound_running(1000);
  clock.advance(100);
  s().played_frames = 300 * 48;
  player->sound_pump();
  EXPECT_DOUBLE_EQ(anchor.untracked().position, 1300);
  EXPECT_DOUBLE_EQ(anchor.untracked().rate, 1);
  player->stop_sound();
}

// A sound server slow to open its stream plays its first frames long after the start, while
// the picture kept real time: the sound is started again where the picture is, and the picture
// is not put back; a sound behind by less is followed, and one ahead taken, as before.
TEST_F(Sound, ASoundThatBeginsWellBehindThePictureStartsAgainWhereThePictureIs) {
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
  struct Case {
    double played_ms;  // at the first reading, 1700 ms after the start at 1000
    bool started_again;
    double position;  // the picture's then
  } cases[] = {{36, true, 2700}, {1600, false, 2700}, {1900, false, 2900}};
  for (const Case& c : cases) {
    // Each case a sound never heard before.
    player->release_sound();
    player->sound = PlayerSound{};
    sound_running(1000);
    clock.advance(1700);
    s().played_frames = c.played_ms * 48;
    const size_t blocks = s().sound_blocks.size();
    player->sound_pump();
    EXPECT_DOUBLE_EQ(player->position(), c.position) << c.played_ms;
    EXPECT_EQ(player->sound.restarted_late, c.started_again) << c.played_ms;
    if (c.started_again) {
      // The late voice was stopped and the new one begins at the picture.
      ASSERT_GT(s().sound_blocks.size(), blocks);
      EXPECT_TRUE(player->sound.active);
      EXPECT_NEAR(player->sound_entries.front().time, 2700, 40);
      // Its own first reading, late again, is followed rather than started once more.
      clock.advance(300);
      s().played_frames += 20 * 48;
      player->sound_pump();
      EXPECT_TRUE(player->sound.restarted_late);
    }
    player->stop_sound();
  }
}

// A device fills its buffer as it opens and may play it a second later (a sink waking up):
// that first count is no sound heard, so the picture is neither put back to it nor held, and
// once the device plays the sound starts again where the picture is.
TEST_F(Sound, ADeviceThatFillsItsBufferAndWaitsIsHeardOnlyOnceItPlays) {
  playing_with_sound();
  ASSERT_TRUE(player->sound.active);
  clock.advance(5);
  s().played_frames += 27 * kSoundFramesPerMs;
  for (int step = 0; step < 50; ++step) {
    clock.advance(20);
    EXPECT_FALSE(player->sound.confirmed) << step;
    EXPECT_DOUBLE_EQ(anchor.untracked().rate, 1) << step;
  }
  EXPECT_DOUBLE_EQ(player->position(), 2005);
  // The device plays: 10 ms now, then on pace.
  s().played_frames += 10 * kSoundFramesPerMs;
  clock.advance(40);
  for (int step = 0; step < 10; ++step) {
    s().played_frames += 20 * kSoundFramesPerMs;
    clock.advance(20);
  }
  EXPECT_TRUE(player->sound.restarted_late);
  EXPECT_TRUE(player->sound.active);
  EXPECT_NEAR(player->sound_entries.front().time, 2045, 45);
  // Never put back: the picture kept real time all along.
  EXPECT_NEAR(player->position(), 2245, 25);
  player->stop_sound();
}

TEST_F(Sound, AHostThatPlaysNothingIsGivenUpAndAskedAgainASecondLater) {
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
  want_play = true;
  sound_running(1000);
  player->sound_pump();
  clock.advance(2000);
  EXPECT_TRUE(player->sound.active);
  clock.advance(40);
  EXPECT_FALSE(player->sound.active);
  EXPECT_EQ(s().sound_blocks.back(), 0u);  // the output was stopped
  clock.advance(1000);
  EXPECT_TRUE(player->sound.active);  // started again at the picture's position
  EXPECT_EQ(player->sound.segment_index, 0);
  player->stop_sound();
}

TEST_F(Sound, SoundPlaysOnlyBetweenHalfAndFourTimesAndStretchesOffOne) {
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
  struct Case {
    double speed;
    bool active, stretched;
  } cases[] = {{0.25, false, false}, {1, true, false}, {2, true, true}, {8, false, false}};
  for (const auto& c : cases) {
    speed = c.speed;
    player->start_sound(1000);
    EXPECT_EQ(player->sound.active, c.active) << c.speed;
    EXPECT_EQ(player->sound.stretcher != 0, c.stretched) << c.speed;
    player->stop_sound();
  }
  for (std::size_t b : s().sound_blocks) EXPECT_TRUE(b == kSoundBlockBytes || b == 0) << b;
}

TEST_F(Sound, DecodingStartsOnePacketEarlierAndDropsTheLead) {
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
  double packet = 1024.0 / 48;
  double x = 5 * packet + 10;  // 10 ms into packet 5
  s().queued_ms = 1e9;         // a full queue: nothing is decoded yet
  player->start_sound(x);
  ASSERT_TRUE(player->sound.active);
  EXPECT_EQ(player->sound.next_packet, 4);
  EXPECT_EQ(player->sound.skip, static_cast<std::int64_t>(std::floor((x - 4 * packet) * 48 + 0.5)));
  ASSERT_EQ(player->sound_entries.size(), 1u);
  EXPECT_DOUBLE_EQ(player->sound_entries[0].time, x);
  player->stop_sound();
}

// The pump keeps about a second queued, so that the host's own feeding outlasts a busy window
// thread; a queue that holds that much is left alone.
TEST_F(Sound, ThePumpKeepsASecondOfSoundQueuedAhead) {
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
  struct Case {
    double queued_ms;
    bool fed;
  } cases[] = {{0, true}, {500, true}, {900, true}, {1000, false}, {1500, false}};
  for (const auto& c : cases) {
    s().queued_ms = c.queued_ms;
    s().reserve_ms = 100;
    player->start_sound(1000);
    ASSERT_TRUE(player->sound.active);
    std::int32_t first = std::max(0, player->sound.track->sample_at(1000) - 1);
    EXPECT_EQ(player->sound.next_packet > first, c.fed) << c.queued_ms;
    player->stop_sound();
  }
}

TEST_F(Sound, ASegmentWhoseSoundStartsEarlyDropsItsLeadingFramesAtTheChange) {
  native::Mp4Track early = sound_track(10);
  for (auto& smp : early.samples) smp.pts -= 480;  // 10 ms early
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(3)});
  add_segment(10000, 10000, {video_track(300, 100.0 / 3, 30), early});
  s().queued_ms = 1e9;
  player->start_sound(0);
  ASSERT_TRUE(player->sound.active);
  player->sound.next_packet = 3;  // the first file is used up
  std::int64_t skip = player->sound.skip;
  ASSERT_TRUE(player->feed_sound_packet());
  EXPECT_EQ(player->sound.segment_index, 1);
  EXPECT_EQ(player->sound.skip, skip + 480);
  EXPECT_DOUBLE_EQ(player->sound_entries.back().time, 10000);
  player->stop_sound();
}

// A device that plays slower or faster than real time is no clock: over five seconds at 1x the
// playhead keeps real time, and the sound is put back to the picture rather than the picture
// pulled after it. A device that keeps time is followed exactly.
TEST_F(Sound, ThePlayheadKeepsRealTimeOverADeviceOffPace) {
  add_segment(0, 10000, {video_track(300, 100.0 / 3, 30), sound_track(400)});
  want_play = true;
  for (double pace : {1.0, 0.8, 0.92, 1.2}) {
    anchor.set(PlayAnchor{1000, clock.now, 1, 1});
    s().queued_ms = 1e9;  // nothing is decoded: only the clocks matter here
    player->start_sound(1000);
    ASSERT_TRUE(player->sound.active);
    for (int step = 0; step < 250; ++step) {
      s().played_frames += 20 * kSoundFramesPerMs * pace;
      clock.advance(20);
    }
    EXPECT_NEAR(player->position(), 6000, 100) << pace;
    EXPECT_TRUE(player->sound.active) << pace;
    std::optional<double> heard = player->sound_clock();
    ASSERT_TRUE(heard.has_value()) << pace;
    EXPECT_LT(std::fabs(*heard - player->position()), 200) << pace;
    if (pace == 1.0) {
      EXPECT_DOUBLE_EQ(anchor.untracked().rate, 1);
    }
    player->stop_sound();
  }
}

// A device starved for a tenth of a second in each of two seconds running is followed: the
// sound is never stopped and started again (a gap each time), the picture slows to it.
TEST_F(Sound, ShortStallsOfTheDeviceAreFollowedAndTheSoundGoesOn) {
  playing_with_sound();
  ASSERT_TRUE(player->sound.active);
  std::size_t blocks = s().sound_blocks.size();
  for (int step = 0; step < 250; ++step) {
    bool stalled = (step >= 60 && step < 65) || (step >= 110 && step < 115);
    if (!stalled) s().played_frames += 20 * kSoundFramesPerMs;
    clock.advance(20);
  }
  EXPECT_TRUE(player->sound.active);
  EXPECT_FALSE(player->sound.off_pace);
  for (std::size_t i = blocks; i < s().sound_blocks.size(); ++i)
    EXPECT_NE(s().sound_blocks[i], 0u) << "the sound was stopped";
  std::optional<double> heard = player->sound_clock();
  ASSERT_TRUE(heard.has_value());
  EXPECT_NEAR(*heard, 5800, 1);
  EXPECT_NEAR(player->position(), *heard, 50);
  player->stop_sound();
}

// A sound pump whose timer runs late (the window thread was busy) reads the played count of
// now: the picture is taken at the same moment, so the lateness is no lead of the sound.
TEST_F(Sound, ALateSoundPumpTakesThePictureAtTheMomentItReadsTheSound) {
  auto host = ulra::testing::install_test_host();
  for (double late : {0.0, 90.0, 200.0}) {
    sound_running(1000);
    double from = clock.now;
    clock.advance(100);
    host->clock_ms = clock.now + late;  // what the device has played is of this moment
    s().played_frames = (100 + late) * kSoundFramesPerMs;
    player->sound_pump();
    PlayAnchor a = anchor.untracked();
    EXPECT_DOUBLE_EQ(a.rate, 1) << late;
    EXPECT_DOUBLE_EQ(a.position + (clock.now - a.anchor_time) * a.rate, 1100) << late;
    EXPECT_DOUBLE_EQ(from + 100, clock.now);
    player->stop_sound();
  }
  host->clock_ms = 0;
}

TEST(SoundPace, PlayedFramesAgainstTheClock) {
  EXPECT_DOUBLE_EQ(sound_pace(48000, 1000), 1);
  EXPECT_DOUBLE_EQ(sound_pace(38400, 1000), 0.8);
  EXPECT_DOUBLE_EQ(sound_pace(0, 0), 1);
}

}  // namespace
}  // namespace rovel
