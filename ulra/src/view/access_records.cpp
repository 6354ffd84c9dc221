// Accessibility records of a Tree and the driver's flat list of described nodes.
#include "view/access_records.h"

#include <algorithm>

#include "signals/graph.h"
#include "view/node_queries.h"
#include "view/node_state.h"

namespace ulra {

// The layer test is strict: with a floor of 2, elements on layer 2 are left out and those on layer
// 3 are exported.
bool is_exported_element(const Tree& t, int32_t slot, int32_t layer_floor) {
  return is_access_element(t, slot) && t.in_top_layer(slot, true) && t.layer_of(slot) > layer_floor;
}

namespace {

bool hidden(const Node& n) { return n.hides || n.not_shown; }

using SlotMap = std::vector<std::pair<int32_t, int32_t>>;

bool map_holds(const SlotMap& m, int32_t slot, int32_t generation) {
  for (const auto& [s, g] : m) {
    if (s == slot) return g == generation;
  }
  return false;
}

void map_put(SlotMap& m, int32_t slot, int32_t generation) {
  for (auto& e : m) {
    if (e.first == slot) {
      e.second = generation;
      return;
    }
  }
  m.emplace_back(slot, generation);
}

void map_drop(SlotMap& m, int32_t slot) {
  std::erase_if(m, [&](const std::pair<int32_t, int32_t>& e) { return e.first == slot; });
}

// One export's working state. e is the stamp of the previous export, so a node stamp above e means
// a change since then. emitted lists the slots described so far, which keeps the passes after the
// walk from describing a node twice.
struct Exporter {
  Tree& t;
  const std::function<bool(NodeId)>& known;
  const std::function<String(NodeId)>& island_text;
  int32_t floor;
  int32_t e;
  TreeExtra& x;
  AccessExport out;
  std::vector<int32_t> emitted;

  bool element(int32_t s) const { return is_exported_element(t, s, floor); }

  // Lists the nearest entries at or below s: an element ends the descent, while the search goes on
  // beneath an island. The island test comes first, so a self-drawn node that is also an element
  // is listed as an island.
  void child_entries(int32_t s, std::vector<AccessChild>& list, bool& island_met) {
    const Node& n = t.node(s);
    if (!n.alive || hidden(n)) return;
    if (n.self_drawn) {
      list.push_back({AccessChild::Island, NodeId{s, n.generation}});
      island_met = true;
    } else if (element(s)) {
      list.push_back({AccessChild::Element, NodeId{s, n.generation}});
      return;
    }
    for (int32_t c : t.children_of(s)) child_entries(c, list, island_met);
  }

  // Looser than child_entries: hidden nodes and the layer floor do not count here, so a root child
  // whose content is merely hidden keeps its group, with an empty list.
  bool element_or_island_below(int32_t s) const {
    const Node& n = t.node(s);
    if (!n.alive) return false;
    if (n.cold_read().says || n.self_drawn) return true;
    for (int32_t c : t.children_of(s)) {
      if (element_or_island_below(c)) return true;
    }
    return false;
  }

  std::optional<NodeId> exported_above(int32_t s) const {
    for (int32_t p = t.node(s).parent; p >= 1; p = t.node(p).parent) {
      if (element(p)) return NodeId{p, t.node(p).generation};
    }
    return std::nullopt;
  }

  // Appends one record. A name or child list that was not asked for stays unset, which differs
  // from an empty one; a label is given either way, since it needs no walk of the subtree.
  void describe(int32_t s, std::optional<NodeId> parent, double x0, double y0, double k,
                bool name_asked, bool children_asked) {
    emitted.push_back(s);
    bool island_met = false;
    const Node& n = t.node(s);
    NodeId id{s, n.generation};
    TreeAccessRecord r;
    r.id = id;
    r.says = n.cold_read().says;
    if (n.cold_read().says) {
      if (!n.cold_read().says->label.empty()) {
        r.name = n.cold_read().says->label;
      } else if (name_asked) {
        String name;
        if (role_is_not_table(n.cold_read().says->role)) {
          subtree_text(t, s, name, [&](NodeId island) {
            island_met = true;
            return island_text ? island_text(island) : String{};
          });
        }
        r.name = name;
      }
    } else {
      r.name = String{};
    }
    if (children_asked) {
      std::vector<AccessChild> kids;
      for (int32_t c : t.children_of(s)) child_entries(c, kids, island_met);
      r.children = std::move(kids);
    }
    // An island met below keeps the node in island_map for the next export. The entry is dropped
    // only after a description with both name and children, because a partial one may not have
    // come across the island.
    if (island_met) {
      map_put(x.island_map, s, n.generation);
    } else if (name_asked && children_asked) {
      map_drop(x.island_map, s);
    }
    if (!n.cold_read().says) map_put(x.plain_map, s, n.generation);
    if (!n.paint.words.empty() || !n.paint.words_runs.empty())
      r.text_box = Rect{x0, y0, k * n.placed_width, k * n.placed_height};
    r.blocked = t.is_blocked(s);
    r.pressable = static_cast<bool>(n.cold_read().press_handler);
    r.focusable = n.focusable && !r.blocked;
    r.parent = parent;
    out.records.push_back(std::move(r));
  }

  // x0, y0 and k carry the window origin and scale downwards. A subtree with no stamp above e is
  // skipped unless it is forced or an ancestor changed, since an ancestor's move shifts boxes
  // whose own stamps may stay old.
  void walk(int32_t s, std::optional<NodeId> parent, double x0, double y0, double k, bool forced,
            bool changed_above) {
    const Node& n = t.node(s);
    if (!n.alive || hidden(n)) return;
    if (!forced && !changed_above && n.subtree_changed_at <= e) return;
    bool changed_here = changed_above || n.own_changed_at > e;
    if (!n.transparent) {
      Point m = t.moved_by_offset(n);
      // The scale works around the laid origin and the offsets are in the scale above, so k is
      // multiplied last. With k 2, f 0.5, laid_origin_x 100, placed_x 10 and no offset, x0 grows
      // by 2 * (50 + 10) = 120 and k becomes 1.
      double f = n.laid_scale;
      x0 += k * ((1 - f) * n.laid_origin_x + m.x + n.placed_x);
      y0 += k * ((1 - f) * n.laid_origin_y + m.y + n.placed_y);
      k *= f;
    }
    std::optional<NodeId> below = parent;
    bool forced_below = forced;
    if (s > 0 && element(s)) {
      NodeId id{s, n.generation};
      // An element the host does not hold yet is described in full, and so are the elements the
      // walk meets below it.
      bool forced_here = forced || (known && !known(id));
      bool in_islands = map_holds(x.island_map, s, n.generation);
      bool name_asked = forced_here || n.subtree_paint_changed_at > e || in_islands;
      bool children_asked = forced_here || n.changed_at > e || in_islands;
      describe(s, parent, x0, y0, k, name_asked, children_asked);
      below = id;
      forced_below = forced_here;
    }
    for (int32_t c : t.children_of(s)) walk(c, below, x0, y0, k, forced_below, changed_here);
  }

  bool still_valid(int32_t s, int32_t g) const {
    if (s <= 0 || s >= t.size() || t.node(s).generation != g) return false;
    if (!element(s)) return false;
    NodeId id{s, g};
    if (known && !known(id)) return false;
    for (int32_t a = s; a >= 0; a = t.node(a).parent) {
      const Node& n = t.node(a);
      if (!n.alive || hidden(n)) return false;
      if (a == 0) return true;
    }
    return false;
  }
};

}  // namespace

AccessExport access_records(Tree& t, const std::function<bool(NodeId)>& known,
                            const std::function<String(NodeId)>& island_text, int32_t layer_floor,
                            bool force) {
  // Deferred work runs before the stamp is read, so its changes belong to this export.
  untracked([&] { t.drain_deferred(); });
  TreeExtra& x = tree_extra(t);
  int32_t e = x.access_previous;
  // Moving the stamp on parts this export from later changes: at stamp 7, access_previous becomes
  // 7 and a later change is stamped 8, which the next export sees as above e.
  x.access_previous = t.change_stamp;
  ++t.change_stamp;
  // Groups are set but empty here, so a caller reads no groups rather than groups left
  // undescribed.
  if (t.nodes.empty() || !t.node(0).alive) return AccessExport{{}, std::vector<AccessGroup>{}};
  std::optional<NodeId> modal = t.top_modal();
  NodeId modal_id = modal ? *modal : NodeId{};
  int32_t mark = t.layers_stamp();
  // Structure and property counts stand in for changes no stamp names: a Tree that changed
  // either is described completely.
  bool complete = force || !x.access_key_set || x.access_modal != modal_id ||
                  x.access_layer_mark != mark || x.access_floor != layer_floor ||
                  x.access_structure != t.structure_counter_a ||
                  x.access_properties != t.property_set_count;
  x.access_key_set = true;
  x.access_modal = modal_id;
  x.access_layer_mark = mark;
  x.access_floor = layer_floor;
  x.access_structure = t.structure_counter_a;
  x.access_properties = t.property_set_count;

  Exporter ex{t, known, island_text, layer_floor, e, x, {}, {}};
  ex.walk(0, std::nullopt, 0, 0, 1.0, complete, false);
  auto emitted = [&](int32_t s) {
    return std::find(ex.emitted.begin(), ex.emitted.end(), s) != ex.emitted.end();
  };
  // A copy, since describe and map_drop edit the map during the loop.
  SlotMap islands = x.island_map;
  for (const auto& [s, g] : islands) {
    if (emitted(s)) continue;
    if (!ex.still_valid(s, g)) {
      map_drop(x.island_map, s);
      continue;
    }
    // The walk did not describe this node, so its box comes from window_rect. Island text is
    // supplied by island_text rather than by nodes, so name and children are asked for again
    // without looking at stamps.
    PlacedBox b = t.window_rect(s, false);
    ex.describe(s, ex.exported_above(s), b.x, b.y, b.scale, true, true);
  }
  SlotMap plain = x.plain_map;
  for (const auto& [s, g] : plain) {
    if (emitted(s)) continue;
    if (!ex.still_valid(s, g) || t.node(s).cold_read().says) {
      map_drop(x.plain_map, s);
      continue;
    }
    PlacedBox b = t.window_rect(s, false);
    ex.describe(s, ex.exported_above(s), b.x, b.y, b.scale, false, false);
  }
  const Node& root = t.node(0);
  if (!complete && root.changed_at <= e && !map_holds(x.island_map, 0, root.generation))
    return std::move(ex.out);
  std::vector<AccessGroup> groups;
  bool island_met = false;
  for (int32_t c : t.root_children_flat()) {
    std::vector<AccessChild> list;
    ex.child_entries(c, list, island_met);
    if (!list.empty() || ex.element_or_island_below(c))
      groups.push_back(AccessGroup{t.layer_of(c), std::move(list)});
  }
  if (island_met) {
    map_put(x.island_map, 0, root.generation);
  } else {
    map_drop(x.island_map, 0);
  }
  ex.out.groups = std::move(groups);
  return std::move(ex.out);
}

// Lists nodes in preorder, so a parent's index is known before its children are visited. Hidden
// nodes stay in the list with a flag that passes down, while a node with display 1 is left out
// with its subtree.
std::vector<ScreenNode> screen_nodes(Tree& t) {
  untracked([&] { t.drain_deferred(); });
  std::vector<ScreenNode> out;
  if (t.nodes.empty()) return out;
  std::function<void(int32_t, int32_t, int32_t, bool)> visit = [&](int32_t s, int32_t parent,
                                                                   int32_t depth, bool hid) {
    const Node& n = t.node(s);
    if (!n.alive || n.layout.style.display == 1) return;
    bool h = hid || hidden(n);
    // A node that is not listed hands its parent's index and depth on: if A is entry 0 at depth 0
    // and holds a bare box that holds B, B gets parent 0 and depth 1.
    int32_t index = parent, d = depth;
    if (n.cold_read().says || n.self_drawn) {
      ScreenNode sn;
      sn.id = NodeId{s, n.generation};
      sn.says = n.cold_read().says;
      sn.island = n.self_drawn;
      sn.top_layer = t.top_layer_shown(sn.id);
      sn.hidden = h;
      sn.blocked = t.is_blocked(s);
      if (!n.paint.words.empty() || !n.paint.words_runs.empty()) {
        PlacedBox b = t.window_rect(s, !n.self_drawn);
        sn.text_rect = Rect{b.x, b.y, b.scale * n.placed_width, b.scale * n.placed_height};
      }
      sn.parent = parent;
      sn.depth = depth;
      index = static_cast<int32_t>(out.size());
      d = depth + 1;
      out.push_back(std::move(sn));
    }
    for (int32_t c : t.children_of(s)) visit(c, index, d, h);
  };
  visit(0, -1, 0, false);
  return out;
}

}  // namespace ulra
