// The window host's frame: tree pass order and bound, frame requests and layout marks,
// clock reads, old views, sync, reset and mounting, and per-window state.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "rides/rides.h"
#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "view/builders.h"
#include "view/tree_hooks.h"
#include "view/watches.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/look_numbers.h"
#include "window_host/old_views.h"
#include "window_host/paint_support.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

OldViewOptions options(const char* label) {
  OldViewOptions o;
  o.builder = [] {};
  o.label = label;
  return o;
}

struct Frame : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  void SetUp() override {
    host = testing::install_test_host();
    reset_ui_state();
    // Windows an earlier test left saved would be restored, not started afresh.
    saved_window_states.clear();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    window_tree_build_hook = place_old_views;
    window_host_hooks() = WindowHostHooks{};
  }
  void TearDown() override {
    reset_ui_state();
    window_tree_build_hook = place_old_views;
  }
  WindowTree& w() { return window_tree(); }
  void pass(double t) { tree_pass(w(), 800, 600, 2, t, true); }
};

TEST_F(Frame, TellsRunOncePerKeyInFirstOrder) {
  std::string ran;
  window_tree_build_hook = [&](WindowTree& win) {
    win.tells.emplace_back(1, [&] { ran += "a"; });
    win.tells.emplace_back(2, [&] { ran += "b"; });
    win.tells.emplace_back(1, [&] { ran += "c"; });
  };
  pass(0);
  EXPECT_EQ(ran, "cb");
  EXPECT_TRUE(w().tells.empty());
  ran.clear();
  tree_pass(w(), 800, 600, 2, 16, false);
  EXPECT_EQ(ran, "");  // dropped without running
  EXPECT_TRUE(w().tells.empty());
}

TEST_F(Frame, LateTellsMarkTheLayout) {
  int late = 0;
  window_tree_build_hook = [&](WindowTree& win) {
    win.tells_late.emplace_back(1, [&] { ++late; });
  };
  pass(0);
  EXPECT_EQ(late, 1);
  EXPECT_TRUE(w().layout_dirty);
}

TEST_F(Frame, FrameGap) {
  pass(1000);
  EXPECT_DOUBLE_EQ(w().frame_gap_ms, 16.67);
  pass(2000);
  EXPECT_DOUBLE_EQ(w().frame_gap_ms, 100);
  pass(1990);
  EXPECT_DOUBLE_EQ(w().frame_gap_ms, 0);
  pass(2000);
  EXPECT_DOUBLE_EQ(w().frame_gap_ms, 10);
  EXPECT_EQ(w().frame_count, 4);
}

TEST_F(Frame, PerFrameListsAreExchanged) {
  window_host_hooks().paint_pass = [](WindowTree& win, int32_t) {
    win.hit_ids_next.push_back(win.frame_count);
  };
  pass(0);
  EXPECT_EQ(w().hit_ids, std::vector<int32_t>{1});
  EXPECT_TRUE(w().hit_ids_next.empty());
  pass(16);
  EXPECT_EQ(w().hit_ids, std::vector<int32_t>{2});
}

// What a look read is asked for again until the next frame starts, never after it.
TEST_F(Frame, APaintedLooksReadsLastUntilTheNextPass) {
  int32_t stamped = 0;
  auto reads = std::make_shared<int>(1);
  window_host_hooks().paint_pass = [&](WindowTree& win, int32_t) {
    if (stamped == 0) stamped = look_stamp(win.instances, 0, 0, reads);
  };
  pass(0);
  ASSERT_NE(stamped, 0);
  EXPECT_EQ(look_reads(stamped), reads);
  pass(16);
  EXPECT_EQ(look_reads(stamped), nullptr);
}

TEST_F(Frame, MarkDuringBuildingFrameBuildsAgain) {
  // A mark made while the records are built (not only while they are laid out) repeats
  // the attempt; it asks the host for no frame.
  int attempts = 0;
  window_tree_build_hook = [&](WindowTree&) {
    if (++attempts == 1) mark_layout_dirty_for("built", "here");
  };
  int before = host->calls("request_frame");
  pass(0);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(host->calls("request_frame"), before);
  EXPECT_FALSE(w().layout_dirty);
}

TEST_F(Frame, ThreeAttemptsThenAnotherFrame) {
  int attempts = 0;
  window_tree_build_hook = [&](WindowTree&) {
    ++attempts;
    mark_layout_dirty_for("again", "here");
  };
  int before = host->calls("request_frame");
  pass(0);
  EXPECT_EQ(attempts, 3);
  // The wish outlives the cut-off: the layout is dirty and a frame is asked for.
  EXPECT_TRUE(w().layout_dirty);
  EXPECT_GT(host->calls("request_frame"), before);
}

TEST_F(Frame, OldViewMadeDuringTheBuildBuildsOnceMore) {
  make_view_tree([](View) {});
  int attempts = 0;
  bool made = false;
  window_tree_build_hook = [&](WindowTree& win) {
    ++attempts;
    if (!made) {
      made = true;
      View root = current_view_tree->root_view();
      View child = root.child([](View) {});
      old_view(child, options("x"));
      EXPECT_TRUE(win.repass_wanted);
      EXPECT_EQ(win.repass_reason, "an old view made as the frame was built");
    }
    place_old_views(win);
  };
  pass(0);
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 3);
  ASSERT_EQ(old_views.size(), 1u);
  EXPECT_EQ(old_views[0]->name.substr(0, 11), "old island ");
}

TEST_F(Frame, OldViewKeepsItsRecordsWhileNothingItReadChanged) {
  Signal<int32_t> rows(3);
  int runs = 0;
  make_view_tree([](View) {});
  OldViewOptions o = options("content");
  o.builder = [&] {
    ++runs;
    for (int32_t i = 0; i < rows.get(); ++i) window_tree().push_node(2);
  };
  old_view(current_view_tree->root_view(), o);
  auto frame = [&](double t) { window_frame(800, 600, 2, t); };
  frame(0);
  frame(16);
  int before = runs;
  std::vector<UiNode*> kept;
  for (int32_t i = 0; i < w().node_count; ++i) kept.push_back(w().nodes[i].get());
  ASSERT_EQ(w().node_count, 4);
  frame(32);
  frame(48);
  EXPECT_EQ(runs, before);  // not built again
  ASSERT_EQ(w().node_count, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(w().nodes[i].get(), kept[i]) << i;
  EXPECT_EQ(w().node(0).first_child, 1);
  EXPECT_EQ(w().node(0).last_child, 3);
  rows.set(4);
  frame(64);
  EXPECT_GT(runs, before);
  EXPECT_EQ(w().node_count, 5);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(w().nodes[i].get(), kept[i]) << i;
}

TEST_F(Frame, MarksOutsideTheBuildAskForAFrame) {
  int before = host->calls("request_frame");
  mark_layout_dirty_for("moved", "file.cpp:3:4");
  EXPECT_TRUE(w().layout_dirty);
  EXPECT_EQ(w().layout_reason, "file.cpp:3:4");
  mark_layout_dirty_for("moved", "file.cpp:9:9");
  EXPECT_EQ(w().layout_reason, "file.cpp:3:4");  // the first place stays
  EXPECT_EQ(host->calls("request_frame"), before + 2);
}

TEST_F(Frame, FrameWishes) {
  w().frame_ms = 1000;
  want_frame_after(50, false, "late");
  want_frame_after(20, true, "idle");
  EXPECT_EQ(w().wished_frame_ms, 1020);
  EXPECT_EQ(w().wished_frame_ms_2, 1050);
  EXPECT_EQ(w().frame_reason, "late");  // idle labels never become the reason
  want_frame_after(0, false, "now");
  EXPECT_EQ(w().wished_frame_ms, 1001);
  EXPECT_EQ(w().frame_reason, "late");
}

// The words shown under the view tree's root, in tree order, of nodes still alive.
std::vector<String> words_shown(Tree& tree) {
  std::vector<String> out;
  std::vector<int32_t> stack{0};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    const Node& n = tree.node(s);
    if (!n.alive) continue;
    if (!n.paint.words.empty()) out.push_back(n.paint.words);
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

TEST_F(Frame, APartWhoseBuilderRaisesAnErrorShowsTheFallbackAndTheRestOfTheWindowGoesOn) {
  const String fallback = u"This part could not be shown";
  Signal<int32_t> page(0), count(0);
  Signal<std::vector<int>> rows(std::vector<int>{1, 2, 3});
  ::testing::internal::CaptureStderr();
  make_view_tree([&](View root) {
    root.child([&](View v) {
      set_words(v, Live<String>::by([&] { return u"count " + String(1, u'0' + count.get()); }));
    });
    pick_keyed(
        root, [&] { return page.get(); },
        [](View part, int32_t key) {
          part.child([](View v) { set_words(v, String(u"half")); });
          if (key == 0) throw std::runtime_error("page 0 lost its rows");
          set_words(part, String(u"page 1"));
        });
    EachOptions<int, int> o;
    o.items = [&] { return rows.get(); };
    o.key = [](const int& i) { return i; };
    o.build = [](View row, const Signal<int>& item) {
      if (item.untracked() == 2) throw std::out_of_range("row 2");
      set_words(row, String(u"row ") + String(1, u'0' + item.untracked()));
    };
    each(root, std::move(o));
  });
  Tree& tree = *current_view_tree;
  // The page that raised its error shows the fallback, without the half it made; the rows
  // beside it and the counter above it stand.
  EXPECT_EQ(words_shown(tree),
            (std::vector<String>{u"count 0", fallback, u"row 1", fallback, u"row 3"}));
  count.set(1);
  tree.settle(16);
  EXPECT_EQ(words_shown(tree)[0], u"count 1");
  // A build that goes through takes the fallback's place; a failing one brings it back.
  page.set(1);
  tree.settle(32);
  EXPECT_EQ(words_shown(tree),
            (std::vector<String>{u"count 1", u"page 1", u"half", u"row 1", fallback, u"row 3"}));
  page.set(0);
  tree.settle(48);
  rows.set(std::vector<int>{1, 3});
  tree.settle(64);
  EXPECT_EQ(words_shown(tree), (std::vector<String>{u"count 1", fallback, u"row 1", u"row 3"}));
  // Each failure is said once on the log, whatever number of times it comes back.
  const std::string log = ::testing::internal::GetCapturedStderr();
  auto said = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(said("a part could not be built (page 0 lost its rows)"), 1u) << log;
  EXPECT_EQ(said("a part could not be built (row 2)"), 1u) << log;
  // A cell put in place of the fallback builds instead of it.
  auto saved = fallback_builder();
  fallback_builder() = [](View parent, std::exception_ptr) {
    parent.child([](View v) { set_words(v, String(u"own fallback")); });
  };
  rows.set(std::vector<int>{1, 2, 3});
  tree.settle(80);
  fallback_builder() = saved;
  EXPECT_EQ(words_shown(tree),
            (std::vector<String>{u"count 1", fallback, u"row 1", u"own fallback", u"row 3"}));
}

TEST_F(Frame, ARootBuilderThatRaisesAnErrorLeavesTheWindowShowingTheFallback) {
  ::testing::internal::CaptureStderr();
  make_view_tree([](View root) {
    root.child([](View v) { set_words(v, String(u"title")); });
    throw std::logic_error("no root today");
  });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(words_shown(*current_view_tree),
            (std::vector<String>{u"This part could not be shown"}));
  EXPECT_NE(log.find("a part could not be built (no root today)"), std::string::npos) << log;
  window_frame(800, 600, 2, 0);  // the window goes on making frames
}

TEST_F(Frame, WishAtTimeZeroIsKept) {
  // -1 means none: a wish at time 0 of a test clock is a wish like any other.
  want_frame_at(0, true, "zero");
  want_frame_at(5, true, "five");
  EXPECT_EQ(w().wished_frame_ms, 0);
  make_view_tree([](View) {});
  current_view_tree->root_view().at(3, [] {});
  sync_tree_flags(w());
  EXPECT_EQ(w().wished_frame_ms, 0);
}

TEST_F(Frame, ClockReads) {
  w().frame_ms = 500;
  EXPECT_EQ(clock_read("outside"), 500);
  EXPECT_EQ(w().clock_readers.reads, 0);  // no observer: nothing recorded
  int runs = 0;
  double seen = 0;
  Watch until;
  Watch reader = watch([] {});
  reader.run([&] {
    ++runs;
    seen = clock_read("first");
    clock_read("second");
  });
  EXPECT_EQ(seen, 500);
  EXPECT_EQ(w().clock_readers.general, "first");
  EXPECT_EQ(w().clock_readers.reads, 2);
  int until_runs = 0;
  Watch passed = watch([&] { ++until_runs; });
  passed.run([&] { clock_read_until(500, "deadline now"); });
  EXPECT_EQ(w().clock_readers.reads, 2);  // a deadline not ahead records nothing
  frame_clock_signal->set(516);
  EXPECT_EQ(until_runs, 0);
  EXPECT_TRUE(reader.is_stale());
  reader.dispose();
  passed.dispose();
}

TEST_F(Frame, TwoSyncsWithoutChangesRaiseTheVersionOnce) {
  make_view_tree([](View) {});
  window_size = {800, 600};
  sync_window_tree(*current_view_tree, true);
  int32_t v = window_tree_version->untracked();
  sync_window_tree(*current_view_tree, true);
  sync_window_tree(*current_view_tree, true);
  EXPECT_EQ(window_tree_version->untracked(), v);
  window_size = {801, 600};
  sync_window_tree(*current_view_tree, true);
  EXPECT_EQ(window_tree_version->untracked(), v + 1);
}

TEST_F(Frame, TheFramePreparationHandsTheViewportValueToTheFollowers) {
  make_view_tree([](View) {});
  Tree& tree = *current_view_tree;
  View list = tree.root_view().child(nullptr);
  tree.node(list.slot).follows_viewport = true;
  tree.viewport_followers = {list.slot};
  tree.set_viewport_value(3.0);  // neither the answer for a paged host nor for a plain one
  window_frame_prepare(800, 600, 2, 0);
  const double v = tree.viewport_value;
  ASSERT_NE(v, 3.0);
  EXPECT_EQ(tree.node(list.slot).layout.style.viewport, v) << "the paged list lays out at it";
  EXPECT_EQ(tree.viewport_signal.untracked(), v) << "and readers of the signal see it";
  // The window pass between frames hands over the same value, through the followers too.
  tree.set_viewport_value(3.0);
  current_window_tree->scale = 2;
  update_window_metrics(*current_window_tree);
  EXPECT_EQ(tree.viewport_value, v);
  EXPECT_EQ(tree.node(list.slot).layout.style.viewport, v);
  EXPECT_EQ(tree.viewport_signal.untracked(), v);
}

TEST_F(Frame, LetGoNodesLeaveTheSideTables) {
  make_view_tree([](View) {});
  Tree& tree = *current_view_tree;
  View child = tree.root_view().child([](View) {});
  NodeId id = child.id();
  stable_id_of(id);
  recorded_paint_table.set(id, nullptr);
  no_steady_table.set(id, 1);
  auto object = std::make_shared<SideObject>();
  int notified = 0;
  object->watch = watch([&] { ++notified; });
  side_objects.set(id, object);
  tree.building([&] { child.remove(); });
  tree.flush_detached();
  sync_window_tree(tree, true);
  EXPECT_TRUE(tree.take_removed_ids().empty());  // the sync took them
  EXPECT_FALSE(recorded_paint_table.has(id));
  EXPECT_FALSE(no_steady_table.has(id));
  EXPECT_FALSE(side_objects.has(id));
  EXPECT_TRUE(object->watch.is_stopped());
}

TEST_F(Frame, ALetGoNodesHostGroupGoesWithItsRide) {
  make_view_tree([](View) {});
  Tree& tree = *current_view_tree;
  View child = tree.root_view().child([](View) {});
  NodeId id = child.id();
  auto ride = std::make_shared<Ride>();
  ride->group_id = next_host_group_id();
  ride_table.set(id, ride);
  rides().live_groups[ride->group_id] = ride;
  tree.building([&] { child.remove(); });
  tree.flush_detached();
  sync_window_tree(tree, true);
  EXPECT_FALSE(ride_table.has(id));
  EXPECT_FALSE(rides().live_groups.count(ride->group_id));
  EXPECT_EQ(ride.use_count(), 1);
  // Dropped on the host after the frame that may still draw it.
  drop_released_groups();
  drop_released_groups();
  EXPECT_EQ(host->last_args("drop_instance_group"), std::to_string(ride->group_id));
}

TEST_F(Frame, LettingAnOldViewGoDisposesItsParts) {
  make_view_tree([](View) {});
  View a = current_view_tree->root_view().child([](View) {});
  View b = current_view_tree->root_view().child([](View) {});
  old_view(a, options("a"));
  old_view(b, options("b"));
  ASSERT_EQ(old_views.size(), 2u);
  std::shared_ptr<OldView> second = old_views[1];
  std::string first = old_views[0]->name;  // the counter never goes back
  EXPECT_EQ(second->name, "old island " + std::to_string(std::stoi(first.substr(11)) + 1));
  let_old_view_go(b.id());
  ASSERT_EQ(old_views.size(), 1u);
  EXPECT_EQ(old_views[0]->node, a.id());
  EXPECT_TRUE(second->watch.is_stopped());
  EXPECT_TRUE(second->owner.is_stopped());
  EXPECT_TRUE(second->part->disposed);
  let_old_view_go(b.id());  // gone already: nothing
  EXPECT_EQ(old_views.size(), 1u);
  // Removing the node lets its old view go too.
  current_view_tree->building([&] { a.remove(); });
  EXPECT_TRUE(old_views.empty());
}

TEST_F(Frame, OldViewMeasuresItsContent) {
  make_view_tree([](View) {});
  View a = current_view_tree->root_view().child([](View) {});
  std::vector<std::pair<double, double>> changes;
  OldViewOptions o;
  o.builder = [] {};
  o.label = "m";
  o.measure = true;
  o.on_height_change = [&](double from, double to) { changes.emplace_back(from, to); };
  old_view(a, o);
  std::shared_ptr<OldView> ov = old_views[0];
  int32_t index = w().push_node(0);
  ov->record_index = index;
  w().node(index).laid_height = 120;
  publish_old_view_sizes(w());
  EXPECT_TRUE(changes.empty());  // the first height has no predecessor
  w().layout_dirty = false;
  w().node(index).laid_height = 140;
  publish_old_view_sizes(w());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::pair<double, double>{120, 140}));
  EXPECT_EQ(*ov->height_signal->untracked(), 140);
  EXPECT_TRUE(w().layout_dirty);
}

TEST_F(Frame, ResetKeepsOtherWindowsHandovers) {
  make_view_tree([](View) {});
  Tree other;
  trees_with_handovers = {&other, current_view_tree.get()};
  reset_ui_state();
  EXPECT_EQ(trees_with_handovers, std::vector<Tree*>{&other});
  trees_with_handovers.clear();
}

TEST_F(Frame, ResetClearsEveryTableAndANewTreeMeetsNoOldEntry) {
  make_view_tree([](View) {});
  NodeId id = current_view_tree->root_view().child([](View) {}).id();
  int32_t sid = stable_id_of(id);
  EXPECT_EQ(stable_id_of(id), sid);
  ride_table.set(id, nullptr);
  reset_ui_state();
  EXPECT_TRUE(full_window_old_view);
  EXPECT_EQ(current_view_tree, nullptr);
  make_view_tree([](View) {});
  NodeId again = current_view_tree->root_view().child([](View) {}).id();
  EXPECT_EQ(again, id);  // the same slot and generation in the new tree
  EXPECT_FALSE(ride_table.has(again));
  EXPECT_NE(stable_id_of(again), sid);  // never given twice
}

TEST_F(Frame, ReaderClock) {
  host->clock_ms = 777;
  EXPECT_EQ(reader_now_ms(w()), 777);
  window_tree_build_hook = [&](WindowTree& win) { EXPECT_EQ(reader_now_ms(win), 50); };
  pass(50);
}

TEST_F(Frame, InputKindNote) {
  EXPECT_EQ(take_input_kind(), -1);
  note_input_kind(2);
  note_input_kind(2);
  EXPECT_EQ(take_input_kind(), 2);
  note_input_kind(2);
  note_input_kind(5);
  EXPECT_EQ(take_input_kind(), -1);
}

TEST_F(Frame, TwoWindowsKeepTheirOwnState) {
  int32_t home = active_window_id;
  make_view_tree([](View) {});
  std::shared_ptr<Tree> tree_a = current_view_tree;
  std::shared_ptr<WindowTree> window_a = current_window_tree;
  NodeId node_a = tree_a->root_view().child([](View) {}).id();
  int32_t id_a = stable_id_of(node_a);
  window_tree_build_hook = [](WindowTree& win) { win.push_node(1); };
  pass(0);
  pass(16);
  std::vector<UiNode*> records_a{w().nodes[0].get(), w().nodes[1].get()};
  int32_t build_a = build_number;

  EXPECT_EQ(switch_window(home + 9001), 1);  // a fresh window
  EXPECT_EQ(current_view_tree, nullptr);
  EXPECT_NE(current_window_tree, window_a);
  EXPECT_FALSE(stable_ids.has(node_a));
  EXPECT_EQ(build_number, 0);
  make_view_tree([](View) {});
  NodeId node_b = current_view_tree->root_view().child([](View) {}).id();
  int32_t id_b = stable_id_of(node_b);
  EXPECT_NE(id_b, id_a);
  pass(0);
  std::shared_ptr<Tree> tree_b = current_view_tree;

  EXPECT_EQ(switch_window(home), 0);  // restored exactly
  EXPECT_EQ(current_view_tree, tree_a);
  EXPECT_EQ(current_window_tree, window_a);
  EXPECT_EQ(build_number, build_a);
  EXPECT_EQ(*stable_ids.get(node_a), id_a);
  EXPECT_EQ(w().nodes[0].get(), records_a[0]);
  pass(32);
  EXPECT_EQ(w().nodes[0].get(), records_a[0]);
  EXPECT_EQ(w().nodes[1].get(), records_a[1]);

  EXPECT_EQ(switch_window(home + 9001), 0);
  EXPECT_EQ(current_view_tree, tree_b);
  EXPECT_EQ(*stable_ids.get(node_b), id_b);
  reset_ui_state();
  switch_window(home);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// Before its first frame a new tree's time is the host's, so a timer chain the root starts
// from the tree's time runs once a step, not once for every step since time 0.
TEST_F(Frame, ATimerChainTheRootStartsRunsFromTheHostsTimeNotFromZero) {
  host->clock_ms = 100000;
  int runs = 0;
  std::function<void(View)> step = [&](View v) {
    ++runs;
    (void)v.at(v.tree_now() + 16, [&step, v] { step(v); });
  };
  make_view_tree(
      [&](View root) { (void)root.at(root.tree_now() + 16, [&step, root] { step(root); }); });
  EXPECT_EQ(current_view_tree->root_view().tree_now(), 100000);
  host->advance(40);
  window_frame(800, 600, 2, 100040);
  EXPECT_GE(runs, 1);
  EXPECT_LE(runs, 3);
  current_view_tree.reset();
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A window's new view tree asks the window what the view layer cannot know itself: whether
// a picture is ready at a size, the window's scale, and how close two taps make a double.
TEST_F(Frame, ANewRootTreeAsksTheWindowForPicturesAndScaleAndTakesItsDoubleTapLimits) {
  std::vector<std::pair<std::string, double>> asked;
  picture_steps_of_window().picture_at = [&](const std::string& key, double px) {
    asked.emplace_back(key, px);
    return px <= 100;
  };
  w().scale = 2;
  bool built = false;
  make_view_tree([&](View) { built = true; });
  EXPECT_TRUE(built);
  Tree& tree = *current_view_tree;
  View root = tree.root_view();
  EXPECT_TRUE(image_ready(root, u"a.png", 48));
  EXPECT_FALSE(image_ready(root, u"a.png", 200));
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, double>>{{"a.png", 48}, {"a.png", 200}}));
  EXPECT_EQ(display_scale(tree), 2);
  struct Tap {
    bool mouse;
    double after, apart;
    bool twice;
  } taps[] = {{true, 499, 4, true},   {true, 500, 4, false},   {true, 499, 4.5, false},
              {false, 299, 40, true}, {false, 300, 40, false}, {false, 299, 40.5, false},
              {false, 499, 20, false}};
  for (const Tap& t : taps) {
    pointer_is_mouse_override = t.mouse;
    tree.last_activation.reset();
    tree.activation_kind(root.id(), 1000, 10, 10);
    EXPECT_EQ(tree.activation_kind(root.id(), 1000 + t.after, 10 + t.apart, 10 - t.apart),
              t.twice ? 1 : 0)
        << (t.mouse ? "mouse " : "touch ") << t.after << " ms " << t.apart << " px";
  }
  pointer_is_mouse_override.reset();
  picture_steps_of_window() = PictureSteps{};
}

// The rest of what the view layer asks the window goes through the window's answers at the
// time it is asked, so an answer the window changes or installs later counts.
TEST_F(Frame, ANewRootTreeAsksTheWindowsAnswersWhenItNeedsThem) {
  std::vector<std::pair<std::string, double>> asked;
  picture_steps_of_window().picture_at = [&](const std::string& key, double px) {
    asked.emplace_back(key, px);
    return false;
  };
  double text_scale = 1.25;
  bool solid = true;
  int32_t released = 0;
  WindowHostHooks& h = window_host_hooks();
  h.font_scale = [&] { return text_scale; };
  h.window_flag = [&] { return solid; };
  h.release_focus = [&] { ++released; };
  auto hand_before = current_pointing;
  current_pointing = std::make_shared<Hand>();
  current_pointing->pointing_kind.set(0);
  make_view_tree([](View) {});
  Tree& tree = *current_view_tree;
  TreeHooks& th = tree_hooks(tree);
  EXPECT_EQ(th.text_scale_of(), 1.25);
  EXPECT_EQ(tree.text_scale(), 1.25);  // what text measuring reads
  EXPECT_TRUE(th.system_state());
  EXPECT_EQ(th.window_value(), 0);
  th.want_image(u"b.png", 300);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, double>>{{"b.png", 300}}));
  ASSERT_TRUE(th.release_focus);
  th.release_focus();
  EXPECT_EQ(released, 1);
  text_scale = 1.5;
  solid = false;
  current_pointing->pointing_kind.set(1);
  EXPECT_EQ(th.text_scale_of(), 1.5);
  EXPECT_FALSE(th.system_state());
  EXPECT_EQ(th.window_value(), 1);
  // A window that answers no point question leaves the tree its own bounds.
  EXPECT_FALSE(tree.point_hits_hook);
  current_pointing = hand_before;
  picture_steps_of_window() = PictureSteps{};
}

// After every tick of a window's view tree the window looks again at what lies under a still
// pointer, once per tick, with the tick's time.
TEST_F(Frame, EachTickOfAWindowsTreeEndsWithThePointerRecheck) {
  std::vector<double> rechecks;
  Tree* seen = nullptr;
  window_host_hooks().pointer_recheck = [&](Tree& t, double time) {
    seen = &t;
    rechecks.push_back(time);
    t.lay_out(time, 1);  // what the recheck runs may tick again
  };
  window_host_hooks().point_hits = [](NodeId, double, double) { return true; };
  make_view_tree([](View) {});
  Tree& tree = *current_view_tree;
  EXPECT_TRUE(tree.point_hits_hook(NodeId{}, 1, 2));
  tree.set_size(400, 300, 0.0);
  rechecks.clear();
  tree.root_view().child(nullptr);
  tree.frame(25);
  EXPECT_EQ(seen, &tree);
  EXPECT_EQ(rechecks, (std::vector<double>{25}));
}

TEST_F(Frame, WhatAnOldViewsFillMakesGoesWithTheOldViewAndSoDoesItsHoldersDrawStep) {
  make_view_tree([](View) {});
  View a = current_view_tree->root_view().child([](View) {});
  std::optional<Watch> made;
  OldViewOptions o = options("owned");
  o.builder = [&] {
    if (!made) made = watch([] {});
  };
  old_view(a, o);
  window_frame(800, 600, 2, 0);
  ASSERT_TRUE(made);
  std::shared_ptr<OldView> ov = old_view_of(a.id());
  ASSERT_TRUE(ov);
  const int32_t record = ov->record_index;
  ASSERT_GE(record, 0);
  // A holder's draw step runs its fill under the owner of its record; a record without one
  // runs it under no old view.
  std::optional<Watch> drawn, loose;
  record_owner_step(record, [&] { drawn = watch([] {}); })();
  record_owner_step(record + 1000, [&] { loose = watch([] {}); })();
  EXPECT_FALSE(made->is_stopped());
  let_old_view_go(a.id());
  EXPECT_TRUE(made->is_stopped());
  EXPECT_TRUE(drawn->is_stopped());
  EXPECT_FALSE(loose->is_stopped());
  loose->dispose();
}

}  // namespace
}  // namespace ulra
