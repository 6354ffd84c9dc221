/*
 * Saves downloads, opens links and files, and manages the log-in entry and the link handler
 * registration. A download is either written in one go by save_to_downloads, or streamed through
 * KeptDownloads: begin creates a private temporary file, append fills it, and finish moves it into
 * the downloads folder or abort drops it. Both ways clean the name first and then try numbered
 * variants until one is free, never replacing an existing file. The kept records are shared
 * between threads under one lock.
 */
#include "host/desktop/downloads.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/desktop/bus.h"
#include "host/window/config.h"
#include "hostapi/host_text.h"

extern char** environ;

namespace ulra::os {

namespace {

// Empty unless HOME is an absolute path other than the root; callers take empty as having no home
// folder.
std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/' && std::string_view(home) != "/") return home;
  return {};
}

// A missing, special or too large file (1 MiB or more) gives the same empty text as an empty one.
// O_NONBLOCK keeps the open from hanging on a named pipe, and the type is checked on the open
// descriptor, so it is the very file that is read.
std::string read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// XDG_DOWNLOAD_DIR of user-dirs.dirs: "$HOME/..." or an absolute path in double quotes.
std::string user_dirs_download(const std::string& home) {
  std::string file;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/')
    file = std::string(config) + "/user-dirs.dirs";
  else if (!home.empty())
    file = home + "/.config/user-dirs.dirs";
  if (file.empty()) return {};
  std::string text = read_small_file(file), found;
  size_t at = 0;
  // Malformed lines are skipped and the last valid one wins.
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    size_t k = line.find_first_not_of(" \t");
    if (k == std::string::npos || line[k] == '#') continue;
    line = line.substr(k);
    static const std::string key = "XDG_DOWNLOAD_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    v = v.substr(1, v.size() - 2);
    // With home /home/u, "$HOME/Files" becomes /home/u/Files. "$HOMEWORK/x" fails the check of the
    // sixth character and is then skipped for not starting with a slash.
    if (v.compare(0, 5, "$HOME") == 0 && (v.size() == 5 || v[5] == '/')) {
      if (home.empty()) continue;
      v = home + v.substr(5);
    } else if (v.empty() || v[0] != '/') {
      continue;
    }
    found = v;
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  // The root folder counts as no setting, so the caller falls back to its default.
  return found == "/" ? std::string{} : found;
}

// Writes every byte; false on any failed write.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
    // simply repeated.
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool copy_into_new(int from, const std::string& to) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return false;
  // The descriptor's offset stands at the end after the appends, so without the rewind the copy
  // would be empty.
  if (::lseek(from, 0, SEEK_SET) != 0) {
    ::close(out);
    ::unlink(to.c_str());
    return false;
  }
  uint8_t buf[65536];
  bool ok = true;
  ssize_t n;
  while ((n = ::read(from, buf, sizeof buf)) > 0 && ok) ok = write_all(out, buf, size_t(n));
  // n is 0 at the end of the file and negative on a read error. The data is synced before success
  // is reported, because the caller then deletes the temporary file.
  ok = ok && n == 0 && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// No shell is involved, so special characters in an argument reach the program unchanged. True
// means the program was started and says nothing about its outcome.
bool spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

// The prefix must be given in lower case, since only the characters of s are lowered.
bool starts_with_nocase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string file_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Replacing slashes keeps the id a single file name within the autostart folder.
std::string safe_id(const std::string& id) {
  std::string out;
  for (char c : id)
    out.push_back(
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ? c : '-');
  return out;
}

std::string own_program_path() {
  char exe[1024];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(exe, static_cast<size_t>(n));
}

}  // namespace

// ULRA_DOWNLOADS_DIR wins, then the user-dirs setting, then Downloads in the home folder. Only the
// last path level is created and a failure is ignored here; it shows when the caller opens a file
// in the folder.
std::optional<std::string> downloads_folder() {
  std::string folder;
  const char* env = std::getenv("ULRA_DOWNLOADS_DIR");
  if (env && *env) {
    folder = env;
  } else {
    std::string home = home_folder();
    folder = user_dirs_download(home);
    if (folder.empty() && !home.empty()) folder = home + "/Downloads";
  }
  if (folder.empty()) return std::nullopt;
  ::mkdir(folder.c_str(), 0755);
  return folder;
}

std::string sanitize_file_name(const std::string& utf8) {
  String name = host_text::from_utf8(utf8);
  // The limit counts UTF-16 units. If unit 200 is the first half of a pair, 199 units are kept.
  size_t keep = std::min<size_t>(name.size(), 200);
  // A pair cut in half would leave half a character.
  if (keep == 200 && keep < name.size() && name[keep - 1] >= 0xD800 && name[keep - 1] < 0xDC00)
    --keep;
  name.resize(keep);
  // Control characters and separators become underscores, so "a/b:c" turns into "a_b_c" and cannot
  // lead out of the folder.
  for (char16_t& u : name)
    if (u < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(u) != std::u16string_view::npos)
      u = u'_';
  if (name.empty() || name == u"." || name == u"..") return "file";
  return host_text::to_utf8(name);
}

// The number goes before the last dot: with n = 2, "report.pdf" gives "report (2).pdf" and
// "a.tar.gz" gives "a.tar (2).gz". A leading dot starts no extension, so ".profile" gives
// ".profile (2)".
std::string unique_download_name(const std::string& folder, const std::string& name, int n) {
  if (n == 1) return folder + "/" + name;
  size_t dot = name.rfind('.');
  std::string stem = name, ext;
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  return folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
}

bool save_to_downloads(const std::string& name, std::span<const uint8_t> data) {
  std::optional<std::string> folder = downloads_folder();
  if (!folder) return false;
  std::string safe = sanitize_file_name(name);
  for (int n = 1; n <= 9999; ++n) {
    std::string path = unique_download_name(*folder, safe, n);
    // O_EXCL checks and creates in one step, so two savers cannot get the same file. Only a taken
    // name moves on to the next number; other errors end the attempt.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = write_all(fd, data.data(), data.size());
    ok = ::close(fd) == 0 && ok;
    // A partly written file is removed rather than left looking complete.
    if (!ok) ::unlink(path.c_str());
    return ok;
  }
  return false;
}

// ---- kept downloads ----

std::string keep_folder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    // A folder of our own, made fresh with mode 0700: nobody else can place a name in it.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    std::string pattern = base + "/ulra-keep-XXXXXX";
    // mkdtemp writes the chosen name into its argument, hence the writable copy with its own
    // terminating zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) folder = buf.data();
  });
  return folder;
}

KeptDownloads& kept_downloads() {
  static KeptDownloads* k = new KeptDownloads();
  return *k;
}

// Ids count from 1, so id 1 is records_[0]; zero, negative and unknown ids give null. The caller
// must hold lock_ for as long as it uses the pointer.
KeptDownloads::Record* KeptDownloads::find(int32_t id) {
  if (id < 1 || static_cast<size_t>(id) > records_.size()) return nullptr;
  return &records_[static_cast<size_t>(id) - 1];
}

int32_t KeptDownloads::begin(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  records_.push_back({});
  auto id = static_cast<int32_t>(records_.size());
  Record& r = records_.back();
  r.name = sanitize_file_name(name);
  std::string folder = keep_folder();
  if (folder.empty()) return id;
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "/ulra-keep-%lu-%d.part", static_cast<unsigned long>(::getpid()),
                id);
  r.temporary = folder + leaf;
  // Opened for reading too, because finish may have to copy the content through this same
  // descriptor.
  r.fd = ::open(r.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // State 0 takes bytes, 1 has landed in the downloads folder, -1 has failed or was aborted. The
  // id is handed out even when the open failed, so callers learn of it from state() or a refused
  // append.
  r.state = r.fd >= 0 ? 0 : -1;
  return id;
}

bool KeptDownloads::append(int32_t id, std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> g(lock_);
  Record* r = find(id);
  if (!r || r->state != 0 || r->fd < 0) return false;
  if (write_all(r->fd, bytes.data(), bytes.size())) return true;
  ::close(r->fd);
  // One failed write ends the download for good: the temporary file goes, and later appends and
  // finish answer false.
  r->fd = -1;
  ::unlink(r->temporary.c_str());
  r->state = -1;
  return false;
}

// Works once per download, since the state leaves 0 whatever the result. The lock is held
// throughout, so calls for other downloads wait while a large file is copied.
bool KeptDownloads::finish(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Record* r = find(id);
  if (!r || r->state != 0 || r->fd < 0) return false;
  int fd = r->fd;
  r->fd = -1;
  bool landed = false;
  if (std::optional<std::string> folder = downloads_folder()) {
    // Each number is first tried as a rename that refuses to replace. A taken name goes on to the
    // next number; other errors than those handled by copying end the loop.
    for (int n = 1; n <= 9999 && !landed; ++n) {
      std::string target = unique_download_name(*folder, r->name, n);
      // Never over a file that exists, even one made a moment ago.
      if (::renameat2(AT_FDCWD, r->temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
          0) {
        r->final_path = target;
        landed = true;
      } else if (errno == EEXIST) {
        continue;
      } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS) {
        // Another file system: copied into a new file of that name.
        if (copy_into_new(fd, target)) {
          ::unlink(r->temporary.c_str());
          r->final_path = target;
          landed = true;
        } else if (errno == EEXIST) {
          continue;
        } else {
          break;
        }
      } else {
        break;
      }
    }
  }
  ::close(fd);
  if (!landed) {
    r->final_path.clear();
    ::unlink(r->temporary.c_str());
  }
  r->state = landed ? 1 : -1;
  return landed;
}

// A download still being written loses its temporary file. One that has already landed keeps its
// file on disk, but path() answers empty from then on.
void KeptDownloads::abort(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Record* r = find(id);
  if (!r) return;
  if (r->state == 0 && r->fd >= 0) {
    ::close(r->fd);
    r->fd = -1;
    ::unlink(r->temporary.c_str());
  }
  r->state = -1;
}

int32_t KeptDownloads::state(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Record* r = find(id);
  return r ? r->state : -1;
}

std::string KeptDownloads::path(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Record* r = find(id);
  return r && r->state == 1 ? r->final_path : std::string{};
}

// Still answers after the file was moved or deleted, so a non-empty result does not prove that the
// file exists.
std::string KeptDownloads::temporary_path(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Record* r = find(id);
  return r ? r->temporary : std::string{};
}

// ---- links and files ----

bool open_url(const std::string& url, const LogHook& log) {
  if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://") &&
      !starts_with_nocase(url, "mailto:"))
    return false;
  if (log) log(url);
  return spawn({"xdg-open", url});
}

bool reveal_file(const std::string& given, bool act, const LogHook& log) {
  // Without act the answer is true before the path is looked at.
  if (!act) return true;
  if (given.empty()) return false;
  std::string path = given;
  for (char& c : path)
    if (c == '\\') c = '/';
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (log) log(path);
  // With ULRA_SCRIPT set, the path is checked and logged, but no file manager is asked.
  const char* script = std::getenv("ULRA_SCRIPT");
  if (script && *script) return true;
  // Without a file manager on the bus the caller opens the folder itself, where it can wait
  // for the opener's answer.
  return show_in_file_manager(file_uri(path));
}

// ---- log-in start ----

std::string autostart_entry_path() {
  std::string base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/')
    base = config;
  else if (std::string home = home_folder(); !home.empty())
    base = home + "/.config";
  else
    return {};
  std::string id = app_id();
  if (id.empty()) {
    std::string exe = own_program_path();
    // "/opt/app/run" gives "run". With no slash rfind returns npos, and adding 1 wraps to 0, so an
    // empty path stays empty and the fixed name below is used.
    id = exe.substr(exe.rfind('/') + 1);
  }
  if (id.empty()) id = "ulra";
  return base + "/autostart/" + safe_id(id) + ".desktop";
}

// Looks only at whether the entry has content; its keys are not parsed.
bool autostart_enabled() {
  std::string path = autostart_entry_path();
  if (path.empty()) return false;
  std::string text = read_small_file(path);
  return text.size() > 1 && text[0] != '\0';
}

bool set_autostart(bool on) {
  std::string path = autostart_entry_path();
  if (path.empty()) return false;
  // An entry that is already missing counts as switched off.
  if (!on) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string exe = own_program_path();
  if (exe.empty()) return false;
  std::string folder = path.substr(0, path.rfind('/'));
  ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  // Exec quoting of desktop entries: inside quotes ", `, $ and \ are escaped.
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted.push_back(c);
  }
  quoted += "\"";
  std::string name = app_name("");
  std::string text = "[Desktop Entry]\nType=Application\nName=" + (name.empty() ? "ulra" : name) +
                     "\nExec=" + quoted + "\nX-GNOME-Autostart-enabled=true\n";
  // Written next to the entry and renamed over it, so a reader finds the old entry or the complete
  // new one. The sync comes first, so that the rename does not reach the disk ahead of the
  // content.
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void make_default_link_handler() {
  if (is_window_process() || config_value("ULRA_OWN").value_or("") != "1") return;
  std::string id = app_id();
  std::string file_id;
  // Unlike safe_id this replaces dots and underscores too: "org.example.app" gives
  // "org-example-app-links.desktop". The entry itself is not created here.
  for (char c : id.empty() ? std::string("ulra") : id)
    file_id.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
  std::vector<std::string> args{"xdg-mime", "default", file_id + "-links.desktop"};
  for (const std::string& entry : plain_url_schemes()) args.push_back("x-scheme-handler/" + entry);
  // The first three arguments are fixed, so without any scheme to register nothing is started.
  if (args.size() > 3) spawn(std::move(args));
}

}  // namespace ulra::os
