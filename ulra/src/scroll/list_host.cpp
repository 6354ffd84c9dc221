// The window's lists of the last frame.
#include "scroll/list_host.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/env_report.h"
#include "runtime/system.h"
#include "scroll/list.h"
#include "scroll/list_motion.h"
#include "window/window_tree.h"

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
  f.kind = platform_kind == 1 || platform_kind == 2 ? platform_kind : 0;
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

ListState* list_at(WindowTree& w, double x, double y, double dy) {
  ListState* best = nullptr;
  int32_t best_index = -1;
  for (const Filed& f : lists_of(w)) {
    ListState* list = state_of(f);
    const UiNode& n = w.node(f.index);
    if (!(x >= n.x && x < n.x + n.laid_width && y >= n.y && y < n.y + n.laid_height)) continue;
    if (!list->can_scroll_toward(dy)) continue;
    // The innermost: a list whose record lies inside the best one so far wins.
    bool inside = false;
    for (int32_t p = best_index < 0 ? -1 : w.node(f.index).parent; p >= 0; p = w.node(p).parent)
      if (p == best_index) inside = true;
    if (best == nullptr || inside) {
      best = list;
      best_index = f.index;
    }
  }
  return best;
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

bool list_wheel_at(WindowTree& w, double x, double y, double dx, double dy) {
  return list_wheel_at(w, x, y, dx, dy, 4);
}

bool list_wheel_at(WindowTree& w, double x, double y, double dx, double dy, int32_t flags) {
  if ((flags / 16) & 16) return false;
  // A step more sideways than down belongs to sideways boxes.
  if (dy == 0 || std::fabs(dy) < std::fabs(dx)) return false;
  ListState* list = list_at(w, x, y, dy);
  if (list == nullptr) return false;
  list->clear_drag();
  if (flags == 4)
    list_wheel_ease(w, *list, dy, w.frame_ms);
  else
    list_scroll_by(w, *list, dy);
  list->note_scroll();
  return true;
}

void prune_filed_lists(WindowTree& w) {
  if (filed_lists().count(&w)) lists_of(w);
}

void forget_filed_lists(const WindowTree* w) { filed_lists().erase(w); }

const ListState* traced_list(WindowTree& w) {
  std::vector<Filed>& v = lists_of(w);
  return v.empty() ? nullptr : state_of(v.back());
}

void log_lists_of(WindowTree& w) {
  if (!scroll_log_on()) return;
  std::vector<Filed>& v = lists_of(w);
  list_log_scroll(w, v.empty() ? nullptr : state_of(v.back()));
}

}  // namespace ulra
