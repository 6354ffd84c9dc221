// Nested rounded boxes: the container search and the corner inset, the pass that works out
// Around, Inner and InnerOr radii and lets other rounded records follow, and the corner lint's
// sentences with and without the component library's ladder and ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/host_text.h"
#include "lint/corners.h"
#include "lint/lint_walk.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/sideways.h"
#include "walk/paint_clips.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Two grounds that differ, so that a grey record can be seen against a white card. A ground of 0
// is given to boxes that are to have no surface of their own.
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kGrey = 0xddddddffu;

// Records are written straight into a window tree, without a layout. Their x and y are in window
// space, not relative to the parent: a child at 8,108 in a card at 0,100 stands 8 in from its left
// and top edges.
struct Corners : ::testing::Test {
  std::shared_ptr<WindowTree> window = WindowTree::make();
  // Bound to what window points at, so it must stay declared after window: members are initialised
  // in the order of their declaration.
  WindowTree& w = *window;

  // Returns the new record's index, which is also its slot. The one radius stands for all four
  // corners; tests that want them to differ call set_record_corners afterwards.
  int32_t add(int32_t parent, double x, double y, double width, double height, double radius,
              uint32_t ground = kWhite) {
    // The count is the new index only while nodes holds exactly node_count records, so the push
    // and the raised count below belong together.
    const int32_t i = w.node_count;
    std::unique_ptr<UiNode> r = ui_node_new();
    r->slot = i;
    r->parent = parent;
    r->x = x;
    r->y = y;
    r->laid_width = width;
    r->laid_height = height;
    r->drawn.radius = radius;
    r->drawn.ground = ground;
    w.nodes.push_back(std::move(r));
    w.node_count = i + 1;
    // A parent of -1 makes a root, which is linked to nothing. Any other parent must have been
    // added before its child, since its record is changed here.
    if (parent >= 0) {
      w.append_child_record(parent, i);
      ++w.node(parent).child_counter;
    }
    return i;
  }
  UiNode& at(int32_t i) { return w.node(i); }
  // Runs the pass over the window's own records, with no view tree. Modes, offsets and corners
  // must be set before the call. The old findings are dropped first, so that a test counts those
  // of this run alone.
  void pass() {
    w.corner_findings.clear();
    sort_radius_modes(w);
    corner_pass_check(w);
  }
  // Puts the ladder and ranges in place of the defaults for one tree. The five radii come back in
  // the ladder finding's text in this order, so a change here changes that expected sentence too.
  void component_theme() {
    copy_corner_rules(w, {42, 26, 24, 18, 10}, std::array<double, 4>{6, 42, 4, 16});
  }
  static bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
  }
};

// With the inner corner of 12 standing 8 in from both edges, Around gives 12 + 8 = 20. At 8 and 10
// there is no single inset to add, so the radius stays 0 and one finding is made.
TEST_F(Corners, AroundTakesTheInnerCornerPlusItsInsetOnlyWhenBothInsetsAgree) {
  struct Case {
    double x, y, radius;
    // nullptr means that no finding may be made. The other three cases lay the same boxes and look
    // for different parts of one sentence.
    const char* finding;
  } cases[] = {{8, 8, 20, nullptr},
               {8, 10, 0, ": radius=Around round "},
               {8, 10, 0, ", at different distances from its edges: "},
               {8, 10, 0, " in its top left, at different distances from its edges: 8 and 10"}};
  for (const Case& c : cases) {
    // The fresh tree is assigned into the same object, so w and window stay valid while indexes
    // start again from 0.
    w = WindowTree{};
    const int32_t around = add(-1, 0, 0, 100, 60, 0, 0);
    // The modes are bare numbers here: 3 is Around, 1 is Inner and 2 is InnerOr. A record whose
    // mode is not set is an ordinary one.
    at(around).radius_mode = 3;
    add(around, c.x, c.y, 50, 30, 12);
    pass();
    EXPECT_DOUBLE_EQ(at(around).drawn.radius, c.radius) << c.x << "," << c.y;
    if (c.finding == nullptr) {
      EXPECT_TRUE(w.corner_findings.empty());
      EXPECT_TRUE(at(around).radius_worked_out);
      continue;
    }
    ASSERT_EQ(w.corner_findings.size(), 1u);
    EXPECT_TRUE(has(w.corner_findings[0], c.finding)) << w.corner_findings[0];
  }
}

// Two ways for Around to have nothing to go by: no record inside it, and an Inner record inside it
// whose own corner waits for the one around it.
TEST_F(Corners, AroundWithNothingInsideOrRoundAnInnerRecordSaysSo) {
  const int32_t empty = add(-1, 0, 0, 100, 60, 0, 0);
  at(empty).radius_mode = 3;
  const int32_t around = add(-1, 0, 100, 100, 60, 0, 0);
  at(around).radius_mode = 3;
  const int32_t inner = add(around, 8, 108, 50, 30, 0);
  at(inner).radius_mode = 1;
  pass();
  // The findings come in the order of the records, so the empty box is first. More may follow for
  // the same boxes, hence at least two and not exactly two.
  ASSERT_GE(w.corner_findings.size(), 2u);
  EXPECT_TRUE(has(w.corner_findings[0], ": radius=Around, nothing with a corner in its corners"))
      << w.corner_findings[0];
  EXPECT_TRUE(has(w.corner_findings[1], "whose corner is Inner: each worked out from the other"))
      << w.corner_findings[1];
  EXPECT_DOUBLE_EQ(at(around).drawn.radius, 0);
}

// The inner box is 84 wide and high in a card of 100, so 8 is left on every side and each corner
// becomes 20 - 8 = 12.
TEST_F(Corners, InnerIsConcentricWhereItLiesInEveryCorner) {
  const int32_t card = add(-1, 0, 0, 100, 100, 20);
  const int32_t inner = add(card, 8, 8, 84, 84, 0, kGrey);
  at(inner).radius_mode = 1;
  pass();
  EXPECT_TRUE(w.corner_findings.empty());
  EXPECT_DOUBLE_EQ(at(inner).drawn.radius, 12);
  // Four like corners are kept as the one radius; the separate list of corners stays unset.
  EXPECT_FALSE(at(inner).drawn.corners.has_value());
  EXPECT_TRUE(at(inner).radius_worked_out);
}

// The inset of 8 gives 20 - 8 = 12 at the card's two corners of 20, and 0 at the two of 6, where 6
// - 8 would fall below zero. Unlike results are not drawn: all four corners take the least, 0, and
// the finding lists what each would have been.
TEST_F(Corners, InnerInOnlySomeCornersTakesTheLeastUnlessTheyAreAlike) {
  struct Case {
    std::array<double, 4> container;
    double radius;
    bool finding;
  } cases[] = {{{20, 20, 6, 6}, 0, true}, {{20, 20, 20, 20}, 12, false}};
  for (const Case& c : cases) {
    w = WindowTree{};
    const int32_t card = add(-1, 0, 0, 100, 100, 0);
    set_record_corners(at(card), c.container);
    const int32_t inner = add(card, 8, 8, 52, 52, 0, kGrey);
    at(inner).radius_mode = 1;
    pass();
    EXPECT_EQ(record_corner_radii(at(inner)),
              (std::array<double, 4>{c.radius, c.radius, c.radius, c.radius}));
    ASSERT_EQ(w.corner_findings.size(), c.finding ? 1u : 0u);
    if (c.finding) {
      EXPECT_TRUE(has(w.corner_findings[0],
                      ": radius=Inner, its corners would not be alike (12, "
                      "12, 0, 0) where it lies in only some of the corners"))
          << w.corner_findings[0];
      EXPECT_TRUE(
          has(w.corner_findings[0], ": say each (Corners, LinkedEach) if that is the design"));
    }
  }
}

// Both boxes are roots, so neither has a container. InnerOr keeps its own radius of 10 without a
// word, while Inner loses its 10, becomes 0 and is reported.
TEST_F(Corners, InnerOrFallsBackQuietlyWhereInnerHasNoContainer) {
  const int32_t either = add(-1, 0, 0, 100, 60, 10);
  at(either).radius_mode = 2;
  const int32_t inner = add(-1, 0, 100, 100, 60, 10);
  at(inner).radius_mode = 1;
  pass();
  EXPECT_DOUBLE_EQ(at(either).drawn.radius, 10);
  EXPECT_DOUBLE_EQ(at(inner).drawn.radius, 0);
  ASSERT_EQ(w.corner_findings.size(), 1u);
  EXPECT_EQ(w.corner_findings[0],
            describe_box(w, inner) + ": radius=Inner, in no rounded container");
}

TEST_F(Corners, ABadgeInACornerTakesItsEdgesOutOfTheCount) {
  // Near only the top and right edges; a badge sits in the top right corner.
  const int32_t card = add(-1, 0, 0, 200, 200, 20);
  // The right edge is at 100 + 92 = 192, 8 short of the card's 200, and the top is 8 down. The
  // left and bottom edges are 100 and 132 away, too far to count.
  const int32_t inner = add(card, 100, 8, 92, 60, 0, kGrey);
  at(inner).radius_mode = 1;
  // Spans 180 to 196 across and 0 to 16 down, so it covers the inner box's top right corner at
  // 192,8. That takes out the two edges that were near, and none is left to measure from.
  const int32_t badge = add(inner, 180, 0, 16, 16, 8, kGrey);
  at(badge).offset_x = 4;
  pass();
  ASSERT_EQ(w.corner_findings.size(), 1u);
  EXPECT_TRUE(has(w.corner_findings[0], ": radius=Inner, near none of the edges of "))
      << w.corner_findings[0];
}

// At 50 by 50 the box is 8 from the top and left but 42 from the right and bottom, so it keeps its
// own 4. At 84 by 84 it is 8 from every edge and follows with 16 - 8 = 8.
TEST_F(Corners, AnOrdinaryRoundedRecordFollowsOnlyWhenAllFourCornersAgree) {
  struct Case {
    double width, height, radius;
    bool worked;
  } cases[] = {{50, 50, 4, false}, {84, 84, 8, true}};
  for (const Case& c : cases) {
    w = WindowTree{};
    const int32_t card = add(-1, 0, 0, 100, 100, 16);
    const int32_t r = add(card, 8, 8, c.width, c.height, 4, kGrey);
    pass();
    EXPECT_DOUBLE_EQ(at(r).drawn.radius, c.radius) << c.width;
    EXPECT_EQ(at(r).radius_worked_out, c.worked) << c.width;
  }
}

// The first two cases hold the limit for a card from both sides: 5.9 is no container and 6 is one.
// In the last two the card is square, and the window's own corner decides: 8 is enough, 5 is not.
TEST_F(Corners, ContainersCountFromSixAndTheWindowOnlyWhenItIsRoundEnough) {
  struct Case {
    double card_radius, window_radius;
    int32_t container;  // -1 none, 0 the card, 1 the window
  } cases[] = {{5.9, 0, -1}, {6, 0, 0}, {0, 8, 1}, {0, 5, -1}};
  for (const Case& c : cases) {
    w = WindowTree{};
    w.width = 400;
    w.height = 300;
    w.corner_radius = c.window_radius;
    // Fills the window and has no radius itself. When the window is the container, the answer
    // names this record and sets the window flag.
    const int32_t root = add(-1, 0, 0, 400, 300, 0, 0);
    const int32_t card = add(root, 10, 10, 200, 100, c.card_radius);
    const int32_t inside = add(card, 18, 18, 50, 50, 0, kGrey);
    const std::optional<CornerContainer> k = corner_container(w, inside, linked_surfaces(w));
    if (c.container < 0) {
      EXPECT_FALSE(k.has_value()) << c.card_radius << " " << c.window_radius;
      continue;
    }
    ASSERT_TRUE(k.has_value()) << c.card_radius << " " << c.window_radius;
    EXPECT_EQ(k->container, c.container == 0 ? card : root);
    EXPECT_EQ(k->window, c.container == 1);
  }
}

TEST_F(Corners, APlainWrapperOverACardLendsItTheCardsCorners) {
  const int32_t page = add(-1, 0, 0, 400, 300, 0, 0);
  const int32_t wrapper = add(page, 10, 10, 200, 100, 0, 0);
  // Off the wrapper's box by 0.3 in x and 0.4 in height, and still taken as coinciding with it.
  const int32_t card = add(wrapper, 10.3, 10, 200, 100.4, 16);
  add(wrapper, 10, 10, 200, 100, 12);  // a second card does not replace the first
  const int32_t inside = add(card, 18, 18, 50, 50, 0, kGrey);
  (void)inside;
  const LinkedSurfaces linked = linked_surfaces(w);
  ASSERT_EQ(linked.count(wrapper), 1u);
  EXPECT_EQ(linked.at(wrapper), card);
  // A record in the wrapper (not in the card) answers to the wrapper with the card's corners.
  const int32_t beside = add(wrapper, 18, 18, 50, 50, 0, kGrey);
  // The links were gathered before this record was added. They still hold, because they go by
  // index and adding a record at the end moves no earlier index.
  const std::optional<CornerContainer> k = corner_container(w, beside, linked);
  ASSERT_TRUE(k.has_value());
  // The container is the box the distances are measured from; the source is the record whose radii
  // are used. They differ only when a surface lends its corners.
  EXPECT_EQ(k->container, wrapper);
  EXPECT_EQ(k->source, card);
}

// 8 and 8.6 are 0.6 apart and give no inset. 8 and 8.4 are near enough, and the larger of the two
// is the inset. The argument 0 picks the top left corner and 16 is the card's radius.
TEST_F(Corners, TheInsetCountsOnlyWhenBothDistancesAgree) {
  const int32_t card = add(-1, 0, 0, 200, 200, 16);
  const int32_t off = add(card, 8, 8.6, 50, 50, 0, kGrey);
  const int32_t near = add(card, 8, 8.4, 50, 50, 0, kGrey);
  EXPECT_FALSE(corner_inset(w, off, card, 0, 16).has_value());
  ASSERT_TRUE(corner_inset(w, near, card, 0, 16).has_value());
  EXPECT_DOUBLE_EQ(*corner_inset(w, near, card, 0, 16), 8.4);
}

// The thin box is exempt for being 5 high, the white one because its ground is the card's. The
// edged one has that same ground, but its visible edge shows its corners, so it is not exempt.
TEST_F(Corners, ExemptionsSmallRecordsAndRecordsThatCannotBeSeenAgainstTheirCard) {
  const int32_t card = add(-1, 0, 0, 200, 200, 16);
  const int32_t thin = add(card, 8, 8, 50, 5, 0, kGrey);
  const int32_t white = add(card, 8, 20, 50, 50, 0, kWhite);
  const int32_t edged = add(card, 8, 80, 50, 50, 0, kWhite);
  at(edged).drawn.edge_width = 1;
  at(edged).drawn.edge_colour = 0x000000ffu;
  const std::set<int32_t> none;
  EXPECT_TRUE(exempt_from_following(w, thin, card, 16, card, none));
  EXPECT_TRUE(exempt_from_following(w, white, card, 16, card, none));
  EXPECT_FALSE(exempt_from_following(w, edged, card, 16, card, none));
  // A list between them scrolls.
  const int32_t list = add(card, 0, 0, 200, 200, 0, 0);
  // Kind 2 marks a list record. The first of the two axes returned is the vertical one.
  at(list).kind = 2;
  const int32_t row = add(list, 8, 8, 100, 40, 0, kGrey);
  EXPECT_TRUE(scroll_axes_between(w, row, card).first);
}

TEST_F(Corners, TheDescriptionAndTheRoundingOfNumbers) {
  // Seven fillers take the indexes 0 to 6, so that the text record is node 7 in the expected
  // description.
  for (int32_t i = 0; i < 7; ++i) add(-1, 0, 0, 10, 10, 0, 0);
  // The position is rounded for the description: 12.4 becomes 12 and 40.5 goes up to 41.
  const int32_t words = add(-1, 12.4, 40.5, 96, 32, 0, 0);
  at(words).kind = 1;
  at(words).text = u"Save";
  EXPECT_EQ(describe_box(w, words), "\u300cSave\u300d (at 12,41 96\u00d732, node 7)");
  EXPECT_EQ(corner_number(8), "8");
  EXPECT_EQ(corner_number(8.5), "8.5");
  EXPECT_EQ(round_tenth(12.04), 12);
  // The result is a negative zero. It compares equal to 0, so only the sign bit can show that the
  // sign is kept.
  EXPECT_TRUE(std::signbit(round_tenth(-0.04)));
}

// The wish is the card's 20 less the larger distance: 12 at 8 and 8, 10 at 8 and 10. In the last
// case the corner of 10 is already right, but the uneven distances are still reported, with no
// wish after them. Whole sentences are compared, so an added wish would fail.
TEST_F(Corners, TheLintWithTheDefaultThemeWantsTheConcentricCorner) {
  struct Case {
    double y, own;
    const char* expected;  // nullptr: nothing
  } cases[] = {
      {8, 12, nullptr},
      {8, 10, ": 8 and 8 from its edges, wants corner 12"},
      {10, 12, ": 8 and 10 from its edges, wants corner 10"},
      {10, 10, ": 8 and 10 from its edges"},
  };
  for (const Case& c : cases) {
    w = WindowTree{};
    const int32_t card = add(-1, 0, 0, 200, 100, 20);
    const int32_t r = add(card, 8, c.y, 60, 40, c.own, kGrey);
    const std::vector<std::string> found = lint_corners(w);
    if (c.expected == nullptr) {
      EXPECT_TRUE(found.empty()) << (found.empty() ? "" : found[0]);
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.y << " " << c.own;
    EXPECT_EQ(found[0], describe_box(w, r) + " (corner " + corner_number(c.own) +
                            ") in the top left of " + describe_box(w, card) + " (corner 20)" +
                            c.expected);
  }
}

// The circle's radius of 12 and its 4 from both edges ask for 12 + 4 = 16. A circle cannot change
// its corner and stay round, so the finding is about the card; a card of 16 already fits.
TEST_F(Corners, ACircleInACardsCornerAsksTheCardForAConcentricCorner) {
  struct Case {
    double card;
    size_t findings;
  } cases[] = {{20, 1}, {16, 0}};
  for (const Case& c : cases) {
    w = WindowTree{};
    const int32_t card = add(-1, 0, 0, 200, 100, c.card);
    const int32_t circle = add(card, 4, 4, 24, 24, 12, kGrey);
    const std::vector<std::string> found = lint_corners(w);
    ASSERT_EQ(found.size(), c.findings) << c.card;
    if (c.findings == 0) continue;
    EXPECT_EQ(found[0], describe_box(w, card) + " (corner 20): wants corner 16, for " +
                            describe_box(w, circle) +
                            " (round, corner 12) in its top left, 4 from both edges");
  }
  // A circle centred in a short row is passed over.
  w = WindowTree{};
  // The circle has 8 above and 8 below it but stands 100 from the left edge, so it lies in none of
  // the row's corners.
  const int32_t row = add(-1, 0, 0, 300, 40, 8);
  add(row, 100, 8, 24, 24, 12, kGrey);
  EXPECT_TRUE(lint_corners(w).empty());
}

// The two boxes lie 8 in from the card's top left and bottom right, and their 22 is already
// concentric with 30. What is wrong is the card's 30, and it is reported once, for the first
// corner found, not once for each box.
TEST_F(Corners, TheLadderFindingIsMadeOncePerContainer) {
  component_theme();
  const int32_t card = add(-1, 0, 0, 200, 100, 30);
  add(card, 8, 8, 80, 60, 22, kGrey);
  add(card, 112, 32, 80, 60, 22, kGrey);
  const std::vector<std::string> found = lint_corners(w);
  ASSERT_EQ(found.size(), 1u) << (found.size() > 1 ? found[1] : "");
  EXPECT_EQ(found[0], describe_box(w, card) +
                          " (corner 30): something lies in its top left, and its corner is not "
                          "one of the ladder's [42, 26, 24, 18, 10]");
}

// lint_corners puts what the pass left in corner_findings ahead of its own. The second box is near
// only the top left of its card, so the pass leaves its 10 alone and the lint asks for 20 - 8 =
// 12.
TEST_F(Corners, ThePassesFindingsComeFirst) {
  const int32_t inner = add(-1, 0, 0, 100, 60, 0);
  at(inner).radius_mode = 1;
  const int32_t card = add(-1, 0, 100, 200, 100, 20);
  add(card, 8, 108, 60, 40, 10, kGrey);
  pass();
  const std::vector<std::string> found = lint_corners(w);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(has(found[0], ": radius=Inner, in no rounded container")) << found[0];
  EXPECT_TRUE(has(found[1], "wants corner 12")) << found[1];
}

TEST_F(Corners, ABoxTheLastPaintsClipDoesNotMeetIsNotJudged) {
  const int32_t card = add(-1, 0, 0, 200, 200, 20);
  const int32_t box = add(card, 8, 8, 100, 40, 4, kGrey);
  ASSERT_EQ(lint_corners(w).size(), 1u);  // wants corner 12
  // The clip is given as left, top, right and bottom edges. Painted at -92, the 40 high box ends
  // at -52, above a clip that starts at 0; painted at 108, it lies within 100 to 300.
  struct Case {
    double painted_y;            // where the box stood while it painted
    std::array<double, 4> clip;  // the clip it painted under
    size_t findings;
  } cases[] = {
      {8, {0, 0, 200, 200}, 1},      // on screen
      {8, {0, 300, 200, 500}, 0},    // its clip lies elsewhere
      {-92, {0, 0, 200, 200}, 0},    // scrolled 100 up: above its clip, where it is laid now
      {108, {0, 100, 200, 300}, 1},  // scrolled 100 down with its clip: it shows
  };
  for (const Case& c : cases) {
    at(box).y = c.painted_y;
    note_paint_clip(w, box, c.clip);
    // Back to its laid place after the clip is noted. The answer must come from where the box
    // stood while it painted: in the last case the laid box, 8 to 48, would miss the clip from 100
    // to 300.
    at(box).y = 8;
    EXPECT_EQ(lint_corners(w).size(), c.findings) << c.painted_y << " " << c.clip[1];
  }
  // A later frame that paints without it leaves it unjudged by that clip.
  note_paint_clip(w, box, {0, 300, 200, 500});
  // The count must rise before the card's clip is noted, so that the note belongs to a newer frame
  // than the box's and the older one no longer hides the box.
  ++w.frame_count;
  note_paint_clip(w, card, {0, 0, 400, 400});
  EXPECT_FALSE(scrolled_away(w, box));
  EXPECT_EQ(lint_corners(w).size(), 1u);
}

// Axis 1 is vertical and 0 sideways. A layer counts as scrolling along its axis when its offset is
// not 0, when its entry is from an earlier frame, or when its content is longer than its 200.
// Without an entry it is taken to scroll sideways.
TEST_F(Corners, ALayerThatScrollsCountsOnlyWhileItMovesOrHoldsMoreThanItShows) {
  struct Case {
    bool entry;
    int32_t axis;
    double offset, content_height;
    int32_t frames_ago;
    bool vertical, sideways;
  } cases[] = {
      {false, 1, 0, 200, 0, false, true},  // no entry: it may scroll sideways
      {true, 1, 0, 200, 0, false, false},  // at rest, its content fits
      {true, 1, 3, 200, 0, true, false},  {true, 0, 3, 200, 0, false, true},
      {true, 1, 0, 200, 1, true, false},  // not updated in this frame
      {true, 1, 0, 400, 0, true, false},  // its content runs past it
  };
  for (const Case& c : cases) {
    w = WindowTree{};
    w.frame_count = 5;
    const int32_t card = add(-1, 0, 0, 200, 200, 20);
    const int32_t layer = add(card, 0, 0, 200, 200, 0, 0);
    at(layer).sideways_id = 7;
    const int32_t content = add(layer, 0, 0, 200, c.content_height, 0, 0);
    // 8 from all four edges of the card, so it would follow with 20 - 8 = 12 unless something
    // between them scrolls; then it keeps its 4.
    const int32_t box = add(content, 8, 8, 184, 184, 4, kGrey);
    if (c.entry) {
      auto e = std::make_shared<SidewaysBox>();
      e->axis = c.axis;
      e->offset = c.offset;
      e->registered_frame = w.frame_count - c.frames_ago;
      e->content_index = content;
      // The key must be the layer's sideways_id; under another number the layer would count as
      // having no entry.
      w.sideways_boxes[7] = e;
    }
    const auto [vertical, sideways] = scroll_axes_between(w, box, card);
    EXPECT_EQ(vertical, c.vertical) << c.entry << c.axis << c.offset << c.frames_ago;
    EXPECT_EQ(sideways, c.sideways) << c.entry << c.axis << c.offset << c.frames_ago;
    // Only a layer at rest lets the box follow its card.
    pass();
    EXPECT_DOUBLE_EQ(at(box).drawn.radius, c.vertical || c.sideways ? 4 : 12);
  }
}

// Only the first case has row 0 showing with the content's start at 8, inside the list. With row 2
// first, or the start moved up to -20, what lies at the top is just passing by and is not judged.
TEST_F(Corners, InAListTheTopCornersAreJudgedOnlyWhileItsFirstRowShows) {
  struct Case {
    int32_t first_shown;
    double content_top;
    bool found;
  } cases[] = {{0, 8, true}, {2, 8, false}, {0, -20, false}};
  for (const Case& c : cases) {
    // Lists are filed by the tree's address, which stays the same when a fresh tree is assigned to
    // w. Without this the list of the case before would still be on file.
    forget_filed_lists(&w);
    w = WindowTree{};
    const int32_t card = add(-1, 0, 0, 200, 300, 20);
    const int32_t list = add(card, 0, 0, 200, 300, 0, 0);
    at(list).kind = 2;
    add(list, 8, c.content_top, 184, 4, 0, 0);  // where the content starts
    const int32_t row = add(list, 8, 8, 184, 60, 4, kGrey);
    ListState state;
    state.row_count = 10;
    state.first_visible = c.first_shown;
    state.last_visible = 4;
    list_record_made(w, state, list);
    const std::vector<std::string> found = lint_corners(w);
    if (!c.found) {
      EXPECT_TRUE(found.empty()) << c.first_shown << " " << found[0];
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.first_shown;
    EXPECT_EQ(found[0], describe_box(w, row) + " (corner 4) in the top left of " +
                            describe_box(w, card) +
                            " (corner 20), in what scrolls there: 8 and 8 from its edges, wants "
                            "8 from both and corner 12");
  }
}

// Two boxes with the same place, size and ground: the plain one follows with 20 - 8 = 12, the
// linked one keeps its 4. Default expressions are enough, since it is having links at all that
// keeps a record from following.
TEST_F(Corners, CornersLinkedToAnotherCornerAreNotFollowed) {
  const int32_t card = add(-1, 0, 0, 200, 200, 20);
  const int32_t linked = add(card, 8, 8, 184, 184, 4, kGrey);
  at(linked).linked_corners = std::array<CornerExpr, 4>{};
  const int32_t plain = add(card, 8, 8, 184, 184, 4, kGrey);
  pass();
  EXPECT_DOUBLE_EQ(at(linked).drawn.radius, 4);
  EXPECT_DOUBLE_EQ(at(plain).drawn.radius, 12);
}

}  // namespace
}  // namespace ulra
