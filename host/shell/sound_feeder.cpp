/*
 * Queues blocks per stream and moves them to the sink from both the pushing thread and the
 * feeder's own loop. One mutex covers the queues and stays held during sink calls, so a sink
 * function must not call back into the feeder. A stream has a map entry only while blocks wait,
 * which is what the loop's wait tests.
 */
#include "host/shell/sound_feeder.h"

#include <chrono>

namespace ulra::os {

SoundFeeder::SoundFeeder(SoundSink sink) : sink_(std::move(sink)) {}

SoundFeeder::~SoundFeeder() {
  {
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SoundFeeder::push(int32_t stream, const uint8_t* pcm, size_t size) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (size == 0) {
      waiting_.erase(stream);
      sink_.push(stream, pcm, 0);
      return;
    }
    waiting_[stream].emplace_back(pcm, pcm + size);
  }
  // The first blocks go at once, so a voice starts without waiting for the thread's turn.
  step();
  wake_.notify_one();
}

double SoundFeeder::queued_ms(int32_t stream) {
  std::lock_guard<std::mutex> hold(lock_);
  double waiting = 0;
  auto it = waiting_.find(stream);
  if (it != waiting_.end()) waiting = static_cast<double>(it->second.size()) * kBlockMs;
  return sink_.queued_ms(stream) + waiting;
}

void SoundFeeder::forget(int32_t stream) {
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.erase(stream);
}

void SoundFeeder::step() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto& blocks = it->second;
    int32_t stream = it->first;
    // With a reserve of 100 ms, want is 100 / 20 + 4 = 9 blocks; a voice holding 60 ms counts as
    // 3, so up to 6 move.
    int want = static_cast<int>(sink_.reserve_ms(stream) / kBlockMs) + kVoiceLead;
    int queued = static_cast<int>(sink_.queued_ms(stream) / kBlockMs);
    while (!blocks.empty() && queued < want) {
      sink_.push(stream, blocks.front().data(), blocks.front().size());
      blocks.pop_front();
      ++queued;
    }
    it = blocks.empty() ? waiting_.erase(it) : std::next(it);
  }
}

void SoundFeeder::start_thread() {
  std::lock_guard<std::mutex> hold(lock_);
  if (threaded_) return;
  threaded_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // Cleared so a later call can try again; until then push still moves blocks by its own step.
    threaded_ = false;
  }
}

void SoundFeeder::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
    }
    step();
    // A block lasts 20 ms; a turn every 5 ms keeps the voice's lead whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace ulra::os
