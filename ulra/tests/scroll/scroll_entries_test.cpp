// Scroll bars of the window tree: entries made from lists and sideways boxes, the space
// overlays take from a track, the thumb's paint and hit rectangle, hover over a bar's zone and
// the drag of its thumb.
#include "scroll/scroll_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "paint/clip_stack.h"
#include "runtime/system.h"
#include "scroll/bar_hover.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/sideways.h"
#include "scroll/view_bars.h"
#include "style/current_theme.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_input/hit_regions.h"

namespace ulra {
namespace {

// The window under test is the current one, the pointer a mouse, and an unbounded clip is
// pushed; all three are put back afterwards.
struct BarWindow : ::testing::Test {
  std::shared_ptr<WindowTree> saved = current_window_tree;
  std::shared_ptr<WindowTree> win = WindowTree::make();
  WindowTree& w = *win;
  std::vector<std::unique_ptr<ListState>> lists;

  BarWindow() {
    current_window_tree = win;
    pointer_is_mouse_override = true;
    push_clip_none();
    w.frame_count = 1;
    w.frame_ms = 1000;
    w.height = 600;
  }
  ~BarWindow() override {
    pop_clip();
    pointer_is_mouse_override.reset();
    hand().hover_keys.set_keys({});
    current_window_tree = saved;
  }

  int32_t add(int32_t parent, double x, double y, double wd, double ht, int32_t id = 0) {
    auto n = std::make_unique<UiNode>();
    n->parent = parent;
    n->x = x, n->y = y, n->laid_width = wd, n->laid_height = ht;
    n->key_id = id;
    const int32_t i = int32_t(w.nodes.size());
    w.nodes.push_back(std::move(n));
    w.node_count = i + 1;
    return i;
  }
  // A list record of `rows` rows of 20 px, filed for this frame.
  ListState& list(int32_t record, int32_t rows) {
    w.node(record).kind = 2;
    lists.push_back(std::make_unique<ListState>());
    ListState& l = *lists.back();
    l.reset_rows(rows, 20);
    list_record_made(w, l, record);
    return l;
  }
  SidewaysBox& box(int32_t record, int32_t id, int32_t axis, double max_offset) {
    w.node(record).sideways_id = id;
    std::shared_ptr<SidewaysBox>& b = w.sideways_boxes[id];
    b = std::make_shared<SidewaysBox>();
    b->axis = axis;
    b->max_offset = max_offset;
    return *b;
  }
};

using ScrollEntries = BarWindow;

TEST_F(ScrollEntries, ThumbLengthAndPositionFollowContentOffsetAndCorners) {
  struct Case {
    const char* name;
    double height, content, offset;
    double corner;  // top-right and bottom-right radius of the clip
    bool made;
    double thumb_y, thumb_h, ratio;
  } cases[] = {
      {"1 px more than the box", 300, 301, 0, 0, false, 0, 0, 0},
      {"1.5 px more", 300, 301.5, 0, 0, true, 0, 0, 0},
      // Twenty viewports: the 28 px minimum less the two end gaps, over a travel of 272.
      {"twenty viewports, top", 300, 6000, 0, 0, true, 2, 24, 5700.0 / 272},
      {"twenty viewports, end", 300, 6000, 5700, 0, true, 274, 24, 5700.0 / 272},
      {"two viewports, half way", 300, 600, 150, 0, true, 77, 146, 2},
      {"corners keep the track clear", 100, 1000, 0, 10, true, 12, 24, 900.0 / 52},
      {"corners leave under 56 px: whole track", 70, 700, 0, 10, true, 2, 24, 630.0 / 42},
  };
  for (const Case& c : cases) {
    push_clip_box(0, 0, 200, c.height, 0, c.corner, c.corner, 0);
    std::optional<ScrollEntry> e =
        vertical_scroll_entry(9, 0, 0, 200, c.height, c.content, c.offset, nullptr);
    pop_clip();
    ASSERT_EQ(e.has_value(), c.made) << c.name;
    if (!e) continue;
    EXPECT_EQ(e->box_id, 9);
    EXPECT_EQ(e->key, thumb_hit_key(9));
    EXPECT_EQ(e->across, 0);
    EXPECT_DOUBLE_EQ(e->thumb_x, 195) << c.name;
    EXPECT_DOUBLE_EQ(e->thumb_w, 3);
    if (c.thumb_h == 0) continue;  // only that it exists is the point
    EXPECT_DOUBLE_EQ(e->thumb_y, c.thumb_y) << c.name;
    EXPECT_DOUBLE_EQ(e->thumb_h, c.thumb_h) << c.name;
    EXPECT_DOUBLE_EQ(e->ratio, c.ratio) << c.name;
  }
  // A box the clip leaves under 1 px of has no bar.
  push_clip(0, 0, 200, 0.5);
  EXPECT_FALSE(vertical_scroll_entry(9, 0, 0, 200, 300, 6000, 0, nullptr));
  pop_clip();
}

TEST_F(ScrollEntries, ListsAndSidewaysBoxesMakeTheirOwnBars) {
  const int32_t root = add(-1, 0, 0, 800, 600);
  const int32_t l = add(root, 0, 0, 200, 300, 7);
  ListState& rows = list(l, 300);  // 6000 px of rows
  rows.anchor_row = 142;
  rows.anchor_offset = 10;  // 2850 px down, half way
  std::optional<ScrollEntry> e = make_scroll_entry(w, l);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->box_id, 7);
  EXPECT_DOUBLE_EQ(e->thumb_y, 2 + 136);
  EXPECT_DOUBLE_EQ(e->thumb_h, 24);
  // A list without rows has none.
  rows.reset_rows(0, 20);
  EXPECT_FALSE(make_scroll_entry(w, l));

  // A box scrolling down: content is its reach plus its height.
  const int32_t down = add(root, 300, 0, 200, 300);
  box(down, 21, 1, 300).offset = 300;
  e = make_scroll_entry(w, down);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->box_id, 21);
  EXPECT_DOUBLE_EQ(e->thumb_y, 2 + 150);
  EXPECT_DOUBLE_EQ(e->thumb_h, 146);

  // A box scrolling across: a bar along the bottom, kept off the clip's bottom corners.
  const int32_t across = add(root, 0, 400, 300, 100);
  box(across, 22, 0, 300);
  push_clip_box(0, 400, 300, 100, 0, 0, 20, 10);
  e = make_scroll_entry(w, across);
  pop_clip();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->across, 1);
  EXPECT_DOUBLE_EQ(e->thumb_y, 495);
  EXPECT_DOUBLE_EQ(e->thumb_h, 3);
  EXPECT_DOUBLE_EQ(e->thumb_x, 10 + 2);
  EXPECT_DOUBLE_EQ(e->thumb_w, 270 * 300 / 600.0 - 4);
  EXPECT_EQ(e->cover_top, 0);

  // A box that moves by 1 px at most has no bar.
  w.sideways_boxes[22]->max_offset = 1;
  EXPECT_FALSE(make_scroll_entry(w, across));
}

TEST_F(ScrollEntries, OverlaysAndTheUnsafeAreaShortenTheTrack) {
  const int32_t root = add(-1, 0, 0, 400, 600);
  const int32_t l = add(root, 0, 0, 400, 600, 7);
  list(l, 300);
  const int32_t header = add(root, 0, 0, 400, 50);
  const int32_t footer = add(root, 0, 560, 400, 40);
  const int32_t own = add(l, 0, 100, 400, 40);       // inside the list: never counts
  const int32_t aside = add(root, 500, 0, 90, 600);  // beside it
  for (int32_t o : {header, footer, own, aside}) w.node(o).overlay = true;
  collect_overlays(w);
  EXPECT_EQ(w.overlays, (std::vector<int32_t>{header, footer, own, aside}));

  auto [top, bottom] = overlay_insets(w, l);
  EXPECT_DOUBLE_EQ(top, 50 + 8);
  EXPECT_DOUBLE_EQ(bottom, 40 + 8);
  std::optional<ScrollEntry> e = make_scroll_entry(w, l);
  ASSERT_TRUE(e);
  EXPECT_DOUBLE_EQ(e->cover_top, 58);
  EXPECT_DOUBLE_EQ(e->cover_bottom, 48);
  EXPECT_DOUBLE_EQ(e->thumb_y, 58 + 2);

  // Without overlays the system's safe area still counts.
  w.node(header).overlay = w.node(footer).overlay = false;
  collect_overlays(w);
  system_insets().set(SystemInsets{30, 20, 0, 0});
  auto [safe_top, safe_bottom] = overlay_insets(w, l);
  system_insets().set(SystemInsets{});
  EXPECT_DOUBLE_EQ(safe_top, 30);
  EXPECT_DOUBLE_EQ(safe_bottom, 20);
}

// The thumb's alpha is the idle or active share of the text colour's alpha times the fade.
TEST_F(ScrollEntries, ThePaintedThumbFollowsTheFadeAndTheEmphasis) {
  const int32_t l = add(-1, 0, 0, 200, 300, 7);
  ListState& rows = list(l, 300);
  rows.scroll_bar.note_motion(1000, rows.moving_until());
  rows.last_motion_time = 1000;
  w.frame_ms = 1500;  // fully shown, held until 1900
  const ScrollEntry e = *make_scroll_entry(w, l);
  const double ink_alpha = double(current_theme().fg & 0xff) / 255;
  auto painted_alpha = [&](bool emphasise) {
    w.instances.count = 0;
    paint_scroll_bar(w, e, 1, false, emphasise);
    return w.instances.count == 1 ? w.instances.at(0)[11] / ink_alpha : -1;
  };
  EXPECT_NEAR(painted_alpha(false), 0.26, 1e-9);
  EXPECT_DOUBLE_EQ(w.wished_frame_ms, 1900);  // one frame at the hold's end, none before
  EXPECT_NEAR(painted_alpha(true), 0.45, 1e-9);
  hand().hover_keys.set_keys({e.key});
  EXPECT_NEAR(painted_alpha(false), 0.45, 1e-9);
  hand().hover_keys.set_keys({});
  EXPECT_EQ(w.instances.at(0)[0], e.thumb_x);
  EXPECT_EQ(w.instances.at(0)[4], 1.5);

  // Half faded out at 2000; gone after 2100.
  w.frame_ms = 2000;
  const double half = painted_alpha(false);
  EXPECT_GT(half, 0);
  EXPECT_LT(half, 0.26);
  w.frame_ms = 2100;
  EXPECT_EQ(painted_alpha(false), -1);

  // The hit rectangle: 4 px round the thumb within the clip, only for a mouse.
  w.frame_ms = 1500;
  w.hit_ids_next.clear();
  push_clip(0, 0, 197, 300);
  paint_scroll_bar(w, e, 1, true, false);
  pop_clip();
  ASSERT_EQ(w.hit_ids_next.size(), 1u);
  EXPECT_EQ(w.hit_ids_next[0], e.key);
  EXPECT_DOUBLE_EQ(w.hit_rects_next[0], e.thumb_x - 4);
  EXPECT_DOUBLE_EQ(w.hit_rects_next[1], 0);  // the clip's top
  EXPECT_DOUBLE_EQ(w.hit_rects_next[2], 197);
  pointer_is_mouse_override = false;
  w.instances.count = 0;
  paint_scroll_bar(w, e, 1, true, false);
  EXPECT_EQ(w.instances.count, 0);
  EXPECT_EQ(w.hit_ids_next.size(), 1u);
  EXPECT_EQ(rows.scroll_bar.busy_until(1500, 1000), -1);
}

TEST_F(ScrollEntries, TheZoneIsTheTwelvePixelsAlongTheBarsEdge) {
  ScrollEntry down;
  down.rect = {0, 0, 200, 300};
  ScrollEntry across = down;
  across.across = 1;
  struct Case {
    const ScrollEntry* e;
    double x, y;
    bool in;
  } cases[] = {
      {&down, 188, 10, true},    {&down, 187.9, 10, false}, {&down, 199.9, 299.9, true},
      {&down, 200, 10, false},   {&across, 10, 288, true},  {&across, 10, 287.5, false},
      {&across, 10, 300, false}, {&across, 199, 299, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.e->in_zone(c.x, c.y), c.in) << c.e->across << " " << c.x << "," << c.y;
}

TEST(DefaultBarLook, TakesTheThemesTextColourAtTwoAlphas) {
  Theme theme = theme_light();
  theme.fg = 0x10203032;  // alpha 50: 13 idle, 22.5 active rounds up to 23
  default_theme_signal().set(theme);
  const BarLook look = default_bar_look();
  EXPECT_EQ(look.idle_colour(), 0x1020300du);
  EXPECT_EQ(look.active_colour(), 0x10203017u);
  default_theme_signal().set(std::nullopt);
  EXPECT_EQ(look.thickness, 3);
  EXPECT_EQ(look.min_thumb, 28);
  EXPECT_EQ(look.zone, 12);
  EXPECT_EQ(look.hold_ms, 900);
}

using BarPointer = BarWindow;

TEST_F(BarPointer, HoverInTheZoneHoldsTheBarAndLeavingLetsItFade) {
  const int32_t l = add(-1, 0, 0, 200, 300, 7);
  ListState& rows = list(l, 300);
  w.scroll_boxes.push_back(*make_scroll_entry(w, l));
  w.drag_regions.push_back({7, {0, 0, 200, 300}, false});
  const BarFade& fade = rows.scroll_bar;

  track_bar_hover(w, 100, 100);
  EXPECT_EQ(w.hovered_bar, 0);
  track_bar_hover(w, 195, 100);
  EXPECT_EQ(w.hovered_bar, 7);
  EXPECT_TRUE(fade.hovered);
  EXPECT_EQ(fade.shown_at, 1000);  // fades in from here
  EXPECT_NEAR(fade.opacity(1e7, rows.moving_until()), 1, 1e-9);
  EXPECT_EQ(read_bar_flags(w, 7), std::make_pair(true, false));

  // A node with a move state drawn over the list leaves the zone to the bar; a drag area hides it.
  w.drag_regions.push_back({40, {150, 0, 200, 300}, true});
  EXPECT_EQ(bar_at(w, 195, 100), 7);
  w.drag_regions.back().moves = false;
  EXPECT_EQ(bar_at(w, 195, 100), 0);
  w.drag_regions.pop_back();

  w.frame_ms = 3000;
  track_bar_hover(w, 100, 100);
  EXPECT_EQ(w.hovered_bar, 0);
  EXPECT_FALSE(fade.hovered);
  EXPECT_EQ(fade.left_at, 3000);
  EXPECT_NEAR(fade.opacity(3900, rows.moving_until()), 1, 1e-9);
  EXPECT_NEAR(fade.opacity(4100, rows.moving_until()), 0, 1e-9);
  EXPECT_EQ(read_bar_flags(w, 7), std::make_pair(false, false));

  // Leaving the window, or a touch pointer, hovers nothing; a press suspends tracking.
  track_bar_hover(w, 195, 100);
  track_bar_hover(w, -1, -1);
  EXPECT_EQ(w.hovered_bar, 0);
  pointer_is_mouse_override = false;
  track_bar_hover(w, 195, 100);
  EXPECT_EQ(w.hovered_bar, 0);
  pointer_is_mouse_override = true;
  w.pressing = true;
  track_bar_hover(w, 195, 100);
  EXPECT_EQ(w.hovered_bar, 0);
  w.pressing = false;

  // A bar that moved under a resting pointer is hovered at the next quiet frame.
  w.frame_ms = 10000;
  w.pointer_x = 195, w.pointer_y = 100;
  check_bar_drag(w);
  EXPECT_EQ(w.hovered_bar, 7);
}

// Node ids are counted per window: the same id in two windows names two bars, and hovering
// one leaves the other's flags and readers alone.
TEST_F(BarPointer, TheHoverOfOneWindowsBarDoesNotReachTheSameIdInAnother) {
  const int32_t l = add(-1, 0, 0, 200, 300, 7);
  list(l, 300);
  w.scroll_boxes.push_back(*make_scroll_entry(w, l));
  w.drag_regions.push_back({7, {0, 0, 200, 300}, false});
  auto other_win = WindowTree::make();
  WindowTree& other = *other_win;
  other.frame_count = 1;
  other.frame_ms = 1000;
  other.nodes.push_back(std::make_unique<UiNode>());
  other.node(0).laid_width = 200;
  other.node(0).laid_height = 300;
  other.node(0).key_id = 7;
  other.node(0).kind = 2;
  other.node_count = 1;
  ListState theirs;
  theirs.reset_rows(300, 20);
  list_record_made(other, theirs, 0);
  EXPECT_EQ(read_bar_flags(w, 7), std::make_pair(false, false));
  EXPECT_EQ(read_bar_flags(other, 7), std::make_pair(false, false));
  track_bar_hover(w, 195, 100);
  EXPECT_EQ(read_bar_flags(w, 7), std::make_pair(true, false));
  EXPECT_EQ(read_bar_flags(other, 7), std::make_pair(false, false));
  EXPECT_FALSE(theirs.scroll_bar.hovered);
  track_bar_hover(w, 100, 100);
  EXPECT_EQ(read_bar_flags(w, 7), std::make_pair(false, false));
}

TEST_F(BarPointer, DraggingTheThumbScrollsByTheRatio) {
  const int32_t l = add(-1, 0, 0, 200, 300, 7);
  ListState& rows = list(l, 300);
  ScrollEntry e = *make_scroll_entry(w, l);
  e.ratio = 12.5;
  w.scroll_boxes.push_back(e);
  rows.velocity = 3;
  rows.fling_kind = 2;
  rows.ease_distance = 80;
  rows.gliding = true;

  EXPECT_FALSE(grab_bar_thumb(w, 0));
  EXPECT_FALSE(grab_bar_thumb(w, e.key + 1));
  ASSERT_TRUE(grab_bar_thumb(w, e.key));
  EXPECT_EQ(w.dragged_bar, 7);
  EXPECT_TRUE(rows.scroll_bar.dragging);
  // The thumb stops whatever moved the list.
  EXPECT_EQ(rows.velocity, 0);
  EXPECT_EQ(rows.fling_kind, 0);
  EXPECT_EQ(rows.ease_distance, 0);
  EXPECT_FALSE(rows.gliding);

  drag_bar_thumb(w, 195, 110, 195, 100);
  EXPECT_DOUBLE_EQ(rows.pending_delta, 125);
  drag_bar_thumb(w, 150, 110, 195, 110);  // sideways only
  EXPECT_DOUBLE_EQ(rows.pending_delta, 125);

  // Released away from the zone: held 900 ms, then gone over 200 ms.
  w.frame_ms = 2000;
  release_bar_drag(w);
  EXPECT_EQ(w.dragged_bar, 0);
  EXPECT_FALSE(rows.scroll_bar.dragging);
  EXPECT_NEAR(rows.scroll_bar.opacity(2900, rows.moving_until()), 1, 1e-9);
  EXPECT_NEAR(rows.scroll_bar.opacity(3100, rows.moving_until()), 0, 1e-9);

  // A list no longer drawn ends its drag at the next frame; later moves are ordinary.
  ASSERT_TRUE(grab_bar_thumb(w, e.key));
  w.scroll_boxes.clear();
  check_bar_drag(w);
  EXPECT_EQ(w.dragged_bar, 0);
  EXPECT_FALSE(rows.scroll_bar.dragging);
}

TEST_F(BarPointer, ABoxsThumbStopsAtItsReach) {
  const int32_t b = add(-1, 0, 0, 300, 100);
  SidewaysBox& across = box(b, 22, 0, 300);
  across.velocity = 2;
  across.fling_end = 5000;
  w.scroll_boxes.push_back(*make_scroll_entry(w, b));
  const ScrollEntry& e = w.scroll_boxes.back();
  ASSERT_TRUE(grab_bar_thumb(w, e.key));
  EXPECT_EQ(across.velocity, 0);
  EXPECT_EQ(across.fling_end, -1);
  const int32_t version = across.version.untracked();
  drag_bar_thumb(w, 20, 95, 10, 95);
  EXPECT_DOUBLE_EQ(across.offset, 10 * e.ratio);
  EXPECT_GT(across.version.untracked(), version);
  drag_bar_thumb(w, 900, 95, 20, 95);
  EXPECT_DOUBLE_EQ(across.offset, 300);
  drag_bar_thumb(w, -900, 95, 900, 95);
  EXPECT_DOUBLE_EQ(across.offset, 0);
  across.max_offset = -5;  // counts as 0
  drag_bar_thumb(w, 30, 95, 20, 95);
  EXPECT_DOUBLE_EQ(across.offset, 0);
}

}  // namespace
}  // namespace ulra
