// The structure watcher, the tree-wide batch and the conditional builders.
#include "view/builders.h"

#include <algorithm>
#include <limits>

#include "view/leave_in_place.h"
#include "view/node_state.h"
#include "view/show_fade.h"

namespace ulra {

namespace {

// State shared by the watch callbacks, the queue and the disposer. The callbacks hold it weakly;
// the disposer and any queued entry hold it strongly, so it can outlive its tree and alive must be
// tested before tree is followed.
struct StructureWatcher {
  int32_t alive{1};
  std::optional<int32_t> last;
  // One key path per keyed change since the last recheck, which joins them in order and empties
  // the list.
  std::vector<std::vector<int32_t>> pending_keys;
  Watch watch;
  int32_t queued{0};
  Tree* tree{nullptr};
  std::function<int32_t()> source;
  std::function<void(int32_t)> apply;
  // What recheck hands to run_change when the value changed; an unchanged value gives 0 instead.
  int32_t frame_result{1};
};

struct QueuedApply {
  Tree* tree;
  std::shared_ptr<StructureWatcher> watcher;
};

// One instance serves all trees, so a single batch can queue watchers of several trees and the
// drain has to sort them by tree.
struct StructureState {
  int32_t tree_batch_depth{0};
  std::vector<QueuedApply> queue;
  // Keys of the with_tree_batch calls now open. The on-change step looks only at whether the list
  // is empty.
  std::vector<int32_t> batch_keys;
  bool batch_applied{false};
  bool applying{false};
  std::vector<int32_t> key_path;
};
StructureState& ss() {
  static StructureState s;
  return s;
}

// Runs fn untracked; only the outermost structure run of a tree is timed.
template <class F>
void time_structures(Tree& tree, F&& fn) {
  // A nested run gets -1 and is never traced: an apply that builds a child with its own structure
  // enters at depth 1, falls back to 1, and leaves trace_end to the outer run.
  double start = tree.timing_depth == 0 ? tree.trace_now() : -1.0;
  ++tree.timing_depth;
  untracked(fn);
  --tree.timing_depth;
  if (tree.timing_depth == 0) tree.trace_end("tree structures", start);
}

// Runs the source again and applies the result if it differs from the last one. With last at 1, a
// source that gives 1 again returns 0 and builds nothing; a 0 is stored, applied and answered with
// frame_result.
int32_t recheck(StructureWatcher& w, bool deferred, bool batched) {
  if (w.alive == 0 || !w.watch) return 0;
  int32_t v = w.watch.run([&] { return w.source(); });
  // The keys are taken and cleared before the comparison, so those of a change that left the value
  // equal do not leak into a later apply.
  std::vector<int32_t> keys;
  for (auto& k : w.pending_keys) keys.insert(keys.end(), k.begin(), k.end());
  w.pending_keys.clear();
  if (w.last.has_value() && *w.last == v) return 0;
  // Stored before the apply, so a recheck that the apply itself sets off compares against the new
  // value and stops.
  w.last = v;
  // The source may have disposed this watcher while it ran; its apply is then skipped.
  if (w.alive == 0) return w.frame_result;
  StructureState& s = ss();
  time_structures(*w.tree, [&] {
    bool prev = s.batch_applied;
    bool prev_applying = s.applying;
    s.batch_applied = deferred ? true : (prev || batched);
    s.applying = true;
    if (deferred) {
      w.apply(v);
    } else {
      // An immediate apply runs under the keys that caused it: pending {3, 5} and {7} add 3, 5, 7
      // to the path. A deferred one runs without them.
      with_key_path(keys, [&] { w.apply(v); });
    }
    s.applying = prev_applying;
    s.batch_applied = prev;
  });
  return w.frame_result;
}

}  // namespace

int32_t tree_batch_depth() { return ss().tree_batch_depth; }

// Takes the tree's entries out of the queue, matching by address alone.
void drop_queued_applies(const Tree& tree) {
  std::erase_if(ss().queue, [&](const QueuedApply& q) {
    if (q.tree != &tree) return false;
    // The flag must fall with the entry: left at 1, the on-change step would never queue this
    // watcher again.
    q.watcher->queued = 0;
    return true;
  });
}
bool structure_applying() { return ss().applying; }

// Returns a copy, with the keys of running closures first and held ones after: a path of {2} with
// 9 held gives {2, 9}.
std::vector<int32_t> current_key_path() {
  // Keys held after their closure returned count until their release runs.
  std::vector<int32_t> path = ss().key_path;
  const std::vector<int32_t>& held = held_keys();
  path.insert(path.end(), held.begin(), held.end());
  return path;
}

// Agrees with current_key_path().empty() but builds no vector.
bool current_key_path_empty() { return ss().key_path.empty() && held_keys().empty(); }

// Calls nest, as the path is cut back to its former length: from {1} with keys {4, 6}, fn sees {1,
// 4, 6} and {1} remains. The argument must not be the live path itself, since a vector cannot
// insert a range of its own elements.
void with_key_path(const std::vector<int32_t>& keys, const std::function<void()>& fn) {
  StructureState& s = ss();
  size_t n = s.key_path.size();
  s.key_path.insert(s.key_path.end(), keys.begin(), keys.end());
  fn();
  s.key_path.resize(n);
}

// The source runs once here even when run_now is false, which sets the value later rechecks
// compare with; that first value is then not applied. The caller must keep the returned disposer,
// as it holds the lasting reference to the watcher.
std::function<void()> watch_structure(Tree& tree, std::function<int32_t()> source,
                                      std::function<void(int32_t)> apply, bool run_now,
                                      int32_t frame_result) {
  auto w = std::make_shared<StructureWatcher>();
  w->tree = &tree;
  w->source = std::move(source);
  w->apply = std::move(apply);
  w->frame_result = frame_result;
  std::weak_ptr<StructureWatcher> weak = w;
  // Resume step: the reactive core calls it when a source of the watch changed.
  w->watch = ulra::watch([weak] {
    auto sw = weak.lock();
    if (!sw || sw->alive == 0 || !sw->watch || sw->tree->cleared) return;
    bool batched = ss().tree_batch_depth > 0;
    // A queued watcher applies in the drain of the tree-wide batch.
    if (batched && sw->queued) return;
    sw->tree->run_change([&] { return recheck(*sw, false, batched); });
  });
  // On-change step: called at the moment a value the source read is written.
  w->watch.on_change([weak] {
    auto sw = weak.lock();
    if (!sw || sw->alive == 0) return;
    StructureState& s = ss();
    Tree& t = *sw->tree;
    if (s.tree_batch_depth > 0) {
      // A write inside a batch that carries no key is noted on the tree itself.
      if (s.batch_keys.empty()) t.unkeyed_change = true;
      // Several writes in one batch leave one entry, so the watcher is rechecked once per drain
      // pass.
      if (sw->queued == 0) {
        sw->queued = 1;
        s.queue.push_back(QueuedApply{&t, sw});
      }
    }
    if (s.key_path.empty()) {
      if (!t.laying_out && !t.after_frame_pass) t.frame_mark = false;
      return;
    }
    // The path is copied now because it will have been cut back by the time the recheck runs.
    sw->pending_keys.push_back(s.key_path);
  });
  w->last = w->watch.run([&] { return w->source(); });
  auto dispose = [w] {
    w->alive = 0;
    // The handle is emptied before dispose is called, so a callback reached meanwhile sees no
    // watch, and a second call of the disposer does nothing.
    Watch x = w->watch;
    w->watch = Watch{};
    if (x) x.dispose();
  };
  // The first apply bypasses recheck, which would find the value equal to last and skip it.
  if (run_now) {
    StructureState& s = ss();
    ++tree.build_depth;
    std::vector<int32_t> saved = s.batch_keys;
    ++tree.run_depth;
    batch_begin();
    time_structures(tree, [&] {
      bool prev = s.applying;
      s.applying = true;
      w->apply(*w->last);
      s.applying = prev;
    });
    // The signal batch closes while run_depth and build_depth are still raised, so work it
    // releases counts as part of this build.
    batch_end();
    --tree.run_depth;
    s.batch_keys = std::move(saved);
    // Relinks wait for the outermost build; a nested structure leaves them to it.
    if (--tree.build_depth == 0) tree.run_pending_relinks();
  }
  return dispose;
}

// Groups the writes fn makes and applies the queued structures afterwards. Only the outermost call
// drains: an inner one brings the depth from 2 to 1 and returns.
void with_tree_batch(const std::function<void()>& fn, std::optional<int32_t> key) {
  StructureState& s = ss();
  batch_begin();
  ++s.tree_batch_depth;
  // The key is listed just while fn runs, which is when its writes reach the on-change step.
  if (key) s.batch_keys.push_back(*key);
  fn();
  if (key) s.batch_keys.pop_back();
  // The signal batch closes first, so queued watchers wait for the drain below.
  batch_end();
  if (--s.tree_batch_depth > 0) return;
  // Watchers that write each other's sources would queue for ever: the passes are
  // capped, the breach reported once, and what is still queued waits for the next
  // tree-wide batch. The depth stays raised so applies that write queue, not recurse.
  ++s.tree_batch_depth;
  int32_t passes = 0;
  while (!s.queue.empty()) {
    // The count is compared before it grows, so exactly tree_batch_pass_limit passes run before
    // the rest is dropped.
    if (passes++ == tree_batch_pass_limit) {
      // What is still queued is let go, not kept: an entry may name a Tree that is gone by
      // the next batch. Each watcher queues again on its next change.
      for (QueuedApply& q : s.queue) q.watcher->queued = 0;
      s.queue.clear();
      report_rule("with_tree_batch: structure applies kept queueing each other after " +
                  std::to_string(tree_batch_pass_limit) +
                  " passes; the rest wait for the next change");
      break;
    }
    std::vector<QueuedApply> queue;
    // Applies push onto the emptied shared queue while this pass walks its own copy; what they add
    // is handled in the next pass.
    queue.swap(s.queue);
    // A disposed watcher's tree may be gone already: its entry is dropped unread.
    std::erase_if(queue, [](const QueuedApply& q) {
      if (q.watcher->alive != 0 && q.watcher->watch) return false;
      q.watcher->queued = 0;
      return true;
    });
    // Each tree gets one run_change per pass: entries for trees A, B, A become one run for A with
    // both watchers, then one for B.
    std::vector<Tree*> trees;
    for (auto& q : queue) {
      if (std::find(trees.begin(), trees.end(), q.tree) == trees.end()) trees.push_back(q.tree);
    }
    for (Tree* t : trees) {
      t->run_change([&] {
        int32_t r = 0;
        for (auto& q : queue) {
          if (q.tree != t) continue;
          StructureWatcher& w = *q.watcher;
          // Cleared before the recheck, so a write made by this apply can queue the watcher for
          // the next pass.
          w.queued = 0;
          // Tested again because an earlier apply in this pass may have disposed this watcher or
          // cleared the tree.
          if (w.alive == 0 || !w.watch || t->cleared) continue;
          r |= recheck(w, true, true);
        }
        return r;
      });
    }
  }
  --s.tree_batch_depth;
}

// The condition is reduced to 1 or 0, so the reaction runs on a flip and not on each change of
// what the condition reads.
std::function<void()> watch_condition(Tree& tree, std::function<bool()> condition,
                                      std::function<void(int32_t)> reaction, bool run_now) {
  return watch_value<int32_t>(
      tree, [c = std::move(condition)] { return c() ? 1 : 0; },
      [](const int32_t& a, const int32_t& b) { return a == b; },
      [r = std::move(reaction)](const int32_t& v) { r(v); }, run_now, 1);
}

// The earlier choice judges the new one. A choice without matches equals nothing, so each recheck
// reacts.
std::function<void()> watch_choice(Tree& tree, std::function<Choice()> maker,
                                   std::function<void(const Choice&)> reaction, bool run_now) {
  return watch_value<Choice>(
      tree, std::move(maker),
      [](const Choice& last, const Choice& next) { return last.matches && last.matches(next); },
      std::move(reaction), run_now, 1);
}

void show(View view, std::function<bool()> condition, std::function<void(View)> builder,
          double duration, bool at_once, bool along_row, bool pop,
          const std::source_location& loc) {
  if (!node_alive(view)) return;
  View host = view.structure_child(loc);
  host.check_along_row(along_row, at_once, "show", loc);
  struct Cells {
    std::optional<View> shown, leaving;
    // Stays 1 through the run made inside watch_condition, so a child shown from the start appears
    // without an entrance.
    int32_t first{1};
  };
  auto cells = std::make_shared<Cells>();
  Tree& tree = *view.tree;
  auto apply = [host, cells, builder = std::move(builder), duration, at_once, pop, loc,
                &tree](int32_t shown) {
    if (!node_alive(host)) return;
    if (shown == 1 && cells->shown && node_alive(*cells->shown)) return;
    if (shown == 1) {
      ++tree.stats.toggles;
      if (cells->leaving && node_alive(*cells->leaving) &&
          tree.node(cells->leaving->slot).leave_start >= 0) {
        // Brought back within its leave: the same node, no new build.
        host.cancel_leave(*cells->leaving);
        if (!at_once && tree.parent_lays_along_row(*cells->leaving))
          fade_along_row(*cells->leaving, false);
        cells->shown = cells->leaving;
      } else {
        // Read before the build, so settle_built is given the count from before the builder
        // changed anything.
        int32_t counter = tree.change_counter;
        View child = host.child_mounted(builder, loc);
        bool empty = tree.settle_built(child, counter);
        if (cells->first == 0 && !at_once && !empty) {
          bool along = tree.parent_lays_along_row(child);
          // A positive duration off a row gets no entrance here; along a row the child both enters
          // and fades.
          if (duration <= 0 || along) host.enter_child(child);
          if (along) fade_along_row(child, false);
        }
        cells->shown = child;
      }
      cells->leaving.reset();
      return;
    }
    if (!cells->shown || !node_alive(*cells->shown)) {
      cells->shown.reset();
      return;
    }
    ++tree.stats.toggles;
    View child = *cells->shown;
    cells->shown.reset();
    bool along = !at_once && tree.parent_lays_along_row(child);
    if (pop && duration > 0) {
      // Leaves in place and cannot come back.
      dispose_node_tree(tree, child.slot);
      pop_leave(host, child, duration);
      cells->leaving.reset();
      return;
    }
    // Along a row the drop gets duration 0 and plain false, and the fade below does the rest.
    // Otherwise duration 200 gives plain true with 200, and duration 0 is plain only when at_once
    // is set.
    bool plain = along ? false : (at_once || duration > 0);
    double d = along ? 0 : duration;
    // A true result keeps the child as the one a later show may bring back; after false the next
    // show builds anew.
    if (host.drop_child(child, d, plain, true)) {
      cells->leaving = child;
    } else {
      cells->leaving.reset();
    }
    if (along) fade_along_row(child, true);
  };
  auto dispose = watch_condition(tree, std::move(condition), apply, true);
  cells->first = 0;
  host.on_gone(std::move(dispose));
}

void pick(View view, std::function<Choice()> maker, bool at_once, bool along_row, double duration,
          std::function<double(const Choice&, const Choice&)> duration_of,
          const std::source_location& loc) {
  pick(view, std::move(maker), at_once, along_row, duration, std::move(duration_of), false, 0, loc);
}

// Swaps alternatives by one of several routes: a timed leave with a delayed build, a build over
// the old nodes, or a replacement that can revive a kept view. With keep set, duration and
// duration_of have no effect.
void pick(View view, std::function<Choice()> maker, bool at_once, bool along_row, double duration,
          std::function<double(const Choice&, const Choice&)> duration_of, bool keep,
          int32_t max_kept, const std::source_location& loc) {
  if (!node_alive(view)) return;
  View host = view.structure_child(loc);
  host.check_along_row(along_row, at_once, "pick", loc);
  if (!keep && duration > 0) {
    pick_leave(host, std::move(maker), at_once, duration, loc);
    return;
  }
  struct Shown {
    Choice choice;
    View view;
  };
  // While this is set there is no current view: the old one is leaving and the next is not yet
  // built.
  struct Pending {
    Choice choice;
    View view;
    std::function<void()> cancel;
  };
  struct Kept {
    Choice choice;
    View view;
    std::function<void()> resume;
  };
  struct Cells {
    std::optional<Shown> current;
    std::optional<Pending> pending;
    std::vector<Kept> kept;
    std::function<Choice()> maker;
  };
  auto cells = std::make_shared<Cells>();
  cells->maker = maker;
  Tree& tree = *view.tree;
  // The on_gone closure below owns the cells; the apply holds them weakly and does nothing once
  // they are gone.
  std::weak_ptr<Cells> weak = cells;
  auto apply = [host, weak, duration_of = std::move(duration_of), keep, max_kept, at_once, loc,
                &tree](const Choice& n) {
    auto cells = weak.lock();
    if (!cells || !node_alive(host)) return;
    if (cells->pending) {
      // A timed leave runs: only a return to the leaving alternative changes anything.
      Pending& p = *cells->pending;
      // If A is leaving for B and C arrives, nothing happens now, since the timer asks the maker
      // again and builds C. A return to A cancels the timer and the leave.
      if (p.choice.matches && p.choice.matches(n) && node_alive(p.view)) {
        Pending back = std::move(p);
        cells->pending.reset();
        if (back.cancel) back.cancel();
        host.cancel_leave(back.view);
        cells->current = Shown{back.choice, back.view};
      }
      return;
    }
    if (cells->current && duration_of && !keep && !at_once && node_alive(cells->current->view) &&
        !(cells->current->choice.matches && cells->current->choice.matches(n))) {
      // A result of 150 at time 1000 builds the new view at 1150; zero or less falls through to
      // the immediate swap.
      double g = duration_of(cells->current->choice, n);
      if (g > 0) {
        ++tree.stats.toggles;
        Shown out = std::move(*cells->current);
        cells->current.reset();
        host.drop_child(out.view, g, false, true);
        auto build_later = [host, weak, loc] {
          auto c = weak.lock();
          if (!c) return;
          c->pending.reset();
          if (!node_alive(host)) return;
          // The maker is asked again because the choice may have moved on since the timer was set.
          Choice m = untracked([&] { return c->maker(); });
          View child = host.child_mounted(m.build, loc);
          c->current = Shown{m, child};
        };
        auto cancel = host.at(host.tree_now() + g, build_later);
        cells->pending = Pending{out.choice, out.view, std::move(cancel)};
        return;
      }
    }
    if (cells->current && cells->current->choice.matches && cells->current->choice.matches(n))
      return;
    ++tree.stats.toggles;
    // The revived view leaves the list before the outgoing one joins it, so the limit cannot evict
    // it: with max_kept 2, kept A and B and current C, going to A leaves B and C.
    std::optional<Kept> revival;
    if (keep) {
      for (size_t i = 0; i < cells->kept.size(); ++i) {
        const Choice& c = cells->kept[i].choice;
        if (c.matches && c.matches(n)) {
          revival = std::move(cells->kept[i]);
          cells->kept.erase(cells->kept.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    // Built at once over a plain alternative that is its host's last child, the new one
    // keeps the old nodes its builder makes again at their places; what comes out equal is
    // neither laid out nor painted again.
    if (at_once && !keep && cells->current && node_alive(cells->current->view) &&
        tree.can_build_over(host, cells->current->view, loc)) {
      View v = cells->current->view;
      cells->current.reset();
      View child = tree.build_kept(v.slot, n.build, true);
      cells->current = Shown{n, child};
      return;
    }
    // NaN stands for no outgoing view, so the e == e test below is false on the first build and no
    // transition starts.
    double e = std::numeric_limits<double>::quiet_NaN();
    bool snap = false;
    if (cells->current) {
      Shown out = std::move(*cells->current);
      cells->current.reset();
      View v = out.view;
      if (!node_alive(v) || !tree.presence_moves_layout(v.slot)) {
        e = 0;
      } else {
        // The new view takes over from the presence the old one had reached: one replaced at 0.4
        // hands on 0.4.
        e = tree.presence_at(v.slot, tree.now());
        const Node& vn = tree.node(v.slot);
        snap = vn.transition_state && vn.layout.style.channel.zero_end != 0;
      }
      if (keep && node_alive(v)) {
        auto resume = host.move(v, true);
        cells->kept.push_back(Kept{out.choice, v, std::move(resume)});
        // A max_kept of 0 or less sets no limit; otherwise the view kept longest goes first.
        while (max_kept > 0 && cells->kept.size() > static_cast<size_t>(max_kept)) {
          View oldest = cells->kept.front().view;
          cells->kept.erase(cells->kept.begin());
          oldest.remove();
        }
      } else if (node_alive(v)) {
        dispose_node_tree(tree, v.slot);
        host.remove_child(v);
      }
    }
    if (revival && node_alive(revival->view)) {
      host.adopt(revival->view);
      auto resume = std::move(revival->resume);
      // Resuming inside a tree-wide batch lets the structures it wakes apply together in the
      // drain.
      if (resume) with_tree_batch([&] { resume(); });
      cells->current = Shown{n, revival->view};
      return;
    }
    int32_t counter = tree.change_counter;
    View child = host.child_mounted(n.build, loc);
    bool empty = tree.settle_built(child, counter);
    if (e == e && !at_once) {
      // An empty result closes the space only from half presence up: 0.8 is passed with a target
      // of 0, while 0.3 still gets 1.
      if (empty && e >= 0.5) {
        tree.begin_transition(host, child, e, 0.0, true, false);
      } else {
        tree.begin_transition(host, child, e, 1.0, false, snap);
      }
    }
    cells->current = Shown{n, child};
  };
  auto dispose = watch_choice(tree, std::move(maker), apply, true);
  // The watcher is stopped first so no new pick can start, and the kept views are moved to a local
  // list so removing them cannot disturb the one being walked.
  host.on_gone([cells, dispose] {
    dispose();
    std::vector<Kept> kept;
    kept.swap(cells->kept);
    for (Kept& k : kept) k.view.remove();
  });
}

// The choices hide their keys, so each writes its own into the shared cell, which is read and
// reset in turn: keys 3 and 7 call between(3, 7). A choice without a key gives 0, which pick takes
// as no timed leave.
std::function<double(const Choice&, const Choice&)> keyed_between(
    std::shared_ptr<int64_t> cell, std::function<double(int32_t, int32_t)> between) {
  return [cell = std::move(cell), between = std::move(between)](const Choice& a, const Choice& b) {
    if (a.put_key) a.put_key();
    int64_t ka = *cell;
    *cell = keyed_no_key;
    if (b.put_key) b.put_key();
    int64_t kb = *cell;
    *cell = keyed_no_key;
    if (ka == keyed_no_key || kb == keyed_no_key) return 0.0;
    return between(static_cast<int32_t>(ka), static_cast<int32_t>(kb));
  };
}

void pick_keyed(View view, std::function<int32_t()> key, std::function<void(View, int32_t)> build,
                bool at_once, bool along_row, double duration,
                std::function<double(int32_t, int32_t)> between, const std::source_location& loc) {
  if (!node_alive(view)) return;
  constexpr int64_t no_key = keyed_no_key;
  auto cell = std::make_shared<int64_t>(no_key);
  auto maker = [cell, key = std::move(key), build = std::move(build)]() {
    // The key is read once per maker run, so matching and building use the same value even if the
    // source changes later.
    int32_t k = key();
    Choice c;
    c.put_key = [cell, k] { *cell = k; };
    c.matches = [cell, k](const Choice& other) {
      // The other choice puts its key in the cell: with 3 shown, a new 3 matches and nothing is
      // rebuilt, while a 4 does not.
      if (other.put_key) other.put_key();
      int64_t held = *cell;
      *cell = no_key;
      return held == k;
    };
    c.build = [build, k](View v) { build(v, k); };
    return c;
  };
  std::function<double(const Choice&, const Choice&)> measure;
  // Without between, measure stays empty and pick never takes its timed route.
  if (between) measure = keyed_between(cell, std::move(between));
  pick(view, std::move(maker), at_once, along_row, duration, std::move(measure), loc);
}

}  // namespace ulra
