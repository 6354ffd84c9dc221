#pragma once
// The walk a write makes over its readers, as the change hooks it calls may ask of it.
#include <cstdint>

namespace ulra {

// A number of its own for each stretch of a write's walk (a walk inside it, and the walk
// going on after it, have others); 0 outside every walk. What a hook works out from state
// that no hook changes holds while the number stays.
uint64_t walk_serial();

}  // namespace ulra
