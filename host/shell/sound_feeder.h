#pragma once
// Sound blocks handed over by the window's thread wait here and reach their stream's voice from
// a thread of their own, a few blocks beyond the voice's reserve at a time: a window thread busy
// for longer than the voice's queue lasts no longer leaves the voice dry.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ulra::os {

// Where the blocks go: the voice's push and its queued and reserve times.
struct SoundSink {
  std::function<void(int32_t, const uint8_t*, size_t)> push;
  std::function<double(int32_t)> queued_ms;
  std::function<double(int32_t)> reserve_ms;
};

class SoundFeeder {
 public:
  // Blocks a voice holds beyond its reserve; the voice starts over at ten.
  static constexpr int kVoiceLead = 4;
  static constexpr double kBlockMs = 20;

  explicit SoundFeeder(SoundSink sink);
  ~SoundFeeder();
  SoundFeeder(const SoundFeeder&) = delete;
  SoundFeeder& operator=(const SoundFeeder&) = delete;

  // A block to play after those waiting; an empty one drops what waits and stops the voice.
  void push(int32_t stream, const uint8_t* pcm, size_t size);
  // The voice's queue and the blocks waiting for it.
  double queued_ms(int32_t stream);
  // The stream is closed: what waits for it is dropped.
  void forget(int32_t stream);
  // Moves waiting blocks to voices whose queue runs below their reserve and lead.
  void step();
  // The thread that steps every few milliseconds while blocks wait; made on the first push.
  void start_thread();

 private:
  void run();

  SoundSink sink_;
  std::mutex lock_;  // the waiting blocks; held across pushes so a stop never overtakes a block
  std::condition_variable wake_;
  std::map<int32_t, std::deque<std::vector<uint8_t>>> waiting_;
  std::thread thread_;
  bool threaded_ = false;
  bool stopping_ = false;
};

}  // namespace ulra::os
