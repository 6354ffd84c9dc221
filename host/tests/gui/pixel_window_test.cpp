// What a window shows after a change, read back from the X server, against the same state
// drawn whole into a window that drew nothing before. The renderer alone: a band of tiles moved
// by whole pixels while a tile goes and a line in it changes, and a picture whose pixels change
// under its instance followed by a box recoloured elsewhere. A view tree, in Chinese and in
// English: a recolour, a scroll and nodes moved into view. A pixel further apart than the
// tolerance fails the state, and both pictures and their difference are kept.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pixel_readback.h"

namespace {

using pixel_readback::Picture;

// The renderer draws a partial frame with the same programs as a whole one.
constexpr int kTolerance = 2;

std::string run_probe(const std::string& probe, const std::string& scene, const std::string& lang,
                      const std::string& out, int at) {
  std::string cmd = "PIXEL_SCENE=" + scene + " PIXEL_LANG=" + lang + " PIXEL_OUT='" + out + "'" +
                    (at >= 0 ? " PIXEL_AT=" + std::to_string(at) : std::string()) +
                    " ULRA_APP_ID= SDL_VIDEODRIVER=x11 timeout 90 " + PROBE_DIR + "/" + probe +
                    " 2>&1";
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
  }
  return text;
}

// The scene's states one after another in one window, each against a window of its own made
// in that state; `lang` is empty for a scene without words.
// Answers what the probe said of the states in turn; `look` is given each later state as the
// screen showed it, for what must hold whichever way it is drawn.
std::string check_scene(const std::string& probe, const std::string& scene, const std::string& lang,
                        int states, const std::function<void(int, const Picture&)>& look = {}) {
  char tmpl[] = "/tmp/pixel-window-XXXXXX";
  const std::string out = ::mkdtemp(tmpl);
  const std::string said = run_probe(probe, scene, lang, out, -1);
  EXPECT_NE(said.find("done"), std::string::npos) << said;
  if (said.find("done") == std::string::npos) return said;
  const std::string name = lang.empty() ? scene : scene + "-" + lang;
  bool alike = true;
  // State 0 is the first frame of both windows, drawn whole in each.
  for (int k = 1; k < states; ++k) {
    SCOPED_TRACE(name + " state " + std::to_string(k));
    const std::string fresh_said = run_probe(probe, scene, lang, out, k);
    EXPECT_NE(fresh_said.find("done"), std::string::npos) << fresh_said;
    Picture shown, fresh;
    const std::string stem = out + "/" + name + "-" + std::to_string(k);
    const bool read = pixel_readback::read_png(stem + ".png", shown) &&
                      pixel_readback::read_png(stem + "-fresh.png", fresh);
    EXPECT_TRUE(read) << stem;
    if (!read) {
      alike = false;
      continue;
    }
    if (look) look(k, shown);
    const pixel_readback::Difference d = pixel_readback::compare(shown, fresh, kTolerance);
    if (d.pixels > 0 || d.sizes_differ) {
      alike = false;
      std::string kept = FAILED_DIR;
      kept += "/" + name + "-" + std::to_string(k);
      pixel_readback::save_difference(kept, shown, fresh, kTolerance);
      ADD_FAILURE() << d.text() << "; the pictures are in " << kept << "-*.png";
    }
  }
  if (alike) (void)std::system(("rm -rf '" + out + "'").c_str());
  return said;
}

TEST(PixelWindow, ABandMovedByWholePixelsShowsWhatItsStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_probe", "band", "", 3);
}

TEST(PixelWindow, APictureDrawnAloneAndTheFrameAfterItShowWhatTheirStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_probe", "alone", "", 3);
}

// A picture on a layer of its own, the UI laid over it by the layer: resized by its height
// alone, cut by its own clip with the UI over the part cut off, and the UI changed with no new
// picture, each state as the screen shows it against the state drawn whole. Only pictures
// count as put: a put of the UI alone is none.
TEST(PixelWindow, APictureOnALayerWithTheUiOverItShowsWhatItsStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  // What the screen must show at a few points: the UI over the picture, and the window's
  // ground where the picture's own clip cut it off.
  struct Point {
    int k, x, y;
    uint32_t rgb;  // 0: the picture, no flat colour
    const char* what;
  };
  const Point points[] = {
      {1, 100, 65, 0xe03020, "the box over the picture resized by its height"},
      {1, 100, 130, 0, "the picture resized by its height"},
      {2, 100, 65, 0xe03020, "the box over the cut picture"},
      {2, 100, 120, 0, "the picture inside its own clip"},
      {2, 240, 110, 0xedf0f5, "the ground where the picture is cut off"},
      {2, 205, 35, 0xedf0f5, "the ground just past the cut"},
      {2, 240, 75, 0x30a050, "the box over the part cut off"},
      {3, 100, 65, 0x2050e0, "the box recoloured over the picture"},
  };
  auto look = [&](int k, const Picture& shown) {
    for (const Point& p : points) {
      if (p.k != k) continue;
      SCOPED_TRACE(p.what);
      const uint8_t* px = shown.at(p.x, p.y);
      const int r = int(p.rgb >> 16 & 255), g = int(p.rgb >> 8 & 255), b = int(p.rgb & 255);
      const int off = std::max({std::abs(px[0] - r), std::abs(px[1] - g), std::abs(px[2] - b)});
      if (p.rgb != 0) {
        EXPECT_LE(off, 3) << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
      } else {
        EXPECT_GT(std::abs(px[0] - 0xed) + std::abs(px[1] - 0xf0) + std::abs(px[2] - 0xf5), 30)
            << "the ground shows";
      }
    }
  };
  const std::string said = check_scene("ulra_pixel_probe", "layer", "", 4, look);
  long long presented[4] = {-1, -1, -1, -1};
  int layer[4][4] = {};
  for (int k = 0; k < 4; ++k) {
    const std::string line = "presented " + std::to_string(k) + " ";
    const size_t at = said.find(line);
    if (at == std::string::npos) continue;
    std::sscanf(said.c_str() + at + line.size(), "%lld layer %d %d %d %d", &presented[k],
                &layer[k][0], &layer[k][1], &layer[k][2], &layer[k][3]);
  }
  // The layer owns the picture's pixels and no more: all of it resized, only the part its
  // clip keeps once cut (the window is at scale 1).
  const int within[4][4] = {
      {40, 30, 280, 180}, {40, 30, 280, 140}, {40, 30, 200, 140}, {40, 30, 200, 140}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("layer of state " + std::to_string(k));
    EXPECT_GE(layer[k][0], within[k][0]) << said;
    EXPECT_GE(layer[k][1], within[k][1]) << said;
    EXPECT_LE(layer[k][2], within[k][2]) << said;
    EXPECT_LE(layer[k][3], within[k][3]) << said;
    EXPECT_GT(layer[k][2] - layer[k][0], 100) << said;
  }
  // The first picture, then each resize or cut puts the picture again at its new size.
  EXPECT_GE(presented[0], 1) << said;
  EXPECT_GT(presented[2], presented[0]) << said;
  EXPECT_EQ(presented[3], presented[2]) << "the UI alone was put: " << said;
}

// The same picture where the server takes no more clients when its layer would connect: the
// layer puts nothing, so the window takes the stream back and draws the picture itself.
TEST(PixelWindow, APictureWhoseLayerCannotConnectIsDrawnByTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  const std::string said = check_scene("ulra_pixel_probe", "layer-refused", "", 4);
  for (int k = 0; k < 4; ++k) {
    const std::string line = "presented " + std::to_string(k) + " ";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(std::atoll(said.c_str() + at + line.size()), 0) << "a layer put: " << said;
  }
}

// The words of a view tree's scenes are drawn in each language.
class PixelViews : public ::testing::TestWithParam<const char*> {};

TEST_P(PixelViews, ARecolouredTreeShowsWhatItsStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_view_probe", "recolour", GetParam(), 3);
}

TEST_P(PixelViews, AScrolledBoxShowsWhatItsStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_view_probe", "scroll", GetParam(), 3);
}

TEST_P(PixelViews, NodesMovedIntoViewShowWhatTheirStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_view_probe", "into", GetParam(), 3);
}

// Pins are drawn by one node; the hovered one moving along a crowd redraws only what changed.
TEST(PixelWindow, PinsOfOneNodeHoveredAlongACrowdShowWhatTheirStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_view_probe", "pins", "zh", 8);
}

INSTANTIATE_TEST_SUITE_P(Languages, PixelViews, ::testing::Values("zh", "en"));

}  // namespace
