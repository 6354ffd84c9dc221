#pragma once
// The frame clock and the frame requests of the app runtime: globals the frame step
// maintains and the task runtime reads. Each is per-window state, switched with the window.
#include <cstdint>
#include <string>

namespace ulra {

// The time of the frame being run (ms), -1 outside a frame.
extern double frame_time_now;
// Number of the frame being run; the frame step adds 1 when a frame starts.
extern int32_t frame_counter;
// A frame is being run.
extern bool in_frame;
// The frame's start has been published (partway through the frame).
extern bool frame_started;
// Reason noted for the next frame; empty when none.
extern std::string pending_frame_reason;
// Frame requests noted for the frame watch.
extern int32_t frame_requests_noted;
// From the start of a frame until its body returned.
extern bool frame_building;
// While the scripted driver runs its steps: the input it injects is stamped with the frame's
// start time.
extern bool drive_stepping;

// The host's monotonic clock in ms.
double now_ms();
// Notes the request and asks the host for a frame.
void request_frame();
// The same; outside a frame it also pokes the frame watch, so the next frame knows an
// outside change asked for it.
void request_frame_if_idle();
// A reason for the next frame has been noted.
bool has_frame_reason();

// The frame step's bracket: start sets the clock and counts the frame, end clears it.
void frame_begin(double time_ms);
void frame_end();

}  // namespace ulra
