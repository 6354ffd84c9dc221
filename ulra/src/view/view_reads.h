#pragma once
// Reads of laid-out values by view code: where a node was laid and how big. Each answers what
// the tree holds now and is told, with the reader's place, to whoever checks reads against the
// layout that follows (the app installs the checks); a read whose answer that layout no longer
// holds asks for another layout rather than leaving a frame built on a stale value.
#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "view/tree.h"

namespace ulra {

struct ViewReadHooks {
  std::function<void(View, const std::optional<Rect>&, const std::string& place)> laid_rect;
  std::function<void(View, const std::optional<LaidSize>&, const std::string& place)> laid_size;
};
ViewReadHooks& view_read_hooks();

// The node's box in window points: where it is placed, as big as it was laid; none while it is
// dead or not under the root.
std::optional<Rect> laid_rect(View v, std::source_location loc = std::source_location::current());
// The node's laid size, laying the tree out first when it waits for a layout; none while the
// node is dead or not under the root.
std::optional<LaidSize> laid_size(View v,
                                  std::source_location loc = std::source_location::current());

// The box unrecorded: what the checks compare both reads with.
std::optional<Rect> laid_rect_unread(View v);
std::string read_place(const std::source_location& loc);

}  // namespace ulra
