// The window's lists of the last frame.
#include "scroll/list_host.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "frame_watch/frame_record.h"
#include "frame_watch/list_moves.h"
#include "hostapi/facades.h"
#include "made/made.h"
#include "runtime/env_report.h"
#include "runtime/system.h"
#include "scroll/list.h"
#include "scroll/list_motion.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

struct Filed {
  std::weak_ptr<const ListState*> life;
  int32_t index{-1};
  int32_t frame{-1};
};

std::unordered_map<const WindowTree*, std::vector<Filed>>& filed_lists() {
  static std::unordered_map<const WindowTree*, std::vector<Filed>> m;
  return m;
}

// Entries older than the last frame, of lists gone, or of records gone are dropped.
std::vector<Filed>& lists_of(WindowTree& w) {
  std::vector<Filed>& v = filed_lists()[&w];
  std::erase_if(v, [&](const Filed& f) {
    return f.life.expired() || f.frame < w.frame_count - 1 || f.index < 0 ||
           f.index >= int32_t(w.nodes.size()) || !w.nodes[size_t(f.index)] ||
           w.nodes[size_t(f.index)]->kind != 2;
  });
  return v;
}

ListState* state_of(const Filed& f) {
  std::shared_ptr<const ListState*> p = f.life.lock();
  return p ? const_cast<ListState*>(*p) : nullptr;
}

}  // namespace

ScrollFeel platform_scroll_feel(const WindowTree& w, int32_t platform_kind) {
  ScrollFeel f;
  f.kind = touch_platform_kind(platform_kind);
  f.density = w.scale > 0 ? w.scale : 1;
  return f;
}

void list_record_made(WindowTree& w, ListState& list, int32_t index) {
  list.made_frame = w.frame_count;
  list.feel = platform_scroll_feel(w, platform_kind());
  std::vector<Filed>& v = lists_of(w);
  for (Filed& f : v) {
    if (state_of(f) == &list) {
      f.index = index;
      f.frame = w.frame_count;
      return;
    }
  }
  v.push_back(Filed{list.life_token(), index, w.frame_count});
}

ListState* list_by_id(WindowTree& w, int32_t id) {
  if (id == 0) return nullptr;
  for (const Filed& f : lists_of(w))
    if (w.node(f.index).key_id == id) return state_of(f);
  return nullptr;
}

ListState* list_of_record(WindowTree& w, int32_t index) {
  for (const Filed& f : lists_of(w))
    if (f.index == index) return state_of(f);
  return nullptr;
}

void prune_filed_lists(WindowTree& w) {
  if (filed_lists().count(&w)) lists_of(w);
}

void forget_filed_lists(const WindowTree* w) { filed_lists().erase(w); }

const ListState* traced_list(WindowTree& w) {
  std::vector<Filed>& v = lists_of(w);
  return v.empty() ? nullptr : state_of(v.back());
}

namespace {

// The list filed with the record of that key id; null when none is.
std::pair<ListState*, int32_t> list_of_key(WindowTree& w, int32_t key) {
  for (const Filed& f : lists_of(w))
    if (w.node(f.index).key_id == key) return {state_of(f), f.index};
  return {nullptr, -1};
}

// Where the list would start its next layout from differs from where its last one left it.
bool list_moved_since_layout(const ListState& list) {
  const ListState::LayoutKey now{list.anchor_row, list.anchor_offset, list.pending_delta,
                                 list.at_end, list.gliding};
  return list.laid_frame >= 0 && (!(now == list.post_layout_key) || list.moving != 0);
}

// Only the distance the input added moves the list: no fling, ease, glide, drag, overscroll,
// row transition or autoscroll runs, and it does not follow its end.
bool plain_scroll(const WindowTree& w, const ListState& list) {
  return list.pending_delta != 0 && !list.at_end && list.moving == 0 && list.velocity == 0 &&
         list.fling_kind == 0 && !list.gliding && !list.dragging && list.drag_delta == 0 &&
         list.ease_distance == 0 && list.ease_velocity == 0 && list.overscroll == 0 &&
         list.overscroll_state == 0 && list.autoscroll_speed == 0 && list.row_motions.empty() &&
         !(list.transitions_end > w.frame_ms);
}

}  // namespace

void install_list_move_hooks() {
  ListMoveHooks& hooks = list_move_hooks();
  // What the paint put back of kept rows is what a move in place shifts: the frame record
  // says after each paint whether kept rows could be put back.
  WindowHostHooks& host = window_host_hooks();
  auto earlier = host.after_paint;
  host.after_paint = [earlier](WindowTree& w) {
    if (earlier) earlier(w);
    const MadeState& m = made_state();
    frame_record().kept_rows_on = m.enabled && !m.no_reuse && !m.capture && m.reuse_switch != 0;
  };
  hooks.moved_lists = [](WindowTree& w) {
    std::vector<int32_t> keys;
    for (const Filed& f : lists_of(w))
      if (const ListState* list = state_of(f); list && list_moved_since_layout(*list))
        keys.push_back(w.node(f.index).key_id);
    return keys;
  };
  hooks.facts = [](WindowTree& w, int32_t key) -> std::optional<ListMoveFacts> {
    auto [list, index] = list_of_key(w, key);
    if (list == nullptr || list->laid_rows.empty()) return std::nullopt;
    ListMoveFacts f;
    f.plain_scroll = plain_scroll(w, *list);
    // The rows it counts are still the ones it laid with.
    f.count_as_expected = list->laid_rows.back() < list->row_count;
    f.first_row = list->anchor_row;
    f.first_laid = list->laid_rows.front();
    f.last_laid = list->laid_rows.back();
    f.row_count = list->row_count;
    f.offset = list->anchor_offset;
    f.pending = list->pending_delta;
    f.view_length = list->viewport_height;
    // The layout put the anchor row's unsnapped top `anchor_offset` above the list's top.
    const int32_t first = w.node(index).first_child;
    if (first >= 0)
      f.top_inset = w.node(first).y - list->pixel_shift + list->anchor_offset - w.node(index).y;
    return f;
  };
  hooks.apply = [](WindowTree& w, int32_t key, double end_gap, bool at_end, double snap_rest) {
    ListState* list = list_of_key(w, key).first;
    if (list == nullptr) return;
    list->anchor_offset += list->pending_delta;
    list->pending_delta = 0;
    list->at_end = at_end;
    list->distance_to_end = end_gap;
    list->pixel_shift = snap_rest;
    // Where it now stands is where its last layout left it, and where another layout in this
    // frame starts from.
    list->post_layout_key = {list->anchor_row, list->anchor_offset, 0, list->at_end, list->gliding};
    list->pre_layout_key = list->post_layout_key;
  };
}

}  // namespace ulra
