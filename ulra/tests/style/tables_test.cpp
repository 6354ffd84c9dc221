// Start-up tables: text zoom, field keys, phrases, CRC-32 and the start-up order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "style/defaults.h"
#include "style/field_keys.h"
#include "style/startup.h"
#include "style/tables.h"

namespace ulra {
namespace {

// Pins the constant tables behind text zoom, field keys, phrases and checksums, and the order in
// which start-up work runs. Most tests look up single entries by index and compare them with
// literal values. The start-up test also changes state: it adds functions to the shared
// initialiser list and then runs the package initialisation twice.
TEST(TextZoom, SizesFollowTheTableBetweenTheBounds) {
  struct Case {
    double zoom, size, expected;
  };
  // At zoom 2 small sizes double (11 gives 22), but 30 reaches only 38 and 100 stays 100, so large
  // text grows less. At 1.15, 14 gives 16.4 and not the 16.1 of a plain product. A negative size
  // keeps its sign: -12 gives -24.
  const Case cases[] = {
      {1.0, 12, 12},   {1.0, 7, 7},     {2.0, 12, 24},    {2.0, 11, 22}, {2.0, 30, 38},
      {2.0, 100, 100}, {2.0, 150, 150}, {1.4, 12, 16.8},  {2.5, 12, 30}, {2.0, -12, -24},
      {2.0, 4, 8},     {1.5, 200, 200}, {1.15, 14, 16.4},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(text_size_at_zoom(c.zoom, c.size), c.expected, 1e-9) << c.zoom << " " << c.size;
  // Two calls must reach the same address, so the rows have to be kept storage and not a table
  // built for each call.
  EXPECT_EQ(&text_zoom_rows()[0].sizes[0], &text_zoom_rows()[0].sizes[0]);
  EXPECT_EQ(text_zoom_rows()[0].sizes, text_zoom_base());
}

TEST(DefaultStyles, FailurePartAndUnsetRecords) {
  TextStyleSet f = failure_text_style();
  EXPECT_EQ(f.base.size, TextSize::step(1));
  EXPECT_EQ(f.base.color, Color(Color::Muted));
  EXPECT_FALSE(f.narrow || f.dark || f.base.weight || f.base.w);
  EXPECT_EQ(f.base.center, -1);
  StyleRecord r = unset_style_record();
  EXPECT_EQ(r.extra, -1);
  EXPECT_EQ(r.row, -1);
  EXPECT_EQ(failure_words, u"This part could not be shown");
}

struct KeyCase {
  int32_t key, mods;
  int platform;
  std::optional<FieldEditCommand> expected;
};

TEST(FieldKeys, KeysFindTheirCommandsPerPlatform) {
  using C = FieldEditCommand;
  using U = EditUnit;
  // The last number of a command is its direction, -1 back and 1 forward. The same key may differ
  // by platform: Ctrl with ArrowRight moves by Word on 2 but by WordEnd on 3. Shift leaves no
  // trace in the command, and nullopt means that the key edits nothing.
  const KeyCase cases[] = {
      {key::ArrowLeft, mods::Shift | mods::Alt, 0, C{C::Move, U::Word, -1}},
      {key::ArrowLeft, mods::Ctrl | mods::Alt, 0, std::nullopt},
      {key::ArrowLeft, mods::Ctrl | mods::Alt, 2, std::nullopt},
      {key::ArrowLeft, mods::Ctrl | mods::Alt, 3, std::nullopt},
      {key::Home, 0, 0, C{C::Move, U::TextEdge, -1}},
      {key::Home, 0, 2, C{C::Move, U::VisualLineEdge, -1}},
      {key::Home, 0, 3, C{C::Move, U::VisualLineEdge, -1}},
      {key::ArrowRight, mods::Ctrl, 3, C{C::Move, U::WordEnd, 1}},
      {key::ArrowRight, mods::Ctrl, 2, C{C::Move, U::Word, 1}},
      {key::Delete, mods::Ctrl, 3, C{C::Delete, U::WordEnd, 1}},
      {key::Backspace, 0, 3, C{C::Delete, U::Grapheme, -1}},
      {key::Backspace, mods::Meta, 1, C{C::Delete, U::VisualLineEdge, -1}},
      {27, mods::Ctrl | mods::Shift, 3, C{C::Move, U::TextEdge, 1}},
      {35, 0, 0, C{C::Delete, U::HardLineEdge, 1}},
      {key::PageUp, 0, 3, std::nullopt},
      {key::Tab, 0, 3, std::nullopt},
      {key::Char + 'a', 0, 3, std::nullopt},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(field_key_command(c.key, c.mods, c.platform), c.expected)
        << c.key << " " << c.mods << " " << c.platform;
  // Adding or removing a table row fails here until the count is changed with it.
  EXPECT_EQ(field_keys_common().size(), 6u);
  EXPECT_EQ(field_keys_meta_kinds().size(), 13u);
  EXPECT_EQ(field_keys_kind2().size(), 13u);
  EXPECT_EQ(field_keys_other_kinds().size(), 10u);
  EXPECT_EQ(field_command_codes().size(), 16u);
}

TEST(Tables, PhrasesCornersOutlineAndTurns) {
  EXPECT_EQ(holder_phrases()[2], u"a cover");
  // Slots 2 and 18 share one phrase, so a slot cannot be told from its phrase.
  EXPECT_EQ(holder_phrases()[18], u"a cover");
  EXPECT_EQ(holder_phrases()[holder_slot_own_list], u"a list of its own");
  EXPECT_EQ(holder_phrases()[holder_slot_package], u"what a package keeps of it");
  EXPECT_EQ(corner_names()[2], u"bottom right");
  EXPECT_EQ(text_outline_offsets()[7].dx, 1);
  EXPECT_EQ(text_outline_offsets()[7].dy, -1);
  EXPECT_EQ(quarter_turn_cos()[0], 1);
  // Eight steps make the quarter turn, 11.25 degrees each: step 4 is 45 degrees, whose sine is the
  // root of 0.5. The tolerance allows for a cosine that does not round to exactly 0.
  EXPECT_NEAR(quarter_turn_cos()[8], 0, 1e-15);
  EXPECT_NEAR(quarter_turn_sin()[4], std::sqrt(0.5), 1e-15);
  EXPECT_EQ(frame_time_buckets * frame_time_histograms, 24);
}

TEST(Tables, Crc32OfAbc) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(crc32(abc), 0x352441C2u);
  EXPECT_EQ(crc32_table()[1], 0x77073096u);
}

TEST(Tables, OkReplies) {
  EXPECT_TRUE(texts::is_ok_reply(u"ok"));
  EXPECT_TRUE(texts::is_ok_reply(u"ok 3 rows"));
  // "ok" counts only when the text ends there or a space follows.
  EXPECT_FALSE(texts::is_ok_reply(u"okay"));
  EXPECT_FALSE(texts::is_ok_reply(u""));
}

TEST(Startup, InitialiserOrderAndDefaultStyles) {
  int framework = 0, last = 0;
  for (const InitialiserSlot& s : program_initialiser_order()) {
    if (s.owner != InitialiserSlot::Framework) continue;
    ++framework;
    // Slots of other owners may stand in between, but the framework's own numbers must run 1, 2, 3
    // without a gap or repeat.
    EXPECT_EQ(s.number, last + 1);
    last = s.number;
  }
  EXPECT_EQ(framework, framework_initialiser_count);
  EXPECT_EQ(program_initialiser_order()[12].number, 1);    // position 13
  EXPECT_EQ(program_initialiser_order()[97].number, 17);   // position 98
  EXPECT_EQ(program_initialiser_order()[118].number, 24);  // position 119

  // Static, because the lambdas capture nothing and may be held after this test returns.
  static std::string order;
  framework_initialiser_add(19, [] { order += "19"; });
  framework_initialiser_add(1, [] { order += "1"; });
  ulra_package_init();
  ulra_package_init();
  // 19 was added first, yet 1 ran first, so the number decides the order. A second run of the
  // functions would have given "119119".
  EXPECT_EQ(order, "119");
  EXPECT_TRUE(ulra_package_ready());
  EXPECT_EQ(startup_styles().holder.base.w, Len(Len::Full));
  EXPECT_EQ(startup_styles().reveal_layer.base.h, Len(Len::Full));
  EXPECT_EQ(startup_styles().failure_box.base.p, Space(Space::S4));
  EXPECT_EQ(startup_styles().unset, StyleRecord{});
}

}  // namespace
}  // namespace ulra
