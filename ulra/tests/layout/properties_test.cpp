// Property writers, the text sizing rule and Says equality.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/properties.h"

namespace ulra {
namespace {

// Checks how plain values become style fields, how text sizing sets shrink and a width cap, and
// when two Says records are equal. The writers take fractions, optionals and enums and store
// lengths or numeric codes. The sizing functions also report whether they changed the style, so a
// repeated call must answer false.
TEST(PropertyWriters, StyleFields) {
  LayoutStyle s;
  write_gap(s, 8);
  // Taken after the first write, so the second one, with a different value, must raise the count
  // by itself.
  uint32_t after_first = s.change_count;
  write_gap(s, 12);
  EXPECT_EQ(s.column_gap, points(12));
  EXPECT_EQ(s.row_gap, points(12));
  EXPECT_GT(s.change_count, after_first);
  write_width_fraction(s, 0.5);
  write_height_fraction(s, 1.0);
  EXPECT_EQ(s.width, percent(50));
  EXPECT_EQ(s.height, percent(100));
  write_lines_up(s, std::nullopt);
  EXPECT_EQ(s.align_items, 4);
  write_lines_up(s, LinesUp::center);
  EXPECT_EQ(s.align_items, 2);
  write_lies_along(s, LiesAlong::between);
  EXPECT_EQ(s.justify, 7);
  write_fills_across(s, false);
  EXPECT_EQ(s.align_self, 0);  // the parent's alignment, not start
  write_fills_across(s, true);
  EXPECT_EQ(s.align_self, 4);
  write_nowhere(s, true);
  EXPECT_EQ(s.display, 1);
  write_max_height(s, std::nullopt);
  EXPECT_EQ(s.max_height, undefined_length());
  write_min_height(s, 30);
  EXPECT_EQ(s.min_height, points(30));
  EXPECT_EQ(width_limit(320, 1), capped_points(320));
  EXPECT_EQ(width_limit(320, 0), points(320));
  // A missing limit stays undefined even with the capping flag set.
  EXPECT_EQ(width_limit(std::nullopt, 1), undefined_length());
}

TEST(TextSizing, RowShrinksAndCaps) {
  struct Case {
    const char* name;
    bool in_row;
    int32_t exempt;
    double scale;
    double shrink, cap;
  } cases[] = {
      {"a column neither shrinks nor caps", false, 0, 1, 0, kUndefined},
      {"a row caps at four text sizes", true, 0, 1, 1, 60},
      {"the exempt look is not capped", true, 1, 1, 1, kUndefined},
      {"the text scale widens the cap", true, 0, 1.5, 1, 90},
  };
  for (const Case& c : cases) {
    LayoutStyle s;
    // A stale cap makes the first call a real change in each case, and shows that the uncapped
    // cases clear it to NaN.
    s.natural_width_cap = 7;
    EXPECT_TRUE(apply_text_sizing(s, c.in_row, 15, c.exempt, c.scale)) << c.name;
    EXPECT_EQ(s.shrink, c.shrink) << c.name;
    if (std::isnan(c.cap))
      EXPECT_TRUE(std::isnan(s.natural_width_cap)) << c.name;
    else
      EXPECT_EQ(s.natural_width_cap, c.cap) << c.name;
    // The repeat must also be quiet where the stored cap is NaN, which a plain comparison would
    // see as changed each time. The caps follow 4 * 15 * scale, so 1.5 gives 90.
    EXPECT_FALSE(apply_text_sizing(s, c.in_row, 15, c.exempt, c.scale)) << "twice: " << c.name;
  }
  LayoutStyle s;
  s.natural_width_cap = 60;
  EXPECT_TRUE(write_shrink_off(s));
  EXPECT_FALSE(write_shrink_off(s));
}

TEST(Says, EqualityByEveryField) {
  // Builds a new record on each call, so equal results come from comparing contents, not from
  // sharing one object.
  auto base = [](std::u16string label, double now, std::vector<SaysAction> actions = {}) {
    return SaysRecord::make(8, std::move(label), u"", u"5", SaysRange{0, now, 10}, std::nullopt, -1,
                            -1, -1, std::move(actions));
  };
  EXPECT_TRUE(says_equal(nullptr, nullptr));
  EXPECT_FALSE(says_equal(nullptr, base(u"a", 1)));
  EXPECT_TRUE(says_equal(base(u"a", 1), base(u"a", 1)));
  EXPECT_FALSE(says_equal(base(u"a", 1), base(u"b", 1)));
  // The range compares as plain doubles, so a NaN position makes a record unequal even to its
  // twin.
  EXPECT_FALSE(says_equal(base(u"a", NAN), base(u"a", NAN)));
  EXPECT_FALSE(says_equal(base(u"a", 1, {{7, u"x"}}), base(u"a", 1, {{7, u"y"}})));
  EXPECT_TRUE(says_equal(base(u"a", 1, {{7, u"x"}}), base(u"a", 1, {{7, u"x"}})));
}

}  // namespace
}  // namespace ulra
