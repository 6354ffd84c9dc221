/*
 * Makes, stops, revives, holds and pauses watches and effect scopes, and ends runs that were
 * stopped, disturbed or left by an exception. Ownership is kept as a graph link with the child as
 * the source and the owner as the reader, so a walk over an owner's deps finds what it owns. The
 * owed mark ties the paths together: watch_state_schedule calls notify when the mark turns from 0
 * to 1, and a run clears it. Code here sets the mark to silence a watch and clears it to let one
 * more notify through.
 */
#include "signals/watch.h"

namespace ulra {

namespace {

void destroy_watch(ReactiveNode* node) { delete static_cast<WatchNode*>(node); }
void destroy_scope(ReactiveNode* node) { delete node; }
constexpr NodeOps kWatchOps{&destroy_watch, nullptr};
constexpr NodeOps kScopeOps{&destroy_scope, nullptr};
// A scope brought up to date by check_dirty has nothing to work out: it counts as changed.
bool update_scope(ReactiveNode* node) {
  node->flags = Mutable;
  return true;
}

void adopt(ReactiveNode* child, ReactiveNode* owner) {
  link(child, owner, 0);
  owner->flags |= OwnsChildren;
}

}  // namespace

Watch::Watch(std::function<void()> notify, std::source_location site) {
  if (effect_hook != nullptr) effect_hook(site);
  auto* n = new WatchNode();
  n->state.notify = std::move(notify);
  // Flags stay 0 until the first run sets Watching, and owed starts at 1, so a new watch counts as
  // stale without being notified.
  node_init(n, 0, KindWatch, nullptr);
  n->ops = &kWatchOps;
  ref_ = NodeRef(n);
  if (reactive_runtime.owner != nullptr) adopt(n, reactive_runtime.owner);
}

Watch watch(std::function<void()> notify, std::source_location site) {
  return Watch(std::move(notify), site);
}

bool Watch::revive(std::source_location site) const {
  WatchNode* n = cell();
  // One reference means this handle alone holds the node. A closure from pause_watches keeps a
  // reference in its list, so a watch it may still resume is refused here.
  if (n == nullptr || n->refs != 1 || !n->state.stopped || n->flags != 0 || n->deps != nullptr ||
      n->subs != nullptr || n->own_link.sub != nullptr)
    return false;
  if (effect_hook != nullptr) effect_hook(site);
  WatchState& st = n->state;
  st.owed = 1;
  st.stopped = 0;
  st.paused = 0;
  st.trigger_label = std::source_location();
  st.trigger_labels.reset();
  n->releasable = 0;
  n->deps_tail = deps_head(n);
  n->subs_tail = nullptr;
  if (reactive_runtime.owner != nullptr) adopt(n, reactive_runtime.owner);
  return true;
}

void Watch::on_change(std::function<void()> hook) const {
  cell()->state.on_change = std::move(hook);
}

void watch_run_end_slow(WatchNode* n) {
  WatchState& st = n->state;
  // The body stopped its own watch: sources linked after the stop are let go again, or writes
  // would still reach it.
  if (st.stopped) {
    n->flags = 0;
    node_unlink_sources(n);
    st.owed = 1;
    return;
  }
  int32_t f = n->flags;
  if (!(f & (Dirty | Pending))) return;
  if (f & Dirty) {
    n->flags = Watching;
  } else {
    if (n->deps == nullptr) {
      n->flags = Watching;
      return;
    }
    bool changed = check_dirty(n->deps, n);
    n->flags = Watching;
    if (!changed) return;
  }
  // A source read in this run was written during it.
  const WriteTrace& trace = write_globals.trace;
  // The label texts are copied now because the next outermost run sets trace.count back to 0.
  auto labels = std::make_unique<std::vector<std::string>>();
  for (int32_t i = 0; i < trace.count; ++i) labels->push_back(write_label_text(trace.labels[i]));
  st.trigger_labels = std::move(labels);
  // watch_run_begin cleared owed, so this notifies unless the body invalidated the watch or it was
  // paused meanwhile.
  watch_state_schedule(st);
}

// Undoes watch_run_begin in the same steps as watch_run_end. A Dirty or Pending mark is simply
// dropped, since owed already makes the watch stale.
void watch_run_abort(WatchNode* n, ReactiveNode* prev_observer) {
  set_observer(prev_observer);
  --write_globals.trace.depth;
  n->flags &= ~Running;
  node_link_sources_end(n);
  if (n->state.stopped) {
    n->flags = 0;
    node_unlink_sources(n);
  } else {
    n->flags = Watching;
  }
  n->state.owed = 1;
}

bool Watch::is_stale() const {
  WatchNode* n = cell();
  if (n->state.owed || (n->flags & Dirty)) return true;
  if (!(n->flags & Pending)) return false;
  if (n->deps != nullptr && check_dirty(n->deps, n)) return true;
  n->flags = Watching;
  return false;
}

std::vector<std::string> Watch::trigger_labels() const {
  const WatchState& st = cell()->state;
  if (!st.trigger_labels) return {};
  return *st.trigger_labels;
}

// Makes the watch stale without calling notify; writes before its next run do not notify either,
// as owed is already 1.
void Watch::invalidate() const { cell()->state.owed = 1; }

bool Watch::hold() const {
  WatchNode* n = cell();
  WatchState& st = n->state;
  if (st.stopped || st.paused || (n->flags & Running)) return false;
  st.paused = 1;
  if (n->deps != nullptr) node_unlink_sources(n);
  st.owed = 1;
  return true;
}

void Watch::end_hold() const {
  WatchState& st = cell()->state;
  if (!st.paused) return;
  st.paused = 0;
  if (!st.stopped) {
    // Cleared first, because watch_state_schedule does nothing for a watch already owed.
    st.owed = 0;
    watch_state_schedule(st);
  }
}

void Watch::dispose() const {
  node_stop(cell());
  cell()->state.owed = 1;
}

std::function<void()> pause_watches(ReactiveNode* node, bool release) {
  std::vector<NodeRef> paused;
  // Depth first through scopes, with an explicit stack of the links still to visit.
  std::vector<ReactiveLink*> stack;
  ReactiveLink* l = node->deps;
  for (;;) {
    if (l == nullptr) {
      if (stack.empty()) break;
      l = stack.back();
      stack.pop_back();
      continue;
    }
    ReactiveNode* dep = l->dep;
    ReactiveLink* next = l->next_dep;
    if (dep->kind == KindScope) {
      // next may be null; the loop then pops again and goes on one level further out.
      stack.push_back(next);
      l = dep->deps;
      continue;
    }
    if (dep->kind == KindWatch) {
      WatchState& st = watch_state(dep);
      if (!st.stopped) {
        if (!st.paused) {
          if (release && dep->releasable) {
            node_unlink_sources(dep);
            // Without sources no write can mark it, so it is owed now and is notified on resuming.
            st.owed = 1;
          }
          st.paused = 1;
          paused.emplace_back(dep);
        } else if (release && dep->releasable && dep->deps != nullptr) {
          // Paused by someone else: its sources go, but it stays off the list, so this closure
          // does not end the other's pause.
          node_unlink_sources(dep);
          st.owed = 1;
        }
      }
    }
    l = next;
  }
  return [list = std::move(paused)]() {
    for (const NodeRef& ref : list) {
      WatchState& st = watch_state(ref.get());
      if (!st.paused) continue;
      st.paused = 0;
      if (st.owed && !st.stopped) {
        st.owed = 0;
        watch_state_schedule(st);
      }
    }
  };
}

void EffectScope::stop() const {
  if (ref_) node_stop(ref_.get());
}

bool EffectScope::revive() const {
  ReactiveNode* n = ref_.get();
  const ReactiveRuntime& rt = reactive_runtime;
  if (n == nullptr || n->refs != 1 || n->flags != 0 || n->deps != nullptr || n->subs != nullptr ||
      n->own_link.sub != nullptr || rt.owner == n || rt.observer == n)
    return false;
  node_init(n, Mutable, KindScope, &update_scope);
  n->releasable = 0;
  n->deps_tail = deps_head(n);
  n->subs_tail = nullptr;
  return true;
}

ReactiveNode* effect_scope_begin(ReactiveNode** prev_observer, ReactiveNode** prev_owner) {
  ReactiveRuntime& rt = reactive_runtime;
  auto* scope = new ReactiveNode();
  node_init(scope, Mutable, KindScope, &update_scope);
  scope->ops = &kScopeOps;
  // Worked out before the scope becomes observer and owner below, or it would adopt itself.
  ReactiveNode* parent = has_observer() ? rt.observer : rt.owner;
  *prev_observer = rt.observer;
  *prev_owner = rt.owner;
  set_observer(scope);
  rt.owner = scope;
  if (parent != nullptr) adopt(scope, parent);
  return scope;
}

void effect_scope_end(ReactiveNode* prev_observer, ReactiveNode* prev_owner) {
  set_observer(prev_observer);
  reactive_runtime.owner = prev_owner;
}

}  // namespace ulra
