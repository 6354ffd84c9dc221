#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "paint/frame_out.h"
#include "paint/present.h"
#include "ulra/testing/test_host.h"
#include "window/window_state.h"

namespace ulra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Frame {
  std::vector<double> n;
  int32_t count() const { return static_cast<int32_t>(n.size() / 60); }
  const double* data() const { return n.data(); }
  double* at(int32_t i) { return n.data() + static_cast<size_t>(i) * 60; }
  double* add(double x, double y, double w, double h, double kind = 0) {
    n.resize(n.size() + 60, 0.0);
    double* p = at(count() - 1);
    p[0] = x, p[1] = y, p[2] = w, p[3] = h, p[5] = kind;
    p[8] = 0.5, p[11] = 1;
    p[16] = -1e9, p[17] = -1e9, p[18] = 1e9, p[19] = 1e9;
    return p;
  }
};

const FrameParams kWindow{800, 600, 1, 0, 0, 0};

DamageRects run(FrameOut& out, const Frame& f, const FrameParams& p = kWindow,
                const std::vector<EdgeRect>& forced = {}) {
  bool groups = false;
  for (int32_t i = 0; i < f.count(); ++i) groups = groups || f.data()[i * 60 + 5] == 13;
  return out.damage_frame(f.data(), f.count(), p, groups, forced);
}

// Rows of distinct small boxes, 4 units high, 10 wide, in columns.
Frame rows(int32_t count) {
  Frame f;
  for (int32_t i = 0; i < count; ++i) f.add(10 + (i % 20) * 39, 5 + (i / 20) * 11, 10, 4);
  return f;
}

TEST(FrameOutDamage, WholeWindowUntilComparable) {
  FrameOut out;
  Frame f = rows(3);
  EXPECT_EQ(run(out, f), DamageRects{kWholeWindow});
  EXPECT_EQ(out.outcome, 1);
  EXPECT_TRUE(run(out, f).empty());
  EXPECT_EQ(out.outcome, 0);
  out.forget_frame();
  EXPECT_EQ(run(out, f), DamageRects{kWholeWindow});
  EXPECT_EQ(out.outcome, 1);
  struct Case {
    FrameParams p;
  } cases[] = {{{801, 600, 1, 0, 0, 0}},   {{800, 601, 1, 0, 0, 0}},   {{800, 600, 2, 0, 0, 0}},
               {{800, 600, 1, 0.1, 0, 0}}, {{800, 600, 1, 0, 0.1, 0}}, {{800, 600, 1, 0, 0, 0.1}}};
  for (const Case& c : cases) {
    run(out, f);
    EXPECT_EQ(run(out, f, c.p), DamageRects{kWholeWindow});
    EXPECT_EQ(out.outcome, 3);
  }
  FrameParams nan_red = kWindow;
  nan_red.red = kNaN;
  run(out, f, nan_red);
  EXPECT_EQ(run(out, f, nan_red), DamageRects{kWholeWindow}) << "a NaN parameter is never equal";
}

TEST(FrameOutDamage, InstanceHashFoldsSignedZeroAndNaNs) {
  Frame a, b;
  a.add(0, 0, 10, 10)[4] = 0.0;
  b.add(0, 0, 10, 10)[4] = -0.0;
  EXPECT_EQ(damage(a.data(), 1, 0), damage(b.data(), 1, 0));
  a.at(0)[7] = kNaN;
  b.at(0)[7] = -std::numeric_limits<double>::signaling_NaN();
  EXPECT_EQ(damage(a.data(), 1, 0), damage(b.data(), 1, 0));
  b.at(0)[0] = 1;
  EXPECT_NE(damage(a.data(), 1, 0), damage(b.data(), 1, 0));
}

TEST(FrameOutDamageDeathTest, HashPastTheFrameStops) {
  Frame a;
  a.add(0, 0, 1, 1);
  EXPECT_DEATH(damage(a.data(), 1, 1), "damage: an instance past its frame");
}

TEST(FrameOutDamage, ThreeUnitMoveIsOneRectangleAndASmallChange) {
  FrameOut out;
  Frame f = rows(5);
  run(out, f);
  f.at(2)[0] += 3;
  double x = f.at(2)[0], y = f.at(2)[1];
  DamageRects d = run(out, f);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (DamageRect{x - 3 - 2, y - 2, 10 + 3 + 4, 4 + 4}));
  ASSERT_TRUE(out.small_change());
  EXPECT_EQ(*out.small_change(), std::make_pair(3.0, 0.0));
  EXPECT_TRUE(run(out, f).empty()) << "the moved frame was kept";
}

TEST(FrameOutDamage, AFrameKeptFromItsChangesAloneEqualsTheNewFrame) {
  // Equal counts keep only the changed instances and the piece data after the drawn ones;
  // what is kept must still be the whole new frame, number for number.
  FrameOut out;
  Frame f = rows(40);
  double* band = f.add(100, 300, 20, 20, 11);
  band[12] = 0, band[13] = 1;
  f.add(0, 0, 0, 0, 12)[0] = 5;  // piece 0 in the data area
  run(out, f);
  Frame g = f;
  g.at(3)[0] += 1;
  g.at(17)[8] = 0.25;
  g.at(41)[0] = 6;  // the band's piece: differs only in the data area
  EXPECT_FALSE(run(out, g).empty());
  ASSERT_EQ(out.last_count, g.count());
  for (int32_t i = 0; i < g.count() * 60; ++i)
    ASSERT_EQ(out.last_instances[static_cast<size_t>(i)], g.n[static_cast<size_t>(i)]) << i;
  EXPECT_TRUE(run(out, g).empty());
  EXPECT_FALSE(run(out, f).empty()) << "going back to the first frame is a change again";
}

TEST(FrameOutDamage, OneInsertAmongAThousandDamagesOnlyIt) {
  FrameOut out;
  out.set_report(true);
  Frame f = rows(1000);
  run(out, f);
  Frame g;
  for (int32_t i = 0; i < 1000; ++i) {
    if (i == 500) g.add(400, 300, 6, 6)[8] = 0.9;
    g.n.insert(g.n.end(), f.at(i), f.at(i) + 60);
  }
  DamageRects d = run(out, g);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (DamageRect{398, 298, 10, 10}));
  EXPECT_FALSE(out.small_change()) << "an insert is no small change";
  EXPECT_EQ(out.change_report(), "1 changed; the first: #500 kind 0 at 400,300");
  // And taking it out again.
  d = run(out, f);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (DamageRect{398, 298, 10, 10}));
}

TEST(FrameOutDamage, MergeDistanceAndAtMostFourRectangles) {
  struct Case {
    double gap;  // between the two boxes' damage bounds
    size_t rects;
  } cases[] = {{15, 1}, {15.9, 1}, {16, 2}, {40, 2}};
  for (const Case& c : cases) {
    FrameOut out;
    Frame f;
    f.add(100, 100, 10, 10);
    f.add(100 + 10 + 4 + c.gap, 100, 10, 10);  // bounds grow by 2 on each side
    run(out, f);
    f.at(0)[8] = f.at(1)[8] = 0.25;
    EXPECT_EQ(run(out, f).size(), c.rects) << c.gap;
  }
  FrameOut out;
  Frame f;
  for (int i = 0; i < 9; ++i) f.add(10 + i * 80, 10 + i * 60, 5, 5);
  run(out, f);
  for (int i = 0; i < 9; ++i) f.at(i)[9] = 1;
  DamageRects d = run(out, f);
  EXPECT_LE(d.size(), 4u);
  EXPECT_GE(d.size(), 1u);
  EXPECT_GT(d[0].w, 0);
}

TEST(FrameOutDamage, MoreThanHalfTheWindowIsWholeAndReported) {
  auto host = testing::install_test_host();
  FrameOut out;
  out.set_report(true);
  Frame f;
  f.add(0, 0, 500, 500);
  bool rides = false;
  PresentInput in{f.data(), f.count(), kWindow, false, &rides, {}, nullptr};
  present_frame(out, in);
  f.at(0)[8] = 1;
  host->clear_log();
  PresentReport r = present_frame(out, in);
  EXPECT_EQ(r.damage, DamageRects{kWholeWindow});
  EXPECT_EQ(out.outcome, 5);
  EXPECT_EQ(r.damage_share, 1);
  ASSERT_FALSE(host->lines.empty());
  EXPECT_EQ(host->lines.back().rfind("DAMAGE whole, the part more than half: 1 changed", 0), 0u)
      << host->lines.back();
  // An unchanged frame tells the host once that nothing changed.
  host->clear_log();
  r = present_frame(out, in);
  EXPECT_TRUE(r.damage.empty());
  EXPECT_EQ(host->calls("add_damage"), 1);
  EXPECT_EQ(host->last_args("add_damage"), "0, 0, 0, 0");
  EXPECT_EQ(host->calls("draw_frame"), 1);
  // Forced rectangles count as changed and are emptied by the frame.
  forced_damage().push_back({10, 10, 20, 30});
  r = present_frame(out, in);
  EXPECT_EQ(r.damage, (DamageRects{{10, 10, 10, 20}}));
  EXPECT_TRUE(forced_damage().empty());
  EXPECT_FALSE(out.small_change());
  set_host(nullptr);
}

TEST(FrameOutDamage, StreamPicturesAndShapeBandPieces) {
  FrameOut out;
  Frame f = rows(4);
  f.at(1)[5] = 4;
  f.at(1)[20] = 4194304 + 1;
  run(out, f);
  EXPECT_EQ(run(out, f).size(), 1u) << "a stream picture is damaged every frame";
  f.at(1)[20] = 8388608 + 1;  // a native view's place is not a stream
  run(out, f);
  EXPECT_TRUE(run(out, f).empty());

  Frame s = rows(2);
  double* band = s.add(300, 300, 40, 20, 11);
  band[12] = 5;  // first piece
  band[13] = 3;  // pieces 5, 6 and 7: data instances 0 and 1
  s.add(0, 0, 0, 0, 12);
  s.add(0, 0, 0, 0, 12);
  run(out, s);
  EXPECT_TRUE(run(out, s).empty());
  s.at(s.count() - 1)[8] = 7;  // piece 7: four 2 of the second data instance
  DamageRects d = run(out, s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (DamageRect{298, 298, 44, 24}));
  // Pieces past the data make the band differ from itself.
  band = s.at(2);
  band[13] = 100;
  run(out, s);
  EXPECT_EQ(run(out, s).size(), 1u);
}

// A placed list is compared as one instance with its whole run of pieces: a place moved inside
// it damages the list's rectangle (every place it draws), however little the rest changed.
TEST(FrameOutDamage, APlacedListWithAPlaceMovedDamagesAllItsPlaces) {
  FrameOut out;
  Frame f = rows(2);
  double* list = f.add(100, 200, 300, 21, 15);
  list[12] = 0;   // from piece 0: the head, the picture's two pieces, then places
  list[13] = 11;  // the head, two pieces and eight places: data instances 0 and 1
  list[14] = 7;
  list[15] = 5;
  f.add(0, 0, 0, 0, 12);
  f.add(0, 0, 0, 0, 12);
  const int slots[6] = {0, 2, 3, 4, 6, 7};
  auto piece = [&](int i) { return f.at(3 + i / 6) + slots[i % 6] * 4; };
  piece(0)[0] = 2;
  for (int k = 0; k < 8; ++k) {
    double* q = piece(3 + k);
    q[0] = 35.0 * k, q[1] = 0, q[2] = 16, q[3] = 21;
  }
  run(out, f);
  EXPECT_TRUE(run(out, f).empty());
  piece(10)[0] += 3;  // the last place
  DamageRects d = run(out, f);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (DamageRect{98, 198, 304, 25}));
  EXPECT_TRUE(run(out, f).empty());
  piece(2)[2] = 0.25;  // the picture's own pieces
  EXPECT_EQ(run(out, f).size(), 1u);
}

TEST(FrameOutDamage, DeletionAndLargeMiddles) {
  FrameOut out;
  Frame f = rows(300);
  run(out, f);
  Frame g = f;
  g.n.erase(g.n.begin() + 100 * 60, g.n.begin() + 103 * 60);
  DamageRects d = run(out, g);
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d[0], kWholeWindow);
  // Reversed order past the edit limit: the middles are damaged whole.
  Frame r;
  for (int32_t i = f.count() - 1; i >= 0; --i) r.n.insert(r.n.end(), f.at(i), f.at(i) + 60);
  r.add(1, 1, 1, 1);
  run(out, f);
  d = run(out, r);
  EXPECT_FALSE(d.empty());
}

// A group reference that stands for itself and two entries after it.
Frame grouped(double span) {
  Frame f;
  f.add(0, 0, 10, 10);
  double* ref = f.add(100, 100, 0, 0, 13);
  ref[12] = 7;
  ref[14] = span;
  ref[16] = ref[17] = ref[18] = ref[19] = 0;
  f.add(1, 1, 1, 1);
  f.add(2, 2, 2, 2);
  f.add(300, 300, 10, 10);
  return f;
}

TEST(FrameOutDamage, GroupSpansAreFoldedAndClampedToTheFrame) {
  FrameOut out;
  Frame f = grouped(3);
  run(out, f);
  EXPECT_EQ(out.last_count, 3);
  EXPECT_EQ(out.frame_count, 5);
  ASSERT_EQ(out.group_positions.size(), 1u);
  EXPECT_EQ(out.group_positions[0], std::make_pair(1, 1));
  // What a reference stands for does not count as a change of its own.
  f.at(2)[0] = 50;
  EXPECT_TRUE(run(out, f).empty());
  // A span past the end, or absurdly large, ends at the frame's end.
  for (double span : {1e300, 40.0, kNaN, -5.0}) {
    FrameOut o;
    Frame g = grouped(span);
    run(o, g);
    int32_t expect = std::isnan(span) || span < 1 ? 5 : 2;
    EXPECT_EQ(o.last_count, expect) << span;
  }
}

TEST(FrameOutDamage, AnUnkeptFrameKeepsTheLastGroupPositions) {
  FrameOut out;
  Frame f = grouped(1e300);  // the reference stands for everything after it
  run(out, f);
  // One more entry under the reference: nothing to draw anew, so the last frame stays, and
  // with it the count and positions the ride path patches by.
  Frame g = f;
  g.add(9, 9, 9, 9);
  EXPECT_TRUE(run(out, g).empty());
  EXPECT_EQ(out.frame_count, 5);
  ASSERT_EQ(out.group_positions.size(), 1u);
  std::vector<int32_t> moved{1};
  EXPECT_FALSE(out.damage_rides(g.data(), g.count(), kWindow, moved, {}))
      << "the ride path must not patch by positions of another frame";
  EXPECT_TRUE(out.damage_rides(f.data(), f.count(), kWindow, moved, {}));
}

TEST(FrameOutDamage, RidesPatchTheLastFrame) {
  FrameOut out;
  Frame f = grouped(3);
  out.register_group(7, f.at(2), 2);  // bounds (-1, -1) to (6, 6) with their margins
  run(out, f);
  std::vector<int32_t> moved{1};
  // Plain instances behind a group reference, inside or after its span, have another flat
  // place in the last frame.
  for (int32_t behind : {2, 4}) {
    std::vector<int32_t> plain{behind};
    EXPECT_FALSE(out.damage_rides(f.data(), f.count(), kWindow, plain, {})) << behind;
  }
  auto same = out.damage_rides(f.data(), f.count(), kWindow, moved, {});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
  f.at(1)[1] = 103;
  auto d = out.damage_rides(f.data(), f.count(), kWindow, moved, {});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 1u);
  // Old (100, 100)+(1..4) grown by 2, new 3 lower: one union.
  EXPECT_EQ((*d)[0], (DamageRect{99, 99, 7, 10}));
  EXPECT_EQ(*out.small_change(), std::make_pair(3.0, 0.0));
  EXPECT_EQ(out.last_instances[60 + 1], 103);
  EXPECT_TRUE(run(out, f).empty()) << "the patched last frame is the new last frame";
  Frame g = grouped(3);
  FrameParams other = kWindow;
  other.scale = 2;
  EXPECT_FALSE(out.damage_rides(g.data(), g.count(), other, moved, {}));
}

// The listed compare of instances painted again in place finds the same damage, the same
// change measure and the same kept frame as the whole compare of the same two frames.
TEST(FrameOutDamage, AListedRepaintDamagesAndMeasuresAsTheWholeCompare) {
  struct Step {
    int32_t instance;
    int32_t slot;
    double value;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<Step>> frames;  // the changes of each frame after the first
    bool glass = false;                     // a glass pane among the boxes
  };
  const double minus_zero = -0.0;
  const Case cases[] = {
      {"nothing changed", {{}}},
      {"one tile recoloured", {{{3, 9, 0.25}}}},
      {"a tile recoloured and back", {{{3, 9, 0.25}}, {{3, 9, 0}}}},
      {"two tiles, one recoloured, one moved", {{{3, 9, 0.25}, {7, 1, 6}}}},
      {"moved and recoloured at once", {{{3, 9, 0.25}, {3, 0, 130}}}},
      {"a turn", {{{3, 32, 0.1}, {3, 33, 130}, {3, 34, 7}}}},
      {"a minus zero for a zero", {{{3, 9, minus_zero}}}},
      {"a kind changed", {{{3, 5, 1}}}},
      {"a tint to NaN and the same NaN again", {{{3, 9, kNaN}}, {{3, 9, kNaN}}}},
      {"a fill's colour words, one to NaN", {{{3, 8, 0.5}, {3, 9, kNaN}, {3, 11, 0.75}}}},
      {"a fill's and its edge's colour words", {{{3, 8, 0.5}, {3, 10, 0.125}, {3, 15, 0.875}}}},
      {"a far move", {{{3, 0, 2e6}}}},
      {"a glyph's colour", {{{12, 9, 0.75}}}},
      {"an edge's colour and a fill's", {{{3, 13, 0.5}, {4, 8, 0.125}}}},
      {"a box recoloured beside glass", {{{3, 9, 0.25}}, {{4, 9, 0.5}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f = rows(40);
    f.at(12)[5] = 4;  // a glyph among the boxes
    if (c.glass) f.at(5)[5] = 5, f.at(5)[20] = -1;
    FrameOut listed_out, whole_out;
    run(listed_out, f);
    run(whole_out, f);
    for (size_t k = 0; k < c.frames.size(); ++k) {
      SCOPED_TRACE(k);
      std::vector<int32_t> listed;
      for (const Step& s : c.frames[k]) {
        f.at(s.instance)[s.slot] = s.value;
        if (std::find(listed.begin(), listed.end(), s.instance) == listed.end())
          listed.push_back(s.instance);
      }
      if (listed.empty()) listed.push_back(3);
      // The boxes of which only colour words were written are listed as such, as the paint
      // side lists them.
      listed_out.colour_only.clear();
      for (int32_t i : listed) {
        bool colours = f.at(i)[5] == 0;
        for (const Step& s : c.frames[k])
          colours = colours && (s.instance != i || (s.slot >= 8 && s.slot < 16));
        if (colours) listed_out.colour_only.push_back(i);
      }
      std::sort(listed_out.colour_only.begin(), listed_out.colour_only.end());
      std::optional<DamageRects> d =
          listed_out.damage_rides(f.data(), f.count(), kWindow, listed, {});
      ASSERT_TRUE(d);
      EXPECT_EQ(*d, run(whole_out, f));
      EXPECT_EQ(listed_out.small_change(), whole_out.small_change());
      ASSERT_GE(listed_out.last_instances.size(), f.n.size());
      ASSERT_GE(whole_out.last_instances.size(), f.n.size());
      EXPECT_EQ(std::memcmp(listed_out.last_instances.data(), whole_out.last_instances.data(),
                            f.n.size() * sizeof(double)),
                0)
          << "both keep the same last frame";
    }
  }
}

TEST(FrameOutDamage, PlainInstancesPaintedAgainInPlacePatchTheLastFrame) {
  FrameOut out;
  Frame f = rows(40);
  run(out, f);
  std::vector<int32_t> listed{3};
  f.at(3)[9] = 0.25;  // a new colour, same place
  auto d = out.damage_rides(f.data(), f.count(), kWindow, listed, {});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 1u);
  // Instance 3 at (127, 5), 10 x 4, grown by 2 for its soft edge.
  EXPECT_EQ((*d)[0], (DamageRect{125, 3, 14, 8}));
  EXPECT_TRUE(run(out, f).empty()) << "the patched last frame is the new last frame";
  // An unchanged listed instance damages nothing; the whole window's rules still hold.
  auto none = out.damage_rides(f.data(), f.count(), kWindow, listed, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  FrameParams other = kWindow;
  other.width = 801;
  EXPECT_FALSE(out.damage_rides(f.data(), f.count(), other, listed, {}));
  // Glass and stream pictures reach past their own rectangle: the whole comparison runs.
  struct Case {
    const char* name;
    double kind, picture;
  } cases[] = {{"glass", 5, -1}, {"stream picture", 4, 4194305}};
  for (const Case& c : cases) {
    Frame g = rows(40);
    run(out, g);
    g.at(3)[5] = c.kind;
    g.at(3)[20] = c.picture;
    EXPECT_FALSE(out.damage_rides(g.data(), g.count(), kWindow, listed, {})) << c.name;
    // Listed as recoloured alone, it is still no plain box.
    out.colour_only = listed;
    EXPECT_FALSE(out.damage_rides(g.data(), g.count(), kWindow, listed, {})) << c.name;
    out.colour_only.clear();
    // Gone from the kept frame the same.
    run(out, g);
    g.at(3)[5] = 0;
    g.at(3)[20] = 0;
    EXPECT_FALSE(out.damage_rides(g.data(), g.count(), kWindow, listed, {})) << c.name;
  }
  // The cull keeps its answer while nothing is hidden and the instance does not become a
  // large opaque box.
  Frame h = rows(40);
  run(out, h);
  out.cull(h.data(), h.count(), 800, 600);
  h.at(3)[9] = 0.5;
  auto same = out.cull_rides(h.data(), h.count(), 800, 600, listed);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->count, 40);
  h.at(3)[2] = 800;
  h.at(3)[3] = 600;
  EXPECT_FALSE(out.cull_rides(h.data(), h.count(), 800, 600, listed));
}

TEST(FrameOutDamage, SnapshotRestoresAndResetStartsOver) {
  FrameOut out;
  Frame f = rows(3);
  run(out, f);
  auto restore = out.snapshot();
  out.reset();
  EXPECT_FALSE(out.has_last);
  EXPECT_EQ(out.last_stamp, -1);
  restore();
  EXPECT_TRUE(out.has_last);
  EXPECT_TRUE(run(out, f).empty());
}

TEST(FrameOutDamage, EachWindowKeepsItsOwnLastFrame) {
  register_frame_out_state();
  frame_out().reset();
  Frame f = rows(3);
  run(frame_out(), f);
  forced_damage().push_back({1, 1, 2, 2});
  EXPECT_EQ(switch_window(7), 1);
  EXPECT_FALSE(frame_out().has_last);
  EXPECT_TRUE(forced_damage().empty());
  EXPECT_EQ(switch_window(0), 0);
  EXPECT_TRUE(frame_out().has_last);
  EXPECT_EQ(forced_damage().size(), 1u);
  forced_damage().clear();
  frame_out().reset();
}

// ---- the occlusion cull ----

Frame list_under_card() {
  Frame f;
  f.add(0, 0, 800, 600)[11] = 1;  // the window's ground: the first instance
  for (int i = 0; i < 10; ++i) f.add(110, 110 + i * 30, 200, 20);  // list rows
  f.add(90, 300, 300, 20);                                         // sticks out of the card
  f.add(100, 100, 400, 400);  // the card, an eighth of the window or more
  f.add(150, 150, 50, 20);    // on the card
  return f;
}

TEST(Occlusion, FirstBoxAloneCullsNothing) {
  FrameOut out;
  Frame f;
  f.add(0, 0, 800, 600);
  f.add(10, 10, 10, 10);
  DrawnArray d = out.cull(f.data(), f.count(), 800, 600);
  EXPECT_EQ(d.instances, f.data());
  EXPECT_EQ(d.count, 2);
  EXPECT_TRUE(out.cull_valid);
}

TEST(Occlusion, CardHidesRowsWhollyUnderIt) {
  FrameOut out;
  Frame f = list_under_card();
  DrawnArray d = out.cull(f.data(), f.count(), 800, 600);
  EXPECT_EQ(out.hidden_count, 10);
  ASSERT_EQ(d.count, 4);
  EXPECT_EQ(d.instances[0 * 60 + 1], 0);
  EXPECT_EQ(d.instances[1 * 60 + 0], 90) << "the row sticking out stays";
  EXPECT_EQ(d.instances[2 * 60 + 0], 100);
  EXPECT_EQ(d.instances[3 * 60 + 0], 150) << "what comes after the card stays";
}

TEST(Occlusion, WhatLimitsAnOccluder) {
  struct Case {
    const char* what;
    void (*change)(double* card);
    double row_x, row_y;
    bool hidden;
  } cases[] = {
      {"round corner: a row in the corner area stays",
       [](double* c) { c[36] = c[37] = c[38] = c[39] = 12; }, 102, 102, false},
      {"round corner: a row inside the cross goes",
       [](double* c) { c[36] = c[37] = c[38] = c[39] = 12; }, 130, 200, true},
      {"half-clear border of 3: a row in the border stays",
       [](double* c) { c[6] = 3, c[15] = 0.5; }, 104, 200, false},
      {"half-clear border of 3: a row inside it goes", [](double* c) { c[6] = 3, c[15] = 0.5; },
       108, 200, true},
      {"an opaque border hides the same row", [](double* c) { c[6] = 3, c[15] = 1; }, 104, 200,
       true},
      {"see-through box", [](double* c) { c[11] = 0.99; }, 200, 200, false},
      {"blurred", [](double* c) { c[7] = 1; }, 200, 200, false},
      {"turned", [](double* c) { c[32] = 0.1; }, 200, 200, false},
      {"faded", [](double* c) { c[53] = 4; }, 200, 200, false},
      {"too small", [](double* c) { c[2] = 100; }, 120, 200, false},
  };
  for (const Case& c : cases) {
    FrameOut out;
    Frame f;
    f.add(0, 0, 800, 600);
    f.add(c.row_x, c.row_y, 20, 10);
    c.change(f.add(100, 100, 400, 400));
    out.cull(f.data(), f.count(), 800, 600);
    EXPECT_EQ(out.hidden_count, c.hidden ? 1 : 0) << c.what;
  }
}

TEST(Occlusion, GlassStreamsAndPiecesAreNeverHiddenAndGlassStopsTheCull) {
  FrameOut out;
  Frame f;
  f.add(0, 0, 800, 600);
  f.add(200, 200, 20, 20);                     // under the glass
  double* video = f.add(250, 250, 20, 20, 4);  // a stream's picture
  video[20] = 4194304 + 2;
  f.add(150, 150, 300, 300, 5)[20] = -1;  // frosted glass
  f.add(300, 300, 20, 20);                // above the glass, under the card
  f.add(100, 100, 400, 400);              // the card
  f.add(0, 0, 0, 0, 12);                  // piece data
  DrawnArray d = out.cull(f.data(), f.count(), 800, 600);
  EXPECT_EQ(out.hidden_count, 1);
  EXPECT_EQ(d.count, f.count() - 1);
  EXPECT_EQ(d.instances[(d.count - 1) * 60 + 5], 12) << "piece data is always copied";
  ASSERT_GE(out.occluder_log.size(), 12u);
  EXPECT_EQ(out.occluder_log[6 + 0], 3) << "the glass logged a reset";
  EXPECT_EQ(out.occluder_log[6 + 1], -1);
}

TEST(Occlusion, SixteenOccludersKeepTheLargest) {
  FrameOut out;
  Frame f;
  f.add(0, 0, 800, 600);
  f.add(5, 5, 400, 400);      // offered last: larger than the smallest, it replaces slot 0
  f.add(300, 300, 246, 246);  // smaller than all sixteen: dropped
  for (int i = 0; i < 16; ++i) f.add(20 + 10 * i, 20 + 10 * i, 250, 250);
  out.cull(f.data(), f.count(), 800, 600);
  EXPECT_EQ(out.hidden_count, 0);
  ASSERT_EQ(out.occluder_log.size(), 18u * 6) << "the window's ground comes last";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.occluder_log[i * 6 + 1], i);
  EXPECT_EQ(out.occluder_log[16 * 6 + 0], 1) << "the large box's position";
  EXPECT_EQ(out.occluder_log[16 * 6 + 1], 0);
  EXPECT_EQ(out.occluders[0], (EdgeRect{7, 7, 403, 403}));
}

TEST(Occlusion, RideCullUnhidesAMovedRowWithoutAFullCull) {
  FrameOut out;
  Frame f;
  f.add(0, 0, 800, 600);
  double* ref = f.add(110, 110, 0, 0, 13);
  ref[12] = 3, ref[14] = 2;
  ref[16] = ref[17] = ref[18] = ref[19] = 0;
  f.add(0, 0, 50, 20);
  f.add(100, 100, 400, 400);
  Frame group;
  group.add(0, 0, 50, 20);
  out.register_group(3, group.data(), group.count());
  DrawnArray d = out.cull(f.data(), f.count(), 800, 600);
  EXPECT_EQ(out.hidden_count, 1);
  EXPECT_EQ(d.count, 2);
  std::vector<int32_t> moved{1};
  f.at(1)[0] = 600;  // slid out from under the card
  auto r = out.cull_rides(f.data(), f.count(), 800, 600, moved);
  ASSERT_TRUE(r);
  EXPECT_EQ(out.hidden_count, 0);
  EXPECT_EQ(r->count, 4);
  f.at(1)[0] = 200;  // back under it
  r = out.cull_rides(f.data(), f.count(), 800, 600, moved);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 2);
  f.at(1)[0] = 210;  // still hidden: nothing to compact
  r = out.cull_rides(f.data(), f.count(), 800, 600, moved);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 2);
  // A group that may hold glass sends the ride cull back to the full one.
  Frame glassy;
  glassy.add(0, 0, 50, 20, 5);
  out.register_group(3, glassy.data(), glassy.count());
  out.cull(f.data(), f.count(), 800, 600);
  f.at(1)[0] = 600;
  EXPECT_FALSE(out.cull_rides(f.data(), f.count(), 800, 600, moved));
  std::vector<int32_t> not_a_position{2};
  EXPECT_FALSE(out.cull_rides(f.data(), f.count(), 800, 600, not_a_position));
}

TEST(Occlusion, DroppedGroupsAreNoLongerCulled) {
  FrameOut out;
  Frame group;
  group.add(0, 0, 50, 20);
  out.register_group(3, group.data(), 1);
  EXPECT_FALSE(out.group_may_hold_glass(3));
  EXPECT_TRUE(out.group_may_hold_glass(4));
  out.drop_group(3);
  EXPECT_TRUE(out.group_may_hold_glass(3));
  EXPECT_FALSE(out.cull_valid);
}

}  // namespace
}  // namespace ulra
