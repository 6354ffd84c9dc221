// Kept runs: parts whose stamp stays are put out again from the last frame, in place or
// copied, and only what was recorded anew or moved is listed for the damage pass.
#include "paint/kept_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "paint/instances.h"

namespace ulra {
namespace {

struct Part {
  uint64_t key;
  uint64_t stamp;
  int32_t boxes;
  uint32_t colour;
};

class KeptRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
  }
  void TearDown() override { clip_stack() = ClipStack{}; }

  // Records the parts (one loose box first when asked), keeping what `runs` allows.
  static void paint(InstanceArray& out, const std::vector<Part>& parts, KeptRuns* runs,
                    bool loose = false, const FrameOut* shown = nullptr) {
    if (runs != nullptr)
      runs->begin_frame(out, true, shown);
    else
      out.count = 0;
    push_clip(0, 0, 400, 400);
    if (loose) push_box(out, 1, 1, 2, 2, 0, 0x101010FFu, 0, 0, 1);
    for (const Part& p : parts) {
      if (runs != nullptr && runs->keep_part(out, p.key, p.stamp)) continue;
      for (int32_t b = 0; b < p.boxes; ++b)
        push_box(out, double(p.key) * 10 + b, double(b), 8, 8, 2, p.colour, 0, 0, 1);
      if (runs != nullptr) runs->end_part(out);
    }
    pop_clip();
  }
  static std::vector<double> numbers(const InstanceArray& a) {
    return {a.numbers.begin(), a.numbers.begin() + a.count * kInstanceSize};
  }
  static std::vector<int32_t> range(int32_t first, int32_t end) {
    std::vector<int32_t> out;
    for (int32_t i = first; i < end; ++i) out.push_back(i);
    return out;
  }
};

TEST_F(KeptRunsTest, UnchangedPartsArePutOutAndOnlyWhatChangedIsListed) {
  const std::vector<Part> first = {
      {1, 1, 3, 0xAA0000FFu}, {2, 1, 2, 0x00AA00FFu}, {3, 1, 4, 0x0000AAFFu}};
  struct Case {
    const char* name;
    std::vector<Part> next;
    bool loose;
    int32_t recorded;
    bool comparable;  // end_frame lists the changes
    std::vector<int32_t> listed;
  };
  const std::vector<Case> cases = {
      {"nothing changed", first, false, 0, true, {}},
      {"the middle part's colour",
       {first[0], {2, 2, 2, 0xFFFF00FFu}, first[2]},
       false,
       1,
       true,
       range(3, 5)},
      // The last part moves on by one: it is copied from the kept frame and listed.
      {"the first part grows",
       {{1, 2, 4, 0xAA0000FFu}, first[1], first[2]},
       false,
       1,
       false,
       range(0, 10)},
      {"the first part shrinks, the size stays",
       {{1, 2, 2, 0xAA0000FFu}, {2, 2, 3, 0x00AA00FFu}, first[2]},
       false,
       2,
       true,
       range(0, 5)},
      {"parts swap places", {first[1], first[0], first[2]}, false, 0, true, range(0, 5)},
      {"a loose box before the parts", first, true, 0, false, range(0, 10)},
      {"a new part",
       {first[0], {9, 1, 1, 0x999999FFu}, first[1], first[2]},
       false,
       1,
       false,
       range(3, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptRuns runs;
    InstanceArray out, whole;
    paint(out, first, &runs);
    EXPECT_FALSE(runs.end_frame(out));  // no last frame to compare with
    paint(out, first, &runs);
    ASSERT_TRUE(runs.end_frame(out));
    paint(out, c.next, &runs, c.loose);
    std::optional<std::span<const int32_t>> listed = runs.end_frame(out);
    EXPECT_EQ(runs.parts_recorded(), c.recorded);
    EXPECT_EQ(listed.has_value(), c.comparable);
    if (listed) {
      EXPECT_EQ(std::vector<int32_t>(listed->begin(), listed->end()), c.listed);
    }
    paint(whole, c.next, nullptr, c.loose);
    EXPECT_EQ(numbers(out), numbers(whole));
    // The frame after it, unchanged, is put out whole again.
    paint(out, c.next, &runs, c.loose);
    listed = runs.end_frame(out);
    EXPECT_EQ(numbers(out), numbers(whole));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), c.loose ? 1u : 0u);
  }
}

// Parts found out of order are looked up by key among many: each keeps its own instances,
// whatever order they come in.
TEST_F(KeptRunsTest, PartsInAnotherOrderAreFoundByTheirKeys) {
  std::vector<Part> parts;
  for (uint64_t k = 0; k < 60; ++k)
    parts.push_back({k * 7919 + 3, 1, int32_t(1 + k % 3), 0x10203000u | uint32_t(k)});
  struct Case {
    const char* name;
    std::vector<Part> next;
  };
  std::vector<Part> reversed(parts.rbegin(), parts.rend());
  std::vector<Part> interleaved;
  for (size_t i = 0; i < parts.size(); i += 2) interleaved.push_back(parts[i]);
  for (size_t i = 1; i < parts.size(); i += 2) interleaved.push_back(parts[i]);
  const Case cases[] = {{"reversed", reversed}, {"evens then odds", interleaved}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptRuns runs;
    InstanceArray out, whole;
    paint(out, parts, &runs);
    runs.end_frame(out);
    paint(out, c.next, &runs);
    runs.end_frame(out);
    EXPECT_EQ(runs.parts_recorded(), 0);
    EXPECT_EQ(runs.parts_kept(), int32_t(parts.size()));
    paint(whole, c.next, nullptr);
    EXPECT_EQ(numbers(out), numbers(whole));
    // Back to the first order: found again through the table made for the second.
    paint(out, parts, &runs);
    runs.end_frame(out);
    EXPECT_EQ(runs.parts_recorded(), 0);
    paint(whole, parts, nullptr);
    EXPECT_EQ(numbers(out), numbers(whole));
  }
}

// A part that lands after a part grew the array is copied from the kept frame: a grown array
// holds only the instances counted when it grew. Forgetting records every part again.
TEST_F(KeptRunsTest, PartsAfterAGrowthComeFromTheKeptCopy) {
  KeptRuns runs;
  InstanceArray out, whole;
  std::vector<Part> parts = {{1, 1, 2, 0xAA0000FFu}, {2, 1, 40, 0x00AA00FFu}};
  paint(out, parts, &runs);
  runs.end_frame(out);
  parts[0] = {1, 2, 200, 0xAA0000FFu};  // grows the array while the first part records
  paint(out, parts, &runs);
  runs.end_frame(out);
  EXPECT_EQ(runs.parts_kept(), 1);
  paint(whole, parts, nullptr);
  EXPECT_EQ(numbers(out), numbers(whole));
  runs.forget();
  paint(out, parts, &runs);
  EXPECT_EQ(runs.parts_recorded(), 2);
}

// Scratch a painter writes past the count and takes back, in the frame or between frames,
// lies over what the last frame left there: a kept part it reaches comes from the kept copy,
// and the parts it does not reach stay where they lie, copied from nowhere.
TEST_F(KeptRunsTest, ScratchTakenBackIsNotShownAsAKeptPart) {
  const std::vector<Part> parts = {
      {1, 1, 3, 0xAA0000FFu}, {2, 1, 2, 0x00AA00FFu}, {3, 1, 4, 0x0000AAFFu}};
  auto scratch = [](InstanceArray& out, int32_t n) {
    const int32_t at = out.count;
    push_clip(0, 0, 400, 400);
    for (int32_t i = 0; i < n; ++i) push_box(out, 999, 999, 1, 1, 0, 0xFFFFFFFFu, 0, 0, 1);
    pop_clip();
    out.count = at;
  };
  struct Case {
    const char* name;
    int32_t in_frame;  // scratch boxes written after the first part, taken back
    int32_t between;   // scratch boxes written from the start between the frames
    int32_t copied;
  };
  const Case cases[] = {
      {"nothing written", 0, 0, 0},
      {"scratch over the second part", 2, 0, 1},
      {"scratch over the second and third", 3, 0, 2},
      {"written between the frames over the first", 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptRuns runs;
    InstanceArray out, whole;
    for (int k = 0; k < 2; ++k) {
      paint(out, parts, &runs);
      runs.end_frame(out);
    }
    // A frame's start empties the count; scratch from there lies over the first parts.
    out.count = 0;
    scratch(out, c.between);
    runs.begin_frame(out);
    push_clip(0, 0, 400, 400);
    for (size_t i = 0; i < parts.size(); ++i) {
      ASSERT_TRUE(runs.keep_part(out, parts[i].key, parts[i].stamp));
      if (i == 0) scratch(out, c.in_frame);
    }
    pop_clip();
    std::optional<std::span<const int32_t>> listed = runs.end_frame(out);
    EXPECT_EQ(runs.parts_copied(), c.copied);
    paint(whole, parts, nullptr);
    EXPECT_EQ(numbers(out), numbers(whole));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
  }
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// With the frame output keeping the frames it compares, the runs keep no copy of their own:
// a part that lands elsewhere is copied from the frame output's kept frame, but only while that
// is the frame the runs ended last (with what the frame output compared since in place).
TEST_F(KeptRunsTest, PartsThatLandElsewhereComeFromTheFrameShownWhileItIsTheLastOne) {
  const std::vector<Part> base = {
      {1, 1, 3, 0xAA0000FFu}, {2, 1, 2, 0x00AA00FFu}, {3, 1, 4, 0x0000AAFFu}};
  std::vector<Part> grown = base;
  grown[0] = {1, 2, 5, 0xAA0000FFu};
  std::vector<Part> same_count = grown;
  same_count[2] = {3, 2, 2, 0x0000AAFFu};
  const FrameParams params{400, 400, 1, 0, 0, 0};
  auto show = [&](FrameOut& fo, const InstanceArray& out) {
    fo.damage_frame(out.numbers.data(), out.count, params, false, {});
  };
  struct Case {
    const char* name;
    // What happens between the first frame, shown, and the one that moves the parts.
    std::function<void(KeptRuns&, FrameOut&, InstanceArray&)> between;
    std::vector<Part> moved;
    int32_t copied;  // parts copied from the frame output
  };
  const Case cases[] = {
      {"the last frame shown", [](KeptRuns&, FrameOut&, InstanceArray&) {}, grown, 2},
      {"a frame shown through the listed compare",
       [&](KeptRuns& runs, FrameOut& fo, InstanceArray& out) {
         paint(out, same_count, &runs, false, &fo);
         std::optional<std::span<const int32_t>> listed = runs.end_frame(out, &fo);
         ASSERT_TRUE(listed);
         const std::vector<int32_t> indices(listed->begin(), listed->end());
         ASSERT_TRUE(fo.damage_rides(out.numbers.data(), out.count, params, indices, {}));
       },
       base, 1},
      // Its parts lie elsewhere than in the frame shown, in an array of the same count.
      {"a frame painted but not shown",
       [&](KeptRuns& runs, FrameOut& fo, InstanceArray& out) {
         paint(out, same_count, &runs, false, &fo);
         runs.end_frame(out, &fo);
       },
       base, 0},
      {"shown twice", [&](KeptRuns&, FrameOut& fo, InstanceArray& out) { show(fo, out); }, grown,
       2},
      {"the frame output forgot its frame",
       [](KeptRuns&, FrameOut& fo, InstanceArray&) { fo.reset(); }, grown, 0},
      {"the array written by a painter that ends no frame here",
       [&](KeptRuns& runs, FrameOut& fo, InstanceArray& out) {
         std::vector<Part> other = base;
         other[1].colour = 0x123456FFu;
         paint(out, other, nullptr);
         runs.array_rewritten();
         show(fo, out);
       },
       grown, 0},
      {"a part recoloured where it lies, and the frame output shown it",
       [&](KeptRuns&, FrameOut& fo, InstanceArray& out) {
         out.at(3)[8] = 0.5;  // the second part's first box, in place
         const int32_t listed[] = {3};
         ASSERT_TRUE(fo.damage_rides(out.numbers.data(), out.count, params, listed, {}));
       },
       grown, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptRuns runs;
    FrameOut fo;
    InstanceArray out, whole;
    paint(out, base, &runs, false, &fo);
    runs.end_frame(out, &fo);
    show(fo, out);
    c.between(runs, fo, out);
    paint(whole, c.moved, nullptr);
    const std::vector<double> expected = numbers(whole);
    paint(out, c.moved, &runs, false, &fo);
    runs.end_frame(out, &fo);
    EXPECT_EQ(runs.parts_copied(), c.copied);
    std::vector<double> got = numbers(out);
    if (std::string(c.name).rfind("a part recoloured", 0) == 0) {
      // The recoloured box lies one further on in the moved frame.
      ASSERT_GT(got.size(), 5 * kInstanceSize + 8);
      EXPECT_EQ(got[5 * kInstanceSize + 8], 0.5);
      got[5 * kInstanceSize + 8] = expected[5 * kInstanceSize + 8];
    }
    EXPECT_EQ(got, expected);
  }
}

// What a part records anew is compared with the frame shown as it is listed: boxes and glyphs
// equal to what that frame held at their place are left out; what may change more than its
// numbers show (a stream picture, glass, a shape with pieces) is listed whatever it holds.
TEST_F(KeptRunsTest, RecordedInstancesEqualToTheFrameShownAreNotListed) {
  const FrameParams params{400, 400, 1, 0, 0, 0};
  struct Case {
    const char* name;
    uint32_t colour;  // the second part's, 0x00AA00FF as shown
    double kind;      // of the second part's first box, written over the box's
    double picture;   // its slot 20
    bool shown;       // the frame before was shown
    std::vector<int32_t> listed;
  };
  const Case cases[] = {
      {"the same boxes", 0x00AA00FFu, 0, 0, true, {}},
      {"one part's colour", 0x00BB00FFu, 0, 0, true, range(2, 5)},
      {"the last frame not shown", 0x00AA00FFu, 0, 0, false, range(0, 5)},
      {"a stream picture", 0x00AA00FFu, 0, 4194305, true, {2}},
      {"glass", 0x00AA00FFu, 5, 0, true, {2}},
      {"a shape band", 0x00AA00FFu, 11, 0, true, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptRuns runs;
    FrameOut fo;
    InstanceArray out;
    auto frame = [&](uint64_t stamp, uint32_t colour) {
      runs.begin_frame(out, true, &fo);
      push_clip(0, 0, 400, 400);
      for (uint64_t key : {1, 2}) {
        if (runs.keep_part(out, key, stamp)) continue;
        const int32_t first = out.count;
        for (int32_t b = 0; b < int32_t(key) + 1; ++b)
          push_box(out, double(key) * 10 + b, double(b), 8, 8, 2, key == 2 ? colour : 0xAA0000FFu,
                   0, 0, 1);
        if (key == 2) {
          out.at(first)[5] = c.kind;
          out.at(first)[20] = c.picture;
        }
        runs.end_part(out);
      }
      pop_clip();
      return runs.end_frame(out, &fo);
    };
    frame(1, 0x00AA00FFu);
    if (c.shown) fo.damage_frame(out.numbers.data(), out.count, params, false, {});
    std::optional<std::span<const int32_t>> listed = frame(2, c.colour);
    ASSERT_TRUE(listed);
    EXPECT_EQ(std::vector<int32_t>(listed->begin(), listed->end()), c.listed);
  }
}

// A change the window does not show (its boxes lie past the window's edge) damages nothing,
// yet the frame output keeps it: a part copied from there later shows what was painted.
TEST_F(KeptRunsTest, AChangeOutsideTheWindowIsKeptForThePartsCopiedLater) {
  const FrameParams params{400, 400, 1, 0, 0, 0};
  std::vector<Part> parts = {{1, 1, 3, 0xAA0000FFu}, {50, 1, 2, 0x00AA00FFu}};  // at x 500
  KeptRuns runs;
  FrameOut fo;
  InstanceArray out, whole;
  for (int frame = 0; frame < 3; ++frame) {
    if (frame == 1) parts[1] = {50, 2, 2, 0x0000AAFFu};
    if (frame == 2) parts[0] = {1, 2, 4, 0xAA0000FFu};
    paint(out, parts, &runs, false, &fo);
    runs.end_frame(out, &fo);
    const DamageRects damage = fo.damage_frame(out.numbers.data(), out.count, params, false, {});
    if (frame == 1) {
      EXPECT_TRUE(damage.empty());
    }
  }
  EXPECT_EQ(runs.parts_copied(), 1);
  paint(whole, parts, nullptr);
  EXPECT_EQ(numbers(out), numbers(whole));
}

}  // namespace
}  // namespace ulra
