/*
 * Stands in for a real platform host in tests, giving repeatable answers. A slot call first passes
 * through note_call, which logs it and fires queued actions; then the slot's closure or fixed
 * value answers, and failing those a builtin_ method here. Those methods record what was asked and
 * keep the registered callbacks, which the input methods and run_frame later call. Frame requests
 * and wake-ups only set state that frame_wanted reads, so nothing runs until the test calls
 * run_frame. Text shaping and glyph fetching share the list of runs, where a run's position gives
 * its id.
 */
#include "ulra/testing/test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostapi/facades.h"
#include "hostapi/host_text.h"

namespace ulra::testing {

// ---- argument text ----

std::string arg_text(int32_t v) { return std::to_string(v); }

// Whole numbers below 1e15 print without a point or exponent, so 16.0 gives "16". Others get more
// digits until the text reads back equal: 0.1 stops at one digit. NaN never equals itself, so it
// goes through all 17 rounds and still returns the last text.
std::string arg_text(double v) {
  char buf[40];
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // The shortest text that reads back the same.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string arg_text(bool v) { return v ? "true" : "false"; }
std::string arg_text(const String& v) { return "\"" + host_text::to_utf8(v) + "\""; }
std::string arg_text(const Bytes& v) { return "bytes[" + std::to_string(v.size()) + "]"; }
std::string arg_text(std::span<uint8_t> v) { return "bytes[" + std::to_string(v.size()) + "]"; }
std::string arg_text(std::span<double> v) { return "doubles[" + std::to_string(v.size()) + "]"; }
std::string arg_text(std::span<const double> v) {
  return "doubles[" + std::to_string(v.size()) + "]";
}
std::string arg_text(std::span<const int32_t> v) {
  return "ints[" + std::to_string(v.size()) + "]";
}
std::string arg_text(Object v) { return v ? "object" : "null"; }

// Items are parted by spaces, not ", ", so a clip still looks like one argument in the log.
std::string arg_text(const ViewClip& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + arg_text(v[i]);
  return out + "]";
}

std::string arg_text(const KeyMaker& v) { return v ? "fn" : "null"; }

// ---- log ----

void TestHost::note_call(int32_t slot, const char* name, std::string args) {
  // The entry is written before any action runs, so an action already finds the call that
  // triggered it in the log.
  if (keeps_log) log.push_back(HostCall{slot, name, std::move(args)});
  // Actions may call the host again; take them out first.
  for (size_t i = 0; i < call_actions_.size(); ++i) {
    // One matching action runs per call, the oldest first; two actions queued for the same name
    // need two calls.
    if (call_actions_[i].first == name) {
      auto action = std::move(call_actions_[i].second);
      call_actions_.erase(call_actions_.begin() + static_cast<long>(i));
      action();
      break;
    }
  }
  // Any slot call inside a frame sets these off. The list is emptied before they run, since a host
  // call made by an action comes back here and would otherwise run them again.
  if (in_frame_ && !frame_actions_.empty()) {
    auto actions = std::move(frame_actions_);
    frame_actions_.clear();
    for (auto& action : actions) action();
  }
}

int TestHost::calls(std::string_view name) const {
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const HostCall& c) { return c.name == name; }));
}

// An empty result can also mean that the last call took no arguments.
std::string TestHost::last_args(std::string_view name) const {
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->name == name) return it->args;
  return {};
}

// ---- frames and input ----

bool TestHost::frame_wanted() const {
  // A negative wake_at means no wake is pending. A wake set for 116 counts as due once the clock
  // reads exactly 116.
  return frame_asked_ || (wake_at >= 0.0 && wake_at <= clock_ms);
}

void TestHost::run_frame(double width, double height, double scale) {
  // Cleared before the callback, so that a request made during this frame survives and asks for
  // the next one.
  frame_asked_ = false;
  // A wake still in the future stays pending.
  if (wake_at >= 0.0 && wake_at <= clock_ms) wake_at = -1.0;
  in_frame_ = true;
  if (frame_fn) frame_fn(width, height, scale, clock_ms);
  in_frame_ = false;
  // Actions meant for a frame that made no host call still run, after it.
  auto actions = std::move(frame_actions_);
  frame_actions_.clear();
  for (auto& action : actions) action();
}

// Input sent before a callback is registered is dropped silently; the other senders below do the
// same.
void TestHost::pointer(int32_t kind, double x, double y, int32_t id) {
  if (pointer_fn) pointer_fn(kind, x, y, id);
}

void TestHost::wheel(double x, double y, double dx, double dy, int32_t flags) {
  if (wheel_fn) wheel_fn(x, y, dx, dy, flags);
}

void TestHost::key(int32_t code, int32_t mods) {
  if (key_fn) key_fn(code, mods);
}

void TestHost::text(int32_t kind, const String& text, int32_t a, int32_t b) {
  if (text_fn) text_fn(kind, text, a, b);
}

// Does not look at delivers_completions: a stored handler is called even if its registration was
// answered with false.
void TestHost::complete(int32_t channel, int32_t id, int32_t value) {
  if (completion_handler) completion_handler(channel, id, value);
}

void TestHost::back(int32_t kind, double x, double y, int32_t id) {
  if (back_handler) back_handler(kind, x, y, id);
}

void TestHost::app_state(int32_t flags) {
  if (app_state_handler) app_state_handler(flags);
}

bool TestHost::offer_key(int32_t key, int32_t mods) {
  return key_filter ? key_filter(key, mods) : false;
}

// The name must equal the slot name passed to note_call, such as "request_frame"; otherwise the
// action stays queued and never runs.
void TestHost::on_next_call(std::string name, std::function<void()> action) {
  call_actions_.emplace_back(std::move(name), std::move(action));
}

void TestHost::inside_next_frame(std::function<void()> action) {
  frame_actions_.push_back(std::move(action));
}

void TestHost::push_event(std::string tag, std::string json, Bytes bytes) {
  if (events.push(std::move(tag), std::move(json), std::move(bytes))) ++event_wakeups;
}

// ---- the test host's own slot behaviour ----

void TestHost::builtin_run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel,
                           KeyFn key, TextFn text) {
  ran = true;
  run_title = title;
  frame_fn = frame;
  pointer_fn = pointer;
  wheel_fn = wheel;
  key_fn = key;
  text_fn = text;
}

void TestHost::builtin_set_key_filter(KeyFilter filter) { key_filter = filter; }
void TestHost::builtin_set_back_handler(BackHandler handler) { back_handler = handler; }
void TestHost::builtin_set_app_state_handler(AppStateHandler handler) {
  app_state_handler = handler;
}

bool TestHost::builtin_set_completion_handler(CompletionHandler handler) {
  completion_handler = handler;
  return delivers_completions;
}

double TestHost::builtin_now_ms() { return clock_ms; }
double TestHost::builtin_unix_ms() { return unix_at_zero + clock_ms; }

void TestHost::builtin_request_frame() {
  ++frame_requests;
  frame_asked_ = true;
}

void TestHost::builtin_request_frame_here() {
  ++frame_requests_here;
  frame_asked_ = true;
}

// The rate is only recorded; the frame counts as wanted at once.
void TestHost::builtin_request_frame_after(double rate) {
  paced_requests.push_back(rate);
  frame_asked_ = true;
}

void TestHost::builtin_wake_after(double ms) {
  wake_requests.push_back(ms);
  double t = clock_ms + ms;
  // Only the earliest wake is kept. With the clock at 100 and a wake pending at 116, asking for 50
  // ms changes nothing, while asking for 5 ms moves it to 105.
  if (wake_at < 0.0 || wake_at > t) wake_at = t;
}

int32_t TestHost::builtin_take_events() { return events.take(); }
std::optional<HostEvent> TestHost::builtin_next_event() { return events.next(); }

// A variable that is not set reads the same as one set to an empty string.
String TestHost::builtin_env(const String& name) {
  auto it = env_vars.find(name);
  return it == env_vars.end() ? String{} : it->second;
}

void TestHost::builtin_log_line(const String& line) { lines.push_back(host_text::to_utf8(line)); }
int32_t TestHost::builtin_modifier_keys() { return modifiers; }
int32_t TestHost::builtin_current_window() { return window; }
// Only notes the code; the test process keeps running.
void TestHost::builtin_exit(int32_t code) { exit_code = code; }

// ---- deterministic text ----

namespace {

bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

bool is_white(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000 || c == 0xA0 ||
         (c >= 0x2000 && c <= 0x200A);
}

bool is_mark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
// A lone surrogate is returned as it is with one unit, so callers still move forward. The index
// must be inside the string.
char32_t code_point_at(const String& s, size_t i, size_t* units) {
  char32_t c = s[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  *units = 1;
  return c;
}

}  // namespace

// Order matters: line ends and tabs are also white, and U+3000 is also in a wide range, so the
// special cases come first. At size 16 with the default measure, "a" is 8, a space 4, a tab 16 and
// a CJK character 16.
double TestHost::advance_of(char32_t c, double size) const {
  if (c == '\n' || c == '\r') return 0.0;
  if (c == '\t') return 4.0 * measure.space_advance * size;
  if (is_white(c)) return (c == 0x3000 ? measure.wide_advance : measure.space_advance) * size;
  return (is_wide(c) ? measure.wide_advance : measure.latin_advance) * size;
}

// Returns the id of an equal run or adds a new one. Ids are position plus one, so removing or
// reordering entries would make ids already handed out point at other text.
int32_t TestHost::run_id(const String& text, double size, int32_t weight, int32_t font) {
  for (size_t i = 0; i < runs.size(); ++i) {
    const TestRun& r = runs[i];
    if (r.text == text && r.size == size && r.weight == weight && r.font == font)
      return static_cast<int32_t>(i + 1);
  }
  runs.push_back(TestRun{text, size, weight, font});
  return static_cast<int32_t>(runs.size());
}

void TestHost::builtin_font_metrics(double size, int32_t /*weight*/, int32_t /*font*/,
                                    std::span<double> out) {
  // At size 16 the third value is floor(22.72 + 0.5) = 23. The sixth is not scaled by size.
  const double values[6] = {measure.ascent * size,         measure.descent * size,
                            std::floor(size * 1.42 + 0.5), measure.ascent * size,
                            measure.descent * size,        measure.sixth_metric};
  for (size_t i = 0; i < out.size() && i < 6; ++i) out[i] = values[i];
}

// Writes four doubles per cluster: start, length in string units, advance and run id. "a b" at
// size 16 on a fresh host gives (0, 1, 8, 1), (1, 1, 4, -1), (2, 1, 8, 2). Clusters that do not
// fit in the span are left out, and the result counts those written.
int32_t TestHost::builtin_shape_text(const String& text, double size, int32_t weight, int32_t font,
                                     std::span<double> out) {
  size_t room = out.size() / 4;
  size_t written = 0;
  size_t i = 0;
  while (i < text.size() && written < room) {
    size_t units = 0;
    char32_t first = code_point_at(text, i, &units);
    size_t start = i;
    i += units;
    // Marks, joiners and selectors stay with the cluster before them.
    while (i < text.size()) {
      size_t next_units = 0;
      char32_t next = code_point_at(text, i, &next_units);
      if (!is_mark(next)) break;
      i += next_units;
    }
    String cluster = text.substr(start, i - start);
    double* c = &out[written * 4];
    c[0] = static_cast<double>(start);
    c[1] = static_cast<double>(i - start);
    // Only the first code point counts, so attached marks add no width.
    c[2] = advance_of(first, size);
    // White space gets no run; its -1 is skipped by builtin_request_glyphs.
    c[3] = is_white(first) ? -1.0 : static_cast<double>(run_id(cluster, size, weight, font));
    ++written;
  }
  return static_cast<int32_t>(written);
}

int32_t TestHost::builtin_glyph_run_id(const String& text, double size, int32_t weight,
                                       int32_t font) {
  return run_id(text, size, weight, font);
}

void TestHost::builtin_request_glyphs(std::span<const int32_t> keys, int32_t count) {
  // Never read past the keys handed over, whatever the count says.
  size_t n = std::min(keys.size(), static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < n; ++i)
    if (keys[i] >= 0) glyph_requests.push_back(keys[i]);
}

void TestHost::builtin_fetch_glyph(int32_t key, std::span<double> out) {
  fetched_glyphs.push_back(key);
  double values[7] = {0, 0, 0, 0, 0, 0, 0};
  // The low 26 bits of the key are the run id. Negative keys become 0, which is no run, so the
  // output stays all zeros, as it does for an unknown id.
  int32_t id = key >= 0 ? (key & 0x3FFFFFF) : 0;
  if (id >= 1 && static_cast<size_t>(id) <= runs.size()) {
    const TestRun& run = runs[static_cast<size_t>(id) - 1];
    size_t units = 0;
    double advance =
        run.text.empty() ? 0.0 : advance_of(code_point_at(run.text, 0, &units), run.size);
    // Width, height, left, top (from the baseline) in pixels, then the colour flag: never colour.
    values[2] = std::ceil(advance);
    // For "a" at size 16 the box is 8 wide and 16 high, with its top at -13.
    values[3] = std::ceil((measure.ascent + measure.descent) * run.size);
    values[4] = 0.0;
    values[5] = -std::ceil(measure.ascent * run.size);
    values[6] = 0.0;
  }
  for (size_t i = 0; i < out.size() && i < 7; ++i) out[i] = values[i];
}

std::shared_ptr<TestHost> install_test_host() {
  auto made = std::make_shared<TestHost>();
  set_host(made);
  // Done after the new host is in place, so that answers asked for from here on come from it.
  host_forget_kept_answers();
  return made;
}

}  // namespace ulra::testing
