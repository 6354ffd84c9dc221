#pragma once
// The nodes that show a host stream's pictures, and the window's registry tying each to its
// stream: the paint looks nodes up here, and a stream is drawn in one place.
#include <cstdint>
#include <functional>
#include <source_location>
#include <unordered_map>

#include "paint/images.h"
#include "runtime/stream.h"
#include "view/tree.h"

namespace ulra {

struct StreamSlot {
  StreamPtr stream;  // compared by identity
  ImageFit fit{4};   // stretched unless told otherwise
  bool close_on_gone{false};
  std::function<bool()> direct_draw;
  Tree* tree{nullptr};  // the Tree the node lives in
};

struct StreamNodeHash {
  size_t operator()(const NodeId& id) const {
    return std::hash<int64_t>()((static_cast<int64_t>(id.generation) << 32) ^
                                static_cast<uint32_t>(id.slot));
  }
};

// Per window, saved and restored with the window's other state.
struct StreamRegistry {
  std::unordered_map<NodeId, StreamSlot, StreamNodeHash> slots;
  // Grows by one at every change of the map; the paint folds it into its change stamp.
  int64_t stream_changes{0};
};
StreamRegistry& stream_registry();
const StreamSlot* stream_slot_of(NodeId id);

// A child node of the parent that shows the stream in its box.
View stream_node(View parent, StreamPtr stream, ImageFit fit, bool close_on_gone,
                 std::function<bool()> direct_draw, const char16_t* name = nullptr,
                 const std::source_location& loc = std::source_location::current());
// Stretched, and never drawn directly.
View stream_node(View parent, StreamPtr stream, bool close_on_gone = false,
                 const char16_t* name = nullptr,
                 const std::source_location& loc = std::source_location::current());
void stream_forget(NodeId id);

// Registers the registry with the window state (once).
void stream_nodes_install();

}  // namespace ulra
