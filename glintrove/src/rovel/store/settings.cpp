/*
 * Keeps the recorder's settings in one process-wide object, moves them to and from settings.json,
 * and estimates a bitrate from them. load_settings copies over the values it accepts and records
 * whether the file was unreadable; save_settings reads the file again, has settings_json_text
 * merge its unknown members with the fields in memory, and replaces it. Code that changes a
 * setting edits recorder_settings() and then saves. Both load and save bump settings_version,
 * which is how readers going through current_settings() learn of a change.
 */
#include "rovel/store/settings.h"

#include "native/files/files.h"
#include "rovel/store/data_folder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

namespace rovel {

namespace {
constexpr std::int32_t kMostSettingsBytes = 268435456;
}  // namespace

RecorderSettings& recorder_settings() {
  static RecorderSettings s;
  return s;
}

ulra::Signal<std::int32_t>& settings_version() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}

String settings_path() { return data_file(u"settings.json"); }

static void bump_settings_version() { settings_version().set(settings_version().untracked() + 1); }

// Rounds down to one of four rates: 75 gives 60, 119.9 gives 90. Anything below 60 gives 30, and
// so does NaN, which fails all three comparisons.
std::int32_t normalise_fps(double x) {
  if (x >= 120) return 120;
  if (x >= 90) return 90;
  if (x >= 60) return 60;
  return 30;
}

namespace {
bool unreadable_file = false;
// Why the file could not be read: 0 when its bytes are no settings, else the read's errno.
int unreadable_errno = 0;
std::string kept_file;

// A file that is there but gives no bytes (no permission to read it) is not a missing one.
bool unreadable_bytes(const std::string& path, const std::string& bytes) {
  return bytes.empty() && native::file_size(path) > 0;
}
}  // namespace

bool settings_file_unreadable() { return unreadable_file; }
int settings_unreadable_errno() { return unreadable_file ? unreadable_errno : 0; }

// Spaces and tabs are dropped wherever they stand and ASCII capitals lowered, so " Off " gives
// false. Numbers, null and other words give nullopt, which leaves the fallback to the caller.
std::optional<bool> lenient_bool(const ulra::JsonValue& v) {
  if (v.is_bool()) return v.boolean;
  if (!v.is_string()) return std::nullopt;
  std::string t;
  for (char c : v.text) {
    if (c == ' ' || c == '\t') continue;
    t += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  for (const char* yes : {"true", "yes", "on"})
    if (t == yes) return true;
  for (const char* no : {"false", "no", "off"})
    if (t == no) return false;
  return std::nullopt;
}

void load_settings() {
  std::string file = to_utf8(settings_path());
  // Cleared first because a read that succeeds need not reset errno, and an old value would pass
  // for this read's cause.
  errno = 0;
  std::string raw =
      file.empty() ? std::string() : native::read_file_range(file, 0, kMostSettingsBytes);
  int read_errno = errno;
  String text = from_utf8(raw);
  if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);
  auto v = parse_json_text(text);
  // Two cases count as unreadable: text that is not a JSON object, and a file that has a size but
  // yields no bytes. A missing or empty file is neither, and the fields then keep what they hold.
  unreadable_file = (!text.empty() && !(v && v->is_object())) || unreadable_bytes(file, raw);
  unreadable_errno = unreadable_bytes(file, raw) ? (read_errno != 0 ? read_errno : EIO) : 0;
  if (unreadable_file)
    note_unreadable(settings_path(), "not a JSON object; the settings keep their values");
  if (v && v->is_object()) {
    RecorderSettings& s = recorder_settings();
    // A switch written as "no" or "off" means what it says: read as absent, a "no" to
    // recording would turn into the default, recording on.
    auto flag = [&](const char* key, bool& field) {
      if (auto* b = v->find(key))
        if (auto on = lenient_bool(*b)) field = *on;
    };
    // A number outside what the field can mean keeps the field's value: a retention of 1e300
    // minutes or a negative one would only turn into absurd sizes further on.
    auto whole = [&](const char* key, std::int32_t& field, double lowest, double highest) {
      // The upper bound is highest + 1, exclusive, so for lastSeconds 3600.9 passes and 3601 does
      // not. NaN fails the comparisons.
      if (auto* n = v->find_number(key); n && n->number >= lowest && n->number < highest + 1)
        field = clamp_to_i32(n->number);
    };
    flag("enabled", s.enabled);
    flag("autostart", s.autostart);
    flag("systemAudio", s.systemAudio);
    flag("microphone", s.microphone);
    whole("windowMinutes", s.windowMinutes, 1, kMostWindowMinutes);
    whole("maxGB", s.maxGB, 0, kMostGB);
    whole("maxHeight", s.maxHeight, 0, kMostHeight);
    whole("lastSeconds", s.lastSeconds, 1, kMostLastSeconds);
    if (auto* c = v->find_string("codec")) s.codec = c->text == "h264" ? u"h264" : u"hevc";
    if (auto* f = v->find_number("fps")) s.fps = normalise_fps(f->number);
    if (auto* q = v->find_string("quality")) s.quality = from_utf8(q->text);
    auto* dir = v->find_string("bufferDir");
    s.bufferDir = dir ? from_utf8(dir->text) : String();
    flag("pauseInFullscreen", s.pauseInFullscreen);
    auto* up = v->find("autoUpdate");
    // Only a recognised "no" turns updates off: an absent key or an unknown word gives true,
    // whatever the field held before.
    s.autoUpdate = !(up && lenient_bool(*up) == std::optional<bool>(false));
    auto* consent = v->find_object("consent");
    auto* ver = consent ? consent->find_number("version") : nullptr;
    auto* at = consent ? consent->find_number("at") : nullptr;
    // Consent counts only with both its version and its time; when either is missing, both fields
    // go back to 0.
    if (ver && at) {
      s.consent_version = clamp_to_i32(ver->number);
      s.consent_time = at->number;
    } else {
      s.consent_version = 0;
      s.consent_time = 0;
    }
  }
  bump_settings_version();
}

// Must name each key settings_json_text writes itself, or that key would also be copied from the
// old file and appear twice. "consent" belongs here even though it is written only for a version
// above 0: the old file's consent is then dropped, not carried over.
static const char* const known_keys[] = {
    "enabled",    "windowMinutes",     "maxGB",       "autostart", "systemAudio",
    "microphone", "pauseInFullscreen", "autoUpdate",  "codec",     "maxHeight",
    "fps",        "quality",           "lastSeconds", "bufferDir", "consent",
};

std::string settings_json_text(const RecorderSettings& s, const std::string& current_file) {
  std::string out = "{";
  auto key = [&](const char* k) {
    if (out.size() > 1) out += ',';
    ulra::write_json_string(out, k);
    out += ':';
  };
  auto boolean = [&](const char* k, bool b) {
    key(k);
    out += b ? "true" : "false";
  };
  auto whole = [&](const char* k, std::int32_t n) {
    key(k);
    out += std::to_string(n);
  };
  auto text = [&](const char* k, const String& t) {
    key(k);
    ulra::write_json_string(out, to_utf8(t));
  };
  boolean("enabled", s.enabled);
  whole("windowMinutes", s.windowMinutes);
  whole("maxGB", s.maxGB);
  boolean("autostart", s.autostart);
  boolean("systemAudio", s.systemAudio);
  boolean("microphone", s.microphone);
  boolean("pauseInFullscreen", s.pauseInFullscreen);
  boolean("autoUpdate", s.autoUpdate);
  text("codec", s.codec);
  whole("maxHeight", s.maxHeight);
  whole("fps", s.fps);
  text("quality", s.quality);
  whole("lastSeconds", s.lastSeconds);
  text("bufferDir", s.bufferDir);
  if (s.consent_version > 0) {
    key("consent");
    out += "{\"version\":" + std::to_string(s.consent_version) + ",\"at\":";
    // The range test has to come before the cast, because converting NaN or a double beyond 64
    // bits to long long is undefined. Such a time is written as 0.
    double at = std::trunc(s.consent_time);
    out += std::isfinite(at) && std::fabs(at) < 9.2e18 ? std::to_string(static_cast<long long>(at))
                                                       : "0";
    out += '}';
  }
  // Members the recorder wrote that the viewer does not know, in their own order.
  if (auto v = ulra::parse_json(current_file); v && v->is_object()) {
    std::vector<std::string> written;
    for (const auto& [k, value] : v->members) {
      bool known = false;
      for (const char* kk : known_keys) known = known || k == kk;
      bool repeat = false;
      for (const auto& w : written) repeat = repeat || w == k;
      if (known || repeat) continue;
      written.push_back(k);
      key(k.c_str());
      ulra::write_json_to(out, *v->find(k));
    }
  }
  out += '}';
  return out;
}

// Tries ".bad", then ".bad.2" up to ".bad.20". A name already holding the same bytes is reused, so
// saving over the same damaged content again adds no copy; one with other content is passed over.
// The first free name decides: if writing there fails, no later name is tried.
std::string keep_unreadable_settings(const std::string& path, const std::string& bytes) {
  for (int n = 1; n <= 20; ++n) {
    std::string kept = path + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
    if (native::file_size(kept) >= 0) {
      if (native::read_file_range(kept, 0, kMostSettingsBytes) == bytes) return kept;
      continue;
    }
    return native::write_file_atomic(kept, bytes) ? kept : std::string();
  }
  return {};
}

std::int32_t save_settings(bool over_unreadable) {
  // Done before anything can fail, because the fields in memory may have changed whether or not
  // the file gets written.
  bump_settings_version();
  String path = settings_path();
  if (path.empty()) return ENOENT;
  if (!make_data_root()) return native::last_file_error();
  std::string file = to_utf8(path);
  std::string bytes = native::read_file_range(file, 0, kMostSettingsBytes);
  std::string current = to_utf8(from_utf8(bytes));
  if (current.rfind("\xEF\xBB\xBF", 0) == 0) current.erase(0, 3);
  auto v = ulra::parse_json(current);
  // This test has to precede the next one: with no bytes read, `current` is empty and would pass
  // for an empty file, which is replaced without a copy.
  if (unreadable_bytes(file, bytes)) {
    // Bytes that cannot be read cannot be kept either: the file stays as it is, and asking
    // whether to write it anew would offer what cannot be done.
    log_line(u"ROVEL settings not written: " + path + u" cannot be read to be kept");
    return kSettingsNotReadable;
  }
  if (!current.empty() && !(v && v->is_object())) {
    if (!over_unreadable) return kSettingsUnreadable;
    std::string kept = keep_unreadable_settings(file, bytes);
    if (kept.empty()) {
      log_line(u"ROVEL settings not written: the unreadable " + path + u" could not be kept");
      return native::last_file_error() != 0 ? native::last_file_error() : EEXIST;
    }
    log_line(u"ROVEL unreadable " + path + u" kept as " + from_utf8(kept));
    kept_file = kept;
  }
  if (!native::write_file_atomic(file, settings_json_text(recorder_settings(), current))) {
    std::int32_t err = native::last_file_error();
    log_line(u"ROVEL settings not written: " + path + u" (errno " + from_utf8(std::to_string(err)) +
             u")");
    return err;
  }
  unreadable_file = false;
  return 0;
}

const std::string& kept_settings_file() { return kept_file; }

// Reading the version ties a live reader to it, so it runs again after a load or save;
// recorder_settings() alone makes no such tie.
const RecorderSettings& current_settings() {
  (void)settings_version().get();
  return recorder_settings();
}

// For 1920x1080 at 30 fps, "high" and hevc, p is 2.0736 and the rate about 5.4 million; h264
// raises it to about 8.1 million. Exponents below 1 make the rate grow more slowly than pixels or
// frames: 60 fps multiplies it by about 1.5, not 2.
double estimate_bitrate(double w, double h) {
  const RecorderSettings& s = recorder_settings();
  if (!(w > 0)) w = 1920;
  if (!(h > 0)) h = 1080;
  if (s.maxHeight > 0 && h > s.maxHeight) {
    // The width is scaled while h still holds the old height: 3840x2160 with maxHeight 1080
    // becomes 1920x1080.
    w = w * s.maxHeight / h;
    h = s.maxHeight;
  }
  double w2 = std::max(2.0, 2 * std::floor(w / 2)), h2 = std::max(2.0, 2 * std::floor(h / 2));
  double p = w2 * h2 / 1000000.0;
  double q = s.quality == u"low"      ? 0.5
             : s.quality == u"medium" ? 0.75
             : s.quality == u"ultra"  ? 1.6
                                      : 1.0;
  double c = s.codec == u"h264" ? 1.5 : 1.0;
  double f = normalise_fps(s.fps);
  double rate = 3000000.0 * std::pow(p, 0.8) * std::pow(f / 30, 0.6) * q * c;
  return std::clamp(rate, 1000000.0, 150000000.0);
}

// The Chinese labels are what translate_text looks up, anew on each call; the key names are passed
// on untranslated.
std::vector<ShortcutRow> shortcut_rows() {
  struct Row {
    const char16_t* label;
    std::vector<String> keys;
  };
  const Row rows[] = {
      {u"打开澜岫", {u"Ctrl+Alt+R"}},
      {u"标记此刻", {u"Ctrl+Alt+M"}},
      {u"保存最近一段", {u"Ctrl+Alt+S"}},
      {u"播放 / 暂停", {u"Space", u"K"}},
      {u"逐帧", {u"←", u"→"}},
      {u"前后 5 秒", {u"Shift+←", u"Shift+→"}},
      {u"前后 15 秒", {u"J", u"L"}},
      {u"在当前位置加标记", {u"M"}},
      {u"上一个 / 下一个标记", {u"[", u"]"}},
      {u"复制当前帧", {u"Ctrl+C"}},
      {u"剪辑", {u"C"}},
      {u"设起点 / 终点", {u"I", u"O"}},
      {u"撤销 / 重做", {u"Ctrl+Z", u"Ctrl+Y"}},
      {u"保存片段", {u"Enter", u"Ctrl+S"}},
      {u"保存并复制", {u"Shift+Enter", u"Ctrl+Shift+S"}},
      {u"回到最新", {u"End"}},
      {u"时间线缩放", {u"+", u"-"}},
      {u"适应窗口", {u"0"}},
      {u"全屏", {u"F"}},
      {u"设置", {u"Ctrl+,"}},
  };
  std::vector<ShortcutRow> out;
  for (const auto& r : rows) out.push_back(ShortcutRow{translate_text(r.label), r.keys});
  return out;
}

}  // namespace rovel
