#pragma once
// Signals: writable reactive values. A write stores a pending value and marks the node;
// the next read commits it. Every write carries a label, the source place of the writer.
#include <bit>
#include <concepts>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "signals/graph.h"

namespace ulra {

// Diagnostics of writes, shared by the whole process.
struct WriteTrace {
  int32_t depth{0};  // watch runs in progress
  int32_t count{0};  // used entries of labels
  std::source_location labels[4];
};

struct WriteGlobals {
  WriteTrace trace;
  std::source_location last_label;  // line 0 until the first write
  uint32_t write_count{0};
  std::source_location propagating_label;  // line 0 when no write propagates
};
extern WriteGlobals write_globals;

// None is the default-made label: its one pointer is null, which is quicker to test than
// its line, read through the pointer.
static_assert(sizeof(std::source_location) == sizeof(void*) &&
              std::is_trivially_copyable_v<std::source_location>);
inline bool label_is_none(std::source_location label) {
  return std::bit_cast<const void*>(label) == nullptr;
}

// Text of a write label; the empty text for none.
std::string write_label_text(const std::source_location& label);
// The label of the last write, or the empty text before any write.
std::string last_write_label();
// Signal writes since start; compare two readings to learn whether anything was written.
inline uint32_t write_count() { return write_globals.write_count; }
// The labels recorded during the current outermost watch run (at most four).
std::vector<std::string> write_trace_labels();

// Records the write and propagates it; runs the queue unless a batch is open.
// Labels go by value: a source_location is one pointer.
void notify_write_propagate(ReactiveNode* node, std::source_location label);
inline void notify_write(ReactiveNode* node, std::source_location label) {
  WriteGlobals& g = write_globals;
  if (g.trace.depth > 0 && g.trace.count < 4) g.trace.labels[g.trace.count++] = label;
  g.last_label = label;
  ++g.write_count;
  if (node->subs == nullptr) return;
  notify_write_propagate(node, label);
}

// Read of a node found Dirty: commit, and mark direct subscribers when the value changed.
void node_commit_on_read(ReactiveNode* node);

// Default equalities by value category.
template <class T>
struct is_shared_ptr : std::false_type {};
template <class U>
struct is_shared_ptr<std::shared_ptr<U>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};

template <class T>
constexpr bool has_default_equality() {
  if constexpr (is_shared_ptr<T>::value) {
    return true;  // falls back on identity when the pointee has no equality
  } else if constexpr (is_optional<T>::value) {
    return has_default_equality<typename T::value_type>();
  } else {
    return std::equality_comparable<T>;
  }
}

template <class T>
bool default_equal(const T& a, const T& b) {
  if constexpr (is_shared_ptr<T>::value) {
    if (a == b) return true;
    if (!a || !b) return false;
    if constexpr (std::equality_comparable<typename T::element_type>) {
      return *a == *b;
    } else {
      return false;
    }
  } else if constexpr (is_optional<T>::value) {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return default_equal(*a, *b);
  } else {
    return a == b;
  }
}

template <class T>
struct SignalNode : SignalBase {
  using Equality = bool (*)(const T&, const T&);
  T current;
  T pending;
  Equality eq;  // none: the value type's default equality

  SignalNode(T value, Equality e) : current(value), pending(std::move(value)), eq(e) {}

  bool equal(const T& a, const T& b) const {
    if constexpr (has_default_equality<T>()) {
      if (eq == nullptr) return default_equal(a, b);
    }
    return eq(a, b);
  }

  // The node's update: copy pending into current, answer whether it changed. The default
  // equality is worked out in place, so the usual commit calls nothing.
  static bool commit(ReactiveNode* node) {
    auto* n = static_cast<SignalNode*>(node);
    n->flags = Mutable;
    if constexpr (has_default_equality<T>()) {
      if (n->eq == nullptr) [[likely]] {
        bool same = default_equal(n->current, n->pending);
        n->current = n->pending;
        return !same;
      }
    }
    return commit_custom(n);
  }
  [[gnu::noinline]] static bool commit_custom(SignalNode* n) {
    bool same = n->eq(n->current, n->pending);
    n->current = n->pending;
    return !same;
  }
  static void destroy_node(ReactiveNode* node) { delete static_cast<SignalNode*>(node); }
  static constexpr NodeOps kOps{&destroy_node, nullptr};
};

// A handle to a signal; copies share the same signal.
template <class T>
class Signal {
 public:
  using Equality = bool (*)(const T&, const T&);

  Signal()
    requires(std::default_initializable<T> && has_default_equality<T>())
      : Signal(T{}) {}
  explicit Signal(T initial)
    requires(has_default_equality<T>())
      : Signal(std::move(initial), nullptr) {}
  Signal(T initial, Equality eq) {
    auto* n = new SignalNode<T>(std::move(initial), eq);
    node_init(n, Mutable, KindSignal, &SignalNode<T>::commit);
    n->ops = &SignalNode<T>::kOps;
    n_ = n;
    node_retain(n_);
  }
  Signal(const Signal& o) : n_(o.n_) { node_retain(n_); }
  Signal(Signal&& o) noexcept : n_(o.n_) { node_retain(n_); }
  Signal& operator=(const Signal& o) {
    node_retain(o.n_);
    node_release(n_);
    n_ = o.n_;
    return *this;
  }
  ~Signal() { node_release(n_); }

  // Tracked read: commits a pending write, links the signal to the running observer.
  [[gnu::always_inline]] const T& get() const {
    SignalNode<T>* n = n_;
    // Read already in this run and not written since: linked, and not Dirty.
    if (reactive_runtime.last_read == n) return n->current;
    if (n->flags & Dirty) [[unlikely]]
      node_commit_on_read(n);
    track_read<true>(n);
    return n->current;
  }
  const T& operator()() const { return get(); }

  // Read that commits but links nothing and never reaches the read hook.
  const T& untracked() const {
    SignalNode<T>* n = n_;
    ReactiveNode* prev = begin_untracked();
    if (n->flags & Dirty) [[unlikely]]
      node_commit_on_read(n);
    end_untracked(prev);
    return n->current;
  }
  const T& peek() const { return untracked(); }

  // A write equal to the pending value costs one equality call and changes nothing.
  void set(T value, std::source_location label = std::source_location::current()) const {
    SignalNode<T>* n = n_;
    bool same = n->equal(n->pending, value);
    n->pending = std::move(value);
    if (same) return;
    n->flags = Mutable | Dirty;
    reactive_runtime.last_read = nullptr;
    notify_write(n, label);
  }

  // Runs fn (with no observer) each time the signal loses its last subscriber.
  void set_cleanup(std::function<void()> fn) const {
    n_->cleanup = std::make_unique<std::function<void()>>(std::move(fn));
    mark_releasable(n_);
  }

  ReactiveNode* node() const { return n_; }
  bool operator==(const Signal& o) const { return n_ == o.n_; }

 private:
  Low32<SignalNode<T>> n_;  // 32 bits: handles captured by getters keep nodes small
};

template <class T>
Signal<T> signal_new(T initial) {
  return Signal<T>(std::move(initial));
}

}  // namespace ulra
