// A window tree of 5,001 records (a column of 500 rows of ten records: an icon, a label, a
// column of two lines, a spacer, a button with its label, a badge), laid out by the window
// tree's layout pass: cold, unchanged, and with one leaf changed. Leaves are measured by the
// same closure on both sides (7 px a character, 20 high). The records are those of one build
// that later builds keep (as a kept island or a list's kept rows are): the changed leaf is
// marked, as its writer must. Prints shape,phase,ms,allocations,checksum; js/bench.mjs does the
// same work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "alloc_count.h"
#include "style/tokens.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace {

using namespace ulra;

MeasuredSize measure_chars(int chars, double w, int32_t wm) {
  double natural = chars * 7.0;
  double width = wm == 1 ? w : wm == 2 ? std::min(natural, w) : natural;
  return MeasuredSize{width, 20};
}

struct Bench {
  WindowTree w;
  int32_t leaf{-1};

  UiNode& add(int32_t parent) {
    auto n = std::make_unique<UiNode>();
    int32_t i = int32_t(w.nodes.size());
    n->parent = parent;
    n->identity = i * 31 + 7;
    UiNode& r = *n;
    w.nodes.push_back(std::move(n));
    w.node_count = int32_t(w.nodes.size());
    if (parent >= 0) w.link_last_child(parent, i);
    return r;
  }
  UiNode& text(int32_t parent, int chars) {
    UiNode& n = add(parent);
    n.kind = 5;
    n.picture_measure = [chars](double w, int32_t wm, double, int32_t) {
      return measure_chars(chars, w, wm);
    };
    return n;
  }

  void build() {
    ++build_number;
    UiNode& root = add(-1);
    root.padding[0] = root.padding[1] = root.padding[2] = root.padding[3] = 8;
    root.gap = 4;
    for (int r = 0; r < 500; ++r) {
      int32_t row = int32_t(w.nodes.size());
      UiNode& rn = add(0);
      rn.axis = 0;
      rn.gap = 4;
      rn.padding[0] = rn.padding[2] = rn.padding[1] = rn.padding[3] = 4;
      rn.align = int32_t(Align::ACenter);
      UiNode& icon = add(row);
      icon.width_rule = BoxSize::fixed(24);
      icon.height_rule = BoxSize::fixed(24);
      if (r == 250) leaf = int32_t(w.nodes.size()) - 1;
      text(row, 8 + r % 7);
      int32_t col = int32_t(w.nodes.size());
      UiNode& cn = add(row);
      cn.width_rule = BoxSize::grow(1);
      cn.gap = 2;
      text(col, 20 + r % 11);
      text(col, 30 + r % 13);
      add(row).width_rule = BoxSize::fixed(12);
      int32_t button = int32_t(w.nodes.size());
      UiNode& bn = add(row);
      bn.padding[0] = bn.padding[2] = 10;
      bn.height_rule = BoxSize::fixed(28);
      bn.justify = Justify::JCenter;
      bn.align = int32_t(Align::ACenter);
      text(button, 4);
      UiNode& badge = add(row);
      badge.width_rule = BoxSize::fixed(40);
      badge.height_rule = BoxSize::fixed(16);
      badge.margin[0] = 6;
    }
    for (auto& n : w.nodes) n->serial = build_number;
    ++build_number;  // the builds after this one key none of the records again
  }
  double lay() { return lay_out_at(w, 0, 0, 0, 1000, kUndefined); }
};

double checksum(const LayoutNode& n) {
  double s = n.x + n.y + n.width + n.height;
  for (const LayoutNode* c : n.child_nodes) s += checksum(*c);
  return s;
}

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = "window";
  // "unchanged" or "leaf": only passes of that phase, for a profiler.
  if (argc > 1 && (std::string(argv[1]) == "unchanged" || std::string(argv[1]) == "leaf")) {
    const bool leaf = std::string(argv[1]) == "leaf";
    Bench b;
    b.build();
    for (int k = 0; k < 20000; ++k) {
      if (leaf) {
        b.w.node(b.leaf).width_rule = BoxSize::fixed(k % 2 ? 25 : 24);
        mark_record_changed(b.w, b.leaf);
      }
      b.lay();
    }
    return 0;
  }
  double cold = 1e300, sum = 0;
  for (int r = 0; r < 10; ++r) {
    Bench b;
    b.build();
    double t0 = now_ms();
    b.lay();
    cold = std::min(cold, now_ms() - t0);
    sum = checksum(b.w.node(0).layout);
  }
  std::printf("%s,cold,%.6f,0,%.3f\n", name, cold, sum);

  Bench b;
  b.build();
  b.lay();
  double same = 1e300;
  uint64_t same_allocs = 0;
  for (int k = 0; k < 200; ++k) {
    uint64_t a0 = allocations;
    double t0 = now_ms();
    b.lay();
    same = std::min(same, now_ms() - t0);
    same_allocs = std::max(same_allocs, allocations - a0);
  }
  std::printf("%s,unchanged,%.6f,%llu,%.3f\n", name, same, (unsigned long long)same_allocs,
              checksum(b.w.node(0).layout));

  double leaf = 1e300;
  uint64_t leaf_allocs = 0;
  for (int k = 0; k < 200; ++k) {
    b.w.node(b.leaf).width_rule = BoxSize::fixed(k % 2 ? 25 : 24);
    mark_record_changed(b.w, b.leaf);
    uint64_t a0 = allocations;
    double t0 = now_ms();
    b.lay();
    leaf = std::min(leaf, now_ms() - t0);
    leaf_allocs = std::max(leaf_allocs, allocations - a0);
  }
  b.w.node(b.leaf).width_rule = BoxSize::fixed(24);
  mark_record_changed(b.w, b.leaf);
  b.lay();
  std::printf("%s,leaf,%.6f,%llu,%.3f\n", name, leaf, (unsigned long long)leaf_allocs,
              checksum(b.w.node(0).layout));
}
