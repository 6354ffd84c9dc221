#pragma once
// A segment's track as the player reads it: the sample table in decode order with an index in
// presentation order, so a time finds the frame shown then even when pictures are reordered.

#include "native/mp4/box_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct MediaTrack {
  native::Mp4Track track;
  std::vector<std::int32_t> by_pts;  // decode indices sorted by presentation time

  static MediaTrack of(native::Mp4Track t);
  std::int32_t count() const { return static_cast<std::int32_t>(track.samples.size()); }
  double pts_ms(std::int32_t i) const;
  // The sample shown at t (ms inside the file): the one with the latest presentation time
  // at or before t, as its decode index; -1 before the first or for an empty track.
  std::int32_t sample_at(double t) const;
  // The largest i in [1, min(index, count - 1)] with the sync flag; 0 when none.
  std::int32_t key_frame_before(std::int32_t index) const;
};

// The first track of the handler ("vide", "soun") with a sample and configuration bytes.
std::optional<MediaTrack> media_track_of(const std::vector<native::Mp4Track>& tracks,
                                         const std::string& handler);

}  // namespace rovel
