/*
 * Keeps the hit and scroll areas of old views in step with where those views are placed now.
 * Publishing stores the index ranges of the old views and an unmoved copy of the window's lists;
 * each later move recomputes the entries in those ranges from that copy, so repeated moves do not
 * add up. The ranges and the copy are shared by the whole program, so a window whose lists were
 * rebuilt has to be published again before it is moved.
 */
#include "window_host/old_view_hits.h"

#include <algorithm>

#include "view/tree.h"
#include "window_host/window_host.h"

namespace ulra {

std::vector<OldViewHits> old_view_hit_ranges;
RecordedHits recorded_hits;

namespace {

// Left lies beyond right and top beyond bottom, so no point falls inside.
constexpr double kEmpty[4] = {1e9, 1e9, -1e9, -1e9};

OldViewShift placement_shift(const OldViewHits& e, Tree*) {
  // The first placement of the node decides; a node without one, or with a scale of 0 or less,
  // counts as not shown.
  for (const OldViewPlacement& p : old_view_placements) {
    if (p.node != e.node) continue;
    return {p.snapped_x - e.origin_x, p.snapped_y - e.origin_y, p.scale, p.scale > 0};
  }
  return {0, 0, 0, false};
}

// Scales about the recorded origin, then shifts: with ox 100, dx 20 and scale 0.5, x(160) is 100 +
// 20 + 30 = 150.
struct Map {
  double ox, oy;
  OldViewShift p;
  double x(double v) const { return ox + p.dx + (v - ox) * p.scale; }
  double y(double v) const { return oy + p.dy + (v - oy) * p.scale; }
  void rect(const double* from, double* to) const {
    if (!p.shown) {
      std::copy(kEmpty, kEmpty + 4, to);
      return;
    }
    to[0] = std::max(0.0, x(from[0]));
    to[1] = std::max(0.0, y(from[1]));
    to[2] = x(from[2]);
    to[3] = y(from[3]);
  }
};

Map map_of(const OldViewHits& e, Tree* tree) {
  return {e.origin_x, e.origin_y, old_view_shift ? old_view_shift(e, tree) : OldViewShift{}};
}

bool holds(const std::vector<double>& v, int32_t j, size_t per) {
  // Entry j needs (j + 1) * per values: j = 2 with per = 4 needs 12. The sign is tested before the
  // cast, which would turn a negative index huge.
  return j >= 0 && (static_cast<size_t>(j) + 1) * per <= v.size();
}

}  // namespace

std::function<OldViewShift(const OldViewHits&, Tree*)> old_view_shift = placement_shift;

void publish_hit_lists(WindowTree& w, std::vector<OldViewHits> ranges) {
  old_view_hit_ranges = std::move(ranges);
  recorded_hits.hit_rects = w.hit_rects;
  recorded_hits.hit_clips = w.hit_clips;
  recorded_hits.scroll_rects = w.scroll_rects;
  recorded_hits.scroll_boxes = w.scroll_boxes;
  // Runs after the copies are taken; otherwise they would hold moved positions and be shifted
  // twice.
  move_old_view_hits(w, current_view_tree.get());
}

void move_old_view_hits(WindowTree& w, Tree* tree) {
  const RecordedHits& r = recorded_hits;
  for (const OldViewHits& e : old_view_hit_ranges) {
    Map m = map_of(e, tree);
    for (int32_t j = e.hit_first; j < e.hit_end; ++j) {
      if (!holds(w.hit_rects, j, 4) || !holds(r.hit_rects, j, 4)) continue;
      m.rect(r.hit_rects.data() + 4 * size_t(j), w.hit_rects.data() + 4 * size_t(j));
      // A hidden view keeps its old clips, as its rectangle is already empty.
      if (!m.p.shown || !holds(w.hit_clips, j, 24) || !holds(r.hit_clips, j, 24)) continue;
      const double* from = r.hit_clips.data() + 24 * size_t(j);
      double* to = w.hit_clips.data() + 24 * size_t(j);
      // Two groups of 12: the rectangle (not clamped), four radii, four smoothings.
      for (size_t g = 0; g < 24; g += 12) {
        to[g] = m.x(from[g]);
        to[g + 1] = m.y(from[g + 1]);
        to[g + 2] = m.x(from[g + 2]);
        to[g + 3] = m.y(from[g + 3]);
        for (size_t k = 4; k < 12; ++k) to[g + k] = from[g + k] * m.p.scale;
      }
    }
    for (int32_t j = e.scroll_first; j < e.scroll_end; ++j) {
      if (holds(w.scroll_rects, j, 4) && holds(r.scroll_rects, j, 4))
        m.rect(r.scroll_rects.data() + 4 * size_t(j), w.scroll_rects.data() + 4 * size_t(j));
      if (j < 0 || size_t(j) >= w.scroll_boxes.size() || size_t(j) >= r.scroll_boxes.size())
        continue;
      WindowTree::ScrollBox box = r.scroll_boxes[size_t(j)];
      if (m.p.shown) {
        box.rect = {m.x(box.rect[0]), m.y(box.rect[1]), m.x(box.rect[2]), m.y(box.rect[3])};
      } else {
        box.rect = {kEmpty[0], kEmpty[1], kEmpty[2], kEmpty[3]};
      }
      w.scroll_boxes[size_t(j)] = box;
    }
  }
}

OldViewMapping old_view_mapping(const OldViewHits& entry, Tree* tree) {
  Map m = map_of(entry, tree);
  return {[m](double v) { return m.x(v); }, [m](double v) { return m.y(v); }, m.p.shown};
}

bool scroll_box_shown(const WindowTree& w, int32_t id) {
  // Searched from the end, so the last box with the id decides; one outside the old views' ranges,
  // or not found, counts as shown.
  for (size_t j = w.scroll_boxes.size(); j-- > 0;) {
    if (w.scroll_boxes[j].box_id != id) continue;
    for (const OldViewHits& e : old_view_hit_ranges) {
      if (in_scroll_range(e, static_cast<int32_t>(j)))
        return old_view_mapping(e, current_view_tree.get()).shown;
    }
    return true;
  }
  return true;
}

bool in_hit_range(const OldViewHits& entry, int32_t index) {
  return index >= entry.hit_first && index < entry.hit_end;
}

bool in_scroll_range(const OldViewHits& entry, int32_t index) {
  return index >= entry.scroll_first && index < entry.scroll_end;
}

void refresh_hits_now(WindowTree& w) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  tree->settle(tree_now_ms());
  move_old_view_hits(w, tree);
}

}  // namespace ulra
