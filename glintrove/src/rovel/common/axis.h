#pragma once
// The folded time axis: long unrecorded gaps squeezed to narrow bands whose width depends only
// on the gap's length and the view's width, recorded time kept at its true scale.
//
// Buffer time is ms from the start of the first segment; an axis position is ms along the
// folded axis. A null record means no folding: every conversion is then the identity.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace rovel {

using TimeRuns = std::vector<std::pair<double, double>>;  // sorted [start, end] pairs

struct FoldAxis {
  TimeRuns pieces;
  std::vector<double> units;            // gap units before each piece; 0 for the first
  std::vector<double> recorded_before;  // lengths of the pieces before each one
  std::vector<double> units_through;    // units of the pieces up to and including each one
  double recorded_total{0};
  double units_total{0};  // at most `kMaxFoldUnits`
  bool operator==(const FoldAxis&) const = default;
};

// A gap of u units takes u / 1,400 of the view span.
inline constexpr double kFoldReferenceWidth = 1400;
inline constexpr double kMaxFoldUnits = 700;
// Gaps shorter than this are closed before folding.
inline constexpr double kFoldMinGapMs = 30000;

// clamp(8 + 5.6 log2(max(1, g) / 300,000), 5, 28).
double gap_units(double gap_ms);

// The recorded runs with every gap shorter than 30,000 ms closed.
TimeRuns close_short_gaps(const TimeRuns& runs);

// The folding record of the pieces, or none. With the application filter active its stretches
// fold even when only one remains; otherwise folding needs `fold_gaps` and two pieces or more.
std::optional<FoldAxis> build_fold_axis(const TimeRuns& pieces, bool fold_gaps);
std::optional<FoldAxis> build_filter_axis(const TimeRuns& filter_stretches);

double piece_position(const FoldAxis& axis, std::size_t i, double span);
// Without folding these answer the recorded span.
double axis_length(const FoldAxis* axis, double span, double recorded_span);
double axis_fit_span(const FoldAxis* axis, double recorded_span);

// Every time inside a gap maps to the gap's middle; before the first piece to 0.
double axis_time_to_pos(const FoldAxis* axis, double t, double span);
// A position in the left half of a folded gap snaps to the end before it, in the right half to
// the start after it.
double axis_pos_to_time(const FoldAxis* axis, double x, double span);
// The last piece starting at or before t; -1 before the first.
std::ptrdiff_t piece_index_at(const FoldAxis& axis, double t);
bool is_recorded_time(const FoldAxis* axis, double t);

// Pixel spans [x0, x1] of the runs overlapping [start, start + duration) on a strip `width`
// wide; a run that follows the previous within 1 ms joins it when either is under 6 px.
std::vector<std::pair<double, double>> run_pixel_spans(const TimeRuns& runs, double width,
                                                       double start, double duration);

}  // namespace rovel
