// A button with a press effect in a real window under Xvfb: held down with the mouse, its
// overlay darkens it where it showed its ground; labelled in Chinese and in English, each
// grab is written to press_overlay_zh.png and press_overlay_en.png in the build folder.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PressWindow, AHeldButtonShowsItsOverlayInBothLanguages) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  struct Case {
    const char* label;
    const char* png;
  } cases[] = {{"保存", PNG_DIR "/press_overlay_zh.png"},
               {"Save", PNG_DIR "/press_overlay_en.png"}};
  for (const Case& c : cases) {
    // Written under a name of this run's own, then put in place: runs side by side from one
    // build folder must not take each other's grab away.
    const std::string own = std::string(c.png) + "." + std::to_string(getpid());
    std::remove(own.c_str());
    std::string cmd =
        std::string("ULRA_PRESS_CHECK=1 ULRA_PRESS_LABEL='") + c.label + "' ULRA_PRESS_PNG=" + own +
        " ULRA_APP_ID= SDL_VIDEODRIVER=x11 timeout 90 " PROBE_DIR "/ulra_press_window_probe 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("press rest (\\d+) pressed (\\d+)")))
        << c.label << ": " << out;
    // At rest the button shows its blue; held, the overlay darkens it over its box.
    EXPECT_GT(std::stoi(m[1]), 6000) << c.label << ": " << out;
    EXPECT_GT(std::stoi(m[2]), 6000) << c.label << ": " << out;
    FILE* png = std::fopen(own.c_str(), "rb");
    ASSERT_NE(png, nullptr) << "no " << own;
    std::fclose(png);
    EXPECT_EQ(std::rename(own.c_str(), c.png), 0) << c.png;
  }
}

}  // namespace
