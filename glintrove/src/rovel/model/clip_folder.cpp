#include "rovel/model/clip_folder.h"

#include "native/export/pipeline.h"
#include "native/files/files.h"
#include "rovel/store/data_folder.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace rovel {

namespace {

// The value of XDG_VIDEOS_DIR in a user-dirs.dirs text: "$HOME/..." or an absolute path,
// written in double quotes; empty when it is not there or is neither.
std::string videos_entry(const std::string& text, const std::string& home) {
  std::string found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t k = line.find_first_not_of(" \t");
    if (k == std::string::npos || line[k] == '#') continue;
    line = line.substr(k);
    const std::string key = "XDG_VIDEOS_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    v = v.substr(1, v.size() - 2);
    if (v.compare(0, 5, "$HOME") == 0 && (v.size() == 5 || v[5] == '/')) {
      if (home.empty()) continue;
      v = home + v.substr(5);
    } else if (v.empty() || v[0] != '/') {
      continue;
    }
    found = v;  // the last assignment wins, as when the file is sourced
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  if (found == "/") return {};
  return found;
}

bool is_folder(const String& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(to_utf8(path)), ec);
}

}  // namespace

String videos_dir() {
  std::string home = native::home_folder();
  String config = env_get("XDG_CONFIG_HOME");
  String file;
  if (!config.empty() && config[0] == u'/')
    file = join_path(config, u"user-dirs.dirs");
  else if (!home.empty())
    file = join_path(from_utf8(home), u".config/user-dirs.dirs");
  if (!file.empty()) {
    std::string v = videos_entry(to_utf8(read_text_file(file)), home);
    if (!v.empty()) return from_utf8(v);
  }
  if (home.empty()) return {};
  return join_path(from_utf8(home), u"Videos");
}

namespace {
const char16_t* const kChineseName = u"澜岫";
const char16_t* const kEnglishName = u"Rovel";
}  // namespace

String clips_dir() {
  String out = env_get("ROVEL_OUT");
  if (!out.empty()) return out;
  String base = videos_dir();
  if (base.empty()) return {};
  // The folder that exists is the folder, whatever the language now: clips saved before a
  // language change stay in the library. Only the first save's language names a new one.
  String chinese = join_path(base, kChineseName), english = join_path(base, kEnglishName);
  if (is_folder(chinese)) return chinese;
  if (is_folder(english) || interface_english()) return english;
  return chinese;
}

String other_clips_dir() {
  if (!env_get("ROVEL_OUT").empty()) return {};
  String base = videos_dir();
  if (base.empty()) return {};
  String chosen = clips_dir();
  String chinese = join_path(base, kChineseName), english = join_path(base, kEnglishName);
  String other = chosen == chinese ? english : chinese;
  return is_folder(other) ? other : String{};
}

std::int32_t gather_other_clips() {
  String other = other_clips_dir();
  if (other.empty()) return 0;
  std::string from = to_utf8(other), into = to_utf8(clips_dir());
  std::string listing = native::list_clip_files(from);
  std::int32_t moved = 0;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t nl = listing.find('\n', at);
    if (nl == std::string::npos) nl = listing.size();
    std::string name = listing.substr(at, nl - at);
    at = nl + 1;
    // A save still being written there keeps its place; it is gathered once it has its name.
    if (name.empty() || name.ends_with(".partial.mp4") || name.ends_with(".partial.gif")) continue;
    std::string used;
    if (native::move_to_free_name(from + "/" + name, into + "/" + name, used) == 0) {
      ++moved;
    } else {
      // Never copied across file systems: a clip that cannot be moved stays where it is.
      log_line(u"ROVEL clip not gathered: " + from_utf8(from + "/" + name));
    }
  }
  if (moved > 0)
    log_line(u"ROVEL gathered " + from_utf8(std::to_string(moved)) + u" clips from " + other);
  // Only an empty folder goes; anything else of the user's stays with it.
  (void)::rmdir(from.c_str());
  return moved;
}

}  // namespace rovel
