// Rows of a page's list out of view: a write every row reads runs only the rows in view; a
// row scrolled back into view shows the value written meanwhile; changes that alter no
// structure relink no layout children.
#include <gtest/gtest.h>

#include <vector>

#include "view/binding.h"
#include "view/describe.h"
#include "view/offset.h"
#include "view/rows_in_view.h"
#include "view/tree.h"
#include "view/tree_hooks.h"
#include "window/access_records.h"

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

// Rows laid over a strip and drawn off along it, each shown while its x (a step of `spread`
// apart, moved by `shift`) lies inside the 400 wide strip; each row's ground and what it says
// follow one selection signal.
struct Laid {
  Tree t;
  Signal<int> selected{-1};
  Signal<double> shift{0.0};
  View holder;
  std::vector<View> rows;
  explicit Laid(int n, double spread = 4) {
    holder = t.root_view().child([&](View h) {
      for (int i = 0; i < n; ++i) {
        rows.push_back(h.child([&, i](View v) {
          set_over(v, true, 1);
          set_width(v, std::optional<double>(4.0));
          set_height(v, std::optional<double>(20.0));
          auto x = [this, i, spread] { return i * spread + shift.get(); };
          set_nowhere(v, Live<bool>::by([x] { return x() < 0 || x() > 400; }));
          set_drawn_off(v, Live<Point>::by([x] { return Point{x(), 0}; }), 0);
          set_ground(v, Live<uint32_t>([this, i] { return selected.get() == i ? kHot : kPlain; }));
          set_says(v, Live<std::shared_ptr<const SaysRecord>>::by([this, i] {
                     return access_info(kRoleButton,
                                        std::u16string(selected.get() == i ? u"on" : u"off"));
                   }));
        }));
      }
    });
    follow_laid_rows(t, holder.slot);
    frame();
  }
  double now{0};
  void frame() { t.set_size(400, 300, now += 16); }
  const Node& row(int i) { return t.node(rows[static_cast<size_t>(i)].slot); }
  std::u16string says(int i) { return row(i).cold_read().says->label; }
};

TEST(RowsInView, RowsLaidOverWaitWhileNowhereWhatTheySayWithWhatTheyPaint) {
  Laid l(300);  // rows 0 to 100 shown, 101 to 299 nowhere
  EXPECT_FALSE(row_waits(l.t, l.rows[100].id()));
  EXPECT_TRUE(row_waits(l.t, l.rows[101].id()));
  int64_t before = l.t.stats.bindings_run;
  l.selected.set(200);
  l.frame();
  // A write every row reads runs ground and says of the shown rows only.
  EXPECT_EQ(l.t.stats.bindings_run - before, 2 * 101);
  EXPECT_EQ(l.says(200), u"off");  // it waits
  // Rows 150 to 250 shown: the rows that come back say and paint what was written meanwhile,
  // the rows gone nowhere wait, and those that show still follow.
  l.shift.set(-600.0);
  l.frame();
  EXPECT_FALSE(row_waits(l.t, l.rows[200].id()));
  EXPECT_TRUE(row_waits(l.t, l.rows[3].id()));
  EXPECT_EQ(l.says(200), u"on");
  EXPECT_EQ(l.row(200).paint.ground.value_or(0), kHot);
  EXPECT_EQ(l.says(199), u"off");
  l.selected.set(3);
  l.frame();
  EXPECT_EQ(l.says(200), u"off");
  EXPECT_EQ(l.says(3), u"off");  // waits
  l.shift.set(0.0);
  l.frame();
  EXPECT_EQ(l.says(3), u"on");
  EXPECT_EQ(l.row(3).paint.ground.value_or(0), kHot);
  // A row that goes while it waits leaves nothing behind.
  NodeId gone = l.rows[250].id();
  l.rows[250].remove();
  l.frame();
  EXPECT_FALSE(row_waits(l.t, gone));
  l.shift.set(-800.0);
  l.frame();
  EXPECT_EQ(l.says(251), u"off");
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
