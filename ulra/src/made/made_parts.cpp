// Filling part holders into the window tree, and the side tables of made parts.
#include "made/made_parts.h"

#include <map>
#include <unordered_map>

#include "made/made.h"
#include "paint/upkeep.h"
#include "signals/fatal.h"
#include "signals/signal.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

struct TakenOver {
  const WindowTree* window{nullptr};
  int32_t index{-1};
  const UiNode* record{nullptr};
  int64_t serial{0};
};

struct Tables {
  std::unordered_map<std::string, int32_t> key_slots;
  std::map<int32_t, std::unique_ptr<PartHolder>> parts;  // by key slot
  // This frame's single-record made nodes made outside any made record.
  std::vector<TakenOver> taken_over;
  // Their records, out of the list until their holder fills again (by holder serial).
  struct Kept {
    const WindowTree* window{nullptr};
    std::unique_ptr<UiNode> record;
  };
  std::unordered_map<int64_t, Kept> kept;
  std::unordered_map<int32_t, std::shared_ptr<void>> states, second_states;
  std::unordered_set<int32_t> part_ids;
  int64_t serials{0};
};
Tables& tables() {
  static Tables t;
  return t;
}

// A record that a later record of this build may still claim by its key stays in the list
// as a spare (within the churn bound); any other goes to the pool. Never destroyed: the key
// index may point at it.
void let_go(std::unique_ptr<UiNode> r) {
  if (r->key != 0 && record_by_key.find(r->key) == r.get()) {
    give_back_record(std::move(r));
  } else {
    r->slot = -1;
    free_records.push_back(std::move(r));
  }
}

// Puts the kept record at index i of the list; what stood there becomes a spare at the end.
void place_at(WindowTree& w, std::unique_ptr<UiNode> record, int32_t i) {
  while (w.nodes.size() < static_cast<size_t>(i) + 1) {
    w.nodes.push_back(take_free_record());
    w.nodes.back()->slot = static_cast<int32_t>(w.nodes.size()) - 1;
  }
  std::unique_ptr<UiNode>& at = w.nodes[static_cast<size_t>(i)];
  std::unique_ptr<UiNode> was = std::move(at);
  at = std::move(record);
  at->slot = i;
  let_go(std::move(was));
}

// The key index finds a made record where it stands now, whether it was put back or made
// again, unless an earlier record of this build took the key.
void index_made_key(UiNode& r) {
  if (r.key == 0) return;
  const UiNode* held = record_by_key.find(r.key);
  if (held == nullptr || held == &r || held->serial != build_number) record_by_key.put(r.key, &r);
}

// The record at i, last frame's and unchanged, takes its place under the open parent.
void put_node(WindowTree& w, int32_t i) {
  UiNode& r = w.node(i);
  r.slot = i;
  r.parent = w.open_parent;
  r.first_child = r.last_child = r.next_sibling = -1;
  r.child_counter = 0;
  r.serial = build_number;
  w.node_count = i + 1;
  index_made_key(r);
  if (w.open_parent >= 0) w.append_child_record(w.open_parent, i);
  register_names(w, i, i + 1);
}

void fill_children(WindowTree& w, PartHolder& h) {
  std::vector<PartHolder>* list = std::get_if<std::vector<PartHolder>>(&h.children);
  if (PartHolder::Watched* c = std::get_if<PartHolder::Watched>(&h.children)) {
    if (c->getter) {
      if (!c->watch) c->watch = Watch([] { request_frame_if_idle(); });
      if (c->watch.state().owed != 0 || made_state().drop_all) {
        std::vector<PartHolder> fresh = c->watch.run([&] { return c->getter(); });
        for (PartHolder& old : c->list) old.dispose(tables().part_ids);
        c->list = std::move(fresh);
      }
    }
    list = &c->list;
  }
  for (PartHolder& child : *list) made_fill(w, child);
}

void fill_one(WindowTree& w, PartHolder& h) {
  MadeState& s = made_state();
  Tables& t = tables();
  if (h.serial == 0) h.serial = ++t.serials;
  if (!h.watch) h.watch = Watch([] { request_frame_if_idle(); });
  const int32_t i = w.node_count;
  const bool outside = s.current == nullptr;
  std::unique_ptr<UiNode> kept;
  if (auto it = t.kept.find(h.serial); it != t.kept.end() && it->second.window == &w) {
    kept = std::move(it->second.record);
    t.kept.erase(it);
  }
  const UiNode* kept_at = kept.get();
  // The kept record goes back to its place first, so that a fill that runs takes it again.
  if (kept) place_at(w, std::move(kept), i);
  const bool owed = h.watch.state().owed != 0;
  if (kept_at != nullptr && kept_at == h.last && !owed && !s.drop_all && outside) {
    put_node(w, i);
  } else {
    h.watch.run([&] {
      if (h.fill) h.fill(w);
    });
    int32_t made = w.node_count - i;
    if (made != 1)
      fatal_error("a made node's fill makes one node, nothing in it: " + std::to_string(made) +
                  " made");
    UiNode* now = w.nodes[static_cast<size_t>(i)].get();
    // The record the last fill made is not this one: what it was waiting for goes.
    if (kept_at != nullptr && kept_at != now) reset_pending(*const_cast<UiNode*>(kept_at));
    h.last = now;
    index_made_key(*now);
  }
  if (outside) t.taken_over.push_back({&w, i, h.last, h.serial});
  with_scope(i, [&] { fill_children(w, h); });
}

}  // namespace

int32_t key_cache_slot(const std::string& key) {
  auto& slots = tables().key_slots;
  auto [it, added] = slots.emplace(key, static_cast<int32_t>(slots.size()) + 1);
  return it->second;
}

void made_fill(WindowTree& w, PartHolder& h) {
  if (h.override_fill) {
    h.override_fill(w);
    return;
  }
  if (h.spec) {
    MadeNodeArgs a;
    a.id = key_cache_slot(h.spec->label);
    if (h.spec->content_key) a.content_key = untracked([&] { return h.spec->content_key(); });
    a.unmarked = h.spec->unmarked;
    a.pinned = true;
    a.label = h.spec->label;
    a.styled = h.spec->styled;
    make_made_node(w, a, [&] {
      if (h.fill) h.fill(w);
      fill_children(w, h);
    });
    return;
  }
  fill_one(w, h);
}

void made_fill_each(WindowTree& w, std::vector<PartHolder>& holders) {
  for (PartHolder& h : holders) made_fill(w, h);
}

void made_part_fill(const std::string& key, const std::function<PartHolder()>& maker) {
  std::unique_ptr<PartHolder>& slot = tables().parts[key_cache_slot(key)];
  if (!slot) slot = std::make_unique<PartHolder>(untracked([&] { return maker(); }));
  made_fill(window_tree(), *slot);
}

PartHolder* made_part_of(const std::string& key) {
  auto& parts = tables().parts;
  auto it = parts.find(key_cache_slot(key));
  return it == parts.end() ? nullptr : it->second.get();
}

void made_parts_release_records(WindowTree& w) {
  Tables& t = tables();
  // Kept since the frame before and not filled since: their holders were not built.
  // Records of another window stay with their notes until that window builds.
  std::vector<TakenOver> others;
  for (auto it = t.kept.begin(); it != t.kept.end();) {
    if (it->second.window != &w) {
      ++it;
      continue;
    }
    let_go(std::move(it->second.record));
    it = t.kept.erase(it);
  }
  for (const TakenOver& o : t.taken_over) {
    if (o.window != &w) {
      others.push_back(o);
      continue;
    }
    if (o.index < 0 || static_cast<size_t>(o.index) >= w.nodes.size()) continue;
    std::unique_ptr<UiNode>& at = w.nodes[static_cast<size_t>(o.index)];
    if (at.get() != o.record) continue;
    std::unique_ptr<UiNode> fresh = take_free_record();
    fresh->slot = o.index;
    std::swap(at, fresh);
    fresh->slot = -1;
    // A holder filled twice in a frame keeps the record of its last fill.
    Tables::Kept& keep = t.kept[o.serial];
    if (keep.record) let_go(std::move(keep.record));
    keep = {&w, std::move(fresh)};
  }
  t.taken_over = std::move(others);
}

size_t made_parts_kept_count() { return tables().kept.size(); }

void set_made_node_state(int32_t id, std::shared_ptr<void> state, bool second) {
  (second ? tables().second_states : tables().states)[id] = std::move(state);
}

std::shared_ptr<void> made_node_state(int32_t id, bool second) {
  auto& m = second ? tables().second_states : tables().states;
  auto it = m.find(id);
  return it == m.end() ? nullptr : it->second;
}

void forget_node_motions(int32_t id) {
  tables().states.erase(id);
  tables().second_states.erase(id);
}

std::unordered_set<int32_t>& part_ids() { return tables().part_ids; }

void made_parts_reset() {
  Tables& t = tables();
  for (auto& [slot, holder] : t.parts) holder->dispose(t.part_ids);
  t.parts.clear();
  t.taken_over.clear();
  for (auto& [serial, kept] : t.kept) {
    kept.record->slot = -1;
    free_records.push_back(std::move(kept.record));
  }
  t.kept.clear();
  t.states.clear();
  t.second_states.clear();
  hosted_parts_reset();
  clear_node_key_handlers();
}

std::shared_ptr<IslandRecord> island_record(std::string name, std::function<void()> content,
                                            std::shared_ptr<void> buffer, int32_t first,
                                            int32_t second) {
  auto r = std::make_shared<IslandRecord>();
  r->name = std::move(name);
  r->content = std::move(content);
  r->buffer = std::move(buffer);
  r->first = first;
  r->second = second;
  std::weak_ptr<IslandRecord> weak = r;
  r->watch = Watch([weak] {
    std::shared_ptr<IslandRecord> self = weak.lock();
    if (!self) return;
    if (self->island && *self->island) self->island->invalidate();
    if (current_window_tree) record_clock_reader(self->name, self.get());
    if (!building_frame) request_frame();
  });
  return r;
}

}  // namespace ulra
