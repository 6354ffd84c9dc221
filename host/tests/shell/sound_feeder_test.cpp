// The sound feeder: blocks reach the voice in order, a few beyond its reserve at a time, from its
// own thread while the window's thread hands over nothing; a stop drops what waits.
#include "host/shell/sound_feeder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ulra::os {
namespace {

// A voice that records each block's first byte; the test plays blocks off its queue.
struct FakeVoice {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> got;  // first bytes in arrival order, -1 for a stop
  int queued = 0, most = 0;
  double reserve_ms = 100;

  SoundSink sink() {
    return SoundSink{[this](int32_t, const uint8_t* pcm, size_t size) {
                       std::lock_guard<std::mutex> hold(lock);
                       if (size == 0) {
                         got.push_back(-1);
                         queued = 0;
                       } else {
                         got.push_back(pcm[0]);
                         most = std::max(most, ++queued);
                       }
                       changed.notify_all();
                     },
                     [this](int32_t) {
                       std::lock_guard<std::mutex> hold(lock);
                       return queued * 20.0;
                     },
                     [this](int32_t) { return reserve_ms; }};
  }
  void play(int blocks) {
    std::lock_guard<std::mutex> hold(lock);
    queued = std::max(0, queued - blocks);
  }
  int count() {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<int>(got.size());
  }
};

void push_blocks(SoundFeeder& f, int from, int n) {
  std::vector<uint8_t> block(3840);
  for (int i = from; i < from + n; ++i) {
    block[0] = static_cast<uint8_t>(i);
    f.push(1, block.data(), block.size());
  }
}

TEST(SoundFeeder, AHandedSecondWaitsAndTheVoiceGetsItsReserveAndLead) {
  FakeVoice v;
  SoundFeeder f(v.sink());
  push_blocks(f, 0, 50);
  // 100 ms reserve: five blocks, and the lead beyond them; the voice would start over at 15.
  EXPECT_EQ(v.count(), 5 + SoundFeeder::kVoiceLead);
  EXPECT_DOUBLE_EQ(f.queued_ms(1), 50 * 20.0);
  for (int round = 0; round < 10; ++round) {
    v.play(3);
    f.step();
  }
  EXPECT_EQ(v.count(), 5 + SoundFeeder::kVoiceLead + 30);
  EXPECT_LT(v.most, 15);
  for (int i = 0; i < v.count(); ++i) EXPECT_EQ(v.got[i], i);
  EXPECT_DOUBLE_EQ(f.queued_ms(1), 50 * 20.0 - 30 * 20.0);
}

TEST(SoundFeeder, ItsThreadFeedsTheVoiceWhileNothingMoreIsHandedOver) {
  FakeVoice v;
  SoundFeeder f(v.sink());
  f.start_thread();
  push_blocks(f, 0, 50);
  // The device plays; the window's thread is away. Each played block is made good.
  while (v.count() < 50) {
    int before = v.count();
    v.play(2);
    std::unique_lock<std::mutex> hold(v.lock);
    v.changed.wait(hold, [&] { return static_cast<int>(v.got.size()) > before; });
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(v.got[i], i);
  EXPECT_LT(v.most, 15);
}

TEST(SoundFeeder, AStopDropsWhatWaitsAndNoOldBlockFollowsIt) {
  FakeVoice v;
  SoundFeeder f(v.sink());
  push_blocks(f, 0, 30);
  f.push(1, nullptr, 0);
  EXPECT_DOUBLE_EQ(f.queued_ms(1), 0);
  push_blocks(f, 100, 2);
  v.play(20);
  f.step();
  std::vector<int> want;
  for (int i = 0; i < 5 + SoundFeeder::kVoiceLead; ++i) want.push_back(i);
  want.insert(want.end(), {-1, 100, 101});
  EXPECT_EQ(v.got, want);
  // A closed stream's waiting blocks go too.
  push_blocks(f, 0, 30);
  f.forget(1);
  v.play(100);
  int before = v.count();
  f.step();
  EXPECT_EQ(v.count(), before);
  EXPECT_DOUBLE_EQ(f.queued_ms(1), 0);
}

}  // namespace
}  // namespace ulra::os
