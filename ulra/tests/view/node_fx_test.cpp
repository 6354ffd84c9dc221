// Node paint effects, micro snapping, site labels and the clock-read rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "view/binding.h"
#include "view/node_fx.h"
#include "view/node_state.h"
#include "view/trace_sites.h"

namespace ulra {
namespace {

// The single scale argument sets both axes and scale_y overrides just its own, so {scale 2} gives
// 2 and 2 while {scale 2, scale_y 3} gives 2 and 3. With no arguments at all the result equals
// identity_fx(), which is the neutral element the compositions below rely on.
TEST(NodeFx, MakeAndCompose) {
  NodeFx s = NodeFx::make({.scale = 2.0, .origin_x = 0.0, .origin_y = 0.0});
  EXPECT_DOUBLE_EQ(s.scale_x, 2);
  EXPECT_DOUBLE_EQ(s.scale_y, 2);
  NodeFx sx = NodeFx::make({.scale = 2.0, .scale_y = 3.0});
  EXPECT_DOUBLE_EQ(sx.scale_x, 2);
  EXPECT_DOUBLE_EQ(sx.scale_y, 3);
  EXPECT_EQ(NodeFx::make({}), identity_fx());
  // A fade around a scale about (0, 0) keeps the inner origin.
  NodeFx fade = NodeFx::make({.alpha = 0.5});
  // The outer effect is the first argument and the inner one the second. The alpha of 0.5 and the
  // scale of 2 both come through unchanged because the other side is neutral in that respect.
  NodeFx c = NodeFx::compose(fade, s);
  EXPECT_DOUBLE_EQ(c.alpha, 0.5);
  EXPECT_DOUBLE_EQ(c.origin_x, 0);
  EXPECT_DOUBLE_EQ(c.scale_x, 2);
  // An outer that turns gives its own origin; shifts and turns add up.
  NodeFx turn = NodeFx::make({.dx = 3, .origin_x = 1.0, .turn = 0.25});
  // The outer turns, so its origin of 1.0 is used; the shifts give 3 + 4 = 7 and the turns 0.25 +
  // 0.5 = 0.75.
  NodeFx d = NodeFx::compose(turn, NodeFx::make({.dx = 4, .turn = 0.5}));
  EXPECT_DOUBLE_EQ(d.origin_x, 1.0);
  EXPECT_DOUBLE_EQ(d.dx, 7);
  EXPECT_DOUBLE_EQ(d.turn, 0.75);
  // The outer's reveal radius wins when it has one.
  NodeFx r = NodeFx::compose(NodeFx::make({.reveal_radius = 10}),
                             NodeFx::make({.reveal_radius = 20, .factor = 0.5}));
  EXPECT_DOUBLE_EQ(r.reveal_radius, 10);
  // The factor comes from the inner effect although the radius came from the outer, so the two are
  // not carried over as a pair.
  EXPECT_DOUBLE_EQ(r.factor, 0.5);
  EXPECT_DOUBLE_EQ(
      NodeFx::compose(identity_fx(), NodeFx::make({.reveal_radius = 20})).reveal_radius, 20);
}

// Values are rounded to the nearest millionth: 0.0000015 is 1.5 millionths and goes up to 2,
// 0.1234567 is 123456.7 millionths and becomes 0.123457. A value as large as 1e17 has no fraction
// left in a double and must come back as it went in.
TEST(NodeFx, SnapMicroRoundsHalvesUp) {
  struct Case {
    double x, want;
  } cases[] = {{0.0000014, 0.000001},
               {0.0000015, 0.000002},
               {0.1234567, 0.123457},
               {-0.0000004, -0.0},
               {0, 0},
               {1e17, 1e17}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(snap_micro(c.x), c.want) << c.x;
  // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the kept sign needs a check of its own. NaN
  // equals nothing, itself included, and for that reason it is not a row of the table.
  EXPECT_TRUE(std::signbit(snap_micro(-0.0000004)));
  EXPECT_TRUE(std::isnan(snap_micro(NAN)));
}

TEST(NodeFx, TheMotionCellDecidesWithoutTheVariable) {
  // The cell is reached through a reference that outlives the test, so its value is saved here and
  // put back at the end; otherwise later tests would run with the motion setting left by this one.
  int32_t saved = motion_cell();
  motion_cell() = 1;
  EXPECT_TRUE(reveal_reduces_motion());
  motion_cell() = 0;
  EXPECT_FALSE(reveal_reduces_motion());
  motion_cell() = saved;
}

TEST(SiteLabels, ShortFormsOfSourcePlaces) {
  struct Case {
    std::string place, label;
  } cases[] = {
      {"src/view/boundary.mbt:28:5-28:23@ulra", "ulra/src/view/boundary.mbt:28"},
      {"src/a.mbt:3", "src/a.mbt:3"},
      {"src/a.mbt:3:1-4:2", "src/a.mbt:3"},
      {"card", "card"},
  };
  // The column range is dropped and a package after the @ moves to the front as a path prefix.
  // Without an @ there is no prefix, and a string that has no line number, such as "card", is
  // returned whole.
  for (const Case& c : cases) EXPECT_EQ(site_label(c.place), c.label) << c.place;
  EXPECT_EQ(site_file("ulra/src/view/boundary.mbt:28"), "ulra/src/view/boundary.mbt");
  // A test file is known by the ending of its name before the extension, _test or _wbtest;
  // list.mbt in the same directory is not one.
  EXPECT_TRUE(is_test_site("ulra/src/ui/list_test.mbt:4"));
  EXPECT_TRUE(is_test_site("ulra/src/ui/list_wbtest.mbt:4"));
  EXPECT_FALSE(is_test_site("ulra/src/ui/list.mbt:4"));
}

TEST(ClockReads, EachFileHasABarOfPlaces) {
  std::vector<std::string> none;
  // The last argument holds the places already noted. With none noted, the new place makes a count
  // of 1, which is over the bar of 0 that a file has when nothing was allowed for it.
  auto msg = clock_read_message("drawn_at", "app/src/panel.mbt:10", none);
  ASSERT_TRUE(msg.has_value());
  EXPECT_NE(msg->find(", 1 places of app/src/panel.mbt reading it so, its bar 0."),
            std::string::npos);
  EXPECT_FALSE(clock_read_message("cycle", "app/src/panel.mbt:10", none).has_value());
  EXPECT_FALSE(clock_read_message("drawn_at", "app/src/panel_test.mbt:10", none).has_value());
  // The bar is set per kind of read and per file, and the file is named without a line. Two places
  // are within a bar of 2; the third one is over it.
  allow_clock_reads({{"drawn_at", "app/src/tip.mbt", 2}});
  std::vector<std::string> one{"app/src/tip.mbt:1"};
  EXPECT_FALSE(clock_read_message("drawn_at", "app/src/tip.mbt:9", one).has_value());
  std::vector<std::string> two{"app/src/tip.mbt:1", "app/src/tip.mbt:9"};
  EXPECT_FALSE(clock_read_message("drawn_at", "app/src/tip.mbt:9", two).has_value());
  EXPECT_TRUE(clock_read_message("drawn_at", "app/src/tip.mbt:20", two).has_value());
}

TEST(ClockReads, GoingOverABarIsReportedOnceAndTheProgramGoesOn) {
  Tree t;
  View parent = t.root_view().child(nullptr);
  View v = parent.child(nullptr);
  node_extra(t.node(parent.slot)).trace = TraceRecord{"app/src/card.mbt:1:1-1:9@app", "card", {}};
  node_extra(t.node(v.slot)).trace = TraceRecord{"app/src/card.mbt:7:3-7:20@app", {}, {}};
  // The node's own trace has a place but no name, so the name "card" is taken from the parent
  // while the place stays that of the node.
  EXPECT_EQ(trace_names(t, v.id()),
            (std::pair<std::string, std::string>{"app/app/src/card.mbt:7", "card"}));
  std::vector<std::string> lines, reports;
  set_clock_read_sink([&](const std::string& l) { lines.push_back(l); });
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  // The check learns which node is reading from this slot, set by hand here in place of a running
  // binding; -1 means that no binding runs.
  t.binding_node_slot = v.slot;
  check_clock_read(t, "drawn_at");
  check_clock_read(t, "drawn_at");
  t.binding_node_slot = -1;
  check_clock_read(t, "drawn_at");  // outside a binding: nothing
  EXPECT_EQ(lines, (std::vector<std::string>{"CLOCKREAD drawn_at app/app/src/card.mbt:7 for "}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("1 places of app/app/src/card.mbt"), std::string::npos);
  // Both hooks capture local vectors by reference, so they have to be cleared before the test
  // returns.
  set_rule_hook(nullptr);
  set_clock_read_sink(nullptr);
}

TEST(ClockReads, ABindingThatReadsTheDrawnAtTimeIsCheckedOnce) {
  Tree t;
  View v = t.root_view().child(nullptr);
  node_extra(t.node(v.slot)).trace = TraceRecord{"app/src/ticker.mbt:4:3-4:9@app", {}, {}};
  View plain = t.root_view().child(nullptr);
  std::vector<std::string> lines, reports;
  set_clock_read_sink([&](const std::string& l) { lines.push_back(l); });
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  // The comparison is false at the small times used here, so alpha stays 1.0. What matters is that
  // the getter reads the drawn-at time while it runs as a binding.
  set_alpha(v, Live<double>([&] { return drawn_at_tick(t) > 1e12 ? 0.0 : 1.0; }));
  set_alpha(plain, Live<double>([&] { return drawn_at_tick(t) > 1e12 ? 0.0 : 1.0; }));
  t.advance_clock(16);
  t.lay_out_now();
  t.advance_clock(32);
  t.lay_out_now();
  // One line and one report for the traced node; the untraced one is never looked at.
  EXPECT_EQ(lines, (std::vector<std::string>{"CLOCKREAD drawn_at app/app/src/ticker.mbt:4 for "}));
  EXPECT_EQ(reports.size(), 1u);
  // The slot is back at -1 after the layouts, so a later read outside a binding is not charged to
  // the last node bound.
  EXPECT_EQ(t.binding_node_slot, -1);
  set_rule_hook(nullptr);
  set_clock_read_sink(nullptr);
}

}  // namespace
}  // namespace ulra
