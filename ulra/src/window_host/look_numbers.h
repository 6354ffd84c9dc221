#pragma once
// Look numbers: the instances a node's look paints carry the look's number (negated, in
// the picture slot), so what the look read can be found again from what was drawn. The
// counter never goes back; the window compares it with the value it saw last to tell
// whether a look painted since.
#include <cstdint>
#include <memory>

#include "paint/instances.h"

namespace ulra {

// Takes the next number, keeps the reads under it and tags instances [first, count) of the
// kinds a look draws (boxes, glyphs, shadows, colour glyphs, line pieces, shape bands) that
// carry no number yet: an instance keeps the first number it was given.
int32_t look_stamp(InstanceArray& instances, int32_t first, int32_t count,
                   std::shared_ptr<void> reads);
// Once a frame, before the tree pass paints.
void looks_clear();
int32_t look_counter();
// What the look numbered n read; none once the table was cleared.
std::shared_ptr<void> look_reads(int32_t n);

}  // namespace ulra
