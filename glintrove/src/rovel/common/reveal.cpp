#include "rovel/common/reveal.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "hostapi/host.h"
#include "hostapi/host_text.h"

extern char** environ;

namespace rovel {
namespace {

bool spawn_opener(const String& folder) {
  std::string arg = ulra::host_text::to_utf8(folder);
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

String folder_of(const String& path) {
  std::size_t cut = path.find_last_of(u"/");
  return cut == String::npos ? path : (cut == 0 ? String(u"/") : path.substr(0, cut));
}

}  // namespace

bool reveal_in_folder(const String& path) {
  if (ulra::host().reveal_file(path, true)) return true;
  return spawn_opener(folder_of(path));
}

// The host's reveal without acting only answers whether files can be shown, so a folder goes
// to the opener.
bool open_folder(const String& folder) { return spawn_opener(folder); }

}  // namespace rovel
