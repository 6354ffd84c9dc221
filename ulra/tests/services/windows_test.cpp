// Further windows with the test host: the spec text, opening, per-window state on switching,
// and closes that arrive late for a window id the host gave out again.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/stream_nodes.h"
#include "app/windows.h"
#include "field/field_window.h"
#include "paint/frame_out.h"
#include "runtime/app.h"
#include "runtime/event_scope.h"
#include "runtime/input.h"
#include "signals/signal.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/frame_state.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// Cells of each storage kind, registered once for the whole binary.
int32_t cell_int = 0;
double cell_number = 0;
std::vector<int32_t> cell_list;
std::map<int32_t, String> cell_table;
// What is swapped on a window switch is the pointer, so each window has a signal object of its own
// and a subscriber of one is not reached by the other.
std::shared_ptr<Signal<int32_t>> cell_signal;

void register_cells() {
  // The registry outlives a single test while SetUp runs for each one; without this guard every
  // cell would be registered again each time.
  static bool done = false;
  if (done) return;
  done = true;
  cell_signal = std::make_shared<Signal<int32_t>>(0);
  // The second argument makes the value a new window starts from. It is -1 here while window 0
  // starts at 0, so a test can tell a freshly made cell from one that was not switched.
  register_window_global(state_entry_new<int32_t>(cell_int, [] { return int32_t{-1}; }));
  register_window_global(state_entry_new<double>(cell_number, [] { return 1.0; }));
  register_window_global(state_entry_new<int32_t>(cell_list, [] {
    return std::vector<int32_t>{0, 0};
  }));
  // A map cell needs no maker: a new window starts with an empty table.
  register_window_global(state_entry_map(cell_table));
  register_window_global(state_entry_new<std::shared_ptr<Signal<int32_t>>>(
      cell_signal, [] { return std::make_shared<Signal<int32_t>>(0); }));
}

struct Windows : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::vector<std::pair<int32_t, String>> opened;
  int32_t next_id = 5;
  // The service hooks are filled in after the reset and before the install. The mount and reset
  // hooks do nothing and there is no current tree, so the tests exercise the switching of state
  // without building views.
  void SetUp() override {
    host = testing::install_test_host();
    register_cells();
    window_services_reset();
    WindowServiceHooks& h = window_service_hooks();
    h.mount_root = [](std::function<void(View)>, const WindowThemeHook&) {};
    h.current_tree = [] { return std::shared_ptr<Tree>(); };
    h.test_reset = [] {};
    h.tree_reset = [](WindowTree&) {};
    h.window_tree = nullptr;
    window_services_install();
    host->slots.can_open_windows.value = true;
    // The host's answer is the new window's id. Tests set next_id before each opening, and can
    // repeat an id or use 0 for a refusal.
    host->slots.open_window.fn = [this](const String&) { return next_id; };
  }
  void TearDown() override {
    // Window 0 goes back in place first. While another window is current, window 0's values sit
    // among the saved states, and clearing those would lose them.
    switch_window(0);
    saved_window_states.clear();
    window_services_reset();
  }
  // Kept out of SetUp because one test needs windows without an opener. It records the id and the
  // text given for each build, so the length of opened counts the builds.
  void opener() {
    set_window_opener(
        [this](int32_t id, const String& what) {
          opened.emplace_back(id, what);
          return std::function<void(View)>([](View) {});
        },
        nullptr);
  }
};

TEST(WindowSpecJson, KeysInOrderOnlyWhenSet) {
  // Numbers of zero or below are left out, as minW -5 shows, and so are empty strings. The inset
  // has three states: -1 writes nothing, 0 writes false and 2 writes true. In the last title the
  // quote, backslash, tab and control character are escaped, while the slash and the CJK character
  // pass through, the latter as UTF-8.
  struct Case {
    WindowSpec spec;
    const char* json;
  } cases[] = {
      {WindowSpec(u"note", u"Glintrove Note", 360, 52, 360, 52, -1, u"note"),
       R"({"role":"note","title":"Glintrove Note","w":360,"h":52,"minW":360,"minH":52,"what":"note"})"},
      {WindowSpec(u"tray", u"", 280, 0, -5, 0, -1, u""), R"({"role":"tray","w":280})"},
      {WindowSpec(u"", u"", 0, 0, 0, 0, 2, u""), R"({"inset":true})"},
      {WindowSpec(u"", u"", 0.5, 0, 0, 0, 0, u""), R"({"w":0.5,"inset":false})"},
      {WindowSpec(), "{}"},
      {WindowSpec(u"", u"a\"b\\c\td\x1f/\u6f9c", 0, 0, 0, 0, -1, u""),
       "{\"title\":\"a\\\"b\\\\c\\td\\u001f/\xe6\xbe\x9c\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(window_spec_json(c.spec), c.json);
}

TEST_F(Windows, NothingOpensWithoutAnOpener) {
  EXPECT_FALSE(windows_can_open());
  EXPECT_EQ(open_window(WindowSpec(u"tray", u"", 280, 368, 0, 0, -1, u"tray")), 0);
  // The missing opener is noticed before the host is asked, so no window is left open that nobody
  // could fill.
  EXPECT_EQ(host->calls("open_window"), 0);
  opener();
  host->slots.can_open_windows.value = false;
  EXPECT_EQ(open_window(WindowSpec(u"tray", u"", 280, 368, 0, 0, -1, u"tray")), 0);
  host->slots.can_open_windows.value = true;
  // An id of 0 from the host means that no window was made; open_window passes the 0 on and
  // records no contents for it.
  next_id = 0;
  EXPECT_EQ(open_window(WindowSpec(u"tray", u"", 280, 368, 0, 0, -1, u"tray")), 0);
  EXPECT_TRUE(window_contents.empty());
}

TEST_F(Windows, ASecondWindowGetsItsOwnStateAndSwitchingBackRestoresTheFirst) {
  opener();
  cell_int = 7;
  cell_number = 2.5;
  cell_list = {1, 2, 3};
  cell_table = {{1, u"one"}};
  cell_signal->set(42);
  // Kept to check identity later. Equal values would not be enough, since subscribers of window 0
  // hold on to this very object.
  Signal<int32_t>* main_signal = cell_signal.get();

  next_id = 5;
  ASSERT_EQ(open_window(WindowSpec(u"tray", u"", 280, 368, 0, 0, -1, u"")), 5);
  EXPECT_TRUE(opened.empty());  // built on its first callback
  bool ran = false;
  // This first visit saves the cells of window 0, puts fresh ones in place, builds the contents
  // through the opener and then runs the body. The result says whether the window was open.
  EXPECT_TRUE(run_in_window(5, [&] {
    ran = true;
    EXPECT_EQ(active_window_id, 5);
    // Fresh values in every registered cell.
    EXPECT_EQ(cell_int, -1);
    EXPECT_EQ(cell_number, 1.0);
    EXPECT_EQ(cell_list, (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(cell_table.empty());
    EXPECT_NE(cell_signal.get(), main_signal);
    EXPECT_EQ(cell_signal->untracked(), 0);
    // Left behind on purpose for the second visit below, which must find 99, {9} and "five" again.
    cell_int = 99;
    cell_list = {9};
    cell_table[5] = u"five";
  }));
  EXPECT_TRUE(ran);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, 5);
  // The spec's last argument was empty, so the opener is handed the JSON of the whole spec in its
  // place.
  EXPECT_EQ(opened[0].second, u"{\"role\":\"tray\",\"w\":280,\"h\":368}");  // the spec's text

  // Window 0 exactly as it was, its signal the same object.
  EXPECT_EQ(active_window_id, 0);
  EXPECT_EQ(cell_int, 7);
  EXPECT_EQ(cell_number, 2.5);
  EXPECT_EQ(cell_list, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(cell_table, (std::map<int32_t, String>{{1, u"one"}}));
  EXPECT_EQ(cell_signal.get(), main_signal);
  EXPECT_EQ(cell_signal->untracked(), 42);

  // The second visit sees what window 5 left, and builds nothing again.
  run_in_window(5, [&] {
    EXPECT_EQ(cell_int, 99);
    EXPECT_EQ(cell_list, std::vector<int32_t>{9});
    EXPECT_EQ(cell_table.at(5), u"five");
  });
  EXPECT_EQ(opened.size(), 1u);
  // For an id that is not open the body is not run and the answer is false.
  EXPECT_FALSE(run_in_window(6, [] { FAIL() << "window 6 is not open"; }));
}

TEST_F(Windows, TheFrameworksOwnCellsStartAfreshInANewWindowAndComeBackAfterIt) {
  opener();
  frame_time_now = 1234.5;
  frame_counter = 77;
  window_tree().focused_id = 9;
  // The address is compared because the tree is switched as a whole object: the same address
  // afterwards means window 0 has its own tree back and not a copy.
  WindowTree* main_tree = &window_tree();
  static int32_t shared_by_all = 0;  // module state nobody registers is every window's
  shared_by_all = 3;
  next_id = 5;
  ASSERT_EQ(open_window(WindowSpec(u"note", u"", 300, 200, 0, 0, -1, u"")), 5);
  EXPECT_TRUE(run_in_window(5, [&] {
    // The framework registers these cells itself; their start values are -1 for the time and 0 for
    // the counter, whatever window 0 had.
    EXPECT_EQ(frame_time_now, -1.0);
    EXPECT_EQ(frame_counter, 0);
    EXPECT_NE(&window_tree(), main_tree);
    EXPECT_EQ(window_tree().focused_id, 0);
    EXPECT_EQ(shared_by_all, 3);
    frame_counter = 5;
    shared_by_all = 4;
  }));
  EXPECT_EQ(frame_time_now, 1234.5);
  EXPECT_EQ(frame_counter, 77);
  EXPECT_EQ(&window_tree(), main_tree);
  EXPECT_EQ(window_tree().focused_id, 9);
  EXPECT_EQ(shared_by_all, 4);
  // These are window 0's live globals and outlast the test, so they are put back by hand.
  frame_time_now = -1;
  frame_counter = 0;
  window_tree().focused_id = 0;
}

TEST_F(Windows, ALateCloseOfAReusedIdDoesNotCloseTheNewWindow) {
  opener();
  next_id = 3;
  ASSERT_EQ(open_window(WindowSpec(u"note", u"", 360, 52, 0, 0, -1, u"note")), 3);
  // The host is told at once and the contents are forgotten, but its own report of this close is
  // still owed. That debt is remembered by id.
  close_window(3);  // no frame runs: at once
  EXPECT_EQ(host->calls("close_window"), 1);
  EXPECT_FALSE(window_contents.count(3));
  // The host hands out id 3 again before its report of the old window's close arrives.
  ASSERT_EQ(open_window(WindowSpec(u"note", u"", 360, 52, 0, 0, -1, u"note2")), 3);
  // This report settles the debt of the first window 3 and must not touch its successor, whose
  // contents "note2" stay. With the debt gone, the next report for id 3 counts for the new window.
  on_window_closed_by_host(3);
  ASSERT_TRUE(window_contents.count(3));
  EXPECT_EQ(window_contents.at(3), u"note2");
  // The new window's own close still closes it.
  on_window_closed_by_host(3);
  EXPECT_FALSE(window_contents.count(3));
}

TEST_F(Windows, ClosingAnInactiveWindowKeepsTheCurrentOneCurrent) {
  opener();
  std::vector<int32_t> told;
  // Collects the ids the app is told of, to show that one close is reported once.
  on_window_closed([&](int32_t id) { told.push_back(id); });
  next_id = 1;
  open_window(WindowSpec(u"tray", u"", 0, 0, 0, 0, -1, u"a"));
  next_id = 2;
  open_window(WindowSpec(u"note", u"", 0, 0, 0, 0, -1, u"b"));
  run_in_window(1, [] { cell_int = 11; });
  run_in_window(2, [] {
    cell_int = 22;
    // Closes window 1 from inside window 2. Its saved state and contents go, while the live cells
    // belong to window 2 and must keep their 22.
    window_closed(1);
    EXPECT_EQ(active_window_id, 2);
    EXPECT_EQ(cell_int, 22);
  });
  EXPECT_FALSE(saved_window_states.count(1));
  EXPECT_FALSE(window_contents.count(1));
  EXPECT_EQ(told, std::vector<int32_t>{1});
  // A window opened but never shown is only forgotten.
  next_id = 4;
  open_window(WindowSpec(u"note", u"", 0, 0, 0, 0, -1, u"c"));
  // Window 4 was not visited, so it has no built contents or saved cells to take down.
  on_window_closed_by_host(4);
  EXPECT_FALSE(window_contents.count(4));
  EXPECT_EQ(active_window_id, 0);
}

TEST_F(Windows, RunAsWindowAndRunInTreeWindowPutTheCurrentWindowBack) {
  opener();
  next_id = 1;
  open_window(WindowSpec(u"tray", u"", 0, 0, 0, 0, -1, u"a"));
  next_id = 2;
  open_window(WindowSpec(u"note", u"", 0, 0, 0, 0, -1, u"b"));
  std::vector<int32_t> seen;
  // Nesting has to unwind step by step: 1, then 2 inside it, back to 1, then 1 again inside
  // itself, and 0 once all have returned.
  run_as_window(1, [&] {
    seen.push_back(active_window_id);
    run_as_window(2, [&] { seen.push_back(active_window_id); });
    seen.push_back(active_window_id);
    run_as_window(1, [&] { seen.push_back(active_window_id); });
  });
  seen.push_back(active_window_id);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 1, 1, 0}));

  auto main_tree = std::make_shared<Tree>();
  auto tray_tree = std::make_shared<Tree>();
  Tree stray;
  std::shared_ptr<Tree> main_before = main_view_tree;
  // The owner of a tree is found through these two places: main_view_tree stands for window 0 and
  // the map names window 1. Window 2 has no tree here, and stray is in neither place.
  main_view_tree = main_tree;
  window_trees[1] = tray_tree;
  // The body runs in the window that owns the tree, from wherever it is called. The stray tree has
  // no owner, so its body stays in the calling window, 2. In each case the caller's window is
  // current again afterwards.
  struct Case {
    int32_t from;
    Tree* tree;
    int32_t runs_in;
  } cases[] = {
      {0, tray_tree.get(), 1}, {2, tray_tree.get(), 1}, {1, main_tree.get(), 0},
      {2, main_tree.get(), 0}, {1, tray_tree.get(), 1}, {2, &stray, 2},
  };
  for (const Case& c : cases) {
    run_as_window(c.from, [&] {
      int32_t ran_in = -1;
      Tree* given = nullptr;
      run_in_tree_window(*c.tree, [&](Tree& t) {
        ran_in = active_window_id;
        given = &t;
      });
      EXPECT_EQ(ran_in, c.runs_in) << "from " << c.from;
      EXPECT_EQ(given, c.tree);
      EXPECT_EQ(active_window_id, c.from);
    });
  }
  // The tree being built runs where it is, whichever window the map names.
  std::shared_ptr<Tree> current_before = current_view_tree;
  current_view_tree = tray_tree;
  int32_t ran_in = -1;
  run_in_tree_window(*tray_tree, [&](Tree&) { ran_in = active_window_id; });
  // Window 0 is current and the map gives this tree to window 1, yet the body stays in 0 because
  // the tree is the current one.
  EXPECT_EQ(ran_in, 0);
  current_view_tree = current_before;
  main_view_tree = main_before;
}

// A stream node of a further window's tree that goes while window 0 is live leaves that
// window's registry and closes its stream there, not in window 0's.
TEST_F(Windows, AStreamNodeGoneFromAnotherWindowsTreeLeavesThatWindowsRegistry) {
  opener();
  stream_nodes_install();
  next_id = 1;
  open_window(WindowSpec(u"tray", u"", 0, 0, 0, 0, -1, u"a"));
  auto tray_tree = std::make_shared<Tree>();
  window_trees[1] = tray_tree;
  auto stream = std::make_shared<Stream>();
  View node;
  // Built while window 1 is current, so the stream node is entered in that window's registry and
  // window 0 knows nothing of it.
  run_as_window(1, [&] { node = stream_node(View::ref_at(*tray_tree, 0), stream, true); });
  const NodeId id = node.id();
  EXPECT_FALSE(stream_slot_of(id)) << "window 0's registry never held it";
  // Removal happens with window 0 current. The cleanup has to find the tree's owner, switch to
  // window 1 to drop the entry and close the stream, and switch back.
  node.remove();
  EXPECT_TRUE(stream->closed);
  EXPECT_EQ(active_window_id, 0);
  run_as_window(1, [&] { EXPECT_FALSE(stream_slot_of(id)); });
  // The map is global, so the entry is taken out to keep later tests from finding this tree.
  window_trees.erase(1);
}

// The tree's reset lets go of the app's handlers in each field, but not in one another node
// still places.
TEST(WindowTreeReset, AFieldKeepsTheAppsHandlersOnlyWhileAnotherNodePlacesIt) {
  FieldWindow fields;
  TextFieldPtr own = fields.make_field(3), placed = fields.make_field(4);
  for (const TextFieldPtr& f : {own, placed}) {
    f->on_submit = [](const String&) {};
    f->on_change = [](const String&) {};
  }
  // A placement node marks the field as still shown by another node, which is what spares its
  // handlers from the reset.
  placed->placement_node = 9;
  FieldWindow* before = input_routes().fields;
  // The tree reset takes a window and no fields; it reaches them through this route. The route is
  // put back right after the call because fields is a local.
  input_routes().fields = &fields;
  auto window = WindowTree::make();
  window_tree_reset(*window);
  input_routes().fields = before;
  EXPECT_FALSE(own->on_submit || own->on_change);
  EXPECT_TRUE(placed->on_submit && placed->on_change);
}

TEST_F(Windows, GlyphsPlacedByAnotherWindowSweepAndDamageTheWindowComingBack) {
  opener();
  int32_t atlas = 4;
  host->slots.atlas_generation.fn = [&] { return atlas; };
  next_id = 3;
  open_window(WindowSpec(u"note", u"", 0, 0, 0, 0, -1, u"c"));
  pending_frame_reason.clear();
  // Pretends that a frame was drawn earlier, with 12 instances kept, so that losing it can be seen
  // below.
  frame_out().has_last = true;
  frame_out().last_count = 12;
  // The window's own sweep has seen this atlas at this scale: nothing owed.
  sweep_stale_paint(2.0);
  // The count is the yardstick: a second sweep at the same atlas generation and scale must leave
  // it alone.
  const int32_t sweeps = stale_paint_sweep().sweeps;
  sweep_stale_paint(2.0);
  EXPECT_EQ(stale_paint_sweep().sweeps, sweeps);

  // Nothing moved while away: nothing changes.
  run_in_window(3, [] {});
  EXPECT_TRUE(pending_frame_reason.empty());
  EXPECT_TRUE(frame_out().has_last);

  // The other window places glyphs and sweeps its own paint at the same scale.
  run_in_window(3, [&] {
    atlas = 5;
    sweep_stale_paint(2.0);
  });
  // Generation 5 differs from the 4 that window 0 last swept at, so coming back asks for a frame
  // and discards the kept one, which may refer to glyphs that have since moved.
  EXPECT_EQ(pending_frame_reason, "another window's frame moved a glyph it drew");
  EXPECT_FALSE(frame_out().has_last);
  EXPECT_EQ(frame_out().last_count, 0);
  const int32_t before = stale_paint_sweep().sweeps;
  sweep_stale_paint(2.0);
  // Window 3 has already swept at generation 5 and scale 2, but that covered its own paint; window
  // 0 still owes a sweep.
  EXPECT_EQ(stale_paint_sweep().sweeps, before + 1);
  // A reason already waiting stays.
  pending_frame_reason = "a key";
  // The atlas moves again, which would ask for a frame, but one is already pending and its reason
  // is not overwritten.
  run_in_window(3, [&] { atlas = 6; });
  EXPECT_EQ(pending_frame_reason, "a key");
  pending_frame_reason.clear();
}

TEST(WindowTreeReset, EmptiesWhatTheWindowRetainedAndKeepsItsSizeScaleAndColours) {
  WindowTree w;
  w.width = 360;
  w.height = 52;
  w.scale = 1.5;
  w.frame_count = 12;
  w.clear_rgb = {0.1, 0.2, 0.3};
  for (int i = 0; i < 3; ++i) w.nodes.push_back(std::make_unique<UiNode>());
  w.node_count = 3;
  w.hit_ids = {1, 2};
  w.hover_chain = {2};
  w.focused_id = 9;
  w.layer_count = 2;
  w.id_map[4] = WindowTree::IdEntry{};
  // Far more room than the 10 instances need, so the test can see the buffer shrink to its
  // starting size and not merely be zeroed.
  w.instances.numbers.assign(600, 1.0);
  w.instances.count = 10;
  w.values = {1, 2, 3};
  w.tickers.push_back([] { return true; });
  window_tree_reset(w);
  EXPECT_TRUE(w.nodes.empty());
  EXPECT_EQ(w.node_count, 0);
  EXPECT_TRUE(w.hit_ids.empty());
  // Clearing a vector keeps its storage; a capacity of 0 shows that the memory was given back as
  // well.
  EXPECT_EQ(w.hit_ids.capacity(), 0u);
  EXPECT_TRUE(w.hover_chain.empty());
  EXPECT_TRUE(w.id_map.empty());
  EXPECT_TRUE(w.tickers.empty());
  EXPECT_TRUE(w.values.empty());
  EXPECT_EQ(w.instances.count, 0);
  // Goes from 600 numbers to 60 zeros: the buffer is replaced by a small one and not left empty.
  EXPECT_EQ(w.instances.numbers, std::vector<double>(60, 0.0));
  EXPECT_EQ(w.focused_id, 0);
  EXPECT_EQ(w.layer_count, 0);
  // From here on come the values that describe the window itself and not what it held. They
  // survive the reset, and so does the frame count of 12.
  EXPECT_EQ(w.width, 360);
  EXPECT_EQ(w.height, 52);
  EXPECT_EQ(w.scale, 1.5);
  EXPECT_EQ(w.frame_count, 12);
  EXPECT_EQ(w.clear_rgb, (std::array<double, 3>{0.1, 0.2, 0.3}));
}

}  // namespace
}  // namespace ulra
