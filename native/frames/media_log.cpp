/*
 * Gathers the pieces libav passes to its log callback into whole lines, works out which file each
 * line is about, and writes it to stderr with the path masked and a limit for each file. The path
 * comes from the logging context if it leads to one, else from the MediaScope alive on the calling
 * thread. Pending text, quiet flag and scope belong to each thread, while the line counts are
 * shared and guarded by a mutex. Lines arrive here only after install_media_log, which
 * name_media_context also calls.
 */
#include "native/frames/media_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace rovel::native {
namespace {

thread_local bool quiet_thread = false;
// libav hands a line in pieces at times; each thread gathers its own.
thread_local std::string pending;
// av_log_format_line2 reads and updates this between calls, so the context prefix goes before the
// first piece of a line and not before its later pieces.
thread_local int print_prefix = 1;
// Points at the string given to the innermost MediaScope and is no copy, so that string must
// outlive the scope.
thread_local const std::string* scope_path = nullptr;

std::string path_of(void* avcl, int depth = 0) {
  const AVClass* cls = avcl ? *static_cast<const AVClass* const*>(avcl) : nullptr;
  if (!cls || !cls->class_name) return {};
  if (std::strcmp(cls->class_name, "AVFormatContext") == 0) {
    const char* url = static_cast<const AVFormatContext*>(avcl)->url;
    return url ? url : "";
  }
  if (std::strcmp(cls->class_name, "AVCodecContext") == 0) {
    const auto* name =
        static_cast<const MediaName*>(static_cast<const AVCodecContext*>(avcl)->opaque);
    return name && name->tag == MediaName::kTag ? name->path : std::string();
  }
  // A context that names no file itself may point to a parent that does. Only one step up is
  // taken, since the second call has depth 1.
  if (cls->parent_log_context_offset && depth == 0) {
    void* parent =
        *reinterpret_cast<void**>(static_cast<uint8_t*>(avcl) + cls->parent_log_context_offset);
    return path_of(parent, 1);
  }
  return {};
}

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log_callback(void* avcl, int level, const char* fmt, va_list args) {
  if (quiet_thread || level > av_log_get_level()) return;
  char piece[1024];
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(avcl, level, fmt, copy, piece, sizeof piece, &print_prefix);
  va_end(copy);
  pending += piece;
  // Text without a newline waits for the next call: "frame " and then "12\n" come out as one line,
  // and the context of the last piece decides the path.
  if (pending.empty() || pending.back() != '\n') return;
  std::string text;
  text.swap(pending);

  std::string path = path_of(avcl);
  if (path.empty() && scope_path) path = *scope_path;
  if (path.empty()) {
    write_line("ROVEL media " + text);
    return;
  }
  // Never destroyed: detached decoding threads may still log while the process exits.
  static std::mutex* mutex = new std::mutex;
  static auto* said = new std::map<std::string, int>;
  int count;
  {
    std::lock_guard<std::mutex> lock(*mutex);
    // A new path starts from 0. Counting under the lock gives each line its own number: 1 to 8 are
    // written, 9 becomes the note, and later ones write nothing. The key is the unmasked path, so
    // files that look alike once masked are counted apart.
    count = ++(*said)[path];
  }
  std::string masked = masked_path(path);
  if (count <= kMediaLinesPerFile)
    write_line("ROVEL media " + masked + ": " + text);
  else if (count == kMediaLinesPerFile + 1)
    write_line("ROVEL media " + masked + ": further lines about this file left out\n");
}

}  // namespace

void install_media_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only fatal errors of the AV1 encoder; a value the user set stays.
    ::setenv("SVT_LOG", "0", 0);
    av_log_set_callback(log_callback);
  });
}

MediaScope::MediaScope(const std::string& path) : was_(scope_path) { scope_path = &path; }
MediaScope::~MediaScope() { scope_path = was_; }

void set_media_log_quiet(bool quiet) { quiet_thread = quiet; }
bool media_log_quiet() { return quiet_thread; }

void name_media_context(AVCodecContext* context, MediaName* name) {
  install_media_log();
  if (context && name && !name->path.empty()) context->opaque = name;
}

// Copies the path and replaces what follows each "/home/" up to a slash, space or quote. For
// "/home/user/a.mp4", name is 6 and end is 10, which gives "/home/<cut>/a.mp4".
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

}  // namespace rovel::native
