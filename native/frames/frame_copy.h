#pragma once
// Copying one frame of a segment file to the clipboard: the frame is decoded and made into
// PNG on a thread of its own; the window's thread polls the state and hands the picture to
// the clipboard owner.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rovel::native {

// 0 idle, 1 busy, 2 done, 3 failed.
inline constexpr int32_t kCopyIdle = 0, kCopyBusy = 1, kCopyDone = 2, kCopyFailed = 3;

// Starts the copy of the frame at time_ms within the file; false while another copy runs.
bool copy_frame_to_clipboard(const std::string& path, double time_ms);
// What reads a stream's shown picture back: given the stream and a callback, it answers true
// when the read started and later calls the callback once, on any thread, with B, G, R, A rows
// (pitch in bytes) and the frame's time in ms, or with no pixels when the read failed. The
// executable installs the host's.
using ShownFrameDone = std::function<void(const uint8_t* pixels, int32_t width, int32_t height,
                                          int32_t pitch, double time_ms)>;
using ShownFrameReader = std::function<bool(int32_t stream, ShownFrameDone done)>;
void set_shown_frame_reader(ShownFrameReader reader);
// Starts the copy of the picture the stream shows; false while another copy runs, without a
// reader, or when the reader refused (the state is then idle again).
bool copy_shown_frame_to_clipboard(int32_t stream);
// The state; a 2 or 3 is answered once and the state becomes 0. With "ROVEL_TEST_COPY_FRAME"
// set the PNG went to that file instead.
int32_t copy_frame_state();
// The PNG of the copy that answered 2 (taken once), with its size.
struct CopiedFrame {
  std::vector<uint8_t> png;
  int32_t width{0}, height{0};
};
CopiedFrame take_copied_frame();

}  // namespace rovel::native
