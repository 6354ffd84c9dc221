/*
 * Keeps decoded pictures within a byte budget and reads placement anchors. picture_budget first
 * runs the image store's own clean-up and the gif trim, and measures the total after them, so
 * decodes are dropped only for what is still over. The choice itself is a pure function over sizes
 * and last-used frames.
 */
#include "runtime/pictures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "paint/gif.h"
#include "paint/images.h"
#include "window/window_tree.h"

namespace ulra {

// With budget 100, frame 9, total 150 and pictures (40, 7), (30, 5), (80, 9), index 1 goes first,
// leaving 120, then index 0, leaving 80. Index 2 is in use. Equal frames keep their list order.
std::vector<size_t> pictures_over_budget(const std::vector<std::pair<double, int32_t>>& pictures,
                                         double total, int32_t frame, double budget) {
  std::vector<size_t> out;
  if (!(total > budget)) return out;
  std::vector<size_t> order;
  for (size_t i = 0; i < pictures.size(); ++i)
    if (pictures[i].second < frame) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return pictures[a].second < pictures[b].second; });
  // A picture used in this frame is never dropped, even when the total stays over.
  for (size_t i : order) {
    if (!(total > budget)) break;
    total -= pictures[i].first;
    out.push_back(i);
  }
  return out;
}

void picture_budget(WindowTree& window) {
  int32_t frame = window.frame_count;
  image_let_go_unshown();
  image_collect_entries();
  gif_trim_budget(frame);
  double total = image_decoded_bytes();
  if (!(total > kDecodedPictureBudget)) return;
  std::vector<std::pair<String, ImageDecodePtr>> ready = image_ready_decodes();
  std::vector<std::pair<double, int32_t>> sizes;
  sizes.reserve(ready.size());
  // Four bytes per pixel; sizes runs parallel to ready, so the chosen indexes fit both.
  for (const auto& [key, d] : ready) sizes.emplace_back(d->width * d->height * 4, d->last_used);
  for (size_t i : pictures_over_budget(sizes, total, frame))
    image_drop_decode(ready[i].first, ready[i].second);
}

std::pair<double, double> anchor_fractions(const std::vector<double>& anchor) {
  auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  if (anchor.size() == 1) return {0.5, unit(anchor[0])};
  if (anchor.size() == 2) return {unit(anchor[0]), unit(anchor[1])};
  return {0.5, 0.5};
}

}  // namespace ulra
