#include "signals/graph.h"
#include "signals/walks.h"

#include "signals/fatal.h"
#include "signals/watch.h"

#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULRA_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ULRA_LEAK_CHECKED)
#define ULRA_LEAK_CHECKED 1
#endif
#ifdef ULRA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace ulra {

// Made before other files' objects: reads in their constructors need the runtime's
// no_observer.
[[gnu::init_priority(101)]] ReactiveRuntime reactive_runtime;
std::vector<ReactiveLink*> propagation_stack;
std::vector<ReactiveLink*> dirty_check_stack;
ReadHook read_hook = nullptr;
EffectHook effect_hook = nullptr;

namespace {

// Maps a region the kernel places below 4 GB: first where it likes (MAP_32BIT), else at
// addresses tried from 2 GB up. Huge pages are asked for: a large graph walked on every
// write then costs few page-table misses.
char* map_low_region(std::size_t size) {
  constexpr int kProt = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  constexpr uintptr_t kLimit = uintptr_t{1} << 32;
  void* p = MAP_FAILED;
#ifdef MAP_32BIT
  p = mmap(nullptr, size, kProt, kFlags | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) + size > kLimit) {
    munmap(p, size);
    p = MAP_FAILED;
  }
#endif
  for (uintptr_t at = uintptr_t{2} << 30; p == MAP_FAILED && at + size <= kLimit; at += size) {
    p = mmap(reinterpret_cast<void*>(at), size, kProt, kFlags | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != MAP_FAILED && p != reinterpret_cast<void*>(at)) {
      munmap(p, size);  // an old kernel took the address as a hint only
      p = MAP_FAILED;
    }
  }
  if (p == MAP_FAILED) fatal_error("signals: no room left below 4 GB for the reactive graph");
  madvise(p, size, MADV_HUGEPAGE);
#ifdef ULRA_LEAK_CHECKED
  // Nodes live here, not on the heap: the leak check must read them for what they point to
  // (a signal's string, a computed's vector), or all of that looks leaked.
  __lsan_register_root_region(p, size);
#endif
  return static_cast<char*>(p);
}

// Memory for nodes and links, below 4 GB, never given back to the system.
void* low_alloc(std::size_t bytes, std::size_t align) {
  constexpr std::size_t kRegion = std::size_t{64} << 20;
  static char* next = nullptr;
  static char* end = nullptr;
  uintptr_t at = (reinterpret_cast<uintptr_t>(next) + align - 1) & ~(uintptr_t{align} - 1);
  if (next == nullptr || at + bytes > reinterpret_cast<uintptr_t>(end)) {
    std::size_t size =
        bytes + align > kRegion ? (bytes + align + kRegion - 1) & ~(kRegion - 1) : kRegion;
    next = map_low_region(size);
    end = next + size;
    at = (reinterpret_cast<uintptr_t>(next) + align - 1) & ~(uintptr_t{align} - 1);
  }
  next = reinterpret_cast<char*>(at + bytes);
  return reinterpret_cast<void*>(at);
}

// Storage whose object is never destroyed: handles held by other static objects may be
// released during exit, after this file's objects would have gone.
template <class T>
union Undestroyed {
  T value;
  constexpr Undestroyed() : value() {}
  ~Undestroyed() {}
};

// Released links are kept for reuse; blocks are never given back.
struct LinkPool {
  ReactiveLink* free{nullptr};
  uint64_t allocated{0};
  uint64_t in_use{0};
  bool grown{false};

  ReactiveLink* take(ReactiveNode* sub) {
    if (sub->own_link.sub == nullptr) return &sub->own_link;
    if (free == nullptr) grow();
    ReactiveLink* l = free;
    free = l->next_dep;
    ++in_use;
    return l;
  }
  void give(ReactiveLink* l) {
    ReactiveNode* sub = l->sub;
    l->dep = nullptr;
    l->sub = nullptr;
    if (l == &sub->own_link) return;
    l->next_dep = free;
    free = l;
    --in_use;
  }
  void grow() {
    size_t n = grown ? 1024 : 256;
    grown = true;
    auto* b = new (low_alloc(n * sizeof(ReactiveLink), 64)) ReactiveLink[n];
    // Threaded from the end, so that links are handed out in address order.
    for (size_t i = n; i-- > 0;) {
      b[i].next_dep = free;
      free = &b[i];
    }
    allocated += n;
  }
};

constinit Undestroyed<LinkPool> link_pool_store;
constexpr LinkPool& link_pool = link_pool_store.value;

// Node pools by size class: 16-byte steps up to 512 bytes, then powers of two. Rooms are
// packed (large graphs must stay in the cache) and start on 16-byte boundaries, which the
// plain operator new promises.
constexpr std::size_t kNodeStep = 16;
constexpr std::size_t kSmallClasses = 32;
constexpr std::size_t kNodeClasses = kSmallClasses + 24;
constexpr std::size_t kNodeBlock = 64 * 1024;

std::size_t node_class(std::size_t size) {
  if (size <= kSmallClasses * kNodeStep) return size == 0 ? 0 : (size - 1) / kNodeStep;
  std::size_t cls = kSmallClasses;
  for (std::size_t room = 1024; room < size; room *= 2) ++cls;
  return cls;
}

std::size_t class_size(std::size_t cls) {
  if (cls < kSmallClasses) return (cls + 1) * kNodeStep;
  return std::size_t{1024} << (cls - kSmallClasses);
}

// Blocks are carved in creation order, so graphs built together sit together.
struct NodePool {
  struct Free {
    Free* next;
  };
  Free* free[kNodeClasses]{};
  char* bump{nullptr};
  char* bump_end{nullptr};

  void* take(std::size_t cls) {
    if (Free* f = free[cls]) {
      free[cls] = f->next;
      return f;
    }
    const std::size_t size = class_size(cls);
    if (cls >= kSmallClasses) return low_alloc(size, 64);
    if (static_cast<std::size_t>(bump_end - bump) < size) {
      // The rest of the old block is given to the smaller classes' free lists.
      while (static_cast<std::size_t>(bump_end - bump) >= kNodeStep) {
        std::size_t c = static_cast<std::size_t>(bump_end - bump) / kNodeStep - 1;
        if (c >= kSmallClasses) c = kSmallClasses - 1;
        give(bump, c);
        bump += class_size(c);
      }
      bump = static_cast<char*>(low_alloc(kNodeBlock, 64));
      bump_end = bump + kNodeBlock;
    }
    void* p = bump;
    bump += size;
    return p;
  }
  void give(void* p, std::size_t cls) {
    auto* f = static_cast<Free*>(p);
    f->next = free[cls];
    free[cls] = f;
  }
};

NodePool& node_pool() {
  // Never destroyed: handles held by other globals may be released after main returns.
  static NodePool* pool = new NodePool();
  return *pool;
}

// Nodes whose last count went, freed one at a time so that long chains do not recurse.
constinit Undestroyed<std::vector<ReactiveNode*>> free_list_store;
constexpr std::vector<ReactiveNode*>& free_list = free_list_store.value;
bool freeing = false;

// While propagate or check_dirty walk, a hook or getter they call may unlink edges on
// the walked path. Such links keep their fields and their count on the source until the
// outermost walk ends, so the walk never steps on freed memory.
int walk_depth = 0;
// The links a walk comes back to: the newest in the walking function's own frame, older
// ones moved to a shared vector a whole frame at a time, whose room stays for the next
// walk. Pushing and popping then test one bound each. Walks nest (a getter that check_dirty
// runs may run check_dirty), each keeping to its own end of the vector.
constexpr uint32_t kNearStack = 64;

[[gnu::noinline]] void spill_frame(std::vector<ReactiveLink*>& far, ReactiveLink* const* near) {
  far.insert(far.end(), near, near + kNearStack);
}
[[gnu::noinline]] void refill_frame(std::vector<ReactiveLink*>& far, ReactiveLink** near) {
  std::copy(far.end() - kNearStack, far.end(), near);
  far.resize(far.size() - kNearStack);
}

// The array is the walking function's own (kNearStack entries); the counts stay in
// registers.
template <std::vector<ReactiveLink*>* Far>
struct WalkStack {
  ReactiveLink** near;
  std::size_t top = 0;   // the width of an address: indexing needs no widening
  uint32_t spilled = 0;  // frames moved to the far vector

  [[gnu::always_inline]] void push(ReactiveLink* l) {
    if (top == kNearStack) [[unlikely]] {
      spill_frame(*Far, near);
      top = 0;
      ++spilled;
    }
    near[top++] = l;
  }
  // Answers false when no link is left.
  [[gnu::always_inline]] bool pop(ReactiveLink*& l) {
    if (top == 0) [[unlikely]] {
      if (spilled == 0) return false;
      refill_frame(*Far, near);
      top = kNearStack;
      --spilled;
    }
    l = near[--top];
    return true;
  }
  // Drops what is left, as a walk ended early.
  void clear() {
    Far->resize(Far->size() - spilled * kNearStack);
    spilled = 0;
    top = 0;
  }
};
constinit Undestroyed<std::vector<ReactiveLink*>> held_links_store;
constexpr std::vector<ReactiveLink*>& held_links = held_links_store.value;

void drain_free_list();

[[gnu::noinline]] void release_held_links() {
  ++walk_depth;  // releases below may unlink more; hold those too and go on
  for (size_t i = 0; i < held_links.size(); ++i) {
    ReactiveLink* l = held_links[i];
    ReactiveNode* dep = l->dep;
    link_pool.give(l);
    node_release(dep);
  }
  held_links.clear();
  --walk_depth;
  if (!freeing && !free_list.empty()) drain_free_list();
}

struct WalkGuard {
  WalkGuard() { ++walk_depth; }
  ~WalkGuard() {
    if (--walk_depth == 0 && !held_links.empty()) [[unlikely]]
      release_held_links();
  }
};

// The sources the last check of a flush's first watch met on its way down, by depth
// (kNearStack is met before a push moves a frame out). A signal written again and again
// reaches the same watch first, whose check goes down the same chain each time: the
// source met last time at a depth, taken as a guess that a compare confirms, lets the
// walk go down without waiting for each load. The write's other checks go without: their
// chains differ from one watch to the next, and a wrong guess costs its compare.
ReactiveNode* descent_guess[kNearStack + 1];
// After a batch, each check guesses each source going down at the distance from its
// reader that the last level of the same depth parity had: a layered graph's levels
// alternate two distances, a chain keeps one. Confirmed by the load, the guess lets the
// next level's loads start before this one's arrive, at any depth. Written only when
// wrong. The write's own checks keep the plain walk: theirs are short, and the guess's
// registers cost them more than it saves.
intptr_t descent_step[2];

// How a dirty check guesses the sources it goes down to.
enum class Descent { Plain, ByDepth, ByStep };

}  // namespace

void* ReactiveNode::operator new(std::size_t size) { return node_pool().take(node_class(size)); }

void ReactiveNode::operator delete(void* p, std::size_t size) noexcept {
  if (p != nullptr) node_pool().give(p, node_class(size));
}

// Over-aligned nodes take a class whose rooms are aligned enough: the powers of two
// above 512 bytes start on 64-byte boundaries.
void* ReactiveNode::operator new(std::size_t size, std::align_val_t align) {
  if (static_cast<std::size_t>(align) > 64) {
    fatal_error("signals: a reactive value may not ask for more than 64-byte alignment");
  }
  return node_pool().take(node_class(size < 513 ? 513 : size));
}

void ReactiveNode::operator delete(void* p, std::size_t size, std::align_val_t) noexcept {
  if (p != nullptr) node_pool().give(p, node_class(size < 513 ? 513 : size));
}

LinkPoolStats link_pool_stats() { return {link_pool.allocated, link_pool.in_use}; }

void node_init(ReactiveNode* node, int32_t flags, int32_t kind, NodeUpdate update) {
  node->flags = flags;
  node->kind = static_cast<uint8_t>(kind);
  node->update = update;
}

namespace {

// Marks a node whose last count went. Counts taken meanwhile (a queue entry) add to it,
// and such a node is kept.
constexpr uint32_t kDying = 1u << 31;

void drain_free_list() {
  freeing = true;
  while (!free_list.empty()) {
    ReactiveNode* n = free_list.back();
    free_list.pop_back();
    if (n->refs != kDying) {
      n->refs -= kDying;
      continue;
    }
    // A rootless watch or scope whose last handle went is stopped, then freed.
    if (n->kind == KindWatch || n->kind == KindScope) {
      if (n->flags != 0 || n->deps != nullptr) node_stop(n);
    } else {
      node_unlink_sources(n);
    }
    n->ops->destroy(n);
  }
  freeing = false;
}

}  // namespace

void node_free(ReactiveNode* node) {
  node->refs = kDying;
  free_list.push_back(node);
  if (freeing || walk_depth > 0) return;
  drain_free_list();
}

ReactiveRuntime::ReactiveRuntime() {
  // Never linked to anything: its flags are 0 and it has no sources.
  auto* none = new ReactiveNode();
  node_init(none, 0, KindScope, nullptr);
  none->refs = 1;
  observer = none;
  no_observer = none;
}

void track_read_new(ReactiveNode* node, ReactiveNode* sub, ReactiveLink* prev, ReactiveLink* next) {
  ReactiveRuntime& rt = reactive_runtime;
  if (sub == rt.no_observer) {
    if (rt.untracked_depth == 0 && read_hook != nullptr) read_hook(node);
    return;
  }
  link_insert(node, sub, rt.cycle, prev, next);
}

void link(ReactiveNode* dep, ReactiveNode* sub, uint32_t version) {
  if (dep->releasable && !sub->releasable) mark_releasable(sub);
  ReactiveLink* prev_dep = sub->deps_tail;
  if (tail_dep(prev_dep) == dep) return;
  ReactiveLink* next_dep = tail_next(prev_dep);
  if (next_dep != nullptr && next_dep->dep == dep) {
    next_dep->version = version;
    sub->deps_tail = next_dep;
    return;
  }
  ReactiveLink* prev_sub = dep->subs_tail;
  if (prev_sub != nullptr && prev_sub->version == version && prev_sub->sub == sub) return;
  link_insert(dep, sub, version, prev_dep, next_dep);
}

void link_insert(ReactiveNode* dep, ReactiveNode* sub, uint32_t version, ReactiveLink* prev_dep,
                 ReactiveLink* next_dep) {
  if (dep->releasable && !sub->releasable) mark_releasable(sub);
  ReactiveLink* prev_sub = dep->subs_tail;
  ReactiveLink* l = link_pool.take(sub);
  l->version = version;
  l->dep = dep;
  l->sub = sub;
  const bool first = prev_dep == deps_head(sub);
  l->prev_dep = first ? nullptr : prev_dep;
  l->next_dep = next_dep;
  l->prev_sub = prev_sub;
  l->next_sub = nullptr;
  node_retain(dep);
  sub->deps_tail = l;
  dep->subs_tail = l;
  if (next_dep != nullptr) next_dep->prev_dep = l;
  if (first) {
    sub->deps = l;
  } else {
    prev_dep->next_dep = l;
  }
  if (prev_sub != nullptr) {
    prev_sub->next_sub = l;
  } else {
    dep->subs = l;
  }
}

ReactiveLink* unlink(ReactiveLink* l, ReactiveNode* sub) {
  reactive_runtime.last_read = nullptr;
  ReactiveNode* dep = l->dep;
  ReactiveLink* prev_dep = l->prev_dep;
  ReactiveLink* next_dep = l->next_dep;
  ReactiveLink* next_sub = l->next_sub;
  ReactiveLink* prev_sub = l->prev_sub;
  if (next_dep != nullptr) {
    next_dep->prev_dep = prev_dep;
  } else {
    sub->deps_tail = prev_dep != nullptr ? prev_dep : deps_head(sub);
  }
  if (prev_dep != nullptr) {
    prev_dep->next_dep = next_dep;
  } else {
    sub->deps = next_dep;
  }
  if (next_sub != nullptr) {
    next_sub->prev_sub = prev_sub;
  } else {
    dep->subs_tail = prev_sub;
  }
  if (prev_sub != nullptr) {
    prev_sub->next_sub = next_sub;
  } else {
    dep->subs = next_sub;
  }
  if (walk_depth > 0) {
    held_links.push_back(l);
    if (dep->subs == nullptr) node_dispose(dep);
    return next_dep;
  }
  link_pool.give(l);
  if (dep->subs == nullptr) node_dispose(dep);
  node_release(dep);
  return next_dep;
}

bool is_valid_link(ReactiveLink* l, ReactiveNode* node) {
  if (node->deps_tail == deps_head(node)) return false;
  for (ReactiveLink* d = node->deps_tail; d != nullptr; d = d->prev_dep) {
    if (d == l) return true;
  }
  return false;
}

namespace {

void run_change_hook(ReactiveNode* node);

enum Queued { QueuedPlain, QueuedHooked, NeedsFullPath };

// queue_effect for the usual node: no live owner to queue with it, room in the queue.
// Answers NeedsFullPath, having done nothing, for a node that needs the full path;
// QueuedHooked when the caller must run the node's change hook (see run_change_hook).
[[gnu::always_inline]] inline Queued queue_one(ReactiveNode* node) {
  ReactiveRuntime& rt = reactive_runtime;
  ReactiveLink* up = node->subs;
  if (up != nullptr && (up->sub->flags & Watching)) [[unlikely]]
    return NeedsFullPath;
  if (rt.queue_len >= rt.queue_room) [[unlikely]]
    return NeedsFullPath;
  // Only watches carry Watching, so only watches are queued.
  WatchState& st = watch_state(node);
  st.trigger_label = write_globals.propagating_label;
  ++node->refs;
  rt.queue[rt.queue_len++] = node;
  node->flags &= ~Watching;
  return st.on_change ? QueuedHooked : QueuedPlain;
}

// A walk that calls out only now and then holds unlinked links from its first call out.
struct LazyWalkGuard {
  bool on = false;
  void enter() {
    if (!on) {
      ++walk_depth;
      on = true;
    }
  }
  ~LazyWalkGuard() {
    if (on && --walk_depth == 0 && !held_links.empty()) [[unlikely]]
      release_held_links();
  }
};

// Answers the watch it queued first into an empty queue, unless something was called
// out to (which may have run the queue): the flush then starts from it without reading it
// back from memory, where it was stored a moment ago.
[[gnu::always_inline]] inline ReactiveNode* propagate(ReactiveLink* l) {
  // Only the full queue_effect calls out (change hooks), so only it needs the guard.
  LazyWalkGuard guard;
  ReactiveNode* front = nullptr;
  ReactiveLink* near[kNearStack];
  WalkStack<&propagation_stack> branches{near};  // branches still to visit
  ReactiveLink* next = l->next_sub;
  for (;;) {
    ReactiveNode* sub = link_sub(l);
    int32_t flags = sub->flags;
    if (!(flags & (Running | Recursed | Dirty | Pending))) {
      sub->flags = flags | Pending;
      if (flags == Mutable) [[likely]]
        goto deeper;  // a computed at rest: no watch, straight down
    } else if (!(flags & (Running | Recursed))) {
      flags = 0;
    } else if (!(flags & Running)) {
      sub->flags = (flags & ~Recursed) | Pending;
    } else if (!(flags & (Dirty | Pending)) && is_valid_link(l, sub)) {
      sub->flags = flags | Recursed | Pending;
      flags &= Mutable;
    } else {
      flags = 0;
    }
    if (flags & Watching) [[unlikely]] {  // once a walk, against once a node for the test
      const bool empty = reactive_runtime.queue_len == 0;
      const Queued queued = queue_one(sub);
      if (queued == QueuedPlain) [[likely]] {
        if (empty) front = sub;
      } else {
        guard.enter();
        if (queued == QueuedHooked) {
          run_change_hook(sub);
        } else {
          queue_effect(sub);
        }
      }
    }
    if (flags & Mutable) {
    deeper:
      if (sub->subs == nullptr) goto across;
      l = sub->subs;
      if (l->next_sub != nullptr) {
        if (next != nullptr) branches.push(next);
        next = l->next_sub;
      }
      continue;
    }
  across:
    if (next != nullptr) {
      l = next;
      next = l->next_sub;
      continue;
    }
    if (!branches.pop(l)) return guard.on ? nullptr : front;
    next = l->next_sub;
  }
}

}  // namespace

void shallow_propagate_queue(ReactiveLink* l) {
  LazyWalkGuard guard;  // a change hook may unlink the links still to walk
  auto queue = [&guard](ReactiveNode* sub) {
    const Queued queued = queue_one(sub);
    if (queued == QueuedPlain) [[likely]]
      return;
    guard.enter();
    if (queued == QueuedHooked) {
      run_change_hook(sub);
    } else {
      queue_effect(sub);
    }
  };
  queue(l->sub);
  for (l = l->next_sub; l != nullptr; l = l->next_sub) {
    ReactiveNode* sub = l->sub;
    if (mark_dirty(sub)) queue(sub);
  }
}

// Only nodes that carry Mutable reach here, and each of them has an update (a scope's
// sets Mutable and answers changed); watches never carry Mutable.
bool node_update(ReactiveNode* node) { return node->update(node); }

namespace {

template <Descent Guess>
[[gnu::always_inline]] inline bool check_dirty_walk(ReactiveLink* l, ReactiveNode* node) {
  WalkGuard guard;
  ReactiveLink* near[kNearStack];
  WalkStack<&dirty_check_stack> down{near};  // the links walked down through
  ReactiveNode* sub = node;
  bool dirty = false;
  ReactiveNode* dep;
  int32_t dflags;
  goto first_source;
  for (;;) {
    // Look at one source of sub; a source brought up to date may have marked sub Dirty.
    if (sub->flags & Dirty) {
      dirty = true;
      goto unwind;
    }
  first_source:
    dep = l->dep;
    if constexpr (Guess == Descent::ByDepth) {
      // The table is written only when it was wrong: a store less on each level.
      ReactiveNode*& guess = descent_guess[down.top];
      dep = same_as_guess(dep, guess, [&] { guess = dep; });
    }
    // Checks that guess by distance come here with the source at hand; others never do.
  source_known:
    __attribute__((unused));
    dflags = dep->flags;
    // A watch or stopped node among the sources (no Mutable) has nothing to bring up to
    // date. One test for the usual case: one branch less on each level of a long chain.
    if ((dflags & (Mutable | Dirty | Pending)) == (Mutable | Pending)) {
      if (ReactiveLink* first = first_dep(dep)) {
        down.push(l);
        l = first;
        sub = dep;
        if constexpr (Guess == Descent::ByStep) {
          intptr_t& step = descent_step[down.top & 1];
          auto* guess = reinterpret_cast<ReactiveNode*>(reinterpret_cast<char*>(sub) + step);
          dep = same_as_guess<ReactiveNode>(l->dep, guess, [&] {
            step = reinterpret_cast<char*>(static_cast<ReactiveNode*>(l->dep)) -
                   reinterpret_cast<char*>(sub);
          });
          goto source_known;  // sub was Pending, not Dirty
        }
        goto first_source;  // sub was Pending, not Dirty
      }
    } else if ((dflags & (Mutable | Dirty)) == (Mutable | Dirty)) {
      if (node_update(dep)) {
        ReactiveLink* subs = dep->subs;
        if (subs != nullptr && subs->next_sub != nullptr) shallow_propagate(subs);
        dirty = true;
      }
      if (node->flags == 0) [[unlikely]]
        break;
    }
    if (!dirty) {
      if (ReactiveLink* next = l->next_dep) {
        l = next;
        continue;
      }
    }
  unwind:
    // No source left to look at, or one changed: go back up.
    // Going up, the subscriber is loaded: nothing further waits for it.
    for (;;) {
      if (!down.pop(l)) return dirty;
      if (dirty) {
        bool changed = node_update(sub);
        if (node->flags == 0) [[unlikely]]
          goto disposed;
        if (changed) {
          ReactiveLink* subs = sub->subs;
          if (subs != nullptr && subs->next_sub != nullptr) shallow_propagate(subs);
          sub = l->sub;
          continue;
        }
        dirty = false;
      } else {
        sub->flags &= ~Pending;
      }
      sub = l->sub;
      if (ReactiveLink* next = l->next_dep) {
        l = next;
        break;
      }
    }
  }
disposed:
  // The node was disposed while its sources were brought up to date.
  down.clear();
  return false;
}

}  // namespace

[[gnu::noinline]] bool check_dirty(ReactiveLink* l, ReactiveNode* node) {
  return check_dirty_walk<Descent::Plain>(l, node);
}

namespace {

[[gnu::noinline]] bool check_dirty_by_step(ReactiveLink* l, ReactiveNode* node) {
  return check_dirty_walk<Descent::ByStep>(l, node);
}

// Change hooks of the watches queue_effect just queued, node first, owners after. A hook
// may write, which propagates and may flush at once: the nodes are held here, not read
// back from the queue.
[[gnu::noinline]] void run_change_hooks(ReactiveNode* node, uint32_t count) {
  constexpr uint32_t kNear = 8;
  NodeRef near[kNear];
  std::vector<NodeRef> far;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) node = node->subs->sub;
    if (i < kNear) {
      near[i] = NodeRef(node);
    } else {
      far.emplace_back(node);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    ReactiveNode* n = (i < kNear ? near[i] : far[i - kNear]).get();
    WatchState& st = watch_state(n);
    if (st.on_change && !st.paused) st.on_change();
  }
}

// The hook of one watch just queued; the watch is held while it runs, as the hook may
// write, flush the queue and so let go of the queue's count.
[[gnu::noinline]] void run_change_hook(ReactiveNode* node) {
  NodeRef hold(node);
  WatchState& st = watch_state(node);
  if (st.on_change && !st.paused) st.on_change();
}

}  // namespace

void queue_effect(ReactiveNode* node) {
  ReactiveRuntime& rt = reactive_runtime;
  std::vector<ReactiveNode*>& q = rt.queue;
  const uint32_t start = rt.queue_len;
  ReactiveLink* owner = node->subs;
  if (owner == nullptr || !(owner->sub->flags & Watching)) [[likely]] {
    // The usual watch: no live owner queued with it.
    node_retain(node);
    if (start == q.size()) [[unlikely]] {
      q.resize(q.empty() ? 64 : 2 * q.size());
      rt.queue_room = static_cast<uint32_t>(q.size());
    }
    q[start] = node;
    rt.queue_len = start + 1;
    node->flags &= ~Watching;
    WatchState& st = watch_state(node);
    st.trigger_label = write_globals.propagating_label;
    if (st.on_change) run_change_hook(node);
    return;
  }
  uint32_t end = start;
  bool hooks = false;
  for (ReactiveNode* n = node;;) {
    node_retain(n);
    if (end == q.size()) [[unlikely]] {
      q.resize(q.empty() ? 64 : 2 * q.size());
      rt.queue_room = static_cast<uint32_t>(q.size());
    }
    q[end] = n;
    ++end;
    n->flags &= ~Watching;
    WatchState& st = watch_state(n);
    st.trigger_label = write_globals.propagating_label;
    hooks |= static_cast<bool>(st.on_change);
    ReactiveLink* up = n->subs;
    if (up == nullptr) break;
    n = up->sub;
    if (!(n->flags & Watching)) break;
  }
  // The queue holds the entries before any hook runs: a write in a hook queues after them.
  rt.queue_len = end;
  for (uint32_t a = start, b = end - 1; a < b; ++a, --b) std::swap(q[a], q[b]);
  if (hooks) [[unlikely]]
    run_change_hooks(node, end - start);
}

namespace {

// Runs the entry at queue_read, checked with check.
template <class Check>
[[gnu::always_inline]] inline void run_taken(ReactiveNode* n, Check check) {
  ReactiveRuntime& rt = reactive_runtime;
  ++rt.queue_read;
  try {
    run_queued_node(n, check);
  } catch (...) {
    // The entries left run at the next flush.
    node_release(n);
    --rt.flush_depth;
    throw;
  }
  node_release(n);
}

// Above zero while a write walks its readers: a change hook that writes or ends a batch
// then leaves the queue to the walking write's flush. Run now, the flush would commit
// the walked signal before the walk reaches its later readers, and their checks would
// find nothing changed.
int32_t writes_walking = 0;
uint64_t walk_number = 0;

// front: the queue's first entry, when the caller has it at hand. Its check alone takes
// guesses (descent_guess): a signal written again and again reaches the same watch first.
// After one write, the first check brings up to date what the others then find so. After
// a batch's writes any check may go deep (watches of disjoint parts of a graph): with
// by_step, every check guesses by distance (descent_step).
[[gnu::always_inline]] inline void flush_queue(ReactiveNode* front = nullptr,
                                               bool by_step = false) {
  if (writes_walking > 0) [[unlikely]]
    return;
  ReactiveRuntime& rt = reactive_runtime;
  ++rt.flush_depth;
  if (front != nullptr) {
    run_taken(front, [](ReactiveLink* l, ReactiveNode* n) {
      return check_dirty_walk<Descent::ByDepth>(l, n);
    });
  }
  if (by_step) {
    while (rt.queue_read < rt.queue_len) run_taken(rt.queue[rt.queue_read], check_dirty_by_step);
  } else {
    while (rt.queue_read < rt.queue_len) run_taken(rt.queue[rt.queue_read], check_dirty);
  }
  rt.queue_read = 0;
  rt.queue_len = 0;
  --rt.flush_depth;
  if (!rt.after_flush.empty() && rt.flush_depth == 0 && rt.batch_depth == 0 &&
      rt.after_flush_running == 0) {
    rt.after_flush_running = 1;
    for (size_t i = 0; i < rt.after_flush.size(); ++i) {
      std::function<void()> fn = std::move(rt.after_flush[i]);
      rt.after_flush[i] = nullptr;
      if (fn) fn();
    }
    rt.after_flush.clear();
    rt.after_flush_running = 0;
  }
}

}  // namespace

void flush_effects() { flush_queue(nullptr, true); }

void batch_begin() { ++reactive_runtime.batch_depth; }

void batch_end() {
  if (--reactive_runtime.batch_depth == 0) flush_effects();
}

void batch_end_in_flush() {
  ReactiveRuntime& rt = reactive_runtime;
  if (--rt.batch_depth == 0 && rt.flush_depth == 0) flush_effects();
}

void run_after_flush(std::function<void()> fn) {
  ReactiveRuntime& rt = reactive_runtime;
  if (rt.flush_depth == 0 && rt.batch_depth == 0 && rt.after_flush_running == 0) {
    fn();
    return;
  }
  rt.after_flush.push_back(std::move(fn));
}

void node_link_sources_end(ReactiveNode* node) {
  ReactiveLink* l = tail_next(node->deps_tail);
  while (l != nullptr) l = unlink(l, node);
}

void node_unlink_sources(ReactiveNode* node) {
  ReactiveLink* l = node->deps;
  // From the end, so that each unlink leaves the earlier links in place.
  ReactiveLink* last = l;
  while (last != nullptr && last->next_dep != nullptr) last = last->next_dep;
  node->deps_tail = last != nullptr ? last : deps_head(node);
  while (node->deps_tail != deps_head(node)) {
    ReactiveLink* t = node->deps_tail;
    unlink(t, node);
  }
}

void node_dispose(ReactiveNode* node) {
  switch (node->kind) {
    case KindSignal: {
      auto* sig = static_cast<SignalBase*>(node);
      if (sig->cleanup && *sig->cleanup) {
        ReactiveNode* prev = detach_observer();
        (*sig->cleanup)();
        set_observer(prev);
      }
      break;
    }
    case KindComputed:
      if (node->flags & Running) {
        node->flags |= DisposeWhenDone;
      } else if (node->deps != nullptr) {
        node->flags = Mutable | Dirty;
        node_unlink_sources(node);
      }
      break;
    default:
      node_stop(node);
      break;
  }
}

void node_stop(ReactiveNode* node) {
  if (node->kind == KindWatch) {
    WatchState& st = watch_state(node);
    st.owed = 1;
    st.stopped = 1;
  }
  node->flags = 0;
  node_unlink_sources(node);
  if (node->subs != nullptr) unlink(node->subs, node->subs->sub);
}

void mark_releasable(ReactiveNode* node) {
  // Walked with an explicit stack; graphs can be deep.
  std::vector<ReactiveNode*> stack{node};
  node->releasable = 1;
  while (!stack.empty()) {
    ReactiveNode* n = stack.back();
    stack.pop_back();
    for (ReactiveLink* l = n->subs; l != nullptr; l = l->next_sub) {
      if (!l->sub->releasable) {
        l->sub->releasable = 1;
        stack.push_back(l->sub);
      }
    }
  }
}

bool has_live_observer(ReactiveNode* node) {
  std::vector<ReactiveNode*> visited;
  std::vector<ReactiveNode*> stack{node};
  while (!stack.empty()) {
    ReactiveNode* n = stack.back();
    stack.pop_back();
    for (ReactiveLink* l = n->subs; l != nullptr; l = l->next_sub) {
      ReactiveNode* s = l->sub;
      if (s->kind == KindComputed) {
        bool seen = false;
        for (ReactiveNode* v : visited) seen = seen || v == s;
        if (!seen) {
          visited.push_back(s);
          stack.push_back(s);
        }
      } else if (s->kind == KindWatch) {
        const WatchState& st = watch_state(s);
        if (!st.stopped && !st.paused) return true;
      }
    }
  }
  return false;
}

uint64_t walk_serial() { return writes_walking > 0 ? walk_number : 0; }

// A write's whole way through the graph in one body: the walk and the flush are inlined
// into it (the dirty check of each queued watch stays a call).
void notify_write_propagate(ReactiveNode* node, std::source_location label) {
  WriteGlobals& g = write_globals;
  std::source_location prev = g.propagating_label;
  g.propagating_label = label;
  ReactiveNode* front;
  {
    struct Walking {
      Walking() {
        ++writes_walking;
        ++walk_number;
      }
      ~Walking() {
        --writes_walking;
        ++walk_number;
      }
    } walking;
    front = propagate(node->subs);
  }
  if (reactive_runtime.batch_depth == 0) flush_queue(front);
  g.propagating_label = prev;
}

}  // namespace ulra
