/*
 * Dumps an MP4's tracks and samples as text when the environment variable ROVEL_DEMUX names a
 * file, writing to the path in ROVEL_DEMUX_OUT. The text has one "#" line for each track, followed
 * by one comma-separated line for each sample.
 */
#include "rovel/common/demux_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "native/mp4/box_reader.h"

namespace rovel {
namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Writes beside the target and renames over it, so a reader of the path finds the old content or
// the whole new one. On failure the target is left as it was.
bool write_text_atomic(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the new name does not reach the disk ahead of its
  // content.
  bool ok = done == text.size() && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string demux_dump_text(const std::vector<native::Mp4Track>& tracks) {
  std::string out;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const native::Mp4Track& t = tracks[i];
    out += "# " + std::to_string(i) + " " + t.handler + " " + t.codec + " " +
           std::to_string(t.timescale) + " " + std::to_string(t.width) + "x" +
           std::to_string(t.height) + " shown=" + std::to_string(t.shown_width) + "x" +
           std::to_string(t.shown_height) + " config=" + std::to_string(t.config.size()) +
           " samples=" + std::to_string(t.samples.size()) + "\n";
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    std::string n = std::to_string(i);
    for (const native::Mp4Sample& s : tracks[i].samples) {
      // Converting NaN to an integer is undefined, so an offset that is NaN is printed as 0.
      long long off = std::isnan(s.offset) ? 0 : static_cast<long long>(s.offset);
      out += n;
      out += ',' + std::to_string(s.pts) + ',' + std::to_string(s.dts) + ',' +
             std::to_string(s.size) + ',' + std::to_string(off) + ',' + (s.sync ? 'K' : '_') + '\n';
    }
  }
  return out;
}

// The answer tells whether a dump was asked for, not whether the output was written.
bool demux_dump() {
  std::string path = env_text("ROVEL_DEMUX");
  if (path.empty()) return false;
  std::string text = demux_dump_text(native::mp4_tracks(path));
  write_text_atomic(env_text("ROVEL_DEMUX_OUT"), text);
  return true;
}

}  // namespace rovel
