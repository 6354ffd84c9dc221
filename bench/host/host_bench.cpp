// The Linux host's run loop against a bare SDL event loop: input-to-callback latency of pointer
// moves made by the X server, and the CPU an idle loop takes against its budget of 0.5% of a core.
// Needs an X server: bash bench/host/run.sh BUILD
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/shell/linux_host.h"
#include "host/window/shell.h"

using namespace ulra;
using namespace ulra::os;

namespace {

// With no --side argument, the program starts itself again as a child process for each side and
// mode, reads the figures the children print, and compares medians over several turns. In a
// latency child, a worker thread warps the pointer and the event loop's callback stamps each
// arrival, the two working in lockstep through shared atomics. In an idle child, a worker sleeps
// while process CPU time is sampled around it. Either way the child ends through _Exit.
constexpr int kMoves = 400;

double mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The moves: a second connection warps the pointer inside the window, one move at a time; the
// receiving side stamps each arrival.
std::atomic<double> g_sent{0};
std::atomic<int> g_received{0};
std::vector<double> g_latency;

// Sends a move, then polls until the arrival count changes, so at most one move is normally in
// flight and g_sent belongs to the sample being taken.
void mover(unsigned long window, int moves) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) std::_Exit(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < moves; ++i) {
    // Read before the warp; read after it, a quick arrival could already be counted and the wait
    // would run to its timeout.
    int before = g_received.load();
    g_sent = mono_ms();
    // Successive targets always differ, (50,50), (57,51), (50,52), (57,50), because a warp to the
    // pointer's present position would bring no motion.
    XWarpPointer(d, None, window, 0, 0, 0, 0, 50 + (i % 2) * 7, 50 + (i % 3));
    // Xlib buffers requests, so without the flush the warp could stay in this process while the
    // loop below waits for it.
    XFlush(d);
    // A move that brings no callback within 200 ms is given up and adds no sample, so the printed
    // n can be below kMoves.
    double until = mono_ms() + 200;
    while (g_received.load() == before && mono_ms() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(d);
}

void arrived() {
  // The sample is stored before the count rises, since the new count releases the mover to
  // overwrite g_sent.
  g_latency.push_back(mono_ms() - g_sent.load());
  g_received.fetch_add(1);
}

void report_latency(const char* side) {
  std::vector<double> v = g_latency;
  std::sort(v.begin(), v.end());
  double median = v.empty() ? -1 : v[v.size() / 2];
  // With 400 samples this is index 380 of the sorted copy; the division rounds down, so the index
  // stays inside any non-empty list.
  double p95 = v.empty() ? -1 : v[v.size() * 95 / 100];
  std::printf("%s latency median %.4f p95 %.4f n %zu\n", side, median, p95, v.size());
  std::fflush(stdout);
}

unsigned long x_window_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  // SDL reads the version to learn which struct layout the caller was built with, so it must be
  // filled in before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// ---- the host side ----

bool g_started = false;
bool g_idle_mode = false;

// The first frame starts the measuring thread, once the window exists; later frames return at
// once.
void host_frame(double, double, double, double) {
  if (g_started) return;
  g_started = true;
  unsigned long window = x_window_of(shell().slot(0).window);
  if (g_idle_mode) {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      double c0 = cpu_ms(), t0 = mono_ms();
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      // For example, 15 ms of processor time over 3000 ms of wall time gives 0.5 %.
      double used = (cpu_ms() - c0) / (mono_ms() - t0) * 100.0;
      std::printf("host idle cpu %.4f %%\n", used);
      std::fflush(stdout);
      std::_Exit(0);
    }).detach();
    return;
  }
  std::thread([window] {
    mover(window, kMoves);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // g_latency has no lock, so the report is posted to the window thread instead of reading the
    // list from here.
    shell().post_on_window_thread([] {
      report_latency("host");
      std::_Exit(0);
    });
  }).detach();
}

void host_pointer(int32_t kind, double, double, int32_t) {
  if (kind == 1 && g_started) arrived();
}

[[noreturn]] void run_host(bool idle) {
  g_idle_mode = idle;
  auto h = LinuxHost::install();
  h->set_window_frame(0, 0, 400, 300, false);
  h->run(u"bench", host_frame, host_pointer, nullptr, nullptr, nullptr);
  std::_Exit(0);
}

// ---- the bare SDL side: the same window, a plain wait-and-dispatch loop ----

using PointerCallback = void (*)(int32_t, double, double, int32_t);

int run_sdl(bool idle) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  SDL_Window* w = SDL_CreateWindow("bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 400,
                                   300, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!w) return 2;
  // The volatile pointer forces a real indirect call, which the compiler can't inline.
  volatile PointerCallback callback = host_pointer;
  // host_pointer drops moves until this is set, and no frame callback sets it on this side.
  g_started = true;
  unsigned long window = x_window_of(w);
  std::atomic<bool> done{false};
  std::thread worker;
  if (idle) {
    worker = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      double c0 = cpu_ms(), t0 = mono_ms();
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      std::printf("sdl idle cpu %.4f %%\n", (cpu_ms() - c0) / (mono_ms() - t0) * 100.0);
      std::fflush(stdout);
      std::_Exit(0);
    });
  } else {
    worker = std::thread([&] {
      mover(window, kMoves);
      // Set before the event is pushed: the event wakes SDL_WaitEvent, and the loop must then find
      // the flag true or it would go back to waiting.
      done = true;
      SDL_Event e{};
      e.type = SDL_USEREVENT;
      SDL_PushEvent(&e);
    });
  }
  SDL_Event e;
  while (SDL_WaitEvent(&e)) {
    if (e.type == SDL_MOUSEMOTION) callback(1, e.motion.x, e.motion.y, 0);
    if (done) break;
  }
  worker.join();
  report_latency("sdl");
  std::_Exit(0);
}

// ---- the comparison ----

std::string run_side(const char* self, const char* side, const char* what) {
  std::string command = std::string(self) + " --side " + side + " " + what;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Given "host latency median 0.1234 p95 ..." and the key "median ", atof reads 0.1234 and stops at
// the space; a missing key gives -1.
double number_after(const std::string& text, const char* key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen(key));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--side") {
    bool idle = std::string(argv[3]) == "idle";
    if (std::string(argv[2]) == "host") run_host(idle);
    return run_sdl(idle);
  }
  // The floor of 1 also covers text that isn't a number, and keeps the lists below from being
  // empty, which the median needs.
  int turns = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> host_lat, sdl_lat, host_cpu, sdl_cpu;
  for (int t = 0; t < turns; ++t) {
    std::string h = run_side(argv[0], "host", "latency");
    std::string s = run_side(argv[0], "sdl", "latency");
    host_lat.push_back(number_after(h, "median "));
    sdl_lat.push_back(number_after(s, "median "));
    std::printf("turn %d: %s       %s", t + 1, h.c_str(), s.c_str());
    h = run_side(argv[0], "host", "idle");
    s = run_side(argv[0], "sdl", "idle");
    host_cpu.push_back(number_after(h, "cpu "));
    sdl_cpu.push_back(number_after(s, "cpu "));
    std::printf("        %s        %s", h.c_str(), s.c_str());
  }
  // Sorts its own copy; for an even count it takes the upper middle value, so four turns give the
  // third smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double hl = median(host_lat), sl = median(sdl_lat), hc = median(host_cpu), sc = median(sdl_cpu);
  std::printf(
      "\ninput-to-callback latency (median of %d turns' medians): host %.4f ms, bare SDL "
      "%.4f ms, ratio host/SDL %.3f\n",
      turns, hl, sl, sl > 0 ? hl / sl : -1);
  std::printf(
      "idle run loop: host %.4f %% of a core, bare SDL %.4f %%, ratio to the 0.5 %% budget "
      "%.3f (%s)\n",
      hc, sc, hc / 0.5, hc < 0.5 ? "met" : "missed");
  return 0;
}
