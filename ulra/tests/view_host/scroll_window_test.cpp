// A settings-like page of 200 rows in a real window under Xvfb: three wheel notches down and
// one up move the view-tree scroll box by 100 px each, a thumb drag moves it the thumb's way,
// and the screen shows the bar while the pointer rests on it; the grab is written to
// scroll_window.png in the build folder.
#include <unistd.h>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ScrollWindow, TheWheelAndTheThumbScrollTheBoxAndItsBarShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  // Written under a name of this run's own, then put in place: runs side by side from one
  // build folder must not take each other's grab away.
  const std::string own = std::string(PNG_OUT) + "." + std::to_string(getpid());
  std::remove(own.c_str());
  std::string cmd = std::string("ULRA_SCROLL_PNG=") + own +
                    " ULRA_APP_ID= SDL_VIDEODRIVER=x11 timeout 90 " + PROBE_DIR +
                    "/ulra_scroll_window_probe 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex("wheel ([-0-9.]+) ([-0-9.]+) drag ([-0-9.]+) ratio ([-0-9.]+) thumb_dark (\\d+)")))
      << out;
  const double down = std::stod(m[1]), up = std::stod(m[2]), dragged = std::stod(m[3]);
  const double ratio = std::stod(m[4]);
  // A notch is three lines of 100/3 px.
  EXPECT_NEAR(down, 300, 1) << out;
  EXPECT_NEAR(up, 200, 1) << out;
  // The thumb's travel ratio over 7,500 px of reach. The thumb keeps the press through the
  // real pointer route: dragged 60 px down, it moves the content 60 px of thumb travel down
  // (the content's own drag would move it 60 px up).
  EXPECT_GT(ratio, 10) << out;
  EXPECT_NEAR(dragged - up, 60 * ratio, 2 * ratio) << out;
  // With the pointer resting on the bar, the thumb is drawn.
  EXPECT_GT(std::stoi(m[5]), 20) << out;
  FILE* png = std::fopen(own.c_str(), "rb");
  ASSERT_NE(png, nullptr) << "no " << own;
  std::fclose(png);
  EXPECT_EQ(std::rename(own.c_str(), PNG_OUT), 0) << PNG_OUT;
}

}  // namespace
