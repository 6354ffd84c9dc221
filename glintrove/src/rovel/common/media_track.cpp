/*
 * Sorts a track's samples into a presentation-order index once, then finds the sample for a time
 * by binary search in that index and a key frame by walking back in decode order. Both lookups
 * answer with decode indices, so the result of one can be given to the other.
 */
#include "rovel/common/media_track.h"

#include <algorithm>

namespace rovel {

MediaTrack MediaTrack::of(native::Mp4Track t) {
  MediaTrack m;
  m.track = std::move(t);
  const auto& s = m.track.samples;
  m.by_pts.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) m.by_pts[i] = static_cast<std::int32_t>(i);
  // Stable, so equal times keep decode order and the later one wins a lookup.
  std::stable_sort(m.by_pts.begin(), m.by_pts.end(),
                   [&](std::int32_t a, std::int32_t b) { return s[a].pts < s[b].pts; });
  return m;
}

double MediaTrack::pts_ms(std::int32_t i) const {
  if (track.timescale <= 0) return 0;
  return static_cast<double>(track.samples[i].pts) * 1000 / track.timescale;
}

std::int32_t MediaTrack::sample_at(double t) const {
  // Finds the first sample later than t: with times 0, 40 and 80 ms and t = 50 it stops at 80, and
  // the entry before it, 40, is the answer.
  auto it = std::upper_bound(by_pts.begin(), by_pts.end(), t,
                             [&](double v, std::int32_t i) { return v < pts_ms(i); });
  if (it == by_pts.begin()) return -1;
  return *(it - 1);
}

std::int32_t MediaTrack::key_frame_before(std::int32_t index) const {
  // Index 0 is the answer whether or not it is a sync sample, so the walk stops at 1.
  for (std::int32_t i = std::min(index, count() - 1); i >= 1; --i)
    if (track.samples[i].sync) return i;
  return 0;
}

std::optional<MediaTrack> media_track_of(const std::vector<native::Mp4Track>& tracks,
                                         const std::string& handler) {
  for (const auto& t : tracks)
    if (t.handler == handler && !t.samples.empty() && !t.config.empty()) return MediaTrack::of(t);
  return std::nullopt;
}

}  // namespace rovel
