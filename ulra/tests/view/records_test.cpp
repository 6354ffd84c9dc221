// Node records: slots, generations, handles and the two removals.
#include <gtest/gtest.h>

#include <memory>

#include "signals/watch.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {
namespace {

// Makes a bare node below `parent` without a builder. new_node is told the parent; the entry in
// the parent's child list is added here.
View add(Tree& t, int32_t parent) {
  View v = t.new_node(parent, 0, nullptr);
  t.node(parent).children.push_back(v.slot);
  return v;
}

// The free slots work as a stack. The root has slot 0, so v[i] sits in slot i + 1; 5 and then 9
// are released, and 9 comes back first.
TEST(ViewRecords, ReleasedSlotsAreReusedLastFirst) {
  Tree t;
  std::vector<View> v;
  for (int i = 0; i < 10; ++i) v.push_back(add(t, 0));
  ASSERT_EQ(v[4].slot, 5);
  ASSERT_EQ(v[8].slot, 9);
  v[4].remove();
  v[8].remove();
  EXPECT_EQ(t.new_node(0, 0, nullptr).slot, 9);
  EXPECT_EQ(t.new_node(0, 0, nullptr).slot, 5);
}

// A handle is a slot plus a generation, and the generation moves on twice for a reuse, once at the
// release and once for the new life, so an old View does not match the slot's next node.
TEST(ViewRecords, StaleHandleDetectedAfterReleaseAndReuse) {
  Tree t;
  View a = add(t, 0);
  EXPECT_TRUE(node_alive(a));
  a.remove();
  EXPECT_FALSE(node_alive(a));
  EXPECT_EQ(t.node(a.slot).generation, a.generation + 1);
  View b = add(t, 0);
  ASSERT_EQ(b.slot, a.slot);  // the slot is recycled...
  EXPECT_EQ(b.generation, a.generation + 2);
  EXPECT_FALSE(node_alive(a));  // ...and the old handle stays dead
  EXPECT_TRUE(node_alive(b));
  // Builders on the stale handle do nothing and answer a dead View.
  View c = a.child(nullptr);
  // Slot -1 is the answer of a builder that had no live node to work on; b, which now has the
  // slot, must not get the child.
  EXPECT_EQ(c.slot, -1);
  EXPECT_TRUE(t.node(b.slot).children.empty());
  EXPECT_EQ(t.retained_row_of(a.id()), -1);
  ASSERT_EQ(t.released_ids.size(), 1u);
  EXPECT_EQ(t.released_ids[0], a.id());
}

// discard() makes the handles dead at once, the children's too, but leaves the slots waiting;
// flush_detached() is what releases them, while remove() releases straight away.
TEST(ViewRecords, DiscardKeepsTheSlotUntilFlush) {
  Tree t;
  View a = add(t, 0);
  View kid = add(t, a.slot);
  a.discard();
  EXPECT_FALSE(node_alive(a));
  EXPECT_FALSE(node_alive(kid));
  // The generation has not moved yet, so node_alive cannot go by the generation alone; it answers
  // false for a discarded node too.
  EXPECT_EQ(t.node(a.slot).generation, a.generation);
  // Not reused before the flush.
  View other = t.new_node(0, 0, nullptr);
  EXPECT_NE(other.slot, a.slot);
  EXPECT_NE(other.slot, kid.slot);
  t.detached.push_back(a.id());  // a second entry for the same life
  // The flush has to skip an id whose life it has already ended: a and kid make two releases and
  // two free slots, and a's generation goes up by one, not two.
  t.flush_detached();
  EXPECT_EQ(t.node(a.slot).generation, a.generation + 1);
  EXPECT_EQ(t.free_slots.size(), 2u);
  EXPECT_EQ(t.stats.nodes_released, 2);
}

TEST(ViewRecords, TraceOnlyWhileTracing) {
  Tree t;
  auto loc = std::source_location::current();
  EXPECT_EQ(t.new_node(0, 0, &loc).slot, 1);
  // The location was passed in, but a node made while tracing is off records none.
  EXPECT_FALSE(t.node(1).trace);
  t.tracing = true;
  View b = t.new_node(0, 0, &loc);
  EXPECT_TRUE(t.node(b.slot).trace);
}

TEST(ViewRecords, ChildrenAndShownChildren) {
  Tree t;
  EXPECT_EQ(t.node(0).parent, -1);
  View root = View::ref_at(t, 0);
  View a = root.child(nullptr);
  View s = root.structure_child();
  View b = s.child(nullptr);
  View c = root.child(nullptr);
  // The structure node s has no entry of its own; its child b takes its place between a and c.
  EXPECT_EQ(t.children_of(0), (std::vector<int32_t>{a.slot, b.slot, c.slot}));
  EXPECT_EQ(t.node(0).layout.children, (std::vector<int32_t>{a.slot, b.slot, c.slot}));
  View p = root.child(nullptr);
  View q = p.child(nullptr);
  t.node(q.slot).not_shown = true;
  // p has a child, but its only one is not shown, and that counts as none.
  EXPECT_FALSE(t.has_shown_child(p.id()));
  t.node(q.slot).not_shown = false;
  EXPECT_TRUE(t.has_shown_child(p.id()));
}

TEST(ViewRecords, RemovalRunsGoneClosuresAndStopsTheNodeScope) {
  Tree t;
  View root = View::ref_at(t, 0);
  std::vector<int> log;
  Signal<int> src(0);
  int runs = 0;
  View a = root.child([&](View v) {
    v.on_gone([&] { log.push_back(1); });
    // The Watch object dies with the builder, yet the watch goes on running, because the node's
    // scope owns it; removing the node is what stops it.
    Watch w = watch([] {});
    w.run([&] {
      src.get();
      return 0;
    });
    w.on_change([&] { ++runs; });
    v.child([&](View k) { k.on_gone([&] { log.push_back(2); }); });
  });
  src.set(1);
  EXPECT_EQ(runs, 1);
  a.remove();
  // k's closure logs 2 before a's logs 1, so a parent's on_gone runs when its children's have
  // already run.
  EXPECT_EQ(log, (std::vector<int>{2, 1}));  // children first
  src.set(2);
  EXPECT_EQ(runs, 1);  // the watch went with the node's scope
}

// A removal that called itself once per level could run out of stack on a chain of 200000 nodes.
// Both ways out are tried: discard with a flush, then remove.
TEST(ViewRecords, DeepChainsRemoveWithoutRecursion) {
  Tree t;
  int32_t parent = 0;
  View first;
  for (int i = 0; i < 200000; ++i) {
    View v = add(t, parent);
    if (i == 0) first = v;
    parent = v.slot;
  }
  View(first).discard();
  t.flush_detached();
  EXPECT_EQ(t.free_slots.size(), 200000u);
  parent = 0;
  // This chain is built from the slots the first one freed, so the free list empties and fills
  // again to 200000, not 400000.
  for (int i = 0; i < 200000; ++i) parent = add(t, parent).slot;
  // The discard took the first chain out of the root's list, so entry 0 is the top of the second.
  View::ref_at(t, t.node(0).children[0]).remove();
  EXPECT_EQ(t.free_slots.size(), 200000u);
  EXPECT_TRUE(t.node(0).children.empty());
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A node whose life used its scope for nothing passes that scope on to the next node instead of
// having a new one made.
TEST(ViewRecords, AnUnusedScopeServesTheNextNode) {
  Tree t;
  View root = View::ref_at(t, 0);
  View a = root.child([](View) {});
  // A bare pointer, for comparing only, so that the test itself holds no reference to the scope.
  ReactiveNode* first = t.node(a.slot).owner.node();
  a.remove();
  EXPECT_FALSE(t.node(a.slot).owner);  // a freed slot keeps no reference
  Signal<int> src(0);
  int runs = 0;
  View b = root.child([&](View) {
    Watch w = watch([] {});
    w.run([&] { return src.get(); });
    w.on_change([&] { ++runs; });
  });
  ASSERT_EQ(b.slot, a.slot);
  // The scope taken over must work as a new one would: the watch made in it runs on src.set(1).
  EXPECT_EQ(t.node(b.slot).owner.node(), first);
  src.set(1);
  EXPECT_EQ(runs, 1);
  b.remove();  // this life owned a watch: the scope stops with it
  src.set(2);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(t.node(b.slot).owner);
}

// A slot's next life starts from a made record: what the last life set is gone and what it
// held is let go, while the slot keeps its placed box and the storage of its lists.
TEST(ViewRecords, AReusedSlotCarriesNothingOfItsEarlierLife) {
  Tree t;
  View a = add(t, 0);
  // One owner to begin with; five copies go into the node below (image, label_value, box_record
  // and two closures), so a count back at 1 shows that all of them were dropped.
  auto held = std::make_shared<int>(7);
  {
    Node& n = t.node(a.slot);
    n.paint.ground = 0x112233FFu;
    n.paint.words = u"earlier";
    n.paint.radius = 9;
    n.paint.image = held;
    n.paint.paint_w = 31;
    n.paint.rects.assign(40, 1);
    n.cold().label_value = held;
    n.cold().box_record = held;
    n.cold().press_handler = [held] {};
    n.cold().key_handler = [held](int32_t) { return true; };
    n.focusable = true;
    n.tab_kind = 3;
    n.text_offset = 4;
    n.cold().cursor = 2;
    n.shrink_factor = 0.5;
    n.words_variants = {u"a", u"b"};
    n.placed_x = 12;
    n.placed_width = 80;
    n.drag_threshold = 5;
    n.children.reserve(64);
  }
  // Read before the removal, for the check at the end that the list's storage stayed.
  const size_t child_room = t.node(a.slot).children.capacity();
  a.remove();
  EXPECT_EQ(held.use_count(), 1) << "the removed node still holds what it was given";
  View b = add(t, 0);
  ASSERT_EQ(b.slot, a.slot);
  const Node& n = t.node(b.slot);
  // A default Node gives the expected values, so a changed default needs no change here.
  const Node made;
  EXPECT_FALSE(n.paint.ground);
  EXPECT_TRUE(n.paint.words.empty());
  EXPECT_EQ(n.paint.radius, made.paint.radius);
  EXPECT_FALSE(n.paint.image);
  EXPECT_TRUE(n.paint.rects.empty());
  EXPECT_FALSE(n.cold_read().label_value);
  EXPECT_FALSE(n.cold_read().box_record);
  EXPECT_FALSE(n.cold_read().press_handler);
  EXPECT_FALSE(n.cold_read().key_handler);
  EXPECT_EQ(n.focusable, made.focusable);
  EXPECT_EQ(n.tab_kind, made.tab_kind);
  EXPECT_EQ(n.text_offset, made.text_offset);
  EXPECT_FALSE(n.cold_read().cursor);
  EXPECT_FALSE(n.shrink_factor);
  EXPECT_TRUE(n.words_variants.empty());
  EXPECT_TRUE(n.alive);
  EXPECT_EQ(n.parent, 0);
  // What a slot keeps across lives.
  EXPECT_EQ(n.paint.paint_w, 31);
  EXPECT_EQ(n.placed_x, 12);
  EXPECT_EQ(n.placed_width, 80);
  // drag_threshold stays as well as the placed box, so a new life reads the last life's 5 until
  // something writes it.
  EXPECT_EQ(n.drag_threshold, 5);
  EXPECT_GE(n.children.capacity(), child_room);
  EXPECT_TRUE(n.children.empty());
}

// Every field of a node or its paint record that owns something is emptied by a release:
// each is filled here (what can hold a record holds `held`), and the next life of the slot
// finds each empty and nothing of `held` left in it.
TEST(ViewRecords, AReleaseEmptiesEveryOwningField) {
  Tree t;
  View a = add(t, 0);
  auto held = std::make_shared<int>(7);
  // This closure keeps a copy of held for the whole test, so the count after the removal is 2 and
  // not 1: held itself and this copy.
  auto run = [held] {};
  // Gives a's child list something to lose. The child goes with a and is released before it, so
  // a's slot is the last one freed and the next add() takes it.
  add(t, a.slot);
  {
    Node& n = t.node(a.slot);
    n.dispose_runs.push_back(run);
    n.held_runs.push_back(run);
    n.disposers.push_back(run);
    n.gone_list.push_back(GoneEntry{1, run});
    n.words_signal.emplace(1);
    n.paint_filter = held;
    // The filter is put in by hand, so the tree's count has to be raised by hand too; the release
    // lowers it again to 0.
    ++t.paint_filter_count;
    n.trace = held;
    n.shared_handover = held;
    n.hovered_signal.emplace(1);
    n.pressed_signal.emplace(1);
    n.look.words = u"a look's words long enough to sit outside the string";
    n.look.words_fitted = u"fitted";
    n.look.ink = 0x10203040u;
    n.look.width = 30;
    n.has_look = true;
    n.laid_size.emplace(LaidSize{4, 5});
    n.words_variants = {u"a", u"b"};
    n.hit_version.emplace(1);
    n.hover_state.emplace(1);
    n.leave_version.emplace(1);
    n.pressed_state.emplace(true);
    n.hover_within.emplace(true);
    n.pointer_over.emplace(true);
    n.edge_zone.emplace(1);
    n.comes_signal.emplace(1);
    n.extra = std::make_shared<NodeExtra>();
    PaintRecord& p = n.paint;
    p.words = u"words long enough to sit outside the string's own room";
    p.words_fitted = u"fitted";
    p.words_runs = {1, 2};
    p.text_marks = {1};
    p.rects = {1, 2, 3, 4};
    p.shapes = {1};
    p.lines = {1};
    p.image = held;
    p.gradient = held;
    p.drawn_as = u"drawn";
    p.words_halo = held;
    p.picture = held;
    p.stretch = {3, 4};
  }
  // The NodeExtra here does not hold `held`, so the use count says nothing about it; a weak
  // pointer shows its end without keeping it alive.
  std::weak_ptr<NodeExtra> extra = t.node(a.slot).extra;
  a.remove();
  EXPECT_EQ(held.use_count(), 2) << "the removed node still holds what it was given";
  EXPECT_TRUE(extra.expired());
  View b = add(t, 0);
  ASSERT_EQ(b.slot, a.slot);
  const Node& n = t.node(b.slot);
  const Node made;
  EXPECT_TRUE(n.children.empty());
  EXPECT_TRUE(n.dispose_runs.empty());
  EXPECT_TRUE(n.held_runs.empty());
  EXPECT_TRUE(n.disposers.empty());
  EXPECT_TRUE(n.gone_list.empty());
  EXPECT_FALSE(n.paint_filter);
  EXPECT_EQ(t.paint_filter_count, 0);
  EXPECT_FALSE(n.trace);
  EXPECT_FALSE(n.shared_handover);
  EXPECT_TRUE(n.look.words.empty());
  EXPECT_FALSE(n.look.words_fitted);
  EXPECT_FALSE(n.look.ink);
  EXPECT_EQ(n.look.width, made.look.width);
  EXPECT_FALSE(n.has_look);
  EXPECT_TRUE(n.words_variants.empty());
  EXPECT_FALSE(n.extra);
  for (bool engaged :
       {n.words_signal.has_value(), n.hovered_signal.has_value(), n.pressed_signal.has_value(),
        n.laid_size.has_value(), n.hit_version.has_value(), n.hover_state.has_value(),
        n.leave_version.has_value(), n.pressed_state.has_value(), n.hover_within.has_value(),
        n.pointer_over.has_value(), n.edge_zone.has_value(), n.comes_signal.has_value()}) {
    EXPECT_FALSE(engaged) << "a state signal of the last life is still there";
  }
  const PaintRecord& p = n.paint;
  EXPECT_TRUE(p.words.empty());
  EXPECT_FALSE(p.words_fitted);
  EXPECT_TRUE(p.words_runs.empty());
  EXPECT_TRUE(p.text_marks.empty());
  EXPECT_TRUE(p.rects.empty());
  EXPECT_TRUE(p.shapes.empty());
  EXPECT_TRUE(p.lines.empty());
  EXPECT_FALSE(p.image);
  EXPECT_FALSE(p.gradient);
  EXPECT_TRUE(p.drawn_as.empty());
  EXPECT_FALSE(p.words_halo);
  EXPECT_FALSE(p.picture);
  EXPECT_EQ(p.stretch, made.paint.stretch);
}

// The look a released node leaves for its slot's next life is a made one in every field,
// the texts emptied where they lie.
TEST(ViewRecords, AReusedSlotsLookIsMadeAnewInEveryField) {
  Tree t;
  View a = add(t, 0);
  {
    // A field added to Look needs a value here that differs from its default and a check below;
    // without both, a leftover would go unseen.
    Look& l = t.node(a.slot).look;
    l.id = NodeId{a.slot, 3};
    l.width = 30, l.height = 20, l.ground = 0x11223344u, l.ink = 0x55667788u;
    l.words = u"a look's words long enough to sit outside the string";
    l.words_fitted = u"fitted";
    l.words_size = 21, l.words_weight = 700;
    l.edge = Edge{2, 0x808080FFu};
    l.ring = Ring{3, 0x101010FFu};
    l.shadow = NodeShadow{4, 0x202020FFu};
    l.tint = 0x30303030u;
    l.radius = 6, l.alpha = 0.5, l.turn = 0.25;
    l.self_drawn = true, l.transition = true, l.clip_mode = 0, l.draws = 1;
  }
  a.remove();
  View b = add(t, 0);
  ASSERT_EQ(b.slot, a.slot);
  const Look& l = t.node(b.slot).look;
  const Look made;
  EXPECT_EQ(l.id, made.id);
  EXPECT_EQ(l.width, made.width);
  EXPECT_EQ(l.height, made.height);
  EXPECT_EQ(l.ground, made.ground);
  EXPECT_EQ(l.ink, made.ink);
  EXPECT_TRUE(l.words.empty());
  EXPECT_FALSE(l.words_fitted);
  EXPECT_EQ(l.words_size, made.words_size);
  EXPECT_EQ(l.words_weight, made.words_weight);
  EXPECT_EQ(l.edge, made.edge);
  EXPECT_EQ(l.ring.size, made.ring.size);
  EXPECT_EQ(l.ring.colour, made.ring.colour);
  EXPECT_EQ(l.shadow, made.shadow);
  EXPECT_EQ(l.tint, made.tint);
  EXPECT_EQ(l.radius, made.radius);
  EXPECT_EQ(l.alpha, made.alpha);
  EXPECT_EQ(l.turn, made.turn);
  EXPECT_EQ(l.self_drawn, made.self_drawn);
  EXPECT_EQ(l.transition, made.transition);
  EXPECT_EQ(l.clip_mode, made.clip_mode);
  EXPECT_EQ(l.draws, made.draws);
}

// A slot's layout node starts its next life as a made one in every region a layout or the
// window pass reads: results and stamps, the resolved box, the style and its channel, and
// the sync record; what it called or held is let go.
TEST(ViewRecords, AReusedSlotsLayoutNodeIsMadeAnew) {
  Tree t;
  View a = add(t, 0);
  auto held = std::make_shared<int>(7);
  {
    LayoutNode& l = t.node(a.slot).layout;
    l.x = 3, l.width = 40, l.last_height_asked = 9, l.last_width = 40;
    l.line = -1, l.dirty = 0, l.measure_cache_len = 2, l.has_box = true;
    l.cache_generation = 4, l.hidden_generation = 5, l.box_change_count = 6;
    // One of two closures that hold `held`, the other being the channel's timing; the count is 3
    // until the removal lets both go.
    l.measure = [held](double, int32_t, double, int32_t) { return MeasuredSize{1, 1}; };
    l.measure_form = 2;
    l.box.width = 40, l.box.padding_left = 2;
    l.first_baseline = 11, l.middle_line = 6;
    l.style.direction = 1, l.style.grow = 1, l.style.change_count = 8;
    l.style.width = points(40), l.style.padding_top = points(3);
    l.style.margin_left = percent(10), l.style.content_height_fraction = 0.5;
    // Leaves the channel part way, at 2 with a target of 4; the next life must not find it
    // running.
    l.style.channel.now = 2, l.style.channel.target = 4;
    l.style.channel.timing = BoxTiming{1, [held](double v) { return v; }};
    l.line_cache = {1, 2};
    l.record_sync.serial = 3, l.record_sync.marked = false, l.record_sync.marks_below = 2;
    l.record_sync.path_children = {1};
  }
  a.remove();
  View b = add(t, 0);
  ASSERT_EQ(b.slot, a.slot);
  EXPECT_EQ(held.use_count(), 1) << "the layout node of the last life still holds a closure";
  const LayoutNode& l = t.node(b.slot).layout;
  const LayoutNode made;
  // Counts two NaNs as equal (x != x holds only for NaN). EXPECT_EQ on a field whose made value is
  // NaN would fail even when the reset is right.
  auto same = [](double x, double y) { return x == y || (x != x && y != y); };
  EXPECT_TRUE(same(l.x, made.x));
  EXPECT_TRUE(same(l.width, made.width));
  EXPECT_TRUE(same(l.last_height_asked, made.last_height_asked));
  EXPECT_TRUE(same(l.last_width, made.last_width));
  EXPECT_EQ(l.line, made.line);
  EXPECT_EQ(l.dirty, made.dirty);
  EXPECT_EQ(l.measure_cache_len, made.measure_cache_len);
  EXPECT_EQ(l.has_box, made.has_box);
  EXPECT_EQ(l.cache_generation, made.cache_generation);
  EXPECT_EQ(l.hidden_generation, made.hidden_generation);
  EXPECT_EQ(l.box_change_count, made.box_change_count);
  EXPECT_FALSE(l.measure);
  EXPECT_EQ(l.measure_form, made.measure_form);
  EXPECT_TRUE(same(l.box.width, made.box.width));
  EXPECT_TRUE(same(l.box.padding_left, made.box.padding_left));
  EXPECT_TRUE(same(l.first_baseline, made.first_baseline));
  EXPECT_TRUE(same(l.middle_line, made.middle_line));
  EXPECT_EQ(l.style.direction, made.style.direction);
  EXPECT_TRUE(same(l.style.grow, made.style.grow));
  EXPECT_EQ(l.style.change_count, made.style.change_count);
  EXPECT_EQ(l.style.width, made.style.width);
  EXPECT_EQ(l.style.padding_top, made.style.padding_top);
  EXPECT_EQ(l.style.margin_left, made.style.margin_left);
  EXPECT_TRUE(same(l.style.content_height_fraction, made.style.content_height_fraction));
  EXPECT_FALSE(l.style.channel.running());
  EXPECT_TRUE(same(l.style.channel.target, made.style.channel.target));
  EXPECT_FALSE(l.style.channel.timing);
  EXPECT_TRUE(l.line_cache.empty());
  EXPECT_EQ(l.record_sync.serial, made.record_sync.serial);
  EXPECT_EQ(l.record_sync.marked, made.record_sync.marked);
  EXPECT_EQ(l.record_sync.marks_below, made.record_sync.marks_below);
  EXPECT_TRUE(l.record_sync.path_children.empty());
}

// A rebuilt slot shows nothing of its last life (words, look, ground, children, the
// binding that fed its ground), while its texts and lists keep their room for the new one.
TEST(ViewRecords, AReusedSlotKeepsItsRoomButShowsNothingOfItsLastLife) {
  Tree t;
  // Whole frames are run in this test, so the look is made and the ground binding is run by the
  // tree itself and not by hand.
  t.set_size(400, 300, 0.0);
  Signal<uint32_t> colour{0x112233FFu};
  int ground_runs = 0;
  View v = t.root_view().child([&](View b) {
    set_width(b, std::optional<double>(50));
    set_height(b, std::optional<double>(40));
    set_ground(b, Live<uint32_t>([&] {
                 // Counts the binding's runs; reading colour in it is what makes a later
                 // colour.set() able to run it again.
                 ++ground_runs;
                 return colour.get();
               }));
    set_words(b, String(u"a words text long enough to sit outside the string"));
    set_radius(b, 6.0);
    set_edge(b, Edge{1, 0x808080FFu});
    b.child([](View c) { set_words(c, String(u"child")); });
  });
  t.frame(0);
  Node& n = t.node(v.slot);
  n.paint.rects.assign(40, 1);
  n.paint.shapes.assign(12, 2);
  ASSERT_TRUE(n.has_look);
  ASSERT_EQ(n.children.size(), 1u);
  // Capacities are taken while the node lives, and after the first frame, which is what makes the
  // look and its words.
  const size_t words_room = n.paint.words.capacity(), rects_room = n.paint.rects.capacity();
  const size_t look_room = n.look.words.capacity();
  v.remove();
  t.frame(16);
  // Counted after the frame that follows the removal, so only runs set off by the later colour
  // changes can raise it.
  const int runs_at_release = ground_runs;
  colour.set(0x445566FFu);
  t.frame(32);
  EXPECT_EQ(ground_runs, runs_at_release) << "a released node's binding ran";

  // The new life sets a width and nothing else, so words, ground, radius or children found in it
  // could come only from the last life.
  View again = t.root_view().child([](View b) { set_width(b, std::optional<double>(20)); });
  ASSERT_EQ(again.slot, v.slot);
  // A second change, now that the slot is alive again: a binding left behind in the slot could
  // pass the check above, where the node was dead, and show up here.
  colour.set(0x778899FFu);
  t.frame(48);
  const Node& m = t.node(again.slot);
  const Node made;
  EXPECT_EQ(ground_runs, runs_at_release) << "the new life runs its last life's binding";
  EXPECT_FALSE(m.paint.ground);
  EXPECT_TRUE(m.paint.words.empty());
  EXPECT_EQ(m.paint.radius, made.paint.radius);
  EXPECT_EQ(m.paint.edge, made.paint.edge);
  EXPECT_TRUE(m.paint.rects.empty());
  EXPECT_TRUE(m.paint.shapes.empty());
  EXPECT_TRUE(m.children.empty());
  EXPECT_TRUE(m.look.words.empty());
  EXPECT_EQ(m.look.ground, 0u);
  EXPECT_EQ(m.look.radius, made.look.radius);
  // Binding entries may stay in the list as long as none has a function to run.
  for (const BindingEntry& b : m.bindings) EXPECT_EQ(b.run, nullptr);
  // Its room is kept rather than given back and asked for again.
  EXPECT_GE(m.paint.words.capacity(), words_room);
  EXPECT_GE(m.paint.rects.capacity(), rects_room);
  EXPECT_GE(m.look.words.capacity(), look_room);
}

}  // namespace
}  // namespace ulra
