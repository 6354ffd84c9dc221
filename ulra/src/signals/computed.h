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

template <class T>
struct ComputedNode : ReactiveNode {
  using Equality = bool (*)(const T&, const T&);
  using Call = T (*)(ComputedNode*, const std::optional<T>&);
  // What few computeds need, kept apart so the hot record stays small.
  struct Rare {
    int32_t unobserved{0};
    std::function<std::optional<T>()> unobserved_getter;
    std::optional<T> shortcut_value;  // holds what the shortcut answered last
    std::exception_ptr error;         // what the last recompute threw
  };
  std::optional<T> value;
  Call call{nullptr};  // runs the getter with the previous value
  Equality eq{nullptr};
  std::source_location label;
  std::unique_ptr<Rare> rare;

  Rare& rare_part() {
    if (!rare) rare = std::make_unique<Rare>();
    return *rare;
  }

  bool equal(const T& a, const T& b) const {
    if constexpr (has_default_equality<T>()) {
      if (eq == nullptr) return default_equal(a, b);
    }
    return eq(a, b);
  }

  // The node's update; `compute` works the value out from the previous one.
  template <class Compute>
  static bool recompute_with(ReactiveNode* node, Compute&& compute) {
    auto* n = static_cast<ComputedNode*>(node);
    ++n->refs;
    if (n->flags & OwnsChildren) computed_drop_children(n);
    n->flags = (n->flags & (DisposeWhenDone | DisposeRequested)) | Mutable | Running;
    n->deps_tail = nullptr;
    ReactiveRuntime& rt = reactive_runtime;
    ReactiveNode* prev = rt.observer;
    rt.observer = n;
    ++rt.cycle;
    bool changed;
    try {
      T next = compute(n->value);
      changed = !n->value.has_value() || !n->equal(*n->value, next);
      n->value = std::move(next);
      if (n->rare) n->rare->error = nullptr;
    } catch (...) {
      // Held until the read that wanted the value; the next read works it out again.
      n->rare_part().error = std::current_exception();
      computed_abort_run(n, prev);
      node_release(n);
      return true;
    }
    rt.observer = prev;
    int32_t f = n->flags & ~Running;
    n->flags = f;
    if ((n->deps_tail != nullptr ? n->deps_tail->next_dep : n->deps) != nullptr) node_link_sources_end(n);
    if (f & (DisposeWhenDone | DisposeRequested)) computed_end_of_run_disposal(n);
    node_release(n);
    return changed;
  }

  bool recompute_self() { return update(this); }

  [[gnu::noinline]] void first_evaluation() {
    flags = Mutable | Running;
    ReactiveNode* prev = swap_observer(this);
    try {
      value = call(this, std::nullopt);
    } catch (...) {
      reactive_runtime.observer = prev;
      flags = 0;
      node_unlink_sources(this);
      throw;
    }
    reactive_runtime.observer = prev;
    flags &= ~Running;
    computed_end_of_run_disposal(this);
  }

  [[gnu::noinline]] void refresh(int32_t f) {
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
    if (rare) [[unlikely]] return read_rare();
    int32_t f = flags;
    if (f & (Dirty | Pending)) [[unlikely]] {
      refresh(f);
    } else if (f == 0) [[unlikely]] {
      first_evaluation();
    }
    track_read(this);
    if (value.has_value()) [[likely]] return *value;
    computed_read_in_first_evaluation(label);
  }

  [[noreturn]] void rethrow() {
    std::exception_ptr e = std::move(rare->error);
    rare->error = nullptr;
    std::rethrow_exception(e);
  }

  [[gnu::noinline]] const T& read_rare() {
    ReactiveRuntime& rt = reactive_runtime;
    Rare& r = *rare;
    if (r.unobserved_getter && rt.observer == nullptr) {
      r.shortcut_value = r.unobserved_getter();
      if (r.shortcut_value.has_value()) return *r.shortcut_value;
    }
    bool unobserved_read = r.unobserved != 0 && rt.observer == nullptr;
    int32_t f = flags;
    if (f & (Dirty | Pending)) {
      refresh(f);
    } else if (f == 0) {
      first_evaluation();
    }
    track_read(this);
    if (rare->error) rethrow();
    if (value.has_value()) {
      if (unobserved_read && subs == nullptr) node_dispose(this);
      return *value;
    }
    computed_read_in_first_evaluation(label);
  }

  static void destroy_node(ReactiveNode* node) { delete static_cast<ComputedNode*>(node); }
};

template <class T, class F>
struct ComputedOf : ComputedNode<T> {
  F getter;
  explicit ComputedOf(F g) : getter(std::move(g)) {}
  static T call_getter(ComputedNode<T>* n, const std::optional<T>& prev) {
    auto& g = static_cast<ComputedOf*>(n)->getter;
    if constexpr (std::is_invocable_v<F&, const std::optional<T>&>) {
      return g(prev);
    } else {
      (void)prev;
      return g();
    }
  }
  static bool recompute(ReactiveNode* node) {
    auto* self = static_cast<ComputedOf*>(node);
    return ComputedNode<T>::recompute_with(node, [self](const std::optional<T>& prev) -> T {
      if constexpr (std::is_invocable_v<F&, const std::optional<T>&>) {
        return self->getter(prev);
      } else {
        (void)prev;
        return self->getter();
      }
    });
  }
  static void destroy_node(ReactiveNode* node) { delete static_cast<ComputedOf*>(node); }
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
    n->destroy = &ComputedOf<T, F>::destroy_node;
    n->call = &ComputedOf<T, F>::call_getter;
    n->eq = eq;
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

template <class T, class F>
Computed<T> computed_new(F getter, const std::source_location& label = std::source_location::current()) {
  return Computed<T>(std::move(getter), nullptr, label);
}

}  // namespace ulra
