// Made nodes and made list rows: the record table, the reuse decision, giving records back
// at the start of a build, invalidation, and eviction after a frame.
#include "made/made.h"

#include <algorithm>

#include "paint/kept_part.h"
#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

namespace {

// Records sit behind unique_ptr, so their addresses survive a rehash. The watch callbacks,
// `parent`, `children` and `built_inside` hold raw pointers to them, so erasing one means clearing
// those links first.
struct Table {
  std::unordered_map<MadeKey, std::unique_ptr<MadeRecord>> records;
};
Table& table() {
  static Table t;
  return t;
}

// 3 and 9 match, 0 and 0 match, 0 and 9 do not: for such a stamp only being set or unset counts.
bool zero_or_not(int64_t a, int64_t b) { return (a == 0) == (b == 0); }

bool on_build_stack(const MadeRecord* r) {
  for (const MadeRecord* m = made_state().current; m != nullptr; m = m->parent)
    if (m == r) return true;
  return false;
}

// Runs from the record's watch. Ancestors are invalidated first, even when the early return
// follows, because an ancestor put back whole would never run the fill that reaches this record.
void invalidate(WindowTree& tree, MadeRecord& r) {
  MadeState& s = made_state();
  for (MadeRecord* m = r.parent; m != nullptr; m = m->parent) m->watch.invalidate();
  bool frame = tree.frame_running;
  // An older generation means this build has not reached the record yet; its own reuse test still
  // lies ahead, so there is nothing to report.
  if (frame && tree.building && r.generation != s.generation) return;
  s.changed = true;
  s.changed_key = MadeKey{r.id, r.row};
  s.changed_label.reset();
  if (!label_is_none(write_globals.propagating_label))
    s.changed_label = write_label_text(write_globals.propagating_label);
  if (!frame) {
    if (s.request_frame)
      s.request_frame();
    else
      tree.frame_wanted = true;
    return;
  }
  if (!tree.building) return;
  // Finds the nearest pinned made node, from the record itself outwards. The change is reported
  // only if that node's fill is no longer running; a change under a pinned node still on the build
  // stack stays silent.
  const MadeRecord* island = nullptr;
  for (const MadeRecord* m = &r; m != nullptr; m = m->parent) {
    if (m->pinned && m->row < 0) {
      island = m;
      break;
    }
  }
  if (island == nullptr || on_build_stack(island) || !s.report) return;
  std::string text = "what an old view read changed as the frame was built";
  if (s.changed_label) text += ", set at " + *s.changed_label;
  s.report(text);
}

// The callback holds raw pointers to the record and the tree, which is why eviction and reset
// dispose the watch before the record is destroyed.
void fresh_watch(WindowTree& tree, MadeRecord& r) {
  MadeRecord* self = &r;
  WindowTree* t = &tree;
  r.watch = Watch([self, t] { invalidate(*t, *self); });
}

MadeRecord& record_for(WindowTree& tree, const MadeKey& key) {
  auto& slot = table().records[key];
  if (!slot) {
    slot = std::make_unique<MadeRecord>();
    slot->id = key.id;
    slot->row = key.row;
    fresh_watch(tree, *slot);
  } else if (slot->watch.is_stopped()) {
    fresh_watch(tree, *slot);
  }
  return *slot;
}

// Swaps the record's stored objects (and its children's, at their offsets) into the list at
// p onwards, growing the list's spare records from the pool where it is short.
void swap_into_list(WindowTree& tree, MadeRecord& r, int32_t p) {
  // The list must reach p + count before swapping. With 42 records, p = 40 and count = 5, three
  // are added with slots 42, 43 and 44. `node_count` is left alone, so records beyond it remain
  // spares.
  size_t end = static_cast<size_t>(p) + static_cast<size_t>(r.count);
  while (tree.nodes.size() < end) {
    tree.nodes.push_back(take_free_record());
    tree.nodes.back()->slot = static_cast<int32_t>(tree.nodes.size()) - 1;
  }
  r.nodes.resize(static_cast<size_t>(r.count));
  for (int32_t k = 0; k < r.count; ++k) {
    std::unique_ptr<UiNode>& stored = r.nodes[static_cast<size_t>(k)];
    if (!stored) stored = take_free_record();
    size_t at = static_cast<size_t>(p + k);
    std::swap(stored, tree.nodes[at]);
    tree.nodes[at]->slot = p + k;
    stored->slot = -1;
  }
  // Parent before children: the parent's store has only placeholders in a child's range, and the
  // child's own swap then puts the real objects there. In the other order the placeholders would
  // push them out. A parent at 10 with a child at offset 3 puts the child at 13.
  for (auto& [child, offset] : r.children) {
    swap_into_list(tree, *child, p + offset);
    child->start = p + offset;
  }
}

// Moves each child's range out of the parent's store into the child's, recursively.
void split_children(MadeRecord& r) {
  // Expects the parent's store to hold the whole subtree already. For a child with offset 3 and
  // count 2, entries 3 and 4 become the child's 0 and 1, and the child's former objects fill the
  // gap.
  for (auto& [child, offset] : r.children) {
    child->nodes.resize(static_cast<size_t>(child->count));
    for (int32_t k = 0; k < child->count; ++k) {
      std::unique_ptr<UiNode>& mine = child->nodes[static_cast<size_t>(k)];
      if (!mine) mine = take_free_record();
      std::swap(mine, r.nodes[static_cast<size_t>(offset + k)]);
      mine->slot = -1;
    }
    split_children(*child);
  }
}

// The list's records at start.. go into the record's store (and its children's).
void give_back_nodes(WindowTree& tree, MadeRecord& r) {
  r.nodes.resize(static_cast<size_t>(r.count));
  for (int32_t k = 0; k < r.count; ++k) {
    size_t at = static_cast<size_t>(r.start + k);
    std::unique_ptr<UiNode>& stored = r.nodes[static_cast<size_t>(k)];
    // A swap needs an object on both sides, so an empty entry gets a pool record first and the
    // list is left without a hole.
    if (!stored) stored = take_free_record();
    if (at >= tree.nodes.size()) continue;
    std::swap(stored, tree.nodes[at]);
    tree.nodes[at]->slot = static_cast<int32_t>(at);
    stored->slot = -1;
  }
  split_children(r);
}

// Tells whether the current dirty build covers this record. Plain records are covered; pinned or
// owned ones only in a scoped build aimed at them or at -1. A pinned record with id 7 is covered
// by scope key 7 or -1, not by 9, and not by an unscoped build.
bool scope_test(const MadeRecord& r) {
  const MadeState& s = made_state();
  if (r.scoped_only && s.scope_only && s.scope_key != r.id) return false;
  if (!r.pinned && !r.owned) return true;
  if (!s.scoped) return false;
  return s.scope_key == -1 || s.scope_key == r.id;
}

// `drop_all` overrides everything. Otherwise a build that is not dirty drops nothing, and a row
// with a mode set is kept even in a dirty one.
bool must_drop(const MadeRecord& r) {
  const MadeState& s = made_state();
  if (s.drop_all) return true;
  if (!s.dirty || r.row_has_mode()) return false;
  // A row's scope is its list's; the list code marks rows of scoped lists scoped-only.
  return scope_test(r);
}

// Used when the parent is dropped: each child is judged by itself, so a pinned child can outlive
// the subtree around it. A dropped child's objects stay in the list as spares, and its zero count
// makes the next reuse test fail.
void give_back_children(WindowTree& tree, MadeRecord& r) {
  for (auto& [child, offset] : r.children) {
    (void)offset;
    if (must_drop(*child)) {
      give_back_children(tree, *child);
      child->count = 0;
      child->keepable = false;
    } else {
      give_back_nodes(tree, *child);
    }
    child->placed = false;
  }
}

// Copies the record's effects to the parent, so that putting back the parent alone repeats them. A
// record recorded at 20 and now at 30 has d = 10; if the parent later passes 5, the step runs with
// 15. Clearing `placed` leaves giving back to the outermost record.
void merge_into_parent(MadeRecord& r) {
  MadeRecord* p = r.parent;
  if (p == nullptr) return;
  r.placed = false;
  p->built_inside.push_back(&r);
  p->reruns.insert(p->reruns.end(), r.reruns.begin(), r.reruns.end());
  int32_t d = r.start - r.recorded_start;
  for (const auto& fn : r.offset_reruns) {
    p->offset_reruns.push_back([fn, d](int32_t at) { fn(at + d); });
  }
}

// Hands a dropped record's stored objects back to the list's spares or the pool.
void hand_back(WindowTree& tree, std::vector<std::unique_ptr<UiNode>>& stored) {
  for (auto& r : stored) {
    if (!r) continue;
    // Bounds the list's growth: with 100 records in the previous count, spares are appended while
    // the list is shorter than 456, and the rest go to the pool.
    if (tree.nodes.size() <
        static_cast<size_t>(2) * static_cast<size_t>(previous_record_count) + 256) {
      r->slot = static_cast<int32_t>(tree.nodes.size());
      tree.nodes.push_back(std::move(r));
    } else {
      r->slot = -1;
      free_records.push_back(std::move(r));
    }
  }
  stored.clear();
}

}  // namespace

bool MadeStamps::operator==(const MadeStamps& o) const {
  for (size_t i = 0; i < 5; ++i)
    if (build[i] != o.build[i]) return false;
  return zero_or_not(build[5], o.build[5]) && scale == o.scale && font_metrics == o.font_metrics &&
         text_version == o.text_version && host_state == o.host_state && tree_stamp == o.tree_stamp;
}

bool RowStamps::operator==(const RowStamps& o) const {
  if (mode != o.mode) return false;
  // Only one of the two is compared. With the same nonzero mode and key, rows match even if
  // `plain` differs; with mode 0 the key is ignored.
  if (mode != 0 ? mode_key != o.mode_key : plain != o.plain) return false;
  for (size_t i = 0; i < 7; ++i) {
    if (i == 5 ? !zero_or_not(list[i], o.list[i]) : list[i] != o.list[i]) return false;
  }
  return true;
}

MadeState& made_state() {
  static MadeState s;
  return s;
}

// Only looks up, giving null for an unknown key. The pointer is good until the record is evicted
// or the table reset.
MadeRecord* made_record(const MadeKey& key) {
  auto it = table().records.find(key);
  return it == table().records.end() ? nullptr : it->second.get();
}

void make_made_node(WindowTree& tree, const MadeNodeArgs& a, const std::function<void()>& fill) {
  MadeState& s = made_state();
  MadeRecord& r = record_for(tree, MadeKey{a.id, -1});
  r.frame = tree.frame_count;
  r.generation = s.generation;
  r.pinned = a.pinned;
  r.owned = a.owned;
  r.scoped_only = a.scoped_only;
  r.label = a.label;
  r.detail = a.detail;
  r.parent = s.current;
  // The build is aimed at another scope, so this scoped-only node may be reused even though the
  // build is dirty.
  bool foreign = a.scoped_only && s.scope_only && s.scope_key != a.id;
  bool free_to = s.enabled && !s.capture && !s.no_reuse;
  bool looked;
  // In a scoped build aimed at 9, node 7 may be reused; aimed at 7 or at -1, it must fill.
  if (a.pinned || a.owned || foreign)
    looked = free_to && !s.drop_all && (!s.scoped || (s.scope_key >= 0 && s.scope_key != a.id));
  else if (a.scoped_only)
    looked = false;
  else
    looked = free_to && !s.dirty;
  bool owed = r.watch.state().owed != 0;
  if (looked && r.keepable && !r.placed && r.count > 0 && !owed && r.content_key == a.content_key &&
      r.unmarked == a.unmarked && r.stamps == s.stamps && s.reuse_switch != 0) {
    untracked([&] {
      put_back_nodes(tree, r, tree.open_parent);
      reapply_effects(tree, r);
    });
    merge_into_parent(r);
    return;
  }
  // The level the fill runs under, which nested scoped-only nodes inherit in a build that is not
  // dirty. Outside a dirty scope, a node refilled only because `scale` changed gets 0, while one
  // with an owed watch gets 1.
  int32_t v;
  if (a.scoped_only && !a.pinned && !a.owned) {
    v = foreign ? 0 : (s.dirty ? 1 : s.level);
  } else if (s.dirty && !foreign &&
             ((!a.pinned && !a.owned) ||
              (s.scoped && (s.scope_key == -1 || s.scope_key == a.id)))) {
    v = 1;
  } else {
    bool same = r.count > 0 && !owed && r.content_key == a.content_key &&
                r.unmarked == a.unmarked && r.stamps.build[0] == s.stamps.build[0] &&
                r.stamps.build[1] == s.stamps.build[1];
    v = same ? 0 : 1;
  }
  // Records that still carry their keys go back at the end of the list, so that the fill
  // takes these very objects again.
  if (r.count > 0 && !r.nodes.empty() && r.nodes[0] && r.nodes[0]->key != 0 &&
      record_by_key.find(r.nodes[0]->key) == r.nodes[0].get()) {
    swap_into_list(tree, r, tree.node_count);
  }
  MadeSnapshot before = begin_recording(tree, r);
  int32_t start = tree.node_count;
  KeptPartSteps kept;
  {
    // While these are set, a nested made node takes this record as its parent, and a list row is
    // built without a record of its own.
    SetFor<MadeRecord*> current(s.current, &r);
    SetFor<int32_t> level(s.level, v);
    SetFor<KeptPartSteps*> building(kept_part_being_built(), &kept);
    r.watch.run([&] {
      int32_t box = tree.push_node(0);
      (void)a.styled;  // both looks are the plain box of this window tree
      with_scope(box, fill);
    });
  }
  // Stored only now, because the reuse test and the level above compare against the values of the
  // last fill.
  r.unmarked = a.unmarked;
  r.content_key = a.content_key;
  r.stamps = s.stamps;
  end_recording(tree, r, start, before, false);
  // Must come before the merge, which copies `reruns` to the parent.
  r.reruns.insert(r.reruns.end(), kept.reuse_steps.begin(), kept.reuse_steps.end());
  merge_into_parent(r);
}

std::pair<int32_t, double> make_made_row(WindowTree& tree, const MadeRowSource& src, double x,
                                         double y, double width) {
  MadeState& s = made_state();
  // Inside a made node the row gets no record; its nodes belong to the record being filled.
  if (s.current != nullptr) return src.build(x, y, width);
  MadeRecord& r = record_for(tree, MadeKey{src.list_key_id, src.row});
  r.frame = tree.frame_count;
  r.generation = s.generation;
  r.owned = src.owner >= 0;
  r.scoped_only = src.scoped;
  bool owed = r.watch.state().owed != 0;
  // `dirty` is not asked here: `give_back_made` has already zeroed the count of placed rows that a
  // dirty build covers. Position is not compared either, since `lay_out` moves the row, but a new
  // width forces a build.
  if (s.enabled && src.caches && !s.capture && !s.no_reuse && r.keepable &&
      r.item.same_as(src.item) && !r.placed && r.count > 0 && !owed && r.width == width &&
      r.row_stamps == src.stamps && r.stamps == s.stamps && s.reuse_switch != 0) {
    int32_t at = 0;
    untracked([&] {
      at = put_back_nodes(tree, r, tree.open_parent);
      if (src.lay_out) src.lay_out(at, x, y);
      reapply_effects(tree, r);
    });
    return {r.start, r.height};
  }
  if (src.release) src.release();
  r.item = src.item;
  if (r.count > 0) swap_into_list(tree, r, tree.node_count);
  MadeSnapshot before = begin_recording(tree, r);
  std::pair<int32_t, double> out;
  KeptPartSteps kept;
  {
    SetFor<MadeRecord*> current(s.current, &r);
    SetFor<KeptPartSteps*> building(kept_part_being_built(), &kept);
    out = r.watch.run([&] { return src.build(x, y, width); });
  }
  r.height = out.second;
  r.width = width;
  r.row_stamps = src.stamps;
  r.stamps = s.stamps;
  // The start is the index the build returned. No merge follows, as a row is recorded only when no
  // record is being filled.
  end_recording(tree, r, out.first, before, true);
  r.reruns.insert(r.reruns.end(), kept.reuse_steps.begin(), kept.reuse_steps.end());
  return out;
}

std::string made_step_name(const MadeRecord& r) {
  return "part " + (r.detail ? *r.detail : r.label);
}

void give_back_made(WindowTree& tree) {
  MadeState& s = made_state();
  s.current = nullptr;
  // Marks every record as not yet reached, which `invalidate` relies on.
  ++s.generation;
  for (auto& [key, rec] : table().records) {
    MadeRecord& r = *rec;
    if (!r.placed) continue;
    if (must_drop(r)) {
      if (r.row < 0)
        give_back_children(tree, r);
      else
        give_back_nodes(tree, r);
      // Zeroed after the give-back, whose loops run over `count`.
      r.count = 0;
      r.keepable = false;
    } else {
      give_back_nodes(tree, r);
    }
    r.placed = false;
  }
}

void evict_unused_made(WindowTree& tree) {
  auto& records = table().records;
  std::vector<const MadeRecord*> gone;
  for (auto& [k, r] : records) {
    if (r->frame != tree.frame_count) gone.push_back(r.get());
  }
  if (gone.empty()) return;
  std::sort(gone.begin(), gone.end());
  // Compares addresses only, so it also answers for records this loop has already erased.
  auto is_gone = [&](const MadeRecord* r) {
    return std::binary_search(gone.begin(), gone.end(), r);
  };
  for (auto it = records.begin(); it != records.end();) {
    MadeRecord& r = *it->second;
    if (!is_gone(&r)) {
      // A survivor must not keep a pointer to a record that goes.
      if (r.parent != nullptr && is_gone(r.parent)) r.parent = nullptr;
      std::erase_if(r.children, [&](const auto& c) { return is_gone(c.first); });
      std::erase_if(r.built_inside, is_gone);
      ++it;
      continue;
    }
    r.watch.dispose();
    r.parent = nullptr;
    r.children.clear();
    r.built_inside.clear();
    // Before the erase, which would otherwise destroy the node objects along with the record.
    hand_back(tree, r.nodes);
    it = records.erase(it);
  }
}

void reset_made() {
  for (auto& [k, r] : table().records) r->watch.dispose();
  table().records.clear();
  MadeState& s = made_state();
  // Only the two host callbacks survive. The defaults have `dirty` and `drop_all` set, so nothing
  // is reused until the policy is written again.
  MadeState fresh;
  fresh.report = std::move(s.report);
  fresh.request_frame = std::move(s.request_frame);
  s = std::move(fresh);
}

}  // namespace ulra
