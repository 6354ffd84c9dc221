#pragma once
// A host for tests: every slot can be answered by a value or a closure, every call is logged, the
// clock moves only when the test advances it, frame requests and wake-ups are recorded, input and
// completions are injected by the test (also inside a frame), host events can be queued from any
// thread, and text is measured with fixed metrics so text and layout run without fonts.
//
//   auto host = ulra::testing::install_test_host();
//   host->slots.platform.value = 3;                                 // a fixed answer
//   host->slots.env.fn = [](const ulra::String& n) { return ...; }; // a closure
//   host->advance(16.0);
//   EXPECT_EQ(host->calls("request_frame"), 1);
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/event_queue.h"
#include "hostapi/host.h"

namespace ulra::testing {

// One slot's override: a closure (tried first) or a fixed answer.
template <class Sig>
struct TestSlot;

template <class R, class... A>
struct TestSlot<R(A...)> {
  std::function<R(A...)> fn;
  std::optional<R> value;
  void reset() {
    fn = nullptr;
    value.reset();
  }
};

template <class... A>
struct TestSlot<void(A...)> {
  std::function<void(A...)> fn;
  void reset() { fn = nullptr; }
};

// Arguments as log text.
std::string arg_text(int32_t v);
std::string arg_text(double v);
std::string arg_text(bool v);
std::string arg_text(const String& v);
std::string arg_text(const Bytes& v);
std::string arg_text(std::span<uint8_t> v);
std::string arg_text(std::span<double> v);
std::string arg_text(std::span<const double> v);
std::string arg_text(std::span<const int32_t> v);
std::string arg_text(Object v);
std::string arg_text(const ViewClip& v);
std::string arg_text(const KeyMaker& v);
template <class R, class... A>
std::string arg_text(R (*f)(A...)) {
  return f ? "fn" : "null";
}

struct HostCall {
  int32_t slot;
  std::string name;
  std::string args;  // the arguments as short text, ", " between them
};

// The fixed text metrics: advances in em (times the size).
struct TextMeasure {
  double latin_advance = 0.5;   // every character below U+1100 that is not a space
  double wide_advance = 1.0;    // CJK, kana, hangul, full-width forms, emoji
  double space_advance = 0.25;  // space and other white space; tab is 4 spaces; line feed 0
  double ascent = 0.8;          // font_metrics out[0] and out[3]
  double descent = 0.2;         // out[1] and out[4]
  double sixth_metric = 0.0;    // out[5]
};

// A glyph run the test host handed out.
struct TestRun {
  String text;
  double size;
  int32_t weight;
  int32_t font;
};

class TestHost : public Host {
 public:
  TestHost() = default;

#include "ulra/testing/test_host_slots.inc"

  // ---- the call log ----
  std::vector<HostCall> log;
  // Calls are written to the log; a run that never reads it (a benchmark) turns this off,
  // and the calls' arguments are then not written out either. Call actions still run.
  bool keeps_log = true;
  int calls(std::string_view name) const;
  // The arguments of the last call of a slot; empty when it was never called.
  std::string last_args(std::string_view name) const;
  void clear_log() { log.clear(); }

  // ---- the clock ----
  double clock_ms = 0.0;         // Host::now_ms
  double unix_at_zero = 1.7e12;  // Host::unix_ms is this plus the clock
  void advance(double ms) { clock_ms += ms; }

  // ---- frame requests and wake-ups ----
  int frame_requests = 0;              // request_frame
  int frame_requests_here = 0;         // request_frame_here
  std::vector<double> paced_requests;  // request_frame_after rates
  std::vector<double> wake_requests;   // wake_after arguments
  double wake_at = -1.0;               // the earliest pending wake time, -1 none
  std::atomic<int> event_wakeups{0};   // host events pushed onto an empty queue (any thread)
  // Whether a frame was asked for since the last frame ran (requests or a wake that came due).
  bool frame_wanted() const;

  // ---- callbacks the framework registered ----
  bool ran = false;
  String run_title;
  FrameFn frame_fn = nullptr;
  PointerFn pointer_fn = nullptr;
  WheelFn wheel_fn = nullptr;
  KeyFn key_fn = nullptr;
  TextFn text_fn = nullptr;
  KeyFilter key_filter = nullptr;
  BackHandler back_handler = nullptr;
  AppStateHandler app_state_handler = nullptr;
  CompletionHandler completion_handler = nullptr;
  bool delivers_completions = true;  // the answer of set_completion_handler

  // ---- injected input ----
  // Runs one frame at the current clock; clears the frame marks and a wake that came due.
  void run_frame(double width = 800.0, double height = 600.0, double scale = 1.0);
  bool in_frame() const { return in_frame_; }
  void pointer(int32_t kind, double x, double y, int32_t id = 0);
  void wheel(double x, double y, double dx, double dy, int32_t flags = 4);
  void key(int32_t code, int32_t mods = 0);
  void text(int32_t kind, const String& text, int32_t a = 0, int32_t b = 0);
  void complete(int32_t channel, int32_t id, int32_t value);
  void back(int32_t kind = 2, double x = 0.0, double y = 1.0, int32_t id = 0);
  void app_state(int32_t flags);
  bool offer_key(int32_t key, int32_t mods);
  // Runs the action at the next call of the named slot, before the slot answers.
  void on_next_call(std::string name, std::function<void()> action);
  // Runs the action at the first host call made inside the next frame.
  void inside_next_frame(std::function<void()> action);

  // ---- host events (any thread) ----
  void push_event(std::string tag, std::string json, Bytes bytes = {});
  HostEventQueue events;

  // ---- environment, log lines, keys, windows ----
  std::map<String, String> env_vars;
  std::vector<std::string> lines;  // log_line, as UTF-8
  int32_t modifiers = 0;
  int32_t window = 0;
  std::optional<int32_t> exit_code;

  // ---- deterministic text ----
  TextMeasure measure;
  std::vector<TestRun> runs;            // run id = index + 1
  std::vector<int32_t> glyph_requests;  // keys handed to request_glyphs, in order
  std::vector<int32_t> fetched_glyphs;  // keys handed to fetch_glyph
  // The advance in pixels of one cluster's first code point at a size.
  double advance_of(char32_t c, double size) const;

  // Puts every slot back to the test host's own behaviour (log and state stay).
  void reset_slots() { slots = Slots{}; }

 private:
  void note_call(int32_t slot, const char* name, std::string args);
  int32_t run_id(const String& text, double size, int32_t weight, int32_t font);

  bool in_frame_ = false;
  bool frame_asked_ = false;
  std::vector<std::pair<std::string, std::function<void()>>> call_actions_;
  std::vector<std::function<void()>> frame_actions_;
};

// Makes a test host, installs it and forgets the facades' kept answers of any earlier host.
std::shared_ptr<TestHost> install_test_host();

}  // namespace ulra::testing
