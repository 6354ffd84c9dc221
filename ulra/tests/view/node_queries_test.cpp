// Node queries of a Tree: cursors, Says records, elements, scale caps, ellipsis, subtree text.
#include <gtest/gtest.h>

#include "input_support.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "view/node_state.h"
#include "view/trace_sites.h"

namespace ulra {
namespace {

using test::box;

// Builds a record in which just the role and the label vary; the remaining fields get the same
// empty or -1 values for every caller.
std::shared_ptr<const SaysRecord> says(int32_t role, std::u16string label = u"") {
  return SaysRecord::make(role, std::move(label), u"", u"", std::nullopt, std::nullopt, -1, -1, -1,
                          {});
}

// Each row sets up one fresh node and asks for its cursor. A press handler or the button role
// gives 1, an image role gives 0, and a cursor set on the node itself goes before both.
TEST(NodeQueries, CursorOfPressableNodes) {
  Tree t;
  View modal = box(t.root_view(), 300, 300, 10, 10);
  struct Case {
    const char* name;
    std::function<void(Node&)> set;
    bool under_modal;
    int32_t cursor;
  } cases[] = {
      {"plain box", [](Node&) {}, false, 0},
      {"press handler", [](Node& n) { n.cold().press_handler = [] {}; }, false, 1},
      {"button role", [](Node& n) { n.cold().says = says(role::Button); }, false, 1},
      {"image role", [](Node& n) { n.cold().says = says(role::Image); }, false, 0},
      {"role without its cursor",
       [](Node& n) {
         n.cold().says = says(role::Button);
         // The role stays on the node but no longer brings its cursor, so the answer falls back to
         // 0.
         n.cold().no_role_cursor = true;
       },
       false, 0},
      {"explicit 0 on a pressable node",
       [](Node& n) {
         n.cold().press_handler = [] {};
         // An explicit 0 differs from a cursor that was never set: the press handler alone would
         // give 1.
         n.cold().cursor = 0;
       },
       false, 0},
      {"explicit 7", [](Node& n) { n.cold().cursor = 7; }, false, 7},
      {"points set",
       [](Node& n) {
         n.cold().press_handler = [] {};
         n.points = 1;
       },
       false, 0},
      {"under a modal layer", [](Node& n) { n.cold().press_handler = [] {}; }, true, 0},
  };
  for (const Case& c : cases) {
    View v = box(t.root_view(), 0, 0, 10, 10);
    c.set(t.node(v.slot));
    // The modal box is a sibling of the node, not its ancestor, so with the modal on the node lies
    // outside the layer and loses the cursor its handler would give.
    apply_modal(modal, c.under_modal);
    EXPECT_EQ(cursor_of(t, v.id()), c.cursor) << c.name;
    // The modal is lifted and the node removed so that the next row starts from the same tree.
    apply_modal(modal, false);
    v.remove();
  }
  // A slot far beyond the nodes of this tree is answered with the plain cursor 0.
  EXPECT_EQ(cursor_of(t, NodeId{99, 0}), 0);
}

TEST(NodeQueries, ThePressCursorSwitchIsSharedAndCallsTheHookOnChange) {
  Tree one, two;
  View a = box(one.root_view(), 0, 0, 10, 10);
  View b = box(two.root_view(), 0, 0, 10, 10);
  one.node(a.slot).cold().says = says(role::Button);
  two.node(b.slot).cold().says = says(role::Link);
  int changed = 0;
  // The hook is registered on the first tree. It runs when the value really changes, so the two
  // calls with 0 below count as one.
  set_cursor_changed_hook(one, [&] { ++changed; });
  set_press_cursor(one, 0);
  set_press_cursor(one, 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(cursor_of(one, a.id()), 0);
  // The switch was set through the first tree, yet the link in the second one follows it, because
  // the two trees share the value.
  EXPECT_EQ(cursor_of(two, b.id()), 0);
  // Going back to 1 is the second change seen by the hook, and it also leaves the shared switch as
  // the other tests expect it.
  set_press_cursor(one, 1);
  EXPECT_EQ(cursor_of(two, b.id()), 1);
  EXPECT_EQ(changed, 2);
}

TEST(NodeQueries, DeadAndRecycledIdsGetTheFixedAnswers) {
  Tree t;
  View v = box(t.root_view(), 0, 0, 10, 10);
  t.node(v.slot).cold().says = says(role::Image, u"logo");
  t.node(v.slot).paint.drawn_as = u"logo";
  // The id is kept past the removal. It holds slot and generation, so even if the next box takes
  // the same slot, the old id does not answer for the new node.
  NodeId old = v.id();
  EXPECT_EQ(says_label_of(t, old), u"logo");
  EXPECT_TRUE(says_role_26(t, old));
  v.remove();
  View w = box(t.root_view(), 0, 0, 10, 10);  // may take the same slot
  (void)w;
  EXPECT_EQ(says_label_of(t, old), u"");
  EXPECT_FALSE(says_role_26(t, old));
  EXPECT_EQ(drawn_as_of(t, old), u"");
  // The dead id gets neutral answers: empty texts, false, and a scale of 1, which changes nothing
  // when multiplied in.
  EXPECT_DOUBLE_EQ(window_scale_of(t, old), 1.0);
  EXPECT_FALSE(is_inert_at(t, old));
  EXPECT_EQ(says_label_of(t, w.id()), u"");  // live, without a Says record
}

TEST(NodeQueries, PointerInsideAScaledNode) {
  Tree t;
  View v = box(t.root_view(), 100, 0, 100, 100);
  t.node(v.slot).paint.scale = 0.5;
  t.node(v.slot).paint.scale_origin = ScaleOrigin{0, 0, 0};
  // The paint fields were written directly rather than through a setter, so the tree has to be
  // told that the placing of this node changed.
  t.mark_placing(v.slot);
  EXPECT_FALSE(pointer_in_node(t, v.slot).has_value());  // no window size yet
  t.set_size(400, 400, 0.0);
  t.set_pointer(120, 10);
  ASSERT_TRUE(pointer_in_node(t, v.slot).has_value());
  // The pointer is 20 to the right of the node's left edge at 100, and at a scale of 0.5 about
  // that edge this is 20 / 0.5 = 40 in the node's own units.
  EXPECT_DOUBLE_EQ(pointer_in_node(t, v.slot)->x, 40);
  EXPECT_EQ(pointer_reading(t, v.slot, [](double x, double) { return static_cast<int>(x); }), 40);
  t.clear_pointer();
  // Without a pointer the result is -1, not the 5 of the callback, so callers can tell that there
  // was no reading.
  EXPECT_EQ(pointer_reading(t, v.slot, [](double, double) { return 5; }), -1);
}

TEST(NodeQueries, AccessElementsAreSaysNodesAndNamedTextChildren) {
  Tree t;
  View button = box(t.root_view(), 0, 0, 10, 10);
  t.node(button.slot).cold().says = says(role::Button);
  View text = box(button, 0, 0, 10, 10);
  View other = box(button, 0, 0, 10, 10);
  // The two children are alike except that this one is registered as the button's labelled child;
  // that alone makes it an element.
  set_labelled_child(button, text.slot);
  View island = box(t.root_view(), 0, 0, 10, 10);
  t.node(island.slot).cold().says = says(role::Button);
  // The island has the same button record as the first node, but a node that draws itself is left
  // out.
  t.node(island.slot).self_drawn = true;
  EXPECT_FALSE(is_access_element(t, 0));
  EXPECT_TRUE(is_access_element(t, button.slot));
  EXPECT_TRUE(is_access_element(t, text.slot));
  EXPECT_FALSE(is_access_element(t, other.slot));
  EXPECT_FALSE(is_access_element(t, island.slot));
}

// At a scale of 1.05 an edge 200 from the origin moves by 10. A cap of 4 cuts the departure to
// 0.05 * 4 / 10 = 0.02, hence 1.02. With a largest departure of 0.1 the edge would move 20, so the
// share is 4 / 20 and the result 1 + 0.05 * 0.2 = 1.01. A cap of 20 is not reached, and a cap of 0
// means no limit.
TEST(NodeQueries, PlacedScaleIsCappedByTheFarthestEdge) {
  Node n;
  n.paint.scale = 1.05;
  struct Case {
    double cap, spread, want;
  } cases[] = {{4, 0, 1.02}, {0, 0, 1.05}, {20, 0, 1.05}, {4, 0.1, 1.01}};
  for (const Case& c : cases) {
    n.paint.scale_limit = c.cap;
    n.paint.largest_departure = c.spread;
    EXPECT_NEAR(placed_scale(n, 400, 100, 200, 50), c.want, 1e-12) << c.cap << " " << c.spread;
  }
  // A scale of exactly 1 has no departure to cut, so the cap leaves it alone.
  n.paint.scale = 1;
  n.paint.scale_limit = 4;
  EXPECT_DOUBLE_EQ(placed_scale(n, 400, 100, 200, 50), 1);
}

TEST(NodeQueries, MayEllipsizeWalksUpToAWidthInPoints) {
  Tree t;
  // Direction 1 lays the children in a row and 0 in a column.
  auto row_or_column = [&](View parent, int32_t direction) {
    View v = parent.child(nullptr);
    t.node(v.slot).layout.style.direction = direction;
    parent.child(nullptr);  // a sibling, so the parent is no single entry
    return v;
  };
  View row = row_or_column(t.root_view(), 1);
  View in_row = row.child(nullptr);
  row.child(nullptr);
  // Growing acts along the parent's direction: in a row it settles the width, so the text may be
  // cut, while the same grow in the column below settles the height and does not help.
  t.node(in_row.slot).layout.style.grow = 1;
  EXPECT_TRUE(may_ellipsize(t, in_row.id()));

  View column = row_or_column(t.root_view(), 0);
  View in_column = column.child(nullptr);
  column.child(nullptr);
  t.node(in_column.slot).layout.style.grow = 1;
  EXPECT_FALSE(may_ellipsize(t, in_column.id()));
  // The mark sits on the column, not on the asked node, and is found on the way up.
  t.node(column.slot).shrinks = true;
  EXPECT_TRUE(may_ellipsize(t, in_column.id()));
  // A width in points on the way up before any such node ends the walk.
  t.node(in_column.slot).layout.style.width = points(100);
  EXPECT_FALSE(may_ellipsize(t, in_column.id()));
  // The node's own permission is enough even though its width in points is still set.
  t.node(in_column.slot).allows_ellipsis = true;
  EXPECT_TRUE(may_ellipsize(t, in_column.id()));
  // The slot is right but the generation is not, so the node counts as gone and its permission is
  // not read.
  EXPECT_FALSE(may_ellipsize(t, NodeId{in_column.slot, in_column.generation + 1}));
}

TEST(NodeQueries, SubtreeTextJoinsLabelsAndShownTexts) {
  Tree t;
  View button = t.root_view().child(nullptr);
  View label = button.child(nullptr);
  // A node with a label stands for its whole subtree: "Save" is taken and the words below it are
  // skipped. The record further down has an empty label, so there the walk goes on to the child
  // and finds "inside".
  t.node(label.slot).cold().says = says(role::Image, u"Save");
  View label_inner = label.child(nullptr);
  t.node(label_inner.slot).paint.words = u"not read";
  View keys = button.child(nullptr);
  t.node(keys.slot).paint.words = u"Ctrl+S";
  View hidden = button.child(nullptr);
  t.node(hidden.slot).paint.words = u"hidden";
  t.node(hidden.slot).hides = true;
  View empty_label = button.child(nullptr);
  t.node(empty_label.slot).cold().says = says(role::Image);
  View inner = empty_label.child(nullptr);
  t.node(inner.slot).paint.words = u"inside";
  String out;
  subtree_text(t, button.slot, out, nullptr);
  EXPECT_EQ(out, u"Save Ctrl+S inside");
  String more = u"x";
  // An empty piece adds neither text nor space, which keeps nodes without words from leaving
  // double spaces in the joined text.
  append_with_space(more, u"");
  EXPECT_EQ(more, u"x");
}

TEST(NodeQueries, TheTransitionLogKeepsTracedNodesAndCutsBackToTheNewestHalf) {
  Tree t;
  View traced = t.root_view().child(nullptr);
  View plain = t.root_view().child(nullptr);
  node_extra(t.node(traced.slot)).trace = TraceRecord{"app/src/row.mbt:3:1-3:9@app", "row", {}};
  // A node without a trace record and a slot outside the tree are both dropped without an entry.
  note_transition_trace(t, plain.slot, "comes", 1);
  note_transition_trace(t, 9999, "comes", 1);
  EXPECT_TRUE(transition_log(t).empty());
  for (int i = 0; i < 4096; ++i) note_transition_trace(t, traced.slot, "comes", i);
  EXPECT_EQ(transition_log(t).size(), 4096u);
  // The log holds times 0 to 4095 when this entry comes. It is cut to the newest 2048 entries and
  // the new one is added, giving 2049, with time 2048 now at the front.
  note_transition_trace(t, traced.slot, "closes", 5000);
  ASSERT_EQ(transition_log(t).size(), 2049u);
  EXPECT_EQ(transition_log(t).front().time, 2048);
  const TransitionTrace& last = transition_log(t).back();
  EXPECT_EQ(last.event, "closes");
  EXPECT_EQ(last.made_at, "app/app/src/row.mbt:3");
  EXPECT_EQ(last.named, "row");
}

TEST(NodeQueries, StickyOffsetsStayInTheirRoomOnWholePixels) {
  struct Case {
    double pin, top, room, scale, offset;
  } cases[] = {
      {0, 20, 100, 0, 0},       // the natural top is below the pin line
      {50, 20, 100, 0, 30},     // pushed down to the pin line
      {500, 20, 100, 0, 100},   // never past the room left in the parent
      {23.3, 20, 100, 2, 3.5},  // 3.3 on half pixels, halves up
      {50, 20, -5, 0, 0},       // no room at all
  };
  // The offset is pin - top held between 0 and the room, then rounded to the pixel grid when a
  // scale is given: 23.3 - 20 = 3.3, times 2 is 6.6, rounded to 7, over 2 is 3.5. Negative room
  // gives 0 and not a negative offset.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(sticky_offset(c.pin, c.top, c.room, c.scale), c.offset) << c.pin;
  Tree t;
  EXPECT_FALSE(sticky_in_view(t));
  View v = t.root_view().child(nullptr);
  t.sticky_map[v.slot] = Tree::SlotValue{v.generation + 1, 4};
  t.renumber();
  EXPECT_FALSE(sticky_in_view(t));  // an entry of an older node
  // The map is keyed by slot alone, so an entry counts when the generation stored in its value
  // equals that of the node now in the slot.
  t.sticky_map[v.slot] = Tree::SlotValue{v.generation, 4};
  EXPECT_TRUE(sticky_in_view(t));
}

TEST(NodeQueries, SmallTreeOperations) {
  Tree t;
  // Taking the flag also clears it, so one raise is seen by exactly one take.
  EXPECT_EQ(take_flag(t), 0);
  raise_flag(t);
  EXPECT_EQ(take_flag(t), 1);
  EXPECT_EQ(take_flag(t), 0);
  View v = t.root_view().child(nullptr);
  const NodePaintExtra& a = node_paint_extra(t, v.id());
  // The addresses are compared, not the values: a node with no extra record and an empty id both
  // get a reference to the same shared default, so this query does not create a record.
  EXPECT_EQ(&a, &node_paint_extra(t, NodeId{}));
  EXPECT_EQ(a.a, 0.0);
  set_scroll_handlers(
      v, [](double dx, double dy) { return std::make_pair(dx, dy); }, true, nullptr);
  EXPECT_TRUE(node_extra(t.node(v.slot)).scroll_horizontal);
  EXPECT_EQ(node_extra(t.node(v.slot)).scroll_step(2, 3), std::make_pair(2.0, 3.0));
  View dead = View::dead(&t);
  // A dead view is handed back as it is, and its slot of -1 is never used to look up a node.
  EXPECT_EQ(set_scroll_handlers(dead, nullptr, false, nullptr).slot, -1);
  // Words with the builder defaults: no line limit and the default text look.
  View w = words(t.root_view().child(nullptr), Live<String>(String(u"Save")));
  const Node& n = t.node(w.slot);
  EXPECT_EQ(n.paint.words, u"Save");
  EXPECT_EQ(n.paint.words_look, TextLook{});
  View capped = words(t.root_view().child(nullptr), Live<String>(String(u"Long")), 2);
  EXPECT_EQ(t.node(capped.slot).paint.words_look.max_lines, 2);
}

}  // namespace
}  // namespace ulra
