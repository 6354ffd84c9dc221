#pragma once
// Recording hit regions as a paint draws its targets. Kept apart from what reads the regions
// back (the input side), so that painters below input can record their targets.
#include <cstdint>

namespace ulra {

struct WindowTree;

// Raised by the paint pass around a step that must record no regions.
extern bool hit_recording_off;

// Appends a region for a drawn target: its id, its rectangle already cut to its clip, the
// innermost clip entry (24 numbers; a missing entry records an unbounded clip) and its flags.
// An inverted rectangle is not recorded (false); with recording off nothing is recorded.
bool record_hit_rect(WindowTree& w, int32_t id, double x0, double y0, double x1, double y1,
                     int32_t flags, const double* clip = nullptr);
// After a record's children were painted: its region (index) encloses what they recorded.
void close_hit_region(WindowTree& w, int32_t index, int32_t id);

}  // namespace ulra
