/*
 * Counts the pictures each stream was told to present and compares that with the count at the last
 * settled frame.
 */
#include "paint/stream_pictures.h"

#include <map>

#include "paint/instances.h"

namespace ulra {

namespace {

// seen starts at -1, so a stream not yet settled is never taken for unchanged.
struct Shown {
  int64_t told = 0, seen = -1;
};

std::map<int32_t, Shown>& shown() {
  static std::map<int32_t, Shown> m;
  return m;
}

}  // namespace

void note_stream_picture_shown(int32_t host_stream_id) { ++shown()[host_stream_id].told; }

bool stream_picture_unchanged(double picture_id) {
  auto it = shown().find(static_cast<int32_t>(picture_id - kStreamPictureBase));
  return it != shown().end() && it->second.told == it->second.seen;
}

void settle_stream_pictures() {
  for (auto& [id, s] : shown()) s.seen = s.told;
}

}  // namespace ulra
