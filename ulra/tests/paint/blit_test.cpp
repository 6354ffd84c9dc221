/*
 * Builds small recordings by hand, copies them into a window's instance array and checks the
 * resulting numbers slot by slot. An instance is a run of 60 doubles, and a copy moves, scales,
 * fades and clips it, using the clip on top of a stack that the tests share through clip_stack().
 * A clip therefore has to be pushed before the first box or copy. Further tests take an instance
 * out again, enlarge part of the window through a lens and look for wide characters in text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "paint/blit.h"
#include "paint/clip_stack.h"
#include "paint/magnifier.h"

namespace ulra {
namespace {

class Blit : public ::testing::Test {
 protected:
  // The clip stack and paint state outlive a test, so both are reset before and after each one; a
  // clip left pushed would change the next test's numbers and keep the missing-clip test from
  // stopping.
  void SetUp() override {
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
    window.reset();
  }
  void TearDown() override {
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
  }
  // Appends one zeroed instance with both alpha slots, 11 and 15, at 1. The returned pointer holds
  // only until the next add, because growing the vector may move its storage.
  static double* add(PaintRecording& r, double x, double y, double w, double h, double kind) {
    r.instances.resize(r.instances.size() + 60, 0.0);
    double* p = r.instances.data() + r.instances.size() - 60;
    p[0] = x, p[1] = y, p[2] = w, p[3] = h, p[5] = kind, p[11] = 1, p[15] = 1;
    return p;
  }
  InstanceArray window;
};

TEST_F(Blit, MovesScalesClipsAndRebasesPieces) {
  PaintRecording r;
  r.width = 50, r.height = 20;
  add(r, 0, 0, 50, 20, 0);
  double* band = add(r, 5, 5, 10, 10, 11);
  band[12] = 0, band[13] = 1;
  add(r, 2, 4, 80, 12, 1);  // words wider than the box
  add(r, 0, 0, 30, 30, 5)[32] = 0.5;
  r.pieces = {1, 2, 3, 4};
  r.overflow_start = 2, r.overflow_end = 3;
  // Only instance 0 counts as the box, so the shift of 10 widens it from 50 to 60 and leaves the
  // band at its width of 10.
  r.box_end = 1;
  window.pieces = {9, 9, 9, 9, 9};  // padded to a block before the recording's pieces
  push_clip_rounded(0, 0, 400, 300, {8, 8, 8, 8}, {}, false, false);
  push_box(window, 0, 0, 400, 300, 0, 0x000000FFu, 0, 0, 1);
  view_blit(window, 7, r, 100, 50, 0.5, 100, 50, BoxShift{0, 0, 10, 4, std::nullopt}, 1);
  ASSERT_EQ(window.count, 5);
  const double* box = window.at(1);
  EXPECT_EQ(box[0], 100);
  EXPECT_EQ(box[1], 50);
  EXPECT_EQ(box[2], 60) << "the box shift reaches the box";
  EXPECT_EQ(box[11], 0.5);
  EXPECT_EQ(box[15], 0.5);
  EXPECT_EQ(box[18], 400);
  EXPECT_EQ(box[24], 8) << "the clip's corners";
  // Slot 12 counts pieces in groups of four values: the five values already present are padded to
  // 24, so the band's 0 becomes 6.
  EXPECT_EQ(window.at(2)[12], 24 / 4) << "pieces start after the padded block";
  EXPECT_EQ(window.at(2)[2], 10) << "no box shift past the box";
  const double* words = window.at(3);
  EXPECT_EQ(words[16], 100);
  // Moved by 100, the words run from 102 to 182, but the box ends at 100 + 50.
  EXPECT_EQ(words[18], 150) << "overflowing words are cut to the box";
  const double* glass = window.at(4);
  EXPECT_EQ(glass[11], 1) << "glass keeps its own alpha";
  EXPECT_EQ(glass[15], 0.5);
  EXPECT_EQ(glass[33], 100) << "the turn pivot moves along";
  ASSERT_GE(window.pieces.size(), 28u);
  EXPECT_EQ(window.pieces[24], 1);
}

// One instance put alone, and the first ones copied without the rest, are what the whole copy
// puts at the same place: a border kept apart for after the children is the border copied.
TEST_F(Blit, OneInstanceAloneIsTheWholeCopysInstance) {
  PaintRecording r;
  r.width = 40, r.height = 16;
  add(r, 0, 0, 40, 16, 0);
  add(r, 3, 2, 90, 12, 1);  // words past the box, cut to it
  add(r, 0, 0, 40, 16, 2)[32] = 1;
  add(r, -0.0, 0, 40, 16, 3);
  r.overflow_start = 1, r.overflow_end = 2;
  r.snaps.push_back({1, 3.3, 0.2, 12, 9, 0, 0, 'a', 1});
  push_clip_rounded(5, 5, 300, 200, {4, 4, 4, 4}, {}, false, false);
  struct Place {
    double x, y, opacity, scale;
  };
  for (const Place& at :
       {Place{10.25, 7, 1, 1}, Place{-0.0, 0, 0.5, 2}, Place{120, 33.5, 0.3, 1.5}}) {
    SCOPED_TRACE(at.x);
    window.reset();
    view_blit(window, 1, r, at.x, at.y, at.opacity, at.x, at.y, {}, at.scale);
    InstanceArray first;
    // The last argument limits the copy to the first three of the four instances.
    view_blit(first, 1, r, at.x, at.y, at.opacity, at.x, at.y, {}, at.scale, r.count() - 1);
    ASSERT_EQ(first.count, r.count() - 1);
    for (int32_t i = 0; i < r.count(); ++i) {
      std::array<double, 60> alone{};
      blit_instance(r, i, at.x, at.y, at.opacity, at.scale, alone.data());
      // Comparing bytes also tells -0.0 from 0.0, which an ordinary comparison would treat as
      // equal.
      EXPECT_EQ(std::memcmp(alone.data(), window.at(i), sizeof alone), 0) << "instance " << i;
      if (i < first.count) {
        EXPECT_EQ(std::memcmp(first.at(i), window.at(i), sizeof alone), 0) << "instance " << i;
      }
    }
  }
}

TEST_F(Blit, WordsSnapAtTheNewPlace) {
  PaintRecording r;
  add(r, 0, 0, 6, 10, 1);
  r.snaps.push_back({0, 3.3, 0.2, 12, 9, 0, 0, 'a', 1});
  push_clip_none();
  view_blit(window, 1, r, 10.25, 0, 1, 10.25, 0, {}, 2);
  EXPECT_EQ(window.at(0)[0], snap_run_x_free(10.25 + 3.3, 0.2, 2, 1));
  EXPECT_EQ(window.at(0)[1], snap_baseline_free(0, 12, 9, 2));
  // Drawn at another place than the unsnapped one: snapped there, then moved along.
  view_blit(window, 1, r, 20, 5, 1, 10.25, 0, {}, 2);
  // The extra 9.75 is added after snapping and is not rounded again, so words keep their spacing
  // to whatever moves with them.
  EXPECT_EQ(window.at(1)[0], snap_run_x_free(10.25 + 3.3, 0.2, 2, 1) + (20 - 10.25));
  EXPECT_EQ(window.at(1)[1], snap_baseline_free(0, 12, 9, 2) + 5);
}

TEST_F(Blit, WithoutAClipStops) {
  PaintRecording r;
  add(r, 0, 0, 1, 1, 0);
  // The death test runs the copy in a child process, so the abort doesn't end the test run.
  EXPECT_DEATH(view_blit(window, 1, r, 0, 0, 1, 0, 0, {}, 1), "view_blit: no clip pushed");
}

TEST_F(Blit, TakenInstanceLowersTheIndicesAfterIt) {
  push_clip_none();
  for (int i = 0; i < 5; ++i) push_box(window, i, 0, 1, 1, 0, 0xFFFFFFFFu, 0, 0, 1);
  std::vector<int32_t> refs{1, 3, 4}, placed{2};
  std::vector<std::pair<int32_t, int32_t>> rows{{1, 3}, {3, 4}};
  std::vector<InstanceTracking> tracking(5);
  tracking[2].owner_tag = 42;
  TakenInstance t = take_instance(window, 2, {&refs, &placed, &rows, &tracking});
  EXPECT_EQ(t.numbers[0], 2);
  EXPECT_EQ(t.tracking.owner_tag, 42);
  EXPECT_EQ(window.count, 4);
  EXPECT_EQ(window.at(2)[0], 3);
  // Only indices above the taken 2 drop by one; an index equal to 2 stays and now means the former
  // instance 3.
  EXPECT_EQ(refs, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(placed, (std::vector<int32_t>{2}));
  // The row {1, 3} reaches across the taken index and keeps both numbers, while {3, 4} starts
  // after it and moves as a whole.
  EXPECT_EQ(rows, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}}));
  EXPECT_EQ(tracking.size(), 4u);
}

TEST_F(Blit, MagnifierShowsTheAreaAroundItsCentreEnlarged) {
  push_clip_none();
  push_box(window, 190, 190, 20, 20, 0, 0xFF0000FFu, 0, 0, 1);  // inside the 50 x 50 area
  push_box(window, 300, 300, 20, 20, 0, 0x00FF00FFu, 0, 0, 1);  // outside it
  push_inst(window, 180, 180, 10, 10, 0, 5, 0, 0, 0xFFFFFFFFu, 1, 0, 0, 0, 0.25);  // glass
  push_inst(window, 200, 200, 10, 10, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0);               // stream hole
  int32_t before = window.count;
  // At zoom 2 the 100 px lens shows 25 px to each side of (200, 200), so 175 to 225 on both axes.
  paint_magnifier(window, 500, 500, 100, 100, 10, 1, 0.8, {200, 200, 2}, before, {});
  // Of the four instances, the box outside the area and the stream hole are left out.
  ASSERT_EQ(window.count, before + 2);
  const double* red = window.at(before);
  // The lens centre is 550, and the box starts 10 before the source centre, so it lands at 530.
  EXPECT_EQ(red[0], 550 + (190 - 200) * 2);
  EXPECT_EQ(red[2], 40);
  EXPECT_DOUBLE_EQ(red[11], 0.8);
  EXPECT_EQ(red[16], 500) << "under the lens clip";
  EXPECT_EQ(red[24], 10);
  const double* glass = window.at(before + 1);
  // Glass is copied as a plain box of kind 0, its alpha of 0.25 multiplied by the lens's 0.8.
  EXPECT_EQ(glass[5], 0);
  EXPECT_DOUBLE_EQ(glass[11], 0.25 * 0.8);
  EXPECT_EQ(clip_stack().numbers.size(), static_cast<size_t>(kClipEntry)) << "its clip popped";
}

TEST(WideScript, AboveTheLastWesternBlock) {
  EXPECT_FALSE(has_wide_script(u"plain words", 0, 11));
  EXPECT_TRUE(has_wide_script(u"ab\u6f22c", 0, 4));
  // The end index is exclusive and the wide character sits at index 2, so a range starting at 3
  // sees only the c.
  EXPECT_FALSE(has_wide_script(u"ab\u6f22c", 3, 4));
  EXPECT_FALSE(has_wide_script(u"ab\u2e7f", 0, 3));
}

}  // namespace
}  // namespace ulra
