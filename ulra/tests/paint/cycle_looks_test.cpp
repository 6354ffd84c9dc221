// Cycle looks: phases, the shared box of a look and the walk over the instance array.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paint/cycle_looks.h"

namespace ulra {
namespace {

// Growing comes first, as at(count++) hands out the place just past the counted ones. The look is
// stored as given, so callers pass the negated id.
void add(InstanceArray& w, double x, double y, double width, double height, int32_t kind,
         double look) {
  grow_instances(w);
  double* i = w.at(w.count++);
  for (int32_t k = 0; k < kInstanceSize; ++k) i[k] = 0;
  i[slot::x] = x;
  i[slot::y] = y;
  i[slot::w] = width;
  i[slot::h] = height;
  i[slot::kind] = kind;
  i[slot::alpha] = 1;
  i[slot::texture] = look;
}

struct Looks : ::testing::Test {
  void SetUp() override { clear_cycle_looks(); }
  // The looks and the reduced flag outlive a test. Putting the flag back here lets a test set it
  // and return without undoing it.
  void TearDown() override {
    clear_cycle_looks();
    set_cycle_looks_reduced(false);
  }
};

TEST_F(Looks, PhasesOfContinuousAndSteppedLooks) {
  CycleLook smooth{1000, false, false, nullptr, "pulse"};
  // 2500 is two and a half cycles. A next time of -1 means the phase moves continuously, so no
  // single time is named.
  auto [p, next] = smooth.phase(2500);
  EXPECT_DOUBLE_EQ(p, 0.5);
  EXPECT_EQ(next, -1);
  CycleLook stepped{1000, true, false, nullptr, "blink"};
  std::tie(p, next) = stepped.phase(2550);
  // The phase is held at 0.5 where a smooth look would read 0.55, and 2600 is a point in time, not
  // a wait of 50.
  EXPECT_DOUBLE_EQ(p, 0.5);
  EXPECT_DOUBLE_EQ(next, 2600);
  // A period of 0 or less has no cycle; no NaN phase comes out of it.
  for (double period : {0.0, -5.0, static_cast<double>(NAN)}) {
    CycleLook broken{period, false, false, nullptr, "broken"};
    std::tie(p, next) = broken.phase(2500);
    EXPECT_EQ(p, 0) << period;
    EXPECT_TRUE(std::isinf(next)) << period;
  }
  set_cycle_looks_reduced(true);
  CycleLook calm{1000, false, true, nullptr, "calm"};
  std::tie(p, next) = calm.phase(2500);
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(std::isinf(next));
}

TEST_F(Looks, InstancesOfOneLookScaleAboutTheirSharedCentre) {
  int32_t id = register_cycle_look(
      {1000, false, false, [](double) { return LookFrame{1, 0, 0, 0.5, 0.5, 0.5, 0.5, 0}; },
       "shrink"});
  InstanceArray w;
  // The two boxes span x from 0 to 100, so both shrink towards 50 and not towards their own
  // middles: (90 - 50) * 0.5 + 50 = 70.
  add(w, 0, 0, 10, 10, 0, -id);
  add(w, 90, 0, 10, 10, 1, -id);
  add(w, 40, 40, 10, 10, 4, -id);  // an image is neither gathered nor changed
  CycleLookWindow state;
  cycle_look_pass(w, state, 2500);
  EXPECT_DOUBLE_EQ(w.at(0)[slot::x], 25);  // (0 - 50) * 0.5 + 50
  EXPECT_DOUBLE_EQ(w.at(1)[slot::x], 70);
  EXPECT_DOUBLE_EQ(w.at(0)[slot::w], 5);
  EXPECT_DOUBLE_EQ(w.at(2)[slot::x], 40);
  // A box gives up its mark once the look is applied, while the image keeps its slot, where the
  // number is a texture.
  EXPECT_EQ(w.at(0)[slot::texture], 0);
  EXPECT_EQ(w.at(2)[slot::texture], -id);
  EXPECT_TRUE(state.continuous);
  ASSERT_EQ(state.shown.size(), 1u);
  EXPECT_EQ(state.shown[0].name, "shrink");
}

TEST_F(Looks, UnregisteredMarksAreClearedAndBrokenSpansStillAdvance) {
  register_cycle_look({1000, true, false, nullptr, "blink"});
  InstanceArray w;
  add(w, 0, 0, 10, 10, 13, 0);
  // The mark at 1 is reached only if this NaN span counts as one entry. The span of 0 further down
  // has to advance too, or the walk would not end.
  w.at(0)[slot::p14] = NAN;  // a group reference with a broken span
  add(w, 0, 0, 10, 10, 0, -7);
  add(w, 0, 0, 10, 10, 13, 0);
  w.at(2)[slot::p14] = 0;
  CycleLookWindow state;
  cycle_look_pass(w, state, 0);
  EXPECT_EQ(w.at(1)[slot::texture], 0);
}

TEST_F(Looks, ASteppedLookAsksForItsNextStep) {
  int32_t id = register_cycle_look({1000, true, false, [](double) { return LookFrame{}; }, "b"});
  InstanceArray w;
  add(w, 0, 0, 10, 10, 0, -id);
  CycleLookWindow state;
  double asked = -1;
  state.frame_at = [&](double t, const char*) { asked = t; };
  cycle_look_pass(w, state, 2550);
  EXPECT_DOUBLE_EQ(asked, 2600);
  EXPECT_FALSE(state.continuous);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST_F(Looks, LookIdsPastTheWholeNumbersSaturate) {
  // The id is the negated slot, held at the largest int32_t because converting a larger double is
  // undefined.
  struct Case {
    double kind, slot20;
    int32_t id;
  } cases[] = {
      {0, -7, 7},
      {0, -1e12, 2147483647},
      {0, -std::numeric_limits<double>::infinity(), 2147483647},
      {1, -3, 3},
      {4, -3, 0},                                         // a picture's slot 20 is its texture
      {std::numeric_limits<double>::quiet_NaN(), -3, 0},  // no kind at all
      {0, 5, 0},
  };
  for (const Case& c : cases) {
    InstanceArray w;
    add(w, 0, 0, 10, 10, 0, c.slot20);
    // Written over the kind from add, whose int32_t parameter could not carry a NaN.
    w.at(0)[slot::kind] = c.kind;
    EXPECT_EQ(look_id_of(w, 0), c.id) << c.kind << " " << c.slot20;
  }
}

}  // namespace
}  // namespace ulra
