#pragma once
// The flex layout node each view node owns: the least form the tree core needs (style
// fields it writes, children, a dirty mark, a computed box). The flex engine itself
// extends this record; the tree only links, marks and reads it.
#include <cstdint>
#include <functional>
#include <vector>

namespace ulra {

// A length of the layout style: unit 0 automatic, 1 points, 2 percent, 3 capped points.
struct Dimension {
  int32_t unit{0};
  double value{0};
  bool operator==(const Dimension&) const = default;
};

struct LayoutStyle {
  int32_t direction{0};  // 0 column, 1 row, 2 column reversed, 3 row reversed
  int32_t position{0};   // 1 = out of flow
  int32_t display{0};    // 1 = taken out of layout
  double grow{0};
  double shrink{0};
  Dimension width, basis, min_width, max_width;
  Dimension margin_left, margin_top, margin_right, margin_bottom;
  int32_t changes{0};  // raised by every setter
};

// measure(width, width mode, height, height mode) -> {width, height}
struct MeasuredSize {
  double width{0}, height{0};
};
using MeasureFn = std::function<MeasuredSize(double, int32_t, double, int32_t)>;

struct LayoutNode {
  LayoutStyle style;
  MeasureFn measure;
  int32_t flags{0};               // bit 0: has an absolutely placed child
  std::vector<int32_t> children;  // slots of the layout children, in order
  bool dirty{true};
  bool has_cache{false};
  // The computed box relative to the layout parent.
  double x{0}, y{0}, width{0}, height{0};

  // A fresh node in place: storage of the child list is kept for the slot's next life.
  void reset() {
    style = LayoutStyle{};
    measure = nullptr;
    flags = 0;
    children.clear();
    dirty = true;
    has_cache = false;
    x = y = width = height = 0;
  }
  void add_child(int32_t slot) { children.push_back(slot); }
  void truncate_children(size_t n) {
    if (children.size() > n) children.resize(n);
  }
  void mark_dirty() { dirty = true; }
};

}  // namespace ulra
