#pragma once
// The draw log: a developer switch under which the framework writes one line per host
// message, view report, clipboard answer, capability report and input event; and the
// delivery of the host messages that arrived since the last frame.
#include <functional>
#include <string>
#include <vector>

#include "hostapi/host.h"

namespace ulra {

// Whether callers should build their line at all: "ULRA_DRAW_LOG" is exactly "1" (read once
// through the host), or a capture list is open.
bool draw_log_wanted();
// Whether the variable itself is "1" (a capture alone does not count).
bool draw_log_enabled();
// Hands the line to an open capture list, and to the host log with the variable set.
void draw_log_line(const String& line);
// A capture list takes every line while it is open (the scripted driver's captures).
void draw_log_capture(std::vector<String>* list);
// Forgets the cached variable (tests, and a host installed anew).
void draw_log_reset();

// Takes the whole queue, then hands each message in arrival order to handle, inside
// run_as_event, with no observer and no owner: what arrives meanwhile waits for the next
// delivery, and a handler's reads subscribe nothing.
void deliver_messages(std::vector<HostEvent>& queue,
                      const std::function<void(const HostEvent&)>& handle,
                      const std::function<void(const std::function<void()>&)>& run_as_event);

}  // namespace ulra
