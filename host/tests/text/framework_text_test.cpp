// The framework's text code measuring through the real engine behind the Host interface.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/text/text_only_host.h"
#include "hostapi/facades.h"
#include "hostapi/host.h"
#include "text/text_engine.h"

namespace {

using ulra::String;

// Measures text through the framework's free functions and compares the results with what the same
// host answers directly. SetUp installs a fresh text-only host before clearing kept answers and
// the text engine, so no test starts from what another host answered. TearDown resets the engine
// again and puts a plain Host in place, since the host setting is global and outlives the fixture.
class FrameworkText : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_shared<ulra::os::TextOnlyHost>();
    ulra::set_host(host_);
    ulra::host_forget_kept_answers();
    ulra::reset_text_engine();
  }
  void TearDown() override {
    ulra::reset_text_engine();
    ulra::set_host(std::make_shared<ulra::Host>());
  }
  double host_width(const String& s, double size) {
    // Four doubles per cluster, with room for 64 clusters; the advance is the third of each four,
    // hence the + 2 below.
    std::vector<double> out(4 * 64);
    int n = host_->text().shape_text(s, size, 400, 0, out);
    double w = 0;
    for (int i = 0; i < n; ++i) w += out[size_t(i) * 4 + 2];
    return w;
  }
  std::shared_ptr<ulra::os::TextOnlyHost> host_;
};

TEST_F(FrameworkText, MeasuresLabelsWithTheHostsAdvances) {
  for (const char16_t* label : {u"Settings", u"Copy current frame", u"\u8bbe\u7f6e"}) {
    SCOPED_TRACE(std::u16string(label).size());
    double framework = ulra::text_width(label, 14, 400, 0);
    EXPECT_NEAR(framework, host_width(label, 14), 1e-9);
    EXPECT_GT(framework, 0);
  }
  // Two ideographs, each one em wide: 2 * 14 = 28.
  EXPECT_NEAR(ulra::text_width(u"\u8bbe\u7f6e", 14, 400, 0), 28, 1e-9);
  // The engine's fonts leave no room between 国 and a, so the framework spaces them itself.
  EXPECT_EQ(ulra::host().autospace_mode(), 0);
  EXPECT_GT(ulra::text_width(u"\u56fda", 14, 400, 0), host_width(u"\u56fda", 14));
}

TEST_F(FrameworkText, KeepsTheHostsMetricsAndRunIds) {
  ulra::FontMetrics m = ulra::font_metrics(16, 400, 0);
  double direct[6];
  host_->text().font_metrics(16, 400, 0, direct);
  EXPECT_EQ(m.ascent, direct[0]);
  EXPECT_EQ(m.descent, direct[1]);
  // The line height is a whole number: 16 * 1.42 = 22.72, which rounds to 23.
  EXPECT_EQ(m.natural_line_height, 23);
  EXPECT_EQ(m.cjk_ascent, direct[3]);
  EXPECT_EQ(m.cjk_descent, direct[4]);
  EXPECT_FALSE(m.snap);
  EXPECT_FALSE(ulra::host().font_metrics_flag());

  ulra::ShapedTextPtr shaped = ulra::shape_text(u"ab c", 16, 400, 0, 0);
  ASSERT_EQ(shaped->size(), 4u);
  EXPECT_EQ(shaped->glyph_keys[0], host_->text().glyph_run_id(u"a", 16, 400, 0));
  // Index 2 is the space, which takes up an advance but has no glyphs to draw.
  EXPECT_EQ(shaped->glyph_keys[2], ulra::kGlyphNone);
}

}  // namespace
