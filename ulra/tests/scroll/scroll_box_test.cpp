// The view tree's scroll box: measuring its content, moving it by wheel, keys and drags, the
// content's place for paint and presses, its bar, its fades, its reach changing under it, and
// letting go of its state.
#include "scroll/scroll_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "layout/layout_node.h"
#include "scroll/box_input.h"
#include "scroll/list.h"
#include "scroll/list_rows.h"
#include "scroll/memory.h"
#include "scroll/physics.h"
#include "scroll/scroll_keys.h"
#include "view/binding.h"

#include "../view/input_support.h"

namespace ulra {
namespace {

using test::box;

// A box 200 by 300 at (0, 50) over `rows` rows 40 tall (30 rows: 1200, reach 900).
struct ScrollTree {
  Tree t;
  View area;
  std::vector<View> rows;
  std::vector<int32_t> pressed;
  std::shared_ptr<ScrollState> state;
  Signal<double> last_height{40.0};

  explicit ScrollTree(bool elastic = false, int32_t count = 30,
                      std::optional<BarLook> look = std::nullopt, bool horizontal = false) {
    state = ScrollState::make(elastic, horizontal, 0);
    area = box(t.root_view(), 0, 50, 200, 300);
    scroll_area(area, state, ContentBuilder([this, count, horizontal](View content) {
                  if (horizontal) set_row(content, true);
                  for (int32_t i = 0; i < count; ++i) {
                    View r = content.child(nullptr);
                    Signal<double> h = last_height;
                    if (horizontal) {
                      set_width(r, std::optional<double>(40.0));
                      set_height(r, std::optional<double>(300.0));
                    } else if (i + 1 == count) {
                      set_height(r, Live<std::optional<double>>::by(
                                        [h] { return std::optional<double>(h.get()); }));
                    } else {
                      set_height(r, std::optional<double>(40.0));
                    }
                    r.on_press([this, i] { pressed.push_back(i); });
                    rows.push_back(r);
                  }
                }),
                look);
    t.set_size(400, 600, 0.0);
  }
  // A frame at a time: the clock moves there first, with the timers due by then.
  void frame(double at = 16) {
    t.advance_clock(at);
    t.frame(at);
  }
  // The row a press at the window point reaches, -1 for none.
  int32_t row_at(double x, double y) {
    HitTarget h = t.hit_test(x, y, false).target;
    for (size_t i = 0; i < rows.size(); ++i)
      if (h.kind == HitTarget::Press && h.id == rows[i].id()) return static_cast<int32_t>(i);
    return -1;
  }
  View child_of(View v, size_t i) { return View::ref_at(t, t.node(v.slot).children.at(i)); }
};

TEST(ScrollBox, MeasuresItsContentAndClampsToIt) {
  struct Case {
    int32_t rows;
    double reach;
  } cases[] = {{30, 900}, {5, 0}};  // shorter than the box: nothing to scroll
  for (const Case& c : cases) {
    ScrollTree s(false, c.rows);
    EXPECT_EQ(s.state->max_offset_untracked(), c.reach) << c.rows;
    // The box's height is exact: what shows is all of it, however short the content.
    EXPECT_EQ(s.state->sizes.untracked(), (ScrollSizes{200, 300}));
    EXPECT_EQ(s.state->viewport_length_of(), 300);
    s.state->scroll_by(0, 5000);
    EXPECT_EQ(s.state->offset.untracked(), c.reach);
    s.state->scroll_by(0, -5000);
    EXPECT_EQ(s.state->offset.untracked(), 0);
  }
}

// What is drawn and what a press reaches agree at every offset, for a plain and an elastic
// box; a point above the box over content scrolled out of it reaches nothing.
TEST(ScrollBox, ItsContentIsSnappedToWholePixelsOnce) {
  ScrollTree s;
  const int32_t content = s.t.node(s.area.slot).scroll_content;
  ASSERT_GE(content, 0);
  EXPECT_TRUE(s.t.node(content).pixel_snapped);
  EXPECT_EQ(std::count(s.t.snapped_nodes.begin(), s.t.snapped_nodes.end(), content), 1);
}

TEST(ScrollBox, APressOnAScrolledRowHitsThatRow) {
  for (bool elastic : {false, true}) {
    ScrollTree s(elastic);
    EXPECT_EQ(s.row_at(10, 55), 0) << elastic;
    s.state->scroll_to(0, 100);
    s.frame();
    // Row 2 spans content 80..120, drawn at 50 + 80 - 100 = 30 to 70 in the window.
    std::optional<Rect> r2 = s.rows[2].visible_rect();
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->y, 30) << elastic;
    EXPECT_EQ(s.row_at(10, 55), 2) << elastic;
    EXPECT_EQ(s.row_at(10, 345), 9) << elastic;  // 50 + 360 - 100 = 310 to 350
    EXPECT_EQ(s.row_at(10, 40), -1) << elastic;  // above the box: clipped away
    EXPECT_EQ(s.row_at(10, 355), -1) << elastic;
    EXPECT_TRUE(s.t.press_node(s.t.hit_test(10, 55, false).target.id, 16));
    EXPECT_EQ(s.pressed, (std::vector<int32_t>{2})) << elastic;
  }
}

TEST(ScrollBox, TheWheelOverTheBoxScrollsItAndStopsAtItsEnds) {
  ScrollTree s;
  struct Step {
    double dx, dy;
    int32_t flags;
    double offset;
  } steps[] = {
      {0, 120, 0, 120},    // down
      {0, 2000, 0, 900},   // held at the end
      {0, -300, 0, 600},   // back up
      {0, 50, 0x10, 600},  // a step the box does not take
      {200, 50, 0, 600},   // more sideways than along
      {0, -5000, 0, 0},    // held at the start
  };
  double at = 100;
  for (const Step& st : steps) {
    s.t.send_wheel(50, 200, st.dx, st.dy, st.flags, at, nullptr, nullptr);
    EXPECT_EQ(s.state->offset.untracked(), st.offset) << st.dy;
    at += 300;
  }
  s.t.send_wheel(50, 200, 0, 120, 0, at, nullptr, nullptr);
  s.frame(at + 16);
  EXPECT_EQ(s.row_at(10, 55), 3);  // 50 + 120 - 120 = 50: row 3 starts at the box's top
}

// An eased wheel step moves the content frame by frame while it runs, and what is drawn
// keeps up with the displayed offset until the ease settles at the whole step.
TEST(ScrollBox, TheContentFollowsAnEasedStepEveryFrame) {
  ScrollTree s(true);
  ASSERT_TRUE(s.t.send_wheel(50, 200, 0, 120, 0x20, 100, nullptr, nullptr));
  std::optional<WheelEase> ease = s.state->wheel_ease.untracked();
  ASSERT_TRUE(ease);
  const double end = ease->start_time + ease->settle_time;
  double last = 0;
  int32_t between = 0;
  for (double at = 116; at < end; at += 16) {
    s.frame(at);
    const double shown = s.state->untracked_offset(at);
    EXPECT_GE(shown, last) << at;
    if (shown > 0 && shown < 120) ++between;
    EXPECT_EQ(
        s.t.node(s.rows[0].slot).placed_y + s.t.node(s.t.node(s.area.slot).scroll_content).placed_y,
        -shown)
        << at;
    last = shown;
  }
  EXPECT_GE(between, 3);
  s.frame(end + 16);
  EXPECT_EQ(s.t.node(s.t.node(s.area.slot).scroll_content).placed_y, -120);
  EXPECT_EQ(s.row_at(10, 55), 3);
}

// Bringing a row into view moves the box only as far as needed: a row below the band ends at
// its bottom, a row above it starts at its top, a row inside it moves nothing.
TEST(ScrollBox, BringingARowIntoViewMovesTheBoxTheLeastItCan) {
  ScrollTree s;
  struct Case {
    int32_t row;
    double offset;
  } cases[] = {{20, 540}, {2, 80}, {3, 80}, {29, 900}};
  double at = 16;
  for (const Case& c : cases) {
    RevealRequest r;
    r.target = s.rows[static_cast<size_t>(c.row)].id();
    s.t.request_reveal(s.area.slot, r);
    s.t.schedule_frame();
    s.frame(at += 16);
    EXPECT_EQ(s.state->offset.untracked(), c.offset) << c.row;
    s.frame(at += 16);
    std::optional<Rect> shown = s.rows[static_cast<size_t>(c.row)].visible_rect();
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->y, 50) << c.row;
    EXPECT_LE(shown->y + shown->height, 350) << c.row;
  }
}

// A change of the keyboard's height asks for a frame only for a box keeping a part in view.
TEST(ScrollBox, TheKeyboardMovingAsksAFrameOfABoxKeepingAPartInView) {
  for (bool keeping : {false, true}) {
    Tree t;
    Signal<double> keyboard{0.0};
    scroll_box_hooks(t).keyboard_height = [keyboard] { return keyboard.get(); };
    auto state = ScrollState::make(false, false, 0);
    View area = box(t.root_view(), 0, 0, 200, 300);
    scroll_area(area, state,
                ContentBuilder([](View c) { set_height(c, std::optional<double>(1000.0)); }));
    t.set_size(400, 600, 0.0);
    t.frame(16);
    if (keeping) scroll_box_hooks(t).keep_in_view.insert(area.slot);
    ASSERT_FALSE(t.frame_wanted);
    const int64_t before = t.stats.frames_run;
    keyboard.set(250);
    t.frame(32);
    // The change itself brings one frame; keeping a part in view asks one more.
    EXPECT_EQ(t.stats.frames_run - before, keeping ? 2 : 1) << keeping;
  }
}

TEST(ScrollBox, KeysPageTheBoxTheFocusIsIn) {
  ScrollTree s;
  s.t.focused = s.rows[0].id();
  struct Step {
    const char* name;
    double offset;
  } steps[] = {{"scroll.page_down", 260},
               {"scroll.line_down", 300},
               {"scroll.foot", 900},
               {"scroll.page_down", 900},
               {"scroll.top", 0}};
  for (const Step& st : steps) {
    EXPECT_TRUE(run_node_command(s.area, st.name, 0)) << st.name;
    EXPECT_EQ(s.state->offset.untracked(), st.offset) << st.name;
  }
  // A horizontal box has no key commands.
  ScrollTree h(false, 30, std::nullopt, true);
  h.t.focused = h.rows[0].id();
  EXPECT_FALSE(run_node_command(h.area, "scroll.page_down", 0));
}

TEST(ScrollBox, AHorizontalBoxMovesItsContentSideways) {
  ScrollTree s(false, 30, std::nullopt, true);
  EXPECT_EQ(s.state->max_offset_untracked(), 1000);  // 30 x 40 over 200
  s.t.send_wheel(50, 200, 0, 120, 0, 100, nullptr, nullptr);
  EXPECT_EQ(s.state->offset.untracked(), 0);  // the vertical wheel is not its
  s.t.send_wheel(50, 200, 90, 0, 0, 400, nullptr, nullptr);
  EXPECT_EQ(s.state->offset.untracked(), 90);
  s.frame(420);
  EXPECT_EQ(s.row_at(5, 200), 2);  // 90 + 5 = 95 lies in row 2
}

// The default look over 300 px of box and 1200 px of content: thumb 71 long, 225 px of
// travel, 4 content px per thumb px; at offset 450 the thumb starts at 2 + 112.5.
TEST(ScrollBox, TheBarsThumbHasItsLengthAndFollowsTheOffset) {
  ScrollTree s(false, 30, default_bar_look());
  ASSERT_EQ(s.t.node(s.area.slot).children.size(), 2u);
  View holder = s.child_of(s.child_of(s.area, 1), 0);
  View thumb = s.child_of(holder, 0);
  EXPECT_EQ(s.t.node(thumb.slot).placed_height, 71);
  EXPECT_EQ(s.t.node(thumb.slot).placed_width, 3);
  EXPECT_EQ(s.t.node(holder.slot).placed_height, 79);
  EXPECT_EQ(s.t.node(holder.slot).placed_x, 200 - 2 - 3 - 4);
  EXPECT_EQ(s.t.node(holder.slot).placed_y, 2 - 4);
  s.state->scroll_to(0, 450);
  s.frame();
  EXPECT_EQ(s.t.node(holder.slot).placed_y + 4, 114.5);
  EXPECT_EQ(s.t.node(thumb.slot).placed_height, 71);  // moved, never laid out again
  // Dragging the thumb 10 px at scale 1 scrolls 40 px.
  DragEvent e;
  e.phase = DragEvent::Down;
  e.window_y = 200;
  e.time = 20;
  s.t.node(holder.slot).cold_read().drag_handler(e);
  e.phase = DragEvent::Move;
  e.window_y = 210;
  s.t.node(holder.slot).cold_read().drag_handler(e);
  EXPECT_EQ(s.state->offset.untracked(), 490);
  e.phase = DragEvent::Up;
  s.t.node(holder.slot).cold_read().drag_handler(e);
}

// The pointer within the zone along the right edge brings the thumb in and holds it; once it
// leaves, the thumb stays the hold time, then fades out.
TEST(ScrollBox, ThePointerNearTheEdgeBringsTheThumbAndHoldsIt) {
  BarLook look = default_bar_look();
  look.shown = [] { return true; };
  ScrollTree s(false, 30, look);
  View thumb = s.child_of(s.child_of(s.child_of(s.area, 1), 0), 0);
  auto alpha = [&] { return s.t.node(thumb.slot).paint.alpha; };
  // A pointer move with the zone flags brought up to date, as the window's pointer pass does.
  auto point = [&](double x, double y) {
    s.t.set_pointer(x, y);
    s.t.update_edge_zone_signals();
  };
  s.frame(16);
  EXPECT_EQ(alpha(), 0);
  point(195, 100);  // 5 px from the box's right edge
  s.frame(32);
  s.frame(300);  // faded in
  EXPECT_EQ(alpha(), 1);
  s.frame(2000);
  EXPECT_EQ(alpha(), 1);
  point(150, 100);  // out of the 12 px zone
  s.frame(2016);
  s.frame(2016 + 800);
  EXPECT_EQ(alpha(), 1);
  s.frame(2016 + 900 + 100);
  EXPECT_GT(alpha(), 0);
  EXPECT_LT(alpha(), 1);
  s.frame(2016 + 900 + 250);
  EXPECT_EQ(alpha(), 0);
}

// The tree knows a bar's thumb holder and a box whose content moves at paint time for as long
// as they live; a plain box's content moves at placing and is not among them.
TEST(ScrollBox, TheTreeKnowsThumbsAndPaintShiftedBoxesWhileTheyLive) {
  for (bool elastic : {false, true}) {
    ScrollTree s(elastic, 30, default_bar_look());
    View holder = s.child_of(s.child_of(s.area, 1), 0);
    EXPECT_TRUE(s.t.scroll_bar_registered(holder.id())) << elastic;
    EXPECT_EQ(s.t.scroll_bars.size(), 1u) << elastic;
    auto& shifted = scroll_box_hooks(s.t).paint_shifted;
    EXPECT_EQ(shifted.count(s.area.slot), elastic ? 1u : 0u);
    if (elastic) {
      EXPECT_EQ(shifted[s.area.slot].lock(), s.state);
    }
    s.area.remove();
    s.frame();
    EXPECT_TRUE(s.t.scroll_bars.empty()) << elastic;
    EXPECT_TRUE(scroll_box_hooks(s.t).paint_shifted.empty()) << elastic;
  }
}

TEST(ScrollBox, BarsComeOnceTheyAreFirstWantedAndOnlyOnce) {
  Tree t;
  Signal<bool> wanted{false};
  auto state = ScrollState::make(false, false, 0);
  View area = box(t.root_view(), 0, 0, 200, 300);
  scroll_area(area, state, std::nullopt, default_bar_look(), std::nullopt, std::nullopt,
              std::nullopt, std::function<bool()>([wanted] { return wanted.get(); }));
  t.set_size(400, 600, 0.0);
  EXPECT_EQ(t.node(area.slot).children.size(), 1u);
  EXPECT_TRUE(state->listeners.empty());
  for (bool w : {true, false, true}) {
    wanted.set(w);
    t.frame(16);
  }
  EXPECT_EQ(t.node(area.slot).children.size(), 2u);
  EXPECT_EQ(state->listeners.size(), 1u);
  // Without a look there is never a bar.
  Tree u;
  auto plain = ScrollState::make(false, false, 0);
  View none = box(u.root_view(), 0, 0, 200, 300);
  scroll_area(none, plain);
  u.set_size(400, 600, 0.0);
  EXPECT_EQ(u.node(none.slot).children.size(), 1u);
  EXPECT_TRUE(plain->listeners.empty());
}

TEST(ScrollBox, APlainBoxFadesItsEdgesByHowFarItCanStillGo) {
  ScrollTree s;
  struct Case {
    double offset, top, bottom;
  } cases[] = {{0, 0, 24}, {10, 10, 24}, {24, 24, 24}, {890, 24, 10}, {900, 24, 0}};
  for (const Case& c : cases) {
    s.state->scroll_to(0, c.offset);
    s.frame();
    const auto& f = s.t.node(s.area.slot).paint.fades;
    EXPECT_EQ(f[1], c.top) << c.offset;
    EXPECT_EQ(f[3], c.bottom) << c.offset;
  }
}

// An elastic box carries its stretch past an end instead of fades; a plain box never stretches.
TEST(ScrollBox, AnElasticBoxCarriesItsStretchPastAnEnd) {
  for (bool elastic : {false, true}) {
    ScrollTree s(elastic);
    s.state->overscroll.set(Overscroll{2, -1, 0.1, std::nullopt, 300, 300});
    s.frame();
    const double a = elastic ? stretch_amount(0.1) : 0;
    EXPECT_EQ(s.t.node(s.area.slot).paint.stretch, (std::pair<double, double>{-a, a})) << elastic;
    s.state->overscroll.set(std::nullopt);
    s.frame(32);
    EXPECT_EQ(s.t.node(s.area.slot).paint.stretch, (std::pair<double, double>{0, 0})) << elastic;
  }
}

TEST(ScrollBox, TheEndIsKeptAsTheContentGrowsAndAnOffsetPastANewEndComesBack) {
  ScrollTree s;
  s.state->offset.set(std::numeric_limits<double>::infinity());
  s.frame();
  EXPECT_EQ(s.state->offset_at(0), 900);
  s.last_height.set(340);  // 1500 of content
  s.frame(32);
  EXPECT_EQ(s.state->max_offset_untracked(), 1200);
  EXPECT_EQ(s.state->offset_at(0), 1200);
  EXPECT_TRUE(std::isinf(s.state->offset.untracked()));
  s.state->offset.set(1100);
  s.last_height.set(40);  // back to 1200: reach 900
  s.frame(48);
  EXPECT_EQ(s.state->offset.untracked(), 900);
}

// Within half a pixel of the end counts as there; +infinity (keep the end) always does.
TEST(ScrollBox, AVerticalBoxTellsWhetherItShowsItsEnd) {
  ScrollTree s;
  ASSERT_TRUE(s.state->at_end);
  struct Case {
    double offset;
    bool at_end;
  } cases[] = {{0, false},
               {899, false},
               {899.5, true},
               {900, true},
               {std::numeric_limits<double>::infinity(), true}};
  for (const Case& c : cases) {
    s.state->offset.set(c.offset);
    EXPECT_EQ(s.state->at_end->get(), c.at_end) << c.offset;
  }
  // Content growing under a fixed offset at the end leaves the end behind.
  s.state->offset.set(900);
  s.last_height.set(140);
  s.frame();
  EXPECT_FALSE(s.state->at_end->get());
  ScrollTree sideways(false, 30, std::nullopt, true);
  EXPECT_FALSE(sideways.state->at_end);
}

// A box 200 by 300 over a section (`above`), 30 rows 40 tall and a section (`below`); row
// `at` is an expander whose press runs `on_press`.
struct ExpanderTree {
  Tree t;
  View area, expander;
  Signal<double> above{40.0}, below{0.0};
  std::shared_ptr<ScrollState> state = ScrollState::make(false, false, 0);
  std::function<void()> on_press;

  ExpanderTree(int32_t at, bool says_expanded) {
    area = box(t.root_view(), 0, 0, 200, 300);
    scroll_area(area, state, ContentBuilder([this, at](View c) {
                  auto section = [&](Signal<double> h) {
                    set_height(c.child(nullptr), Live<std::optional<double>>::by([h] {
                                 return std::optional<double>(h.get());
                               }));
                  };
                  section(above);
                  for (int32_t i = 0; i < 30; ++i) {
                    View r = c.child(nullptr);
                    set_height(r, std::optional<double>(40.0));
                    if (i == at) expander = r;
                  }
                  section(below);
                }));
    set_says(expander, SaysRecord::make(0, u"", u"", u"", std::nullopt, std::nullopt,
                                        says_expanded ? 0 : -1, -1, -1, {}));
    expander.on_press([this] { on_press(); });
    t.set_size(400, 600, 0.0);
    frame(16);
  }
  void frame(double at) {
    t.advance_clock(at);
    t.frame(at);
  }
  double drawn_y() { return expander.visible_rect()->y; }
  double slack() { return t.node(child_of_area()).layout.style.margin_bottom.value; }
  int32_t child_of_area() { return t.node(area.slot).children.at(0); }
};

// What opens above a pressed expander pushes the offset by as much, so the expander stays put;
// a press on a node with no expanded state moves nothing.
TEST(ScrollBox, APressedExpanderStaysWhereItIsWhileWhatIsAboveItGrows) {
  for (bool says : {true, false}) {
    ExpanderTree s(10, says);
    s.state->scroll_to(16, 200);
    s.frame(32);
    EXPECT_EQ(s.drawn_y(), 40 + 400 - 200);
    s.on_press = [&] { s.above.set(240); };
    EXPECT_TRUE(s.t.press_node(s.expander.id(), 40));
    s.frame(48);
    EXPECT_EQ(s.state->offset.untracked(), says ? 400 : 200) << says;
    EXPECT_EQ(s.drawn_y(), says ? 240 : 440) << says;
  }
}

// At the end of the box, what closes below a pressed expander leaves the offset out of reach:
// slack below the content holds the box still. Scrolling by hand lets the anchor go and the
// slack shrinks as the box moves toward its start.
TEST(ScrollBox, SlackHoldsAnExpanderWhenWhatClosesBelowItTakesTheEndAway) {
  ExpanderTree s(28, true);
  s.below.set(200);  // 40 + 1200 + 200 of content: reach 1140
  s.frame(32);
  s.state->scroll_to(32, 1140);
  s.frame(48);
  EXPECT_EQ(s.drawn_y(), 40 + 1120 - 1140);
  s.on_press = [&] { s.below.set(0); };
  s.t.press_node(s.expander.id(), 50);
  s.frame(64);
  EXPECT_EQ(s.state->offset.untracked(), 1140);
  EXPECT_EQ(s.slack(), 200);
  EXPECT_EQ(s.drawn_y(), 20);
  // Within the half second: the next measure drops the anchor rather than pulling back.
  s.state->scroll_by(80, -150);
  s.t.mark_layout(s.area.slot);
  s.frame(96);
  EXPECT_EQ(s.state->offset.untracked(), 990);
  EXPECT_EQ(s.slack(), 50);  // 990 + 300 - 1240 still needed
  s.state->scroll_by(110, -100);
  s.t.mark_layout(s.area.slot);
  s.frame(128);
  EXPECT_EQ(s.slack(), 0);
}

TEST(ScrollBox, AGoneBoxLetsGoOfItsStateUnlessANewBoxTookIt) {
  Tree t;
  auto state = ScrollState::make(false, false, 0);
  auto rows = [](View content) { set_height(content, std::optional<double>(1000.0)); };
  View a = box(t.root_view(), 0, 0, 200, 300);
  scroll_area(a, state, ContentBuilder(rows));
  t.set_size(400, 600, 0.0);
  View b = box(t.root_view(), 200, 0, 200, 400);
  scroll_area(b, state, ContentBuilder(rows));
  t.frame(16);
  a.remove();
  t.frame(32);
  ASSERT_TRUE(state->view);
  EXPECT_TRUE(*state->view == b);
  EXPECT_TRUE(state->at_end);
  EXPECT_EQ(state->max_offset_untracked(), 600);
  b.remove();
  t.frame(48);
  EXPECT_FALSE(state->view);
  EXPECT_EQ(state->max_offset_untracked(), 0);
  EXPECT_EQ(state->sizes.untracked(), std::nullopt);
  EXPECT_FALSE(state->at_end);
  // A gone view installs nothing.
  auto other = ScrollState::make(false, false, 0);
  EXPECT_TRUE(scroll_area(b, other) == b);
  EXPECT_FALSE(other->view);
}

// A box of 200 rows under a node that remembers: the wheel, the thumb and the keys move it,
// the bar comes with the pointer near the edge and goes the hold and fade after it left, and
// a box built again in the same place comes back where the old one stood; the gone box is
// forgotten.
TEST(ScrollBox, ABoxOf200RowsScrollsByWheelThumbAndKeysAndComesBackWhereItWas) {
  Tree t;
  View keeper = t.root_view().child(nullptr);
  std::map<std::string, double> saved;
  std::vector<std::string> asked;
  std::shared_ptr<ScrollMemory> memory =
      remember_scrolls(keeper, [&](const std::string& path) -> std::optional<double> {
        asked.push_back(path);
        auto it = saved.find(path);
        return it == saved.end() ? std::nullopt : std::optional<double>(it->second);
      });
  ASSERT_TRUE(memory);
  BarLook look = default_bar_look();
  look.shown = [] { return true; };
  std::vector<View> rows;
  auto build = [&](std::shared_ptr<ScrollState> state) {
    rows.clear();
    View area = box(keeper, 0, 50, 200, 300);
    scroll_area(area, state, ContentBuilder([&rows](View content) {
                  for (int32_t i = 0; i < 200; ++i) {
                    View r = content.child(nullptr);
                    set_height(r, std::optional<double>(40.0));
                    r.on_press([] {});
                    rows.push_back(r);
                  }
                }),
                look);
    return area;
  };
  auto state = ScrollState::make(false, false, 0);
  View area = build(state);
  t.set_size(400, 600, 0.0);
  auto frame = [&](double at) {
    t.advance_clock(at);
    t.frame(at);
  };
  frame(16);
  EXPECT_EQ(asked, std::vector<std::string>{"0"});
  EXPECT_EQ(memory->boxes.count(area.slot), 1u);
  EXPECT_EQ(state->max_offset_untracked(), 200 * 40 - 300);

  t.send_wheel(50, 200, 0, 120, 0, 100, nullptr, nullptr);
  EXPECT_EQ(state->offset.untracked(), 120);

  // The thumb: its holder follows a drag by the content's travel over the thumb's travel.
  auto child_of = [&](View v, size_t i) { return View::ref_at(t, t.node(v.slot).children.at(i)); };
  View holder = child_of(child_of(area, 1), 0);
  View thumb = child_of(holder, 0);
  const double length = t.node(thumb.slot).placed_height;
  EXPECT_EQ(length, 24);  // the least thumb: 296 px of track would give 11
  DragEvent e;
  e.phase = DragEvent::Down;
  e.window_y = 200;
  e.time = 120;
  t.node(holder.slot).cold_read().drag_handler(e);
  e.phase = DragEvent::Move;
  e.window_y = 210;
  t.node(holder.slot).cold_read().drag_handler(e);
  e.phase = DragEvent::Up;
  t.node(holder.slot).cold_read().drag_handler(e);
  EXPECT_NEAR(state->offset.untracked(), 120 + 10 * 7700.0 / (296 - 24), 1e-9);

  t.focused = rows[0].id();
  const double before = state->offset.untracked();
  EXPECT_TRUE(run_node_command(area, "scroll.page_down", 200));
  EXPECT_NEAR(state->offset.untracked(), before + 260, 1e-9);
  EXPECT_TRUE(run_node_command(area, "scroll.foot", 200));
  EXPECT_EQ(state->offset.untracked(), 7700);
  EXPECT_TRUE(run_node_command(area, "scroll.line_up", 200));
  EXPECT_EQ(state->offset.untracked(), 7660);

  // The bar with the pointer: in at the edge, out 900 ms after it left, faded 200 ms later.
  auto alpha = [&] { return t.node(thumb.slot).paint.alpha; };
  frame(3000);
  frame(5000);
  EXPECT_EQ(alpha(), 0);
  t.set_pointer(195, 100);
  t.update_edge_zone_signals();
  frame(5016);
  frame(5400);
  EXPECT_EQ(alpha(), 1);
  t.set_pointer(100, 100);
  t.update_edge_zone_signals();
  frame(5416);
  frame(5416 + 850);
  EXPECT_EQ(alpha(), 1);
  frame(5416 + 900 + 250);
  EXPECT_EQ(alpha(), 0);

  // Saved by path, gone, built again: back at 7660; the gone box's entry went.
  saved = memory->offsets(t, keeper.slot);
  EXPECT_EQ(saved, (std::map<std::string, double>{{"0", 7660}}));
  const int32_t old_slot = area.slot;
  area.remove();
  frame(7000);
  EXPECT_EQ(memory->boxes.count(old_slot), 0u);
  auto again = ScrollState::make(false, false, 0);
  View rebuilt = build(again);
  frame(7016);
  EXPECT_EQ(again->offset.untracked(), 7660);
  EXPECT_EQ(memory->boxes.size(), 1u);
  EXPECT_EQ(memory->boxes.count(rebuilt.slot), 1u);
  // A box made under a keeper that went is offered to nothing.
  keeper.remove();
  frame(7100);
  EXPECT_TRUE(scroll_box_hooks(t).memories.empty());
}

TEST(ScrollListRows, RowsCountWithTheEstimateUntilLaid) {
  ListState list;
  scroll_list_rows(list, 10);
  EXPECT_EQ(list.row_count, 10);
  EXPECT_EQ(list.top_of_row(3), 126);
  EXPECT_EQ(list.content_height(), 420);
  scroll_list_rows(list, 4, 25.0);
  EXPECT_EQ(list.content_height(), 100);
  scroll_list_rows(list, -3);  // no rows rather than a huge table
  EXPECT_EQ(list.row_count, 0);
  EXPECT_EQ(list.content_height(), 0);
}

}  // namespace
}  // namespace ulra
