/*
 * Turns write labels into text for diagnostics, and commits a node's pending value when a read
 * finds it Dirty.
 */
#include "signals/signal.h"

#include "signals/fatal.h"

namespace ulra {

WriteGlobals write_globals;

std::string write_label_text(const std::source_location& label) {
  if (label_is_none(label)) return std::string();
  return source_place_text(label);
}

std::string last_write_label() { return write_label_text(write_globals.last_label); }

std::vector<std::string> write_trace_labels() {
  std::vector<std::string> out;
  const WriteTrace& t = write_globals.trace;
  for (int32_t i = 0; i < t.count; ++i) out.push_back(write_label_text(t.labels[i]));
  return out;
}

void node_commit_on_read(ReactiveNode* node) {
  // A signal's update clears its Dirty flag; if the value changed, Pending direct subscribers
  // become Dirty, otherwise they stay Pending.
  if (node->update(node) && node->subs != nullptr) shallow_propagate(node->subs);
}

}  // namespace ulra
