/*
 * Stretches 16-bit stereo PCM by overlapping Hann-windowed segments of the input at a fixed output
 * hop. Input gathers in float buffers; each turn of the main loop picks a segment near the read
 * position, adds it to the accumulators and emits 768 frames, while the read position moves on by
 * rate x 768. Input too short for another turn waits for the next call, or is pushed out by a
 * flush.
 */
#include "native/audio/time_stretch.h"
#include "native/common/id_slots.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace rovel::native {
namespace {

constexpr int kWindow = 1536;
constexpr int kHop = 768;
constexpr int kSearch = 480;
constexpr int kCoarse = 4;
constexpr int kFine = 3;
constexpr int kPairs = 768;
// Search + hop + window: 480 + 768 + 1536. The last segment's continuation can start 1248 past its
// read position, and a whole window must be readable from there.
constexpr int kNeeded = 2784;
// kNeeded + kSearch, so a flush runs the read position more than 480 frames past the real input.
constexpr int kFlushSilence = 3264;
constexpr int kTrim = 8192;

struct TimeStretcher {
  double rate = 1;
  std::vector<float> left, right;
  double read_pos = 0;
  int32_t natural = -1;
  std::vector<float> acc_l = std::vector<float>(kWindow, 0.f);
  std::vector<float> acc_r = std::vector<float>(kWindow, 0.f);
  std::vector<float> window = std::vector<float>(kWindow);
};

IdSlots<TimeStretcher>& stretch_table() {
  static IdSlots<TimeStretcher> t;
  return t;
}

TimeStretcher* find_stretcher(int32_t id) { return stretch_table().find(id); }

// Correlates candidate c with the template at p on every second frame. The template's energy is
// the same for every c and is left out; 0.001 keeps silence from dividing by zero.
float wsola_similarity(const TimeStretcher& s, int c, int p) {
  float sum = 0, energy = 0.001f;
  for (int k = 0; k < kPairs; ++k) {
    float rc = s.right[c + 2 * k], lc = s.left[c + 2 * k];
    sum += rc * s.right[p + 2 * k] + lc * s.left[p + 2 * k];
    energy += rc * rc + lc * lc;
  }
  return sum / std::sqrt(energy);
}

int16_t out16(float v) {
  float s = v * 32767.0f;
  s = std::clamp(s, -32768.0f, 32767.0f);
  return static_cast<int16_t>(s);
}

}  // namespace

int32_t time_stretcher_create(double rate) {
  auto s = std::make_unique<TimeStretcher>();
  s->rate = std::clamp(rate, 0.25, 8.0);
  // The periodic form gives w[i] + w[i + 768] = 1, so overlapped halves keep the level.
  for (int i = 0; i < kWindow; ++i)
    s->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kWindow));
  return stretch_table().add(std::move(s));
}

double time_stretcher_rate(int32_t id) {
  TimeStretcher* s = find_stretcher(id);
  return s ? s->rate : 0;
}

std::vector<uint8_t> time_stretch(int32_t id, const std::vector<uint8_t>& pcm, int64_t offset,
                                  bool flush) {
  std::vector<uint8_t> out;
  TimeStretcher* sp = find_stretcher(id);
  if (!sp) return out;
  TimeStretcher& s = *sp;
  if (offset < 0) offset = 0;
  if (offset < static_cast<int64_t>(pcm.size())) {
    size_t frames = (pcm.size() - static_cast<size_t>(offset)) / 4;
    const uint8_t* p = pcm.data() + offset;
    for (size_t i = 0; i < frames; ++i, p += 4) {
      auto l = static_cast<int16_t>(p[0] | (p[1] << 8));
      auto r = static_cast<int16_t>(p[2] | (p[3] << 8));
      s.left.push_back(l * (1.0f / 32768.0f));
      s.right.push_back(r * (1.0f / 32768.0f));
    }
  }
  if (flush) {
    s.left.insert(s.left.end(), kFlushSilence, 0.f);
    s.right.insert(s.right.end(), kFlushSilence, 0.f);
  }
  int t = static_cast<int>(s.read_pos);
  while (static_cast<int64_t>(s.left.size()) >= static_cast<int64_t>(t) + kNeeded) {
    if (s.natural >= 0) {
      int low = std::max(t - kSearch, 0), high = t + kSearch;
      int best = t;
      // Starting from t's own score, with strict comparisons, keeps t on a tie such as silence.
      float score = wsola_similarity(s, t, s.natural);
      for (int c = low; c <= high; c += kCoarse) {
        float v = wsola_similarity(s, c, s.natural);
        if (v > score) {
          score = v;
          best = c;
        }
      }
      int b = best;
      for (int c = b - kFine; c <= b + kFine; ++c) {
        if (c < low || c > high || c == b) continue;
        float v = wsola_similarity(s, c, s.natural);
        if (v > score) {
          score = v;
          best = c;
        }
      }
      t = best;
    }
    for (int i = 0; i < kWindow; ++i) {
      s.acc_l[i] += s.left[t + i] * s.window[i];
      s.acc_r[i] += s.right[t + i] * s.window[i];
    }
    size_t at = out.size();
    out.resize(at + kHop * 4);
    for (int i = 0; i < kHop; ++i) {
      int16_t l = out16(s.acc_l[i]), r = out16(s.acc_r[i]);
      uint8_t* q = &out[at + static_cast<size_t>(i) * 4];
      q[0] = static_cast<uint8_t>(l & 0xff);
      q[1] = static_cast<uint8_t>((static_cast<uint16_t>(l) >> 8) & 0xff);
      q[2] = static_cast<uint8_t>(r & 0xff);
      q[3] = static_cast<uint8_t>((static_cast<uint16_t>(r) >> 8) & 0xff);
    }
    std::copy(s.acc_l.begin() + kHop, s.acc_l.end(), s.acc_l.begin());
    std::copy(s.acc_r.begin() + kHop, s.acc_r.end(), s.acc_r.begin());
    std::fill(s.acc_l.begin() + kHop, s.acc_l.end(), 0.f);
    std::fill(s.acc_r.begin() + kHop, s.acc_r.end(), 0.f);
    s.natural = t + kHop;
    // Advances from the ideal position, not the match found, so search offsets never add up to
    // drift.
    s.read_pos += s.rate * kHop;
    // Keeps what the next template and lowest candidate read: natural 9100 and read_pos 9000 give
    // d 8520, leaving 580 and 480.
    int d = std::min(s.natural, static_cast<int>(s.read_pos) - kSearch);
    if (d > kTrim) {
      s.left.erase(s.left.begin(), s.left.begin() + d);
      s.right.erase(s.right.begin(), s.right.begin() + d);
      s.natural -= d;
      s.read_pos -= d;
    }
    t = static_cast<int>(s.read_pos);
  }
  return out;
}

double time_stretcher_latency(int32_t id) {
  TimeStretcher* s = find_stretcher(id);
  if (!s) return 0;
  // Input left after the last hop's ideal end: at rate 2 with 4000 frames, one hop gives 4000 -
  // 1536 + 768 = 3232.
  return static_cast<double>(s->left.size()) - s->read_pos - (1 - s->rate) * kHop;
}

void time_stretcher_free(int32_t id) { stretch_table().free(id); }

}  // namespace rovel::native
