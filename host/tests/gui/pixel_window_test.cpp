// What a window shows after a change, read back from the X server, against the same state
// drawn whole into a window that drew nothing before. The renderer alone: a band of tiles moved
// by whole pixels while a tile goes and a line in it changes, and a picture whose pixels change
// under its instance followed by a box recoloured elsewhere. A view tree, in Chinese and in
// English: a recolour, a scroll and nodes moved into view. A pixel further apart than the
// tolerance fails the state, and both pictures and their difference are kept.
#include <cstdio>
#include <cstdlib>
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
void check_scene(const std::string& probe, const std::string& scene, const std::string& lang,
                 int states) {
  char tmpl[] = "/tmp/pixel-window-XXXXXX";
  const std::string out = ::mkdtemp(tmpl);
  const std::string said = run_probe(probe, scene, lang, out, -1);
  ASSERT_NE(said.find("done"), std::string::npos) << said;
  const std::string name = lang.empty() ? scene : scene + "-" + lang;
  bool alike = true;
  // State 0 is the first frame of both windows, drawn whole in each.
  for (int k = 1; k < states; ++k) {
    SCOPED_TRACE(name + " state " + std::to_string(k));
    const std::string fresh_said = run_probe(probe, scene, lang, out, k);
    ASSERT_NE(fresh_said.find("done"), std::string::npos) << fresh_said;
    Picture shown, fresh;
    const std::string stem = out + "/" + name + "-" + std::to_string(k);
    ASSERT_TRUE(pixel_readback::read_png(stem + ".png", shown));
    ASSERT_TRUE(pixel_readback::read_png(stem + "-fresh.png", fresh));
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
}

TEST(PixelWindow, ABandMovedByWholePixelsShowsWhatItsStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_probe", "band", "", 3);
}

TEST(PixelWindow, APictureDrawnAloneAndTheFrameAfterItShowWhatTheirStateDrawnWholeShows) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  check_scene("ulra_pixel_probe", "alone", "", 3);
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
