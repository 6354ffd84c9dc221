// Disposing the tree of hosted parts.
#include "made/part_holders.h"

#include "window/window_tree.h"

namespace ulra {

void reset_pending(PartRecord& record) {
  record.pending.clear();
  record.layout_children.clear();
}

void reset_pending(UiNode& node) {
  node.layout.measure = nullptr;
  node.layout.truncate_children(0);
}

void PartHolder::dispose(std::unordered_set<int32_t>& part_ids) {
  if (watch) watch.dispose();
  watch = Watch{};
  if (part) {
    if (part->id != 0 && owns_id) part_ids.erase(part->id);
    reset_pending(*part);
    part.reset();
  }
  std::vector<PartHolder>* list = std::get_if<std::vector<PartHolder>>(&children);
  if (Watched* w = std::get_if<Watched>(&children)) {
    if (w->watch) w->watch.dispose();
    w->watch = Watch{};
    list = &w->list;
  }
  last = nullptr;
  // Taken out first: a holder disposed twice finds nothing below it.
  std::vector<PartHolder> below = std::move(*list);
  list->clear();
  for (PartHolder& h : below) h.dispose(part_ids);
}

}  // namespace ulra
