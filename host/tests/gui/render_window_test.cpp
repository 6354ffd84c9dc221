// The renderer in a real window under Xvfb: the first present shows the window with the drawn
// colours from the moment it is shown, a resize draws at the new size, frames keep coming at a
// steady pace, and a partial frame changes the window only where it was damaged.
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string run_probe(const std::string& before = "", const std::string& mode = "") {
  std::string cmd =
      before + " ULRA_APP_ID= SDL_VIDEODRIVER=x11 timeout 60 " PROBE_DIR "/ulra_render_probe " +
      mode + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST(RenderWindow, PresentsResizesAndPacesFrames) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  std::string out = run_probe();
  std::smatch m;
  EXPECT_NE(out.find("shown 1"), std::string::npos) << out;
  // The first frame, drawn while the window was not mapped yet, is in the window once shown.
  EXPECT_NE(out.find("on show centre 255 0 0"), std::string::npos) << out;
  // The box is red, the ground around it green.
  EXPECT_NE(out.find("centre 255 0 0"), std::string::npos) << out;
  EXPECT_NE(out.find("corner 0 255 0"), std::string::npos) << out;
  EXPECT_NE(out.find("resized 300x200 centre 0 0 255 edge 0 255 0"), std::string::npos) << out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("paced 60 frames in (\\d+) ms"))) << out;
  int ms = std::stoi(m[1]);
  EXPECT_GT(ms, 0);
  EXPECT_LT(ms, 20000);
  // Damage (100, 50, 20, 20) grown by a pixel: red inside, blue box and green ground kept.
  EXPECT_NE(out.find("partial inside 255 0 0 beside 0 0 255 away 0 0 255 ground 0 255 0"),
            std::string::npos)
      << out;
}

// A first start (the GL driver's cache empty): the software driver builds its draw code for
// each program and state the first time a draw needs it, 50-300 ms each, and keeps it in its
// cache. The early thread's warming draws build it for the first frame's programs before that
// frame and for a hover card's after it: drawn with the state the window's passes use, they
// leave none for the window's own draws to build. Each kind is drawn in a frame of its own
// (a large box in strips, a small box, words, a picture, a path band, a card's shadow, a box
// in a rounded clip), after a frame of another kind that builds what any frame needs.
TEST(RenderWindow, AFirstStartsFirstFrameAndCardFindTheirDrawCodeBuilt) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  char folder[] = "/tmp/ulra_warm_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string out = run_probe(std::string("env -u MESA_SHADER_CACHE_DIR XDG_CACHE_HOME=") + folder +
                                  " LIBGL_ALWAYS_SOFTWARE=1",
                              "warm");
  std::system((std::string("rm -rf ") + folder).c_str());
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(out, m, std::regex("added by the kinds' frames: ([\\d ]+) to (\\d+)")))
      << out;
  EXPECT_GT(std::stoi(m[2]), 0) << "nothing was built\n" << out;
  EXPECT_EQ(m[1].str(), "0 0 0 0 0 0 0") << out;
}

}  // namespace
