// Moving to the desktop's trash the freedesktop way: the home trash
// for files on its own file system, a per-user trash at the top of any other one.
#include "native/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace rovel::native {

namespace {

// Only joins text: links and ".." stay as they are. The result is empty when the current folder
// cannot be read.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return {};
  std::string cwd(buf);
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

// The parent of "/a" and of "/" is "/", which gives the climb in top_dir a fixed end.
std::string parent(const std::string& p) {
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return p.substr(0, slash);
}

std::string home_trash() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored in favour of the default below the home folder.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/Trash";
  std::string home = home_folder();
  if (home.empty()) return {};
  return home + "/.local/share/Trash";
}

// The top of the file system that holds p (its last folder on the same device).
std::string top_dir(const std::string& p, dev_t dev) {
  std::string cur = parent(p);
  for (;;) {
    if (cur == "/") return cur;
    std::string up = parent(cur);
    struct stat st;
    // With a file system mounted at /media/x, /media/x/a/b.mp4 starts at /media/x/a, climbs to
    // /media/x and stops there, because /media is on another device. A parent that cannot be
    // examined also ends the climb.
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) return cur;
    cur = up;
  }
}

std::string escape_path(const std::string& p) {
  std::string uri = file_uri(p);
  return uri.substr(7);  // without "file://"
}

std::string deletion_date() {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// An existing entry is accepted only when it is a real folder: lstat does not follow links, so a
// link under that name is refused.
bool ensure_dir(const std::string& p, mode_t mode) {
  if (::mkdir(p.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives 0 or an error number. The info file is written before the move, so a file that arrives in
// the trash already has its record; each failure after that file was created removes it again.
int trash_into(const std::string& trash, const std::string& abs, const std::string& recorded_path) {
  if (!make_dirs(trash)) return errno ? errno : EACCES;
  std::string files = trash + "/files", info = trash + "/info";
  if (!ensure_dir(files, 0700) || !ensure_dir(info, 0700)) return errno ? errno : EACCES;
  std::string base = abs.substr(abs.find_last_of('/') + 1);
  std::string body = "[Trash Info]\nPath=" + escape_path(recorded_path) +
                     "\nDeletionDate=" + deletion_date() + "\n";
  for (int n = 1; n < 10000; ++n) {
    std::string name = base;
    if (n > 1) {
      auto dot = base.find_last_of('.');
      std::string suffix = "." + std::to_string(n);
      // The number goes before the extension: a second "a.mp4" becomes "a.2.mp4". Names without a
      // dot, or with only a leading one, get it at the end: ".conf" becomes ".conf.2".
      name = (dot == std::string::npos || dot == 0)
                 ? base + suffix
                 : base.substr(0, dot) + suffix + base.substr(dot);
    }
    std::string info_path = info + "/" + name + ".trashinfo";
    // The info file is made first and exclusively: it claims the name.
    int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // A short write counts as a failure, since a cut-off record could not lead back to the old
    // place.
    bool ok = ::write(fd, body.data(), body.size()) == ssize_t(body.size());
    // fsync comes first in the condition so that it runs even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    std::string target = files + "/" + name;
    struct stat st;
    // rename would replace a file already lying in the trash without a record, so such a name is
    // given up and the next number tried.
    if (!ok || ::lstat(target.c_str(), &st) == 0) {
      ::unlink(info_path.c_str());
      if (!ok) return EIO;
      continue;
    }
    if (::rename(abs.c_str(), target.c_str()) != 0) {
      // Saved at once, because the unlink that follows may change errno.
      int err = errno;
      ::unlink(info_path.c_str());
      return err;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

int recycle_files(const std::string& path) {
  std::string abs = absolute(path);
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  // An empty path here means the current folder could not be found; the root cannot be moved.
  if (abs.empty() || abs == "/") return EINVAL;
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link is moved rather than the file it points
  // to.
  if (::lstat(abs.c_str(), &st) != 0) return errno;

  std::string home = home_trash();
  if (!home.empty()) {
    make_dirs(home);
    struct stat hs;
    // rename works only within one file system, so the home trash is used only when both device
    // numbers match.
    if (::stat(home.c_str(), &hs) == 0 && hs.st_dev == st.st_dev) return trash_into(home, abs, abs);
  }
  // Another file system: its top folder's shared ".Trash/<uid>" when that is a sticky,
  // real folder, else ".Trash-<uid>". Paths there are recorded relative to the top.
  std::string top = top_dir(abs, st.st_dev);
  std::string uid = std::to_string(static_cast<unsigned long>(::getuid()));
  // With the top at /media/x, /media/x/a/b.mp4 is recorded as "a/b.mp4". Under the root top only
  // the leading slash goes.
  std::string rel = top == "/" ? abs.substr(1) : abs.substr(top.size() + 1);
  std::string shared = (top == "/" ? "" : top) + "/.Trash";
  struct stat ss;
  if (::lstat(shared.c_str(), &ss) == 0 && S_ISDIR(ss.st_mode) && (ss.st_mode & S_ISVTX)) {
    std::string mine = shared + "/" + uid;
    // When the shared trash cannot take the file, control falls through to the user's own folder
    // at the same top.
    if (ensure_dir(mine, 0700) && trash_into(mine, abs, rel) == 0) return 0;
  }
  std::string own = (top == "/" ? "" : top) + "/.Trash-" + uid;
  if (!ensure_dir(own, 0700)) return errno ? errno : EACCES;
  return trash_into(own, abs, rel);
}

}  // namespace rovel::native
