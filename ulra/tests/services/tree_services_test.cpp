// The window-tree services of the post-layout step: the roots and passes in their order, the
// settled-geometry check, blended overlays and the selectable words boxes.
#include <gtest/gtest.h>

#include "../view/input_support.h"
#include "app/placed_walks.h"
#include "app/tree_services.h"
#include "app/words_boxes.h"
#include "lint/corners.h"
#include "lint/lint_walk.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Makes a window with n default nodes and no links between them, so a node's slot is its position
// in the list.
WindowTree window_of(size_t n) {
  WindowTree w;
  for (size_t i = 0; i < n; ++i) w.nodes.push_back(std::make_unique<UiNode>());
  return w;
}

// The services keep their state in globals, so each test resets them on both sides: nothing left
// by an earlier test is seen, and hooks that refer to a test's locals do not stay installed for a
// later one.
struct TreeServicesTest : ::testing::Test {
  void SetUp() override { tree_services_reset(); }
  void TearDown() override { tree_services_reset(); }
};

// Radii that follow the window's corners resolve against the window's own shape once the
// services are in: the host's radius in logical px and the window's corner ranges.
TEST_F(TreeServicesTest, CornerExpressionsResolveAgainstTheWindowsShape) {
  auto host = testing::install_test_host();
  host->slots.window_corner_radius.value = 12;
  std::shared_ptr<WindowTree> before = current_window_tree;
  current_window_tree = WindowTree::make();
  window_tree().scale = 1.5;
  window_tree().corner_ranges = std::array<double, 4>{4, 20, 2, 10};
  EXPECT_EQ(host_corner_context().window_radius, 0) << "nothing installed";
  tree_services_install();
  const CornerContext c = host_corner_context();
  // The host gives the radius in device pixels: 12 at scale 1.5 is 8 logical px.
  EXPECT_DOUBLE_EQ(c.window_radius, 8);
  ASSERT_TRUE(c.rule);
  EXPECT_EQ(*c.rule, (CornerRule{4, 20, 2, 10}));
  EXPECT_EQ(c.zoom, 1);
  tree_services_reset();
  EXPECT_EQ(host_corner_context().window_radius, 0);
  current_window_tree = before;
}

TEST_F(TreeServicesTest, LayOutRootsLaysEveryRootThenRunsThePassesInTheirOrder) {
  WindowTree w = window_of(3);
  // Slot 0, passed to the call as the base root, is laid before the layer roots. These follow in
  // the order of this list and not by slot, so 2 comes before 1, each at the origin with the full
  // window size.
  w.layer_roots = {2, 1};
  std::vector<std::string> log;
  lay_out_hooks().lay_out_node = [&](WindowTree&, int32_t slot, double x, double y, double lw,
                                     double lh) {
    log.push_back("root " + std::to_string(slot) + " " + std::to_string(int(x)) + "," +
                  std::to_string(int(y)) + " " + std::to_string(int(lw)) + "x" +
                  std::to_string(int(lh)));
  };
  PostLayoutPasses& p = post_layout_passes();
  // The rows stand in another order than the one expected below, so the log shows the sequence
  // that lay_out_roots itself keeps.
  std::pair<std::function<void()>*, const char*> passes[] = {
      {&p.reuse_checks, "reuse"},         {&p.readback_value, "value"},
      {&p.scroll_bars, "bars"},           {&p.blended_overlays, "overlays"},
      {&p.sideways_second, "sideways 2"}, {&p.lint, "lint"},
      {&p.words_watch, "words"},          {&p.sideways, "sideways"},
      {&p.watch_paint_reads, "paint"},    {&p.selection_update, "selection"},
      {&p.lint_second, "lint 2"},         {&p.access_descriptions, "access"},
      {&p.readback_left_out, "left out"}, {&p.watch_layout_reads, "layout reads"},
  };
  // The init capture copies the name into the lambda, since a structured binding cannot be
  // captured by plain name before C++20. Each pass then logs its own label.
  for (auto& [slot, name] : passes) *slot = [&log, name = name] { log.push_back(name); };
  lay_out_roots(w, 0, 800, 600);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "root 0 0,0 800x600", "root 2 0,0 800x600", "root 1 0,0 800x600", "bars",
                     "sideways", "layout reads", "lint", "access", "left out", "selection",
                     "overlays", "lint 2", "paint", "words", "value", "sideways 2", "reuse"}));
  // Without a hook the window's record takes the place and the size.
  lay_out_hooks() = LayOutHooks{};
  lay_out_roots(w, 0, 640, 480);
  // Slot 0 is the base root and slot 1 a layer root; both take the same window size, 640 by 480.
  EXPECT_EQ(w.nodes[0]->laid_width, 640);
  EXPECT_EQ(w.nodes[1]->laid_height, 480);
}

// A scaled text node at slot 1 (its child at slot 2) whose run shows it at (50, 60), half size.
struct Settled : TreeServicesTest {
  // Each entry is x, y, width, height and scale, indexed by slot. The child at slot 2 sits 5 right
  // of and 5 below its parent, which is the offset that the settled check has to scale along with
  // the sizes.
  std::vector<PlacedGeometry> geometry{
      {0, 0, 800, 600, 1}, {10, 20, 100, 40, 1}, {15, 25, 30, 10, 1}};
  // The laid sizes are multiplied by this during a check, while the run supplies the place and the
  // scale. Factor 2 with a run scale of 0.5 leaves the box covering the same visible area.
  double factor = 2;
  PlacedRun run{50, 60, 0.5};
  int32_t state_word = 0;
  void SetUp() override {
    // The base resets the services before the hooks below are filled in; keep that order, so that
    // the reset cannot undo them.
    TreeServicesTest::SetUp();
    SettleHooks& h = settle_hooks();
    h.has_tree = [] { return true; };
    h.tree_state_word = [this] { return state_word; };
    h.node_count = [this] { return int32_t(geometry.size()); };
    // Slot 1 alone has a placed run. For any other slot the empty optional says that there is no
    // run to settle it by.
    h.placed_words = [this](int32_t s) {
      return s == 1 ? std::optional<PlacedRun>(run) : std::nullopt;
    };
    h.laid_height_factor = [this](int32_t) { return factor; };
    // The pointer leads into the fixture's own vector, so the moves of a check show up in geometry
    // itself. The vector must keep its size while such a pointer is in use.
    h.geometry = [this](int32_t s) { return &geometry[size_t(s)]; };
    h.children = [](int32_t s) {
      return s == 1 ? std::vector<int32_t>{2} : std::vector<int32_t>{};
    };
    // The second number is the slot, here 1; the settling then reaches slot 2 through the children
    // hook.
    scaled_text_nodes() = {{7, 1}};
  }
  // Copies the boxes while the check runs, because geometry is put back as soon as it returns.
  std::vector<PlacedGeometry> seen_by_check() {
    std::vector<PlacedGeometry> seen;
    with_settled_geometry([&] { seen = geometry; });
    return seen;
  }
};

TEST_F(Settled, TheCheckSeesScaledTextAsItsRunShowsItAndTheGeometryComesBack) {
  const std::vector<PlacedGeometry> before = geometry;
  std::map<int32_t, double> table_seen;
  with_settled_geometry([&] { table_seen = settle_scale_table(); });
  // The child shares the factor of its scaled parent, although it is not listed as scaled text
  // itself.
  EXPECT_EQ(table_seen, (std::map<int32_t, double>{{1, 2}, {2, 2}}));
  // Slot 1 moves to the run's place and its 100x40 doubles to 200x80. Slot 2 keeps its offset of
  // 5,5 from the parent, doubled to 10,10, so it lands at 60,70 and its 30x10 becomes 60x20. Both
  // take the run's scale of 0.5, and slot 0 is left alone.
  EXPECT_EQ(seen_by_check(),
            (std::vector<PlacedGeometry>{
                {0, 0, 800, 600, 1}, {50, 60, 200, 80, 0.5}, {60, 70, 60, 20, 0.5}}));
  EXPECT_EQ(geometry, before);
  EXPECT_TRUE(settle_scale_table().empty());
  // The answer of the check comes through.
  EXPECT_EQ(with_settled_geometry_value([&] { return geometry[1].w; }), 200);
}

// The layout lint's checks, over the window's records alone and with a view tree laid in, see
// the scaled text where its run shows it once the services are in.
TEST_F(Settled, TheLayoutLintJudgesScaledTextWhereItsRunShowsIt) {
  auto host = testing::install_test_host();
  std::shared_ptr<WindowTree> before_window = current_window_tree;
  current_window_tree = WindowTree::make();
  Tree tree;
  tree.set_size(800, 600, 0.0);
  const std::vector<PlacedGeometry> before = geometry;
  const PlacedGeometry settled{50, 60, 200, 80, 0.5};
  // The lint is walked in two ways, with a null tree for the window's records alone and with a
  // laid-in tree; both must settle the same boxes.
  for (Tree* view : {static_cast<Tree*>(nullptr), &tree}) {
    SCOPED_TRACE(view ? "with a view tree" : "the window's records alone");
    tree_services_install();
    std::vector<PlacedGeometry> seen;
    std::map<int32_t, double> table;
    // Keeps what the walk's check saw, the boxes and the scale table together, for comparison
    // after the walk has put the geometry back.
    auto check = [&] {
      seen = geometry;
      table = settle_scale_table();
    };
    lint_tree_walk(window_tree(), view, check, false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], settled);
    EXPECT_EQ(table, (std::map<int32_t, double>{{1, 2}, {2, 2}}));
    lint_tree_walk(window_tree(), view, check, true, false, false);
    EXPECT_EQ(seen[1], settled) << "the walk after each frame";
    // A walk inside a settled check finds the boxes moved once, not twice.
    lint_tree_walk(
        window_tree(), view, [&] { lint_tree_walk(window_tree(), view, check, false); }, false);
    // Settling a second time on top of the first would double the width again, to 400 instead of
    // 200.
    EXPECT_EQ(seen[1], settled) << "a walk inside a walk";
    EXPECT_EQ(geometry, before);
    // Without the services the lint takes the records as they stand.
    auto installed = std::exchange(lint_settle_hook(), nullptr);
    lint_tree_walk(window_tree(), view, check, false);
    EXPECT_EQ(seen[1], before[1]);
    // Puts the settle hook back after the plain walk, so that the rest of the test runs with the
    // services in place.
    lint_settle_hook() = installed;
  }
  // The corner pass after each layout, the lint of every frame, asks for the settled boxes too.
  int asked = 0;
  // Settling asks has_tree before it moves anything, so counting these calls shows whether the
  // corner pass went through it, and that it did so once.
  settle_hooks().has_tree = [&] {
    ++asked;
    return true;
  };
  corner_pass_after_layout(window_tree());
  EXPECT_EQ(asked, 1);
  current_window_tree = before_window;
}

TEST_F(Settled, NothingMovesMidPassAtItsOwnPlaceOrOutsideTheNodeList) {
  // Each case breaks one condition for a move: a nonzero state word means that a pass is running,
  // factor 1 with the run at 10,20 and scale 1 describes the box where it already is, and slot 9
  // is beyond the three entries. The geometry the check sees must then equal the records exactly.
  struct Case {
    const char* name;
    int32_t state_word;
    double factor;
    PlacedRun run;
    int32_t slot;
  } cases[] = {
      {"the tree is in a pass", 1, 2, {50, 60, 0.5}, 1},
      {"factor 1 at its own place", 0, 1, {10, 20, 1}, 1},
      {"a slot outside the list", 0, 2, {50, 60, 0.5}, 9},
  };
  const std::vector<PlacedGeometry> before = geometry;
  for (const Case& c : cases) {
    state_word = c.state_word;
    factor = c.factor;
    run = c.run;
    scaled_text_nodes() = {{7, c.slot}};
    EXPECT_EQ(seen_by_check(), before) << c.name;
  }
}

TEST_F(TreeServicesTest, ABlendedOverlayIsBuiltAndLaidAtItsBlendedRectangle) {
  WindowTree w = window_of(3);
  auto place = [&](int32_t s, double x, double width) {
    w.nodes[size_t(s)]->x = x;
    w.nodes[size_t(s)]->laid_width = width;
    w.nodes[size_t(s)]->laid_height = 10;
  };
  place(0, 100, 50);  // the target
  place(1, 0, 10);
  place(2, 40, 30);
  std::vector<std::string> log;
  OverlayHooks& h = overlay_hooks();
  // Appends a node and returns its slot. The window starts with three nodes, so the one overlay
  // that gets built lands in slot 3.
  h.new_overlay_root = [&](WindowTree& win) {
    win.nodes.push_back(std::make_unique<UiNode>());
    return int32_t(win.nodes.size() - 1);
  };
  h.in_scope = [&](int32_t scope, const std::function<void()>& body) {
    log.push_back("scope " + std::to_string(scope));
    body();
  };
  BlendedOverlay o;
  o.scope = 4;
  // Pairs of slot and weight. Slots 1 and 2 with weights 1 and 3 give x = (0*1 + 40*3) / 4 = 30
  // and width = (10*1 + 30*3) / 4 = 25. Fraction 0.5 then goes halfway to the target's x 100 and
  // width 50, which makes x 65 and width 37.5.
  o.blend = {{1, 1}, {2, 3}};
  o.target = 0;
  o.fraction = 0.5;
  o.builder = [&](const BlendedOverlay&, double bw, double bh) {
    log.push_back("build " + std::to_string(bw) + "x" + std::to_string(int(bh)));
  };
  // Called before the build, it returns the function that puts the former context back afterwards.
  // The log must show the pair around the scope and the builder.
  o.context = [&]() -> std::function<void()> {
    log.push_back("context");
    return [&] { log.push_back("context back"); };
  };
  BlendedOverlay gone = o;
  gone.target = 99;  // no rectangle: skipped
  // The overlay without a target stands in front, which shows that skipping it neither makes a
  // node nor stops the one behind it.
  blended_overlays() = {gone, o};
  place_blended_overlays(w);
  ASSERT_EQ(w.nodes.size(), 4u);
  EXPECT_EQ(w.nodes[3]->x, 65);
  EXPECT_EQ(w.nodes[3]->laid_width, 37.5);
  EXPECT_EQ(w.nodes[3]->laid_height, 10);
  EXPECT_EQ(log,
            (std::vector<std::string>{"context", "scope 4", "build 37.500000x10", "context back"}));
  // Placing uses up the list, so an overlay has to be added again for the next layout.
  EXPECT_TRUE(blended_overlays().empty());
}

TEST_F(TreeServicesTest, WordsBoxesAreOfferedToAMousePointerAndToATouchOnlyWhileSelecting) {
  bool mouse = true, selecting = false;
  int frames_asked = 0;
  WordsBoxHooks& h = words_box_hooks();
  h.pointer_is_mouse = [&] { return mouse; };
  h.selection_active = [&] { return selecting; };
  h.has_tree = [] { return true; };
  h.need_frame_for_focus = [&] { ++frames_asked; };
  h.placed = [] {
    // Of the six boxes below, four each fail a single condition: having words, a scale above 0,
    // lying in the top layer, or being selectable. That leaves "shown" and "also".
    auto placed = [](const char16_t* text, bool words, double scale, bool top, bool selectable) {
      WordsBoxHooks::Placed p;
      p.box.text = text;
      p.box.scale = scale;
      p.has_words = words;
      p.in_top_layer = top;
      p.selectable = selectable;
      return p;
    };
    return std::vector<WordsBoxHooks::Placed>{placed(u"shown", true, 1, true, true),
                                              placed(u"no words", false, 1, true, true),
                                              placed(u"scaled to 0", true, 0, true, true),
                                              placed(u"under a layer", true, 1, false, true),
                                              placed(u"not selectable", true, 1, true, false),
                                              placed(u"also", true, 0.5, true, true)};
  };
  h.own_boxes = [] {
    SelectionWordsBox b;
    b.text = u"own";
    return std::vector<SelectionWordsBox>{b};
  };
  auto texts = [](const std::vector<SelectionWordsBox>& boxes) {
    std::vector<String> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
  };
  // The argument is false here, so the boxes depend on the pointer: a mouse gets them, and without
  // mouse or selection the list is empty. Passing true below yields both boxes regardless of
  // either.
  EXPECT_EQ(texts(words_boxes(false)), (std::vector<String>{u"shown", u"also"}));
  mouse = false;
  EXPECT_TRUE(words_boxes(false).empty());
  EXPECT_EQ(texts(words_boxes(true)).size(), 2u);
  selecting = true;
  // The app's own boxes come ahead of the placed ones. The pointer is still no mouse, so the
  // active selection is what lets the placed boxes through.
  EXPECT_EQ(texts(all_words_boxes()), (std::vector<String>{u"own", u"shown", u"also"}));
  // Four lookups were made and three found boxes to offer; the empty one asks for no frame.
  EXPECT_EQ(frames_asked, 3);
  // The hooks refer to locals of this test, so they are cleared before those go out of scope.
  words_box_hooks() = WordsBoxHooks{};
}

TEST_F(TreeServicesTest, PlacedRecordsNameTheirNearestListedAncestor) {
  Tree t;
  View a = test::box(t.root_view(), 0, 0, 100, 100);
  View b = test::box(a, 10, 10, 20, 20);
  View c = test::box(t.root_view(), 200, 0, 10, 10);
  t.set_size(300, 300, 0.0);
  std::vector<PlacedBoxRecord> r = placed_records(t, 100);
  // The records come depth first, the root and a, then b inside a, and last c. listed_parent is an
  // index into this list and not a node id, so b names 1, the position of a.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].listed_parent, -1);  // the root
  EXPECT_EQ(r[1].node, a.id());
  EXPECT_EQ(r[1].listed_parent, 0);
  EXPECT_EQ(r[2].node, b.id());
  EXPECT_EQ(r[2].listed_parent, 1);
  EXPECT_EQ(r[2].x, 10);
  EXPECT_EQ(r[2].w, 20);
  EXPECT_EQ(r[3].node, c.id());
  EXPECT_EQ(r[3].listed_parent, 0);
  // The second argument caps the number of records: 2 keeps the root and a.
  EXPECT_EQ(placed_records(t, 2).size(), 2u);
}

}  // namespace
}  // namespace ulra
