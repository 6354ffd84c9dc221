/*
 * Records when hover, press and layer states last changed, and picks the node a point hovers. The
 * short update_hover gathers the window's current state and hands it to the long one, which
 * compares it with what is stored. Times are written on a change and stay put in between, so they
 * tell how long a state has lasted.
 */
#include "input/hover_timing.h"

#include <algorithm>

#include "input/hit_lists.h"
#include "input/input_window.h"
#include "input/layers.h"

namespace ulra {

std::shared_ptr<HoverTiming> current_hover_timing = std::make_shared<HoverTiming>();

void update_hover(HoverTiming& t, const std::vector<int32_t>& hovered, bool pressed, double now,
                  const std::vector<WatchedState>& watched, bool prune,
                  const std::unordered_set<int32_t>& drawn) {
  for (int32_t id : hovered) {
    // emplace leaves an existing start alone, so an id hovered at 100 and again at 116 still reads
    // 100. A fresh hover also drops the id's old leave time.
    if (t.hover_since.emplace(id, now).second) t.hover_left.erase(id);
  }
  for (auto it = t.hover_since.begin(); it != t.hover_since.end();) {
    if (std::find(hovered.begin(), hovered.end(), it->first) == hovered.end()) {
      t.hover_left[it->first] = now;
      it = t.hover_since.erase(it);
    } else {
      ++it;
    }
  }
  if (pressed != t.was_pressed) {
    t.was_pressed = pressed;
    t.press_changed_ms = now;
  }
  auto note = [now](std::map<int32_t, std::pair<bool, double>>& m, int32_t id, bool state) {
    auto [it, fresh] = m.emplace(id, std::make_pair(state, now));
    // A new id starts at now; after that its time moves just when the state flips.
    if (!fresh && it->second.first != state) it->second = {state, now};
  };
  for (const WatchedState& s : watched) {
    note(t.over_state, s.id, s.over);
    note(t.lit_state, s.id, s.lit);
  }
  if (!prune) return;
  auto watched_id = [&](int32_t id) {
    return std::any_of(watched.begin(), watched.end(),
                       [id](const WatchedState& s) { return s.id == id; });
  };
  std::erase_if(t.over_state, [&](const auto& e) { return !watched_id(e.first); });
  std::erase_if(t.lit_state, [&](const auto& e) { return !watched_id(e.first); });
  // A leave time outlives the hover for as long as its id is still drawn.
  std::erase_if(t.hover_left, [&](const auto& e) { return drawn.count(e.first) == 0; });
}

void update_hover(double now, bool prune) {
  const WindowTree& w = window_tree();
  const InputWindow& in = input();
  std::vector<int32_t> hovered = w.hover_chain;
  if (w.hovered_id != 0 && std::find(hovered.begin(), hovered.end(), w.hovered_id) == hovered.end())
    hovered.push_back(w.hovered_id);
  std::vector<WatchedState> watched;
  for (const LayerEntry& e : in.layer_entries)
    watched.push_back({e.id, pointer_over_stop_in(e.id), ring_in_layer(e.id)});
  std::unordered_set<int32_t> drawn;
  // The drawn set is read just when pruning, so building it is skipped otherwise.
  if (prune) drawn.insert(w.hit_ids.begin(), w.hit_ids.end());
  update_hover(*current_hover_timing, hovered, in.pressed, now, watched, prune, drawn);
}

int32_t hover_target_at(double x, double y, int32_t fallback, const HoverSources& s) {
  WindowTree& w = window_tree();
  int32_t hit = hit_test_point(w, x, y);
  // The focused node's handle wins over whatever is drawn at the point.
  if (w.focused_id != 0 && s.on_focused_handle && s.on_focused_handle(x, y)) return w.focused_id;
  hit = hit_test_press(w, hit, x, y);
  if (hit >= 0) return w.hit_ids[static_cast<size_t>(hit)];
  const auto& area = input().hooks.back_swipe_area;
  if (area && (*area)[0] <= x && x < (*area)[0] + (*area)[2] && (*area)[1] <= y &&
      y < (*area)[1] + (*area)[3]) {
    // Inside the back area the search ends here: without a handler the answer is 0, not the
    // fallback.
    return hook_or(s.has_back_handler, false) ? s.back_area_node : 0;
  }
  if (int32_t n = hook_or(s.words_node, 0, x, y); n != 0) return n;
  if (int32_t n = hook_or(s.drag_candidate, 0, x, y); n != 0) return n;
  return fallback;
}

}  // namespace ulra
