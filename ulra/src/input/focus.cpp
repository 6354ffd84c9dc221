/*
 * Moves the window's keyboard focus and reports each change. Focus changes go through focus_node,
 * which writes the id, runs the hooks and publishes the result in one batch. Tab, arrow and
 * activation keys are resolved against last_stops, the stops of the previous frame. So
 * focus_requests belongs at the start of a pass and focus_fixup after the stops are registered,
 * because the fix-up turns frame_stops into the last_stops the next frame navigates.
 */
#include "input/focus.h"

#include <algorithm>
#include <set>

#include "input/hand.h"
#include "input/layers.h"
#include "signals/graph.h"
#include "window/pointer_kind.h"

namespace ulra {

bool is_text_field(int32_t id) {
  return id != 0 && hook_or(input().hooks.is_text_field, false, id);
}
bool is_device(int32_t id) { return id != 0 && input().devices.count(id) != 0; }
int32_t focus_id_live() { return window_tree().focused_id; }

int32_t key_target() { return focus_id_live(); }

namespace {

bool takes_focus(const FocusStop& s) {
  return hook_or(input().hooks.node_takes_focus, true, s.handle);
}

}  // namespace

// The hooks below compare the saved old id with the id read again after refresh_focus, so if that
// hook changes the focus, its choice is what gets reported. The returned mark is dropped for id 0,
// because losing focus can't be a return of it.
void focus_node(int32_t id, int32_t visible, bool returned) {
  WindowTree& w = window_tree();
  InputWindow& in = input();
  int32_t old = w.focused_id;
  w.focused_id = id;
  in.focus_returned = returned && id != 0;
  if (visible != -1) w.focus_visible = visible;
  batch([&] {
    if (in.hooks.refresh_focus) in.hooks.refresh_focus();
    if (w.focused_id == 0) in.focus_returned = false;
    if (w.focused_id != old) {
      if (in.hooks.node_lost_focus) in.hooks.node_lost_focus(old);
      if (in.hooks.focus_changed) in.hooks.focus_changed(old, w.focused_id);
    }
    publish_focus(w);
    if (!w.building) input_request_frame();
  });
}

void give_focus(int32_t id, bool show_ring) {
  WindowTree& w = window_tree();
  // The ring is set before focus_node runs, so its batch already publishes the new id with the
  // ring on, and -1 keeps it. While the tree is being built focus_node asks for no frame, and
  // layout_dirty is set instead.
  if (show_ring) w.focus_visible = 1;
  focus_node(id, -1, false);
  if (show_ring && input().hooks.bring_into_view) input().hooks.bring_into_view(id);
  if (w.building) w.layout_dirty = true;
}

void move_focus(int32_t id) {
  WindowTree& w = window_tree();
  focus_node(id, 1, false);
  if (input().hooks.bring_into_view) input().hooks.bring_into_view(id);
  // Remembering the member lets a later Tab into the group land where the user left it:
  // focus_group_member tries last_member first.
  for (const FocusStop& s : input().last_stops) {
    if (s.id == id && s.group != 0) input().focus_groups[s.group].last_member = id;
  }
  if (w.building) w.layout_dirty = true;
}

void press_focus(int32_t id) {
  WindowTree& w = window_tree();
  InputWindow& in = input();
  // Focusing the same id again with visible 0 hides the ring and leaves the focus and its returned
  // mark in place.
  focus_node(w.focused_id, 0, in.focus_returned);
  const LayerEntry* top = top_enabled_layer();
  const int32_t trap = top ? top->id : 0;
  if (trap != 0 && id == trap) return;
  bool skip_field = in.platform_kind == 2 && is_text_field(id);
  // With a pointer other than a mouse, a focused text field gives way on a press just to another
  // text field.
  bool allowed = pointer_is_mouse() || !is_text_field(w.focused_id) || is_text_field(id);
  bool takes = false;
  for (const FocusStop& st : in.last_stops) takes = takes || (st.id == id && st.focus_on_press);
  if (takes && allowed && !skip_field) {
    focus_node(id, -1, false);
    return;
  }
  // A press that gave no focus clears the old one, unless it landed on the focused node or the
  // focus is on a text field or device, which keep it.
  int32_t live = focus_id_live();
  if (id != w.focused_id && live != 0 && !is_text_field(live) && !is_device(live))
    focus_node(0, -1, false);
}

void claim_focus(int32_t id, bool focus_inside) {
  WindowTree& w = window_tree();
  if (w.focused_id != 0 && !focus_inside && id != w.focused_id) focus_node(id, -1, false);
}

std::vector<FocusStop> tab_order() {
  InputWindow& in = input();
  const LayerEntry* top = top_enabled_layer();
  const int32_t trap = top ? top->id : 0;
  std::vector<FocusStop> stops = in.hooks.focus_order ? in.hooks.focus_order() : in.last_stops;
  std::set<int32_t> seen;
  std::vector<FocusStop> order;
  int32_t top_modal = tree_top_modal_layer();
  for (const FocusStop& s : stops) {
    // Under a trapping layer, a stop outside it survives just when its view layer ranks strictly
    // above the trap.
    if (trap != 0 && !layer_within(s.owner_entry, trap)) {
      int32_t view_layer = hook_or(in.hooks.view_layer_of, -3, s.id);
      if (!(view_layer > layer_rank_of(trap))) continue;
    }
    if (s.owner_entry != 0 && layer_rank_of(s.owner_entry) < top_modal) continue;
    if (blocked_by_ancestor(s.owner_entry)) continue;
    if (!takes_focus(s)) continue;
    if (s.group != 0) {
      // The first accepted stop of a group fixes the group's place in the order, while
      // focus_group_member picks which member stands there, so Tab visits a group once.
      if (!seen.insert(s.group).second) continue;
      if (std::optional<FocusStop> m = focus_group_member(s.group)) order.push_back(*m);
    } else {
      order.push_back(s);
    }
  }
  return order;
}

std::vector<FocusStop> group_members(int32_t group) {
  std::vector<FocusStop> out;
  for (const FocusStop& s : input().last_stops)
    if (s.group == group && takes_focus(s)) out.push_back(s);
  return out;
}

std::optional<FocusStop> focus_group_member(int32_t group) {
  std::vector<FocusStop> members = group_members(group);
  if (members.empty()) return std::nullopt;
  auto g = input().focus_groups.find(group);
  if (g != input().focus_groups.end()) {
    // The last used member is tried before the preferred one. Either may be unset or no longer
    // take focus, and then the first member stands in.
    for (int32_t want : {g->second.last_member, g->second.preferred_member}) {
      if (want == 0) continue;
      for (const FocusStop& m : members)
        if (m.id == want) return m;
    }
  }
  return members.front();
}

void focus_step(bool backwards) {
  std::vector<FocusStop> order = tab_order();
  if (order.empty()) return;
  int32_t focused = window_tree().focused_id;
  int32_t g = 0;
  for (const FocusStop& s : input().last_stops)
    if (s.id == focused) g = s.group;
  int32_t e = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    // The order may hold a different member of the focused stop's group, so a group match also
    // counts as the current place.
    if (order[i].id == focused || (g != 0 && order[i].group == g)) e = static_cast<int32_t>(i);
  }
  int32_t n = static_cast<int32_t>(order.size());
  // Adding n before the remainder keeps the index from going negative: with 4 stops, going back
  // from 0 gives (4 + 0 - 1) % 4 = 3. A focus missing from the order enters at the first stop, or
  // at the last when going backwards.
  int32_t target = e < 0 ? (backwards ? n - 1 : 0) : (backwards ? (n + e - 1) % n : (e + 1) % n);
  move_focus(order[static_cast<size_t>(target)].id);
}

std::optional<int32_t> group_key_target(int32_t code) {
  InputWindow& in = input();
  int32_t focused = focus_id_live();
  if (focused == 0) return std::nullopt;
  int32_t g = 0;
  for (const FocusStop& s : in.last_stops)
    if (s.id == focused && s.group != 0) g = s.group;
  auto group = in.focus_groups.find(g);
  if (g == 0 || group == in.focus_groups.end()) return std::nullopt;
  std::vector<FocusStop> members = group_members(g);
  int32_t n = static_cast<int32_t>(members.size());
  if (n == 0) return std::nullopt;
  int32_t e = 0;
  for (int32_t i = 0; i < n; ++i)
    if (members[size_t(i)].id == focused) e = i;
  const FocusGroup& fg = group->second;
  int32_t step = 0, target = -1;
  // An axis of 1 refuses left and right, and 0 refuses up and down. Home and End work on any axis.
  if (fg.axis != 1 && (code == key_code::right || code == key_code::left)) {
    step = code == key_code::right ? 1 : -1;
    if (window_tree().rtl != 0) step = -step;
  } else if (fg.axis != 0 && code == key_code::down) {
    step = 1;
  } else if (fg.axis != 0 && code == key_code::up) {
    step = -1;
  } else if (code == key_code::home) {
    target = 0;
  } else if (code == key_code::end) {
    target = n - 1;
  } else {
    return std::nullopt;
  }
  if (step != 0) {
    e += step;
    // With 3 members and e at 2, a forward step gives 3: wrapping makes it 0 and clamping 2. A
    // clamped step returns the member already focused, so the key still counts as used at the end
    // of the group.
    target = fg.wraps ? (e + n) % n : std::clamp(e, 0, n - 1);
  }
  return members[static_cast<size_t>(target)].id;
}

bool group_key_move(int32_t code) {
  std::optional<int32_t> id = group_key_target(code);
  if (!id) return false;
  move_focus(*id);
  return true;
}

bool activate_focused(int32_t key_bit) {
  InputWindow& in = input();
  int32_t focused = window_tree().focused_id;
  if (focused == 0) return false;
  for (const FocusStop& s : in.last_stops) {
    if (s.id != focused || (s.keys & key_bit) == 0 || blocked_by_ancestor(s.owner_entry) ||
        !takes_focus(s))
      continue;
    in.tapped_ids.push_back(s.id);
    if (in.hooks.hover_by_id) in.hooks.hover_by_id(s.id);
    focus_node(focused, 1, in.focus_returned);
    return true;
  }
  return false;
}

// Answers whether the focused stop would use a key, without acting on it.
bool stop_takes_key(int32_t code, int32_t modifiers) {
  int32_t live = focus_id_live();
  if (live == 0 || modifiers != 0) return false;
  if (group_key_target(code)) return true;
  for (const FocusStop& s : input().last_stops) {
    if (s.id != live || blocked_by_ancestor(s.owner_entry)) continue;
    if ((code == key_code::enter && (s.keys & 1)) || (code == key_code::space && (s.keys & 2)))
      return true;
    if ((s.keys & 4) == 0) return false;
    static const int32_t nav[] = {3, 4, 5, 6, 8, 9, 15, 16};
    return std::find(std::begin(nav), std::end(nav), code) != std::end(nav);
  }
  return false;
}

void focus_requests() {
  InputWindow& in = input();
  hand_track_epochs();
  hand().focused.get();
  in.access_actions_now.clear();
  for (const auto& [id, action] : in.pending_access_actions) {
    in.access_actions_now.emplace_back(id, action);
    if (action == 6) focus_node(id, -1, false);
  }
  in.pending_access_actions.clear();
  layer_upkeep();
  int32_t live = focus_id_live();
  bool is_field = is_text_field(live);
  std::vector<int32_t> kept = is_field
                                  ? hook_or(in.hooks.field_kept_keys, std::vector<int32_t>{}, live)
                                  : std::vector<int32_t>{};
  for (KeyPress& k : in.frame_keys) {
    if (k.handled) continue;
    // Keys the focused text field keeps for itself are passed over before the Tab test, so a field
    // can hold on to Tab.
    if (k.modifiers == 0 && std::find(kept.begin(), kept.end(), k.code) != kept.end()) continue;
    bool used = false;
    if (k.code == key_code::tab && (k.modifiers == 0 || k.modifiers == modifier::shift)) {
      focus_step(k.modifiers == modifier::shift);
      used = true;
    } else if (is_field || k.modifiers != 0) {
      continue;
    } else if (k.code == key_code::enter) {
      used = activate_focused(1);
    } else if (k.code == key_code::space) {
      used = activate_focused(2);
    } else if (k.code == key_code::left || k.code == key_code::right || k.code == key_code::up ||
               k.code == key_code::down || k.code == key_code::home || k.code == key_code::end) {
      used = group_key_move(k.code);
    }
    if (used) k.handled = true;
  }
}

void focus_fixup() {
  WindowTree& w = window_tree();
  InputWindow& in = input();
  int32_t id = w.focused_id;
  if (id != 0 && (is_text_field(id) || is_device(id))) {
    bool stop_now = std::any_of(in.frame_stops.begin(), in.frame_stops.end(),
                                [id](const FocusStop& s) { return s.id == id; });
    // A device is let go as soon as its node is gone; a text field must also have registered no
    // stop this frame.
    bool gone = hook_or(in.hooks.focus_node_gone, false, id);
    if (gone && (is_device(id) || !stop_now)) focus_node(0, -1, false);
  }
  in.last_focused_id = w.focused_id;
  std::swap(in.last_stops, in.frame_stops);
  in.frame_stops.clear();
  // Groups are swept every 120 frames, and one goes when at least 121 frames have passed since it
  // was seen: at frame 240, a group seen at 100 goes and one seen at 120 stays.
  if (w.frame_count % 120 == 0) {
    std::erase_if(in.focus_groups,
                  [&](const auto& g) { return w.frame_count - g.second.seen_frame >= 121; });
  }
}

}  // namespace ulra
