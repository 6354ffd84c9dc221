// Disposing the tree of hosted parts.
#include "ui/made/part_holders.h"

namespace ulra {

void reset_pending(PartRecord& record) {
  record.pending.clear();
  record.layout_children.clear();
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
  // Taken out first: a holder disposed twice finds nothing below it.
  std::vector<PartHolder> below = std::move(*list);
  list->clear();
  for (PartHolder& h : below) h.dispose(part_ids);
}

}  // namespace ulra
