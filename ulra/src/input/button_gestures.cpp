/*
 * Right and middle button gestures on view nodes run through one record per tree, which holds the
 * handlers by node slot and at most one capture. A press looks for a node with a matching handler
 * and captures it; later moves and releases go to that node without another hit test until its
 * last held button is up. Slots are paired with generations throughout, so an entry or capture
 * left by a gone node cannot act on the node that takes its slot. Handlers run inside a tree event
 * and may change the record, so state is updated before a delivery and read again after it.
 */
#include "input/button_gestures.h"

#include <memory>
#include <optional>
#include <unordered_map>

#include "hostapi/plain_facades.h"
#include "view/node_state.h"

namespace ulra {

namespace {

constexpr int32_t kRight = 2, kMiddle = 4;

// The generation ties the entry to one life of its slot, and `mask` holds the buttons the handler
// accepts.
struct Entry {
  int32_t generation{0};
  int32_t mask{0};
  ButtonHandler handler;
};
// Here `mask` is the set of buttons now held, not the set the handler accepts; once it would
// become 0 the capture is dropped.
struct Capture {
  NodeId node;
  int32_t mask{0};
};
struct Record {
  std::unordered_map<int32_t, Entry> handlers;
  std::optional<Capture> capture;
  bool pointer_locked{false};
};
struct RecordEntry {
  std::weak_ptr<TreeExtra> owner;
  Record record;
};

// One record per view tree; it ends with the tree.
Record& record_of(Tree& tree) {
  // Kept past the end of the process: trees that end at exit still run their gone lists.
  static auto* entries = new std::unordered_map<const Tree*, RecordEntry>();
  tree_extra(tree);
  RecordEntry& e = (*entries)[&tree];
  // A later tree can sit at the address of an ended one. The weak pointer has expired by then, so
  // it no longer equals the new tree's extra and the old handlers and capture are thrown away.
  if (e.owner.lock() != tree.extra) {
    e = RecordEntry{};
    e.owner = tree.extra;
  }
  return e.record;
}

// Buttons are numbers but masks are bits: button 3 gives 4. Other buttons give 0, which callers
// take as not ours.
int32_t bit_of(int32_t button) { return button == 2 ? kRight : (button == 3 ? kMiddle : 0); }

// Null when the slot has no entry, the entry shares no bit with `bit`, or its node is gone. The
// result points into the handler map, so it is good only until that entry is erased.
const Entry* handler_for(Tree& tree, int32_t slot, int32_t bit) {
  Record& r = record_of(tree);
  auto it = r.handlers.find(slot);
  if (it == r.handlers.end() || (it->second.mask & bit) == 0) return nullptr;
  if (!tree.is_live(NodeId{slot, it->second.generation})) return nullptr;
  return &it->second;
}

// The tree is brought to the time (the frame's while one runs), the delivery runs as an
// event of the tree, and the handler is looked up again, so a node that lost it gets nothing.
void deliver(Tree& tree, NodeId node, ButtonEvent e) {
  double t = e.time;
  if (tree.event_time >= 0)
    t = tree.event_time;
  else
    tree.settle(t);
  tree.run_event(t, [&] {
    tree.need_frame(8);
    // Both bits are asked for, since a move belongs to no single button.
    const Entry* h = handler_for(tree, node.slot, kRight | kMiddle);
    if (h == nullptr || h->generation != node.generation || !h->handler) return;
    const PlacedBox b = tree.window_rect(node.slot, false);
    // Window distance is divided by the box's scale: a point at x 110 over a box at x 10 with
    // scale 2 gives local x 50. A scale of zero or less counts as 1, which avoids a division by
    // zero.
    const double k = b.scale > 0 ? b.scale : 1;
    e.local_x = (e.x - b.x) / k;
    e.local_y = (e.y - b.y) / k;
    // A copy is called, because the handler may replace or erase its own entry while it runs.
    ButtonHandler handler = h->handler;
    handler(e);
  });
}

}  // namespace

View on_button_gesture(View v, int32_t mask, ButtonHandler handler) {
  if (!node_alive(v)) return v;
  Tree* tp = v.tree;
  // A second call for the same node replaces its handler and mask; it does not add to them.
  record_of(*tp).handlers[v.slot] = Entry{v.generation, mask, std::move(handler)};
  const int32_t slot = v.slot, generation = v.generation;
  v.on_gone([tp, slot, generation] {
    Record& r = record_of(*tp);
    auto it = r.handlers.find(slot);
    // The slot may already carry a newer node's handler, so only an entry of the same generation
    // is erased.
    if (it != r.handlers.end() && it->second.generation == generation) r.handlers.erase(it);
  });
  return v;
}

bool ButtonGestures::begin(Tree& tree, double x, double y, double time, int32_t button) {
  const int32_t bit = bit_of(button);
  if (bit == 0) return false;
  Record& r = record_of(tree);
  if (r.handlers.empty()) return false;
  if (r.capture && tree.is_live(r.capture->node)) {
    // While a capture lives, a second button can only join it. If the captured node does not take
    // that button the press is refused, and no other node is tried. With right held, a middle
    // press makes the mask 2 | 4 = 6.
    if (handler_for(tree, r.capture->node.slot, bit) == nullptr) return false;
    r.capture->mask |= bit;
    deliver(tree, r.capture->node, ButtonEvent{0, button, r.capture->mask, 0, 0, x, y, time});
    return true;
  }
  r.capture.reset();
  int32_t found = -1;
  Tree* tp = &tree;
  tree.send_event(
      x, y, time,
      [tp, bit](const Node& n) {
        // The hit test hands over nodes, not slots, so the entries are searched for the one whose
        // slot leads to this very node. The generation test passes over stale entries.
        for (const auto& [slot, e] : record_of(*tp).handlers)
          if ((e.mask & bit) != 0 && &tp->node(slot) == &n && n.generation == e.generation)
            return true;
        return false;
      },
      [&](Node& n, double lx, double ly, double t) {
        (void)n;
        (void)lx;
        (void)ly;
        (void)t;
      },
      found);
  if (found < 0) return false;
  const NodeId node{found, tree.node(found).generation};
  // The capture is set before the handler runs, so a handler that cancels the gesture finds it;
  // the answer below then becomes false.
  r.capture = Capture{node, bit};
  deliver(tree, node, ButtonEvent{0, button, bit, 0, 0, x, y, time});
  return record_of(tree).capture.has_value();
}

void ButtonGestures::move(Tree& tree, double x, double y, double time) {
  Record& r = record_of(tree);
  if (!r.capture) return;
  if (!tree.is_live(r.capture->node)) {
    r.capture.reset();
    return;
  }
  deliver(tree, r.capture->node, ButtonEvent{1, 0, r.capture->mask, 0, 0, x, y, time});
}

bool ButtonGestures::end(Tree& tree, double x, double y, double time, int32_t button) {
  const int32_t bit = bit_of(button);
  Record& r = record_of(tree);
  if (bit == 0 || !r.capture || (r.capture->mask & bit) == 0) return false;
  // The event carries the buttons still held: with mask 6, releasing button 2 leaves 4. The
  // release counts as handled even when the node is gone, and then nothing is delivered.
  const Capture c{r.capture->node, r.capture->mask & ~bit};
  if (c.mask == 0)
    r.capture.reset();
  else
    r.capture->mask = c.mask;
  if (tree.is_live(c.node)) deliver(tree, c.node, ButtonEvent{2, button, c.mask, 0, 0, x, y, time});
  return true;
}

// Held buttons are released as ordinary ends, right before middle, so a handler sees phase 2 and
// not a phase of its own for cancel. The capture is tested again in between because the first end
// may have cleared it.
void ButtonGestures::cancel(Tree& tree, double x, double y, double time) {
  Record& r = record_of(tree);
  if (!r.capture) return;
  if ((r.capture->mask & kRight) != 0) end(tree, x, y, time, 2);
  if (r.capture && (r.capture->mask & kMiddle) != 0) end(tree, x, y, time, 3);
  record_of(tree).capture.reset();
}

void ButtonGestures::set_pointer_locked(Tree& tree, bool locked) {
  record_of(tree).pointer_locked = locked;
}

bool ButtonGestures::pointer_locked(Tree& tree) { return record_of(tree).pointer_locked; }

bool ButtonGestures::has_live_capture(Tree& tree) {
  const Record& r = record_of(tree);
  return r.capture && tree.is_live(r.capture->node);
}

void ButtonGestures::forget(Tree& tree, int32_t slot) { record_of(tree).handlers.erase(slot); }

bool route_button_gesture(Tree* tree, int32_t kind, double x, double y, int32_t button,
                          double time) {
  switch (kind) {
    case 0:
    case 2: {
      if (button != 2 && button != 3) return false;
      bool took = false;
      if (tree != nullptr)
        took = kind == 0 ? ButtonGestures::begin(*tree, x, y, time, button)
                         : ButtonGestures::end(*tree, x, y, time, button);
      return took || button == 3;
    }
    case 1:
      if (tree == nullptr) return false;
      // A locked pointer counts as moved for the hover.
      ButtonGestures::set_pointer_locked(*tree, host_pointer_locked());
      if (ButtonGestures::has_live_capture(*tree)) ButtonGestures::move(*tree, x, y, time);
      // Moves are answered false even when a captured node got them, so the caller does not take
      // them as used up.
      return false;
    case 3:
      if (tree != nullptr) ButtonGestures::cancel(*tree, x, y, time);
      return false;
    default:
      return false;
  }
}

}  // namespace ulra
