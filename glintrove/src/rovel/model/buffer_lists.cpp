/*
 * Turns segments and application samples, both in absolute time, into sorted runs counted in
 * milliseconds from the buffer start. The recorded runs serve as the stencil that build_app_runs
 * cuts the application runs with, and the lookups, filter stretches and usage totals then work on
 * such cut runs. Nothing is kept between calls, and the single forward passes rely on sorted
 * input.
 */
#include "rovel/model/buffer_lists.h"

#include <algorithm>
#include <map>

namespace rovel {

TimeRuns build_recorded_runs(const std::vector<Segment>& segments, double start) {
  TimeRuns runs;
  for (const Segment& seg : segments) {
    double a = seg.startMs - start, b = a + seg.durationMs;
    // A pause of exactly 1500 still joins: 0–5000 and 6500–9000 become 0–9000, while a start at
    // 6501 opens a new run.
    if (!runs.empty() && a - runs.back().second <= kJoinGapMs) {
      // The maximum keeps a short segment inside a longer one from pulling the run's end back.
      runs.back().second = std::max(runs.back().second, b);
    } else {
      runs.emplace_back(a, b);
    }
  }
  return runs;
}

TimeRuns build_unrecorded_gaps(const std::vector<Segment>& segments, double start) {
  TimeRuns gaps;
  // The largest end so far: a segment inside an earlier, longer one opens no gap.
  double end = 0;
  for (const Segment& seg : segments) {
    double a = seg.startMs - start;
    // Since end starts at 0, a late first segment opens a leading gap. Time after the last segment
    // is not reported.
    if (a - end > kJoinGapMs) gaps.emplace_back(end, a);
    end = std::max(end, a + seg.durationMs);
  }
  return gaps;
}

std::vector<AppRun> build_app_runs(const std::vector<AppSample>& samples, const TimeRuns& recorded,
                                   double start, double recorded_span) {
  std::vector<AppRun> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // A sample taken before the buffer start is clamped to 0. If its successor also lies before
    // the start, the run ends before it begins and the cut below drops it.
    double a = std::max(0.0, samples[i].at - start);
    double b = i + 1 < samples.size() ? samples[i + 1].at - start : recorded_span;
    runs.push_back({a, b, samples[i].app});
  }
  // Recorded time before the first sample gets an unnamed run, so that it still counts in the
  // usage total.
  if (!runs.empty() && runs.front().start_ms > 0) {
    runs.insert(runs.begin(), AppRun{0, runs.front().start_ms, u""});
  }
  if (samples.empty() && !recorded.empty()) runs.push_back({0, recorded_span, u""});
  auto by_start = [](const AppRun& x, const AppRun& y) { return x.start_ms < y.start_ms; };
  if (!std::is_sorted(runs.begin(), runs.end(), by_start))
    std::stable_sort(runs.begin(), runs.end(), by_start);
  // Both lists are sorted by start: one walk cuts every run against the recorded pieces it
  // meets, the first piece that can still matter only moving forward.
  std::vector<AppRun> cut;
  std::size_t first = 0;
  for (const AppRun& run : runs) {
    while (first < recorded.size() && recorded[first].second <= run.start_ms) ++first;
    // Each run restarts at `first` because one recorded piece can span several runs. A run 0–4000
    // against pieces 1000–2000 and 3000–6000 yields 1000–2000 and 3000–4000.
    for (std::size_t k = first; k < recorded.size() && recorded[k].first < run.end_ms; ++k) {
      double a = std::max(run.start_ms, recorded[k].first),
             b = std::min(run.end_ms, recorded[k].second);
      if (a < b) cut.push_back({a, b, run.app});
    }
  }
  if (!std::is_sorted(cut.begin(), cut.end(), by_start))
    std::stable_sort(cut.begin(), cut.end(), by_start);
  return cut;
}

std::optional<std::pair<double, double>> app_stretch_at(const std::vector<AppRun>& runs, double t) {
  // The runs are sorted and do not overlap: the last run starting at or before t.
  auto it = std::upper_bound(runs.begin(), runs.end(), t,
                             [](double v, const AppRun& r) { return v < r.start_ms; });
  if (it == runs.begin()) return std::nullopt;
  auto first = static_cast<std::size_t>(std::prev(it) - runs.begin()), last = first;
  // Ends are exclusive, so a time in a pause between runs, or exactly at a run's end before a
  // pause, has no stretch.
  if (!(t < runs[first].end_ms) || runs[first].app.empty()) return std::nullopt;
  const String& app = runs[first].app;
  // Only directly neighbouring runs are compared, so another application's run in between, or an
  // unnamed one, stops the walk however short it is.
  while (first > 0 && runs[first - 1].app == app &&
         runs[first].start_ms - runs[first - 1].end_ms <= kJoinGapMs)
    --first;
  while (last + 1 < runs.size() && runs[last + 1].app == app &&
         runs[last + 1].start_ms - runs[last].end_ms <= kJoinGapMs)
    ++last;
  return std::make_pair(runs[first].start_ms, runs[last].end_ms);
}

String time_list_find(const std::vector<AppSample>& samples, double start, double t) {
  // Samples keep absolute times, hence start + t; a sample exactly at that time already counts.
  // Recorded pieces are not consulted, so a time inside a gap still gets the latest sample's
  // application.
  auto it = std::upper_bound(samples.begin(), samples.end(), start + t,
                             [](double v, const AppSample& s) { return v < s.at; });
  if (it == samples.begin()) return u"";
  return std::prev(it)->app;
}

TimeRuns selected_app_stretches(const std::vector<AppRun>& runs,
                                const std::vector<String>& selection, const DisplayName& name) {
  TimeRuns out;
  if (selection.empty()) return out;
  for (const AppRun& run : runs) {
    if (run.app.empty()) continue;
    // The selection holds shown names, so processes sharing one name are all matched by it.
    if (std::find(selection.begin(), selection.end(), name(run.app)) == selection.end()) continue;
    // Skipped runs leave no trace here: A 0–2000, B 2000–3000, A 3000–5000 with A selected gives
    // one stretch, 0–5000.
    if (!out.empty() && run.start_ms - out.back().second <= kJoinGapMs) {
      out.back().second = std::max(out.back().second, run.end_ms);
    } else {
      out.emplace_back(run.start_ms, run.end_ms);
    }
  }
  return out;
}

std::pair<std::vector<AppUsage>, double> app_usage(const std::vector<AppRun>& runs,
                                                   const DisplayName& name) {
  std::vector<AppUsage> usage;
  std::map<String, std::size_t> by_name;
  std::map<String, double> by_process;
  double total = 0;
  for (const AppRun& run : runs) {
    double length = run.end_ms - run.start_ms;
    // Unnamed runs count towards the total but get no entry, so the entries can add up to less.
    total += length;
    if (run.app.empty()) continue;
    String shown = name(run.app);
    auto [it, added] = by_name.emplace(shown, usage.size());
    if (added) usage.push_back({shown, 0, u""});
    AppUsage& u = usage[it->second];
    u.total_ms += length;
    double process_total = by_process[run.app] += length;
    // The comparison is strict, so on a tie the process already chosen stays. With totals of 3000
    // and 2000, another 2000 for the second makes 4000 and it takes over.
    if (u.process.empty() || process_total > by_process[u.process]) u.process = run.app;
  }
  std::stable_sort(usage.begin(), usage.end(),
                   [](const AppUsage& a, const AppUsage& b) { return a.total_ms > b.total_ms; });
  return {std::move(usage), total};
}

}  // namespace rovel
