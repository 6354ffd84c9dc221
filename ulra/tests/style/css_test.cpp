// Class strings: what each word family parses to, every error with its position,
// and the order in which state overrides apply.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "style/css.h"
#include "style/defaults.h"

namespace ulra {
namespace {

// Copies each char into one UTF-16 unit, which is right for ASCII text only. The length stays the
// same, so positions in the char text and in the parsed text agree.
std::u16string u16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Returns the set even when parsing fails, after recording the failure. A caller that dereferences
// an optional field should therefore check it first, as the number test does with ASSERT_TRUE.
StyleSet parse_ok(std::string_view text) {
  StyleSet set;
  CssError err;
  EXPECT_TRUE(parse_class_string(u16(text), set, err)) << text << ": " << css_error_utf8(err);
  return set;
}

// Text that parses although it should not gives "(parsed)", which equals no expected error, so the
// comparison in the caller fails and shows what happened.
std::string parse_error(std::string_view text) {
  StyleSet set;
  CssError err;
  if (parse_class_string(u16(text), set, err)) return "(parsed)";
  return css_error_utf8(err);
}

// Builds the full text expected from css_error_utf8. For "gap", "gap with no value" and 3 it
// gives: css: gap with no value at 3 in "gap". The class string goes in as it stands, with control
// characters such as \r\n unescaped.
std::string error_for(std::string_view text, const std::string& message, int pos) {
  return "css: " + message + " at " + std::to_string(pos) + " in \"" + std::string(text) + "\"";
}

// Makes a filled record usable as an expression, so each row of a const table names only the
// fields that differ from an empty record.
StyleRecord with(const std::function<void(StyleRecord&)>& set) {
  StyleRecord r;
  set(r);
  return r;
}

struct BaseCase {
  const char* text;
  StyleRecord expected;
};

TEST(ClassString, EveryWordFamilyParsesToItsField) {
  // Whole records are compared, so a word that also touched a neighbouring field would fail. Some
  // rows fix general rules: a later word replaces an earlier one (w=Full w=Hug gives Hug), blanks
  // may follow = and surround parentheses and arguments, a bare flag stores 1, and =false stores
  // 0, which is not the same as leaving the field unset.
  const BaseCase cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"row", with([](auto& r) { r.row = 1; })},
      {"row=true", with([](auto& r) { r.row = 1; })},
      {"row=false", with([](auto& r) { r.row = 0; })},
      {"clip dashed", with([](auto& r) {
         r.clip = 1;
         r.dashed = 1;
       })},
      {"w=Full w=Hug", with([](auto& r) { r.w = Len::Hug; })},
      {"w= Full", with([](auto& r) { r.w = Len::Full; })},
      {"w=Cut h=Grow (1) min_w=Within(20) max_w=Pct(50) min_h=Fixed(3) max_h=S96",
       with([](auto& r) {
         r.w = Len::Cut;
         r.h = Len::grow(1);
         r.min_w = Len::within(20);
         r.max_w = Len::pct(50);
         r.min_h = Len::fixed(3);
         r.max_h = Len::S96;
       })},
      {"w=S4", with([](auto& r) { r.w = Len::S4; })},
      {"p=S0 px=SPx py=S0_5 pl=S1_25 pr=S3_5 pt=S14 pb=Exact(-2)", with([](auto& r) {
         r.p = Space::S0;
         r.px = Space::SPx;
         r.py = Space::S0_5;
         r.pl = Space::S1_25;
         r.pr = Space::S3_5;
         r.pt = Space::S14;
         r.pb = Space::exact(-2);
       })},
      {"m=S1 mx=S2 my=S3 ml=S4 mr=S5 mt=S6 mb=S7 gap=S8", with([](auto& r) {
         r.m = Space::S1;
         r.mx = Space::S2;
         r.my = Space::S3;
         r.ml = Space::S4;
         r.mr = Space::S5;
         r.mt = Space::S6;
         r.mb = Space::S7;
         r.gap = Space::S8;
       })},
      {"align=ABaseline justify=JBetween", with([](auto& r) {
         r.align = Align::ABaseline;
         r.justify = Justify::JBetween;
       })},
      {"bg=FieldHover border_color=Exact(0xff)", with([](auto& r) {
         r.bg = Color::FieldHover;
         r.border_color = Color::exact(255);
       })},
      {"bg=Over( Bg , A(Fg, O50) )",
       with([](auto& r) { r.bg = Color::over(Color::Bg, Color::alpha(Color::Fg, Opacity::O50)); })},
      {"bg=Data(-0x10)", with([](auto& r) { r.bg = Color::data(-16); })},
      {"radius=Around", with([](auto& r) { r.radius = Radius::Around; })},
      {"radius=InnerOr(InnerOr(Md))",
       with([](auto& r) { r.radius = Radius::inner_or(Radius::inner_or(Radius::Md)); })},
      {"radius=Exact(2.5) border=B1_5", with([](auto& r) {
         r.radius = Radius::exact(2.5);
         r.border = Stroke::B1_5;
       })},
      {"shadow=Xl", with([](auto& r) { r.shadow = Shadow::Xl; })},
      {"shadow=Cast(4, -1.5, 0x11223344)",
       with([](auto& r) { r.shadow = Shadow::cast(4, -1.5, 0x11223344); })},
      {"opacity=O95", with([](auto& r) { r.opacity = Opacity::O95; })},
      {"opacity=Exact(0.25)", with([](auto& r) { r.opacity = Opacity::exact(0.25); })},
  };
  for (const BaseCase& c : cases) {
    StyleSet set = parse_ok(c.text);
    EXPECT_EQ(set.base, c.expected) << c.text;
    // Words outside a block must leave the state slots empty, not filled with an empty record.
    for (const auto& s : set.states) EXPECT_FALSE(s.has_value()) << c.text;
  }
}

TEST(ClassString, StateBlocksFillTheirSlotsAndReplaceEarlierBlocks) {
  StyleSet set = parse_ok("pressed{clip}");
  EXPECT_EQ(set.base, StyleRecord{});
  ASSERT_TRUE(set.state(StyleState::Pressed));
  EXPECT_EQ(set.state(StyleState::Pressed)->clip, 1);

  // A later block replaces the earlier one instead of merging into it, so bg is gone. The empty
  // block still fills its slot with a default record, which is why has-value and contents are
  // checked separately.
  set = parse_ok("hovered{bg=Hover} hovered{}");
  ASSERT_TRUE(set.state(StyleState::Hovered));
  EXPECT_EQ(*set.state(StyleState::Hovered), StyleRecord{});

  set = parse_ok(
      "narrow{w=Full} dark{ bg=Bg } selected{} hovered{} focused{} pressed{} "
      "disabled{opacity=O50}");
  // The string above has to name each state that has a slot; a state added without a block there
  // fails this loop.
  for (const auto& s : set.states) EXPECT_TRUE(s.has_value());
  EXPECT_EQ(set.state(StyleState::Narrow)->w, Len(Len::Full));
  EXPECT_EQ(set.state(StyleState::Dark)->bg, Color(Color::Bg));
  EXPECT_EQ(set.state(StyleState::Disabled)->opacity, Opacity(Opacity::O50));
}

TEST(ClassString, NumbersAreReadExactly) {
  struct NumberCase {
    const char* text;
    double value;
  };
  // Values are compared with ==, without tolerance. Several rows sit on the edge of what is
  // accepted: 9007199254740992 is 2^53, while one more is refused in the error table, and 22
  // decimal places parse where 23 do not.
  const NumberCase cases[] = {
      {"0.1", 0.1},         {"1_000", 1000},
      {".5", 0.5},          {"5.", 5},
      {"1e22", 1e22},       {"25e-1", 2.5},
      {"1E+3", 1000},       {"9007199254740992", 9007199254740992.0},
      {"123.456", 123.456}, {"0.0000000000000000000001", 1e-22},
  };
  for (const NumberCase& c : cases) {
    StyleSet set = parse_ok("w=Fixed(" + std::string(c.text) + ")");
    ASSERT_TRUE(set.base.w) << c.text;
    EXPECT_EQ(set.base.w->x, c.value) << c.text;
  }
  StyleSet neg = parse_ok("w=Fixed(-0)");
  // -0.0 equals 0.0 in a comparison, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(neg.base.w->x));

  // INT64_MAX is the largest value taken; the error table holds the number one above it.
  StyleSet big = parse_ok("bg=Exact(9223372036854775807)");
  EXPECT_EQ(big.base.bg->n, INT64_MAX);
  StyleSet hex = parse_ok("bg=Exact(0xFF_ff)");
  EXPECT_EQ(hex.base.bg->n, 0xffff);
}

// A class string that must be refused, with its message and the zero-based index at which the
// error is reported. For an unknown name that index is just past the name: in "w=Exact(4)" the
// name covers 2 to 6, so pos is 7.
struct ErrorCase {
  const char* text;
  const char* message;
  int pos;
};

// Some rows fix which error comes first. "active{bg=Hover}" reports the unknown state at 16, past
// the closing brace, so the block's contents are parsed before its state is looked up; with
// bg=Nothing inside, the colour error at 17 wins. Trailing zeros count as digits:
// 1.0000000000000000 is refused at its last zero, where the digits read as a whole number reach
// 10^16, above 2^53.
const ErrorCase kErrorCases[] = {
    // items and blocks
    {"w = Full", "w with no value", 1},
    {"hovered {bg=Hover}", "hovered with no value", 7},
    {"w=Full}", "a } closing no block", 6},
    {"hovered{bg=Hover}}", "a } closing no block", 17},
    {"hovered{bg=Hover", "a block not closed", 16},
    {"hovered{pressed{}}", "a block in a block", 16},
    {"active{bg=Hover}", "no state active", 16},
    {"active{bg=Nothing}", "no Color Nothing", 17},
    {"size=S4", "no property size", 5},
    {"gap", "gap with no value", 3},
    {"Row", "Row with no value", 3},
    {"w=Full,h=Full", "an item not ended by a space", 6},
    {"hovered{}w=Full", "an item not ended by a space", 9},
    {"w=Full\r\nh=Full", "an item not ended by a space", 6},
    {"bg=Fg(1)", "an item not ended by a space", 5},
    {"w=", "a name wanted", 2},
    {"=Full", "a name wanted", 0},
    {"{", "a name wanted", 0},
    // words
    {"w=Exact(4)", "no Len Exact", 7},
    {"p=Full", "no Space Full", 6},
    {"bg=fg", "no Color fg", 5},
    {"row=True", "no Bool True", 8},
    {"radius=Pill", "no Radius Pill", 11},
    {"shadow=Huge", "no Shadow Huge", 11},
    {"border=B3", "no Stroke B3", 9},
    {"opacity=O1", "no Opacity O1", 10},
    {"align=Center", "no Align Center", 12},
    {"justify=JAround", "no Justify JAround", 15},
    // punctuation
    {"w=Grow", "( wanted", 6},
    {"w=Fixed(1..2)", ") wanted", 10},
    {"bg=A(Fg O50)", ", wanted", 8},
    // numbers
    {"w=Fixed(+1)", "a number wanted", 8},
    {"w=Fixed(1e23)", "a number with a power of ten not read exactly", 12},
    {"w=Fixed(1e-23)", "a number with a power of ten not read exactly", 13},
    {"w=Fixed(0.00000000000000000000001)", "a number with a power of ten not read exactly", 33},
    {"w=Fixed(9007199254740993)", "a number with more digits than read exactly", 23},
    {"w=Fixed(1.0000000000000000)", "a number with more digits than read exactly", 25},
    {"w=Fixed(1e)", "an exponent wanted", 10},
    {"w=Fixed(1e+)", "an exponent wanted", 11},
    {"bg=Exact(0x)", "a number wanted", 11},
    {"bg=Exact(0xg1)", "a number wanted", 11},
    {"bg=Exact(12a)", ") wanted", 11},
    {"bg=Exact(9223372036854775808)", "a number past an Int64", 27},
    {"bg=Exact(-9223372036854775808)", "a number past an Int64", 28},
};

// The whole message is compared, so a change of wording or a position off by one fails here.
TEST(ClassString, EveryErrorNamesItsMessageAndPosition) {
  for (const ErrorCase& c : kErrorCases)
    EXPECT_EQ(parse_error(c.text), error_for(c.text, c.message, c.pos)) << c.text;
}

// 10^22 is the largest power of ten a double holds exactly: its odd part 5^22 takes 52 bits, while
// 5^23 takes 54 and a double has 53. Going further would bring rounding into the parsed numbers.
TEST(ClassString, PowersOfTenBeyondTheTableAreRefused) {
  double v = 0;
  CssError err;
  EXPECT_TRUE(pow10_exact(22, v, err));
  EXPECT_EQ(v, 1e22);
  EXPECT_FALSE(pow10_exact(23, v, err));
  // This error is raised without a class string at hand, so its text has neither a position nor a
  // quoted source.
  EXPECT_EQ(css_error_utf8(err), "css: 10^23 is not exact");
}

// EXPECT_DEATH matches a regular expression, and class strings are full of its special characters.
// A backslash before each makes it match itself: Fixed(1..2) becomes Fixed\(1\.\.2\).
std::string regex_escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

// css ends the process on a bad string instead of returning an error, so each call has to run
// inside EXPECT_DEATH. The DeathTest ending of the suite name makes GoogleTest run it ahead of
// ordinary suites. The first check also matches the calling file and its line; the loop only
// requires that a place follows the message.
TEST(ClassStringDeathTest, CssStopsWithTheErrorAndThePlaceOfTheCall) {
  EXPECT_DEATH(
      css(u"w=Full,h=Full"),
      "css: an item not ended by a space at 6 in \"w=Full,h=Full\"\n  at .*css_test\\.cpp:[0-9]+");
  for (const ErrorCase& c : kErrorCases)
    EXPECT_DEATH(css(u16(c.text)), regex_escaped(error_for(c.text, c.message, c.pos)) + "\n  at ")
        << c.text;
}

TEST(ClassString, DefaultClassStringsParse) {
  // Parsed with parse_class_string and not css, so a bad default is reported as a failed check and
  // the others are still tried.
  for (std::u16string_view s : default_class_strings) {
    StyleSet set;
    CssError err;
    EXPECT_TRUE(parse_class_string(s, set, err)) << css_error_utf8(err);
  }
  StyleSet box = css(failure_box_class);
  EXPECT_EQ(box.base, with([](auto& r) {
              r.w = Len::Full;
              r.h = Len::Full;
              r.align = Align::ACenter;
              r.justify = Justify::JCenter;
              r.p = Space::S4;
            }));
}

// The flags of for_state are positional and all bool, so a swapped pair compiles without
// complaint; here the third turns on selected, the fourth hovered and the sixth pressed.
TEST(StyleSetState, OverridesApplyInSlotOrderAndLayerHoverAndPress) {
  StyleSet set =
      css(u"bg=Surface row=false hovered{bg=Hover} pressed{bg=Accent} selected{bg=Selected} "
          u"disabled{opacity=O50 bg=Faint} narrow{row=false}");
  // a state that is off changes nothing
  EXPECT_EQ(StyleSet::for_state(set, false, false, false, false, false, false, false), set.base);
  // Hover is laid over the base colour and does not replace it. Pressed then goes over that
  // result, so the nesting below shows the order in which the two apply.
  StyleRecord hovered = StyleSet::for_state(set, false, false, false, true, false, false, false);
  EXPECT_EQ(hovered.bg, Color::over(Color::Surface, Color::Hover));
  StyleRecord pressed = StyleSet::for_state(set, false, false, false, true, false, true, false);
  EXPECT_EQ(pressed.bg, Color::over(Color::over(Color::Surface, Color::Hover), Color::Accent));
  // Selected takes the place of the base colour, with no layering.
  StyleRecord selected = StyleSet::for_state(set, false, false, true, false, false, false, false);
  EXPECT_EQ(selected.bg, Color(Color::Selected));
  // With all flags on, Faint is left as the plain background, so disabled applies after hovered,
  // pressed and selected and replaces what they built up.
  StyleRecord disabled = StyleSet::for_state(set, true, true, true, true, true, true, true);
  EXPECT_EQ(disabled.bg, Color(Color::Faint));
  EXPECT_EQ(disabled.opacity, Opacity(Opacity::O50));
  EXPECT_EQ(disabled.row, 0);

  // A Clear base gives nothing to lay the hover colour over, so the result is plain Hover and not
  // Over(Clear, Hover).
  StyleSet clear = css(u"bg=Clear hovered{bg=Hover}");
  EXPECT_EQ(StyleSet::for_state(clear, false, false, false, true, false, false, false).bg,
            Color(Color::Hover));
}

TEST(StyleSetState, UnsetRowOfAnOverrideKeepsTheBase) {
  // The dark block sets only gap, which leaves its row unset. Unset must not be read as a value,
  // or the override would overwrite the 0 chosen by the base.
  StyleSet set = css(u"row=false dark{gap=S2}");
  EXPECT_EQ(StyleSet::for_state(set, false, true, false, false, false, false, false).row, 0);
}

TEST(StyleRecordMerge, CoarserOverrideFieldsShadowFinerBaseFields) {
  StyleRecord base = css(u"px=S1 py=S2 pl=S3 pr=S4 pt=S5 pb=S6 mx=S1 ml=S2 mt=S3").base;
  // p covers both axes and all four sides, so merging it has to clear the six finer fields of the
  // base. If they stayed, pl=S3 would still stand beside the new p=S8.
  StyleRecord all = StyleRecord::merge(base, css(u"p=S8").base);
  EXPECT_EQ(all.p, Space(Space::S8));
  EXPECT_FALSE(all.px || all.py || all.pl || all.pr || all.pt || all.pb);
  EXPECT_EQ(all.ml, Space(Space::S2));  // margins are their own group

  // An axis clears only its own two sides: px drops pl and pr, while pt and pb belong to the other
  // axis and stay.
  StyleRecord axis = StyleRecord::merge(base, css(u"px=S10").base);
  EXPECT_EQ(axis.px, Space(Space::S10));
  EXPECT_FALSE(axis.pl || axis.pr);
  EXPECT_EQ(axis.pt, Space(Space::S5));
  EXPECT_EQ(axis.pb, Space(Space::S6));

  // A single side is the finest field, so it replaces its own value and leaves the other sides
  // alone.
  StyleRecord side = StyleRecord::merge(base, css(u"pt=S12").base);
  EXPECT_EQ(side.pt, Space(Space::S12));
  EXPECT_EQ(side.pl, Space(Space::S3));

  // Margins follow the same rule: my drops mt, and ml on the other axis stays.
  StyleRecord margins = StyleRecord::merge(base, css(u"my=S9").base);
  EXPECT_FALSE(margins.mt);
  EXPECT_EQ(margins.ml, Space(Space::S2));
}

// Merging two sets lets the second one's hovered background win outright; laying colours over each
// other happens only in for_state. A slot filled on one side is carried over, as pressed is, and
// one filled on neither stays empty, as Dark does.
TEST(StyleSetMerge, SlotsMergePlainlyWithoutLayering) {
  StyleSet a = css(u"w=Full hovered{bg=Hover}");
  StyleSet b = css(u"h=Full hovered{bg=Accent} pressed{clip}");
  StyleSet m = StyleSet::merge(a, b);
  EXPECT_EQ(m.base.w, Len(Len::Full));
  EXPECT_EQ(m.base.h, Len(Len::Full));
  EXPECT_EQ(m.state(StyleState::Hovered)->bg, Color(Color::Accent));
  EXPECT_EQ(m.state(StyleState::Pressed)->clip, 1);
  EXPECT_FALSE(m.state(StyleState::Dark));
}

}  // namespace
}  // namespace ulra
