#pragma once
// The flat list of accessibility records of a window, made from its node records before the
// accessibility tree is exported: which nodes are exposed, with which role, name and bounds,
// which are inert, and how they nest.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

using AccessText = std::u16string;

// What the build reads of one node record of the window.
struct AccessNode {
  int32_t kind = 0;  // 0 box, 1 text, 7 rich text
  int32_t parent = -1, first_child = -1, next_sibling = -1;
  int32_t id = 0;  // 0: none
  bool presses = false;
  AccessText label, text;
  double x = 0, y = 0, w = 0, h = 0;
  bool hidden = false, hidden_too = false;
  bool hidden_by_layout = false;
  bool foreign_owner = false;  // owned by a handle of another tree
  bool enabled = true;
};

// A node's own description, as app code set it.
struct AccessDescription {
  int32_t node = -1, id = 0, role = 0;
  AccessText name, value, hint;
  std::optional<int32_t> state;
  std::array<double, 5> numbers{-1, -1, -1, 0, 0};
  std::optional<AccessText> text;
  std::vector<int32_t> actions;
  bool hidden = false;
};

struct AccessLayer {
  int32_t id = 0, root = -1, parent = 0;
  bool modal = false, closing = false;
};

struct AccessWindow {
  std::vector<AccessNode> nodes;
  double width = 0, height = 0;
  int32_t focused_id = 0;
  std::vector<AccessLayer> layers;
  std::vector<AccessDescription> descriptions;  // in node-index order
};

inline constexpr int32_t kRoleText = 0, kRoleGroup = 1, kRoleButton = 2, kRoleSwitch = 5,
                         kRoleSlider = 8, kRoleImage = 26, kRoleTable = 34;
inline constexpr int32_t kActionActivate = 0;

struct AccessRecord {
  int32_t id = 0, role = 0;
  AccessText name, value, hint;
  std::optional<int32_t> state;
  std::array<double, 5> numbers{-1, -1, -1, 0, 0};
  std::optional<AccessText> text;
  std::vector<int32_t> actions;
  double x = 0, y = 0, w = 0, h = 0;
  bool focused = false, inert = false;
  int32_t parent = -1, depth = 0;
};

struct AccessRecords {
  std::vector<AccessRecord> records;
  std::vector<int32_t> nodes;  // the node index of each record
};

// Depth-first pre-order from every root, children in sibling order.
std::vector<int32_t> document_order(const AccessWindow& w);
// The text a node's subtree says, pieces joined by one space.
AccessText item_tree_text(const AccessWindow& w, int32_t node);
// The name of a pressable box that has no label of its own.
AccessText press_label(const AccessWindow& w, int32_t node);
AccessRecords build_access_records(const AccessWindow& w);

}  // namespace ulra
