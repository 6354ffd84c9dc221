#include "rovel/common/reveal.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "hostapi/host.h"

extern char** environ;

namespace rovel {
namespace {

std::string utf8(const String& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool spawn_opener(const String& folder) {
  std::string arg = utf8(folder);
  char prog[] = "xdg-open";
  char* argv[] = {prog, arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
  // The opener hands the folder on and ends; it is reaped aside so the window never waits.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

std::function<bool(const String&)>& opener() {
  static std::function<bool(const String&)> f = spawn_opener;
  return f;
}

String folder_of(const String& path) {
  std::size_t cut = path.find_last_of(u"/");
  return cut == String::npos ? path : (cut == 0 ? String(u"/") : path.substr(0, cut));
}

}  // namespace

void set_folder_opener(std::function<bool(const String&)> f) { opener() = std::move(f); }

void reveal_in_folder(const String& path) {
  if (ulra::host().reveal_file(path, true)) return;
  if (opener()) opener()(folder_of(path));
}

void open_folder(const String& folder) {
  if (ulra::host().reveal_file(folder, false)) return;
  if (opener()) opener()(folder);
}

}  // namespace rovel
