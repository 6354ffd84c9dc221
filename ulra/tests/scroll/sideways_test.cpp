// Sideways boxes: fling steps, bars that fade, upkeep of registered boxes, and bringing
// nodes into view through nested boxes.
#include "scroll/sideways.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scroll/scroll_state.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

TEST(SidewaysBox, FlingsStopBySpeedOrAtTheEnd) {
  struct Case {
    double max_offset, velocity, from;
    double end_after, to;
  } cases[] = {
      // Ample room: runs until the speed is 0.02 px/ms, ln(0.02)/ln(0.996) = 976.0 ms.
      {10000, 1, 0, 977, 244.5},
      // Room for 100: h = 1 + 100 ln 0.996, t_limit = 127.8 ms, ends exactly at 100.
      {100, 1, 0, 128, 100},
      // Toward the start from 50 with ample speed: stops at 0.
      {1000, -2, 50, 0, 0},
  };
  for (const Case& c : cases) {
    SidewaysBox b;
    b.max_offset = c.max_offset;
    b.offset = c.from;
    b.velocity = c.velocity;
    b.fling_end = 0;
    b.fling_start = INFINITY;
    b.step(1000, 1000);
    if (c.end_after > 0) {
      EXPECT_EQ(b.fling_end, 1000 + c.end_after) << c.max_offset;
    }
    EXPECT_NEAR(b.fling_to, c.to, 0.05) << c.max_offset;
    double mid = (b.fling_end + 1000) / 2;
    b.step(mid, mid);
    EXPECT_GT(b.offset, std::min(c.from, c.to) - 1e-9);
    EXPECT_LT(b.offset, std::max(c.from, c.to) + 1e-9);
    b.step(b.fling_end, b.fling_end);
    EXPECT_FALSE(b.fling_runs());
    EXPECT_EQ(b.velocity, 0);
    EXPECT_NEAR(b.offset, c.to, 0.05);
  }
  // A fling with no speed ends where it is; a NaN one too.
  for (double v : {0.0, double(NAN)}) {
    SidewaysBox b;
    b.max_offset = 100;
    b.offset = 30;
    b.velocity = v;
    b.fling_end = 0;
    b.fling_start = INFINITY;
    b.step(5, 5);
    EXPECT_FALSE(b.fling_runs());
    EXPECT_EQ(b.offset, 30);
  }
}

// One rule for the release of every fling: 0.02 px per ms or faster starts one, for a box's
// drag release as for a view-tree scroll box.
TEST(SidewaysBox, AReleaseOf0Point02FlingsAndASlowerOneLeavesTheBoxWhereItIs) {
  struct Case {
    double v;
    bool flings;
  } cases[] = {{0.0199, false}, {0.02, true}, {-0.02, true}, {0.03, true}, {0, false}};
  for (const Case& c : cases) {
    WindowTree w;
    w.frame_ms = 100;
    auto& slot = w.sideways_boxes[5];
    slot = std::make_shared<SidewaysBox>();
    slot->axis = 1;
    slot->offset = 20;
    slot->max_offset = 100;
    slot->dragging = true;
    sideways_fling(w, 5, 9, -c.v);  // the across velocity is not this box's
    EXPECT_FALSE(slot->dragging) << c.v;
    EXPECT_EQ(slot->fling_runs(), c.flings) << c.v;
    EXPECT_EQ(slot->fling_pending(), c.flings) << c.v;
    EXPECT_EQ(slot->velocity, c.flings ? c.v : 0) << c.v;
    EXPECT_EQ(slot->offset, 20) << c.v;

    Tree tree;
    auto s = ScrollState::make(false, false, 0);
    s->max_offset_of = [] { return std::optional<double>(1000); };
    s->offset.set(20);
    s->release_velocity = c.v;
    s->start_fling(tree.root_view(), 0);
    EXPECT_EQ(s->fling.untracked().has_value(), c.flings) << c.v;
  }
  // A box that is not there takes nothing.
  WindowTree w;
  sideways_fling(w, 9, 0, 1);
  EXPECT_TRUE(w.sideways_boxes.empty());
}

TEST(SidewaysBox, MovingUntil) {
  pointer_is_mouse_override = true;
  SidewaysBox b;
  b.max_offset = 200;
  b.offset = 50;
  b.registered_frame = 7;
  EXPECT_EQ(b.moving_until(0, 8), -1);  // not registered in that frame
  b.last_active = 100;
  b.bar.shown_at = 100;
  // Held 900 ms after the last motion, then 200 ms of fading.
  EXPECT_EQ(b.moving_until(150, 7), 1200);
  b.edge_speed = 0.1;  // 150 px left at 0.1 px/ms
  b.edge_since = 1000;
  EXPECT_EQ(b.moving_until(150, 7), 2500);
  b.edge_speed = 0;
  b.fling_end = 0;
  b.fling_start = INFINITY;  // pending
  EXPECT_EQ(b.moving_until(150, 7), INFINITY);
  b.dragging = true;
  EXPECT_EQ(b.moving_until(150, 7), 1200);
  EXPECT_EQ(b.active_until(), 100);
  pointer_is_mouse_override = false;
  EXPECT_EQ(b.bar.busy_until(150, 100), -1);  // a touch pointer shows no bar
  pointer_is_mouse_override.reset();
}

TEST(BarFade, InHeldAndOut) {
  pointer_is_mouse_override = true;
  BarFade f;
  EXPECT_EQ(f.opacity(0, -1e9), 0);
  f.note_motion(1000, -1e9);  // motion at 1000
  const double last = 1000;
  EXPECT_EQ(f.opacity(1000, last), 0);
  EXPECT_NEAR(f.opacity(1200, last), 1, 1e-9);
  EXPECT_NEAR(f.opacity(1900, last), 1, 1e-9);  // held until 1900
  EXPECT_NEAR(f.opacity(2100, last), 0, 1e-9);
  double mid = f.opacity(2000, last);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 1);
  // A motion while fading out starts the fade-in from where it stands.
  f.note_motion(2000, last);
  EXPECT_DOUBLE_EQ(f.shown_from, mid);
  EXPECT_DOUBLE_EQ(f.opacity(2000, 2000), mid);
  // Hovered: never fades; busy only while fading in.
  f.hovered = true;
  EXPECT_NEAR(f.opacity(1e6, 2000), 1, 1e-9);
  EXPECT_EQ(f.busy_until(2100, 2000), 2200);
  EXPECT_EQ(f.busy_until(2300, 2000), -1);
  pointer_is_mouse_override = false;
  EXPECT_EQ(f.opacity(2100, 2000), 0);
  pointer_is_mouse_override.reset();
}

struct BoxTree {
  WindowTree w;
  int32_t add(int32_t parent, double x, double y, double wd, double ht, int32_t id = 0) {
    auto n = std::make_unique<UiNode>();
    n->parent = parent;
    n->x = x, n->y = y, n->laid_width = wd, n->laid_height = ht;
    n->key_id = id;
    int32_t i = int32_t(w.nodes.size());
    w.nodes.push_back(std::move(n));
    w.node_count = i + 1;
    return i;
  }
  // A registered down box at index box with its content at index content.
  SidewaysBox& box(int32_t id, int32_t box, int32_t content, int32_t axis = 1) {
    w.node(box).sideways_id = id;
    w.node(box).content_index = content;
    std::shared_ptr<SidewaysBox>& b = w.sideways_boxes[id];
    b = std::make_shared<SidewaysBox>();
    b->axis = axis;
    return *b;
  }
};

TEST(SidewaysBoxes, UpkeepPullsBackAndForgets) {
  BoxTree t;
  t.add(-1, 0, 0, 400, 400);
  int32_t bi = t.add(0, 0, 0, 200, 100);
  int32_t ci = t.add(bi, 0, 0, 200, 500);
  int32_t across = t.add(0, 0, 100, 200, 100);
  int32_t wide = t.add(across, 0, 100, 260, 100);
  int32_t other = t.add(0, 0, 200, 200, 100);
  SidewaysBox& b = t.box(11, bi, ci);
  SidewaysBox& a = t.box(12, across, wide, 0);
  SidewaysBox& dragged = t.box(13, other, -1);
  SidewaysBox& field = t.box(14, other, -1);
  field.field_owned = true;
  t.w.node(other).sideways_id = 13;
  t.w.frame_count = 4;
  register_sideways_nodes(t.w);
  EXPECT_EQ(b.box_index, bi);
  EXPECT_EQ(b.content_index, ci);
  EXPECT_EQ(b.registered_frame, 4);
  EXPECT_EQ(dragged.content_index, -1);
  b.offset = 450;
  update_sideways_boxes(t.w, [](int32_t id) { return id == 14; });
  EXPECT_EQ(b.max_offset, 400);
  EXPECT_EQ(b.offset, 400);
  EXPECT_EQ(b.version.untracked(), 1);
  EXPECT_EQ(a.max_offset, 60);
  EXPECT_EQ(dragged.max_offset, 0);
  // Next pass registers nothing: idle boxes go, a dragged one and a live field's stay.
  ++t.w.layout_generation;
  dragged.dragging = true;
  update_sideways_boxes(t.w, [](int32_t id) { return id == 14; });
  EXPECT_EQ(t.w.sideways_boxes.count(11), 0u);
  EXPECT_EQ(t.w.sideways_boxes.count(12), 0u);
  EXPECT_EQ(t.w.sideways_boxes.count(13), 1u);
  EXPECT_EQ(t.w.sideways_boxes.count(14), 1u);
  // The field's id is no longer a field: it goes too.
  update_sideways_boxes(t.w, [](int32_t) { return false; });
  EXPECT_EQ(t.w.sideways_boxes.count(14), 0u);
}

TEST(SidewaysBoxes, BringIntoViewThroughNestedBoxes) {
  BoxTree t;
  t.add(-1, 0, 0, 400, 1000);
  int32_t outer = t.add(0, 0, 0, 400, 300);
  int32_t outer_content = t.add(outer, 0, 0, 400, 1000);
  int32_t inner = t.add(outer_content, 0, 400, 400, 200);
  int32_t inner_content = t.add(inner, 0, 400, 400, 800);
  int32_t target = t.add(inner_content, 0, 900, 400, 50, 77);
  SidewaysBox& ob = t.box(1, outer, outer_content);
  SidewaysBox& ib = t.box(2, inner, inner_content);
  register_sideways_nodes(t.w);
  update_sideways_boxes(t.w, nullptr);
  EXPECT_EQ(ob.max_offset, 700);
  EXPECT_EQ(ib.max_offset, 600);
  want_in_view(t.w, 77);
  want_in_view(t.w, 0);  // ignored
  update_sideways_boxes(t.w, nullptr);
  // Inner: the target starts 500 into its content, 50 tall in a 200 box: offset 350.
  EXPECT_EQ(ib.offset, 350);
  // Outer: after the inner shift the target starts at 550, ends at 600: offset 300.
  EXPECT_EQ(ob.offset, 300);
  EXPECT_FALSE(ib.fling_runs());
  ASSERT_EQ(t.w.in_view_requests.size(), 1u);
  EXPECT_EQ(t.w.in_view_requests[0].served_frame, t.w.frame_count);
  // Served in an earlier frame and nothing changes now: dropped.
  ++t.w.frame_count;
  // Laid again at the new offsets.
  t.w.node(outer_content).y = -300;
  t.w.node(inner).y = 100;
  t.w.node(inner_content).y = 100 - 350;
  t.w.node(target).y = 250;
  update_sideways_boxes(t.w, nullptr);
  EXPECT_TRUE(t.w.in_view_requests.empty());
  // A request for an id with no record lives one frame, as does one whose record is a
  // pooled one past this frame's count.
  EXPECT_TRUE(sideways_id_is_live(t.w, 77));
  const int32_t stale = t.add(0, 0, 0, 10, 10, 99);
  t.w.node_count = stale;
  EXPECT_FALSE(sideways_id_is_live(t.w, 99));
  EXPECT_FALSE(sideways_id_is_live(t.w, 98));
  want_in_view(t.w, 99);
  update_sideways_boxes(t.w, nullptr);
  EXPECT_EQ(t.w.in_view_requests.size(), 1u);
  t.w.frame_count += 2;
  t.w.in_view_requests[0].served_frame = -1;
  update_sideways_boxes(t.w, nullptr);
  EXPECT_TRUE(t.w.in_view_requests.empty());
}

}  // namespace
}  // namespace ulra
