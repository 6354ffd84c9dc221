#pragma once
// Computed values: a cached getter over signals and other computeds, worked out again
// only when read after a source changed. Losing the last subscriber lets go of the
// sources and keeps the last value.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "signals/graph.h"
#include "signals/signal.h"

namespace ulra {

// Shared by every value type: the steps that do not touch the value.
void computed_drop_children(ReactiveNode* node);
void computed_end_run(ReactiveNode* node, ReactiveNode* prev_observer);
void computed_abort_run(ReactiveNode* node, ReactiveNode* prev_observer);
void computed_end_of_run_disposal(ReactiveNode* node);
[[noreturn]] void computed_read_in_first_evaluation(const std::source_location& label);

// A computed's value_state bits. Reads and stores take their short path only when the
// state is exactly HasValue.
enum ComputedState : uint8_t {
  HasValue = 1,     // the value has been worked out once
  CustomEqual = 2,  // the rare part holds the equality
  HasShortcut = 4,  // the rare part holds an unobserved shortcut
  ErrorHeld = 8,    // the last recompute threw; the rare part holds what
  // The last recompute threw: once its error is taken, the next read works the value out
  // again, and the next value found is a change whatever it equals.
  Stale = 16,
};

template <class T>
struct ComputedNode : ReactiveNode {
  using Equality = bool (*)(const T&, const T&);
  // What few computeds need, kept apart so the hot record stays small.
  struct Rare {
    Equality eq{nullptr};
    int32_t unobserved{0};
    std::function<std::optional<T>()> unobserved_getter;
    std::optional<T> shortcut_value;  // holds what the shortcut answered last
    std::exception_ptr error;         // what the last recompute threw
  };
  union {
    T value;  // alive once HasValue is set
  };
  std::source_location label;
  std::unique_ptr<Rare> rare;

  ComputedNode() {}
  ~ComputedNode() {
    if (value_state & HasValue) value.~T();
  }

  Rare& rare_part() {
    if (!rare) rare = std::make_unique<Rare>();
    return *rare;
  }

  bool equal(const T& a, const T& b) const {
    if constexpr (has_default_equality<T>()) {
      if (!(value_state & CustomEqual)) return default_equal(a, b);
    }
    return rare->eq(a, b);
  }

  // Small plain values are handed over in registers, not through a temporary.
  using Handed = std::conditional_t<std::is_trivially_copyable_v<T> && sizeof(T) <= 16, T, T&&>;

  // Stores a worked-out value and lets go of a held error; answers whether the value
  // differs from the one held.
  bool store(Handed next) {
    if constexpr (has_default_equality<T>()) {
      if (value_state == HasValue) [[likely]] {
        bool same = default_equal(value, next);
        value = std::move(next);
        return !same;
      }
    }
    return store_general(std::move(next));
  }

  [[gnu::noinline]] bool store_general(T&& next) {
    if (value_state & ErrorHeld) rare->error = nullptr;
    // Readers last saw an error: a value is news to them.
    const bool after_error = value_state & Stale;
    value_state &= ~(ErrorHeld | Stale);
    if (value_state & HasValue) {
      bool same = equal(value, next);
      value = std::move(next);
      return !same || after_error;
    }
    new (&value) T(std::move(next));
    value_state |= HasValue;
    return true;
  }

  void hold_error(std::exception_ptr e) {
    rare_part().error = std::move(e);
    value_state |= ErrorHeld | Stale;
  }

  bool recompute_self() { return update(this); }

  void first_evaluation() { ops->first_evaluation(this); }

  [[gnu::noinline]] void refresh(int32_t f) {
    // Held while the getter runs: what it does may drop the last handle. (Recomputes
    // that check_dirty starts are held by the link they were reached through.)
    NodeRef keep(this);
    if (f & Dirty) {
      if (recompute_self() && subs != nullptr) shallow_propagate(subs);
    } else if (deps != nullptr && check_dirty(deps, this)) {
      if (recompute_self() && subs != nullptr) shallow_propagate(subs);
    } else {
      flags &= ~Pending;
    }
  }

  // The fast path is inlined into every getter that reads this type.
  [[gnu::always_inline]] const T& read() {
    if (value_state != HasValue) [[unlikely]]
      return read_general();
    int32_t f = flags;
    if (f & Dirty) [[unlikely]] {
      // Known stale: worked out here, held while its getter runs.
      ++refs;
      if (update(this) && subs != nullptr) shallow_propagate(subs);
      node_release(this);
      if (value_state != HasValue) [[unlikely]]
        return read_after_error();
    } else if (f & Pending) [[unlikely]] {
      refresh(f);
      if (value_state != HasValue) [[unlikely]]
        return read_after_error();
    }
    track_read(this);
    return value;
  }

  // The recompute this read asked for threw: the read throws what it threw.
  [[gnu::noinline]] const T& read_after_error() {
    track_read(this);
    if (value_state & ErrorHeld) rethrow();
    if (value_state & HasValue) return value;
    computed_read_in_first_evaluation(label);
  }

  [[noreturn]] void rethrow() {
    std::exception_ptr e = std::move(rare->error);
    rare->error = nullptr;
    value_state &= ~ErrorHeld;
    std::rethrow_exception(e);
  }

  // Every other read: the first, one with a shortcut or a held error, one during the
  // first evaluation.
  [[gnu::noinline]] const T& read_general() {
    bool unobserved_read = false;
    if (value_state & HasShortcut) {
      Rare& r = *rare;
      if (r.unobserved_getter && !has_observer()) {
        r.shortcut_value = r.unobserved_getter();
        if (r.shortcut_value.has_value()) return *r.shortcut_value;
      }
      unobserved_read = r.unobserved != 0 && !has_observer();
    }
    int32_t f = flags;
    if ((value_state & (Stale | ErrorHeld)) == Stale) f |= Dirty;
    if (f & (Dirty | Pending)) {
      refresh(f);
    } else if (f == 0) {
      first_evaluation();
    }
    track_read(this);
    if (value_state & ErrorHeld) rethrow();
    if (value_state & HasValue) {
      if (unobserved_read && subs == nullptr) node_dispose(this);
      return value;
    }
    computed_read_in_first_evaluation(label);
  }
};

template <class T, class F>
struct ComputedOf : ComputedNode<T> {
  F getter;
  explicit ComputedOf(F g) : getter(std::move(g)) {}

  [[gnu::always_inline]] T call_with_previous() {
    if constexpr (std::is_invocable_v<F&, const std::optional<T>&>) {
      return getter((this->value_state & HasValue) ? std::optional<T>(this->value)
                                                   : std::optional<T>());
    } else {
      return getter();
    }
  }

  // The node's update: run the getter as a tracked run, answer whether the value changed.
  // Flattened: the getter and the reads in it are one body with the run around them.
  [[gnu::flatten]] static bool recompute(ReactiveNode* node) {
    auto* n = static_cast<ComputedOf*>(node);
    if (n->flags & OwnsChildren) computed_drop_children(n);
    n->flags = (n->flags & (DisposeWhenDone | DisposeRequested)) | Mutable | Running;
    n->deps_tail = deps_head(n);
    ReactiveRuntime& rt = reactive_runtime;
    ReactiveNode* prev = rt.observer;
    set_observer(n);
    ++rt.cycle;
    bool changed;
    try {
      changed = n->store(n->call_with_previous());
    } catch (...) {
      // Held until the read that wanted the value; the next read works it out again.
      n->hold_error(std::current_exception());
      computed_abort_run(n, prev);
      return true;
    }
    set_observer(prev);
    int32_t f = n->flags & ~Running;
    n->flags = f;
    if (tail_next(n->deps_tail) != nullptr) node_link_sources_end(n);
    if (f & (DisposeWhenDone | DisposeRequested)) computed_end_of_run_disposal(n);
    return changed;
  }

  static void first_evaluation(ReactiveNode* node) {
    auto* n = static_cast<ComputedOf*>(node);
    n->flags = Mutable | Running;
    ReactiveNode* prev = swap_observer(n);
    try {
      n->store(n->call_with_previous());  // none: it has no value yet
    } catch (...) {
      set_observer(prev);
      n->flags = 0;
      node_unlink_sources(n);
      throw;
    }
    set_observer(prev);
    n->flags &= ~Running;
    computed_end_of_run_disposal(n);
  }

  static void destroy_node(ReactiveNode* node) { delete static_cast<ComputedOf*>(node); }
  static constexpr NodeOps kOps{&destroy_node, &first_evaluation};
};

// A handle to a computed value; copies share it. Making one runs nothing.
// The getter takes no argument or the previous value (none on the first evaluation).
template <class T>
class Computed {
 public:
  using Equality = bool (*)(const T&, const T&);

  Computed() = default;
  template <class F>
    requires(std::is_invocable_r_v<T, F&> || std::is_invocable_r_v<T, F&, const std::optional<T>&>)
  explicit Computed(F getter, Equality eq = nullptr,
                    const std::source_location& label = std::source_location::current()) {
    auto* n = new ComputedOf<T, F>(std::move(getter));
    node_init(n, 0, KindComputed, &ComputedOf<T, F>::recompute);
    n->ops = &ComputedOf<T, F>::kOps;
    if (eq != nullptr) {
      n->rare_part().eq = eq;
      n->value_state |= CustomEqual;
    }
    n->label = label;
    ref_ = NodeRef(n);
  }

  // Tracked read, working the value out when stale.
  [[gnu::always_inline]] const T& get() const { return cell()->read(); }
  [[gnu::always_inline]] const T& operator()() const { return get(); }

  // Let go of the sources now, or when the running getter returns.
  void dispose() const;

  // A shortcut tried first when nothing observes; reads then let go of their sources.
  void set_unobserved(std::function<std::optional<T>()> shortcut) const {
    cell()->rare_part().unobserved = 1;
    cell()->rare_part().unobserved_getter = std::move(shortcut);
    cell()->value_state |= HasShortcut;
    mark_releasable(cell());
  }

  ComputedNode<T>* cell() const { return static_cast<ComputedNode<T>*>(ref_.get()); }
  ReactiveNode* node() const { return ref_.get(); }
  explicit operator bool() const { return static_cast<bool>(ref_); }
  bool operator==(const Computed& o) const { return ref_ == o.ref_; }

 private:
  NodeRef ref_;
};

void computed_dispose(ReactiveNode* node);

template <class T>
void Computed<T>::dispose() const {
  computed_dispose(ref_.get());
}

}  // namespace ulra
