#pragma once
// The push-pull dependency graph under signals, computed values, watches and scopes.
// Records first, then the operations in the order a write flows through them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <source_location>
#include <utility>
#include <vector>

namespace ulra {

struct ReactiveLink;
struct ReactiveNode;

enum ReactiveFlags : int32_t {
  Mutable = 0x1,
  Watching = 0x2,
  Running = 0x4,
  Recursed = 0x8,
  Dirty = 0x10,
  Pending = 0x20,
  OwnsChildren = 0x40,
  DisposeWhenDone = 0x80,
  DisposeRequested = 0x100,
};

enum NodeKind : int32_t {
  KindSignal = 0,
  KindComputed = 1,
  KindScope = 3,
  KindWatch = 5,
};

// A signal's commit or a computed's recompute; answers whether the value changed.
using NodeUpdate = bool (*)(ReactiveNode*);
// Frees the concrete object a node is part of.
using NodeDestroy = void (*)(ReactiveNode*);

// What a node's concrete type does that the graph's walks never ask for; one static
// table per type keeps the node record small.
struct NodeOps {
  NodeDestroy destroy;
  void (*first_evaluation)(ReactiveNode*);  // computeds only
};

// Nodes and links live in memory below 4 GB (their pools map it there), so the graph
// refers to them with 32 bits: a node and its links then take half the room, and large
// graphs stay in the cache. Reading one is a plain 32-bit load; the pointer is its zero
// extension.
template <class T>
class Low32 {
 public:
  Low32() = default;
  Low32(std::nullptr_t) {}
  Low32(T* p) : v_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))) {}
  operator T*() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(v_)); }
  T* operator->() const { return *this; }

 private:
  uint32_t v_{0};
};

struct ReactiveLink {
  uint32_t version{0};
  Low32<ReactiveNode> dep;
  Low32<ReactiveNode> sub;
  Low32<ReactiveLink> prev_sub;
  Low32<ReactiveLink> next_sub;
  Low32<ReactiveLink> prev_dep;
  Low32<ReactiveLink> next_dep;  // also the free-list chain of released links
};

// One cache line: the hot fields of every kind, the node's first source link and its
// update; then the kind's own record (the signal's values, the computed's value and
// getter, the watch's state).
struct ReactiveNode {
  Low32<ReactiveLink> deps;
  Low32<ReactiveLink> deps_tail;
  Low32<ReactiveLink> subs;
  Low32<ReactiveLink> subs_tail;
  int32_t flags{0};
  // Handles, links that point here and queue entries each hold one count.
  uint32_t refs{0};
  uint8_t kind{0};
  uint8_t releasable{0};
  uint8_t value_state{0};  // computeds: see ComputedState
  uint8_t spare{0};
  // Room for one source link inside the node, used while free (sub unset). Walks step
  // from a node to its first source, and from such a link to its subscriber, by address
  // instead of through a load.
  ReactiveLink own_link;
  NodeUpdate update{nullptr};
  const NodeOps* ops{nullptr};

  // Nodes of every kind come from size-class pools: graphs built together sit together
  // in memory, and a freed node's room goes to the next node of its size.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept;
};
static_assert(sizeof(ReactiveLink) == 28);
static_assert(offsetof(ReactiveNode, update) == 56, "the walks' fields fill one cache line");

// Signals keep the closure run when they lose their last subscriber.
struct SignalBase : ReactiveNode {
  std::unique_ptr<std::function<void()>> cleanup;
};

struct ReactiveRuntime {
  uint32_t cycle{0};
  int32_t batch_depth{0};
  uint32_t queue_read{0};
  uint32_t queue_len{0};
  ReactiveNode* observer{nullptr};
  int32_t untracked_depth{0};
  ReactiveNode* owner{nullptr};
  std::vector<ReactiveNode*> queue;
  int32_t flush_depth{0};
  std::vector<std::function<void()>> after_flush;
  int32_t after_flush_running{0};
};

using ReadHook = void (*)(ReactiveNode*);

// The one graph record of the process, shared by every window.
extern ReactiveRuntime reactive_runtime;
extern std::vector<ReactiveLink*> propagation_stack;
extern std::vector<ReactiveLink*> dirty_check_stack;
// Called with a node read outside any tracked run (strict checks of the view layer).
extern ReadHook read_hook;

// Node lifetime. A node is freed when its last count goes; freeing is iterative.
inline void node_retain(ReactiveNode* node) { ++node->refs; }
void node_free(ReactiveNode* node);
inline void node_release(ReactiveNode* node) {
  if (--node->refs == 0) node_free(node);
}

void node_init(ReactiveNode* node, int32_t flags, int32_t kind, NodeUpdate update);

void link(ReactiveNode* dep, ReactiveNode* sub, uint32_t version);
// The new edge of link, once its checks found none to reuse: sits after prev_dep and
// before next_dep in sub's sources, last among dep's subscribers.
void link_insert(ReactiveNode* dep, ReactiveNode* sub, uint32_t version, ReactiveLink* prev_dep,
                 ReactiveLink* next_dep);
ReactiveLink* unlink(ReactiveLink* link, ReactiveNode* sub);

[[gnu::always_inline]] inline void track_read(ReactiveNode* node) {
  ReactiveRuntime& rt = reactive_runtime;
  ReactiveNode* sub = rt.observer;
  if (sub == nullptr) {
    if (rt.untracked_depth == 0 && read_hook != nullptr) read_hook(node);
    return;
  }
  ReactiveLink* prev = sub->deps_tail;
  if (prev != nullptr && prev->dep == node) return;
  ReactiveLink* next = prev != nullptr ? prev->next_dep : sub->deps;
  if (next != nullptr && next->dep == node) {
    next->version = rt.cycle;
    sub->deps_tail = next;
    return;
  }
  // A second read in the same run, with other reads between.
  ReactiveLink* last = node->subs_tail;
  if (last != nullptr && last->version == rt.cycle && last->sub == sub) return;
  link_insert(node, sub, rt.cycle, prev, next);
}

// The subscriber of a link, worked out from the link's address when the link is the one
// inside its subscriber: the walk then need not wait for the load. The empty asm hides
// the address from the compiler, which would otherwise use the loaded value it equals.
[[gnu::always_inline]] inline ReactiveNode* link_sub(ReactiveLink* l) {
  ReactiveNode* sub = l->sub;
  constexpr uintptr_t kOffset = offsetof(ReactiveNode, own_link);
  if (reinterpret_cast<uintptr_t>(sub) + kOffset == reinterpret_cast<uintptr_t>(l)) [[likely]] {
    uintptr_t at = reinterpret_cast<uintptr_t>(l);
    asm("" : "+r"(at));
    return reinterpret_cast<ReactiveNode*>(at - kOffset);
  }
  return sub;
}

// A node's first source link, by address when it is the one inside the node.
[[gnu::always_inline]] inline ReactiveLink* first_dep(ReactiveNode* node) {
  ReactiveLink* first = node->deps;
  if (first == &node->own_link) [[likely]] {
    uintptr_t at = reinterpret_cast<uintptr_t>(node);
    asm("" : "+r"(at));
    return &reinterpret_cast<ReactiveNode*>(at)->own_link;
  }
  return first;
}

bool is_valid_link(ReactiveLink* link, ReactiveNode* node);
void propagate(ReactiveLink* first);
// The rest of shallow_propagate from a link whose subscriber it has just marked and must
// queue.
void shallow_propagate_queue(ReactiveLink* l);

// One step of shallow_propagate: a Pending subscriber becomes Dirty; answers whether it
// is a live watch that must be queued.
[[gnu::always_inline]] inline bool mark_dirty(ReactiveNode* sub) {
  int32_t flags = sub->flags;
  if ((flags & (Pending | Dirty)) != Pending) return false;
  sub->flags = flags | Dirty;
  return (flags & (Watching | Running)) == Watching;
}

[[gnu::always_inline]] inline void shallow_propagate(ReactiveLink* l) {
  do {
    if (mark_dirty(l->sub)) return shallow_propagate_queue(l);
    l = l->next_sub;
  } while (l != nullptr);
}
bool check_dirty(ReactiveLink* first, ReactiveNode* node);
bool node_update(ReactiveNode* node);
void queue_effect(ReactiveNode* node);
void flush_effects();

void batch_begin();
void batch_end();
void batch_end_in_flush();

// Runs fn inside one batch; watches run once when the outermost batch ends.
template <class F>
decltype(auto) batch(F&& fn) {
  struct End {
    ~End() { batch_end(); }
  };
  batch_begin();
  End end;
  return std::forward<F>(fn)();
}

// Runs fn at once when no flush or batch is open, else once the outermost flush ends.
void run_after_flush(std::function<void()> fn);

inline ReactiveNode* swap_observer(ReactiveNode* node) {
  ReactiveNode* prev = reactive_runtime.observer;
  reactive_runtime.observer = node;
  return prev;
}
inline ReactiveNode* set_owner(ReactiveNode* node) {
  ReactiveNode* prev = reactive_runtime.owner;
  reactive_runtime.owner = node;
  return prev;
}
inline ReactiveNode* begin_untracked() {
  ++reactive_runtime.untracked_depth;
  return swap_observer(nullptr);
}
inline void end_untracked(ReactiveNode* observer) {
  --reactive_runtime.untracked_depth;
  reactive_runtime.observer = observer;
}

template <class F>
decltype(auto) untracked(F&& fn) {
  struct End {
    ReactiveNode* prev;
    ~End() { end_untracked(prev); }
  };
  End end{begin_untracked()};
  return std::forward<F>(fn)();
}

void node_link_sources_end(ReactiveNode* node);
void node_unlink_sources(ReactiveNode* node);
void node_dispose(ReactiveNode* node);
void node_stop(ReactiveNode* node);
void mark_releasable(ReactiveNode* node);
bool has_live_observer(ReactiveNode* node);

// Links allocated so far and links now in use; the benchmark and tests read them.
struct LinkPoolStats {
  uint64_t allocated;
  uint64_t in_use;
};
LinkPoolStats link_pool_stats();

// An owning handle to a node; copies share it.
class NodeRef {
 public:
  NodeRef() = default;
  explicit NodeRef(ReactiveNode* node) : node_(node) {
    if (node_ != nullptr) node_retain(node_);
  }
  NodeRef(const NodeRef& o) : NodeRef(o.node_) {}
  NodeRef(NodeRef&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
  NodeRef& operator=(NodeRef o) noexcept {
    std::swap(node_, o.node_);
    return *this;
  }
  ~NodeRef() {
    if (node_ != nullptr) node_release(node_);
  }
  ReactiveNode* get() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const NodeRef& o) const { return node_ == o.node_; }

 private:
  Low32<ReactiveNode> node_;
};

}  // namespace ulra
