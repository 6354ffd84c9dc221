#include "rovel/store/log_rewrite.h"

#include "native/files/files.h"
#include "rovel/store/log_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

}  // namespace

bool rewrite_log_lines(const std::string& path, const std::function<bool(std::string_view)>& drop) {
  if (path.empty()) return false;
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
  if (in >= 0) {
    // A writer that opened the old file just before the move appends to it: carry those
    // lines over, once at once and once after a moment for one caught between open and write.
    int late = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (late >= 0) {
      LineCopier tail(drop, late);
      for (int round = 0; round < 2; ++round) {
        if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drain(in, tail, buffer);
      }
      tail.close_line();
      ::close(late);
    }
    ::close(in);
  }
  return true;
}

}  // namespace rovel
