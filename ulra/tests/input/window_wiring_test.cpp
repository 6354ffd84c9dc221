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
#include "app/window_parts.h"
#include "input/channels.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "runtime/input.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/pointer_kind.h"
#include "window_host/window_host.h"
#include "window_input/pointer_dispatch.h"
#include "window_input/selectable_text.h"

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

}  // namespace
}  // namespace ulra
