// Export engine against the ffmpeg command line doing the same work in the
// same run: the sides take turns, and the median wall and CPU time of each counts
// (a busy machine moves single runs too much for the best of a few to mean anything).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/export/encoder.h"
#include "native/export/fast_save.h"
#include "native/export/job.h"
#include "native/export/media_log.h"
#include "native/export/pipeline.h"

using namespace rovel::native;
namespace fs = std::filesystem;

namespace {

std::string dir = "/tmp/rovel_bench_export";
int seconds = 60;
int turns = 5;
std::string only;

bool wanted(const char* name) { return only.empty() || only.find(name) != std::string::npos; }

std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void make(const std::string& out, const std::string& cmd) {
  if (fs::exists(out)) return;
  std::string tmp = out + ".tmp.mp4";
  if (std::system((cmd + " " + tmp + " 2>/dev/null").c_str()) != 0 ||
      ::rename(tmp.c_str(), out.c_str()) != 0)
    std::fprintf(stderr, "fixture failed: %s\n", cmd.c_str());
}

// Segments of 1080p30 with sound; n of them, each `each` seconds long.
std::vector<std::string> segments(const std::string& tag, int n, double each, const char* size,
                                  const char* extra) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::ostringstream name, cmd;
    name << dir << "/" << tag << "_" << i << ".mp4";
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" << size
        << ":rate=30:duration=" << each << " -f lavfi -i sine=frequency=" << 300 + 50 * i
        << ":sample_rate=48000:duration=" << each
        << " -pix_fmt yuv420p -c:v libx264 -preset ultrafast " << extra << " -g 60 -c:a aac -ac 2";
    make(name.str(), cmd.str());
    out.push_back(name.str());
  }
  return out;
}

std::string job_text(const std::vector<std::string>& segs, double each_ms) {
  std::ostringstream s;
  for (size_t i = 0; i < segs.size(); ++i)
    s << (i ? "\n" : "") << segs[i] << "\t" << i * each_ms << "\t0\t" << each_ms;
  return s.str();
}

std::string concat_list(const std::vector<std::string>& segs, const std::string& name) {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  for (const std::string& s : segs) std::fprintf(f, "file '%s'\n", s.c_str());
  std::fclose(f);
  return path;
}

struct Times {
  std::vector<double> wall, cpu;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double cpu_of(int who) {
  rusage u;
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// One side: our function in this process, or a command line (its CPU is the children's).
struct Side {
  const char* name;
  std::function<bool()> ours;
  std::string command;
};

// The processors a task may run on, as /proc lists them ("0-1"), or empty.
std::string allowed_of(const std::string& status_path) {
  std::string text = capture("grep -h '^Cpus_allowed_list:' " + status_path + " 2>/dev/null");
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string v = line.substr(line.find(':') + 1);
    v.erase(0, v.find_first_not_of(" \t"));
    if (out.empty())
      out = v;
    else if (v != out)
      return out + " and " + v;
  }
  return out;
}

// Every thread of this process and of its children, read while a side runs: an encoder that
// widens its own affinity (x265's pools follow the machine's node) no longer runs where the
// bench was put, and the comparison says so.
std::string g_allowed;
std::atomic<int> g_widened{0};
void watch_affinity(const std::atomic<bool>& running) {
  const std::string self = std::to_string(::getpid());
  while (running.load()) {
    std::string seen = allowed_of("/proc/" + self + "/task/*/status");
    std::string kids = capture("cat /proc/" + self + "/task/*/children 2>/dev/null");
    std::istringstream pids(kids);
    for (std::string pid; pids >> pid;) {
      std::string more = allowed_of("/proc/" + pid + "/task/*/status");
      std::string grand = capture("cat /proc/" + pid + "/task/*/children 2>/dev/null");
      std::istringstream gp(grand);
      for (std::string g; gp >> g;) more += allowed_of("/proc/" + g + "/task/*/status");
      if (!more.empty() && more != g_allowed) seen = more;
    }
    if (!seen.empty() && seen != g_allowed) g_widened.store(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Every side once per turn, the order turning round each time.
std::vector<Times> race(const std::vector<Side>& sides) {
  std::vector<Times> out(sides.size());
  for (int t = 0; t < turns; ++t) {
    for (size_t k = 0; k < sides.size(); ++k) {
      size_t i = (k + t) % sides.size();
      const Side& side = sides[i];
      double t0 = now(), c0 = cpu_of(RUSAGE_SELF), k0 = cpu_of(RUSAGE_CHILDREN);
      std::atomic<bool> running{true};
      g_widened.store(0);
      std::thread watcher(watch_affinity, std::cref(running));
      bool ok = side.ours ? side.ours() : std::system((side.command + " 2>/dev/null").c_str()) == 0;
      double dt = now() - t0;
      running.store(false);
      watcher.join();
      if (g_widened.load())
        std::printf("  note: %s ran threads outside the bench's processors (%s)\n", side.name,
                    g_allowed.c_str());
      double dc = cpu_of(RUSAGE_SELF) - c0 + cpu_of(RUSAGE_CHILDREN) - k0;
      if (!ok) std::fprintf(stderr, "%s failed\n", side.name);
      out[i].wall.push_back(dt);
      out[i].cpu.push_back(dc);
    }
  }
  return out;
}

void report(const char* name, const Times& ours, const Times& peer, const char* peer_name,
            double target) {
  double ow = median(ours.wall), pw = median(peer.wall), oc = median(ours.cpu),
         pc = median(peer.cpu);
  std::printf(
      "%-18s wall ours %7.2f s  %s %7.2f s  ratio %.3f | cpu ours %7.2f s  peer %7.2f s  ratio "
      "%.3f  (target <= %.2f; median of %d)\n",
      name, ow, peer_name, pw, ow / pw, oc, pc, oc / pc, target, turns);
  std::fflush(stdout);
}

int frame_count(const std::string& file) {
  return std::atoi(capture("ffprobe -v error -select_streams v -count_packets -show_entries "
                           "stream=nb_read_packets -of csv=p=0 " +
                           file)
                       .c_str());
}

double file_bytes(const std::string& file) {
  return fs::exists(file) ? double(fs::file_size(file)) : 0;
}

bool export_job(const std::string& segs, const std::string& out, int w, int h, int fps, int bitrate,
                int mode, const std::string& crop, double scale) {
  fs::remove(out);
  ExportJob job;
  job.output_path = out;
  if (!parse_export_job(job, segs, crop, w, h, fps, bitrate, mode, scale)) return false;
  std::atomic<uint8_t> cancel{0};
  std::atomic<double> progress{0};
  std::string used;
  QuietScope quiet;  // as on the export thread
  return run_export(job, cancel, progress, nullptr, &used) == 0;
}

double ssim_against(const std::string& gif, const std::string& src, int w, int h, int fps) {
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v info -i " << gif << " -i " << src << " -lavfi \"[1:v]fps=" << fps
      << ",scale=" << w << ":" << h << ":flags=bilinear,format=rgb24[r];[0:v]fps=" << fps
      << ",format=rgb24[g];[g][r]ssim\" -f null - 2>&1 | grep -o 'All:[0-9.]*'";
  std::string s = capture(cmd.str());
  return s.size() > 4 ? std::atof(s.c_str() + 4) : 0;
}

// SSIM of an MP4 output against its concatenated sources (luma and chroma, as ffmpeg's
// "All"). Ours keeps every source frame at its file time, so it is compared frame by frame.
// The concat demuxer shifts video by the sound's priming (21 ms) and the command line then
// repeats its first frame: its output is compared on the concat's own timeline.
double ssim_mp4(const std::string& out, const std::string& list, bool by_order) {
  std::string graph =
      by_order ? "[0:v]setpts=N/(30*TB)[a];[1:v]setpts=N/(30*TB)[b];[a][b]ssim" : "[0:v][1:v]ssim";
  std::string s = capture("ffmpeg -nostdin -v info -i " + out + " -f concat -safe 0 -i " + list +
                          " -lavfi \"" + graph + "\" -f null - 2>&1 | grep -o 'All:[0-9.]*'");
  return s.size() > 4 ? std::atof(s.c_str() + 4) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (a == "--turns") turns = std::atoi(argv[i + 1]);
    if (a == "--only") only = argv[i + 1];
    if (a == "--dir") dir = argv[i + 1];
  }
  fs::create_directories(dir);
  const double each = seconds / 6.0;
  std::vector<std::string> segs =
      segments("seg" + std::to_string(seconds), 6, each, "1920x1080", "");
  const std::string text = job_text(segs, each * 1000);
  const std::string list = concat_list(segs, "concat.txt");
  const int bitrate = 8000000;
  struct Codec {
    const char* name;
    int mode;
    std::string args;
  } codecs[] = {
      {"h264", 0, "-c:v libx264 -preset veryfast -bf 0 -profile:v high"},
      {"h265", 1,
       "-c:v libx265 -preset superfast -x265-params log-level=error:bframes=0 -tag:v hvc1"},
      {"av1", 2, "-c:v libsvtav1 -preset 12"},
  };
  // The command line gets the thread counts our encoder takes on these processors, and the
  // frames ours writes: left to itself it picks its own and encodes a few frames more.
  const int threads = affinity_threads();
  const int capped = std::min(threads, kMostEncoderThreads);
  g_allowed = allowed_of("/proc/self/status");
  for (Codec& c : codecs) {
    if (c.mode == 0) c.args += " -threads " + std::to_string(capped);
    if (c.mode == 1) c.args += ":pools=" + std::to_string(capped);
    if (c.mode == 2) c.args += " -threads " + std::to_string(threads);
  }
  for (const Codec& c : codecs) {
    if (!wanted(c.name)) continue;
    const std::string probe_out = dir + "/frames_" + c.name + ".mp4";
    export_job(text, probe_out, 1920, 1080, 30, bitrate, c.mode, "", 1);
    const int frames = frame_count(probe_out);
    int rate = c.mode == 2 ? bitrate * 98 / 100 : bitrate;
    std::ostringstream rc;
    rc << " -b:v " << rate << " -g 60 -color_primaries bt709 -color_trc iec61966-2-1 "
       << "-colorspace bt709 -color_range tv";
    if (frames > 0) rc << " -frames:v " << frames;
    if (c.mode != 2)
      rc << " -maxrate " << rate << " -bufsize " << rate / 4;
    else
      rc << " -svtav1-params overshoot-pct=0:lp=" << threads;
    std::string tail = rc.str() + " -c:a aac -b:a 128k -ar 48000 -ac 2 -y ";
    const std::string ours_out = dir + "/ours_" + c.name + ".mp4";
    const std::string peer_out = dir + "/peer_" + c.name + ".mp4";
    std::string peer =
        "ffmpeg -nostdin -v error -f concat -safe 0 -i " + list + " " + c.args + tail + peer_out;
    auto t = race(
        {{"ours",
          [&] { return export_job(text, ours_out, 1920, 1080, 30, bitrate, c.mode, "", 1); }, ""},
         {"cli", nullptr, peer}});
    report(c.name, t[0], t[1], "cli", 1.05);
    std::printf("%-18s frames ours %d  cli %d | size ratio %.4f | ssim ours %.4f  cli %.4f\n", "",
                frame_count(ours_out), frame_count(peer_out),
                file_bytes(ours_out) / std::max(1.0, file_bytes(peer_out)),
                ssim_mp4(ours_out, list, true), ssim_mp4(peer_out, list, false));
    std::fflush(stdout);
    if (wanted("crop")) {
      std::string cpeer = "ffmpeg -nostdin -v error -f concat -safe 0 -i " + list +
                          " -vf crop=1280:720:320:180 " + c.args + tail + dir + "/peerc_" + c.name +
                          ".mp4";
      auto tc = race({{"ours",
                       [&] {
                         return export_job(text, dir + "/oursc_" + c.name + ".mp4", 1280, 720, 30,
                                           bitrate, c.mode, "0\t320\t180\t1280\t720", 1);
                       },
                       ""},
                      {"cli", nullptr, cpeer}});
      std::string label = std::string(c.name) + " cropped";
      report(label.c_str(), tc[0], tc[1], "cli", 1.05);
    }
  }

  if (wanted("gif")) {
    // Moving screen content: windows, a page of text scrolling, a running clock, a pointer
    // moving across. (Expressions of drawbox and drawgrid are read once; drawtext and
    // overlay place per frame.)
    std::string font = capture("fc-match -f '%{file}' monospace");
    std::string lines = dir + "/page.txt";
    if (!fs::exists(lines)) {
      FILE* f = std::fopen(lines.c_str(), "w");
      for (int i = 0; i < 120; ++i)
        std::fprintf(f, "%03d  void frame_%d(int x) { return draw(x * %d, line_%d); }\n", i, i,
                     i * 7 % 13, i);
      std::fclose(f);
    }
    std::string screen = dir + "/screen_moving.mp4";
    make(screen,
         "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=0xf0f0f0:size=1920x1080:rate=30:d=10,"
         "drawbox=x=100:y=80:w=1200:h=800:color=white:t=fill,"
         "drawbox=x=1400:y=80:w=420:h=900:color=0x2060c0:t=fill,"
         "drawtext=fontfile=" +
             font + ":textfile=" + lines +
             ":fontsize=22:fontcolor=0x202020:x=130:y='100-t*45':line_spacing=6,"
             "drawbox=x=100:y=0:w=1200:h=80:color=0xf0f0f0:t=fill,"
             "drawtext=fontfile=" +
             font +
             ":text='%{pts\\:hms}':fontsize=40:fontcolor=white:x=1440:y=120\" "
             "-f lavfi -i \"color=c=black:size=24x36:rate=30:d=10\" "
             "-filter_complex \"[0:v][1:v]overlay=x='200+t*80':y='300+t*30'\" "
             "-pix_fmt yuv420p -c:v libx264 -crf 8 -preset veryfast");
    std::string gtext = screen + "\t0\t0\t10000";
    std::string ours = dir + "/ours.gif", bayer = dir + "/peer_bayer.gif",
                plain = dir + "/peer_default.gif";
    const std::string pre = "ffmpeg -nostdin -v error -y -i " + screen +
                            " -lavfi \"fps=15,scale=960:540:flags=bilinear,split[a][b];";
    std::string bayer_cmd = pre +
                            "[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:"
                            "diff_mode=rectangle\" " +
                            bayer;
    auto palette_cmd = [&](int colors, const std::string& out) {
      return pre + "[a]palettegen=max_colors=" + std::to_string(colors) +
             "[p];[b][p]paletteuse\" " + out;
    };
    std::string plain_cmd = palette_cmd(256, plain);
    auto t = race({{"ours", [&] { return export_job(gtext, ours, 960, 540, 15, 0, 3, "", 1); }, ""},
                   {"bayer", nullptr, bayer_cmd},
                   {"default", nullptr, plain_cmd}});
    report("gif time/bayer", t[0], t[1], "peer", 1.0);
    report("gif time/default", t[0], t[2], "peer", 1.0);
    double so = ssim_against(ours, screen, 960, 540, 15);
    double zo = file_bytes(ours);
    std::printf("gif frames         ours %d  bayer %d  default %d\n", frame_count(ours),
                frame_count(bayer), frame_count(plain));
    double sb = ssim_against(bayer, screen, 960, 540, 15), zb = file_bytes(bayer);
    std::printf(
        "gif vs bayer       size ours %.0f  peer %.0f  ratio %.3f | ssim ours %.4f  peer "
        "%.4f\n",
        zo, zb, zo / std::max(1.0, zb), so, sb);
    // The default palette at 256 colours, then fewer until its SSIM comes down to ours: the
    // size at the smallest palette that still meets our SSIM is the like-for-like one.
    double sd = ssim_against(plain, screen, 960, 540, 15), zd = file_bytes(plain);
    std::printf(
        "gif vs default     size ours %.0f  peer %.0f  ratio %.3f | ssim ours %.4f  peer "
        "%.4f (256 colours)\n",
        zo, zd, zo / std::max(1.0, zd), so, sd);
    int met = sd >= so ? 256 : 0;
    double met_size = zd, met_ssim = sd;
    for (int colors : {192, 128, 96, 64, 48, 32, 24, 16}) {
      if (!met) break;
      std::string out = dir + "/peer_default_" + std::to_string(colors) + ".gif";
      std::system((palette_cmd(colors, out) + " 2>/dev/null").c_str());
      double s2 = ssim_against(out, screen, 960, 540, 15);
      if (s2 < so) break;
      met = colors;
      met_size = file_bytes(out);
      met_ssim = s2;
    }
    if (met)
      std::printf(
          "gif equal ssim     default at %d colours: size %.0f  ssim %.4f  ours/default "
          "%.3f\n",
          met, met_size, met_ssim, zo / std::max(1.0, met_size));
    else
      std::printf("gif equal ssim     the default's 256 colours stay below our SSIM\n");
  }

  if (wanted("fast")) {
    // Ten minutes over 20 segments, stored samples copied. Our fast save syncs its clip to
    // the disk; the copy by the command line is measured without and with a sync after it.
    std::vector<std::string> fsegs =
        segments("fast", 20, 30, "1280x720", "-tune zerolatency -crf 30");
    std::string ftext = job_text(fsegs, 30000);
    std::string flist = concat_list(fsegs, "fast.txt");
    std::string out = dir + "/ours_fast.mp4", peer_out = dir + "/peer_fast.mp4";
    std::string copy = "ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + flist + " -c copy ";
    auto t = race(
        {{"ours",
          [&] {
            fs::remove(out);
            return fast_save(ftext, out) == 0;
          },
          ""},
         {"cli", nullptr, copy + peer_out},
         {"cli+sync", nullptr,
          "sh -c '" + copy + dir + "/peer_fast_sync.mp4 && sync " + dir + "/peer_fast_sync.mp4'"}});
    report("fast save", t[0], t[1], "cli", 0.7);
    report("fast save/sync", t[0], t[2], "cli+sync", 0.7);
  }
  return 0;
}
