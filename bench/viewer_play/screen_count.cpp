// Pictures that reach the screen, counted from outside the program that shows them: a region of
// the X screen grabbed through shared memory as fast as the server answers, each grab hashed,
// and every change of the hash counted as a new picture; the process's processor time (utime +
// stime from /proc) read over the same interval.
//
//   bench_screen_count X Y W H SECONDS [PID] [--ppm PATH] [--code FPS]
//
// Prints one line: "screen_count pictures=N seconds=S per_second=F grabs=G cpu_ms=C
// cpu_ms_per_picture=P stood_over_50ms=L longest_ms=M longest=MS@S,...": the last field the
// three pictures that stood longest, each with the second of the count it was replaced at. With
// --ppm the last grab is written as a picture (to look at).
//
// With --code FPS the pictures carry their frame number (the demo maker's --frame-code: a band
// across the middle of the picture, a blue block, 16 bits from the lowest, white for 1, and a
// green block): the band is found in the first grab, and from then on only its rows are grabbed,
// a millisecond apart, and read twice, a quarter of the band from its top and from its bottom (two
// readings that differ are a torn picture). Prints "screen_code shown=N seconds=S per_second=F
// skipped=K repeated=R backward=B torn=T unreadable=U stand_p50_ms= stand_p95_ms= stand_max_ms=
// stand_p95_frames= pace=P cpu_ms=C cpu_ms_per_picture= window_cpu_ms= window_ms_per_second=":
// the window thread's share is the main thread's time (/proc/PID/task/PID); a skip is a frame
// number passed over between two shown ones, a repeat a number shown again after another, pace the
// frame numbers advanced against the frames a second of FPS gives (1 is real time at 1x).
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

// utime + stime of a process in ms, or of its thread `tid` (its own number: the main thread,
// which is the window thread); -1 when it cannot be read.
double process_cpu_ms(long pid, long tid = 0) {
  if (pid <= 0) return -1;
  std::ifstream f("/proc/" + std::to_string(pid) +
                  (tid > 0 ? "/task/" + std::to_string(tid) : std::string()) + "/stat");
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

// Band geometry in region pixels.
struct Band {
  int x0 = 0, x1 = 0, top = 0, bottom = 0;
  double block() const { return (x1 - x0) / 18.0; }
};

const uint8_t* pixel(const XImage* im, int x, int y) {
  return reinterpret_cast<const uint8_t*>(im->data) + static_cast<size_t>(y) * im->bytes_per_line +
         static_cast<size_t>(x) * 4;
}
bool bluish(const uint8_t* p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; }
bool greenish(const uint8_t* p) { return p[1] > 150 && p[2] < 100 && p[0] < 120; }

// The band in a whole grab: a row from the middle outward with a blue run near its left and a
// green one near its right, then how far up and down the blue block goes.
bool find_band(const XImage* im, int w, int h, Band& b) {
  for (int d = 0; d < h / 2; ++d) {
    for (int row : {h / 2 - d, h / 2 + d}) {
      if (row < 0 || row >= h) continue;
      int blue = -1, green = -1;
      for (int x = 0; x < w / 3 && blue < 0; ++x)
        if (bluish(pixel(im, x, row))) blue = x;
      for (int x = w - 1; x > 2 * w / 3 && green < 0; --x)
        if (greenish(pixel(im, x, row))) green = x;
      if (blue < 0 || green < 0 || green - blue < w / 2) continue;
      b.x0 = blue;
      b.x1 = green + 1;
      const int cx = blue + static_cast<int>(b.block() / 2);
      b.top = b.bottom = row;
      while (b.top > 0 && bluish(pixel(im, cx, b.top - 1))) --b.top;
      while (b.bottom + 1 < h && bluish(pixel(im, cx, b.bottom + 1))) ++b.bottom;
      if (b.bottom - b.top >= 3) return true;
    }
  }
  return false;
}

// The number a row of the band reads (x from the band's left), -1 when its marks are not there.
long read_code(const XImage* im, int row, double block) {
  auto at = [&](double blocks) { return pixel(im, static_cast<int>(blocks * block), row); };
  if (!bluish(at(0.5)) || !greenish(at(17.5))) return -1;
  long code = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = at(i + 1.5);
    if ((p[0] + p[1] + p[2]) / 3 > 128) code |= 1L << i;
  }
  return code;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Counts the frame numbers shown; answers the exit code.
// A 32-bit image of w x h in memory shared with the X server, for XShmGetImage; none when
// the server cannot give one.
XImage* shared_image(Display* d, int w, int h, XShmSegmentInfo& shm) {
  const int screen = DefaultScreen(d);
  XImage* im = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                               nullptr, &shm, w, h);
  if (!im || im->bits_per_pixel != 32) return nullptr;
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(im->bytes_per_line) * h, IPC_CREAT | 0600);
  if (shm.shmid < 0) return nullptr;
  shm.shmaddr = im->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  if (!XShmAttach(d, &shm)) return nullptr;
  XSync(d, False);
  // Removed now, so that the segment goes with the process however it ends.
  shmctl(shm.shmid, IPC_RMID, nullptr);
  return im;
}

int count_codes(Display* d, ::Window root, XImage* whole, int x, int y, int w, int h,
                double seconds, long pid, double fps, const std::string& ppm) {
  if (!XShmGetImage(d, root, whole, x, y, AllPlanes)) return 2;
  if (!ppm.empty()) write_ppm(ppm, whole, w, h);
  Band b;
  if (!find_band(whole, w, h, b)) {
    std::printf("screen_code no band found in the region\n");
    return 3;
  }
  const int rows = b.bottom - b.top + 1, bw = b.x1 - b.x0;
  XShmSegmentInfo shm{};
  XImage* im = shared_image(d, bw, rows, shm);
  if (!im) return 2;
  const int row_a = rows / 4, row_b = rows - 1 - rows / 4;
  const double cpu0 = process_cpu_ms(pid), window0 = process_cpu_ms(pid, pid);
  const auto start = Clock::now();
  long shown = 0, skipped = 0, repeated = 0, backward = 0, torn = 0, unreadable = 0, grabs = 0;
  long last = -1, first_code = -1;
  double last_at = 0, first_at = 0;
  std::vector<double> stands;
  std::vector<char> seen(1 << 16, 0);
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= seconds) break;
    // A band's grab is quick: back to back they would take a processor from the program
    // counted; a grab a millisecond still sees every picture of a 120 Hz screen.
    if (grabs > 0) usleep(1000);
    if (!XShmGetImage(d, root, im, x + b.x0, y + b.top, AllPlanes)) break;
    ++grabs;
    const long a = read_code(im, row_a, b.block()), c = read_code(im, row_b, b.block());
    if (a < 0 || c < 0) {
      ++unreadable;
      continue;
    }
    if (a != c) {
      ++torn;
      continue;
    }
    if (a == last) continue;
    if (last >= 0) {
      if (a > last + 1) skipped += a - last - 1;
      if (a < last) ++backward;
      if (seen[a]) ++repeated;
      if (shown > 1) stands.push_back((elapsed - last_at) * 1000);
    } else {
      first_code = a;
      first_at = elapsed;
    }
    seen[a] = 1;
    ++shown;
    last = a;
    last_at = elapsed;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu1 = process_cpu_ms(pid), window1 = process_cpu_ms(pid, pid);
  const double cpu = cpu0 >= 0 && cpu1 >= 0 ? cpu1 - cpu0 : -1;
  const double window_cpu = window0 >= 0 && window1 >= 0 ? window1 - window0 : -1;
  const double span = last_at - first_at;
  const double pace = span > 0 && fps > 0 ? (last - first_code) / fps / span : 0;
  const double frame_ms = fps > 0 ? 1000 / fps : 0;
  const double p95 = percentile(stands, 0.95);
  std::printf(
      "screen_code shown=%ld seconds=%.3f per_second=%.2f skipped=%ld repeated=%ld backward=%ld "
      "torn=%ld unreadable=%ld grabs=%ld stand_p50_ms=%.1f stand_p95_ms=%.1f stand_max_ms=%.1f "
      "stand_p95_frames=%.2f pace=%.4f cpu_ms=%.0f cpu_ms_per_picture=%.2f window_cpu_ms=%.0f "
      "window_ms_per_second=%.1f band=%d,%d,%d,%d\n",
      shown, secs, shown / secs, skipped, repeated, backward, torn, unreadable, grabs,
      percentile(stands, 0.5), p95, percentile(stands, 1.0), frame_ms > 0 ? p95 / frame_ms : 0,
      pace, cpu, shown > 0 && cpu >= 0 ? cpu / shown : -1.0, window_cpu,
      window_cpu >= 0 && secs > 0 ? window_cpu / secs : -1.0, b.x0, b.top, b.x1 - b.x0, rows);
  XShmDetach(d, &shm);
  shmdt(shm.shmaddr);
  return 0;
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
  double code_fps = 0;
  for (int i = 6; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ppm") == 0 && i + 1 < argc)
      ppm = argv[++i];
    else if (std::strcmp(argv[i], "--code") == 0 && i + 1 < argc)
      code_fps = std::strtod(argv[++i], nullptr);
    else
      pid = std::atol(argv[i]);
  }
  if (w <= 0 || h <= 0 || !(seconds > 0)) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) {
    std::fprintf(stderr, "screen_count: no X display with shared memory\n");
    return 2;
  }
  XShmSegmentInfo shm{};
  XImage* im = shared_image(d, w, h, shm);
  if (!im) return 2;
  const ::Window root = RootWindow(d, DefaultScreen(d));
  if (code_fps > 0) {
    const int rc = count_codes(d, root, im, x, y, w, h, seconds, pid, code_fps, ppm);
    XShmDetach(d, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(d);
    return rc;
  }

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
