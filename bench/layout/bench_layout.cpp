// Three layout trees (rows 1000x10, a column of 10,000, deep chains with grow everywhere),
// each timed for the first layout, a one-leaf change and a width change. Prints CSV lines
// shape,phase,ms,allocations,checksum; bench/layout/js/bench.mjs does the same work.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <string>

#include "alloc_count.h"

#include "layout/layout_node.h"

namespace {

using namespace ulra;

// A builder fills one Tree and run() then works on it by reference. The deque owns the nodes and
// does not move them as it grows, so root, leaf and path can hold plain pointers while make() is
// still adding. A copied Tree would keep pointers into the nodes of the one it was copied from.
struct Tree {
  std::deque<LayoutNode> nodes;
  LayoutNode* root{nullptr};
  LayoutNode* leaf{nullptr};      // the leaf the one-leaf change edits
  std::vector<LayoutNode*> path;  // its ancestors, marked on a change
  double width{1000}, height{kUndefined};
  bool leaf_height{false};  // the change edits the height, not the width
  double a{0}, b{0};        // the two values the change alternates
  LayoutNode& make() { return nodes.emplace_back(); }
  void link(LayoutNode& p, LayoutNode& c) { p.add_child(c); }
};

// Makes 11,001 nodes: the root, 1,000 rows and 10 leaves in each row, with leaf widths cycling
// through 50, 60, 70, 80 and 90.
void build_rows(Tree& t) {
  LayoutNode& root = t.make();
  t.root = &root;
  for (int r = 0; r < 1000; ++r) {
    LayoutNode& row = t.make();
    row.style.direction = 1;
    t.link(root, row);
    for (int i = 0; i < 10; ++i) {
      LayoutNode& leaf = t.make();
      set_width(leaf.style, points(50 + (i % 5) * 10));
      set_height(leaf.style, points(20));
      leaf.style.grow = 1;
      t.link(row, leaf);
      // Leaf 5 is built with width 50 + (5 % 5) * 10 = 50, which equals a, so writing a later puts
      // the tree back as built.
      if (r == 500 && i == 5) {
        t.leaf = &leaf;
        t.path = {&leaf, &row, &root};
        t.a = 50;
        t.b = 51;
      }
    }
  }
}

void build_column(Tree& t) {
  LayoutNode& root = t.make();
  t.root = &root;
  for (int i = 0; i < 10000; ++i) {
    LayoutNode& leaf = t.make();
    set_height(leaf.style, points(20));
    t.link(root, leaf);
    if (i == 5000) {
      t.leaf = &leaf;
      t.path = {&leaf, &root};
    }
  }
  t.leaf_height = true;
  t.a = 20;
  t.b = 21;
}

// Hangs 100 chains of 110 nodes from the root, again 11,001 nodes. Only the last node of a chain
// has a fixed size; the others get theirs from layout.
void build_deep(Tree& t) {
  LayoutNode& root = t.make();
  root.style.direction = 1;
  t.root = &root;
  t.height = 800;
  for (int c = 0; c < 100; ++c) {
    LayoutNode* parent = &root;
    std::vector<LayoutNode*> chain{&root};
    for (int d = 0; d < 110; ++d) {
      LayoutNode& n = t.make();
      n.style.grow = 1;
      n.style.direction = d % 2 == 0 ? 0 : 1;
      if (d == 109) {
        set_width(n.style, points(10));
        set_height(n.style, points(10));
      }
      t.link(*parent, n);
      chain.push_back(&n);
      parent = &n;
    }
    if (c == 50) {
      t.leaf = parent;
      // The chain was gathered from the root down. Reversing it puts the leaf first, as in the
      // other builders, and gives 111 nodes to mark.
      t.path.assign(chain.rbegin(), chain.rend());
    }
  }
  t.a = 10;
  t.b = 11;
}

// Folds every node's position and size into one number, so a layout that comes out differently
// shows in the printed line. The recursion goes as deep as the tree.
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

void lay(Tree& t, double w) { LayoutNode::layout(*t.root, w, t.height, false, true, 0); }

// Even k writes a and odd k writes b, so successive values of k change the leaf each time. The
// setters receive only the style, so the leaf and its ancestors have to be marked here before the
// next layout.
void change_leaf(Tree& t, int k) {
  double v = k % 2 ? t.b : t.a;
  if (t.leaf_height)
    set_height(t.leaf->style, points(v));
  else
    set_width(t.leaf->style, points(v));
  for (LayoutNode* n : t.path) n->mark_dirty();
}

void run(const char* name, const std::function<void(Tree&)>& build, int first_reps, int reps) {
  double first = 1e300, sum = 0;
  for (int r = 0; r < first_reps; ++r) {
    // Each repetition needs a new tree, built before the clock starts, because a tree laid out
    // once already holds cached measurements.
    Tree t;
    build(t);
    double t0 = now_ms();
    lay(t, t.width);
    first = std::min(first, now_ms() - t0);
    sum = checksum(*t.root);
  }
  std::printf("%s,first,%.6f,0,%.3f\n", name, first, sum);
  Tree t;
  build(t);
  lay(t, t.width);
  // These changes are not timed. The last one, k = 19, leaves b in place, so the first timed
  // change, back to a, is a real one.
  for (int k = 0; k < 20; ++k) {
    change_leaf(t, k);
    lay(t, t.width);
  }
  double leaf = 1e300;
  uint64_t leaf_allocs = 0;
  for (int k = 0; k < reps; ++k) {
    change_leaf(t, k);
    uint64_t a0 = allocations;
    double t0 = now_ms();
    lay(t, t.width);
    leaf = std::min(leaf, now_ms() - t0);
    // The lowest time is kept but the highest allocation count, so a single repetition that
    // allocates still shows.
    leaf_allocs = std::max(leaf_allocs, allocations - a0);
  }
  // With 200 repetitions the last change wrote b. Returning to a keeps the checksum independent of
  // how many ran.
  change_leaf(t, 0);
  lay(t, t.width);
  std::printf("%s,leaf,%.6f,%llu,%.3f\n", name, leaf, (unsigned long long)leaf_allocs,
              checksum(*t.root));
  // Warm: each node's measurement cache reaches its bound of 16 entries.
  for (int k = 0; k < 40; ++k) lay(t, k % 2 ? t.width : t.width - 10);
  double width = 1e300;
  uint64_t width_allocs = 0;
  // For reps = 200 this is 10 layouts. The warm loop ended on the full width, so starting at 990
  // makes even the first timed layout a width change.
  for (int k = 0; k < std::max(4, reps / 20); ++k) {
    double w = k % 2 ? t.width : t.width - 10;
    uint64_t a0 = allocations;
    double t0 = now_ms();
    lay(t, w);
    width = std::min(width, now_ms() - t0);
    width_allocs = std::max(width_allocs, allocations - a0);
  }
  lay(t, t.width - 10);
  std::printf("%s,width,%.6f,%llu,%.3f\n", name, width, (unsigned long long)width_allocs,
              checksum(*t.root));
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  struct Shape {
    const char* name;
    void (*build)(Tree&);
  } shapes[] = {{"rows", build_rows}, {"column", build_column}, {"deep", build_deep}};
  // A missing or empty argument runs all the shapes; a name that matches none prints nothing.
  for (const Shape& s : shapes)
    if (!*only || std::strcmp(only, s.name) == 0) run(s.name, s.build, 10, 200);
}
