#pragma once
// State the engine's steps share within one layout on the window's thread.
#include <deque>
#include <vector>

#include "layout/layout_node.h"

namespace ulra {

inline bool same(double a, double b) { return a == b || (a != a && b != b); }
inline bool defined(double v) { return v == v; }
inline double or_zero(double v) { return v == v ? v : 0; }

struct FlexItem {
  LayoutNode* node{nullptr};
  int32_t align{0}, flags{0}, line{0};
  double base{0}, hypo{0}, target{0}, cross{0}, work{0}, main_pos{0}, cross_pos{0};
  double min_main{0}, max_main{0}, min_cross{0}, max_cross{0}, main_margins{0}, cross_margins{0};
  double baseline{0}, violation{0}, factor{0}, floor{0}, def_cross{0}, grow{0}, shrink{0};
  double main_pb{0}, mm_start{0}, mm_end{0}, cm_start{0}, cm_end{0}, squeeze{0}, basis_floor{0};
  double gap{0};  // the variable gap before the item
};

struct FlexLine {
  int32_t start{0}, end{0};
  double used{0}, cross{0}, pos{0}, baseline{0};
};

// One record per nesting depth; reused, never shrunk.
struct FlexScratch {
  std::vector<FlexItem> items;
  int32_t count{0};
  std::vector<FlexLine> lines;
  std::vector<LayoutNode*> flow, kept;
  std::vector<double> widths;
  std::vector<char> shown;
  FlexItem& push_item(LayoutNode* node, int32_t align) {
    if (size_t(count) == items.size()) items.resize(items.size() < 8 ? 16 : items.size() * 2);
    // Every value is written before it is read, so only these start afresh.
    FlexItem& it = items[count++];
    it.node = node;
    it.align = align;
    it.flags = 0;
    it.line = 0;
    it.gap = 0;
    return it;
  }
  FlexLine& push_line(int32_t start, int32_t end) {
    lines.push_back(FlexLine{start, end, 0, 0, 0, 0});
    return lines.back();
  }
};

struct LayoutContext {
  uint32_t generation{0};
  bool incremental{false};
  double scale{0};
  bool absolute_child_seen{false};
  bool pass_final{false};
  LayoutCounters counters;
  double reported_first{kUndefined}, reported_middle{kUndefined};
  int32_t baseline_query{0};  // 0 none, 1 first line, 2 middle of the first line
  double baseline_answer{kUndefined};
  std::deque<FlexScratch> pool;  // a nested call never moves an outer one's record
  int32_t depth{0};
  LayoutBox default_box;
  LayoutContext() { default_box = LayoutStyle{}.resolve_box(kUndefined, kUndefined); }
};
extern LayoutContext g_layout;

// Whether the node's resolved box answers for these bases as it stands.
inline bool box_stands(const LayoutNode& n, double w, double h) {
  return n.has_box && n.box_change_count == n.style.change_count &&
         (!n.box.width_depends || same(n.box_width_base, w)) &&
         (!n.box.height_depends || same(n.box_height_base, h));
}

// The per-generation reset and the box cache's answer, in line where the node was already
// touched this generation and its box stands; otherwise the node's own calls.
inline void reset_in_generation(LayoutNode& n) {
  if (n.cache_generation != g_layout.generation) n.reset_for_generation();
}
inline const LayoutBox& box_in_generation(LayoutNode& n, double w, double h) {
  if (n.cache_generation == g_layout.generation && box_stands(n, w, h)) return n.box;
  return n.resolved_box(w, h);
}

void flow_children_of(const LayoutNode& node, std::vector<LayoutNode*>& out);
ChildSpan flow_children(LayoutNode& node, std::vector<LayoutNode*>& scratch);

// Fitting children into a row.
void choose_first_that_fits(ChildSpan flow, double avail, double p, double r,
                            std::vector<LayoutNode*>& kept);
void drop_by_priority(ChildSpan flow, double avail, double gap, double p, double r, FlexScratch& s,
                      std::vector<LayoutNode*>& kept);
int32_t measure_for_dropping(ChildSpan children, double p, double r, std::vector<double>& widths);
double shrink_nested_drop_rows(FlexScratch& s, int32_t first, int32_t end, double free, double p,
                               double r);
void cap_widest_items(FlexScratch& s, int32_t first, int32_t end, double free, double p, double r);
void resolve_flexible_lengths(FlexScratch& s, int32_t first, int32_t end, double hypo_sum,
                              double free);
struct Distribution {
  double lead{0}, between{0};
};
Distribution distribute_free_space(int32_t code, double free, int32_t count);
double gap_points(const StyleLength& g);

}  // namespace ulra
