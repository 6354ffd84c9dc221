#include "rovel/store/data_folder.h"

#include "native/files/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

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

namespace {
std::set<String>& unreadable_noted() {
  static std::set<String> noted;
  return noted;
}
}  // namespace

void note_unreadable(const String& path, std::string_view reason) {
  if (path.empty() || !unreadable_noted().insert(path).second) return;
  log_line(u"ROVEL unreadable " + path + u": " + from_utf8(reason));
}

void forget_unreadable_notes() { unreadable_noted().clear(); }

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

namespace {

String default_data_root() {
  String xdg = env_get("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; without a home there is no data folder, never
  // one at the file-system root.
  if (!xdg.empty() && xdg[0] == u'/' && xdg != u"/") return join_path(xdg, u"Rovel");
  String home = from_utf8(native::home_folder());
  if (home.empty()) return {};
  return join_path(home, u".local/share/Rovel");
}

}  // namespace

String data_root() { return env_or("ROVEL_ROOT", default_data_root()); }

bool make_data_root() {
  String root = data_root();
  if (root.empty()) return true;
  std::string path = to_utf8(root);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // The default folder is made with the folders above it; a named one only inside a folder
  // that is there, never on the disk below a drive that is not plugged in.
  if (env_get("ROVEL_ROOT").empty()) return native::make_dirs(path);
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  native::note_file_error(errno);
  return false;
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

namespace {

// "." and ".." folded and repeated slashes dropped, without asking the file system.
std::string folded_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

bool system_folder(const std::string& path) {
  if (path == "/") return true;
  for (std::string_view top : {"/etc", "/usr", "/proc", "/sys", "/dev"}) {
    if (path.compare(0, top.size(), top) == 0 &&
        (path.size() == top.size() || path[top.size()] == '/'))
      return true;
  }
  return false;
}

// Why a folder named by "buffers.json" is not scanned, or empty when it may be.
std::string_view refused_buffer_dir(const String& dir, FolderTroubleKind& kind) {
  std::string path = to_utf8(dir);
  kind = FolderTroubleKind::refused;
  // The recorder writes absolute folders; anything else would depend on where we started.
  if (path[0] != '/') return "a relative folder, ignored";
  if (system_folder(folded_path(path))) return "a system folder, never watched";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ELOOP) {
      kind = FolderTroubleKind::loop;
      return "a link that leads back to itself, skipped";
    }
    kind = FolderTroubleKind::missing;
    return {};  // not made yet: nothing to scan, no harm
  }
  kind = FolderTroubleKind::not_folder;
  if (!S_ISDIR(st.st_mode)) return "not a folder, skipped";
  char* real = ::realpath(path.c_str(), nullptr);
  bool system = real && system_folder(real);
  std::free(real);
  kind = FolderTroubleKind::refused;
  if (system) return "a link to a system folder, never watched";
  kind = ::access(path.c_str(), R_OK | X_OK) == 0 ? FolderTroubleKind::none
                                                  : FolderTroubleKind::no_access;
  return {};
}

FolderTrouble& trouble_found() {
  static FolderTrouble t;
  return t;
}

// The data folder's own trouble, or none.
FolderTrouble data_root_trouble(const String& root) {
  if (root.empty()) return {};
  std::string path = to_utf8(root);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A link that leads back to itself is no fresh start: nothing could ever be kept there.
    if (errno == ELOOP) return {FolderTroubleKind::loop, root};
    if (errno == EACCES) return {FolderTroubleKind::no_access, root};
    if (env_get("ROVEL_ROOT").empty()) return {};
    std::string parent = path.substr(0, path.find_last_of('/'));
    if (parent.empty() || ::stat(parent.c_str(), &st) == 0) return {};
    return {FolderTroubleKind::missing, root};
  }
  if (!S_ISDIR(st.st_mode)) return {FolderTroubleKind::not_folder, root};
  if (::access(path.c_str(), R_OK | X_OK) != 0) return {FolderTroubleKind::no_access, root};
  return {};
}

}  // namespace

const FolderTrouble& folder_trouble_found() { return trouble_found(); }

BufferDirs buffer_dirs() {
  BufferDirs dirs;
  FolderTrouble trouble = data_root_trouble(data_root());
  auto found = [&](FolderTroubleKind kind, const String& path) {
    if (trouble.kind == FolderTroubleKind::none && kind != FolderTroubleKind::none)
      trouble = {kind, path};
  };
  String file = data_file(u"buffers.json");
  String text = read_text_file(file);
  auto value = parse_json_text(text);
  // Whether the current folder named is one the recorder cannot be writing to: it then writes
  // to the default folder, whose recordings are listed too.
  bool current_unusable = false;
  auto take = [&](const String& d, bool current) {
    for (const auto& x : dirs)
      if (x == d) return;
    FolderTroubleKind kind = FolderTroubleKind::none;
    auto why = refused_buffer_dir(d, kind);
    // An old folder may be gone for good once emptied; the current one holds the recordings.
    if (current || kind != FolderTroubleKind::missing) found(kind, d);
    if (current && kind != FolderTroubleKind::none) current_unusable = true;
    if (!why.empty()) {
      note_unreadable(file + u" (" + d + u")", why);
      return;
    }
    dirs.push_back(d);
  };
  if (value && value->is_object()) {
    if (auto* cur = value->find_string("current"); cur && !cur->text.empty())
      take(from_utf8(cur->text), true);
    if (auto* old = value->find_array("old")) {
      for (const auto& item : old->items) {
        if (!item.is_string() || item.text.empty()) continue;
        take(from_utf8(item.text), false);
      }
    }
  } else if (!text.empty()) {
    note_unreadable(file, "not a JSON object; the default buffer folder is used");
    found(FolderTroubleKind::unreadable_list, file);
  }
  String fallback = default_buffer_dir();
  if (dirs.empty() ||
      (current_unusable && std::find(dirs.begin(), dirs.end(), fallback) == dirs.end()))
    dirs.push_back(fallback);
  trouble_found() = trouble;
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
