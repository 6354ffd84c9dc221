#pragma once
// What the main window shows about the recorder: the status read from "state.json" (stale
// after 10 s), overridden for up to 8 s by a status the viewer has just asked for; the actions
// on the recorder (pause requests, background recording off and on, the launch); the
// developer pointer file's numbers; and the recorder's warnings and hints.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "rovel/common/app_shell.h"
#include "rovel/store/status.h"
#include "signals/signal.h"

namespace rovel {

inline constexpr double kStatusStaleMs = 10000;
// A status written ahead of the clock is no sign of life: only the clocks' small disagreement is
// allowed, so a time far ahead cannot keep "recording" shown for ever.
inline constexpr double kStatusAheadMs = 1000;
inline constexpr double kExpectationMs = 8000;
inline constexpr double kExpectationRecheckMs = 250;
inline constexpr double kLaunchMarkMs = 12000;
inline constexpr double kNoLaunch = -1e18;

// What the status readers see of "state.json": the file, its members but the time it was
// written, and whether that time is past the stale mark.
struct StatusSeen {
  double mtime{-2}, size{-2};
  std::optional<std::string> content;
  std::optional<double> at;
  bool stale{false};
};
// Whether the readers would see something new since `seen` (updated): the recorder rewrites its
// state every second with only the time changed, which moves no reader until it goes stale.
bool status_file_moved(StatusSeen& seen, double now);

struct StatusShown {
  String text;
  bool recording{false};
  bool operator==(const StatusShown&) const = default;
};

struct ExpectedStatus {
  String id;
  String text;
  double at{0};
  bool operator==(const ExpectedStatus&) const = default;
};

// Whether a status written at `at` is fresh at `now`.
bool status_time_fresh(double at, double now);
// The text of a status id, the argument in place of {0} for "paused"; translated.
String recorder_status_text(const String& id, const String& arg);
// The status and the status id a parsed "state.json" gives at wall-clock time `now`; the id is
// empty when the recorder is not running.
StatusShown status_of_state(const std::optional<ulra::JsonValue>& state, double now);
String status_code_of_state(const std::optional<ulra::JsonValue>& state, double now);

// Tracked reads of the status tick and the cached "state.json".
StatusShown recorder_status_full();
String recorder_status_code();
ulra::Signal<std::optional<ExpectedStatus>>& expected_status();
std::int32_t& expectation_generation();
StatusShown recorder_status_shown();
String status_label();
bool status_shown_recording();
bool buffer_trouble_shown();
String buffer_trouble_text();
// The recorder status read afresh, tracking the main poll's tick so a reader re-reads it.
RecorderStatus recorder_status_now();
// Notes the expectation and re-reads the status every 250 ms until the recorder confirms it or
// 8 s passed.
void expect_recorder_status(const String& id, const String& text);

// The actions. A request that could not be written sets no expectation and tells the user.
bool request_pause(const String& text);
void pause_for_minutes(std::int32_t minutes);
void resume_recording();
void recording_off();
void recording_on();
void request_permission();
void open_recording_location();
// The settings sheet's hook for `open_recording_location`: load, section 2, open.
std::function<void()>& recording_location_opener();
// What the user sees when a request to the recorder failed; replaceable in tests.
std::function<void(const String&)>& recorder_trouble_notice();

ulra::Signal<double>& recorder_launched_at();
// Starts the recorder (never with "ROVEL_NO_RECORDER" "1"); the launcher is replaceable in tests.
std::function<bool()>& recorder_launcher();
void ensure_recorder_running();
bool recorder_starting();

// "pointer.txt": every run of decimal digits is one number (saturating at 2^31 - 1), any other
// character ends a run.
std::vector<std::int32_t> pointer_numbers(std::string_view text);

// The recorder's warnings and hints; each empty when it does not apply.
String encoder_behind_text(std::int64_t skipped, std::int64_t encoded);
String fps_hint_text(std::int32_t fps, bool fallback, std::int32_t display_hz);
String fast_sync_warning();
String encoder_behind_warning();
String audio_hint();
String codec_hint();
String resolution_hint();
String fps_hint();
String disk_tight_warning();

}  // namespace rovel
