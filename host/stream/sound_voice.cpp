/*
 * Audio blocks move through a ring on three counters that only grow: written_, advanced by give,
 * and accepted_ and read_, advanced on the device's thread inside mix. Blocks from read_ to
 * accepted_ are the voice's queue; those from accepted_ to written_ still wait. Each mix applies a
 * pending stop first, then accepts blocks, then plays. next_reserve decides how many blocks must
 * be queued before playing starts, and reserve_now runs the same rule on a copy for the window's
 * thread.
 */
#include "host/stream/sound_voice.h"

#include <algorithm>
#include <cstring>

namespace ulra::os::stream {

int next_reserve(ReserveFields& f, double now, int q) {
  if (f.reserve == 0) {
    f.decay_start = now;
    f.reserve = 5;
    return f.reserve;
  }
  // A voice still filling has no gap, so the wait for its reserve does not raise that reserve.
  double g = f.started && f.last_block_time > 0 ? now - f.last_block_time : 0;
  int n = 0;
  double c = now;
  if (g > 0 && g < 1000) {
    n = 2 + static_cast<int>(g / 20);
    // From 80 ms on, a gap asks for more than 5 blocks (100 ms gives 2 + 5 = 7). Calm time then
    // ends 80 ms after the last block, so the late stretch itself earns no decay.
    c = n > 5 ? f.last_block_time + 80 : now;
  }
  // One call can cover several periods: 40 s of calm takes 15 through 10, 7 and 6 to 5. Moving
  // decay_start by whole periods keeps the remainder for later calls.
  while (f.reserve > 5 && c - f.decay_start >= 10000) {
    f.decay_start += 10000;
    f.reserve = (f.reserve - 5) / 2 + 5;
  }
  // A long gap with a thin queue, or a queue run dry, only restarts the calm period. The reserve
  // rises just when the gap asks for more than it holds: 300 ms asks for 17 and gets 15.
  if (n > f.reserve || (n > 5 && q < f.reserve - 2) || (f.started && q == 0 && g < 1000)) {
    f.decay_start = now;
    if (n > f.reserve) {
      f.reserve = std::min(n, 15);
      f.last_gap = g;
    }
  }
  return f.reserve;
}

// The inbox is left unfilled: only the slots blocks are written to take memory.
Voice::Voice(int32_t stream) : stream_(stream), inbox_(new int16_t[kInbox * (kSoundBlock / 2)]) {}

bool Voice::give(const uint8_t* block) {
  uint64_t w = written_.load(std::memory_order_relaxed);
  // Only slots the device has played through are written again.
  if (w - read_.load(std::memory_order_acquire) >= kInbox) return false;
  std::memcpy(slot(w), block, kSoundBlock);
  // Released after the copy, so mix, which acquires written_, finds the block's bytes complete.
  written_.store(w + 1, std::memory_order_release);
  return true;
}

void Voice::stop() {
  // Stored before the count is released, so take_stop, which acquires the count, sees at least
  // this position.
  drop_to_.store(written_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  stops_.fetch_add(1, std::memory_order_release);
}

double Voice::played_frames() const { return played_.load(std::memory_order_relaxed); }

int Voice::queued_blocks() const {
  uint64_t w = written_.load(std::memory_order_relaxed);
  uint64_t from = read_.load(std::memory_order_acquire);
  // A stop the device has not taken yet has already dropped what was given before it.
  if (stops_seen_.load(std::memory_order_acquire) != stops_.load(std::memory_order_relaxed))
    from = std::max(from, drop_to_.load(std::memory_order_relaxed));
  return static_cast<int>(w - std::min(from, w));
}

int Voice::reserve_now(double now) const {
  ReserveFields f{
      reserve_.load(std::memory_order_relaxed), decay_start_.load(std::memory_order_relaxed),
      last_gap_.load(std::memory_order_relaxed), started_.load(std::memory_order_relaxed),
      last_block_time_.load(std::memory_order_relaxed)};
  if (f.reserve == 0) return 5;
  // The device may move both counters between these two loads, so the difference can be negative
  // and is held at 0 below.
  int q = static_cast<int>(accepted_.load(std::memory_order_relaxed) -
                           read_.load(std::memory_order_relaxed));
  return next_reserve(f, now, made_.load(std::memory_order_relaxed) ? std::max(q, 0) : 0);
}

std::optional<VoiceNote> Voice::take_note() {
  uint32_t r = notes_read_.load(std::memory_order_relaxed);
  if (r == notes_written_.load(std::memory_order_acquire)) return std::nullopt;
  VoiceNote n = notes_[r % kNotes];
  notes_read_.store(r + 1, std::memory_order_release);
  return n;
}

bool Voice::idle() const {
  if (stops_seen_.load(std::memory_order_acquire) != stops_.load(std::memory_order_relaxed))
    return written_.load(std::memory_order_relaxed) == drop_to_.load(std::memory_order_relaxed);
  return !made_.load(std::memory_order_relaxed) && queued_blocks() == 0;
}

void Voice::note(const VoiceNote& n) {
  uint32_t w = notes_written_.load(std::memory_order_relaxed);
  // A window thread away for long misses lines rather than holding the device.
  if (w - notes_read_.load(std::memory_order_acquire) >= kNotes) return;
  // The counters may wrap at 32 bits: kNotes divides that range, so slot order survives.
  notes_[w % kNotes] = n;
  notes_written_.store(w + 1, std::memory_order_release);
}

// An empty block: the voice is gone with everything given before it.
void Voice::take_stop() {
  uint64_t stops = stops_.load(std::memory_order_acquire);
  if (stops == stops_seen_.load(std::memory_order_relaxed)) return;
  uint64_t to =
      std::max(drop_to_.load(std::memory_order_relaxed), read_.load(std::memory_order_relaxed));
  // Blocks that never entered the voice are skipped too, and neither counter moves back.
  accepted_.store(std::max(accepted_.load(std::memory_order_relaxed), to),
                  std::memory_order_relaxed);
  read_.store(to, std::memory_order_release);
  front_used_ = 0;
  made_.store(false, std::memory_order_relaxed);
  started_.store(false, std::memory_order_relaxed);
  last_block_time_.store(0, std::memory_order_relaxed);
  // Stored last: once idle acquires the matching count, it reads made_ as already reset.
  stops_seen_.store(stops, std::memory_order_release);
}

// One block from the inbox into the voice, by the reserve rules: a voice starts once its
// reserve is queued, and one that ran dry (or ran too far ahead) is stopped, flushed and
// starts over.
void Voice::accept(double now) {
  if (!made_.load(std::memory_order_relaxed)) {
    made_.store(true, std::memory_order_relaxed);
    started_.store(false, std::memory_order_relaxed);
    last_block_time_.store(0, std::memory_order_relaxed);
  }
  uint64_t read = read_.load(std::memory_order_relaxed);
  uint64_t accepted = accepted_.load(std::memory_order_relaxed);
  int q = static_cast<int>(accepted - read);
  bool started = started_.load(std::memory_order_relaxed);
  bool dry = started && q == 0;
  ReserveFields f{reserve_.load(std::memory_order_relaxed),
                  decay_start_.load(std::memory_order_relaxed),
                  last_gap_.load(std::memory_order_relaxed), started,
                  last_block_time_.load(std::memory_order_relaxed)};
  int r0 = f.reserve;
  next_reserve(f, now, q);
  reserve_.store(f.reserve, std::memory_order_relaxed);
  decay_start_.store(f.decay_start, std::memory_order_relaxed);
  last_gap_.store(f.last_gap, std::memory_order_relaxed);
  // Since mix stops taking at kLead, the excess test is met only when the reserve has just
  // decayed: 22 queued under 15 is fine, but at 10 the limit is 20.
  if (q >= f.reserve + 10 || dry) {
    started = false;
    last_block_time_.store(0, std::memory_order_relaxed);
    read_.store(accepted, std::memory_order_release);
    front_used_ = 0;
    q = 0;
  }
  accepted_.store(accepted + 1, std::memory_order_relaxed);
  // The new block counts, so a reserve of 5 starts with four already queued.
  if (!started && q + 1 >= f.reserve) started = true;
  started_.store(started, std::memory_order_relaxed);
  if (started) last_block_time_.store(now, std::memory_order_relaxed);
  if (r0 != 0 && f.reserve > r0) note(VoiceNote{true, f.last_gap, f.reserve});
  if (r0 != 0 && f.reserve < r0) note(VoiceNote{false, 0, f.reserve});
}

VoiceMix Voice::mix(int16_t* out, int frames, double now) {
  take_stop();
  uint64_t written = written_.load(std::memory_order_acquire);
  for (;;) {
    uint64_t accepted = accepted_.load(std::memory_order_relaxed);
    if (accepted >= written) break;
    int q = static_cast<int>(accepted - read_.load(std::memory_order_relaxed));
    if (q >= std::max(reserve_.load(std::memory_order_relaxed), 5) + kLead) break;
    accept(now);
  }
  // A voice still filling gives no frames and is not reported as starved.
  if (!started_.load(std::memory_order_relaxed)) return {};
  const float level = level_.load(std::memory_order_relaxed);
  uint64_t read = read_.load(std::memory_order_relaxed);
  const uint64_t accepted = accepted_.load(std::memory_order_relaxed);
  int done = 0;
  while (done < frames && read < accepted) {
    const int16_t* src = slot(read) + front_used_ * 2;
    // Periods need not match blocks: with 512 frames, the second takes 448 from one block and 64
    // from the next.
    int take = std::min(frames - done, kBlockFrames - front_used_);
    int16_t* dst = out + done * 2;
    for (int i = 0; i < take * 2; ++i) {
      int s = dst[i] + static_cast<int>(src[i] * level);
      dst[i] = static_cast<int16_t>(std::clamp(s, -32768, 32767));
    }
    done += take;
    front_used_ += take;
    if (front_used_ == kBlockFrames) {
      front_used_ = 0;
      ++read;
      // Released only once the whole block is mixed, because give may then overwrite its slot.
      read_.store(read, std::memory_order_release);
    }
  }
  played_.store(played_.load(std::memory_order_relaxed) + done, std::memory_order_relaxed);
  return VoiceMix{done, done < frames};
}

}  // namespace ulra::os::stream
