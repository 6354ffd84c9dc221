// Property setters, the size rules kept on nodes, text sizing and the fit of a mounted row
// item to its single text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layout/layout_node.h"
#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

// Text is 7.5 units per character at size 15.
LaidSize fixed_measure(const String& s, const TextLook& look, double, double scale) {
  // The width grows with the scale but the height stays at the look's size. "hello" and "label"
  // both have five characters, so at size 15 and scale 1 each measures 5 * 15 * 0.5 = 37.5, the
  // minimum width expected in the tests below.
  return LaidSize{static_cast<double>(s.size()) * look.size * 0.5 * scale, look.size};
}

// Wrapping matters to the size rules: a shrinking text in a row gets a natural width cap only when
// its look does not wrap, so tests that expect a cap of 60 use this look.
TextLook no_wrap_look() {
  TextLook l;
  l.wraps = 0;
  return l;
}

// One tree with two containers under the root, because the same text is sized differently in a row
// and in a column. The column keeps the default direction; only the row's is set.
struct Fixture {
  Tree t;
  View row, column;
  Fixture() {
    // Installed before any text exists, so that widths are plain arithmetic and do not depend on
    // fonts.
    t.plain_measure = fixed_measure;
    row = t.root_view().child(nullptr);
    column = t.root_view().child(nullptr);
    t.node(row.slot).layout.style.direction = 1;
    t.set_size(400, 300, 0.0);
  }
  LayoutStyle& style(View v) { return t.node(v.slot).layout.style; }
  Node& node(View v) { return t.node(v.slot); }
  // A text node in the given parent, laid out once so its layout marks are clear.
  View text(View parent, const char16_t* words, TextLook look = no_wrap_look()) {
    View v = parent.child(nullptr);
    set_words(v, String(words));
    set_words_look(v, look);
    t.frame(0);
    return v;
  }
  bool marked(View v) { return t.node(v.slot).layout.dirty != 0; }
};

TEST(PropertySetters, LayoutWritersStoreTheirValues) {
  Fixture f;
  View v = f.row.child(nullptr);
  set_gap(v, 8.0);
  // A second call replaces the first and writes both axes, so no 8 may be left in either gap.
  set_gap(v, 12.0);
  EXPECT_EQ(f.style(v).column_gap, points(12));
  EXPECT_EQ(f.style(v).row_gap, points(12));
  // Fractions are stored as percentages: 0.5 becomes percent(50) and 1.0 becomes percent(100).
  set_width_fraction(v, 0.5);
  set_height_fraction(v, 1.0);
  EXPECT_EQ(f.style(v).width, percent(50));
  EXPECT_EQ(f.style(v).height, percent(100));
  set_lines_up(v, std::optional<LinesUp>{});
  set_lies_along(v, LiesAlong::between);
  set_fills_across(v, false);
  EXPECT_EQ(f.style(v).align_items, 4);
  EXPECT_EQ(f.style(v).justify, 7);
  EXPECT_EQ(f.style(v).align_self, 0);  // the parent's alignment, not start
}

TEST(PropertySetters, WidthLimitsKeepTheirKindOnTheNode) {
  Fixture f;
  View v = f.row.child(nullptr);
  // The node keeps the raw number and its kind beside the computed style. Kind 1 yields
  // capped_points(320), while kind 0 with the same number yields plain points(320).
  set_max_width(v, std::optional<double>(320), 1);
  EXPECT_EQ(f.node(v).max_width_value, 320);
  EXPECT_EQ(f.node(v).max_width_kind, 1);
  EXPECT_EQ(f.style(v).max_width, capped_points(320));
  set_max_width(v, std::optional<double>(320), 0);
  EXPECT_EQ(f.style(v).max_width, points(320));
  // An empty limit still counts as given: the flag stays true although the style's maximum becomes
  // undefined. "No maximum" is thus a choice the node remembers.
  set_max_width(v, std::optional<double>{}, 0);
  EXPECT_TRUE(f.node(v).max_width_given);
  EXPECT_EQ(f.style(v).max_width, undefined_length());
}

TEST(PropertySetters, MinWidthNoneTurnsTheAutomaticMinimumOff) {
  Fixture f;
  View v = f.text(f.row, u"hello");
  // Five characters at 7.5 units give the 37.5 minimum. It holds until set_min_width is called,
  // where an empty value removes it and a number replaces it.
  set_shrink(v, 1.0);  // not automatic: the node's own minimum applies
  EXPECT_EQ(f.style(v).min_width, points(37.5));
  set_min_width(v, std::optional<double>{}, 0);
  EXPECT_EQ(f.style(v).min_width, undefined_length());
  set_min_width(v, std::optional<double>(40), 1);
  EXPECT_EQ(f.style(v).min_width, capped_points(40));
}

TEST(PropertySetters, ShrinkFromABool) {
  Fixture f;
  View v = f.text(f.row, u"hello");
  // True stores no factor at all, which leaves shrink and cap to the automatic rule; false stores
  // an explicit 0.0 and clears the cap to NaN. Code that reads shrink_factor must therefore tell
  // "absent" from "zero".
  set_shrinks(v, true);
  EXPECT_FALSE(f.node(v).shrink_factor.has_value());
  EXPECT_EQ(f.style(v).shrink, 1.0);
  EXPECT_DOUBLE_EQ(f.style(v).natural_width_cap, 60.0);
  set_shrinks(v, false);
  EXPECT_EQ(f.node(v).shrink_factor, 0.0);
  EXPECT_EQ(f.style(v).shrink, 0.0);
  EXPECT_TRUE(std::isnan(f.style(v).natural_width_cap));
}

TEST(PropertySetters, WatchedSaysWritesOnlyAChangedRecord) {
  Fixture f;
  View v = f.column.child(nullptr);
  Signal<int> label(0);
  // The record depends on the label only through the test against 2, so 0 and 1 build equal
  // records and 2 builds a different one.
  set_says(v, Live<std::shared_ptr<const SaysRecord>>([&] {
             return SaysRecord::make(2, label.get() < 2 ? u"Save" : u"Keep", u"", u"", {}, {}, -1,
                                     -1, -1, {});
           }));
  f.t.frame(0);
  // Taken after the first frame, so the initial write is not part of the differences checked
  // below.
  int64_t writes = f.t.stats.binding_writes, skipped = f.t.stats.equal_writes_skipped;
  label.set(1);  // an equal record
  f.t.frame(0);
  EXPECT_EQ(f.t.stats.equal_writes_skipped, skipped + 1);
  EXPECT_EQ(f.node(v).cold_read().says->label, u"Save");
  label.set(2);
  f.t.frame(0);
  // Two more writes are counted although only one changed the record: the write skipped as equal
  // is included in binding_writes as well.
  EXPECT_EQ(f.t.stats.binding_writes, writes + 2);
  EXPECT_EQ(f.node(v).cold_read().says->label, u"Keep");
}

TEST(PropertySetters, CursorPointsAndFocusApplyOnlyChanges) {
  Fixture f;
  View v = f.column.child(nullptr);
  int cursor_calls = 0;
  f.t.set_cursor_hook([&](int32_t) { ++cursor_calls; });
  // The hook must run for the first call alone; setting the same cursor again is no change.
  set_cursor(v, std::optional<int32_t>(3));
  set_cursor(v, std::optional<int32_t>(3));
  EXPECT_EQ(cursor_calls, 1);

  set_points(v, true);
  EXPECT_TRUE(f.node(v).points_set);
  EXPECT_TRUE(f.node(v).interactive);
  // Node 0 holds a running count of interactive nodes. A repeated set_points must not add this
  // node twice, or the count would no longer match the tree.
  int32_t count = f.t.node(0).interactive_count;
  set_points(v, true);
  EXPECT_EQ(f.t.node(0).interactive_count, count);

  std::optional<NodeId> released;
  f.t.focus_released = [&](NodeId id) { released = id; };
  set_focusable(v, true);
  EXPECT_EQ(f.node(v).tab_kind, 3);
  // Focus is assigned directly to set up the case. Making the focused node unfocusable must then
  // clear the tree's focus and report the id that lost it.
  f.t.focused = v.id();
  set_focusable_with(v, false, 3, 1);
  EXPECT_EQ(f.t.focused, NodeId{});
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(*released, v.id());
}

TEST(PropertySetters, ADeadViewIsAnsweredAndNothingChanges) {
  Fixture f;
  View v = f.column.child(nullptr);
  v.remove();
  // Read after the removal, so only the setters that follow could change it. They return the view
  // they were given, which keeps chained calls working on a removed node.
  int32_t sets = f.t.property_set_count;
  EXPECT_EQ(set_gap(v, 4.0), v);
  EXPECT_EQ(set_max_width(v, std::optional<double>(3), 0), v);
  EXPECT_EQ(set_cursor(v, std::optional<int32_t>(1)), v);
  EXPECT_EQ(f.t.property_set_count, sets);
}

TEST(StyleAccessors, ReadSlotsThroughTheCanonicalLength) {
  LayoutStyle s;
  set_max_width(s, points(10));
  set_padding_left(s, percent(5));
  // Assigned to the field directly, not through a setter, so the undefined result comes from the
  // reading accessor.
  s.border_right = StyleLength{7, 9};  // a unit outside the table reads as undefined
  EXPECT_EQ(max_width(s), points(10));
  EXPECT_EQ(padding_left(s), percent(5));
  EXPECT_EQ(border_right(s), undefined_length());
  EXPECT_EQ(min_width(s), undefined_length());
}

// Each case sets the text scale first, then builds a new text and checks it without running a
// frame, as the setters apply the rule at once. The cap follows the text scale, 60 * 1.5 = 90,
// unless the node has its own text size, which keeps it at 60. In a column automatic shrink comes
// out as 0.
TEST(TextSizing, RowAndColumnCases) {
  Fixture f;
  struct Case {
    const char* name;
    bool in_row;
    int32_t wraps;
    double text_scale;
    bool own_size;
    double shrink, cap;  // NaN cap: none
  } cases[] = {
      {"column", false, 0, 1.0, false, 0.0, NAN},
      {"row", true, 0, 1.0, false, 1.0, 60.0},
      {"row, wrapping look", true, 1, 1.0, false, 1.0, NAN},
      {"row, text scale 1.5", true, 0, 1.5, false, 1.0, 90.0},
      {"row, own text size", true, 0, 1.5, true, 1.0, 60.0},
  };
  for (const Case& c : cases) {
    double scale = c.text_scale;
    // The scale is captured by value because the tree keeps this function after the loop body's
    // local is gone.
    f.t.text_scale = [scale] { return scale; };
    TextLook look;
    look.wraps = c.wraps;
    View v = (c.in_row ? f.row : f.column).child(nullptr, nullptr, c.own_size);
    set_words(v, String(u"label"));
    set_words_look(v, look);
    set_shrinks(v, true);
    EXPECT_EQ(f.style(v).shrink, c.shrink) << c.name;
    // NaN stands for "no cap" and never equals itself, so this case cannot go through the equality
    // check.
    if (std::isnan(c.cap)) {
      EXPECT_TRUE(std::isnan(f.style(v).natural_width_cap)) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(f.style(v).natural_width_cap, c.cap) << c.name;
    }
  }
}

TEST(TextSizing, TransparentParentsAreLookedThrough) {
  Fixture f;
  // The structure node sits between the row and the text, yet the row's rule still applies. No
  // words are set here, so the cap of 60 does not come from the measured text.
  View holder = f.row.structure_child();
  View v = holder.child(nullptr);
  set_words_look(v, no_wrap_look());
  set_shrinks(v, true);
  EXPECT_EQ(f.style(v).shrink, 1.0);
  EXPECT_DOUBLE_EQ(f.style(v).natural_width_cap, 60.0);
}

TEST(TextSizing, ADirectionChangeReachesTheChildren) {
  Fixture f;
  View v = f.text(f.column, u"label");
  set_shrinks(v, true);
  EXPECT_EQ(f.style(v).shrink, 0.0);
  // Writing the style field directly does not update the children; text_sizing_below then applies
  // the rule to them, taking shrink from 0 to 1.
  f.style(f.column).direction = 1;
  f.t.text_sizing_below(f.column.slot);
  EXPECT_EQ(f.style(v).shrink, 1.0);
  EXPECT_DOUBLE_EQ(f.style(v).natural_width_cap, 60.0);
}

TEST(TextSizing, LeavesExplicitShrinkAndUnchangedNodesAlone) {
  Fixture f;
  View v = f.text(f.row, u"label");
  set_shrinks(v, true);
  f.t.frame(0);
  // The frame before this cleared the layout marks. Running the rule again with the same inputs
  // must not set one, or it would cause needless layout.
  f.t.text_sizing(v.slot);  // nothing changed
  EXPECT_FALSE(f.marked(v));
  // An explicit factor switches the automatic rule off. Turning the row into a column would
  // otherwise bring shrink to 0 and remove the cap.
  set_shrink(v, 2.0);
  f.style(f.row).direction = 0;
  f.t.text_sizing_below(f.row.slot);
  EXPECT_EQ(f.style(v).shrink, 2.0);
  EXPECT_DOUBLE_EQ(f.style(v).natural_width_cap, 60.0);  // left as it was
  f.style(f.row).direction = 1;
  set_shrinks(v, true);  // automatic again: the rule applies at once
  EXPECT_EQ(f.style(v).shrink, 1.0);
  v.remove();
  // A copy, since style() returns a reference into the node and would otherwise be compared with
  // itself.
  LayoutStyle before = f.style(v);
  f.t.text_sizing(v.slot);
  EXPECT_EQ(f.style(v).shrink, before.shrink);
}

// With no limit of its own the text gets 100 percent of the column. A plain limit of 300 is stored
// as capped_points(300) so that the column still bounds it, and an explicit width lifts that
// bound, leaving points(300).
TEST(SizeRules, TextInAColumnIsCappedByTheColumn) {
  Fixture f;
  View v = f.text(f.column, u"label");
  EXPECT_EQ(f.style(v).max_width, percent(100));
  set_max_width(v, std::optional<double>(300), 0);
  EXPECT_EQ(f.style(v).max_width, capped_points(300));
  set_width(v, std::optional<double>(50));
  EXPECT_EQ(f.style(v).max_width, points(300));
}

// A mounted row item with one text inside takes its width rules from the text.
TEST(MountFit, ARowItemTakesItsTextsNaturalWidth) {
  Fixture f;
  View item, words;
  item = f.row.child_mounted([&](View self) {
    words = self.child(nullptr);
    set_words(words, String(u"hello"));
    set_words_look(words, no_wrap_look());
  });
  // Mounting fits the item: shrink 1 and a minimum of 5 * 7.5 = 37.5 come from the text. A later
  // minimum of 40 on the text reaches the item by the next mount.
  f.t.mount_node(item.slot);
  EXPECT_TRUE(f.node(item).sized_by_text);
  EXPECT_EQ(f.style(item).shrink, 1.0);
  EXPECT_EQ(f.style(item).min_width, points(37.5));
  set_min_width(words, std::optional<double>(40), 0);
  f.t.mount_node(item.slot);
  EXPECT_EQ(f.style(item).min_width, points(40));
  // Mounting again with nothing changed marks nothing.
  f.t.frame(0);
  f.t.mount_node(item.slot);
  EXPECT_FALSE(f.marked(item));
}

TEST(MountFit, UndoingTheFitBringsBackTheNodesOwnRules) {
  Fixture f;
  View item, words;
  item = f.row.child_mounted([&](View self) {
    // The item's own limits, 200 and 20, stay on its node while the fit overrides them in the
    // style. That is what lets them return when the fit is undone.
    set_max_width(self, std::optional<double>(200), 0);
    set_min_width(self, std::optional<double>(20), 0);
    words = self.child(nullptr);
    set_words(words, String(u"hello"));
    set_words_look(words, no_wrap_look());
  });
  f.t.mount_node(item.slot);
  ASSERT_TRUE(f.node(item).sized_by_text);
  EXPECT_EQ(f.style(item).max_width, undefined_length());  // the text's (none)
  f.style(f.row).direction = 0;                            // a column: the fit goes
  // Mounting decides the fit afresh. In a column it no longer applies, so shrink, cap and both
  // limits go back to the item's own.
  f.t.mount_node(item.slot);
  EXPECT_FALSE(f.node(item).sized_by_text);
  EXPECT_EQ(f.style(item).shrink, 0.0);
  EXPECT_TRUE(std::isnan(f.style(item).natural_width_cap));
  EXPECT_EQ(f.style(item).min_width, points(20));
  EXPECT_EQ(f.style(item).max_width, points(200));
}

TEST(MountFit, AnItemAroundAFittedItemCopiesItsRules) {
  Fixture f;
  View outer, inner, words;
  outer = f.row.child_mounted([&](View o) {
    inner = o.child_mounted([&](View i) {
      words = i.child(nullptr);
      set_words(words, String(u"hello"));
      set_words_look(words, no_wrap_look());
    });
  });
  // Inner before outer, because the outer item takes its rules from the inner one's style.
  f.t.mount_node(inner.slot);
  f.t.mount_node(outer.slot);
  EXPECT_TRUE(f.node(outer).sized_by_text);
  EXPECT_EQ(f.style(outer).min_width, f.style(inner).min_width);
  EXPECT_EQ(f.style(outer).shrink, 1.0);
}

TEST(MountFit, MountedItemsFitThemselvesAndAChildAddedLaterRefitsTheChainAbove) {
  Fixture f;
  View outer, inner, words;
  outer = f.row.child_mounted([&](View o) {
    inner = o.child_mounted([&](View i) {
      words = i.child(nullptr);
      set_words(words, String(u"hello"));
      set_words_look(words, no_wrap_look());
    });
  });
  // Built and mounted in one call each: no explicit mount step.
  EXPECT_TRUE(f.node(inner).sized_by_text);
  EXPECT_TRUE(f.node(outer).sized_by_text);
  // The text's 37.5 has passed through two mounted items.
  EXPECT_EQ(f.style(outer).min_width, points(37.5));
  // A second text under the inner item: it no longer has one entry, so both fits go.
  View more = inner.child(nullptr);
  set_words(more, String(u"more"));
  EXPECT_FALSE(f.node(inner).sized_by_text);
  EXPECT_FALSE(f.node(outer).sized_by_text);
}

// A row item whose box enters with a transition: its text's width rules wait while its width
// moves, and are back once the transition settles.
TEST(MountFit, AnEnteringItemTakesItsTextsRulesBackWhenItsTransitionSettles) {
  Fixture f;
  View other = f.row.child(nullptr);
  set_width(other, std::optional<double>(40));
  View host = f.row.structure_child();
  f.node(host).along_row = true;
  View item = host.child_mounted([&](View self) {
    View words = self.child(nullptr);
    set_words(words, String(u"hello"));
    set_words_look(words, no_wrap_look());
  });
  ASSERT_TRUE(f.node(item).sized_by_text);
  // Clock and frame are brought to 1000 before the transition begins, so the loop's ticks carry on
  // from its start.
  f.t.advance_clock(1000);
  f.t.frame(1000);
  ASSERT_TRUE(f.t.begin_transition(host, item, 0, 1.0, false, false));
  f.t.mount_node(item.slot);  // fitted again while it moves
  EXPECT_FALSE(f.node(item).sized_by_text);
  // Steps of 16 from 1016 give at most 62 frames. The bound ends the loop even if the transition
  // never settles, and the assertion after it then fails. Nothing mounts the item in the loop, so
  // settling itself must restore the fit.
  for (double ms = 1016; ms <= 2000 && f.node(item).transition_state; ms += 16) {
    f.t.advance_clock(ms);
    f.t.frame(ms);
  }
  ASSERT_FALSE(f.node(item).transition_state);
  EXPECT_TRUE(f.node(item).sized_by_text);
  EXPECT_EQ(f.style(item).shrink, 1.0);
  EXPECT_EQ(f.style(item).min_width, points(37.5));
}

// A child appended under a mounted item undoes the fits above it however plain the child is;
// one appended under a box that is not mounted leaves the fit of the item around that box.
TEST(MountFit, AChildAppendedRefitsOnlyWhereAMountedItemGainedIt) {
  Fixture f;
  View outer, inner, words;
  outer = f.row.child_mounted([&](View o) {
    inner = o.child_mounted([&](View i) {
      words = i.child(nullptr);
      set_words(words, String(u"hello"));
      set_words_look(words, no_wrap_look());
    });
  });
  ASSERT_TRUE(f.node(inner).sized_by_text);
  ASSERT_TRUE(f.node(outer).sized_by_text);
  inner.child(nullptr);  // no setter: only the append itself can refit
  EXPECT_FALSE(f.node(inner).sized_by_text);
  EXPECT_FALSE(f.node(outer).sized_by_text);

  View item, box;
  item = f.row.child_mounted([&](View self) {
    box = self.child(nullptr);
    set_words(box, String(u"hello"));
    set_words_look(box, no_wrap_look());
  });
  ASSERT_TRUE(f.node(item).sized_by_text);
  // Copied by value, so the last check compares with the width from before the append.
  const StyleLength fitted = f.style(item).min_width;
  box.child(nullptr);
  EXPECT_TRUE(f.node(item).sized_by_text);
  EXPECT_EQ(f.style(item).min_width, fitted);
}

}  // namespace
}  // namespace ulra
