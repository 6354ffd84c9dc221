// Tracked reads of node state that builders and getters use: a point in time reached on
// the tree's clock, the clock itself untracked, and the record of which interaction state
// a getter read (kept only while frames are logged).
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

namespace {
int32_t g_state_reads = 0;
}  // namespace

int32_t& state_read_mask() { return g_state_reads; }

void Tree::note_state_read(int32_t bits) {
  if (frame_log_on) g_state_reads |= bits;
}

double Tree::peek_clock() const { return clock.untracked(); }

std::optional<double> Tree::own_text_offset(int32_t slot) const {
  if (slot < 0 || slot >= size()) return std::nullopt;
  const Node& n = node(slot);
  if (!(n.text_offset > 0)) return std::nullopt;
  // Only a node that still holds children beside its text is pushed down by it.
  for (int32_t c : n.children) {
    if (c >= 0 && c < size() && node(c).alive) return n.text_offset;
  }
  return std::nullopt;
}

std::optional<double> Tree::own_text_offset_of(NodeId id) const {
  if (!is_live(id)) return std::nullopt;
  return own_text_offset(id.slot);
}

std::function<uint32_t()> ground_read_mask(View v, std::function<uint32_t()> getter) {
  return [v, getter = std::move(getter)] {
    // The mask comes back however the getter ends; a node gone meanwhile is not written.
    SetFor<int32_t> clean(g_state_reads, 0);
    uint32_t value = getter();
    if (Node* n = node_from_handle(v)) n->ground_read = g_state_reads;
    return value;
  };
}

bool View::pressed() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return false;
  Tree& tr = *tree;
  tr.note_state_read(1);
  if (!n->pressed_state)
    n->pressed_state.emplace(tr.force_state || tr.press_target == id() || is_held_press(tr, id()));
  return n->pressed_state->get();
}

bool View::reached(double t) const {
  if (node_from_handle(*this) == nullptr) return false;
  Tree& tr = *tree;
  NodeId me = id();
  for (const ClockMark& m : tr.clock_marks) {
    if (m.id == me && m.time == t) return m.signal.get();
  }
  tr.clock_marks.push_back(ClockMark{me, t, Signal<bool>(t <= tr.clock.untracked())});
  return tr.clock_marks.back().signal.get();
}

}  // namespace ulra
