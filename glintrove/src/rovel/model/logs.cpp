#include "rovel/model/logs.h"

#include "native/files/files.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/log_rewrite.h"
#include "rovel/store/text_format.h"

#include <algorithm>
#include <cmath>

namespace rovel {

std::vector<AppSample>& app_samples() {
  static std::vector<AppSample> list;
  return list;
}
std::vector<double>& marker_list() {
  static std::vector<double> list;
  return list;
}
double& last_marker_time() {
  static double t = -1;
  return t;
}
LogTail& apps_tail() {
  static LogTail t;
  return t;
}
LogTail& markers_tail() {
  static LogTail t;
  return t;
}

void reset_log_tails() {
  marker_list().clear();
  app_samples().clear();
  markers_tail() = LogTail{};
  apps_tail() = LogTail{};
}

namespace {

// The shared steps of both tails; on_line takes one complete line.
// on_line gives false for a line it could not take (not an object, keys missing or mistyped).
template <class List, class OnLine>
bool tail_log(const String& name, LogTail& tail, List& list, OnLine on_line) {
  String file = data_file(name);
  std::string path = to_utf8(file);
  double size = path.empty() ? -1 : native::file_size(path);
  if (size <= 0) {
    bool had = !list.empty();
    list.clear();
    tail = LogTail{};
    return had;
  }
  std::string head = native::read_file_range(path, 0, std::int32_t(std::min(size, 48.0)));
  bool changed = false;
  if (size < tail.offset || (!tail.head.empty() && tail.head != head)) {
    list.clear();
    tail.offset = 0;
    tail.partial.clear();
    changed = true;
  }
  tail.head = head;
  if (size <= tail.offset) return changed;
  std::size_t before = list.size();
  // Read in pieces of at most 4 MiB so a huge backlog never needs much memory at once.
  std::size_t skipped = tail.skipped;
  bool unparsed = false;
  while (tail.offset < size) {
    double want = std::min(size - tail.offset, 4194304.0);
    std::string bytes = native::read_file_range(path, tail.offset, std::int32_t(want));
    if (bytes.empty()) break;
    tail.offset += double(bytes.size());
    each_log_line(tail, bytes, [&](std::string_view line) {
      if (!on_line(line) && line.find_first_not_of(" \t\r\f\v") != std::string_view::npos)
        unparsed = true;
    });
  }
  if (tail.skipped != skipped || tail.skipping)
    note_unreadable(file, "a line longer than 1 MiB, skipped");
  else if (unparsed)
    note_unreadable(file, "a line that is not a JSON object with the keys wanted, skipped");
  return changed || list.size() != before;
}

}  // namespace

bool tail_apps_log() {
  auto& list = app_samples();
  bool changed = tail_log(u"apps.jsonl", apps_tail(), list, [&](std::string_view line) {
    auto v = ulra::parse_json(line);
    if (!v || !v->is_object()) return false;
    auto* at = v->find_number("at");
    auto* app = v->find_string("app");
    if (!at || !app) return false;
    if (at->number >= time_cutoff()) list.push_back(AppSample{at->number, from_utf8(app->text)});
    return true;
  });
  // Readers binary-search by time; lines written out of order keep their order among equals.
  if (changed) {
    std::stable_sort(list.begin(), list.end(),
                     [](const AppSample& a, const AppSample& b) { return a.at < b.at; });
  }
  return changed;
}

// The line the viewer writes, "{"at":N}" with N a whole number, read without the JSON reader:
// a long-lived buffer's file holds a great many of them. Anything else goes to the reader.
static std::optional<double> plain_marker_time(std::string_view line) {
  constexpr std::string_view kOpen = "{\"at\":";
  if (line.size() < kOpen.size() + 2 || line.substr(0, kOpen.size()) != kOpen || line.back() != '}')
    return std::nullopt;
  std::string_view digits = line.substr(kOpen.size(), line.size() - kOpen.size() - 1);
  if (digits.empty() || digits.size() > 15 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  double n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool tail_markers_log() {
  auto& list = marker_list();
  // Lines a late writer put into the file a removal replaced come over first.
  catch_up_rewritten_log(to_utf8(data_file(u"markers.jsonl")));
  std::size_t sorted = list.size();
  bool changed = tail_log(u"markers.jsonl", markers_tail(), list, [&](std::string_view line) {
    std::optional<double> at = plain_marker_time(line);
    if (!at) {
      auto v = ulra::parse_json(line);
      if (!v || !v->is_object()) return false;
      auto* n = v->find_number("at");
      if (!n) return false;
      at = n->number;
    }
    if (*at >= time_cutoff()) list.push_back(*at);
    return true;
  });
  // Markers are keyed by their time: one entry per time, ascending, so views search them by
  // range. Only what came in now is sorted and merged (a restart empties the list first).
  if (changed) {
    if (sorted > list.size()) sorted = 0;
    auto middle = list.begin() + std::ptrdiff_t(sorted);
    std::sort(middle, list.end());
    std::inplace_merge(list.begin(), middle, list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return changed;
}

static std::string marker_line(double at) {
  return "{\"at\":" + ulra::json_number_text(at) + "}\n";
}

void add_marker(double t) {
  // With nothing recorded there is no moment to mark: the playhead's 0 would be 1970.
  if (segment_list().empty()) return;
  double at = std::floor(buffer_start() + t + 0.5);
  std::string path = to_utf8(data_file(u"markers.jsonl"));
  if (path.empty()) return;
  // Catch up first, then read the appended line through the tail, so the marker enters
  // the list once (not once here and again at the next tail).
  tail_markers_log();
  if (!append_log_lines(path, marker_line(at))) return;
  tail_markers_log();
  auto& list = marker_list();
  auto place = std::lower_bound(list.begin(), list.end(), at);
  if (place == list.end() || *place != at) list.insert(place, at);
  last_marker_time() = at;
  bump_buffer_version();
  show_toast(translate_format(u"已在 {0} 加标记", {clock_text(at, false)}), u"check-circle");
}

static std::optional<double> first_marker_within(double playhead) {
  double p = playhead + buffer_start();
  const auto& list = marker_list();
  auto it = std::lower_bound(list.begin(), list.end(), p - 500);
  if (it != list.end() && *it <= p + 500) return *it;
  return std::nullopt;
}

void toggle_marker(double view_playhead_ms) {
  auto m = first_marker_within(view_playhead_ms);
  if (!m) {
    add_marker(playhead_ms());
    return;
  }
  if (rewrite_markers(*m))
    show_toast(translate_format(u"已移除 {0} 的标记", {clock_text(*m, false)}), u"check-circle");
}

bool rewrite_markers(double m) {
  String path = data_file(u"markers.jsonl");
  if (path.empty()) return false;
  bool removed = rewrite_log_lines(to_utf8(path), [m](std::string_view line) {
    auto v = ulra::parse_json(line);
    if (!v || !v->is_object()) return false;
    auto* t = v->find_number("at");
    return t && std::fabs(t->number - m) < 1;
  });
  if (!removed) return false;
  // The file now differs from what the tail consumed, and may even be longer than its
  // offset when the recorder appended meanwhile: read it again from the start.
  marker_list().clear();
  markers_tail() = LogTail{};
  tail_markers_log();
  bump_buffer_version();
  return true;
}

std::optional<double> marker_near(double view_playhead_ms) {
  watch_buffer_version();
  return first_marker_within(view_playhead_ms);
}

std::optional<double> marker_jump(int direction) {
  if (direction == 0) return std::nullopt;
  double p = playhead_ms(), s = buffer_start();
  const auto& list = marker_list();
  // Searched a millisecond wide, then the comparisons are made in buffer time as stated.
  if (direction > 0) {
    auto it = std::lower_bound(list.begin(), list.end(), s + p + 500 - 1);
    while (it != list.end() && !(*it - s > p + 500)) ++it;
    if (it == list.end()) return std::nullopt;
    return *it - s;
  }
  auto it = std::upper_bound(list.begin(), list.end(), s + p - 500 + 1);
  while (it != list.begin() && !(*(it - 1) - s < p - 500)) --it;
  if (it == list.begin()) return std::nullopt;
  return *(it - 1) - s;
}

}  // namespace rovel
