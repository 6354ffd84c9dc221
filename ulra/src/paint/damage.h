#pragma once
// Where an instance can change pixels, the damage list of at most four rectangles and the
// glass regions that a change under a glass surface spreads over.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ulra {

struct EdgeRect {
  double left{0}, top{0}, right{0}, bottom{0};

  static EdgeRect empty() { return {1e18, 1e18, -1e18, -1e18}; }
  bool is_empty() const { return !(left < right) || !(top < bottom); }
  void union_in(double l, double t, double r, double b);
  void union_in(const EdgeRect& o) { union_in(o.left, o.top, o.right, o.bottom); }
  double area() const { return is_empty() ? 0 : (right - left) * (bottom - top); }
  bool contains(const EdgeRect& inner) const;
  bool overlaps(const EdgeRect& other) const;
  bool near(const EdgeRect& other) const;
  bool operator==(const EdgeRect&) const = default;
};

EdgeRect intersect_edges(const EdgeRect& a, const EdgeRect& b);

struct DamageList {
  std::vector<EdgeRect> rects;
  bool add(const EdgeRect& rect);
  double total_area() const;
  void settle();
};

void instance_bounds(const double* instances, int32_t index, EdgeRect& rect, bool with_clip);
// Group references read their registered group bounds; none registered covers everything.
using GroupBounds = std::function<std::optional<EdgeRect>(double group_id)>;
void bounds_with_clip(const double* instances, int32_t index, EdgeRect& rect,
                      const GroupBounds& groups);

double glass_reach(const double* instances, int32_t index);
std::vector<EdgeRect> find_glass_regions(const double* instances, int32_t drawn);
using GlassReport = std::function<void(const EdgeRect& region, const EdgeRect& rect)>;
void grow_over_glass(DamageList& damage, const std::vector<EdgeRect>& regions,
                     const EdgeRect& window, const GlassReport& report = nullptr);

}  // namespace ulra
