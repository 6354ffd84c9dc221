#include "rovel/timeline/band_builders.h"

// Layers drawn in plain form live with the timeline view until the band's pictures land.
namespace rovel {

void band_refresh_tick(const ulra::View&, const WidthGetter&) {}
void band_current_run(const ulra::View&, const WidthGetter&) {}
void band_gap_labels(const ulra::View&, const WidthGetter&) {}
void band_hover_line(const ulra::View&, const WidthGetter&) {}
void band_hover_card(const ulra::View&, const WidthGetter&) {}
void band_back_to_playhead(const ulra::View&, const WidthGetter&) {}
void mount_overview_bar(const ulra::View&) {}

}  // namespace rovel
