// The window paint pass over a small view tree: the instances it writes, kept rides on a
// scroll and a style change, the moving row, stream pictures, deferred borders and the
// frame-again request.
#include <cmath>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/tree_hooks.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/node_recording.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// The pass's own per-node tables outlive a test's tree.
void clear_live_painters() {
  paint_extras.clear();
  stream_views.clear();
  field_painters.clear();
  picture_steps.clear();
}

struct PaintPass : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<Tree> tree;
  int uploads = 0;
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.set_instance_group.fn = [this](int32_t, std::span<const double>,
                                               std::span<const double>, int32_t) { ++uploads; };
    current_window_tree = WindowTree::make();
    w().width = 800;
    w().height = 600;
    w().scale = 2;
    window_size = {800, 600};
    clear_all_side_tables();
    rides() = RideState{};
    ride_groups_override() = false;
    clip_stack().numbers.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    clear_live_painters();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
  }
  void TearDown() override {
    current_view_tree.reset();
    ride_groups_override().reset();
    rides() = RideState{};
    clear_all_side_tables();
    clear_live_painters();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
  }
  WindowTree& w() { return window_tree(); }
  View root() { return tree->root_view(); }
  // One frame of the tree and one paint pass.
  void paint(double t = 0) {
    tree->set_size(800, 600, t);
    tree->frame(t);
    w().instances.count = 0;
    window_paint_pass(w(), 0);
  }
  View box(View parent, uint32_t ground, double width, double height) {
    return parent.child([=](View v) {
      set_ground(v, ground);
      set_width(v, std::optional<double>(width));
      set_height(v, std::optional<double>(height));
    });
  }
  const double* at(int32_t i) { return w().instances.at(i); }
};

TEST_F(PaintPass, ASmallTreeWritesItsInstancesInPaintOrder) {
  box(root(), 0xff0000ffu, 200, 40);
  View framed = root().child([](View v) {
    set_width(v, std::optional<double>(300));
    set_height(v, std::optional<double>(50));
    set_edge(v, Edge{2, 0x0000ffffu});
  });
  box(framed, 0x00ff00ffu, 100, 20);
  box(root(), 0x00000000u, 10, 10);  // draws nothing: no instance
  paint();
  struct Row {
    double kind, x, y, w, h, red, blue;
    double border;
  };
  const Row want[] = {
      {0, 0, 0, 200, 40, 1, 0, 0},   // the first box (colour channels as fractions)
      {0, 0, 40, 100, 20, 0, 0, 0},  // the child of the framed box
      {0, 0, 40, 300, 50, 0, 0, 2},  // the framed box's border, after its child
  };
  ASSERT_EQ(w().instances.count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    const double* p = at(i);
    const Row& r = want[i];
    EXPECT_EQ(p[slot::kind], r.kind) << i;
    EXPECT_EQ(p[slot::x], r.x) << i;
    EXPECT_EQ(p[slot::y], r.y) << i;
    EXPECT_EQ(p[slot::w], r.w) << i;
    EXPECT_EQ(p[slot::h], r.h) << i;
    EXPECT_EQ(p[slot::red], r.red) << i;
    EXPECT_EQ(p[slot::blue], r.blue) << i;
    EXPECT_EQ(p[slot::p6], r.border) << i;
    EXPECT_EQ(p[slot::p14], r.border > 0 ? 1 : 0) << i;  // the border's blue
    EXPECT_EQ(p[18], 800) << i;                          // under the window clip
  }
}

// Borders drawn over their nodes' children wait for the end of each subtree, innermost first,
// whether they wait as parts of the frame or taken out of the list (under an edge fade).
TEST_F(PaintPass, NestedBordersComeOutInnermostFirstAfterTheirChildren) {
  for (const bool faded : {false, true}) {
    SCOPED_TRACE(faded);
    SetUp();
    View scope = root().child([faded](View v) {
      set_width(v, std::optional<double>(400));
      set_height(v, std::optional<double>(200));
      if (faded) set_fades(v, Insets{0, 4, 0, 4});
    });
    auto framed = [](View parent, double width, double edge) {
      return parent.child([width, edge](View v) {
        set_width(v, std::optional<double>(width));
        set_height(v, std::optional<double>(width / 2));
        set_edge(v, Edge{edge, 0x0000ffffu});
      });
    };
    View outer = framed(scope, 300, 2);
    View inner = framed(outer, 200, 3);
    box(inner, 0x00ff00ffu, 50, 20);
    box(outer, 0xff0000ffu, 40, 10);  // after the inner subtree, before the outer border
    paint();
    struct Row {
      double w, border, red, green;
    };
    const Row want[] = {{50, 0, 0, 1}, {200, 3, 0, 0}, {40, 0, 1, 0}, {300, 2, 0, 0}};
    ASSERT_EQ(w().instances.count, 4);
    for (int32_t i = 0; i < 4; ++i) {
      const double* p = at(i);
      EXPECT_EQ(p[slot::w], want[i].w) << i;
      EXPECT_EQ(p[slot::p6], want[i].border) << i;
      EXPECT_EQ(p[slot::red], want[i].red) << i;
      EXPECT_EQ(p[slot::green], want[i].green) << i;
      EXPECT_EQ(p[slot::p14], want[i].border > 0 ? 1 : 0) << i;
    }
  }
}

// The node painter is called straight, but a recorder installed in its place still records
// every fresh node, and its instances are the ones painted.
TEST_F(PaintPass, AFreshNodeIsRecordedByTheRecorderInstalled) {
  struct Restore {
    NodeRecorder recorder = node_recorder();
    ~Restore() { node_recorder() = recorder; }
  } restore;
  int calls = 0;
  struct Case {
    const char* what;
    NodeRecorder recorder;
    int calls;
    double red;  // the first instance's red, as a fraction
  };
  const Case cases[] = {
      {"the node painter", NodeRecorder(record_node_paint), 0, 1},
      {"a recorder of its own",
       [&calls](RecordedPaint& out, WindowTree& window, const Tree& t, const Node& n, double width,
                double height, bool border_above) {
         ++calls;
         record_node_plainly(out, window, t, n, width, height, border_above);
         for (int32_t i = 0; i < out.recording.count(); ++i)
           out.recording.instances[static_cast<size_t>(i) * kInstanceSize + slot::red] = 0.5;
       },
       2, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls = 0;
    node_recorder() = c.recorder;
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    box(root(), 0xff0000ffu, 200, 40);
    box(root(), 0xff00ffffu, 100, 20);
    paint();
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(w().instances.count, 2);
    EXPECT_EQ(at(0)[slot::red], c.red);
    EXPECT_EQ(at(1)[slot::red], c.red);
    EXPECT_EQ(at(1)[slot::w], 100);
  }
}

TEST_F(PaintPass, OpacityAtTheThresholdPaintsNothingAndItsChildrenFadeWithIt) {
  // Node opacities are kept within 0..1, so a child never paints brighter than its parent.
  struct Case {
    double alpha;
    int32_t count;
  };
  for (Case k : {Case{0.002, 0}, Case{0.0021, 2}}) {
    SetUp();
    View faint = box(root(), 0xff0000ffu, 100, 100);
    set_alpha(faint, k.alpha);
    View child = box(faint, 0x00ff00ffu, 10, 10);
    set_alpha(child, 1.0);
    paint();
    EXPECT_EQ(w().instances.count, k.count) << k.alpha;
  }
}

TEST_F(PaintPass, SubtreesWhollyOutsideTheClipAreNotWalkedButOnesReachingInStillPaint) {
  Signal<double> scroll{0.0};
  View list = root().child([&](View v) {
    set_width(v, std::optional<double>(400));
    set_height(v, std::optional<double>(100));
    set_clips(v, true);
  });
  View content = list.child([&](View v) {
    set_drawn_off(v, Live<Point>([&] { return Point{0, -scroll.get()}; }), 0);
  });
  for (int i = 0; i < 20; ++i) {
    View r = box(content, 0x101010ffu, 400, 40);
    box(r, 0xffffffffu, 50, 20);
  }
  // A row far below whose child is drawn back up into view.
  View far = box(content, 0x202020ffu, 400, 40);
  View back = box(far, 0x00ff00ffu, 30, 10);
  set_drawn_off(back, Point{0, -800.0}, 0);
  paint(0);
  // Three rows show (0..100 over rows of 40), two instances each, and the child drawn back.
  EXPECT_EQ(w().instances.count, 7);
  EXPECT_GE(paint_pass_stats().subtrees_skipped, 16);
  EXPECT_LT(paint_pass_stats().nodes_visited, 30);
  EXPECT_EQ(at(6)[slot::green], 1);
  // Scrolled by two rows: what shows follows, and the rows that left are skipped again.
  scroll.set(80);
  paint(16);
  // The row that only touches the clip's top edge paints; its child above it does not.
  EXPECT_EQ(w().instances.count, 7);
  EXPECT_EQ(at(0)[slot::y], -40);
  EXPECT_GE(paint_pass_stats().subtrees_skipped, 16);
  // A child placed anew so that it reaches into view is painted in the same frame.
  set_drawn_off(back, Point{0, 0.0}, 0);
  scroll.set(0);
  paint(32);
  EXPECT_EQ(w().instances.count, 6);
  // Drawn back up again once the list stood still long enough to be kept whole: the kept
  // paint no longer stands, and the rows below the clip are no longer passed over at once.
  paint(48);
  set_drawn_off(back, Point{0, -800.0}, 0);
  paint(64);
  EXPECT_EQ(w().instances.count, 7);
  EXPECT_EQ(at(6)[slot::green], 1);
}

TEST_F(PaintPass, KeptRowsGoOutFromTheirRidesOnAScrollAndRepaintOnAStyleChange) {
  Signal<double> scroll{0.0};
  Signal<uint32_t> third{0x333333ffu};
  box(root(), 0, 10, 10);  // rows lie strictly inside the window clip
  View list = root().child([&](View v) {
    set_width(v, std::optional<double>(400));
    set_drawn_off(v, Live<Point>([&] { return Point{0, -scroll.get()}; }), 0);
  });
  std::vector<View> rows;
  for (int i = 0; i < 5; ++i) {
    View r = list.child([&, i](View v) {
      set_width(v, std::optional<double>(400));
      set_height(v, std::optional<double>(40));
      if (i == 2)
        set_ground(v, Live<uint32_t>([&] { return third.get(); }));
      else
        set_ground(v, 0x101010ffu);
    });
    box(r, 0xffffffffu, 50, 20);
    tree->node(r.id().slot).keyed_row = true;
    rows.push_back(r);
  }
  paint(0);
  int32_t plain = w().instances.count;
  EXPECT_EQ(plain, 10);
  EXPECT_EQ(paint_pass_stats().rides_opened, 5);
  // 1.5 px is three device pixels at scale 2.
  scroll.set(1.5);
  paint(16);
  EXPECT_EQ(paint_pass_stats().rides_reused, 5);
  EXPECT_EQ(paint_pass_stats().recordings_made, 0);
  EXPECT_EQ(w().instances.count, plain);
  EXPECT_EQ(at(2)[slot::y], 10 + 40 - 1.5);
  // A style change of one row paints that row afresh; the others stay kept.
  third.set(0xff0000ffu);
  paint(32);
  EXPECT_EQ(paint_pass_stats().rides_reused, 4);
  EXPECT_EQ(at(4)[slot::red], 1);
  // Half a device pixel cannot be put out: everything paints again.
  scroll.set(1.75);
  paint(48);
  EXPECT_EQ(paint_pass_stats().rides_reused, 0);
  EXPECT_EQ(w().instances.count, plain);
}

TEST_F(PaintPass, WithGroupsARideGoesOutAsOneReferencePerRow) {
  ride_groups_override() = true;
  box(root(), 0, 10, 10);
  View list = root().child([](View v) { set_width(v, std::optional<double>(400)); });
  for (int i = 0; i < 3; ++i) {
    View r = box(list, 0x101010ffu, 400, 40);
    box(r, 0xffffffffu, 50, 20);
    tree->node(r.id().slot).keyed_row = true;
  }
  paint(0);
  EXPECT_EQ(uploads, 3);
  paint(16);
  EXPECT_EQ(uploads, 3);
  ASSERT_EQ(w().instances.count, 6);  // the same count: each reference keeps its room
  EXPECT_EQ(at(0)[slot::kind], 13);
  EXPECT_EQ(at(0)[14], 2);
  EXPECT_EQ(at(2)[slot::kind], 13);
  EXPECT_EQ(rides().group_refs, (std::vector<int32_t>{0, 2, 4}));
}

TEST_F(PaintPass, AMovingRowKeepsItsInstancesAndMovesItsReference) {
  ride_groups_override() = true;
  Signal<double> offset{0};
  View row = box(root(), 0x202020ffu, 300, 40);
  box(row, 0xffffffffu, 30, 20);
  tree->node(row.id().slot).cold().moved_by = [&] { return Point{0, offset.get()}; };
  paint(0);
  EXPECT_EQ(uploads, 1);
  for (double off : {5.0, 12.5, 20.0}) {
    offset.set(off);
    tree->node(row.id().slot).subtree_changed_at += 0;  // content unchanged
    paint(off);
    ASSERT_EQ(w().instances.count, 2);
    EXPECT_EQ(at(0)[slot::kind], 13);
    EXPECT_EQ(at(0)[slot::y], off);
    EXPECT_EQ(paint_pass_stats().rows_reused, 1);
  }
  EXPECT_EQ(uploads, 1);
  // Without host groups the row is painted with its offset, instance by instance.
  ride_groups_override() = false;
  paint(100);
  EXPECT_EQ(at(0)[slot::kind], 0);
  EXPECT_EQ(at(0)[slot::y], 20);
}

// A row scrolled by an offset of its own, or a node that reveals, shifts its paint at paint
// time: neither it nor anything under it is kept as a ride or made the moving row.
TEST_F(PaintPass, NodesUnderAScrolledRowOrRevealingAreNeverKept) {
  struct Case {
    const char* name;
    bool scrolled_row, reveals;
    int32_t rides;
    bool moving_row;
  } cases[] = {{"plain rows", false, false, 2, true},
               {"the first row scrolled", true, false, 1, true},
               {"reveals running", false, true, 0, false}};
  for (const Case& c : cases) {
    SetUp();
    ride_groups_override() = true;
    box(root(), 0, 10, 10);
    View list = root().child([](View v) { set_width(v, std::optional<double>(400)); });
    std::vector<View> rows;
    for (int i = 0; i < 2; ++i) {
      View r = box(list, 0x101010ffu, 400, 40);
      box(r, 0xffffffffu, 50, 20);
      tree->node(r.id().slot).keyed_row = true;
      rows.push_back(r);
    }
    View slider = box(list, 0x202020ffu, 400, 40);
    tree->node(slider.id().slot).cold().moved_by = [] { return Point{0, 4}; };
    NodeId inside_scrolled = rows[0].id();
    if (c.scrolled_row) set_row_scroll_offset(*tree, rows[0].id(), 12);
    if (c.reveals)
      paint_pass_hooks().reveal_at = [](NodeId, double) {
        return std::optional<std::pair<bool, double>>(std::make_pair(false, 0.0));
      };
    paint(0);
    EXPECT_EQ(paint_pass_stats().rides_opened, c.rides) << c.name;
    EXPECT_EQ(ride_table.has(inside_scrolled), !c.scrolled_row && !c.reveals) << c.name;
    EXPECT_EQ(ride_table.has(slider.id()), c.moving_row) << c.name;  // the moving row's ride
    clear_row_scroll_offset(*tree, rows[0].id());
  }
}

// A ride painted afresh takes a new group; the one it replaced stays on the host while the
// frame that let it go is drawn, and is dropped once, at the next pass.
TEST_F(PaintPass, AReplacedGroupIsDroppedOnceAfterTheFrameThatLetItGo) {
  ride_groups_override() = true;
  std::vector<int32_t> made, dropped;
  host->slots.set_instance_group.fn = [&](int32_t id, std::span<const double>,
                                          std::span<const double>, int32_t) { made.push_back(id); };
  host->slots.drop_instance_group.fn = [&](int32_t id) { dropped.push_back(id); };
  Signal<double> scroll{0.0};
  box(root(), 0, 10, 10);
  View list = root().child([&](View v) {
    set_width(v, std::optional<double>(400));
    set_drawn_off(v, Live<Point>([&] { return Point{0, -scroll.get()}; }), 0);
  });
  for (int i = 0; i < 2; ++i) {
    View r = box(list, 0x101010ffu, 400, 40);
    box(r, 0xffffffffu, 50, 20);
    tree->node(r.id().slot).keyed_row = true;
  }
  paint(0);
  ASSERT_EQ(made.size(), 2u);
  const std::vector<int32_t> first = made;
  scroll.set(0.25);  // half a device pixel: both rows paint afresh
  paint(16);
  ASSERT_EQ(made.size(), 4u);
  EXPECT_TRUE(dropped.empty());  // the frame that let them go is not drawn yet
  paint(32);
  EXPECT_EQ(dropped, first);
  paint(48);
  EXPECT_EQ(dropped, first);  // exactly once
}

// As the app runs a frame: the tree's own frame, the window's sync, then the pass. A node
// placed anew by the tree's frame still spoils the kept row around it, and a row kept while
// nothing moved stays kept.
TEST_F(PaintPass, ANodePlacedAnewBeforeTheWindowSyncIsPaintedInItsNewPlace) {
  box(root(), 0, 10, 10);
  View row = box(root(), 0x101010ffu, 400, 40);
  tree->node(row.id().slot).keyed_row = true;
  View inner = box(row, 0xffffffffu, 50, 20);
  auto app_frame = [&](double t) {
    tree->frame(t);
    sync_window_tree(*tree, true);
    w().instances.count = 0;
    window_paint_pass(w(), 0);
  };
  for (double t : {0.0, 16.0, 32.0}) app_frame(t);
  EXPECT_EQ(paint_pass_stats().rides_reused, 1);
  set_margin(inner, Insets{20, 0, 0, 0});
  app_frame(48);
  EXPECT_EQ(paint_pass_stats().rides_reused, 0);
  ASSERT_EQ(w().instances.count, 2);
  EXPECT_EQ(at(1)[slot::x], 20);
  app_frame(64);
  EXPECT_EQ(paint_pass_stats().rides_reused, 1);
}

TEST_F(PaintPass, AStreamViewCarriesItsPictureIdFromTheOneTable) {
  View v = box(root(), 0, 160, 90);
  auto shown = std::make_shared<StreamShown>();
  shown->host_stream_id = 5;
  stream_views.set(v.id(), shown);
  paint();
  ASSERT_EQ(w().instances.count, 1);
  EXPECT_EQ(at(0)[slot::kind], 9);
  EXPECT_EQ(at(0)[slot::texture], 4194304 + 5);
  EXPECT_EQ(shown->drawn_rect[2], 160);
}

struct StreamCase {
  const char* name;
  double x, y, w, h, radius, scale;
  std::array<double, 4> clip;
  std::array<double, 4> rect;  // the instance's x, y, w, h
  double u, v;                 // its texture window's start
};

TEST_F(PaintPass, StreamPicturesCoverTheVisiblePartUnlessRounded) {
  const StreamCase cases[] = {
      {"half clipped away", 0, 0, 100, 100, 0, 1, {50, 0, 800, 600}, {50, 0, 50, 100}, 0.5, 0},
      {"rounded covers the whole picture",
       0,
       0,
       100,
       100,
       8,
       1,
       {50, 0, 800, 600},
       {0, 0, 100, 100},
       0,
       0},
      {"snapped at 1.5",
       10.2,
       0,
       100,
       100,
       0,
       1.5,
       {-1e9, -1e9, 1e9, 1e9},
       {10, 0, 100, 100},
       0,
       0},
  };
  for (const StreamCase& k : cases) {
    w().instances.count = 0;
    w().scale = k.scale;
    clip_stack().numbers.clear();
    push_clip(k.clip[0], k.clip[1], k.clip[2], k.clip[3]);
    StreamShown s;
    s.host_stream_id = 2;
    ASSERT_TRUE(stream_node_paint(w(), s, k.x, k.y, k.w, k.h, std::nullopt,
                                  {k.radius, k.radius, k.radius, k.radius}))
        << k.name;
    const double* p = at(0);
    EXPECT_NEAR(p[0], k.rect[0], 1e-9) << k.name;
    EXPECT_NEAR(p[2], k.rect[2], 1e-9) << k.name;
    EXPECT_NEAR(p[12], k.u, 1e-9) << k.name;
    EXPECT_EQ(p[20], 4194304 + 2) << k.name;
  }
  // A stream drawn in another open window is not drawn here until that window closes.
  StreamShown s;
  s.host_stream_id = 2;
  s.drawn_in_window = 7;
  bool open = true;
  stream_windows().current = 3;
  stream_windows().is_open = [&](int32_t id) { return id == 7 && open; };
  EXPECT_FALSE(stream_node_paint(w(), s, 0, 0, 10, 10, std::nullopt, {0, 0, 0, 0}));
  open = false;
  EXPECT_TRUE(stream_node_paint(w(), s, 0, 0, 10, 10, std::nullopt, {0, 0, 0, 0}));
  EXPECT_EQ(s.drawn_in_window, 3);
  stream_windows() = StreamWindows{};
}

TEST_F(PaintPass, TakingTwoDeferredInstancesTakesTheHigherFirst) {
  push_clip(0, 0, 800, 600);
  for (int i = 0; i < 5; ++i) push_box(w().instances, i, 0, 1, 1, 0, 0xffffffffu, 0, 0, 1);
  std::array<TakenInstance, 2> taken;
  ASSERT_EQ(take_deferred(w(), 1, 3, taken), 2);
  EXPECT_EQ(taken[0].numbers[0], 1);
  EXPECT_EQ(taken[1].numbers[0], 3);  // not the instance that moved into place 3
  EXPECT_EQ(w().instances.count, 3);
}

TEST_F(PaintPass, AChangeDuringAFrameAsksForTheNextFrameWhenTheFrameEnds) {
  frame_again() = false;
  int before = host->frame_requests;
  in_frame = true;
  paint_changed("a retained row's paint changed");
  EXPECT_EQ(host->frame_requests, before);
  EXPECT_TRUE(frame_again());
  in_frame = false;
  end_of_frame_requests();
  EXPECT_EQ(host->frame_requests, before + 1);
  EXPECT_FALSE(frame_again());
  paint_changed("a test change");  // outside a frame: at once
  EXPECT_EQ(host->frame_requests, before + 2);
}

TEST_F(PaintPass, RaisedContentMovesAfterWhatFollowsItWhenAStackingLayerStarts) {
  View raised = box(root(), 0xff0000ffu, 50, 50);
  box(root(), 0x00ff00ffu, 50, 50);
  // The layer's own box paints before the raised content is settled, its child after.
  View layer = box(root(), 0x0000ffffu, 50, 50);
  box(layer, 0xffffffffu, 10, 10);
  NodePaintExtras up;
  up.raised = true;
  paint_extras.set(raised.id(), up);
  NodePaintExtras starts;
  starts.starts_stacking_layer = true;
  paint_extras.set(layer.id(), starts);
  raised_node_count() = [] { return 1; };
  paint();
  raised_node_count() = nullptr;
  ASSERT_EQ(w().instances.count, 4);
  EXPECT_EQ(at(0)[slot::green], 1);
  EXPECT_EQ(at(1)[slot::blue], 1);
  EXPECT_EQ(at(1)[slot::red], 0);
  EXPECT_EQ(at(2)[slot::red], 1);
  EXPECT_EQ(at(2)[slot::green], 0);
  EXPECT_EQ(at(3)[slot::green], 1);  // the white child
  EXPECT_EQ(at(3)[slot::red], 1);
  EXPECT_TRUE(paint_pass_lists().raise_ranges.empty());
}

TEST_F(PaintPass, ExtrasOfANodeShapeItsClipsPlaceholdersAndRing) {
  // A placeholder box stands for its node; nodes inside it paint nothing.
  View holder = box(root(), 0xff0000ffu, 100, 40);
  View inside = box(holder, 0x00ff00ffu, 10, 10);
  NodePaintExtras one;
  one.placeholder = 0x808080ffu;
  one.placeholder_level = 1;
  paint_extras.set(holder.id(), one);
  NodePaintExtras two;
  two.placeholder_level = 2;
  paint_extras.set(inside.id(), two);
  // A node clipping its own paint on the vertical axis only.
  View tall = box(root(), 0x0000ffffu, 30, 30);
  tree->node(tall.id().slot).paint.clips_drawn = true;
  NodePaintExtras axes;
  axes.clip_axes = 1;
  paint_extras.set(tall.id(), axes);
  // A ring drawn over the node's children.
  View ringed = box(root(), 0x101010ffu, 40, 40);
  box(ringed, 0x202020ffu, 10, 10);
  tree->node(ringed.id().slot).paint.ring = Ring{2, 0xff00ffffu};
  paint_pass_hooks().paint_focus_ring = [](WindowTree& win, Tree&, NodeId, double x, double y,
                                           double wd, double ht) {
    push_box(win.instances, x, y, wd, ht, 0, 0, 2, 0xff00ffffu, 1);
    return win.instances.count - 1;
  };
  paint();
  paint_pass_hooks() = PaintPassHooks{};
  ASSERT_EQ(w().instances.count, 5);
  EXPECT_EQ(at(0)[slot::red], 0x80 / 255.0);  // the placeholder, not the node's ground
  // Widened sideways past the window's own clip, cut at the box's height.
  EXPECT_EQ(at(1)[16], 0);
  EXPECT_EQ(at(1)[18], 800);
  EXPECT_EQ(at(1)[19], at(1)[1] + 30);
  EXPECT_EQ(at(3)[slot::w], 10);  // the ringed node's child
  EXPECT_EQ(at(4)[slot::p6], 2);  // the ring after it
  EXPECT_EQ(at(4)[slot::p14], 1);
}

TEST_F(PaintPass, RaisedContentIsLiftedAboveABottomSheet) {
  struct Case {
    double bottom, shift;
  };
  for (Case k : {Case{520, -32}, Case{600, -50}, Case{480, 0}}) {
    w().layout_height = 800;
    w().layout_width = 400;
    w().instances.count = 0;
    push_clip(0, 0, 400, 800);
    push_box(w().instances, 0, 50, 10, k.bottom - 50, 0, 0xffffffffu, 0, 0, 1);
    pop_clip();
    paint_pass_lists().raise_ranges = {{0, 1}};
    paint_pass_lists().raise_clips = {{0, 0, 400, 800}};
    paint_pass_hooks().sheet = [] { return std::make_pair(500.0, 300.0); };
    lift_raised_ranges(w());
    paint_pass_hooks() = PaintPassHooks{};
    EXPECT_EQ(at(0)[1], 50 + k.shift) << k.bottom;
  }
  paint_pass_lists() = PaintPassLists{};
}

TEST_F(PaintPass, FadesThatFollowTheContentStopAtHalfTheBoxAndAt24Px) {
  struct Case {
    double height, above, below, top, bottom;
  } cases[] = {
      {30, 40, 100, 15, 15},  // half of a 30 px box
      {100, 40, 0, 24, 0},    // at most 24 px; nothing below
      {100, 10, -5, 10, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    View scroller = root().child([&](View v) {
      set_width(v, std::optional<double>(400));
      set_height(v, std::optional<double>(c.height));
      set_clips(v, true);
    });
    box(scroller, 0xffffffffu, 400, 20);
    NodePaintExtras reach;
    reach.content_reach = std::make_pair(c.above, c.below);
    paint_extras.set(scroller.id(), reach);
    paint();
    ASSERT_EQ(w().instances.count, 1);
    EXPECT_EQ(at(0)[slot::fade_y + 1], c.top) << c.height << " " << c.above;
    EXPECT_EQ(at(0)[slot::fade_y + 3], c.bottom) << c.height << " " << c.below;
  }
}

TEST_F(PaintPass, ARowInsideFadesIsNeverTheMovingRowButOneWithItsOwnFadesIs) {
  ride_groups_override() = true;
  struct Case {
    bool fades_outside;
    double kind;  // of the row's first instance
  } cases[] = {{true, 0}, {false, 13}};
  for (const Case& c : cases) {
    SetUp();
    ride_groups_override() = true;
    View holder = root().child([&](View v) {
      set_width(v, std::optional<double>(400));
      set_height(v, std::optional<double>(300));
      if (c.fades_outside) set_fades(v, Insets{0, 10, 0, 10});
    });
    View row = box(holder, 0x202020ffu, 300, 40);
    if (!c.fades_outside) set_fades(row, Insets{0, 4, 0, 4});
    box(row, 0xffffffffu, 30, 20);
    tree->node(row.id().slot).cold().moved_by = [] { return Point{0, 5}; };
    paint(0);
    paint(1);
    ASSERT_GT(w().instances.count, 0);
    EXPECT_EQ(at(0)[slot::kind], c.kind) << c.fades_outside;
  }
}

TEST_F(PaintPass, ABoxOutsideTheClipPaintsOnlyWhenSomethingOfItReachesIn) {
  struct Case {
    const char* name;
    double x;
    std::function<void(View, Node&, NodePaintExtras&)> give;
    int32_t painted;
  } cases[] = {
      {"plain, wholly left of the clip", -60, [](View, Node&, NodePaintExtras&) {}, 0},
      {"its right edge on the clip's left edge", -50, [](View, Node&, NodePaintExtras&) {}, 1},
      {"a halo", -60, [](View, Node&, NodePaintExtras& e) { e.halo_radius = 3; }, 1},
      {"a paint extra", -60, [](View, Node&, NodePaintExtras& e) { e.paint_extra = 1; }, 1},
      {"a shadow", -60,
       [](View, Node& n, NodePaintExtras&) {
         n.paint.shadow = NodeShadow{4, 0x00000080u};
       },
       2},
  };
  for (const Case& c : cases) {
    SetUp();
    View b = root().child([&](View v) {
      set_ground(v, 0xff0000ffu);
      set_width(v, std::optional<double>(50));
      set_height(v, std::optional<double>(20));
      set_drawn_off(v, Point{c.x, 0}, 0);
    });
    NodePaintExtras extras;
    paint();
    c.give(b, tree->node(b.id().slot), extras);
    paint_extras.set(b.id(), extras);
    tree->repaint_count += 1;  // the pass's node facts are made again
    w().instances.count = 0;
    window_paint_pass(w(), 0);
    EXPECT_EQ(w().instances.count, c.painted) << c.name;
  }
}

}  // namespace
TEST_F(PaintPass, ANodeThatEscapesAScopeTakesNeitherItsFadesNorItsStretch) {
  std::vector<std::pair<int32_t, int32_t>> stretched;
  paint_pass_hooks().stretch_instances = [&](WindowTree&, int32_t first, int32_t end, double,
                                             double, double, double, double) {
    if (end > first) stretched.emplace_back(first, end);
  };
  View scope = root().child([](View v) {
    set_width(v, std::optional<double>(400));
    set_height(v, std::optional<double>(300));
    set_fades(v, Insets{0, 10, 0, 10});
  });
  View inside = box(scope, 0x101010ffu, 100, 20);
  View away = box(scope, 0x202020ffu, 100, 20);
  View below_away = box(away, 0x303030ffu, 50, 10);
  NodePaintExtras stretch;
  stretch.stretch = 0.5;
  paint_extras.set(scope.id(), stretch);
  NodePaintExtras link;
  link.escape_link = scope.id();
  paint_extras.set(away.id(), link);
  EXPECT_FALSE(escapes_scope(*tree, inside.id(), scope.id()));
  EXPECT_TRUE(escapes_scope(*tree, away.id(), scope.id()));
  EXPECT_TRUE(escapes_scope(*tree, below_away.id(), scope.id()));  // through its parent
  EXPECT_FALSE(escapes_scope(*tree, NodeId{below_away.id().slot, 99}, scope.id()));  // dead
  paint();
  ASSERT_EQ(w().instances.count, 3);
  const double top_fade[] = {10, 0, 0};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(at(i)[slot::fade_y + 1], top_fade[i]) << i;
  ASSERT_EQ(stretched.size(), 1u);
  EXPECT_EQ(stretched[0], std::make_pair(0, 1));
}

TEST_F(PaintPass, ATurnedNodeTurnsAboutItsBoxCentreUnlessItHasAnOriginOfItsOwn) {
  struct Case {
    const char* name;
    ScaleOrigin origin;
    double px, py;  // the pivot, in window px
  } cases[] = {
      {"no origin of its own", ScaleOrigin{}, 60, 25},
      {"its top-left corner", ScaleOrigin{1, 0, 0}, 10, 5},
      {"its bottom-right corner", ScaleOrigin{1, 1, 1}, 110, 45},
  };
  for (const Case& c : cases) {
    SetUp();
    View b = root().child([](View v) {
      set_ground(v, 0xff0000ffu);
      set_width(v, std::optional<double>(100));
      set_height(v, std::optional<double>(40));
      set_drawn_off(v, Point{10, 5}, 0);
    });
    Node& n = tree->node(b.id().slot);
    n.paint.turn = 0.25;
    n.paint.scale_origin = c.origin;
    EXPECT_EQ(has_turn_origin(*tree, b.id()), !(c.origin == ScaleOrigin{})) << c.name;
    paint();
    ASSERT_EQ(w().instances.count, 1) << c.name;
    EXPECT_EQ(at(0)[32], 0.25) << c.name;
    EXPECT_DOUBLE_EQ(at(0)[33], c.px) << c.name;
    EXPECT_DOUBLE_EQ(at(0)[34], c.py) << c.name;
  }
}

TEST_F(PaintPass, AStreamViewFillsTheContentBoxInsideItsInsets) {
  View v = box(root(), 0, 160, 90);
  auto shown = std::make_shared<StreamShown>();
  shown->host_stream_id = 3;
  stream_views.set(v.id(), shown);
  NodePaintExtras insets;
  insets.content_insets = std::array<double, 4>{4, 6, -8, -12};
  paint_extras.set(v.id(), insets);
  paint();
  ASSERT_EQ(w().instances.count, 1);
  EXPECT_EQ(at(0)[slot::x], 4);
  EXPECT_EQ(at(0)[slot::y], 6);
  EXPECT_EQ(at(0)[slot::w], 152);
  EXPECT_EQ(at(0)[slot::h], 78);
  // Insets that take more than the box leave nothing to draw.
  insets.content_insets = std::array<double, 4>{0, 0, -200, 0};
  paint_extras.set(v.id(), insets);
  tree->repaint_count += 1;
  paint(1);
  EXPECT_EQ(w().instances.count, 0);
  EXPECT_EQ(shown->drawn_rect[2], 0);
  // A node showing a placeholder runs no live painter.
  insets.content_insets.reset();
  insets.placeholder = 0x888888ffu;
  paint_extras.set(v.id(), insets);
  shown->drawn_rect = {0, 0, 0, 0};
  paint(2);
  EXPECT_EQ(w().instances.count, 0);
  EXPECT_EQ(shown->drawn_rect[2], 0);
}

TEST_F(PaintPass, APassStartsQueuedHandoversAndTellsWhetherANodeWasPlacedAnew) {
  std::vector<int32_t> flags;
  View first = box(root(), 0x101010ffu, 100, 20);
  box(root(), 0x202020ffu, 100, 20);
  tree->layout_hooks.push_back([&](int32_t flag) { flags.push_back(flag); });
  paint(0);
  EXPECT_EQ(flags, std::vector<int32_t>{1});
  paint(1);
  EXPECT_FALSE(moved_this_frame());
  set_height(first, std::optional<double>(30));  // the second box moves down
  paint(2);
  EXPECT_TRUE(moved_this_frame());
  paint(3);
  EXPECT_FALSE(moved_this_frame());
  EXPECT_EQ(flags.size(), 1u);  // a handover starts once
}

TEST_F(PaintPass, StalePaintIsSweptOnlyWhenTheAtlasMovedOrTheGlyphScaleChanged) {
  View a = box(root(), 0x101010ffu, 10, 10);
  View b = box(root(), 0x202020ffu, 10, 10);
  // A glyph the atlas never placed: a recording that samples it no longer holds.
  const std::vector<double> lost{123456, 0, 0};
  auto recorded = [&](NodeId id) {
    auto r = std::make_shared<RecordedPaint>();
    r->glyph_deps = lost;
    recorded_paint_table.set(id, r);
  };
  auto ride = std::make_shared<Ride>();
  ride->glyph_deps = {{}, lost};
  stale_paint_sweep() = StalePaintSweep{};
  const int32_t generation = rides().picture_generation;
  recorded(a.id());
  ride_table.set(b.id(), ride);
  sweep_stale_paint(2);  // the first sweep always runs
  EXPECT_FALSE(recorded_paint_table.has(a.id()));
  EXPECT_FALSE(ride_table.has(b.id()));
  EXPECT_EQ(rides().picture_generation, generation + 1);
  recorded(a.id());
  sweep_stale_paint(2);  // same scale, nothing re-placed: kept
  EXPECT_TRUE(recorded_paint_table.has(a.id()));
  sweep_stale_paint(1);
  EXPECT_FALSE(recorded_paint_table.has(a.id()));
  recorded(a.id());
  stale_paint_sweep().force = true;
  sweep_stale_paint(1);
  EXPECT_FALSE(recorded_paint_table.has(a.id()));
  EXPECT_EQ(rides().picture_generation, generation + 3);
  // A recording without glyphs always holds.
  recorded_paint_table.set(a.id(), std::make_shared<RecordedPaint>());
  stale_paint_sweep().force = true;
  sweep_stale_paint(1);
  EXPECT_TRUE(recorded_paint_table.has(a.id()));
}

TEST_F(PaintPass, AnOldViewUnderAClipKeepsThatClipInItsOwnCoordinates) {
  struct Case {
    const char* name;
    bool clipped;
    bool noted;
  } cases[] = {{"under a clipping parent", true, true},
               {"under the window clip only", false, false}};
  for (const Case& c : cases) {
    SetUp();
    View frame = root().child([&](View v) {
      set_width(v, std::optional<double>(400));
      set_height(v, std::optional<double>(300));
      set_clips(v, c.clipped);
    });
    View host_node = frame.child([](View v) {
      set_width(v, std::optional<double>(200));
      set_height(v, std::optional<double>(100));
      set_margin(v, Insets{20, 30, 0, 0});
    });
    NodePaintExtras extras;
    extras.old_view_host = true;
    paint_extras.set(host_node.id(), extras);
    auto ov = std::make_shared<OldView>();
    ov->node = host_node.id();
    ov->entry = 7;
    old_views.push_back(ov);
    island_clips()[3] = {0, 0, 1, 1};  // the last pass's map is emptied
    paint();
    old_views.clear();
    old_view_placements.clear();
    EXPECT_EQ(island_clips().count(3), 0u) << c.name;
    ASSERT_EQ(island_clips().count(7), c.noted ? 1u : 0u) << c.name;
    if (c.noted) {
      EXPECT_EQ(island_clips()[7], (Rect4{-20, -30, 380, 270})) << c.name;
    }
  }
}

}  // namespace ulra

namespace ulra {
namespace {

// Window records whose placement closure reads a signal: the paint moves them (and what
// lies inside them) to where the closure now puts them, without a new build.
TEST_F(PaintPass, RecordsThatFollowAPlacementMoveWithTheirChildrenBeforeThePaint) {
  auto add = [&](int32_t parent) -> UiNode& {
    auto n = std::make_unique<UiNode>();
    n->parent = parent;
    const int32_t i = static_cast<int32_t>(w().nodes.size());
    UiNode& r = *n;
    w().nodes.push_back(std::move(n));
    w().node_count = i + 1;
    if (parent >= 0) {
      UiNode& p = w().node(parent);
      (p.last_child < 0 ? p.first_child : w().node(p.last_child).next_sibling) = i;
      p.last_child = i;
    }
    return r;
  };
  w().nodes.clear();
  add(-1);
  Signal<double> place{0.0};
  UiNode& snapped = add(0);
  snapped.moving_offset_closure = [&](double, double) { return std::make_pair(0.0, place.get()); };
  UiNode& inside = add(1);
  UiNode& fine = add(0);
  fine.unsnapped = true;
  fine.moving_offset_closure = snapped.moving_offset_closure;
  struct Step {
    const char* how;
    bool by_pass;
    double to;
    double snapped_y, fine_y;  // at scale 2 a snapped record lands on half pixels
  } steps[] = {{"the frame's paint", false, 10.3, 10.5, 10.3},
               {"the frame's paint again, nothing changed", false, 10.3, 10.5, 10.3},
               {"the pass, for a tree that wants a frame", true, 4.1, 4.0, 4.1}};
  for (const Step& s : steps) {
    place.set(s.to);
    if (s.by_pass) {
      box(root(), 0x101010ffu, 10, 10);  // the tree wants a frame
      window_paint_pass(w(), 0);
    } else {
      paint_and_publish(w(), 0, false);
    }
    EXPECT_EQ(snapped.y, s.snapped_y) << s.how;
    EXPECT_EQ(inside.y, s.snapped_y) << s.how;
    EXPECT_EQ(fine.y, s.fine_y) << s.how;
  }
}

}  // namespace
// Nodes moved from beyond their box's clip into view are painted in their new place: one by
// its neighbour's width, one by its own margin two levels below a node that lies beyond the
// clip itself; moved out again, they are not.
TEST_F(PaintPass, NodesMovedIntoViewFromBeyondTheClipPaintWhereTheyNowStand) {
  Signal<double> spacer_width{420.0}, margin{0.0};
  auto clipping_row = [&](uint32_t ground) {
    return root().child([&](View v) {
      set_width(v, std::optional<double>(300.0));
      set_height(v, std::optional<double>(110.0));
      set_clips(v, true);
      set_ground(v, ground);
      set_row(v, true);
    });
  };
  auto fixed = [&](View parent, double width, double height) {
    View v = box(parent, 0, width, height);
    set_shrink(v, 0.0);
    return v;
  };
  View first = clipping_row(0xdde3eaffu);
  View spacer = first.child(nullptr);
  set_width(spacer, [&] { return std::optional<double>(spacer_width.get()); });
  set_shrink(spacer, 0.0);
  set_ground(fixed(first, 110, 70), 0xff0000ffu);
  View second = clipping_row(0xe6e0d4ffu);
  (void)fixed(second, 400, 10);
  View deep = fixed(fixed(fixed(second, 40, 100), 40, 100), 120, 70);
  set_margin(deep, [&] { return Insets{margin.get(), 10, 0, 0}; });
  set_ground(deep, 0x0000ffffu);
  // The x of the painted box of a pure colour; none: NaN.
  auto x_of = [&](double r, double b) {
    for (int32_t i = 0; i < w().instances.count; ++i)
      if (at(i)[slot::red] == r && at(i)[slot::green] == 0 && at(i)[slot::blue] == b)
        return at(i)[slot::x];
    return std::nan("");
  };
  struct Step {
    double spacer, margin;
    bool shown;
  } steps[] = {{420, 0, false}, {90, -360, true}, {170, -300, true}, {420, 0, false}};
  double t = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "spacer " << step.spacer << ", margin " << step.margin);
    spacer_width.set(step.spacer);
    margin.set(step.margin);
    paint(t += 16);
    const double red = x_of(1, 0), blue = x_of(0, 1);
    if (!step.shown) {
      EXPECT_TRUE(std::isnan(red)) << red;
      EXPECT_TRUE(std::isnan(blue)) << blue;
      continue;
    }
    EXPECT_EQ(red, step.spacer);
    EXPECT_EQ(blue, 400 + step.margin);
  }
}

}  // namespace ulra
