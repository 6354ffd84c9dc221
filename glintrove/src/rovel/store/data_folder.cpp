#include "rovel/store/data_folder.h"

#include "native/files/files.h"

#include <cmath>

namespace rovel {

std::string to_utf8(const String& text) { return native::utf8_from_wide(text); }
String from_utf8(std::string_view bytes) {
  // wide_from_utf8z stops at a NUL; file content may hold one, so convert piecewise.
  String out;
  std::size_t start = 0;
  for (;;) {
    auto nul = bytes.find('\0', start);
    out += native::wide_from_utf8z(
        bytes.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    out += u'\0';
    start = nul + 1;
  }
  return out;
}

std::int32_t clamp_to_i32(double n) {
  if (std::isnan(n)) return 0;
  double t = std::trunc(n);
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(t);
}

String env_or(std::string_view name, const String& fallback) {
  String v = env_get(name);
  return v.empty() ? fallback : v;
}

String data_root() {
  String root = env_get("ROVEL_ROOT");
  if (!root.empty()) return root;
  String xdg = env_get("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; without a home there is no data folder, never
  // one at the file-system root.
  if (!xdg.empty() && xdg[0] == u'/' && xdg != u"/") return join_path(xdg, u"Rovel");
  String home = from_utf8(native::home_folder());
  if (home.empty()) return {};
  return join_path(home, u".local/share/Rovel");
}

String data_file(const String& name) {
  String root = data_root();
  if (root.empty()) return {};
  return join_path(root, name);
}

String default_buffer_dir() {
  String dir = env_get("ROVEL_DIR");
  if (!dir.empty()) return dir;
  return data_file(u"Buffer");
}

BufferDirs buffer_dirs() {
  BufferDirs dirs;
  auto value = parse_json_text(read_text_file(data_file(u"buffers.json")));
  if (value && value->is_object()) {
    if (auto* cur = value->find_string("current"); cur && !cur->text.empty())
      dirs.push_back(from_utf8(cur->text));
    if (auto* old = value->find_array("old")) {
      for (const auto& item : old->items) {
        if (!item.is_string() || item.text.empty()) continue;
        String d = from_utf8(item.text);
        bool seen = false;
        for (const auto& x : dirs) seen = seen || x == d;
        if (!seen) dirs.push_back(d);
      }
    }
  }
  if (dirs.empty()) dirs.push_back(default_buffer_dir());
  return dirs;
}

void request_flush() {
  String path = data_file(u"flush.request");
  if (!path.empty()) native::write_file_atomic(to_utf8(path), "1");
}

double& time_cutoff() {
  static double cutoff = 0;
  return cutoff;
}

String read_text_file(const String& path) {
  if (path.empty()) return {};
  std::string bytes = native::read_file_range(to_utf8(path), 0, 268435456);
  String text = from_utf8(bytes);
  if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);
  return text;
}

std::optional<ulra::JsonValue> parse_json_text(const String& text) {
  if (text.empty()) return std::nullopt;
  return ulra::parse_json(to_utf8(text));
}

std::string cstring_bytes(const String& text) {
  std::string s = to_utf8(text);
  s += '\0';
  return s;
}

}  // namespace rovel
