/*
 * Turns the chosen application keys into time intervals and moves the playhead through them.
 * Steps, a changed choice and the play hook share one search for a landing time, then scrub, seek
 * or stop playback with its answer. Usage totals come from the same runs under the same key
 * function, so the key of a usage row can be passed back as a choice. Installing connects the
 * intervals to the timeline and the hook to the player.
 */
#include "rovel/model/app_filter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rovel/model/controller.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/windows_data.h"
#include "signals/computed.h"

namespace rovel {

namespace {

// Changes A to Z only; other characters stay as they are, which is enough for the ASCII name lists
// it is compared with.
String lower_ascii(String s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

String decimal(long long n) {
  std::string s = std::to_string(n);
  return String(s.begin(), s.end());
}

bool contains(const std::vector<String>& list, const String& key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// An interval shorter than a millisecond has no start + 1 inside it: land on its start.
double inside(const std::pair<double, double>& run, double t) {
  // For a run from 100 to 100.5, a target of 101 falls outside and becomes 100.
  return t < run.second ? t : run.first;
}

}  // namespace

ulra::Signal<std::vector<String>>& app_filter_selection() { return app_filter_chosen(); }

ulra::Signal<bool>& app_filter_show_all() {
  static ulra::Signal<bool> s(false);
  return s;
}

String app_filter_key(const String& app) { return app_display_name(app); }

const TimeRuns& app_filter_intervals() {
  // Kept for the life of the process, like the signals it reads.
  static auto* intervals = new ulra::Computed<TimeRuns>([] {
    const std::vector<String>& chosen = app_filter_selection().get();
    // Returns before the runs are read, so an empty choice costs no pass over them.
    if (chosen.empty()) return TimeRuns{};
    return selected_app_stretches(app_runs(), chosen, app_filter_key);
  });
  return intervals->get();
}

const AppUsageTotals& app_usage_totals() {
  static auto* totals = new ulra::Computed<AppUsageTotals>([] {
    auto [usage, total] = app_usage(app_runs(), app_filter_key);
    AppUsageTotals out;
    out.total = total;
    out.entries.reserve(usage.size());
    // The entries belong to this computation's local result, so their strings can be moved out.
    for (AppUsage& u : usage)
      out.entries.push_back({std::move(u.display_name), u.total_ms, std::move(u.process)});
    return out;
  });
  return totals->get();
}

// Both lists must be written in lower case, because the names are lowered before the comparison.
// The prefix test at the end uses the key as given and is case-sensitive.
bool ignored_process_names(const String& app, const String& key) {
  static const std::vector<String> processes = {u"glintrove",
                                                u"glintroveviewer",
                                                u"glintrove helper",
                                                u"glintrovehelper",
                                                u"shellexperiencehost",
                                                u"shellhost",
                                                u"sihost",
                                                u"startmenuexperiencehost",
                                                u"searchhost",
                                                u"searchapp",
                                                u"lockapp",
                                                u"textinputhost",
                                                u"applicationframehost",
                                                u"systemsettings",
                                                u"taskmgr",
                                                u"windowserver",
                                                u"dock",
                                                u"control center",
                                                u"controlcenter",
                                                u"notificationcenter",
                                                u"notification center",
                                                u"spotlight",
                                                u"systemuiserver",
                                                u"loginwindow",
                                                u"universalcontrol",
                                                u"wallpaper"};
  static const std::vector<String> keys = {
      u"glintrove",      u"glintrove helper",    u"windowserver",       u"dock",
      u"control center", u"notification center", u"notificationcenter", u"spotlight"};
  if (contains(processes, lower_ascii(app))) return true;
  if (contains(keys, lower_ascii(key))) return true;
  return key.starts_with(u"Microsoft\u00ae Windows\u00ae");
}

AppUsageRows app_usage_rows(const AppUsageTotals& totals, const std::vector<String>& selection,
                            bool show_all) {
  AppUsageRows out;
  double total = totals.total;
  // Five percent of the total, capped at one minute: 10 minutes recorded gives 30 s, an hour gives
  // 60 s rather than 180. The one percent test below takes over for long recordings, so 10 hours
  // asks for 6 minutes.
  double threshold = std::min(total * 0.05, 60000.0);
  for (const AppUsageEntry& e : totals.entries) {
    bool eligible = e.time >= threshold && (total <= 0 || e.time / total >= 0.01) &&
                    !ignored_process_names(e.app, e.key);
    // Chosen entries and show_all bypass the limit of eight, but the rows they add still count
    // towards it for the entries that follow.
    if (contains(selection, e.key) || (eligible && out.rows.size() < 8) || show_all) {
      out.rows.push_back(e);
    } else {
      ++out.others;
      out.others_time += e.time;
    }
  }
  // Past this point there are entries but none earned a row, for example when many applications
  // each had a sliver of time. The pass starts over from empty counts, since the first one put
  // everything into others.
  if (!out.rows.empty() || totals.entries.empty()) return out;
  out = AppUsageRows{};
  bool any_kept =
      std::any_of(totals.entries.begin(), totals.entries.end(),
                  [](const AppUsageEntry& e) { return !ignored_process_names(e.app, e.key); });
  for (const AppUsageEntry& e : totals.entries) {
    // Ignored processes fill rows here only when there is nothing else to show.
    bool row = out.rows.size() < 8 && (!any_kept || !ignored_process_names(e.app, e.key));
    if (row) {
      out.rows.push_back(e);
    } else {
      ++out.others;
      out.others_time += e.time;
    }
  }
  return out;
}

AppUsageRows app_usage_stats() {
  return app_usage_rows(app_usage_totals(), app_filter_selection().get(),
                        app_filter_show_all().get());
}

std::optional<double> filter_next_time(const TimeRuns& intervals, double t, int direction) {
  // A time already inside an interval is kept, so repeated calls do not creep forward. The end is
  // exclusive: t equal to it counts as outside.
  for (const auto& run : intervals)
    if (run.first <= t && t < run.second) return t;
  if (direction > 0) {
    // Lands 1 ms past the start of the next run: from 3000, a run of 5000 to 9000 gives 5001.
    // Empty runs are skipped because they hold no time to land on.
    for (const auto& run : intervals)
      if (run.first > t && run.second > run.first) return inside(run, run.first + 1);
    return std::nullopt;
  }
  // Going back lands a second before the end of the nearest earlier run, but not before its start
  // + 1. From 9500, a run of 5000 to 9000 gives 8000, while one of 5000 to 5400 gives 5001.
  for (auto it = intervals.rbegin(); it != intervals.rend(); ++it)
    if (it->second <= t && it->second > it->first)
      return inside(*it, std::max(it->first + 1, it->second - 1000));
  return std::nullopt;
}

bool app_filter_active() { return !app_filter_selection().get().empty(); }

std::optional<double> app_filter_next_time(double t, int direction) {
  // Untracked, so an effect that asks for a landing time does not rerun when the choice or the
  // runs change.
  return ulra::untracked([&]() -> std::optional<double> {
    // With no filter each time is allowed, so a step becomes a plain scrub.
    if (app_filter_selection().get().empty()) return t;
    return filter_next_time(app_filter_intervals(), t, direction);
  });
}

void app_filter_step(double delta) {
  double aim = playhead_ms() + delta;
  // With no chosen time in that direction the playhead stays where it is.
  if (std::optional<double> t = app_filter_next_time(aim, delta >= 0 ? 1 : -1)) scrub_to(*t);
}

void app_filter_set(const std::vector<String>& keys) {
  // Must come before the search below, which reads the selection back from the signal.
  app_filter_selection().set(keys);
  double t = playhead_ms();
  if (!keys.empty()) {
    // Prefers later chosen time and falls back to earlier; if there is neither, the playhead stays
    // put.
    std::optional<double> to = app_filter_next_time(t, 1);
    if (!to) to = app_filter_next_time(t, -1);
    if (to && *to != t) {
      seek_to(*to);
      t = *to;
    }
  }
  follow_live().set(false);
  ulra::untracked([t] {
    double span = view_span_ms();
    // Puts t in the middle of the view by starting it half a span earlier. The clamp afterwards
    // corrects an offset that this pushes out of range near the ends.
    view_offset().set(axis_time_to_pos(t, span) - span / 2);
  });
  clamp_view_offset_now();
}

void app_filter_select(const String& key) {
  std::vector<String> keys = app_filter_selection().untracked();
  if (contains(keys, key)) {
    // Choosing a chosen key again removes it; a new key goes to the end, which keeps the order of
    // choice and avoids repeats.
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
  } else {
    keys.push_back(key);
  }
  app_filter_set(keys);
}

void app_filter_only(const String& key) { app_filter_set({key}); }

void app_filter_clear() { app_filter_set({}); }

bool app_filter_play_hook(double t) {
  if (app_filter_selection().untracked().empty() || clip_mode().untracked()) return false;
  // Playback only searches forward. Getting t itself back means the position is already in chosen
  // time and nothing needs doing; no answer means no chosen time is left, so playback stops.
  std::optional<double> to = app_filter_next_time(t, 1);
  if (to && *to == t) return false;
  if (to) {
    seek_to(*to);
  } else {
    set_playing(false);
  }
  return true;
}

String app_share_text(double time, double total) {
  // Written as a negation so that a NaN total takes this branch along with zero, before the
  // division.
  if (!(total > 0) || time / total < 0.01) return u"<1%";
  // 30 of 240 is 12.5 percent and shows as 13%.
  return decimal(static_cast<long long>(std::floor(time / total * 100 + 0.5))) + u"%";
}

String app_filter_summary(const std::vector<String>& selection) {
  if (selection.empty()) return translate_text(u"应用");
  // One or two keys are named in full; from three on only their number is shown.
  if (selection.size() <= 2) {
    String joined;
    String comma = translate_text(u"、");
    for (std::size_t i = 0; i < selection.size(); ++i) {
      if (i > 0) joined += comma;
      joined += selection[i];
    }
    return joined;
  }
  return translate_format(u"{0} 个应用", {decimal(static_cast<long long>(selection.size()))});
}

void install_app_filter() {
  set_app_filter_source([]() -> std::optional<TimeRuns> {
    // No value means no filter, whereas an empty list means a filter that matches no recorded
    // time.
    if (app_filter_selection().get().empty()) return std::nullopt;
    return app_filter_intervals();
  });
  set_player_app_hooks(PlayerAppHooks{app_filter_play_hook, {}});
}

}  // namespace rovel
