/*
 * Checks how the halo behind a run of words is reserved, built as a mask, cached and uploaded, and
 * how it comes back when the atlas loses it. A paint calls halo_begin, pushes its glyph instances
 * and names them through halo_note, and then halo_end fills in the reserved placeholder. The
 * fixture replaces the atlas with callbacks that hand out cells and count uploads, while one test
 * runs the text engine's own atlas against a test host. Halo state, clip stack and atlas outlive a
 * test, so the tests that paint reset them first.
 */
#include "paint/halo.h"

#include <array>
#include <span>

#include <gtest/gtest.h>

#include "paint/clip_stack.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

class Halo : public ::testing::Test {
 protected:
  void SetUp() override {
    halo_state() = HaloState{};
    clip_stack() = ClipStack{};
    push_clip_none();
    window.reset();
    HaloAtlas& a = halo_atlas();
    a = HaloAtlas{};
    a.scale = 1;
    a.pixels = [](int32_t, int32_t w, int32_t h) {
      return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(w * h * 4, 255));
    };
    a.fits = [](int32_t w, int32_t h) { return w <= 512 && h <= 512; };
    // Cells get x 0, 10, 20 and so on, so a test can tell from an instance's texture x which
    // allocation it points at.
    a.alloc = [this](int32_t, int32_t, int32_t) {
      return std::optional<HaloCell>(HaloCell{10 * cells, 20, cells++, 0});
    };
    a.upload = [this](const HaloCell&, int32_t, int32_t, const std::vector<uint8_t>&) {
      ++uploads;
      return upload_ok;
    };
  }
  void TearDown() override {
    clip_stack() = ClipStack{};
    // The fixture's callbacks capture this, so they must be replaced before the fixture is
    // destroyed.
    halo_atlas() = engine_halo_atlas();
  }
  // Paints three 8 x 12 glyphs side by side, a 24 x 12 run with keys 40 to 42. The halo is begun
  // before the glyphs are pushed, so its instance comes earlier in the array and lies behind them.
  int32_t paint_words(double x, double y) {
    int32_t ph = halo_begin(window, 2, 0xFFCC00FF);
    for (int i = 0; i < 3; ++i) {
      push_inst(window, x + 8 * i, y, 8, 12, 0, 1, 0, 0, 0x000000FF, 1, 0, 0, 8, 12);
      halo_note(window.count - 1, 40 + i);
    }
    halo_end(window, ph, 2);
    return ph;
  }
  InstanceArray window;
  int cells = 0, uploads = 0;
  bool upload_ok = true;
};

TEST_F(Halo, NothingForNoRadiusOrNoAlpha) {
  EXPECT_EQ(halo_begin(window, 0, 0xFFFFFFFF), -1);
  EXPECT_EQ(halo_begin(window, 2, 0xFFFFFF00), -1);
  EXPECT_EQ(window.count, 0);
}

// With no glyph noted there is no box to cover, so the reserved instance stays in the array with
// zero alpha and width.
TEST_F(Halo, PlaceholderStaysInvisibleWithoutGlyphs) {
  int32_t ph = halo_begin(window, 2, 0xFFFFFFFF);
  halo_end(window, ph, 2);
  EXPECT_EQ(window.at(ph)[11], 0);
  EXPECT_EQ(window.at(ph)[2], 0);
}

TEST_F(Halo, MaskBuiltOnceAndPlacedBehindTheWords) {
  int32_t ph = paint_words(100, 50);
  const double* p = window.at(ph);
  EXPECT_EQ(p[5], 1);
  EXPECT_EQ(p[11], 1);
  EXPECT_EQ(p[0], 100 - 6);  // grown by 3 r
  EXPECT_EQ(p[1], 50 - 6);
  // With radius 2 the margin is 6 on both sides, so the 24 wide run becomes 36.
  EXPECT_EQ(p[2], 24 + 12);
  EXPECT_EQ(p[14], 36);  // mask pixels at scale 1
  EXPECT_EQ(halo_state().built, 1);
  paint_words(300, 10);  // elsewhere: the same key
  EXPECT_EQ(halo_state().built, 1);
  EXPECT_EQ(uploads, 1);
  // The atlas scale is part of the mask's key, so the same words at the same place need a second
  // mask.
  halo_atlas().scale = 2;
  paint_words(300, 10);
  EXPECT_EQ(halo_state().built, 2);
  EXPECT_EQ(uploads, 2);
}

TEST_F(Halo, MaskScaleAndCacheLimit) {
  EXPECT_EQ(halo_mask_scale(2, 2, 10, 10), 2);
  EXPECT_EQ(halo_mask_scale(4, 2, 10, 10), 1);
  // At scale 1 a width of 1000 exceeds the fixture's limit of 512; halving the scale brings it
  // under.
  EXPECT_EQ(halo_mask_scale(1, 1, 1000, 10), 0.5);
  // Each radius differs slightly and so makes its own mask; the 257th pushes out the first, whose
  // key is -2.
  for (int i = 0; i < 257; ++i) {
    int32_t ph = halo_begin(window, 1 + i * 0.001, 0xFFFFFFFF);
    push_inst(window, 0, 0, 8, 8, 0, 1, 0, 0, 0xFFFFFFFF, 1, 0, 0, 4, 4);
    halo_note(window.count - 1, 1);
    halo_end(window, ph, 1 + i * 0.001);
  }
  EXPECT_EQ(halo_state().masks.size(), 256u);
  EXPECT_FALSE(halo_state().masks.count(-2));
}

TEST_F(Halo, FailedUploadDisablesUntilTheAtlasResets) {
  upload_ok = false;
  int32_t ph = paint_words(0, 0);
  EXPECT_EQ(window.at(ph)[11], 0);
  EXPECT_TRUE(halo_state().disabled);
  // Once disabled, a radius and colour that would normally draw are turned down at the start, so
  // no further upload is tried.
  EXPECT_EQ(halo_begin(window, 2, 0xFFFFFFFF), -1);
  upload_ok = true;
  halo_atlas_reset();
  ph = paint_words(0, 0);
  EXPECT_EQ(window.at(ph)[11], 1);
}

TEST_F(Halo, ACellTheAtlasNoLongerHoldsIsUploadedAgainFromTheKeptMask) {
  bool held = true;
  halo_atlas().holds = [&](int32_t, const HaloCell&) { return held; };
  paint_words(0, 0);
  paint_words(0, 0);
  EXPECT_EQ(uploads, 1);
  // The mask's pixels are kept apart from its cell, so losing the cell costs one upload and no
  // second build.
  held = false;
  int32_t ph = paint_words(0, 0);
  EXPECT_EQ(uploads, 2);
  EXPECT_EQ(halo_state().built, 1);
  EXPECT_EQ(window.at(ph)[12], 10);  // the new cell
}

// The text engine's atlas: glyph pixels come from the host, the mask goes into the mono
// atlas beside the glyphs and is uploaded again once the atlas lets its cell go.
TEST(HaloEngineAtlas, ReadsGlyphPixelsAndUploadsTheMaskIntoTheMonoAtlas) {
  auto host = testing::install_test_host();
  host->slots.glyph_atlas_size.value = 1024;
  std::vector<int32_t> copied;
  host->slots.copy_glyph_pixels.fn = [&](int32_t key, std::span<uint8_t> into) {
    copied.push_back(key);
    std::fill(into.begin(), into.end(), uint8_t{200});
    return true;
  };
  std::vector<std::array<int32_t, 4>> uploads;
  host->slots.upload_atlas_rect.fn = [&](int32_t x, int32_t y, int32_t w, int32_t h,
                                         const Bytes& px) {
    EXPECT_EQ(px.size(), size_t(w) * size_t(h) * 4);
    uploads.push_back({x, y, w, h});
    return true;
  };
  // The host's atlas size is set before this reset, and the engine's atlas is chosen before the
  // first paint.
  glyph_atlas_reset();
  text_engine().device_scale = 1;
  halo_state() = HaloState{};
  halo_atlas() = engine_halo_atlas();
  clip_stack() = ClipStack{};
  push_clip_none();
  InstanceArray window;
  auto paint = [&] {
    int32_t ph = halo_begin(window, 2, 0xFFCC00FF);
    push_inst(window, 10, 10, 8, 12, 0, 1, 0, 0, 0x000000FF, 1, 0, 0, 8, 12);
    halo_note(window.count - 1, 7);
    halo_end(window, ph, 2);
    return ph;
  };
  int32_t ph = paint();
  EXPECT_EQ(copied, std::vector<int32_t>{7});
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(window.at(ph)[11], 1);
  EXPECT_EQ(window.at(ph)[12], uploads[0][0]);
  EXPECT_EQ(window.at(ph)[14], uploads[0][2]);
  paint();
  EXPECT_EQ(uploads.size(), 1u);
  // -2 is the key under which the first mask sits in the glyph atlas, after the halo state was
  // reset above.
  forget_glyph(-2);  // the atlas evicts the mask's cell
  paint();
  EXPECT_EQ(uploads.size(), 2u);
  EXPECT_EQ(halo_state().built, 1);
  EXPECT_FALSE(halo_state().disabled);
  glyph_atlas_reset();
  halo_state() = HaloState{};
  clip_stack() = ClipStack{};
  set_host(nullptr);
}

// The single lit pixel sits 20 cells from every edge, far enough for a blur of radius 2 to lose
// next to nothing over the border.
TEST(HaloBlur, KeepsTheSumAwayFromTheEdges) {
  std::vector<double> v(41 * 41, 0.0);
  v[20 * 41 + 20] = 1;
  halo_blur(v, 41, 41, 2);
  double sum = 0;
  for (double x : v) sum += x;
  EXPECT_NEAR(sum, 1, 1e-9);
  EXPECT_LT(v[20 * 41 + 20], 0.1);
  EXPECT_GT(v[20 * 41 + 22], 0);
  EXPECT_EQ(halo_number(2), "2");
  EXPECT_EQ(halo_number(0.1), "0.1");
}

}  // namespace
}  // namespace ulra
