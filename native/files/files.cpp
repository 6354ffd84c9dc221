/*
 * Reads, writes, moves, lists and measures files through POSIX calls, and converts text between
 * UTF-8, UTF-16 and file links. A whole-file write goes to a temporary name first and reaches its
 * target by rename, while an append goes straight into the file. Both writers and make_dirs leave
 * the reason of a failure in a per-thread value that last_file_error reads back. The listings
 * share one matcher, which drops names that is_valid_utf8 refuses. Apart from that value and the
 * counter behind the temporary names, nothing is kept between calls.
 */
#include "native/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace rovel::native {

namespace {

std::atomic<unsigned long> atomic_write_counter{0};
thread_local int last_error = 0;

// Keeps the reason of a failed step for last_file_error(); the clean-up after it may change errno.
bool failed(int err) {
  // An err of 0 becomes EIO, so a failure never reads back as the 0 that stands for success.
  last_error = err != 0 ? err : EIO;
  return false;
}

// Loops because write may take fewer bytes than it was given. A call interrupted by a signal is
// repeated from the same position; callers pick up errno right after a false result, before
// another call can change it.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// "/x/a.txt" gives "/x", "/a.txt" gives "/" and a bare "a.txt" gives ".", so the result can be
// opened as a folder in each case.
std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A rename or new name survives a power cut only once the folder itself is flushed. This is best
// effort: by now the change is already made, so an error here is not reported.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Refuses folders only; a device or pipe passes too. Links are followed, so st describes the
// target.
bool stat_regular(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

}  // namespace

std::string atomic_temp_name(const std::string& path, unsigned long sequence) {
  return path + "." + std::to_string(static_cast<unsigned long>(::getpid())) + "." +
         std::to_string(sequence) + ".tmp";
}

int last_file_error() { return last_error; }
void note_file_error(int err) { last_error = err; }

bool write_file_atomic(const std::string& path, std::string_view bytes) {
  if (path.empty()) return failed(ENOENT);
  // The process id keeps two processes apart and the atomic counter two threads, so concurrent
  // writers of one path do not share a temporary file. It lies beside the target because rename
  // cannot cross file systems.
  std::string temp = atomic_temp_name(path, ++atomic_write_counter);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  int err = 0;
  bool ok = write_all(fd, bytes);
  if (!ok) err = errno;
  // The data must be on disk before the rename makes it the target.
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  // Close can still report a write error. The "ok" test keeps the first error as the reason
  // instead of a later one.
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return failed(err);
  }
  // Runs only after the rename, since it is the new directory entry that has to be flushed.
  sync_folder(parent_of(path));
  last_error = 0;
  return true;
}

// Writes into the file itself with no temporary copy and no flush to disk, so bytes written before
// an error stay in the file. O_APPEND puts each write at the current end, even with several
// writers.
bool append_file(const std::string& path, std::string_view bytes) {
  if (path.empty()) return failed(ENOENT);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  bool ok = write_all(fd, bytes);
  int err = ok ? 0 : errno;
  ::close(fd);
  if (!ok) return failed(err);
  last_error = 0;
  return true;
}

std::string read_file_range(const std::string& path, double offset, std::int32_t n) {
  std::string out;
  // Written as !(offset >= 0) so that NaN is refused along with negative numbers. The upper bound
  // stays below 2^63, about 9.22e18, so the cast to a 64-bit off_t cannot overflow.
  if (n <= 0 || !(offset >= 0) || offset >= 9.2e18) return out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return out;
  }
  off_t at = static_cast<off_t>(offset);
  std::size_t want = std::size_t(n);
  // Only a regular file has a size worth trusting here; for other kinds the full n is asked for
  // and the read loop finds the end.
  if (S_ISREG(st.st_mode)) {
    if (at >= st.st_size) {
      ::close(fd);
      return out;
    }
    // Cuts the request to what is left, so a large n does not allocate a large buffer for a small
    // file: with 100 bytes, offset 90 and n 20, want becomes 10.
    want = std::min<std::size_t>(want, std::size_t(st.st_size - at));
  }
  out.resize(want);
  std::size_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd, out.data() + got, want - got, at + off_t(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The file may have shrunk since fstat, so an early end is normal.
    if (r == 0) break;
    got += std::size_t(r);
  }
  ::close(fd);
  // Drops the unread tail. After a read error the bytes gathered so far are still returned, so a
  // short result does not tell an error from the end of the file.
  out.resize(got);
  return out;
}

double file_size(const std::string& path) {
  struct stat st;
  if (!stat_regular(path, st)) return -1;
  return double(st.st_size);
}

double file_mtime(const std::string& path) {
  struct stat st;
  if (!stat_regular(path, st)) return -1;
  double ms = double(st.st_mtim.tv_sec) * 1000.0 + double(st.st_mtim.tv_nsec / 1000000);
  // Moves the start from 1970 to 1601: the two are 11644473600 seconds apart. The -1 for a failure
  // therefore stays distinct from times around 1970.
  return ms + 11644473600000.0;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

bool try_delete_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool move_file(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  // A hard link fails when the target exists or lies on another file system, which is
  // exactly the no-replace, no-copy rule; the source name is dropped afterwards.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace rename, so
    // only these lead to the link fallback. Others, such as EEXIST or EXDEV, are final answers.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // If the old name cannot be dropped, the new link is taken back, so the file does not stay
    // under two names.
    if (::unlink(from.c_str()) != 0) {
      ::unlink(to.c_str());
      return false;
    }
  }
  sync_folder(parent_of(to));
  sync_folder(parent_of(from));
  return true;
}

std::string list_files_matching(const std::string& folder, const std::vector<std::string>& patterns,
                                bool fold_case) {
  std::string out;
  for (const auto& pattern : patterns) {
    // The folder is read afresh for each pattern, so results are grouped by pattern and not
    // sorted. When it cannot be opened, the names gathered so far are returned.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      bool plain = e->d_type == DT_REG;
      // Some file systems do not fill in d_type, and a link says nothing about its target; stat
      // settles both. A link to a regular file is listed, a dangling one is not.
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        struct stat st;
        std::string full = folder + "/" + name;
        plain = ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      }
      if (!plain) continue;
      // With FNM_PERIOD a leading dot must be matched by a dot in the pattern, so "*.mp4" leaves
      // out ".x.mp4".
      if (::fnmatch(pattern.c_str(), name, FNM_PERIOD | (fold_case ? FNM_CASEFOLD : 0)) != 0)
        continue;
      std::string_view n(name);
      if (!is_valid_utf8(n)) continue;
      out.append(n);
      out += '\n';
    }
    ::closedir(dir);
  }
  return out;
}

std::string list_segment_files(const std::string& folder) {
  return list_files_matching(folder, {"*.mp4"});
}

std::string list_clip_files(const std::string& folder) {
  return list_files_matching(folder, {"*.mp4", "*.gif"}, true);
}

bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  // Starts at 1 so that a leading slash does not yield an empty part: "/a/b" tries "/a" at i = 2
  // and "/a/b" at i = 4.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    // A parent that cannot be made is passed over, as it may exist where mkdir is refused; if it
    // really is absent, the last part fails and gives the reason.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      if (i == path.size()) return failed(errno);
    }
  }
  if (::stat(path.c_str(), &st) != 0) return failed(errno);
  // EEXIST also comes from a plain file of that name, so the kind is checked at the end.
  return S_ISDIR(st.st_mode) || failed(ENOTDIR);
}

bool folder_writable(const std::string& folder) {
  // Asking has a side effect: a folder that does not exist yet is created.
  if (!make_dirs(folder)) return false;
  // A named probe that is removed at once: the recorder's own writes are named files too, and
  // a folder that takes unnamed files only (or none) is no place for them.
  std::string probe = folder + "/.rovel-write-probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

double folder_files_size(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return -1;
  double total = 0;
  int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    struct stat st;
    // Subfolders are neither counted nor entered. Names resolve against the open folder, and a
    // link adds the size of its target.
    if (::fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) total += double(st.st_size);
  }
  ::closedir(dir);
  return total;
}

double free_disk_space(const std::string& folder) {
  struct statvfs vs;
  if (::statvfs(folder.c_str(), &vs) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, without those reserved for root, and
  // f_frsize is the unit it is counted in.
  return double(vs.f_bavail) * double(vs.f_frsize);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + std::size_t(len) > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + std::size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses a value written in more bytes than it needs: C0 80 decodes to 0 with len 2, which is
    // below 0x80. Values above 0x10FFFF lie outside Unicode.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += std::size_t(len);
  }
  return true;
}

std::string utf8_from_wide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
      // written below as F0 9F 98 80. The extra step of i consumes the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string wide_from_utf8z(std::string_view s) {
  // Stops at a NUL, as for a NUL-terminated argument.
  auto nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80)
      cp = c;
    else {
      // The lead byte tells the length; 0 marks a stray continuation byte or an impossible lead,
      // which turns into one U+FFFD on its own.
      int need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (need) {
        std::uint32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
        std::size_t k = 1;
        // Stops at the first byte that is no continuation and leaves it for the next round: E2 82
        // 41 becomes one U+FFFD followed by "A".
        for (; k < std::size_t(need) && i + k < s.size(); ++k) {
          unsigned char d = static_cast<unsigned char>(s[i + k]);
          if ((d & 0xC0) != 0x80) break;
          v = (v << 6) | (d & 0x3F);
        }
        if (k == std::size_t(need)) {
          // A complete but forbidden sequence is consumed whole, so E0 80 80 gives a single
          // U+FFFD.
          bool overlong =
              (need == 2 && v < 0x80) || (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
          if (!overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
          len = k;
        } else {
          len = k;  // the bytes read so far make one replacement character
        }
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += len;
  }
  return out;
}

std::string file_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // The unsigned type matters: bytes from 0x80 up must index the hex table with 0 to 15. A space
  // becomes %20 and the bytes C3 A9 become %C3%A9.
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep)
      out += char(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace rovel::native
