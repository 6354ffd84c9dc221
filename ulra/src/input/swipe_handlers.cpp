/*
 * Keeps the swipe handlers of view nodes in a record per tree, finds the node a swipe at a point
 * belongs to, and delivers the swipe's events to it. A press gives the node the tree's single
 * grab, stamped with the version of its handlers; moves, release and cancel get through only while
 * node and version still match. The grab ends with release or cancel, when its node goes, or when
 * it is taken away. The hooks at the end offer such a node to the back swipe as its target.
 */
#include "input/swipe_handlers.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "input/back_swipe.h"
#include "input/input_window.h"
#include "signals/graph.h"
#include "view/node_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// The generation tells a node from an earlier one in the same slot, and the version tells one
// registration from the next on the same node.
struct Handlers {
  int32_t generation{0};
  int32_t version{0};
  std::function<void(const SwipeEvent&)> handler;
  std::function<void()> done;
};
struct Grab {
  NodeId node;
  int32_t version{0};
};
// One counter numbers the registrations of the whole tree, so no two of them share a version.
struct SwipeRecord {
  std::unordered_map<int32_t, Handlers> nodes;
  std::optional<Grab> grab;
  int32_t versions{0};
};
struct RecordEntry {
  std::weak_ptr<TreeExtra> owner;
  SwipeRecord record;
};

SwipeRecord& record_of(Tree& tree) {
  // Kept past the end of the process: trees that end at exit still run their gone lists.
  static auto* entries = new std::unordered_map<const Tree*, RecordEntry>();
  tree_extra(tree);
  RecordEntry& e = (*entries)[&tree];
  // The map is keyed by address, which a later tree may reuse. The weak owner shows whether the
  // entry belongs to this tree's extra record; if not, the old handlers and grab are dropped and
  // the entry starts empty.
  if (e.owner.lock() != tree.extra) {
    e = RecordEntry{};
    e.owner = tree.extra;
  }
  return e.record;
}

const Handlers* handlers_of(Tree& tree, NodeId node) {
  SwipeRecord& r = record_of(tree);
  auto it = r.nodes.find(node.slot);
  if (it == r.nodes.end() || it->second.generation != node.generation) return nullptr;
  return &it->second;
}

// A full handler hears every kind of event and keeps the done handler from running. The done
// handler alone runs on Release and Lost, not on Cancel. The function is copied before the call
// because it may register anew or remove its node, which would destroy the stored one while it
// runs.
void take(const Handlers& h, const SwipeEvent& e) {
  if (h.handler) {
    auto fn = h.handler;
    untracked([&] { fn(e); });
  } else if (h.done && (e.kind == SwipeEvent::Release || e.kind == SwipeEvent::Lost)) {
    auto fn = h.done;
    untracked([&] { fn(); });
  }
}

}  // namespace

View on_swipe(View v, std::function<void(const SwipeEvent&)> handler,
              std::function<void()> done_handler) {
  if (!node_alive(v)) return v;
  Tree* tp = v.tree;
  SwipeRecord& r = record_of(*tp);
  // Only the first registration of a node adds a gone callback. Later ones replace the handlers
  // under a new version, and the callback finds whatever is stored when it runs.
  const bool fresh = r.nodes.count(v.slot) == 0 || r.nodes[v.slot].generation != v.generation;
  r.nodes[v.slot] =
      Handlers{v.generation, ++r.versions, std::move(handler), std::move(done_handler)};
  if (!fresh) return v;
  const int32_t slot = v.slot, generation = v.generation;
  v.on_gone([tp, slot, generation] {
    SwipeRecord& rec = record_of(*tp);
    auto it = rec.nodes.find(slot);
    if (it == rec.nodes.end() || it->second.generation != generation) return;
    // The handlers are moved out before the entry is erased, since the cancel below still needs
    // them.
    Handlers gone = std::move(it->second);
    rec.nodes.erase(it);
    // A node that goes while it holds the grab hears the swipe cancelled.
    if (rec.grab && rec.grab->node.slot == slot && rec.grab->node.generation == generation) {
      // Handlers registered after the press never heard it, so they are not told of the cancel
      // either. The grab is dropped in both cases, and before the handler runs.
      const bool current = rec.grab->version == gone.version;
      rec.grab.reset();
      if (current) take(gone, SwipeEvent{SwipeEvent::Cancel, 0, tp->now()});
    }
  });
  return v;
}

// The map has no useful order, so all candidates are compared by their paths and the one that
// path_after puts last wins. The right and bottom edges are outside: a rectangle at x 10 with
// width 20 holds 10 but not 30.
std::optional<NodeId> swipe_node_at(Tree& tree, double x, double y) {
  if (tree.size() == 0 || !tree.node(0).alive) return std::nullopt;
  std::optional<NodeId> best;
  std::vector<int32_t> best_path;
  for (const auto& [slot, h] : record_of(tree).nodes) {
    const NodeId id{slot, h.generation};
    if (!tree.is_live(id) || tree.is_blocked(slot) || (!h.handler && !h.done)) continue;
    std::optional<Rect> r = View::ref_at(tree, slot).visible_rect();
    if (!r || !(r->x <= x && x < r->x + r->width && r->y <= y && y < r->y + r->height)) continue;
    std::optional<std::vector<int32_t>> p = tree.list_index_path(slot);
    if (!p) continue;
    if (!best || path_after(*p, best_path)) {
      best = id;
      best_path = std::move(*p);
    }
  }
  return best;
}

bool deliver_swipe(Tree& tree, NodeId node, SwipeEvent event) {
  bool took = false;
  tree.run_event(event.time, [&] {
    if (!tree.is_live(node)) return;
    const Handlers* h = handlers_of(tree, node);
    SwipeRecord& r = record_of(tree);
    // Press and Lost need no earlier grab. A press replaces any grab the tree had, and sets it
    // before the handler runs; Lost leaves the grab as it is.
    if (event.kind == SwipeEvent::Press || event.kind == SwipeEvent::Lost) {
      if (h == nullptr || tree.is_blocked(node.slot) || (!h->handler && !h->done)) return;
      if (event.kind == SwipeEvent::Press) r.grab = Grab{node, h->version};
      take(*h, event);
      took = true;
      return;
    }
    // If a press came at version 4 and on_swipe has since stored version 5, the new handlers do
    // not get the rest of that swipe, and the answer is false.
    if (h == nullptr || !r.grab || !(r.grab->node == node) || r.grab->version != h->version) return;
    // The grab is released before the handler runs, so a handler that looks at or starts another
    // swipe does not meet the finished one.
    if (event.kind == SwipeEvent::Release || event.kind == SwipeEvent::Cancel) r.grab.reset();
    Handlers copy = *h;
    take(copy, event);
    took = true;
  });
  return took;
}

// Answers whether the node held the grab, even when its handlers have changed since the press and
// so hear nothing. Lost, unlike Cancel, also reaches a lone done handler.
bool cancel_swipe_grab_of(Tree& tree, NodeId node, double time) {
  bool held = false;
  tree.run_event(time, [&] {
    SwipeRecord& r = record_of(tree);
    if (!r.grab || !(r.grab->node == node)) return;
    const Grab g = *r.grab;
    r.grab.reset();
    held = true;
    const Handlers* h = handlers_of(tree, node);
    if (tree.is_live(node) && h != nullptr && h->version == g.version) {
      Handlers copy = *h;
      take(copy, SwipeEvent{SwipeEvent::Lost, 0, time});
    }
  });
  return held;
}

void install_swipe_target_hooks(InputHooks& hooks) {
  if (!hooks.back_target_now)
    hooks.back_target_now = []() -> std::optional<BackTarget> {
      // The tree is asked for at each call, not at installation, so the hook follows whichever
      // view tree is current.
      Tree* tree = hook_or(input().hooks.view_tree, static_cast<Tree*>(nullptr));
      if (tree == nullptr) return std::nullopt;
      const WindowTree& w = window_tree();
      std::optional<NodeId> node = swipe_node_at(*tree, w.pointer_x, w.pointer_y);
      if (!node) return std::nullopt;
      std::optional<Rect> r = View::ref_at(*tree, node->slot).visible_rect();
      BackTarget t;
      t.node = node;
      t.level = 1;
      t.origin = r ? r->x : 0;
      t.width = r ? r->width : 0;
      const NodeId id = *node;
      // The target holds the node's id and not its handlers; deliver_swipe looks them up for each
      // event and ignores a node that is no longer live.
      t.handler = [tree, id](int32_t phase, double dx, double, double time, double) {
        static constexpr SwipeEvent::Kind kinds[] = {SwipeEvent::Press, SwipeEvent::Move,
                                                     SwipeEvent::Release, SwipeEvent::Cancel};
        // The phase indexes the table above, so 2 is a release and anything outside 0 to 3 is
        // dropped. Lost has no phase here.
        if (phase < 0 || phase > 3) return;
        deliver_swipe(*tree, id, SwipeEvent{kinds[phase], dx, time});
      };
      return t;
    };
  if (!hooks.back_target_live)
    hooks.back_target_live = [](const BackTarget& t) {
      Tree* tree = hook_or(input().hooks.view_tree, static_cast<Tree*>(nullptr));
      // A target without a level or a node has no view node that could go away, so it counts as
      // live even without a view tree.
      if (t.level == 0 || !t.node) return true;
      return tree != nullptr && tree->is_live(*t.node) && !tree->is_blocked(t.node->slot);
    };
}

}  // namespace ulra
