// Export engine against the ffmpeg command line doing the same work in the
// same run: the two sides take turns and the best wall time of each counts.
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
#include <vector>

#include "native/export/fast_save.h"
#include "native/export/job.h"
#include "native/export/pipeline.h"

using namespace rovel::native;
namespace fs = std::filesystem;

namespace {

std::string dir = "/tmp/rovel_bench_export";
int seconds = 60;
int turns = 3;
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

struct Best {
  double ours = 1e9, peer = 1e9;
};

Best race(const std::function<bool()>& ours, const std::string& peer) {
  Best b;
  for (int t = 0; t < turns; ++t) {
    // Alternate which side goes first, so a slow spell of the machine hits both.
    for (int side = 0; side < 2; ++side) {
      bool our_turn = (side == 0) == (t % 2 == 0);
      double t0 = now();
      bool ok = our_turn ? ours() : std::system((peer + " 2>/dev/null").c_str()) == 0;
      double dt = now() - t0;
      if (!ok) std::fprintf(stderr, "%s side failed\n", our_turn ? "our" : "peer");
      double& slot = our_turn ? b.ours : b.peer;
      slot = std::min(slot, dt);
    }
  }
  return b;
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

void report(const char* name, const Best& b, double target) {
  std::printf("%-16s ours %7.2f s  peer %7.2f s  ratio %.3f  (target <= %.2f)\n", name, b.ours,
              b.peer, b.ours / b.peer, target);
  std::fflush(stdout);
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
  for (const Codec& c : codecs) {
    if (!wanted(c.name)) continue;
    int rate = c.mode == 2 ? bitrate * 98 / 100 : bitrate;
    std::ostringstream rc;
    rc << " -b:v " << rate << " -g 60 -color_primaries bt709 -color_trc iec61966-2-1 "
       << "-colorspace bt709 -color_range tv";
    if (c.mode != 2)
      rc << " -maxrate " << rate << " -bufsize " << rate / 4;
    else
      rc << " -svtav1-params overshoot-pct=0";
    std::string tail = rc.str() + " -c:a aac -b:a 128k -ar 48000 -ac 2 -y ";
    std::string peer = "ffmpeg -nostdin -v error -f concat -safe 0 -i " + list + " " + c.args +
                       tail + dir + "/peer_" + c.name + ".mp4";
    Best b = race(
        [&] {
          return export_job(text, dir + "/ours_" + c.name + ".mp4", 1920, 1080, 30, bitrate, c.mode,
                            "", 1);
        },
        peer);
    report(c.name, b, 1.05);
    if (wanted("crop")) {
      std::string cpeer = "ffmpeg -nostdin -v error -f concat -safe 0 -i " + list +
                          " -vf crop=1280:720:320:180 " + c.args + tail + dir + "/peerc_" + c.name +
                          ".mp4";
      Best bc = race(
          [&] {
            return export_job(text, dir + "/oursc_" + c.name + ".mp4", 1280, 720, 30, bitrate,
                              c.mode, "0\t320\t180\t1280\t720", 1);
          },
          cpeer);
      std::string label = std::string(c.name) + " cropped";
      report(label.c_str(), bc, 1.05);
    }
  }

  if (wanted("gif")) {
    // Screen-like content: still windows, scrolling lines, a moving pointer.
    std::string screen = dir + "/screen.mp4";
    make(screen,
         "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=0xf0f0f0:size=1920x1080:rate=30:d=10,"
         "drawbox=x=100:y=80:w=1200:h=800:color=white:t=fill,"
         "drawbox=x=1400:y=80:w=420:h=900:color=0x2060c0:t=fill,"
         "drawgrid=x=120:y='100-mod(t*40\\,40)':w=1160:h=40:t=12:color=0x303030,"
         "drawbox=x='200+t*80':y='300+t*30':w=24:h=36:color=black:t=fill\" "
         "-pix_fmt yuv420p -c:v libx264 -crf 8 -preset veryfast");
    std::string gtext = screen + "\t0\t0\t10000";
    std::string ours = dir + "/ours.gif", peer = dir + "/peer.gif";
    std::string peer_cmd =
        "ffmpeg -nostdin -v error -y -i " + screen +
        " -lavfi \"fps=15,scale=960:540:flags=bilinear,split[a][b];[a]palettegen=stats_mode=diff"
        "[p];[b][p]paletteuse=dither=bayer:diff_mode=rectangle\" " +
        peer;
    Best b = race([&] { return export_job(gtext, ours, 960, 540, 15, 0, 3, "", 1); }, peer_cmd);
    report("gif time", b, 1.0);
    double so = ssim_against(ours, screen, 960, 540, 15),
           sp = ssim_against(peer, screen, 960, 540, 15);
    double zo = fs::exists(ours) ? double(fs::file_size(ours)) : 0;
    double zp = fs::exists(peer) ? double(fs::file_size(peer)) : 1;
    std::printf("gif size         ours %.0f  peer %.0f  ratio %.3f  (target <= 1)\n", zo, zp,
                zo / zp);
    std::printf("gif ssim         ours %.4f  peer %.4f  gain %+.4f  (target >= +0.01)\n", so, sp,
                so - sp);
  }

  if (wanted("fast")) {
    // Ten minutes over 20 segments, stored samples copied.
    std::vector<std::string> fsegs =
        segments("fast", 20, 30, "1280x720", "-tune zerolatency -crf 30");
    std::string ftext = job_text(fsegs, 30000);
    std::string flist = concat_list(fsegs, "fast.txt");
    std::string out = dir + "/ours_fast.mp4";
    Best b = race(
        [&] {
          fs::remove(out);
          return fast_save(ftext, out) == 0;
        },
        "ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + flist + " -c copy " + dir +
            "/peer_fast.mp4");
    report("fast save", b, 0.7);
  }
  return 0;
}
