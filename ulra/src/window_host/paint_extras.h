#pragma once
// Small pieces of the paint path beside the painters: the second rounded clip of an instance
// moved into place, a stream view's picture, and the window's frame hooks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "window_host/stream_node.h"

namespace ulra {

struct WindowTree;

// Sets or clears clip B (slots 40-51) of instance `index` against the clip-stack entry at
// `entry`: the entry's own group or the group it carries, whichever reaches furthest into
// the instance's clip corners; a clip B that already reaches further stays.
void choose_second_clip(std::vector<double>& instances, int32_t index, int32_t entry);

struct StreamView {
  std::shared_ptr<StreamShown> stream;
  std::function<StreamCrop()> crop;
  // The paint pass that last drew the stream, so one pass draws it once.
  int32_t drawn_in_pass{-1};
};

// Draws the stream's current picture for a node; nothing while an offscreen copy of the
// window is drawn. A negative crop edge counts as 0.
bool paint_stream_view(WindowTree& window, StreamView& view, double x, double y, double width,
                       double height, double scale, std::optional<StreamCrop> crop,
                       int32_t pass_number);

using FrameHook = std::function<void(WindowTree&)>;
// The window's frame hooks, run after painting; emptied with the window's state.
std::vector<FrameHook>& frame_hooks();
void run_frame_hooks(WindowTree& window);

}  // namespace ulra
