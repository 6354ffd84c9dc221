// The scroll bars of the settings sheet, the consent sheet and the application filter card on
// the test host: each page's scroll area gets the overlay thumb, which is hidden at rest, comes
// in while the page scrolls or a mouse rests near its right edge, goes a hold time after the
// last of these, and never shows for a touch pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rovel/common/prefs.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/consent.h"
#include "rovel/model/logs.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/app_filter_panel.h"
#include "rovel/views/consent_sheet.h"
#include "rovel/views/settings_view.h"
#include "scroll/box_input.h"
#include "scroll/scroll_state.h"
#include "style/current_theme.h"
#include "text/text_engine.h"
#include "timeline/manual_clock.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/pointer_kind.h"
#include "window_host/node_recording.h"
#include "zq/startup.h"

namespace rovel {
namespace {

using testing::ManualClock;
using testing::set_buffer;

struct Page {
  const char* name;
  std::function<void(ulra::View)> mount;
  std::function<void()> open;
  double width, height;
  double corner;  // what a rounded clipping sheet's corner takes from the track's end
};

void close_pages() {
  settings_sheet_open().set(false);
  consent_open().set(0);
  consent_review().set(0);
  app_filter_open().set(false);
}

const Page kPages[] = {
    {"settings, shortcuts", open_settings_sheet,
     [] {
       settings_section().set(4);
       settings_sheet_open().set(true);
     },
     1440, 900, 12},
    // The notes fit in a tall window; a short one cuts them to the room left.
    {"consent", open_consent_sheet,
     [] {
       consent_review().set(1);
       consent_open().set(1);
     },
     1440, 500, 0},
    // The card is cut to a short window, so its list has more rows than room.
    {"application filter", app_filter_panel, [] { app_filter_open().set(true); }, 800, 240, 0},
};

struct PageBars : ::testing::TestWithParam<int> {
  ManualClock clock;
  std::shared_ptr<ulra::testing::TestHost> host;
  std::shared_ptr<ulra::Tree> tree;
  double at = 16;
  int32_t box = -1, thumb = -1;
  std::shared_ptr<ulra::ScrollState> state;

  void SetUp() override {
    host = ulra::testing::install_test_host();
    ulra::reset_text_engine();
    zq::zq_package_init();
    clock.install();
    language().set(u"en");
    app_reduced_motion().set(true);
    install_app_filter();
    // Ten applications, a minute each, in ten minutes of one recording.
    app_samples().clear();
    for (int i = 0; i < 10; ++i) {
      std::string n = "app" + std::to_string(i);
      app_samples().push_back({1e12 + i * 60000.0, String(n.begin(), n.end())});
    }
    set_buffer({{0, 600000}});
    app_filter_selection().set({});
    close_pages();
  }
  void TearDown() override {
    close_pages();
    tree.reset();
    ulra::pointer_is_mouse_override.reset();
    set_app_filter_source({});
    app_samples().clear();
    segment_list().clear();
    bump_buffer_version();
    clock.uninstall();
  }
  void frame(double t) {
    at = t;
    tree->advance_clock(t);
    tree->frame(t);
  }
  // Builds the page open and finds its one bar: the box, the box's state and the thumb.
  void build(const Page& page) {
    tree = std::make_shared<ulra::Tree>();
    ulra::install_words_measure(*tree);
    page.mount(tree->root_view());
    tree->set_size(page.width, page.height, 0);
    page.open();
    for (int i = 0; i < 4; ++i) frame(at + 16);
    ASSERT_EQ(tree->scroll_bars.size(), 1u) << page.name;
    const int32_t holder = tree->scroll_bars.begin()->first;
    box = tree->node(tree->node(holder).parent).parent;
    ASSERT_EQ(tree->node(holder).children.size(), 1u);
    thumb = tree->node(holder).children[0];
    state = ulra::scroll_box_hooks(*tree).states[box].lock();
    ASSERT_TRUE(state) << page.name;
  }
  double alpha() const { return tree->node(thumb).paint.alpha; }
  // The pointer at the window point, with the bar zones brought up to date as a pointer
  // pass does.
  void point(double x, double y) {
    tree->set_pointer(x, y);
    tree->update_edge_zone_signals();
  }
  // The box's right edge and its middle, in window coordinates.
  std::pair<double, double> edge_middle() const {
    double x = 0, y = 0;
    for (int32_t s = box; s >= 0; s = tree->node(s).parent) {
      x += tree->node(s).placed_x;
      y += tree->node(s).placed_y;
    }
    return {x + tree->node(box).placed_width, y + tree->node(box).placed_height / 2};
  }
};

TEST_P(PageBars, TheThumbComesWithScrollingAndWithAMouseNearTheEdgeThenFades) {
  const Page& page = kPages[GetParam()];
  SCOPED_TRACE(page.name);
  ulra::pointer_is_mouse_override = true;
  build(page);
  if (HasFatalFailure()) return;
  ASSERT_GT(state->max_offset_untracked(), 1);
  EXPECT_EQ(alpha(), 0) << "hidden at rest";
  // The page's colours: the theme's text colour at a quarter and a bit.
  const uint32_t ink = ulra::current_theme().fg;
  EXPECT_EQ(tree->node(thumb).paint.ground,
            std::optional<uint32_t>((ink & 0xffffff00u) |
                                    uint32_t(std::floor((ink & 0xffu) * 0.26 + 0.5))));
  // The thumb lies along the box's right edge, 2 px in, and inside the box.
  const double right = tree->node(box).placed_width;
  const ulra::Node& holder = tree->node(tree->node(thumb).parent);
  EXPECT_DOUBLE_EQ(holder.placed_x + 4 + 3, right - 2);
  EXPECT_LE(holder.placed_y + 4 + tree->node(thumb).placed_height, tree->node(box).placed_height);

  // A scroll step brings it in; it holds 900 ms after the step, then fades over 200 ms.
  const double step = at + 16;
  state->scroll_by(step, 40);
  frame(step);
  frame(step + 16);
  frame(step + 300);
  EXPECT_EQ(alpha(), 1);
  frame(step + 850);
  EXPECT_EQ(alpha(), 1);
  frame(step + 1000);
  EXPECT_GT(alpha(), 0);
  EXPECT_LT(alpha(), 1);
  frame(step + 1200);
  EXPECT_EQ(alpha(), 0);

  // A mouse within the zone along the right edge holds it for as long as it stays.
  auto [x, y] = edge_middle();
  const double near = at + 16;
  point(x - 5, y);
  frame(near);
  frame(near + 300);
  EXPECT_EQ(alpha(), 1);
  frame(near + 3000);
  EXPECT_EQ(alpha(), 1);
  point(x - 60, y);  // out of the 12 px zone
  const double left = near + 3016;
  frame(left);
  frame(left + 800);
  EXPECT_EQ(alpha(), 1);
  frame(left + 1200);
  EXPECT_EQ(alpha(), 0);

  // At the end the thumb stops the margin short of the box's end, and short of the sheet's
  // rounded corner where the box reaches it: its laid length and its travel agree.
  const double end = at + 16;
  state->scroll_by(end, 1e6);
  frame(end);
  frame(end + 300);
  EXPECT_EQ(alpha(), 1);
  EXPECT_DOUBLE_EQ(state->untracked_offset(at), state->max_offset_untracked());
  const ulra::Node& moved = tree->node(tree->node(thumb).parent);
  EXPECT_NEAR(moved.placed_y + 4 + tree->node(thumb).placed_height,
              tree->node(box).placed_height - page.corner - 2, 0.01);
}

TEST_P(PageBars, ATouchPointerNeverShowsTheThumb) {
  const Page& page = kPages[GetParam()];
  SCOPED_TRACE(page.name);
  ulra::pointer_is_mouse_override = false;
  build(page);
  if (HasFatalFailure()) return;
  ASSERT_GT(state->max_offset_untracked(), 1);
  const double step = at + 16;
  state->scroll_by(step, 40);
  for (double t : {step, step + 16, step + 300, step + 600}) {
    frame(t);
    EXPECT_EQ(alpha(), 0) << t;
  }
}

std::string page_name(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Settings", "Consent", "AppFilter"};
  return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(Pages, PageBars, ::testing::Range(0, 3), page_name);

}  // namespace
}  // namespace rovel
