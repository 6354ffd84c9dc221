/*
 * Keeps the timeline's view as an offset, a zoom span and a follow-live flag, and turns buffer
 * times into axis positions through a cached folding record. The record is rebuilt from cached
 * lists of runs, gaps and applications when the folding preference, the filter or those lists
 * change. View changes write the signals and then clamp the offset, which also pins the view to
 * the end while it follows live. A gliding change first stores the range drawn at that moment, and
 * the drawing side blends from there to the signals' current values. Scrubbing and the clip points
 * work in buffer time and reach the view through the same conversions.
 */
#include "rovel/model/timeline.h"

#include "rovel/common/main_timers.h"
#include "rovel/model/app_state.h"
#include "rovel/model/controller.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/text_format.h"
#include "signals/graph.h"
#include "view/tree.h"

#include <algorithm>
#include <cmath>

namespace rovel {

ulra::Signal<double>& zoom_span() {
  // Ten minutes to start with; a shorter recording shows whole, because view_span_ms caps this at
  // the fit span.
  static ulra::Signal<double> s(600000.0);
  return s;
}
ulra::Signal<bool>& follow_live() {
  static ulra::Signal<bool> s(true);
  return s;
}
double& view_touched_at() {
  // A plain value, so writing it wakes no reader. Until the first touch it lies so far back that
  // the time since then comes out huge.
  static double v = -1e18;
  return v;
}
double& last_scrub_at() {
  // Lies 1,000 ms before clock zero, so even a scrub at time 0 counts as isolated and gets a full
  // seek at once.
  static double v = -1000;
  return v;
}
std::int32_t& scrubbing() {
  static std::int32_t v = 0;
  return v;
}

namespace {

struct BufferLists {
  std::int64_t generation{0};  // counts rebuilds, so readers compare one number
  std::int32_t version{-1};
  std::size_t samples{0};
  TimeRuns runs, gaps;
  std::vector<AppRun> apps;
  bool gap_ends_sorted{true}, app_ends_sorted{true};
};

// The timeline's lists, made again when the buffer's version or its app samples moved.
BufferLists& timeline_list_getter() {
  static BufferLists l;
  watch_buffer_version();
  std::int32_t v = buffer_version().untracked();
  // The app samples grow with the log's tail between buffer bumps as well.
  if (l.version != v || l.samples != app_samples().size()) {
    // A new number tells fold_record to rebuild without comparing the lists themselves.
    ++l.generation;
    l.version = v;
    l.samples = app_samples().size();
    double start = buffer_start();
    l.runs = build_recorded_runs(segment_list(), start);
    l.gaps = build_unrecorded_gaps(segment_list(), start);
    l.apps = build_app_runs(app_samples(), l.runs, start, recorded_span());
    l.gap_ends_sorted =
        std::is_sorted(l.gaps.begin(), l.gaps.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
    l.app_ends_sorted =
        std::is_sorted(l.apps.begin(), l.apps.end(),
                       [](const AppRun& a, const AppRun& b) { return a.end_ms < b.end_ms; });
  }
  return l;
}

std::function<std::optional<TimeRuns>()>& filter_source() {
  static std::function<std::optional<TimeRuns>()> f;
  return f;
}

// The inputs of the last axis build and its result; an empty axis is a valid result and means that
// nothing folds.
struct FoldCache {
  bool valid{false};
  bool fold{false};
  std::optional<TimeRuns> filter;
  std::int64_t lists{-1};
  std::optional<FoldAxis> axis;
};

std::function<void(double)>& scrub_player_fn() {
  static std::function<void(double)> f;
  return f;
}

// Allows 1 ms of slack for rounding: on an axis of 100,000 with a span of 20,000, an offset of
// 79,999 already counts as the end.
bool at_end(double offset, double span) { return offset + span >= axis_length(span) - 1; }

}  // namespace

const TimeRuns& recorded_runs() { return timeline_list_getter().runs; }
const TimeRuns& unrecorded_gaps() { return timeline_list_getter().gaps; }
const std::vector<AppRun>& app_runs() { return timeline_list_getter().apps; }
bool unrecorded_gap_ends_sorted() { return timeline_list_getter().gap_ends_sorted; }
bool app_run_ends_sorted() { return timeline_list_getter().app_ends_sorted; }

void set_app_filter_source(std::function<std::optional<TimeRuns>()> source) {
  filter_source() = std::move(source);
}
std::optional<TimeRuns> app_filter_stretches() {
  // Calling an empty std::function throws, so an uninstalled source is answered here as no filter.
  if (!filter_source()) return std::nullopt;
  return filter_source()();
}

ulra::Signal<std::vector<String>>& app_filter_chosen() {
  static ulra::Signal<std::vector<String>> s{std::vector<String>{}};
  return s;
}
ulra::Signal<bool>& app_filter_menu_shown() {
  static ulra::Signal<bool> s(false);
  return s;
}

// The preference, the filter and the lists are read on each call, even when the cache holds, so
// that a tracked caller subscribes to them. The pointer leads into the static cache: a later call
// can rebuild the record beneath it, so fetch it again after a change instead of keeping it.
const FoldAxis* fold_record() {
  static FoldCache cache;
  bool fold = fold_gaps().get();
  std::optional<TimeRuns> filter = app_filter_stretches();
  const BufferLists& l = timeline_list_getter();
  const TimeRuns& runs = l.runs;
  if (!cache.valid || cache.fold != fold || cache.filter != filter || cache.lists != l.generation) {
    cache.valid = true;
    cache.fold = fold;
    cache.filter = filter;
    cache.lists = l.generation;
    // An active filter decides the axis alone and the folding preference is passed over; short
    // gaps are closed only on the unfiltered path.
    cache.axis =
        filter ? build_filter_axis(*filter) : build_fold_axis(close_short_gaps(runs), fold);
  }
  return cache.axis ? &*cache.axis : nullptr;
}

bool folding_active() { return fold_record() != nullptr; }

double axis_time_to_pos(double t, double span) { return axis_time_to_pos(fold_record(), t, span); }
double axis_pos_to_time(double x, double span) { return axis_pos_to_time(fold_record(), x, span); }
double axis_length(double span) { return axis_length(fold_record(), span, recorded_span()); }
double axis_fit_span() { return axis_fit_span(fold_record(), recorded_span()); }
bool is_recorded_time(double t) { return is_recorded_time(fold_record(), t); }

std::vector<double> markers_on_axis(double lo, double hi, double gap, double span) {
  std::vector<double> out;
  const std::vector<double>& list = marker_list();
  // Both tests are negated so that a NaN gap or bound also returns an empty list.
  if (!(gap > 0) || !(hi >= lo)) return out;
  // Rounds the gap up to a power of two: 300 gives 512. Markers at positions 100, 400 and 600 then
  // yield 100 and 600, since 400 shares the first cell. Cells count from axis position 0, not from
  // lo.
  double cell = std::exp2(std::ceil(std::log2(gap)));
  double bs = buffer_start();
  // Fetched once, because the two-argument conversions would look the record up again for each
  // marker tried.
  const FoldAxis* fold = fold_record();
  // Positions grow with time, so every bound is a partition point of the sorted list.
  auto pos = [fold, bs, span](double m) { return axis_time_to_pos(fold, m - bs, span); };
  auto it = std::lower_bound(list.begin(), list.end(), bs);
  it = std::partition_point(it, list.end(), [&](double m) { return pos(m) < lo; });
  auto end = std::partition_point(it, list.end(), [&](double m) { return pos(m) <= hi; });
  while (it != end) {
    out.push_back(*it);
    double next = (std::floor(pos(*it) / cell) + 1) * cell;
    auto before_next = [&](double m) { return pos(m) < next; };
    // The next cell's first marker lies near: strides that double find its stretch in a few
    // steps where a search over the rest of a long list takes many.
    auto lo = it + 1;
    std::ptrdiff_t stride = 1;
    // Whatever lies before lo is in the current cell. The strides grow 1, 2, 4 and so on until one
    // would pass the list's end or its last marker is beyond the cell, which leaves a short
    // stretch for the final search.
    while (end - lo > stride && before_next(*(lo + stride - 1))) {
      lo += stride;
      stride *= 2;
    }
    it = std::partition_point(lo, end - lo > stride ? lo + stride : end, before_next);
  }
  return out;
}

double view_span_ms() {
  double fit = axis_fit_span();
  // The fit span caps the zoom, so kWholeDaySpan works as "show everything" until the fit itself
  // exceeds a day. The lower bound of 1 keeps the divisions by the span defined for an empty
  // buffer.
  return std::max(1.0, std::min(zoom_span().get(), fit));
}

std::vector<std::pair<double, double>> run_spans_in(const std::vector<AppRun>& runs, double width,
                                                    double start, double duration) {
  // With runs 0–10, 10–30 and 30–50 and a start of 20, the search lands on the third run; the step
  // back takes in the second, which ends at 30, and stops at the first.
  auto it = std::partition_point(runs.begin(), runs.end(),
                                 [start](const AppRun& r) { return r.start_ms < start; });
  // A run that began before the stretch may still reach into it.
  while (it != runs.begin() && std::prev(it)->end_ms > start) --it;
  TimeRuns part;
  for (; it != runs.end() && it->start_ms < start + duration; ++it)
    part.emplace_back(it->start_ms, it->end_ms);
  return run_pixel_spans(part, width, start, duration);
}

std::vector<std::pair<double, double>> app_run_spans(double width, double start, double duration) {
  return run_spans_in(app_runs(), width, start, duration);
}

void set_fold_gaps(bool on) {
  double s = ulra::untracked([] { return view_span_ms(); });
  double p = ulra::untracked([&] { return axis_time_to_pos(playhead_ms(), s); });
  // The playhead's place in the view as a fraction, taken before the switch because folding moves
  // axis positions. With the playhead at 50,000, offset 40,000 and span 20,000 it is 0.5; if
  // folding moves the playhead to 30,000 at the same span, the offset becomes 20,000.
  double f = (p - view_offset().untracked()) / s;
  fold_gaps().set(on);
  schedule_viewer_save();
  // While following live the clamp below sets the offset to the end anyway. Otherwise a playhead
  // outside the view is brought to the nearer edge by the clamped fraction.
  if (!follow_live().untracked()) {
    ulra::untracked([&] {
      double s2 = view_span_ms();
      view_offset().set(axis_time_to_pos(playhead_ms(), s2) - std::clamp(f, 0.0, 1.0) * s2);
    });
  }
  clamp_view_offset_now();
}

String pieces_summary() {
  const FoldAxis* axis = fold_record();
  if (!axis) return String{};
  String total = duration_words(axis->recorded_total);
  // English says "stretch" for one; Chinese has no plural.
  if (axis->pieces.size() == 1) return translate_format(u"1 段 · 共 {0}", {total});
  std::string n = std::to_string(axis->pieces.size());
  return translate_format(u"{0} 段 · 共 {1}", {String(n.begin(), n.end()), total});
}

std::optional<std::size_t> gap_at_pointer(const ViewRange& drawn, double x, double width) {
  const FoldAxis* axis = fold_record();
  if (!axis || width <= 0) return std::nullopt;
  // The gap's size on the axis follows the settled span s0, while the screen scale follows the
  // drawn span s. They differ during a glide; at rest they cancel and the gap is width * units /
  // kFoldReferenceWidth pixels wide.
  double s0 = view_span_ms(), o = drawn.offset_ms, s = drawn.span_ms;
  for (std::size_t i = 1; i < axis->pieces.size(); ++i) {
    // A piece's position is where the gap before it ends, so the gap's left edge is found by
    // subtracting its width.
    double right = (piece_position(*axis, i, s0) - o) / s * width;
    double left = right - s0 * axis->units[i] / kFoldReferenceWidth / s * width;
    // Pieces run from left to right, so once a gap begins beyond the pointer no later one can
    // match. Where the slack of two gaps overlaps, the left one wins.
    if (left > x + 2) break;
    if (left - 2 <= x && x <= right + 2) return i;
  }
  return std::nullopt;
}

std::optional<GapLabel> gap_label_of(const ViewRange& drawn, std::size_t i, double width) {
  const FoldAxis* axis = fold_record();
  // Piece 0 has no gap before it, and an index from an earlier record may lie past the current
  // pieces.
  if (!axis || i == 0 || i >= axis->pieces.size()) return std::nullopt;
  double s0 = view_span_ms(), o = drawn.offset_ms, s = drawn.span_ms;
  double x = width * ((piece_position(*axis, i, s0) - o) / s -
                      s0 * axis->units[i] / kFoldReferenceWidth / s * 0.5);
  double from = axis->pieces[i - 1].second, to = axis->pieces[i].first;
  const char16_t* format =
      app_filter_stretches() ? u"跳过 {0} · {1} – {2}" : u"未录制 {0} · {1} – {2}";
  double start = buffer_start();
  return GapLabel{
      translate_format(format, {duration_words(to - from), clock_text(start + from, true),
                                clock_text(start + to, true)}),
      x};
}

ulra::Signal<ViewTransition>& view_transition() {
  static ulra::Signal<ViewTransition> s(ViewTransition{});
  return s;
}

// Must run before the signals are written, since it stores the range drawn at this moment as the
// glide's start. Called in the middle of a glide it stores the intermediate range, so the next
// glide goes on from there without a jump.
void mark_view_change() {
  ViewRange r = peek_view_range();
  view_transition().set(ViewTransition{r.offset_ms, r.span_ms, main_view_now()});
}

ViewRange current_view_range() { return ViewRange{view_offset().get(), view_span_ms()}; }

ViewRange view_range_at(const ViewTransition& from, double time) {
  // Read before the early returns, so a tracked caller follows the offset and span even when
  // nothing moves. It is also read afresh each time, so a change during a glide bends the path to
  // the new target.
  ViewRange target = current_view_range();
  if (reduced_motion()) return target;
  double m = (time - from.at) / kViewGlideMs;
  // A finished glide, a time before its start and a NaN all give the target.
  if (!(m < 1) || m < 0) return target;
  // Eases out: halfway in time, k is 1 - 0.125 = 0.875, so an offset going from 0 to 1,000 is
  // already at 875.
  double u = 1 - m, k = 1 - u * u * u;
  return ViewRange{from.offset_ms + (target.offset_ms - from.offset_ms) * k,
                   from.span_ms + (target.span_ms - from.span_ms) * k};
}

ViewRange drawn_view_range(const ulra::View& view) {
  const ViewTransition& t = view_transition().get();
  if (reduced_motion()) return current_view_range();
  double end = t.at + kViewGlideMs;
  double clock = view.clock([end](double now) { return now < end; });
  // A reading this large is replaced by the glide's end, where the blend yields the settled range.
  if (clock > 1e300) clock = end;
  return view_range_at(t, clock);
}

ViewRange view_range_now() { return view_range_at(view_transition().get(), main_view_now()); }
ViewRange peek_view_range() {
  return ulra::untracked([] { return view_range_now(); });
}

void clamp_view_offset() {
  double s = view_span_ms(), l = axis_length(s);
  double candidate = follow_live().get() ? l - s : view_offset().get();
  // The outer max wins when the axis is shorter than the span, giving 0 instead of a negative
  // offset. With length 100,000 and span 20,000, an offset of 95,000 becomes 80,000.
  view_offset().set(std::max(0.0, std::min(l - s, candidate)));
}

// The clamp reads the offset it then writes; untracked, it does not subscribe the caller to its
// own write.
void clamp_view_offset_now() {
  ulra::untracked([] { clamp_view_offset(); });
}

namespace {

// The wheel zoom's body: keeps the anchor's buffer time under the same x.
void zoom_body(double factor, double anchor) {
  double s = view_span_ms(), offset = view_offset().get();
  // Both are taken under the old span, since the span also sets the width of folded gaps.
  // Unfolded, with offset 0, span 100,000, anchor 25,000 and factor 2, the fraction is 0.25 and
  // the new offset 25,000 - 12,500 = 12,500.
  double fraction = (anchor - offset) / s, t = axis_pos_to_time(anchor, s);
  bool was_at_end = at_end(offset, s);
  double fit = axis_fit_span(), next = std::max(kMinZoomSpan, std::min(s / factor, fit));
  // Storing the day instead of the current fit keeps the whole recording in view as it grows.
  zoom_span().set(next >= fit ? kWholeDaySpan : next);
  double s2 = view_span_ms();
  view_offset().set(axis_time_to_pos(t, s2) - s2 * fraction);
  // Zooming can end following but not start it: the flag survives only if the old view stood at
  // the end.
  follow_live().set(follow_live().get() && was_at_end);
}

// Measured on the axis, where a folded gap inside the selection counts at its folded width. The
// result depends on the span, so it has to be taken again after a zoom.
double selection_width(double s) {
  return axis_time_to_pos(clip_out().get(), s) - axis_time_to_pos(clip_in().get(), s);
}

// A change of the view range writes several signals: its readers run once, after the last.
template <class F>
void one_view_write(F&& fn) {
  // The bodies read signals they have just set, such as the span after a zoom, and untracked keeps
  // those reads from subscribing the caller.
  ulra::batch([&] { ulra::untracked(fn); });
}

}  // namespace

void set_view_range(double offset, double span) {
  view_touched_at() = main_view_now();
  one_view_write([&] {
    span = std::max(span, kMinZoomSpan);
    zoom_span().set(span >= axis_fit_span() ? kWholeDaySpan : span);
    view_offset().set(offset);
    double s = view_span_ms();
    // Set before the clamp, which reads the flag: a range that reaches the end is pinned there and
    // follows from then on.
    follow_live().set(at_end(offset, s));
    clamp_view_offset();
  });
}

void scroll_view_by(double dx) {
  view_touched_at() = main_view_now();
  one_view_write([&] {
    view_offset().set(view_offset().get() + dx);
    double s = view_span_ms();
    // The direction matters because of the 1 ms slack: moving back by 0.5 from the live end still
    // counts as at the end, and without dx > 0 the clamp would pull the view back.
    follow_live().set(at_end(view_offset().get(), s) && dx > 0);
    clamp_view_offset();
  });
}

void reveal_time(double t) {
  one_view_write([&] {
    ViewRange r = current_view_range();
    double x = axis_time_to_pos(t, r.span_ms);
    // A time already in view, edges included, leaves the view and its following alone and starts
    // no glide.
    if (!(x < r.offset_ms || x > r.offset_ms + r.span_ms)) return;
    mark_view_change();
    // Has to be off before the clamp, which would otherwise replace the centred offset with the
    // live end.
    follow_live().set(false);
    view_offset().set(x - r.span_ms * 0.5);
    clamp_view_offset();
  });
}

void zoom_at(double factor, double anchor) {
  view_touched_at() = main_view_now();
  one_view_write([&] {
    zoom_body(factor, anchor);
    clamp_view_offset();
  });
}

void zoom_about_playhead(double factor) {
  one_view_write([&] {
    mark_view_change();
    ViewRange r = current_view_range();
    double p = axis_time_to_pos(playhead_ms(), r.span_ms);
    bool inside = r.offset_ms <= p && p <= r.offset_ms + r.span_ms;
    // A playhead out of view would drag the zoom away from what is shown, so the middle of the
    // view is used then.
    double anchor = inside ? p : r.offset_ms + r.span_ms * 0.5;
    view_touched_at() = main_view_now();
    zoom_body(factor, anchor);
    clamp_view_offset();
  });
}

void set_zoom_span(double span) {
  one_view_write([&] {
    mark_view_change();
    ViewRange r = current_view_range();
    double p = axis_time_to_pos(playhead_ms(), r.span_ms);
    if (p < r.offset_ms || p > r.offset_ms + r.span_ms) p = r.offset_ms + r.span_ms * 0.5;
    // Converted back to buffer time under the old span, because its axis position can change with
    // the new one.
    double t = axis_pos_to_time(p, r.span_ms);
    if (span >= axis_fit_span()) {
      zoom_span().set(kWholeDaySpan);
      view_offset().set(0);
      follow_live().set(true);
    } else {
      zoom_span().set(std::max(kMinZoomSpan, span));
      double s2 = view_span_ms(), l = axis_length(s2);
      view_offset().set(std::max(0.0, std::min(l - s2, axis_time_to_pos(t, s2) - s2 * 0.5)));
      // Unlike the anchored zooms, this can turn following on, when the centred range was stopped
      // by the axis end.
      follow_live().set(view_offset().get() + s2 >= l - 1);
    }
    clamp_view_offset();
  });
}

void zoom_in_on_selection() {
  mark_view_change();
  ulra::untracked([] {
    double s = view_span_ms(), w = selection_width(s);
    // A selection filling at least a sixth of the view is left as it is; a smaller one is zoomed
    // to a third. For 30 s in a 600 s view the span becomes 90 s, while in a 150 s view nothing
    // changes, even if the selection is out of sight.
    if (s <= 6 * w) return;
    zoom_span().set(std::max(kMinZoomSpan, 3 * w));
    follow_live().set(false);
    double s2 = view_span_ms();
    double mid =
        (axis_time_to_pos(clip_in().get(), s2) + axis_time_to_pos(clip_out().get(), s2)) * 0.5;
    view_offset().set(mid - s2 * 0.5);
    clamp_view_offset();
  });
}

void zoom_to_selection() {
  // Also stores the glide's start before anything is written, so the changes below belong to the
  // same glide.
  zoom_in_on_selection();
  ulra::untracked([] {
    double s = view_span_ms(), w = selection_width(s);
    // Widens the view until the selection takes four fifths of it: 95,000 in a view of 100,000
    // gives 118,750, unless the fit span is less.
    if (w > s * 0.9) zoom_span().set(w * 1.25);
    ViewRange r = current_view_range();
    double a = axis_time_to_pos(clip_in().get(), r.span_ms);
    double b = axis_time_to_pos(clip_out().get(), r.span_ms);
    if (r.offset_ms > a || b > r.offset_ms + r.span_ms) {
      follow_live().set(false);
      view_offset().set((a + b) * 0.5 - r.span_ms * 0.5);
    }
    clamp_view_offset();
  });
}

void jump_to_latest() {
  mark_view_change();
  // Comes before the clamp, which moves the offset to the end only while this is set.
  follow_live().set(true);
  clamp_view_offset_now();
  seek_to(recorded_span() - 1000);
}

void set_scrub_player(std::function<void(double)> fn) { scrub_player_fn() = std::move(fn); }
void quick_seek_to(double t) {
  if (scrub_player_fn()) {
    scrub_player_fn()(t);
  } else {
    scrub_player(t);
  }
}

// An isolated call seeks fully at once; calls closer than 250 ms seek quickly and leave the full
// seek to a timer. For calls at 1,000, 1,100 and 1,180 the first is full, the timer of the second
// finds a newer scrub at 1,250 and does nothing, and the third's makes the full seek at 1,330.
void scrub_to_time(double t) {
  double now = main_view_now(), previous = last_scrub_at();
  last_scrub_at() = now;
  if (!(now - previous < kScrubQuickMs)) {
    seek_to(t);
    reveal_time(playhead_ms());
    return;
  }
  scrubbing() = 1;
  quick_seek_to(t);
  reveal_time(playhead_ms());
  // Without a main view there is no clock to wait on, so the full seek follows directly.
  if (!has_main_view()) {
    scrubbing() = 0;
    seek_to(t);
    return;
  }
  (void)main_view_at(now + kScrubSettleMs, [now] {
    // The time stamp identifies the scrub: only the latest one's timer may settle.
    if (last_scrub_at() != now) return;
    scrubbing() = 0;
    seek_to(playhead_ms());
  });
}

double clamp_clip_in(double t, double span) {
  // For a recording under 1 s the upper bound is held at 0, since std::clamp needs its bounds in
  // order.
  return std::clamp(t, 0.0, std::max(0.0, span - kClipMinGap));
}
double clamp_clip_out(double t, double span) {
  // With a span of 500 the lower bound drops to 500 as well, so the out point lands on the end.
  return std::clamp(t, std::min(span, kClipMinGap), span);
}

void set_clip_in(double t) {
  // Entering clip mode chooses a selection of its own, so it has to happen before the requested
  // point is written.
  if (!clip_mode().untracked()) enter_clip_mode();
  double span = recorded_span();
  clip_in().set(clamp_clip_in(t, span));
  double in = clip_in().untracked();
  // An in point of 50,000 with the out point at 50,400 moves the out point to 80,000, or to the
  // recording's end if that comes first.
  if (clip_out().untracked() < in + kClipMinGap) clip_out().set(std::min(in + kClipLength, span));
}

void set_clip_out(double t) {
  if (!clip_mode().untracked()) enter_clip_mode();
  double span = recorded_span();
  clip_out().set(clamp_clip_out(t, span));
  double out = clip_out().untracked();
  // The mirror case: an out point of 10,000 with the in point at 9,500 moves the in point to 0, as
  // 30 s before it would be negative.
  if (clip_in().untracked() > out - kClipMinGap) clip_in().set(std::max(0.0, out - kClipLength));
}

void play_selection() {
  double i = clip_in().untracked(), o = clip_out().untracked(), p = playhead_ms();
  // The last 500 ms count as finished: for a selection from 10,000 to 40,000, a playhead at 39,600
  // starts again at 10,000.
  if (!(i <= p && p < o - 500)) {
    seek_to(i);
    reveal_time(i);
  }
  set_playing(true);
}

double test_speed() {
  String v = env_get("ROVEL_TEST_SPEED");
  static const std::pair<const char16_t*, double> table[] = {
      {u"0.5", 0.5}, {u"1.5", 1.5}, {u"2", 2}, {u"4", 4}, {u"8", 8}, {u"10", 10}, {u"20", 20}};
  // The text must match exactly, so "2.0" falls through to 1.
  for (const auto& [text, speed] : table)
    if (v == text) return speed;
  return 1;
}

}  // namespace rovel
