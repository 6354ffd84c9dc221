#pragma once
// One stream's sound voice: the blocks the window's thread hands over wait in an inbox that the
// device's thread takes them from, into the voice's queue through the reserve rules, and mixes
// at the stream's level. The device's thread never waits on the window's: the inbox has one
// writer and one reader, and everything else between the two is an atomic.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace ulra::os::stream {

// 20 ms of 48 kHz 16-bit stereo.
inline constexpr size_t kSoundBlock = 3840;
inline constexpr int kBlockFrames = 960;

// The reserve the next block gets (in blocks), from the voice's fields, the blocks it holds
// and the time (ms): 5 at first, raised by a gap under a second between blocks, halved toward
// 5 for every 10 s without one. `decay_start` and `last_gap` are updated as the block would.
struct ReserveFields {
  int reserve = 0;
  double decay_start = 0, last_gap = 0;
  bool started = false;
  double last_block_time = 0;
};
int next_reserve(ReserveFields& f, double now, int queued);

// A reserve line for the window's thread to write.
struct VoiceNote {
  bool raised = false;  // else: calm
  double gap = 0;
  int reserve = 0;  // blocks
};

struct VoiceMix {
  int frames = 0;        // frames of this voice mixed in
  bool starved = false;  // a started voice had less than the period to give
};

class Voice {
 public:
  static constexpr int kInbox = 160;  // 3.2 s: the app keeps at most about 2 s ahead
  // Blocks the device takes in beyond the reserve; the voice starts over at ten.
  static constexpr int kLead = 8;

  explicit Voice(int32_t stream);
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;
  int32_t stream() const { return stream_; }

  // ---- the window's thread ----
  // Queues a block of kSoundBlock bytes after those waiting; false when the inbox is full.
  bool give(const uint8_t* block);
  // Drops every block given so far, played or waiting, and the voice with them; the played
  // count stays. The device takes it at its next period.
  void stop();
  void set_level(float level) { level_.store(level, std::memory_order_relaxed); }
  float level() const { return level_.load(std::memory_order_relaxed); }
  // The stream is closed: the device lets go of the voice at its next period (it takes the
  // voice out of its list, then says it let go), after which it may be freed.
  void leave() { leaving_.store(true, std::memory_order_release); }
  bool leaving() const { return leaving_.load(std::memory_order_acquire); }
  void release() { released_.store(true, std::memory_order_release); }
  bool released() const { return released_.load(std::memory_order_acquire); }
  // Frames that reached the device's mix since the voice was made.
  double played_frames() const;
  // Blocks in the voice and waiting for it; a part-played block counts whole.
  int queued_blocks() const;
  // What next_reserve would answer now, storing nothing; 5 before the first block.
  int reserve_now(double now) const;
  std::optional<VoiceNote> take_note();
  // Nothing to play and no voice made.
  bool idle() const;
  // The device mixes the voice now: it has started and no stop waits for the device.
  bool sounding() const {
    return started_.load(std::memory_order_acquire) &&
           stops_seen_.load(std::memory_order_acquire) == stops_.load(std::memory_order_acquire);
  }

  // ---- the device's thread ----
  // Takes waiting blocks into the voice and adds its sound to `out` (stereo frames).
  VoiceMix mix(int16_t* out, int frames, double now);

 private:
  int16_t* slot(uint64_t n) const { return inbox_.get() + (n % kInbox) * (kSoundBlock / 2); }
  void take_stop();
  void accept(double now);
  void note(const VoiceNote& n);
  void publish();

  const int32_t stream_;
  std::unique_ptr<int16_t[]> inbox_;
  // Written by the window's thread.
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> stops_{0};
  std::atomic<uint64_t> drop_to_{0};
  std::atomic<float> level_{1.0f};
  std::atomic<bool> leaving_{false};
  // Written by the device's thread: the first block not fully played, the first not yet in
  // the voice, and the fields the queries read.
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> stops_seen_{0};
  std::atomic<bool> released_{false};
  std::atomic<double> played_{0};
  std::atomic<bool> made_{false};
  std::atomic<int> reserve_{0};
  std::atomic<double> decay_start_{0}, last_gap_{0}, last_block_time_{0};
  std::atomic<bool> started_{false};
  // Device-only.
  int front_used_ = 0;  // frames of the first block already played
  // Reserve lines, device to window: one writer, one reader.
  static constexpr int kNotes = 8;
  VoiceNote notes_[kNotes];
  std::atomic<uint32_t> notes_written_{0}, notes_read_{0};
};

}  // namespace ulra::os::stream
