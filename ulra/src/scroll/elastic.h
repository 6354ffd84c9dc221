#pragma once
// The elastic motions of a view-tree scroll box: the path fling a release starts, which may
// run into an end and bounce; the overscroll held while a drag pulls past an end and its
// spring back once let go; the overscroll paint and layout read at a time; and the one end
// timer per box that closes a motion when it is over.
#include <cstdint>
#include <optional>
#include <utility>

#include "scroll/scroll_state.h"

namespace ulra {

struct OverscrollNow {
  int32_t side{0};
  double amount{0};
  int32_t kind{0};
  bool operator==(const OverscrollNow&) const = default;
};

// Where a fling stands at t (unclamped): the path's travel less its lead, or the friction
// glide of a plain fling.
double fling_position_at(const Fling& f, double t);
// A path fling as a box's fling record.
Fling fling_of(const PathFling& f);
// The fling stopped at `edge` at t, bouncing from there with the speed it had.
Fling cut_fling_at(const Fling& f, double t, double edge, double density);
double overscroll_amount_at(const Overscroll& o, double t);

// The hooks below, installed into the state's hold, release and stop slots.
void install_elastic_motions(ScrollState& s);

void elastic_release(ScrollState& s, const View& box, double t);
void start_path_fling(ScrollState& s, const View& box, double t, double x0, double v,
                      const FlingPath& path, double held, double density);
// The end a fling runs toward moved (the content changed length under it).
void refit_fling(ScrollState& s, const View& box, double t, double edge, bool force);
void elastic_stop_fling(ScrollState& s, const View& box, double t);
void elastic_hold_overscroll(ScrollState& s, double t);
void start_return(ScrollState& s, const View& box, const Overscroll& o, double velocity, double t);

// Tracked reads for paint and layout.
std::optional<OverscrollNow> overscroll_at(const ScrollState& s, double t);
double band_shift_at(const ScrollState& s, double t);
std::pair<double, double> stretch_at(const ScrollState& s, double t);

// Cancels the pending end and arms one at the end of whatever motion runs now.
void schedule_end(ScrollState& s, const View& box, double t);

}  // namespace ulra
