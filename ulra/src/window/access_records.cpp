/*
 * Flattens a window's node tree into a list of accessibility records. build_access_records visits
 * the nodes in document order, so in a well-formed tree a parent is settled before its children
 * and each node can read the record index, inertness and text coverage left for its parent in
 * arrays indexed by node. The same table from node to description steers both the build and the
 * helpers that gather names from a subtree. Parent, child and layer links are tested with valid
 * before they are followed.
 */
#include "window/access_records.h"

namespace ulra {
namespace {

bool is_text_kind(int32_t kind) { return kind == 1 || kind == 7; }

void append_piece(AccessText& out, const AccessText& piece) {
  if (piece.empty()) return;
  if (!out.empty()) out += u' ';
  out += piece;
}

bool valid(const AccessWindow& w, int32_t i) { return i >= 0 && size_t(i) < w.nodes.size(); }

// Description positions by node index; the last one for an index counts.
std::vector<int32_t> descriptions_by_node(const AccessWindow& w) {
  std::vector<int32_t> by(w.nodes.size(), -1);
  for (size_t d = 0; d < w.descriptions.size(); ++d)
    if (valid(w, w.descriptions[d].node)) by[size_t(w.descriptions[d].node)] = int32_t(d);
  return by;
}

bool has_description_for_id(const AccessWindow& w, int32_t id) {
  // Id 0 means none, so descriptions without an id must not match nodes without one.
  if (id == 0) return false;
  for (const AccessDescription& d : w.descriptions)
    if (d.id == id) return true;
  return false;
}

// Children walks stop after as many steps as there are nodes, so a damaged sibling chain
// that loops cannot hang the export.
template <class F>
void each_child(const AccessWindow& w, int32_t node, F&& f) {
  size_t steps = 0;
  for (int32_t c = w.nodes[size_t(node)].first_child; valid(w, c) && steps++ < w.nodes.size();
       c = w.nodes[size_t(c)].next_sibling)
    f(c);
}

// Adds the node's own words, then its children's in sibling order. A child with a described name
// gives that name in place of its whole subtree, and a hidden one gives nothing. The starting
// node's own description is not consulted, so a described node without a name can be named from
// its contents.
void tree_text_into(const AccessWindow& w, const std::vector<int32_t>& by, int32_t node,
                    AccessText& out, int depth) {
  const AccessNode& n = w.nodes[size_t(node)];
  if (is_text_kind(n.kind)) append_piece(out, n.text);
  // A node deeper than 256 still gives its own text, but the recursion stops there.
  if (depth > 256) return;
  each_child(w, node, [&](int32_t c) {
    int32_t d = by[size_t(c)];
    if (d >= 0) {
      const AccessDescription& desc = w.descriptions[size_t(d)];
      if (desc.hidden) return;
      if (!desc.name.empty()) {
        append_piece(out, desc.name);
        return;
      }
    }
    tree_text_into(w, by, c, out, depth + 1);
  });
}

// Whether a box without any description becomes a button. Boxes filling nine tenths of the window
// or more are left out: in an 800 by 600 window the limit is 432000, so a box of 800 by 500 passes
// and one of 800 by 550 does not.
bool plain_pressable(const AccessWindow& w, const std::vector<int32_t>& by, int32_t node) {
  const AccessNode& n = w.nodes[size_t(node)];
  return n.kind == 0 && n.id != 0 && n.presses && by[size_t(node)] < 0 &&
         !has_description_for_id(w, n.id) && n.w * n.h < 0.9 * w.width * w.height;
}

// Gathers a button's name from its contents, leaving out what is exposed separately. A row with
// the text "Mail" and a nested pressable saying "Delete" is named "Mail".
void press_label_into(const AccessWindow& w, const std::vector<int32_t>& by, int32_t node,
                      AccessText& out, int depth) {
  const AccessNode& n = w.nodes[size_t(node)];
  if (is_text_kind(n.kind)) append_piece(out, n.text);
  if (depth > 256) return;
  each_child(w, node, [&](int32_t c) {
    if (plain_pressable(w, by, c)) return;
    const AccessNode& cn = w.nodes[size_t(c)];
    int32_t d = by[size_t(c)];
    if (d >= 0) {
      const AccessDescription& desc = w.descriptions[size_t(d)];
      // A child with an id or actions is an item in its own right, so its words stay out of the
      // outer name.
      if (desc.hidden || desc.id != 0 || !desc.actions.empty()) return;
      if (!desc.name.empty())
        append_piece(out, desc.name);
      else
        tree_text_into(w, by, c, out, depth + 1);
      return;
    }
    if (cn.kind == 0 && !cn.label.empty()) {
      append_piece(out, cn.label);
      return;
    }
    press_label_into(w, by, c, out, depth + 1);
  });
}

// Nodes outside a blocking modal layer (and the layers opened from it) are not active.
std::vector<bool> active_nodes(const AccessWindow& w, const std::vector<int32_t>& order) {
  std::vector<bool> active(w.nodes.size(), true);
  const AccessLayer* modal = nullptr;
  // Searched from the end, so the last modal layer with an enabled root is the one that blocks.
  for (size_t i = w.layers.size(); i-- > 0;) {
    const AccessLayer& l = w.layers[i];
    if (l.modal && valid(w, l.root) && w.nodes[size_t(l.root)].enabled) {
      modal = &l;
      break;
    }
  }
  if (!modal) return active;
  // Climbs the parent ids from a layer to the modal one. With modal layer 5, a layer 7 whose
  // parent is 5 matches on the second step. The step limit ends a loop of parent ids, which then
  // counts as not descending.
  auto descends = [&](const AccessLayer& l) {
    int32_t id = l.id;
    for (int step = 0; step <= 64; ++step) {
      if (id == modal->id) return true;
      if (id == 0) return modal->id == 0;
      const AccessLayer* up = nullptr;
      for (const AccessLayer& o : w.layers)
        if (o.id == id) up = &o;
      if (!up) return false;
      id = up->parent;
    }
    return false;
  };
  std::vector<bool> allowed_root(w.nodes.size(), false);
  allowed_root[size_t(modal->root)] = true;
  for (const AccessLayer& l : w.layers)
    if (&l != modal && !l.closing && valid(w, l.root) && descends(l))
      allowed_root[size_t(l.root)] = true;
  // Relies on document order: the parent's answer is final before its children read it, so
  // activity flows down from the allowed roots.
  for (int32_t node : order) {
    int32_t p = w.nodes[size_t(node)].parent;
    active[size_t(node)] = allowed_root[size_t(node)] || (valid(w, p) && active[size_t(p)]);
  }
  return active;
}

// Roles whose name does not stand in for the texts below. Under a named group (1) or table (34)
// the texts still get records of their own, while a named button (2) covers them.
bool role_lets_texts_through(int32_t role) {
  switch (role) {
    case 1:
    case 7:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 21:
    case 24:
    case 29:
    case 30:
    case 31:
    case 33:
    case 34:
    case 35:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<int32_t> document_order(const AccessWindow& w) {
  std::vector<int32_t> order;
  order.reserve(w.nodes.size());
  std::vector<bool> seen(w.nodes.size(), false);
  std::vector<int32_t> stack, kids;
  for (size_t root = 0; root < w.nodes.size(); ++root) {
    // Only nodes whose parent is exactly -1 start a walk; a node that no root reaches through
    // child links is absent from the order and gets no record.
    if (w.nodes[root].parent != -1) continue;
    stack.assign(1, int32_t(root));
    while (!stack.empty()) {
      int32_t n = stack.back();
      stack.pop_back();
      if (seen[size_t(n)]) continue;  // a damaged chain never visits a node twice
      seen[size_t(n)] = true;
      order.push_back(n);
      kids.clear();
      each_child(w, n, [&](int32_t c) { kids.push_back(c); });
      // Pushed in reverse so that the first child is popped first: children 4 and 7 go on as 7, 4,
      // and 4 is visited next with its whole subtree before 7.
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
  }
  return order;
}

AccessText item_tree_text(const AccessWindow& w, int32_t node) {
  AccessText out;
  if (valid(w, node)) tree_text_into(w, descriptions_by_node(w), node, out, 0);
  return out;
}

AccessText press_label(const AccessWindow& w, int32_t node) {
  AccessText out;
  if (valid(w, node)) press_label_into(w, descriptions_by_node(w), node, out, 0);
  return out;
}

AccessRecords build_access_records(const AccessWindow& w) {
  AccessRecords out;
  const size_t n = w.nodes.size();
  std::vector<int32_t> order = document_order(w);
  std::vector<int32_t> by = descriptions_by_node(w);
  std::vector<bool> active = active_nodes(w, order);
  std::vector<int32_t> record(n, -1), ancestor(n, -1);
  std::vector<bool> inert(n, false), covered(n, false);
  auto tree_text = [&](int32_t node) {
    AccessText t;
    tree_text_into(w, by, node, t, 0);
    return t;
  };
  for (int32_t i : order) {
    const AccessNode& node = w.nodes[size_t(i)];
    int32_t p = node.parent;
    bool has_parent = valid(w, p);
    // The index of the nearest record above, not of a node. Boxes that make no record drop out of
    // the nesting, so a button three plain boxes below a group is still just one deeper than the
    // group.
    int32_t up = has_parent ? ancestor[size_t(p)] : -1;
    bool was_covered = has_parent && covered[size_t(p)];
    bool inherited_inert =
        (has_parent && inert[size_t(p)]) || node.hidden || node.hidden_too || node.hidden_by_layout;
    // Inherited values are stored first, so a node that makes no record passes them on unchanged;
    // take overwrites them for one that does.
    ancestor[size_t(i)] = up;
    inert[size_t(i)] = inherited_inert;
    covered[size_t(i)] = was_covered;
    int32_t depth = up >= 0 ? out.records[size_t(up)].depth + 1 : 0;
    auto base = [&](int32_t id, int32_t role, AccessText name, bool is_inert) {
      AccessRecord r;
      r.id = id;
      r.role = role;
      r.name = std::move(name);
      r.x = node.x;
      r.y = node.y;
      r.w = node.w;
      r.h = node.h;
      r.inert = is_inert;
      r.parent = up;
      r.depth = depth;
      return r;
    };
    auto take = [&](AccessRecord r, bool cover) {
      // The size before the push is the index the new record will have, and r must be read before
      // it is moved into the list.
      record[size_t(i)] = ancestor[size_t(i)] = int32_t(out.records.size());
      inert[size_t(i)] = r.inert;
      covered[size_t(i)] = cover;
      out.records.push_back(std::move(r));
      out.nodes.push_back(i);
    };
    bool plain_inert = inherited_inert || !active[size_t(i)];
    if (int32_t d = by[size_t(i)]; d >= 0) {
      const AccessDescription& desc = w.descriptions[size_t(d)];
      AccessText name = desc.name;
      // A table stays nameless instead of being named by the text of all its cells.
      if (name.empty() && desc.role != kRoleTable) name = tree_text(i);
      // The record is still listed, only marked inert, and take hands that mark down to the whole
      // subtree.
      bool is_inert = plain_inert || desc.hidden || node.foreign_owner;
      AccessRecord r = base(desc.id, desc.role, name, is_inert);
      r.value = desc.value;
      r.hint = desc.hint;
      r.state = desc.state;
      r.numbers = desc.numbers;
      r.text = desc.text;
      r.actions = desc.actions;
      r.focused = desc.id != 0 && desc.id == w.focused_id;
      take(std::move(r), !name.empty() && !role_lets_texts_through(desc.role));
    } else if (plain_pressable(w, by, i)) {
      // Coverage is not tested for pressables: one below a named record still becomes a button,
      // and only plain labels and texts give way.
      AccessText name = node.label.empty() ? press_label(w, i) : node.label;
      AccessRecord r = base(node.id, kRoleButton, name, plain_inert);
      r.actions = {kActionActivate};
      r.focused = node.id == w.focused_id;
      take(std::move(r), !name.empty());
    } else if (node.kind == 0 && !node.label.empty() && !was_covered) {
      // A labelled box with no words below it is taken for a picture. With words below, it becomes
      // one text record whose label covers them.
      int32_t role = tree_text(i).empty() ? kRoleImage : kRoleText;
      take(base(0, role, node.label, plain_inert), true);
    } else if (is_text_kind(node.kind) && !node.text.empty() && !was_covered) {
      // A text record is a leaf: the node keeps the values it inherited.
      out.records.push_back(base(0, kRoleText, node.text, plain_inert));
      out.nodes.push_back(i);
    }
  }
  return out;
}

}  // namespace ulra
