// Row transitions of a keyed list: growing, shrinking, retargeted batches and slides.
#include "scroll/row_motion.h"

#include <gtest/gtest.h>

#include <memory>

#include "scroll/list.h"

namespace ulra {
namespace {

// One row of key 7 of the given kind in a batch from `start` to `end`.
ListState keyed_list(int32_t tag, double start, double end) {
  ListState list;
  list.keyed_rows = std::make_shared<KeyedRows>();
  KeyedRows& k = *list.keyed_rows;
  k.keys = {7};
  k.kinds[7] = RowKind{tag, start};
  k.batch_start = start;
  k.batch_end = end;
  k.old_heights[7] = 30;
  return list;
}

TEST(RowTransitions, EnteringAndLeavingRowsGrowAndShrinkOverTheirBatch) {
  struct Case {
    int32_t tag;
    double time;
    int32_t frame;
    double shown;
  } cases[] = {
      {0, 0, 1, 0},         // an entering row starts at 0
      {0, 300, 5, 40},      // and shows its laid height once the batch is over
      {1, 0, 1, 30},        // a leaving row starts at its old height
      {1, 299.9995, 5, 0},  // and shows 0 from a thousandth before the end
  };
  for (const Case& c : cases) {
    ListState list = keyed_list(c.tag, 0, 300);
    if (c.frame > 1) keyed_shown_height(list, 0, 40, 0, 1);
    EXPECT_NEAR(keyed_shown_height(list, 0, 40, c.time, c.frame), c.shown, 1e-9)
        << c.tag << " " << c.time;
  }
  // Midway an entering row is between the two, and asking twice in a frame answers the same.
  ListState list = keyed_list(0, 0, 300);
  keyed_shown_height(list, 0, 40, 0, 1);
  const double mid = keyed_shown_height(list, 0, 40, 150, 2);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 40);
  EXPECT_EQ(keyed_shown_height(list, 0, 40, 150, 2), mid);
  // Past the end the motions go at the next layout.
  keyed_drop_finished(list, 300);
  EXPECT_TRUE(list.row_motions.empty());
}

TEST(RowTransitions, ANewBatchContinuesFromWhereTheRowStands) {
  ListState list = keyed_list(0, 0, 300);
  keyed_shown_height(list, 0, 40, 0, 1);
  const double at150 = keyed_shown_height(list, 0, 40, 150, 2);
  // New data at 150: the row is kept and now 60 high, in a batch to 450.
  KeyedRows& k = *list.keyed_rows;
  k.kinds[7] = RowKind{2, 150};
  k.batch_start = 150;
  k.batch_end = 450;
  EXPECT_NEAR(keyed_shown_height(list, 0, 60, 150, 3), at150, 1e-9);
  const double later = keyed_shown_height(list, 0, 60, 300, 4);
  EXPECT_GT(later, at150);
  EXPECT_LT(later, 60);
  EXPECT_EQ(keyed_shown_height(list, 0, 60, 450, 5), 60);
}

TEST(RowTransitions, KeptRowsSlideFromTheirOldTopAndListsWithoutKeysShowWhatIsLaid) {
  ListState list = keyed_list(2, 0, 300);
  KeyedRows& k = *list.keyed_rows;
  k.old_heights.clear();
  k.new_tops[7] = 100;
  list.row_slides_by_key[7] = 40;  // where the row was shown
  keyed_shown_height(list, 0, 20, 0, 1);
  EXPECT_EQ(keyed_slide_offset(list, 0, 0), -60);
  const double mid = keyed_slide_offset(list, 0, 150);
  EXPECT_LT(mid, 0);
  EXPECT_GT(mid, -60);
  EXPECT_EQ(keyed_slide_offset(list, 0, 300), 0);
  keyed_note_row(list, 0, 20, mid);
  EXPECT_EQ(list.row_slides_by_key[7], 100 + mid);
  EXPECT_EQ(keyed_content_shift(list, 0, 10, 20), (10 - 20) * 0.5 * (100 + 20) / 20);

  ListState plain;
  EXPECT_EQ(keyed_shown_height(plain, 0, 33, 10, 1), 33);
  EXPECT_EQ(keyed_slide_offset(plain, 0, 10), 0);
  EXPECT_EQ(keyed_content_shift(plain, 0, 10, 20), 0);
  EXPECT_FALSE(keyed_still_moving(plain, 0, 10));
}

TEST(RowTransitions, TheSharedVelocityNeverStartsFasterThanAFreshCurve) {
  KeyedRows k;
  k.batch_start = 0;
  k.batch_end = 100;
  k.velocity_frame = 1;
  k.velocity_parts[1] = {-10, 5};
  EXPECT_FALSE(keyed_shared_velocity_at(k, 1));                   // not before the next frame
  EXPECT_DOUBLE_EQ(*keyed_shared_velocity_at(k, 2), -7.4 / 100);  // not -0.5
  KeyedRows still;
  still.batch_end = 100;
  still.velocity_parts[1] = {-0.2, 5};
  EXPECT_EQ(*keyed_shared_velocity_at(still, 1), 0);  // under half a pixel
}

}  // namespace
}  // namespace ulra
