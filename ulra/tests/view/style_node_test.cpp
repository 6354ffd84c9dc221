// Style records laid on nodes: resolution, the properties written on a change, state blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "signals/signal.h"
#include "style/check.h"
#include "style/current_theme.h"
#include "style/theme.h"
#include "view/binding.h"
#include "view/style_node.h"

namespace ulra {
namespace {

// Checks how style records become node properties, in widening steps. The first tests resolve a
// record directly and read the result, with no node involved. Styled then commits resolved records
// to one node in a row, and StateStyled binds a whole set, so that a changed state signal shows
// after the next frame. The tree's count of property writes is compared around a change, which
// shows whether untouched properties stayed unwritten. The style reports and the default theme
// signal lie outside the trees, so the tests that depend on them clear or reset them.
StyleLoc here(const StyleLoc& l = StyleLoc::current()) { return l; }

bool reported(const std::string& part) {
  const auto& r = style_reports();
  return std::any_of(r.begin(), r.end(),
                     [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

TEST(StyleNodeResolve, LengthsPaddingsAndRadii) {
  StyleRecord full;
  full.w = Len(Len::Full);
  // The second argument tells whether the parent is a row. There full width becomes a grow of 1
  // and width itself stays unset; in a column it fills across instead.
  ResolvedNodeStyle in_row = style_node_resolve(full, true, nullptr, here());
  EXPECT_TRUE(in_row.mask.grow);
  EXPECT_EQ(in_row.grow, 1.0);
  EXPECT_FALSE(in_row.width.has_value());
  ResolvedNodeStyle in_column = style_node_resolve(full, false, nullptr, here());
  EXPECT_TRUE(in_column.fills_across);
  EXPECT_FALSE(in_column.mask.grow);

  StyleRecord pad;
  pad.px = Space(Space::S4);
  pad.pl = Space(Space::S1);
  ResolvedNodeStyle p = style_node_resolve(pad, false, nullptr, here());
  // The single side wins over the axis: px puts 16 on left and right, then pl brings the left down
  // to 4. Index 0 is the left, index 2 the right.
  EXPECT_EQ(p.padding, (std::array<double, 4>{4, 0, 16, 0}));

  StyleRecord inner;
  inner.radius = Radius(Radius::Inner);
  EXPECT_EQ(style_node_resolve(inner, false, nullptr, here()).radius, 0);
}

TEST(StyleNodeResolve, APercentWidthIsReportedAndLeftAlone) {
  // Reports gather in a list outside the test, so an older message could satisfy reported() if it
  // were not emptied first.
  style_reports_clear();
  StyleRecord r;
  r.w = Len::pct(50);
  ResolvedNodeStyle s = style_node_resolve(r, false, nullptr, here());
  EXPECT_FALSE(s.mask.width);
  EXPECT_TRUE(reported("w=") && reported("is laid on no node"));
}

struct Styled {
  Tree t;
  View v;
  // Starts empty and goes to each commit, so a later lay can be compared with what the one before
  // it left.
  std::optional<ResolvedNodeStyle> cell;
  Styled() {
    View row = t.root_view().child(nullptr);
    // Direction 1 is a row, which must agree with the true that lay passes to style_node_resolve.
    t.node(row.slot).layout.style.direction = 1;
    v = row.child(nullptr);
    t.set_size(400, 100, 0.0);
  }
  void lay(const StyleRecord& r) {
    style_node_commit(v, cell, style_node_resolve(r, true, nullptr, here()), here());
  }
  const Node& node() { return t.node(v.slot); }
};

TEST(StyleNodeApply, AStyleThatStopsSettingAPropertyWritesItsUnsetValueOnce) {
  Styled s;
  StyleRecord with_bg;
  with_bg.bg = Color(Color::Data);
  with_bg.bg->n = 0x112233ff;
  s.lay(with_bg);
  EXPECT_EQ(s.node().paint.ground, 0x112233ffu);
  StyleRecord without;
  s.lay(without);
  EXPECT_EQ(s.node().paint.ground, 0u);
  // Read after the unset value has gone out, so laying the empty record again must add nothing.
  int32_t sets = s.t.property_set_count;
  s.lay(without);
  EXPECT_EQ(s.t.property_set_count, sets);
}

TEST(StyleNodeApply, GrowingGivesABasisOfZeroAndStoppingTakesItBack) {
  Styled s;
  StyleRecord grow;
  grow.w = Len(Len::Full);
  s.lay(grow);
  EXPECT_EQ(s.node().layout.style.basis, points(0));
  StyleRecord exact;
  exact.w = Len::fixed(120);
  s.lay(exact);
  // In flex layout a basis takes precedence over a width, so a leftover basis of 0 would defeat
  // the fixed 120.
  EXPECT_EQ(s.node().layout.style.basis, undefined_length());
  s.t.frame(0);
  EXPECT_DOUBLE_EQ(s.node().layout.width, 120);
}

// A set with hover and press blocks laid through the binder.
struct StateStyled : Styled {
  StyleSet set;
  StateStyled() {
    set.base.bg = Color(Color::Data);
    set.base.bg->n = 0x101010ff;
    set.base.p = Space(Space::S2);
    StyleRecord hover;
    hover.bg = Color(Color::Data);
    hover.bg->n = 0x202020ff;
    set.state(StyleState::Hovered) = hover;
    StyleRecord press;
    press.radius = Radius::exact(6);
    set.state(StyleState::Pressed) = press;
    // The builder captures this, so the fixture must stay in place while the binding can still
    // run.
    bind_style_set(
        v, [this] { return set; }, true);
    // Settles the first layout, so that the tests can tell a layout made dirty by a state change
    // from one that never ran.
    t.frame(0);
  }
  void hover(bool on) { t.set_state_signal(v.id(), &Node::hovered_signal, on); }
  void press(bool on) { t.set_state_signal(v.id(), &Node::pressed_signal, on); }
};

TEST(StyleStates, HoverAndPressChangeOnlyWhatTheirBlocksName) {
  StateStyled s;
  EXPECT_EQ(s.node().paint.ground, 0x101010ffu);
  EXPECT_EQ(s.node().layout.style.padding_left, points(8));
  ASSERT_FALSE(s.node().layout.dirty);

  int32_t sets = s.t.property_set_count;
  s.hover(true);
  s.t.frame(0);
  EXPECT_EQ(s.node().paint.ground, 0x202020ffu);
  EXPECT_EQ(s.t.property_set_count, sets + 1);  // the ground alone
  EXPECT_EQ(s.node().paint.radius, 0);

  sets = s.t.property_set_count;
  s.press(true);
  s.t.frame(0);
  EXPECT_EQ(s.node().paint.radius, 6);
  EXPECT_EQ(s.t.property_set_count, sets + 1);  // the radius alone
  EXPECT_EQ(s.node().paint.ground, 0x202020ffu);

  sets = s.t.property_set_count;
  // Both releases fall before a single frame, which writes the ground and the radius back once
  // each: two sets.
  s.hover(false);
  s.press(false);
  s.t.frame(0);
  EXPECT_EQ(s.node().paint.ground, 0x101010ffu);
  EXPECT_EQ(s.node().paint.radius, 0);
  EXPECT_EQ(s.t.property_set_count, sets + 2);
  // Nothing of the layout moved: the paddings stayed as they were.
  EXPECT_FALSE(s.node().layout.dirty);
}

TEST(StyleStates, TheSameStateTwiceWritesNothing) {
  StateStyled s;
  s.hover(true);
  s.t.frame(0);
  int32_t sets = s.t.property_set_count;
  s.hover(true);
  s.t.frame(0);
  EXPECT_EQ(s.t.property_set_count, sets);
}

TEST(StyleStates, ADarkBlockFollowsTheTheme) {
  Styled s;
  StyleSet set;
  set.base.bg = Color(Color::Surface);
  StyleRecord dark;
  dark.bg = Color(Color::Raised);
  set.state(StyleState::Dark) = dark;
  default_theme_signal().set(theme_light());
  bind_style_set(
      s.v, [set] { return set; }, true);
  s.t.frame(0);
  EXPECT_EQ(s.node().paint.ground, static_cast<uint32_t>(theme_light().surface));
  default_theme_signal().set(theme_dark());
  s.t.frame(0);
  EXPECT_EQ(s.node().paint.ground, static_cast<uint32_t>(theme_dark().raised));
  // The signal outlives this tree, so the dark theme would otherwise carry over into later tests.
  default_theme_signal().set(std::nullopt);
}

}  // namespace
}  // namespace ulra
