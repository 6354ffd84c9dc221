// A text selection dragged past the edge of a view-tree scroll box scrolls the box: the speed
// from the pointer's distance past the visible edge, the boxes taken from around the node the
// drag began on, and the stop when the drag ends or the box goes.
#include "input/drag_autoscroll.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "../host_input/support.h"
#include "../view/input_support.h"
#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "scroll/scroll_box.h"
#include "view/binding.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// A tree 400 by 600 holding a clipping holder at (0, 100), 200 by `holder_h`, with a scroll
// box 200 by 400 at its top: the box shows [100, 500) down and [0, 200) across, cut to the
// holder's height.
struct DragAutoscroll : test::HostInputFixture {
  Tree* tree{nullptr};
  std::shared_ptr<ScrollState> state = ScrollState::make(false, false, 0);
  View holder, area, row;
  explicit DragAutoscroll(double holder_h = 400) {
    current_selection = std::make_shared<SelectionWindow>();
    install_window_parts();
    install_input_parts();
    make_view_tree([](View) {});
    tree = current_view_tree.get();
    holder = test::box(tree->root_view(), 0, 100, 200, holder_h);
    tree->node(holder.slot).paint.clips = true;
    area = test::box(holder, 0, 0, 200, 400);
    scroll_area(area, state, ContentBuilder([this](View content) {
                  for (int32_t i = 0; i < 40; ++i) {
                    View r = content.child(nullptr);
                    set_height(r, std::optional<double>(40.0));
                    if (i == 3) row = r;
                  }
                }));
    frame(0);
  }
  ~DragAutoscroll() override {
    // The window host keeps the main window's tree too; it must not outlive the test.
    main_view_tree.reset();
  }
  void frame(double at) {
    host->clock_ms = at;
    tree->set_size(400, 600, at);
    tree->advance_clock(at);
    tree->frame(at);
  }
  std::optional<double> glide_rate() const {
    std::optional<Glide> g = state->glide.untracked();
    if (!g) return std::nullopt;
    return g->rate;
  }
};

TEST_F(DragAutoscroll, TheSpeedGrowsWithTheDistancePastTheVisibleEdge) {
  struct Case {
    bool vertical;
    double p;
    bool active;
    double speed;
  } cases[] = {
      {true, 90, true, -0.4}, {true, 505, true, 0.3},   {true, 300, true, 0},
      {true, 100, true, 0},   {true, 500, true, 0},     {true, 90, false, 0},
      {true, 505, false, 0},  {false, -10, true, -0.4}, {false, 215, true, 0.5},
      {false, 100, true, 0},
  };
  for (const Case& c : cases) {
    std::optional<double> s = drag_autoscroll_speed(*state, c.vertical, c.p, c.active);
    ASSERT_TRUE(s) << c.p;
    EXPECT_NEAR(*s, c.speed, 1e-12) << c.vertical << " " << c.p << " " << c.active;
  }
  // A box without a view, or whose view went, has no speed at all.
  auto loose = ScrollState::make(false, false, 0);
  EXPECT_FALSE(drag_autoscroll_speed(*loose, true, 90, true));
  // Nor does a box kept out of hit testing and placing, though it still has its rectangle.
  tree->node(area.slot).not_shown = true;
  EXPECT_FALSE(drag_autoscroll_speed(*state, true, 90, true));
  tree->node(area.slot).not_shown = false;
  EXPECT_TRUE(drag_autoscroll_speed(*state, true, 90, true));
  area.remove();
  frame(16);
  EXPECT_FALSE(drag_autoscroll_speed(*state, true, 90, true));
}

struct ClippedDragAutoscroll : DragAutoscroll {
  ClippedDragAutoscroll() : DragAutoscroll(200) {}
};

// The holder cuts the box to [100, 300): the edge the pointer passes is the cut one.
TEST_F(ClippedDragAutoscroll, AnAncestorsClipMovesTheEdge) {
  EXPECT_NEAR(*drag_autoscroll_speed(*state, true, 305, true), 0.3, 1e-12);
  EXPECT_NEAR(*drag_autoscroll_speed(*state, true, 250, true), 0, 1e-12);
}

TEST_F(DragAutoscroll, ADragFromWordsInTheBoxScrollsItUntilTheDragEnds) {
  SelectionWordsBox words;
  words.view_node = row.id();
  note_drag_scrollers(words);
  ASSERT_TRUE(selection_window().drag_scrollers);
  EXPECT_EQ(selection_window().drag_scrollers->vertical, state->id);
  EXPECT_EQ(selection_window().drag_scrollers->horizontal, 0);

  // Held 100 px below the box: (100 + 10) x 0.02 px per ms toward the end.
  w().pointer_x = 50;
  w().pointer_y = 600;
  drag_autoscroll_step(true);
  EXPECT_NEAR(*glide_rate(), 2.2, 1e-12);
  EXPECT_NEAR(selection_window().drag_scrollers->vertical_speed, 2.2, 1e-12);
  frame(100);
  const double moved = state->offset_at(100);
  EXPECT_GT(moved, 0);
  // The same speed again leaves the running glide alone.
  std::optional<Glide> before = state->glide.untracked();
  drag_autoscroll_step(true);
  EXPECT_EQ(state->glide.untracked(), before);
  // Back inside the box: it stops where it stands.
  w().pointer_y = 300;
  drag_autoscroll_step(true);
  EXPECT_FALSE(state->glide.untracked());
  EXPECT_EQ(selection_window().drag_scrollers->vertical_speed, 0);

  // Past the top again, then the selection ends: the box stops and the record goes.
  w().pointer_y = 90;
  state->offset.set(500);
  drag_autoscroll_step(true);
  EXPECT_NEAR(*glide_rate(), -0.4, 1e-12);
  stop_text_selection();
  EXPECT_FALSE(state->glide.untracked());
  EXPECT_FALSE(selection_window().drag_scrollers);
}

TEST_F(DragAutoscroll, ABoxThatWentEndsTheDragScrolling) {
  SelectionWordsBox words;
  words.view_node = row.id();
  note_drag_scrollers(words);
  ASSERT_TRUE(selection_window().drag_scrollers);
  area.remove();
  frame(16);
  w().pointer_y = 600;
  drag_autoscroll_step(true);
  EXPECT_FALSE(selection_window().drag_scrollers);
  // Words outside any box start no drag scrolling.
  View plain = tree->root_view().child(nullptr);
  words.view_node = plain.id();
  note_drag_scrollers(words);
  EXPECT_FALSE(selection_window().drag_scrollers);
}

// The window's steps before each tree pass scroll the box while a selection is held past its
// edge, and stop it once the press lets go.
TEST_F(DragAutoscroll, TheStepsBeforeEachTreePassScrollWhileTheSelectionIsHeld) {
  SelectionWordsBox words;
  words.view_node = row.id();
  note_drag_scrollers(words);
  text_selection().picked = {{WordsKey{}, PickedRun{0, 3, u"abc", {}}}};
  auto before_tree = [] {
    for (const auto& step : frame_watch_steps().before_tree) step();
  };
  w().pointer_x = 50;
  w().pointer_y = 600;
  input().pressed = true;
  before_tree();
  ASSERT_TRUE(glide_rate());
  EXPECT_NEAR(*glide_rate(), 2.2, 1e-12);
  input().pressed = false;
  before_tree();
  EXPECT_FALSE(state->glide.untracked());
}

}  // namespace
}  // namespace ulra
