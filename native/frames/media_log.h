#pragma once
// The codec libraries' own lines reach the log with the file they are about, where the program
// knows it, and at most a few for each file: a damaged segment must not bury the rest of the
// log. Lines the libraries write on the export engine's threads are dropped.
#include <cstdint>
#include <string>

struct AVCodecContext;

namespace rovel::native {

// Routes libav's lines through the program's own callback; once, from any thread.
void install_media_log();

// While set, lines written on the calling thread are dropped.
void set_media_log_quiet(bool quiet);
bool media_log_quiet();

// What a decoder's lines are about. It must outlive the context it names.
struct MediaName {
  static constexpr uint32_t kTag = 0x6e6d6572;
  uint32_t tag = kTag;
  std::string path;
};
// The decoder's own threads copy the context, and its opaque with it, so the name follows them.
void name_media_context(AVCodecContext* context, MediaName* name);

// Lines written on this thread while it lives are about the file: the container's parser
// logs through contexts the program cannot name.
class MediaScope {
 public:
  explicit MediaScope(const std::string& path);
  ~MediaScope();
  MediaScope(const MediaScope&) = delete;
  MediaScope& operator=(const MediaScope&) = delete;

 private:
  const std::string* was_;
};

// Lines kept for one file; then one line says the rest were left out.
inline constexpr int kMediaLinesPerFile = 8;

// The path with the user's name in /home/NAME replaced by "<cut>", as the log masks it.
std::string masked_path(const std::string& path);

}  // namespace rovel::native
