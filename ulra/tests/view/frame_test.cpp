// The frame pipeline of a tree: the phases and their frame-again reasons, bindings, change
// marks, layout requests, the clock and timers, and the passes after a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

// Collects reported rule messages for the test's duration.
struct Rules {
  std::vector<std::string> seen;
  Rules() {
    // The hook holds `this`, so a Rules must stay in place while it is installed; the destructor
    // takes the hook off.
    set_rule_hook([this](const std::string& m) { seen.push_back(m); });
  }
  ~Rules() { set_rule_hook(nullptr); }
  // Counts the messages that contain `part`, not its occurrences: a message that holds it twice
  // adds 1.
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& m : seen) n += m.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

// A snapshot of the tree's running totals. The counters only make sense as a difference between
// two snapshots, and `of` fills the fields by position, so its list must keep the order of this
// declaration.
struct Visits {
  int64_t bound, placed, repainted, laid, frames;
  static Visits of(const Tree& t) {
    return Visits{t.stats.bindings_run, t.stats.placing_visits, t.stats.repaint_visits,
                  t.stats.layout_visits, t.stats.frames_run};
  }
};

// A root with rows, each a label with a bound ground colour and a press handler.
struct Rows {
  Tree t;
  // Starts at -1, which matches no row, so every ground begins as 0. The getters reach this signal
  // through `this`, so a Rows must not be moved.
  Signal<int> selected{-1};
  std::vector<View> rows;
  explicit Rows(int n) {
    View root = t.root_view();
    for (int i = 0; i < n; ++i) {
      View r = root.child([&, i](View v) {
        set_words(v, String(u"row"));
        set_ground(v, Live<uint32_t>([this, i] { return selected.get() == i ? 0xFF0000FFu : 0u; }));
        v.on_press([] {});
      });
      rows.push_back(r);
    }
    // Lays the tree out at once, so a test begins with a settled tree and counts only what it
    // causes itself.
    t.set_size(400, 300, 0.0);
  }
};

TEST(Frame, AnUnchangedFrameVisitsNothing) {
  Rows r(20);
  Visits before = Visits::of(r.t);
  r.t.repainted.clear();
  // Asks for a frame although nothing changed. The frame itself is counted, and all the work
  // counters have to stay where they were.
  r.t.frame_wanted = true;
  r.t.frame(0);
  Visits after = Visits::of(r.t);
  EXPECT_EQ(after.frames, before.frames + 1);
  EXPECT_EQ(after.bound, before.bound);
  EXPECT_EQ(after.placed, before.placed);
  EXPECT_EQ(after.repainted, before.repainted);
  EXPECT_EQ(after.laid, before.laid);
  EXPECT_TRUE(r.t.repainted.empty());
}

TEST(Frame, OneWriteRepaintsOnlyTheRowsWhoseValueChanged) {
  Rows r(20);
  int64_t repaints = r.t.stats.repaint_visits;
  int64_t bound = r.t.stats.bindings_run;
  // All 20 getters read the signal, so all 20 run, but only row 3 gets another colour. The other
  // 19 answer 0 again, and an equal value asks for no repaint.
  r.selected.set(3);
  EXPECT_TRUE(r.t.frame_wanted);
  r.t.repainted.clear();
  r.t.frame(0);
  EXPECT_EQ(r.t.stats.bindings_run - bound, 20);  // every row's getter read the signal
  EXPECT_EQ(r.t.stats.repaint_visits - repaints, 1);
  ASSERT_EQ(r.t.repainted.size(), 1u);
  EXPECT_EQ(r.t.repainted[0], r.rows[3].id());
  EXPECT_EQ(r.t.node_look(r.rows[3].slot)->ground, 0xFF0000FFu);
}

TEST(Frame, AnEqualBindingWriteMarksNothing) {
  Tree t;
  t.set_size(100, 100, 0.0);
  Signal<int> s(1);
  View v = t.root_view().child(nullptr);
  set_ground(v, Live<uint32_t>([&] { return s.get() > 0 ? 0x102030FFu : 0u; }));
  t.frame_wanted = true;
  t.frame(0);
  int32_t stamp_before = t.node(v.slot).changed_at;
  t.change_stamp = 7;  // a new build stamp: any mark would carry it
  int64_t runs = t.stats.bindings_run, writes = t.stats.binding_writes,
          skipped = t.stats.equal_writes_skipped, repaints = t.stats.repaints;
  // 1 and 2 are both above 0, so the getter gives the same colour. The run and the write are still
  // counted; the write is then skipped as equal, before it can leave a stamp or a repaint.
  s.set(2);  // the getter answers the same colour
  t.frame(0);
  EXPECT_EQ(t.stats.bindings_run, runs + 1);
  EXPECT_EQ(t.stats.binding_writes, writes + 1);
  EXPECT_EQ(t.stats.equal_writes_skipped, skipped + 1);
  EXPECT_EQ(t.stats.repaints, repaints);
  EXPECT_EQ(t.node(v.slot).changed_at, stamp_before);
  EXPECT_TRUE(t.repaint_list.empty());
}

TEST(Frame, ARunawayBindingStopsAfterFourAgainsWithOneRuleMessage) {
  Rules rules;
  Tree t;
  t.set_size(100, 100, 0.0);
  Signal<int> s(0);
  View v = t.root_view().child(nullptr);
  int runs = 0;
  // Each write queues the binding again: it feeds itself.
  bind_live<double>(v, static_cast<int32_t>(PropertyKind::Alpha),
                    Live<double>([&] { return static_cast<double>(s.get()); }), 2,
                    [&](Node&, const double& a) {
                      ++runs;
                      s.set(static_cast<int>(a) + 1);
                    });
  int64_t again0 = t.stats.frame_agains[0];
  runs = 0;
  t.lay_out(0, 1);
  // The binding feeds itself, so the frame runs again until the cap of 4. With the first pass that
  // makes 1 + 4 = 5 runs, and frame_wanted stays set for the work left over.
  EXPECT_EQ(t.stats.frame_agains[0] - again0, 4);
  EXPECT_EQ(runs, 5);  // the frame and its four agains, once each
  EXPECT_EQ(rules.count("a binding told as the window's tree was laid out"), 1);
  EXPECT_TRUE(t.frame_wanted);
  // The loop is still running away here, but the same message is not reported a second time.
  t.lay_out(0, 1);
  EXPECT_EQ(rules.count("a binding told as the window's tree was laid out"), 1);
}

TEST(Frame, SettleRunsAtMostFiveLayouts) {
  Tree t;
  t.set_size(100, 100, 0.0);
  Signal<int> s(0);
  View v = t.root_view().child(nullptr);
  bind_live<double>(v, static_cast<int32_t>(PropertyKind::Alpha),
                    Live<double>([&] { return static_cast<double>(s.get()); }), 2,
                    [&](Node&, const double& a) { s.set(static_cast<int>(a) + 1); });
  int64_t before = t.stats.layout_requests;
  Rules rules;
  // The binding never comes to rest, so settle has to give up by itself, after five layout
  // requests.
  t.settle(10);
  EXPECT_EQ(t.stats.layout_requests - before, 5);
}

TEST(Frame, AFeedbackLoopBetweenALaidSizeAndABoundSizeEndsWithinTheFrame) {
  Rules rules;
  Tree t;
  View v = t.root_view().child(nullptr);
  // Set up by hand: the node gets a signal for its laid size and is listed among the nodes whose
  // box is read, so that a layout writes the new size into the signal.
  t.node(v.slot).laid_size.emplace(LaidSize{});
  t.read_box_nodes.push_back(v.slot);
  Signal<LaidSize> laid = *t.node(v.slot).laid_size;
  // The node's width follows its own laid width plus one: every layout changes it again.
  set_width(v, Live<std::optional<double>>(
                   [&]() -> std::optional<double> { return laid.get().width + 1; }));
  t.set_size(300, 200, 0.0);
  // The loop has to be cut inside the frame, since width = laid width + 1 has no resting point.
  // The cut is reported once, the depth is back at 0 and another frame is wanted.
  EXPECT_GT(t.stats.frame_agains_cut, 0);
  EXPECT_LE(t.stats.frame_agains[2], 16);
  EXPECT_EQ(rules.count("Tree::frame: a frame asked to run again"), 1);
  EXPECT_TRUE(t.frame_wanted);  // the rest waits for the next frame
  EXPECT_EQ(t.frame_depth, 0);
}

// A box read before the frame lays the tree early; a size that changes after it and before the
// frame is laid by that frame, not left for whatever layout comes next.
TEST(Frame, ASizeChangedAfterAnEarlyLayoutIsLaidByTheNextFrame) {
  Tree t;
  Signal<double> w(50);
  View v = t.root_view().child(nullptr);
  set_width(v, Live<std::optional<double>>([&]() -> std::optional<double> { return w.get(); }));
  t.set_size(300, 200, 0.0);
  ASSERT_DOUBLE_EQ(t.node(v.slot).placed_width, 50);
  // The second round starts from a tree that has already been through an early layout and a frame,
  // so a mark left behind by the first round would show here.
  for (double width : {60.0, 80.0}) {
    SCOPED_TRACE(width);
    w.set(width - 5);
    // Reading the laid size lays the tree straight away: 55 in the first round, before any frame.
    // The write of 60 after it has to mark the tree again, or the frame would place the old 55.
    EXPECT_DOUBLE_EQ(v.laid_size_now().width, width - 5);
    w.set(width);
    t.frame(width);
    EXPECT_DOUBLE_EQ(t.node(v.slot).placed_width, width);
    EXPECT_FALSE(t.node(0).layout.dirty);
  }
}

TEST(Frame, DepthCountersComeBackAfterAStrictBreachThrows) {
  Tree t;
  t.set_size(100, 100, 0.0);
  Signal<int> s(0);
  View v = t.root_view().child(nullptr);
  bind_live<double>(v, static_cast<int32_t>(PropertyKind::Alpha), Live<double>([&] {
                      // Only breaks the rule once s is 1, so the run made while binding goes
                      // through and the throw comes out of the layout.
                      if (s.get() == 1) report_rule("test: a breach inside a binding");
                      return static_cast<double>(s.get());
                    }),
                    2, [](Node&, const double&) {});
  set_strict_rules(true);
  s.set(1);
  EXPECT_THROW(t.lay_out(0, 1), RuleBreach);
  // The strict setting is not part of the tree, so it is turned off before the checks and does not
  // reach the tests that follow.
  set_strict_rules(false);
  // Every depth raised on the way in must come down although an exception left the frame, and no
  // node may still count as the one being bound.
  EXPECT_EQ(t.bindings_depth, 0);
  EXPECT_EQ(t.frame_depth, 0);
  EXPECT_EQ(t.apply_depth, 0);
  EXPECT_FALSE(t.laying_out);
  EXPECT_EQ(t.binding_node_slot, -1);
}

TEST(Frame, LogsNothingDrainsAreCapped) {
  Tree t;
  t.set_size(100, 100, 0.0);
  t.frame_log_on = true;
  View v = t.root_view().child(nullptr);
  for (int i = 0; i < 5000; ++i) {
    // Gives each frame something to do. After 5000 frames the logs must have been cut, each to at
    // most 4095 entries; the frame log keeps at least 2048, the newest, at 4999, among them.
    t.mark_placing(v.slot);
    t.frame(static_cast<double>(i));
  }
  EXPECT_LE(t.frame_log.size(), 4095u);
  EXPECT_GE(t.frame_log.size(), 2048u);
  EXPECT_LE(t.frames_per_time.size(), 4095u);
  EXPECT_EQ(t.frame_log.back().time, 4999.0);
  EXPECT_LE(t.repaint_log.size(), 4095u);
}

// -- Bindings --

TEST(Binding, AReplacedBindingIsDisposed) {
  Tree t;
  Signal<double> a(0.5), b(0.25);
  View v = t.root_view().child(nullptr);
  set_alpha(v, Live<double>([&] { return a.get(); }));
  int32_t live = t.live_binding_count;
  int32_t slot = property_change_class(static_cast<int32_t>(PropertyKind::Alpha));
  // A second binding put in the same slot replaces the first, which must stop.
  std::function<void()> d2;
  // Makes the second binding under the node's ownership but outside the property setters, so that
  // putting it in the slot is a separate step.
  v.owns([&] {
    d2 = binding_effect<double>(
        t, [&] { return b.get(); }, [&](const double& x) { t.node(v.slot).paint.alpha = x; },
        v.slot);
  });
  // Making d2 added one live binding and putting it in the slot disposes the old one, so the count
  // is the same as before. The write to `a` then has no reader, and alpha stays at 0.25.
  put_binding(t.node(v.slot), slot, d2);
  EXPECT_EQ(t.live_binding_count, live);
  a.set(0.9);
  t.frame(0);
  EXPECT_DOUBLE_EQ(t.node(v.slot).paint.alpha, 0.25);
  // Setting a constant drops the getter's binding: a later change writes nothing.
  set_alpha(v, 0.75);
  EXPECT_EQ(t.live_binding_count, live - 1);
  b.set(0.1);
  t.frame(0);
  EXPECT_DOUBLE_EQ(t.node(v.slot).paint.alpha, 0.75);
  EXPECT_TRUE(t.node(v.slot).bindings.empty());
}

TEST(Binding, RemovingTheNodeDisposesItsBindings) {
  Tree t;
  Signal<uint32_t> c(1);
  View v = t.root_view().child(nullptr);
  set_ground(v, Live<uint32_t>([&] { return c.get(); }));
  EXPECT_EQ(t.live_binding_count, 1);
  v.remove();
  EXPECT_EQ(t.live_binding_count, 0);
  // The node's binding went with the node, so this write finds nobody to tell and queues nothing.
  c.set(2);
  EXPECT_TRUE(t.pending_bindings.empty());
}

TEST(Binding, ATwiceToldChangeRunsOnce) {
  Tree t;
  Signal<double> a(0.5);
  View v = t.root_view().child(nullptr);
  set_alpha(v, Live<double>([&] { return a.get(); }));
  int64_t runs = t.stats.bindings_run;
  a.set(0.6);
  a.set(0.7);
  // The second write finds the binding already queued and adds no entry. The one run reads the
  // value held at the frame, 0.7, and 0.6 is never written.
  EXPECT_EQ(t.pending_bindings.size(), 1u);
  EXPECT_EQ(t.deferred.size(), 1u);
  t.frame(0);
  EXPECT_EQ(t.stats.bindings_run, runs + 1);
  EXPECT_DOUBLE_EQ(t.node(v.slot).paint.alpha, 0.7);
}

TEST(Binding, NaNIsWrittenOnEveryRun) {
  Tree t;
  Signal<int> s(0);
  View v = t.root_view().child(nullptr);
  set_alpha(v, Live<double>([&] {
              s.get();
              return std::nan("");
            }));
  int64_t writes = t.stats.binding_writes, skipped = t.stats.equal_writes_skipped;
  s.set(1);
  // NaN is not equal to itself, so the check for an equal value cannot skip this write: writes go
  // up by one and skipped stays.
  t.frame(0);
  EXPECT_EQ(t.stats.binding_writes, writes + 1);
  EXPECT_EQ(t.stats.equal_writes_skipped, skipped);
}

TEST(Binding, PaintOnlyGetterFlag) {
  Tree t;
  View v = t.root_view().child(nullptr);
  // Each flag starts as the opposite of what is expected, so a getter that never ran would fail
  // the test too.
  bool ink_flag = false, scale_flag = true, width_flag = true;
  bind_live<uint32_t>(v, static_cast<int32_t>(PropertyKind::Ink), Live<uint32_t>([&] {
                        ink_flag = t.paint_only_getter;
                        return 1u;
                      }),
                      1, [](Node&, const uint32_t&) {});
  bind_live<double>(v, static_cast<int32_t>(PropertyKind::Scale), Live<double>([&] {
                      scale_flag = t.paint_only_getter;
                      return 1.0;
                    }),
                    2, [](Node&, const double&) {});
  bind_live<double>(v, static_cast<int32_t>(PropertyKind::Alpha), Live<double>([&] {
                      width_flag = t.paint_only_getter;
                      return 1.0;
                    }),
                    0, [](Node&, const double&) {});
  // Ink is bound with change kind 1 and sees the flag set; the getters bound with kinds 2 and 0 do
  // not. After the getters have returned the flag is down again.
  EXPECT_TRUE(ink_flag);
  EXPECT_FALSE(scale_flag);
  EXPECT_FALSE(width_flag);
  EXPECT_FALSE(t.paint_only_getter);
}

TEST(Binding, IdsSharingASlotAreReported) {
  Rules rules;
  Tree t;
  View v = t.root_view().child(nullptr);
  // These ids share slots in pairs: 14 and 94 use 89, 95 and 96 use 91, 89 and 97 use 92, 92 and
  // 100 use 94. Each of the eight is reported when it is bound, while Alpha is not.
  for (int32_t id : {14, 94, 95, 96, 89, 97, 92, 100}) {
    bind_live<double>(v, id, 1.0, 4, [](Node&, const double&) {});
  }
  bind_live<double>(v, static_cast<int32_t>(PropertyKind::Alpha), 1.0, 2,
                    [](Node&, const double&) {});
  EXPECT_EQ(rules.count("shares its binding slot"), 8);
  EXPECT_EQ(rules.count("Alpha"), 0);
}

TEST(Binding, RebuildKeepsOnlyTheConstantsItStillOwns) {
  Tree t;
  View v = t.root_view().child(nullptr);
  // Records which constants a repeated body has written and still owns. `count` is the number it
  // owns, and on_empty is called when the last of them is taken over.
  Rebuild rec;
  rec.slot = v.slot;
  rec.generation = v.generation;
  int emptied = 0;
  rec.on_empty = [&](int32_t) { ++emptied; };
  auto body = [&](bool with_tint) {
    set_ground(v, 0x11u);
    set_ink(v, 0x22u);
    if (with_tint)
      bind_live<uint32_t>(v, 21, 0x33u, 1, [](Node& n, const uint32_t& c) { n.paint.tint = c; });
  };
  with_rebuild(&rec, [&] { body(false); });
  rec.first_run = false;
  EXPECT_EQ(rec.count, 2);
  Signal<uint32_t> ink(0x44u);
  // A getter set outside the rebuild takes the ink over, so the record gives it up and the count
  // falls from 2 to 1.
  set_ink(v, Live<uint32_t>([&] { return ink.get(); }));
  EXPECT_EQ(rec.count, 1);
  // Changed directly in the node, past the setter, so the 0x11 found later proves that the second
  // run wrote the ground again.
  t.node(v.slot).paint.ground = 0;
  // The second run writes the ground it still owns, leaves the ink to its getter (0x44, not the
  // body's 0x22) and takes the tint as new: 1 + 1 = 2.
  with_rebuild(&rec, [&] { body(true); });
  EXPECT_EQ(*t.node(v.slot).paint.ground, 0x11u);
  EXPECT_EQ(*t.node(v.slot).paint.ink, 0x44u);
  EXPECT_EQ(rec.count, 2);
  // Writes made outside with_rebuild take over both remaining constants, so the count reaches 0
  // and on_empty is called exactly once.
  set_ground(v, 0x55u);
  bind_live<uint32_t>(v, 21, 0x66u, 1, [](Node& n, const uint32_t& c) { n.paint.tint = c; });
  EXPECT_EQ(rec.count, 0);
  EXPECT_EQ(emptied, 1);
}

// -- Property ids --

TEST(PropertyIds, SlotsNamesAndStructuralTest) {
  struct Case {
    int32_t id, slot;
  };
  for (Case c : {Case{13, 13}, Case{15, 14}, Case{60, 84}, Case{61, 59}, Case{86, 83},
                 Case{109, 106}, Case{14, 89}, Case{94, 89}, Case{95, 91}, Case{96, 91},
                 Case{89, 92}, Case{97, 92}, Case{92, 94}, Case{100, 94}, Case{78, 85}}) {
    EXPECT_EQ(property_change_class(c.id), c.slot) << c.id;
  }
  // Marks each slot that some id maps to, so ids that share a slot count once. The sum is the
  // number of distinct slots, 106, and slot 96 is left free.
  std::vector<int> used(128, 0);
  for (int32_t id = 0; id < property_kind_count; ++id) used[property_change_class(id)] = 1;
  EXPECT_EQ(used[96], 0);
  int n = 0;
  for (int u : used) n += u;
  EXPECT_EQ(n, 106);
  EXPECT_STREQ(property_name(0), "Width");
  EXPECT_STREQ(property_name(57), "Picture");
  EXPECT_STREQ(property_name(109), "WordsOptical");
  std::string sink;
  write_property_name(96, sink);
  EXPECT_EQ(sink, "GroundOver");
  // The answer depends on the id and on the change kind: id 7 is structural with kind 0 but not
  // with kind 2, while id 44 is structural with kind 2 as well.
  EXPECT_FALSE(change_is_structural(7, 2));
  EXPECT_TRUE(change_is_structural(7, 0));
  EXPECT_TRUE(change_is_structural(44, 2));
  EXPECT_FALSE(change_is_structural(30, 1));
}

TEST(PropertyIds, PaintsOnlyWords) {
  Node n;
  EXPECT_FALSE(paints_only_words(n));
  n.paint.words = String(u"a");
  // The lowest byte of a colour is its alpha. 0x000000FF is opaque black and counts as a ground;
  // 0xFFFFFF00 is fully clear in spite of its colour bits, so only the words are left to paint.
  n.paint.ground = 0x000000FFu;
  EXPECT_FALSE(paints_only_words(n));
  n.paint.ground = 0xFFFFFF00u;
  EXPECT_TRUE(paints_only_words(n));
}

TEST(PropertyIds, BoundsInputWithTheSameValueCountsNoChange) {
  Tree t;
  View v = t.root_view().child(nullptr);
  set_bounds_input(v, true);
  int32_t changes = t.change_counter;
  set_bounds_input(v, true);
  // The repaint mark notes its own dirty time; the writer adds none for an equal value.
  int32_t again = t.change_counter;
  set_bounds_input(v, false);
  // (again - changes) is what an equal write costs through its repaint mark alone. A write that
  // changes the value costs the same and one more for the change itself.
  EXPECT_EQ(t.change_counter - again, (again - changes) + 1);
}

// -- Change marks and placing --

TEST(Marks, ChangeKindsAndTheFirstPlacing) {
  Tree t;
  t.set_size(100, 100, 0.0);
  View v = t.root_view().child(nullptr);
  t.frame(0);
  // Placing only: no repaint while the laid size stays.
  int64_t repaints = t.stats.repaints;
  // Kind 2 asks for placing only, so the node is not queued for repaint and the frame leaves the
  // repaint total alone. Kind 3, applied further down, marks both the layout and the repaint.
  t.apply_change(v.slot, 2);
  EXPECT_FALSE(t.node(v.slot).repaint_queued);
  t.frame(0);
  EXPECT_EQ(t.stats.repaints, repaints);
  // Layout and repaint.
  t.apply_change(v.slot, 3);
  EXPECT_TRUE(t.node(v.slot).repaint_queued);
  EXPECT_TRUE(t.node(v.slot).layout.dirty);
  // A node placed for the first time is changed, flipped and sized, and repainted once.
  View w = t.root_view().child(nullptr);
  // Marked both for placing and for repaint, yet w must be repainted once in the frame, not once
  // for each reason.
  t.mark_placing(w.slot);
  t.mark_repaint(w.slot);
  repaints = t.stats.repaints;
  t.placed.clear();
  t.frame(0);
  EXPECT_EQ(t.node(w.slot).placed_once, 1);
  EXPECT_EQ(t.stats.repaints - repaints, 2);  // v (kind 3) and w, each once
  bool w_placed = false;
  for (const NodeId& id : t.placed) w_placed = w_placed || id == w.id();
  EXPECT_TRUE(w_placed);
}

TEST(Marks, ShiftSnapsToDevicePixels) {
  for (double scale : {2.0, 0.0}) {
    Tree t;
    View v = t.root_view().child(nullptr);
    // The shift is 3 * 0.1 = 0.3 points. At scale 2 that is 0.6 device pixels, which rounds to 1
    // and gives 0.5 points; a scale of 0 has no pixel grid, and 0.3 stays.
    t.node(v.slot).layout.width = 3;
    t.node(v.slot).paint.offset_fraction_x = 0.1;  // 0.3 points
    t.pixel_scale = scale;
    t.place_node(v.slot);
    EXPECT_DOUBLE_EQ(t.node(v.slot).placed_x, scale > 0 ? 0.5 : 0.3);
  }
}

TEST(Marks, GroundBlend) {
  // A clear colour on either side gives the other one back unchanged.
  EXPECT_EQ(blend_ground(0, 0xFF0000FFu), 0xFF0000FFu);
  EXPECT_EQ(blend_ground(0x0000FFFFu, 0u), 0x0000FFFFu);
  // Red at alpha 0x80, about half, over opaque blue: red becomes 255 * 128 / 255 = 128 (0x80),
  // blue keeps 255 * 127 / 255 = 127 (0x7F), and the result stays opaque.
  uint32_t half = blend_ground(0x0000FFFFu, 0xFF000080u);
  EXPECT_EQ(half & 0xFF, 0xFFu);
  EXPECT_EQ((half >> 24) & 0xFF, 0x80u);
  EXPECT_EQ((half >> 8) & 0xFF, 0x7Fu);
}

TEST(Marks, FocusRingInTheLook) {
  Tree t;
  View v = t.root_view().child(nullptr);
  t.node(v.slot).paint.ring = Ring{1, 0x111111FFu};
  t.focused = v.id();
  t.focus_shown = true;
  t.repaint_node(v.slot);
  EXPECT_EQ(*t.node_look(v.slot)->ring.colour, 0x111111FFu);
  // Once the tree has a focus ring colour of its own, it wins over the colour set on the node.
  t.focus_ring_colour = 0x2222FFFFu;
  t.focus_ring_width = 2;
  t.repaint_node(v.slot);
  EXPECT_EQ(*t.node_look(v.slot)->ring.colour, 0x2222FFFFu);
}

TEST(Marks, ChangeStampWalkStopsAtAMarkedAncestor) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = a.child(nullptr);
  View c = b.child(nullptr);
  t.change_stamp = 5;
  t.note_change(c.slot, false, true, false, false, false);
  for (int32_t s : {0, a.slot, b.slot, c.slot}) EXPECT_EQ(t.node(s).subtree_changed_at, 5);
  // Puts back an older stamp on the root alone. The second walk finds the nodes above c already
  // stamped 5 and stops, so the root keeps 4. The shortcut relies on a stamped node having stamped
  // ancestors.
  t.node(0).subtree_changed_at = 4;  // left as it was: the walk must stop at b
  t.note_change(c.slot, false, true, false, false, false);
  EXPECT_EQ(t.node(0).subtree_changed_at, 4);
  // A count mark is news to the ancestors that carry an older structure count.
  t.structure_count = 9;
  // The stamps are still current here, so a walk that looked at them alone would stop early. The
  // newer structure count has to carry it up to the root, which takes the 9.
  t.note_change(c.slot, true, false, false, false, false);
  EXPECT_EQ(t.node(0).subtree_count_at, 9);
}

TEST(Marks, SnapInAScrolledRowUsesTheVerticalOffset) {
  Tree t;
  View row = t.root_view().child(nullptr);
  View mid = row.child(nullptr);
  View v = mid.child(nullptr);
  t.node(row.slot).retained_row = 1;
  t.node(row.slot).placed_y = 10.2;
  t.node(mid.slot).placed_y = 0.1;
  t.node(mid.slot).placed_x = 7.3;  // must not count
  // Asks for the snapped top; with a snap scale of 1 the grid is whole points.
  t.node(v.slot).pixel_snapped = true;
  t.snap_scale = 1;
  double y = t.snap_y(v.slot, 0.0);
  // g = 0.1 + 0 + 10.2 = 10.3 snaps to 10: y moves by -0.3.
  EXPECT_NEAR(y, -0.3, 1e-9);
}

// Placing a node snaps its top in its row only when the node asks for it.
TEST(Marks, PlacingSnapsTheTopOfASnappedNodeAlone) {
  for (bool snapped : {true, false}) {
    Tree t;
    View row = t.root_view().child(nullptr);
    View mid = row.child(nullptr);
    View v = mid.child(nullptr);
    t.node(row.slot).retained_row = 1;
    t.node(row.slot).placed_y = 10.2;
    t.node(mid.slot).placed_y = 0.1;
    t.node(v.slot).pixel_snapped = snapped;
    t.snap_scale = 1;
    t.place_node(v.slot);
    // The same sum as in the test above, 0.1 + 10.2 = 10.3, gives -0.3 for the snapped node. The
    // other one keeps its laid top of 0.
    EXPECT_NEAR(t.node(v.slot).placed_y, snapped ? -0.3 : 0.0, 1e-9) << snapped;
  }
}

// A node scaled about fractions of its box is placed with that point of its laid box as
// its origin.
TEST(Marks, PlacingTakesTheScaleOriginFromTheBoxFractions) {
  Tree t;
  View v = t.root_view().child(nullptr);
  Node& n = t.node(v.slot);
  n.layout.width = 40;
  n.layout.height = 20;
  // The fractions are taken of the laid box of 40 by 20: 0.25 * 40 = 10 across and 1.0 * 20 = 20
  // down, the bottom edge.
  n.paint.scale_origin = ScaleOrigin{0, 0.25, 1.0};
  t.place_node(v.slot);
  EXPECT_EQ(t.node(v.slot).laid_origin_x, 10);
  EXPECT_EQ(t.node(v.slot).laid_origin_y, 20);
}

TEST(Marks, InteractiveCountsFollowHandlersAndRemovals) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = a.child(nullptr);
  b.on_press([] {});
  // The count covers the node itself and everything below it, so one handler on b adds 1 to b, to
  // a and to the root.
  EXPECT_EQ(t.node(b.slot).interactive_count, 1);
  EXPECT_EQ(t.node(a.slot).interactive_count, 1);
  EXPECT_EQ(t.node(0).interactive_count, 1);
  b.on_press(nullptr);
  EXPECT_EQ(t.node(0).interactive_count, 0);
  b.on_press([] {});
  // The handler is still set when b goes, so the removal itself must take b's count off all its
  // ancestors.
  b.remove();
  EXPECT_EQ(t.node(a.slot).interactive_count, 0);
  EXPECT_EQ(t.node(0).interactive_count, 0);
}

// -- Text measuring --

TEST(Words, MeasureModesVariantsAndTextScale) {
  Tree t;
  // Ten points per code unit at scale 1, 20 at the tree's text scale of 2.
  t.plain_measure = [](const String& s, const TextLook&, double, double scale) {
    return LaidSize{10.0 * static_cast<double>(s.size()) * scale, 22};
  };
  t.text_scale = [] { return 2.0; };
  View v = t.root_view().child(nullptr);
  set_words(v, String(u"abcd"));
  // Setting the words gives the node its measure function, which reads the tree's text scale: 4
  // units * 10 * 2 = 80.
  MeasureFn m = t.node(v.slot).layout.measure;
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m(500, 0, 0, 0).width, 80);
  EXPECT_DOUBLE_EQ(m(33, 1, 0, 0).width, 33);  // exactly: the given width
  // The node now measures at scale 1, 4 * 10 = 40. That is below the limit of 500 passed with mode
  // 2, so the words keep their own width.
  t.node(v.slot).ignores_text_scale = true;
  EXPECT_DOUBLE_EQ(m(500, 2, 0, 0).width, 40);
  // Variants: the plain text fits within half a point; else the first that fits, else the
  // last one.
  Node& n = t.node(v.slot);
  // At scale 1 the plain text is 40 wide, "abc" 30 and "ab" 20. A width of 39.5 still takes the
  // plain text, half a point short; 39.49 falls to "abc", 20 fits "ab" exactly, and at 5 nothing
  // fits, so the last one stands.
  n.words_variants = {u"abc", u"ab"};
  struct Case {
    double width;
    std::optional<String> shown;
  };
  for (Case c : {Case{39.5, std::nullopt}, Case{39.49, String(u"abc")}, Case{20, String(u"ab")},
                 Case{5, String(u"ab")}}) {
    t.node(v.slot).layout.width = c.width;
    t.pick_words_variant(v.slot);
    EXPECT_EQ(t.node(v.slot).paint.words_fitted, c.shown) << c.width;
  }
  int64_t repaints = t.repaint_count;
  t.pick_words_variant(v.slot);
  EXPECT_EQ(t.repaint_count, repaints);  // the same choice marks nothing
}

TEST(Timers, FlingCurveTable) {
  const auto& f = fling_curve_table();
  EXPECT_NEAR(f[0], 0, 1e-4);
  EXPECT_DOUBLE_EQ(f[100], 1);
  // Each entry is strictly above the one before, so a progress value belongs to one place in the
  // table and never to a flat stretch.
  for (size_t i = 1; i < f.size(); ++i) EXPECT_GT(f[i], f[i - 1]);
}

// -- Clock and timers --

TEST(Timers, DueAtOneTimeTheyRunInCreationOrderWithOneNotify) {
  Tree t;
  View v = t.root_view().child(nullptr);
  int notified = 0;
  t.change_listener = [&] { ++notified; };
  std::vector<int> ran;
  // The numbers pushed are the expected order. This timer is created first but is due after the
  // one at 50, and it shares its time with the third, which was created later and so runs after
  // it.
  v.at(100, [&] {
    ran.push_back(2);
    t.note_dirty_time();
  });
  v.at(50, [&] {
    ran.push_back(1);
    t.note_dirty_time();
  });
  v.at(100, [&] {
    ran.push_back(3);
    t.note_dirty_time();
  });
  t.advance_clock(60);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_EQ(notified, 1);
  // Two timers run in this step and both note a change, yet the listener is told once for the
  // step: 1 + 1 = 2.
  t.advance_clock(100);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(notified, 2);
  EXPECT_DOUBLE_EQ(t.clock.untracked(), 100);
}

TEST(Timers, InsideATimerNowIsItsDueTime) {
  Tree t;
  View v = t.root_view().child(nullptr);
  double seen = -1;
  v.at(40, [&] { seen = v.tree_now(); });
  // The clock jumps from 0 to 90 in one step, but the callback has to see the 40 it was due at,
  // not the time the step ends on.
  t.advance_clock(90);
  EXPECT_DOUBLE_EQ(seen, 40);
}

TEST(Timers, CancelTwiceAndRemovalCancel) {
  Tree t;
  View v = t.root_view().child(nullptr);
  int ran = 0;
  auto cancel = v.at(10, [&] { ++ran; });
  cancel();
  // A second cancel must do nothing, as the holder of the function may not know that the timer is
  // gone.
  cancel();
  v.at(20, [&] { ++ran; });
  v.remove();
  t.advance_clock(30);
  EXPECT_EQ(ran, 0);
  // On a removed node no timer is stored, but a callable cancel still comes back, so the caller
  // needs no check of its own.
  auto dead = v.at(40, [&] { ++ran; });
  dead();
  EXPECT_TRUE(t.timers.empty());
}

TEST(Timers, OnForStaysTrueWhileArmedAndEndsAfterItsPeriod) {
  Tree t;
  View v = t.root_view().child(nullptr);
  View::OnFor f = v.on_for(120);
  EXPECT_FALSE(f.read());
  for (double at = 0; at <= 200; at += 50) {
    t.advance_clock(at);
    // Each arm starts the 120 anew. The steps of 50 are shorter than that, so the value never
    // drops, and the last arm at 200 moves the end to 320: still true at 300, false at exactly
    // 320.
    f.arm();
    EXPECT_TRUE(f.read()) << at;
  }
  t.advance_clock(300);
  EXPECT_TRUE(f.read());
  t.advance_clock(320);
  EXPECT_FALSE(f.read());
}

TEST(Timers, ClockMovesOnlyForwardsUnlessSet) {
  Tree t;
  t.advance_clock(100);
  EXPECT_DOUBLE_EQ(t.coarse_time.untracked(), 100);
  // An earlier time is ignored here and the clock stays at 100; set_clock is the way to move it
  // back.
  t.advance_clock(50);
  EXPECT_DOUBLE_EQ(t.clock.untracked(), 100);
  t.set_clock(50);
  EXPECT_DOUBLE_EQ(t.clock.untracked(), 50);
  t.advance_clock(199);
  // The coarse time follows in larger steps and rounds down: at 199 it still reads 100.
  EXPECT_DOUBLE_EQ(t.coarse_time.untracked(), 100);
}

TEST(Timers, WakeTimesAndFrameRequests) {
  Tree t;
  t.frame_wanted = false;
  int asked = 0;
  t.frame_request = [&] { ++asked; };
  t.schedule_at(30);
  // The same time asked for twice is stored once, and the second call sends no new frame request.
  t.schedule_at(30);
  EXPECT_EQ(t.wake_times.size(), 1u);
  EXPECT_EQ(asked, 1);
  t.advance_clock(40);
  // 35 already lies behind the clock, which stands at 40, so no wake time is stored. The earlier
  // one at 30 was dropped when the clock passed it.
  t.schedule_at(35);
  EXPECT_TRUE(t.wake_times.empty());
  EXPECT_FALSE(t.need_frame(1));  // no window size yet
  EXPECT_EQ(t.next_due_time(), std::nullopt);
}

// -- Events --

TEST(Events, AnEventInsideAHandlerRunsAtOnceWithTheOuterTime) {
  Tree t;
  double inner = -1;
  // The inner event runs inside the outer one, and its own 80 is not used: now() stays at 50 until
  // the outer one ends. An event_time of -1 means that no event is under way.
  t.run_event(50, [&] { t.run_event(80, [&] { inner = t.now(); }); });
  EXPECT_DOUBLE_EQ(inner, 50);
  EXPECT_EQ(t.event_time, -1);
  EXPECT_EQ(t.step_depth, 0);
}

TEST(Events, BarInsetsEqualTwiceLayOutOnce) {
  Tree t;
  t.set_size(100, 100, 0.0);
  t.set_bar_insets(1, 2, 3, 4);
  EXPECT_TRUE(t.full_layout);
  t.frame(0);
  // The same insets again are no change and ask for no full layout; the first call did, and the
  // frame in between used that up.
  t.set_bar_insets(1, 2, 3, 4);
  EXPECT_FALSE(t.full_layout);
}

TEST(Events, SendEventFindsTheNodeAndItsLocalPoint) {
  Tree t;
  View a = t.root_view().child(nullptr);
  LayoutStyle& st = t.node(a.slot).layout.style;
  // Placed by its insets, the box covers x from 10 to 60 and y from 20 to 50. The point (15, 25)
  // therefore lies inside, at 15 - 10 = 5 and 25 - 20 = 5 in the node's own coordinates.
  st.position = 1;
  ulra::set_inset_left(st, points(10));
  ulra::set_inset_top(st, points(20));
  ulra::set_width(st, points(50));
  ulra::set_height(st, points(30));
  a.on_press([] {});
  t.mark_placing(a.slot);
  t.set_size(200, 200, 0.0);
  int32_t out = -7;
  double lx = -1, ly = -1;
  auto wants = [](const Node& n) { return static_cast<bool>(n.cold_read().press_handler); };
  bool took = t.send_event(
      15, 25, 1, wants,
      [&](Node&, double x, double y, double) {
        lx = x;
        ly = y;
      },
      out);
  EXPECT_TRUE(took);
  EXPECT_EQ(out, a.slot);
  EXPECT_DOUBLE_EQ(lx, 5);
  EXPECT_DOUBLE_EQ(ly, 5);
  // A mark to see whether `out` is written. A miss leaves it alone, so a caller has to look at the
  // returned flag before using the slot.
  out = -7;
  EXPECT_FALSE(t.send_event(
      150, 150, 2, wants, [](Node&, double, double, double) {}, out));
  EXPECT_EQ(out, -7);
}

TEST(Events, WheelGoesInnermostFirstAndOutwardsWhileRefused) {
  Tree t;
  View outer = t.root_view().child(nullptr);
  View inner = outer.child(nullptr);
  // Both boxes are 100 by 100 at the same corner, so the point (30, 40) hits both and only the
  // nesting decides who is asked first.
  for (View v : {outer, inner}) {
    ulra::set_width(t.node(v.slot).layout.style, points(100));
    ulra::set_height(t.node(v.slot).layout.style, points(100));
    t.mark_placing(v.slot);
  }
  std::vector<std::string> got;
  bool inner_takes = true;
  outer.on_wheel([&](const WheelEvent&) {
    got.push_back("outer");
    return true;
  });
  inner.on_wheel([&](const WheelEvent& e) {
    got.push_back("inner " + std::to_string(static_cast<int>(e.local_x)));
    return inner_takes;
  });
  t.set_size(200, 200, 0.0);
  EXPECT_TRUE(t.send_wheel(30, 40, 0, 5, 0, 1, nullptr, nullptr));
  EXPECT_EQ(got, (std::vector<std::string>{"inner 30"}));
  EXPECT_EQ(t.last_wheel_taker, inner.id());
  got.clear();
  // From here the inner handler answers false, which passes the step on to the outer node.
  inner_takes = false;
  t.send_wheel(30, 40, 0, 5, 0, 2, nullptr, nullptr);
  EXPECT_EQ(got, (std::vector<std::string>{"inner 30", "outer"}));
  // A handler replaced while the step is delivered: the node listed with the old one is
  // passed over.
  got.clear();
  // The inner handler refuses the step and swaps the outer one while the step is on its way.
  // Neither the old outer handler nor the new one may get it, so only "inner" is recorded.
  inner.on_wheel([&](const WheelEvent&) {
    outer.on_wheel([&](const WheelEvent&) {
      got.push_back("new outer");
      return true;
    });
    got.push_back("inner");
    return false;
  });
  t.send_wheel(30, 40, 0, 5, 0, 3, nullptr, nullptr);
  EXPECT_EQ(got, (std::vector<std::string>{"inner"}));
  got.clear();
  EXPECT_FALSE(t.send_wheel(150, 150, 0, 5, 0, 4, nullptr, nullptr));
  EXPECT_TRUE(got.empty());
}

// -- Bring into view and clock readers --

struct Scroller {
  Tree t;
  View box, target;
  int scrolled{0};
  // Drops to false at the first range that is not finite and stays there, so one check at the end
  // covers every call.
  bool finite{true};
  // How far the hook claims to have scrolled; with 0 nothing moved, and bring_into_view answers
  // false although the hook was called.
  double answer{1};
  // What the second hook reports about the scroll view. The tests change the first number to make
  // the pending request be looked at again.
  std::array<double, 3> metrics{100, 0, 0};
  Scroller() {
    box = t.root_view().child(nullptr);
    target = box.child(nullptr);
    t.node(target.slot).layout.height = 20;
    t.reveal_hooks[box.slot] =
        RevealHooks{[this](double top, double bottom) {
                      ++scrolled;
                      finite = finite && std::isfinite(top) && std::isfinite(bottom);
                      return std::pair<double, double>(answer, 0);
                    },
                    [this] { return metrics; }};
    RevealRequest r;
    r.target = target.id();
    t.request_reveal(box.slot, r);
    t.renumber();
  }
};

TEST(Reveal, InViewWithinHalfAPointAndOnlyWhenMetricsChange) {
  Scroller s;
  // 0.4 above the top edge still counts as in view, since up to half a point is allowed; the 0.6
  // set next does not.
  s.t.node(s.target.slot).placed_y = -0.4;
  EXPECT_FALSE(s.t.bring_into_view());
  EXPECT_EQ(s.scrolled, 0);
  s.t.node(s.target.slot).placed_y = -0.6;
  EXPECT_FALSE(s.t.bring_into_view());  // same metrics: nothing
  EXPECT_EQ(s.scrolled, 0);
  // Now the metrics differ from those seen at the last look, so the target, out of view since the
  // step before, is scrolled to.
  s.metrics = {101, 0, 0};
  EXPECT_TRUE(s.t.bring_into_view());
  EXPECT_EQ(s.scrolled, 1);
  s.answer = 0;
  s.metrics = {102, 0, 0};
  EXPECT_FALSE(s.t.bring_into_view());
  EXPECT_EQ(s.scrolled, 2);
  EXPECT_TRUE(s.finite);
}

TEST(Reveal, AScaleNotAboveZeroCountsAsOne) {
  Scroller s;
  // A scroll view whose scale animated to 0: its content collapses onto its origin, in
  // view; a division by the scale would make the range NaN and scroll to it.
  s.t.node(s.box.slot).laid_scale = 0;
  s.t.node(s.target.slot).placed_y = 150;
  EXPECT_FALSE(s.t.bring_into_view());
  EXPECT_EQ(s.scrolled, 0);
  EXPECT_TRUE(s.finite);
  // Once the request's owner no longer wants it, the request is dropped at the next look.
  bool wanted = false;
  s.t.reveal_requests[0].second.wanted = [&] { return wanted; };
  s.metrics = {5, 0, 0};
  s.t.bring_into_view();
  EXPECT_TRUE(s.t.reveal_requests.empty());
}

TEST(ClockReaders, ShownOnlyWhileReadAndPlaced) {
  Tree t;
  View v = t.root_view().child(nullptr);
  t.mark_repaint(v.slot);
  t.set_size(100, 100, 0.0);
  EXPECT_FALSE(t.clock_readers_shown());  // nobody reads the coarse clock
  double phase = -1;
  Watch w = watch([] {});
  // Reading inside a watch makes it a reader of the coarse clock, and v is noted as the node that
  // shows it.
  w.run([&] { phase = v.clock_phase(1000); });
  EXPECT_DOUBLE_EQ(phase, 0);
  EXPECT_TRUE(t.clock_readers_shown());
  // Asked twice on purpose: answering must not use the reader up.
  EXPECT_TRUE(t.clock_readers_shown());
  // The watch is still alive here, but its node is gone, so the answer turns false and the entry
  // is cleared from the list.
  v.remove();
  t.renumber();
  EXPECT_FALSE(t.clock_readers_shown());
  EXPECT_TRUE(t.clock_readers.empty());
  w.dispose();
}

// -- Handles --

TEST(Handles, StaleAndDeadHandles) {
  Tree t;
  View a = t.root_view().child(nullptr);
  a.remove();
  View b = t.root_view().child(nullptr);
  // The new node takes over the freed slot, so a slot number alone does not tell the two apart.
  // The handle of the first node has to be seen as stale and not lead to b.
  EXPECT_EQ(b.slot, a.slot);
  EXPECT_FALSE(node_alive(a));
  EXPECT_EQ(t.view_of(a.id()), std::nullopt);
  // A slot that the tree does not have gives an empty answer, as a stale id does.
  EXPECT_EQ(t.view_of(NodeId{999, 0}), std::nullopt);
  ASSERT_TRUE(t.view_of(b.id()).has_value());
  // A dead handle can still be asked: it has no parent, a mark of 0 and an empty size, and it
  // counts as leaving.
  View dead = View::dead(&t);
  EXPECT_EQ(dead.parent(), std::nullopt);
  EXPECT_EQ(dead.placed_mark(), 0);
  EXPECT_EQ(dead.laid_size_now(), LaidSize{});
  EXPECT_TRUE(dead.leaving_tracked());
  EXPECT_EQ(t.root_view().parent(), std::nullopt);
}

}  // namespace
}  // namespace ulra
