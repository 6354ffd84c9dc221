#pragma once
// The link runs of a words node take presses: each link run's area becomes a hit region,
// one id for a group of consecutive runs with the same link target.
#include <cstdint>

#include "window_host/run_paint.h"

namespace ulra {

struct WindowTree;

// Records the area of run `run` (l, t, r, b) under the link's id, cut to the clip in force,
// with the words node's hit flags.
void register_link_area(WindowTree& window, const RunWords& words, int32_t base_id, int32_t flags,
                        int32_t run, double l, double t, double r, double b);
// The link-area callback a words painter hands to `paint_run_backgrounds`.
LinkArea link_area_recorder(WindowTree& window, const RunWords& words, int32_t base_id,
                            int32_t flags);
// Records the link areas a recording kept, placed at (x, y) and scaled about that corner as
// its copy is, each through `register_link_area`.
void register_kept_links(WindowTree& window, const KeptLinks& links, int32_t base_id, int32_t flags,
                         double x, double y, double scale);

}  // namespace ulra
