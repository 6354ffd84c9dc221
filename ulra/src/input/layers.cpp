/*
 * Decides which of the window's stacked layers takes keys, presses and focus, and carries out
 * their closing. Two lists drive it: layer_entries from the last finished frame, which input is
 * judged against, and new_layer_entries from the frame being built. Escape keys and outside
 * presses become close requests, which settle_layers compares with the earlier ones and passes to
 * apply_layer_change to hide layers, return focus and run close handlers. order_layers and
 * focus_into_layer need the new list, so they have to run before layer_bookkeeping swaps it in and
 * empties it. The state is shared through input() and window_tree().
 */
#include "input/layers.h"

#include <algorithm>
#include <unordered_map>

#include "input/back_swipe.h"
#include "input/focus.h"
#include "input/hand.h"
#include "input/hit_lists.h"
#include "signals/graph.h"
#include "view/tree.h"
#include "window/key_sort.h"
#include "window/pointer_kind.h"

namespace ulra {

namespace {

// Parent walks stop after this many steps, so a cycle in the entries cannot hang the window.
constexpr int32_t walk_limit = 64;

// The pointer goes into the list itself, so it is good only until that list is changed or swapped.
const LayerEntry* entry_in(const std::vector<LayerEntry>& list, int32_t id) {
  for (const LayerEntry& e : list)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

// A close counts only for the opening it was made for. With layer token 7 and closed token 7 the
// layer is closed; once its token is 8, the old close no longer applies.
bool layer_closed(int32_t id) {
  const InputWindow& in = input();
  auto a = in.layer_tokens.find(id), b = in.closed_tokens.find(id);
  return a != in.layer_tokens.end() && b != in.closed_tokens.end() && a->second == b->second;
}

bool node_enabled(const LayerEntry& e) {
  return !e.disabled && !layer_closed(e.id) && input().hidden_layers.count(e.id) == 0;
}

const LayerEntry* layer_entry(int32_t id) { return entry_in(input().layer_entries, id); }

// The walk starts with the entry itself, so a disabled entry blocks itself. An id without an entry
// ends the walk as not blocked.
bool blocked_by_ancestor(int32_t entry_id) {
  int32_t id = entry_id;
  for (int32_t step = 0; step < walk_limit && id != 0; ++step) {
    const LayerEntry* e = layer_entry(id);
    if (e == nullptr) return false;
    if (!node_enabled(*e)) return true;
    id = e->parent;
  }
  return false;
}

// Layer 0 contains everything, and an entry is within itself. Only the last finished frame's
// parents are followed; entry_within is the variant for entries still being built.
bool layer_within(int32_t entry_id, int32_t layer_id) {
  if (layer_id == 0) return true;
  int32_t id = entry_id;
  for (int32_t step = 0; step <= walk_limit; ++step) {
    if (id == 0) return false;
    if (id == layer_id) return true;
    const LayerEntry* e = layer_entry(id);
    if (e == nullptr) return false;
    id = e->parent;
  }
  return false;
}

bool entry_within(int32_t entry_id, int32_t layer_id) {
  int32_t id = entry_id;
  for (int32_t step = 0; step <= walk_limit; ++step) {
    if (id == layer_id) return true;
    if (id == 0) return false;
    // The new parent link wins over the old one, so an entry moved in this frame is judged by its
    // new place. An id in neither list is treated as a child of 0.
    const LayerEntry* e = entry_in(input().new_layer_entries, id);
    if (e == nullptr) e = layer_entry(id);
    id = e != nullptr ? e->parent : 0;
  }
  return false;
}

// The focused id is first looked up among the last frame's stops, and the walk starts from the
// stop's owning entry. A focused node that was no stop is therefore in no layer, and layer 0 gives
// false here, unlike in layer_within.
bool focus_in_layer(int32_t layer_id) {
  int32_t focused = window_tree().focused_id;
  if (focused == 0) return false;
  const FocusStop* stop = nullptr;
  for (const FocusStop& s : input().last_stops) {
    if (s.id == focused) {
      stop = &s;
      break;
    }
  }
  if (stop == nullptr) return false;
  int32_t id = stop->owner_entry;
  for (int32_t step = 0; step <= walk_limit; ++step) {
    if (id == 0) return false;
    if (id == layer_id) return true;
    const LayerEntry* e = layer_entry(id);
    if (e == nullptr) return false;
    id = e->parent;
  }
  return false;
}

// Searches from the end of the list, where the topmost layer is. A modal layer takes the keys
// wherever the focus is, another layer only while the focus is inside it; 0 means that no layer
// does.
int32_t layer_taking_keys(int32_t floor) {
  const std::vector<LayerEntry>& list = input().layer_entries;
  for (size_t i = list.size(); i-- > 0;) {
    const LayerEntry& e = list[i];
    if (!node_enabled(e) || e.layer < floor) continue;
    if (e.modal || focus_in_layer(e.id)) return e.id;
  }
  return 0;
}

// When a layer at or above the id's own level takes the keys, the answer is true only for the
// focused id, and only if the focus is inside that layer.
bool layer_takes_focus(int32_t id) {
  int32_t floor = hook_or(input().hooks.view_layer_of, -3, id);
  int32_t top = layer_taking_keys(floor);
  if (top != 0) return focus_in_layer(top) && id == window_tree().focused_id;
  for (const LayerEntry& e : input().layer_entries) {
    if (node_enabled(e) && e.layer >= floor && focus_in_layer(e.id)) return false;
  }
  return true;
}

int32_t layer_rank_of(int32_t entry_id) {
  const LayerEntry* e = layer_entry(entry_id);
  return e == nullptr ? -1 : e->layer;
}

int32_t tree_top_modal_layer() { return hook_or(input().hooks.top_modal_layer, -2); }

// Layers that do not hold focus are passed over, so the result may lie below an enabled layer. The
// index refers to layer_entries and loses its meaning when the lists are swapped.
int32_t top_enabled_layer_index() {
  const std::vector<LayerEntry>& list = input().layer_entries;
  for (size_t i = list.size(); i-- > 0;) {
    if (node_enabled(list[i]) && list[i].holds_focus) return int32_t(i);
  }
  return -1;
}

const LayerEntry* top_enabled_layer() {
  const int32_t i = top_enabled_layer_index();
  return i < 0 ? nullptr : &input().layer_entries[size_t(i)];
}

// Boxes are left, top, width, height, with the right and bottom edges outside: a box at 10 with
// width 20 takes x from 10 up to but not including 30.
bool press_inside_layer(const LayerEntry& e, double x, double y) {
  for (const std::array<double, 4>& b : e.child_boxes) {
    if (b[0] <= x && x < b[0] + b[2] && b[1] <= y && y < b[1] + b[3]) return true;
  }
  return false;
}

bool layer_contains_point(const WindowTree& w, const LayerEntry& e, int32_t id, double x,
                          double y) {
  // An anchor settles the question alone: if the point misses it, the safe node is not consulted.
  if (e.anchor_id != 0) {
    if (id == e.anchor_id) return true;
    // The last frame's hit regions, each (left, top, right, bottom), that lie under the point.
    for (size_t i = 0; i < w.hit_ids.size() && (i + 1) * 4 <= w.hit_rects.size(); ++i) {
      const double* r = &w.hit_rects[i * 4];
      if (w.hit_ids[i] == e.anchor_id && r[0] <= x && x < r[2] && r[1] <= y && y < r[3])
        return true;
    }
    return false;
  }
  if (!e.safe_node) return false;
  Tree* tree = hook_or(input().hooks.view_tree, static_cast<Tree*>(nullptr));
  if (tree == nullptr || !tree->is_live(*e.safe_node)) return false;
  Rect b = View{tree, e.safe_node->slot, e.safe_node->generation}.window_origin();
  return b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height;
}

void clear_layer_maps() {
  // Hit lists are rebuilt every frame; only the pending closes would outlive the old tree.
  input().close_requests.clear();
}

bool ring_in_layer(int32_t layer_id) {
  return window_tree().focus_visible == 1 && focus_in_layer(layer_id);
}

// A stop counts through its chain of owners, and the chain breaks at a disabled or unknown layer
// below the one asked for. The asked layer is compared first, so its own state is not tested.
bool pointer_over_stop_in(int32_t layer_id) {
  const WindowTree& w = window_tree();
  double px = w.pointer_x, py = w.pointer_y;
  for (const FocusStop& s : input().last_stops) {
    if (s.record_index < 0 || s.record_index >= int32_t(w.nodes.size())) continue;
    const UiNode* r = w.nodes[size_t(s.record_index)].get();
    if (r == nullptr ||
        !(r->x <= px && px < r->x + r->laid_width && r->y <= py && py < r->y + r->laid_height))
      continue;
    int32_t id = s.owner_entry;
    for (int32_t step = 0; step <= walk_limit && id != 0; ++step) {
      if (id == layer_id) return true;
      const LayerEntry* e = layer_entry(id);
      if (e == nullptr || !node_enabled(*e)) break;
      id = e->parent;
    }
  }
  return false;
}

void order_layers() {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  if (in.new_layer_entries.empty() || w.nodes.empty() || !w.nodes[0]) return;
  auto layer_of = [&](int32_t record) {
    return hook_or(in.hooks.entry_layer, std::optional<int32_t>{}, record);
  };
  // The root's children: plain ones first in their order, then the layers by number.
  UiNode& root = *w.nodes[0];
  std::vector<int32_t> plain;
  std::vector<int32_t> layers;
  std::unordered_map<int32_t, int32_t> number_of;
  int32_t before = -1;
  // Bounds the walk by the number of records, so a loop in the sibling links ends.
  int32_t guard = int32_t(w.nodes.size());
  for (int32_t c = root.first_child; c >= 0 && c < int32_t(w.nodes.size()) && guard-- > 0;
       c = w.nodes[size_t(c)]->next_sibling) {
    if (!hook_or(in.hooks.starts_layer, false, c)) {
      plain.push_back(c);
      continue;
    }
    std::optional<int32_t> n = layer_of(c);
    // A layer root without a number takes that of the layer root before it, or -1 at the start.
    // Numbers 5, none, 2 are sorted with the keys 5, 5, 2.
    int32_t number = n ? *n : before;
    before = number;
    layers.push_back(c);
    number_of[c] = number;
  }
  sort_ints_by_key(layers, [&](int32_t record) { return number_of[record]; });
  std::vector<int32_t> order = plain;
  order.insert(order.end(), layers.begin(), layers.end());
  root.first_child = order.empty() ? -1 : order.front();
  root.last_child = order.empty() ? -1 : order.back();
  // Each link is rewritten, the last one to -1; a link left from the old order could turn the
  // chain into a loop.
  for (size_t i = 0; i < order.size(); ++i)
    w.nodes[size_t(order[i])]->next_sibling = i + 1 < order.size() ? order[i + 1] : -1;

  auto record_layer = [&](const LayerEntry& e) {
    auto it = number_of.find(e.record_index);
    if (it != number_of.end()) return it->second;
    std::optional<int32_t> n = layer_of(e.record_index);
    return n ? *n : -1;
  };
  sort_objects_by_key(in.new_layer_entries, record_layer);
  struct Note {
    int32_t layer, position;
    std::optional<NodeId> node;
  };
  std::unordered_map<int32_t, Note> notes;  // by token
  // Positions are taken after the sort above, because they decide between stack items of the same
  // layer below. Entries without a token cannot be matched to a stack item and are skipped.
  for (size_t i = 0; i < in.new_layer_entries.size(); ++i) {
    const LayerEntry& e = in.new_layer_entries[i];
    auto token = in.layer_tokens.find(e.id);
    if (token == in.layer_tokens.end() || token->second == 0) continue;
    bool known = layer_of(e.record_index).has_value();
    std::optional<NodeId> node;
    if (!known) node = hook_or(in.hooks.record_view_node, std::optional<NodeId>{}, e.record_index);
    notes[token->second] = Note{record_layer(e), int32_t(i), node};
  }
  struct Keyed {
    LayerStackItem item;
    int32_t position;
    size_t old;
  };
  std::vector<Keyed> items;
  for (size_t i = 0; i < in.layer_stack_building.size(); ++i) {
    LayerStackItem item = in.layer_stack_building[i];
    // An item without a token of its own is placed by its outer opening. If neither has a note, it
    // keeps its layer number and gets position -1, behind the noted items of that layer.
    int32_t token = item.token != 0 ? item.token : item.outer_token;
    auto note = notes.find(token);
    int32_t position = -1;
    if (token != 0 && note != notes.end()) {
      item.layer = note->second.layer;
      if (note->second.node) item.node = note->second.node;
      position = note->second.position;
    }
    items.push_back({item, position, i});
  }
  // Topmost first, as prune_layers and adopt_top_layer read the front as the top. Layer and
  // position pairs 1/0, 3/1, 3/2 become 3/2, 3/1, 1/0. The old index breaks the remaining ties, so
  // the result does not depend on std::sort being stable.
  std::sort(items.begin(), items.end(), [](const Keyed& a, const Keyed& b) {
    if (a.item.layer != b.item.layer) return a.item.layer > b.item.layer;
    if (a.position != b.position) return a.position > b.position;
    return a.old < b.old;
  });
  in.layer_stack_building.clear();
  for (Keyed& k : items) in.layer_stack_building.push_back(std::move(k.item));
}

// Offers Escape from the top layer down to the one that takes the keys, which shields those
// beneath it. The layer to stop at is settled before handlers run, so a handler that moves the
// focus does not change how far this press reaches.
int32_t escape_layers(std::vector<KeyPress>& keys) {
  int32_t stop_at = layer_taking_keys();
  int32_t floor = untracked([] { return tree_top_modal_layer(); });
  const std::vector<LayerEntry> list = input().layer_entries;  // handlers may change the list
  for (size_t i = list.size(); i-- > 0;) {
    const LayerEntry& e = list[i];
    if (!node_enabled(e)) continue;
    if (e.closes_on_escape && e.layer >= floor) {
      bool used = false;
      for (KeyPress& k : keys) {
        if (k.code != key_code::escape || k.handled) continue;
        // True from on_dismiss or from the guard keeps the layer open, and the guard is asked only
        // if on_dismiss did not keep it. The key is used up either way. Reason 0 marks a close by
        // Escape, 1 one by an outside press.
        bool kept = e.on_dismiss && e.on_dismiss();
        if (!kept) kept = e.escape_guard && e.escape_guard();
        if (!kept) input().close_requests[e.id] = 0;
        k.handled = true;
        used = true;
      }
      // Removing the key here keeps it from the layers further down, so one press closes at most
      // one layer.
      if (used) std::erase_if(keys, [](const KeyPress& k) { return k.code == key_code::escape; });
    }
    if (e.id == stop_at) break;
  }
  return stop_at;
}

namespace {

// A press that belongs to the layer's opener does not close it: on the anchor, on a node whose
// region lies fully within the anchor's, or inside the safe node's drawn rectangle. Unlike
// layer_contains_point, the safe node is still tried when the anchor misses.
bool press_exempt(const LayerEntry& e, int32_t pressed, double x, double y) {
  if (e.anchor_id != 0) {
    if (pressed == e.anchor_id) return true;
    const WindowTree& w = window_tree();
    // The anchor's drawn region encloses the pressed node's region.
    const double* anchor = nullptr;
    const double* target = nullptr;
    // Searched from the end, so the last region listed for each id is the one compared.
    for (size_t i = w.hit_ids.size(); i-- > 0;) {
      if (w.hit_ids[i] == e.anchor_id && anchor == nullptr) anchor = &w.hit_rects[i * 4];
      if (w.hit_ids[i] == pressed && target == nullptr) target = &w.hit_rects[i * 4];
    }
    if (anchor != nullptr && target != nullptr && anchor[0] <= target[0] &&
        target[2] <= anchor[2] && anchor[1] <= target[1] && target[3] <= anchor[3])
      return true;
  }
  if (e.safe_node) {
    // The slot is passed as a negative number, slot 0 as -1 and slot 4 as -5. The answer is left,
    // top, width, height, whereas the hit regions above hold right and bottom edges.
    auto rect = hook_or(input().hooks.drawn_rect, std::optional<std::array<double, 4>>{},
                        -1 - e.safe_node->slot);
    if (rect && (*rect)[0] <= x && x < (*rect)[0] + (*rect)[2] && (*rect)[1] <= y &&
        y < (*rect)[1] + (*rect)[3])
      return true;
  }
  return false;
}

void outside_press_scan() {
  InputWindow& in = input();
  if (!in.press_point) return;
  auto [x, y] = *in.press_point;
  WindowTree& w = window_tree();
  // With a floor given, no node is looked up and layers beneath the floor are left out.
  int32_t pressed = in.press_floor ? 0 : press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  int32_t floor = in.press_floor ? *in.press_floor : -3;
  // Copied, since on_dismiss may change the layers while the loop runs; node_enabled still reads
  // the current state.
  const std::vector<LayerEntry> list = in.layer_entries;
  for (size_t i = list.size(); i-- > 0;) {
    const LayerEntry& e = list[i];
    if (!node_enabled(e) || e.layer < floor) continue;
    // Layers beneath the one that was pressed stay open. Unlike Escape, a press outside several
    // layers may ask each of them to close, down to the first modal one.
    if (press_inside_layer(e, x, y)) break;
    if (e.closes_on_outside_press && !press_exempt(e, pressed, x, y)) {
      bool kept = e.on_dismiss && e.on_dismiss();
      if (!kept) in.close_requests[e.id] = 1;
    }
    if (e.modal) break;
  }
  // Used up, so the same press is not scanned again on the next call.
  in.press_point.reset();
  in.press_floor.reset();
}

}  // namespace

void layer_upkeep() {
  InputWindow& in = input();
  hand_track_epochs();
  hand().focused.get();
  // Requests for layers that have left the list go first. The new requests made below are only
  // recorded; settle_layers or another caller has to apply them.
  std::erase_if(in.close_requests, [](const auto& r) { return layer_entry(r.first) == nullptr; });
  escape_layers(in.frame_keys);
  outside_press_scan();
}

void settle_layers() {
  InputWindow& in = input();
  // Kept to tell new requests from old ones. With layer 4 asked for reason 1 before, and layers 4
  // for 1 and 9 for 0 afterwards, only 9 is applied.
  std::map<int32_t, int32_t> before = in.close_requests;
  escape_layers(in.pending_keys);
  layer_upkeep();
  std::vector<std::pair<int32_t, int32_t>> changes;
  for (size_t i = in.layer_entries.size(); i-- > 0;) {
    const LayerEntry& e = in.layer_entries[i];
    if (!node_enabled(e)) continue;
    auto now = in.close_requests.find(e.id);
    if (now == in.close_requests.end()) continue;
    auto old = before.find(e.id);
    if (old == before.end() || old->second != now->second) changes.emplace_back(e.id, now->second);
  }
  apply_layer_change(changes, true);
}

void apply_layer_change(const std::vector<std::pair<int32_t, int32_t>>& changes,
                        bool run_handlers) {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  std::vector<std::pair<std::function<void(int32_t)>, int32_t>> handlers;
  for (auto [id, reason] : changes) {
    auto token = in.layer_tokens.find(id);
    if (token == in.layer_tokens.end() || layer_closed(id)) continue;
    // Read before anything is closed, because cancelling the press below may move the focus.
    bool focus_was_inside = w.focused_id == id || focus_in_layer(id);
    in.closed_tokens[id] = token->second;
    in.hidden_layers.insert(id);
    in.closed_openings[token->second] = id;
    // The nodes inside the closed layer stop taking input at once.
    hit_sets().closing_layer_ids.insert(id);
    in.closed_layer_ids.insert(id);
    if (in.pressed && in.closed_layer_ids.count(in.press_target) != 0) {
      in.grab.reset();
      pointer_cancel(w.pointer_x, w.pointer_y, w.frame_ms);
    }
    if (focus_was_inside) {
      int32_t target = 0;
      if (auto r = in.return_focus.find(id); r != in.return_focus.end()) target = r->second;
      // The layer is already in hidden_layers, so a return target inside it is found blocked and
      // refused. If no stop fits, a live view node will do; otherwise the focus is cleared with 0.
      bool usable = false;
      for (const FocusStop& s : in.last_stops)
        usable = usable || (s.id == target && !blocked_by_ancestor(s.owner_entry));
      if (!usable && target != 0 && in.hooks.view_node_of)
        usable = in.hooks.view_node_of(target).has_value();
      focus_node(usable ? target : 0, -1, true);
    }
    auto close = in.on_close.find(id);
    // The token ties the handler to this opening, and erasing it makes it run at most once. With
    // run_handlers false it is dropped without being called.
    if (close != in.on_close.end() && close->second.first == token->second) {
      if (run_handlers) handlers.emplace_back(std::move(close->second.second), reason);
      in.on_close.erase(close);
    }
  }
  // Handlers run only after all the closes are recorded and the stack is pruned, so each sees the
  // final state and may open or close layers itself.
  prune_layers();
  batch([&] {
    for (auto& [handler, reason] : handlers) untracked([&] { handler(reason); });
  });
  update_back_enabled();
}

// Takes closed items off the front only; a closed layer under an open one stays until that one
// goes. An item also goes when its outer opening has closed.
void prune_layers() {
  InputWindow& in = input();
  bool popped = false;
  while (!in.layer_stack.empty()) {
    const LayerStackItem& top = in.layer_stack.front();
    bool closed = (top.token != 0 && in.closed_openings.count(top.token) != 0) ||
                  (top.outer_token != 0 && in.closed_openings.count(top.outer_token) != 0);
    if (!closed) break;
    in.layer_stack.erase(in.layer_stack.begin());
    popped = true;
  }
  if (!popped) return;
  // adopt_top_layer does nothing on an empty stack, so the current layer has to be cleared here.
  if (in.layer_stack.empty()) {
    in.current_layer_index = -1;
    in.current_layer_return.reset();
  }
  adopt_top_layer();
}

void adopt_top_layer() {
  InputWindow& in = input();
  if (in.layer_stack.empty()) return;
  in.current_layer_index = in.layer_stack.front().index;
  in.current_layer_return = in.layer_stack.front().return_focus;
}

void focus_into_layer() {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  hand().focused.get();
  if (in.hooks.follow_view_layers) in.hooks.follow_view_layers();
  int32_t before = w.focused_id;
  // Compares with the last frame, so a layer that was present but disabled counts as opening now.
  auto open_before = [&](int32_t id) {
    const LayerEntry* e = layer_entry(id);
    return e != nullptr && !e->disabled;
  };
  for (const LayerEntry& e : in.new_layer_entries) {
    if (e.disabled || e.focus_on_open == 0) continue;
    if (std::find(in.layers_focused_into.begin(), in.layers_focused_into.end(), e.id) !=
        in.layers_focused_into.end())
      continue;
    if (open_before(e.id)) continue;
    // -3 puts the focus on the layer itself unless it is already inside. Other values below 1
    // choose the first stop the layer owns directly, or the layer if it has none; 1 and above name
    // the node to focus. 0 was filtered out earlier.
    if (e.focus_on_open == -3) {
      int32_t f = w.focused_id;
      bool inside = std::any_of(
          in.frame_stops.begin(), in.frame_stops.end(),
          [&](const FocusStop& s) { return s.id == f && entry_within(s.owner_entry, e.id); });
      if (f != 0 && f != e.id && !inside) focus_node(e.id, -1, false);
    } else if (e.focus_on_open < 1) {
      int32_t target = e.id;
      for (const FocusStop& s : in.frame_stops) {
        if (s.owner_entry == e.id) {
          target = s.id;
          break;
        }
      }
      focus_node(target, -1, false);
    } else {
      focus_node(e.focus_on_open, -1, false);
    }
    in.layers_focused_into.push_back(e.id);
  }
  // Layers that vanished or became disabled give the focus back, but only if it is nowhere, on the
  // layer or at a stop inside it. Focus that has already moved elsewhere is not pulled back.
  for (const LayerEntry& e : in.layer_entries) {
    if (e.disabled) continue;
    const LayerEntry* now = entry_in(in.new_layer_entries, e.id);
    if (now != nullptr && !now->disabled) continue;
    int32_t target = 0;
    if (auto r = in.return_focus.find(e.id); r != in.return_focus.end()) target = r->second;
    if (target == 0) continue;
    int32_t f = w.focused_id;
    bool inside = f == 0 || f == e.id;
    for (const FocusStop& s : in.last_stops)
      inside = inside || (s.id == f && layer_within(s.owner_entry, e.id));
    if (inside) focus_node(target, -1, true);
  }
  // A text field that gained the focus in this frame outside the topmost modal layer loses it
  // again to the previous holder. The loop keeps the last modal entry, which is the topmost.
  if (w.focused_id != in.last_focused_id && is_text_field(w.focused_id)) {
    const LayerEntry* top = nullptr;
    for (const LayerEntry& e : in.new_layer_entries)
      if (e.modal && !e.disabled) top = &e;
    if (top != nullptr) {
      for (const FocusStop& s : in.frame_stops) {
        if (s.id == w.focused_id) {
          if (!entry_within(s.owner_entry, top->id)) focus_node(in.last_focused_id, -1, false);
          break;
        }
      }
    }
  }
  if (w.focused_id != before) w.layout_dirty = true;
}

// Forgets the state of layers absent from the new frame, so an id that returns later starts as a
// fresh opening and may take the focus again.
void layer_bookkeeping() {
  InputWindow& in = input();
  for (const LayerEntry& e : in.layer_entries) {
    if (entry_in(in.new_layer_entries, e.id) != nullptr) continue;
    in.layer_tokens.erase(e.id);
    in.closed_tokens.erase(e.id);
    in.on_close.erase(e.id);
    std::erase_if(in.closed_openings, [&](const auto& c) { return c.second == e.id; });
    in.return_focus.erase(e.id);
    std::erase(in.layers_focused_into, e.id);
  }
  std::swap(in.layer_entries, in.new_layer_entries);
  in.new_layer_entries.clear();
  // A closed layer that is still being built stays off without this set, because its closed token
  // still equals its layer token.
  in.hidden_layers.clear();
  in.closed_layer_ids.clear();
  hit_sets().closing_layer_ids.clear();
}

}  // namespace ulra
