#include "rovel/app/main_parts.h"
#include "rovel/views/band_builders.h"

namespace rovel {

// The main root starts the band's 400 ms refresh loop; it needs no width.
void band_refresh_tick(ulra::View view) { band_refresh_tick(view, WidthGetter{}); }

}  // namespace rovel
