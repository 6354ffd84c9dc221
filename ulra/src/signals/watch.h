#pragma once
// Watches, the only observers that react to changes, and effect scopes, which own the
// watches and scopes made while they are current.
//
// A watch does not run by itself: its owner runs a body with Watch::run, which records
// what the body reads. When a source really changes the watch becomes owed and its
// notify closure is called once; the owner then runs it again.
//
// Lifetime: a watch or scope lives while a handle or its owner holds it. Dropping the
// last handle of one without an owner stops it.
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "signals/graph.h"
#include "signals/signal.h"

namespace ulra {

struct WatchState {
  // The marks first: the queue reads them for every watch it runs.
  int32_t owed{1};
  int32_t stopped{0};
  int32_t paused{0};
  std::source_location trigger_label;  // line 0: none
  std::function<void()> on_change;     // before notify: queueing reads it, and the marks above
  std::function<void()> notify;
  std::unique_ptr<std::vector<std::string>> trigger_labels;
};

struct WatchNode : ReactiveNode {
  WatchState state;
};

inline WatchState& watch_state(ReactiveNode* node) { return static_cast<WatchNode*>(node)->state; }

// A watch whose sources changed becomes owed; its notify runs once per owed period.
inline void watch_state_schedule(WatchState& st) {
  if (st.paused) {
    st.owed = 1;
  } else if (!st.owed) {
    st.owed = 1;
    if (st.notify) st.notify();
  }
}

// Schedules a queued watch whose sources changed, under the label of the write.
inline void watch_notify_queued(WatchState& st) {
  WriteGlobals& g = write_globals;
  std::source_location prev = g.propagating_label;
  if (label_is_none(prev)) g.propagating_label = st.trigger_label;
  watch_state_schedule(st);
  g.propagating_label = prev;
}

// A node taken from the queue (only watches are queued: only they carry Watching): a
// watch whose sources really changed is notified. check is check_dirty or a form of it.
template <class Check>
[[gnu::always_inline]] inline void run_queued_node(ReactiveNode* node, Check check) {
  WatchState& st = watch_state(node);
  int32_t f = node->flags;
  bool notify = false;
  if (st.paused) [[unlikely]] {
    st.owed = 1;
  } else if (f & Dirty) {
    notify = true;
  } else if (f & Pending) {
    notify = node->deps != nullptr && check(first_dep(node), node);
  }
  node->flags = st.stopped ? 0 : Watching;
  if (notify && !st.stopped) watch_notify_queued(st);
  st.trigger_label = std::source_location();
}

void watch_run_end_slow(WatchNode* node);

inline void watch_run_begin(WatchNode* n) {
  WriteTrace& trace = write_globals.trace;
  if (trace.depth == 0) trace.count = 0;
  ++trace.depth;
  if (n->state.trigger_labels) n->state.trigger_labels.reset();
  n->deps_tail = deps_head(n);
  n->flags = Watching | Running;
  n->state.owed = 0;
}

inline void watch_run_end(WatchNode* n, ReactiveNode* prev_observer) {
  set_observer(prev_observer);
  --write_globals.trace.depth;
  n->flags &= ~Running;
  if (tail_next(n->deps_tail) != nullptr) node_link_sources_end(n);
  if (n->state.stopped || (n->flags & (Dirty | Pending))) watch_run_end_slow(n);
}
void watch_run_abort(WatchNode* node, ReactiveNode* prev_observer);

class Watch {
 public:
  Watch() = default;
  explicit Watch(std::function<void()> notify,
                 std::source_location site = std::source_location::current());

  // Called at once when a write queues the watch, unless paused; empty clears it.
  void on_change(std::function<void()> hook) const;

  // Runs body as the watch's tracked run and answers its result. A paused watch runs the
  // body untracked. A body that throws leaves the watch owed with the sources it read.
  template <class F>
  decltype(auto) run(F&& body) const {
    WatchNode* n = cell();
    if (n->state.paused) return untracked(std::forward<F>(body));
    node_retain(n);
    watch_run_begin(n);
    ReactiveNode* prev = swap_observer(n);
    ++reactive_runtime.cycle;
    if constexpr (std::is_void_v<decltype(std::forward<F>(body)())>) {
      try {
        std::forward<F>(body)();
      } catch (...) {
        watch_run_abort(n, prev);
        node_release(n);
        throw;
      }
      watch_run_end(n, prev);
      node_release(n);
    } else {
      using R = decltype(std::forward<F>(body)());
      R result = [&]() -> R {
        try {
          return std::forward<F>(body)();
        } catch (...) {
          watch_run_abort(n, prev);
          node_release(n);
          throw;
        }
      }();
      watch_run_end(n, prev);
      node_release(n);
      return static_cast<R>(result);
    }
  }

  bool is_stale() const;
  std::vector<std::string> trigger_labels() const;
  void invalidate() const;
  void dispose() const;
  // Holds the watch: it lets go of its sources, so no write reaches it, and it stays owed.
  // False when it was stopped or already paused by someone else.
  bool hold() const;
  // Ends a hold: the watch is notified once, so its owner runs it against current values.
  void end_hold() const;
  // Makes a stopped watch that nothing else holds new again, its closures kept, adopted by
  // the current owner: a pooled owner then makes no watch. False when something still holds
  // it (an owner's or a source's link, a queue entry, a paused list) or it is not stopped.
  bool revive(std::source_location site = std::source_location::current()) const;
  bool is_stopped() const { return cell()->state.stopped != 0; }
  bool is_paused() const { return cell()->state.paused != 0; }

  WatchState& state() const { return cell()->state; }
  WatchNode* cell() const { return static_cast<WatchNode*>(ref_.get()); }
  ReactiveNode* node() const { return ref_.get(); }
  explicit operator bool() const { return static_cast<bool>(ref_); }
  bool operator==(const Watch& o) const { return ref_ == o.ref_; }

 private:
  NodeRef ref_;
};

// Makes a watch adopted by the current owner. Nothing runs.
Watch watch(std::function<void()> notify,
            std::source_location site = std::source_location::current());

// Pauses every watch owned under the node; with release set, releasable watches let go of
// their sources now. Answers the closure that resumes them and delivers what they owe.
std::function<void()> pause_watches(ReactiveNode* node, bool release);

// The handle of an effect scope; stop() ends it and everything made under it.
class EffectScope {
 public:
  EffectScope() = default;
  explicit EffectScope(NodeRef node) : ref_(std::move(node)) {}
  void stop() const;
  // Makes a stopped scope that nothing else holds and no run uses new again, owning nothing
  // and belonging to no scope: a pooled owner then makes no scope. False otherwise.
  bool revive() const;
  void operator()() const { stop(); }
  ReactiveNode* node() const { return ref_.get(); }
  bool is_stopped() const { return ref_.get() == nullptr || ref_.get()->flags == 0; }
  explicit operator bool() const { return static_cast<bool>(ref_); }

 private:
  NodeRef ref_;
};

ReactiveNode* effect_scope_begin(ReactiveNode** prev_observer, ReactiveNode** prev_owner);
void effect_scope_end(ReactiveNode* prev_observer, ReactiveNode* prev_owner);

// Makes a scope (child of the running observer, else of the current owner), runs fn with
// it as observer and owner, and answers its handle. When fn throws, the scope and all it
// made so far are stopped and the error goes on.
template <class F>
EffectScope effect_scope(F&& fn) {
  ReactiveNode* prev_observer;
  ReactiveNode* prev_owner;
  ReactiveNode* scope = effect_scope_begin(&prev_observer, &prev_owner);
  EffectScope handle{NodeRef(scope)};
  try {
    std::forward<F>(fn)();
  } catch (...) {
    effect_scope_end(prev_observer, prev_owner);
    node_stop(scope);
    throw;
  }
  effect_scope_end(prev_observer, prev_owner);
  return handle;
}

// Runs fn with node as the owner of new scopes and watches.
template <class F>
decltype(auto) with_owner(ReactiveNode* node, F&& fn) {
  struct Restore {
    ReactiveNode* prev;
    ~Restore() { set_owner(prev); }
  } restore{set_owner(node)};
  return std::forward<F>(fn)();
}

}  // namespace ulra
