#pragma once
// The timeline model: which stretch of the folded axis the timeline shows, how it scrolls,
// zooms and follows the live end, scrubbing, and the clip selection's in and out points.
// View offsets and spans are axis positions; the playhead, seeks and clip points buffer time.

#include "rovel/common/axis.h"
#include "rovel/model/buffer_lists.h"
#include "rovel/model/timeline_state.h"
#include "signals/signal.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace ulra {
struct View;
}

namespace rovel {

ulra::Signal<double>& zoom_span();
ulra::Signal<bool>& follow_live();
// Main-view clock time of the last view change by wheel, drag or zoom.
double& view_touched_at();
double& last_scrub_at();
// 1 while a quick seek of a scrub waits for its full seek.
std::int32_t& scrubbing();

inline constexpr double kMinZoomSpan = 20000;
inline constexpr double kWholeDaySpan = 86400000;
inline constexpr double kClipLength = 30000;
inline constexpr double kClipMinGap = 1000;
inline constexpr double kViewGlideMs = 200;
inline constexpr double kScrubQuickMs = 250;
inline constexpr double kScrubSettleMs = 150;

// The buffer's lists, cached per buffer version (tracked reads).
const TimeRuns& recorded_runs();
const TimeRuns& unrecorded_gaps();
const std::vector<AppRun>& app_runs();
// Whether the gaps' and the app runs' ends come in order as their starts do (they do unless
// the logs' times went back).
bool unrecorded_gap_ends_sorted();
bool app_run_ends_sorted();

// The application filter's stretches while it is active, none otherwise; installed by the
// filter's owner.
void set_app_filter_source(std::function<std::optional<TimeRuns>()> source);
std::optional<TimeRuns> app_filter_stretches();
// The applications the filter's user picked (by label; active when not empty), and whether
// its menu is shown; the filter writes both.
ulra::Signal<std::vector<String>>& app_filter_chosen();
ulra::Signal<bool>& app_filter_menu_shown();

// The folding record of the buffer now, or null (tracked reads of the buffer, the folding
// preference and the filter).
const FoldAxis* fold_record();
bool folding_active();
// The conversions over the current record.
double axis_time_to_pos(double t, double span);
double axis_pos_to_time(double x, double span);
double axis_length(double span);
double axis_fit_span();
bool is_recorded_time(double t);
// Pixel spans of the application runs overlapping [start, start + duration) on a strip
// `width` wide, neighbours under 6 px joined.
// The pixel spans of the runs over [start, start + duration] drawn `width` wide, as
// `run_pixel_spans` draws them, found by search in runs sorted by start: a stretch of a long
// buffer costs the runs it holds.
std::vector<std::pair<double, double>> run_spans_in(const std::vector<AppRun>& runs, double width,
                                                    double start, double duration);
std::vector<std::pair<double, double>> app_run_spans(double width, double start, double duration);
// Switches folding, keeping the playhead where it stands in the view.
void set_fold_gaps(bool on);
// "{0} 段 · 共 {1}", or empty without folding.
String pieces_summary();

struct ViewRange;
// The folded gap under x on a strip `width` wide drawn at `drawn` (2 px of slack each side),
// as the index of the piece after it; none without folding.
std::optional<std::size_t> gap_at_pointer(const ViewRange& drawn, double x, double width);
struct GapLabel {
  String text;
  double x{0};  // the gap's middle on the strip
  bool operator==(const GapLabel&) const = default;
};
std::optional<GapLabel> gap_label_of(const ViewRange& drawn, std::size_t gap, double width);

// The markers (absolute times, ascending) from the buffer's start on whose axis position at
// `span` lies in [lo, hi], at most one in each cell of the axis (the first in it); cells are
// a power of two ms at least `gap` wide, so a view that only scrolls keeps the same choice.
std::vector<double> markers_on_axis(double lo, double hi, double gap, double span);

// The span shown: min(zoom span, fit span), at least 1.
double view_span_ms();

struct ViewRange {
  double offset_ms{0};
  double span_ms{0};
  bool operator==(const ViewRange&) const = default;
};
struct ViewTransition {
  double offset_ms{0};
  double span_ms{0};
  double at{-1e18};
  bool operator==(const ViewTransition&) const = default;
};
ulra::Signal<ViewTransition>& view_transition();
// The range drawn now becomes the start of the next animated change.
void mark_view_change();

ViewRange current_view_range();
ViewRange view_range_at(const ViewTransition& from, double time);
ViewRange drawn_view_range(const ulra::View& view);
ViewRange view_range_now();
ViewRange peek_view_range();

void clamp_view_offset();
void clamp_view_offset_now();
void set_view_range(double offset, double span);
void scroll_view_by(double dx);
void reveal_time(double t);
void zoom_at(double factor, double anchor);
void zoom_about_playhead(double factor);
void set_zoom_span(double span);
void zoom_in_on_selection();
void zoom_to_selection();
void jump_to_latest();
void scrub_to_time(double t);

// The in and out points keep 1,000 ms apart inside [0, recorded span]: the far side is
// clamped first, then the other point moves when it is too close.
double clamp_clip_in(double t, double span);
double clamp_clip_out(double t, double span);
void set_clip_in(double t);
void set_clip_out(double t);
void play_selection();

// The initial playback speed from "ROVEL_TEST_SPEED".
double test_speed();

// The quick seek of scrubbing: the main player's unless another is installed.
void set_scrub_player(std::function<void(double)> fn);
void quick_seek_to(double t);

}  // namespace rovel
