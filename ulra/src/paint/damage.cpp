/*
 * Works out which pixels a change to the instances can touch, and keeps them as a short list of
 * rectangles. instance_bounds and bounds_with_clip grow a caller's rectangle by one instance;
 * DamageList::add stores rectangles and settles them to at most four. find_glass_regions collects
 * the areas under glass, and grow_over_glass then widens stored damage to the regions it overlaps.
 */
#include "paint/damage.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ulra {

namespace {

const double* inst(const double* n, int32_t i) { return n + static_cast<size_t>(i) * 60; }

bool is_glass(double kind) { return kind == 5 || kind == 6 || kind == 7; }

// Kind 6 spreads by a positive p[23] and ignores the clip in slots 16 to 19; the other glass kinds
// are cut to it. The result can be empty, with crossed edges.
EdgeRect glass_bounds(const double* p) {
  EdgeRect r{p[0], p[1], p[0] + p[2], p[1] + p[3]};
  if (p[5] == 6) {
    if (p[23] > 0) r = {r.left - p[23], r.top - p[23], r.right + p[23], r.bottom + p[23]};
    return r;
  }
  return intersect_edges(r, {p[16], p[17], p[18], p[19]});
}

// The search starts over after each union: the grown rectangle may now be near one already passed,
// and the erase has shifted the indexes. Each union removes an entry, so it ends.
void merge_near(std::vector<EdgeRect>& rects) {
  bool again = true;
  while (again) {
    again = false;
    for (size_t i = 0; i < rects.size() && !again; ++i)
      for (size_t j = i + 1; j < rects.size(); ++j)
        if (rects[i].near(rects[j])) {
          rects[i].union_in(rects[j]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          again = true;
          break;
        }
  }
}

void reduce_to_four(std::vector<EdgeRect>& rects) {
  while (rects.size() > 4) {
    double best = 1e300;
    size_t bi = 0, bj = 1;
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        EdgeRect u = rects[i];
        u.union_in(rects[j]);
        // Area the union adds beyond the two, which can be negative when they overlap. Squares of
        // 10 by 10 at x 0 and x 30 join into 40 by 10: 400 - 200 = 200.
        double waste = u.area() - rects[i].area() - rects[j].area();
        if (waste < best) {
          best = waste;
          bi = i;
          bj = j;
        }
      }
    rects[bi].union_in(rects[bj]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
  }
}

void cut_to_clip(const double* p, EdgeRect& r) {
  r.left = std::max(r.left, p[16] - 2);
  r.top = std::max(r.top, p[17] - 2);
  r.right = std::min(r.right, p[18] + 2);
  r.bottom = std::min(r.bottom, p[19] + 2);
}

}  // namespace

void EdgeRect::union_in(double l, double t, double r, double b) {
  if (!(l < r) || !(t < b)) return;
  left = std::min(left, l);
  top = std::min(top, t);
  right = std::max(right, r);
  bottom = std::max(bottom, b);
}

bool EdgeRect::contains(const EdgeRect& inner) const {
  return inner.left >= left && inner.top >= top && inner.right <= right && inner.bottom <= bottom;
}

bool EdgeRect::overlaps(const EdgeRect& o) const {
  return !is_empty() && !o.is_empty() && left < o.right && right > o.left && top < o.bottom &&
         bottom > o.top;
}

bool EdgeRect::near(const EdgeRect& o) const {
  return left < o.right + 16 && o.left < right + 16 && top < o.bottom + 16 && bottom + 16 > o.top;
}

EdgeRect intersect_edges(const EdgeRect& a, const EdgeRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

void DamageList::settle() {
  merge_near(rects);
  if (rects.size() > 4) {
    reduce_to_four(rects);
    // A forced union may have come within 16 of another rectangle, so near pairs are joined once
    // more.
    merge_near(rects);
  }
}

bool DamageList::add(const EdgeRect& rect) {
  if (rect.is_empty()) return false;
  for (const auto& r : rects)
    if (r.contains(rect)) return false;
  rects.push_back(rect);
  settle();
  return true;
}

double DamageList::total_area() const {
  double sum = 0;
  for (const auto& r : rects) sum += r.area();
  return sum;
}

double glass_reach(const double* instances, int32_t index) {
  const double* p = inst(instances, index);
  if (p[7] < 0) return 4;
  // With p[7] = 10 this is 34; kind 6 with p[21] = 5, p[22] = 1 and p[23] = 0 then adds 10, giving
  // 44.
  double reach = 3 * p[7] + 4;
  if (p[5] == 6) {
    reach += (p[22] + 1) * p[21];
    if (p[23] > 0) reach += p[23];
  }
  return reach;
}

void instance_bounds(const double* instances, int32_t index, EdgeRect& rect, bool with_clip) {
  const double* p = inst(instances, index);
  double kind = p[5];
  if (kind == 12) return;
  if (is_glass(kind)) {
    EdgeRect g = glass_bounds(p);
    if (g.is_empty()) return;
    double reach = glass_reach(instances, index);
    rect.union_in(g.left - reach, g.top - reach, g.right + reach, g.bottom + reach);
    return;
  }
  double margin = kind == 2 ? 3 * p[7] + 4 : 2;
  EdgeRect r{p[0] - margin, p[1] - margin, p[0] + p[2] + margin, p[1] + p[3] + margin};
  bool turned = p[32] != 0 || std::isnan(p[32]);
  if (turned) {
    double px = p[33], py = p[34];
    double dx = std::max(std::fabs(r.left - px), std::fabs(r.right - px));
    double dy = std::max(std::fabs(r.top - py), std::fabs(r.bottom - py));
    // The circle about the pivot through the farthest corner holds the box at any angle, so the
    // angle is not needed. A 60 by 80 box, margin included, turned about its centre gives 50.
    double half = std::sqrt(dx * dx + dy * dy);
    r = {px - half, py - half, px + half, py + half};
  }
  // A turned instance is cut only when p[35] is above 0.5; otherwise the full square stays even if
  // with_clip is set.
  if (with_clip && !(turned && p[35] <= 0.5)) cut_to_clip(p, r);
  rect.union_in(r);
}

void bounds_with_clip(const double* instances, int32_t index, EdgeRect& rect,
                      const GroupBounds& groups) {
  const double* p = inst(instances, index);
  if (p[5] != 13) {
    instance_bounds(instances, index, rect, true);
    return;
  }
  std::optional<EdgeRect> g = groups ? groups(p[12]) : std::nullopt;
  if (!g) {
    rect.union_in(-1e9, -1e9, 1e9, 1e9);
    return;
  }
  EdgeRect r{g->left + p[0], g->top + p[1], g->right + p[0], g->bottom + p[1]};
  // Four zeros mean no clip; cutting to them would leave at most the area within 2 of the origin.
  if (p[16] != 0 || p[17] != 0 || p[18] != 0 || p[19] != 0) cut_to_clip(p, r);
  rect.union_in(r);
}

std::vector<EdgeRect> find_glass_regions(const double* instances, int32_t drawn) {
  struct Group {
    EdgeRect rect = EdgeRect::empty();
    double reach{0};
  };
  std::vector<double> order;
  std::map<double, Group> groups;
  for (int32_t i = 0; i < drawn; ++i) {
    const double* p = inst(instances, i);
    // Only glass with a negative p[20] forms regions. The negated test also drops NaN, which would
    // break the map's ordering.
    if (!(p[20] < 0) || !is_glass(p[5])) continue;
    auto [it, fresh] = groups.try_emplace(p[20]);
    if (fresh) order.push_back(p[20]);
    it->second.rect.union_in(glass_bounds(p));
    it->second.reach = std::max(it->second.reach, glass_reach(instances, i));
  }
  std::vector<EdgeRect> regions;
  // Regions come out in order of first appearance, where the map alone would sort them by id.
  for (double id : order) {
    const Group& g = groups[id];
    if (g.rect.is_empty()) continue;
    regions.push_back({g.rect.left - g.reach, g.rect.top - g.reach, g.rect.right + g.reach,
                       g.rect.bottom + g.reach});
  }
  return regions;
}

void grow_over_glass(DamageList& damage, const std::vector<EdgeRect>& regions,
                     const EdgeRect& window, const GlassReport& report) {
  // Each pass either grows a rectangle to a region it did not contain or ends; the rectangles
  // only grow and are bounded by the regions and the window, so the passes end.
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& g : regions) {
      bool region_changed = false;
      EdgeRect c = intersect_edges(g, window);
      if (c.is_empty()) continue;  // nothing of it shows: growing to it would change nothing
      for (auto& r : damage.rects) {
        // Containment is tested against the part inside the window, since r grows only to c.
        // Tested against g, a region reaching past the window might never count as contained, and
        // the loop would not end.
        if (!r.overlaps(g) || r.contains(c)) continue;
        if (report) report(g, r);
        r.union_in(c);
        region_changed = true;
      }
      // settle may join or erase entries, and a grown rectangle may now touch a region already
      // passed, so the scan restarts at the first region.
      if (region_changed) {
        damage.settle();
        changed = true;
        break;
      }
    }
  }
}

}  // namespace ulra
