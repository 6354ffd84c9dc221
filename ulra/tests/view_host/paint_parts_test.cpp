// Paint-side pieces of the window host: moving ranges to the end, scaling a range, run
// backgrounds and decorations, and the small conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/owner_log.h"
#include "rides/retention.h"
#include "rides/rides.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_pieces.h"
#include "window_host/run_paint.h"
#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {
namespace {

// Gives each test a new window tree, fresh ride state and a clip stack holding just the 800 by 600
// window clip. Instances are read as raw numbers: slots 0 to 3 are left, top, width and height,
// slot 4 a corner radius, slots 16 to 19 the clip's edges.
struct Parts : ::testing::Test {
  void SetUp() override {
    current_window_tree = WindowTree::make();
    rides() = RideState{};
    clip_stack().numbers.clear();
    push_clip(0, 0, 800, 600);
  }
  void TearDown() override { clip_stack().numbers.clear(); }
  WindowTree& w() { return window_tree(); }
  // Lists the left edge of each instance in list order, which lets a test name a box by the x it
  // was pushed with.
  std::vector<double> xs() {
    std::vector<double> out;
    for (int32_t i = 0; i < w().instances.count; ++i) out.push_back(w().instances.at(i)[0]);
    return out;
  }
};

TEST_F(Parts, RangesTakenToTheEndKeepTheirOrderAndTheirRecordedOwners) {
  reset_owner_log();
  paint_owners.on = true;
  // Each box has its index as its x and 100 plus its index as its owner, so after the move the x
  // alone tells which owner an instance must have.
  for (int i = 0; i < 8; ++i) {
    push_box(w().instances, i, 0, 1, 1, 0, 0xffffffffu, 0, 0, 1);
    paint_owners.current_owner = 100 + i;
    note_owner(i);
  }
  // The ranges are half-open: {2, 4} takes 2 and 3, {6, 7} takes only 6. The rest close up as 0,
  // 1, 4, 5, 7 and the taken ones follow.
  take_instances_since(w(), {{2, 4}, {6, 7}});
  EXPECT_EQ(xs(), (std::vector<double>{0, 1, 4, 5, 7, 2, 3, 6}));
  // Each instance keeps the owner it was painted for.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(owner_of(i), 100 + static_cast<int32_t>(xs()[i])) << i;
  reset_owner_log();
}

TEST_F(Parts, ScalingARangeAboutItsOriginClipsWhatItMoved) {
  push_box(w().instances, 10, 10, 20, 20, 4, 0xffffffffu, 0, 0, 1);
  double* p = w().instances.at(0);
  p[16] = 10, p[17] = 10, p[18] = 30, p[19] = 30;  // its own clip
  // Halving about (10, 10) leaves the corner in place, takes the width from 20 to 10 and the
  // radius from 4 to 2. The instance's own clip shrinks too: its right edge goes to 10 + (30 - 10)
  // * 0.5 = 20.
  scale_instances(w(), 0, 1, 10, 10, 0.5, 0.5, 0, 0, {0, 0, 800, 600});
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[2], 10);
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(p[18], 20);
  // An instance clipped by the given clip keeps it; a squeeze to 0.001 lands on the origin.
  push_box(w().instances, 100, 100, 20, 20, 0, 0xffffffffu, 0, 0, 1);
  scale_instances(w(), 1, 2, 50, 50, 0.001, 1, 0, 0, {0, 0, 800, 600});
  // The left edge lands at 50 + (100 - 50) * 0.001 = 50.05, while the clip, equal to the given
  // one, still ends at 800 and is not scaled.
  EXPECT_NEAR(w().instances.at(1)[0], 50.05, 1e-9);
  EXPECT_EQ(w().instances.at(1)[18], 800);
}

TEST_F(Parts, AMovedClipTakesTheGivenCornersAndChoosesItsOuterClipAgain) {
  // The stack's top: a plain window clip inside a rounded card (0, 0, 100, 100) of radius 20.
  std::vector<double>& cs = clip_stack().numbers;
  // One stack entry of 24 numbers: the window rectangle in the first twelve with zero radii, the
  // card in the last twelve with its radii at 16 to 19.
  cs.assign(24, 0);
  cs[2] = 800, cs[3] = 600;
  cs[12] = 0, cs[13] = 0, cs[14] = 100, cs[15] = 100;
  for (int k = 16; k < 20; ++k) cs[size_t(k)] = 20;
  struct Case {
    double to;           // where the instance's own 40 px clip lands
    double left;         // the moved clip's left side, cut to the given clip
    double radius;       // its top-left radius: the given clip's where the corners meet
    double outer_right;  // slot 42 afterwards: 100 with the card as outer clip, 0 with none
  };
  // Moved to -10 the clip spans -10 to 30 and is cut to start at 0, so it shares the given clip's
  // corner, takes its radius 6 and meets the card's rounding. Moved to 40 it spans 40 to 80, clear
  // of the card's 20 px corners, so it has neither.
  for (Case k : {Case{-10, 0, 6, 100}, Case{40, 40, 0, 0}}) {
    w().instances.count = 0;
    push_box(w().instances, 200, 200, 40, 40, 0, 0xffffffffu, 0, 0, 1);
    double* p = w().instances.at(0);
    p[16] = 200, p[17] = 200, p[18] = 240, p[19] = 240;
    // Filling the outer clip's slots with 7 makes a value left over from before the move show up,
    // also where the result should be zero.
    std::fill_n(p + 40, 12, 7.0);  // stale
    // The scale is 1, so this is a pure move: the offset of the target minus 200 takes the box
    // from 200 to the target on both axes.
    scale_instances(w(), 0, 1, 0, 0, 1, 1, k.to - 200, k.to - 200, {0, 0, 800, 600}, {6, 6, 6, 6},
                    {0, 0, 0, 0});
    EXPECT_EQ(p[16], k.left) << k.to;
    EXPECT_EQ(p[24], k.radius) << k.to;
    EXPECT_EQ(p[42], k.outer_right) << k.to;
    EXPECT_EQ(p[44], k.outer_right > 0 ? 20 : 0) << k.to;
  }
}

// Nine clusters of 10 px, three to a line, one run over all of them.
LaidWords three_lines() {
  auto s = std::make_shared<ShapedRuns>();
  s->text = u"abcdefghi";
  s->cluster_start = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  s->cluster_length.assign(9, 1);
  s->advance.assign(9, 10);
  s->x_offset.assign(9, 0);
  s->first_char.assign(9, 'a');
  s->run_first = {0};
  s->run_end = {9};
  s->run_size = {14};
  s->run_ascent = {11};
  s->run_descent = {3};
  LaidWords l;
  l.shaped = s;
  // The x values restart at 0 on each line, and the line starts and ends below are half-open
  // cluster ranges, so cluster 3 opens the second line.
  l.cluster_x = {0, 10, 20, 0, 10, 20, 0, 10, 20};
  l.cluster_line = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  l.line_starts = {0, 3, 6};
  l.line_ends = {3, 6, 9};
  l.line_tops = {0, 20, 40};
  l.line_heights = {20, 20, 20};
  l.line_baselines = {15, 15, 15};
  l.line_widths = {30, 30, 30};
  return l;
}

TEST_F(Parts, APressedLinkWithoutItsOwnGroundIsTwoPixelsWiderOnEachSide) {
  LaidWords laid = three_lines();
  // The shaped runs are held by shared pointer, so the test edits a copy and swaps it in. Ending
  // the run at cluster 3 keeps it to the first line, 30 px wide.
  auto s = std::make_shared<ShapedRuns>(*laid.shaped);
  s->run_end = {3};
  laid.shaped = s;
  RunWords words{{RunLook{0, false, "https://x", std::nullopt, false, false}}, 0x3366ffffu, 0};
  std::vector<std::array<double, 4>> areas;
  paint_run_backgrounds(
      w(), words, laid, 100, 50, 1, [](int32_t) { return true; },
      [&](int32_t, double l, double t, double r, double b) {
        areas.push_back({l, t, r, b});
      },
      nullptr);
  ASSERT_EQ(w().instances.count, 1);
  // The run spans x 100 to 130. Two pixels more on each side give a left edge of 98 and a width of
  // 34.
  EXPECT_EQ(w().instances.at(0)[0], 98);
  EXPECT_EQ(w().instances.at(0)[2], 34);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0], (std::array<double, 4>{100, 50, 130, 70}));  // before any widening
}

TEST_F(Parts, ARunOverThreeLinesPaintsTornPiecesNotBoxes) {
  LaidWords laid = three_lines();
  RunWords words{{RunLook{0xffee00ffu, false, "", std::nullopt, false, false}}, 0, 0};
  paint_run_backgrounds(w(), words, laid, 0, 0, 1, nullptr, nullptr, nullptr);
  // Needed before the loop, which would pass without checking anything if nothing had been
  // painted.
  ASSERT_GT(w().instances.count, 0);
  for (int32_t i = 0; i < w().instances.count; ++i) EXPECT_NE(w().instances.at(i)[5], 0) << i;
  // Open sides are toothed; closed sides are arcs.
  std::vector<double> middle = torn_highlight_shape(30, 18, 4, true, true);
  EXPECT_EQ(middle[0], 0);
  EXPECT_EQ(middle[2], 30);
  // The shape is a flat list of x and y pairs, so index 4 is the x of the third point.
  EXPECT_EQ(middle[4], 30 - 2);  // the first tooth, h / 9 in
  std::vector<double> closed = torn_highlight_shape(30, 18, 4, false, false);
  EXPECT_EQ(closed.size(), 2u * 7 * 4);
}

TEST_F(Parts, DecorationsAreAtLeastOneDevicePixelThick) {
  w().scale = 2;
  struct Case {
    double size, thickness;
  };
  for (Case k : {Case{14, 1}, Case{30, 2}}) {
    w().instances.count = 0;
    LaidWords laid = three_lines();
    auto s = std::make_shared<ShapedRuns>(*laid.shaped);
    s->run_size = {k.size};
    s->run_end = {3};
    laid.shaped = s;
    RunWords words{{RunLook{0, false, "", std::nullopt, true, true}}, 0, 0};
    paint_run_decorations(w(), words, laid, 0, 0, 1, nullptr);
    ASSERT_EQ(w().instances.count, 2) << k.size;
    EXPECT_EQ(w().instances.at(0)[3], k.thickness) << k.size;
    // Instance 0 is the strike and instance 1 the underline, whose top is rounded to half pixels
    // at scale 2. For size 30 it wants 15 + 3.6 = 18.6; doubled and rounded that is 37, giving
    // 18.5.
    EXPECT_EQ(w().instances.at(1)[1], std::floor((15 + k.size * 0.12) * 2 + 0.5) / 2) << k.size;
  }
}

TEST_F(Parts, DecorationsSnapAboutTheWindowsPixelOrigin) {
  // Scale 2, size 14: the underline wants y = 15 + 1.68 = 16.68, the strike
  // 15 - 3.78 - 0.5 = 10.72. About origin 0 they land on 16.5 and 10.5; about 0.25 on
  // round((16.68 - 0.25) * 2) / 2 + 0.25 = 16.75 and 10.75.
  w().scale = 2;
  struct Case {
    double origin, strike, underline;
  };
  for (Case k : {Case{0, 10.5, 16.5}, Case{0.25, 10.75, 16.75}}) {
    w().instances.count = 0;
    paint_state().snap_oy = k.origin;
    LaidWords laid = three_lines();
    auto s = std::make_shared<ShapedRuns>(*laid.shaped);
    s->run_end = {3};
    laid.shaped = s;
    RunWords words{{RunLook{0, false, "", std::nullopt, true, true}}, 0, 0};
    paint_run_decorations(w(), words, laid, 0, 0, 1, nullptr);
    // Put back before the ASSERT below, which leaves the test body when it fails and would let the
    // origin leak into later tests.
    paint_state().snap_oy = 0;
    ASSERT_EQ(w().instances.count, 2) << k.origin;
    EXPECT_DOUBLE_EQ(w().instances.at(0)[1], k.strike) << k.origin;
    EXPECT_DOUBLE_EQ(w().instances.at(1)[1], k.underline) << k.origin;
  }
}

TEST_F(Parts, ConsecutiveRunsOfOneLinkShareAHitId) {
  RunWords words{{RunLook{}, RunLook{}, RunLook{}, RunLook{}}, 0, 0};
  words.runs[1].link = words.runs[2].link = "a";
  words.runs[3].link = "b";
  // Runs 1 and 2 carry the same link side by side, so they answer as one target; run 3 has another
  // link and must get its own id.
  EXPECT_EQ(link_area_id(words, 77, 1), link_area_id(words, 77, 2));
  EXPECT_NE(link_area_id(words, 77, 2), link_area_id(words, 77, 3));
}

TEST_F(Parts, SmallConversions) {
  // The highest byte is red and the lowest, alpha, is not returned: 0x33 is 51, and 51 / 255 =
  // 0.2.
  std::array<double, 3> c = colour_channels(0x336699ffu);
  EXPECT_DOUBLE_EQ(c[0], 0.2);
  EXPECT_DOUBLE_EQ(c[1], 0.4);
  EXPECT_DOUBLE_EQ(c[2], 0.6);
  EXPECT_EQ(cursor_ordinal(9), 9);
  EXPECT_EQ(cursor_ordinal(10), 10);
  // Values outside the known range, above it or negative, fall back to 10.
  EXPECT_EQ(cursor_ordinal(57), 10);
  EXPECT_EQ(cursor_ordinal(-1), 10);
  struct Phase {
    double x;
    int32_t phase;
  };
  // The phase counts quarters of a device pixel, wrapped to -2 to 1. At scale 2, 10.375 becomes
  // 20.75, three quarters past a whole pixel, which is written as -1.
  for (Phase k : {Phase{10.0, 0}, Phase{10.125, 1}, Phase{10.25, -2}, Phase{10.375, -1}})
    EXPECT_EQ(glyph_phase(k.x, 2), k.phase) << k.x;
  // The phase's two low bits are stored from bit 26 up, so phase 1 adds 0x4000000 and phase -2
  // adds 0x8000000. At a glyph scale of 0.5 the plain id comes back.
  EXPECT_EQ(glyph_variant(5, 10.125, 1, 2), 5 | 0x4000000);
  EXPECT_EQ(glyph_variant(5, 10.25, 1, 2), 5 + 0x8000000);
  EXPECT_EQ(glyph_variant(5, 10.25, 0.5, 2), 5);
  EXPECT_EQ(double_tap_limits(true), std::make_pair(500.0, 4.0));
  EXPECT_EQ(double_tap_limits(false), std::make_pair(300.0, 40.0));
}

// Records painted through the layered painter: each record paints one box at its place.
struct Layered : Parts {
  int32_t painted = 0;
  std::vector<size_t> clip_depths;
  std::vector<int32_t> modes;
  // Resets the record and layer state shared between tests, then installs the painter that the
  // layer code calls back.
  void SetUp() override {
    Parts::SetUp();
    record_by_key.clear();
    build_number = 0;
    previous_record_count = 0;
    free_records.clear();
    w().node_count = 0;
    w().open_parent = -1;
    record_paint_side() = RecordPaintSide{};
    layer_paint_state() = LayerPaintState{};
    layer_paint_state().layers_on = true;
    record_painter() = [this](WindowTree& win, int32_t i, double opacity) {
      // The layer code gets the record first; if it returns true, it has painted, queued or
      // dropped it. Only a record that gets past this line is counted, so the count shows how
      // often a body was really painted.
      if (paint_layered(win, i, opacity)) return;
      ++painted;
      clip_depths.push_back(clip_stack().numbers.size());
      modes.push_back(layer_paint_state().mode);
      const UiNode& r = win.node(i);
      push_box(win.instances, r.x, r.y, r.laid_width, r.laid_height, 0, 0xffffffffu, 0, 0, opacity);
      for (int32_t c : children[i]) record_painter()(win, c, opacity);
    };
  }
  void TearDown() override {
    // The painter captures this fixture, so it must be gone before the fixture is destroyed.
    record_painter() = nullptr;
    layer_paint_state() = LayerPaintState{};
    record_paint_side() = RecordPaintSide{};
    Parts::TearDown();
  }
  std::map<int32_t, std::vector<int32_t>> children;
  // Adds a node with the given frame and, if asked, stores a copy of the layer record under the
  // node's index. Later changes to the caller's layer record do not reach it.
  int32_t record(double x, double y, double width, double height,
                 std::optional<LayerRecord> layer = std::nullopt) {
    int32_t i = w().push_node(0);
    UiNode& r = w().node(i);
    r.x = x, r.y = y, r.laid_width = width, r.laid_height = height;
    if (layer) record_paint_side().set_layer(i, std::make_shared<LayerRecord>(*layer));
    return i;
  }
  void paint(int32_t i) { record_painter()(w(), i, 1.0); }
};

TEST_F(Layered, AStackingKindFallsBackToPaintingNowWithoutRaisedNodes) {
  LayerRecord l;
  l.kind = 3;
  int32_t a = record(10, 10, 20, 20, l);
  paint(a);
  EXPECT_EQ(painted, 1);
  EXPECT_TRUE(layer_paint_state().queue3.empty());
  // The stored layer record itself is changed to kind 0, not merely painted as if it were.
  EXPECT_EQ(paint_record(w(), a)->kind, 0);
  // With raised nodes counted it waits in the stacking queue.
  raised_node_count() = [] { return 1; };
  LayerRecord k;
  k.kind = 3;
  int32_t b = record(0, 0, 5, 5, k);
  layer_paint_state().pass_running = true;
  paint(b);
  // Removed as soon as the record is queued, so a failing ASSERT below cannot leave the hook set.
  raised_node_count() = nullptr;
  EXPECT_EQ(painted, 1);
  ASSERT_EQ(layer_paint_state().queue3.size(), 1u);
  paint_layer_queue(w());
  EXPECT_EQ(painted, 2);
  EXPECT_EQ(w().instances.at(1)[0], 0);
}

// A new build keeps the records' layer records of the last one; reading them is asked for.
TEST_F(Layered, TheLastBuildsLayerRecordsAnswerOnlyWhenAskedFor) {
  LayerRecord l;
  l.kind = 2;
  int32_t a = record(10, 10, 20, 20, l);
  // Turning makes the current layer records the previous ones, so the lookup finds nothing until
  // previous layers are asked for. Switching layers off hides those as well.
  record_paint_side().turn();
  EXPECT_EQ(paint_record(w(), a), nullptr);
  layer_paint_state().use_previous_layers = true;
  ASSERT_NE(paint_record(w(), a), nullptr);
  EXPECT_EQ(layer_kind(w(), a), 2);
  layer_paint_state().layers_on = false;
  EXPECT_EQ(paint_record(w(), a), nullptr);
}

TEST_F(Layered, AThinScalePaintsWithoutItsClipAndSqueezesToTheOrigin) {
  LayerRecord l;
  l.transform.scale_x = 0.001;
  int32_t a = record(100, 100, 40, 20, l);
  const size_t depth = clip_stack().numbers.size();
  layer_paint_state().pass_running = true;
  paint(a);
  ASSERT_EQ(painted, 1);
  EXPECT_EQ(clip_depths[0], depth);  // no mapped clip pushed
  EXPECT_EQ(modes[0], 2);
  // Scaling is about the record's own left edge: x stays 100 and the width becomes 40 * 0.001 =
  // 0.04. About the centre, x would have come to 119.98.
  EXPECT_NEAR(w().instances.at(0)[0], 100, 1e-9);
  EXPECT_NEAR(w().instances.at(0)[2], 0.04, 1e-9);
  EXPECT_EQ(clip_stack().numbers.size(), depth);
}

TEST_F(Layered, OutsideThePassALayeredRecordPaintsPlainlyFirstButKeepsOneSetOfInstances) {
  LayerRecord l;
  l.transform.offset_x = 10;
  for (bool pass : {true, false}) {
    painted = 0;
    w().instances.count = 0;
    int32_t a = record(0, 0, 10, 10, l);
    layer_paint_state().pass_running = pass;
    paint(a);
    // Outside the pass the body is painted twice, plainly and then with its layer, yet one
    // instance remains, at 0 + 10. The plain set must therefore be dropped, or the box would show
    // twice.
    EXPECT_EQ(painted, pass ? 1 : 2) << pass;
    EXPECT_EQ(w().instances.count, 1);
    EXPECT_EQ(w().instances.at(0)[0], 10);
  }
}

TEST_F(Layered, AQueuedRecordInsideATransformPaintsLaterWithThatTransform) {
  LayerRecord outer;
  outer.transform.offset_x = 10;
  outer.transform.offset_y = 5;
  LayerRecord inner;
  inner.kind = 2;
  int32_t a = record(0, 0, 100, 100, outer);
  int32_t b = record(20, 20, 10, 10, inner);
  children[a] = {b};
  layer_paint_state().pass_running = true;
  paint(a);
  EXPECT_EQ(painted, 1);
  ASSERT_EQ(layer_paint_state().queue2.size(), 1u);
  // The queue entry carries its own copy of the enclosing transforms, since by the time it is
  // painted the parent is finished. The box at (20, 20) then lands at (20 + 10, 20 + 5).
  EXPECT_EQ(layer_paint_state().queue2[0].transforms.size(), 1u);
  // The end of the frame paints it, moved by the transform it was queued under.
  paint_deferred(w());
  EXPECT_EQ(painted, 2);
  ASSERT_EQ(w().instances.count, 2);
  EXPECT_EQ(w().instances.at(1)[0], 30);
  EXPECT_EQ(w().instances.at(1)[1], 25);
}

TEST_F(Layered, ExtentsClipFromTheOppositeEdgeAndFade) {
  LayerRecord l;
  l.top_extent = 10;  // the lowest 10 px show
  l.edge_fade = 4;
  int32_t a = record(0, 100, 50, 40, l);
  layer_paint_state().pass_running = true;
  paint(a);
  ASSERT_EQ(painted, 1);
  const double* p = w().instances.at(0);
  // The bottom edge is 100 + 40 = 140, and showing the lowest 10 px puts the clip's top at 130.
  // Slots 52 and 53 hold where the fade starts and its length.
  EXPECT_EQ(p[17], 130);  // clip top at y + h - top extent
  EXPECT_EQ(p[52], 130);
  EXPECT_EQ(p[53], 4);
  // Nothing visible: nothing painted, the record counts as handled.
  LayerRecord none;
  none.extents = [](const std::vector<int32_t>&) { return std::make_pair(50.0, 0.0); };
  int32_t b = record(0, 0, 50, 10, none);
  paint(b);
  // Had the layer code returned false for the empty record, the painter would have gone on and the
  // count would be 2.
  EXPECT_EQ(painted, 1);
}

TEST_F(Parts, RunColoursLineCentringAndGlyphPhases) {
  RunColourState st{0x11223380u, 2, true};
  EXPECT_EQ(run_colour(st, 1, 0x000000ffu), 0x11223380u);
  // The state supplies the colour and the run only its alpha: 0x80 times 0x80 over 255 rounds to
  // 64, or 0x40. A default state leaves the run's own colour alone.
  EXPECT_EQ(run_colour(st, 2, 0x00000080u), 0x11223340u);  // round(128 * 128 / 255)
  EXPECT_EQ(run_colour(RunColourState{}, 5, 0x123456ffu), 0x123456ffu);
  // A line of 60 in a width of 100 moves in by (100 - 60) / 2 = 20. A line wider than the space
  // stays at 0 rather than going negative, as does a line with no recorded width.
  CentringState c{true, 100, {60, 120}};
  EXPECT_EQ(line_centring(c, 0), 20);
  EXPECT_EQ(line_centring(c, 1), 0);
  EXPECT_EQ(line_centring(c, 2), 0);
  // Moving a recorded glyph at scale 2: 10.0, 10.125 and 10.25 are phases 0, 1 and -2, and
  // back at 10.0 the glyph's own id is drawn again.
  std::vector<int32_t> placed;
  replace_glyph() = [&](size_t, int32_t v) {
    placed.push_back(v);
    return true;
  };
  std::vector<GlyphPiece> pieces{{7, 10.0, 1}};
  EXPECT_TRUE(rephase_glyphs(pieces, 0, 2));
  // The glyph already shows this variant, so the hook is not called.
  EXPECT_TRUE(placed.empty());
  EXPECT_TRUE(rephase_glyphs(pieces, 0.125, 2));
  EXPECT_EQ(pieces[0].shown(), 7 | 0x4000000);
  // The shift counts from the recorded x, not from the last shift: 10.25 gives phase -2, whereas
  // adding it to the earlier 0.125 would give 10.375 and phase -1.
  EXPECT_TRUE(rephase_glyphs(pieces, 0.25, 2));
  EXPECT_EQ(pieces[0].shown(), 7 + 0x8000000);
  EXPECT_TRUE(rephase_glyphs(pieces, 0, 2));
  EXPECT_EQ(pieces[0].shown(), 7);
  EXPECT_EQ(placed, (std::vector<int32_t>{7 | 0x4000000, 7 + 0x8000000, 7}));
  // A glyph that cannot be placed keeps every recorded variant.
  std::vector<GlyphPiece> two{{7, 10.0, 1}, {8, 20.0, 1}};
  // The first glyph can be placed and the second cannot. The call then reports failure, and even
  // the first keeps its recorded variant, so the list never ends up half changed.
  replace_glyph() = [](size_t k, int32_t) { return k == 0; };
  EXPECT_FALSE(rephase_glyphs(two, 0.125, 2));
  EXPECT_EQ(two[0].shown(), 7);
  EXPECT_EQ(two[1].shown(), 8);
  // A glyph drawn at another scale has no phases.
  std::vector<GlyphPiece> big{{9, 10.0, 1.5}};
  EXPECT_TRUE(rephase_glyphs(big, 0.125, 2));
  EXPECT_EQ(big[0].shown(), 9);
  replace_glyph() = nullptr;
}

}  // namespace
TEST_F(Layered, PlainChildrenPaintInOrderAndATestSkipsSome) {
  int32_t root = record(0, 0, 800, 600);
  std::vector<int32_t> kids;
  // Records made inside the scope become children of root in the node tree, which is what the
  // plain child painter walks; the fixture's own child map is not used here.
  with_scope(root, [&] {
    for (int k = 0; k < 3; ++k) kids.push_back(record(10.0 * k, 0, 5, 5));
  });
  paint_children_plain(w(), root, 1.0);
  EXPECT_EQ(xs(), (std::vector<double>{0, 10, 20}));
  w().instances.count = 0;
  // The test returns true for a child to leave out, so the middle one at x 10 is missing.
  paint_children_plain(w(), root, 1.0, [&](int32_t i) { return i == kids[1]; });
  EXPECT_EQ(xs(), (std::vector<double>{0, 20}));
}

// Row states and the pool of free records outlive a window tree, so both are emptied before and
// after each test.
struct RowStates : Parts {
  void SetUp() override {
    Parts::SetUp();
    row_states().clear();
    free_records.clear();
    previous_record_count = 0;
  }
  void TearDown() override {
    row_states().clear();
    free_records.clear();
    Parts::TearDown();
  }
};

TEST_F(RowStates, AStateUsedInTheFrameSurvivesTheSweepAndAnUnusedOneGoesWithItsRecords) {
  struct Case {
    const char* name;
    size_t records_before;  // in the window's list
    bool into_list;         // the given-back record joins the list, not the pool
  } cases[] = {
      {"a short list takes the record", 10, true},
      {"a long list sends it to the pool", 256, false},
  };
  for (const Case& c : cases) {
    // Run again for each case so that the second does not start with the first one's row states,
    // pool or frame count.
    SetUp();
    w().nodes.clear();
    for (size_t k = 0; k < c.records_before; ++k) w().nodes.push_back(std::make_unique<UiNode>());
    w().frame_count = 5;
    RowState& gone = use_row_state(w(), {1, 0});
    gone.watch = Watch([] {});
    // A copy of the watch shares its state, so it can still tell that the watch was stopped after
    // the row state has gone.
    Watch held = gone.watch;
    gone.kept = std::make_shared<int>(1);
    gone.records.push_back(std::make_unique<UiNode>());
    // The address is kept to prove that the same record is handed on, not a new one. The reference
    // to the row state must not be used after the sweep, which erases it.
    UiNode* record = gone.records.back().get();
    use_row_state(w(), {1, 1});
    w().frame_count = 6;
    // Row {1, 1} is used again in frame 6 while {1, 0} was last used in frame 5, so the sweep
    // drops only the latter.
    use_row_state(w(), {1, 1});
    sweep_row_states(w());
    EXPECT_EQ(row_states().size(), 1u) << c.name;
    EXPECT_EQ(row_states().count({1, 1}), 1u) << c.name;
    EXPECT_TRUE(held.is_stopped()) << c.name;
    if (c.into_list) {
      ASSERT_EQ(w().nodes.size(), c.records_before + 1) << c.name;
      EXPECT_EQ(w().nodes.back().get(), record) << c.name;
      // In the list a record's slot is its index, here 10 after ten earlier records; in the pool
      // it is -1.
      EXPECT_EQ(record->slot, static_cast<int32_t>(c.records_before)) << c.name;
    } else {
      ASSERT_EQ(free_records.size(), 1u) << c.name;
      EXPECT_EQ(free_records.back().get(), record) << c.name;
      EXPECT_EQ(record->slot, -1) << c.name;
    }
  }
}

}  // namespace ulra
