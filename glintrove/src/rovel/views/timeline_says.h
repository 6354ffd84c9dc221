#pragma once
// What the timeline strip tells assistive technology: a slider over the recording's span whose
// value is the playhead, stepped a frame at a time like the arrow keys.

#include "layout/properties.h"

#include <memory>

namespace ulra {
struct View;
}

namespace rovel {

// The strip's record: range in seconds of the buffer, the playhead's clock time as its text.
std::shared_ptr<const ulra::SaysRecord> timeline_says_record(double playhead_ms, double span_ms,
                                                             double start_ms);
// Binds the record to the strip and lets its increment and decrement step the playhead.
void timeline_says(const ulra::View& strip);

}  // namespace rovel
