/*
 * Checks that a zoom of one leaves sizes unchanged and that a font slot and a fallback flag pack
 * into one integer, with results that depend on a slot registry shared by the whole process.
 */
#include <gtest/gtest.h>

#include "paint/measure_words.h"

namespace ulra {
namespace {

TEST(MeasureWords, ZoomOfOneKeepsTheSize) {
  EXPECT_EQ(zoomed_size_if(1, 14), 14);
  EXPECT_EQ(zoomed_size_if(1, 13.7), 13.7);
}

TEST(MeasureWords, FontSlotBits) {
  auto& slots = font_slots_registered();
  slots = {};
  struct Case {
    bool fallback;
    int32_t slot;
    int32_t bits;
  } before[] = {{false, 3, 0}, {true, 3, 0}, {false, 0, 0}},
    after[] = {{false, 3, 768}, {true, 3, 768 + 16}, {false, 0, 0}, {true, 0, 16},
               {false, 16, 0},  {true, 19, 16},      {false, 5, 0}, {false, -1, 0}};
  for (const Case& c : before) EXPECT_EQ(font_slot_bits(c.fallback, c.slot), c.bits) << c.slot;
  slots[3] = 1, slots[2] = 1;
  // Slot 3 gives 3 * 256 = 768 and the fallback flag adds 16. Slot 19 equals 3 in its low four
  // bits, so this case catches masking in place of a range check.
  for (const Case& c : after) EXPECT_EQ(font_slot_bits(c.fallback, c.slot), c.bits) << c.slot;
  slots = {};
}

}  // namespace
}  // namespace ulra
