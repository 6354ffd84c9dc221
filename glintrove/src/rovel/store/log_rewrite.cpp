#include "rovel/store/log_rewrite.h"

#include "native/files/files.h"
#include "rovel/store/log_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace rovel {

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// Cuts what is read into lines and writes the kept ones; a line past the cap is passed
// through piece by piece without being held.
struct LineCopier {
  LineCopier(const std::function<bool(std::string_view)>& drop_line, int to)
      : drop(drop_line), out(to) {}
  const std::function<bool(std::string_view)>& drop;
  int out;
  std::string line;
  bool passing = false;  // inside an over-long line, already partly written
  bool ok = true;

  void put(std::string_view bytes) {
    if (!ok) return;
    while (!bytes.empty()) {
      std::size_t nl = bytes.find('\n');
      std::string_view piece = bytes.substr(0, nl);
      bool ended = nl != std::string_view::npos;
      bytes.remove_prefix(ended ? nl + 1 : bytes.size());
      if (passing) {
        ok = ok && write_all(out, piece) && (!ended || write_all(out, "\n"));
        passing = !ended;
      } else if (line.size() + piece.size() > kMostLogLineBytes) {
        ok =
            ok && write_all(out, line) && write_all(out, piece) && (!ended || write_all(out, "\n"));
        std::string().swap(line);
        passing = !ended;
      } else {
        line.append(piece);
        if (ended) finish_line();
      }
      if (!ok) return;
    }
  }
  void finish_line() {
    bool blank = line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    if (!blank && !drop(line)) {
      line += '\n';
      ok = ok && write_all(out, line);
    }
    line.clear();
  }
  // The last line had no line feed: it ends here.
  void close_line() {
    if (passing)
      ok = ok && write_all(out, "\n");
    else if (!line.empty())
      finish_line();
    passing = false;
  }
};

// Reads what `in` holds past its position into the copier; false on a read error.
bool drain(int in, LineCopier& copy, std::string& buffer) {
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return copy.ok;
    copy.put(std::string_view(buffer.data(), std::size_t(n)));
    if (!copy.ok) return false;
  }
}

void sync_folder_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

using Clock = std::chrono::steady_clock;

// An old file is held at least this long after the move, so that a writer which found it
// just before the move and was held up before it opened it is still caught.
constexpr auto kHoldAtLeast = std::chrono::seconds(1);
constexpr auto kQuietWithoutLeases = std::chrono::seconds(60);

// An old file a rewrite moved aside, open at the end of what has been carried over from it.
struct HeldLog {
  std::string path;
  int fd{-1};
  std::string partial;  // bytes after its last line feed, not carried over yet
  Clock::time_point moved, grew;
};

std::vector<HeldLog>& held_logs() {
  static std::vector<HeldLog> list;
  return list;
}

// 1 when no process has the file open for writing, 0 when one has, -1 when this cannot be
// told. A read lease is refused while anyone holds the file open for writing, and an open
// racing with the lease breaks it; it is dropped at once. A break is signalled with SIGIO,
// which would end the process, so the signal is one that is ignored unless handled.
int writers_gone(int fd) {
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return 1;
  }
  return errno == EAGAIN ? 0 : -1;
}

// Appends the whole lines the old file received since the last look to the log; true when
// it received anything.
bool take_late_lines(HeldLog& held) {
  std::string got;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(held.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, std::size_t(n));
  }
  if (got.empty()) return false;
  held.partial += got;
  std::size_t end = held.partial.rfind('\n');
  if (end == std::string::npos) return true;
  std::string lines;
  std::string_view whole(held.partial.data(), end + 1);
  for (std::size_t at = 0; at < whole.size();) {
    std::size_t nl = whole.find('\n', at);
    std::string_view line = whole.substr(at, nl - at);
    if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos) {
      lines.append(line);
      lines += '\n';
    }
    at = nl + 1;
  }
  held.partial.erase(0, end + 1);
  if (!lines.empty()) append_log_lines(held.path, lines);
  return true;
}

// The old file stays open after the move. A writer seen with it open is most often a moment
// from done, so it is waited for briefly; one held up longer is caught at a later read.
void hold_old_log(const std::string& path, int fd) {
  auto now = Clock::now();
  held_logs().push_back(HeldLog{path, fd, {}, now, now});
  for (int round = 0; round < 20; ++round) {
    take_late_lines(held_logs().back());
    if (writers_gone(fd) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  take_late_lines(held_logs().back());
}

}  // namespace

bool rewrite_log_lines(const std::string& path, const std::function<bool(std::string_view)>& drop) {
  if (path.empty()) return false;
  catch_up_rewritten_log(path);
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0 && errno != ENOENT) return false;
  // Sequence 0 is never one of write_file_atomic's, so the two never share a temporary.
  std::string temp = native::atomic_temp_name(path, 0);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    if (in >= 0) ::close(in);
    return false;
  }
  std::string buffer(1 << 20, '\0');
  LineCopier copy(drop, out);
  bool ok = in < 0 || drain(in, copy, buffer);
  // Lines the recorder appended while the copy was written are read before the move; the
  // copy is on disk before it replaces the file.
  for (int round = 0; ok && round < 100; ++round) {
    ok = ::fsync(out) == 0;
    off_t was = in < 0 ? 0 : ::lseek(in, 0, SEEK_CUR);
    ok = ok && (in < 0 || drain(in, copy, buffer));
    if (in < 0 || ::lseek(in, 0, SEEK_CUR) == was) break;
  }
  copy.close_line();
  ok = ok && copy.ok && ::fsync(out) == 0;
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    if (in >= 0) ::close(in);
    return false;
  }
  sync_folder_of(path);
  if (in >= 0) hold_old_log(path, in);
  return true;
}

void catch_up_rewritten_log(const std::string& path) {
  auto& held = held_logs();
  if (held.empty()) return;
  auto now = Clock::now();
  for (auto it = held.begin(); it != held.end();) {
    if (it->path != path) {
      ++it;
      continue;
    }
    bool grew = take_late_lines(*it);
    if (grew) it->grew = now;
    if (now - it->moved < kHoldAtLeast) {
      ++it;
      continue;
    }
    int gone = writers_gone(it->fd);
    // Without leases (a file of another owner, a file system without them) only a long
    // quiet tells: a writer that keeps the file open for good is then no longer followed.
    if (gone == 0 || (gone < 0 && now - it->grew < kQuietWithoutLeases)) {
      ++it;
      continue;
    }
    take_late_lines(*it);  // what the last writer wrote before it closed
    if (!it->partial.empty()) append_log_lines(it->path, it->partial + "\n");
    ::close(it->fd);
    it = held.erase(it);
  }
}

std::size_t held_old_logs(const std::string& path) {
  return std::size_t(std::count_if(held_logs().begin(), held_logs().end(),
                                   [&](const HeldLog& h) { return h.path == path; }));
}

bool append_log_lines(const std::string& path, std::string_view lines) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
    last = '\n';
  // One write, so a line of another writer never lands between the line feed and the lines.
  std::string bytes;
  if (last != '\n') bytes += '\n';
  bytes.append(lines);
  bool ok = write_all(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace rovel
