/*
 * Lets a test steer the program through dropped files, numbered commands and scripts run frame by
 * frame. A vetted folder is watched by a detached thread, which posts each new file's text to the
 * shell as an event. The scripts feed input straight into the shell's handlers and save pictures
 * between steps, going by the frame number or the clock. Results are printed to stdout and
 * flushed, so the test can follow them as they happen.
 */
#include "host/shell/test_harness.h"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "host/json/host_json.h"
#include "host/log/hang_watchdog.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Held through the whole of drive_start, so two callers cannot both start a watch.
std::mutex g_drive_lock;
bool g_drive_started = false;

// A failed open or read still posts an event, with the error as its text, so the test gets an
// answer for each file taken up.
void read_command(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  std::string contents;
  // O_NOFOLLOW makes a symbolic link fail to open, so a link in the folder is reported as an error
  // and its target is not read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    char msg[1200];
    std::snprintf(msg, sizeof msg, "(the host could not open %s: error %d)", name.c_str(), errno);
    contents = msg;
  } else {
    // Filled by a single read, so a longer file is cut: of 5000 bytes at most the first 4095 are
    // posted.
    char buf[4095];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      char msg[1200];
      std::snprintf(msg, sizeof msg, "(the host could not read %s: error %d)", name.c_str(), errno);
      contents = msg;
    } else {
      contents.assign(buf, static_cast<size_t>(n));
    }
    close(fd);
  }
  shell().post_host_event("runner", runner_event_text(name, contents));
}

// Owns fd and closes it when reading ends. The names in seen belong to this thread alone, so they
// need no lock.
void watch_thread(int fd, std::string folder, std::unordered_set<std::string> seen) {
  // Aligned because the events are read in place through an inotify_event pointer.
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      // len counts the name with its padding, so this lands on the next event in the buffer.
      p += sizeof(inotify_event) + ev->len;
      if (!(ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) || ev->len == 0) continue;
      std::string name = ev->name;
      // Dot names are passed over, so a test can write ".cmd" and rename it to "cmd"; the move
      // then delivers the finished file.
      if (name.empty() || name[0] == '.' || name.size() > 1023) continue;
      // A name counts once: writing the same file again brings no second event, so each command
      // needs a new name.
      if (!seen.insert(name).second) continue;
      read_command(folder, name);
    }
  }
  close(fd);
}

// Returns how many numbers were read: "800x600" gives 2, while "800" gives 1 and leaves h alone.
int frame_size_arg(const String& arg, double& w, double& h) {
  std::string text = host_text::to_utf8(arg.substr(0, std::min<size_t>(arg.size(), 1023)));
  return std::sscanf(text.c_str(), "%lfx%lf", &w, &h);
}

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

std::string runner_event_text(const std::string& name, const std::string& contents) {
  constexpr size_t kMost = 12288;
  std::vector<char> out(kMost, '\0');
  size_t pos = 0;
  auto raw = [&](const char* s) {
    size_t n = std::strlen(s);
    // A piece that does not fit is left out whole, never cut.
    if (pos + n < kMost) {
      std::memcpy(out.data() + pos, s, n);
      pos += n;
    }
  };
  raw("{\"done\":\"");
  // The limits leave room for the fixed text: 10 bytes open the contents after the name, and 2
  // close the object.
  json_escape(name.c_str(), out.data(), pos, kMost - 16);
  raw("\",\"said\":\"");
  // A NUL inside a file ends its text here, as the escaper reads terminated text.
  json_escape(contents.c_str(), out.data(), pos, kMost - 4);
  raw("\"}");
  return std::string(out.data(), pos);
}

bool drive_start(const std::string& folder) {
  std::lock_guard<std::mutex> held(g_drive_lock);
  // A second call returns true without looking at its folder; the first one stays watched.
  if (g_drive_started) return true;
  if (folder.empty() || folder.size() > 4095) return false;
  // Every file in the folder becomes a command: it is this user's alone.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the name itself, so a link to a folder is refused. Mode 0755 passes; 0775 does
  // not, as 0775 & 022 leaves 020.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 022) != 0)
    return false;
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    close(fd);
    return false;
  }
  // Starts with the names already present, so rewriting one of those files later brings no event
  // either.
  std::unordered_set<std::string> seen;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) seen.insert(e->d_name);
    closedir(dir);
  }
  try {
    // The thread takes over fd. If it cannot be made, fd is closed here and the started flag stays
    // false, so another call may try again.
    std::thread(watch_thread, fd, folder, std::move(seen)).detach();
  } catch (...) {
    close(fd);
    return false;
  }
  g_drive_started = true;
  return true;
}

void screen_shot_png(const std::string& name) {
  const char* dir = std::getenv("ULRA_SHOT_DIR");
  // Without a shot folder nothing is taken or printed.
  if (!dir || !*dir) return;
  std::string path = std::string(dir) + "/" + name + ".png";
  std::printf("SHOT %s %s\n", path.c_str(), main_window_shot(path) ? "ok" : "failed");
  const char* screen = std::getenv("ULRA_SHOT_SCREEN");
  if (screen && screen[0] == '1')
    std::printf("SHOT screen %s\n",
                window_bitblt(0, std::string(dir) + "/" + name + "-screen.png") ? "ok" : "failed");
  std::fflush(stdout);
}

bool test_command(int32_t command, const String& arg) {
  Shell& s = shell();
  switch (command) {
    case 4: {
      std::string path = host_text::to_utf8(arg.substr(0, std::min<size_t>(arg.size(), 1023)));
      std::printf("SHOT %s %s\n", path.c_str(), main_window_shot(path) ? "ok" : "failed");
      std::fflush(stdout);
      return true;
    }
    case 8: {
      double w = 0, h = 0;
      // Written as !(w > 0) so that NaN, which sscanf can read, is refused too. The window must
      // exist before its slot is used.
      if (frame_size_arg(arg, w, h) != 2 || !(w > 0) || !(h > 0) || !s.main_exists()) return false;
      HostWindow& m = s.slot(0);
      double ppp = s.pixels_per_point(0);
      // Size times scale gives whole pixels, and dividing by pixels per point gives SDL's units:
      // width 800 at scale 1.5 is 1200 pixels, or 800 units when a point is 1.5 pixels.
      SDL_SetWindowSize(m.window, round_px(round_px(w * m.scale) / ppp),
                        round_px(round_px(h * m.scale) / ppp));
      std::printf("RESIZED %.0fx%.0f\n", w, h);
      std::fflush(stdout);
      s.request_frame();
      return true;
    }
    case 9: {
      std::string folder = host_text::to_utf8(arg.substr(0, std::min<size_t>(arg.size(), 1023)));
      return drive_start(folder);
    }
    default:
      return false;
  }
}

void ime_shot_script(int n) {
  // The environment is read once, on the first call; a later change has no effect.
  static const std::string script = [] {
    const char* v = std::getenv("ULRA_SCRIPT");
    return std::string(v ? v : "");
  }();
  Shell& s = shell();
  HostWindow& m = s.slot(0);
  if (script == "ime") {
    // Steps fire on exact frame numbers, so a skipped number would skip its step. The gaps leave
    // frames for the input to be drawn before its picture.
    switch (n) {
      case 20:
        screen_shot_png("01-start");
        break;
      case 21:
        s.call_pointer(0, 120, m.logical_h - 30, 0);
        s.call_pointer(2, 120, m.logical_h - 30, 0);
        break;
      case 30:
        // Kept in step with the text, as an input method would: 6 for the six characters of
        // "ni'hao", then 0 before the finished text goes in.
        m.composition_length = 6;
        s.call_text(1, u"ni'hao", 6);
        break;
      case 40:
        screen_shot_png("02-composing");
        break;
      case 41:
        m.composition_length = 0;
        s.call_text(0, u"你好", 0);
        break;
      case 42:
        s.call_text(0, u"\uFF0Cwelcome ", 0);
        break;
      case 43:
        m.composition_length = 7;
        s.call_text(1, u"shi'jie", 3);
        break;
      case 50:
        screen_shot_png("03-composing-2");
        break;
      case 51:
        m.composition_length = 0;
        s.call_text(0, u"世界 \U0001F44B", 0);
        break;
      case 60:
        screen_shot_png("04-typed");
        break;
      case 61:
        s.call_key(7, 0);
        break;
      case 100:
        screen_shot_png("05-sent");
        break;
      case 101:
        for (int i = 0; i < 40; ++i)
          if (s.wheel_fn()) s.wheel_fn()(300, 300, 0, -120, 4);
        break;
      case 140:
        screen_shot_png("06-scrolled");
        break;
      case 141:
        s.end_process(0);
      default:
        break;
    }
  } else if (script == "photos") {
    // Paced by the clock: the first call only starts it, and each step waits more than 4 seconds
    // after the last. Three pictures are taken, with input after the first two and the end of the
    // process after the third.
    static double last = -1;
    static int step = 0;
    double now = now_ms();
    if (last < 0) {
      last = now;
    } else if (now - last > 4000) {
      last = now;
      std::string name = "photos-" + std::to_string(step + 1);
      screen_shot_png(name);
      std::printf("memory at %s: %.1f MB\n", name.c_str(), process_private_bytes() / 1048576.0);
      std::fflush(stdout);
      s.call_pointer(1, 300, 300, 0);
      if (step == 0)
        for (int i = 0; i < 3; ++i) s.call_key(16, 0);
      else if (step == 1)
        s.call_key(9, 0);
      else
        s.end_process(0);
      ++step;
    }
  } else if (script == "shot") {
    static int shot_frame = 0;
    static double first_wait = -1;
    static bool pictures_asked = false;
    // Zero means no shot yet, which works because shots start at frame 30. The process ends on a
    // later frame than the one that took the picture.
    if (shot_frame && n > shot_frame) s.end_process(0);
    if (n >= 30 && !shot_frame) {
      if (first_wait < 0) first_wait = now_ms();
      // Waiting is capped at 30 seconds from the first try, so a view that never settles cannot
      // hang the test.
      bool over = now_ms() - first_wait > 30000;
      // Views are drawn by the system, so the shot paints their pictures: wait for them.
      if (!over && native_views_busy()) {
        s.request_frame();
        return;
      }
      bool views = native_views_exist();
      // Pictures are asked for once, and the return lets later frames wait in the busy check above
      // until they are done.
      if (views && !pictures_asked && !over) {
        take_native_view_pictures();
        pictures_asked = true;
        s.request_frame();
        return;
      }
      if (over) {
        std::printf("shot: native views still busy after 30 s\n");
        std::fflush(stdout);
      }
      const char* name = std::getenv("ULRA_SHOT_NAME");
      screen_shot_png(name && *name ? name : "main");
      shot_frame = n;
    }
  }
  // Keeps frames coming when nothing else changes; without it an idle window would stop the script
  // between steps. The early returns above ask for their own.
  s.request_frame();
}

}  // namespace ulra::os
