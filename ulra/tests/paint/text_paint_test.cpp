#include "paint/text_paint.h"

#include <gtest/gtest.h>

#include "paint/clip_stack.h"
#include "ui/text/glyph_atlas.h"
#include "ui/text/text_engine.h"
#include "ui/text/text_layout.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

// Three lines of two glyphs, 20 high: under a clip band that meets only the middle line the
// others are skipped before the atlas is asked for their glyphs.
TEST(TextPaint, LinesOutsideTheClipBandAskNothingOfTheAtlas) {
  auto host = testing::install_test_host();
  host->slots.glyph_atlas_size.value = 1024;
  std::vector<int32_t> fetched;
  host->slots.fetch_glyph.fn = [&](int32_t key, std::span<double> out) {
    fetched.push_back(key & 0x3FFFFFF);
    const double v[7] = {0, 0, 4, 8, 0, -6, 0};
    for (size_t i = 0; i < out.size() && i < 7; ++i) out[i] = v[i];
  };
  flush_glyphs();
  text_engine().device_scale = 1;
  auto shaped = std::make_shared<ShapedText>();
  TextLayout t;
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
  push_clip(0, 25, 100, 35);
  InstanceArray window;
  EXPECT_EQ(push_text_layout(window, t, 0, 0, 0x000000FFu, 1, -1, nullptr, nullptr), 2);
  for (int32_t i = 0; i < window.count; ++i) EXPECT_EQ(window.at(i)[1], 20 + 14 - 6);
  EXPECT_EQ(fetched, (std::vector<int32_t>{3, 4}));
  // Touching the band counts as meeting it.
  pop_clip();
  push_clip(0, 40, 100, 60);
  window.reset();
  EXPECT_EQ(push_text_layout(window, t, 0, 0, 0x000000FFu, 1, -1, nullptr, nullptr), 4);
  flush_glyphs();
  clip_stack() = ClipStack{};
  set_host(nullptr);
}

}  // namespace
}  // namespace ulra
