#pragma once
// The paint pass's hashes: what a copy of a recording, a reused ride and a pooled clip put
// out, so that a part the last frame left the same stands and nothing is copied.
#include <cstdint>
#include <cstring>

#include "paint/instances.h"
#include "rides/rides.h"
#include "window_host/paint_pass.h"

namespace ulra::paint_pass_parts {

inline uint64_t clip_numbers_hash(const double* c) {
  uint64_t h = 0x6c62272e07bb0142ull;
  for (int32_t i = 0; i < kClipEntry; ++i) {
    uint64_t b;
    std::memcpy(&b, c + i, sizeof b);
    h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

inline uint64_t raw_bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
// A part of its own for a recording's copy, apart from the rides' keys (which hold a
// generation in the high half).
inline uint64_t copy_key(const RecordedPaint& r) {
  return uint64_t(reinterpret_cast<uintptr_t>(&r)) >> 3 | uint64_t{1} << 63;
}
// What the copy puts out follows from the recording as written and where and how it lands;
// the bits as they are, since -0 and +0 copy differently.
inline uint64_t copy_stamp(const RecordedPaint& r, double x, double y, double opacity, double scale,
                           uint64_t clip_hash) {
  uint64_t h = 0x84222325cbf29ce4ull;
  auto in = [&h](uint64_t v) {
    h = (h ^ v) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  };
  in(r.written);
  in(uint64_t(uint32_t(r.recording.count())));
  in(raw_bits(x));
  in(raw_bits(y));
  in(raw_bits(opacity));
  in(raw_bits(scale));
  in(clip_hash);
  return h;
}

inline uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}
inline uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return d == 0 ? 0 : b;  // -0 as +0
}
// What a reused ride puts out is its own numbers moved by (dx, dy).
inline uint64_t ride_stamp(const Ride& r, double dx, double dy) {
  uint64_t h = mix(0, reinterpret_cast<uintptr_t>(&r));
  for (uint64_t v :
       {uint64_t(uint32_t(r.made_at)), uint64_t(uint32_t(r.count)), uint64_t(uint32_t(r.group_id)),
        bits_of(r.x), bits_of(r.y), bits_of(dx), bits_of(dy)})
    h = mix(h, v);
  return h;
}

}  // namespace ulra::paint_pass_parts
