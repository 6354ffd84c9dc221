#pragma once
// Paint effects attached to window-tree node records while the tree is built. Several on one
// record compose, the earlier outside the later. They are kept beside the records (by record
// object, so they follow the swaps of made records) and belong to the build that made them; a
// made record put back attaches its effects again.
#include <cstdint>
#include <functional>

#include "view/node_fx.h"
#include "window/window_tree.h"

namespace ulra {

using FxClosure = std::function<NodeFx()>;

void add_fx(WindowTree& tree, int32_t index, FxClosure fx);
// Whether the record at index carries an effect this build; the effect it paints with.
bool has_fx(const WindowTree& tree, int32_t index);
NodeFx record_fx(const WindowTree& tree, int32_t index);
// Every effect dropped: the start of a build.
void clear_fx();

}  // namespace ulra
