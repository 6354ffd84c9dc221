// Per-node state signals, build keys and scope roots, rules reported at nodes.
#include "view/node_state.h"

#include <algorithm>

#include "signals/graph.h"
#include "view/builders.h"

namespace ulra {

// Keeps optional state in extra records made on first use, and answers focus, input and pointer
// questions from signals that are likewise made when first asked for. Later writers such as
// set_focus and refresh_input_signals touch only signals that exist, so a node nobody asked about
// gets none. The build-key half holds keys while their closures and the surrounding batch run, and
// decides by walking up the parents whether a running key reaches a slot. Rule reports climb the
// same parent chain to the nearest handler.
NodeExtra& node_extra(Node& n) {
  if (!n.extra) n.extra = std::make_shared<NodeExtra>();
  return *n.extra;
}

TreeExtra& tree_extra(Tree& t) {
  if (!t.extra) t.extra = std::make_shared<TreeExtra>();
  return *t.extra;
}

// -- Per-node state signals --

namespace {

// A signal of this family is read tracked once made; making one reads the live state.
template <class T>
T read_made(std::optional<Signal<T>>& cell, T initial) {
  // The first value must come from live state: writers skip a signal that is not made yet, so a
  // node asked about after it gained the focus would otherwise read 0.
  if (!cell) cell.emplace(initial);
  return cell->get();
}

}  // namespace

int32_t focused(View v) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return 0;
  Tree& t = *v.tree;
  t.note_state_read(2);
  int32_t initial = t.focused == v.id() ? tree_extra(t).focus_kind : 0;
  return read_made(node_extra(t.node(v.slot)).focus_signal, initial);
}

std::function<int32_t()> focused_getter(std::shared_ptr<std::optional<View>> cell) {
  return [cell = std::move(cell)] { return cell && *cell ? focused(**cell) : 0; };
}

bool is_focused(View v) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return false;
  Tree& t = *v.tree;
  t.note_state_read(2);
  int32_t initial = t.focused == v.id() ? 1 : 0;
  return read_made(node_extra(t.node(v.slot)).is_focused_signal, initial) != 0;
}

bool takes_input(View v) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return false;
  Tree& t = *v.tree;
  NodeExtra& x = node_extra(*n);
  if (!x.input_signal) {
    x.input_signal.emplace(!t.is_blocked(v.slot));
    auto& list = tree_extra(t).input_slots;
    // The slot may still be listed from an earlier node that used it, hence the search before
    // adding.
    if (std::find(list.begin(), list.end(), v.slot) == list.end()) list.push_back(v.slot);
  }
  return x.input_signal->get();
}

void refresh_input_signals(Tree& t) {
  if (!t.extra) return;
  std::vector<int32_t> slots = t.extra->input_slots;
  std::vector<int32_t> keep;
  for (int32_t s : slots) {
    if (s < 0 || s >= t.size()) continue;
    Node& n = t.node(s);
    // Slots whose node died or no longer has an input signal are left out of keep; this is how the
    // list shrinks.
    if (!n.alive || !n.extra || !n.extra->input_signal) continue;
    n.extra->input_signal->set(!t.is_blocked(s));
    keep.push_back(s);
  }
  t.extra->input_slots = std::move(keep);
}

std::optional<Point> pointer_in_node(const Tree& t, int32_t slot) {
  if (!t.pointer_present()) return std::nullopt;
  if (t.nodes.empty() || t.width <= 0) return std::nullopt;
  PlacedBox r = t.window_rect(slot, false);
  // A scale of 0 or less is replaced by 1 so the division below holds. A pointer at x 130 over a
  // node placed at 100 with scale 1.5 reads as 20.
  double s = r.scale > 0 ? r.scale : 1.0;
  return Point{(t.pointer_x - r.x) / s, (t.pointer_y - r.y) / s};
}

int32_t pointer_reading(Tree& t, int32_t slot, const std::function<int32_t(double, double)>& f) {
  std::optional<Point> p = pointer_in_node(t, slot);
  if (!p || !f) return -1;
  // Untracked, so signals the reader looks at do not become dependencies of whoever asked for the
  // reading.
  return untracked([&] { return f(p->x, p->y); });
}

int32_t pointer_value(View v, std::function<int32_t(double, double)> reader) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return -1;
  Tree& t = *v.tree;
  if (!n->cold_read().pointer_value) {
    // A node already on the pointer list (it follows the pointer otherwise) is not added
    // again; the first reader stays for the node's life.
    bool listed = n->pointer_over.has_value();
    auto pv = std::make_shared<PointerValue>();
    pv->of = std::move(reader);
    pv->signal.set(pointer_reading(t, v.slot, pv->of));
    // The node is looked up again instead of going through n, because the reader, which is caller
    // code, has run since n was taken.
    t.node(v.slot).cold().pointer_value = pv;
    if (!listed) t.hover_watchers.push_back(v.id());
  }
  return t.node(v.slot).cold_read().pointer_value->signal.get();
}

std::optional<Point> pointer_at(View v) {
  if (node_from_handle(v) == nullptr) return std::nullopt;
  return pointer_in_node(*v.tree, v.slot);
}

int32_t pointer_change_count(View v) { return tree_extra(*v.tree).pointer_changes.get(); }

void note_pointer_change(Tree& t) {
  Signal<int32_t>& s = tree_extra(t).pointer_changes;
  // The untracked read keeps a computation that raises the count from depending on its own write.
  s.set(s.untracked() + 1);
}

// A non-null result holds a made signal, so callers may dereference it twice without another test.
std::optional<Signal<int32_t>>* focus_signal_of(Node& n) {
  if (!n.extra || !n.extra->focus_signal) return nullptr;
  return &n.extra->focus_signal;
}

// The tree's focus and kind are stored before any signal is written, so code woken by a signal
// already sees the new state. A dead id clears the focus. The same node with a new kind is still a
// change.
void set_focus(Tree& t, NodeId id, int32_t kind) {
  TreeExtra& x = tree_extra(t);
  NodeId old = t.focused;
  int32_t old_kind = x.focus_kind;
  if (old == id && old_kind == kind) return;
  t.focused = t.is_live(id) ? id : NodeId{};
  x.focus_kind = kind;
  // Loss and gain go out in one batch, so watchers do not run between them. Moving from A to B
  // with kind 2 writes 0 to A's focus signal and 2 to B's.
  batch([&] {
    auto write = [&](NodeId n, bool gains) {
      if (!t.is_live(n)) return;
      Node& node = t.node(n.slot);
      if (!node.extra) return;
      if (auto* s = focus_signal_of(node)) (*s)->set(gains ? kind : 0);
      if (node.extra->is_focused_signal) node.extra->is_focused_signal->set(gains ? 1 : 0);
    };
    // When only the kind changed, the loss is skipped; the node would otherwise be written 0 and
    // then the new kind.
    if (old != t.focused) write(old, false);
    write(t.focused, true);
  });
}

// The generation rules out a reused slot, and the version rules out a handler that was replaced
// while the event waited.
bool handler_unchanged(const Node& n, NodeId id, int32_t version) {
  return n.alive && n.generation == id.generation &&
         static_cast<bool>(n.cold_read().drag_handler) && n.cold_read().drag_version == version;
}

// -- Build keys and scope roots --

namespace {

// Bounds both parent walks below. When it runs out, covers answers false and under_scope_root
// answers true.
constexpr int32_t walk_limit = 256;

std::vector<int32_t>& held() {
  static std::vector<int32_t> keys;
  return keys;
}

// The key is compared before the scope mark, so a scope root is covered by its own key but not by
// one above it. For the chain 7, 5 (scope root), 3, key 5 covers slot 7 and key 3 does not. A
// negative key covers every slot.
bool covers(const Tree& t, int32_t key, int32_t slot) {
  if (key < 0) return true;
  int32_t s = slot;
  for (int32_t i = 0; i < walk_limit && s >= 0 && s < t.size(); ++i) {
    if (s == key) return true;
    const Node& n = t.node(s);
    if (n.scope_mark) return false;
    s = n.parent;
  }
  return false;
}

void release_key(int32_t key) {
  std::vector<int32_t>& h = held();
  auto it = std::find(h.rbegin(), h.rend(), key);
  if (it == h.rend()) return;
  std::vector<int32_t> next = h;
  // The same key can be held more than once, and one release must drop one hold, the latest. In
  // [4, 7, 4], releasing 4 finds distance 3 and erases index 2, leaving [4, 7].
  next.erase(next.begin() + (std::distance(it, h.rend()) - 1));
  h = std::move(next);
}

}  // namespace

const std::vector<int32_t>& held_keys() { return held(); }

void hold_key_and_run(int32_t key, const std::function<void()>& fn) {
  std::vector<int32_t> next = held();
  next.push_back(key);
  held() = std::move(next);
  // Outside a batch this releases at once; inside one the key stays held until the batch
  // and the flush it starts are over.
  Tree::run_deferred([key] { Tree::run_deferred([key] { release_key(key); }); });
  // Closed without a flush while one runs: a watch that builds under a key leaves what it
  // wrote to the running flush instead of running a nested one.
  with_key_path({key}, [&] {
    // The destructor closes the batch even when fn throws. It runs as the lambda exits, so the
    // batch ends while the key path is still in force.
    struct End {
      ~End() { batch_end_in_flush(); }
    };
    batch_begin();
    End end;
    fn();
  });
}

void run_as_key(std::optional<View> v, const std::function<void()>& fn) {
  // Without a view the key is -1, which covers treats as reaching every slot.
  hold_key_and_run(v ? v->slot : -1, fn);
}

View mark_scope_root(View v) {
  Node* n = node_from_handle(v);
  // An already marked node returns here, so scope_count counts each mark once.
  if (n == nullptr || n->scope_mark) return v;
  n->scope_mark = true;
  ++v.tree->scope_count;
  return v;
}

bool on_key_path(const Tree& t, int32_t slot) {
  for (int32_t k : current_key_path()) {
    if (covers(t, k, slot)) return true;
  }
  return false;
}

// Answers false only when a scope root is found at or above the slot and no key on the current
// path covers it. Slots with no scope root above them answer true, and a tree without scope roots
// skips the walk.
bool under_scope_root(const Tree& t, int32_t slot) {
  if (t.scope_count <= 0) return true;
  int32_t s = slot;
  for (int32_t i = 0; i < walk_limit && s >= 0 && s < t.size(); ++i) {
    const Node& n = t.node(s);
    if (n.scope_mark) return on_key_path(t, slot);
    s = n.parent;
  }
  return true;
}

// -- Rules reported at nodes --

void report_rule_at(Tree& t, NodeId id, const std::string& message) {
  report_rule(message);
  if (!t.is_live(id)) return;
  for (int32_t s = id.slot; s >= 0; s = t.node(s).parent) {
    Node& n = t.node(s);
    if (n.extra && n.extra->rule_handler) {
      // Called through a copy, since the handler may replace the node's rule_handler while it
      // runs.
      std::function<void(const std::string&)> h = n.extra->rule_handler;
      h(message);
      return;
    }
  }
}

void report_rule_at(View v, const std::string& message) {
  if (v.tree == nullptr) {
    report_rule(message);
    return;
  }
  report_rule_at(*v.tree, v.id(), message);
}

View on_rule(View v, std::function<void(const std::string&)> handler) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // Shared rather than captured by value: report_rule_at calls a copy of the handler, and a plain
  // bool would be set only in that copy. Installing a new handler starts with a fresh flag.
  auto said = std::make_shared<bool>(false);
  auto h = std::make_shared<std::function<void(const std::string&)>>(std::move(handler));
  node_extra(*n).rule_handler = [said, h, v](const std::string& message) {
    if (*said) return;
    *said = true;
    // The app hears it from the timer list, after the build or event that broke the rule.
    v.at(v.tree->now(), [h, message] {
      if (*h) (*h)(message);
    });
  };
  return v;
}

std::pair<double, double> split_progress_half(double x) {
  double c = x < 0 ? 0 : (x > 1 ? 1 : x);
  // NaN fails both comparisons above and would come through unchanged. For ordinary input, 0.75
  // gives (0.5, 0.75) and 0.3 gives (0, 0.3).
  if (std::isnan(x)) c = 0;
  return {c <= 0.5 ? 0.0 : (c - 0.5) * 2, c};
}

}  // namespace ulra
