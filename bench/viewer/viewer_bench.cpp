// The viewer's speeds that its behaviour tests leave out: how soon after a close a resident
// viewer's window is unmapped (its budget is 300 ms), and what share of a core it takes at rest
// (its bound is 1.5%). Each is printed as a ratio to its bound; run it on a quiet machine.
// Usage: bench_viewer [TURNS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Drives the viewer as a child process and watches it from outside, through its log file, X tools
// and /proc. After one set of demo data is made, the hide turns run first and the rest turns
// follow; each turn starts its own viewer and kills it before returning, so two never run
// together. Both measurements poll the log with wait_for to learn how far the viewer has come.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, so polling a log that is not there yet just
// finds nothing.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// The condition is tested before the clock, so one already met returns without a sleep; a slow
// test can overrun the limit.
bool wait_for(double seconds, const std::function<bool()>& done, int step_ms = 20) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
  return true;
}

pid_t start(const std::vector<std::string>& extra, const std::string& out) {
  std::vector<std::string> env_text = extra;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Settings with these prefixes in the caller's environment are dropped, so the viewer gets
    // just those passed in extra.
    if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0) continue;
    env_text.push_back(v);
  }
  // Pointers are taken once env_text is complete: a later push_back could move the strings and
  // leave them dangling.
  std::vector<char*> envp;
  for (std::string& v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Truncation matters to rest_share, which uses the same rest.out each turn: text from the turn
  // before would end its wait at once. Descriptor 2 is copied from 1 afterwards, so both streams
  // share the file.
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, VIEWER_PATH, &files, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The process's user and system time in ms.
double cpu_ms(pid_t pid) {
  std::string all = read("/proc/" + std::to_string(pid) + "/stat");
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  // Past the ')' and its space comes field 3, hence the loop's start; utime is field 14 and stime
  // 15. Both are in clock ticks: at 100 a second, 120 + 30 ticks make 1500 ms.
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Milliseconds from the close's press to the window's unmapping, or -1.
double resident_hide(const std::string& data, const std::string& dir, int turn) {
  std::string out = dir + "/hide" + std::to_string(turn) + ".out";
  pid_t pid = start({"ROVEL_ROOT=" + data, "ROVEL_NO_RECORDER=1", "ROVEL_RESIDENT=1",
                     "ULRA_DRIVE=until Paused\nwait 1500\ntap =Close\nwait 600000\nexit",
                     "ULRA_APP_ID=rovel-bench-viewer-" + std::to_string(getpid())},
                    out);
  if (pid < 0) return -1;
  std::string window;
  wait_for(60, [&] {
    std::istringstream ids(
        run_command("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    ids >> window;
    return !window.empty();
  });
  Clock::time_point tapped;
  bool seen =
      !window.empty() && wait_for(
                             60,
                             [&] {
                               // Stamped before every read, so the time kept is that of the poll
                               // that found the tap in the log, within about a 2 ms step and a
                               // read of its being written.
                               tapped = Clock::now();
                               return read(out).find("DRIVE tap =Close") != std::string::npos;
                             },
                             2);
  bool hidden = seen && wait_for(
                            10,
                            [&] {
                              return run_command("xwininfo -id " + window).find("IsUnMapped") !=
                                     std::string::npos;
                            },
                            0);
  // Taken before stop, so that killing and reaping the viewer is not counted.
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - tapped).count();
  stop(pid);
  return hidden ? ms : -1;
}

// The share of a core over 10 s at rest, after the first picture and 4 s more.
double rest_share(const std::string& data, const std::string& dir) {
  std::string out = dir + "/rest.out";
  pid_t pid = start({"ROVEL_ROOT=" + data, "ROVEL_NO_RECORDER=1",
                     "ULRA_APP_ID=rovel-bench-rest-" + std::to_string(getpid())},
                    out);
  if (pid < 0) return -1;
  wait_for(
      60, [&] { return read(out).find("decoded in software") != std::string::npos; }, 50);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  double before = cpu_ms(pid);
  auto from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  // Divided by the time really passed, since a sleep may run over: 150 ms of processor time in
  // 10,000 ms is 0.015, printed as 1.00.
  double share = (cpu_ms(pid) - before) /
                 std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  stop(pid);
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs an X server\n");
    return 2;
  }
  char tmpl[] = "/tmp/rovel-bench-viewer-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string data = dir + "/data";
  if (std::system(("bash '" DEMO_MAKER "' '" + data + "' --seconds 20 --no-state > '" + dir +
                   "/make.log' 2>&1")
                      .c_str()) != 0) {
    std::fprintf(stderr, "the demo data could not be made\n");
    return 1;
  }
  std::vector<double> hides;
  for (int i = 0; i < turns; ++i) {
    double ms = resident_hide(data, dir, i);
    // A turn that never saw the window unmapped gives -1 and stays out of the median and its
    // count.
    if (ms >= 0) hides.push_back(ms);
  }
  // Sorted for the median at size / 2: 120, 150 and 240 ms give 150, printed as 0.50; an even
  // count takes the upper middle.
  std::sort(hides.begin(), hides.end());
  if (hides.empty())
    std::printf("resident hide: never seen\n");
  else
    std::printf("resident hide after a close: %.2f of its 300 ms budget (median of %zu)\n",
                hides[hides.size() / 2] / 300.0, hides.size());
  std::vector<double> shares;
  for (int i = 0; i < turns; ++i) shares.push_back(rest_share(data, dir));
  std::sort(shares.begin(), shares.end());
  std::printf("at rest: %.2f of its 1.5%% share of a core (median of %d)\n",
              shares[shares.size() / 2] / 0.015, turns);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
