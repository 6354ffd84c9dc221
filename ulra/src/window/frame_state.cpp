/*
 * Holds the clock and flags of the running frame and passes frame requests to the host. Each
 * request is counted and told to the note hook before the host is asked, and frame_begin and
 * frame_end bracket the time in which frame_time_now is valid.
 */
#include "window/frame_state.h"

#include "hostapi/host.h"
#include "paint/upkeep.h"
#include "window/frame_request_note.h"

namespace ulra {

double frame_time_now = -1.0;
int32_t frame_counter = 0;
bool in_frame = false;
bool frame_started = false;
std::string pending_frame_reason;
int32_t frame_requests_noted = 0;
bool frame_building = false;
bool drive_stepping = false;

std::function<void()>& frame_request_note_hook() {
  static std::function<void()> hook;
  return hook;
}

double now_ms() {
  return host_call([](Host& h) { return h.now_ms(); });
}

void request_frame() {
  ++frame_requests_noted;
  if (frame_request_note_hook()) frame_request_note_hook()();
  host_call([](Host& h) { h.request_frame(); });
}

void request_frame_if_idle() {
  ++frame_requests_noted;
  if (frame_request_note_hook()) frame_request_note_hook()();
  // The poke is left out from the frame's start until frame_end, so requests made by the frame
  // itself don't count as outside changes.
  if (!frame_building && !in_frame && frame_watch_poke_hook()) frame_watch_poke_hook()();
  host_call([](Host& h) { h.request_frame(); });
}

bool has_frame_reason() { return !pending_frame_reason.empty(); }

void frame_begin(double time_ms) {
  in_frame = true;
  frame_time_now = time_ms;
  ++frame_counter;
}

void frame_end() {
  in_frame = false;
  frame_started = false;
  frame_time_now = -1.0;
}

}  // namespace ulra
