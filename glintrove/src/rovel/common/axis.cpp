/*
 * Converts between buffer time and positions on an axis where gaps between recorded pieces shrink
 * to narrow bands. The builders turn sorted runs into a FoldAxis whose running sums give a piece's
 * start position directly, and the conversions find the piece by binary search and then add an
 * offset inside it. Band widths scale with the view span, so both directions must be given the
 * same span to agree.
 */
#include "rovel/common/axis.h"

#include <algorithm>
#include <cmath>

namespace rovel {

// A gap of 300,000 ms gives 8 units and one of 600,000 ms gives 13.6. The floor of 5 holds up to
// about 207 seconds, and the cap of 28 is reached at about an hour.
double gap_units(double gap_ms) {
  if (std::isnan(gap_ms)) return 5;
  return std::clamp(8 + 5.6 * std::log2(std::max(1.0, gap_ms) / 300000), 5.0, 28.0);
}

TimeRuns close_short_gaps(const TimeRuns& runs) {
  TimeRuns out;
  out.reserve(runs.size());
  for (const auto& run : runs) {
    // The gap is measured from the merged run, so closing can chain: [0, 10000] and [35000, 50000]
    // become [0, 50000]. A gap of exactly 30,000 ms stays open. The max below keeps the end when a
    // run lies inside the one before.
    if (!out.empty() && run.first < out.back().second + kFoldMinGapMs) {
      out.back().second = std::max(out.back().second, run.second);
    } else {
      out.push_back(run);
    }
  }
  return out;
}

namespace {

FoldAxis fold(const TimeRuns& pieces) {
  FoldAxis a;
  a.pieces = pieces;
  std::size_t n = pieces.size();
  a.units.assign(n, 0);
  double total = 0;
  for (std::size_t i = 1; i < n; ++i) {
    a.units[i] = gap_units(pieces[i].first - pieces[i - 1].second);
    total += a.units[i];
  }
  if (total > kMaxFoldUnits) {
    // Thirty gaps of 28 units total 840, so each shrinks by 700/840 to about 23.3; scaled bands
    // may fall below the usual floor of 5.
    for (double& u : a.units) u *= kMaxFoldUnits / total;
    total = kMaxFoldUnits;
  }
  a.recorded_before.resize(n);
  a.units_through.resize(n);
  double recorded = 0, units = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Stored before this piece's length is added, whereas units_through is stored after its gap is
    // added: a piece starts behind its own gap but ahead of its own length.
    a.recorded_before[i] = recorded;
    units += a.units[i];
    a.units_through[i] = units;
    recorded += pieces[i].second - pieces[i].first;
  }
  a.recorded_total = recorded;
  a.units_total = total;
  return a;
}

}  // namespace

std::optional<FoldAxis> build_fold_axis(const TimeRuns& pieces, bool fold_gaps) {
  if (!fold_gaps || pieces.size() < 2) return std::nullopt;
  return fold(pieces);
}

std::optional<FoldAxis> build_filter_axis(const TimeRuns& filter_stretches) {
  if (filter_stretches.empty()) return std::nullopt;
  return fold(filter_stretches);
}

double piece_position(const FoldAxis& axis, std::size_t i, double span) {
  return span * axis.units_through[i] / kFoldReferenceWidth + axis.recorded_before[i];
}

double axis_length(const FoldAxis* axis, double span, double recorded_span) {
  if (!axis) return recorded_span;
  return axis->units_total * span / kFoldReferenceWidth + axis->recorded_total;
}

// Solves span = units_total * span / 1400 + recorded_total, the span at which the whole axis just
// fits. With 900,000 ms recorded and 140 units that is 900,000 / 0.9 = 1,000,000, of which 100,000
// goes to gaps.
double axis_fit_span(const FoldAxis* axis, double recorded_span) {
  if (!axis) return recorded_span;
  // The unit cap keeps the divisor at 0.5 or more.
  return axis->recorded_total / (1 - axis->units_total / kFoldReferenceWidth);
}

std::ptrdiff_t piece_index_at(const FoldAxis& axis, double t) {
  auto it =
      std::upper_bound(axis.pieces.begin(), axis.pieces.end(), t,
                       [](double v, const std::pair<double, double>& p) { return v < p.first; });
  return static_cast<std::ptrdiff_t>(it - axis.pieces.begin()) - 1;
}

double axis_time_to_pos(const FoldAxis* axis, double t, double span) {
  if (!axis) return t;
  std::ptrdiff_t i = piece_index_at(*axis, t);
  if (i < 0) return 0;
  auto k = static_cast<std::size_t>(i);
  const auto& [start, end] = axis->pieces[k];
  if (t <= end) return t - start + piece_position(*axis, k, span);
  double p = end - start + piece_position(*axis, k, span);
  if (k + 1 == axis->pieces.size()) return p;
  return p + axis->units[k + 1] * span / kFoldReferenceWidth * 0.5;
}

double axis_pos_to_time(const FoldAxis* axis, double x, double span) {
  if (!axis) return x;
  // The axis must have at least one piece, which both builders ensure, since the code below reads
  // pieces[i] even when the search finds none.
  const std::size_t n = axis->pieces.size();
  // Last piece whose position is at or before x; positions grow with the index.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (piece_position(*axis, mid, span) <= x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::size_t i = lo == 0 ? 0 : lo - 1;
  const auto& [start, end] = axis->pieces[i];
  double f = piece_position(*axis, i, span);
  double length = end - start;
  if (x <= f) return start;
  if (x <= f + length || i + 1 == n) return start + std::min(length, x - f);
  // The exact middle of a gap belongs to the right half, so a gap time sent through
  // axis_time_to_pos and back lands on the next piece's start, rounding aside.
  if (x < f + length + span * axis->units[i + 1] / kFoldReferenceWidth * 0.5) return end;
  return axis->pieces[i + 1].first;
}

bool is_recorded_time(const FoldAxis* axis, double t) {
  if (!axis) return true;
  std::ptrdiff_t i = piece_index_at(*axis, t);
  return i >= 0 && t <= axis->pieces[static_cast<std::size_t>(i)].second;
}

std::vector<std::pair<double, double>> run_pixel_spans(const TimeRuns& runs, double width,
                                                       double start, double duration) {
  std::vector<std::pair<double, double>> spans;
  // Written as negated comparisons so that NaN is turned away along with zero and negative sizes.
  if (!(duration > 0) || !(width > 0)) return spans;
  auto px = [&](double t) { return std::clamp((t - start) / duration * width, 0.0, width); };
  double previous_end = 0, previous_width = 0;
  for (const auto& [run_start, run_end] : runs) {
    if (run_end <= start || run_start >= start + duration) continue;
    double x0 = px(run_start), x1 = px(run_end), own = x1 - x0;
    // With 1000 px for 100,000 ms, [0, 100] is 1 px wide, so [100, 50000] joins it as one span
    // from 0 to 500. The widths compared are those of the single runs, not of the joined span.
    if (!spans.empty() && run_start <= previous_end + 1 && (own < 6 || previous_width < 6)) {
      spans.back().second = x1;
    } else {
      spans.emplace_back(x0, x1);
    }
    previous_end = run_end;
    previous_width = own;
  }
  return spans;
}

}  // namespace rovel
