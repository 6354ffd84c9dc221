// View-node vector pictures and rich words in a real window under Xvfb: filled, stroked,
// even-odd and tinted shapes, runs in their inks, marks, the picked range and a halo come out
// where and as they should; the grab is written to shapes_window.png in the build folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ShapesWindow, PicturesPaintFilledStrokedAndTintedWithTheirHoles) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  // Written under a name of this run's own, then put in place: runs side by side from one
  // build folder must not take each other's grab away.
  const std::string own = std::string(PNG_OUT) + "." + std::to_string(getpid());
  std::remove(own.c_str());
  std::string cmd = std::string("ULRA_SHAPES_CHECK=1 ULRA_SHAPES_PNG=") + own +
                    " ULRA_APP_ID= SDL_VIDEODRIVER=x11 timeout 60 " + PROBE_DIR +
                    "/ulra_shapes_window_probe 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex("shapes red (\\d+) blue (\\d+) blue_hole (\\d+) green (\\d+) green_hole (\\d+) "
                 "bars (\\d+)")))
      << out;
  const int red = std::stoi(m[1]), blue = std::stoi(m[2]), green = std::stoi(m[4]);
  // The star covers about a third of its 64 × 64 box; a box-shaped placeholder would fill it.
  EXPECT_GT(red, 700) << out;
  EXPECT_LT(red, 2600) << out;
  // A ring of an 8 px stroke round a 48 px circle, open in the middle.
  EXPECT_GT(blue, 600) << out;
  EXPECT_EQ(std::stoi(m[3]), 1) << out;
  // The black even-odd ring shows in the tint, with its hole.
  EXPECT_GT(green, 1200) << out;
  EXPECT_EQ(std::stoi(m[5]), 1) << out;
  // Four bars, the narrow one included.
  EXPECT_EQ(std::stoi(m[6]), 4) << out;
  // Rich words: the second run in its own ink, the rounded mark and the underline under their
  // characters, the picked range in the picked colour.
  ASSERT_TRUE(std::regex_search(
      out, m, std::regex("words purple (\\d+) mark (\\d+) underline (\\d+) picked (\\d+)")))
      << out;
  EXPECT_GT(std::stoi(m[1]), 20) << out;
  EXPECT_GT(std::stoi(m[2]), 150) << out;
  EXPECT_GT(std::stoi(m[3]), 40) << out;
  EXPECT_GT(std::stoi(m[4]), 150) << out;
  // The halo glows around its words: a wide band of pink at half strength or more.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("halo (\\d+) across (\\d+)"))) << out;
  EXPECT_GT(std::stoi(m[1]), 300) << out;
  EXPECT_GT(std::stoi(m[2]), 120) << out;
  FILE* png = std::fopen(own.c_str(), "rb");
  ASSERT_NE(png, nullptr) << "no " << own;
  std::fclose(png);
  EXPECT_EQ(std::rename(own.c_str(), PNG_OUT), 0) << PNG_OUT;
}

}  // namespace
