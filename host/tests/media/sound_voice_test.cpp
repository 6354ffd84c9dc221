// A stream's sound voice without a device: the device's periods are called by hand with the
// time they would run at, the blocks carry their number as every sample, and the mixed frames
// show which block played when and at what level.
#include "host/stream/sound_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ulra::os::stream {
namespace {

constexpr int kPeriod = 480;  // frames of one device period, 10 ms

std::vector<uint8_t> block_of(int value) {
  std::vector<int16_t> pcm(kBlockFrames * 2, static_cast<int16_t>(value));
  std::vector<uint8_t> out(kSoundBlock);
  std::memcpy(out.data(), pcm.data(), kSoundBlock);
  return out;
}

void give(Voice& v, int from, int count) {
  for (int i = from; i < from + count; ++i) ASSERT_TRUE(v.give(block_of(i).data())) << i;
}

// One device period at `now`: the left channel of what it mixed.
std::vector<int> period(Voice& v, double now, VoiceMix* m = nullptr) {
  std::vector<int16_t> out(kPeriod * 2, 0);
  VoiceMix got = v.mix(out.data(), kPeriod, now);
  if (m) *m = got;
  std::vector<int> left;
  for (int i = 0; i < kPeriod; ++i) left.push_back(out[i * 2]);
  return left;
}

// The block numbers a run of periods played, each once, in order; 0 stands for silence.
std::vector<int> played_blocks(const std::vector<int>& samples) {
  std::vector<int> out;
  int run = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    ++run;
    bool ends = i + 1 == samples.size() || samples[i + 1] != samples[i] || run == kBlockFrames;
    if (!ends) continue;
    if (samples[i] != 0) out.push_back(samples[i]);
    run = 0;
  }
  return out;
}

TEST(SoundVoice, AHandedSecondPlaysThroughWhileNothingMoreIsHandedOver) {
  Voice v(1);
  give(v, 1, 50);  // a second of sound, given at once
  EXPECT_EQ(v.queued_blocks(), 50);
  std::vector<int> heard;
  int starved = 0;
  // The window's thread is away for 1.2 s: the device alone takes every block in.
  for (int p = 0; p < 120; ++p) {
    VoiceMix m;
    std::vector<int> s = period(v, p * 10.0, &m);
    heard.insert(heard.end(), s.begin(), s.end());
    if (p < 100) starved += m.starved;
    if (p == 0) {
      EXPECT_EQ(v.queued_blocks(), 50);  // the first block is being played
    }
  }
  std::vector<int> want;
  for (int i = 1; i <= 50; ++i) want.push_back(i);
  EXPECT_EQ(played_blocks(heard), want);
  EXPECT_EQ(starved, 0);
  // Silence only after the last block: none between.
  size_t first = 0, last = heard.size();
  while (first < heard.size() && heard[first] == 0) ++first;
  while (last > 0 && heard[last - 1] == 0) --last;
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last - first, 50u * kBlockFrames);
  EXPECT_EQ(v.queued_blocks(), 0);
  EXPECT_EQ(v.played_frames(), 50.0 * kBlockFrames);
}

TEST(SoundVoice, TheVoiceStartsOnceItsReserveIsQueuedAndHoldsNoMoreThanItsLead) {
  Voice v(1);
  EXPECT_EQ(v.reserve_now(0), 5);
  give(v, 1, 4);
  EXPECT_EQ(played_blocks(period(v, 0)), std::vector<int>{});  // four of five: not started
  give(v, 5, 40);
  // The fifth block starts it; the device takes in the reserve and its lead, the rest wait.
  EXPECT_EQ(played_blocks(period(v, 10)), std::vector<int>{1});
  EXPECT_EQ(v.queued_blocks(), 44);
  EXPECT_EQ(v.reserve_now(10), 5);
}

TEST(SoundVoice, ALevelIsHeardFromTheNextPeriodOn) {
  Voice v(1);
  std::vector<uint8_t> b = block_of(1000);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(v.give(b.data()));
  struct Step {
    float level;
    int heard;
  } steps[] = {{1, 1000}, {0.5f, 500}, {0, 0}, {0.25f, 250}, {1, 1000}};
  double now = 0;
  for (const Step& s : steps) {
    v.set_level(s.level);
    for (int x : period(v, now)) ASSERT_EQ(x, s.heard) << s.level;
    now += 10;
  }
  // The muted period was played, not skipped: 5 periods of sound went by.
  EXPECT_EQ(v.played_frames(), 5.0 * kPeriod);
}

TEST(SoundVoice, AStopDropsWhatWaitsAndNoOldBlockFollowsIt) {
  Voice v(1);
  give(v, 1, 30);
  period(v, 0);
  period(v, 10);
  double played = v.played_frames();
  v.stop();
  EXPECT_EQ(v.queued_blocks(), 0);  // at once, before the device takes it
  EXPECT_TRUE(v.idle());
  give(v, 100, 5);
  EXPECT_EQ(v.queued_blocks(), 5);
  std::vector<int> heard;
  for (int p = 2; p < 14; ++p) {
    std::vector<int> s = period(v, p * 10.0);
    heard.insert(heard.end(), s.begin(), s.end());
  }
  EXPECT_EQ(played_blocks(heard), (std::vector<int>{100, 101, 102, 103, 104}));
  EXPECT_EQ(v.played_frames(), played + 5 * kBlockFrames);  // the count goes on
}

TEST(SoundVoice, TheInboxTakesNoMoreThanItHolds) {
  Voice v(1);
  std::vector<uint8_t> b = block_of(7);
  for (int i = 0; i < Voice::kInbox; ++i) ASSERT_TRUE(v.give(b.data()));
  EXPECT_FALSE(v.give(b.data()));
  period(v, 0);
  period(v, 10);  // one block played through frees its slot
  EXPECT_TRUE(v.give(b.data()));
}

// Blocks arriving apart on a started voice: the need is 2 + gap / 20 blocks, and only a need
// beyond the reserve raises it (at most 15); a voice left with nothing queued ran dry and
// starts over behind its reserve.
TEST(SoundVoice, UnevenBlocksRaiseTheReserveAndCalmHalvesIt) {
  struct Case {
    double gap;
    int reserve;
    bool raised, restarted;
  } cases[] = {
      {45, 5, false, false},   // 4 blocks: within the reserve
      {130, 8, true, true},    // 8 blocks; the five queued played out before it came
      {600, 15, true, true},   // 32 blocks, held at 15
      {1000, 5, false, true},  // a second or more is no gap, but the voice ran dry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Voice v(3);
    give(v, 1, 5);
    double now = 1000;
    EXPECT_EQ(played_blocks(period(v, now)), std::vector<int>{1});
    for (double t = now + 10; t < now + c.gap; t += 10) period(v, t);
    give(v, 6, 1);
    std::vector<int> s = period(v, now + c.gap);
    EXPECT_EQ(v.reserve_now(now + c.gap), c.reserve);
    auto note = v.take_note();
    EXPECT_EQ(note.has_value(), c.raised);
    if (note) {
      EXPECT_TRUE(note->raised);
      EXPECT_EQ(note->gap, c.gap);
      EXPECT_EQ(note->reserve, c.reserve);
    }
    // A voice that starts over waits for its reserve: its one block does not sound yet.
    bool silent = std::all_of(s.begin(), s.end(), [](int x) { return x == 0; });
    EXPECT_EQ(silent, c.restarted);
  }
}

TEST(SoundVoice, TenCalmSecondsHalveTheReserveTowardFive) {
  Voice v(2);
  give(v, 1, 5);
  period(v, 1000);
  for (double t = 1010; t < 1300; t += 10) period(v, t);
  give(v, 6, 1);
  period(v, 1300);  // 300 ms apart: 2 + 15 = 17, held at 15
  ASSERT_EQ(v.reserve_now(1300), 15);
  ASSERT_TRUE(v.take_note());
  // Even blocks from then on: every 20 ms one, the voice kept ahead.
  give(v, 7, 20);
  int next = 27;
  for (double t = 1310; t < 1300 + 10100; t += 10) {
    if (static_cast<int>(t) % 20 == 0) give(v, next++, 1);
    period(v, t);
  }
  // Ten seconds after the raise without another, 15 becomes 10.
  auto note = v.take_note();
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->raised);
  EXPECT_EQ(note->reserve, 10);
}

TEST(SoundReserve, TheNeedOfAGapAgainstTheReserve) {
  struct Case {
    int reserve;
    bool started;
    double last, now;
    int queued, want;
  } cases[] = {
      {0, false, 0, 500, 0, 5},        // the first block
      {5, true, 1000, 1045, 3, 5},     // 45 ms: 4 blocks
      {5, true, 1000, 1130, 3, 8},     // 130 ms: 8 blocks
      {5, true, 1000, 2000, 3, 5},     // a second: no gap
      {5, false, 1000, 1130, 3, 5},    // not started: no gap is measured
      {15, true, 1000, 1020, 25, 15},  // too far ahead changes nothing here
  };
  for (const Case& c : cases) {
    ReserveFields f{c.reserve, 0, 0, c.started, c.last};
    f.decay_start = c.now;
    EXPECT_EQ(next_reserve(f, c.now, c.queued), c.want) << c.now - c.last;
  }
}

}  // namespace
}  // namespace ulra::os::stream
