/*
 * Turns the recorder's reported state into status words, codes and hints, and sends requests back
 * through pause.request and the settings file. Readers subscribe to status_tick, so raising it
 * makes them read again. Once a request is written, the status it should lead to is shown ahead of
 * time, until the recorder reports that code or kExpectationMs has passed. Starting the recorder
 * leaves a launch time, which holds off a second start for kLaunchMarkMs.
 */
#include "rovel/model/recorder_status.h"

#include <algorithm>
#include <string>

#include "native/files/files.h"
#include "native/window/window_glue.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/player_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "rovel/store/text_format.h"

namespace rovel {

namespace {

String decimal(std::int64_t n) {
  std::string s = std::to_string(n);
  return String(s.begin(), s.end());
}

// A state without a numeric "at" has no age to judge and does not count as stale.
bool is_stale(const ulra::JsonValue& state, double now) {
  const ulra::JsonValue* at = state.find_number("at");
  return at != nullptr && !status_time_fresh(at->number, now);
}

StatusShown not_running() { return {translate_text(u"录制程序没在运行"), false}; }

// The tick is read for the subscription alone; its value is dropped.
const std::optional<ulra::JsonValue>& state_now() {
  (void)status_tick().get();
  return state_json_cached();
}

}  // namespace

bool status_time_fresh(double at, double now) {
  double age = now - at;
  // Both ends count as fresh, and a time up to kStatusAheadMs in the future is accepted.
  return age >= -kStatusAheadMs && age <= kStatusStaleMs;
}

// Only "paused" uses arg, as the time in its text. An unknown or empty id reads as starting up.
String recorder_status_text(const String& id, const String& arg) {
  if (id == u"recording") return translate_text(u"后台录制中");
  if (id == u"locked") return translate_text(u"已锁屏，暂停中");
  if (id == u"paused") return translate_format(u"已暂停，{0} 继续", {arg});
  if (id == u"fullscreen") return translate_text(u"全屏应用在前台，暂停中");
  if (id == u"disabled") return translate_text(u"后台录制已关闭");
  if (id == u"diskLow") return translate_text(u"磁盘空间不足，暂停录制");
  if (id == u"noDisplay") return translate_text(u"找不到主显示器");
  if (id == u"startFailed") return translate_text(u"录制没能开始");
  if (id == u"noPermission" || id == u"permission") return translate_text(u"未授予录屏权限");
  if (id == u"noEncoder") return translate_text(u"显卡不支持硬件视频编码，无法录制");
  return translate_text(u"启动中…");
}

// True when the content apart from "at" has changed, or when the state has just become stale or
// fresh again. A rewrite that only moves "at" forward gives false, so it need not cause a redraw.
// What was found is kept in seen for the next call.
bool status_file_moved(StatusSeen& seen, double now) {
  const String path = data_file(u"state.json");
  const std::string file = to_utf8(path);
  const double mtime = native::file_mtime(file), size = native::file_size(file);
  bool moved = false;
  // An unchanged time and size skip the reading and parsing.
  if (mtime != seen.mtime || size != seen.size) {
    seen.mtime = mtime;
    seen.size = size;
    const String text = read_text_file(path);
    std::optional<ulra::JsonValue> value = parse_json_text(text);
    std::string content;
    std::optional<double> at;
    if (value && value->is_object()) {
      ulra::JsonValue rest = *value;
      // "at" is taken out of the copy before comparing, as it would make each rewrite look new.
      // One that is not a number is removed too, but leaves no time to check.
      std::erase_if(rest.members, [&](const auto& m) {
        if (m.first != "at") return false;
        if (m.second.is_number()) at = m.second.number;
        return true;
      });
      content = ulra::write_json(rest);
    } else {
      // The mark keeps raw text apart from a written object, which starts with a brace.
      content = "!" + to_utf8(text);
    }
    moved = content != seen.content;
    // With equal content only the time is new: the cached state takes it over, so later age checks
    // do not use the old one.
    if (!moved) state_json_renew(std::move(value));
    seen.content = std::move(content);
    seen.at = at;
  }
  // Checked even when the file is untouched, since a recorder that stops writing shows only by its
  // age. The call that sees the flip returns true; the next one returns false.
  const bool stale = seen.at && !status_time_fresh(*seen.at, now);
  moved = moved || stale != seen.stale;
  seen.stale = stale;
  return moved;
}

StatusShown status_of_state(const std::optional<ulra::JsonValue>& state, double now) {
  if (!state || !state->is_object() || is_stale(*state, now)) return not_running();
  const ulra::JsonValue* recording = state->find("recording");
  bool on = recording != nullptr && recording->is_bool() && recording->boolean;
  const ulra::JsonValue* code = state->find_string("statusCode");
  // The code is used only beside a "recording" entry; otherwise the plain "status" text below is
  // tried and shown as written, untranslated.
  if (code != nullptr && recording != nullptr) {
    const ulra::JsonValue* arg = state->find_string("statusArg");
    return {recorder_status_text(from_utf8(code->text), arg ? from_utf8(arg->text) : String()), on};
  }
  if (const ulra::JsonValue* text = state->find_string("status"))
    return {from_utf8(text->text), on};
  return not_running();
}

// Empty for a missing, malformed or stale state, and also when there is no code. Unlike
// status_of_state, it does not ask for a "recording" entry.
String status_code_of_state(const std::optional<ulra::JsonValue>& state, double now) {
  if (!state || !state->is_object() || is_stale(*state, now)) return {};
  const ulra::JsonValue* code = state->find_string("statusCode");
  return code ? from_utf8(code->text) : String();
}

StatusShown recorder_status_full() { return status_of_state(state_now(), native::wall_clock_ms()); }

String recorder_status_code() { return status_code_of_state(state_now(), native::wall_clock_ms()); }

ulra::Signal<std::optional<ExpectedStatus>>& expected_status() {
  static ulra::Signal<std::optional<ExpectedStatus>> s{std::nullopt};
  return s;
}

// Each new expectation raises this number, and a chain of rechecks holding an older one stops at
// its next turn.
std::int32_t& expectation_generation() {
  static std::int32_t g = 0;
  return g;
}

StatusShown recorder_status_shown() {
  const std::optional<ExpectedStatus>& expected = expected_status().get();
  if (expected) {
    (void)status_tick().get();
    // The expected status is not cleared when it ends: its age or a matching code makes this test
    // fail, and the reported status shows instead.
    if (main_view_now() - expected->at < kExpectationMs && recorder_status_code() != expected->id) {
      return {expected->text, expected->id == u"recording"};
    }
  }
  return recorder_status_full();
}

String status_label() { return recorder_status_shown().text; }
bool status_shown_recording() { return recorder_status_shown().recording; }

bool buffer_trouble_shown() { return !buffer_trouble_text().empty(); }
String buffer_trouble_text() { return recorder_status_now().bufferTrouble; }

RecorderStatus recorder_status_now() {
  (void)status_tick().get();
  return read_recorder_status();
}

namespace {

void expectation_tick(std::int32_t generation, double deadline, String id) {
  if (generation != expectation_generation()) return;
  // Raised before the deadline test, so the last turn still makes readers drop an expectation that
  // has run out.
  status_tick().set(status_tick().untracked() + 1);
  if (main_view_now() >= deadline) return;
  // Untracked, because recorder_status_code would otherwise subscribe whatever is running to the
  // tick raised just above.
  if (ulra::untracked([] { return recorder_status_code(); }) == id) return;
  (void)main_view_at(main_view_now() + kExpectationRecheckMs,
                     [generation, deadline, id] { expectation_tick(generation, deadline, id); });
}

// The settings as the file has them now, with one change, written back.
bool write_enabled(bool enabled) {
  load_settings();
  recorder_settings().enabled = enabled;
  save_settings();
  String path = settings_path();
  if (path.empty()) return false;
  // save_settings reports nothing: the file is read back to see that the change landed.
  std::optional<ulra::JsonValue> written = parse_json_text(read_text_file(path));
  const ulra::JsonValue* on = written ? written->find_bool("enabled") : nullptr;
  // A missing or non-boolean entry counts as not written.
  return on != nullptr && on->boolean == enabled;
}

// The log gets the name of the file that failed, the user a general message. An empty notice
// function silences only the latter.
void request_failed(const char16_t* what) {
  String line = u"recorder request not written: ";
  line += what;
  log_line(line);
  if (auto& notice = recorder_trouble_notice()) notice(translate_text(u"没能把请求交给录制程序"));
}

}  // namespace

void expect_recorder_status(const String& id, const String& text) {
  expected_status().set(ExpectedStatus{id, text, main_view_now()});
  // The expectation is already set here; without a main view there are only no timed rechecks.
  if (!has_main_view()) return;
  std::int32_t generation = ++expectation_generation();
  expectation_tick(generation, main_view_now() + kExpectationMs, id);
}

// The text is a number of minutes, "resume" or "permissions". True means the file was written, not
// that the recorder has acted on it.
bool request_pause(const String& text) {
  String path = data_file(u"pause.request");
  if (path.empty()) return false;
  return native::write_file_atomic(to_utf8(path), to_utf8(text));
}

void pause_for_minutes(std::int32_t minutes) {
  if (!request_pause(decimal(minutes))) {
    request_failed(u"pause.request");
    return;
  }
  // For 30 minutes, 1,800,000 ms are added to the wall clock to name the time recording goes on.
  // The id has to match the code the recorder reports, or the expected text stays for the full
  // kExpectationMs.
  expect_recorder_status(
      u"paused", translate_format(u"已暂停，{0} 继续",
                                  {clock_text(native::wall_clock_ms() + minutes * 60000.0, true)}));
}

void resume_recording() {
  if (!request_pause(u"resume")) {
    request_failed(u"pause.request");
    return;
  }
  expect_recorder_status(u"recording", translate_text(u"录制中"));
}

void recording_off() {
  // Switching off goes through the settings file, not pause.request, and the new status is
  // promised only once the change has been read back.
  if (!write_enabled(false)) {
    request_failed(u"settings.json");
    return;
  }
  expect_recorder_status(u"disabled", translate_text(u"后台录制已关闭"));
}

void recording_on() {
  if (!write_enabled(true)) {
    request_failed(u"settings.json");
    return;
  }
  expect_recorder_status(u"recording", translate_text(u"录制中"));
}

void request_permission() {
  // Sets no expectation: a written request changes nothing in the shown status by itself.
  if (!request_pause(u"permissions")) request_failed(u"pause.request");
}

std::function<void()>& recording_location_opener() {
  static std::function<void()> opener;
  return opener;
}

void open_recording_location() {
  // The settings are read from the file again before the opener runs, and even when none is
  // installed.
  load_settings();
  if (auto& open = recording_location_opener()) open();
}

// Shows a toast unless replaced through the returned reference.
std::function<void(const String&)>& recorder_trouble_notice() {
  static std::function<void(const String&)> notice = [](const String& text) {
    show_toast(text, u"info");
  };
  return notice;
}

ulra::Signal<double>& recorder_launched_at() {
  static ulra::Signal<double> s{kNoLaunch};
  return s;
}

std::function<bool()>& recorder_launcher() {
  static std::function<bool()> launcher = [] { return native::launch_recorder(); };
  return launcher;
}

void ensure_recorder_running() {
  if (env_get("ROVEL_NO_RECORDER") == u"1") return;
  // A second press while the first start is under way would start a second recorder.
  if (ulra::untracked([] { return recorder_starting(); })) return;
  // An empty launcher is treated like a failed start.
  if (!recorder_launcher() || !recorder_launcher()()) {
    log_line(u"the recorder could not be started");
    // Here a failed start shows nothing by itself: the press would seem to do nothing.
    if (auto& notice = recorder_trouble_notice()) notice(translate_text(u"没能启动录制程序"));
    return;
  }
  log_line(u"recorder started");
  double now = main_view_now();
  // From here recorder_starting is true, which blocks further starts. The timer below resets the
  // signal because passing time alone would not tell its followers that the mark has ended.
  recorder_launched_at().set(now);
  if (has_main_view()) {
    (void)main_view_at(now + kLaunchMarkMs, [] { recorder_launched_at().set(kNoLaunch); });
  }
}

bool recorder_starting() { return main_view_now() - recorder_launched_at().get() < kLaunchMarkMs; }

// Collects the runs of digits, and any other character ends a run: "12,-7" gives 12 and 7, the
// minus sign being lost.
std::vector<std::int32_t> pointer_numbers(std::string_view text) {
  std::vector<std::int32_t> out;
  std::int64_t value = 0;
  bool in_run = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Capped at each digit, so a long run ends as INT32_MAX and the 64-bit product cannot
      // overflow.
      value = std::min<std::int64_t>(value * 10 + (c - '0'), INT32_MAX);
      in_run = true;
    } else if (in_run) {
      out.push_back(std::int32_t(value));
      value = 0;
      in_run = false;
    }
  }
  // A run that reaches the end of the text has no character after it to close it.
  if (in_run) out.push_back(std::int32_t(value));
  return out;
}

String encoder_behind_text(std::int64_t skipped, std::int64_t encoded) {
  // A malformed status may hold negative counts: they count as none.
  skipped = std::max<std::int64_t>(skipped, 0);
  encoded = std::max<std::int64_t>(encoded, 0);
  std::int64_t all = skipped + encoded;
  // Needs at least 10 skipped frames and more than 5 % of the total. With 30 skipped and 270
  // encoded, 600 > 300 gives a warning of 10 % and (270 + 5) / 10 = 27 frames per second; 15 of
  // 300 is exactly 5 % and stays silent.
  if (skipped < 10 || all <= 0 || 20 * skipped <= all) return {};
  return translate_format(
      u"最近 10 秒有 {0}% 的画面没来得及录，实际约 {1} 帧/秒。可以在「画质」里调低分辨率或帧率",
      {decimal(skipped * 100 / all), decimal((encoded + 5) / 10)});
}

String fps_hint_text(std::int32_t fps, bool fallback, std::int32_t display_hz) {
  if (fps <= 60) return {};
  // The fallback message stands alone, since the space and display remarks below speak of the
  // chosen rate, which is not in use then.
  if (fallback) return translate_text(u"显卡编码器不支持这个帧率，正在按 60 帧录制");
  String text = translate_format(u"比 60 帧多占约 {0} 空间，显卡编码更忙，玩游戏时可能略降帧率",
                                 {fps < 120 ? String(u"30%") : String(u"50%")});
  // A rate of 0 or less means the display is not known. At 144 frames on a 60 Hz display the
  // sentence about repeated frames is added.
  if (display_hz > 0 && display_hz < fps) {
    text += translate_format(u"；显示器只有 {0} Hz，多出来的帧都是重复画面，白占空间",
                             {decimal(display_hz)});
  }
  return text;
}

String fast_sync_warning() {
  if (is_mac() || recorder_status_now().fastSync.empty()) return {};
  return translate_text(
      u"部分游戏的录像可能会一帧新、一帧旧地闪烁。打开 NVIDIA 控制面板 → 管理 3D 设置 → "
      u"垂直同步，改成「使用 3D 应用程序设置」或「关」");
}

String encoder_behind_warning() {
  RecorderStatus s = recorder_status_now();
  return encoder_behind_text(s.framesSkipped, s.framesEncoded);
}

String audio_hint() {
  if (!recorder_status_now().audioTrouble.empty())
    return translate_text(u"声音没能写进最近的录像，详情在 recorder.log");
  return translate_text(is_mac() ? u"Mac 播放的声音一起录下" : u"电脑播放的声音一起录下");
}

String codec_hint() {
  RecorderStatus s = recorder_status_now();
  // Shown when the recorder reports H264 although the settings ask for hevc; in other cases the
  // general hint about space is given.
  if (s.codec == u"H264" && current_settings().codec == u"hevc")
    return translate_text(is_mac() ? u"这台 Mac 现在用 H.264 录" : u"这台电脑现在用 H.264 录");
  return translate_text(u"H.265 同样画质约省 40% 空间");
}

String resolution_hint() {
  RecorderStatus s = recorder_status_now();
  if (!s.sharedGpu || current_settings().maxHeight != 0) return {};
  // A screen height of 0 does not hold the hint back. A height of exactly 1440 does, and 1441
  // shows it.
  if (s.screenHeight != 0 && !(s.screenHeight > 1440)) return {};
  return translate_text(
      u"集成显卡录制和播放视频共用同一个视频单元，屏幕大于 1440p 时建议调低，看高清视频更流畅");
}

String fps_hint() {
  RecorderStatus s = recorder_status_now();
  // The setting is normalised first, so the hint speaks of that rate and not the raw stored
  // number.
  return fps_hint_text(normalise_fps(current_settings().fps), s.fpsFallback, s.displayHz);
}

String disk_tight_warning() {
  if (!recorder_status_now().diskTight) return {};
  return translate_text(
      u"磁盘剩余不到 10 GB，正在提前删除最早的录像。可以降低画质或帧率、缩短保留时长，"
      u"或把录像缓冲换到另一块盘");
}

}  // namespace rovel
