#include "native/export/media_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace rovel::native {
namespace {

thread_local bool engine_thread = false;

void log_callback(void* avcl, int level, const char* fmt, va_list args) {
  if (engine_thread) return;
  av_log_default_callback(avcl, level, fmt, args);
}

void install_quiet_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only fatal errors of the AV1 encoder; a value the user set stays.
    ::setenv("SVT_LOG", "0", 0);
    av_log_set_callback(log_callback);
  });
}

}  // namespace

void quiet_engine_thread() {
  install_quiet_log();
  engine_thread = true;
}

QuietScope::QuietScope() : was_(engine_thread) {
  install_quiet_log();
  engine_thread = true;
}
QuietScope::~QuietScope() { engine_thread = was_; }

std::string masked_path(const std::string& path) {
  const std::string home = "/home/";
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t at = path.find(home, pos);
    if (at == std::string::npos) break;
    size_t name = at + home.size();
    while (name < path.size() && path[name] == '/') ++name;
    size_t end = name;
    while (end < path.size() && path[end] != '/' && path[end] != ' ' && path[end] != '"') ++end;
    out.append(path, pos, name - pos);
    if (end > name) out += "<cut>";
    pos = end;
  }
  out.append(path, pos, std::string::npos);
  return out;
}

void note_unreadable(const std::string& path, int32_t code) {
  static std::mutex mutex;
  static std::set<std::string> noted;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!noted.insert(path).second) return;
  }
  char reason[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, reason, sizeof reason) < 0)
    std::snprintf(reason, sizeof reason, "error %d", static_cast<int>(code));
  std::string line = "ROVEL export unreadable " + masked_path(path) + " " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace rovel::native
