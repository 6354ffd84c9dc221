#pragma once
// Builders that follow reactive values: the one structure watcher, the tree-wide batch,
// the typed watchers on it, keyed lists, show, pick and watch.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

#include "signals/signal.h"
#include "signals/watch.h"
#include "view/binding.h"
#include "view/keyed_map.h"
#include "view/tree.h"

namespace ulra {

// -- The structure watcher --

// Watches source (an Int version) and applies a new version as one change of the tree;
// with run_now the first version applies at once. Answers the closure that stops it.
std::function<void()> watch_structure(Tree& tree, std::function<int32_t()> source,
                                      std::function<void(int32_t)> apply, bool run_now,
                                      int32_t frame_result);

// Runs fn inside a signal batch and a tree-wide batch; at the outermost end the queued
// structure applies run per tree, in first-seen order, until none are queued, for at
// most tree_batch_pass_limit passes (more is a rule breach: reported once, the rest wait).
void with_tree_batch(const std::function<void()>& fn, std::optional<int32_t> key = std::nullopt);
inline constexpr int32_t tree_batch_pass_limit = 64;
int32_t tree_batch_depth();
// Forgets the applies still queued for a tree that goes (those left over by the pass cap).
void drop_queued_applies(const Tree& tree);
// Set while a structure watcher applies a change.
bool structure_applying();

std::vector<int32_t> current_key_path();
bool current_key_path_empty();
void with_key_path(const std::vector<int32_t>& keys, const std::function<void()>& fn);

// A versioned source over a getter: the counter moves exactly when the value changes by
// eq, so the structure watcher applies only real changes.
template <class T>
struct VersionedSource {
  std::function<T()> getter;
  std::function<bool(const T&, const T&)> eq;
  std::optional<T> last;
  int32_t version{0};

  int32_t run() {
    T v = getter();
    if (!last.has_value() || !eq(*last, v)) {
      // Copied into the kept value's storage, so a steady source allocates nothing here.
      if (last.has_value()) {
        *last = v;
      } else {
        last.emplace(std::move(v));
      }
      ++version;
    }
    return version;
  }
};

// A typed watcher: handler(value) runs when the getter's value changes by eq.
template <class T>
std::function<void()> watch_value(Tree& tree, std::function<T()> getter,
                                  std::function<bool(const T&, const T&)> eq,
                                  std::function<void(const T&)> handler, bool run_now,
                                  int32_t frame_result = 1) {
  auto src = std::make_shared<VersionedSource<T>>();
  src->getter = std::move(getter);
  src->eq = std::move(eq);
  return watch_structure(
      tree, [src] { return src->run(); },
      [src, handler = std::move(handler)](int32_t) {
        if (src->last.has_value()) handler(*src->last);
      },
      run_now, frame_result);
}

// The watcher behind show: the reaction gets 1 or 0.
std::function<void()> watch_condition(Tree& tree, std::function<bool()> condition,
                                      std::function<void(int32_t)> reaction, bool run_now);

// One alternative of pick, independent of the key type.
struct Choice {
  std::function<bool(const Choice&)> matches;
  std::function<void()> put_key;
  std::function<void(View)> build;
};

std::function<void()> watch_choice(Tree& tree, std::function<Choice()> maker,
                                   std::function<void(const Choice&)> reaction, bool run_now);

// -- Show, pick and watch --

void show(View view, std::function<bool()> condition, std::function<void(View)> builder,
          double duration = 0, bool at_once = false, bool along_row = false, bool pop = false,
          const std::source_location& loc = std::source_location::current());

void pick(View view, std::function<Choice()> maker, bool at_once = false, bool along_row = false,
          double duration = 0,
          std::function<double(const Choice&, const Choice&)> duration_of = nullptr,
          const std::source_location& loc = std::source_location::current());
// With keep, an outgoing alternative is parked (detached, its watches paused) and revived
// when its key comes back; max_kept above 0 bounds the park, oldest removed first.
void pick(View view, std::function<Choice()> maker, bool at_once, bool along_row, double duration,
          std::function<double(const Choice&, const Choice&)> duration_of, bool keep,
          int32_t max_kept, const std::source_location& loc = std::source_location::current());

// One alternative per 32-bit key; the cell holds a wider value so "no key" lies outside
// the 32-bit range.
constexpr int64_t keyed_no_key = int64_t{1} << 40;
// The time between two keyed choices, read through the key cell: 0 when either has no key,
// without asking between.
std::function<double(const Choice&, const Choice&)> keyed_between(
    std::shared_ptr<int64_t> cell, std::function<double(int32_t, int32_t)> between);
void pick_keyed(View view, std::function<int32_t()> key, std::function<void(View, int32_t)> build,
                bool at_once = false, bool along_row = false, double duration = 0,
                std::function<double(int32_t, int32_t)> between = nullptr,
                const std::source_location& loc = std::source_location::current());

template <class T>
void watch(View view, std::function<T()> getter, std::function<void(const T&)> handler,
           bool run_now = true) {
  if (!node_alive(view)) return;
  std::function<void()> dispose;
  view.owns([&] {
    dispose = watch_value<T>(
        *view.tree, std::move(getter), [](const T& a, const T& b) { return default_equal(a, b); },
        [view, handler = std::move(handler)](const T& v) { view.owns([&] { handler(v); }); },
        run_now, 1);
  });
  view.on_gone(std::move(dispose));
}

// -- Keyed lists --

template <class Item>
struct RowEntry {
  View view;
  Signal<Item> item;
};

template <class Item, class Key>
struct EachOptions {
  std::function<std::vector<Item>()> items;
  std::function<Key(const Item&)> key;
  std::function<void(View, const Signal<Item>&)> build;
  std::optional<double> leave;
  bool at_once{false};
  bool along_row{false};
  bool pops{false};
  std::function<bool(const Key&, View, bool)> animate;
  std::function<double(const Key&, View)> comes;
  std::function<bool(const Key&)> rebuild;
  // Keys whose rows are parked instead of dropped when they leave the list, and whether a
  // parked row of a key keeps its watchers running until the after-frame work.
  std::function<std::vector<Key>()> kept;
  std::function<bool(const Key&)> hold;
};

template <class Item>
struct ParkedRow {
  View view;
  Signal<Item> item;
  std::vector<std::function<void()>> resumes;
  std::shared_ptr<bool> held;
};

// Pauses the watchers of every node of the subtree; the resume closures go to out.
void pause_subtree(Tree& tree, int32_t slot, std::vector<std::function<void()>>& out, bool deep);
// Takes a node out from under its parent, keeping it alive (parent -1).
void detach_node(View node);
// Lets the child leave in place: its last box is frozen (points) out of the flow at its
// old position, it takes no presses and says nothing, and its Alpha follows the leave.
// False when it left at once instead (or was gone already).
bool pop_leave(View parent, View child, double duration);

// The park of one keyed list.
template <class Item, class Key>
struct KeptRows : std::enable_shared_from_this<KeptRows<Item, Key>> {
  std::function<std::vector<Key>()> keys;
  std::function<bool(const Key&)> hold;
  std::vector<Key> keep_keys;
  KeyedMap<Key, ParkedRow<Item>> parked;
  std::vector<std::function<void()>> pending;

  bool keeps(const Key& k) const {
    for (const Key& x : keep_keys) {
      if (KeyTraits<Key>::equal(x, k)) return true;
    }
    return false;
  }

  bool park(View host, const Key& k, const RowEntry<Item>& e) {
    if (!keeps(k) || !node_alive(e.view)) return false;
    Tree& t = *host.tree;
    detach_node(e.view);
    auto held = std::make_shared<bool>(false);
    ParkedRow<Item> row{e.view, e.item, {}, held};
    if (!hold || !hold(k)) {
      pause_subtree(t, e.view.slot, row.resumes, true);
      parked.insert(k, std::move(row));
      return true;
    }
    *held = true;
    parked.insert(k, std::move(row));
    View v = e.view;
    std::weak_ptr<KeptRows> weak = this->weak_from_this();
    t.after_frame.push_back([weak, k, v, held, &t] {
      auto self = weak.lock();
      if (!self) return;
      ParkedRow<Item>* p = self->parked.find(k);
      if (p == nullptr || !node_alive(v) || !*held || !(p->view.id() == v.id())) return;
      pause_subtree(t, v.slot, p->resumes, false);
    });
    return true;
  }

  std::optional<RowEntry<Item>> take(View host, const Key& k, const Item& item) {
    ParkedRow<Item>* p = parked.find(k);
    if (p == nullptr) return std::nullopt;
    ParkedRow<Item> row = *p;
    parked.erase(k);
    *row.held = false;
    if (!node_alive(row.view)) return std::nullopt;
    host.adopt(row.view);
    row.item.set(item);
    auto resumes = std::make_shared<std::vector<std::function<void()>>>(std::move(row.resumes));
    pending.push_back([resumes] {
      if (resumes->empty()) return;
      // The row's watches settle as one change across trees.
      with_tree_batch([&] {
        for (auto& r : *resumes) r();
      });
    });
    return RowEntry<Item>{row.view, row.item};
  }

  void finish(View host) {
    Tree& t = *host.tree;
    std::vector<Key> drop;
    parked.each([&](const Key& k, ParkedRow<Item>&) {
      if (!keeps(k)) drop.push_back(k);
    });
    for (const Key& k : drop) {
      ParkedRow<Item> row = *parked.find(k);
      *row.held = false;
      parked.erase(k);
      if (!node_alive(row.view)) continue;
      // While a frame, an outside event or a motion runs the node may still be read: tear
      // it down in a way that frees the slot only at the next flush.
      if ((t.run_depth > 0 && t.laying_out) || t.event_depth > 0 || t.animating_at(t.timers_time)) {
        row.view.discard();
      } else {
        row.view.remove();
      }
    }
    parked.each([&](const Key& k, ParkedRow<Item>& row) {
      if (*row.held && (!hold || !hold(k))) {
        *row.held = false;
        if (node_alive(row.view)) pause_subtree(t, row.view.slot, row.resumes, true);
      }
    });
    std::vector<std::function<void()>> run;
    run.swap(pending);
    for (auto& f : run) f();
  }

  void dispose() {
    std::vector<View> views;
    parked.each([&](const Key&, ParkedRow<Item>& row) {
      *row.held = false;
      views.push_back(row.view);
    });
    parked.clear();
    for (View v : views) v.remove();
  }
};

// The state of one keyed list, alive as long as its watcher; the scratch lists are kept
// so a pass over an unchanged set of keys allocates nothing.
template <class Item, class Key>
struct EachState {
  View host;
  KeyedMap<Key, RowEntry<Item>> rows;
  KeyedMap<Key, RowEntry<Item>> leaving_rows;
  std::function<Key(const Item&)> key;
  std::function<void(View, const Signal<Item>&)> build;
  double leave{0};
  bool pops{false};
  bool gate{false};
  std::function<bool(const Key&, View, bool)> animate;
  std::function<double(const Key&, View)> comes;
  std::function<bool(const Key&)> rebuild;
  std::shared_ptr<KeptRows<Item, Key>> kept_rows;
  std::source_location loc;
  KeyedMap<Key, char> seen;
  std::vector<int32_t> order, fresh;
  std::vector<Key> gone;
  // Counters for tests and the benchmark.
  int32_t rows_built{0};
  int32_t passes{0};

  bool gated_animate(const Key& k, View row, bool entering) const {
    if (!gate) return false;
    return animate ? animate(k, row, entering) : true;
  }

  void build_row(const Key& k, const Item& item) {
    Signal<Item> sig(item);
    Tree& t = *host.tree;
    int32_t counter = t.change_counter;
    auto& b = build;
    View row = host.child_mounted(
        [&](View r) {
          t.node(r.slot).keyed_row = true;
          if (b) b(r, sig);
        },
        loc);
    ++rows_built;
    // Rows of later passes that set something while built grow in when the list wants it.
    if (passes > 1 && !t.settle_built(row, counter) && gated_animate(k, row, true))
      t.begin_transition(host, row, comes ? comes(k, row) : 0.0, 1.0, false, false);
    rows.insert(k, RowEntry<Item>{row, sig});
    fresh.push_back(row.slot);
    order.push_back(row.slot);
  }

  // A leaving entry whose node is still alive but no longer leaving would stay an untracked
  // child beside the row that takes its key: remove it first.
  void drop_stale_leaving(const Key& k) {
    if (RowEntry<Item>* l = leaving_rows.find(k)) {
      if (node_from_handle(l->view) != nullptr) l->view.remove();
      leaving_rows.erase(k);
    }
  }

  // One pass over a new items array.
  void reconcile(const std::vector<Item>& items) {
    if (!node_alive(host)) return;
    Tree& t = *host.tree;
    ++t.stats.reconciles;
    ++passes;
    seen.clear();
    order.clear();
    fresh.clear();
    batch_begin();
    for (const Item& item : items) {
      Key k = key(item);
      if (seen.contains(k)) continue;
      seen.insert(k, 0);
      if (RowEntry<Item>* e = rows.find(k)) {
        if (!rebuild || !rebuild(k)) {
          e->item.set(item, loc);
          order.push_back(e->view.slot);
          continue;
        }
        RowEntry<Item> old = *e;
        rows.erase(k);
        bool left = host.drop_child(old.view, leave, !gated_animate(k, old.view, false));
        if (Node* n = node_from_handle(old.view); left && n != nullptr) {
          // The leaving copy takes no presses and is not announced.
          n->press_off = true;
          set_says(old.view, std::shared_ptr<const SaysRecord>{}, loc);
        }
        build_row(k, item);
        continue;
      }
      RowEntry<Item>* l = leaving_rows.find(k);
      if (l != nullptr) {
        Node* n = node_from_handle(l->view);
        if (n != nullptr && n->leave_start >= 0) {
          RowEntry<Item> entry = *l;
          leaving_rows.erase(k);
          entry.view.cancel_leave();
          entry.item.set(item, loc);
          rows.insert(k, entry);
          order.push_back(entry.view.slot);
          continue;
        }
      }
      if (kept_rows) {
        if (auto back = kept_rows->take(host, k, item)) {
          if (l != nullptr) drop_stale_leaving(k);
          rows.insert(k, *back);
          order.push_back(back->view.slot);
          continue;
        }
      }
      if (l != nullptr) drop_stale_leaving(k);
      build_row(k, item);
    }
    batch_end();
    gone.clear();
    rows.each([&](const Key& k, RowEntry<Item>&) {
      if (!seen.contains(k)) gone.push_back(k);
    });
    // Many rows going at once are taken out as one bulk: the list node's children are
    // compacted and the layout children relinked once instead of once per row.
    bool bulk = gone.size() > 8;
    if (bulk) ++t.bulk_removal_depth;
    for (const Key& k : gone) {
      RowEntry<Item> e = *rows.find(k);
      if (pops && leave > 0 && !kept_rows && !seen.empty()) {
        // Leaves in place; the list forgets it.
        if (node_alive(e.view)) {
          dispose_node_tree(t, e.view.slot);
          pop_leave(host, e.view, leave);
        }
      } else if (!(kept_rows && kept_rows->park(host, k, e))) {
        bool left = host.drop_child(e.view, leave, !gated_animate(k, e.view, false));
        if (left) leaving_rows.insert(k, e);
      }
    }
    if (bulk) t.end_bulk_removal();
    for (const Key& k : gone) rows.erase(k);
    gone.clear();
    leaving_rows.each([&](const Key& k, RowEntry<Item>& e) {
      if (!node_alive(e.view)) gone.push_back(k);
    });
    for (const Key& k : gone) leaving_rows.erase(k);
    host.apply_child_order(order, fresh);
    if (kept_rows) kept_rows->finish(host);
  }
};

template <class Item>
bool items_equal(const std::vector<Item>& a, const std::vector<Item>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!default_equal(a[i], b[i])) return false;
  }
  return true;
}

// Builds one row per distinct key of the items and keeps them matched by key. Answers
// the list's state (tests and the benchmark read it; app code ignores it).
template <class Item, class Key>
std::shared_ptr<EachState<Item, Key>> each(
    View view, EachOptions<Item, Key> o,
    const std::source_location& loc = std::source_location::current()) {
  if (!node_alive(view)) return nullptr;
  View host = view.structure_child(loc);
  host.check_along_row(o.along_row, o.at_once, "each", loc);
  auto st = std::make_shared<EachState<Item, Key>>();
  st->host = host;
  st->key = std::move(o.key);
  st->build = std::move(o.build);
  st->leave = o.leave.value_or(0.0);
  st->pops = o.pops;
  st->animate = std::move(o.animate);
  st->comes = std::move(o.comes);
  st->rebuild = std::move(o.rebuild);
  st->loc = loc;
  Tree& tree = *view.tree;
  std::weak_ptr<EachState<Item, Key>> weak = st;
  std::function<void()> dispose;
  if (!o.kept) {
    dispose = watch_value<std::vector<Item>>(
        tree, std::move(o.items), &items_equal<Item>,
        [weak, &tree](const std::vector<Item>& items) {
          if (auto s = weak.lock()) tree.building([&] { s->reconcile(items); });
        },
        true, 1);
  } else {
    st->kept_rows = std::make_shared<KeptRows<Item, Key>>();
    st->kept_rows->keys = o.kept;
    st->kept_rows->hold = std::move(o.hold);
    using Pair = std::pair<std::vector<Item>, std::vector<Key>>;
    dispose = watch_value<Pair>(
        tree,
        [items = std::move(o.items), keys = std::move(o.kept)] {
          return Pair{items(), keys()};
        },
        [](const Pair& a, const Pair& b) {
          if (!items_equal(a.first, b.first) || a.second.size() != b.second.size()) return false;
          for (size_t i = 0; i < a.second.size(); ++i) {
            if (!KeyTraits<Key>::equal(a.second[i], b.second[i])) return false;
          }
          return true;
        },
        [weak, &tree](const Pair& p) {
          auto s = weak.lock();
          if (!s) return;
          s->kept_rows->keep_keys = p.second;
          tree.building([&] { s->reconcile(p.first); });
        },
        true, 1);
  }
  st->gate = !o.at_once && st->leave <= 0;
  // The list node's gone list keeps the state alive as long as its watcher.
  host.on_gone([st, dispose] {
    dispose();
    if (st->kept_rows) st->kept_rows->dispose();
  });
  return st;
}

// The keyed list with the builder defaults: options given as -1 are taken as 0 (at once,
// along a row, leaving in place), no leave time, no kept keys.
template <class Item, class Key>
std::shared_ptr<EachState<Item, Key>> list_of(
    View view, std::function<std::vector<Item>()> items, std::function<Key(const Item&)> key,
    std::function<void(View, const Signal<Item>&)> build, int32_t at_once = -1,
    int32_t along_row = -1, int32_t pops = -1,
    const std::source_location& loc = std::source_location::current()) {
  EachOptions<Item, Key> o;
  o.items = std::move(items);
  o.key = std::move(key);
  o.build = std::move(build);
  o.at_once = at_once > 0;
  o.along_row = along_row > 0;
  o.pops = pops > 0;
  return each(view, std::move(o), loc);
}

}  // namespace ulra
