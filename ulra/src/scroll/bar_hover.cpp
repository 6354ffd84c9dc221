// Hover over the window tree's scroll bars and the drag of their thumbs.
#include "scroll/bar_hover.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "motion/drives.h"
#include "runtime/app.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/list_motion.h"
#include "scroll/scroll_entries.h"
#include "scroll/sideways.h"
#include "signals/signal.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_host/old_view_hits.h"

namespace ulra {

namespace {

using Flags = std::pair<bool, bool>;  // (hovered, dragging)

// One map for the process, keyed by the window's serial and the node id: ids are counted per
// window, so a bar of one window never shows another window's hover.
struct FlagKey {
  uint64_t window{0};
  int32_t id{0};
  bool operator==(const FlagKey&) const = default;
};
struct FlagKeyHash {
  size_t operator()(const FlagKey& k) const {
    // The cast to uint32_t keeps a negative id from sign-extending over the upper half of the
    // window's bits.
    return std::hash<uint64_t>()(k.window * 0x9E3779B97F4A7C15ull ^ uint32_t(k.id));
  }
};
struct FlagTable {
  std::unordered_map<FlagKey, Signal<Flags>, FlagKeyHash> signals;
  // The number of signals left by the last prune; read_bar_flags measures the table's growth
  // against it.
  size_t size_at_prune{0};
};
FlagTable& flag_table() {
  static FlagTable t;
  return t;
}

// The rectangle is left, top, right, bottom, with the right and bottom edges outside: in {0, 0,
// 10, 10} x = 10 misses, so neighbours that share an edge never both match.
bool rect_holds(const std::array<double, 4>& r, double x, double y) {
  return r[0] <= x && x < r[2] && r[1] <= y && y < r[3];
}

// Stamping left_at starts the hold time anew, so the bar lingers after the pointer goes. An id
// without a bar state is ignored.
void leave_bar(WindowTree& w, int32_t id) {
  std::optional<BarState> s = bar_state_of(w, id);
  if (!s) return;
  s->fade->hovered = false;
  s->fade->left_at = w.frame_ms;
  wake_bar(w, id);
}

// dragged_bar is cleared last because the lookups need it, and it is cleared even when the bar is
// already gone.
void end_drag(WindowTree& w) {
  if (std::optional<BarState> s = bar_state_of(w, w.dragged_bar)) {
    s->fade->dragging = false;
    s->fade->released_at = w.frame_ms;
    wake_bar(w, w.dragged_bar);
  }
  w.dragged_bar = 0;
}

}  // namespace

BarHooks& bar_hooks() {
  static BarHooks h;
  return h;
}

// Goes from the last region to the first. The first scroll entry under the point decides, even if
// the point is outside its bar zone; a region that neither has an entry nor lets the search pass
// ends it with 0.
int32_t bar_at(WindowTree& w, double x, double y) {
  for (size_t i = w.drag_regions.size(); i-- > 0;) {
    const WindowTree::DragRegion& r = w.drag_regions[i];
    if (!rect_holds(r.rect, x, y)) continue;
    if (const ScrollEntry* e = scroll_entry_by_id(w, r.id)) return e->in_zone(x, y) ? r.id : 0;
    // A draggable node drawn over a list does not hide the list's bar zone.
    const bool passes =
        r.moves || list_by_id(w, r.id) != nullptr || w.sideways_boxes.count(r.id) != 0;
    if (!passes) return 0;
  }
  return 0;
}

// Hover is frozen during a press. A negative x falls back to the remembered pointer, if both hooks
// are installed. A change of bar releases the old one before the new one lights up.
void track_bar_hover(WindowTree& w, double x, double y) {
  if (w.pressing) return;
  int32_t candidate = 0;
  if (pointer_is_mouse()) {
    if (x >= 0) {
      candidate = bar_at(w, x, y);
    } else if (bar_hooks().remembered_pointer && bar_hooks().view_node_at) {
      if (std::optional<std::pair<double, double>> p = bar_hooks().remembered_pointer()) {
        const int32_t id = bar_hooks().view_node_at(p->first, p->second);
        const ScrollEntry* e = scroll_entry_by_id(w, id);
        candidate = e != nullptr && e->in_zone(p->first, p->second) ? id : 0;
      }
    }
  }
  if (candidate == w.hovered_bar) return;
  leave_bar(w, w.hovered_bar);
  if (std::optional<BarState> s = bar_state_of(w, candidate)) {
    // This must come before hovered is set: a hovered bar holds without end, so note_motion would
    // return early and the fade in would not restart.
    s->fade->note_motion(w.frame_ms, s->last_motion);
    s->fade->hovered = true;
    wake_bar(w, candidate);
  }
  w.hovered_bar = candidate;
}

// The target is matched against an entry's key, while the drag is tracked by its box_id. With
// several matches the last entry wins.
bool grab_bar_thumb(WindowTree& w, int32_t target) {
  if (target == 0) return false;
  const ScrollEntry* found = nullptr;
  for (size_t i = w.scroll_boxes.size(); i-- > 0;) {
    if (w.scroll_boxes[i].key == target) {
      found = &w.scroll_boxes[i];
      break;
    }
  }
  if (found == nullptr) return false;
  const int32_t id = found->box_id;
  std::optional<BarState> s = bar_state_of(w, id);
  if (!s) return false;
  s->fade->note_motion(w.frame_ms, s->last_motion);
  s->fade->dragging = true;
  // The thumb takes over from whatever moved the content.
  if (ListState* list = s->list) {
    list->clear_drag();
    list->ease_distance = list->ease_velocity = list->ease_done = 0;
    list->gliding = false;
  } else if (SidewaysBox* box = s->box) {
    box->velocity = 0;
    box->fling_end = -1;
  }
  w.dragged_bar = id;
  wake_bar(w, id);
  return true;
}

void drag_bar_thumb(WindowTree& w, double x, double y, double from_x, double from_y) {
  const ScrollEntry* e = scroll_entry_by_id(w, w.dragged_bar);
  // An entry a reused old view put back counts only while that view still shows.
  if (e == nullptr || !scroll_box_shown(w, w.dragged_bar)) return;
  // The pointer's way along the bar is scaled to content: 10 units at a ratio of 4 scroll by 40.
  const double d = (e->across == 0 ? y - from_y : x - from_x) * e->ratio;
  if (d == 0) return;
  if (ListState* list = list_by_id(w, w.dragged_bar)) {
    list_scroll_by(w, *list, d);
    return;
  }
  auto it = w.sideways_boxes.find(w.dragged_bar);
  if (it == w.sideways_boxes.end() || !it->second) return;
  SidewaysBox& box = *it->second;
  // Clamped to 0 and max_offset: with a maximum of 100, 90 + 40 gives 100 and 30 - 50 gives 0. A
  // negative maximum counts as 0.
  const double next =
      box.offset + d < 0 ? 0 : std::min(std::max(box.max_offset, 0.0), box.offset + d);
  if (next == box.offset) return;
  box.offset = next;
  sideways_bar_motion(w, box);
}

void release_bar_drag(WindowTree& w) { end_drag(w); }

void check_bar_drag(WindowTree& w) {
  if (w.dragged_bar == 0) {
    // Hover is looked up again with the pointer at rest, since content can move beneath it, but
    // not while drives run or a list was just laid out.
    if (!drives_running(w) && !frame_step.list_relaid) track_bar_hover(w, w.pointer_x, w.pointer_y);
    return;
  }
  // A bar no longer drawn ends its drag.
  if (scroll_entry_by_id(w, w.dragged_bar) == nullptr) end_drag(w);
}

// Publishes the bar's flags to a signal if one has been made, then files a drive for the list or
// box so that its fade gets frames.
void wake_bar(WindowTree& w, int32_t id) {
  std::optional<BarState> s = bar_state_of(w, id);
  if (!s) return;
  FlagTable& t = flag_table();
  auto it = t.signals.find(FlagKey{w.serial, id});
  if (it != t.signals.end()) it->second.set(Flags{s->fade->hovered, s->fade->dragging});
  std::shared_ptr<MotionTrace> trace;
  Drive drive;
  String text;
  if (s->list != nullptr) {
    if (!s->list->motion_trace) s->list->motion_trace = motion_trace_new();
    trace = s->list->motion_trace;
    drive = list_drive(*s->list);
    text = u"a list's scroll bar";
  } else {
    std::shared_ptr<SidewaysBox> box = w.sideways_boxes[id];
    if (!box->trace) box->trace = motion_trace_new();
    trace = box->trace;
    drive = sideways_box_drive(box);
    text = u"a box scrolled inside a list and its scroll bar";
  }
  // A drive already filed under this trace keeps its text instead of taking the general one above.
  for (const DriveEntry& e : w.drives)
    if (e.trace == trace) text = e.text;
  note_drive(w, trace, std::move(drive), std::move(text), true);
}

// The signal is made at the first read, starting from the bar's present flags; until then wake_bar
// has nothing to set.
std::pair<bool, bool> read_bar_flags(WindowTree& w, int32_t id) {
  FlagTable& t = flag_table();
  const FlagKey key{w.serial, id};
  auto it = t.signals.find(key);
  if (it == t.signals.end()) {
    Flags start{false, false};
    if (std::optional<BarState> s = bar_state_of(w, id))
      start = Flags{s->fade->hovered, s->fade->dragging};
    // Signals nobody reads any more are dropped once the table has doubled.
    if (t.signals.size() >= 64 && t.signals.size() >= 2 * t.size_at_prune) {
      // Runs before the new signal is added, which has no reader yet and would be dropped. If a
      // prune leaves 40 signals the next comes at 80; if it leaves 10, at 64.
      std::erase_if(t.signals, [](const auto& e) { return e.second.node()->subs == nullptr; });
      t.size_at_prune = t.signals.size();
    }
    it = t.signals.emplace(key, Signal<Flags>(start)).first;
  }
  return it->second.get();
}

void sideways_bar_motion(WindowTree& w, SidewaysBox& box) {
  box.bump();
  const double now = w.frame_ms;
  // Uses the earlier motion time, so last_active may change only afterwards. With the present
  // time, the bar would seem still held and a faded one would not come back.
  box.bar.note_motion(now, box.dragging ? box.last_active : box.active_until());
  box.last_active = now;
  // The drive needs the shared pointer that owns the box, so the map is searched for the entry
  // holding this address.
  for (auto& [id, p] : w.sideways_boxes) {
    if (p.get() != &box) continue;
    if (!box.trace) box.trace = motion_trace_new();
    motion_trace_told(w, box.trace, sideways_box_drive(p),
                      u"a box scrolled inside a list and its scroll bar", u"");
    return;
  }
}

}  // namespace ulra
