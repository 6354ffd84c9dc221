// The accessibility description's defaults and the reach of a node.
#include "view/describe.h"

namespace ulra {

// Fills in the defaults of an accessibility record and answers whether a node can be reached from
// the root. The record's maker takes the hint ahead of the value, the reverse of this parameter
// list, so the two texts change places on the way.
std::shared_ptr<const SaysRecord> access_info(int32_t role, std::optional<std::u16string> label,
                                              std::optional<std::u16string> value,
                                              std::optional<std::u16string> hint,
                                              std::optional<SaysRange> item,
                                              std::optional<int32_t> number, int32_t first,
                                              int32_t second, int32_t third,
                                              std::optional<std::vector<SaysAction>> actions) {
  return SaysRecord::make(role, label.value_or(u""), hint.value_or(u""), value.value_or(u""), item,
                          number, first, second, third,
                          actions ? std::move(*actions) : std::vector<SaysAction>{});
}

bool out_of_reach(View view) {
  // Liveness is tested first because the lines below dereference the tree and use the slot.
  if (!node_alive(view)) return true;
  const Tree& t = *view.tree;
  if (!t.is_root_path(view.slot)) return true;
  return t.inside_marked(view.slot);
}

}  // namespace ulra
