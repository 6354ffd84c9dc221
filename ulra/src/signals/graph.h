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

// One cache line: the node's first source link, the hot fields of every kind and its
// update; then the kind's own record (the signal's values, the computed's value and
// getter, the watch's state).
//
// The link comes first, at the node's own address: walks that step from a node to its
// first source, or from such a link to its subscriber, then need no arithmetic, which
// would lengthen every step of a long chain.
//
// The 28 bytes from deps_tail on double as the head of the node's source list: read as a
// link, their next_dep is deps and their dep is flags, never a node's address. A run
// starts with deps_tail at the head, so reads find the last source and the next one
// without testing for none.
struct ReactiveNode {
  ReactiveNode();
  // Room for one source link inside the node, used while free (sub unset).
  ReactiveLink own_link;
  Low32<ReactiveLink> deps_tail;
  int32_t flags{0};
  Low32<ReactiveLink> subs;
  Low32<ReactiveLink> subs_tail;
  // Handles, links that point here and queue entries each hold one count.
  uint32_t refs{0};
  uint8_t kind{0};
  uint8_t releasable{0};
  uint8_t value_state{0};  // computeds: see ComputedState
  uint8_t spare{0};
  Low32<ReactiveLink> deps;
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
static_assert(offsetof(ReactiveNode, own_link) == 0, "a node's own link sits at its address");
static_assert(offsetof(ReactiveNode, flags) - offsetof(ReactiveNode, deps_tail) ==
                      offsetof(ReactiveLink, dep) &&
                  offsetof(ReactiveNode, deps) - offsetof(ReactiveNode, deps_tail) ==
                      offsetof(ReactiveLink, next_dep),
              "a node's fields from deps_tail on read as the head link of its sources");
static_assert(offsetof(ReactiveNode, update) == 56, "the walks' fields fill one cache line");

// The head of a node's source list: deps_tail before its run has read a source.
inline ReactiveLink* deps_head(ReactiveNode* node) {
  return reinterpret_cast<ReactiveLink*>(reinterpret_cast<char*>(node) +
                                         offsetof(ReactiveNode, deps_tail));
}
inline ReactiveNode::ReactiveNode() : deps_tail(deps_head(this)) {}

// Fields of a link that may be a head. Read as bytes: a head's fields are the node's own,
// and the compiler must not assume a link's and a node's fields are apart.
[[gnu::always_inline]] inline ReactiveNode* tail_dep(const ReactiveLink* l) {
  uint32_t v;
  __builtin_memcpy(&v, reinterpret_cast<const char*>(l) + offsetof(ReactiveLink, dep), sizeof v);
  return reinterpret_cast<ReactiveNode*>(static_cast<uintptr_t>(v));
}
[[gnu::always_inline]] inline ReactiveLink* tail_next(const ReactiveLink* l) {
  uint32_t v;
  __builtin_memcpy(&v, reinterpret_cast<const char*>(l) + offsetof(ReactiveLink, next_dep),
                   sizeof v);
  return reinterpret_cast<ReactiveLink*>(static_cast<uintptr_t>(v));
}

// Signals keep the closure run when they lose their last subscriber.
struct SignalBase : ReactiveNode {
  std::unique_ptr<std::function<void()>> cleanup;
};

struct ReactiveRuntime {
  ReactiveRuntime();
  uint32_t cycle{0};
  int32_t batch_depth{0};
  uint32_t queue_read{0};
  uint32_t queue_len{0};
  // Both set by the constructor. observer is never null from then on: with no tracked
  // run it is no_observer, a node that reads link to nothing.
  ReactiveNode* observer;
  ReactiveNode* no_observer;
  int32_t untracked_depth{0};
  // A signal the running observer has read in this run and not seen written since: reading
  // it again needs no tracking. Cleared by every change of observer, by every write and by
  // every unlink; none outside tracked runs.
  Low32<ReactiveNode> last_read;
  ReactiveNode* owner{nullptr};
  std::vector<ReactiveNode*> queue;
  uint32_t queue_room{0};  // queue.size(), kept where the walk reads it
  int32_t flush_depth{0};
  std::vector<std::function<void()>> after_flush;
  int32_t after_flush_running{0};
};

using ReadHook = void (*)(ReactiveNode*);

// The one graph record of the process, shared by every window.
extern ReactiveRuntime reactive_runtime;

// Every change of observer goes through here: the new one has read nothing yet.
inline void set_observer(ReactiveNode* node) {
  reactive_runtime.observer = node;
  reactive_runtime.last_read = nullptr;
}
extern std::vector<ReactiveLink*> propagation_stack;
extern std::vector<ReactiveLink*> dirty_check_stack;
// Called with a node read outside any tracked run (strict checks of the view layer).
extern ReadHook read_hook;
// Called with the place a watch is made at (the view layer's check on builders).
using EffectHook = void (*)(const std::source_location&);
extern EffectHook effect_hook;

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

// A read that found no link to node in this run: links it, unless no run is tracked.
void track_read_new(ReactiveNode* node, ReactiveNode* sub, ReactiveLink* prev, ReactiveLink* next);

// A signal read again while it is the run's last source becomes the last read; a first
// read does not pay the store, as most signals are read once a run. Other reads leave the
// last read alone: its link stays at or before the run's last source, and reading it again
// would only find it already linked in this run.
template <bool IsSignal = false>
[[gnu::always_inline]] inline void track_read(ReactiveNode* node) {
  ReactiveRuntime& rt = reactive_runtime;
  ReactiveNode* sub = rt.observer;
  ReactiveLink* prev = sub->deps_tail;
  if (tail_dep(prev) == node) {
    if constexpr (IsSignal) rt.last_read = node;
    return;
  }
  ReactiveLink* next = tail_next(prev);
  if (next != nullptr && next->dep == node) {
    next->version = rt.cycle;
    sub->deps_tail = next;
    return;
  }
  // A second read in the same run, with other reads between. (Nothing links to
  // no_observer, so this never holds for it.)
  ReactiveLink* last = node->subs_tail;
  if (last != nullptr && last->version == rt.cycle && last->sub == sub) return;
  track_read_new(node, sub, prev, next);
}

// The subscriber of a link: the link's own address when it is the one inside its
// subscriber, so that the walk need not wait for the load. The compare is against a copy
// the compiler cannot see through (the empty asm), so it cannot hand back the loaded
// value it equals; the volatile asm keeps the branch, which a conditional move would
// make wait for the load again.
[[gnu::always_inline]] inline ReactiveNode* link_sub(ReactiveLink* l) {
  uintptr_t seen = reinterpret_cast<uintptr_t>(l);
  asm("" : "+r"(seen));
  ReactiveNode* sub = l->sub;
  if (reinterpret_cast<uintptr_t>(sub) == seen) [[likely]] {
    asm volatile("");
    return reinterpret_cast<ReactiveNode*>(l);
  }
  return sub;
}

// A node's first source link: the node's own address when it is the one inside the node.
[[gnu::always_inline]] inline ReactiveLink* first_dep(ReactiveNode* node) {
  uintptr_t seen = reinterpret_cast<uintptr_t>(node);
  asm("" : "+r"(seen));
  ReactiveLink* first = node->deps;
  if (reinterpret_cast<uintptr_t>(first) == seen) [[likely]] {
    asm volatile("");
    return &node->own_link;
  }
  return first;
}

bool is_valid_link(ReactiveLink* link, ReactiveNode* node);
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

// loaded, or guess when the two are the same, by the steps of link_sub: what follows
// then need not wait for the load. on_miss runs when they differ.
template <class T, class Miss>
[[gnu::always_inline]] inline T* same_as_guess(T* loaded, T* guess, Miss on_miss) {
  uintptr_t seen = reinterpret_cast<uintptr_t>(guess);
  asm("" : "+r"(seen));
  if (reinterpret_cast<uintptr_t>(loaded) == seen) [[likely]] {
    asm volatile("");
    return guess;
  }
  on_miss();
  return loaded;
}
template <class T>
[[gnu::always_inline]] inline T* same_as_guess(T* loaded, T* guess) {
  return same_as_guess(loaded, guess, [] {});
}

// Links made one after another often lie at one distance from each other: each step
// takes the next link as the one at the last step's distance, which the load confirms,
// so a long list of subscribers is not walked at the pace of its loads.
[[gnu::always_inline]] inline void shallow_propagate(ReactiveLink* l) {
  if (mark_dirty(l->sub)) return shallow_propagate_queue(l);
  ReactiveLink* next = l->next_sub;
  while (next != nullptr) {
    intptr_t step = reinterpret_cast<char*>(next) - reinterpret_cast<char*>(l);
    l = next;
    if (mark_dirty(l->sub)) return shallow_propagate_queue(l);
    auto* guess = reinterpret_cast<ReactiveLink*>(reinterpret_cast<char*>(l) + step);
    next = same_as_guess<ReactiveLink>(l->next_sub, guess);
  }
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
  set_observer(node);
  return prev;
}
inline ReactiveNode* set_owner(ReactiveNode* node) {
  ReactiveNode* prev = reactive_runtime.owner;
  reactive_runtime.owner = node;
  return prev;
}
// Ends tracking until the answered observer is put back.
inline ReactiveNode* detach_observer() { return swap_observer(reactive_runtime.no_observer); }
inline bool has_observer() { return reactive_runtime.observer != reactive_runtime.no_observer; }
// The running observer, or none.
inline ReactiveNode* current_observer() {
  return has_observer() ? reactive_runtime.observer : nullptr;
}
inline ReactiveNode* begin_untracked() {
  ++reactive_runtime.untracked_depth;
  return detach_observer();
}
inline void end_untracked(ReactiveNode* observer) {
  --reactive_runtime.untracked_depth;
  set_observer(observer);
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
