#pragma once
// The frame copy's road from the timeline: the native copy of the frame at a buffer time, the
// 8 ms poll of its state, the picture handed to the clipboard and the toast that tells.

#include <cstdint>
#include <optional>

namespace rovel {

struct FrameSource {
  std::int32_t segment = 0;
  double at_ms = 0;  // into the segment's file
  bool operator==(const FrameSource&) const = default;
};
// The file frame that stands for buffer time t: the segment holding t, else the last frame of
// the segment before (the picture the player keeps showing past a segment's end or in a gap),
// else the first frame; none without segments.
std::optional<FrameSource> frame_source_at(double t);
// Starts the copy of the frame at buffer time t; a failure toast when there is no frame to
// copy, nothing when a copy runs already (its own toast comes).
void copy_frame_from_file(double t);
// The copy-frame command: the picture the main player's stream shows when prefer_shown and
// one is shown, else the frame at buffer time t decoded from its file.
void copy_frame(double t, bool prefer_shown);
// One step of the polling: toast on an end, else again in 8 ms.
void poll_frame_copy();

}  // namespace rovel
