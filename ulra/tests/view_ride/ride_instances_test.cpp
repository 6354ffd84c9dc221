// Kept-instance geometry: move masks, clipping on put-out, expanding references (bounded),
// range rebasing, groupability and turns.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/ride_instances.h"
#include "rides/rides.h"
#include "rides/turn.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

using Inst = std::vector<double>;

// Slots 16 to 19 hold the clip's left, top, right and bottom. They match frame_clip, so an
// unedited instance has a move mask of 0.
Inst inst(double x, double y, double w, double h) {
  Inst p(kInstanceSize, 0.0);
  p[0] = x;
  p[1] = y;
  p[2] = w;
  p[3] = h;
  p[16] = 0;
  p[17] = 0;
  p[18] = 100;
  p[19] = 100;
  return p;
}

ClipEntry frame_clip() {
  ClipEntry e{};
  e[2] = 100;
  e[3] = 100;
  return e;
}

// Packs the instances end to end and gives each its own move mask, taken against the frame's clip.
// It leaves has_refs and group_id alone, so a test that puts references in the list sets those
// itself.
std::shared_ptr<Ride> ride_of(const std::vector<Inst>& list) {
  auto r = std::make_shared<Ride>();
  for (const Inst& p : list) r->instances.insert(r->instances.end(), p.begin(), p.end());
  r->count = static_cast<int32_t>(list.size());
  ClipEntry c = frame_clip();
  for (size_t i = 0; i < list.size(); ++i)
    r->moves.push_back(ride_moves(r->instances, i * kInstanceSize, c.data(), c.size()));
  return r;
}

// Group ids 5 and 6 are put into rides().live_groups by hand, so the state is renewed around each
// test to keep one test's groups from resolving in the next.
struct Geometry : ::testing::Test {
  void SetUp() override {
    current_window_tree = WindowTree::make();
    rides() = RideState{};
    clip_stack().numbers.clear();
  }
  void TearDown() override { rides() = RideState{}; }
};

TEST_F(Geometry, MoveMaskNamesTheSlotsThatTravelWithTheContent) {
  struct Case {
    const char* name;
    std::function<void(Inst&)> edit;
    int32_t mask;
  };
  // Each clip side that differs from the frame's adds one bit: 1, 2, 4, 8 for slots 16 to 19, then
  // 16 to 128 for slots 40 to 43. Left 10 against 0 and bottom 90 against 100 therefore give 1 |
  // 8.
  const Case cases[] = {
      {"clip equal to the frame's", [](Inst&) {}, 0},
      {"clip pushed inside", [](Inst& p) { p[16] = 10, p[19] = 90; }, 1 | 8},
      {"clip B equal to the frame's clip A", [](Inst& p) { p[42] = 100, p[43] = 100; }, 0},
      {"clip B of its own", [](Inst& p) { p[40] = 5, p[41] = 5, p[42] = 50, p[43] = 50; },
       16 | 32 | 64 | 128},
      {"turned", [](Inst& p) { p[32] = 0.5; }, 256},
      {"fades present", [](Inst& p) { p[53] = 4, p[59] = 2; }, 512 | 4096},
      {"a fade of length 0 is none", [](Inst& p) { p[55] = 0; }, 0},
      {"NaN clip side never equals", [](Inst& p) { p[18] = NAN; }, 4},
  };
  ClipEntry c = frame_clip();
  for (const Case& k : cases) {
    Inst p = inst(1, 2, 3, 4);
    k.edit(p);
    EXPECT_EQ(ride_moves(p, 0, c.data(), c.size()), k.mask) << k.name;
  }
}

TEST_F(Geometry, ClipIntoNarrowsAndUnroundsOnlyTheCornersWhoseSidesMoved) {
  Inst p = inst(0, 0, 10, 10);
  for (int i = 24; i < 32; ++i) p[static_cast<size_t>(i)] = 3;
  Inst untouched = p;
  // A rectangle of four zeros means no clipping; intersecting with it as it stands would leave an
  // empty clip.
  clip_into(p.data(), 0, 0, 0, 0);
  EXPECT_EQ(p, untouched);
  // Left stays max(0, -50) = 0 and top becomes max(0, 20) = 20, while right and bottom stay at
  // 100. Slots 24 to 27 and 28 to 31 hold two numbers per corner, so the top corners are cleared
  // and the bottom ones keep their 3.
  clip_into(p.data(), -50, 20, 500, 500);  // only the top moves
  EXPECT_EQ(p[17], 20);
  EXPECT_EQ(p[24], 0);
  EXPECT_EQ(p[25], 0);
  EXPECT_EQ(p[28], 0);
  EXPECT_EQ(p[26], 3);
  EXPECT_EQ(p[27], 3);
  EXPECT_EQ(p[30], 3);
  // Rounded clip A inside a clip B: clip B narrows instead.
  Inst q = untouched;
  q[40] = 0, q[41] = 0, q[42] = 100, q[43] = 100;
  // The last two arguments are the right and bottom edges, not a size: bottom becomes 90, where 10
  // + 90 would have left it at 100.
  clip_into(q.data(), 10, 10, 90, 90);
  EXPECT_EQ(q[16], 0);
  EXPECT_EQ(q[40], 10);
  EXPECT_EQ(q[43], 90);
}

TEST_F(Geometry, PutOutShiftsGlyphRunsPivotsAndOwnClipsButNotTheFrameClip) {
  Inst glyphs = inst(5, 5, 10, 10);
  glyphs[5] = 11;
  glyphs[12] = 7;
  Inst turned = inst(5, 5, 10, 10);
  turned[32] = 0.3, turned[33] = 10, turned[34] = 10;
  turned[17] = 20;  // its own top
  auto r = ride_of({glyphs, turned});
  std::vector<double> out(3 * kInstanceSize, 0.0);
  // Writing starts at place 1 of out, shifted by (4, 6). The 100 is added to slot 12 of the kind
  // 11 instance, giving 7 + 100 = 107.
  put_out_run(*r, 0, 2, out, 1, 4, 6, 100, {0, 0, 0, 0});
  const double* a = out.data() + kInstanceSize;
  const double* b = out.data() + 2 * kInstanceSize;
  EXPECT_EQ(a[0], 9);
  EXPECT_EQ(a[1], 11);
  EXPECT_EQ(a[12], 107);
  EXPECT_EQ(a[17], 0);  // the frame clip stays
  EXPECT_EQ(b[33], 14);
  EXPECT_EQ(b[34], 16);
  EXPECT_EQ(b[17], 26);  // its own clip travels
}

TEST_F(Geometry, NestedReferencesExpandBoundedAndCheckTheirRanges) {
  auto inner = ride_of({inst(0, 0, 1, 1), inst(1, 0, 1, 1), inst(2, 0, 1, 1)});
  inner->group_id = 5;
  rides().live_groups[5] = inner;
  Inst ref(kInstanceSize, 0.0);
  // A reference is kind 13, with the group id in slot 12, the first instance in slot 13 and the
  // count in slot 14.
  ref[5] = 13, ref[12] = 5, ref[13] = 0, ref[14] = 3, ref[0] = 10;
  auto outer = ride_of({inst(0, 0, 1, 1), ref});
  // The reference's clip slots are all zero, so ride_of saw right and bottom differ from 100 and
  // gave it a mask of 4 | 8. Clearing it keeps the reference from counting as having a clip of its
  // own.
  outer->moves[1] = 0;
  outer->has_refs = true;
  std::vector<double> out(8 * kInstanceSize, 0.0);
  EXPECT_EQ(ride_put_out(*outer, out, 0, 0, 0, 0, {0, 0, 0, 0}), 1 + 3);
  EXPECT_EQ(out[3 * kInstanceSize], 12);  // the third inner instance at the reference's offset

  // A group whose reference names itself: bounded, its places draw nothing.
  auto self = ride_of({ref});
  self->moves[0] = 0;
  self->has_refs = true;
  self->group_id = 6;
  self->instances[12] = 6;
  self->instances[14] = 1;
  rides().live_groups[6] = self;
  // Filled with 7 so that a place written blank can be told from one never written.
  std::vector<double> room(4 * kInstanceSize, 7.0);
  EXPECT_EQ(ride_put_out(*self, room, 0, 0, 0, 0, {0, 0, 0, 0}), 1);
  EXPECT_EQ(room[11], 0);  // blank, not a copy of a reference

  // A range past its group draws nothing instead of reading past the stored instances.
  Inst far = ref;
  // First 2 and count 3 reach up to 5, but group 5 holds three instances. The reference still
  // takes its three places, all zero.
  far[13] = 2, far[14] = 3;
  auto bad = ride_of({far});
  bad->moves[0] = 0;
  bad->has_refs = true;
  std::vector<double> room2(4 * kInstanceSize, 7.0);
  EXPECT_EQ(ride_put_out(*bad, room2, 0, 0, 0, 0, {0, 0, 0, 0}), 3);
  for (size_t i = 0; i < 3 * kInstanceSize; ++i) ASSERT_EQ(room2[i], 0) << i;
}

TEST_F(Geometry, ExpandingAReferenceToAGroupLetGoStopsTheProgram) {
  std::vector<double> out(2 * kInstanceSize, 0.0);
  out[5] = 13, out[12] = 41, out[14] = 1;
  EXPECT_DEATH(flat_from(out, 0), "flat_from: group 41 let go");
}

TEST_F(Geometry, RebaseAndGroupabilityTables) {
  // These are offsets of the kept instances at 60 numbers each, so old instances 0, 1, 2 and 5 now
  // stand at 0 to 3. Range {5, 6} thus starts at 3, and {2, 4} fails because old instance 3, at
  // offset 180, is gone.
  std::vector<int32_t> positions{0, 60, 120, 300};
  auto ok = rebase_ranges({{1, 3}, {5, 6}, {4, 4}}, positions);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].first, 1);
  EXPECT_EQ((*ok)[1].first, 3);
  EXPECT_EQ((*ok)[2].end, 0);
  EXPECT_FALSE(rebase_ranges({{2, 4}}, positions));  // 2 and 3 are no longer adjacent

  struct Case {
    double kind, slot20;
    bool groupable;
  };
  // Kind 4 appears with both outcomes, so slot 20 matters as well as the kind.
  for (const Case& k : {Case{0, 0, true}, Case{9, 0, false}, Case{5, -2, false},
                        Case{4, 4194304 + 3, false}, Case{4, 17, true}}) {
    Inst p = inst(0, 0, 1, 1);
    p[5] = k.kind;
    p[20] = k.slot20;
    EXPECT_EQ(instances_groupable(p, 1), k.groupable) << k.kind << " " << k.slot20;
  }
  EXPECT_TRUE(instances_groupable({}, 0));
  // 1.5 * 2 = 3 is whole, 0.25 * 2 = 0.5 is not.
  EXPECT_TRUE(is_whole_multiple(1.5, 2));
  EXPECT_FALSE(is_whole_multiple(0.25, 2));
}

TEST_F(Geometry, TurnsComposeAndCancel) {
  const std::array<double, 4> clip{0, 0, 100, 100};
  Inst p = inst(5, 5, 10, 10);
  turn_instances(p, 0, 1, 0.5, 10, 10, clip);
  EXPECT_EQ(p[32], 0.5);
  EXPECT_EQ(p[33], 10);
  EXPECT_EQ(p[35], 1);  // its clip is the turning node's
  turn_instances(p, 0, 1, -0.5, 10, 10, clip);
  EXPECT_EQ(p[32], 0);
  EXPECT_NEAR(p[0], 5, 1e-12);
  Inst q = inst(5, 5, 10, 10);
  turn_instances(q, 0, 1, 0.5, 10, 10, clip);
  turn_instances(q, 0, 1, -0.5, 20, 10, clip);
  EXPECT_EQ(q[32], 0);
  // The angles cancel but the pivots are 10 apart, so x ends at 5 + 10 - 10 * cos(0.5), about
  // 6.22.
  EXPECT_NEAR(q[0], 15 - 10 * std::cos(0.5), 1e-9);  // shifted by the two pivots' difference
  Inst pi = inst(5, 5, 10, 10);
  turn_instances(pi, 0, 1, M_PI, 0, 0, clip);
  turn_instances(pi, 0, 1, M_PI, 0, 0, clip);
  // Two half turns add up to a full one, which must come back as exactly 0 and not as 2 * pi.
  EXPECT_EQ(pi[32], 0);
}

}  // namespace
}  // namespace ulra
