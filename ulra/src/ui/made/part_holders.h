#pragma once
// The window host's tree of hosted parts: each holder keeps a watch, the record of the part
// it hosts and the holders below it. Letting go of the parts disposes the whole tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "signals/watch.h"

namespace ulra {

// The window-tree record a part is hosted in: its id, the content waiting to be filled
// into it and its layout children.
struct PartRecord {
  int32_t id{0};
  std::vector<std::function<void()>> pending;
  std::vector<int32_t> layout_children;
};
// Drops the record's pending content and cuts its layout children to none.
void reset_pending(PartRecord& record);

struct PartHolder {
  Watch watch;
  std::shared_ptr<PartRecord> part;
  // The holder made the part's id, so it takes it out of the table when it goes.
  bool owns_id{false};
  // Below it: a plain list, or a list with a watch of its own.
  struct Watched {
    Watch watch;
    std::vector<PartHolder> list;
  };
  std::variant<std::vector<PartHolder>, Watched> children;

  // Watch first, then the id and the record, then the holders below, in order.
  void dispose(std::unordered_set<int32_t>& part_ids);
};

}  // namespace ulra
