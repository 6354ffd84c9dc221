/*
 * Follows the recorder's windows.jsonl into a list of timed snapshots and answers from it which
 * window lies at a point, how much of the chosen one shows over a stretch, and what crop an export
 * needs. windows_log_read() feeds the list, trims it to the buffer and bumps the buffer version;
 * the other functions see only what it has read. Time lookups are binary searches, so they rely on
 * snapshots arriving in ascending order. The choice lives in signals set by pick_export_window(),
 * and clip and run times count in milliseconds from the buffer start.
 */
#include "rovel/model/windows_data.h"

#include "native/files/files.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/segments.h"
#include "rovel/model/selection.h"
#include "rovel/store/data_folder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace rovel {

ulra::Signal<std::int64_t>& export_window_id() {
  static ulra::Signal<std::int64_t> s(0);
  return s;
}
ulra::Signal<String>& export_window_label() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<String>& export_window_app() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<bool>& export_window_popups() {
  static ulra::Signal<bool> s(true);
  return s;
}
ulra::Signal<bool>& export_window_follow() {
  static ulra::Signal<bool> s(true);
  return s;
}
ulra::Signal<bool>& scope_options_open() {
  static ulra::Signal<bool> s(false);
  return s;
}

std::vector<WindowSnapshot>& windows_log() {
  static std::vector<WindowSnapshot> log;
  return log;
}
LogTail& windows_tail() {
  static LogTail tail;
  return tail;
}

// The tail goes with the list, so the next read starts again at offset 0 and does not append to a
// list that has lost its beginning.
void reset_windows_log() {
  windows_log().clear();
  windows_tail() = LogTail{};
}

namespace {

template <class Int>
Int truncate_to(double x) {
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
  // settled before the cast.
  if (std::isnan(x)) return 0;
  double t = std::trunc(x);
  if (t <= static_cast<double>(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  // The test must include equality: the largest 64-bit integer rounds up to 2^63 as a double,
  // which no longer fits.
  if (t >= static_cast<double>(std::numeric_limits<Int>::max()))
    return std::numeric_limits<Int>::max();
  return static_cast<Int>(t);
}

Rect rect_at(const ulra::JsonValue& a, std::size_t i) {
  return Rect{json_number_at(a, i), json_number_at(a, i + 1), json_number_at(a, i + 2),
              json_number_at(a, i + 3)};
}

// Snapshots before the buffer start are of no use, except the one in force at it.
void drop_before_buffer_start() {
  auto& log = windows_log();
  double s = buffer_start();
  auto first_at_or_after = std::lower_bound(
      log.begin(), log.end(), s, [](const WindowSnapshot& w, double t) { return w.at < t; });
  // With snapshots at 100, 200 and 300 and a start of 250, the search lands on 300 and only 100 is
  // erased, as 200 still describes the screen at 250.
  if (first_at_or_after - log.begin() > 1) log.erase(log.begin(), first_at_or_after - 1);
}

}  // namespace

double json_number_at(const ulra::JsonValue& array, std::size_t index) {
  if (!array.is_array() || index >= array.items.size()) return 0;
  const auto& v = array.items[index];
  return v.is_number() ? v.number : 0;
}

String json_string_at(const ulra::JsonValue& array, std::size_t index) {
  if (!array.is_array() || index >= array.items.size()) return {};
  const auto& v = array.items[index];
  return v.is_string() ? from_utf8(v.text) : String{};
}

std::optional<WindowSnapshot> parse_window_line(std::string_view line) {
  auto v = ulra::parse_json(line);
  if (!v || !v->is_object()) return std::nullopt;
  const auto* at = v->find_number("at");
  const auto* screen = v->find_array("screen");
  const auto* w = v->find_array("w");
  // All three keys are required; the caller reports a line without them as unparsed.
  if (!at || !screen || !w) return std::nullopt;
  WindowSnapshot snap;
  snap.at = at->number;
  snap.screen = rect_at(*screen, 0);
  for (const auto& item : w->items) {
    if (!item.is_array()) continue;
    // A window is a positional array: id, owner, app, title, four rectangle numbers, then state at
    // index 8. Missing or mistyped places read as 0 or empty text, so a short entry is kept.
    WindowEntry e;
    e.id = truncate_to<std::int64_t>(json_number_at(item, 0));
    e.owner = truncate_to<std::int64_t>(json_number_at(item, 1));
    e.app = json_string_at(item, 2);
    e.title = json_string_at(item, 3);
    e.rect = rect_at(item, 4);
    e.state = truncate_to<std::int32_t>(json_number_at(item, 8));
    snap.windows.push_back(std::move(e));
  }
  return snap;
}

void windows_log_read() {
  String root = data_root();
  if (root.empty()) return;
  std::string path = to_utf8(join_path(root, u"windows.jsonl"));
  LogTail& tail = windows_tail();
  auto& log = windows_log();
  double size = native::file_size(path);
  if (size <= 0) {
    // Bumps only when there was something to drop, so repeated reads of an empty file wake no one.
    if (!log.empty()) {
      reset_windows_log();
      bump_buffer_version();
    }
    return;
  }
  std::string head = native::read_file_range(path, 0, static_cast<int32_t>(std::min(size, 48.0)));
  // A size below the offset means the file shrank. The first 48 bytes catch a replacement that is
  // just as long or longer, which the size alone would hide. A file growing from 30 to 80 bytes
  // also changes its head, and is read again from the start.
  if (tail.offset > size || (!tail.head.empty() && tail.head != head)) {
    log.clear();
    tail.offset = 0;
    tail.partial.clear();
  }
  tail.head = head;
  if (size <= tail.offset) return;
  double from = tail.offset;
  bool skip_first_line = false;
  // A long stretch (a first read of a big file) is read from its end only, so the
  // window's thread never loads the whole file.
  if (size - from > kWindowsReadCap) {
    from = size - kWindowsReadCap;
    // The rest of the held partial line lies in the stretch passed over, so it can't be completed.
    // The new start may itself fall inside a line, so the bytes up to the first newline are
    // dropped below.
    tail.partial.clear();
    skip_first_line = true;
  }
  std::string bytes = native::read_file_range(path, from, static_cast<int32_t>(size - from));
  tail.offset = size;
  if (skip_first_line) {
    auto nl = bytes.find('\n');
    bytes = nl == std::string::npos ? std::string{} : bytes.substr(nl + 1);
  }
  bool added = false, unparsed = false;
  std::size_t skipped = tail.skipped;
  for (const std::string& line : take_log_lines(tail, bytes)) {
    // Invalid UTF-8 reads as U+FFFD, as the text form of the line would.
    std::string text =
        native::is_valid_utf8(line) ? line : native::utf8_from_wide(native::wide_from_utf8z(line));
    if (auto snap = parse_window_line(text)) {
      log.push_back(std::move(*snap));
      added = true;
    } else if (text.find_first_not_of(" \t\r\f\v") != std::string::npos) {
      // Blank lines are passed over without a note.
      unparsed = true;
    }
  }
  // At most one note per read, with the overlong line taking precedence over the unparsed one.
  if (tail.skipped != skipped || tail.skipping)
    note_unreadable(from_utf8(path), "a line longer than 1 MiB, skipped");
  else if (unparsed)
    note_unreadable(from_utf8(path),
                    "a line that is not a JSON object with the keys wanted, skipped");
  // The list is trimmed before the bump, so readers woken by it find the trimmed list.
  if (added) {
    drop_before_buffer_start();
    bump_buffer_version();
  }
}

// Gives the last snapshot at or before t: with entries at 100 and 200, t = 199 finds the first,
// 200 the second and 50 none. The pointer goes into the list itself, so don't hold it across a
// read or reset.
const WindowSnapshot* window_snapshot_at(double t) {
  const auto& log = windows_log();
  // NaN compares false with every time, so the search would otherwise answer with the newest
  // snapshot.
  if (log.empty() || std::isnan(t)) return nullptr;
  auto it = std::upper_bound(log.begin(), log.end(), t,
                             [](double v, const WindowSnapshot& w) { return v < w.at; });
  if (it == log.begin()) return nullptr;
  return &*(it - 1);
}

static bool holds(const Rect& r, double x, double y) {
  // The right and bottom edges are outside, so two windows side by side never both hold the point
  // on their shared edge.
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

std::optional<WindowEntry> window_at_point(double t, double x, double y) {
  const WindowSnapshot* snap = window_snapshot_at(t);
  if (!snap) return std::nullopt;
  // The first match in list order wins, so an earlier entry is taken to lie in front of a later
  // one.
  for (const auto& e : snap->windows) {
    if (e.state == 1 || !holds(e.rect, x, y)) continue;
    if (e.owner == 0) return e;
    // A point on an owned window picks its owner, one level up. If the owner is not in this
    // snapshot or has state 1, the owned window itself is the answer.
    for (const auto& o : snap->windows)
      if (o.state != 1 && o.id == e.owner) return o;
    return e;
  }
  return std::nullopt;
}

std::optional<Rect> WindowSnapshot::chosen_rect() const {
  std::int64_t id = export_window_id().get();
  std::optional<Rect> r;
  for (const auto& e : windows)
    if (e.state != 1 && e.id == id) r = e.rect;
  if (!r) return std::nullopt;
  if (export_window_popups().get()) {
    // The box grows to take in the windows owned by the chosen one. A window at 100,100 of 400 by
    // 300 with a popup at 450,350 of 200 by 100 gives 100,100 and 550 by 350.
    double left = r->x, top = r->y, right = r->x + r->w, bottom = r->y + r->h;
    for (const auto& e : windows) {
      if (e.state == 1 || e.owner != id) continue;
      left = std::min(left, e.rect.x);
      top = std::min(top, e.rect.y);
      right = std::max(right, e.rect.x + e.rect.w);
      bottom = std::max(bottom, e.rect.y + e.rect.h);
    }
    r = Rect{left, top, right - left, bottom - top};
  }
  // A snapshot without a screen (missing or zero) is not clipped: its window keeps the
  // mapping of the snapshot before it.
  if (!(screen.w > 0) || !(screen.h > 0)) {
    if (r->w < 1 || r->h < 1) return std::nullopt;
    return r;
  }
  return rect_intersection(*r, screen);
}

// Answers 0 for not on screen, 1 for partly visible and 2 for whole.
std::int32_t WindowSnapshot::chosen_visibility() const {
  auto visible = chosen_rect();
  if (!visible) return 0;
  std::int64_t id = export_window_id().get();
  for (const auto& e : windows) {
    if (e.id == id) {
      // One unit of slack absorbs fractions: of an 800 wide window, 799.5 left after clipping is
      // still whole, while 760 is partial.
      if (visible->w < e.rect.w - 1 || visible->h < e.rect.h - 1) return 1;
      return 2;
    }
    // Reached only for entries listed before the chosen window, which count as covering it where
    // they overlap. Its own popups are exempt.
    if (e.state != 1 && e.owner != id && rect_intersection(e.rect, *visible)) return 1;
  }
  return 2;
}

// The runs join without gaps from "from" to "to", and equal neighbours are merged. For 0 to 5000,
// a whole window that vanishes at 2000 gives {0, 2000, 2} and {2000, 5000, 0}.
std::vector<VisibilityRun> chosen_window_runs(double from, double to) {
  std::vector<VisibilityRun> runs;
  double s = buffer_start();
  const WindowSnapshot* first = window_snapshot_at(s + from);
  std::int32_t current = first ? first->chosen_visibility() : 0;
  double start = from;
  for (const auto& snap : windows_log()) {
    double t = snap.at - s;
    // Snapshots up to "from" are already summed up in the starting state.
    if (!(t > from)) continue;
    if (t >= to) break;
    std::int32_t c = snap.chosen_visibility();
    if (c != current) {
      runs.push_back({start, t, current});
      start = t;
      current = c;
    }
  }
  runs.push_back({start, to, current});
  return runs;
}

WindowChanges chosen_window_changes() {
  WindowChanges out;
  double s = buffer_start(), in = clip_in().get(), outp = clip_out().get();
  std::int64_t id = export_window_id().get();
  std::optional<Rect> first;
  auto scan = [&](const WindowSnapshot& snap) {
    for (const auto& e : snap.windows) {
      if (e.state == 1) continue;
      if (e.owner == id) out.popups = true;
      if (e.id == id) {
        if (!first)
          first = e.rect;
        else if (!(e.rect == *first))
          out.moved = true;
      }
    }
  };
  if (const WindowSnapshot* at_in = window_snapshot_at(s + in)) scan(*at_in);
  for (const auto& snap : windows_log()) {
    double t = snap.at - s;
    if (t > in && t < outp) scan(snap);
  }
  return out;
}

void trim_selection_to_window(bool whole_only) {
  clip_undo_snapshot();
  auto runs = chosen_window_runs(clip_in().get(), clip_out().get());
  std::optional<std::pair<double, double>> candidate;
  if (whole_only) {
    for (const auto& r : runs)
      if (r.state == 2 && (!candidate || r.end - r.start > candidate->second - candidate->first))
        candidate = std::pair{r.start, r.end};
  } else {
    // Spans the first to the last run with anything visible, hidden gaps included: runs visible at
    // 1000 to 3000 and 4000 to 6000 give 1000 to 6000.
    const VisibilityRun *a = nullptr, *b = nullptr;
    for (const auto& r : runs)
      if (r.state != 0) {
        if (!a) a = &r;
        b = &r;
      }
    if (a) candidate = std::pair{a->start, b->end};
  }
  // A result shorter than 1000 ms leaves the selection as it was.
  if (candidate && candidate->second - candidate->first >= 1000) {
    clip_in().set(candidate->first);
    clip_out().set(candidate->second);
  }
}

namespace {
std::map<String, String>& display_names() {
  static std::map<String, String> m;
  return m;
}
std::map<String, double>& display_failures() {
  static std::map<String, double> m;
  return m;
}
// Text with one of these separators reads as a window title, such as "Notes - Editor", and is
// refused as an app name.
bool looks_like_title(const String& text) {
  for (const char16_t* sep : {u" - ", u" \u2014 ", u" \u2013 ", u" | "})
    if (text.find(sep) != String::npos) return true;
  return false;
}
}  // namespace

void clear_app_display_names() {
  display_names().clear();
  display_failures().clear();
}
// Failures stay on record, so a key that has just failed still waits out its 5000 ms.
void forget_found_app_names() { display_names().clear(); }

String app_display_name(const String& k) {
  String key = k;
  // Only ASCII letters are lowered, so "App.EXE" and "app.exe" share one entry and one file;
  // fallbacks return the name with its case as given.
  for (auto& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  if (auto it = display_names().find(key); it != display_names().end()) return it->second;
  // The key comes from the recorder's log: it names a file inside AppIcons, never a path.
  if (key.empty() || key.find(u'/') != String::npos || key.find(u"..") != String::npos ||
      key.find(u'\0') != String::npos)
    return k;
  double now = native::wall_clock_ms();
  auto f = display_failures().find(key);
  // With no failure on record, -10000 lets the first lookup through at once. After a failure at
  // 20000, calls before 25000 return the name as given without touching the disk.
  double t = f == display_failures().end() ? -10000 : f->second;
  if (now - t < 5000) return k;
  // A name is a few words: only the file's start is read, its first line kept and capped, so a
  // huge file never becomes a label that pushes the rest out.
  std::string head = native::read_file_range(
      to_utf8(join_path(join_path(data_root(), u"AppIcons"), key + u".txt")), 0, 1024);
  String text = from_utf8(head);
  if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);
  auto blank = [](char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; };
  std::size_t a = 0;
  while (a < text.size() && blank(text[a])) ++a;
  std::size_t b = std::min(text.find_first_of(u"\r\n", a), text.size());
  while (b > a && blank(text[b - 1])) --b;
  text = text.substr(a, b - a);
  if (text.size() > kAppNameMax) {
    std::size_t cut = kAppNameMax;
    // A cut just after a high surrogate would split a character in two, so it moves back by one.
    if (text[cut - 1] >= 0xd800 && text[cut - 1] <= 0xdbff) --cut;
    text = text.substr(0, cut) + u"\u2026";
  }
  if (!text.empty() && !looks_like_title(text)) {
    display_names()[key] = text;
    return text;
  }
  // An empty, missing or title-like name is retried later, so a file written afterwards is still
  // picked up.
  display_failures()[key] = now;
  return k;
}

String WindowEntry::label() const {
  String name = app_display_name(app);
  if (!title.empty() && title != name) return name + u" \u00b7 " + title;
  return name;
}

void pick_export_window(const std::optional<WindowEntry>& entry) {
  if (entry) {
    export_window_id().set(entry->id);
    // The label is fixed at the time of the pick, so it stays when the window leaves the list.
    export_window_label().set(entry->label());
    export_window_app().set(entry->app);
  } else {
    export_window_id().set(0);
    export_window_label().set(String{});
    export_window_app().set(String{});
    scope_options_open().set(false);
  }
}

void crop_track_sample(std::vector<CropSample>& samples, CropMapping& m, const WindowSnapshot& snap,
                       double t, double source_width) {
  // A snapshot without a screen width keeps the mapping of the one before, so samples must be
  // added in time order. With a 1920 wide picture and a 3840 wide screen at origin 0, the scale is
  // 0.5 and a window at x 400, 1000 wide, becomes 200 and 500.
  if (snap.screen.w > 0) {
    m.scale = source_width / snap.screen.w;
    m.origin_x = snap.screen.x;
    m.origin_y = snap.screen.y;
  }
  Rect box;
  if (auto r = snap.chosen_rect())
    box = Rect{(r->x - m.origin_x) * m.scale, (r->y - m.origin_y) * m.scale, r->w * m.scale,
               r->h * m.scale};
  // With no chosen rectangle an empty box is still added, so the track records when the window is
  // away.
  samples.push_back({t, box});
}

ExportCrop window_crop_track(double source_width, double source_height) {
  double s = buffer_start(), in = clip_in().get(), out = clip_out().get();
  std::vector<CropSample> samples;
  CropMapping mapping;
  if (const WindowSnapshot* at_in = window_snapshot_at(s + in))
    crop_track_sample(samples, mapping, *at_in, 0, source_width);
  for (const auto& snap : windows_log()) {
    double r = snap.at - s;
    if (r > in && r < out)
      crop_track_sample(samples, mapping, snap, recorded_ms_before(r), source_width);
  }
  // The log is the recorder's outside input: a box is kept inside the recorded picture, and
  // one with nothing left of it counts as not on screen, so the crop never leaves the frame.
  for (auto& c : samples) {
    if (!(c.box.w > 0)) continue;
    auto kept = rect_intersection(c.box, Rect{0, 0, source_width, source_height});
    c.box = kept ? *kept : Rect{};
  }
  // The minimums start at the far edges and the maximums at 0, so the first visible box sets all
  // of them.
  double left = source_width, top = source_height, right = 0, bottom = 0, widest = 0, tallest = 0;
  bool seen = false;
  for (const auto& c : samples) {
    if (!(c.box.w > 0)) continue;
    seen = true;
    left = std::min(left, c.box.x);
    top = std::min(top, c.box.y);
    right = std::max(right, c.box.x + c.box.w);
    bottom = std::max(bottom, c.box.y + c.box.h);
    widest = std::max(widest, c.box.w);
    tallest = std::max(tallest, c.box.h);
  }
  ExportCrop crop;
  // A window never seen gives the whole picture and no rows.
  if (!seen) {
    crop.width = static_cast<std::int32_t>(even_size(source_width));
    crop.height = static_cast<std::int32_t>(even_size(source_height));
    return crop;
  }
  bool follow = export_window_follow().get();
  auto round_half_up = [](double x) { return std::floor(x + 0.5); };
  std::string rows;
  for (const auto& c : samples) {
    if (!rows.empty()) rows += '\n';
    // A row is the time and four numbers parted by tabs; four zeros mean the window is not on
    // screen then.
    rows += job_number_text(c.t);
    double f[4] = {0, 0, 0, 0};
    if (c.box.w > 0) {
      if (follow) {
        // Following gives every visible row its own box: an x of 10.4 and a width of 100.9 become
        // 11 and 100.
        f[0] = std::ceil(c.box.x);
        f[1] = std::ceil(c.box.y);
        f[2] = std::floor(c.box.w);
        f[3] = std::floor(c.box.h);
      } else {
        // Without following, every visible row repeats the one box that encloses all positions.
        f[0] = round_half_up(left);
        f[1] = round_half_up(top);
        f[2] = round_half_up(right - left);
        f[3] = round_half_up(bottom - top);
      }
    }
    for (double v : f) rows += "\t" + job_number_text(v);
  }
  crop.rows = from_utf8(rows);
  if (follow) {
    // The followed frame must fit the largest width and height, which may come from different
    // samples: boxes of 800 by 600 and 640 by 700 need 800 by 700.
    crop.width = static_cast<std::int32_t>(even_size(std::min(source_width, widest)));
    crop.height = static_cast<std::int32_t>(even_size(std::min(source_height, tallest)));
  } else {
    crop.width = static_cast<std::int32_t>(even_size(right - left));
    crop.height = static_cast<std::int32_t>(even_size(bottom - top));
  }
  return crop;
}

}  // namespace rovel
