// The view tree's side of a window's pointer input as an app gets it: the router offering each
// event to the view tree before the window tree, a real tree's drag node capturing the pointer,
// the view nodes' hit regions recorded after a paint, the pointer-over refresh with its cursor,
// the selection boxes filled from the picked range, and box records filled for the lint.
#include <cmath>
#include <string>
#include <vector>

#include "../view/input_support.h"
#include "hostapi/host_text.h"
#include "input/selection.h"
#include "signals/watch.h"
#include "support.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/node_recording.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"
#include "window_input/action_reach.h"
#include "window_input/focus_return.h"
#include "window_input/focus_ring.h"
#include "window_input/link_areas.h"
#include "window_input/lint_records.h"
#include "window_input/pointer_dispatch.h"
#include "window_input/selection_boxes.h"
#include "window_input/touch_handles.h"
#include "window_input/window_point.h"
#include "words/text_block.h"

namespace ulra {
namespace {

using namespace capture;
using test::box;
using test::HostInputFixture;

struct Wiring : HostInputFixture {
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  Wiring() {
    current_view_tree = tree;
    pointer_dispatch = {};
    pointer_owner = {};
    pointer_position.reset();
    cursor_sent = 0;
    window_tree_cursor = 0;
    pointer_over_words = false;
    pointer_dispatch_hooks() = {};
    pointer_dispatch_hooks().request_frame = [] {};
    node_cursor = nullptr;
    install_view_pointer_hooks();
  }
  ~Wiring() override {
    pointer_dispatch_hooks() = {};
    pointer_dispatch = {};
    node_cursor = nullptr;
    pointer_position.reset();
  }
  void lay_out() { tree->set_size(400, 400, 0.0); }
  // The view nodes' regions of a paint become the last frame's.
  void paint_regions() {
    record_view_hit_regions(w(), *tree);
    end_paint();
  }
};

// What the router did with one event.
struct Routed {
  bool window_tree{false}, press_taken{false};
};
Routed route(int32_t kind, double x, double y, int32_t button = 0) {
  Routed r;
  route_window_pointer(
      kind, x, y, button, false, [&] { r.window_tree = true; },
      [&](double, double) { r.press_taken = true; });
  return r;
}

TEST_F(Wiring, TheRouterOffersTheViewTreeFirstAndLeavesTheWindowTreeTheRest) {
  View strip = box(tree->root_view(), 0, 0, 200, 100);
  std::vector<int32_t> phases;
  strip.on_drag([&](const DragEvent& e) { phases.push_back(e.phase); });
  lay_out();
  // A window-tree region of its own (no view node) right of the strip.
  region(900, 250, 0, 400, 100);
  end_paint();
  struct Step {
    int32_t kind;
    double x, y;
    bool window_tree, press_taken;
  } steps[] = {
      // The drag node takes the sequence; the window tree never hears of it.
      {0, 50, 50, false, true},
      {1, 300, 50, false, false},
      {2, 300, 50, false, false},
      // A press on the window tree's region, its move and release go to the window tree.
      {0, 300, 50, true, false},
      {1, 320, 50, true, false},
      {2, 320, 50, true, false},
      // A second contact while nobody holds the pointer is the window tree's.
      {4, 50, 50, true, false},
  };
  for (const Step& s : steps) {
    Routed r = route(s.kind, s.x, s.y);
    EXPECT_EQ(r.window_tree, s.window_tree) << "kind " << s.kind << " at " << s.x;
    EXPECT_EQ(r.press_taken, s.press_taken) << "kind " << s.kind << " at " << s.x;
  }
  // The strip's handler saw the whole first sequence, the move outside its box included.
  EXPECT_EQ(phases, (std::vector<int32_t>{DragEvent::Down, DragEvent::Move, DragEvent::Up}));
}

TEST_F(Wiring, ATapOnAButtonRunsItsPressActionOnceAndADragOrALeavingReleaseDoesNot) {
  View button = box(tree->root_view(), 0, 0, 100, 40);
  int runs = 0;
  button.on_press([&] { ++runs; });
  box(button, 10, 10, 30, 20);  // a label inside the button
  lay_out();
  struct Step {
    int32_t kind;
    double x, y;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int32_t button;
    int runs;
  } cases[] = {
      {"a tap", {{0, 50, 20}, {2, 52, 21}}, 0, 1},
      {"a tap on the label inside", {{0, 20, 15}, {2, 20, 15}}, 0, 1},
      {"a drag that comes back", {{0, 50, 20}, {1, 80, 20}, {1, 50, 20}, {2, 50, 20}}, 0, 0},
      {"a release beside the button within the slop", {{0, 97, 20}, {2, 103, 20}}, 0, 0},
      {"a cancel", {{0, 50, 20}, {3, 50, 20}}, 0, 0},
      {"the secondary button", {{0, 50, 20}, {2, 50, 20}}, 2, 0},
  };
  for (const Case& c : cases) {
    runs = 0;
    for (const Step& s : c.steps) route(s.kind, s.x, s.y, c.button);
    EXPECT_EQ(runs, c.runs) << c.what;
    EXPECT_FALSE(pointer_dispatch.capture) << c.what;
  }
}

TEST_F(Wiring, AReleaseWithinTheSlopOfAPressOnTheBackgroundCountsATapOnTheTree) {
  lay_out();
  int told = 0;
  Watch reader = watch([&] { ++told; });
  reader.run([&] { (void)tree->tap_count.get(); });
  struct Step {
    int32_t kind;
    double x, y;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int32_t button;
    int32_t taps;
  } cases[] = {
      {"6 px apart both ways", {{0, 100, 100}, {2, 106, 106}}, 0, 1},
      {"7 px apart", {{0, 100, 100}, {2, 107, 100}}, 0, 0},
      {"a move past the slop that comes back", {{0, 100, 100}, {1, 120, 100}, {2, 100, 100}}, 0, 0},
      {"a cancel", {{0, 100, 100}, {3, 100, 100}}, 0, 0},
      {"the secondary button", {{0, 100, 100}, {2, 100, 100}}, 2, 0},
  };
  for (const Case& c : cases) {
    const int32_t before = tree->tap_count.untracked();
    for (const Step& s : c.steps) route(s.kind, s.x, s.y, c.button);
    EXPECT_EQ(tree->tap_count.untracked() - before, c.taps) << c.what;
  }
  // A tracked reader of the count hears of the tap.
  EXPECT_EQ(told, 1);
}

TEST_F(Wiring, ASecondaryPressReachesTheNearestNodeThatTakesOneAndRunsNoPressAction) {
  View card = box(tree->root_view(), 10, 10, 200, 200);
  std::vector<SecondaryPress> got;
  card.on_secondary_press([&](const SecondaryPress& p) { got.push_back(p); });
  int presses = 0;
  View button = box(card, 50, 50, 100, 40);
  button.on_press([&] { ++presses; });
  lay_out();
  EXPECT_FALSE(route(0, 70, 80, 2).window_tree);
  route(2, 70, 80, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(
      (std::array<double, 4>{got[0].local_x, got[0].local_y, got[0].window_x, got[0].window_y}),
      (std::array<double, 4>{60, 70, 70, 80}));
  EXPECT_EQ(presses, 0);
  // Where no node takes one, nothing is delivered and the press is no tap either.
  route(0, 300, 300, 2);
  route(2, 300, 300, 2);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_FALSE(pointer_dispatch.capture);
}

TEST_F(Wiring, TheWindowTreesCursorChoiceReachesTheHostOnlyThroughTheViewTreesOwner) {
  View button = box(tree->root_view(), 0, 0, 100, 100);
  button.on_press([] {});
  lay_out();
  region(900, 300, 300, 400, 400, 1);  // a window-tree region that can be pressed
  end_paint();
  host->clear_log();
  auto pointer_at = [&](double x, double y) {
    pointer_position = std::make_pair(x, y);
    w().pointer_x = x;
    w().pointer_y = y;
    hover_at(w(), x, y);
    refresh_pointer_over_now();
  };
  // Over the window tree's region its choice, the hand, is told once.
  pointer_at(350, 350);
  update_pointer_cursor({});
  update_pointer_cursor({});
  EXPECT_EQ(host->calls("set_cursor"), 1);
  EXPECT_EQ(host->last_args("set_cursor"), "1");
  // Over the view tree's button the hand stays; the window tree now choosing the arrow
  // there does not reach the host.
  pointer_at(50, 50);
  update_pointer_cursor({});
  EXPECT_EQ(host->calls("set_cursor"), 1);
  // Over nothing the arrow is told once.
  pointer_at(200, 200);
  update_pointer_cursor({});
  EXPECT_EQ(host->calls("set_cursor"), 2);
  EXPECT_EQ(host->last_args("set_cursor"), "0");
}

TEST_F(Wiring, AMoveAfterACoalescedMoveRunsWithoutSettlingTheTree) {
  View strip = box(tree->root_view(), 0, 0, 200, 100);
  std::vector<bool> unsettled;
  strip.on_drag([&](const DragEvent&) { unsettled.push_back(tree->in_pointer_event); });
  lay_out();
  auto move = [&](double x, bool coalesced) {
    host->advance(10);
    route_window_pointer(
        1, x, 50, 0, coalesced, [] {}, [](double, double) {});
  };
  route(0, 50, 50);
  move(60, true);  // the first of the run follows a press: settled
  // A layout asked for now waits: the next move of the run does not settle the tree.
  tree->mark_layout(0);
  move(70, true);
  EXPECT_TRUE(tree->layout_needed);
  move(80, false);  // the run's last move is not settled before it either
  route(2, 80, 50);
  EXPECT_EQ(unsettled, (std::vector<bool>{false, false, true, true, false}));
  EXPECT_FALSE(tree->in_pointer_event);
}

TEST_F(Wiring, AMousePressOnWordsWithNothingOfTheViewTreeGoesToTheWindowTree) {
  lay_out();
  pointer_dispatch_hooks().words_at = [](double x, double) { return x < 100; };
  EXPECT_TRUE(route(0, 50, 50).window_tree);
  ASSERT_TRUE(pointer_dispatch.capture);
  EXPECT_TRUE(std::holds_alternative<WindowOwned>(*pointer_dispatch.capture));
  route(2, 50, 50);
  // Away from words the empty background is the view tree's.
  EXPECT_FALSE(route(0, 200, 50).window_tree);
  EXPECT_TRUE(std::holds_alternative<ViewPress>(*pointer_dispatch.capture));
}

TEST_F(Wiring, ViewNodesRecordNestedRegionsThatTheViewTreeOwns) {
  View card = box(tree->root_view(), 10, 10, 200, 200);
  card.on_press([] {});
  View button = box(card, 20, 20, 50, 30);
  button.on_press([] {});
  View plain = box(tree->root_view(), 250, 10, 50, 50);
  View inner = box(plain, 0, 0, 20, 20);
  inner.on_drag([](const DragEvent&) {});
  lay_out();
  paint_regions();
  const int32_t c = stable_id_of(card.id()), b = stable_id_of(button.id());
  const int32_t i = stable_id_of(inner.id());
  ASSERT_EQ(w().hit_ids, (std::vector<int32_t>{c, b, i}));
  // The card holds the button's region; the node without input records none and holds none.
  EXPECT_TRUE(region_contains(w(), 0, 1));
  EXPECT_FALSE(region_contains(w(), 0, 2));
  EXPECT_FALSE(region_contains(w(), 1, 2));
  std::optional<std::array<double, 4>> r = drawn_rect_of(w(), b);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::array<double, 4>{30, 30, 50, 30}));
  // Over a view node's region the window tree does not own the point.
  EXPECT_FALSE(window_hit_target_at(40, 40));
  hover_at(w(), 40, 40);
  EXPECT_EQ(w().hovered_id, b);
  EXPECT_EQ(w().hover_chain, (std::vector<int32_t>{c}));
}

// Rich words laid at the default size of 15, letters 7.5 wide; runs of two letters each.
std::shared_ptr<const TextBlock> linked_words(std::vector<std::pair<String, String>> runs) {
  auto b = std::make_shared<TextBlock>();
  for (auto& [text, link] : runs) {
    WordsRun r;
    r.text = text;
    r.link_target = link;
    b->runs.push_back(r);
  }
  b->wrap = false;
  return b;
}

// The words' links are regions of their own over the node's, in every frame, also when the
// node's kept paint is put out again without painting it; the clip of the node cuts them.
TEST_F(Wiring, LinksInAViewNodesWordsAreRegionsOfTheirOwnInEveryFrame) {
  host->slots.glyph_atlas_size.value = 2048;
  reset_text_engine();
  shaped_runs_cache().clear();
  const NodeRecorder saved = node_recorder();
  node_recorder() = record_node_paint;
  w().width = 400;
  w().height = 400;
  w().scale = 1;
  // A pressable card clipping at x 70 holds words from x 15: "ab" 15-30, link a 30-45, "ef"
  // 45-60, link b 60-75 cut to 60-70. Free words without a handler hold link c at 100-115.
  View card = box(tree->root_view(), 10, 10, 60, 40);
  card.on_press([] {});
  set_clips(card, true);
  View words = box(card, 5, 5, 100, 20);
  auto in_card = std::make_shared<NodeRecordExtras>();
  in_card->rich = linked_words({{u"ab", u""}, {u"cd", u"a"}, {u"ef", u""}, {u"gh", u"b"}});
  set_record_extras(words, in_card);
  View free = box(tree->root_view(), 100, 100, 100, 20);
  auto alone = std::make_shared<NodeRecordExtras>();
  alone->rich = linked_words({{u"ab", u"c"}, {u"cd", u""}});
  set_record_extras(free, alone);
  auto links_of = [](const TextBlock& b) {
    RunWords r;
    for (const WordsRun& run : b.runs) {
      RunLook look;
      look.link = host_text::to_utf8(run.link_target);
      r.runs.push_back(look);
    }
    return r;
  };
  const int32_t c = stable_id_of(card.id());
  const int32_t la = link_area_id(links_of(*in_card->rich), stable_id_of(words.id()), 1);
  const int32_t lb = link_area_id(links_of(*in_card->rich), stable_id_of(words.id()), 3);
  const int32_t lc = link_area_id(links_of(*alone->rich), stable_id_of(free.id()), 0);
  ASSERT_NE(la, lb);
  auto id_at = [&](double x, double y) {
    const int32_t i = hit_pressable_at(w(), x, y);
    return i >= 0 ? w().hit_ids[size_t(i)] : 0;
  };
  struct Point {
    double x, y;
    int32_t id;
  } points[] = {{20, 20, c}, {35, 20, la},   {65, 20, lb},
                {72, 20, 0}, {105, 105, lc}, {120, 105, 0}};
  for (int frame = 0; frame < 2; ++frame) {
    lay_out();
    w().instances.count = 0;
    window_paint_pass(w(), 0);
    end_paint();
    // The second frame puts out the kept recordings: nothing is painted again.
    EXPECT_EQ(paint_pass_stats().recordings_made, frame == 0 ? 2 : 0);
    for (const Point& p : points) EXPECT_EQ(id_at(p.x, p.y), p.id) << frame << " at " << p.x;
    std::optional<std::array<double, 4>> r = drawn_rect_of(w(), lb);
    ASSERT_TRUE(r) << frame;
    EXPECT_EQ((*r)[0], 60) << frame;
    EXPECT_EQ((*r)[2], 10) << frame;
    hover_at(w(), 35, 20);
    EXPECT_EQ(w().hovered_id, la) << frame;
    EXPECT_EQ(w().hover_chain, (std::vector<int32_t>{c})) << frame;
  }
  node_recorder() = saved;
  recorded_paint_table.clear();
}

// The link the pointer holds pressed is drawn on the active-link ground, 2 px wider on each
// side than its letters; the kept recording is painted anew when the press comes and goes,
// and a press on another node's region leaves the words as they were.
TEST_F(Wiring, APressedLinkOfAViewNodesWordsShowsTheActiveLinkGround) {
  host->slots.glyph_atlas_size.value = 2048;
  reset_text_engine();
  shaped_runs_cache().clear();
  const NodeRecorder saved = node_recorder();
  const std::function<int32_t()> saved_press = pressed_region();
  node_recorder() = record_node_paint;
  w().width = 400;
  w().height = 400;
  w().scale = 1;
  // "ab" 15-30, link a over "cd" and "ef" 30-60, "gh" 60-75, from x 15.
  View words = box(tree->root_view(), 15, 10, 100, 20);
  auto x = std::make_shared<NodeRecordExtras>();
  auto b = std::make_shared<TextBlock>(
      *linked_words({{u"ab", u""}, {u"cd", u"a"}, {u"ef", u"a"}, {u"gh", u""}}));
  b->link_hover_ground = 0x12345678u;
  x->rich = b;
  set_record_extras(words, x);
  RunWords links;
  for (const WordsRun& run : b->runs) {
    RunLook look;
    look.link = host_text::to_utf8(run.link_target);
    links.runs.push_back(look);
  }
  const int32_t link = link_area_id(links, stable_id_of(words.id()), 2);
  ASSERT_EQ(link, link_area_id(links, stable_id_of(words.id()), 1));
  int32_t held = 0;
  pressed_region() = [&] { return held; };
  auto grounds = [&] {
    lay_out();
    w().instances.count = 0;
    window_paint_pass(w(), 0);
    end_paint();
    std::vector<std::pair<double, double>> out;
    for (int32_t i = 0; i < w().instances.count; ++i) {
      const double* q = w().instances.at(i);
      auto byte = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
      const uint32_t c = byte(q[slot::red]) << 24 | byte(q[slot::green]) << 16 |
                         byte(q[slot::blue]) << 8 | byte(q[slot::alpha]);
      if (q[slot::kind] == 0 && c == 0x12345678u) out.emplace_back(q[slot::x], q[slot::w]);
    }
    return out;
  };
  using Boxes = std::vector<std::pair<double, double>>;
  struct Step {
    int32_t held;
    Boxes boxes;
    int32_t recordings;
  } steps[] = {
      {0, {}, 1},
      // Both runs of the link, 30-45 and 45-60, each widened by 2 on each side.
      {link, {{28, 19}, {43, 19}}, 1},
      {link, {{28, 19}, {43, 19}}, 0},    // held on: the recording is kept
      {stable_id_of(words.id()), {}, 1},  // another region: not a link of these words
      {0, {}, 0},
  };
  for (const Step& st : steps) {
    held = st.held;
    EXPECT_EQ(grounds(), st.boxes) << st.held;
    EXPECT_EQ(paint_pass_stats().recordings_made, st.recordings) << st.held;
  }
  pressed_region() = saved_press;
  node_recorder() = saved;
  recorded_paint_table.clear();
}

TEST_F(Wiring, ThePointerOverRefreshGivesTheOwnerAndTheCursorUnderThePointer) {
  View button = box(tree->root_view(), 0, 0, 100, 100);
  button.on_press([] {});
  View shaped = box(tree->root_view(), 200, 0, 100, 100);
  shaped.on_press([] {});
  tree->node(shaped.slot).cold().cursor = 12;
  lay_out();
  region(900, 300, 300, 400, 400);
  end_paint();
  struct Case {
    double x, y;
    bool window_tree;
    int32_t cursor;
  } cases[] = {
      {50, 50, false, 1},    // a node that can be pressed shows the hand
      {250, 50, false, 10},  // its own cursor tag, 12, shows cursor 10
      {350, 350, true, 0},   // the window tree's region: the window tree's cursor
      {150, 250, false, 0},  // nothing under the pointer
  };
  for (const Case& c : cases) {
    pointer_position = std::make_pair(c.x, c.y);
    refresh_pointer_over_now();
    EXPECT_EQ(pointer_owner.window_tree, c.window_tree) << c.x;
    EXPECT_EQ(cursor_sent, c.cursor) << c.x;
    EXPECT_EQ(pointer_over_stamp.target, c.window_tree ? 1 : 0) << c.x;
  }
}

// A move of the pointer reaches the move handler of the node that receives it: once per real
// move, never for a refresh with the pointer standing still, and not a node it left.
TEST_F(Wiring, APointerMoveReachesTheReceiversMoveHandlerOncePerMove) {
  View picture = box(tree->root_view(), 0, 0, 200, 200);
  View other = box(tree->root_view(), 250, 0, 100, 100);
  int on_picture = 0, on_other = 0;
  picture.on_drag([](const DragEvent&) {});
  picture.on_pointer_move([&] { ++on_picture; });
  other.on_press([] {});
  other.on_pointer_move([&] { ++on_other; });
  lay_out();
  auto pointer_at = [&](double x, double y) {
    pointer_position = std::make_pair(x, y);
    refresh_pointer_over_now();
  };
  pointer_at(50, 50);
  EXPECT_EQ(on_picture, 1);
  pointer_at(50, 50);  // a refresh after a change elsewhere: no move
  EXPECT_EQ(on_picture, 1);
  pointer_at(60, 70);
  EXPECT_EQ(on_picture, 2);
  pointer_at(300, 50);
  EXPECT_EQ(on_picture, 2);
  EXPECT_EQ(on_other, 1);
  pointer_at(380, 380);  // over nothing that takes the pointer
  EXPECT_EQ(on_picture, 2);
  EXPECT_EQ(on_other, 1);
}

// Whether the pointer is over a node follows each move at once, with no layout in between.
TEST_F(Wiring, ThePointerOverANodeFollowsAMoveWithoutALayout) {
  View card = box(tree->root_view(), 100, 100, 100, 100);
  lay_out();
  auto pointer_at = [&](double x, double y) {
    pointer_position = std::make_pair(x, y);
    refresh_pointer_over_now();
  };
  pointer_at(10, 10);
  EXPECT_FALSE(card.pointer_over());
  pointer_at(150, 150);
  EXPECT_TRUE(card.pointer_over());
  pointer_at(250, 150);
  EXPECT_FALSE(card.pointer_over());
}

// A self-drawn node takes a press only where the window's last frame drew something of its
// own: a region of the old view it hosts, or a drawn item of one of its records; its laid
// bounds alone are not enough.
TEST_F(Wiring, ASelfDrawnNodeTakesAPressWhereTheLastFrameDrewItsOwnTargets) {
  View host = box(tree->root_view(), 0, 0, 200, 200);
  View other = box(tree->root_view(), 300, 0, 50, 50);
  tree->node(host.slot).self_drawn = true;
  lay_out();
  tree->point_hits_hook = window_point_hook;
  window_host_hooks().point_hits = window_point_hits;
  for (auto [key, node] : {std::pair{901, host.id()}, std::pair{902, other.id()}}) {
    w().nodes.push_back(ui_node_new());
    w().nodes.back()->key_id = key;
    w().nodes.back()->view_node = node;
  }
  w().node_count = 2;
  region(900, 0, 0, 100, 100);    // inside the old view the node hosts
  region(901, 100, 0, 200, 100);  // a record of the node
  region(902, 0, 100, 100, 200);  // a record of another node, drawn over the first
  end_paint();
  old_view_hit_ranges = {OldViewHits{host.id(), 0, 1}};
  struct Case {
    double x, y;
    bool takes;
  } cases[] = {{50, 50, true}, {150, 50, true}, {50, 150, false}, {150, 150, false}};
  for (const Case& c : cases)
    EXPECT_EQ(press_hits_node(*tree, host.id(), c.x, c.y), c.takes) << c.x << "," << c.y;
  old_view_hit_ranges.clear();
  w().nodes.clear();
  w().node_count = 0;
}

TEST_F(Wiring, ANodeThatWentCancelsTheWindowOwnedPressOnIt) {
  View host = box(tree->root_view(), 0, 0, 100, 100);
  lay_out();
  pointer_dispatch.capture = WindowOwned{-1, host.id()};
  host.remove();
  after_structure_fixups();
  ASSERT_TRUE(pointer_dispatch.capture);
  EXPECT_TRUE(std::holds_alternative<ViewPress>(*pointer_dispatch.capture));
}

TEST_F(Wiring, NodeQuestionsOnTheCurrentTreeWithAModalLayerOpen) {
  View under = box(tree->root_view(), 0, 0, 50, 50);
  View modal = box(tree->root_view(), 100, 100, 50, 50);
  test::make_modal(modal);
  View inside = box(modal, 0, 0, 20, 20);
  lay_out();
  EXPECT_FALSE(node_usable_now(under.id()));
  EXPECT_FALSE(node_in_current_tree(under.id()));
  EXPECT_FALSE(usable_in_current_tree(under.id()));
  // A modal root that lets the layers under it be used keeps live nodes there usable.
  modal_root_lets_below = [](Tree&) { return true; };
  EXPECT_TRUE(usable_in_current_tree(under.id()));
  modal_root_lets_below = nullptr;
  EXPECT_TRUE(node_usable_now(inside.id()));
  EXPECT_TRUE(node_in_current_tree(inside.id()));
  EXPECT_EQ(layer_of_view_id(stable_id_of(inside.id())), tree->layer_of_id(inside.id()));
  EXPECT_EQ(layer_of_view_id(12345), -3);
  // Without a tree every node counts as usable.
  current_view_tree.reset();
  EXPECT_TRUE(node_usable_now(under.id()));
  EXPECT_EQ(layer_of_view_id(stable_id_of(inside.id())), -3);
}

TEST_F(Wiring, AFocusReturnIdPassesUnlessItsNodeIsGoneInertOrUnderAParkedNode) {
  View row = box(tree->root_view(), 0, 0, 100, 40);
  View label = box(row, 0, 0, 50, 20);
  View gone = box(tree->root_view(), 0, 50, 10, 10);
  lay_out();
  const NodeId gone_id = gone.id();
  gone.remove();
  w().id_map[7].node = label.id();
  w().id_map[8].node = gone_id;
  EXPECT_TRUE(id_focus_ok(*tree, 0));
  EXPECT_TRUE(id_focus_ok(*tree, 99));  // names no node
  EXPECT_TRUE(id_focus_ok(*tree, 7));
  EXPECT_FALSE(id_focus_ok(*tree, 8));
  tree->node(row.slot).parked_mark = true;
  tree->parked_count = 1;
  EXPECT_FALSE(id_focus_ok(*tree, 7));
  tree->node(row.slot).parked_mark = false;
  tree->parked_count = 0;
  tree->node(row.slot).refuses_presses = true;
  EXPECT_FALSE(id_focus_ok(*tree, 7));
}

TEST_F(Wiring, AnActionReachesARecordOnlyWhereItsOldViewOrItsLayerTakesInputNow) {
  View page = box(tree->root_view(), 0, 0, 100, 100);
  View modal = box(tree->root_view(), 100, 100, 50, 50);
  View inside = box(modal, 0, 0, 20, 20);
  lay_out();
  // Records: 0 the root; 1 and 2 top-level, 2 starting layer 0 of its own; 3 inside 2;
  // 4 and 5 inside 1, placed by the old views of the page and of a node in the modal.
  WindowTree& t = w();
  t.nodes.clear();
  const int32_t parents[] = {-1, 0, 0, 2, 1, 1};
  for (int32_t i = 0; i < 6; ++i) {
    t.nodes.push_back(ui_node_new());
    t.nodes.back()->parent = parents[i];
    t.nodes.back()->key_id = 10 + i;
  }
  t.nodes[0]->first_child = 1;
  t.nodes[1]->next_sibling = 2;
  t.node_count = 6;
  input().hooks.starts_layer = [](int32_t r) { return r == 2; };
  input().hooks.entry_layer = [](int32_t) -> std::optional<int32_t> { return 0; };
  old_view_records = {{page.id(), 4}, {inside.id(), 5}};
  EXPECT_EQ(old_view_slot_of(t, 3), -2);
  EXPECT_EQ(old_view_slot_of(t, 4), page.slot);
  EXPECT_EQ(old_view_slot_of(t, 1), -1);
  // With the modal layer open: only a record that no record carries, and the one the
  // modal's own old view holds.
  struct Case {
    int32_t id;
    bool reachable;
  } cases[] = {{99, true}, {11, false}, {13, false}, {14, false}, {15, true}};
  test::make_modal(modal);
  tree->node(modal.slot).layer = 1;
  lay_out();
  ASSERT_EQ(tree->top_modal_layer(), 1);
  for (const Case& c : cases) EXPECT_EQ(action_reachable(t, c.id), c.reachable) << c.id;
  // Without a view tree every action reaches.
  current_view_tree.reset();
  for (const Case& c : cases) EXPECT_TRUE(action_reachable(t, c.id)) << c.id;
  old_view_records.clear();
}

// A press on a touch selection's handle is the window's: the button under the handle takes
// no press and the selection stays; beside the handle the button takes it as before.
TEST_F(Wiring, APressOnASelectionHandleGoesToTheWindowNotToTheNodeBelow) {
  current_selection = std::make_shared<SelectionWindow>();
  View button = box(tree->root_view(), 0, 0, 300, 100);
  int runs = 0;
  button.on_press([&] { ++runs; });
  lay_out();
  TextSelection& s = text_selection();
  WordsKey key;
  key.kind = WordsKey::run;
  key.id = 4;
  s.anchor = SelectionPoint{key, 2, {}};
  s.focus = SelectionPoint{key, 5, {}};
  s.picked = {{key, PickedRun{2, 5, u"alpha beta", {}}}};
  s.touch_mode = true;
  last_handles() = {SelectionHandle{100, 40, 36, 40, 118, 50}, std::nullopt};
  Routed on = route(0, 110, 60);
  route(2, 110, 60);
  EXPECT_TRUE(on.window_tree);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(text_selection().picked.empty());
  Routed beside = route(0, 200, 60);
  route(2, 200, 60);
  EXPECT_FALSE(beside.window_tree);
  EXPECT_EQ(runs, 1);
  last_handles() = {};
}

TEST(SelectionHighlights, ThePickedRunsBecomeEntriesCurvedAtTheRangesEnds) {
  selection_highlights.clear();
  TextSelection s;
  auto run = [](int32_t id, int32_t start, int32_t end) {
    WordsKey k;
    k.kind = WordsKey::run;
    k.id = id;
    PickedRun r;
    r.start = start;
    r.end = end;
    return std::make_pair(k, r);
  };
  s.picked = {run(7, 3, 10), run(8, 0, 0), run(9, 0, 4), run(11, 0, 2)};
  fill_selection_highlights(s, 0x3366ccffu, 6);
  ASSERT_EQ(selection_highlights.size(), 3u);  // the empty run is left out
  const SelectionHighlight& a = selection_highlights.at(7);
  EXPECT_EQ(std::make_pair(a.first, a.end), std::make_pair(3, 10));
  EXPECT_TRUE(a.curved_start);
  EXPECT_FALSE(a.curved_end);
  EXPECT_FALSE(selection_highlights.at(9).curved_start || selection_highlights.at(9).curved_end);
  EXPECT_TRUE(selection_highlights.at(11).curved_end);
  EXPECT_EQ(selection_highlights.at(11).fill, 0x3366ccffu);
  s.picked.clear();
  fill_selection_highlights(s, 0, 0);
  EXPECT_TRUE(selection_highlights.empty());
}

// -- Box records for the lint --

struct LintCase {
  const char* name;
  int32_t direction;
  double shrink;
  StyleLength min_width;
  double node_opacity, parent_opacity;
  int32_t axis;
  bool mirrored;
  double least_width, opacity;
};

TEST(LintRecords, ABoxRecordTakesItsNodesDirectionLeastWidthAndOpacity) {
  const LintCase cases[] = {
      {"reversed row", 3, 1, {}, 0.5, 0.5, 0, true, 12, 1},
      {"reversed column", 2, 1, {}, 0.5, 1, 1, false, 12, 0.5},
      {"no shrink keeps its width", 0, 0, {5, 1}, 1, 1, 1, false, 80, 1},
      {"a minimum width", 1, 1, {30, 1}, 1, 0, 0, false, 30, 1},
  };
  for (const LintCase& c : cases) {
    Tree t;
    View parent = test::box(t.root_view(), 0, 0, 300, 100);
    View v = test::box(parent, 0, 0, 80, 20);
    LayoutStyle& st = t.node(v.slot).layout.style;
    st.direction = c.direction;
    st.shrink = c.shrink;
    st.min_width = c.min_width;
    st.padding_left = {5, 1};
    st.padding_right = {7, 1};
    t.set_size(400, 400, 0.0);
    PlacedMap placed;
    PlacedEntry pe{parent.id(), 0, 0, 300, 100, 1, c.parent_opacity};
    PlacedEntry ne{v.id(), 0, 0, 80, 20, 1, c.node_opacity};
    placed[parent.slot] = pe;
    placed[v.slot] = ne;
    UiNode record;
    fill_record_from_view(window_tree(), 3, record, ne, &pe, placed, t);
    EXPECT_EQ(record.axis, c.axis) << c.name;
    EXPECT_EQ(record.mirrored, c.mirrored) << c.name;
    EXPECT_DOUBLE_EQ(record.min_width, c.least_width) << c.name;
    EXPECT_DOUBLE_EQ(record.drawn.opacity, c.opacity) << c.name;
    EXPECT_EQ(record.width_rule.kind, BoxSize::Fixed) << c.name;
    EXPECT_DOUBLE_EQ(record.padding[0] + record.padding[2], 12) << c.name;
  }
}

TEST(LintRecords, PressableNodesRescaledNodesAndTextThatDoesNotFit) {
  Tree t;
  View parent = test::box(t.root_view(), 0, 0, 300, 100);
  View v = test::box(parent, 0, 0, 80, 20);
  v.on_press([] {});
  t.set_size(400, 400, 0.0);
  PlacedMap placed;
  PlacedEntry pe{parent.id(), 0, 0, 300, 100, 1, 1};
  PlacedEntry ne{v.id(), 0, 0, 80, 20, 1.5, 1};
  placed[parent.slot] = pe;
  placed[v.slot] = ne;
  UiNode record;
  fill_record_from_view(window_tree(), 4, record, ne, &pe, placed, t);
  EXPECT_EQ(window_tree().lint_marks_pressable.count(4), 1u);
  EXPECT_EQ(window_tree().lint_marks_handlers.count(4), 1u);
  EXPECT_EQ(window_tree().lint_marks_rescaled.count(4), 1u);
  EXPECT_TRUE(placed_value_differs(v.id(), parent.id(), placed));
  EXPECT_FALSE(placed_value_differs(v.id(), NodeId{99, 0}, placed));
  // A plain text that does not wrap is cut only past half a pixel over its box.
  EXPECT_FALSE(plain_text_cut(100.4, 100, false));
  EXPECT_TRUE(plain_text_cut(100.6, 100, false));
  EXPECT_FALSE(plain_text_cut(130, 100, true));
}

}  // namespace
}  // namespace ulra
