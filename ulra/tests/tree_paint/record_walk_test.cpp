// The window tree's record walk: a small tree painted into instances in order, the opacity
// cut-off, records outside the clip, hit and scroll regions in the paint and in the hit-only
// visit, the no-hit flags, linked words, and a list whose bar a real frame draws.
#include "walk/record_walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/input_window.h"
#include "laid_records.h"
#include "made/made.h"
#include "paint/clip_stack.h"
#include "paint/colour.h"
#include "paint/flow_line.h"
#include "paint/glass.h"
#include "paint/instances.h"
#include "paint/node_paint.h"
#include "paint/utilities.h"
#include "rides/channels.h"
#include "rides/layer_record.h"
#include "rides/retention.h"
#include "rides/rides.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/scroll_entries.h"
#include "scroll/sideways.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "walk/hit_visit.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_pieces.h"
#include "window_host/stream_node.h"
#include "window_host/window_host.h"
#include "window_input/hit_regions.h"
#include "window_layout/layout_pass.h"
#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {
namespace {

// A window of hand-linked records under a 800 x 600 clip; the current window is put back.
struct Walk : ::testing::Test {
  std::shared_ptr<WindowTree> saved = current_window_tree;
  std::shared_ptr<WindowTree> win = WindowTree::make();
  WindowTree& w = *win;

  Walk() {
    current_window_tree = win;
    pointer_is_mouse_override = true;
    push_clip(0, 0, 800, 600);
  }
  ~Walk() override {
    pop_clip();
    layer_paint_state().mode = 0;
    pointer_is_mouse_override.reset();
    current_window_tree = saved;
  }

  int32_t add(int32_t parent, double x, double y, double wd, double ht, int32_t id = 0,
              int32_t kind = 0) {
    const int32_t i = add_laid_record(w, parent, x, y, wd, ht, kind);
    w.node(i).key_id = id;
    w.node(i).hit_target = id != 0;
    return i;
  }
  UiNode& at(int32_t i) { return w.node(i); }
  // The hit-only visit of a record (the pass of kind 1).
  void visit(int32_t i, double opacity = 1) {
    layer_paint_state().mode = 1;
    w.paint_node(i, opacity);
    layer_paint_state().mode = 0;
  }
};

TEST_F(Walk, ASmallTreePaintsShadowGroundChildrenAndTheEdgeOverThemInOrder) {
  const int32_t root = add(-1, 10, 20, 200, 100, 1);
  UiNode& r = at(root);
  r.drawn.ground = 0x336699ffu;
  r.drawn.edge_width = 2;
  r.drawn.edge_colour = 0xff000080u;
  r.drawn.radius = 6;
  r.drawn.shadow_blur = 10;
  r.drawn.shadow_outside = true;
  const int32_t plain = add(root, 20, 30, 50, 40);
  at(plain).drawn.ground = 0xffffffffu;
  const int32_t hover = add(root, 80, 30, 50, 40, 3);
  at(hover).hit_target = false;
  at(hover).hover_only = true;
  at(hover).drawn.ground = 0x00ff00ffu;
  at(hover).drawn.corners = std::array<double, 4>{1, 2, 3, 4};
  add(root, 140, 30, 50, 40);  // no ground, no edge: draws nothing

  w.paint_node(root, 1);

  struct Inst {
    const char* what;
    double kind, x, y, w, h, radius, edge_width, red, border_alpha;
  } expected[] = {
      // A shadow of dy -1 and blur 10 lies 3.5 lower.
      {"shadow", 2, 10, 23.5, 200, 100, 6, 0, 0, 0},
      // The ground without its edge, which waits for the children.
      {"ground", 0, 10, 20, 200, 100, 6, 2, 0.2, 0},
      {"white child", 0, 20, 30, 50, 40, 0, 0, 1, 0},
      {"green child", 0, 80, 30, 50, 40, 4, 0, 0, 0},  // its own corners
      {"edge over the children", 0, 10, 20, 200, 100, 6, 2, 0, -1},
  };
  ASSERT_EQ(w.instances.count, 5);
  for (int32_t k = 0; k < 5; ++k) {
    const Inst& e = expected[k];
    const double* p = w.instances.at(k);
    EXPECT_EQ(p[5], e.kind) << e.what;
    EXPECT_EQ(p[0], e.x) << e.what;
    EXPECT_EQ(p[1], e.y) << e.what;
    EXPECT_EQ(p[2], e.w) << e.what;
    EXPECT_EQ(p[3], e.h) << e.what;
    EXPECT_EQ(p[4], e.radius) << e.what;
    if (e.kind == 0) {
      EXPECT_EQ(p[8], e.red) << e.what;
      if (e.border_alpha == 0) {
        EXPECT_EQ(p[15], 0) << e.what;
      }
    }
  }
  // The outside-only shadow carries its flag and offset.
  EXPECT_EQ(w.instances.at(0)[12], 1);
  EXPECT_EQ(w.instances.at(0)[13], 3.5);
  // The edge box has no fill and its colour laid over the ground.
  const double* edge = w.instances.at(4);
  EXPECT_EQ(edge[11], 0);
  const uint32_t over = color_over(0x336699ffu, 0xff000080u);
  EXPECT_DOUBLE_EQ(edge[12], double((over >> 24) & 0xff) / 255);
  EXPECT_DOUBLE_EQ(edge[14], double((over >> 8) & 0xff) / 255);
  // The green child keeps its corners.
  EXPECT_EQ(w.instances.at(3)[36], 1);
  EXPECT_EQ(w.instances.at(3)[39], 4);
  // Regions: the root spans what its children recorded; the hover-only child is a hover target.
  ASSERT_EQ(w.hit_ids_next, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(w.hit_ends_next[0], 2);
  EXPECT_EQ(w.hover_only_ids_next, std::vector<int32_t>{3});
  EXPECT_EQ(w.hover_only_regions, std::vector<int32_t>{1});
  // Every piece of paint state is back.
  EXPECT_EQ(paint_state().paint_opacity, 1);
  EXPECT_EQ(clip_stack().numbers.size(), size_t(kClipEntry));
}

TEST_F(Walk, OpacityAtTheCutOffPaintsAndRegistersNothingNotEvenChildren) {
  struct Case {
    double parent, own;
    bool shows;
  } cases[] = {
      {1, 0.002, false},
      {0.04, 0.05, false},  // 0.002 after multiplying down
      {1, 0.0021, true},
      {0.5, 0.5, true},
  };
  for (const Case& c : cases) {
    for (bool hit_only : {false, true}) {
      w.nodes.clear();
      w.instances.count = 0;
      w.hit_ids_next.clear();
      const int32_t box = add(-1, 0, 0, 100, 100, 4);
      at(box).drawn.opacity = c.own;
      at(box).drawn.ground = 0xffffffffu;
      add(box, 10, 10, 20, 20, 5);
      if (hit_only)
        visit(box, c.parent);
      else
        w.paint_node(box, c.parent);
      const size_t regions = c.shows ? 2 : 0;
      EXPECT_EQ(w.hit_ids_next.size(), regions) << c.parent << " x " << c.own << hit_only;
      if (!hit_only) {
        EXPECT_EQ(w.instances.count, c.shows ? 1 : 0) << c.parent << " x " << c.own;
      }
    }
  }
}

TEST_F(Walk, AContainerOutsideTheClipStillLetsItsChildrenPaintAndRegisterUnlessItClipsThem) {
  for (bool clips : {false, true}) {
    for (bool hit_only : {false, true}) {
      w.nodes.clear();
      w.instances.count = 0;
      w.hit_ids_next.clear();
      // The container lies left of the clip; its child reaches back into it.
      const int32_t box = add(-1, -300, 0, 100, 100, 8);
      at(box).clips = clips;
      at(box).drawn.ground = 0xffffffffu;
      const int32_t child = add(box, 20, 20, 40, 40, 9);
      at(child).drawn.ground = 0x000000ffu;
      if (hit_only)
        visit(box);
      else
        w.paint_node(box, 1);
      const std::vector<int32_t> ids = clips ? std::vector<int32_t>{} : std::vector<int32_t>{9};
      EXPECT_EQ(w.hit_ids_next, ids) << clips << hit_only;
      if (!hit_only) {
        ASSERT_EQ(w.instances.count, clips ? 0 : 1);
        if (!clips) {
          EXPECT_EQ(w.instances.at(0)[0], 20);
        }
      }
    }
  }
}

TEST_F(Walk, AScrollBoxNotesItsRegionCutToTheClip) {
  push_clip(0, 0, 300, 600);
  const int32_t list = add(-1, 0, 0, 300, 1000, 12, 2);
  visit(list);
  EXPECT_EQ(w.scroll_ids_next, std::vector<int32_t>{12});
  EXPECT_EQ(w.scroll_rects_next, (std::vector<double>{0, 0, 300, 600}));
  // The paint notes a flagged box the same way; a record without an id notes nothing.
  w.scroll_ids_next.clear();
  w.scroll_rects_next.clear();
  const int32_t box = add(-1, 0, 200, 300, 1000, 13);
  at(box).drawn.scroll_region = true;
  const int32_t anonymous = add(-1, 0, 200, 300, 1000);
  at(anonymous).drawn.scroll_region = true;
  w.paint_node(box, 1);
  w.paint_node(anonymous, 1);
  pop_clip();
  EXPECT_EQ(w.scroll_ids_next, std::vector<int32_t>{13});
  EXPECT_EQ(w.scroll_rects_next, (std::vector<double>{0, 200, 300, 600}));
}

// The visit leaves the regions a press could drag, in paint order and cut to the clip: a
// sideways box and a draggable node inside it; a plain button leaves none.
TEST_F(Walk, WhatAPressCouldDragLeavesItsRegionInPaintOrder) {
  std::shared_ptr<InputWindow> kept = current_input;
  current_input = std::make_shared<InputWindow>();
  push_clip(0, 0, 300, 600);
  const int32_t box = add(-1, 0, 100, 400, 200, 20);
  add(box, 10, 110, 100, 40, 21);
  add(box, 10, 160, 100, 40, 22);
  w.sideways_boxes[20] = std::make_shared<SidewaysBox>();
  input().move_states[21] = MoveState{};
  visit(box);
  pop_clip();
  ASSERT_EQ(w.drag_regions_next.size(), 2u);
  EXPECT_EQ(w.drag_regions_next[0].id, 20);
  EXPECT_EQ(w.drag_regions_next[0].rect, (std::array<double, 4>{0, 100, 300, 300}));
  EXPECT_FALSE(w.drag_regions_next[0].moves);
  EXPECT_EQ(w.drag_regions_next[1].id, 21);
  EXPECT_EQ(w.drag_regions_next[1].rect, (std::array<double, 4>{10, 110, 110, 150}));
  EXPECT_TRUE(w.drag_regions_next[1].moves);
  current_input = kept;
}

TEST_F(Walk, NoHitFlagsKeepRegionsAndChildrenOutAsTheyAsk) {
  struct Case {
    const char* name;
    int32_t kind;
    bool no_hit, below;
    std::vector<int32_t> ids;
  } cases[] = {
      {"both flags: nothing, children not visited", 0, true, true, {}},
      {"no-hit box: no own region, children visited", 0, true, false, {21}},
      {"plain box", 0, false, false, {20, 21}},
      {"no-hit words: nothing", 1, true, false, {}},
      {"plain words", 1, false, false, {20}},
  };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.hit_ids_next.clear();
    const int32_t r = add(-1, 0, 0, 100, 100, 20, c.kind);
    at(r).drawn.no_hit = c.no_hit;
    at(r).drawn.no_hit_below = c.below;
    if (c.kind == 0) add(r, 10, 10, 20, 20, 21);
    visit(r);
    EXPECT_EQ(w.hit_ids_next, c.ids) << c.name;
  }
}

TEST_F(Walk, BonesStandForTheRecordAndItsWords) {
  struct Case {
    double radius, w, h;
    int32_t kind;
    double expected;
  } cases[] = {
      {0, 100, 40, 1, 20},  // a whole bone: half the shorter side
      {30, 100, 40, 1, 30},
      {6, 100, 40, 1, 6},
  };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.instances.count = 0;
    const int32_t r = add(-1, 0, 0, c.w, c.h, 30);
    at(r).drawn.bone_colour = 0xccccccffu;
    at(r).drawn.bone_kind = c.kind;
    at(r).drawn.radius = c.radius;
    add(r, 0, 0, 10, 10, 31);
    w.paint_node(r, 1);
    ASSERT_EQ(w.instances.count, 1);
    EXPECT_EQ(w.instances.at(0)[4], c.expected) << c.radius;
    // A bone registers nothing and paints no children.
    EXPECT_TRUE(w.hit_ids_next.empty());
  }
  // A picture record in bones is one box with the record's bone radius.
  w.nodes.clear();
  w.instances.count = 0;
  const int32_t pic = add(-1, 0, 0, 20, 10, 0, 5);
  at(pic).drawn.bone_colour = 0xccccccffu;
  w.paint_node(pic, 1);
  ASSERT_EQ(w.instances.count, 1);
  EXPECT_EQ(w.instances.at(0)[4], 5);
}

// Each record paints against its own snap origin (a record outside any old view against
// (0, 0)), and what was in force before comes back for its siblings.
TEST_F(Walk, AFlowLineRecordPaintsItsLineAtItsOwnPlaceAndOpacity) {
  auto flow = std::make_shared<FlowLayout>();
  flow->width = 100;
  flow->padding = 10;
  flow->rule_colour = 0x000000ffu;
  FlowItem rule;
  rule.kind = FlowItem::Rule;
  rule.y = 5;
  flow->lines = {{}, {rule}};
  auto line = std::make_shared<FlowLineNode>();
  line->x = 999;  // the record's place wins over what the node was made with
  line->flow = flow;
  line->line = 1;
  const int32_t root = add(-1, 0, 0, 800, 600);
  const int32_t shown = add(root, 50, 60, 100, 20, 0, 6);
  at(shown).drawn.flow_line = line;
  at(shown).drawn.opacity = 0.5;
  add(root, 50, 90, 100, 20, 0, 6);  // no flow: nothing

  w.paint_node(root, 1);

  // The rule: 0.4 of the content width, centred in it, at the item's offset.
  ASSERT_EQ(w.instances.count, 1);
  const double* p = w.instances.at(0);
  EXPECT_EQ(p[5], 0);
  EXPECT_DOUBLE_EQ(p[0], 50 + 10 + 0.3 * 80);
  EXPECT_EQ(p[1], 65);
  EXPECT_DOUBLE_EQ(p[2], 32);
  EXPECT_EQ(p[3], 1);
  EXPECT_DOUBLE_EQ(p[11], 0.5);
}

TEST_F(Walk, AStreamRecordDrawsItsStreamCutToTheClipWithItsCorners) {
  auto open = std::make_shared<StreamShown>();
  open->host_stream_id = 3;
  auto closed = std::make_shared<StreamShown>();
  closed->host_stream_id = 4;
  closed->closed = true;
  const int32_t root = add(-1, 0, 0, 800, 600);
  const int32_t cut = add(root, 700, 500, 200, 200, 0, 8);
  const int32_t round = add(root, 100, 100, 40, 30, 0, 8);
  at(round).drawn.corners = std::array<double, 4>{1, 2, 3, 4};
  const int32_t shut = add(root, 200, 100, 40, 30, 0, 8);
  add(root, 300, 100, 40, 30, 0, 8);  // no stream node kept for it
  w.record_streams[cut] = open;
  w.record_streams[round] = std::make_shared<StreamShown>(*open);
  w.record_streams[shut] = closed;

  w.paint_node(root, 1);

  ASSERT_EQ(w.instances.count, 2);
  // Only the visible quarter, with the texture window of that quarter.
  const double* p = w.instances.at(0);
  EXPECT_EQ(p[5], double(InstanceKind::stream));
  EXPECT_EQ((std::array<double, 4>{p[0], p[1], p[2], p[3]}),
            (std::array<double, 4>{700, 500, 100, 100}));
  EXPECT_EQ((std::array<double, 4>{p[12], p[13], p[14], p[15]}),
            (std::array<double, 4>{0, 0, 0.5, 0.5}));
  EXPECT_EQ(p[20], stream_picture_id(3));
  EXPECT_EQ(open->drawn_rect, (std::array<double, 4>{700, 500, 100, 100}));
  // The record's own corners go with its picture.
  const double* q = w.instances.at(1);
  EXPECT_EQ((std::array<double, 4>{q[36], q[37], q[38], q[39]}),
            (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(q[0], 100);
}

// The hit-only visit draws no stream, but tells each live one how many regions lay before it
// and which old view's regions were being collected; the stream's own paint clears the latter.
TEST_F(Walk, TheHitVisitTellsAStreamItsRegionsAndCollectingOldView) {
  PaintPassLists& lists = paint_pass_lists();
  const int32_t held_mark = lists.old_view_mark;
  struct Case {
    const char* name;
    int32_t mark;
    bool closed;
    int32_t host_id;
    int32_t count, old_view;
  } cases[] = {
      {"inside a collecting old view", 7, false, 3, 2, 7},
      {"outside any", 0, false, 3, 2, 0},
      {"closed", 7, true, 3, -1, -1},
      {"no host stream yet", 7, false, 0, -1, -1},
  };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.record_streams.clear();
    w.hit_ids_next.clear();
    w.instances.count = 0;
    const int32_t root = add(-1, 0, 0, 800, 600, 40);
    add(root, 10, 10, 50, 50, 41);
    const int32_t shown = add(root, 100, 100, 40, 30, 0, 8);
    add(root, 200, 100, 40, 30, 42);
    add(root, 300, 100, 40, 30, 0, 8);  // no stream node kept for it
    auto st = std::make_shared<StreamShown>();
    st->host_stream_id = c.host_id;
    st->closed = c.closed;
    st->hit_count_at_paint = -1;
    st->collecting_old_view = -1;
    w.record_streams[shown] = st;
    lists.old_view_mark = c.mark;
    visit(root);
    EXPECT_EQ(w.instances.count, 0) << c.name;
    EXPECT_EQ(w.hit_ids_next, (std::vector<int32_t>{40, 41, 42})) << c.name;
    EXPECT_EQ(st->hit_count_at_paint, c.count) << c.name;
    EXPECT_EQ(st->collecting_old_view, c.old_view) << c.name;
  }
  // Drawn, the stream is no longer tied to the old view the visit saw.
  lists.old_view_mark = 7;
  StreamShown& st = *w.record_streams.begin()->second;
  st.closed = false;
  st.host_stream_id = 3;
  visit(0);
  ASSERT_EQ(st.collecting_old_view, 7);
  w.paint_node(0, 1);
  EXPECT_EQ(w.instances.count, 1);
  EXPECT_EQ(st.collecting_old_view, 0);
  lists.old_view_mark = held_mark;
}

TEST_F(Walk, ARecordPaintsAgainstItsOwnSnapOriginAndGivesTheOldOneBack) {
  const int32_t r = add(-1, 0, 0, 100, 40, 30);
  at(r).drawn.bone_colour = 0xccccccffu;
  at(r).drawn.bone_kind = 1;
  PaintState& ps = paint_state();
  ps.snap_ox = ps.snap_oy = 7;  // whatever the record before left
  std::vector<std::pair<double, double>> seen;
  bone_mark_hook() = [&](int32_t) { seen.emplace_back(ps.snap_ox, ps.snap_oy); };
  w.paint_node(r, 1);
  bone_mark_hook() = nullptr;
  EXPECT_EQ(seen, (std::vector<std::pair<double, double>>{{0, 0}}));
  EXPECT_EQ(ps.snap_ox, 7);
  EXPECT_EQ(ps.snap_oy, 7);
  ps.snap_ox = ps.snap_oy = 0;
}

// While a retained row paints with a watch rectangle, the walk notes where lines and records
// start and how far the row may scroll before lines it skipped come into view.
TEST_F(Walk, LinesOffTheWatchedPartAreCulledUnlessTheirGlyphsAreReady) {
  PaintState& ps = paint_state();
  ps.watch_set = true;
  ps.watch_left = 0, ps.watch_top = 100, ps.watch_right = 300, ps.watch_bottom = 400;
  text_engine().places.erase(901);
  GlyphPlace ready;
  ready.scale = 2;
  ready.shelf = 0;
  text_engine().places[902] = ready;
  // Too large for the atlas (or of no size): kept without a shelf, it draws nothing.
  GlyphPlace empty;
  empty.scale = 2;
  text_engine().places[903] = empty;
  struct Case {
    const char* name;
    int32_t key;
    double scale, top;
    bool skipped;
  } cases[] = {
      {"inside, not in the atlas", 901, 2, 150, false},
      {"below, not in the atlas", 901, 2, 500, true},
      {"below, ready at that scale", 902, 2, 500, false},
      {"below, ready at another scale", 902, 1, 500, true},
      {"below, ready within 0.001 of that scale", 902, 2.0005, 500, false},
      {"below, shelfless at that scale", 903, 2, 500, false},
      {"below, shelfless at another scale", 903, 1, 500, false},
      {"touching the top edge", 901, 2, 80, false},  // 80 + 20 meets 100
  };
  for (const Case& c : cases)
    EXPECT_EQ(cull_line_test(c.key, c.scale, 10, c.top, 60, c.top + 20), c.skipped) << c.name;
  text_engine().places.erase(902);
  text_engine().places.erase(903);
  // Skipped lines above and below narrow the band; one inside counts as cut off.
  LineCulling& l = line_culling();
  l = LineCulling{};
  l.low = 100, l.high = 400;
  widen_painted_band(40, 60);
  widen_painted_band(500, 520);
  widen_painted_band(450, 470);
  const int64_t cut = ps.cut_off;
  widen_painted_band(150, 170);
  EXPECT_DOUBLE_EQ(l.low, 100);   // max(low, 60.001)
  EXPECT_DOUBLE_EQ(l.high, 400);  // min(high, 449.999)
  EXPECT_EQ(ps.cut_off, cut + 1);
  l.low = 0, l.high = 1000;
  widen_painted_band(40, 60);
  widen_painted_band(450, 470);
  EXPECT_DOUBLE_EQ(l.low, 60.001);
  EXPECT_DOUBLE_EQ(l.high, 449.999);
  // The walk notes each record's start; a repeated line is noted once.
  const int32_t box = add(-1, 0, 150, 100, 40);
  add(box, 0, 150, 10, 10);
  w.paint_node(box, 1);
  EXPECT_EQ(l.records, (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
  note_line(3, 120, 20);
  note_line(4, 120, 20);
  EXPECT_EQ(std::vector<double>(l.lines.end() - 3, l.lines.end()),
            (std::vector<double>{3, 120, 20}));
  ps.watch_set = false;
  l = LineCulling{};
}

// Glass: the pane stands where the shadow would, which the pane puts outside itself; with glass
// off a box in the fallback colour stands there with the whole shadow beneath it.
TEST_F(Walk, AGlassRecordPaintsItsPaneAndNoShadowOfItsOwn) {
  struct Case {
    const char* name;
    bool liquid, glass_off;
    std::vector<double> kinds;
    double shadow_outside, pane_notch_depth;
  } cases[] = {
      {"frosted", false, false, {5, 2}, 1, 3},
      {"liquid keeps its own slots 21-23", true, false, {6, 2}, 1, 0.4},
      {"glass off", false, true, {2, 0}, 0, 3},
  };
  for (const Case& c : cases) {
    w.instances.count = 0;
    w.instances.glass = GlassFrame{};
    w.instances.glass.glass_off = c.glass_off;
    const int32_t r = add(-1, 10, 20, 100, 60);
    UiNode& n = at(r);
    n.drawn.radius = 8;
    n.drawn.notch = {3, 5, 1};
    n.drawn.shadow_blur = 10;
    GlassSpec g;
    g.blur = 12;
    g.liquid = c.liquid;
    g.extra = {0.4, 0, 0};
    g.fallback = 0xff0000ffu;
    n.drawn.glass = g;
    w.paint_node(r, 1);
    ASSERT_EQ(w.instances.count, int32_t(c.kinds.size())) << c.name;
    for (size_t k = 0; k < c.kinds.size(); ++k)
      EXPECT_EQ(w.instances.at(int32_t(k))[5], c.kinds[k]) << c.name << " " << k;
    const int32_t pane = c.glass_off ? 1 : 0, shadow = 1 - pane;
    EXPECT_EQ(w.instances.at(shadow)[12], c.shadow_outside) << c.name;
    EXPECT_EQ(w.instances.at(shadow)[13], 3.5) << c.name;
    EXPECT_EQ(w.instances.at(pane)[21], c.pane_notch_depth) << c.name;
    if (c.glass_off) {
      EXPECT_EQ(w.instances.at(pane)[8], 1) << "the fallback colour";
    } else {
      EXPECT_EQ(w.instances.at(pane)[20], -1) << c.name << ": the frame's first capture";
    }
  }
}

// A record that opens a capture breaks the glass run before and after its children, so equal
// panes side by side that would share one capture take one each.
TEST_F(Walk, ARecordOpeningACaptureGivesThePanesInsideACaptureOfTheirOwn) {
  for (const bool opens : {false, true}) {
    w.instances.count = 0;
    w.instances.glass = GlassFrame{};
    GlassSpec g;
    g.blur = 12;
    const int32_t root = add(-1, 0, 0, 800, 200);
    const int32_t a = add(root, 0, 0, 50, 50);
    const int32_t holder = add(root, 100, 0, 200, 50);
    const int32_t inside = add(holder, 100, 0, 50, 50);
    const int32_t after = add(root, 400, 0, 50, 50);
    for (int32_t pane : {a, inside, after}) at(pane).drawn.glass = g;
    at(holder).drawn.opens_glass_capture = opens;
    w.paint_node(root, 1);
    ASSERT_EQ(w.instances.count, 3);
    const std::vector<double> expected =
        opens ? std::vector<double>{-1, -2, -3} : std::vector<double>{-1, -1, -1};
    for (int32_t k = 0; k < 3; ++k)
      EXPECT_EQ(w.instances.at(k)[20], expected[size_t(k)]) << "opens " << opens << " pane " << k;
  }
  // With glass off the run is left as it stands.
  w.instances.glass = GlassFrame{};
  w.instances.glass.glass_off = true;
  w.instances.glass.run_start = 4;
  w.instances.glass.run_length = 2;
  const int32_t holder = add(-1, 0, 0, 100, 100);
  at(holder).drawn.opens_glass_capture = true;
  add(holder, 0, 0, 10, 10);
  w.paint_node(holder, 1);
  EXPECT_EQ(w.instances.glass.run_start, 4);
  EXPECT_EQ(w.instances.glass.run_length, 2);
}

// The record's own paint closure runs after its box and before its children, with its opacity.
TEST_F(Walk, APaintClosureRunsBeforeTheChildrenWithTheRecordsOpacity) {
  const int32_t r = add(-1, 0, 0, 200, 100);
  at(r).drawn.ground = 0x000000ffu;
  at(r).drawn.opacity = 0.5;
  const int32_t child = add(r, 10, 10, 20, 20);
  at(child).drawn.ground = 0x0000ffffu;
  int32_t seen_index = -1;
  double seen_opacity = 0;
  int32_t count_then = -1;
  at(r).drawn.paint_closure = [&](int32_t index, double opacity) {
    seen_index = index;
    seen_opacity = opacity;
    count_then = w.instances.count;
    push_box(w.instances, 50, 50, 5, 5, 0, 0x00ff00ffu, 0, 0, opacity);
  };
  w.paint_node(r, 0.8);
  EXPECT_EQ(seen_index, r);
  EXPECT_DOUBLE_EQ(seen_opacity, 0.4);
  EXPECT_EQ(count_then, 1) << "after the record's ground";
  ASSERT_EQ(w.instances.count, 3);
  EXPECT_EQ(w.instances.at(1)[9], 1) << "the closure's box";
  EXPECT_EQ(w.instances.at(2)[10], 1) << "then the child";
}

// The edge drawn over the children is laid over the ground the box was painted with and takes
// its notch, so with the alternative painter's ground and notch it matches its box.
TEST_F(Walk, TheEdgeOverTheChildrenTakesTheAlternativePaintersGroundAndNotch) {
  const int32_t box = add(-1, 10, 10, 200, 100);
  at(box).drawn.ground = 0x0000ffffu;
  at(box).drawn.radius = 6;
  at(box).drawn.edge_width = 2;
  at(box).drawn.edge_colour = 0xff000080u;
  at(add(box, 20, 20, 10, 10)).drawn.ground = 0xffffffffu;
  auto layer = std::make_shared<LayerRecord>();
  layer->ground = [] { return ColourWord{0x00ff00ffu}; };
  layer->notch = [] { return std::array<double, 3>{7, 8, 9}; };
  record_paint_side() = RecordPaintSide{};
  record_paint_side().set_layer(box, layer);
  layer_paint_state().layers_on = true;
  w.paint_node(box, 1);
  layer_paint_state().layers_on = false;
  record_paint_side() = RecordPaintSide{};
  ASSERT_EQ(w.instances.count, 3) << "box, child, edge";
  const double* edge = w.instances.at(2);
  EXPECT_EQ(edge[6], 2);
  EXPECT_NEAR(edge[12], 0.5, 0.01) << "half red over green";
  EXPECT_NEAR(edge[13], 0.5, 0.01) << "over the closure's green, not the record's blue";
  EXPECT_EQ(edge[14], 0);
  EXPECT_EQ(edge[21], 7) << "the closure's notch";
}

// The alternative painter's per-record closures: its instance hook and ink hold for the record
// and its subtree, its ground and notch stand for the record's own; a sibling sees none of it.
TEST_F(Walk, TheAlternativePaintersClosuresHoldForTheRecordAndNotItsSibling) {
  const int32_t root = add(-1, 0, 0, 800, 600);
  std::vector<int32_t> records;
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t r = add(root, 10, 100 + 100 * k, 200, 50);
    at(r).drawn.ground = 0x0000ffffu;
    at(r).drawn.radius = 6;
    at(r).drawn.lines = {LineEntry{{{0, 0}, {10, 0}}, 2, 0x000000ffu, 1}};
    records.push_back(r);
  }
  const int32_t inner = add(records[0], 20, 110, 10, 10);
  at(inner).drawn.ground = 0xffffffffu;
  std::vector<LookQuery> asked;
  auto layer = std::make_shared<LayerRecord>();
  layer->instance_hook = [&](const LookQuery& q) {
    asked.push_back(q);
    LookAnswer a;
    a.alpha = 0.5;
    a.dy = 5;
    return a;
  };
  layer->ink_by = [] { return ColourWord{0xff0000ffu}; };
  layer->ground = [] { return ColourWord{0x00ff00ffu}; };
  layer->notch = [] { return std::array<double, 3>{7, 8, 9}; };
  record_paint_side() = RecordPaintSide{};
  record_paint_side().set_layer(records[0], layer);
  layer_paint_state().layers_on = true;
  push_clip(0, 50, 800, 500);
  w.paint_node(root, 1);
  pop_clip();
  layer_paint_state().layers_on = false;
  record_paint_side() = RecordPaintSide{};

  // Box, line and the inner box of the first record; box and line of the second.
  ASSERT_EQ(w.instances.count, 5);
  const double* box = w.instances.at(0);
  EXPECT_EQ(box[1], 105) << "moved by the hook";
  EXPECT_EQ(box[11], 0.5);
  EXPECT_EQ(box[9], 1) << "the ground closure's colour";
  EXPECT_EQ(box[21], 7) << "the notch closure's notch";
  EXPECT_EQ(w.instances.at(1)[5], 10);
  EXPECT_EQ(w.instances.at(1)[8], 1) << "the line in the ink";
  EXPECT_EQ(w.instances.at(2)[11], 0.5) << "the subtree is under the hook too";
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].index, 0);
  EXPECT_EQ(asked[0].band_top, 50);
  EXPECT_EQ(asked[0].band_bottom, 500);
  const double* sibling_box = w.instances.at(3);
  EXPECT_EQ(sibling_box[1], 200);
  EXPECT_EQ(sibling_box[11], 1);
  EXPECT_EQ(sibling_box[10], 1) << "its own ground";
  EXPECT_EQ(sibling_box[21], 0);
  EXPECT_EQ(w.instances.at(4)[8], 0) << "its line in its own colour";
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_FALSE(paint_state().instance_hook);
  EXPECT_FALSE(paint_state().ink_override);
}

TEST_F(Walk, AScrollBoxPaintsItsChildrenMovedByItsOffsetUnderItsClipAndLeavesThemLaid) {
  const int32_t box = add(-1, 0, 100, 300, 200, 0, 2);
  at(box).clips = true;
  at(box).drawn.scroll_offset = {10, 20};
  const int32_t row = add(box, 0, 100, 300, 40);
  at(row).drawn.ground = 0xffffffffu;
  const int32_t inner = add(row, 20, 110, 50, 20, 5);
  at(inner).drawn.ground = 0x000000ffu;

  w.paint_node(box, 1);

  ASSERT_EQ(w.instances.count, 2);
  const double* r = w.instances.at(0);
  const double* n = w.instances.at(1);
  EXPECT_EQ(r[0], -10);
  EXPECT_EQ(r[1], 80);
  EXPECT_EQ(n[0], 10);
  EXPECT_EQ(n[1], 90);
  for (const double* p : {r, n})
    EXPECT_EQ((std::vector<double>{p[16], p[17], p[18], p[19]}),
              (std::vector<double>{0, 100, 300, 300}));
  // The hit region is where the record was drawn, cut by the box.
  EXPECT_EQ(w.hit_ids_next, std::vector<int32_t>{5});
  EXPECT_EQ(w.hit_rects_next, (std::vector<double>{10, 100, 60, 110}));
  // The records keep their laid places.
  EXPECT_EQ(at(row).y, 100);
  EXPECT_EQ(at(inner).x, 20);
  EXPECT_EQ(at(inner).y, 110);
  // The hit-only visit records the region where the paint drew it.
  w.hit_ids_next.clear();
  w.hit_rects_next.clear();
  w.instances.count = 0;
  visit(box);
  EXPECT_EQ(w.instances.count, 0);
  EXPECT_EQ(w.hit_ids_next, std::vector<int32_t>{5});
  EXPECT_EQ(w.hit_rects_next, (std::vector<double>{10, 100, 60, 110}));
  EXPECT_EQ(at(inner).y, 110);
}

TEST_F(Walk, EdgeFadesReachOnlyWhatTheContentPushedTowardEdgesItCanStillScrollTo) {
  struct Case {
    const char* name;
    bool fades;
    double offset, top, bottom;
  } cases[] = {
      {"at the start", true, 0, 0, 24},
      {"a little down", true, 10, 10, 24},
      {"at the end", true, 200, 24, 0},
      {"no fades asked", false, 10, 0, 0},
  };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.instances.count = 0;
    // A 100 px box over 300 px of content, with a ground before and an edge after it.
    const int32_t box = add(-1, 0, 0, 200, 100, 0, 2);
    at(box).clips = true;
    at(box).drawn.ground = 0xeeeeeeffu;
    at(box).drawn.edge_width = 1;
    at(box).drawn.edge_colour = 0x000000ffu;
    at(box).drawn.edge_fades = c.fades;
    at(box).drawn.scroll_offset = {0, c.offset};
    at(add(box, 0, 0, 200, 300)).drawn.ground = 0xffffffffu;
    w.paint_node(box, 1);
    ASSERT_EQ(w.instances.count, 3) << c.name;
    const double* content = w.instances.at(1);
    EXPECT_EQ(content[53], c.top) << c.name;
    EXPECT_EQ(content[55], c.bottom) << c.name;
    if (c.top > 0) {
      EXPECT_EQ(content[52], 0) << c.name;
    }
    if (c.bottom > 0) {
      EXPECT_EQ(content[54], 100) << c.name;
    }
    for (int32_t k : {0, 2})
      for (int32_t slot = 52; slot < 60; ++slot)
        EXPECT_EQ(w.instances.at(k)[slot], 0) << c.name << " instance " << k << " slot " << slot;
  }
}

TEST_F(Walk, AListsOverscrollStretchesWhatItsRowsPaintedAndNothingElse) {
  ListState list;
  list.reset_rows(10, 50);
  const int32_t box = add(-1, 0, 0, 200, 100, 31, 2);
  at(box).clips = true;
  at(box).drawn.ground = 0xeeeeeeffu;
  at(add(box, 0, 0, 200, 50)).drawn.ground = 0xffffffffu;
  list_record_made(w, list, box);
  list.feel.kind = 2;
  list.overscroll_side = 1;  // pulled past the start
  list.overscroll = 0.2;
  w.paint_node(box, 1);
  forget_filed_lists(&w);
  ASSERT_GE(w.instances.count, 2);
  const double* ground = w.instances.at(0);
  EXPECT_EQ((std::vector<double>{ground[0], ground[1], ground[2], ground[3]}),
            (std::vector<double>{0, 0, 200, 100}));
  const double* row = w.instances.at(1);
  EXPECT_GT(row[1] + row[3], 50);  // stretched down from the top it is pulled at
}

TEST_F(Walk, AScrollBoxInTheCaptureListCapturesItsClipUnlessHiddenRecordsPaint) {
  struct Case {
    const char* name;
    int32_t kind;
    bool listed, hidden;
    bool captured;
  } cases[] = {
      {"listed scroll box", 2, true, false, true},
      {"scroll box not listed", 2, false, false, false},
      {"listed while hidden records paint", 2, true, true, false},
      {"listed plain box", 0, true, false, false},
  };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.captured_clips.clear();
    w.clip_capture_ids.clear();
    if (c.listed) w.clip_capture_ids.insert(21);
    paints_hidden_records() = c.hidden;
    const int32_t box = add(-1, 40, 50, 300, 200, 21, c.kind);
    at(box).clips = true;
    w.paint_node(box, 1);
    paints_hidden_records() = false;
    const std::vector<std::array<double, 4>> expected =
        c.captured ? std::vector<std::array<double, 4>>{{40, 50, 340, 250}}
                   : std::vector<std::array<double, 4>>{};
    EXPECT_EQ(w.captured_clips, expected) << c.name;
  }
}

TEST_F(Walk, ChildrenTheLayeredPainterDefersPaintAfterTheOthersInOrder) {
  const int32_t root = add(-1, 0, 0, 400, 100);
  std::vector<int32_t> kids;
  for (int32_t k = 0; k < 5; ++k) {
    kids.push_back(add(root, k * 50.0, 0, 40, 40));
    at(kids.back()).drawn.ground = 0xffffffffu;
  }
  layer_paint_state().layers_on = true;
  auto deferred = std::make_shared<LayerRecord>();
  deferred->kind = 1;
  for (int32_t k : {1, 3, 4}) record_paint_side().set_layer(kids[size_t(k)], deferred);
  // The last deferred child is skipped: the second walk passes over it too.
  w.paint_children(root, 1, [&](int32_t c) { return c == kids[4]; });
  layer_paint_state().layers_on = false;
  record_paint_side() = RecordPaintSide{};
  std::vector<double> xs;
  for (int32_t k = 0; k < w.instances.count; ++k) xs.push_back(w.instances.at(k)[0]);
  EXPECT_EQ(xs, (std::vector<double>{0, 100, 50, 150}));
}

TEST_F(Walk, QueuedEntriesPaintAfterTheRecordTheyFollowOrBeforeALayer) {
  struct Case {
    const char* name;
    int32_t queue;             // 2 deferred layers, 3 stacking layers, 4 and 5 queued records
    int32_t key;               // 0: the first child, -1: none
    bool flush, starts_layer;  // on the second child
    bool painted;
  } cases[] = {
      {"deferred layer keyed by the first", 2, 0, false, false, true},
      {"pending layer keyed by the first", 3, 0, false, false, true},
      {"queued record keyed by the first", 4, 0, false, false, true},
      {"second queue's record keyed by the first", 5, 0, false, false, true},
      {"unkeyed stays queued", 4, -1, false, false, false},
      {"deferred layers before a flushing record", 2, -1, true, false, true},
      {"deferred layers before a layer", 2, -1, false, true, true},
  };
  record_painter() = [](WindowTree& win, int32_t i, double a) { win.paint_node(i, a); };
  for (const Case& c : cases) {
    w.nodes.clear();
    w.instances.count = 0;
    const int32_t root = add(-1, 0, 0, 400, 100);
    const int32_t first = add(root, 0, 0, 40, 40);
    const int32_t second = add(root, 100, 0, 40, 40);
    const int32_t queued = add(-1, 200, 0, 40, 40);
    for (int32_t i : {first, second, queued}) at(i).drawn.ground = 0xffffffffu;
    at(second).drawn.flush_deferred = c.flush;
    at(second).drawn.starts_layer = c.starts_layer;
    LayerPaintState& s = layer_paint_state();
    std::vector<QueuedRecord>& q = c.queue == 2   ? s.queue2
                                   : c.queue == 3 ? s.queue3
                                   : c.queue == 4 ? s.queue4
                                                  : s.queue5;
    q.push_back(QueuedRecord{queued, 1, 1, 1, {}, c.key == 0 ? first : -1});
    w.paint_node(root, 1);
    std::vector<double> xs;
    for (int32_t k = 0; k < w.instances.count; ++k) xs.push_back(w.instances.at(k)[0]);
    const std::vector<double> order =
        c.painted ? std::vector<double>{0, 200, 100} : std::vector<double>{0, 100};
    EXPECT_EQ(xs, order) << c.name;
    EXPECT_EQ(q.empty(), c.painted) << c.name;
    q.clear();
  }
  record_painter() = nullptr;
}

// Rich words measured by the test host: Latin letters half an em wide.
struct LinkedWords : Walk {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  LinkedWords() {
    host->slots.glyph_atlas_size.value = 2048;
    reset_text_engine();
    shaped_runs_cache().clear();
  }
};

TEST_F(LinkedWords, RunsOfOneLinkShareAnIdAndAnotherLinkHasItsOwn) {
  auto run = [](const char16_t* text, const char16_t* link) {
    WordsRun r;
    r.text = text;
    r.link_target = link;
    return r;
  };
  TextBlock block;
  block.size = 20;
  block.runs = {run(u"ab", u"x"), run(u"cd", u"x"), run(u"ef", u"y"), run(u"gh", u"")};
  const int32_t r = add(-1, 10, 20, 400, 40, 50, 7);
  at(r).drawn.rich = std::make_shared<RichWords>();
  at(r).drawn.rich->words_block = block;
  visit(r);
  const int32_t first = hash_combine(50, 1), third = hash_combine(50, 3);
  // The record's own region comes first, then one per linked run.
  ASSERT_EQ(w.hit_ids_next, (std::vector<int32_t>{50, first, first, third}));
  EXPECT_NE(first, third);
  // Each region lies over its run: two letters of 10 px after the record's origin.
  EXPECT_EQ(w.hit_rects_next[4], 10);
  EXPECT_EQ(w.hit_rects_next[6], 30);
  EXPECT_EQ(w.hit_rects_next[8], 30);
  EXPECT_EQ(w.hit_rects_next[12], 50);
  // The paint draws the letters and registers the same regions.
  const std::vector<int32_t> ids = w.hit_ids_next;
  w.hit_ids_next.clear();
  w.paint_node(r, 1);
  EXPECT_EQ(w.hit_ids_next, ids);
  int32_t glyphs = 0;
  for (int32_t k = 0; k < w.instances.count; ++k) glyphs += w.instances.at(k)[5] == 1;
  EXPECT_EQ(glyphs, 8);
  // In bones the line is one bar over its letters, and no link is a target.
  w.instances.count = 0;
  w.hit_ids_next.clear();
  at(r).drawn.bone_colour = 0xccccccffu;
  w.paint_node(r, 1);
  ASSERT_EQ(w.instances.count, 1);
  EXPECT_EQ(w.instances.at(0)[0], 10);
  EXPECT_EQ(w.instances.at(0)[2], 80);
  EXPECT_EQ(w.instances.at(0)[3], 16);  // round(20 x 0.8)
  EXPECT_TRUE(w.hit_ids_next.empty());
}

// A text record's painted lines reach the runs list while runs are kept, at the record's inner
// origin and only where the clip lets them show.
TEST_F(LinkedWords, PaintedTextRecordsFeedTheRunsWhileTheyAreKept) {
  channel_stores() = ChannelStores{};
  const int32_t r = add(-1, 10, 20, 400, 100, 0, 1);
  at(r).padding = {4, 6, 0, 0};
  at(r).placed_text = layout_text_lines(u"ab\ncd", 20, 400, 1e9, false, 0, 0, 0, 0, 0);
  const double H = at(r).placed_text->line_height;
  w.paint_node(r, 1);
  EXPECT_TRUE(channel_stores().runs.empty()) << "runs are not being kept";
  channel_stores().runs_on = true;
  w.paint_node(r, 1);
  ASSERT_EQ(channel_stores().runs.size(), 2u);
  EXPECT_EQ(channel_stores().runs[0].text, "ab");
  EXPECT_EQ(channel_stores().runs[0].top, 26);
  EXPECT_EQ(channel_stores().runs[0].x0, 14);
  EXPECT_EQ(channel_stores().runs[1].text, "cd");
  EXPECT_EQ(channel_stores().runs[1].top, 26 + H);
  // A clip ending inside the first line keeps the second line's run out.
  channel_stores().runs.clear();
  push_clip(0, 0, 800, 26 + H / 2);
  w.paint_node(r, 1);
  pop_clip();
  ASSERT_EQ(channel_stores().runs.size(), 1u);
  EXPECT_EQ(channel_stores().runs[0].text, "ab");
  // Rich words give one run per line too, across their runs, without the leading space (5 px)
  // and the trailing one: four letters of 10 px.
  channel_stores().runs.clear();
  TextBlock block;
  block.size = 20;
  WordsRun one, two;
  one.text = u" ab";
  two.text = u"cd ";
  block.runs = {one, two};
  const int32_t rich = add(-1, 10, 20, 400, 40, 0, 7);
  at(rich).drawn.rich = std::make_shared<RichWords>();
  at(rich).drawn.rich->words_block = block;
  w.paint_node(rich, 1);
  ASSERT_EQ(channel_stores().runs.size(), 1u);
  EXPECT_EQ(channel_stores().runs[0].text, "abcd");
  EXPECT_EQ(channel_stores().runs[0].x0, 15);
  EXPECT_EQ(channel_stores().runs[0].x1, 55);
  EXPECT_EQ(channel_stores().runs[0].top, 20);
  channel_stores() = ChannelStores{};
}

// Words inside a liquid pane that inks its words take kind 7 with the pane's centre and half its
// shorter side; words after the pane, and words under other panes, are plain glyphs.
TEST_F(LinkedWords, WordsInsideAnInkingLiquidPaneSampleTheBackdrop) {
  struct Case {
    const char* name;
    bool liquid, inks_words;
    double kind;
  } cases[] = {
      {"liquid, inking", true, true, 7},
      {"liquid, not inking", true, false, 1},
      {"frosted with the flag", false, true, 1},
  };
  for (const Case& c : cases) {
    w.instances.count = 0;
    w.instances.glass = GlassFrame{};
    const int32_t root = add(-1, 0, 0, 800, 600);
    const int32_t pane = add(root, 100, 50, 200, 80);
    GlassSpec g;
    g.blur = 4;
    g.liquid = c.liquid;
    g.inks_words = c.inks_words;
    at(pane).drawn.glass = g;
    const int32_t words = add(pane, 110, 60, 100, 30, 0, 1);
    at(words).placed_text = layout_text_lines(u"ab", 20, 400, 1e9, false, 0, 0, 0, 0, 0);
    const int32_t after = add(root, 110, 200, 100, 30, 0, 1);
    at(after).placed_text = at(words).placed_text;
    w.paint_node(root, 1);
    ASSERT_EQ(w.instances.count, 5) << c.name << ": the pane and two glyphs each";
    for (int32_t k = 1; k <= 2; ++k) {
      const double* p = w.instances.at(k);
      EXPECT_EQ(p[5], c.kind) << c.name;
      if (c.kind == 7) {
        EXPECT_EQ(p[21], 200) << c.name;
        EXPECT_EQ(p[22], 90) << c.name;
        EXPECT_EQ(p[23], 40) << c.name;
      }
    }
    for (int32_t k = 3; k <= 4; ++k) EXPECT_EQ(w.instances.at(k)[5], 1) << c.name << ": after";
    EXPECT_EQ(w.instances.glass.size, 0) << c.name;
  }
}

// A list's rows through the made rows, painted by the walk after each frame's build: a row
// put back unchanged is shown from what its last paint recorded, a row filled again is
// painted and recorded again.
TEST(ScrollRows, AMadeRowIsShownFromItsRecordingUntilItsFillRunsAgain) {
  auto w = WindowTree::make();
  std::shared_ptr<WindowTree> saved = current_window_tree;
  current_window_tree = w;
  record_by_key.clear();
  reset_made();
  made_state().drop_all = true;
  ListState list;
  list.reset_rows(100, 20);
  int32_t item_of_row_1 = 1;
  list.make_row = [&](WindowTree& win, int32_t row) {
    const int32_t i = win.push_node(0);
    win.node(i).height_rule = BoxSize::fixed(20);
    win.node(i).row_index = row;  // as the list's own row maker stamps it
    win.node(i).drawn.ground = 0xff000000u | uint32_t(row + 1);
    return i;
  };
  list.row_item = [&](int32_t row) { return MadeItem::of(row == 1 ? item_of_row_1 : 0); };
  // One frame: the build, then the list's paint; answers how many instances came from
  // recordings, and checks every row's ground is drawn where the row lies.
  auto frame = [&] {
    ++w->frame_count;
    w->frame_running = w->building = true;
    int32_t at = -1;
    begin_build(*w, 800, 600, [&] {
      at = w->push_node(2);
      w->node(at).key_id = 3;
      with_scope(at, [&] { list_layout_rows(*w, list, at, 0, 0, 100, 60); });
    });
    w->frame_running = w->building = false;
    w->node(at).laid_width = 100;
    w->node(at).laid_height = 60;
    w->instances.count = 0;
    const int64_t kept = rides().kept_instances;
    push_clip(0, 0, 800, 600);
    w->paint_node(at, 1);
    pop_clip();
    for (size_t k = 0; k < list.laid_rows.size(); ++k) {
      bool drawn = false;
      for (int32_t j = 0; j < w->instances.count; ++j)
        drawn = drawn || w->instances.at(j)[1] == w->node(list.laid_nodes[k]).y;
      EXPECT_TRUE(drawn) << "row " << list.laid_rows[k];
    }
    evict_unused_made(*w);
    made_state().drop_all = false;
    made_state().dirty = false;
    return rides().kept_instances - kept;
  };
  EXPECT_EQ(frame(), 0);
  const int64_t rows = int64_t(list.laid_rows.size());
  ASSERT_GE(rows, 3);
  EXPECT_EQ(frame(), rows);
  item_of_row_1 = 2;
  EXPECT_EQ(frame(), rows - 1);
  EXPECT_EQ(frame(), rows);
  row_states().clear();
  reset_made();
  record_by_key.clear();
  current_window_tree = saved;
}

// A real frame: the window's paint pass paints the window tree's records through the walk,
// so a list's bar is drawn and its entry and thumb reach the next frame's input.
struct RealFrame : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  ListState rows;
  void SetUp() override {
    reset_ui_state();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    window_host_hooks() = WindowHostHooks{};
    install_paint_pass();
    install_record_walk();
    window_host_hooks().layout_record = [](WindowTree& win, int32_t root, double width,
                                           double height) {
      lay_out_at(win, root, 0, 0, width, height);
    };
    pointer_is_mouse_override = true;
  }
  void TearDown() override {
    pointer_is_mouse_override.reset();
    record_painter() = nullptr;
    window_tree_build_hook = place_old_views;
    reset_ui_state();
  }
};

TEST_F(RealFrame, AWindowTreeListsBarIsDrawnAndRegistered) {
  rows.reset_rows(300, 20);
  rows.scroll_bar.hovered = true;  // the pointer in the bar's zone holds the bar up
  make_view_tree([](View) {});
  current_view_tree->root_view().child([this](View v) {
    set_width(v, std::optional<double>(200));
    set_height(v, std::optional<double>(300));
    OldViewOptions o;
    o.label = "list";
    o.builder = [this] {
      WindowTree& win = window_tree();
      const int32_t list = win.push_node(2);
      UiNode& n = win.node(list);
      n.key_id = 7;
      n.width = 200;
      n.height = 300;
      list_record_made(win, rows, list);
    };
    make_old_view(std::move(o), v);
  });
  window_frame(800, 600, 1, 1000);
  WindowTree& w = window_tree();
  ASSERT_EQ(w.scroll_boxes.size(), 1u);
  const ScrollEntry& e = w.scroll_boxes[0];
  EXPECT_EQ(e.box_id, 7);
  EXPECT_EQ(e.thumb_x, 195);
  // The thumb is drawn where its entry says, and its hit region is the frame's.
  bool drawn = false;
  for (int32_t k = 0; k < w.instances.count; ++k) {
    const double* p = w.instances.at(k);
    drawn = drawn || (p[5] == 0 && p[0] == e.thumb_x && p[1] == e.thumb_y && p[2] == 3 &&
                      p[3] == e.thumb_h && p[11] > 0);
  }
  EXPECT_TRUE(drawn);
  EXPECT_NE(std::find(w.hit_ids.begin(), w.hit_ids.end(), thumb_hit_key(7)), w.hit_ids.end());
}

// Every frame numbers its glass captures from the start, and paints glass as the host says now.
TEST_F(RealFrame, EachFrameNumbersItsGlassAfreshAndTakesGlassOffFromTheHost) {
  make_view_tree([](View) {});
  current_view_tree->root_view().child([](View v) {
    set_width(v, std::optional<double>(200));
    set_height(v, std::optional<double>(100));
    OldViewOptions o;
    o.label = "pane";
    o.builder = [] {
      WindowTree& win = window_tree();
      const int32_t pane = win.push_node(0);
      UiNode& n = win.node(pane);
      n.width = 200;
      n.height = 100;
      GlassSpec g;
      g.blur = 10;
      g.fallback = 0x00ff00ffu;
      n.drawn.glass = g;
    };
    make_old_view(std::move(o), v);
  });
  auto panes = [] {
    std::vector<const double*> out;
    WindowTree& w = window_tree();
    for (int32_t k = 0; k < w.instances.count; ++k)
      if (w.instances.at(k)[5] == 5) out.push_back(w.instances.at(k));
    return out;
  };
  for (int32_t frame = 0; frame < 2; ++frame) {
    window_frame(800, 600, 1, 1000 + 16 * frame);
    const std::vector<const double*> seen = panes();
    ASSERT_EQ(seen.size(), 1u) << "frame " << frame;
    EXPECT_EQ(seen[0][20], -1) << "frame " << frame;
    EXPECT_EQ(window_tree().instances.glass.captures, 1) << "frame " << frame;
  }
  window_host_hooks().window_flag = [] { return true; };
  window_frame(800, 600, 1, 1100);
  EXPECT_TRUE(panes().empty());
  EXPECT_TRUE(window_tree().instances.glass.glass_off);
}

}  // namespace
}  // namespace ulra
