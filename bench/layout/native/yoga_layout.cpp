// The layout workloads of bench/layout on native yoga, through its C interface: the same
// trees, phases and statistic (the best time of one operation) as js/bench.mjs. Built and run
// by run.sh against yoga's sources fetched at run time; prints shape,phase,ms,checksum.
#include <yoga/Yoga.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Shared by every node that node() creates, so main() sets it before any tree is built and frees
// it after run() has released the last one.
YGConfigRef config;

// Holds bare handles and has no destructor: copies refer to the same nodes, and run() must free
// the root. There is no list of ancestors because yoga's style setters mark the node and its
// ancestors dirty themselves when a value changes.
struct Tree {
  YGNodeRef root{nullptr}, leaf{nullptr};
  float width{1000}, height{YGUndefined};
  bool leaf_height{false};
  float a{0}, b{0};
};

YGNodeRef node() { return YGNodeNewWithConfig(config); }

Tree build_rows() {
  Tree t;
  t.root = node();
  t.a = 50;
  t.b = 51;
  for (int r = 0; r < 1000; ++r) {
    YGNodeRef row = node();
    // Yoga's default direction is column, which suits the root; each row has to ask for its own.
    YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
    YGNodeInsertChild(t.root, row, r);
    for (int i = 0; i < 10; ++i) {
      YGNodeRef leaf = node();
      YGNodeStyleSetWidth(leaf, 50 + (i % 5) * 10);
      YGNodeStyleSetHeight(leaf, 20);
      YGNodeStyleSetFlexGrow(leaf, 1);
      YGNodeInsertChild(row, leaf, i);
      // This leaf was given width 50, equal to a, so the change to a restores the built state.
      if (r == 500 && i == 5) t.leaf = leaf;
    }
  }
  return t;
}

Tree build_column() {
  Tree t;
  t.root = node();
  t.leaf_height = true;
  t.a = 20;
  t.b = 21;
  for (int i = 0; i < 10000; ++i) {
    YGNodeRef leaf = node();
    YGNodeStyleSetHeight(leaf, 20);
    YGNodeInsertChild(t.root, leaf, i);
    if (i == 5000) t.leaf = leaf;
  }
  return t;
}

Tree build_deep() {
  Tree t;
  t.root = node();
  YGNodeStyleSetFlexDirection(t.root, YGFlexDirectionRow);
  t.height = 800;
  t.a = 10;
  t.b = 11;
  for (int c = 0; c < 100; ++c) {
    YGNodeRef parent = t.root;
    for (int d = 0; d < 110; ++d) {
      YGNodeRef n = node();
      YGNodeStyleSetFlexGrow(n, 1);
      // Directions alternate down the chain, starting with a column under the row root, so grow
      // acts on height and width in turn.
      YGNodeStyleSetFlexDirection(n, d % 2 == 0 ? YGFlexDirectionColumn : YGFlexDirectionRow);
      if (d == 109) {
        YGNodeStyleSetWidth(n, 10);
        YGNodeStyleSetHeight(n, 10);
      }
      // The child count as index means append. For chain c = 3 the first node goes into the root
      // at index 3, and each deeper node goes in at 0.
      YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent));
      parent = n;
    }
    if (c == 50) t.leaf = parent;
  }
  return t;
}

double checksum(YGNodeRef n) {
  // These are floats, added together before the sum widens to double, so the last printed digits
  // can carry float rounding.
  double s = YGNodeLayoutGetLeft(n) + YGNodeLayoutGetTop(n) + YGNodeLayoutGetWidth(n) +
             YGNodeLayoutGetHeight(n);
  for (size_t i = 0; i < YGNodeGetChildCount(n); ++i) s += checksum(YGNodeGetChild(n, i));
  return s;
}

// The thread's processor time: a loaded machine's other work does not count.
double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// An undefined height leaves the rows and column shapes free to take their content's height; only
// the deep shape passes 800. The const covers the handles, not the nodes, which layout writes to.
void lay(const Tree& t, float w) { YGNodeCalculateLayout(t.root, w, t.height, YGDirectionLTR); }
void change_leaf(const Tree& t, int k) {
  const float v = k % 2 ? t.b : t.a;
  if (t.leaf_height)
    YGNodeStyleSetHeight(t.leaf, v);
  else
    YGNodeStyleSetWidth(t.leaf, v);
}

void run(const char* name, Tree (*build)(), int first_reps, int reps) {
  double first = 1e300, sum = 0;
  for (int r = 0; r < first_reps; ++r) {
    Tree t = build();
    const double t0 = now_ms();
    lay(t, t.width);
    first = std::min(first, now_ms() - t0);
    sum = checksum(t.root);
    // Frees the root and all its descendants; without it each repetition would leave a whole tree
    // behind.
    YGNodeFreeRecursive(t.root);
  }
  std::printf("%s,first,%.6f,%.3f\n", name, first, sum);
  Tree t = build();
  lay(t, t.width);
  // An untimed warm-up that ends on b, so the timed loop's first write of a is not a no-op that
  // yoga would skip.
  for (int k = 0; k < 20; ++k) {
    change_leaf(t, k);
    lay(t, t.width);
  }
  double leaf = 1e300;
  for (int k = 0; k < reps; ++k) {
    change_leaf(t, k);
    const double t0 = now_ms();
    lay(t, t.width);
    leaf = std::min(leaf, now_ms() - t0);
  }
  // The timed loop ended on b, so the leaf goes back to a before the checksum is taken.
  change_leaf(t, 0);
  lay(t, t.width);
  std::printf("%s,leaf,%.6f,%.3f\n", name, leaf, checksum(t.root));
  // Alternates 990 and 1000 and ends on 1000, so the timed loop, which starts at 990, changes the
  // width on every pass.
  for (int k = 0; k < 40; ++k) lay(t, k % 2 ? t.width : t.width - 10);
  double width = 1e300;
  for (int k = 0; k < std::max(4, reps / 20); ++k) {
    const float w = k % 2 ? t.width : t.width - 10;
    const double t0 = now_ms();
    lay(t, w);
    width = std::min(width, now_ms() - t0);
  }
  // Fixes the final width at 990 for the checksum, whichever width the loop ended on.
  lay(t, t.width - 10);
  std::printf("%s,width,%.6f,%.3f\n", name, width, checksum(t.root));
  YGNodeFreeRecursive(t.root);
}

}  // namespace

int main(int argc, char** argv) {
  config = YGConfigNew();
  YGConfigSetPointScaleFactor(config, 0);  // no pixel rounding, as on our side at scale 0
  const std::string only = argc > 1 ? argv[1] : "";
  const struct {
    const char* name;
    Tree (*build)();
  } shapes[] = {{"rows", build_rows}, {"column", build_column}, {"deep", build_deep}};
  for (const auto& s : shapes)
    if (only.empty() || only == s.name) run(s.name, s.build, 10, 200);
  YGConfigFree(config);
  return 0;
}
