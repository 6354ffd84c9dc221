// The window-tree layout workload of bench/window_layout on native yoga, through its C
// interface: the same tree, the same leaf measure, the same phases and statistic as
// js/bench.mjs. Built and run by run.sh against yoga's sources fetched at run time; prints
// shape,phase,ms,checksum.
#include <yoga/Yoga.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

// Times yoga's layout of one fixed tree when it is new, when nothing has changed and when one
// icon's width has, keeping the fastest pass of each phase. Only the layout call sits between the
// clock readings; building, restyling and checksums stay outside. Every node is made with this
// shared config, so main sets it before the first build and frees it after the last tree.
YGConfigRef config;

YGSize measure(YGNodeConstRef n, float w, YGMeasureMode wm, float, YGMeasureMode) {
  // The context pointer carries the character count itself, not an address. With 20 characters the
  // natural width is 140; at most 100 gives 100, still 20 high, as text does not wrap here.
  const float chars = static_cast<float>(reinterpret_cast<intptr_t>(YGNodeGetContext(n)));
  const float natural = chars * 7;
  const float width = wm == YGMeasureModeExactly  ? w
                      : wm == YGMeasureModeAtMost ? std::min(natural, w)
                                                  : natural;
  return YGSize{width, 20};
}

YGNodeRef node() { return YGNodeNewWithConfig(config); }
YGNodeRef text(int chars) {
  YGNodeRef n = node();
  YGNodeSetContext(n, reinterpret_cast<void*>(static_cast<intptr_t>(chars)));
  YGNodeSetMeasureFunc(n, measure);
  return n;
}
// Appends at the end and returns the child, so calls can nest; the tree is later freed whole from
// its root.
YGNodeRef add(YGNodeRef p, YGNodeRef c) {
  YGNodeInsertChild(p, c, YGNodeGetChildCount(p));
  return c;
}

struct Tree {
  YGNodeRef root, leaf;
};

Tree build() {
  Tree t{node(), nullptr};
  YGNodeStyleSetPadding(t.root, YGEdgeAll, 8);
  YGNodeStyleSetGap(t.root, YGGutterAll, 4);
  for (int r = 0; r < 500; ++r) {
    YGNodeRef row = add(t.root, node());
    YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
    YGNodeStyleSetGap(row, YGGutterAll, 4);
    YGNodeStyleSetPadding(row, YGEdgeAll, 4);
    YGNodeStyleSetAlignItems(row, YGAlignCenter);
    YGNodeRef icon = add(row, node());
    YGNodeStyleSetWidth(icon, 24);
    YGNodeStyleSetHeight(icon, 24);
    if (r == 250) t.leaf = icon;
    YGNodeStyleSetFlexShrink(add(row, text(8 + r % 7)), 0);
    YGNodeRef col = add(row, node());
    // Zero basis with grow 1 gives the column what the others leave. In row 0, 976 inside the
    // paddings less 186 of items and margin and 20 of gaps leaves 770.
    YGNodeStyleSetFlexGrow(col, 1);
    YGNodeStyleSetFlexShrink(col, 1);
    YGNodeStyleSetFlexBasis(col, 0);
    YGNodeStyleSetGap(col, YGGutterAll, 2);
    add(col, text(20 + r % 11));
    add(col, text(30 + r % 13));
    YGNodeStyleSetWidth(add(row, node()), 12);
    YGNodeRef button = add(row, node());
    YGNodeStyleSetPadding(button, YGEdgeLeft, 10);
    YGNodeStyleSetPadding(button, YGEdgeRight, 10);
    YGNodeStyleSetHeight(button, 28);
    YGNodeStyleSetJustifyContent(button, YGJustifyCenter);
    YGNodeStyleSetAlignItems(button, YGAlignCenter);
    YGNodeStyleSetFlexShrink(button, 1);
    add(button, text(4));
    YGNodeRef badge = add(row, node());
    YGNodeStyleSetWidth(badge, 40);
    YGNodeStyleSetHeight(badge, 16);
    YGNodeStyleSetMargin(badge, YGEdgeLeft, 6);
  }
  return t;
}

// Left and top are relative to the parent, so a moved row adds its shift once, not again for each
// descendant.
double checksum(YGNodeRef n) {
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

// The undefined height lets the root grow with its rows: 500 of 50, 499 gaps of 4 and 16 of
// padding make 27,012.
void lay(const Tree& t) { YGNodeCalculateLayout(t.root, 1000, YGUndefined, YGDirectionLTR); }

}  // namespace

int main() {
  config = YGConfigNew();
  // Zero turns off rounding to the pixel grid, so fractional positions stay as computed.
  YGConfigSetPointScaleFactor(config, 0);
  double cold = 1e300, sum = 0;
  for (int r = 0; r < 10; ++r) {
    // A new tree each time, since a second pass over the same one would be answered from yoga's
    // cached layout.
    Tree t = build();
    const double t0 = now_ms();
    lay(t);
    cold = std::min(cold, now_ms() - t0);
    sum = checksum(t.root);
    YGNodeFreeRecursive(t.root);
  }
  std::printf("window,cold,%.6f,%.3f\n", cold, sum);
  Tree t = build();
  lay(t);
  double same = 1e300;
  for (int k = 0; k < 200; ++k) {
    const double t0 = now_ms();
    lay(t);
    same = std::min(same, now_ms() - t0);
  }
  std::printf("window,unchanged,%.6f,%.3f\n", same, checksum(t.root));
  double leaf = 1e300;
  // Every timed pass changes the leaf (it was laid at 24): a width it already has is a clean
  // return, not a changed leaf's layout.
  for (int k = 0; k < 200; ++k) {
    YGNodeStyleSetWidth(t.leaf, k % 2 ? 24 : 25);
    const double t0 = now_ms();
    lay(t);
    leaf = std::min(leaf, now_ms() - t0);
  }
  // Returns the leaf to its first width, so the checksum can be compared with the unchanged
  // phase's whatever the number of passes.
  YGNodeStyleSetWidth(t.leaf, 24);
  lay(t);
  std::printf("window,leaf,%.6f,%.3f\n", leaf, checksum(t.root));
  YGNodeFreeRecursive(t.root);
  YGConfigFree(config);
  return 0;
}
