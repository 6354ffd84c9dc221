// The export pipeline through the engine's entries, and the fast save.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "native/export/engine.h"
#include "native/export/estimate.h"
#include "native/export/fast_save.h"
#include "native/export/job.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;
using rovel::testing_media::run_capture;
using rovel::testing_media::scratch_dir;
namespace fs = std::filesystem;

namespace {

// What reached the disk and when: every fsync of a file (its path and size then) and every
// rename, in order. The calls pass on to the C library's own.
struct DiskEvent {
  bool rename = false;
  std::string path, to;
  off_t size = 0;
};
std::mutex disk_mutex;
std::vector<DiskEvent> disk_events;

void note_disk(DiskEvent e) {
  std::lock_guard<std::mutex> lock(disk_mutex);
  disk_events.push_back(std::move(e));
}
std::string path_of_fd(int fd) {
  char buf[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}
void note_sync(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  note_disk({false, path_of_fd(fd), "", st.st_size});
}

// Whether the file saved at `final_path` was flushed whole under its partial name before that
// name was moved to it.
bool synced_before_rename(const std::string& final_path) {
  std::lock_guard<std::mutex> lock(disk_mutex);
  const std::string want = fs::weakly_canonical(final_path).string();
  for (size_t i = 0; i < disk_events.size(); ++i) {
    const DiskEvent& r = disk_events[i];
    if (!r.rename || fs::weakly_canonical(r.to).string() != want) continue;
    const std::string from = fs::weakly_canonical(r.path).string();
    const off_t size = static_cast<off_t>(fs::file_size(final_path));
    for (size_t j = 0; j < i; ++j)
      if (!disk_events[j].rename && disk_events[j].path == from && disk_events[j].size == size)
        return true;
    return false;
  }
  return false;
}

// Clicks every half second of the file's own time.
const char* kClicks = "aevalsrc=0.8*lt(mod(t\\,0.5)\\,0.004):s=48000:c=stereo";

std::string fixture(const std::string& name, const std::string& video, const std::string& audio,
                    const std::string& args) {
  std::string out = scratch_dir() + "/" + name;
  if (fs::exists(out)) return out;
  std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + video + "\"";
  if (!audio.empty()) cmd += " -f lavfi -i \"" + audio + "\" -shortest";
  cmd += " -pix_fmt yuv420p " + args + " " + out + " 2>&1";
  std::string log = run_capture(cmd);
  EXPECT_TRUE(fs::exists(out)) << cmd << "\n" << log;
  return out;
}

std::string seg_a() {
  return fixture("a.mp4", "testsrc2=size=320x180:rate=30:duration=2", std::string(kClicks) + ":d=2",
                 "-c:v libx264 -preset veryfast -g 30 -c:a aac -b:a 128k");
}
std::string seg_b() {
  return fixture("b.mp4", "testsrc2=size=320x180:rate=30:duration=2", std::string(kClicks) + ":d=2",
                 "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=30 -tag:v hvc1 "
                 "-c:a aac -ar 44100 -b:a 128k");
}
std::string seg_c() {
  return fixture("c.mp4", "testsrc2=size=320x180:rate=30:duration=1.5", "",
                 "-c:v libx264 -preset veryfast -g 30");
}
// B-frames and a key frame every second, for the fast save.
std::string seg_f() {
  return fixture("f.mp4", "testsrc2=size=320x180:rate=30:duration=3", std::string(kClicks) + ":d=3",
                 "-c:v libx264 -preset veryfast -bf 2 -g 30 -keyint_min 30 -sc_threshold 0 -c:a "
                 "aac");
}

std::string line(const std::string& path, double pos, double in, double out) {
  std::ostringstream s;
  s << path << "\t" << pos << "\t" << in << "\t" << out;
  return s.str();
}

// A, then B after a 500 ms gap, then C: 4.5 s in all.
std::string three_segments() {
  return line(seg_a(), 0, 0, 1500) + "\n" + line(seg_c(), 2000, 0, 1000) + "\n" +
         line(seg_b(), 3000, 250, 1750);
}

int32_t wait_export() {
  for (int i = 0; i < 6000 && export_state() == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return take_export_state();
}

std::map<std::string, std::string> probe(const std::string& file, const char* stream) {
  std::string text = run_capture(
      std::string("ffprobe -v error -select_streams ") + stream +
      " -show_entries stream=width,height,r_frame_rate,color_primaries,color_transfer,color_space,"
      "color_range,bit_rate,codec_name,codec_tag_string,duration -show_entries format=duration "
      "-of default=nw=1 '" +
      file + "'");
  std::map<std::string, std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) {
    auto eq = l.find('=');
    if (eq != std::string::npos && !out.count(l.substr(0, eq)))
      out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return out;
}

// Onsets of clicks in the file's first sound stream, in seconds.
std::vector<double> click_times(const std::string& file) {
  std::string raw =
      run_capture("ffmpeg -nostdin -v error -i " + file + " -map 0:a:0 -ac 1 -ar 48000 -f f32le -");
  std::vector<double> out;
  const float* s = reinterpret_cast<const float*>(raw.data());
  size_t n = raw.size() / 4;
  double last = -1;
  for (size_t i = 0; i < n; ++i)
    if (std::fabs(s[i]) > 0.3) {
      double t = i / 48000.0;
      if (last < 0 || t - last > 0.2) out.push_back(t);
      last = t;
    }
  return out;
}

std::string raw_frame(const std::string& file, double t, const std::string& filter = "") {
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v error -ss " << t << " -i " << file << " -frames:v 1 "
      << (filter.empty() ? "" : "-vf " + filter) << " -f rawvideo -pix_fmt gray -";
  return run_capture(cmd.str());
}

double pipeline_psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = uint8_t(a[i]) - double(uint8_t(b[i]));
    se += d * d;
  }
  double mse = se / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Opens the pipe for each reader that waits on it, until the save ends.
void unblock_until_done(const std::string& pipe, int32_t (*state)()) {
  for (int i = 0; i < 1000 && state() == 1; ++i) {
    int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Every frame carries its number in eight 40 px columns, one bit each (lowest on the
// left), so a decoded frame tells which source frame it shows. Keys 2 s apart.
std::string numbered(const std::string& name, const std::string& codec_args, double seconds = 3) {
  std::ostringstream v;
  v << "color=c=black:size=320x180:rate=30:duration=" << seconds
    << ",format=gray,geq=lum='if(mod(floor(N/pow(2\\,floor(X/40)))\\,2)\\,235\\,16)',"
       "format=yuv420p";
  return fixture(name, v.str(), "", codec_args);
}
std::string numbered_h264() {
  return numbered("numbered.mp4", "-c:v libx264 -preset veryfast -crf 12 -g 60 -bf 0");
}

// The source frame numbers of every frame in a 320 x 180 output.
std::vector<int> frame_numbers(const std::string& file) {
  std::string raw = run_capture("ffmpeg -nostdin -v error -i " + file +
                                " -vsync passthrough -f rawvideo -pix_fmt gray -");
  const size_t size = 320 * 180;
  std::vector<int> out;
  for (size_t at = 0; at + size <= raw.size(); at += size) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (uint8_t(raw[at + 90 * 320 + bit * 40 + 20]) > 128) n |= 1 << bit;
    out.push_back(n);
  }
  return out;
}

}  // namespace

// The C library's calls, seen on their way.
extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  note_sync(fd);
  return real(fd);
}
extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  note_sync(fd);
  return real(fd);
}
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(
      ::dlsym(RTLD_NEXT, "renameat2"));
  int r = real(from_dir, from, to_dir, to, flags);
  if (r == 0) note_disk({true, from, to, 0});
  return r;
}
extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real =
      reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  int r = real(from, to);
  if (r == 0) note_disk({true, from, to, 0});
  return r;
}
extern "C" int link(const char* from, const char* to) noexcept {
  static auto real =
      reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "link"));
  int r = real(from, to);
  if (r == 0) note_disk({true, from, to, 0});
  return r;
}

TEST(ExportPipeline, ThreeSegmentsToEachCodec) {
  const std::string segs = three_segments();
  struct Case {
    int mode;
    const char* codec;
  } cases[] = {{0, "h264"}, {1, "hevc"}, {2, "av1"}};
  for (const Case& c : cases) {
    std::string out = scratch_dir() + "/three_" + c.codec + ".mp4";
    ASSERT_EQ(start_export(segs, out, 320, 180, 30, 600000, c.mode, "", 1), 0);
    ASSERT_EQ(wait_export(), 2) << c.codec << " error " << std::hex << export_error();
    EXPECT_EQ(export_progress(), 1.0);
    EXPECT_EQ(export_output_path(), out);
    EXPECT_FALSE(fs::exists(out + ".partial.mp4"));
    auto v = probe(out, "v");
    EXPECT_EQ(v["codec_name"], c.codec);
    EXPECT_EQ(v["width"], "320");
    EXPECT_EQ(v["height"], "180");
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "iec61966-2-1");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_range"], "tv");
    if (c.mode == 1) {
      EXPECT_EQ(v["codec_tag_string"], "hvc1");
    }
    EXPECT_NEAR(std::stod(v["duration"]), 4.5, 1 / 30.0) << c.codec;
    // Over the 4 s that have frames: the gap costs no bits.
    std::stringstream sizes(run_capture(
        "ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 " + out));
    double bytes = 0, size;
    while (sizes >> size) bytes += size;
    double rate = bytes * 8 / 4.0;
    double want = c.mode == 2 ? 600000 * 0.98 : 600000;
    // The AV1 encoder at its fastest preset overshoots on a clip this short, by 8-16 % here
    // depending on the processor and its threads; a rate passed wrongly is off by far more.
    EXPECT_NEAR(rate, want, want * (c.mode == 2 ? 0.22 : 0.1)) << c.codec;
    auto a = probe(out, "a");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_NEAR(std::stod(a["duration"]), 4.5, 0.05);
  }
}

TEST(ExportPipeline, SoundStaysInSyncAcrossAGapWithoutSound) {
  std::string out = scratch_dir() + "/sync.mp4";
  fs::remove(out);
  ASSERT_EQ(start_export(three_segments(), out, 320, 180, 30, 400000, 0, "", 1), 0);
  ASSERT_EQ(wait_export(), 2);
  // A's clicks at 0, 0.5, 1.0; silence through the gap and C; B's clicks at
  // file times 0.5, 1.0, 1.5 land at 3.25, 3.75, 4.25.
  std::vector<double> want = {0, 0.5, 1.0, 3.25, 3.75, 4.25};
  std::vector<double> got = click_times(out);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.02) << i;
}

TEST(ExportPipeline, CroppedAndScaledJobHasTheCropsPixels) {
  std::string src = fixture("smooth.mp4", "testsrc2=size=320x180:rate=30:duration=1", "",
                            "-c:v libx264 -preset veryfast -crf 10");
  std::string out = scratch_dir() + "/crop.mp4";
  fs::remove(out);
  // Half scale, a 240 x 140 crop at (40, 20) gives 120 x 70; black from 0.5 s on.
  ASSERT_EQ(start_export(line(src, 0, 0, 1000), out, 120, 70, 30, 4000000, 0,
                         "0\t40\t20\t240\t140\n500\t0\t0\t0\t0", 0.5),
            0);
  ASSERT_EQ(wait_export(), 2) << std::hex << export_error();
  auto v = probe(out, "v");
  EXPECT_EQ(v["width"], "120");
  EXPECT_EQ(v["height"], "70");
  for (double t : {0.1, 0.3}) {
    std::string ours = raw_frame(out, t);
    std::string ref = raw_frame(src, t, "crop=240:140:40:20,scale=120:70:flags=bilinear");
    EXPECT_GT(pipeline_psnr(ours, ref), 35) << t;
  }
  std::string black = raw_frame(out, 0.8);
  ASSERT_FALSE(black.empty());
  double mean = 0;
  for (char c : black) mean += uint8_t(c);
  EXPECT_LT(mean / black.size(), 20);
}

TEST(ExportPipeline, LastFrameLastsToTheEndOfTheClip) {
  // C's video ends at 1.5 s; the stretch asks for 2.5 s, so its last frame stays.
  std::string out = scratch_dir() + "/still_end.mp4";
  fs::remove(out);
  ASSERT_EQ(start_export(line(seg_c(), 0, 0, 2500), out, 160, 90, 30, 0, 0, "", 1), 0);
  ASSERT_EQ(wait_export(), 2);
  EXPECT_NEAR(std::stod(probe(out, "v")["duration"]), 2.5, 1 / 30.0);
}

TEST(ExportPipeline, GifDelaysSumToTheClip) {
  std::string out = scratch_dir() + "/clip.gif";
  fs::remove(out);
  ASSERT_EQ(start_export(line(seg_a(), 0, 250, 1750), out, 160, 90, 10, 0, 3, "", 1), 0);
  ASSERT_EQ(wait_export(), 2) << std::hex << export_error();
  std::stringstream ss(run_capture(
      "ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 " + out));
  int sum = 0, n = 0, d;
  while (ss >> d) {
    sum += d;
    ++n;
  }
  EXPECT_EQ(sum, 150);
  EXPECT_EQ(n, 15);
  std::string raw =
      run_capture("ffmpeg -nostdin -v error -i " + out + " -f rawvideo -pix_fmt rgb24 -");
  EXPECT_EQ(raw.size(), size_t(160) * 90 * 3 * 15);
}

// A finished MP4 or GIF is flushed to the disk whole before it takes its final name, so a crash
// right after the rename leaves a whole file under that name.
TEST(ExportEngine, AFinishedSaveIsOnTheDiskBeforeItTakesItsName) {
  for (int mode : {0, 3}) {
    std::string out = scratch_dir() + (mode == 3 ? "/synced.gif" : "/synced.mp4");
    fs::remove(out);
    ASSERT_EQ(start_export(line(seg_c(), 0, 0, 500), out, 160, 90, 10, 0, mode, "", 1), 0);
    ASSERT_EQ(wait_export(), 2) << std::hex << export_error();
    ASSERT_TRUE(fs::exists(out)) << mode;
    EXPECT_TRUE(synced_before_rename(out)) << mode;
  }
}

TEST(ExportEngine, StatesRefusalsAndFailures) {
  // A segment that is a pipe blocks the running export until the pipe is opened.
  std::string pipe = scratch_dir() + "/blocked.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string out = scratch_dir() + "/refused.mp4";
  EXPECT_EQ(start_export("", out, 320, 180, 30, 0, 0, "", 1), -2);
  EXPECT_EQ(start_export(line(pipe, 0, 0, 1000), out, 320, 180, 30, 0, 0, "", 1), 0);
  EXPECT_EQ(export_state(), 1);
  EXPECT_EQ(start_export(line(seg_a(), 0, 0, 1000), out, 320, 180, 30, 0, 0, "", 1), -1);
  EXPECT_EQ(take_export_state(), 1);
  EXPECT_EQ(export_state(), 1);
  unblock_until_done(pipe, export_state);
  EXPECT_EQ(wait_export(), -1);
  EXPECT_LT(export_error(), 0);
  EXPECT_EQ(take_export_state(), 0);
  EXPECT_FALSE(fs::exists(out + ".partial.mp4"));
  EXPECT_FALSE(fs::exists(out));

  // A missing file keeps FFmpeg's own code.
  EXPECT_EQ(
      start_export(line(scratch_dir() + "/gone.mp4", 0, 0, 1000), out, 320, 180, 30, 0, 0, "", 1),
      0);
  EXPECT_EQ(wait_export(), -1);
  EXPECT_EQ(export_error(), -ENOENT);

  // Cancelling as the save sheet asks it: state -2, no partial file, the error cell untouched.
  EXPECT_EQ(start_export(line(seg_f(), 0, 0, 3000), out, 320, 180, 30, 0, 2, "", 1), 0);
  EXPECT_EQ(request_export_cancel(), 0);
  EXPECT_EQ(wait_export(), -2);
  EXPECT_EQ(export_error(), 0);
  EXPECT_FALSE(fs::exists(out + ".partial.mp4"));
  EXPECT_EQ(cancel_export(), 1);  // still set
  // The next start clears it again.
  EXPECT_EQ(start_export(line(seg_c(), 0, 0, 300), out, 160, 90, 30, 0, 0, "", 1), 0);
  EXPECT_EQ(wait_export(), 2);
  EXPECT_EQ(cancel_export(), 0);
}

TEST(ExportEngine, TakenNameEndsUnderTheNextFreeName) {
  std::string out = scratch_dir() + "/taken.mp4";
  { std::ofstream(out) << "keep"; }
  fs::create_directories(scratch_dir() + "/taken (2).mp4");
  ASSERT_EQ(start_export(line(seg_c(), 0, 0, 500), out, 128, 48, 30, 0, 2, "", 1), 0);
  ASSERT_EQ(wait_export(), 2) << std::hex << export_error();
  EXPECT_EQ(export_output_path(), scratch_dir() + "/taken (3).mp4");
  EXPECT_EQ(fs::file_size(out), 4u);
  // A 128 x 48 AV1 job is too small for the AV1 encoder; it is saved as H.264.
  EXPECT_EQ(export_used_mode(), 0);
  EXPECT_EQ(probe(export_output_path(), "v")["codec_name"], "h264");
}

TEST(ExportEngine, GifEstimate) {
  EXPECT_EQ(gif_estimate_result(), -2.0);
  request_gif_estimate(line(seg_a(), 0, 0, 1500), 160, 90, 10, "", 1);
  request_gif_estimate(line(seg_a(), 0, 0, 2000), 160, 90, 10, "", 1);
  for (int i = 0; i < 3000 && !gif_estimate_settled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double r = gif_estimate_result();
  // Against the real file of the same job.
  std::string out = scratch_dir() + "/estimate.gif";
  ASSERT_EQ(start_export(line(seg_a(), 0, 0, 2000), out, 160, 90, 10, 0, 3, "", 1), 0);
  ASSERT_EQ(wait_export(), 2);
  double real = double(fs::file_size(out));
  EXPECT_NEAR(r, real, real * 0.25);

  // A first figure comes from the first window alone, before the second is encoded; it is
  // already a figure for the whole clip, not for the window.
  ExportJob job;
  ASSERT_TRUE(parse_export_job(job, line(seg_a(), 0, 0, 2000), "", 160, 90, 10, 0, kModeGif, 1));
  std::atomic<uint8_t> cancel{0};
  std::vector<double> early;
  double whole = 0;
  ASSERT_EQ(estimate_gif_size(job, cancel, whole, [&](double b) { early.push_back(b); }), 0);
  ASSERT_EQ(early.size(), 1u);
  EXPECT_NEAR(early[0], real, real * 0.35);
  EXPECT_NEAR(whole, r, r * 0.01);
  request_gif_estimate("no segments", 160, 90, 10, "", 1);
  EXPECT_EQ(gif_estimate_result(), -2.0);
}

TEST(FastSave, StretchFromMidGopPlaysFromTheInPoint) {
  std::string src = seg_f();
  std::string out = scratch_dir() + "/fast.mp4";
  ASSERT_EQ(fast_save(line(src, 0, 1200, 2600), out), 0);
  EXPECT_NEAR(std::stod(probe(out, "v")["duration"]), 1.4, 1 / 30.0);
  // Every frame up to the out-point, also the B-frames that decode after a later frame.
  std::string frames = run_capture(
      "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
      "csv=p=0 " +
      out);
  EXPECT_EQ(std::stoi(frames), 42);
  std::string first = raw_frame(out, 0);
  EXPECT_GT(pipeline_psnr(first, raw_frame(src, 1.2)), 40);
  EXPECT_LT(pipeline_psnr(first, raw_frame(src, 1.0)), 30);
  std::vector<double> clicks = click_times(out);
  ASSERT_GE(clicks.size(), 2u);
  EXPECT_NEAR(clicks[0], 0.3, 0.03);  // the click at 1.5 s of the file
}

TEST(FastSave, JoinedPiecesKeepDecodeTimesRising) {
  std::string src = seg_f();
  std::string out = scratch_dir() + "/joined.mp4";
  // 1.2 to 2.0 s, then 1.0 to 2.0 s of the same file right after it.
  ASSERT_EQ(fast_save(line(src, 0, 1200, 2000) + "\n" + line(src, 2000, 1000, 2000), out), 0);
  EXPECT_NEAR(std::stod(probe(out, "v")["duration"]), 1.8, 1 / 30.0);
  std::stringstream ss(run_capture(
      "ffprobe -v error -select_streams v -show_entries packet=dts -of csv=p=0 " + out));
  long long last = LLONG_MIN, dts;
  int n = 0;
  while (ss >> dts) {
    EXPECT_GT(dts, last) << n;
    last = dts;
    ++n;
  }
  EXPECT_GT(n, 50);
  EXPECT_EQ(fast_save("", out), kFastSaveNoLines);
  EXPECT_EQ(fast_save("broken line", out), kFastSaveNoLines);
}

TEST(FastSave, OneAtATimeAndTheResultIsTakenOnlyWhenDone) {
  std::string pipe = scratch_dir() + "/fast_pipe.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string out = scratch_dir() + "/fast_pipe_out.mp4";
  ASSERT_EQ(start_fast_save(line(pipe, 0, 0, 1000), out), 1);
  EXPECT_EQ(fast_save_state(), 1);
  EXPECT_EQ(start_fast_save(line(seg_f(), 0, 0, 1000), out), 0);
  take_fast_save_result();  // while running: the state stays
  EXPECT_EQ(fast_save_state(), 1);
  EXPECT_EQ(start_fast_save(line(seg_f(), 0, 0, 1000), out), 0);
  unblock_until_done(pipe, fast_save_state);
  EXPECT_EQ(fast_save_state(), 2);
  EXPECT_EQ(start_fast_save(line(seg_f(), 0, 0, 1000), out), 0);
  EXPECT_LT(take_fast_save_result(), 0);
  EXPECT_EQ(fast_save_state(), 0);
  ASSERT_EQ(start_fast_save(line(seg_f(), 0, 0, 1000), out), 1);
  for (int i = 0; i < 500 && fast_save_state() == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(take_fast_save_result(), 0);
  EXPECT_NEAR(fast_save_progress(), 1.0, 0.05);
}

TEST(ExportPipeline, InPointBetweenKeysStartsOnItsOwnFrame) {
  // The key frames are at 0 and 2 s; frame 30 lies exactly on the 1 s in-point.
  const std::string src = numbered_h264();
  struct Case {
    int mode, fps;
    const char* name;
    std::vector<int> first;
  } cases[] = {{0, 30, "in_point.mp4", {30, 31, 32, 33}},
               {3, 15, "in_point.gif", {30, 32, 34, 36}}};
  for (const Case& c : cases) {
    std::string out = scratch_dir() + "/" + c.name;
    fs::remove(out);
    ASSERT_EQ(start_export(line(src, 0, 1000, 2000), out, 320, 180, c.fps, 2000000, c.mode, "", 1),
              0);
    ASSERT_EQ(wait_export(), 2) << c.name << std::hex << export_error();
    std::vector<int> got = frame_numbers(out);
    ASSERT_GE(got.size(), c.first.size()) << c.name;
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + c.first.size()), c.first) << c.name;
    EXPECT_EQ(got.size(), size_t(c.fps)) << c.name;
  }
  // An in-point half a frame or more before the next frame still opens on the frame before.
  std::string out = scratch_dir() + "/in_point_late.mp4";
  fs::remove(out);
  ASSERT_EQ(start_export(line(src, 0, 1015, 2015), out, 320, 180, 30, 2000000, 0, "", 1), 0);
  ASSERT_EQ(wait_export(), 2);
  std::vector<int> got = frame_numbers(out);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], 30);
  EXPECT_EQ(got[1], 31);
}

namespace {

// FFmpeg's "Invalid data found when processing input".
constexpr int32_t kInvalidData = -1094995529;

// A copy of a fixture cut to its first half: its index at the end is gone.
std::string truncated(const std::string& src, const std::string& name) {
  std::string out = scratch_dir() + "/" + name;
  std::ifstream in(src, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(out, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  return out;
}

// Video packets of a file, in seconds of presentation time.
std::vector<double> packet_times(const std::string& file, const char* stream) {
  std::stringstream ss(run_capture(std::string("ffprobe -v error -select_streams ") + stream +
                                   " -show_entries packet=pts_time -of csv=p=0 " + file));
  std::vector<double> out;
  double t;
  while (ss >> t) out.push_back(t);
  return out;
}

}  // namespace

TEST(ExportEngine, WritesNothingToStderr) {
  struct Case {
    int mode;
    const char* name;
  } cases[] = {{0, "quiet.mp4"}, {2, "quiet_av1.mp4"}, {3, "quiet.gif"}};
  for (const Case& c : cases) {
    std::string out = scratch_dir() + "/" + c.name;
    fs::remove(out);
    const std::string segs = line(seg_a(), 0, 0, 1000);
    ::testing::internal::CaptureStderr();
    int32_t started =
        start_export(segs, out, 320, 180, c.mode == 3 ? 10 : 30, 600000, c.mode, "", 1);
    int32_t state = wait_export();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, 0);
    EXPECT_EQ(state, 2) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
  std::string out = scratch_dir() + "/quiet_fast.mp4";
  fs::remove(out);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(start_fast_save(line(seg_f(), 0, 0, 2000), out), 1);
  for (int i = 0; i < 500 && fast_save_state() == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int32_t r = take_fast_save_result();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r, 0);
}

TEST(ExportEngine, UnreadableMiddleSegmentBecomesAGap) {
  const std::string bad = truncated(seg_a(), "cut_short.mp4");
  // A 0-1 s, the cut file 1-2 s, A again 2-3 s.
  const std::string segs = line(seg_a(), 0, 0, 1000) + "\n" + line(bad, 1000, 0, 1000) + "\n" +
                           line(seg_a(), 2000, 0, 1000);
  std::string out = scratch_dir() + "/gap.mp4";
  fs::remove(out);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(start_export(segs, out, 320, 180, 30, 600000, 0, "", 1), 0);
  int32_t state = wait_export();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(state, 2) << std::hex << export_error();
  EXPECT_EQ(export_skipped_paths(), std::vector<std::string>{bad});
  // The engine's own line names the file and why, once.
  EXPECT_NE(err.find("ROVEL export unreadable " + bad + " "), std::string::npos) << err;
  EXPECT_NEAR(std::stod(probe(out, "v")["duration"]), 3.0, 1 / 30.0);
  // No frame from 1 to 2 s: the last one before the gap stays on screen.
  int in_gap = 0;
  for (double t : packet_times(out, "v")) in_gap += t > 1.02 && t < 1.98;
  EXPECT_EQ(in_gap, 0);
  // A's clicks at 0, 0.5, then again at 2, 2.5.
  std::vector<double> want = {0, 0.5, 2.0, 2.5}, got = click_times(out);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.02) << i;

  // The fast save leaves the same file out.
  std::string fast = scratch_dir() + "/gap_fast.mp4";
  std::vector<std::string> skipped;
  ASSERT_EQ(fast_save(segs, fast, &skipped), 0);
  EXPECT_EQ(skipped, std::vector<std::string>{bad});
  EXPECT_NEAR(std::stod(probe(fast, "v")["duration"]), 3.0, 1 / 30.0);

  // Nothing readable at all fails with the file's reason.
  ASSERT_EQ(start_export(line(bad, 0, 0, 1000), out, 320, 180, 30, 600000, 0, "", 1), 0);
  EXPECT_EQ(wait_export(), -1);
  EXPECT_EQ(export_error(), kInvalidData);
  EXPECT_EQ(fast_save(line(bad, 0, 0, 1000), fast), kInvalidData);
}

// A save that can read none of its files, each of them damaged, says that this is why it failed,
// apart from other failures (a missing file among them); the engine's line names the file as a
// word of its own, which the log's masking of long paths leaves.
TEST(ExportEngine, ASaveThatReadsNothingSaysItIsForWantOfReadableFiles) {
  const std::string bad = truncated(seg_a(), "all_damaged.mp4");
  std::string out = scratch_dir() + "/all_damaged_out.mp4";
  std::string fast = scratch_dir() + "/all_damaged_fast.mp4";
  struct Case {
    const char* name;
    std::string segments, output;
    bool all_damaged;
  };
  const Case cases[] = {
      {"only the damaged file", line(bad, 0, 0, 1000), out, true},
      {"the damaged file and a sound one",
       line(bad, 0, 0, 1000) + "\n" + line(seg_a(), 1000, 0, 1000), out, false},
      {"a sound file into a folder that is not there", line(seg_a(), 0, 0, 1000),
       scratch_dir() + "/no/such/folder/x.mp4", false},
      {"a file that is not there", line(scratch_dir() + "/gone.mp4", 0, 0, 1000), out, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(c.output);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(start_export(c.segments, c.output, 320, 180, 30, 600000, 0, "", 1), 0);
    int32_t state = wait_export();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state == -1 && export_all_damaged(), c.all_damaged) << state;
    if (c.all_damaged) {
      EXPECT_EQ(export_skipped_paths(), std::vector<std::string>{bad});
    }
    bool fast_all_damaged = false;
    fs::remove(fast);
    int32_t r = fast_save(c.segments, c.output == out ? fast : c.output, nullptr, nullptr,
                          &fast_all_damaged);
    EXPECT_EQ(r < 0 && fast_all_damaged, c.all_damaged) << r;
  }
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(start_export(line(truncated(seg_a(), "named.mp4"), 0, 0, 1000), out, 320, 180, 30,
                         600000, 0, "", 1),
            0);
  wait_export();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("; named.mp4 is left out\n"),
            std::string::npos);
}

TEST(FastSave, PiecesOfDifferentFormatsAreReencoded) {
  // H.264 then H.265 (at another sound rate): one track cannot describe both.
  const std::string mixed = line(seg_a(), 0, 0, 2000) + "\n" + line(seg_b(), 2000, 0, 2000);
  std::string out = scratch_dir() + "/mixed.mp4";
  FastSaveTimesOut times;
  std::vector<JobSegment> pieces;
  ASSERT_TRUE(parse_segment_lines(mixed, pieces));
  EXPECT_EQ(remux_pieces(pieces, out, times), kFastSaveMixed);
  EXPECT_FALSE(fs::exists(out));
  // The save goes through the export pipeline instead, and every frame decodes.
  bool reencoded = false;
  ASSERT_EQ(fast_save(mixed, out, nullptr, &reencoded), 0);
  EXPECT_TRUE(reencoded);
  EXPECT_FALSE(fs::exists(out + ".partial.mp4"));
  EXPECT_EQ(run_capture("ffmpeg -nostdin -v error -i " + out + " -f null - 2>&1"), "");
  auto v = probe(out, "v");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["width"], "320");
  EXPECT_NEAR(std::stod(v["duration"]), 4.0, 1 / 30.0);
  EXPECT_EQ(std::stoi(run_capture("ffprobe -v error -count_frames -select_streams v "
                                  "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                  out)),
            120);
  // The same codec at another picture size is re-encoded at the first piece's size.
  std::string small = fixture("small.mp4", "testsrc2=size=160x90:rate=30:duration=1", "",
                              "-c:v libx264 -preset veryfast -g 30");
  ASSERT_EQ(fast_save(line(seg_c(), 0, 0, 1000) + "\n" + line(small, 1000, 0, 1000), out, nullptr,
                      &reencoded),
            0);
  EXPECT_TRUE(reencoded);
  EXPECT_EQ(probe(out, "v")["width"], "320");
  // Pieces of one format are still copied, and every frame decodes.
  ASSERT_EQ(fast_save(line(seg_a(), 0, 0, 2000) + "\n" + line(seg_a(), 2000, 0, 2000), out, nullptr,
                      &reencoded),
            0);
  EXPECT_FALSE(reencoded);
  EXPECT_EQ(run_capture("ffmpeg -nostdin -v error -i " + out + " -f null - 2>&1"), "");
}

TEST(FastSave, SoundAfterAStretchWithoutSoundKeepsItsPlace) {
  // F (clicks every 0.5 s), C without sound for 1 s, then F again.
  std::string out = scratch_dir() + "/sound_gap.mp4";
  ASSERT_EQ(fast_save(line(seg_f(), 0, 0, 1000) + "\n" + line(seg_c(), 1000, 0, 1000) + "\n" +
                          line(seg_f(), 2000, 0, 1000),
                      out),
            0);
  // Decoded back to back, as players that ignore sample times play it. (A click on a
  // file's very first samples is lost to the encoder's start-up; the packet across an
  // out-point is kept, so F's click at 1.0 s is there.)
  std::vector<double> got = click_times(out);
  for (double want : {0.5, 2.5, 3.0}) {
    double nearest = 99;
    for (double t : got)
      if (std::fabs(t - want) < std::fabs(nearest - want)) nearest = t;
    EXPECT_NEAR(nearest, want, 0.025);
  }
  for (double t : got) EXPECT_FALSE(t > 1.1 && t < 2.4) << t;
  // No sound packet spans the gap.
  std::stringstream ss(run_capture(
      "ffprobe -v error -select_streams a -show_entries packet=duration_time -of csv=p=0 " + out));
  double d, longest = 0;
  while (ss >> d) longest = std::max(longest, d);
  EXPECT_LT(longest, 0.05);
}
