/*
 * Moves the keyboard focus as layers of the view tree open and close. on_layers_changed keeps
 * view_layer_entries, where a layer remembers the id and the layer its focus returns to.
 * focus_into_layers later moves the focus from a layer's own node to the first usable stop inside,
 * park_focus takes it out of marked subtrees and gives it back to old views, and
 * apply_focus_request carries out a request once its node is attached. Throughout, id 0 means no
 * focus.
 */
#include "window_input/focus_return.h"

#include <algorithm>

#include "input/focus.h"
#include "input/input_window.h"
#include "input/layers.h"
#include "input/tree_queries.h"
#include "view/tree.h"
#include "window/frame_marks.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"
#include "window_input/focus_order.h"
#include "window_input/focus_ring.h"
#include "window_input/hit_regions.h"

namespace ulra {

// The input layer's key test (its header also names a focus test this file keeps its own of).
bool takes_keys(Tree& t, NodeId id);

// New layers go to the end and a reopened one keeps its place; several searches below depend on
// this order, taking the first or the last match.
std::vector<ViewLayerEntry> view_layer_entries;
std::optional<FocusRequest> focus_request;
// Passed on as the visible value when the focus is given back to a view node or an old view.
int32_t return_focus_visible = 0;

std::optional<FocusRestore>& window_focus_restore() {
  static std::optional<FocusRestore> restore;
  // The static flag registers the slot as window state once, on the first call, with an empty
  // restore as its fresh value.
  static const bool registered = [] {
    register_window_state(state_entry_new<std::optional<FocusRestore>>(
        restore, [] { return std::optional<FocusRestore>{}; }));
    return true;
  }();
  (void)registered;
  return restore;
}

LayerFocusHooks& layer_focus_hooks() {
  static LayerFocusHooks hooks;
  return hooks;
}

namespace {

bool hooked_can_take_focus(Tree& tree, NodeId n) {
  const LayerFocusHooks& h = layer_focus_hooks();
  // Without the hook, being live is enough.
  return h.can_take_focus ? h.can_take_focus(tree, n) : tree.is_live(n);
}

bool hit_mark_on_path(Tree& tree, NodeId n) {
  const LayerFocusHooks& h = layer_focus_hooks();
  // Without the hook the mark counts as present and holds nothing back.
  return h.hit_mark_on_path ? h.hit_mark_on_path(tree, n) : true;
}

void queue_focus(Tree& tree, NodeId n, int32_t visible) {
  const LayerFocusHooks& h = layer_focus_hooks();
  if (h.queue_focus) {
    h.queue_focus(tree, n, visible);
  } else {
    focus_node(stable_id_of(n), visible, true);
  }
}

bool is_old_view_node(NodeId n) {
  return std::any_of(old_views.begin(), old_views.end(),
                     [n](const std::shared_ptr<OldView>& v) { return v && v->node == n; });
}

bool contains(const std::vector<NodeId>& list, NodeId n) {
  return std::find(list.begin(), list.end(), n) != list.end();
}

// h is the id and l the layer that the focus returns to when layer t closes.
ViewLayerEntry entry_for(Tree& tree, NodeId t, int32_t h, std::optional<NodeId> l) {
  const LayerFocusHooks& hooks = layer_focus_hooks();
  ViewLayerEntry e;
  e.node = t;
  e.return_id = h;
  e.return_node = l;
  e.open = 1;
  e.layer_flag = hooks.layer_flag_of ? hooks.layer_flag_of(tree, t) : 0;
  e.anchor = hooks.layer_anchor_of ? hooks.layer_anchor_of(tree, t) : std::nullopt;
  if (e.anchor) {
    // The last entry that holds the anchor wins, which is the innermost one when nested layers
    // were added after those around them.
    for (const ViewLayerEntry& o : view_layer_entries)
      if (o.node != t && tree.holds(o.node, *e.anchor)) e.anchor_entry = o.node;
  }
  return e;
}

}  // namespace

std::optional<NodeId> find_by_id(const WindowTree& w, int32_t id) {
  // Ids of view nodes and of stops owned by a layer record are refused here. Other ids are sought
  // in the id map, then in this frame's stops, then in the last frame's, and at the end by key.
  if (id == 0 || node_by_stable_id.count(id) != 0 || stop_owner_of(id) != 0) return std::nullopt;
  if (auto e = w.id_map.find(id); e != w.id_map.end() && e->second.node) return e->second.node;
  const InputWindow& in = input();
  for (const std::vector<FocusStop>* list : {&in.frame_stops, &in.last_stops}) {
    for (const FocusStop& s : *list)
      if (s.id == id) {
        if (s.handle) return s.handle;
        // Only the first stop with the id counts in a list; if it has no handle, the search goes
        // on to the next list.
        break;
      }
  }
  return node_by_key(w, id);
}

std::optional<NodeId> node_by_id(int32_t id) {
  auto it = node_by_stable_id.find(id);
  if (it != node_by_stable_id.end()) return it->second;
  if (!current_window_tree) return std::nullopt;
  return find_by_id(window_tree(), id);
}

bool id_focus_ok(Tree& tree, int32_t id) {
  // Id 0 and view nodes pass untested, as does an id for which no node is found. Only a node found
  // through the window tree has to be settled and not parked.
  if (id == 0 || node_by_stable_id.count(id) != 0) return true;
  std::optional<NodeId> n = node_by_id(id);
  return !n || (tree.live_and_settled(*n) && live_not_parked(tree, *n));
}

// Closing is finished before opening starts: return targets are rewritten, the focus is given back
// and the closed entries are erased. The new entries then record the focus as it stands after that
// return.
void on_layers_changed(Tree& tree, const std::vector<NodeId>& closed,
                       const std::vector<OpenedLayer>& opened) {
  WindowTree& w = window_tree();
  std::vector<size_t> closing;
  for (size_t i = 0; i < view_layer_entries.size(); ++i)
    if (contains(closed, view_layer_entries[i].node)) closing.push_back(i);
  std::vector<ViewLayerEntry>& E = view_layer_entries;
  for (size_t i : closing) {
    ViewLayerEntry& e = E[i];
    // A closing layer anchored in another closing layer is made to return into that one, so that
    // the next pass hands it the other's return target.
    if (e.anchor_entry && contains(closed, *e.anchor_entry)) e.return_node = e.anchor_entry;
  }
  // A layer that returns into a closing one returns where that one returns.
  for (size_t i : closing) {
    // If A returns to id 7, B into A and C into B, closing A and B leaves C returning to 7: the
    // pass for A gives 7 to B, and the pass for B gives it to C.
    for (ViewLayerEntry& o : E) {
      if (o.return_node && *o.return_node == E[i].node) {
        o.return_id = E[i].return_id;
        o.return_node = E[i].return_node;
      }
    }
  }
  // Stays empty when the focus is not in a closing layer, and the focus is then left where it is.
  std::optional<int32_t> d;
  if (std::optional<NodeId> f = w.focused_id != 0 ? node_by_id(w.focused_id) : std::nullopt) {
    for (size_t i : closing) {
      // A focus whose node has died counts as lost with the first closing layer.
      if (!tree.is_live(*f) || tree.holds(E[i].node, *f)) {
        d = E[i].return_id;
        break;
      }
    }
  } else if (w.focused_id == 0 && !closing.empty()) {
    d = E[closing.back()].return_id;
  }
  bool done = false;
  if (d && *d != 0) {
    auto it = node_by_stable_id.find(*d);
    if (it != node_by_stable_id.end() && tree.holds(it->second, it->second) &&
        hit_mark_on_path(tree, it->second)) {
      // Cleared first, so that the focus does not stay in the closed layer if the queued one takes
      // effect later.
      if (w.focused_id != 0) focus_node(0, -1, false);
      queue_focus(tree, it->second, return_focus_visible);
      done = true;
    } else if (std::optional<NodeId> f = find_by_id(w, *d); f && is_old_view_node(*f) &&
                                                            hit_mark_on_path(tree, *f) &&
                                                            live_not_parked(tree, *f)) {
      // A record inside an old view: its focus comes back through the old view's return.
      if (w.focused_id != 0) focus_node(0, -1, false);
      // park_focus takes this up on a run that finds no focus set.
      window_focus_restore() = FocusRestore{*d, *f, return_focus_visible};
      done = true;
    }
  }
  std::optional<int32_t> r;
  // A return id of 0 gets here too and clears the focus. An id whose node is unsettled or parked
  // is dropped, and the focus stays.
  if (!done && d && id_focus_ok(tree, *d)) r = d;
  // Erased from the back so that the smaller indexes still point at their entries.
  for (size_t k = closing.size(); k-- > 0;) E.erase(E.begin() + static_cast<ptrdiff_t>(closing[k]));
  if (r) focus_node(*r, -1, true);
  if (opened.empty()) return;
  int32_t h = w.focused_id;
  std::optional<NodeId> l;
  if (std::optional<NodeId> f = node_by_id(h)) {
    for (const ViewLayerEntry& e : E)
      if (tree.holds(e.node, *f)) l = e.node;
  }
  for (const OpenedLayer& o : opened) {
    ViewLayerEntry fresh = entry_for(tree, o.node, h, l);
    auto it =
        std::find_if(E.begin(), E.end(), [&](const ViewLayerEntry& e) { return e.node == o.node; });
    if (it != E.end()) {
      *it = fresh;
    } else {
      E.push_back(fresh);
    }
    // When several layers open at once, a hinted one becomes the return target of those after it:
    // if A hints id 5, B opened next returns to 5 in A.
    if (o.hint) {
      h = stable_id_of(*o.hint);
      l = o.node;
    }
  }
  std::optional<NodeId> hint;
  for (const OpenedLayer& o : opened)
    if (o.hint) hint = o.hint;
  if (hint && hooked_can_take_focus(tree, *hint)) focus_node(stable_id_of(*hint), -1, false);
  const OpenedLayer& last = opened.back();
  const LayerFocusHooks& hooks = layer_focus_hooks();
  // Without a hint the newest layer may still pull the focus in, to its own node or to 0 when that
  // node cannot take it. An empty focus, or one already inside, is left alone.
  if (!last.hint && hooks.focus_on_open && hooks.focus_on_open(tree, last.node)) {
    std::optional<NodeId> f = node_by_id(w.focused_id);
    bool inside = f && tree.holds(last.node, *f);
    int32_t m = hooked_can_take_focus(tree, last.node) ? stable_id_of(last.node) : 0;
    if (w.focused_id != 0 && !inside && m != w.focused_id) focus_node(m, -1, false);
  }
}

// Works in two halves. The first takes the focus out of a marked subtree and notes it if an old
// view held it; the second tries to give a noted focus back, and keeps the note while its node is
// still inside a marked subtree.
void park_focus(Tree& tree) {
  WindowTree& w = window_tree();
  std::optional<FocusRestore>& restore = window_focus_restore();
  if (w.focused_id != 0) {
    // find_by_id passes over view nodes, so a focus on one of them is not parked here.
    std::optional<NodeId> f = find_by_id(w, w.focused_id);
    if (f && tree.is_live(*f) && tree.inside_marked(f->slot)) {
      const int32_t id = w.focused_id;
      focus_node(0, -1, false);
      if (is_old_view_node(*f)) {
        restore = FocusRestore{id, *f, return_focus_visible};
      } else {
        // An older note is dropped as well, so that it cannot bring back a focus that has since
        // been replaced.
        restore.reset();
      }
    }
  }
  if (!restore || w.focused_id != 0 || tree.is_live(tree.focused)) return;
  if (!is_old_view_node(restore->node) || !tree.is_live(restore->node)) {
    restore.reset();
    return;
  }
  if (tree.inside_marked(restore->node.slot)) return;
  const FocusRestore back = *restore;
  // The note is spent here, whether or not the tests below let the focus return.
  restore.reset();
  if (tree.in_top_layer_of(back.node) && takes_keys(tree, back.node))
    focus_node(back.id, back.visible, true);
}

// Makes a layer opened over node return to value when it closes. It finds the first entry holding
// node, then the first entry outside node that returns into that same layer.
bool mark_holders(Tree& tree, NodeId node, int32_t value) {
  if (current_view_tree.get() != &tree || tree.in_top_layer_of(node)) return false;
  if (tree.size() == 0 || !tree.holds(NodeId{0, tree.node(0).generation}, node) ||
      !tree.live_and_settled(node) || !live_not_parked(tree, node))
    return false;
  std::optional<NodeId> owner;
  for (const ViewLayerEntry& e : view_layer_entries) {
    if (tree.holds(e.node, node)) {
      owner = e.node;
      break;
    }
  }
  for (ViewLayerEntry& e : view_layer_entries) {
    if (tree.holds(e.node, node)) continue;
    // Both sides may be empty: a node outside the listed layers matches an entry that returns into
    // none.
    if (e.return_node != owner) continue;
    // A match that is no longer open keeps its id but still ends the search with true.
    if (e.open) e.return_id = value;
    return true;
  }
  return false;
}

void apply_focus_request() {
  if (!focus_request) return;
  Tree* tree = current_view_tree.get();
  FocusRequest q = *focus_request;
  // A focus set in the meantime wins over the request.
  if (tree == nullptr || window_tree().focused_id != 0 || !tree->is_live(q.node)) {
    focus_request.reset();
    return;
  }
  // Built but not attached yet: a later fix-up applies it.
  if (!tree->holds(tree->root_view().id(), q.node)) return;
  focus_request.reset();
  if (hooked_can_take_focus(*tree, q.node)) {
    focus_node(stable_id_of(q.node), q.visible, false);
  } else if (hit_mark_on_path(*tree, q.node) && tree->top_layer_shown(q.node)) {
    // The node cannot take the focus yet but is shown in the top layer, so the request is queued
    // instead of lost.
    queue_focus(*tree, q.node, q.visible);
  }
}

bool focus_inside(Tree& tree, NodeId node) {
  const WindowTree& w = window_tree();
  std::optional<NodeId> f = node_by_id(w.focused_id);
  if (f && *f == node) return true;
  if (!f) {
    // An id with no known node may still belong to a stop of this frame, whose handle names the
    // hosting node.
    for (const FocusStop& s : input().frame_stops) {
      if (s.id != w.focused_id) continue;
      f = s.handle;
      break;
    }
    if (!f) return false;
  }
  return tree.is_live(node) && tree.is_live(*f) && tree.holds(node, *f);
}

// layer_flag marks a layer whose focus still has to move inside. It stays set while an open
// layer's own node has the focus with nothing usable inside, or while the focus is in another
// listed layer; otherwise it is cleared.
void focus_into_layers() {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  WindowTree& w = window_tree();
  for (ViewLayerEntry& e : view_layer_entries) {
    if (e.layer_flag == 0) continue;
    if (w.focused_id == stable_id_of(e.node)) {
      int32_t target = 0;
      std::vector<OrderCandidate> candidates = order_candidates_of(*tree);
      for (const OrderCandidate& c : candidates) {
        if (!tree->holds(e.node, c.node)) continue;
        if (c.group) {
          for (const FocusStop& s : input().frame_stops) {
            // A stop blocked by an ancestor is passed over, and the search goes on to the next
            // stop or candidate.
            if (s.handle && *s.handle == c.node && !blocked_by_ancestor(s.owner_entry)) {
              target = s.id;
              break;
            }
          }
        } else if (c.node != e.node && hooked_can_take_focus(*tree, c.node)) {
          target = stable_id_of(c.node);
        }
        if (target != 0) break;
      }
      if (target != 0) {
        e.layer_flag = 0;
        focus_node(target, -1, false);
        mark_layout_dirty_for("the focus, into the first a layer of the tree's holds",
                              "ui/view_host/input/focus_return.cpp");
      } else if (e.open == 0) {
        e.layer_flag = 0;
      }
      continue;
    }
    bool elsewhere = false;
    for (const ViewLayerEntry& o : view_layer_entries)
      if (o.node != e.node && focus_inside(*tree, o.node)) elsewhere = true;
    if (!elsewhere) e.layer_flag = 0;
  }
}

std::function<std::optional<std::pair<double, double>>()> placed_box_of(
    std::pair<double, double> fallback, NodeId node, int32_t key) {
  // The span is looked up at each call, so it follows the window tree as it changes. The captures
  // are copies, so the function can outlive this call.
  return [fallback, node, key]() -> std::optional<std::pair<double, double>> {
    if (std::optional<std::pair<double, double>> span = record_span_in(window_tree(), node, key))
      return span;
    return fallback;
  };
}

std::function<bool(const UiNode&)> layer_record_matches(int32_t id) {
  return [id](const UiNode& record) { return record.key_id == id; };
}

}  // namespace ulra
