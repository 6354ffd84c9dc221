// Row retention reasons and style moves: the first reason wins, and moves glide by their
// timing rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "rides/layer_record.h"
#include "rides/retention.h"
#include "rides/style_moves.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// A window of five records; the row is records 1 to 3.
struct RowSetup {
  // These facts and the default context give no reason against keeping the row, so a case can
  // spoil one thing and see its reason alone.
  MadeRowFacts row{true, true, 1, 3, true};
  RetentionContext ctx;
  // The cases address records by number, so the pool and index are emptied before the five are
  // pushed. All of this is shared state: making another RowSetup replaces the window that r() and
  // why() of an earlier one read.
  RowSetup() {
    // The record pool and key index outlive a window record: start them afresh.
    record_by_key.clear();
    free_records.clear();
    current_window_tree = WindowTree::make();
    WindowTree& w = window_tree();
    for (int i = 0; i < 5; ++i) w.push_node(0);
    record_paint_side() = RecordPaintSide{};
  }
  UiNode& r(int i) { return window_tree().node(i); }
  // Asks about record 1, which is why a row whose first record is changed to 2 answers "row". An
  // empty answer means the row can be kept.
  std::string why() { return why_row_not_retained(window_tree(), row, 1, ctx); }
};
struct Retention : ::testing::Test, RowSetup {};

TEST_F(Retention, TheFirstReasonFoundWins) {
  EXPECT_EQ(why(), "");
  struct Case {
    const char* want;
    std::function<void(RowSetup&)> edit;
  };
  // The stick case sets 0 because 0 is itself a reason; an untouched record holds another value
  // and passes.
  const Case cases[] = {
      {"row", [](RowSetup& t) { t.row.marked = false; }},
      {"row", [](RowSetup& t) { t.row.first = 2; }},
      {"frame", [](RowSetup& t) { t.ctx.paint_mode = 1; }},
      {"owners", [](RowSetup& t) { t.ctx.owners_recording = true; }},
      {"zoom", [](RowSetup& t) { t.ctx.zoom = 1.25; }},
      {"row laid", [](RowSetup& t) { t.row.laid_empty = false; }},
      {"kind 2", [](RowSetup& t) { t.r(2).kind = 2; }},
      {"selection", [](RowSetup& t) { t.r(1).kind = 7, t.ctx.selection_highlighted = true; }},
      {"glass", [](RowSetup& t) { record_paint_side().marks_of(1).glass = true, t.r(2).kind = 3; }},
      {"moved/place/ticks/stick", [](RowSetup&) { record_paint_side().marks_of(3).stick = 0; }},
      {"paints", [](RowSetup&) { record_paint_side().marks_of(3).paints = true; }},
  };
  for (const Case& k : cases) {
    // A new set-up for each case undoes the edits of the one before, which reach into the shared
    // window and paint side.
    RowSetup fresh;
    k.edit(fresh);
    EXPECT_EQ(fresh.why(), k.want);
  }
  // A kind 7 record without a highlighted selection passes.
  RowSetup plain;
  plain.r(1).kind = 7;
  EXPECT_EQ(plain.why(), "");
}

// A fade owner inside the row, 1 to 3, is accepted, and one outside it gives "fade". A turned
// layer gives "look", but not while an earlier record of the row already has a reason.
TEST_F(Retention, LayerRecordsAreReadOnlyWhileLayersAreOn) {
  auto faded = std::make_shared<LayerRecord>();
  faded->fade_owner = 2;  // one of the row's own records
  record_paint_side().set_layer(1, faded);
  ctx.layers_on = true;
  EXPECT_EQ(why(), "");
  auto outside = std::make_shared<LayerRecord>(*faded);
  outside->fade_owner = 4;
  record_paint_side().set_layer(1, outside);
  EXPECT_EQ(why(), "fade");
  auto turned = std::make_shared<LayerRecord>();
  turned->transform.turn = 0.1;
  record_paint_side().set_layer(2, turned);
  EXPECT_EQ(why(), "fade");  // the first record decides
  record_paint_side().set_layer(1, nullptr);
  EXPECT_EQ(why(), "look");
  ctx.layers_on = false;
  EXPECT_EQ(why(), "");
}

// The hooks and the running moves are shared state, cleared before and after. Clearing afterwards
// matters because a test's hooks capture its local variables by reference, and those are gone once
// the test body returns.
struct StyleMoves : ::testing::Test {
  void SetUp() override {
    // The record pool and key index outlive a window record: start them afresh.
    record_by_key.clear();
    free_records.clear();
    current_window_tree = WindowTree::make();
    style_move_state() = StyleMoveState{};
    style_move_hooks() = StyleMoveHooks{};
  }
  void TearDown() override {
    style_move_state() = StyleMoveState{};
    style_move_hooks() = StyleMoveHooks{};
  }
};

// The two cases show the ends of the range: no distance still gives 200 ms, and a very large one
// stops at 500 ms. The mask picks the positions that take part in the move.
TEST_F(StyleMoves, DurationsFollowTheLargestDistance) {
  struct Case {
    double distance, ms;
  };
  for (Case k : {Case{0, 200}, Case{10000, 500}}) {
    StyleMove m;
    StyleSnapshot a{}, b{};
    b[6] = k.distance;  // a margin
    std::array<uint8_t, 32> mask{};
    mask[6] = 1;
    m.note_distance(&mask, a, b, 1);
    EXPECT_EQ(m.duration_ms, k.ms) << k.distance;
  }
  // Colours and positions past 18 glide but do not lengthen the move; NaN never counts.
  StyleMove m;
  StyleSnapshot a{}, b{};
  b[19] = 5000, b[20] = 5000;
  a[7] = NAN, b[7] = 9000;
  std::array<uint8_t, 32> mask{};
  mask[19] = mask[20] = mask[7] = 1;
  m.note_distance(&mask, a, b, 1);
  // All three positions are in the mask and differ, yet the move still reads as one in which
  // nothing has moved.
  EXPECT_EQ(m.largest_distance, 0);
  EXPECT_EQ(m.first_moved_frame, -1);
}

TEST_F(StyleMoves, ValuesBetweenSnapshots) {
  StyleSnapshot a{}, b{};
  b[26] = 1;  // opacity
  EXPECT_DOUBLE_EQ(snapshot_value_between(26, a, b, 0.25), 0.25);
  a[19] = static_cast<double>(0x000000ffu);
  b[19] = static_cast<double>(0xffffffffu);
  // Colour channels are mixed by their squares: the root of half of 255 squared is about 180, or
  // b4, where a plain average would give 80. Alpha is ff at both ends and stays so.
  EXPECT_EQ(static_cast<uint32_t>(snapshot_value_between(19, a, b, 0.5)), 0xb4b4b4ffu);
  a[22] = 0, b[22] = 255;
  // Halfway is 127.5, which rounds to 128.
  EXPECT_EQ(static_cast<uint32_t>(snapshot_value_between(22, a, b, 0.5)), 128u);
  // Position 32 holds the kind of the width at position 0, and the width glides only while both
  // snapshots agree on it.
  a[0] = 100, b[0] = 200, a[32] = b[32] = 1;  // fixed widths glide
  EXPECT_EQ(snapshot_value_between(0, a, b, 0.5), 150);
  b[32] = 2;  // the kind changed: the new number at once
  EXPECT_EQ(snapshot_value_between(0, a, b, 0.5), 200);
  a[3] = NAN, b[3] = 7;
  // There is no way to glide from NaN, so the end value is taken at once.
  EXPECT_EQ(snapshot_value_between(3, a, b, 0.5), 7);
}

// Plays three frames by hand. The first stores both margins as 0, the second catches the first
// record partway to 100, and the third comes after the move has ended.
TEST_F(StyleMoves, NamedRecordsGlideUntilTheMoveEnds) {
  WindowTree& w = window_tree();
  int32_t a = w.push_node(0), b = w.push_node(0);
  std::map<int32_t, double> margin{{a, 0}, {b, 0}};
  std::map<int32_t, double> shown;
  // Stands in for the layout's own values: the snapshot reports the margin the test has set, and
  // the apply hook below keeps what the move chose to show.
  style_move_hooks().snapshot = [&](const UiNode& r) {
    StyleSnapshot s{};
    s[6] = margin[r.slot];
    return s;
  };
  style_move_hooks().apply = [&](UiNode& r, const StyleSnapshot& s) { shown[r.slot] = s[6]; };
  w.frame_ms = 0;
  w.frame_count = 1;
  move_node_style(w, a, "card");
  move_node_style(w, b, "card");
  // Records sharing a name are told apart by their order: the first one styled gets 0 and the
  // second 1.
  ASSERT_EQ(style_move_state().shown_values.count(record_text_key("card", 0, 0)), 1u);
  ASSERT_EQ(style_move_state().shown_values.count(record_text_key("card", 0, 1)), 1u);
  move_node_style(w, a, "");  // no name: untouched
  StyleMove m;
  m.start_ms = 0;
  m.key_masks["card"][6] = 1;
  // The move glides from the values shown so far, so they must be copied before the margin
  // changes.
  m.start_values = style_move_state().shown_values;
  style_move_state().style_moves.push_back(m);
  turn_style_moves(w);
  margin[a] = 100;
  // A move lasts 200 to 500 ms, so 100 ms is always inside it and the 1000 ms used below is always
  // past it.
  w.frame_ms = 100;
  w.frame_count = 2;
  move_node_style(w, a, "card");
  double mid = shown[a];
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 100);
  w.frame_ms = 1000;
  w.frame_count = 3;
  move_node_style(w, a, "card");
  EXPECT_EQ(shown[a], 100);
  // Reaching the end value does not remove the move; this call drops it once its time is over.
  turn_style_moves(w);
  EXPECT_TRUE(style_move_state().style_moves.empty());
}

// Offsets add up (10 + 4 = 14), while scales and opacities multiply (2 * 1.5 = 3 and 0.5 * 0.5 =
// 0.25). A turn is replaced, not added: the answer for 6 gives 1.0 and not 1.3, and the answer for
// 4 sets none, so the stored 0.3 stays.
TEST(LayerLooks, AResolversAnswerIsComposedOverTheStoredTransform) {
  LayerRecord layer;
  layer.transform.offset_x = 10;
  layer.transform.scale_x = 2;
  layer.transform.opacity = 0.5;
  layer.transform.turn = 0.3;
  EXPECT_EQ(layer.resolved_at(4).offset_x, 10);  // no resolver: as stored
  layer.resolver = [](int32_t i) {
    LayerTransform t;
    t.offset_x = i;
    t.offset_y = 3;
    t.scale_x = 1.5;
    t.opacity = 0.5;
    if (i > 5) t.turn = 1.0;
    return t;
  };
  struct Case {
    int32_t argument;
    double offset_x, offset_y, scale_x, opacity, turn;
  } cases[] = {{4, 14, 3, 3, 0.25, 0.3}, {6, 16, 3, 3, 0.25, 1.0}};
  for (const Case& c : cases) {
    LayerTransform t = layer.resolved_at(c.argument);
    EXPECT_EQ(t.offset_x, c.offset_x) << c.argument;
    EXPECT_EQ(t.offset_y, c.offset_y) << c.argument;
    EXPECT_EQ(t.scale_x, c.scale_x) << c.argument;
    EXPECT_EQ(t.opacity, c.opacity) << c.argument;
    EXPECT_EQ(t.turn, c.turn) << c.argument;
    EXPECT_EQ(t.scale_y, 1) << c.argument;
  }
}

}  // namespace
}  // namespace ulra
