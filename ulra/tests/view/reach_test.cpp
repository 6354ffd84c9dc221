// Layers and modal roots, node geometry queries, the post passes of a frame and value
// watches.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "input_support.h"
#include "view/node_state.h"
#include "view/tree.h"
#include "view/watches.h"

namespace ulra {
namespace {

using test::box;

// The first differing index decides, however long the paths are: {1} comes after {0, 5, 5}. When
// one path is the start of the other, the longer one comes after, so a child is above its parent.
// Equal paths, empty ones included, are not after each other.
TEST(Layers, PathAfterOrdersByStacking) {
  struct Case {
    std::vector<int32_t> a, b;
    bool after;
  } cases[] = {{{0, 2}, {0, 1}, true}, {{0, 1, 0}, {0, 1}, true}, {{0, 1}, {0, 1, 0}, false},
               {{}, {0}, false},       {{}, {}, false},           {{1}, {0, 5, 5}, true},
               {{0, 1}, {0, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(path_after(c.a, c.b), c.after) << c.a.size();
}

TEST(Layers, LayerRootsNumbersAndPaths) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 10, 10);
  View s = t.root_view().structure_child();
  // A transparent node with no layer of its own: asked for its layer root it gives -1. It is made
  // before b yet takes no index, so b still has index 1 in the path below.
  View hold = s.structure_child();
  View b = box(s, 0, 0, 10, 10);
  View c = box(b, 0, 0, 5, 5);
  t.set_size(100, 100, 0.0);
  EXPECT_EQ(t.layer_of(0), -1);
  EXPECT_EQ(t.layer_root(c.slot), b.slot);
  EXPECT_EQ(t.layer_root(hold.slot), -1);
  // The flag on b lifts what is inside it too: c reports INT_MAX without a flag of its own.
  t.node(b.slot).over_all = true;
  EXPECT_EQ(t.layer_of(c.slot), INT_MAX);
  EXPECT_EQ(t.layer_of(a.slot), -1);
  auto p = t.list_index_path(c.slot);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (std::vector<int32_t>{1, 0}));  // b is the second flat child of the root
  EXPECT_TRUE(t.paints_above(c.id(), a.id()));
  EXPECT_FALSE(t.paints_above(a.id(), c.id()));
  // Walked the same way while the numbering is due.
  t.renumber_due = true;
  EXPECT_EQ(t.layer_root(c.slot), b.slot);
  EXPECT_EQ(*t.list_index_path(c.slot), (std::vector<int32_t>{1, 0}));
}

TEST(Layers, TopModalAndTheStampTest) {
  Tree t;
  View page = box(t.root_view(), 0, 0, 100, 100);
  View low = box(t.root_view(), 0, 0, 50, 50);
  View inside_low = box(low, 0, 0, 10, 10);
  View high = box(t.root_view(), 0, 0, 50, 50);
  t.set_size(200, 200, 0.0);
  EXPECT_EQ(t.top_modal(), std::nullopt);
  // -2 stands for no modal at all, which keeps it apart from -1, the layer of a modal among
  // ordinary nodes.
  EXPECT_EQ(t.top_modal_layer(), -2);
  EXPECT_TRUE(t.in_top_layer(page.slot, false));
  // Listed first, stacked last: the stacking decides, not the list.
  test::make_modal(high);
  test::make_modal(low);
  EXPECT_EQ(t.top_modal(), high.id());
  EXPECT_EQ(t.top_modal_layer(), -1);
  EXPECT_FALSE(t.in_top_layer(inside_low.slot, false));
  EXPECT_FALSE(t.in_top_layer(page.slot, false));
  EXPECT_TRUE(t.in_top_layer(high.slot, false));
  // A leave_start of 0 already counts as leaving, and -1 means the node stays. A leaving modal
  // gives up the top at once, so low takes over and the nodes inside it are in the top layer
  // again.
  t.node(high.slot).leave_start = 0;
  EXPECT_EQ(t.top_modal(), low.id());
  EXPECT_TRUE(t.in_top_layer(inside_low.slot, false));
  t.node(high.slot).leave_start = -1;
  t.node(high.slot).modal_root = false;
  t.node(low.slot).modal_root = false;
  // An input-holding overlay of the window host takes ordinary nodes out of the top layer.
  t.set_layer_stamp(-1);
  EXPECT_TRUE(t.in_top_layer(page.slot, false));
  // The last argument decides whether the stamp counts: with false the page stays in the top
  // layer, with true it drops out. is_blocked follows the stamp as well.
  EXPECT_FALSE(t.in_top_layer(page.slot, true));
  EXPECT_TRUE(t.is_blocked(page.slot));
}

TEST(Layers, ReachTests) {
  Tree t;
  View outer = box(t.root_view(), 0, 0, 100, 100);
  View inner = box(outer, 0, 0, 10, 10);
  t.set_size(200, 200, 0.0);
  EXPECT_TRUE(t.is_presented(inner.id()));
  EXPECT_FALSE(t.is_blocked(inner.slot));
  // Each flag is set on outer, asked about through inner and cleared before the next one, so an
  // answer can be traced to one flag. The answers come from the ancestors, as inner itself carries
  // no flag.
  t.node(outer.slot).hides = true;
  EXPECT_FALSE(t.is_presented(inner.id()));
  t.node(outer.slot).hides = false;
  t.node(outer.slot).refuses_presses = true;
  EXPECT_TRUE(t.inside_inert(inner.slot));
  EXPECT_TRUE(t.is_blocked(inner.slot));
  EXPECT_FALSE(t.live_and_settled(inner.id()));
  t.node(outer.slot).refuses_presses = false;
  t.node(outer.slot).not_shown = true;
  EXPECT_TRUE(t.inside_marked(inner.slot));
  EXPECT_FALSE(t.is_presented(inner.id()));
  t.node(outer.slot).not_shown = false;
  t.node(outer.slot).leave_start = 5;
  EXPECT_TRUE(t.id_is_leaving(inner.id()));
  EXPECT_FALSE(t.is_leaving(-1));
  EXPECT_EQ(t.layer_of_id(NodeId{inner.slot, inner.generation + 1}), -1);
}

// -- Geometry --

TEST(NodeGeometry, WindowOriginSkipsTransparentNodesAndAddsMovedBy) {
  Tree t;
  View outer = box(t.root_view(), 100, 50, 200, 200);
  View s = outer.structure_child();
  View child = box(s, 7, 3, 20, 10);
  Point moved{5, 6};
  t.node(child.slot).cold().moved_by = [&] { return moved; };
  t.node(child.slot).follow_slot = -1;
  t.set_size(400, 400, 0.0);
  // The structure child adds nothing of its own, while moved_by does: 100 + 7 + 5 = 112 across and
  // 50 + 3 + 6 = 59 down.
  Rect o = child.window_origin();
  EXPECT_DOUBLE_EQ(o.x, 112);
  EXPECT_DOUBLE_EQ(o.y, 59);
  EXPECT_DOUBLE_EQ(o.width, 20);
  // After a frame the published offset is used, not the closure.
  t.moved_by_followers.push_back(outer.slot);
  t.node(outer.slot).follow_slot = child.slot;
  t.lay_out(1, 0);
  // Changing the value without a new frame shows which queries see it: window_origin stays at 112,
  // while moved_by_at answers 50 and window_box gives 100 + 7 + 50 = 157.
  moved = Point{50, 60};
  o = child.window_origin();
  EXPECT_DOUBLE_EQ(o.x, 112);
  EXPECT_EQ(t.moved_by_at(child.id(), 2)->x, 50);
  EXPECT_EQ(t.moved_by_at(outer.id(), 2), std::nullopt);
  Rect w = child.window_box();
  EXPECT_DOUBLE_EQ(w.x, 157);
  EXPECT_DOUBLE_EQ(w.height, 10);
  EXPECT_EQ(View::dead(&t).window_origin().width, 0);
}

TEST(NodeGeometry, InputAndClipBoundsOfScaledAncestors) {
  Tree t;
  View frame = box(t.root_view(), 20, 10, 100, 50);
  View scaled = box(frame, 10, 10, 40, 20);
  View leaf = box(scaled, 0, 0, 10, 10);
  t.node(scaled.slot).paint.scale = 2;
  t.node(scaled.slot).paint.scale_origin = ScaleOrigin{0, 0, 0};
  t.mark_placing(scaled.slot);
  t.set_size(400, 400, 0.0);
  // No ancestor bounds input yet, so the answer is the default box, with edges too far out to
  // limit a window point.
  EXPECT_EQ(t.input_bounds(leaf.id()), BoundsBox{});
  EXPECT_EQ(BoundsBox{}.left, -1000000000);
  t.node(scaled.slot).bounds_input = true;
  // Scaled 2 about its top left: 30, 20 to 30 + 2 * 40, 20 + 2 * 20.
  EXPECT_EQ(t.input_bounds(leaf.id()), (BoundsBox{30, 20, 110, 60}));
  // The frame spans 20, 10 to 120, 60 and holds the scaled box whole, so meeting the two changes
  // nothing. clip_bounds goes by clipping instead, set on the frame alone, and its box moves with
  // drawn_off: 20 + 5 = 25 to 120 + 5 = 125.
  t.node(frame.slot).bounds_input = true;
  EXPECT_EQ(t.input_bounds(leaf.id()), (BoundsBox{30, 20, 110, 60}));
  t.node(frame.slot).paint.clips = true;
  t.node(frame.slot).paint.drawn_off = Point{5, 0};
  EXPECT_EQ(t.clip_bounds(leaf.id()), (BoundsBox{25, 10, 125, 60}));
  // The generation is not checked: a reused slot answers for the node now in it.
  EXPECT_EQ(t.clip_bounds(NodeId{leaf.slot, 99}), (BoundsBox{25, 10, 125, 60}));
  EXPECT_EQ(t.clip_bounds(NodeId{100000, 0}), BoundsBox{});
}

TEST(NodeGeometry, OffsetThroughAScrolledContent) {
  Tree t;
  View scroller = box(t.root_view(), 0, 30, 100, 100);
  View content = box(scroller, 0, 0, 100, 1000);
  View row = box(content, 0, 200, 100, 20);
  t.node(scroller.slot).scroll_content = content.slot;
  t.node(content.slot).paint.offset_y = -150;
  t.set_size(400, 400, 0.0);
  // The sum takes in the scroller itself: its 30, the content's 0 less the 150 scrolled, and the
  // row's 200, so 80 in all. A slot of -1 gives 0.
  EXPECT_DOUBLE_EQ(t.offset_to_scroll_parent(row.slot), 30 + 0 - 150 + 200);
  EXPECT_DOUBLE_EQ(t.offset_to_scroll_parent(-1), 0);
  EXPECT_TRUE(t.is_scroll_content(content.id()));
  EXPECT_TRUE(t.in_scroll_content(row.id()));
  View s = content.structure_child();
  View deep = box(s, 0, 0, 1, 1);
  EXPECT_TRUE(t.in_scroll_content(deep.id()));
  EXPECT_FALSE(t.in_scroll_content(scroller.id()));
  EXPECT_EQ(t.paint_descendant_count(content.id()), 1);
  EXPECT_EQ(t.paint_descendant_count(row.id()), 0);
}

TEST(NodeGeometry, PendingLayoutRunsOnlyOutsideAFrameAndSnapsKeepOneEntry) {
  Tree t;
  View b = box(t.root_view(), 0, 0, 10, 10);
  t.set_size(100, 100, 0.0);
  ulra::set_inset_left(t.node(b.slot).layout.style, points(40));
  t.mark_layout(b.slot);
  {
    // While laying_out is set, the query must not start a layout within a layout, so it answers
    // from the last one, 0. Once the guard has gone out of scope, the same call runs the layout
    // that is due and gives 40.
    SetFor<bool> lo(t.laying_out, true);
    EXPECT_DOUBLE_EQ(b.window_origin().x, 0);
  }
  EXPECT_DOUBLE_EQ(b.window_origin().x, 40);
  t.snap_to_pixels_at(b.slot);
  View c = box(t.root_view(), 0, 0, 10, 10);
  t.snap_to_pixels_at(c.slot);
  // Snapping b again moves its entry to the end instead of adding a second one: b, c, b leaves c,
  // b.
  t.snap_to_pixels_at(b.slot);
  EXPECT_EQ(t.snapped_nodes, (std::vector<int32_t>{c.slot, b.slot}));
}

// -- Post passes --

TEST(PostPasses, PlacedEventsRunInQueueOrderThroughScrollViews) {
  Tree t;
  View scroller = box(t.root_view(), 0, 0, 100, 100);
  View target = box(scroller, 0, 300, 100, 40);
  std::vector<std::pair<double, double>> asked;
  t.reveal_hooks[scroller.slot].scroll_to_range = [&](double top, double bottom) {
    asked.push_back({top, bottom});
    return std::pair<double, double>{0, 0};
  };
  t.set_size(400, 400, 0.0);
  std::vector<int> order;
  // A returned range is in the target's own units and is shifted by its place in the scroller: 300
  // + 10 to 300 + 20. An empty result, as from the second event, stands for the whole node, 300 to
  // 340.
  t.queue_after_frame_event(
      target.id(),
      [&] {
        order.push_back(1);
        return std::optional<std::pair<double, double>>{{10, 20}};
      },
      std::nullopt);
  t.queue_after_frame_event(
      target.id(),
      [&] {
        order.push_back(2);
        return std::optional<std::pair<double, double>>{};
      },
      std::nullopt);
  t.lay_out(1, 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::pair<double, double>{310, 320}));
  EXPECT_EQ(asked[1], (std::pair<double, double>{300, 340}));
  // Scaled to 0 the range stays finite.
  t.node(scroller.slot).paint.scale = 0;
  t.mark_placing(scroller.slot);
  t.queue_after_frame_event(target.id(), nullptr, std::nullopt);
  t.lay_out(2, 0);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(std::isfinite(asked[2].first) && std::isfinite(asked[2].second));
}

TEST(PostPasses, PointerOverSignalsFollowFramesAndALeavingPointer) {
  Tree t;
  View b = box(t.root_view(), 0, 0, 50, 50);
  t.set_size(200, 200, 0.0);
  t.set_pointer(10, 10);
  // The first call makes the signal, already true here. The node then moves away from under a
  // still pointer, so the layout itself has to lower the signal without any pointer event.
  EXPECT_TRUE(b.pointer_over());
  ulra::set_inset_left(t.node(b.slot).layout.style, points(100));
  t.mark_layout(b.slot);
  t.lay_out(1, 0);
  EXPECT_FALSE(t.node(b.slot).pointer_over->untracked());
  t.set_pointer(110, 10);
  EXPECT_TRUE(t.update_pointer_signals());
  EXPECT_TRUE(t.node(b.slot).pointer_over->untracked());
  t.set_pointer(-1, 10);
  EXPECT_TRUE(t.update_pointer_signals());
  EXPECT_FALSE(t.node(b.slot).pointer_over->untracked());
  b.remove();
  t.update_pointer_signals();
  EXPECT_TRUE(t.hover_watchers.empty());
}

// The window hears of each node whose pointer reading changed, once, and of no other.
TEST(PostPasses, ThePointerHookHearsOfTheNodesWhosePointerStateChanged) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 50, 50);
  View c = box(t.root_view(), 100, 0, 50, 50);
  t.set_size(200, 200, 0.0);
  t.set_pointer(10, 10);
  ASSERT_TRUE(a.pointer_over());
  ASSERT_FALSE(c.pointer_over());
  std::vector<NodeId> heard;
  t.set_pointer_hook([&](NodeId id) { heard.push_back(id); });
  struct Step {
    double x, y;
    std::vector<NodeId> heard;
  };
  // Going from a to c changes both, heard in that order. Moving on within c changes nothing,
  // leaving the window lowers c alone, and coming back raises a alone.
  for (const Step& s : {Step{110, 10, {a.id(), c.id()}}, Step{120, 20, {}}, Step{-1, -1, {c.id()}},
                        Step{20, 20, {a.id()}}}) {
    heard.clear();
    t.set_pointer(s.x, s.y);
    t.update_pointer_signals();
    EXPECT_EQ(heard, s.heard) << s.x << "," << s.y;
  }
}

TEST(PostPasses, PointerSignalsCatchUpAfterAnEventWithoutAFrameRequest) {
  Tree t;
  View b = box(t.root_view(), 0, 0, 50, 50);
  t.set_size(200, 200, 0.0);
  t.set_pointer(10, 10);
  ASSERT_TRUE(b.pointer_over());
  // No lay_out call follows this event. run_event has to bring the layout and the pointer signals
  // up to date before it returns, or pointer_over would still read true for the old place.
  t.run_event(5, [&] {
    ulra::set_inset_left(t.node(b.slot).layout.style, points(100));
    t.mark_layout(b.slot);
  });
  EXPECT_FALSE(t.node(b.slot).pointer_over->untracked());
  EXPECT_DOUBLE_EQ(b.window_origin().x, 100);
}

// The window's hover step over a still tree: nothing is laid out, yet the pointer signals follow
// the pointer at once, from the last layout.
TEST(PostPasses, PointerSignalsFollowAHoverOverAStillTree) {
  Tree t;
  View b = box(t.root_view(), 0, 0, 50, 50);
  t.set_size(200, 200, 0.0);
  t.lay_out(1, 0);
  EXPECT_FALSE(b.pointer_over());
  std::int32_t x_seen =
      ulra::pointer_value(b, [](double x, double) { return static_cast<std::int32_t>(x); });
  EXPECT_EQ(x_seen, -1);
  struct Step {
    double x, y;
    bool over;
    std::int32_t value;
  };
  // The value follows the pointer off the node too: at 120 over is false but the value is 120. It
  // is back at -1 once the pointer has left.
  for (const Step& s : {Step{10, 10, true, 10}, Step{30, 20, true, 30}, Step{120, 10, false, 120},
                        Step{-1, -1, false, -1}}) {
    t.hover_at(s.x, s.y);
    EXPECT_EQ(t.node(b.slot).pointer_over->untracked(), s.over) << s.x;
    EXPECT_EQ(t.node(b.slot).cold_read().pointer_value->signal.untracked(), s.value) << s.x;
  }
}

TEST(PostPasses, EdgeZonesTheTopmostWinsAndTheFarEdgeIsOutside) {
  Tree t;
  View low = box(t.root_view(), 0, 0, 100, 100);
  View high = box(t.root_view(), 0, 50, 100, 50);
  View none = box(t.root_view(), 0, 0, 100, 100);
  auto zone = [&](View v, double width) {
    Node& n = t.node(v.slot);
    n.edge_zone.emplace(0);
    n.edge_zone_width = width;
    n.edge_zone_vertical = true;
    t.edge_zone_watchers.push_back(v.id());
  };
  zone(low, 10);
  zone(high, 10);
  zone(none, 0);
  t.set_size(200, 200, 0.0);
  auto value = [&](View v) { return t.node(v.slot).edge_zone->untracked(); };
  // At 95 the pointer is within 10 of the bottom edge that low and high share, and high, the later
  // one, takes it. At 100 it is already off both boxes, and at 85 it is short of the zone. The
  // node called none lies over both, yet with a width of 0 it takes nothing from high.
  struct Case {
    double x, y;
    int low, high;
  } cases[] = {{50, 95, 0, 1}, {50, 99.9, 0, 1}, {50, 100, 0, 0},
               {50, 85, 0, 0}, {50, 45, 0, 0},   {-1, 95, 0, 0}};
  for (const Case& c : cases) {
    t.set_pointer(c.x, c.y);
    t.update_edge_zone_signals();
    EXPECT_EQ(value(low), c.low) << c.y;
    EXPECT_EQ(value(high), c.high) << c.y;
    EXPECT_EQ(value(none), 0);
  }
}

// -- Watches and helpers --

TEST(Watches, OnChangeOfDeliversChangedValuesOnly) {
  Tree t;
  View v = box(t.root_view(), 0, 0, 10, 10);
  Signal<int> source{1};
  std::vector<int> got;
  t.set_size(100, 100, 0.0);
  // The handler owns the node's ground as a rebuild: the watch lives while it does.
  on_change_of<int>(
      v, [&] { return source.get() / 2; },
      [&](const int& x) {
        got.push_back(x);
        set_ground(v, static_cast<uint32_t>(x));
      });
  EXPECT_EQ(t.live_watches, 1);
  // The watched value is source / 2 in whole numbers, so 1, 2, 3, 4 give 0, 1, 1, 2. The handler
  // gets the first value and then each different one, which is why 3 passes unheard.
  source.set(2);
  t.lay_out(1, 0);
  source.set(3);  // still 1
  t.lay_out(2, 0);
  source.set(4);
  t.lay_out(3, 0);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(*t.node(v.slot).paint.ground, 2u);
  // Owning nothing on the node, the watch ends after its first run.
  on_change_of<int>(
      v, [&] { return source.get(); }, [&](const int&) {});
  EXPECT_EQ(t.live_watches, 1);
  // A dead view gets no watch and not even a first run: no -1 arrives, and got keeps its three
  // entries.
  on_change_of<int>(
      View::dead(&t), [] { return 0; }, [&](const int&) { got.push_back(-1); });
  EXPECT_EQ(t.live_watches, 1);
  EXPECT_EQ(got.size(), 3u);
}

TEST(Helpers, CornersProgressAndTheFallbackView) {
  // Eight steps make a quarter turn: cosine 1 at step 0, sine 1 at step 8. The tables must hold
  // exactly the values the functions give, so those checks allow no tolerance.
  EXPECT_NEAR(corner_cos(0), 1, 1e-12);
  EXPECT_NEAR(corner_cos(8), 0, 1e-12);
  EXPECT_NEAR(corner_sin(8), 1, 1e-12);
  EXPECT_EQ(corner_sin_table()[4], corner_sin(4));
  EXPECT_EQ(corner_cos_table()[4], corner_cos(4));
  EXPECT_NEAR(corner_cos_table()[8], 0, 1e-12);
  // An empty range, 5 to 5, answers 0 rather than dividing by zero. Values outside the range are
  // held to 0 or 1, and 3 lies halfway from 2 to 4.
  struct Case {
    double value, start, end, progress;
  } cases[] = {{5, 5, 5, 0}, {1, 2, 4, 0}, {9, 2, 4, 1}, {3, 2, 4, 0.5}};
  for (const Case& c : cases)
    EXPECT_EQ(range_progress([&] { return c.value; }, c.start, c.end), c.progress);
  Tree t;
  // The builder must work with a null second argument. It puts a shell as wide as the tree under
  // the root, with the message as the shell's one child.
  fallback_builder()(t.root_view(), nullptr);
  t.set_size(300, 200, 0.0);
  ASSERT_EQ(t.node(0).children.size(), 1u);
  const Node& shell = t.node(t.node(0).children[0]);
  EXPECT_DOUBLE_EQ(shell.layout.width, 300);
  ASSERT_EQ(shell.children.size(), 1u);
  EXPECT_EQ(t.node(shell.children[0]).paint.words, u"This part could not be shown");
}

}  // namespace
}  // namespace ulra
