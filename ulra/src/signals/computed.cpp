#include "signals/computed.h"

#include "signals/fatal.h"

namespace ulra {

void computed_drop_children(ReactiveNode* node) {
  // Children made by the previous run go before the next one makes its own.
  ReactiveLink* l = node->deps;
  while (l != nullptr && l->next_dep != nullptr) l = l->next_dep;
  while (l != nullptr) {
    ReactiveLink* prev = l->prev_dep;
    if (l->dep->kind == KindScope || l->dep->kind == KindWatch) unlink(l, node);
    l = prev;
  }
}

void computed_end_of_run_disposal(ReactiveNode* node) {
  int32_t f = node->flags;
  if (!(f & (DisposeWhenDone | DisposeRequested)) || (f & Running)) return;
  node->flags = f & ~(DisposeWhenDone | DisposeRequested);
  if ((f & DisposeRequested) || ((f & DisposeWhenDone) && node->subs == nullptr)) {
    node->flags = Mutable | Dirty;
    node_unlink_sources(node);
  }
}

void computed_end_run(ReactiveNode* node, ReactiveNode* prev_observer) {
  set_observer(prev_observer);
  node->flags &= ~Running;
  node_link_sources_end(node);
  computed_end_of_run_disposal(node);
}

void computed_abort_run(ReactiveNode* node, ReactiveNode* prev_observer) {
  // The old value stays and the node rests with the sources it read: the next change to
  // them must reach its readers, and a walk takes a node already Dirty as handled. Its
  // Stale mark has the next read work it out again.
  set_observer(prev_observer);
  node->flags &= ~(Running | Recursed | Pending | Dirty);
  node_link_sources_end(node);
  computed_end_of_run_disposal(node);
}

void computed_read_in_first_evaluation(const std::source_location& label) {
  std::string msg = "a computed read as its first value is worked out (made at ";
  msg += source_place_text(label);
  msg += "): what its getter did ran what reads it";
  fatal_error(msg);
}

void computed_dispose(ReactiveNode* node) {
  if (node->flags & Running) {
    node->flags |= DisposeRequested;
  } else {
    node_dispose(node);
  }
}

}  // namespace ulra
