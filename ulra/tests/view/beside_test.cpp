// Popups placed beside their anchors, and the boxes app code reads before placing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input_support.h"
#include "view/beside.h"

namespace ulra {
namespace {

using test::box;

TEST(BesidePlace, SidesFlipsAndClamps) {
  const std::array<double, 4> none{0, 0, 0, 0};
  struct Case {
    const char* name;
    Rect anchor;
    double w, h;
    int32_t side, align;
    std::optional<int32_t> kept;
    std::array<double, 4> insets;
    double x, y;
    int32_t chosen;
  } cases[] = {
      {"below, start", {100, 50, 80, 20}, 120, 40, 2, 0, {}, none, 100, 74, 2},
      {"below, centre", {100, 50, 80, 20}, 120, 40, 2, 1, {}, none, 80, 74, 2},
      {"below, end", {100, 50, 80, 20}, 120, 40, 2, 2, {}, none, 60, 74, 2},
      {"clamped to the right margin", {700, 100, 80, 20}, 120, 40, 2, 0, {}, none, 672, 124, 2},
      {"no room below flips above", {100, 560, 80, 20}, 120, 40, 2, 0, {}, none, 100, 516, 0},
      {"kept above while it has room", {100, 300, 80, 20}, 120, 40, 2, 0, 0, none, 100, 256, 0},
      {"kept side without room is left", {100, 30, 80, 20}, 120, 40, 2, 0, 0, none, 100, 54, 2},
      {"right flips left", {700, 100, 80, 20}, 120, 40, 1, 0, {}, none, 576, 100, 3},
      {"wider than the window", {100, 50, 80, 20}, 900, 40, 2, 0, {}, none, 8, 74, 2},
      {"insets move the bounds",
       {100, 500, 80, 20},
       120,
       40,
       2,
       0,
       {},
       {0, 0, 60, 30},
       100,
       456,
       0},
  };
  for (const Case& c : cases) {
    PlaceAnswer a = beside_place(c.anchor, c.w, c.h, 800, 600, c.side, c.align, 4, 0, 8, true,
                                 c.kept, false, c.insets);
    EXPECT_DOUBLE_EQ(a.x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(a.y, c.y) << c.name;
    EXPECT_EQ(a.side, c.chosen) << c.name;
  }
}

// A popup of 120 by 40 under the root, beside an anchor box in an 800 by 600 window.
struct Popup {
  Tree t;
  View anchor, popup;
  explicit Popup(double ax, double ay, BesideOf r = {}) {
    anchor = box(t.root_view(), ax, ay, 80, 20);
    popup = box(t.root_view(), 0, 0, 120, 40);
    r.anchor = anchor.id();
    r.align = 0;
    beside_of(popup, r);
  }
  Rect placed() const {
    PlacedBox b = t.window_rect(popup.slot, false);
    return Rect{b.x, b.y, t.node(popup.slot).placed_width, t.node(popup.slot).placed_height};
  }
};

TEST(BesidePlacement, APopupGoesBelowItsAnchorAndFlipsAtTheWindowEdge) {
  Popup p(100, 50);
  std::vector<int32_t> visited;
  // Before any frame placed it, the query works the place out from the anchor.
  p.t.set_size(800, 600, 0.0);
  Point q = origin_with_besides(p.t, p.popup.slot, visited);
  EXPECT_DOUBLE_EQ(q.x, 100);
  EXPECT_DOUBLE_EQ(q.y, 74);
  EXPECT_EQ(p.placed(), (Rect{100, 74, 120, 40}));
  // The anchor moves near the bottom edge: the popup goes above it.
  LayoutStyle& st = p.t.node(p.anchor.slot).layout.style;
  set_inset_top(st, points(560));
  p.t.mark_layout(p.anchor.slot);
  p.t.frame(16);
  EXPECT_EQ(p.placed(), (Rect{100, 516, 120, 40}));
  EXPECT_EQ(beside_state(p.t, p.popup.slot)->chosen_side, std::optional<int32_t>(0));
  // A child of the popup sits at the popup's place plus its own offset.
  View inner = box(p.popup, 10, 5, 20, 10);
  p.t.lay_out_now();
  EXPECT_DOUBLE_EQ(origin_with_besides(p.t, inner.slot, visited).x, 110);
  EXPECT_DOUBLE_EQ(origin_with_besides(p.t, inner.slot, visited).y, 521);
}

// A pin laid at its row's start and drawn at its marker: its tip stands under the pin as drawn,
// not at the start where it is laid.
TEST(BesidePlacement, AnAnchorDrawnAwayFromItsBoxIsMetWhereItIsDrawn) {
  Tree t;
  t.set_size(800, 600, 0.0);
  // The pin's lane is shifted too, as the strip's layer is while the view moves.
  View lane = box(t.root_view(), 0, 0, 800, 100);
  set_drawn_off(lane, Point{-50, 0}, 0);
  View anchor = box(lane, 150, 50, 80, 20);
  set_drawn_off(anchor, Point{300, 40}, 0);
  t.frame(16);
  // As a tooltip is: made once the pin has been drawn.
  View popup = box(t.root_view(), 0, 0, 120, 40);
  BesideOf r;
  r.anchor = anchor.id();
  r.align = 0;
  beside_of(popup, r);
  t.frame(32);
  PlacedBox b = t.window_rect(popup.slot, false);
  EXPECT_DOUBLE_EQ(b.x, 400);
  EXPECT_DOUBLE_EQ(b.y, 114);
  // The query app code asks before a frame places it agrees.
  std::vector<int32_t> visited;
  Point q = origin_with_besides(t, popup.slot, visited);
  EXPECT_DOUBLE_EQ(q.x, 400);
  EXPECT_DOUBLE_EQ(q.y, 114);
}

TEST(BesidePlacement, KeepSideStaysAboveWhileItHasRoom) {
  BesideOf r;
  r.keep_side = true;
  Popup p(100, 560, r);
  p.t.set_size(800, 600, 0.0);
  EXPECT_DOUBLE_EQ(p.placed().y, 516);
  set_inset_top(p.t.node(p.anchor.slot).layout.style, points(300));
  p.t.mark_layout(p.anchor.slot);
  p.t.frame(16);
  EXPECT_DOUBLE_EQ(p.placed().y, 256);  // room below returned; it stays above
}

TEST(BesidePlacement, AnchorsInsideThePopupOrInACycleLeaveTheLayoutPlace) {
  Tree t;
  View a = box(t.root_view(), 200, 100, 120, 40);
  View own = box(a, 10, 10, 20, 10);
  beside_of(a, BesideOf{own.id()});
  View b = box(t.root_view(), 300, 300, 50, 50);
  View c = box(t.root_view(), 400, 300, 50, 50);
  beside_of(b, BesideOf{c.id()});
  beside_of(c, BesideOf{b.id()});
  t.set_size(800, 600, 0.0);
  PlacedBox pa = t.window_rect(a.slot, false);
  EXPECT_DOUBLE_EQ(pa.x, 0);  // the layout place: left and top insets of 0
  EXPECT_DOUBLE_EQ(pa.y, 0);
  std::vector<int32_t> visited;
  Point q = origin_with_besides(t, b.slot, visited);
  EXPECT_TRUE(visited.empty());
  EXPECT_TRUE(std::isfinite(q.x));
}

TEST(BesidePlacement, MatchWidthReportsTheAnchorsWidthBeforePlacing) {
  Popup p(100, 50);
  p.t.set_size(800, 600, 0.0);
  BesideOf r;
  r.anchor = p.anchor.id();
  r.align = 0;
  r.match_width = true;
  beside_of(p.popup, r);
  // Before any placing copied it onto the popup, the query reports the anchor's width.
  EXPECT_DOUBLE_EQ(p.t.node(p.popup.slot).layout.width, 120);
  EXPECT_DOUBLE_EQ(beside_query_width(p.t, p.popup.slot), 80);
  p.t.frame(16);
  EXPECT_DOUBLE_EQ(p.t.node(p.popup.slot).layout.width, 80);
  EXPECT_DOUBLE_EQ(p.t.node(p.popup.slot).placed_width, 80);
}

TEST(BesidePlacement, AWindowBoxInsideAPopupIsWhereTheAnchorPutsIt) {
  BesideOf r;
  r.match_width = true;
  Popup p(100, 50, r);
  p.t.set_size(800, 600, 0.0);
  View inner = box(p.popup, 10, 5, 20, 10);
  // Asked before any frame placed the popup: its layout place is the root's origin.
  EXPECT_EQ(p.popup.window_box(), (Rect{100, 74, 80, 40})) << "below the anchor, its width";
  EXPECT_EQ(inner.window_box(), (Rect{110, 79, 20, 10}));
  EXPECT_EQ(p.anchor.window_box(), (Rect{100, 50, 80, 20})) << "no popup: its laid box";
}

TEST(BesidePlacement, AGoneAnchorKeepsTheLastPlacement) {
  Popup p(100, 50);
  p.t.set_size(800, 600, 0.0);
  p.anchor.remove();
  p.t.frame(16);
  EXPECT_EQ(p.placed(), (Rect{100, 74, 120, 40}));
  std::vector<int32_t> visited;
  EXPECT_DOUBLE_EQ(origin_with_besides(p.t, p.popup.slot, visited).y, 74);
}

}  // namespace
}  // namespace ulra
