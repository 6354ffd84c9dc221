#pragma once
// The frame copy's road from the timeline: the native copy of the frame at a buffer time, the
// 8 ms poll of its state, the picture handed to the clipboard and the toast that tells.

namespace rovel {

// Starts the copy of the frame at buffer time t; nothing when no segment holds t or a copy
// runs already.
void copy_frame_from_file(double t);
// The copy-frame command: the picture the main player's stream shows when prefer_shown and
// one is shown, else the frame at buffer time t decoded from its file.
void copy_frame(double t, bool prefer_shown);
// One step of the polling: toast on an end, else again in 8 ms.
void poll_frame_copy();

}  // namespace rovel
