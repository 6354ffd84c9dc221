// A window tree of 5,001 records (a column of 500 rows of ten records: an icon, a label, a
// column of two lines, a spacer, a button with its label, a badge), made by the window's own
// build (the build start, records pushed under their parents) and laid out by the window
// tree's layout pass: cold; unchanged with the records kept from the build that made them (as
// a made island put back leaves them); unchanged with every record made again by the next
// build, as a window that keeps nothing pays; and with one leaf of the kept records changed
// and marked, as its writer must. Leaves are measured by the same closure on both sides (7 px
// a character, 20 high). Prints shape,phase,ms,allocations,checksum; js/bench.mjs does the
// same work.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "alloc_count.h"
#include "made/made.h"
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
  std::shared_ptr<WindowTree> own = WindowTree::make();
  WindowTree& w = *own;
  int32_t leaf{-1};

  Bench() {
    current_window_tree = own;
    record_by_key.clear();
    free_records.clear();
    previous_record_count = 0;
  }
  int32_t text(int chars) {
    const int32_t i = w.push_node(5);
    w.node(i).picture_measure = [chars](double w, int32_t wm, double, int32_t) {
      return measure_chars(chars, w, wm);
    };
    return i;
  }
  // One build of the window: every record pushed (or taken again by its key) and filled.
  void build() {
    current_window_tree = own;
    begin_build(w, 1000, 0, [this] {
      UiNode& root = w.node(0);
      root.height.reset();
      root.padding[0] = root.padding[1] = root.padding[2] = root.padding[3] = 8;
      root.gap = 4;
      for (int r = 0; r < 500; ++r) {
        const int32_t row = w.push_node(0);
        UiNode& rn = w.node(row);
        rn.axis = 0;
        rn.gap = 4;
        rn.padding[0] = rn.padding[2] = rn.padding[1] = rn.padding[3] = 4;
        rn.align = int32_t(Align::ACenter);
        with_scope(row, [&] {
          const int32_t icon = w.push_node(0);
          w.node(icon).width_rule = BoxSize::fixed(24);
          w.node(icon).height_rule = BoxSize::fixed(24);
          if (r == 250) leaf = icon;
          text(8 + r % 7);
          const int32_t col = w.push_node(0);
          w.node(col).width_rule = BoxSize::grow(1);
          w.node(col).gap = 2;
          with_scope(col, [&] {
            text(20 + r % 11);
            text(30 + r % 13);
          });
          w.node(w.push_node(0)).width_rule = BoxSize::fixed(12);
          const int32_t button = w.push_node(0);
          UiNode& bn = w.node(button);
          bn.padding[0] = bn.padding[2] = 10;
          bn.height_rule = BoxSize::fixed(28);
          bn.justify = Justify::JCenter;
          bn.align = int32_t(Align::ACenter);
          with_scope(button, [&] { text(4); });
          UiNode& badge = w.node(w.push_node(0));
          badge.width_rule = BoxSize::fixed(40);
          badge.height_rule = BoxSize::fixed(16);
          badge.margin[0] = 6;
        });
      }
    });
  }
  // The next build keeps every record as it stands: what putting a made island back leaves.
  void keep() {
    current_window_tree = own;
    index_records_by_key();
  }
  double lay() { return lay_out_at(w, 0, 0, 0, 1000, kUndefined); }
};

double checksum(const LayoutNode& n) {
  double s = n.x + n.y + n.width + n.height;
  for (const LayoutNode* c : n.child_nodes) s += checksum(*c);
  return s;
}

// The thread's processor time: a loaded machine's other work does not count.
double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = "window";
  // "cold", "unchanged", "rebuilt" or "leaf": only passes of that phase, for a profiler, and
  // optionally how many (a simulating profiler wants few). "built" makes the cold phase's
  // trees without laying them: its counts taken from the cold phase's leave the pass's own.
  const std::string only = argc > 1 ? argv[1] : "";
  if (only == "cold" || only == "built") {
    const int passes = argc > 2 ? std::atoi(argv[2]) : 300;
    for (int k = 0; k < passes; ++k) {
      Bench b;
      b.build();
      if (only == "cold") b.lay();
    }
    return 0;
  }
  if (only == "unchanged" || only == "rebuilt" || only == "leaf") {
    Bench b;
    b.build();
    b.lay();
    b.keep();
    const int passes = argc > 2 ? std::atoi(argv[2]) : 20000;
    for (int k = 0; k < passes; ++k) {
      if (only == "leaf") {
        b.w.node(b.leaf).width_rule = BoxSize::fixed(k % 2 ? 25 : 24);
        mark_record_changed(b.w, b.leaf);
      } else if (only == "rebuilt") {
        b.build();
      }
      b.lay();
    }
    return 0;
  }
  double cold = 1e300, sum = 0;
  uint64_t cold_allocs = 0;
  for (int r = 0; r < 10; ++r) {
    Bench b;
    b.build();
    uint64_t a0 = allocations;
    double t0 = now_ms();
    b.lay();
    cold = std::min(cold, now_ms() - t0);
    cold_allocs = std::max(cold_allocs, allocations - a0);
    sum = checksum(b.w.node(0).layout);
  }
  std::printf("%s,cold,%.6f,%llu,%.3f\n", name, cold, (unsigned long long)cold_allocs, sum);

  Bench b;
  b.build();
  b.lay();
  b.keep();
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

  double rebuilt = 1e300;
  uint64_t rebuilt_allocs = 0;
  for (int k = 0; k < 200; ++k) {
    b.build();
    uint64_t a0 = allocations;
    double t0 = now_ms();
    b.lay();
    rebuilt = std::min(rebuilt, now_ms() - t0);
    rebuilt_allocs = std::max(rebuilt_allocs, allocations - a0);
  }
  std::printf("%s,rebuilt,%.6f,%llu,%.3f\n", name, rebuilt, (unsigned long long)rebuilt_allocs,
              checksum(b.w.node(0).layout));

  b.keep();
  b.lay();
  // First marked passes give the lists of marks and paths, and the row's measure cache (16
  // entries, then it starts again at its first), their room.
  for (int k = 0; k < 32; ++k) {
    b.w.node(b.leaf).width_rule = BoxSize::fixed(k % 2 ? 25 : 24);
    mark_record_changed(b.w, b.leaf);
    b.lay();
  }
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
  // The window's state is not taken down at exit.
  std::fflush(stdout);
  std::_Exit(0);
}
