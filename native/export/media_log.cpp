/*
 * Silences libav lines on the engine's threads and reports each unreadable file once on stderr.
 * The quiet flag is set for good by quiet_engine_thread, or for a scope by QuietScope, which puts
 * the earlier value back so scopes can nest.
 */
#include "native/export/media_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/error.h>
}

namespace rovel::native {

void quiet_engine_thread() {
  install_media_log();
  set_media_log_quiet(true);
}

QuietScope::QuietScope() : was_(media_log_quiet()) {
  install_media_log();
  set_media_log_quiet(true);
}
QuietScope::~QuietScope() { set_media_log_quiet(was_); }

void note_unreadable(const std::string& path, int32_t code) {
  static std::mutex mutex;
  static std::set<std::string> noted;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A path already noted stays silent for the life of the process, even with another code.
    if (!noted.insert(path).second) return;
  }
  char reason[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, reason, sizeof reason) < 0)
    std::snprintf(reason, sizeof reason, "error %d", static_cast<int>(code));
  // The log masks long paths whole: the file's own name follows as a word of its own.
  std::string line = "ROVEL export unreadable " + masked_path(path) + " " + reason + "; " +
                     path.substr(path.rfind('/') + 1) + " is left out\n";
  // One write for the whole line keeps lines from other threads out of its middle.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool damaged_file(const std::string& path, int32_t code) {
  struct stat st {};
  return code == AVERROR_INVALIDDATA && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rovel::native
