#pragma once
// The ticks strip's arithmetic: the step table, the bucketed window of listed ticks, the ticks
// aligned to local clock time, and where each label may stand clear of badges and gap labels.

#include "rovel/common/app_shell.h"
#include "rovel/common/axis.h"

#include <array>
#include <optional>
#include <vector>

namespace rovel {

// Tick steps in ms: 1 s up to 24 h.
inline constexpr std::array<double, 18> kZoomSteps{
    1000,   2000,   5000,    10000,   15000,   30000,    60000,    120000,   300000,
    600000, 900000, 1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
inline constexpr int kMaxTicks = 400;

struct TickWindow {
  double start{0};  // axis positions
  double end{0};
  double step{0};
  bool operator==(const TickWindow&) const = default;
};

struct Tick {
  double time{0};  // buffer time
  String label;
  bool major{false};
  bool operator==(const Tick&) const = default;
};

// The span rounded down to 20 s times a power of 1.5 (20 s at least).
double tick_bucket(double span);
// The first step that keeps ticks 200 px apart on a strip `width` wide, else the last.
double tick_step(double span, double width);
TickWindow tick_window(double offset, double span, double width);

// What the ticks are listed against: the folding at the view span, the buffer's start (UTC ms)
// and its recorded span.
struct TickSource {
  const FoldAxis* axis{nullptr};
  double view_span{0};
  double buffer_start{0};
  double recorded_span{0};
  bool has_segments{false};
};
// Ticks on whole multiples of the step in local clock time, the local offset taken at each
// instant; midnights carry the date; none in folded gaps; at most 400.
std::vector<Tick> tick_marks(const TickSource& source, double start, double end, double step);

// On the strip, in px: a badge's extent and its label's width, a wide gap's extent.
struct BadgeBox {
  double x0{0}, x1{0}, label_width{0};
  bool operator==(const BadgeBox&) const = default;
};
struct GapBox {
  double x0{0}, x1{0};
  bool operator==(const GapBox&) const = default;
};
// The left edge of a `label_width` label for a tick at `x`, moved sideways by up to 36 px to
// stay clear; none when it finds no free place or the tick is off the strip.
std::optional<double> tick_label_x(double x, double label_width, double width,
                                   const std::vector<BadgeBox>& badges,
                                   const std::vector<GapBox>& gaps, double gap_label_width);

}  // namespace rovel
