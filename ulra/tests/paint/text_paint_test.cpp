#include "paint/text_paint.h"

#include <gtest/gtest.h>

#include "paint/clip_stack.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

class TextPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.glyph_atlas_size.value = 1024;
    host->slots.fetch_glyph.fn = [this](int32_t key, std::span<double> out) {
      fetched.push_back(key & 0x3FFFFFF);
      const double v[7] = {0, 0, 4, 8, 0, -6, 0};
      for (size_t i = 0; i < out.size() && i < 7; ++i) out[i] = v[i];
    };
    glyph_atlas_reset();
    text_engine().device_scale = 1;
    // Three lines of two glyphs, 20 high, 10 apart.
    auto shaped = std::make_shared<ShapedText>();
    for (int32_t i = 0; i < 6; ++i) {
      shaped->starts.push_back(i);
      shaped->lengths.push_back(1);
      shaped->advances.push_back(10);
      shaped->glyph_keys.push_back(i + 1);
      shaped->first_chars.push_back('a' + i);
      t.xs.push_back(10.0 * (i % 2));
      t.line_of.push_back(i / 2);
    }
    t.shaped = shaped;
    t.line_height = 20;
    t.baseline = 14;
    t.line_widths = {20, 20, 20};
    clip_stack() = ClipStack{};
  }
  void TearDown() override {
    glyph_atlas_reset();
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
    set_host(nullptr);
  }
  std::shared_ptr<testing::TestHost> host;
  std::vector<int32_t> fetched;
  TextLayout t;
  InstanceArray window;
};

// Under a clip band that meets only the middle line the others are skipped before the atlas
// is asked for their glyphs.
TEST_F(TextPaint, LinesOutsideTheClipBandAskNothingOfTheAtlas) {
  push_clip(0, 25, 100, 35);
  EXPECT_EQ(push_text_layout(window, t, 0, 0, 0x000000FFu, 1, -1, nullptr, nullptr), 2);
  for (int32_t i = 0; i < window.count; ++i) EXPECT_EQ(window.at(i)[1], 20 + 14 - 6);
  EXPECT_EQ(fetched, (std::vector<int32_t>{3, 4}));
  // Touching the band counts as meeting it.
  pop_clip();
  push_clip(0, 40, 100, 60);
  window.reset();
  EXPECT_EQ(push_text_layout(window, t, 0, 0, 0x000000FFu, 1, -1, nullptr, nullptr), 4);
}

// The hook is asked once per glyph with its line: an answer of alpha 0.001 leaves the glyph
// out, scale 0.5 draws it at half size about its own centre, and the shift it gave is kept
// in the glyph's snap entry for the copies of the recording.
TEST_F(TextPaint, TheInstanceHookAnswersPerGlyphAndItsShiftIsKept) {
  push_clip_none();
  std::vector<int32_t> lines;
  paint_state().instance_hook = [&](const LookQuery& q) {
    lines.push_back(q.line);
    LookAnswer a;
    if (q.index == 0) a.alpha = 0.001;
    if (q.index == 1) a.scale = 0.5;
    if (q.index == 2) a.dy = 3;
    return a;
  };
  std::vector<SnapEntry> snaps;
  EXPECT_EQ(push_text_layout(window, t, 0, 0, 0x000000FFu, 1, -1, &snaps, nullptr), 5);
  EXPECT_EQ(lines, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
  const double* half = window.at(0);
  EXPECT_EQ(half[2], 2);
  EXPECT_EQ(half[3], 4);
  EXPECT_EQ(half[0], 10 + 1);      // a quarter of the width in
  EXPECT_EQ(half[1], 14 - 6 + 2);  // a quarter of the height down
  EXPECT_EQ(window.at(1)[1], 20 + 14 - 6 + 3);
  ASSERT_EQ(snaps.size(), 5u);
  EXPECT_EQ(snaps[1].y_correction, 3);
  EXPECT_EQ(snaps[0].x_correction, 1);
  // The push itself asks the hook nothing more.
  EXPECT_EQ(paint_state().hook_index, 6);
}

}  // namespace
}  // namespace ulra
