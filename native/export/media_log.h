#pragma once
// The export engine keeps the codec libraries' own lines out of the app's log: they say
// nothing a user can act on. Its own line for a file it cannot read names
// the file (its user folder masked) and why, once per file.
#include <cstdint>
#include <string>

#include "native/frames/media_log.h"

namespace rovel::native {

// Marks the calling thread as one of the engine's: libav lines from it are dropped. Also
// keeps the AV1 encoder's banner off unless the user asked for it.
void quiet_engine_thread();

// The same for the engine's work on a caller's thread, for the scope's life.
class QuietScope {
 public:
  QuietScope();
  ~QuietScope();
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  bool was_;
};

// "ROVEL export unreadable <path> <reason>; <name> is left out" on stderr, the first time a
// path is met.
void note_unreadable(const std::string& path, int32_t code);
// Whether a file that could not be read for `code` is a segment file whose data is damaged (cut
// short, as a crash leaves one), not one that is missing, shut or of another kind.
bool damaged_file(const std::string& path, int32_t code);

}  // namespace rovel::native
