/*
 * Builds the plain-text diagnostics report and hands it to the installed clipboard function. The
 * report is gathered afresh at each request from the build file, the system's release files, the
 * graphics name, the recorder's status and the settings, with a fallback or placeholder for
 * several values that may be missing. The graphics and clipboard functions are empty until other
 * code installs them, and both are tested before they are called. The outcome of a copy ends up in
 * the about message signal.
 */
#include "rovel/model/diagnostics.h"

#include "native/files/files.h"
#include "rovel/common/prefs.h"
#include "rovel/model/update_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "rovel/store/status.h"
#include "signals/graph.h"

namespace rovel {

namespace {

bool trimmed_char(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

String trim(const String& s) {
  // The second loop stops at the first one's end, so a text of blanks alone gives an empty string.
  std::size_t a = 0, b = s.size();
  while (a < b && trimmed_char(s[a])) ++a;
  while (b > a && trimmed_char(s[b - 1])) --b;
  return s.substr(a, b - a);
}

String utf16(const std::string& s) { return from_utf8(s); }

}  // namespace

String build_text_of(const String& file_text) {
  String t = file_text;
  // The byte order mark goes first: trim() does not count it as a blank and would stop at it.
  if (!t.empty() && t[0] == u'\uFEFF') t.erase(0, 1);
  return trim(t);
}

String read_build_text() {
  return build_text_of(read_text_file(join_path(utf16(native::exe_folder()), u"build.txt")));
}

String distribution_of_os_release(const String& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(u'\n', at);
    // The last line may lack a line end; the search then ends at the end of the text.
    if (end == String::npos) end = text.size();
    String line = text.substr(at, end - at);
    at = end + 1;
    // rfind from position 0 can match only at the start of the line, which makes it a prefix test.
    // The 12 below is the length of that prefix.
    if (line.rfind(u"PRETTY_NAME=", 0) != 0) continue;
    String v = trim(line.substr(12));
    // Takes off one matching pair of quotes, so "Name 1" in quotes gives Name 1. A single quote
    // character alone is kept, because a pair needs two.
    if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0])
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return {};
}

String system_text() {
  String kernel = utf16(native::windows_version_text());
  String os = distribution_of_os_release(read_text_file(u"/etc/os-release"));
  // The second file is read only when the first gives no name; with neither, the kernel text
  // stands alone without brackets.
  if (os.empty()) os = distribution_of_os_release(read_text_file(u"/usr/lib/os-release"));
  return os.empty() ? kernel : kernel + u" (" + os + u")";
}

std::function<std::string()>& graphics_name_source() {
  static std::function<std::string()> source;
  return source;
}

std::function<bool(const std::string&)>& text_clipboard() {
  static std::function<bool(const std::string&)> copy;
  return copy;
}

// Outlives the trees that end at exit, whose readers let go of it then.
ulra::Signal<String>& about_message() {
  static auto* s = new ulra::Signal<String>(String{});
  return *s;
}

String locale_line() {
  return String(u"Language: ") + (is_english() ? u"en" : u"zh") + u", theme: " +
         (is_dark() ? u"dark" : u"light");
}

String diagnostics_text() {
  auto& gpu_source = graphics_name_source();
  // An uninstalled source and one that answers with an empty name are treated alike: the native
  // description takes over.
  std::string gpu = gpu_source ? gpu_source() : std::string();
  if (gpu.empty()) gpu = native::gpu_description();
  RecorderStatus st = read_recorder_status();
  // Stays empty unless the cached state is an object holding a text under this key; the encoder
  // line then has no brackets.
  String why;
  if (const auto& state = state_json_cached(); state && state->is_object())
    if (const ulra::JsonValue* w = state->find("codecWhy"); w && w->is_string())
      why = from_utf8(w->text);
  const RecorderSettings& s = recorder_settings();
  auto num = [](long long n) { return utf16(std::to_string(n)); };
  auto flag = [](bool b) { return String(b ? u"true" : u"false"); };
  // The locale line is made untracked, so a reader of the report does not come to depend on the
  // language or theme through it.
  String lines[] = {
      u"Glintrove " + app_version() + u" (build " + read_build_text() + u")",
      u"Linux " + system_text(),
      u"GPU: " + utf16(gpu),
      u"Encoder: " + (st.codec.empty() ? String(u"-") : st.codec) +
          (why.empty() ? String() : u" (" + why + u")"),
      u"Recording: " + num(st.width) + u"x" + num(st.height) + u" @ " + num(s.fps) +
          u" fps, quality " + s.quality,
      u"System audio: " + flag(s.systemAudio) + u", microphone: " + flag(s.microphone),
      u"Sound mux trouble: " + (st.audioTrouble.empty() ? String(u"none") : st.audioTrouble),
      String(u"Store install: ") + (native::is_packaged() ? u"yes" : u"no"),
      ulra::untracked([] { return locale_line(); }),
  };
  String out;
  for (const String& line : lines) {
    // Line ends go between lines only, so the report has none at its end.
    if (!out.empty()) out += u'\n';
    out += line;
  }
  return out;
}

void copy_diagnostics() {
  String text = diagnostics_text();
  auto& copy = text_clipboard();
  // Without an installed clipboard function the copy counts as failed, and the message says so.
  bool ok = copy && copy(cstring_bytes(text).c_str());
  // Kept in the words it was made from: the page shows it in the language of the moment.
  about_message().set(ok ? u"已复制诊断信息" : u"没能复制到剪贴板");
}

}  // namespace rovel
