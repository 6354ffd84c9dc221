// Pictures that reach the screen, counted from outside the program that shows them: a region of
// the X screen grabbed through shared memory as fast as the server answers, each grab hashed,
// and every change of the hash counted as a new picture; the process's processor time (utime +
// stime from /proc) read over the same interval.
//
//   bench_screen_count X Y W H SECONDS [PID] [--ppm PATH]
//
// Prints one line: "screen_count pictures=N seconds=S per_second=F grabs=G cpu_ms=C
// cpu_ms_per_picture=P stood_over_50ms=L longest_ms=M longest=MS@S,...": the last field the
// three pictures that stood longest, each with the second of the count it was replaced at. With
// --ppm the last grab is written as a picture (to look at).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// utime + stime of a process in ms; -1 when it cannot be read.
double process_cpu_ms(long pid) {
  if (pid <= 0) return -1;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return -1;
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtod(field.c_str(), nullptr);
    if (i == 15) stime = std::strtod(field.c_str(), nullptr);
  }
  return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

uint64_t hash_rows(const XImage* im, int w, int h) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(im->data + static_cast<size_t>(y) * im->bytes_per_line);
    for (int x = 0; x < w; ++x) hash = (hash ^ (row[x] & 0xffffffu)) * 0x100000001b3ull;
  }
  return hash;
}

void write_ppm(const std::string& path, const XImage* im, int w, int h) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row =
        reinterpret_cast<const uint8_t*>(im->data) + static_cast<size_t>(y) * im->bytes_per_line;
    for (int x = 0; x < w; ++x) {
      const uint8_t px[3] = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
      std::fwrite(px, 1, 3, f);
    }
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_screen_count X Y W H SECONDS [PID] [--ppm PATH]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const double seconds = std::strtod(argv[5], nullptr);
  long pid = 0;
  std::string ppm;
  for (int i = 6; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ppm") == 0 && i + 1 < argc)
      ppm = argv[++i];
    else
      pid = std::atol(argv[i]);
  }
  if (w <= 0 || h <= 0 || !(seconds > 0)) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) {
    std::fprintf(stderr, "screen_count: no X display with shared memory\n");
    return 2;
  }
  const int screen = DefaultScreen(d);
  XShmSegmentInfo shm{};
  XImage* im = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                               nullptr, &shm, w, h);
  if (!im || im->bits_per_pixel != 32) return 2;
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(im->bytes_per_line) * h, IPC_CREAT | 0600);
  if (shm.shmid < 0) return 2;
  shm.shmaddr = im->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  if (!XShmAttach(d, &shm)) return 2;
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  const ::Window root = RootWindow(d, screen);

  const double cpu0 = process_cpu_ms(pid);
  const auto start = Clock::now();
  uint64_t last = 0;
  bool have = false;
  long changes = 0, grabs = 0, long_gaps = 0;
  double last_change = 0, longest = 0;
  std::vector<std::pair<double, double>> stands;  // ms stood, second replaced
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= seconds) break;
    if (!XShmGetImage(d, root, im, x, y, AllPlanes)) break;
    ++grabs;
    const uint64_t hash = hash_rows(im, w, h);
    if (have && hash != last) {
      // Pictures that stood more than 50 ms (a 30 fps picture stands 33 ms).
      if (changes > 0) {
        const double gap = (elapsed - last_change) * 1000;
        longest = std::max(longest, gap);
        if (gap > 50) ++long_gaps;
        stands.emplace_back(gap, elapsed);
        std::sort(stands.begin(), stands.end(), std::greater<>());
        if (stands.size() > 3) stands.pop_back();
      }
      last_change = elapsed;
      ++changes;
    }
    last = hash;
    have = true;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu1 = process_cpu_ms(pid);
  const double cpu = cpu0 >= 0 && cpu1 >= 0 ? cpu1 - cpu0 : -1;
  if (!ppm.empty()) write_ppm(ppm, im, w, h);
  std::string longest_list;
  for (const auto& [ms, at] : stands) {
    char part[48];
    std::snprintf(part, sizeof part, "%s%.0f@%.1f", longest_list.empty() ? "" : ",", ms, at);
    longest_list += part;
  }
  std::printf(
      "screen_count pictures=%ld seconds=%.3f per_second=%.2f grabs=%ld cpu_ms=%.0f "
      "cpu_ms_per_picture=%.2f stood_over_50ms=%ld longest_ms=%.0f longest=%s\n",
      changes, secs, changes / secs, grabs, cpu, changes > 0 && cpu >= 0 ? cpu / changes : -1.0,
      long_gaps, longest, longest_list.c_str());
  XShmDetach(d, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(d);
  return 0;
}
