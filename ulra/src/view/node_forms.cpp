// The look setter and draw closures, the send-event defaults, the wheel hook and the
// clock-bound and tag tables.
#include "view/node_forms.h"

#include <unordered_map>
#include <vector>

#include "signals/graph.h"
#include "view/binding.h"

namespace ulra {

namespace {

// Keeps side tables for each tree, found by the tree's address and then by slot: given looks with
// their draw closures, clock bounds and tags, plus one wheel hook per tree. The node entries carry
// the generation they were written for, so one left by an earlier node in a reused slot is passed
// over rather than removed. Setting a look makes sure a draw closure exists, and running the draw
// later hands that look to it. Tip hosts sit apart in one process-wide list. A tree's tables stay
// until they are forgotten, which has to happen before another tree can take the same address.
struct GivenLook {
  int32_t generation{-1};
  std::optional<Look> look;
  DrawClosure draw;
};

struct TagEntry {
  int32_t generation{-1};
  std::shared_ptr<const void> record;
  bool mark{false};
};

struct FormsSide {
  std::unordered_map<int32_t, GivenLook> looks;
  std::function<bool()> wheel_hook;
  std::unordered_map<int32_t, std::pair<int32_t, ClockBound>> clock_bound;
  std::unordered_map<int32_t, TagEntry> tags;
};

std::unordered_map<const Tree*, FormsSide>& sides() {
  static std::unordered_map<const Tree*, FormsSide> s;
  return s;
}

// Looks the tree up without creating an entry, so a query on a tree with no tables leaves the map
// as it was.
const FormsSide* side_if(const Tree& tree) {
  auto it = sides().find(&tree);
  return it == sides().end() ? nullptr : &it->second;
}

// The entry of a slot for its current life only.
template <class Map>
auto* live_entry(const Tree& tree, Map& map, int32_t slot) {
  auto it = map.find(slot);
  using Entry = decltype(&it->second);
  // The range check must come before tree.node below, because callers pass slots on without
  // checking them.
  if (it == map.end() || slot < 0 || slot >= tree.size()) return Entry{nullptr};
  const Node& n = tree.node(slot);
  if (!n.alive || n.generation != it->second.generation) return Entry{nullptr};
  return &it->second;
}

// An entry with a null record does not count as a tag here, even when its mark is set; tag_depth
// reads such marks through live_entry instead.
const TagEntry* tag_of(const Tree& tree, const FormsSide& s, int32_t slot) {
  const TagEntry* e = live_entry(tree, s.tags, slot);
  return e != nullptr && e->record ? e : nullptr;
}

}  // namespace

// -- Looks and draw closures --

const DrawClosure& default_draw() {
  // The node is drawn from its look: the paint side reads the look record itself.
  static const DrawClosure draw = [](const Tree&, NodeId, const Look&) {};
  return draw;
}

View set_look(View v, std::optional<Look> look) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  mark_built(v);
  GivenLook& g = sides()[v.tree].looks[v.slot];
  // An entry from an earlier node in this slot is reset whole, so its draw closure cannot make the
  // new node look as if it already had one.
  if (g.generation != v.generation) g = GivenLook{v.generation, std::nullopt, nullptr};
  g.look = std::move(look);
  // The default closure counts too: the first set_look on a node goes through set_draw, and a
  // second one finds that closure and only restyles and repaints.
  if (g.draw) {
    v.tree->restyle_node(v.slot);
    v.tree->restyle_subtree(v.slot);
    v.tree->mark_repaint(v.slot);
  } else {
    // set_draw finds the same entry with a matching generation, so the look stored just above
    // survives.
    set_draw(v, default_draw());
  }
  return v;
}

std::optional<Look> given_look(const Tree& tree, NodeId id) {
  auto it = sides().find(&tree);
  // live_entry checks the entry against the node now in the slot, not against the caller's id, so
  // a stale id has to be turned away here.
  if (it == sides().end() || !tree.is_live(id)) return std::nullopt;
  const GivenLook* g = live_entry(tree, it->second.looks, id.slot);
  return g != nullptr ? g->look : std::nullopt;
}

// Keeps a look already given to this node and replaces only the closure. An empty closure is
// stored as well: has_draw then answers false, and the next set_look installs the default.
void set_draw(View v, DrawClosure draw) {
  if (node_from_handle(v) == nullptr) return;
  GivenLook& g = sides()[v.tree].looks[v.slot];
  if (g.generation != v.generation) g = GivenLook{v.generation, std::nullopt, nullptr};
  g.draw = std::move(draw);
  Tree& t = *v.tree;
  t.mark_repaint(v.slot);
  t.mark_placing(v.slot);
  t.note_structure_change(v.slot);
}

bool has_draw(const Tree& tree, NodeId id) {
  auto it = sides().find(&tree);
  if (it == sides().end() || !tree.is_live(id)) return false;
  const GivenLook* g = live_entry(tree, it->second.looks, id.slot);
  return g != nullptr && static_cast<bool>(g->draw);
}

bool run_draw(const Tree& tree, NodeId id) {
  auto it = sides().find(&tree);
  if (it == sides().end() || !tree.is_live(id)) return false;
  const GivenLook* g = live_entry(tree, it->second.looks, id.slot);
  if (g == nullptr || !g->draw) return false;
  // The closure is copied, and the look below is passed as a temporary copy, so a draw that
  // replaces its own node's closure or look does not destroy what it is running on.
  DrawClosure draw = g->draw;
  draw(tree, id, g->look ? *g->look : Look{});
  return true;
}

// -- Events and the wheel hook --

bool send_event_defaults(Tree& tree, double x, double y, double t,
                         const std::function<bool(const Node&)>& wants,
                         const std::function<void(Node&, double, double, double)>& handler,
                         std::shared_ptr<int32_t> out) {
  // Only a fresh cell starts at -1; a cell the caller passes in goes to send_event with whatever
  // value it already holds.
  if (!out) out = std::make_shared<int32_t>(-1);
  return tree.send_event(x, y, t, wants, handler, *out);
}

void set_wheel_hook(Tree& tree, std::function<bool()> hook) {
  sides()[&tree].wheel_hook = std::move(hook);
}

bool wheel_hook_allows(const Tree& tree) {
  const FormsSide* s = side_if(tree);
  // An empty hook answers the same as no hook, so setting an empty function brings back the
  // default.
  if (s == nullptr || !s->wheel_hook) return true;
  return untracked([&] { return s->wheel_hook(); });
}

// -- The clock-bound table --

void set_clock_bound(Tree& tree, NodeId id, double due, double end) {
  if (!tree.is_live(id)) return;
  // A slot holds one bound, so a second call for the same node replaces both of its times.
  sides()[&tree].clock_bound[id.slot] = {id.generation, ClockBound{due, end}};
}

int32_t clock_bound_count(const Tree& tree) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr) return 0;
  int32_t n = 0;
  // Entries of removed nodes stay in the table, so its size would count too many; each is tested
  // with the generation it was stored under.
  for (const auto& [slot, e] : s->clock_bound) n += tree.is_live(NodeId{slot, e.first}) ? 1 : 0;
  return n;
}

bool clock_due(const Tree& tree, int32_t slot, int32_t generation) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr) return false;
  auto it = s->clock_bound.find(slot);
  if (it == s->clock_bound.end() || it->second.first != generation) return false;
  return tree.clock_value <= it->second.second.due;
}

std::optional<ClockBound> clock_bound_at(const Tree& tree, NodeId id, double t) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr) return std::nullopt;
  auto it = s->clock_bound.find(id.slot);
  if (it == s->clock_bound.end() || it->second.first != id.generation) return std::nullopt;
  // The end is exclusive: with an end of 5, a time of 4.9 gets the bound and 5 gets none. Written
  // this way round, the test also turns away a NaN time.
  if (!(t < it->second.second.end)) return std::nullopt;
  return it->second.second;
}

bool clock_bound_under(const Tree& tree, NodeId id, double t) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr || s->clock_bound.empty() || !tree.is_live(id)) return false;
  for (const auto& [slot, e] : s->clock_bound) {
    // Uses the same exclusive end as clock_bound_at. The cheap time test and the liveness test run
    // before the ancestry question.
    if (!(e.second.end > t) || !tree.is_live(NodeId{slot, e.first})) continue;
    if (tree.is_inside(slot, id.slot)) return true;
  }
  return false;
}

// -- Tags --

void set_tag(Tree& tree, NodeId id, std::shared_ptr<const void> record, bool mark) {
  if (!tree.is_live(id)) return;
  // Replaces record and mark together, so a caller changing one has to pass the other again.
  sides()[&tree].tags[id.slot] = TagEntry{id.generation, std::move(record), mark};
}

int32_t tagged_count(const Tree& tree) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr) return 0;
  int32_t n = 0;
  for (const auto& [slot, e] : s->tags) n += tag_of(tree, *s, slot) != nullptr ? 1 : 0;
  return n;
}

// The search starts at the slot itself, so a tagged node is its own nearest answer. The result
// shares ownership of the record and stays valid if the tag is replaced later.
std::shared_ptr<const void> tagged_ancestor(const Tree& tree, int32_t slot) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr || s->tags.empty()) return nullptr;
  for (int32_t at = slot; at >= 0 && at < tree.size(); at = tree.node(at).parent) {
    if (const TagEntry* e = tag_of(tree, *s, at)) return e->record;
  }
  return nullptr;
}

// Gives 0 when neither the node nor an ancestor has a record, 2 when a marked ancestor has a
// record at or above it, and otherwise 1 or 0 by the node's own mark. With a record and mark on a
// root alone, the root gives 1 and its child gives 2.
int32_t tag_depth(const Tree& tree, int32_t slot) {
  const FormsSide* s = side_if(tree);
  if (s == nullptr || s->tags.empty() || slot < 0 || slot >= tree.size()) return 0;
  if (tagged_ancestor(tree, slot) == nullptr) return 0;
  for (int32_t at = tree.node(slot).parent; at >= 0; at = tree.node(at).parent) {
    // Read through live_entry because a mark counts even where its own entry has no record, as
    // long as a record stands higher up.
    const TagEntry* e = live_entry(tree, s->tags, at);
    if (e != nullptr && e->mark && tagged_ancestor(tree, at) != nullptr) return 2;
  }
  const TagEntry* own = live_entry(tree, s->tags, slot);
  return own != nullptr && own->mark ? 1 : 0;
}

// The wheel hook goes with the tables, but tip hosts registered for this tree stay until
// forget_tip_hosts.
void forget_node_forms(const Tree& tree) { sides().erase(&tree); }

namespace {
std::vector<TipHostEntry>& tip_hosts() {
  static std::vector<TipHostEntry> list;
  return list;
}
}  // namespace

void add_tip_host(View view, std::shared_ptr<void> host) {
  tip_hosts().push_back({view, std::move(host)});
}

void forget_tip_hosts() { tip_hosts().clear(); }

std::optional<TipHostEntry> tip_host_of(View v) {
  if (v.tree == nullptr || tip_hosts().empty() || !v.tree->is_live(v.id())) return std::nullopt;
  const Tree& tree = *v.tree;
  // Ancestors form the outer loop, so nearness beats the order of registration: for a node in slot
  // 7 under 4 under 1, a host on 4 wins over one added earlier on 1. Two hosts on the same node
  // resolve to the one added first.
  for (int32_t at = v.slot; at >= 0 && at < tree.size(); at = tree.node(at).parent) {
    for (const TipHostEntry& e : tip_hosts()) {
      if (e.view.tree == v.tree && e.view.slot == at && tree.is_live(e.view.id())) return e;
    }
  }
  return std::nullopt;
}

}  // namespace ulra
