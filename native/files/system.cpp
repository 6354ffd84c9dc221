/*
 * Linux services for the rest of the program: opening a path or link with xdg-open, describing the
 * graphics card from sysfs, reading clocks and the time zone, and finding the home folder. An open
 * started with a ticket runs as a child process; a detached thread waits for it and notes its end
 * in a map under a lock, and the caller polls that map by ticket. The final answer removes the
 * entry, so it is given once. The wall clock keeps an offset fixed at its first call.
 */
#include "native/files/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace rovel::native {

namespace {

// The ends of openers started with a ticket: ticket → 0 running, 1 ended well, -1 failed.
// Never destroyed: a waiting thread may note an opener's end while the process exits (a note
// window ends just after it opens a folder).
std::mutex& opener_lock = *new std::mutex;
std::map<std::int32_t, std::int32_t>& opener_ends = *new std::map<std::int32_t, std::int32_t>;
// Guarded by opener_lock. 0 is not handed out as a ticket, since it stands for "no ticket" in
// spawn_args and for "not started" in shell_open_start.
std::int32_t last_ticket = 0;

// Starts a program from PATH with an argument vector (never through a shell); the child is
// reaped on a waiting thread so that it leaves no zombie, its end kept under the ticket when
// one is given.
bool spawn_args(const std::vector<std::string>& args, std::int32_t ticket = 0) {
  if (args.empty()) return false;
  // The pointers borrow the strings in args, which stay alive until posix_spawnp has returned; the
  // closing null ends the vector.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads an empty input instead of sharing this process's standard input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // pid and ticket are captured by value because the thread outlives this call.
  std::thread([pid, ticket] {
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ticket == 0) return;
    // When waitpid itself failed, status is still 0 and would read as a clean exit, so the
    // returned pid is compared too.
    bool well = got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::lock_guard<std::mutex> g(opener_lock);
    if (auto it = opener_ends.find(ticket); it != opener_ends.end()) it->second = well ? 1 : -1;
  }).detach();
  return true;
}

// Both callers turn away an empty string first, so index 0 is a real character. "-a.mp4" becomes
// "./-a.mp4", the same file seen from the current folder.
std::string opener_target(const std::string& path_or_link) {
  // A leading "-" would read as an option of the opener.
  return path_or_link[0] == '-' ? "./" + path_or_link : path_or_link;
}

std::atomic<std::uint32_t> window_background{0};

}  // namespace

// True means only that the program was started; without a ticket its exit status is dropped.
bool shell_open(const std::string& path_or_link) {
  if (path_or_link.empty()) return false;
  return spawn_args({"xdg-open", opener_target(path_or_link)});
}

std::int32_t shell_open_start(const std::string& path_or_link) {
  if (path_or_link.empty()) return 0;
  std::int32_t ticket = 0;
  {
    std::lock_guard<std::mutex> g(opener_lock);
    // After INT32_MAX the count goes on at 1, which avoids signed overflow and the reserved 0.
    ticket = last_ticket = last_ticket == INT32_MAX ? 1 : last_ticket + 1;
    // Entered before the child starts: the waiting thread updates only an entry it finds, so a
    // quick end would otherwise be lost.
    opener_ends[ticket] = 0;
  }
  if (spawn_args({"xdg-open", opener_target(path_or_link)}, ticket)) return ticket;
  // No thread will ever settle this ticket, so its entry would stay at "running".
  std::lock_guard<std::mutex> g(opener_lock);
  opener_ends.erase(ticket);
  return 0;
}

// An unknown ticket answers -1, the same as a failed opener. A non-zero end is erased as it is
// returned, so asking again about that ticket also gives -1.
std::int32_t shell_open_result(std::int32_t ticket) {
  std::lock_guard<std::mutex> g(opener_lock);
  auto it = opener_ends.find(ticket);
  if (it == opener_ends.end()) return -1;
  std::int32_t r = it->second;
  if (r != 0) opener_ends.erase(it);
  return r;
}

std::string exe_folder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long target without an error, so a completely filled buffer counts as a
  // failure.
  if (n <= 0 || n >= ssize_t(sizeof buf)) return {};
  std::string path(buf, std::size_t(n));
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

// No package identities or uninstall entries exist here.
bool is_packaged() { return false; }
int installed_copy_kind() { return 0; }

namespace {

std::string first_line_of(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return {};
  std::string s(buf, static_cast<size_t>(n));
  s = s.substr(0, s.find('\n'));
  return s;
}

std::string link_name(const std::string& path) {
  char buf[512];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string s(buf, static_cast<size_t>(n));
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole target is kept.
  // "../../drivers/abc" gives "abc".
  return s.substr(s.rfind('/') + 1);
}

}  // namespace

// Vendor "0x1234", device "0xabcd", driver "abc" and module version "5.1" give "1234:abcd abc,
// driver 5.1". The driver and version parts are left out when they cannot be read.
std::string gpu_description_in(const std::string& sys_root) {
  // The primary display adapter is the card the firmware booted the screen on.
  for (int k = 0; k < 16; ++k) {
    std::string dev = sys_root + "/class/drm/card" + std::to_string(k) + "/device";
    // A missing card reads as an empty line, so gaps in the numbering do not end the search.
    if (first_line_of(dev + "/boot_vga") != "1") continue;
    std::string vendor = first_line_of(dev + "/vendor"), device = first_line_of(dev + "/device");
    auto bare = [](const std::string& id) { return id.rfind("0x", 0) == 0 ? id.substr(2) : id; };
    std::string driver = link_name(dev + "/driver");
    std::string text = bare(vendor) + ":" + bare(device);
    if (!driver.empty()) text += " " + driver;
    std::string version =
        driver.empty() ? std::string() : first_line_of(sys_root + "/module/" + driver + "/version");
    if (!version.empty()) text += ", driver " + version;
    return text.substr(0, 511);
  }
  return "?";
}

std::string gpu_description() { return gpu_description_in("/sys"); }

// "6.8.0-45-generic" gives "6.8.0". Numbers that are not there stay 0, so "6.8-rc1" also gives
// "6.8.0"; a release that does not start with a number gives "?".
std::string windows_version_text() {
  struct utsname u;
  if (::uname(&u) != 0) return "?";
  // The kernel's release: its first three numbers.
  unsigned long parts[3] = {0, 0, 0};
  const char* p = u.release;
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    parts[k] = std::strtoul(p, &end, 10);
    if (end == p) {
      if (k == 0) return "?";
      break;
    }
    p = end;
    if (*p != '.') break;
    ++p;
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// CLOCK_BOOTTIME also counts time spent suspended and does not jump when the wall clock is set.
double boot_clock_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double wall_clock_ms() {
  static std::once_flag once;
  static double offset = 0;
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Cut to whole 100 ns ticks, 10000 to a millisecond: 1234567 ns becomes 12345 ticks, or 1.2345
  // ms.
  double now = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec / 100) / 10000.0;
  // ROVEL_NOW, in milliseconds, is read once and kept as a distance from the real clock, so the
  // replaced time still runs on. Unset, empty or longer than 31 characters leaves the real time;
  // text that is no finite number starts the clock at 0.
  std::call_once(once, [now] {
    const char* v = std::getenv("ROVEL_NOW");
    if (!v) return;
    std::size_t len = std::strlen(v);
    if (len < 1 || len > 31) return;
    char* end = nullptr;
    double t = std::strtod(v, &end);
    if (end == v || !std::isfinite(t)) t = 0;
    offset = t - now;
  });
  return now + offset;
}

int local_offset_at(double ms) {
  if (!std::isfinite(ms)) ms = 0;
  // Rounding down keeps times before 1970 in their own second: -1 ms belongs to second -1, not 0.
  time_t secs = static_cast<time_t>(std::floor(ms / 1000.0));
  struct tm tm;
  if (!::localtime_r(&secs, &tm)) return 0;
  // Minutes east of UTC at that moment, daylight saving included: 19800 seconds gives 330.
  return static_cast<int>(tm.tm_gmtoff / 60);
}

int local_offset_now() { return local_offset_at(wall_clock_ms()); }

// Swaps red and blue, so that red ends in the lowest byte: 0x112233 is stored as 0x332211.
void set_background_colour(std::uint32_t rgb) {
  std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  window_background.store(r | (g << 8) | (b << 16));
}

std::uint32_t background_colour() { return window_background.load(); }

std::string home_folder() {
  // A relative path or the root itself is not accepted as a home; HOME then gives way to the user
  // database.
  auto usable = [](const char* p) { return p && p[0] == '/' && std::strcmp(p, "/") != 0; };
  const char* home = std::getenv("HOME");
  if (usable(home)) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  // pw_dir points into this buffer, so it must live until the returned string has been built.
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      usable(found->pw_dir))
    return found->pw_dir;
  return {};
}

}  // namespace rovel::native
