#pragma once
// The Tree's side of the accessibility export: which nodes are elements, an incremental walk
// that describes what changed since the previous export, and the root's groups by layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "view/tree.h"

namespace ulra {

struct AccessChild {
  static constexpr int32_t Element = 0, Island = 1;
  int32_t kind{Element};
  NodeId id;
  bool operator==(const AccessChild&) const = default;
};

// One described element of the Tree's export (the window's flat records are AccessRecord).
struct TreeAccessRecord {
  NodeId id;
  std::shared_ptr<const SaysRecord> says;  // none: a plain text child
  Rect text_box;
  bool blocked{false};
  bool pressable{false};
  bool focusable{false};
  std::optional<String> name;
  std::optional<std::vector<AccessChild>> children;
  std::optional<NodeId> parent;
};

struct AccessGroup {
  int32_t layer{0};
  std::vector<AccessChild> entries;
};

struct AccessExport {
  std::vector<TreeAccessRecord> records;
  std::optional<std::vector<AccessGroup>> groups;
};

struct ScreenNode {
  NodeId id;
  std::shared_ptr<const SaysRecord> says;
  bool island{false};
  bool top_layer{false};
  bool hidden{false};
  bool blocked{false};
  Rect text_rect;
  int32_t parent{-1};
  int32_t depth{0};
};

bool is_exported_element(const Tree& t, int32_t slot, int32_t layer_floor);
// `known` answers whether the host holds an element for the node already; `island_text`
// gives the text a hosted island shows.
AccessExport access_records(Tree& t, const std::function<bool(NodeId)>& known,
                            const std::function<String(NodeId)>& island_text, int32_t layer_floor,
                            bool force);
std::vector<ScreenNode> screen_nodes(Tree& t);

}  // namespace ulra
