#include "paint/halo.h"

#include <gtest/gtest.h>

#include "paint/clip_stack.h"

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
    a.alloc = [this](int32_t, int32_t) {
      return std::optional<HaloCell>(HaloCell{10 * cells, 20, cells++, 0});
    };
    a.upload = [this](const HaloCell&, int32_t, int32_t, const std::vector<uint8_t>&) {
      ++uploads;
      return upload_ok;
    };
  }
  void TearDown() override {
    clip_stack() = ClipStack{};
    halo_atlas() = HaloAtlas{};
  }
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
  EXPECT_EQ(p[2], 24 + 12);
  EXPECT_EQ(p[14], 36);  // mask pixels at scale 1
  EXPECT_EQ(halo_state().built, 1);
  paint_words(300, 10);  // elsewhere: the same key
  EXPECT_EQ(halo_state().built, 1);
  EXPECT_EQ(uploads, 1);
  halo_atlas().scale = 2;
  paint_words(300, 10);
  EXPECT_EQ(halo_state().built, 2);
  EXPECT_EQ(uploads, 2);
}

TEST_F(Halo, MaskScaleAndCacheLimit) {
  EXPECT_EQ(halo_mask_scale(2, 2, 10, 10), 2);
  EXPECT_EQ(halo_mask_scale(4, 2, 10, 10), 1);
  EXPECT_EQ(halo_mask_scale(1, 1, 1000, 10), 0.5);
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
  EXPECT_EQ(halo_begin(window, 2, 0xFFFFFFFF), -1);
  upload_ok = true;
  halo_atlas_reset();
  ph = paint_words(0, 0);
  EXPECT_EQ(window.at(ph)[11], 1);
}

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
