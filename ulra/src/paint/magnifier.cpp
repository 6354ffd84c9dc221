/*
 * Repaints part of the window through a lens by copying instances, not pixels. paint_magnifier
 * appends a copy of each earlier instance that touches the magnified area, then moves, enlarges
 * and reclips the copies in a second pass. has_wide_script is a separate scan over code units.
 */
#include "paint/magnifier.h"

#include <algorithm>
#include <cstring>

#include "paint/clip_stack.h"

namespace ulra {

void paint_magnifier(InstanceArray& window, double x, double y, double width, double height,
                     double radius, double scale, double alpha, const Magnifier& lens,
                     int32_t before, const LensBox& box) {
  const double w = width + box.dw, h = height + box.dh;
  const double lx = x + scale * box.dx, ly = y + scale * box.dy, lw = w * scale, lh = h * scale;
  Corners4 r = box.corners.value_or(Corners4{radius, radius, radius, radius});
  push_clip_box(lx, ly, lw, lh, r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
  const int32_t start = window.count;
  // For w 100 and zoom 2 the lens shows 50 units, 25 on each side of lens.x. A zoom of 0 or less
  // is taken as 1, which keeps the divisions finite.
  const double zoom = lens.zoom > 0 ? lens.zoom : 1;
  const double half_w = w / zoom / 2, half_h = h / zoom / 2;
  const double left = lens.x - half_w, right = lens.x + half_w;
  const double top = lens.y - half_h, bottom = lens.y + half_h;
  // Bounding by the count at entry keeps the loop from copying its own copies.
  before = std::min<int32_t>(before, window.count);
  for (int32_t i = 0; i < before; ++i) {
    const double* p = window.at(i);
    double k = p[5];
    if (k == 7 || k == 9) continue;
    if (p[0] > right || p[1] > bottom || p[0] + p[2] < left || p[1] + p[3] < top) continue;
    if (p[16] > right || p[17] > bottom || p[18] < left || p[19] < top) continue;
    if (static_cast<size_t>(window.count + 1) * kInstanceSize > window.numbers.size())
      grow_instances(window);
    double* c = window.at(window.count++);
    // Reads the source through window.at(i) again, because growing the array may have moved the
    // storage that p points to.
    std::memcpy(c, window.at(i), kInstanceSize * sizeof(double));
    if (k == 5 || k == 6) {
      // The lens shows glass as the plain tint it lays over its backdrop.
      c[5] = 0;
      // Must run before slot 15 is zeroed below, and before alpha is applied.
      c[11] = c[15];
      for (int s : {6, 7, 12, 13, 14, 15, 20, 21, 22, 23}) c[s] = 0;
    }
    c[11] *= alpha;
  }
  // Enlarge about the magnified centre, land it on the lens centre, under the lens clip.
  const double f = zoom * scale;
  const double to_x = lx + lw / 2, to_y = ly + lh / 2;
  const auto& clip = clip_stack().numbers;
  const double* entry = clip.data() + clip.size() - kClipEntry;
  for (int32_t i = start; i < window.count; ++i) {
    double* c = window.at(i);
    // With lens.x 300, f 2 and to_x 550, an instance at 275 lands at 500, the left edge of a lens
    // 100 wide.
    c[0] = to_x + (c[0] - lens.x) * f;
    c[1] = to_y + (c[1] - lens.y) * f;
    c[2] *= f;
    c[3] *= f;
    c[4] *= f;
    for (int s = 36; s < 40; ++s) c[s] *= f;
    if (c[32] != 0) {
      c[33] = to_x + (c[33] - lens.x) * f;
      c[34] = to_y + (c[34] - lens.y) * f;
    }
    // The lens clip replaces the copy's own clip, which served only for the overlap test above.
    // The entry must be read before pop_clip.
    std::memcpy(c + 16, entry, 4 * sizeof(double));
    std::memcpy(c + 24, entry + 4, 8 * sizeof(double));
    std::memcpy(c + 40, entry + 12, 12 * sizeof(double));
  }
  pop_clip();
}

// Surrogates lie above the limit too, so characters beyond U+FFFF, emoji among them, also count.
// An empty or inverted range gives false.
bool has_wide_script(const String& text, int32_t start, int32_t end) {
  start = std::max(start, 0);
  end = std::min<int32_t>(end, static_cast<int32_t>(text.size()));
  for (int32_t i = start; i < end; ++i)
    if (text[static_cast<size_t>(i)] > 0x2E7F) return true;
  return false;
}

}  // namespace ulra
