// The window parts as an app installs them, seen from the host's entries: touch contacts
// taking the pointer route through both trees, a view tree made by the window host measuring
// words with shorter variants through its own label fitter, and the text beam's test over the
// view tree's selectable words.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../host_input/support.h"
#include "../view/input_support.h"
#include "app/reports.h"
#include "app/window_parts.h"
#include "input/channels.h"
#include "input/input_window.h"
#include "input/key_routing.h"
#include "input/selection.h"
#include "rides/style_moves.h"
#include "runtime/input.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/scroll_box.h"
#include "scroll/sideways.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window_host/window_host.h"
#include "window_input/pointer_dispatch.h"
#include "window_input/selectable_text.h"
#include "window_input/wheel_scroll.h"

namespace ulra {
namespace {

// Host pointer kinds of touch contacts: down, move and up.
constexpr int32_t touch_down = 10, touch_move = 11, touch_up = 12;

struct WindowWiring : test::HostInputFixture {
  Tree* tree{nullptr};
  WindowWiring() {
    reset_text_engine();
    current_selection = std::make_shared<SelectionWindow>();
    pointer_dispatch = {};
    pointer_position.reset();
    pointer_over_words = false;
    reported_pointer_is_mouse.reset();
    pointer_is_mouse_override.reset();
    install_window_parts();
    // The parts are installed once; each window's input record is filled anew.
    install_input_parts();
    make_view_tree([](View) {});
    tree = current_view_tree.get();
  }
  ~WindowWiring() override {
    // The window host keeps the main window's tree too; it must not outlive the test.
    main_view_tree.reset();
    pointer_dispatch = {};
    pointer_position.reset();
    reported_pointer_is_mouse.reset();
    pointer_is_mouse_override.reset();
  }
  void lay_out() const {
    tree->set_size(400, 400, 0.0);
    tree->frame(0);
  }
};

// Where the last frame drew a node, as the input layer asks the window parts: the topmost
// region of the id widened by the regions of that id right below it, as a position and a size.
TEST_F(WindowWiring, TheDrawnRectangleOfANodeCoversItsAdjacentRegions) {
  WindowTree& w = window_tree();
  w.hit_ids = {7, 5, 5, 9};
  w.hit_rects = {0, 0, 400, 400, 10, 10, 50, 30, 40, 20, 90, 60, 0, 0, 5, 5};
  w.hit_ends = {4, 2, 3, 4};
  const auto& drawn = input().hooks.drawn_rect;
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn(5), (std::array<double, 4>{10, 10, 80, 50}));
  EXPECT_EQ(drawn(9), (std::array<double, 4>{0, 0, 5, 5}));
  EXPECT_FALSE(drawn(3));
}

TEST_F(WindowWiring, TouchContactsReachTheViewTreeAndTheWindowTreeByThePointerRoute) {
  View strip = test::box(tree->root_view(), 0, 0, 200, 100);
  std::vector<int32_t> phases;
  strip.on_drag([&](const DragEvent& e) { phases.push_back(e.phase); });
  lay_out();
  // A window-tree region of its own (no view node) that can be pressed, right of the strip.
  region(900, 250, 0, 400, 100, 1);
  end_paint();

  // One finger on the strip: the drag node holds the whole sequence, also over the region.
  on_pointer(touch_down, 50, 50, 5);
  EXPECT_FALSE(pointer_is_mouse());
  on_pointer(touch_move, 300, 60, 5);
  on_pointer(touch_up, 300, 60, 5);
  EXPECT_EQ(phases, (std::vector<int32_t>{DragEvent::Down, DragEvent::Move, DragEvent::Up}));
  EXPECT_FALSE(input().pressed);
  EXPECT_TRUE(input().clicked.empty());

  // A tap on the window tree's region is the window tree's press and click.
  on_pointer(touch_down, 300, 50, 6);
  EXPECT_TRUE(input().pressed);
  EXPECT_EQ(input().press_target, 900);
  on_pointer(touch_up, 301, 50, 6);
  EXPECT_EQ(input().clicked, (std::vector<int32_t>{900}));
  EXPECT_EQ(phases.size(), 3u);

  // The next event from a mouse makes the pointer a mouse again.
  host->slots.event_pointer_source.value = 0;
  on_pointer(pointer_kind::move, 10, 10, 0);
  EXPECT_TRUE(pointer_is_mouse());
}

// With the performance log on, the time from a finger lifting to the next frame handed on
// is logged once; a touch cancelled before that frame leaves no mark behind.
TEST_F(WindowWiring, ALiftedFingerMarksTheTouchLatencyAndACancelledTouchDoesNot) {
  std::vector<std::string> lines;
  ReportHooks& h = report_hooks();
  ReportHooks saved = h;
  h.perf_log = [&](const std::string& s) { lines.push_back(s); };
  h.perf_log_state = [] { return int32_t{1}; };
  test::box(tree->root_view(), 0, 0, 200, 100);
  lay_out();
  end_paint();

  on_pointer(touch_down, 50, 50, 5);
  on_pointer(touch_up, 50, 50, 5);
  touch_submit_check(tree_now_ms() + 40);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("touch: to_submit=", 0), 0u) << lines[0];

  on_pointer(touch_down, 50, 50, 6);
  on_pointer(touch_up, 50, 50, 6);
  cancel_touch();
  touch_submit_check(tree_now_ms() + 40);
  EXPECT_EQ(lines.size(), 1u) << "a cancel lets the mark go";
  h = saved;
}

// Without the record snapshot a named style move returns before it looks at the record, so
// no record ever eases.
TEST_F(WindowWiring, StyleMovesGetTheRecordsSnapshotAndWriteBack) {
  EXPECT_TRUE(static_cast<bool>(style_move_hooks().snapshot));
  EXPECT_TRUE(static_cast<bool>(style_move_hooks().apply));
}

TEST_F(WindowWiring, WordsWithShorterVariantsMeasureThroughTheTreesOwnFitter) {
  // Ten points a code unit, twice that at a text scale of 2.
  tree->plain_measure = [](const String& s, const TextLook&, double, double scale) {
    return LaidSize{10.0 * static_cast<double>(s.size()) * scale, 20};
  };
  View v = tree->root_view().child(nullptr);
  set_words(v, String(u"abcdefghij"));
  tree->node(v.slot).words_variants = {u"abcde", u"ab"};
  MeasureFn measure = tree->node(v.slot).layout.measure;
  ASSERT_TRUE(measure);
  struct Case {
    const char* what;
    double width;
    int32_t mode;
    double shown;
  } cases[] = {
      {"the text fits", 200, 2, 100},
      {"within half a point", 99.5, 2, 100},
      {"the first variant that fits", 60, 2, 50},
      {"the last variant", 25, 2, 20},
      {"nothing fits: the ellipsis alone", 15, 2, 10},
      {"an exact width is the width", 60, 1, 60},
      {"no limit", 30, 0, 100},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(measure(c.width, c.mode, 0, 0).width, c.shown) << c.what;
  // The fitter measures at the tree's text scale.
  tree->text_scale = [] { return 2.0; };
  EXPECT_DOUBLE_EQ(measure(130, 2, 0, 0).width, 100);  // "abcde"
}

TEST_F(WindowWiring, TheTextBeamFollowsTheViewTreesSelectableWordsUnderTheMouse) {
  pointer_is_mouse_override = true;
  View page = test::box(tree->root_view(), 0, 0, 400, 400);
  View label = test::box(page, 10, 10, 100, 30);
  set_words(label, String(u"pick me"));
  TextLook look;
  look.size = 20;
  look.line_height = 30;
  look.wraps = 1;
  set_words_look(label, look);
  lay_out();
  auto beam_at = [&](double x, double y) {
    pointer_position = std::make_pair(x, y);
    refresh_pointer_over_now();
    return pointer_over_words;
  };
  // Outside every scope words are not selectable.
  EXPECT_FALSE(beam_at(20, 20));
  set_selection_scope(page, SelectionScope{});
  EXPECT_TRUE(beam_at(20, 20));
  EXPECT_FALSE(beam_at(200, 200));
  // A scope whose pointer test says no.
  set_selection_scope(page, SelectionScope{true, nullptr, [] { return false; }});
  EXPECT_FALSE(beam_at(20, 20));
  // A touch pointer never shows the beam.
  set_selection_scope(page, SelectionScope{});
  pointer_is_mouse_override = false;
  EXPECT_FALSE(beam_at(20, 20));
}

// The host's wheel through both trees to a window-tree list hosted by a self-drawn node: the
// view tree sees the step with its own marks, the list rule reads the host's flags, so a
// plain notch eases the list and a shifted or smooth one moves it at once.
TEST_F(WindowWiring, ANotchOverAListHostedInTheViewTreeEasesItAndAShiftedOneMovesItAtOnce) {
  View host_node = test::box(tree->root_view(), 0, 0, 200, 300);
  host_node.on_press([] {});
  tree->node(host_node.slot).self_drawn = true;
  lay_out();
  WindowTree& win = w();
  win.frame_count = 1;
  win.nodes.push_back(ui_node_new());
  UiNode& n = *win.nodes.back();
  n.kind = 2;
  n.laid_width = 200;
  n.laid_height = 300;
  n.key_id = 7;
  win.node_count = 1;
  ListState rows;
  rows.reset_rows(300, 20);
  list_record_made(win, rows, 0);
  // The list's region was painted inside the old view the node hosts.
  region(7, 0, 0, 200, 300);
  end_paint();
  old_view_hit_ranges = {OldViewHits{host_node.id(), 0, 1}};
  struct Case {
    int32_t flags;
    bool eased;
  } cases[] = {{4, true}, {4 + 16, false}, {3, false}};
  for (const Case& c : cases) {
    rows.ease_distance = rows.pending_delta = 0;
    on_wheel(50, 100, 0, 40, c.flags);
    EXPECT_EQ(tree->last_wheel_taker, host_node.id()) << c.flags;
    EXPECT_EQ(rows.ease_distance, c.eased ? 40 : 0) << c.flags;
    EXPECT_EQ(rows.pending_delta, c.eased ? 0 : 40) << c.flags;
  }
  win.nodes.clear();
  win.node_count = 0;
}

// The thumb of a view-tree scroll box in a window: the pointer comes to rest on it after the
// bar has faded, which brings the bar in, and a press and drag there move the content the
// thumb's way by the travel ratio; neither the box's content drag nor its claim takes it.
TEST_F(WindowWiring, AThumbDragOfAScrollBoxMovesTheContentTheThumbsWay) {
  pointer_is_mouse_override = true;
  auto state = ScrollState::make(false, false, 0);
  View area = test::box(tree->root_view(), 0, 0, 200, 300);
  BarLook look = default_bar_look();
  scroll_area(area, state, ContentBuilder([](View content) {
                for (int32_t i = 0; i < 200; ++i)
                  set_height(content.child(nullptr), std::optional<double>(40.0));
              }),
              look);
  auto frame = [&](double at) {
    host->clock_ms = at;
    tree->advance_clock(at);
    tree->frame(at);
  };
  tree->set_size(400, 400, 0.0);
  frame(16);
  on_wheel(50, 150, 0, 120, 3);
  frame(100);
  frame(400);
  ASSERT_EQ(state->offset.untracked(), 120);
  auto child_of = [&](View v, size_t i) {
    return View::ref_at(*tree, tree->node(v.slot).children.at(i));
  };
  View holder = child_of(child_of(area, 1), 0);
  std::optional<Rect> r = holder.visible_rect();
  ASSERT_TRUE(r);
  const double x = r->x + r->width / 2, y = r->y + r->height / 2;
  frame(3000);
  frame(3500);
  on_pointer(pointer_kind::move, x - 20, y, 0);
  frame(3516);
  on_pointer(pointer_kind::move, x, y, 0);
  frame(3532);
  frame(3900);
  on_pointer(pointer_kind::press, x, y, 0);
  on_pointer(pointer_kind::move, x, y + 30, 0);
  on_pointer(pointer_kind::move, x, y + 60, 0);
  on_pointer(pointer_kind::release, x, y + 60, 0);
  // 7,700 px of reach over 296 - 24 px of thumb travel.
  EXPECT_NEAR(state->offset.untracked(), 120 + 60 * 7700.0 / 272, 1e-6);
}

// A wheel over a down box inside a hosted list moves the box along it until its end, then
// the list; a step more sideways than down is not the box's, and goes to the list.
TEST_F(WindowWiring, AWheelStepMovesTheSidewaysBoxUnderThePointerBeforeTheListAroundIt) {
  View host_node = test::box(tree->root_view(), 0, 0, 200, 300);
  host_node.on_press([] {});
  tree->node(host_node.slot).self_drawn = true;
  lay_out();
  WindowTree& win = w();
  win.frame_count = 1;
  for (int i = 0; i < 2; ++i) win.nodes.push_back(ui_node_new());
  UiNode& list = *win.nodes[0];
  list.kind = 2;
  list.laid_width = 200;
  list.laid_height = 300;
  list.key_id = 7;
  UiNode& field = *win.nodes[1];
  field.parent = 0;
  field.y = 100;
  field.laid_width = 200;
  field.laid_height = 50;
  field.key_id = 9;
  win.node_count = 2;
  ListState rows;
  rows.reset_rows(300, 20);
  list_record_made(win, rows, 0);
  auto box = std::make_shared<SidewaysBox>();
  box->axis = 1;
  box->max_offset = 50;
  box->box_index = 1;
  box->fling_end = 500;
  win.sideways_boxes[9] = box;
  region(7, 0, 0, 200, 300, [] { region(9, 0, 100, 200, 150); });
  end_paint();
  old_view_hit_ranges = {OldViewHits{host_node.id(), 0, 2}};
  struct Case {
    double x, y, dx, dy;
    double box_offset, list_moved;
  } cases[] = {
      {50, 120, 0, 30, 30, 0},    // the box takes it and its fling stops
      {50, 120, 0, 30, 50, 0},    // up to its end
      {50, 120, 0, 30, 50, 30},   // at its end the list beneath takes it
      {50, 120, 40, 10, 50, 10},  // more sideways than down: not the box's, the list's
      {50, 120, 0, -20, 30, 0},   // back up: the box again
      {50, 220, 0, 20, 30, 20},   // beside the box: the list
  };
  for (const Case& c : cases) {
    rows.ease_distance = rows.pending_delta = 0;
    on_wheel(c.x, c.y, c.dx, c.dy, 3);
    EXPECT_EQ(box->offset, c.box_offset) << c.y << " " << c.dy;
    EXPECT_EQ(rows.pending_delta, c.list_moved) << c.y << " " << c.dy;
    EXPECT_EQ(box->fling_end, -1);
  }
  win.sideways_boxes.clear();
  win.nodes.clear();
  win.node_count = 0;
}

// The wheel over the window tree's own targets: the top-most region under the point decides,
// not the innermost list that could move. Records 0 and 1 are lists (keys 7 and 8, the second
// inside the first at y 100 to 150); each test records the regions its case needs.
struct WheelTargets : WindowWiring {
  ListState outer, inner;
  WheelTargets() {
    WindowTree& win = w();
    win.frame_count = 1;
    for (int i = 0; i < 2; ++i) {
      win.nodes.push_back(ui_node_new());
      UiNode& n = *win.nodes.back();
      n.kind = 2;
      n.laid_width = 200;
      n.key_id = 7 + i;
    }
    win.node(0).laid_height = 300;
    win.node(1).y = 100;
    win.node(1).laid_height = 50;
    win.node(1).parent = 0;
    win.node_count = 2;
    outer.reset_rows(300, 20);
    inner.reset_rows(300, 20);
    list_record_made(win, outer, 0);
    list_record_made(win, inner, 1);
  }
  ~WheelTargets() override {
    w().nodes.clear();
    w().node_count = 0;
  }
  static void lists_painted(const std::function<void()>& over_inner = [] {}) {
    region(7, 0, 0, 200, 300, [&] { region(8, 0, 100, 200, 150, over_inner); });
    end_paint();
  }
  double moved(const ListState& l) const { return l.pending_delta + l.ease_distance; }
};

TEST_F(WheelTargets, TheTopMostListUnderThePointTakesTheWheelEvenAtItsEnd) {
  lists_painted();
  outer.anchor_row = 10;  // the outer list could move up; the inner one, at its start, cannot
  on_wheel(50, 120, 0, -40, 3);
  EXPECT_EQ(moved(outer), 0);
  EXPECT_EQ(moved(inner), -40);
  // Beside the inner list, the outer one.
  on_wheel(50, 220, 0, -30, 3);
  EXPECT_EQ(moved(outer), -30);
}

TEST_F(WheelTargets, ARegionAboveAListKeepsTheWheelFromIt) {
  struct Case {
    const char* name;
    bool drags;  // the region above takes drags (it has a move state)
    double inner_moved;
  } cases[] = {
      {"an overlay that takes presses", false, 0},
      {"a node that only takes drags lets the wheel through", true, 40},
  };
  for (const Case& c : cases) {
    w().hit_ids.clear();
    w().hit_rects.clear();
    w().hit_clips.clear();
    w().hit_ends.clear();
    w().hit_flags.clear();
    inner.pending_delta = inner.ease_distance = 0;
    input().move_states.clear();
    if (c.drags) input().move_states[50] = MoveState{1};
    lists_painted([] { region(50, 0, 110, 200, 140); });
    on_wheel(50, 120, 0, 40, 3);
    EXPECT_EQ(moved(inner), c.inner_moved) << c.name;
    EXPECT_EQ(moved(outer), 0) << c.name;
  }
}

// While the back-swipe detector asks on its own behalf, a list hosted in the view tree says it
// would not take the step and is not scrolled, so the burst can become a back swipe.
TEST_F(WheelTargets, TheBackSwipeAsksTheListsWithoutScrollingThem) {
  View host_node = test::box(tree->root_view(), 0, 0, 200, 300);
  host_node.on_press([] {});
  tree->node(host_node.slot).self_drawn = true;
  lay_out();
  lists_painted();
  old_view_hit_ranges = {OldViewHits{host_node.id(), 0, 2}};
  // A touchpad burst (kind 0), as far down as sideways.
  on_wheel(50, 120, -8, 8, 0);
  EXPECT_EQ(moved(inner), 0);
  EXPECT_EQ(input().wheel_back.phase, 2);  // still deciding
  on_wheel(50, 120, -8, 8, 0);
  EXPECT_EQ(moved(inner), 0);
  EXPECT_EQ(input().wheel_back.phase, 3);  // the swipe began
}

TEST_F(WheelTargets, OverAListOnlyAPlainNotchEasesAndUnscaledStepsPassIt) {
  lists_painted();
  struct Case {
    int32_t flags;
    double eased, moved_at_once;
  } cases[] = {
      {4, 40, 0},       // a notched wheel
      {4 + 16, 0, 40},  // with Shift
      {3, 0, 40},       // a smooth wheel
      {4 + 256, 0, 0},  // deltas not scaled by the zoom
  };
  for (const Case& c : cases) {
    inner.pending_delta = inner.ease_distance = 0;
    inner.velocity = 1;  // a fling runs: a wheel the list takes stops it
    on_wheel(50, 120, 0, 40, c.flags);
    EXPECT_EQ(inner.ease_distance, c.eased) << c.flags;
    EXPECT_EQ(inner.pending_delta, c.moved_at_once) << c.flags;
    EXPECT_EQ(inner.velocity, c.eased + c.moved_at_once != 0 ? 0 : 1) << c.flags;
    EXPECT_EQ(input().last_wheel_target, 8) << c.flags;
  }
}

// A node registered as a wheel target takes the wheel where it lies, even one that takes drags,
// and scrolls nothing beneath; the host hears of the use only for the modifiers it asked for.
TEST_F(WheelTargets, AWheelTargetStopsTheWheelThere) {
  input().move_states[50] = MoveState{1};
  set_wheel_target(50, true);
  lists_painted([] { region(50, 0, 110, 200, 140); });
  struct Case {
    int32_t flags;
    bool used;
  } cases[] = {{3, false}, {3 + (2 << 4), true}, {3 + (8 << 4), true}, {3 + 256, true}};
  for (const Case& c : cases) {
    on_wheel(50, 120, 0, 40, c.flags);
    EXPECT_EQ(wheel_used_flag, c.used) << c.flags;
    EXPECT_EQ(moved(inner) + moved(outer), 0) << c.flags;
    EXPECT_EQ(input().last_wheel_target, 50) << c.flags;
  }
  EXPECT_TRUE(wheel_scroll_possible_at(50, 120, 0, 40, 3, true, std::nullopt));
  clear_wheel_target(50);
  on_wheel(50, 120, 0, 40, 3);
  EXPECT_EQ(moved(inner), 40);  // a drag-only node again
}

// The question changes nothing: a list answers by whether it can move that way; unscaled
// steps are taken by any target; on the back swipe's behalf lists say no.
TEST_F(WheelTargets, WhetherTheWindowTreeWouldTakeTheStep) {
  lists_painted();
  struct Case {
    double y, dy;
    int32_t flags;
    bool back;
    bool answer;
  } cases[] = {
      {120, 40, 3, false, true},    // the inner list can move down
      {120, -40, 3, false, false},  // at its start it cannot move up
      {120, -40, 3 + 256, false, true}, {120, 40, 3, true, false},   // asked for the back swipe
      {120, 40, 3 + 256, true, true},   {400, 40, 3, false, false},  // over no region
  };
  for (const Case& c : cases)
    EXPECT_EQ(wheel_scroll_possible_at(50, c.y, 0, c.dy, c.flags, c.back, std::nullopt), c.answer)
        << c.y << " " << c.dy << " " << c.flags << " " << c.back;
  EXPECT_EQ(moved(inner) + moved(outer), 0);
}

// The keyboard through the window parts: a page with an opener under a dialog layer with a
// switch and a button. The app's key map yields Enter and Space to a control with the ring,
// as the viewer's does.
struct LayerKeys : WindowWiring {
  View opener, dialog, toggle, button;
  int flips{0}, presses{0}, opens{0}, app_keys{0};
  LayerKeys() {
    View page = test::box(tree->root_view(), 0, 0, 400, 400);
    opener = test::box(page, 10, 10, 80, 20);
    dialog = test::box(tree->root_view(), 100, 100, 200, 200);
    toggle = test::box(dialog, 110, 110, 40, 20);
    button = test::box(dialog, 110, 150, 80, 20);
    for (View v : {opener, toggle, button}) set_focusable(v, true);
    opener.on_press([this] { ++opens; });
    toggle.on_press([this] { ++flips; });
    button.on_press([this] { ++presses; });
    app_key_hook() = [this](int32_t code, int32_t modifiers) {
      if (focused_control_takes_key(code, modifiers)) return false;
      if (code != key_code::space && code != key_code::enter) return false;
      ++app_keys;
      return true;
    };
    lay_out();
  }
  ~LayerKeys() override { app_key_hook() = nullptr; }
  // A frame: the tree is laid out and painted, and the window parts' after-paint steps run.
  void frame() {
    lay_out();
    window_host_hooks().after_paint(window_tree());
  }
  void modal(bool on) {
    apply_modal(dialog, on);
    frame();
  }
  static int32_t id(View v) { return stable_id_of(v.id()); }
  static int32_t focused() { return window_tree().focused_id; }
};

TEST_F(LayerKeys, TabAndShiftTabWalkTheTopLayersControlsAndWrap) {
  struct Case {
    bool back;
    View* to;
  };
  // Without a layer the page and the dialog's controls are one round.
  for (Case c : std::vector<Case>{{false, &opener},
                                  {false, &toggle},
                                  {false, &button},
                                  {false, &opener},
                                  {true, &button}}) {
    on_key(key_code::tab, c.back ? modifier::shift : 0);
    EXPECT_EQ(focused(), id(*c.to)) << (c.back ? "shift+tab" : "tab");
  }
  EXPECT_EQ(window_tree().focus_visible, 1);
  // With the dialog modal the round stays inside it, from the page's focus on.
  window_tree().focused_id = 0;
  on_key(key_code::tab, 0);
  modal(true);
  for (Case c : std::vector<Case>{{false, &toggle},
                                  {false, &button},
                                  {false, &toggle},
                                  {true, &button},
                                  {true, &toggle},
                                  {true, &button}}) {
    on_key(key_code::tab, c.back ? modifier::shift : 0);
    EXPECT_EQ(focused(), id(*c.to)) << (c.back ? "shift+tab" : "tab");
  }
}

TEST_F(LayerKeys, EnterAndSpaceActivateTheRingedControlAheadOfTheAppsKeys) {
  modal(true);
  on_key(key_code::tab, 0);
  ASSERT_EQ(focused(), id(toggle));
  on_key(key_code::space, 0);
  EXPECT_EQ(flips, 1);
  on_key(key_code::tab, 0);
  on_key(key_code::enter, 0);
  on_key(key_code::space, 0);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(app_keys, 0);
  // A modifier, a hidden ring or no focus at all: the keys are the app's.
  on_key(key_code::space, modifier::shift);
  window_tree().focus_visible = 0;
  on_key(key_code::space, 0);
  window_tree().focus_visible = 1;
  window_tree().focused_id = 0;
  on_key(key_code::space, 0);
  EXPECT_EQ(app_keys, 3);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(flips, 1);
}

TEST_F(LayerKeys, ClosingTheLayerGivesTheFocusBackToWhoHeldItWhenItOpened) {
  on_key(key_code::tab, 0);
  ASSERT_EQ(focused(), id(opener));
  on_key(key_code::enter, 0);
  EXPECT_EQ(opens, 1);
  modal(true);
  on_key(key_code::tab, 0);
  on_key(key_code::tab, 0);
  ASSERT_EQ(focused(), id(button));
  modal(false);
  EXPECT_EQ(focused(), id(opener));
  EXPECT_EQ(window_tree().focus_visible, 1);
  // A layer opened with nothing focused leaves nothing focused when it closes.
  window_tree().focused_id = 0;
  modal(true);
  on_key(key_code::tab, 0);
  EXPECT_EQ(focused(), id(toggle));
  modal(false);
  EXPECT_EQ(focused(), 0);
}
}  // namespace
}  // namespace ulra
