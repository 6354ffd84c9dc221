/*
 * Clears files that a killed run left behind and manages the lock that marks a running save.
 * clean_leftovers first probes the "export.busy" lock, then walks the data folder for temporaries
 * and the clip folder for partial clips. The probe comes first because its answer decides whether
 * a partial clip must also be quiet before it is touched. partial_final recognises a partial by
 * name, and whole_mp4_file or whole_gif_file decides between renaming and deleting it. The save's
 * side of the lock lives in one descriptor, g_busy_fd, kept open from hold_export_busy to
 * release_export_busy.
 */
#include "rovel/model/leftovers.h"

#include "native/files/files.h"
#include "rovel/model/clip_folder.h"
#include "rovel/store/data_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <ctime>
#include <vector>

namespace rovel {

namespace {

constexpr double kQuietMs = 60000;

// Collects the names first and closes the folder before returning, so callers can delete or rename
// while looping. lstat keeps symbolic links out along with subfolders; a folder that can't be
// opened gives an empty list.
std::vector<std::string> plain_files(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// Untouched for a minute: no writer is growing it.
bool quiet(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The nanosecond part may be negative and still adds up: now 100.2 s against 99.9 s is 1000 -
  // 700 = 300 ms. A modification time in the future gives a negative age, which counts as not
  // quiet.
  double age = double(now.tv_sec - st.st_mtim.tv_sec) * 1000 +
               double(now.tv_nsec - st.st_mtim.tv_nsec) / 1e6;
  return age >= kQuietMs;
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The pid in "<name>.<pid>.<n>.tmp", as write_file_atomic names its temporaries; -1 for any
// other name.
long temporary_pid(const std::string& name) {
  // Nine characters is the shortest fit, as in "a.1.2.tmp". The name is then peeled from the
  // right, so dots inside the base name do no harm: "x.json.412.7.tmp" gives 412.
  if (name.size() < 9 || name.compare(name.size() - 4, 4, ".tmp") != 0) return -1;
  std::string_view rest(name.data(), name.size() - 4);
  auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || !digits(rest.substr(dot + 1))) return -1;
  rest = rest.substr(0, dot);
  dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return -1;
  std::string_view pid = rest.substr(dot + 1);
  // At most nine digits keeps the number within a 32-bit long, so std::stol can't throw for range.
  if (!digits(pid) || pid.size() > 9) return -1;
  return std::stol(std::string(pid));
}

bool process_alive(long pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The descriptor holding the running save's marker; -1 when none is held.
int g_busy_fd = -1;

// Reads n bytes as a big-endian number. The caller must have checked that b reaches at + n.
std::uint64_t be(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::string partial_final(const std::string& name) {
  for (std::string_view twin : {".mp4.partial.mp4", ".gif.partial.gif"}) {
    std::string_view rest = name;
    const std::string_view tail = twin.substr(4);  // ".partial.mp4"
    // The strict size test leaves a bare ".mp4.partial.mp4" unmatched, as no clip name would
    // remain. For "A.mp4.partial.mp4.partial.mp4" the loop below cuts ".partial.mp4" twice and
    // stops at "A.mp4".
    if (!(rest.size() > twin.size() && rest.ends_with(twin))) continue;
    // An older save's partial of a partial took the twin twice.
    while (rest.size() > twin.size() && rest.ends_with(twin)) rest.remove_suffix(tail.size());
    return std::string(rest);
  }
  return {};
}

void hold_export_busy(const std::string& path) {
  // Closing the old descriptor first frees its lock; otherwise claiming the same file again would
  // collide with our own hold.
  release_export_busy();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Without the lock nothing is held and the caller isn't told; g_busy_fd stays -1.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  g_busy_fd = fd;
}

void release_export_busy() {
  if (g_busy_fd >= 0) ::close(g_busy_fd);
  g_busy_fd = -1;
}

bool export_busy_held(const std::string& path) {
  // The probe takes the lock for a moment when it is free, and closing the descriptor gives it
  // back.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock is per open file, so a marker this process holds reads as held too.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Walks the top-level boxes by their sizes without reading their contents. A file cut short fails
// at the end: a 32-byte box and then one claiming 1000 bytes in a 500-byte file put at on 1032,
// not 500.
bool whole_mp4_file(const std::string& path) {
  double size = native::file_size(path);
  if (!(size >= 16)) return false;
  bool moov = false, mdat = false;
  double at = 0;
  while (at < size) {
    std::string head = native::read_file_range(path, at, 16);
    if (head.size() < 8) return false;
    double box = double(be(head, 0, 4));
    std::string type = head.substr(4, 4);
    // A 32-bit size of 1 means the real size follows the type as 64 bits, so such a box has at
    // least 16 header bytes. Refusing smaller sizes also keeps the loop moving forward.
    if (box == 1) {
      if (head.size() < 16) return false;
      box = double(be(head, 8, 8));
      if (box < 16) return false;
    } else if (box == 0) {
      box = size - at;  // runs to the end of the file
    } else if (box < 8) {
      return false;
    }
    moov = moov || type == "moov";
    mdat = mdat || type == "mdat";
    at += box;
  }
  return at == size && moov && mdat;
}

bool whole_gif_file(const std::string& path) {
  double size = native::file_size(path);
  // 14 bytes are the 6-byte signature, the 7-byte screen descriptor and the 1-byte trailer ';'.
  if (!(size >= 14)) return false;
  std::string head = native::read_file_range(path, 0, 6);
  std::string last = native::read_file_range(path, size - 1, 1);
  return (head == "GIF89a" || head == "GIF87a") && last == ";";
}

LeftoverReport clean_leftovers() {
  LeftoverReport report;
  std::string data = to_utf8(data_root());
  // A save of a live process holds its marker: only then may a partial clip still be written.
  bool save_live = false;
  if (!data.empty()) {
    const std::string busy = data + "/export.busy";
    save_live = export_busy_held(busy);
    if (!save_live && ::access(busy.c_str(), F_OK) == 0 && native::try_delete_file(busy))
      ++report.removed;
    for (const std::string& name : plain_files(data)) {
      long pid = temporary_pid(name);
      // A temporary carrying our own pid may be one this process is writing now, so it is left
      // alone.
      if (pid < 0 || pid == ::getpid()) continue;
      std::string path = data + "/" + name;
      // A pid that is alive may be another process's by now: that one's temporary is taken
      // once quiet.
      if ((!process_alive(pid) || quiet(path)) && native::try_delete_file(path)) ++report.removed;
    }
  }
  std::string clips = to_utf8(clips_dir());
  if (clips.empty()) return report;
  for (const std::string& name : plain_files(clips)) {
    std::string final_name = partial_final(name);
    std::string path = clips + "/" + name;
    if (final_name.empty() || (save_live && !quiet(path))) continue;
    bool whole = final_name.ends_with(".gif") ? whole_gif_file(path) : whole_mp4_file(path);
    // When the move fails, control falls to the branch below and the partial is deleted, whole or
    // not.
    if (whole && native::move_file(path, clips + "/" + final_name)) {
      log_line(from_utf8("ROVEL leftover clip given its name: " + clips + "/" + final_name));
      ++report.renamed;
    } else if (native::try_delete_file(path)) {
      ++report.removed;
    }
  }
  return report;
}

}  // namespace rovel
