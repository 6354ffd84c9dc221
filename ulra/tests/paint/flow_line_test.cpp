/*
 * Paints single lines of a flow layout into an instance array and checks where glyphs and rules
 * land. A layout holds lines of items, and FlowLineNode names one line with its place on the page.
 * Glyph measures come from a test host that gives each glyph the same answer, so the expected
 * places follow from the advances of 10 alone. Host, atlas and clip stack are shared by the
 * process and are set up and cleared around each test.
 */
#include "paint/flow_line.h"

#include <gtest/gtest.h>

#include "paint/clip_stack.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

class FlowLine : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.glyph_atlas_size.value = 1024;
    host->slots.fetch_glyph.fn = [](int32_t, std::span<double> out) {
      const double v[7] = {0, 0, 4, 8, 0, -6, 0};
      // Bounded by the span as well, so a shorter one is never written past its end.
      for (size_t i = 0; i < out.size() && i < 7; ++i) out[i] = v[i];
    };
    glyph_atlas_reset();
    text_engine().device_scale = 1;
    clip_stack() = ClipStack{};
    push_clip_none();
  }
  void TearDown() override {
    // The atlas is reset while the host is still installed; the host goes last.
    glyph_atlas_reset();
    clip_stack() = ClipStack{};
    set_host(nullptr);
  }
  // One run over the whole text, every code unit 10 apart, every one with a glyph.
  static std::shared_ptr<FlowTextBlock> block(const String& text, double natural) {
    auto b = std::make_shared<FlowTextBlock>();
    b->text = text;
    for (size_t k = 0; k < text.size(); ++k) {
      // Ids start at 1, so no unit of the text gets glyph 0.
      b->glyphs.push_back(static_cast<int32_t>(k) + 1);
      b->x_offsets.push_back(10.0 * static_cast<double>(k));
    }
    b->run_starts = {0};
    b->run_ends = {static_cast<int32_t>(text.size())};
    b->run_widths = {natural};
    b->baseline = 12;
    return b;
  }
  std::vector<double> glyph_xs(const String& text, bool justify, double natural = 180) {
    auto flow = std::make_shared<FlowLayout>();
    flow->width = 220;
    flow->padding = 10;  // content width 200
    FlowItem run;
    // The run is 180 wide in a content width of 220 - 2 * 10 = 200, which leaves 20 to share out
    // when justified.
    run.block = block(text, natural);
    run.justify = justify;
    flow->lines = {{run}};
    window.reset();
    paint_flow_line(window, FlowLineNode{0, 0, flow, 0}, 1);
    std::vector<double> xs;
    // The padding is taken off again, so the first glyph reads 0.
    for (int32_t i = 0; i < window.count; ++i) xs.push_back(window.at(i)[0] - 10);
    return xs;
  }
  std::shared_ptr<testing::TestHost> host;
  InstanceArray window;
};

TEST_F(FlowLine, JustifiedRunsStretchAtTheirSpacesOrAtEveryUnitOfAWideScript) {
  // Four spaces share the 20 missing units: 5 more after each.
  const String latin = u"ab cd ef gh i";
  std::vector<double> xs = glyph_xs(latin, true);
  ASSERT_EQ(xs.size(), latin.size());
  double extra = 0;
  for (size_t k = 0; k < latin.size(); ++k) {
    EXPECT_DOUBLE_EQ(xs[k], 10.0 * k + extra) << k;
    // Added after the check, as a space keeps its own place and only what follows it moves.
    if (latin[k] == u' ') extra += 5;
  }
  // Trailing spaces and a line break neither draw nor take a share.
  xs = glyph_xs(u"ab cd ef gh i  \n", true);
  ASSERT_EQ(xs.size(), latin.size());
  // Sixteen units give thirteen glyphs. The last has all four shares of 5 before it, so the spaces
  // at the end took none.
  EXPECT_DOUBLE_EQ(xs.back(), 120 + 20);
  // One character of a wide script spreads the 20 units over all ten code units.
  const String wide = u"abcd\u4e2defghi";
  xs = glyph_xs(wide, true);
  ASSERT_EQ(xs.size(), 10u);
  // Each unit adds 20 / 10 = 2 behind it, so unit k moves by 2k, the Latin letters too.
  for (size_t k = 0; k < wide.size(); ++k) EXPECT_DOUBLE_EQ(xs[k], 10.0 * k + 2.0 * k) << k;
  // Unjustified runs keep their own places.
  xs = glyph_xs(latin, false);
  for (size_t k = 0; k < latin.size(); ++k) EXPECT_DOUBLE_EQ(xs[k], 10.0 * k) << k;
}

TEST_F(FlowLine, GlyphsSitOnTheLinesBaselineInTheTextColour) {
  auto flow = std::make_shared<FlowLayout>();
  flow->width = 100;
  flow->text_colour = 0x112233FFu;
  FlowItem run;
  run.block = block(u"a", 4);
  run.y = 30;
  // The empty first line makes index 1 the one painted, and the run's y comes from the item, not
  // from counting lines.
  flow->lines = {{}, {run}};
  paint_flow_line(window, FlowLineNode{5, 40, flow, 1}, 0.5);
  ASSERT_EQ(window.count, 1);
  const double* g = window.at(0);
  EXPECT_EQ(g[5], 1);
  // 40 for the node, 30 for the item and 12 for the baseline, less the 6 the glyph rises above it,
  // make 76.
  EXPECT_EQ(g[1], 40 + 30 + 12 - 6);  // line top, baseline, the glyph's top
  EXPECT_EQ(g[0], 5);
  EXPECT_EQ(g[11], 0.5);
  EXPECT_EQ(g[14], 4);
  // A line past the end paints nothing.
  paint_flow_line(window, FlowLineNode{0, 0, flow, 2}, 1);
  EXPECT_EQ(window.count, 1);
}

TEST_F(FlowLine, ARuleIsAThinBarOverTheMiddleFifthsOfTheContent) {
  auto flow = std::make_shared<FlowLayout>();
  flow->width = 300;
  flow->rule_colour = 0x445566FFu;
  FlowItem rule;
  rule.kind = FlowItem::Rule;
  rule.y = 7;
  flow->lines = {{rule}};
  paint_flow_line(window, FlowLineNode{0, 100, flow, 0}, 1);
  ASSERT_EQ(window.count, 1);
  const double* r = window.at(0);
  // With no padding set the content is 300 wide. The bar leaves 90 free on each side and covers
  // 120, two fifths of it.
  EXPECT_DOUBLE_EQ(r[0], 90);
  EXPECT_DOUBLE_EQ(r[0] + r[2], 210);
  // The node's 100 plus the item's 7; the bar is 1 high.
  EXPECT_EQ(r[1], 107);
  EXPECT_EQ(r[3], 1);
}

}  // namespace
}  // namespace ulra
