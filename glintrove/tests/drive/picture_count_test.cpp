// The pictures the viewer says it presented, against those seen on the screen: the playing
// picture's region grabbed through shared memory and hashed, every change a picture shown. At
// 4x the decoder makes far more pictures than reach the window, so a count of decoded
// pictures, or of pictures handed over but never put, says more than the screen showed. Then,
// paused with the settings sheet and its shade over the picture, the window on the screen (the
// picture as put there, the UI laid over it) is held to the viewer's own shot of the frame.
#include <png.h>

#include <regex>

#include "drive_fixture.h"
#include "screen_region.h"

namespace drive_test {
namespace {

// A PNG as R, G, B, A rows.
bool read_png(const std::string& path, std::vector<uint8_t>& rgba, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

std::vector<std::string> fps_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  bool playing = false;
  while (std::getline(in, line)) {
    if (line.rfind("DRIVE key space", 0) == 0) playing = true;
    if (playing && line.rfind("ROVEL_FPS ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

int field(const std::string& line, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(" " + name + "=(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

TEST_F(DriveViewer, ThePicturesCountedAsPresentedAreThoseTheScreenShowed) {
  extra_env = {"ROVEL_FPS=1"};
  const std::string script =
      "resize 1440 900\nuntil Paused\nkey home\nwait 1000\ntap 1×\ntap 4×\n"
      "wait 500\nkey space\nwait 9000\nkey space\nwait 500\ntap icon:settings\nwait 1500\n"
      "shot paused\ndone grabbed\nexit\n";
  std::string out;
  int rc = -3;
  std::thread viewer([&] { rc = run(script, out); });
  const std::string out_path = dir + "/viewer.out";
  auto lines_now = [&] { return fps_lines(read(out_path)); };
  // Waits up to the test's deadline: a busy machine makes each of these come late, not never.
  auto wait_for = [&](auto done) {
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration<double>(standin::patience_left_s());
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  // Counting starts and ends as a report's period does: between its first two lines while
  // playing and the fourth.
  bool started = wait_for([&] { return lines_now().size() >= 1; });
  int wx = 0, wy = 0;
  bool placed = started && viewer_window_at(wx, wy);
  ScreenRegion region;
  // Inside the picture, clear of the title bar, the strip and the chips at its edges.
  bool opened = placed && region.open(wx + 60, wy + 46, 1320, 730);
  int64_t changes = 0, grabs = 0;
  // When each change was seen, in seconds from the first grab, and how long its grab took
  // from the end of the one before: the picture changed somewhere in that span.
  std::vector<double> seen_at, seen_within;
  if (opened) {
    uint64_t last = region.grab();
    const auto from = std::chrono::steady_clock::now();
    auto check = from;
    double grabbed_at = 0;
    for (;;) {
      uint64_t h = region.grab();
      ++grabs;
      const double now =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
      if (h != 0 && last != 0 && h != last) {
        ++changes;
        seen_at.push_back(now);
        seen_within.push_back(now - grabbed_at);
      }
      grabbed_at = now;
      last = h;
      if (std::chrono::steady_clock::now() - check > std::chrono::milliseconds(20)) {
        check = std::chrono::steady_clock::now();
        if (lines_now().size() >= 3) break;
      }
      if (grabs > 200000) break;
    }
  }
  // Paused: the window as the screen shows it, once the shot is taken.
  std::vector<uint8_t> screen;
  bool grabbed = false;
  if (opened && wait_for([&] { return read(out_path).find("SHOT ") != std::string::npos; })) {
    ScreenRegion whole;
    if (whole.open(wx, wy, 1440, 900) && whole.grab() != 0) {
      grabbed = true;
      for (int row = 0; row < 900; ++row) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(whole.image->data) +
                           static_cast<size_t>(row) * whole.image->bytes_per_line;
        screen.insert(screen.end(), p, p + 1440 * 4);
      }
    }
  }
  // The viewer ends once the screen was read; without a region to read it has nothing to wait
  // for.
  if (opened) {
    std::ofstream(dir + "/done/.grabbed") << "ok\n";
    ::rename((dir + "/done/.grabbed").c_str(), (dir + "/done/grabbed").c_str());
  } else if (viewer_pid > 0) {
    ::kill(viewer_pid, SIGKILL);
  }
  viewer.join();
  ASSERT_TRUE(started && placed && opened) << out;
  ASSERT_EQ(rc, 0) << out;
  std::vector<std::string> lines = fps_lines(out);
  ASSERT_GE(lines.size(), 3u) << out;
  const int presented = field(lines[1], "presented") + field(lines[2], "presented");
  const int decoded = field(lines[1], "decoded") + field(lines[2], "decoded");
  ASSERT_GT(decoded, 0) << out;
  // The screen must have been looked at often enough to see each picture.
  ASSERT_GE(grabs, 2 * changes) << "grabs " << grabs << ", changes " << changes;
  // At 4x most decoded pictures are passed over: the count must tell them apart.
  EXPECT_GT(changes, 20) << lines[1] << "\n" << lines[2];
  EXPECT_LE(presented, changes * 1.1 + 10)
      << "presented " << presented << ", decoded " << decoded << ", seen " << changes;
  EXPECT_GE(presented, changes * 0.9 - 10)
      << "presented " << presented << ", decoded " << decoded << ", seen " << changes;
  // 120 pictures a second are due at 4x; the screen (60 Hz here) shows at most 60 of them a
  // second, one a refresh, not two in one.
  size_t most = 0;
  for (size_t i = 0, j = 0; i < seen_at.size(); ++i) {
    while (seen_at[i] - seen_at[j] >= 1.0) ++j;
    most = std::max(most, i - j + 1);
  }
  // A stand is timed only where the grabs at both its ends came one right after the other:
  // a grab the test's own thread made late sees a picture late, and the next change then
  // looks as if it came at once.
  size_t short_stands = 0, timed = 0;
  for (size_t i = 1; i < seen_at.size(); ++i) {
    if (seen_within[i - 1] > 0.005 || seen_within[i] > 0.005) continue;
    ++timed;
    short_stands += seen_at[i] - seen_at[i - 1] < 0.005;
  }
  const double span = seen_at.size() > 1 ? seen_at.back() - seen_at.front() : 0;
  std::vector<double> within = seen_within;
  std::sort(within.begin(), within.end());
  std::printf(
      "4x: %.1f pictures a second over %.1f s, at most %zu in a second, %zu of %zu timed "
      "stands under 5 ms (a change's grab took %.1f ms at the median)\n",
      span > 0 ? (seen_at.size() - 1) / span : 0.0, span, most, short_stands, timed,
      within.empty() ? 0.0 : within[within.size() / 2] * 1000);
  // A grab sees a change up to a grab late (more when the machine is busy), so a second's
  // count may take in one picture each side of it.
  EXPECT_LE(span > 0 ? (seen_at.size() - 1) / span : 0.0, 61.0) << "pictures a second at 4x";
  EXPECT_LE(most, 63u) << "pictures seen in one second at 4x";
  // One in twenty may fall short, and one at least: under load so few stands are timed that
  // a twentieth rounds to none, and a single late put then fails a viewer that paced right.
  EXPECT_LE(short_stands, std::max<size_t>(1, timed / 20)) << "pictures standing under 5 ms";

  // The shot draws the picture with the rest; the screen got it scaled on a thread of its own,
  // with the UI over it: the two agree but for the scalers' rounding at sharp edges (a mean
  // of about 0.6 of 255, 0.15 % of pixels far apart).
  std::vector<uint8_t> shot;
  int sw = 0, sh = 0;
  ASSERT_TRUE(grabbed) << out;
  ASSERT_TRUE(read_png(dir + "/paused.png", shot, sw, sh)) << out;
  ASSERT_EQ(sw, 1440);
  ASSERT_EQ(sh, 900);
  int64_t far = 0, total = 0;
  for (int i = 0; i < 1440 * 900; ++i) {
    const uint8_t* o = &screen[static_cast<size_t>(i) * 4];  // B, G, R, X
    const uint8_t* t = &shot[static_cast<size_t>(i) * 4];    // R, G, B, A
    const int d = std::max({std::abs(o[2] - t[0]), std::abs(o[1] - t[1]), std::abs(o[0] - t[2])});
    total += d;
    if (d > 48) ++far;
  }
  EXPECT_LT(static_cast<double>(total) / (1440 * 900), 3.0);
  EXPECT_LT(far, 1440 * 900 / 50) << "pixels far from the shot: " << far;
}

}  // namespace
}  // namespace drive_test
