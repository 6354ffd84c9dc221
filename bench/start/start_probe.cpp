// Times a program's start from outside, through the X server alone: from the exec to its
// top-level window mapped, to the window painted (no longer one colour), and to its picture
// region settled (no longer one colour and, from then on, the same as at the end).
//
//   start_probe [--region FX,FY,FW,FH] [--min-width W] [--settle MS] [--timeout MS]
//               [--log FILE] -- CMD ...
//
// The region is given in shares of the window (default the middle of the picture area). The
// program is ended once the region has stood unchanged for the settle time; its output goes to
// the log file (default nowhere). Prints one line:
//   mapped MS painted MS picture MS changes N pid PID
// with -1 for what never came.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Options {
  double fx = 0.35, fy = 0.25, fw = 0.30, fh = 0.40;
  int min_width = 200;
  double settle_ms = 3000;
  double timeout_ms = 60000;
  const char* log = "/dev/null";
  std::vector<char*> command;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      for (int j = i + 1; j < argc; ++j) o.command.push_back(argv[j]);
      break;
    }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--region") {
      if (std::sscanf(v, "%lf,%lf,%lf,%lf", &o.fx, &o.fy, &o.fw, &o.fh) != 4) return false;
    } else if (a == "--min-width") {
      o.min_width = std::atoi(v);
    } else if (a == "--settle") {
      o.settle_ms = std::atof(v);
    } else if (a == "--log") {
      o.log = v;
    } else if (a == "--timeout") {
      o.timeout_ms = std::atof(v);
    } else {
      return false;
    }
  }
  o.command.push_back(nullptr);
  return o.command.size() > 1;
}

void top_levels(Display* d, Window root, std::set<Window>& out) {
  Window r = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return;
  for (unsigned i = 0; i < n; ++i) out.insert(kids[i]);
  if (kids) XFree(kids);
}

// A new top-level window at least the asked width that is viewable now.
Window find_mapped(Display* d, Window root, const std::set<Window>& before, int min_width) {
  std::set<Window> now;
  top_levels(d, root, now);
  for (Window w : now) {
    if (before.count(w)) continue;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) continue;
    if (a.map_state == IsViewable && a.width >= min_width) return w;
  }
  return 0;
}

// A grab of part of the screen through shared memory.
struct Grab {
  Display* d = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool ok = false;

  bool make(Display* display, int w, int h) {
    d = display;
    int screen = DefaultScreen(d);
    image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr,
                            &shm, w, h);
    if (!image) return false;
    shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    if (shm.shmid < 0) return false;
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    ok = XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    return ok;
  }
  bool take(Window root, int x, int y) {
    return ok && XShmGetImage(d, root, image, x, y, AllPlanes);
  }
  // Whether every pixel has one colour, and a hash of the pixels.
  void look(bool& uniform, uint64_t& hash) const {
    uniform = true;
    hash = 1469598103934665603ULL;
    const uint32_t first = *reinterpret_cast<const uint32_t*>(image->data) & 0xFFFFFF;
    for (int y = 0; y < image->height; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(
          image->data + static_cast<size_t>(y) * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) {
        uint32_t p = row[x] & 0xFFFFFF;
        if (p != first) uniform = false;
        hash = (hash ^ p) * 1099511628211ULL;
      }
    }
  }
  void release() {
    if (ok) XShmDetach(d, &shm);
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    if (shm.shmaddr) shmdt(shm.shmaddr);
    ok = false;
    image = nullptr;
    shm.shmaddr = nullptr;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: start_probe [--region FX,FY,FW,FH] [--min-width W] [--settle MS] "
                 "[--timeout MS] [--log FILE] -- CMD ...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) {
    std::fprintf(stderr, "start_probe: no X display with MIT-SHM\n");
    return 2;
  }
  Window root = DefaultRootWindow(d);
  std::set<Window> before;
  top_levels(d, root, before);

  double t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(o.log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(o.command[0], o.command.data());
    _exit(127);
  }
  if (pid < 0) return 2;

  double mapped = -1, painted = -1, settled_from = -1, last_change = -1;
  uint64_t last_hash = 0;
  bool have_hash = false;
  int changes = 0;
  Window w = 0;
  Grab whole, region;
  int wx = 0, wy = 0, ww = 0, wh = 0, rx = 0, ry = 0;
  bool ended = false;
  while (now_ms() - t0 < o.timeout_ms) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (!w) {
      w = find_mapped(d, root, before, o.min_width);
      if (w) {
        mapped = now_ms() - t0;
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        Window child = 0;
        XTranslateCoordinates(d, w, root, 0, 0, &wx, &wy, &child);
        ww = a.width;
        wh = a.height;
        whole.make(d, ww, wh);
        rx = static_cast<int>(o.fx * ww);
        ry = static_cast<int>(o.fy * wh);
        region.make(d, std::max(1, static_cast<int>(o.fw * ww)),
                    std::max(1, static_cast<int>(o.fh * wh)));
      } else {
        usleep(2000);
        continue;
      }
    }
    double t = now_ms() - t0;
    bool uniform = true;
    uint64_t hash = 0;
    if (painted < 0 && whole.take(root, wx, wy)) {
      whole.look(uniform, hash);
      if (!uniform) painted = t;
    }
    if (painted >= 0 && region.take(root, wx + rx, wy + ry)) {
      region.look(uniform, hash);
      if (!have_hash || hash != last_hash) {
        have_hash = true;
        last_hash = hash;
        last_change = t;
        ++changes;
        settled_from = uniform ? -1 : t;
      }
      if (settled_from >= 0 && t - last_change >= o.settle_ms) break;
    }
    usleep(4000);
  }
  if (!ended) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::printf("mapped %.0f painted %.0f picture %.0f changes %d pid %d\n", mapped, painted,
              settled_from, changes, static_cast<int>(pid));
  std::fflush(stdout);
  whole.release();
  region.release();
  XCloseDisplay(d);
  return mapped >= 0 ? 0 : 1;
}
