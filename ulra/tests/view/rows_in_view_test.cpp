// Rows of a page's list out of view: a write every row reads runs only the rows in view; a
// row scrolled back into view shows the value written meanwhile; changes that alter no
// structure relink no layout children.
#include <gtest/gtest.h>

#include <vector>

#include "view/binding.h"
#include "view/offset.h"
#include "view/rows_in_view.h"
#include "view/tree.h"
#include "view/tree_hooks.h"

namespace ulra {
namespace {

constexpr uint32_t kPlain = 0x202020FFu, kHot = 0x3060F0FFu;

// A clipping box 200 high over a page's list of `n` rows 20 high; every row's ground and a
// child's ink follow one selection signal; the content moves by `scroll`.
struct List {
  Tree t;
  Signal<int> selected{-1};
  Signal<double> scroll{0.0};
  View content;
  std::vector<View> rows, inks;
  explicit List(int n, bool paged = true) {
    View root = t.root_view();
    root.child([&](View box) {
      set_height(box, std::optional<double>(200.0));
      set_clips(box, true);
      content = box.child([&](View c) {
        if (paged) mark_paged_list(t, c.slot);
        set_offset(c, Live<Point>([this] { return Point{0, -scroll.get()}; }));
        for (int i = 0; i < n; ++i) {
          View r = c.child([&, i](View v) {
            set_height(v, std::optional<double>(20.0));
            set_ground(v,
                       Live<uint32_t>([this, i] { return selected.get() == i ? kHot : kPlain; }));
            v.on_press([] {});
            inks.push_back(v.child([&, i](View w) {
              set_words(w, String(u"row"));
              set_ink(w, Live<uint32_t>([this, i] { return selected.get() == i ? kPlain : kHot; }));
            }));
          });
          rows.push_back(r);
        }
      });
    });
    frame();
  }
  double now{0};
  void frame() { t.set_size(400, 300, now += 16); }
  uint32_t ground(int i) {
    return t.node(rows[static_cast<size_t>(i)].slot).paint.ground.value_or(0);
  }
  uint32_t ink(int i) { return t.node(inks[static_cast<size_t>(i)].slot).paint.ink.value_or(0); }
};

TEST(RowsInView, AWriteEveryRowReadsRunsOnlyTheRowsInView) {
  struct Case {
    bool paged;
    int64_t runs;  // bindings run by one write: ground and ink of each row run
  } cases[] = {{true, 2 * 10}, {false, 2 * 1000}};
  for (const Case& c : cases) {
    List l(1000, c.paged);
    EXPECT_EQ(row_waits(l.t, l.rows[5].id()), false);
    EXPECT_EQ(row_waits(l.t, l.rows[500].id()), c.paged);
    const int64_t before = l.t.stats.bindings_run;
    l.selected.set(3);
    l.frame();
    EXPECT_EQ(l.t.stats.bindings_run - before, c.runs) << "paged " << c.paged;
    EXPECT_EQ(l.ground(3), kHot);
    EXPECT_EQ(l.ink(3), kPlain);
    EXPECT_EQ(l.ground(2), kPlain);
  }
}

TEST(RowsInView, ARowScrolledIntoViewShowsWhatWasWrittenMeanwhile) {
  List l(1000);
  l.selected.set(500);
  l.frame();
  EXPECT_EQ(l.ground(500), kPlain);  // it waits: not run while out of view
  // Rows 495 to 504 come into view; a row that left view waits again.
  l.scroll.set(495 * 20.0);
  l.frame();
  EXPECT_FALSE(row_waits(l.t, l.rows[500].id()));
  EXPECT_EQ(l.ground(500), kHot);
  EXPECT_EQ(l.ink(500), kPlain);
  EXPECT_TRUE(row_waits(l.t, l.rows[3].id()));
  // A row that left view and is written while away, then comes back.
  l.selected.set(4);
  l.frame();
  EXPECT_EQ(l.ground(500), kPlain);
  EXPECT_EQ(l.ground(4), kPlain);
  l.scroll.set(0.0);
  l.frame();
  EXPECT_EQ(l.ground(4), kHot);
  EXPECT_EQ(l.ink(4), kPlain);
  EXPECT_EQ(l.ground(500), kPlain);
}

TEST(RowsInView, ARowThatGoesWhileWaitingLeavesNothingBehind) {
  List l(100);
  EXPECT_TRUE(row_waits(l.t, l.rows[50].id()));
  NodeId gone = l.rows[50].id();
  l.rows[50].remove();
  l.selected.set(50);
  l.frame();
  EXPECT_FALSE(row_waits(l.t, gone));
  l.scroll.set(40 * 20.0);
  l.frame();
  EXPECT_EQ(l.ground(51), kPlain);
  EXPECT_EQ(l.t.live_binding_count, 2 * 99 + 1);
}

TEST(RowsInView, ChangesThatAlterNoStructureRelinkNothing) {
  List l(1000);
  const int64_t relinks = l.t.stats.relinks;
  for (int i = 0; i < 5; ++i) {
    l.selected.set(i);
    l.frame();
  }
  l.scroll.set(300.0);
  l.frame();
  EXPECT_EQ(l.t.stats.relinks - relinks, 0);
}

TEST(RowsInView, ChildrenAddedOneByOneToTheRootRelinkItOnce) {
  Tree t;
  View root = t.root_view();
  const int64_t before = t.stats.relinks;
  for (int i = 0; i < 200; ++i)
    root.child([](View v) { set_height(v, std::optional<double>(5.0)); });
  t.set_size(100, 100, 0.0);
  EXPECT_LE(t.stats.relinks - before, 1);
  EXPECT_EQ(t.node(0).layout.child_nodes.size(), 200u);
  EXPECT_EQ(t.node(t.node(0).children[199]).placed_y, 199 * 5.0);
}

}  // namespace
}  // namespace ulra
