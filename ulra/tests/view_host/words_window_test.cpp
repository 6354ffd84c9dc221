// View-tree words in a real window under Xvfb: they show as separate letters inside their
// ground, drawn from the glyph atlas.
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(WordsWindow, ViewTreeWordsShowAsLetters) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  std::string cmd = "ULRA_WORDS_CHECK=1 ULRA_APP_ID= SDL_VIDEODRIVER=x11 timeout 60 " PROBE_DIR
                    "/ulra_words_window_probe 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("words white (\\d+) runs (\\d+) blue (\\d+)")))
      << out;
  int white = std::stoi(m[1]), runs = std::stoi(m[2]), blue = std::stoi(m[3]);
  EXPECT_GT(blue, 2000) << out;
  // "White words on blue" has more than a dozen letters on its line; a placeholder box
  // would be one run.
  EXPECT_GE(runs, 12) << out;
  EXPECT_GT(white, 100) << out;
  EXPECT_LT(white, blue) << out;
}

}  // namespace
