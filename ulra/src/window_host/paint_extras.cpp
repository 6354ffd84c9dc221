/*
 * Picks the second rounded clip of a painted instance, draws a stream view's picture with its crop
 * scaled, and runs the window's frame hooks. The three are independent of each other; the clip
 * choice reads the shared clip stack and writes straight into the instance's numbers.
 */
#include "window_host/paint_extras.h"

#include <algorithm>

#include "paint/clip_stack.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "window/window_tree.h"

namespace ulra {

void choose_second_clip(std::vector<double>& numbers, int32_t index, int32_t entry) {
  const ClipStack& cs = clip_stack();
  if (index < 0 || entry < 0 || static_cast<size_t>(entry + 1) * kClipEntry > cs.numbers.size() ||
      static_cast<size_t>(index + 1) * kInstanceSize > numbers.size())
    return;
  double* p = numbers.data() + static_cast<size_t>(index) * kInstanceSize;
  // An entry holds its own clip group first and the group it carries 12 numbers later.
  const int32_t own = entry * kClipEntry, second = own + 12;
  const double* e = cs.numbers.data() + own;
  const bool rounded = e[4] > 0 || e[5] > 0 || e[6] > 0 || e[7] > 0;
  const bool forced = rounded && clip_keeps_outer_at(entry);
  const Corners4 radii{p[24], p[25], p[26], p[27]}, smoothing{p[28], p[29], p[30], p[31]};

  // Stays this low when clip B is square or merely repeats the carried group, so such a clip never
  // wins by itself.
  double current = -1e9;
  const bool b_rounded = p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0;
  const bool is_second = rounded && std::equal(p + 40, p + 52, e + 12);
  if (b_rounded && !is_second)
    current = corner_reach_in_array(p, 40, p[16], p[17], p[18], p[19], radii, smoothing);

  int32_t best = -1;
  // A reach of 0.01 or less counts as none, and a tie keeps what was found first.
  double best_reach = std::max(current, 0.01);
  for (int32_t from : {own, second}) {
    if (from == second && (!rounded || forced)) break;
    const double r = corner_reach_in_clip(from, p[16], p[17], p[18], p[19], radii, smoothing);
    if (r > best_reach) best = from, best_reach = r;
  }
  if (best >= 0)
    std::copy_n(cs.numbers.data() + best, 12, p + 40);
  else if (current > 0.01)
    return;
  else if (forced)
    std::copy_n(e + 12, 12, p + 40);
  else
    std::fill_n(p + 40, 12, 0.0);
}

bool paint_stream_view(WindowTree& window, StreamView& view, double x, double y, double width,
                       double height, double scale, std::optional<StreamCrop> crop,
                       int32_t pass_number) {
  if (image_frame().offscreen || !view.stream) return false;
  StreamCrop c = crop ? *crop : view.crop ? view.crop() : StreamCrop{};
  // Clamped before scaling: at scale 2 an edge of -3 becomes 0 and one of 5 becomes 10.
  c.x = std::max(c.x, 0.0) * scale;
  c.y = std::max(c.y, 0.0) * scale;
  c.w = std::max(c.w, 0.0) * scale;
  c.h = std::max(c.h, 0.0) * scale;
  const bool cropped = crop || view.crop;
  if (!stream_node_paint(window, *view.stream, x, y, width, height,
                         cropped ? std::optional<StreamCrop>(c) : std::nullopt, {0, 0, 0, 0}))
    return false;
  // Noted only after the stream really painted, so a failed attempt does not count as drawn in
  // this pass.
  view.drawn_in_pass = pass_number;
  return true;
}

std::vector<FrameHook>& frame_hooks() { return window_tree().frame_hooks; }

void run_frame_hooks(WindowTree& window) {
  // A hook may add another: the list is copied first.
  std::vector<FrameHook> hooks = window.frame_hooks;
  for (const FrameHook& hook : hooks)
    if (hook) hook(window);
}

}  // namespace ulra
