// Scroll entries of the window tree, their owners, overlay insets and thumb painting.
#include "scroll/scroll_entries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "paint/utilities.h"
#include "runtime/system.h"
#include "scroll/bar_hover.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/sideways.h"
#include "style/current_theme.h"
#include "window/frame_marks.h"
#include "window/pointer_kind.h"
#include "window_host/hit_record.h"

namespace ulra {

namespace {

// A hold ending at this value has no end, so paint_scroll_bar asks for no wake-up frame for it.
constexpr double kEntriesInf = std::numeric_limits<double>::infinity();
// A thumb starts kEdge before the box's far edge and is kThickness wide: with the edge at 200 it
// spans 195 to 198, leaving 2 free. kRadius is half the thickness, which rounds the ends fully.
constexpr double kThickness = 3, kEdge = 5, kRadius = 1.5, kHitMargin = 4, kShowsAbove = 0.002;
// Shares of the ink's alpha, multiplied by the fade: a hovered thumb at half fade paints at 0.45 *
// 0.5 = 0.225.
constexpr double kIdleShare = 0.26, kActiveShare = 0.45;

// The clip on top of the stack: its rectangle and corner radii; unbounded when empty.
struct TopClip {
  std::array<double, 4> rect{-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip};
  Corners4 radii{};
};
TopClip top_clip() {
  TopClip c;
  // Fewer numbers than one entry means no clip is pushed, so the unbounded default stays.
  if (clip_stack().numbers.size() < size_t(kClipEntry)) return c;
  ClipRects r = current_clip_rects();
  c.rect = r.rect;
  c.radii = r.radii;
  return c;
}

// The box cut by the clip; none when narrower or lower than 1 px.
std::optional<std::array<double, 4>> visible_box(double x, double y, double w, double h,
                                                 const std::array<double, 4>& clip) {
  std::array<double, 4> v{std::max(x, clip[0]), std::max(y, clip[1]), std::min(x + w, clip[2]),
                          std::min(y + h, clip[3])};
  // Written as negated comparisons so that a NaN box edge is refused as well.
  if (!(v[2] - v[0] >= 1) || !(v[3] - v[1] >= 1)) return std::nullopt;
  return v;
}

bool valid_record(const WindowTree& w, int32_t i) {
  // The node count and the vector's size may differ and a slot may be null, so an index must pass
  // all three tests.
  return i >= 0 && i < std::min(w.node_count, int32_t(w.nodes.size())) && w.nodes[size_t(i)];
}

SidewaysBox* box_of(WindowTree& w, int32_t id) {
  auto it = w.sideways_boxes.find(id);
  return it == w.sideways_boxes.end() ? nullptr : it->second.get();
}

uint32_t ink_of(const std::shared_ptr<const Theme>& look) {
  return look ? look->fg : current_theme().fg;
}

bool inside(const WindowTree& w, int32_t record, int32_t ancestor) {
  // The walk starts at the record itself, so a record counts as inside itself; it ends at the
  // first parent index that is not valid.
  for (int32_t p = record; valid_record(w, p); p = w.nodes[size_t(p)]->parent)
    if (p == ancestor) return true;
  return false;
}

}  // namespace

// Lists are looked up before sideways boxes. The answer points into the list or box it found, so
// it must not outlive that object.
std::optional<BarState> bar_state_of(WindowTree& w, int32_t id) {
  if (id == 0) return std::nullopt;
  if (ListState* list = list_by_id(w, id))
    return BarState{&list->scroll_bar, list->moving_until(), ink_of(list->builder_context.look),
                    list, nullptr};
  if (SidewaysBox* box = box_of(w, id))
    return BarState{&box->bar, box->active_until(), ink_of(box->bar_look), nullptr, box};
  return std::nullopt;
}

// Hover is looked up under the key that record_thumb_hit records, so both have to come from here.
int32_t thumb_hit_key(int32_t id) { return hash_combine(id, 6062107); }

// The clip trims the entry's rectangle and sets where the thumb sits across, but the thumb's
// length and position come from the whole box, so partly hiding a box does not resize its thumb.
std::optional<ScrollEntry> vertical_scroll_entry(int32_t id, double x, double y, double width,
                                                 double height, double content, double offset,
                                                 const OverlayInsets& insets) {
  const TopClip clip = top_clip();
  std::optional<std::array<double, 4>> v = visible_box(x, y, width, height, clip.rect);
  if (!v) return std::nullopt;
  // Content must overflow by more than 1: a height of 300 with content of 301 gets no entry.
  if (!(content > height + 1)) return std::nullopt;
  auto [top_inset, bottom_inset] = insets ? insets() : std::pair<double, double>{0, 0};
  // The larger of inset and corner radius counts, not their sum: an inset of 40 with a radius of
  // 12 keeps 40 free.
  ThumbGeometry g =
      thumb_geometry(y, height, height, content, offset, std::max(top_inset, clip.radii[1]),
                     std::max(bottom_inset, clip.radii[2]), kThumbMinLength, kThumbEndGap);
  if (!(g.length > 0)) return std::nullopt;
  ScrollEntry e;
  e.key = thumb_hit_key(id);
  e.box_id = id;
  e.rect = *v;
  e.across = 0;
  // The part of the visible rectangle that lies under the inset: a box at y 100 with a top inset
  // of 40, clipped at 120, has 20 covered.
  e.cover_top = std::max(0.0, y + top_inset - (*v)[1]);
  e.cover_bottom = std::max(0.0, (*v)[3] - (y + height - bottom_inset));
  e.thumb_x = (*v)[2] - kEdge;
  e.thumb_w = kThickness;
  e.thumb_y = g.position;
  e.thumb_h = g.length;
  e.ratio = g.ratio;
  return e;
}

// Makes no overflow test of its own; make_scroll_entry does that first and passes a box already
// cut by the clip.
std::optional<ScrollEntry> horizontal_scroll_entry(int32_t id, double track_start,
                                                   double track_length, double content,
                                                   double offset, const std::array<double, 4>& box,
                                                   double start_inset, double end_inset) {
  ThumbGeometry g = thumb_geometry(track_start, track_length, track_length, content, offset,
                                   start_inset, end_inset, kThumbMinLength, kThumbEndGap);
  if (!(g.length > 0)) return std::nullopt;
  ScrollEntry e;
  e.key = thumb_hit_key(id);
  e.box_id = id;
  e.rect = box;
  e.across = 1;
  e.thumb_x = g.position;
  e.thumb_w = g.length;
  e.thumb_y = box[3] - kEdge;
  e.thumb_h = kThickness;
  e.ratio = g.ratio;
  return e;
}

std::optional<ScrollEntry> make_scroll_entry(WindowTree& w, int32_t node) {
  if (!valid_record(w, node)) return std::nullopt;
  const UiNode& n = w.node(node);
  const bool list_node = n.kind == 2;
  const int32_t id = list_node || n.sideways_id == 0 ? n.key_id : n.sideways_id;
  // Runs ahead of the visibility and overflow checks, so the flags are read even for a node that
  // ends up without an entry.
  read_bar_flags(w, id);
  const TopClip clip = top_clip();
  std::optional<std::array<double, 4>> v =
      visible_box(n.x, n.y, n.laid_width, n.laid_height, clip.rect);
  if (!v) return std::nullopt;
  auto insets = [&w, node] { return overlay_insets(w, node); };
  if (list_node) {
    ListState* list = list_of_record(w, node);
    if (list == nullptr || list->row_count < 1) return std::nullopt;
    // The anchor row can lie past the end of the list, hence the limit. A row top of 500 and an
    // anchor offset of 12 give 512.
    const double offset =
        list->top_of_row(std::min(list->anchor_row, list->row_count)) + list->anchor_offset;
    return vertical_scroll_entry(id, n.x, n.y, n.laid_width, n.laid_height, list->content_height(),
                                 offset, insets);
  }
  SidewaysBox* box = box_of(w, id);
  if (box == nullptr || !(box->max_offset > 1)) return std::nullopt;
  // Content length is rebuilt from the reach: a maximum offset of 200 in a box 300 high means 500.
  if (box->axis != 0)
    return vertical_scroll_entry(id, n.x, n.y, n.laid_width, n.laid_height,
                                 box->max_offset + n.laid_height, box->offset, insets);
  // The result is dropped; the call is made for the read itself.
  box->version.get();
  return horizontal_scroll_entry(id, n.x, n.laid_width, n.laid_width + box->max_offset, box->offset,
                                 *v, std::max(0.0, clip.radii[3]), std::max(0.0, clip.radii[2]));
}

std::optional<ScrollEntry> enter_scroll_entry(WindowTree& w, int32_t node) {
  std::optional<ScrollEntry> e = make_scroll_entry(w, node);
  // The entry is answered in either case, but phase 1 does not add it to the next list.
  if (e && paint_phase != 1) w.scroll_boxes_next.push_back(*e);
  return e;
}

void hit_scroll_entry(WindowTree& w, int32_t node, double factor) {
  std::optional<ScrollEntry> e = make_scroll_entry(w, node);
  if (!e) return;
  w.scroll_boxes_next.push_back(*e);
  // The entry is listed whatever its opacity, while the thumb takes hits only when it would be
  // seen.
  if (bar_opacity_of(w, *e, w.frame_ms) * factor > kShowsAbove) record_thumb_hit(w, *e);
}

std::pair<double, double> overlay_insets(WindowTree& w, int32_t node) {
  if (!valid_record(w, node)) return {0, 0};
  const UiNode& n = w.node(node);
  return overlay_insets_for(w, node, n.x, n.y, n.x + n.laid_width, n.y + n.laid_height);
}

std::pair<double, double> overlay_insets_for(WindowTree& w, int32_t node, double left, double top,
                                             double right, double bottom) {
  const SystemInsets safe = system_insets().get();
  // Only the part of the box under the system inset counts: a safe top of 44 over a box starting
  // at 10 gives 34.
  double t = std::max(0.0, safe.top - top);
  double b = std::max(0.0, bottom - (w.height - safe.bottom));
  const double centre = (top + bottom) / 2;
  for (int32_t o : w.overlays) {
    if (!valid_record(w, o)) continue;
    const UiNode& r = w.node(o);
    if (!(r.laid_width > 0 && r.laid_height > 0)) continue;
    // An overlay reaching more than half a pixel past either side of the box is ignored.
    if (!(r.x >= left - 0.5 && r.x + r.laid_width <= right + 0.5)) continue;
    if (!(r.y < bottom && r.y + r.laid_height > top)) continue;
    // An overlay within the node's own subtree does not inset it; a negative node skips this test.
    if (node >= 0 && inside(w, o, node)) continue;
    // The overlay's centre against the box's decides the end. For a box from 0 to 600, an overlay
    // from 0 to 50 gives a top inset of 58, and one from 540 to 600 a bottom inset of 68. Several
    // overlays at one end take the maximum.
    if (centre > r.y + r.laid_height / 2)
      t = std::max(t, r.y + r.laid_height - top + 8);
    else
      b = std::max(b, bottom - r.y + 8);
  }
  return {t, b};
}

// Stores indices into the node records, so the list fits only the records it was built from;
// overlay_insets_for checks each index again.
void collect_overlays(WindowTree& w) {
  w.overlays.clear();
  const int32_t n = std::min(w.node_count, int32_t(w.nodes.size()));
  for (int32_t i = 0; i < n; ++i)
    if (w.nodes[size_t(i)] && w.nodes[size_t(i)]->overlay) w.overlays.push_back(i);
}

void paint_scroll_bar(WindowTree& w, const ScrollEntry& entry, double factor, bool record_hit,
                      bool emphasise) {
  std::optional<BarState> s = bar_state_of(w, entry.box_id);
  if (!s) return;
  double now = w.frame_ms;
  const BarFade& f = *s->fade;
  const double hold = f.hold_end(s->last_motion);
  const bool fading_in = now < f.shown_at + BarFade::kFadeMs;
  const bool fading_out = hold <= now && now < hold + BarFade::kFadeMs;
  // A running fade needs the current time, while a hold looks the same throughout and needs just
  // one frame at its end, where the fade-out starts. This must precede the opacity test below: a
  // bar starting at zero opacity would otherwise return before asking for the time.
  if (fading_in || fading_out)
    now = clock_read("a scroll bar fades");
  else if (now < hold && hold < kEntriesInf)
    want_frame_at(hold, false, "a scroll bar's hold ends");
  const double a = f.opacity(now, s->last_motion) * factor;
  // Returning here also skips the hit record, so an unseen bar takes no pointer input.
  if (a <= kShowsAbove) return;
  bool active = f.dragging || emphasise;
  if (!active && current_pointing) {
    active = hand().hover_keys.has(entry.key);
  }
  push_box(w.instances, entry.thumb_x, entry.thumb_y, entry.thumb_w, entry.thumb_h, kRadius, s->ink,
           0, 0, (active ? kActiveShare : kIdleShare) * a);
  if (record_hit) record_thumb_hit(w, entry);
}

// Cuts the enlarged thumb by the clip on top of the stack now, so call it while the box's clip is
// still pushed. A thumb from 195 to 198 grows to 191 to 202, and a clip ending at 200 cuts it
// there.
void record_thumb_hit(WindowTree& w, const ScrollEntry& e) {
  if (!pointer_is_mouse()) return;
  const TopClip clip = top_clip();
  record_hit_rect(w, e.key, std::max(e.thumb_x - kHitMargin, clip.rect[0]),
                  std::max(e.thumb_y - kHitMargin, clip.rect[1]),
                  std::min(e.thumb_x + e.thumb_w + kHitMargin, clip.rect[2]),
                  std::min(e.thumb_y + e.thumb_h + kHitMargin, clip.rect[3]), 0);
}

double bar_opacity_of(WindowTree& w, const ScrollEntry& entry, double now) {
  std::optional<BarState> s = bar_state_of(w, entry.box_id);
  return s ? s->fade->opacity(now, s->last_motion) : 0;
}

// Searches from the back, so the last entry wins when an id occurs twice. It reads scroll_boxes,
// not the next list being filled, and the pointer lasts only until that vector changes.
const ScrollEntry* scroll_entry_by_id(const WindowTree& w, int32_t id) {
  for (size_t i = w.scroll_boxes.size(); i-- > 0;)
    if (w.scroll_boxes[i].box_id == id) return &w.scroll_boxes[i];
  return nullptr;
}

}  // namespace ulra
