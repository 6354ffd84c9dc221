// A scroll box's content in the record walk: moved by the box's offset, stretched while its
// list overscrolls, faded at the edges it can still scroll toward, and its made-list rows
// painted through their retained recordings.
#include "walk/scroll_content.h"

#include <algorithm>
#include <memory>

#include "made/made.h"
#include "paint/instances.h"
#include "paint/utilities.h"
#include "rides/owner_log.h"
#include "rides/retained_rows.h"
#include "rides/retention.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/list_motion.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/paint_pieces.h"

namespace ulra {

namespace {

// The distances the box can still scroll toward its start and its end, across and down.
struct Reach {
  double left{0}, top{0}, right{0}, bottom{0};
};

Reach reach_of(WindowTree& w, int32_t box) {
  const UiNode& r = w.node(box);
  Reach e;
  if (const ListState* list = list_of_record(w, box)) {
    e.top = list->top_of_row(std::min(list->anchor_row, list->row_count)) + list->anchor_offset;
    e.bottom = list->content_height() - r.laid_height - e.top;
    return e;
  }
  e.left = r.drawn.scroll_offset[0];
  e.top = r.drawn.scroll_offset[1];
  double right = r.x + r.laid_width, bottom = r.y + r.laid_height;
  for (int32_t c = r.first_child; c >= 0; c = w.node(c).next_sibling) {
    const UiNode& n = w.node(c);
    right = std::max(right, n.x + n.laid_width);
    bottom = std::max(bottom, n.y + n.laid_height);
  }
  e.right = right - (r.x + r.laid_width);
  e.bottom = bottom - (r.y + r.laid_height);
  return e;
}

// A row's retained recording, kept with the window's row states by (list id, row); `filled`
// is the made row's fill it was recorded from, so a row filled anew is recorded anew.
struct ScrollRowSlot {
  MadeRowSlot row;
  int32_t filled{-1};
  void drop() {
    if (row.retained) row.retained->watch.dispose();
    row.retained.reset();
  }
  ~ScrollRowSlot() { drop(); }
};

}  // namespace

ScrollContent begin_scroll_content(WindowTree& w, int32_t box) {
  ScrollContent content;
  const std::array<double, 2> offset = w.node(box).drawn.scroll_offset;
  if (offset[0] != 0 || offset[1] != 0) {
    std::vector<int32_t> stack;
    for (int32_t c = w.node(box).first_child; c >= 0; c = w.node(c).next_sibling)
      stack.push_back(c);
    while (!stack.empty()) {
      const int32_t i = stack.back();
      stack.pop_back();
      UiNode& n = w.node(i);
      content.moved.push_back({i, {n.x, n.y}});
      n.x -= offset[0];
      n.y -= offset[1];
      for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) stack.push_back(c);
    }
  }
  content.first = w.instances.count;
  return content;
}

void end_scroll_content(WindowTree& w, int32_t box, const ScrollContent& content) {
  const UiNode& r = w.node(box);
  const ClipRects clip = current_clip_rects();
  if (const ListState* list = list_of_record(w, box))
    list_stretch_paint(w, *list, content.first, r.y, r.laid_height, clip.rect[1], clip.rect[3]);
  const Reach e = r.drawn.edge_fades ? reach_of(w, box) : Reach{};
  // Laid places come back exactly, not by adding the offset again.
  for (const auto& [i, at] : content.moved) {
    w.node(i).x = at[0];
    w.node(i).y = at[1];
  }
  if (!r.drawn.edge_fades) return;
  const double across = r.laid_width / 2, down = r.laid_height / 2;
  const double left = fade_length(e.left, across), right = fade_length(e.right, across);
  const double top = fade_length(e.top, down), bottom = fade_length(e.bottom, down);
  if (left <= 0 && right <= 0 && top <= 0 && bottom <= 0) return;
  double* numbers = w.instances.numbers.data();
  for (int32_t k = content.first; k < w.instances.count; ++k) {
    const size_t q = static_cast<size_t>(k) * kInstanceSize;
    widen_fade_y(numbers, q, r.y, top, r.y + r.laid_height, bottom);
    widen_fade_x(numbers, q, r.x, left, r.x + r.laid_width, right);
  }
}

void paint_scroll_child(WindowTree& w, int32_t box, int32_t child, double a) {
  const int32_t list_id = w.node(box).key_id;
  const UiNode& s = w.node(child);
  const int32_t row = s.row_index;
  MadeRecord* made = row >= 0 && list_id != 0 ? made_record(MadeKey{list_id, row}) : nullptr;
  if (made == nullptr || band_recording().on) return w.paint_node(child, a);
  RowState& state = use_row_state(w, {list_id, row});
  if (!state.kept) state.kept = std::make_shared<ScrollRowSlot>();
  ScrollRowSlot& slot = *std::static_pointer_cast<ScrollRowSlot>(state.kept);
  if (slot.filled != made->recorded_frame) {
    slot.drop();
    slot.filled = made->recorded_frame;
  }
  // A row is kept while its fill can be repeated, it is in this frame, and its height rests.
  MadeRowFacts& facts = slot.row.facts;
  facts.marked = made->keepable && made->frame == w.frame_count && !s.height_moving;
  facts.first = made->start;
  facts.count = made->count;
  const LayerPaintState& layers = layer_paint_state();
  RetentionContext context;
  context.paint_mode = layers.mode;
  context.inside_transform = !layers.transforms.empty();
  context.owners_recording = paint_owners.recording();
  context.owners_target = paint_owners.current_owner;
  context.paint_opacity = paint_state().paint_opacity;
  context.layers_on = layers.layers_on;
  const RecordPaint paint = [](WindowTree& win, int32_t i, double opacity) {
    win.paint_node(i, opacity);
  };
  if (layers.mode == 1)
    paint_retained_row_plain(w, slot.row, child, a, context, paint, nullptr);
  else
    paint_retained_row(w, slot.row, child, a, context, paint);
}

}  // namespace ulra
