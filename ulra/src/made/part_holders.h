#pragma once
// The window host's tree of hosted parts: each holder keeps a watch, the record of the part
// it hosts and the holders below it. Letting go of the parts disposes the whole tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "signals/watch.h"

namespace ulra {

struct WindowTree;
struct UiNode;

// The window-tree record a part is hosted in: its id, the content waiting to be filled
// into it and its layout children.
struct PartRecord {
  int32_t id{0};
  std::vector<std::function<void()>> pending;
  std::vector<int32_t> layout_children;
};
// Drops the record's pending content and cuts its layout children to none.
void reset_pending(PartRecord& record);
// The same for a window-tree record: its measure and its layout children go.
void reset_pending(UiNode& node);

// The island form of a made node: a made record keyed by the label's cache slot.
struct MadeSpec {
  std::string label;
  std::function<std::string()> content_key;  // worked out untracked
  int32_t unmarked{0};
  bool styled{false};
};

struct PartHolder {
  Watch watch;
  std::shared_ptr<PartRecord> part;
  // The holder made the part's id, so it takes it out of the table when it goes.
  bool owns_id{false};
  // Below it: a plain list, or a list with a watch of its own and the getter that makes
  // the list again when what it read changed.
  struct Watched {
    Watch watch;
    std::vector<PartHolder> list;
    std::function<std::vector<PartHolder>()> getter;
  };
  std::variant<std::vector<PartHolder>, Watched> children;

  // How it is filled into the window tree: `override_fill` runs in place of everything else
  // (no watch, no reuse); with a spec it is an island; otherwise `fill` makes exactly one
  // record, which is put back while the watch is not owed.
  std::function<void(WindowTree&)> override_fill;
  std::optional<MadeSpec> spec;
  std::function<void(WindowTree&)> fill;
  // The record the last fill made (compared, never read through) and the number by which
  // the window's kept records know this holder; 0 until its first fill.
  const UiNode* last{nullptr};
  int64_t serial{0};

  // Watch first, then the id and the record, then the holders below, in order.
  void dispose(std::unordered_set<int32_t>& part_ids);
};

}  // namespace ulra
