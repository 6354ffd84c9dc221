#pragma once
// The six scroll commands of a vertical view-tree box and the node command lists they go
// into. A command reaches a box only while it is the box the user works in: the one holding
// the keyboard focus or, with the focus in no box, the one under the pointer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scroll/scroll_state.h"
#include "view/tree.h"

namespace ulra {

struct Command {
  std::string name;
  std::function<bool(double t)> handler;  // true when handled
  std::function<bool()> when;
};

struct NodeKeys {
  int32_t generation{-1};
  std::vector<Command> commands;
};

// The node's record, made on first use; null for a dead view.
NodeKeys* node_keys(View v);
View add_command(View v, std::string name, std::function<bool(double)> handler,
                 std::function<bool()> when = nullptr);
// The six commands, each enabled by `scroll_keys_enabled`.
void add_scroll_keys(View box, const std::shared_ptr<ScrollState>& state);
// Runs the first enabled command of that name on the node; false when none handled it.
bool run_node_command(View v, const std::string& name, double t);
bool scroll_keys_enabled(Tree& tree, int32_t slot);
// The innermost scroll box under the pointer's (current, else last) position.
std::optional<int32_t> scroll_box_under_pointer(Tree& tree);

}  // namespace ulra
