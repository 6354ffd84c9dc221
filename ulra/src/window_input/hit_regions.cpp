/*
 * Finds which of the last frame's regions lies under a point, and from that derives the hovered
 * id, the chain of pressed ids and the drawn rectangle of an id. Regions sit in parallel lists,
 * four doubles to a rectangle, with later ones above earlier ones; `hit_ends` gives the index just
 * past a region's descendants, so nesting is a comparison of indices. The lookups read `hit_ids`,
 * while the view tree's own regions are recorded against `hit_ids_next`. Window-tree records tie a
 * region's id to the view node and layer it belongs to.
 */
#include "window_input/hit_regions.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "input/hit_lists.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "paint/clip_stack.h"
#include "signals/graph.h"
#include "view/tree.h"
#include "window/frame_marks.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window_host/old_view_hits.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"
#include "window_input/link_areas.h"

namespace ulra {

bool delayed_press_look = false;
std::function<int32_t(int32_t region)> region_layer_of;

namespace {

bool has(const std::vector<int32_t>& v, int32_t id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

// The query only points at the window's lists and at the skip set, so both must outlive it. A null
// `skip` means the default set, not that nothing is skipped.
HitQuery last_frame_query(const WindowTree& w, const std::unordered_set<int32_t>* skip) {
  HitQuery q;
  q.ids = &w.hit_ids;
  q.rects = &w.hit_rects;
  q.clips = &w.hit_clips;
  // Flags are matched to regions by index, so a list of another length is left out altogether.
  q.flags = w.hit_flags.size() == w.hit_ids.size() ? &w.hit_flags : nullptr;
  q.main = &w == current_window_tree.get();
  q.pass_through = &hit_sets().pass_through;
  q.skip = skip != nullptr ? skip : &hit_sets().skip;
  q.scroll_entries = &w.scroll_boxes;
  return q;
}

// The default skip set joined with more ids to leave out; built only when there are any.
struct SkipSet {
  std::unordered_set<int32_t> joined;
  // Stays null when nothing is added, which `last_frame_query` takes as the default set. Otherwise
  // it points into this very object: a copy would still point at the first one's set, and the
  // object must live as long as the query.
  const std::unordered_set<int32_t>* use{nullptr};
  SkipSet(const std::vector<int32_t>& more, const std::unordered_set<int32_t>* extra) {
    if (more.empty() && (extra == nullptr || extra->empty())) return;
    joined = hit_sets().skip;
    joined.insert(more.begin(), more.end());
    if (extra != nullptr) joined.insert(extra->begin(), extra->end());
    use = &joined;
  }
};

int32_t topmost_of(const WindowTree& w, int32_t id) {
  for (size_t i = w.hit_ids.size(); i-- > 0;)
    if (w.hit_ids[i] == id) return static_cast<int32_t>(i);
  return -1;
}

// Reads the topmost region of the id; an id without a region, or a region without flags, gives 0.
int32_t flags_of_id(const WindowTree& w, int32_t id) {
  int32_t i = topmost_of(w, id);
  return i >= 0 && static_cast<size_t>(i) < w.hit_flags.size() ? w.hit_flags[size_t(i)] : 0;
}

// The right and bottom edges are outside, so two regions that meet at x = 20 do not both hold that
// point.
bool rect_holds(const WindowTree& w, size_t i, double x, double y) {
  const double* r = w.hit_rects.data() + 4 * i;
  return r[0] <= x && x < r[2] && r[1] <= y && y < r[3];
}

void append_unique(std::vector<int32_t>& list, int32_t id) {
  if (!has(list, id)) list.push_back(id);
}

}  // namespace

// A region does not contain itself: with i = 2 and an end of 5 it contains 3 and 4, but neither 2
// nor 5.
bool region_contains(const WindowTree& w, int32_t i, int32_t j) {
  if (i < 0 || static_cast<size_t>(i) >= w.hit_ends.size()) return false;
  return i < j && j < w.hit_ends[size_t(i)];
}

// Adds the ids around a region, outermost first, without clearing the list. With ends {4, 3, 3,
// 4}, region 2 lies in 0 and 1, while region 3 lies in 0 alone. The region's own id is left out
// even when an enclosing region carries it too, so callers can add it last without a duplicate.
void collect_region_ancestors(const WindowTree& w, int32_t index, std::vector<int32_t>& list) {
  if (index < 0) return;
  int32_t own = w.hit_ids[size_t(index)];
  for (int32_t i = 0; i < index; ++i) {
    if (w.hit_ends[size_t(i)] <= index) continue;
    int32_t id = w.hit_ids[size_t(i)];
    if (id != own) append_unique(list, id);
  }
}

int32_t hit_all_at(const WindowTree& w, double x, double y) {
  return hit_index_at(last_frame_query(w, nullptr), x, y);
}

int32_t hit_pressable_at(const WindowTree& w, double x, double y,
                         const std::unordered_set<int32_t>* extra_skip) {
  SkipSet skip(w.hover_only_ids, extra_skip);
  return hit_index_at(last_frame_query(w, skip.use), x, y);
}

void hover_at(WindowTree& w, double x, double y) {
  int32_t all = hit_all_at(w, x, y);
  // Without hover-only regions both walks would find the same region.
  int32_t pressable = w.hover_only_ids.empty() ? all : hit_pressable_at(w, x, y);
  int32_t better = pressable;
  if (w.hit_marked.empty()) {
    SkipSet skip(w.hover_only_ids, nullptr);
    better = refine_press_target(w, last_frame_query(w, skip.use), pressable, x, y);
  } else {
    // Marked regions join the skip set for the refinement alone; the two walks above ran without
    // that addition.
    std::unordered_set<int32_t> marked(w.hit_marked.begin(), w.hit_marked.end());
    SkipSet skip(w.hover_only_ids, &marked);
    better = refine_press_target(w, last_frame_query(w, skip.use), pressable, x, y);
  }
  // A refined target wins. When the refinement changes nothing, the hover goes to the topmost
  // region, hover-only ones included, and not to the pressable one.
  int32_t index = better == pressable ? all : better;
  w.hovered_id = index >= 0 ? w.hit_ids[size_t(index)] : 0;
  w.hover_chain.clear();
  collect_region_ancestors(w, index, w.hover_chain);
}

void clear_hover(WindowTree& w) {
  w.hovered_id = 0;
  w.hover_chain.clear();
}

void WindowTree::set_pointer_position(std::optional<std::pair<double, double>> point) {
  // During a press the position and the hover stay as they were, whether the pointer moves or
  // leaves.
  if (pressing || input().pressed) return;
  if (point) {
    pointer_x = point->first;
    pointer_y = point->second;
    hover_at(*this, pointer_x, pointer_y);
  } else if (pointer_x >= 0 || hovered_id != 0) {
    pointer_x = pointer_y = -1;
    clear_hover(*this);
  }
}

// One id may own several regions, so the one under the point is preferred. Otherwise the id's
// topmost region stands in, even if the point lies outside it; -1 means the id has no region.
int32_t press_index_at(const WindowTree& w, int32_t id, double x, double y) {
  int32_t h = hit_all_at(w, x, y);
  if (h >= 0 && w.hit_ids[size_t(h)] == id) return h;
  return topmost_of(w, id);
}

void press_chain_at(WindowTree& w, int32_t id, double x, double y) {
  w.press_chain.clear();
  if (id == 0) return;
  int32_t p = press_index_at(w, id, x, y);
  collect_region_ancestors(w, p, w.press_chain);
  // Added even when the id has no region, so the chain of a nonzero id is never empty.
  w.press_chain.push_back(id);
  int32_t h = hit_all_at(w, x, y);
  if (p < 0) return;
  // The topmost region under the point may be a descendant of the pressed one, such as a
  // hover-only region; it and the regions around it then count as pressed too.
  if (p < h && h < w.hit_ends[size_t(p)]) {
    collect_region_ancestors(w, h, w.press_chain);
    append_unique(w.press_chain, w.hit_ids[size_t(h)]);
  }
  if ((flags_of_id(w, id) & hit_flag_pass_through) == 0) return;
  // A pass-through region also presses the nearest region below it that holds the point. Regions
  // around the pressed one are stepped over, as the chain has them already. With p = 2 inside
  // region 1 (end 3), and region 0 (end 1) under the point, 1 is skipped and 0 joins.
  for (int32_t i = p - 1; i >= 0; --i) {
    if (w.hit_ids[size_t(i)] == id) continue;
    if (!rect_holds(w, size_t(i), x, y)) continue;
    if (!hit_corners_contain(w.hit_clips, size_t(i), x, y)) continue;
    if (region_contains(w, i, p)) continue;
    collect_region_ancestors(w, i, w.press_chain);
    append_unique(w.press_chain, w.hit_ids[size_t(i)]);
    break;
  }
}

// The chain for a press without a point: the id's topmost region decides the ancestors.
void press_chain_for_id(WindowTree& w, int32_t id) {
  w.press_chain.clear();
  if (id == 0) return;
  collect_region_ancestors(w, topmost_of(w, id), w.press_chain);
  w.press_chain.push_back(id);
}

bool is_pressed(WindowTree& w, int32_t id) {
  // Read only for the dependency, and ahead of the early returns, so a caller that is told false
  // still depends on the pressed ids.
  if (id != 0) (void)hand().pressed_ids.get();
  if (id != w.pressed_id || !w.pressing) return false;
  // A press at 1000 ms reads as not pressed up to 1099. The frame asked for at 1100 lets the look
  // appear without further input.
  if (delayed_press_look && w.frame_ms < w.press_time + 100) {
    want_frame_at(w.press_time + 100, false, "the pressed look of a touch press");
    return false;
  }
  return true;
}

bool is_hovered(WindowTree& w, int32_t id) {
  if (!pointer_is_mouse()) return is_pressed(w, id);
  (void)hand().pointing_mouse.get();
  // A reader depends on its own id alone: a hover move runs again only the two it concerns.
  if (id == 0) {
    (void)hand().hovered.get();
  } else if (const bool published = hand().hover_keys.has(id); building_frame) {
    // While a frame is built the published key answers; outside of that the live hover below does.
    // The key is read in both cases.
    return published;
  }
  return id == w.hovered_id || (id != 0 && has(w.hover_chain, id));
}

std::optional<std::array<double, 4>> drawn_rect_of(const WindowTree& w, int32_t id) {
  int32_t i = topmost_of(w, id);
  if (i < 0) return std::nullopt;
  const double* r = w.hit_rects.data() + 4 * size_t(i);
  std::array<double, 4> box{r[0], r[1], r[2], r[3]};
  // Joins the unbroken run of regions with this id that ends at its topmost one; an earlier region
  // behind another id is not counted. Edges (10, 0, 50, 20) and (10, 20, 30, 40) give x 10, y 0,
  // width 40, height 40.
  for (int32_t j = i - 1; j >= 0 && w.hit_ids[size_t(j)] == id; --j) {
    const double* s = w.hit_rects.data() + 4 * size_t(j);
    box = {std::min(box[0], s[0]), std::min(box[1], s[1]), std::max(box[2], s[2]),
           std::max(box[3], s[3])};
  }
  return std::array<double, 4>{box[0], box[1], box[2] - box[0], box[3] - box[1]};
}

bool layer_on_top_at(int32_t layer, double x, double y) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return true;
  // Untracked, so that asking about a point does not make the running reader depend on what the
  // tree reads. The end call must be reached, hence the result is kept and returned after it.
  ReactiveNode* prev = begin_untracked();
  bool on_top = layer >= tree->layer_at(x, y) && layer >= tree->top_modal_layer();
  end_untracked(prev);
  return on_top;
}

std::unordered_set<int32_t> hit_exclusions_at(const WindowTree& w, double x, double y) {
  std::unordered_set<int32_t> out(w.hit_marked.begin(), w.hit_marked.end());
  Tree* tree = current_view_tree.get();
  if (tree == nullptr || old_view_hit_ranges.empty()) return out;
  ReactiveNode* prev = begin_untracked();
  PointHit hit = tree->hit_test(x, y, false);
  end_untracked(prev);
  // Only when the view tree itself has a press target at the point do the old views' regions step
  // aside for it.
  if (hit.target.kind != HitTarget::Press) return out;
  for (const OldViewHits& e : old_view_hit_ranges) {
    // The kept range is cut to the present list, since its end may lie beyond it.
    int32_t end = std::min<int32_t>(e.hit_end, static_cast<int32_t>(w.hit_ids.size()));
    for (int32_t j = std::max(e.hit_first, 0); j < end; ++j) out.insert(w.hit_ids[size_t(j)]);
  }
  return out;
}

bool hit_target_at(WindowTree& w, double x, double y, bool through_layers) {
  int32_t i = -1;
  if (!through_layers) {
    i = hit_all_at(w, x, y);
  } else {
    std::unordered_set<int32_t> skip = hit_exclusions_at(w, x, y);
    SkipSet joined(w.hover_only_ids, &skip);
    HitQuery q = last_frame_query(w, joined.use);
    i = refine_press_target(w, q, hit_index_at(q, x, y), x, y);
  }
  if (i < 0) return false;
  const int32_t key = w.hit_ids[size_t(i)];
  // A region that belongs to a view node, or to a record inside one, is not the window tree's own
  // target.
  if (node_by_key(w, key).has_value() || node_by_stable_id.count(key) != 0) return false;
  int32_t layer = region_layer_of ? region_layer_of(i) : -1;
  return layer_on_top_at(layer, x, y);
}

bool window_hit_target_at(double x, double y) { return hit_target_at(window_tree(), x, y, false); }

std::optional<NodeId> node_by_key(const WindowTree& w, int32_t key) {
  if (key == 0) return std::nullopt;
  // Only the first `node_count` records count, and the list may be longer. The first record with
  // the key decides, even if it has no view node.
  int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  for (int32_t i = 0; i < n; ++i) {
    const UiNode* r = w.nodes[size_t(i)].get();
    if (r != nullptr && r->key_id == key) return r->view_node;
  }
  return std::nullopt;
}

// Gives a layer number, not a record index. The root itself and an index out of range give -1, and
// the bounded climb ends even if the parent links form a circle.
int32_t layer_root_of(const WindowTree& w, int32_t index) {
  int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  if (index < 0 || index >= n) return -1;
  int32_t i = index;
  // Up to the top-level record: the root's child whose layer counts.
  for (int32_t steps = 0; steps <= n; ++steps) {
    int32_t parent = w.nodes[size_t(i)]->parent;
    if (parent < 0) return -1;
    if (parent == 0) break;
    if (parent >= n) return -1;
    i = parent;
  }
  return child_layer(w, 0, i);
}

int32_t child_layer(const WindowTree& w, int32_t parent, int32_t child) {
  const int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  if (parent < 0 || parent >= n || w.nodes[size_t(parent)] == nullptr) return -1;
  const InputHooks& h = input().hooks;
  // The layer carries over from sibling to sibling: with children A, B and C where B starts layer
  // 3, A is in 0 and both B and C are in 3. A child that starts a layer but names no number leaves
  // the running one as it is.
  int32_t layer = 0;
  int32_t guard = n;
  for (int32_t c = w.nodes[size_t(parent)]->first_child;
       c >= 0 && c < n && w.nodes[size_t(c)] != nullptr && guard-- > 0;
       c = w.nodes[size_t(c)]->next_sibling) {
    if (hook_or(h.starts_layer, false, c)) {
      std::optional<int32_t> l = h.entry_layer ? h.entry_layer(c) : std::nullopt;
      if (l) layer = *l;
    }
    if (c == child) return layer;
  }
  return -1;
}

std::optional<std::pair<double, double>> record_span_in(const WindowTree& w, NodeId node,
                                                        int32_t key) {
  const int32_t* at = old_view_record_ids.get(node);
  const int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  if (at == nullptr || *at < 0 || *at >= n || w.nodes[size_t(*at)] == nullptr) return std::nullopt;
  for (int32_t i = 0; i < n; ++i) {
    const UiNode* r = w.nodes[size_t(i)].get();
    if (r == nullptr || r->key_id != key) continue;
    // Measured from the top of the old view's record: a record at y 340 and 24 high, in a view at
    // 300, spans 40 to 64.
    const double top = r->y - w.nodes[size_t(*at)]->y;
    return std::make_pair(top, top + r->laid_height);
  }
  return std::nullopt;
}

namespace {
// The result points into the recording held by the table, so it is for use at once and not for
// keeping. An empty list of areas counts as none.
const KeptLinks* kept_links_of(NodeId node) {
  const std::shared_ptr<RecordedPaint>* p = recorded_paint_table.get(node);
  if (p == nullptr || *p == nullptr || (*p)->links.areas.empty()) return nullptr;
  return &(*p)->links;
}
}  // namespace

bool takes_pointer(const Node& n) {
  return n.cold_read().press_handler || n.cold_read().drag_handler ||
         n.cold_read().secondary_press_handler || n.moves_window || n.self_drawn ||
         n.cold_read().claim_handler;
}

void record_view_hit_regions(WindowTree& w, Tree& tree) {
  // Open regions with the end of their node's subtree in walk order.
  struct Open {
    int32_t index, id, end;
  };
  // Reused, like the visitor below held by reference: a steady paint allocates nothing here.
  static std::vector<Open>& open = *new std::vector<Open>;
  // The stack outlives the call and is shared by all calls, so it must start empty.
  open.clear();
  // Words with links take presses on them without a handler of their own, so while any
  // recording keeps link areas every node is looked at.
  const bool links_alive = any_kept_links();
  // Closes the innermost region first. A node whose subtree ends at 6 stays open for positions 4
  // and 5 and closes at the first visited position from 6 on, so the walk may leave positions out.
  auto close_to = [&](int32_t pos) {
    while (!open.empty() && pos >= open.back().end) {
      close_hit_region(w, open.back().index, open.back().id);
      open.pop_back();
    }
  };
  auto visit = [&](int32_t pos, const PaintedRecord& rec, double x, double y, double, double scale,
                   double, double) {
    // Must come before the early returns: a node that takes no pointer still ends the subtrees
    // before it.
    close_to(pos);
    const int32_t slot = tree.order[size_t(pos)];
    const Node& n = tree.node(slot);
    if (slot == 0) return false;
    NodeId node{slot, n.generation};
    const KeptLinks* links = links_alive ? kept_links_of(node) : nullptr;
    const bool takes = takes_pointer(n);
    if (!takes && links == nullptr) return false;
    BoundsBox b = tree.input_bounds(node);
    const int32_t id = stable_id_of(node);
    if (takes) {
      const double x0 = std::max(x, b.left), y0 = std::max(y, b.top);
      const double x1 = std::min(x + rec.width * scale, b.right);
      const double y1 = std::min(y + rec.height * scale, b.bottom);
      // Taken before the region is recorded, as this is the place it will get. If the recording is
      // refused nothing is opened, and so nothing is closed later.
      const int32_t index = static_cast<int32_t>(w.hit_ids_next.size());
      if (record_hit_rect(w, id, x0, y0, x1, y1, 0))
        open.push_back({index, id, tree.subtree_end[size_t(pos)]});
    }
    // Over the node's own region, cut to where the node is drawn and takes input.
    if (links != nullptr) {
      const BoundsBox c = tree.clip_bounds(node);
      // The clip holds for the link areas alone and must be popped before the walk goes on, or it
      // would cut the regions of later nodes.
      push_clip(std::max(b.left, c.left), std::max(b.top, c.top), std::min(b.right, c.right),
                std::min(b.bottom, c.bottom));
      register_kept_links(w, *links, id, 0, x, y, scale);
      pop_clip();
    }
    return false;
  };
  tree.walk_placed(std::ref(visit), nullptr, nullptr, -1, !links_alive);
  // Closes the regions whose subtrees reach to the end of the walk.
  close_to(std::numeric_limits<int32_t>::max());
}

// Packs two kinds of answer into one number: a region's id is doubled, and a run of words gets the
// doubled id plus one. Region 7 gives 14 and words 7 give 15. The 64-bit result leaves room for
// doubling any 32-bit id.
std::optional<int64_t> old_view_hit_at(WindowTree& w, Tree* tree, NodeId node, double x, double y) {
  // Done first, since the lookup below reads the window's regions where they stand now.
  move_old_view_hits(w, tree);
  int32_t i = hit_pressable_at(w, x, y);
  if (i < 0) {
    std::optional<SelectionWordsBox> box = window_words_at(x, y);
    if (box && box->node == node && box->key.kind == WordsKey::run)
      return 2 * int64_t{box->key.id} + 1;
    return std::nullopt;
  }
  if (size_t(i) >= w.hit_ids.size()) return std::nullopt;
  const int32_t id = w.hit_ids[size_t(i)];
  // A region of some other node ends the search; the words are tried only when no region is hit at
  // all.
  if (node_by_key(w, id) != std::optional<NodeId>(node)) return std::nullopt;
  return 2 * int64_t{id};
}

}  // namespace ulra
