// Which of the things under a press takes the drag, through the window's pointer route: a
// box inside a list takes the swipes it can follow and leaves the rest to the list; a node
// that drags sideways takes a sideways swipe and leaves a vertical one to the list.
#include "input/drag_choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/window_parts.h"
#include "input/pointer_events.h"
#include "input/selection.h"
#include "paint/clip_stack.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/sideways.h"
#include "support.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// A list (id 7, 200 x 300) of 300 rows of 20 px; inside it a down box (id 9) at y 100, 50
// tall, that can go 50; below it a node (id 11) at y 200 that drags sideways.
struct DragChoice : test::InputFixture {
  ListState rows;
  std::shared_ptr<SidewaysBox> box;
  DragChoice() {
    pointer_is_mouse_override = true;
    current_selection = std::make_shared<SelectionWindow>();
    install_input_parts();
    push_clip_none();
    WindowTree& w = window_tree();
    w.frame_count = 1;
    w.frame_ms = 1000;
    w.height = 600;
    w.nodes.push_back(ui_node_new());
    UiNode& n = *w.nodes.back();
    n.kind = 2;
    n.laid_width = 200;
    n.laid_height = 300;
    n.key_id = 7;
    w.node_count = 1;
    rows.reset_rows(300, 20);
    list_record_made(w, rows, 0);
    box = std::make_shared<SidewaysBox>();
    box->axis = 1;
    box->max_offset = 50;
    w.sideways_boxes[9] = box;
    MoveState sideways;
    sideways.axis = 2;
    input().move_states[11] = sideways;
    w.drag_regions.push_back({7, {0, 0, 200, 300}, false});
    w.drag_regions.push_back({9, {0, 100, 200, 150}, false});
    w.drag_regions.push_back({11, {0, 200, 200, 240}, true});
  }
  ~DragChoice() override {
    pop_clip();
    pointer_is_mouse_override.reset();
  }
  static void at(int32_t kind, double x, double y, double t) {
    tree_pointer_event(kind, x, y, 0, 0, t);
  }
};

TEST_F(DragChoice, TheFirstCandidateThatAcceptsTheMotionTakesTheDrag) {
  EXPECT_EQ(drag_candidates_at(window_tree(), 50, 120), (std::vector<int32_t>{9, 7}));
  EXPECT_EQ(drag_candidates_at(window_tree(), 50, 220), (std::vector<int32_t>{11, 7}));
  EXPECT_EQ(drag_candidates_at(window_tree(), 50, 20), (std::vector<int32_t>{7}));
  struct Case {
    const char* what;
    double box_offset;
    double x0, y0, x1, y1;
    int32_t owner;  // 0: not decided
  } cases[] = {
      {"up over the box: the box follows", 0, 50, 120, 50, 100, 9},
      {"down over the box at its start: the list", 0, 50, 120, 50, 140, 7},
      {"up over the box at its end: the list", 50, 50, 120, 50, 100, 7},
      {"down over the box scrolled: the box", 20, 50, 120, 50, 140, 9},
      {"more across than along over the box: the list declines too", 20, 50, 120, 80, 130, 0},
      {"exactly the slop decides nothing", 0, 50, 120, 50, 114, 0},
      {"sideways over the node: the node", 0, 50, 220, 70, 223, 11},
      {"down over the node: the list", 0, 50, 220, 53, 240, 7},
  };
  double t = 0;
  for (const Case& c : cases) {
    box->offset = c.box_offset;
    box->dragging = false;
    rows.clear_drag();
    rows.dragging = false;
    at(pointer_kind::press, c.x0, c.y0, t);
    at(pointer_kind::move, c.x1, c.y1, t + 10);
    EXPECT_EQ(input().drag_owner_decided, c.owner != 0) << c.what;
    if (c.owner != 0) {
      EXPECT_EQ(input().drag_owner, c.owner) << c.what;
    }
    EXPECT_EQ(box->dragging, c.owner == 9) << c.what;
    EXPECT_EQ(rows.dragging, c.owner == 7) << c.what;
    EXPECT_EQ(input().move_states[11].dragging, c.owner == 11) << c.what;
    at(pointer_kind::release, c.x1, c.y1, t + 500);
    t += 1000;
  }
}

// A box drag starts past the slop without the content jumping by it, follows the pointer to
// the box's end and no further, and flings at the release; a new press stops the fling.
TEST_F(DragChoice, ABoxDragFollowsThePointerAndFlingsAtTheRelease) {
  at(pointer_kind::press, 50, 140, 0);
  at(pointer_kind::move, 50, 120, 10);
  EXPECT_EQ(box->offset, 14);  // 20 less the 6 px slop
  at(pointer_kind::move, 50, 110, 20);
  EXPECT_EQ(box->offset, 24);
  at(pointer_kind::move, 50, 60, 30);
  EXPECT_EQ(box->offset, 50);  // held at its reach
  EXPECT_EQ(rows.pending_delta, 0);
  at(pointer_kind::move, 50, 40, 40);
  at(pointer_kind::release, 50, 30, 45);
  EXPECT_FALSE(box->dragging);
  EXPECT_GT(box->velocity, 0.02);
  EXPECT_TRUE(box->fling_pending());
  at(pointer_kind::press, 50, 120, 100);
  EXPECT_FALSE(box->fling_runs());
  EXPECT_EQ(box->velocity, 0);
  at(pointer_kind::release, 50, 120, 110);
}

// A touch drag of a box closes the keyboard of a field focused elsewhere: the focus lets go
// once at the drag's start; a mouse drag, or the box's own field focused, keeps it.
TEST_F(DragChoice, ATouchDragOfABoxLetsGoOfAFieldFocusedElsewhere) {
  int released = 0;
  std::function<void()> kept = window_host_hooks().release_focus;
  window_host_hooks().release_focus = [&] { ++released; };
  input().hooks.is_text_field = [](int32_t id) { return id == 42 || id == 9; };
  struct Case {
    bool mouse;
    int32_t focused;
    int released;
  } cases[] = {{false, 42, 1}, {true, 42, 0}, {false, 9, 0}, {false, 0, 0}, {false, 11, 0}};
  double t = 0;
  for (const Case& c : cases) {
    pointer_is_mouse_override = c.mouse;
    window_tree().focused_id = c.focused;
    box->offset = 0;
    released = 0;
    at(pointer_kind::press, 50, 140, t);
    at(pointer_kind::move, 50, 120, t + 10);
    at(pointer_kind::move, 50, 110, t + 20);
    at(pointer_kind::release, 50, 110, t + 500);
    EXPECT_EQ(box->offset, 24) << c.mouse << " " << c.focused;
    EXPECT_EQ(released, c.released) << c.mouse << " " << c.focused;
    t += 1000;
  }
  window_tree().focused_id = 0;
  window_host_hooks().release_focus = kept;
}

}  // namespace
}  // namespace ulra
