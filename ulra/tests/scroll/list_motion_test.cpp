// A window-tree list's own motions: wheel ease, glides, flings, coasts and overscroll.
#include "scroll/list_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "motion/drives.h"
#include "scroll/list.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra {
namespace {

// A list record 100 wide and 200 high over rows that are boxes of one height; each `frame`
// moves the frame clock on and lays the list once.
struct Rows {
  WindowTree w;
  ListState list;
  double row_height;
  std::vector<int32_t> free_nodes;

  // Each row's real height equals the height the store is given, so offsets can be worked out
  // exactly. Both callbacks capture this, so a Rows must stay where it was constructed.
  Rows(int32_t rows, double height, int32_t feel = 0) : row_height(height) {
    auto root = std::make_unique<UiNode>();
    root->kind = 2;
    w.nodes.push_back(std::move(root));
    w.node_count = 1;
    w.scale = 1;
    list.feel.kind = feel;
    list.reset_rows(rows, height);
    list.make_row = [this](WindowTree& win, int32_t) {
      int32_t i;
      // Indices of released rows are used before the tree grows. The height rule is set on either
      // path below, so a reused node never depends on its last row.
      if (!free_nodes.empty()) {
        i = free_nodes.back();
        free_nodes.pop_back();
      } else {
        i = int32_t(win.nodes.size());
        win.nodes.push_back(std::make_unique<UiNode>());
        win.node_count = int32_t(win.nodes.size());
      }
      win.node(i).height_rule = BoxSize::fixed(row_height);
      return i;
    };
    list.release_row = [this](WindowTree&, int32_t node) { free_nodes.push_back(node); };
  }
  void frame(double at) {
    w.frame_ms = at;
    ++w.frame_count;
    // A list's drives count as running only while made_frame equals the window's frame_count, so
    // both have to move together.
    list.made_frame = w.frame_count;
    lay_again();
  }
  // Leaves the clock and the frame count alone, so a test can check that a second layout in one
  // frame does not advance a motion.
  void lay_again() { list_layout_rows(w, list, 0, 0, 0, 100, 200); }
  // Distance scrolled from the top of the content: anchor row 50 with offset 0 over 20 px rows
  // gives 1000.
  double position() const { return list.top_of_row(list.anchor_row) + list.anchor_offset; }
  // Needs at least one laid row, since back() on an empty vector is undefined.
  double bottom_of_laid() const {
    const UiNode& n = const_cast<WindowTree&>(w).node(list.laid_nodes.back());
    return n.y + n.laid_height;
  }
};

// The integral of v * 0.997^t from 0 to t, with t in ms and v in px per ms. For v = 1 and t = 496
// it gives about 257.8 px.
double coast_distance(double v, double t) { return (std::pow(0.997, t) - 1) * v / std::log(0.997); }

TEST(ListFling, CoastsAtTheReleaseSpeedAndStopsBelowTheLeastSpeed) {
  // The limit applies to the magnitude of the speed and includes 0.02 itself: 0.019 either way
  // starts nothing, 0.02 starts a coast.
  struct Case {
    double v;
    int32_t kind;  // fling kind started
  } cases[] = {{0.019, 0}, {-0.019, 0}, {0.02, 3}, {1.0, 3}};
  for (const Case& c : cases) {
    Rows r(1000, 20);
    r.frame(0);
    list_release_fling(r.w, r.list, c.v, 0);
    EXPECT_EQ(r.list.fling_kind, c.kind) << c.v;
  }
  // At the least speed the coast ends at once: the next step stops it.
  Rows slow(1000, 20);
  slow.frame(0);
  list_release_fling(slow.w, slow.list, 0.02, 0);
  EXPECT_EQ(slow.list.fling_duration_ms(), 0);
  slow.frame(16);
  EXPECT_EQ(slow.list.velocity, 0);
  EXPECT_EQ(slow.list.fling_kind, 0);

  // 1 px per ms covers (0.997^t - 1) / ln 0.997 px by t and stops near 1302 ms, 326 px on.
  Rows r(1000, 20);
  r.frame(0);
  list_release_fling(r.w, r.list, 1.0, 0);
  // The end is where 1.0 * 0.997^t has fallen to 0.02. With a release speed of 0.02 the same
  // equation gives 0, the duration checked above.
  EXPECT_NEAR(r.list.fling_end(), std::log(0.02) / std::log(0.997), 1e-9);
  double t = 0;
  // The time limit turns a coast that never stops into a failed check instead of an endless loop.
  while (r.list.velocity != 0 && t < 3000) {
    t += 16;
    r.frame(t);
    if (t == 496) {
      EXPECT_NEAR(r.position(), coast_distance(1, 496), 1e-6);
    }
  }
  EXPECT_EQ(r.list.fling_end(), -1);
  // The first frame past the end comes at 1312 ms, yet the motion is timed to the computed end
  // near 1302, so the resting place does not depend on when frames fall.
  EXPECT_NEAR(r.list.last_motion_time, std::log(0.02) / std::log(0.997), 1e-9);
  EXPECT_NEAR(r.position(), 326.0, 0.5);
}

TEST(ListFling, KeepsItsDistanceFromTheOriginRowWhenRowsAboveChange) {
  Rows r(1000, 20);
  r.list.anchor_row = 50;
  r.frame(0);
  list_release_fling(r.w, r.list, 1.0, 0);
  r.frame(16);
  ASSERT_TRUE(r.list.fling_origin.has_value());
  const ListState::Origin origin = *r.list.fling_origin;
  for (double t = 32; t < 400; t += 16) {
    // Row 10 grows from 20 to 70 px, which pushes the top of every later row down by 50 in the
    // middle of the flight.
    if (t == 160) r.list.set_row_height(10, 70);  // far above what shows
    r.frame(t);
  }
  // The position and the origin row's top both include those 50 px, so they cancel and only the
  // flight is left. The loop's last frame is at 384 ms.
  const double flown = r.position() - r.list.top_of_row(origin.row) - origin.offset;
  EXPECT_NEAR(flown, coast_distance(1, 384), 1e-6);
}

TEST(ListFling, ADecayFlingThatReachesTheEndReturnsAndShiftsTheRowsUp) {
  // The furthest scroll position is therefore 200 px, where jump_to_end puts the list.
  Rows r(20, 20, 1);  // 400 px of rows under a 200 px list
  r.frame(0);
  r.list.jump_to_end();
  r.frame(16);
  ASSERT_TRUE(r.list.at_end);
  // A fling on its way at 0.5 px per ms.
  r.list.fling_kind = 2;
  r.list.fling_velocity0 = 0.5;
  r.list.fling_start = 16;
  r.list.velocity = 0.5;
  r.frame(32);
  EXPECT_EQ(r.list.fling_kind, 0);
  EXPECT_EQ(r.list.velocity, 0);
  EXPECT_EQ(r.list.overscroll_side, -1);
  EXPECT_EQ(r.list.overscroll_state, 2);
  // The spring takes over the speed the fling had on this frame, 16 ms after its start: 0.5 *
  // 0.998^16, about 0.484 px per ms.
  EXPECT_NEAR(r.list.return_velocity, 0.5 * std::pow(0.998, 16), 1e-12);
  r.frame(80);
  // The overscroll amount is positive on this side while the shift applied to the rows is
  // negative, which lifts the last row above the list's bottom edge at 200.
  EXPECT_GT(r.list.overscroll, 0);
  EXPECT_LT(r.list.overscroll_shift(), 0);
  EXPECT_LT(r.bottom_of_laid(), 200);
  // The spring brings it back and ends.
  for (double t = 96; t < 3000 && r.list.overscroll_state != 0; t += 16) r.frame(t);
  EXPECT_EQ(r.list.overscroll_state, 0);
  EXPECT_EQ(r.list.overscroll, 0);
  EXPECT_NEAR(r.bottom_of_laid(), 200, 1e-9);
}

// Each case pulls 100 px past the end and then steps back 30. Feel 1 holds 100, then 70. Feel 2
// divides by the 200 px height: 0.5, then 0.35. Feel 0 holds nothing, so the step back stays
// pending as ordinary scrolling.
TEST(ListOverscroll, DragsPastTheEndHoldByFeelAndStepsBackUndoItFirst) {
  struct Case {
    int32_t feel;
    double held, after_back, pending_after_back;
  } cases[] = {
      {0, 0, 0, -30},     // coasting lists stay clamped
      {1, 100, 70, 0},    // the raw pulled distance
      {2, 0.5, 0.35, 0},  // a share of the list's height
  };
  for (const Case& c : cases) {
    Rows r(20, 20, c.feel);
    r.frame(0);
    r.list.jump_to_end();
    r.frame(16);
    r.list.dragging = true;
    list_scroll_step(r.w, r.list, 100, 1);
    r.frame(32);
    EXPECT_DOUBLE_EQ(r.list.overscroll, c.held) << c.feel;
    EXPECT_EQ(r.list.overscroll_side, c.feel == 0 ? 0 : -1) << c.feel;
    list_scroll_step(r.w, r.list, -30, 1);
    EXPECT_NEAR(r.list.overscroll, c.after_back, 1e-12) << c.feel;
    EXPECT_DOUBLE_EQ(r.list.pending_delta, c.pending_after_back) << c.feel;
  }
  // The stretched share never passes 1.
  Rows r(20, 20, 2);
  r.frame(0);
  r.list.jump_to_end();
  r.frame(16);
  r.list.dragging = true;
  // Each pull is worth 0.75 of the height, so five would add up to 3.75 without the cap.
  for (int i = 0; i < 5; ++i) {
    list_scroll_step(r.w, r.list, 150, 1);
    r.frame(32 + 16 * i);
  }
  EXPECT_EQ(r.list.overscroll, 1);
  // Letting go slowly returns it.
  list_release_fling(r.w, r.list, 0, 200);
  EXPECT_EQ(r.list.overscroll_state, 2);
}

TEST(ListGlide, EndsAtOnceUnderAPixelAndWithinItsTimeToTheEnd) {
  Rows tiny(10, 20.05);  // 0.5 px below the list's bottom
  tiny.frame(0);
  list_glide_to(tiny.list, -1, 0, false);
  tiny.frame(16);
  EXPECT_FALSE(tiny.list.gliding);

  Rows r(60, 20);  // 1000 px to the end
  r.frame(0);
  list_glide_to(r.list, -1, 0, false);
  r.frame(16);
  // The glide's time counts from the first frame that steps it, at 16 ms, and not from the call at
  // 0.
  EXPECT_EQ(r.list.glide_end, 16 + 691);
  double t = 16;
  while (r.list.gliding && t < 2000) {
    t += 16;
    r.frame(t);
  }
  // Frames come every 16 ms, so the glide may finish up to one frame after its end time: 707 falls
  // between the frames at 704 and 720.
  EXPECT_LE(t, 16 + 691 + 16);
  EXPECT_TRUE(r.list.at_end);
  EXPECT_NEAR(r.position(), 1000, 1e-9);

  // A glide to a row far down lays no rows on the way.
  Rows far(100000, 20);
  far.frame(0);
  int64_t before = far.list.rows_built;
  list_glide_to(far.list, 90000, 0, false);
  far.frame(16);
  far.frame(32);
  // A 200 px list shows 10 whole rows of 20 px, or 11 when it stands partway through a row, so 12
  // a frame leaves one to spare.
  EXPECT_LE(far.list.rows_built - before, 2 * 12);
  EXPECT_NEAR(far.list.glide_remaining, 90000 * 20 - far.position(), 1e-6);
}

TEST(ListWheel, TheEaseStepsOncePerFrameAndCoversItsDistance) {
  Rows r(1000, 20);
  r.frame(0);
  list_wheel_ease(r.w, r.list, 100, 0);
  r.frame(16);
  const double at = r.position();
  EXPECT_GT(at, 0);
  EXPECT_LT(at, 100);
  // Same frame, so the ease must not step again, however often the list is laid.
  r.lay_again();
  EXPECT_EQ(r.position(), at);
  // A second notch adds to what remains.
  list_wheel_ease(r.w, r.list, 100, 20);
  for (double t = 32; t < 1000; t += 16) r.frame(t);
  EXPECT_NEAR(r.position(), 200, 1e-9);
  EXPECT_EQ(r.list.ease_distance, 0);
}

TEST(ListState, CanScrollTowardTheStartByMoreThanAThousandth) {
  struct Case {
    double offset, x;
    bool can;
  } cases[] = {{0.0005, -1, false}, {0.002, -1, true}, {0, 0, false}, {0, 1, true}};
  for (const Case& c : cases) {
    ListState s;
    s.reset_rows(10, 20);
    s.anchor_offset = c.offset;
    EXPECT_EQ(s.can_scroll_toward(c.x), c.can) << c.offset << " " << c.x;
  }
  // The list stands at its very top here, but distance still left in an ease counts as room to
  // scroll.
  ListState easing;
  easing.reset_rows(10, 20);
  easing.ease_distance = 5;
  EXPECT_TRUE(easing.can_scroll_toward(-1));
}

TEST(ListDrive, KeepsFramesWhileMadeAndEndsWhenTheListGoes) {
  WindowTree w;
  w.frame_count = 3;
  auto list = std::make_unique<ListState>();
  list->reset_rows(100, 20);
  list->made_frame = 3;
  list_release_fling(w, *list, 1.0, 0);
  ASSERT_EQ(w.drives.size(), 1u);
  EXPECT_TRUE(drives_running(w));
  w.frame_count = 4;  // not made in this frame
  EXPECT_FALSE(drives_running(w));
  // The frame count matches made_frame again, so the next check fails to find a running drive only
  // because the list is gone. The drive's entry outlives the list and must cope with that.
  w.frame_count = 3;
  list.reset();
  EXPECT_FALSE(drives_running(w));
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(ListRowTransitions, AnEnteringRowGrowsInTheLayoutAndTheRowsBelowFollow) {
  Rows r(50, 20);
  r.list.keyed_rows = std::make_shared<KeyedRows>();
  KeyedRows& k = *r.list.keyed_rows;
  for (int64_t i = 0; i < 50; ++i) k.keys.push_back(i);
  k.kinds[2] = RowKind{0, 0};  // the third row comes in
  k.batch_start = 0;
  k.batch_end = 300;
  // laid_rows and laid_nodes run in parallel, so a row's place in one finds its node in the other.
  // A row that was not laid fails the test and falls back to node 0.
  auto node_of = [&](int32_t row) -> UiNode& {
    for (size_t i = 0; i < r.list.laid_rows.size(); ++i)
      if (r.list.laid_rows[i] == row) return r.w.node(r.list.laid_nodes[i]);
    ADD_FAILURE() << "row " << row << " not laid";
    return r.w.node(0);
  };
  r.frame(0);
  EXPECT_EQ(node_of(2).laid_height, 0);
  // Rows 0 and 1 fill 40 px and row 2 has no height yet, so row 3 starts where row 2 does.
  EXPECT_EQ(node_of(3).y, 40);
  EXPECT_EQ(r.list.transitions_end, 300);
  r.frame(150);
  const double mid = node_of(2).laid_height;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 20);
  EXPECT_DOUBLE_EQ(node_of(3).y, 40 + mid);
  EXPECT_DOUBLE_EQ(r.list.top_of_row(3), 40 + mid);  // the heights store follows what shows
  r.frame(300);
  EXPECT_EQ(node_of(2).laid_height, 20);
  EXPECT_EQ(node_of(3).y, 60);
  r.frame(316);
  EXPECT_TRUE(r.list.row_motions.empty());
}

TEST(ListRowTransitions, MovingRowHeightsKeepFramesComingUntilTheirBatchEnds) {
  Rows r(50, 20);
  r.list.keyed_rows = std::make_shared<KeyedRows>();
  KeyedRows& k = *r.list.keyed_rows;
  for (int64_t i = 0; i < 50; ++i) k.keys.push_back(i);
  k.kinds[2] = RowKind{0, 0};
  k.batch_start = 0;
  k.batch_end = 300;
  // Matches the drive by the list's own trace, and only once that trace is set, so an entry
  // without a trace is not mistaken for it.
  auto rows_drive = [&]() -> const DriveEntry* {
    for (const DriveEntry& e : r.w.drives)
      if (r.list.rows_trace && e.trace == r.list.rows_trace) return &e;
    return nullptr;
  };
  r.frame(0);
  const DriveEntry* d = rows_drive();
  ASSERT_NE(d, nullptr);
  // rfind with position 0 tests only the start of the text, so whatever follows the prefix is free
  // to vary.
  EXPECT_EQ(d->text.rfind(u"a list's rows' heights", 0), 0u);
  EXPECT_EQ(d->drive.rest_time(150, r.w.frame_count), 300);
  EXPECT_EQ(d->drive.rest_time(300, r.w.frame_count), -1);
}

TEST(ListRowTransitions, AGrowingRowIsToldWithItsChildrenAndLetsGoOfItsRecording) {
  Rows r(50, 20);
  r.list.keyed_rows = std::make_shared<KeyedRows>();
  KeyedRows& k = *r.list.keyed_rows;
  for (int64_t i = 0; i < 50; ++i) k.keys.push_back(i);
  k.kinds[2] = RowKind{0, 0};
  k.first_seen.insert(2);  // added in this batch
  k.batch_start = 0;
  k.batch_end = 300;
  auto record_of = [&](int32_t row) {
    for (size_t i = 0; i < r.list.laid_rows.size(); ++i)
      if (r.list.laid_rows[i] == row) return r.list.laid_nodes[i];
    ADD_FAILURE() << "row " << row << " not laid";
    return 0;
  };
  r.frame(0);
  const int32_t grows = record_of(2);
  EXPECT_TRUE(r.w.node(grows).height_moving);
  EXPECT_FALSE(r.w.node(record_of(3)).height_moving);
  ASSERT_EQ(r.w.resized_rows.size(), 1u);
  EXPECT_EQ(r.w.resized_rows[0].record, grows);
  // The height shown now is kept apart from the full height the row is growing to.
  EXPECT_EQ(r.w.resized_rows[0].shown, 0);
  EXPECT_EQ(r.w.resized_rows[0].laid, 20);

  std::vector<int32_t> told;
  list_report_resized_rows(r.w, [&](int32_t c) { told.push_back(c); });
  EXPECT_TRUE(told.empty());  // the row has no children yet
  // Reporting empties the list even when no child was told, so an entry is not reported twice.
  EXPECT_TRUE(r.w.resized_rows.empty());

  // The row gets a child; the paint side keeps recordings of rows 2 and 3.
  const int32_t child = int32_t(r.w.nodes.size());
  r.w.nodes.push_back(std::make_unique<UiNode>());
  r.w.node_count = int32_t(r.w.nodes.size());
  r.w.node(grows).first_child = r.w.node(grows).last_child = child;
  int released2 = 0, released3 = 0;
  // The entries match what frame 0 showed: row 2 at height 0 and moving, row 3 at 20 and still. A
  // release can then come only from a later change.
  r.list.retained_rows[2] = {0, 0, true, [&] { ++released2; }};
  r.list.retained_rows[3] = {0, 20, false, [&] { ++released3; }};

  r.frame(150);
  list_report_resized_rows(r.w, [&](int32_t c) { told.push_back(c); });
  EXPECT_EQ(told, std::vector<int32_t>{child});
  EXPECT_EQ(released2, 1);  // its height moved on
  // Row 3 has been pushed down by the growing row, yet a new position alone does not cost it its
  // recording.
  EXPECT_EQ(released3, 0);  // same shift, height and motion
  // The entry takes over the new height, so the next frame compares against what was last shown.
  EXPECT_EQ(r.list.retained_rows[2].height, r.w.node(grows).laid_height);

  // Settled: no longer moving, told no more, and the recording let go once for the change.
  r.frame(300);
  EXPECT_FALSE(r.w.node(grows).height_moving);
  EXPECT_TRUE(r.w.resized_rows.empty());
  // The last change of height and the end of the motion fall in the same frame and release the
  // recording once, not twice.
  EXPECT_EQ(released2, 2);
  r.frame(316);
  EXPECT_EQ(released2, 2);
}

}  // namespace
}  // namespace ulra
