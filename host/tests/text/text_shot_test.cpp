// Text shots: the target's size, where text lands, the PNG files and the picture itself.
#include <gtest/gtest.h>
#include <hb.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/text/png_writer.h"
#include "host/text/text_host.h"

namespace {

using ulra::Bytes;
using ulra::String;
using ulra::os::TextHost;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Read with libpng, so the writer is checked by another reader.
Picture read_png(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGBA;
  p.width = int(image.width);
  p.height = int(image.height);
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) p = Picture{};
  return p;
}

class TextShot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("text-shot-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("ULRA_SHOT_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ULRA_SHOT_DIR");
    if (!getenv("KEEP_TEXT_SHOTS")) std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const {
    return (dir_ / (std::string(name) + ".png")).string();
  }
  std::filesystem::path dir_;
};

TEST_F(TextShot, TargetSizeRoundsScaledLogicalSize) {
  TextHost t;
  t.set_shot_target(100.4, 20.6, 1.5, 0x336699);
  ASSERT_TRUE(t.save_text_shot(u"size"));
  Picture p = read_png(path("size"));
  EXPECT_EQ(p.width, 151);
  EXPECT_EQ(p.height, 31);
  const uint8_t* px = p.at(75, 15);
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x66);
  EXPECT_EQ(px[2], 0x99);
  EXPECT_EQ(px[3], 255);
}

TEST_F(TextShot, OneSavePerTargetAndNamesStayInTheFolder) {
  TextHost t;
  std::vector<double> out(5, -1);
  t.lay_out_text_shot(u"a", 16, 400, 0, 0, 20, 0, out);
  for (double v : out) EXPECT_EQ(v, 0);  // no target
  EXPECT_FALSE(t.save_text_shot(u"none"));
  t.set_shot_target(10, 10, 1, 0xFFFFFF);
  EXPECT_TRUE(t.save_text_shot(u"once"));
  EXPECT_FALSE(t.save_text_shot(u"once"));
  for (const char16_t* bad : {u"../escape", u"a/b", u"..", u""}) {
    t.set_shot_target(10, 10, 1, 0xFFFFFF);
    EXPECT_FALSE(t.save_text_shot(bad));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escape.png"));
  // Without a shot folder the current folder takes it.
  unsetenv("ULRA_SHOT_DIR");
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  t.set_shot_target(10, 10, 1, 0xFFFFFF);
  EXPECT_TRUE(t.save_text_shot(u"a1"));
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a1.png"));
}

TEST_F(TextShot, TextSitsOnItsBaseline) {
  TextHost t;
  t.set_subpixel(0);
  t.set_shot_target(60, 40, 1, 0xFFFFFF);
  std::vector<double> out(5, -1);
  t.lay_out_text_shot(u"HH", 20, 400, 0, 10, 30, 0x000000, out);
  double m[6];
  t.font_metrics(20, 400, 0, m);
  std::vector<double> shaped(8);
  ASSERT_EQ(t.shape_text(u"HH", 20, 400, 0, shaped), 2);
  EXPECT_NEAR(out[0], shaped[2] + shaped[6], 1e-9);
  ASSERT_TRUE(t.save_text_shot(u"baseline"));
  Picture p = read_png(path("baseline"));
  int top = -1, bottom = -1, left = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y)[0] < 128) {
        if (top < 0) top = y;
        bottom = y;
        if (left < 0 || x < left) left = x;
      }
  EXPECT_EQ(bottom, 29);                   // H stands on y = 30
  EXPECT_NEAR(top, 30 - 0.714 * 20, 1.0);  // and is as tall as its cap height
  // Its left stem starts one side bearing after the pen: the edge, read to a fraction of a pixel
  // from the coverage of the row through the stem, against the font's own glyph box.
  hb_blob_t* blob = hb_blob_create_from_file("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_codepoint_t glyph = 0;
  hb_glyph_extents_t ext{};
  ASSERT_TRUE(hb_font_get_nominal_glyph(font, 'H', &glyph));
  ASSERT_TRUE(hb_font_get_glyph_extents(font, glyph, &ext));
  double bearing = ext.x_bearing * 20.0 / hb_face_get_upem(face);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  const int row = 24;
  double covered = 0;
  int first_full = -1;
  for (int x = 0; x < p.width && first_full < 0; ++x) {
    double c = (255 - p.at(x, row)[0]) / 255.0;
    if (c > 0.9) {
      first_full = x;
    } else {
      covered += c;
    }
  }
  ASSERT_GE(first_full, 0);
  EXPECT_NEAR(first_full - covered, 10 + bearing, 0.15);
  EXPECT_GE(left, 10);
}

// Italic asked of a face without an italic is slanted: the stem of l leans right by a fifth of
// its height; a face with its own italic is drawn as it is.
TEST_F(TextShot, ItalicWithoutAnItalicFaceIsSlanted) {
  auto lean = [&](int32_t font, const char* name) {
    TextHost t;
    t.set_subpixel(0);
    t.set_shot_target(40, 40, 1, 0xFFFFFF);
    std::vector<double> out(5);
    t.lay_out_text_shot(u"l", 30, 400, font, 10, 34, 0, out);
    EXPECT_TRUE(t.save_text_shot(String(name, name + std::strlen(name))));
    Picture p = read_png(path(name));
    auto centre = [&](int y) {
      double sum = 0, weight = 0;
      for (int x = 0; x < p.width; ++x) {
        double c = (255 - p.at(x, y)[0]) / 255.0;
        sum += c * x, weight += c;
      }
      return weight > 0 ? sum / weight : -1.0;
    };
    return centre(14) - centre(32);  // 18 rows apart
  };
  // The same face, upright and slanted (its l has a foot, so even upright it is not straight).
  double upright = lean(0x4, "upright"), slanted = lean(0x5, "slanted");
  EXPECT_NEAR(slanted - upright, 18 * 0.2, 0.4);
}

// A space between right-to-left and left-to-right text stays between them.
TEST_F(TextShot, ASpaceAfterRightToLeftTextStaysBetween) {
  TextHost t;
  t.set_subpixel(0);
  t.set_shot_target(120, 30, 1, 0xFFFFFF);
  std::vector<double> out(5);
  t.lay_out_text_shot(u"\u0645\u0631\u062D\u0628\u0627     H", 16, 400, 0, 4, 22, 0, out);
  ASSERT_TRUE(t.save_text_shot(u"rtl"));
  Picture p = read_png(path("rtl"));
  std::vector<bool> inked(size_t(p.width), false);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y)[0] < 160) inked[size_t(x)] = true;
  // The widest blank gap between inked columns: the five spaces.
  int gap = 0, run = 0;
  bool seen = false;
  for (int x = 0; x < p.width; ++x) {
    if (inked[size_t(x)]) {
      if (seen) gap = std::max(gap, run);
      seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  std::vector<double> space(4);
  t.shape_text(u" ", 16, 400, 0, space);
  EXPECT_GT(gap, 4 * space[2]);
}

// A picture of mixed text, drawn again from the glyphs the atlas would get, must match the
// shot within a tolerance: every pixel within 64 levels and the mean within 1 level (glyphs in
// the atlas sit on quarter-pixel variants, the shot on exact positions).
TEST_F(TextShot, MatchesTheSameTextBuiltFromAtlasGlyphs) {
  const String text = u"Glintrove 录屏 \U0001F600 12:30";
  const double size = 24, scale = 2, x0 = 8, base = 34;
  TextHost t;
  t.set_shot_target(420, 92, scale, 0xFFFFFF);
  std::vector<double> out(5);
  t.lay_out_text_shot(text, size, 400, 0, x0, base, 0x202020, out);
  // A second line with right-to-left text, joined in the shot; not in the comparison below.
  t.lay_out_text_shot(u"\u0645\u0631\u062D\u0628\u0627 Hello \u56FD\u5BB6 \U0001F44D\U0001F3FD",
                      size, 700, 0, x0, base + 42, 0x1050A0, out);
  ASSERT_TRUE(t.save_text_shot(u"mixed"));
  Picture shot = read_png(path("mixed"));
  ASSERT_EQ(shot.width, 840);

  Picture ref;
  ref.width = shot.width, ref.height = shot.height;
  ref.rgba.assign(shot.rgba.size(), 255);
  t.set_glyph_scale(scale);
  std::vector<double> clusters(4 * 64);
  int n = t.shape_text(text, size, 400, 0, clusters);
  double pen = x0;
  for (int i = 0; i < n; ++i) {
    int id = int(clusters[i * 4 + 3]);
    if (id >= 0) {
      // The variant nearest the pen's fraction of a device pixel, as the framework picks it.
      double px = pen * scale, whole = std::floor(px), frac = px - whole;
      int v = 0;
      double best = 9;
      const double offsets[4] = {0, 0.25, -0.5, -0.25};
      for (int k = 0; k < 4; ++k) {
        double d = std::fabs(std::fmod(frac - offsets[k] + 1.0, 1.0));
        d = std::min(d, 1.0 - d);
        if (d < best) best = d, v = k;
      }
      double rest = px - offsets[v];
      int key = id | (v << 26);
      std::vector<double> g(7);
      t.fetch_glyph(key, g);
      int w = int(std::lround(g[2] * scale)), h = int(std::lround(g[3] * scale));
      Bytes pixels(size_t(w) * h * 4);
      if (w > 0 && t.copy_glyph_pixels(key, pixels)) {
        int gx = int(std::lround(rest + g[4] * scale)),
            gy = int(std::lround(base * scale + g[5] * scale));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            int tx = gx + x, ty = gy + y;
            if (tx < 0 || ty < 0 || tx >= ref.width || ty >= ref.height) continue;
            const uint8_t* s = &pixels[(size_t(y) * w + x) * 4];
            uint8_t* d = &ref.rgba[(size_t(ty) * ref.width + tx) * 4];
            for (int ch = 0; ch < 3; ++ch) {
              if (g[6] > 0.5) {
                d[ch] = uint8_t(std::min(255.0, s[ch] + d[ch] * (1 - s[3] / 255.0) + 0.5));
              } else {
                double a = s[ch] / 255.0;
                d[ch] = uint8_t(d[ch] * (1 - a) + 0x20 * a + 0.5);
              }
            }
          }
      }
    }
    pen += clusters[i * 4 + 2];
  }
  // Only the first line: rows above the second line's ascent.
  const size_t compared = size_t(ref.width) * 96 * 4;
  if (getenv("KEEP_TEXT_SHOTS"))
    ulra::os::write_png_rgba((dir_ / "mixed-reference.png").string(), ref.width, ref.height,
                             ref.rgba.data(), size_t(ref.width) * 4);
  int worst = 0;
  double total = 0;
  for (size_t i = 0; i < compared; i += 4)
    for (int ch = 0; ch < 3; ++ch) {
      int d = std::abs(int(shot.rgba[i + ch]) - int(ref.rgba[i + ch]));
      worst = std::max(worst, d);
      total += d;
    }
  double mean = total / double(compared / 4 * 3);
  std::printf("shot against atlas glyphs: worst %d, mean %.3f levels\n", worst, mean);
  EXPECT_LE(worst, 64);
  EXPECT_LT(mean, 1.0);
  // The shot holds ink at all: dark text and the emoji's colour.
  int dark = 0, yellow = 0;
  for (size_t i = 0; i < shot.rgba.size(); i += 4) {
    if (shot.rgba[i] < 80 && shot.rgba[i + 1] < 80) ++dark;
    if (shot.rgba[i] > 200 && shot.rgba[i + 1] > 150 && shot.rgba[i + 2] < 90) ++yellow;
  }
  EXPECT_GT(dark, 1500);
  EXPECT_GT(yellow, 300);
}

}  // namespace
