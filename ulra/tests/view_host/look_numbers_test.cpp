// Look numbers of the instances a look paints.
#include <gtest/gtest.h>

#include <memory>

#include "paint/instances.h"
#include "window_host/look_numbers.h"

namespace ulra {
namespace {

// Grows the array by one zeroed row and returns its index. Texture therefore starts at 0, the
// value an unstamped instance still shows below.
int32_t add(InstanceArray& a, InstanceKind kind) {
  a.numbers.resize(static_cast<size_t>(a.count + 1) * kInstanceSize, 0.0);
  a.at(a.count)[slot::kind] = static_cast<double>(kind);
  return a.count++;
}

TEST(LookNumbers, LooksTakeConsecutiveNumbersAndAnInstanceKeepsItsFirst) {
  InstanceArray a;
  a.count = 0;
  int32_t box = add(a, InstanceKind::box);
  int32_t glyph = add(a, InstanceKind::glyph);
  int32_t image = add(a, InstanceKind::image);
  int32_t piece = add(a, InstanceKind::piece_data);
  auto reads = std::make_shared<int>(7);
  // Read rather than taken as 0: the counter outlives looks_clear, so earlier looks may have
  // raised it.
  const int32_t before = look_counter();
  // The end is exclusive, so glyph + 1 stamps box and glyph and stops before image.
  int32_t first = look_stamp(a, box, glyph + 1, reads);
  int32_t line = add(a, InstanceKind::line_piece);
  // This range covers every row again, yet only line takes -second: box and glyph already carry
  // -first, and image and piece stay 0.
  int32_t second = look_stamp(a, box, a.count, nullptr);
  EXPECT_EQ(first, before + 1);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(look_counter(), second);
  EXPECT_EQ(a.at(box)[slot::texture], -first);
  EXPECT_EQ(a.at(glyph)[slot::texture], -first);
  EXPECT_EQ(a.at(line)[slot::texture], -second);
  for (int32_t i : {image, piece}) EXPECT_EQ(a.at(i)[slot::texture], 0) << i;
  EXPECT_EQ(look_reads(first), reads);
  looks_clear();
  EXPECT_EQ(look_reads(first), nullptr);
  EXPECT_EQ(look_counter(), second);  // the counter never goes back
}

}  // namespace
}  // namespace ulra
