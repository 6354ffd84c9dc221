// The timeline's press and hover targets follow what it shows: a pin scrolled into view gets a
// region under its tip, one scrolled out loses it, and after a zoom the pointer finds the pin
// of the marker drawn under it. The whole window runs on the test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_parts.h"
#include "input/input_window.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/logs.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "runtime/app.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"
#include "window_input/hit_regions.h"
#include "zq/startup.h"

namespace rovel {
namespace {

constexpr double kW = 1440, kH = 900;
constexpr double kStart = 1.7e12;
// Buffer times of the markers, over two hours of 10 s segments.
constexpr double kMarks[] = {60000, 1200000, 2400000};

std::shared_ptr<ulra::testing::TestHost> host;

void frame() {
  host->clear_log();
  host->advance(16);
  host->run_frame(kW, kH, 1);
}

void frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

struct TimelineHits : ::testing::Test {
  static void SetUpTestSuite() {
    host = ulra::testing::install_test_host();
    ulra::install_window_parts();
    zq::zq_package_init();
    auto& segs = segment_list();
    segs.clear();
    for (int i = 0; i < 720; ++i)
      segs.push_back({u"/nonexistent/seg.mp4", kStart + i * 10000.0, 10000, 1e6, 30});
    auto& marks = marker_list();
    marks.clear();
    for (double m : kMarks) marks.push_back(kStart + m);
    set_fold_gaps(true);
    bump_buffer_version();
    ulra::run_app(u"Glintrove", {}, [](ulra::View root) {
      use_main_view(root);
      set_view_range(0, 600000);
      mount_player_picture(root);
      mount_timeline(root);
    });
    frames(20);
  }
  // The window is shared; each case starts from the ten minutes it was built with.
  void SetUp() override {
    set_view_range(0, 600000);
    frames(20);
  }

  static ulra::Rect strip_box() { return timeline_strip_view()->window_box(); }

  // The window x of a marker's tip as the strip draws it now.
  static double tip_x(double m) {
    ulra::View strip = *timeline_strip_view();
    return strip.window_box().x + band_x_of(strip, m, strip.window_box().width);
  }

  // The label of the pressable region at a point, when there is one.
  static std::optional<String> label_at(double x, double y) {
    ulra::WindowTree& w = ulra::window_tree();
    int32_t i = ulra::hit_pressable_at(w, x, y);
    if (i < 0) return std::nullopt;
    auto it = ulra::node_by_stable_id.find(w.hit_ids[static_cast<size_t>(i)]);
    if (it == ulra::node_by_stable_id.end()) return std::nullopt;
    ulra::Tree& t = *ulra::current_view_tree;
    if (!t.is_live(it->second)) return std::nullopt;
    const ulra::Node& n = t.node(it->second.slot);
    if (!n.cold_read().says) return std::nullopt;
    return n.cold_read().says->label;
  }

  // Whether the marker's pin has a region under its tip, a few pixels above the strip.
  static bool pin_region(double m) {
    std::optional<String> label = label_at(tip_x(m), strip_box().y - 10);
    return label && *label == clock_text(kStart + m, false);
  }
};

TEST_F(TimelineHits, APinScrolledIntoViewGetsItsRegionAndOneScrolledOutLosesIt) {
  struct Case {
    double offset;
    bool shown[3];  // kMarks in view
  } cases[] = {
      {0, {true, false, false}},
      {900000, {false, true, false}},   // 15 min on: the second in, the first out
      {2000000, {false, false, true}},  // past the stretch kept before
      {0, {true, false, false}},        // and back
  };
  for (const Case& c : cases) {
    double now = peek_view_range().offset_ms;
    // Scrolled the way the wheel scrolls, a step a frame.
    for (int i = 0; i < 10; ++i) {
      scroll_view_by((c.offset - now) / 10);
      frame();
    }
    frames(20);
    ASSERT_NEAR(peek_view_range().offset_ms, c.offset, 1) << c.offset;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(pin_region(kMarks[k]), c.shown[k]) << c.offset << " " << k;
  }
}

TEST_F(TimelineHits, AfterAZoomThePointerFindsThePinDrawnUnderIt) {
  // The marker in the middle, away from the buttons at the strip's ends.
  set_view_range(kMarks[1] - 300000, 600000);
  frames(20);
  for (double factor : {0.5, 0.25, 4.0, 8.0}) {
    zoom_at(factor, kMarks[1]);
    frames(30);  // the glide is over
    const double x = tip_x(kMarks[1]);
    ASSERT_GT(x, strip_box().x) << factor;
    host->pointer(1, x, strip_box().y - 10);
    frame();
    EXPECT_EQ(label_at(x, strip_box().y - 10),
              std::optional<String>(clock_text(kStart + kMarks[1], false)))
        << factor;
    // Beside the pin, past its press area, no pin takes the pointer.
    EXPECT_NE(label_at(x + 20, strip_box().y - 10),
              std::optional<String>(clock_text(kStart + kMarks[1], false)))
        << factor;
  }
}

// Among 10,000 markers, after zoom steps, a press on a pin seeks to the marker it is labelled with.
TEST_F(TimelineHits, AmongTenThousandMarkersAPressedPinSeeksToItsMarker) {
  auto& marks = marker_list();
  const std::vector<double> kept = marks;
  for (int i = 0; i < 10000; ++i) marks.push_back(kStart + 500 + i * 720.0);
  std::sort(marks.begin(), marks.end());
  bump_buffer_version();
  set_view_range(kMarks[1] - 300000, 600000);
  frames(20);
  int pressed = 0;
  for (double factor : {0.8, 0.8, 1.25, 2.0}) {
    zoom_at(factor, kMarks[1]);
    frames(30);
    for (double dx : {-200.0, 0.0, 170.0}) {
      const double x = strip_box().x + strip_box().width / 2 + dx, y = strip_box().y - 10;
      std::optional<String> label = label_at(x, y);
      ASSERT_TRUE(label) << factor << " " << dx;
      host->pointer(ulra::pointer_kind::move, x, y);
      frame();
      host->pointer(ulra::pointer_kind::press, x, y);
      frame();
      host->pointer(ulra::pointer_kind::release, x, y);
      frames(3);
      EXPECT_EQ(clock_text(kStart + playhead_ms(), false), *label) << factor << " " << dx;
      ++pressed;
    }
  }
  EXPECT_EQ(pressed, 12);
  marks = kept;
  bump_buffer_version();
  frames(5);
}

}  // namespace
}  // namespace rovel
