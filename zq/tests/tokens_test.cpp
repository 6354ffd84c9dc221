/*
 * Checks token tables, themes, custom accents, per-window presenter state, the sheet box lookup
 * and the full reset with GoogleTest. The Tokens cases use a fixture that installs a settable host
 * and puts mode and accent back to a known start; most then change one of those inputs and read
 * the result through token_table() or zq_theme(). The later tests that touch the library have no
 * fixture, so each calls zq_package_init() itself. State behind library() outlives a single test,
 * so what one test leaves there can reach the next.
 */
#include <gtest/gtest.h>

#include "hostapi/host.h"
#include "runtime/key_remap.h"
#include "signals/computed.h"
#include "signals/watch.h"
#include "style/theme.h"
#include "window/window_state.h"
#include "window_host/paint_pass.h"
#include "zq/startup.h"
#include "zq/tokens.h"

namespace zq {
namespace {

// Answers from plain fields, so a test switches device kind or contrast by assignment. With
// pointing_answer at 0 the table is the desktop one, and with 1 it is the tablet one.
struct FormHost : ulra::Host {
  int32_t pointing_answer = 0;
  bool contrast = false;
  int32_t pointing() override { return pointing_answer; }
  bool high_contrast() override { return contrast; }
};

class Tokens : public ::testing::Test {
 protected:
  // Start-up takes effect once per process, so mode and accent still hold what the previous test
  // set. Both are therefore reset here, after the fresh host is in place.
  void SetUp() override {
    zq_package_init();
    host = std::make_shared<FormHost>();
    ulra::set_host(host);
    set_theme_mode(0);
    accent_name().set(u"");
  }
  // A plain Host replaces the form host, so tests outside this fixture do not see its answers.
  // Mode and accent are left as they are until the next SetUp.
  void TearDown() override { ulra::set_host(std::make_shared<ulra::Host>()); }
  std::shared_ptr<FormHost> host;
};

TEST_F(Tokens, StartUpGivesTheLightDesktopTableOnThePaletteItself) {
  TokenTablePtr t = token_table();
  EXPECT_FALSE(t->dark);
  EXPECT_FALSE(t->tablet);
  // With no accent and normal contrast the table points at the shared light record itself; a
  // changed palette gets a record of its own, as the high contrast test checks.
  EXPECT_EQ(t->palette, light_palette_record());
  EXPECT_EQ(t->metrics.control_height, 36.0);
  EXPECT_EQ(token_table(), t) << "a key asked twice gives the same record";

  // Nothing but the host's field changes here, so token_table() has to take the host's answer into
  // account on a later call.
  host->pointing_answer = 1;
  TokenTablePtr tablet = token_table();
  EXPECT_TRUE(tablet->tablet);
  EXPECT_EQ(tablet->metrics.control_height, 44.0);
  EXPECT_EQ(tablet->type_scale->pairs[0], (ulra::TextSizePair{12, 16}));
  EXPECT_EQ(tablet->type_scale->pairs[4], (ulra::TextSizePair{16, 24}));
}

TEST_F(Tokens, PalettesCarryTheirComputedGrounds) {
  const Palette& l = light_palette();
  const Palette& d = dark_palette();
  // The last byte is alpha. The light grounds use 0x2e, which is 18% of 255 (45.9, rounded to 46);
  // the dark ones use 0x29, or 41.
  EXPECT_EQ(l.accent_bg, 0x8f2b012eu);
  EXPECT_EQ(l.danger_bg, 0x9913022eu);
  EXPECT_EQ(l.positive_bg, 0x045b332eu);
  EXPECT_EQ(l.info_bg, 0x0047ae2eu);
  EXPECT_EQ(l.warn_bg, 0x6e48022eu);
  EXPECT_EQ(d.accent_bg, 0xf6a38329u);
  EXPECT_EQ(d.danger_bg, 0xfe9d8c29u);
  EXPECT_EQ(d.positive_bg, 0x66ca9329u);
  EXPECT_EQ(d.info_bg, 0x8eb8fe29u);
  EXPECT_EQ(d.warn_bg, 0xeeaa4429u);
  EXPECT_EQ(d.neutral_fill, 0x26272affu);
}

TEST_F(Tokens, CustomHueNames) {
  // A hue is one to three digits from 0 to 359 after a lower-case "custom:". Leading zeros are
  // accepted, so 007 gives 7, while 360, a fourth digit, a sign, a trailing letter or no digits
  // give no value.
  struct Case {
    const char16_t* name;
    std::optional<int32_t> hue;
  } cases[] = {
      {u"custom:0", 0},    {u"custom:7", 7},  {u"custom:007", 7},   {u"custom:359", 359},
      {u"custom:360", {}}, {u"custom:", {}},  {u"custom:1234", {}}, {u"custom:-5", {}},
      {u"custom:7a", {}},  {u"Custom:7", {}}, {u"blue", {}},        {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_custom_hue(c.name), c.hue);
}

TEST_F(Tokens, ACustomAccentComputesItsTints) {
  Accent a = accent_palette_from_hue(250);
  EXPECT_EQ(a.name, u"custom:250");
  ASSERT_TRUE(a.light_tints && a.dark_tints);
  for (int i : {1, 2, 7}) EXPECT_EQ((*a.light_tints)[i], 0xffffffffu);
  EXPECT_NE((*a.light_tints)[0], 0xffffffffu);
  EXPECT_EQ((*a.dark_tints)[1], (*a.dark_tints)[6]);
  EXPECT_EQ((*a.dark_tints)[6], (*a.dark_tints)[7]);
  EXPECT_EQ((*a.dark_tints)[9], (*a.dark_tints)[10]);
  for (Rgba c : *a.dark_tints) EXPECT_EQ(c & 0xff, 0xffu);
  // A blue hue: more blue than red in the accent.
  EXPECT_GT(a.accent >> 8 & 0xff, a.accent >> 24);
  // The name is rebuilt from the parsed number, so two spellings of one hue end up with the same
  // name.
  ASSERT_TRUE(accent_by_name(u"custom:007"));
  EXPECT_EQ(accent_by_name(u"custom:007")->name, u"custom:7");
}

TEST_F(Tokens, BlueInDarkModeAndItsTheme) {
  set_theme_mode(1);
  accent_name().set(u"blue");
  TokenTablePtr t = token_table();
  EXPECT_TRUE(t->dark);
  EXPECT_EQ(t->palette->bg, 0x181c24ffu);
  EXPECT_EQ(t->palette->accent, 0x5c93f0ffu);
  EXPECT_EQ(t->palette->accent_text, 0x9dbdf7ffu);
  // The ground is accent_text's colour, 9dbdf7, with alpha 0x29 in place of ff.
  EXPECT_EQ(t->palette->accent_bg, 0x9dbdf729u);
  EXPECT_EQ(t->palette->selected, 0x2b3442ffu);
  EXPECT_EQ(t->palette->card_pressed, 0x2d333dffu);
  EXPECT_EQ(t->palette->fg, dark_palette().fg) << "fields without a tint stay";
  const ulra::Theme& theme = zq_theme();
  // The theme takes its values from the tinted palette: faint equals card_pressed and link equals
  // accent_text.
  EXPECT_EQ(theme.faint, 0x2d333dffu);
  EXPECT_EQ(theme.link, 0x9dbdf7ffu);
  EXPECT_EQ(theme.dark, 1);
}

TEST_F(Tokens, FieldsTheLibraryDoesNotSetComeFromTheFrameworksBaseTheme) {
  for (int32_t mode : {0, 1}) {
    set_theme_mode(mode);
    // Each mode has its own base, so a field the library leaves alone must follow the mode too.
    const ulra::Theme base = mode == 1 ? ulra::theme_palette_dark() : ulra::theme_palette_light();
    const ulra::Theme& theme = zq_theme();
    EXPECT_EQ(theme.fg, base.fg) << mode;
    EXPECT_EQ(theme.line, base.line) << mode;
    EXPECT_EQ(theme.positive, base.positive) << mode;
    EXPECT_EQ(theme.hover, base.hover) << mode;
    EXPECT_EQ(theme.neutral, base.neutral) << mode;
    EXPECT_EQ(theme.type_numbers, base.type_numbers) << mode;
  }
}

TEST_F(Tokens, AnUnknownAccentLeavesThePaletteAndTheDefaultAccent) {
  accent_name().set(u"mauve");
  EXPECT_EQ(token_table()->palette, light_palette_record());
  EXPECT_EQ(current_accent().name, u"");
}

TEST_F(Tokens, HighContrastDoublesLineAlphaAndMovesMutedHalfway) {
  host->contrast = true;
  TokenTablePtr t = token_table();
  // Alpha 0x48 is 72, twice 36 (0x24); the colour bytes are not scaled.
  EXPECT_EQ(t->palette->line, 0x322d2448u);
  EXPECT_EQ(t->palette->border, 0xc1c4c9ffu);
  // Per channel this is the midpoint: red 0x24 and 0x53 are 36 and 83, whose mean 59.5 rounds up
  // to 60, or 0x3c.
  EXPECT_EQ(t->palette->muted, rgba_lerp(0x24272bff, 0.5, 0x535559ff));
  EXPECT_EQ(t->palette->muted, 0x3c3e42ffu);
  EXPECT_NE(t->palette, light_palette_record());
}

TEST_F(Tokens, ThemeFollowsTheTableAndIsKeptWhileTheTableStays) {
  const ulra::Theme* first = &zq_theme();
  // A copy by value is needed because zq_theme() returns a reference; the later comparisons would
  // otherwise risk checking one object against itself.
  ulra::Theme copy = *first;
  EXPECT_EQ(copy.bg, 0xf5f3efffu);
  EXPECT_EQ(copy.text_sizes[0], (ulra::TextSizePair{11, 16}));
  EXPECT_EQ(copy.text_sizes[6], (ulra::TextSizePair{28, 40}));
  // Entry 7 still holds the framework's light value, unlike entries 0 and 6 above.
  EXPECT_EQ(copy.text_sizes[7], ulra::theme_light().text_sizes[7]);
  EXPECT_EQ(copy.corner_ladder, (std::vector<double>{42, 26, 24, 18, 10}));
  EXPECT_EQ(copy.leadings[3], 18);
  EXPECT_EQ(copy.radii[8], 24);
  EXPECT_EQ(copy.line_factor, 1.4);
  EXPECT_EQ(zq_theme(), copy);

  accent_name().set(u"teal");
  EXPECT_EQ(zq_theme().accent, 0x16847affu);
  accent_name().set(u"");
  EXPECT_EQ(zq_theme(), copy);
}

TEST_F(Tokens, TokenTableIsATrackedReadOfTheMode) {
  int runs = 0;
  ulra::Computed<bool> dark([&] {
    ++runs;
    return token_table()->dark;
  });
  EXPECT_FALSE(dark.get());
  // The mode is already 0 from SetUp, so this write changes nothing and the cached result must
  // survive it.
  set_theme_mode(0);
  EXPECT_FALSE(dark.get());
  EXPECT_EQ(runs, 1) << "an equal mode re-evaluates nothing";
  set_theme_mode(1);
  EXPECT_TRUE(dark.get());
  EXPECT_EQ(runs, 2);
}

TEST_F(Tokens, TipAccessors) {
  EXPECT_EQ(tip_border(), (TipStroke{0.0, 0}));
  EXPECT_EQ(tip_surface(), light_palette().primary);
  EXPECT_EQ(tip_ink(), light_palette().on_primary);
  EXPECT_EQ(tip_line_height(1.0), 20);
  EXPECT_EQ(tip_font(1).size, 12);
  EXPECT_EQ(tip_font(1).wraps, 1);
  set_theme_mode(1);
  // Dark tips gain a stroke and a surface mixed from 5% of the first colour over the second, where
  // light tips have no stroke and use the primary colour.
  EXPECT_EQ(tip_border(), (TipStroke{1.0, 0xececed17}));
  EXPECT_EQ(tip_surface(), rgba_lerp(0xececedff, 0.05, 0x2a2c31ff));
  EXPECT_EQ(tip_ink(), 0xececedffu);
}

TEST_F(Tokens, StartUpValues) {
  Library& lib = library();
  EXPECT_EQ(lib.tip_radius, 10);
  EXPECT_EQ(lib.key_cap_radius, 6);
  EXPECT_EQ(lib.dark_tip_shadow, 0x00000047u);
  EXPECT_EQ(lib.icon_source_map.size(), 159u);
  EXPECT_EQ(lib.startup_hook(u"play"), u"");
  zq_package_init();
  EXPECT_EQ(&library(), &lib) << "a second start-up does nothing";
}

// The factor is the weight of the first colour: 1 returns the first and 0 the last. At 0.5, 0xff
// becomes 127.5 and rounds to 0x80. Scaling alpha 255 by 0.28 gives 71.4, which rounds to 0x47.
TEST(ColourOps, LerpAndAlphaScaleRoundHalvesUp) {
  EXPECT_EQ(rgba_lerp(0xff000000, 0.5, 0x00000000), 0x80000000u);
  EXPECT_EQ(rgba_lerp(0x11223344, 0, 0x55667788), 0x55667788u);
  EXPECT_EQ(rgba_lerp(0x11223344, 1, 0x55667788), 0x11223344u);
  EXPECT_EQ(alpha_scale(0x000000ff, 0.28), 0x00000047u);
  EXPECT_EQ(alpha_scale(0x8f2b01ff, 0.18), 0x8f2b012eu);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

TEST(PresenterState, EachWindowHasItsOwnAndSwitchingBackRestoresIt) {
  zq_package_init();
  PresenterState& p = library().presenters;
  p.counter = 5;
  p.anchors[1] = 2;
  p.keyed.insert(7);
  p.open_signal.set({3});
  p.sheet_hook = 4;
  int32_t first = ulra::active_window_id;
  // The result is 1 when the window id has no stored state yet and 0 when switching back to a
  // known one. The same PresenterState object is reused, so the reference p stays valid while its
  // contents are swapped.
  ASSERT_EQ(ulra::switch_window(first + 1), 1) << "a new window starts afresh";
  EXPECT_EQ(p.counter, 0);
  EXPECT_TRUE(p.anchors.empty());
  EXPECT_TRUE(p.keyed.empty());
  EXPECT_TRUE(p.open_signal.untracked().empty());
  EXPECT_FALSE(p.sheet_hook);
  // This write belongs to the second window and must not show up once the first is restored.
  p.counter = 9;
  ASSERT_EQ(ulra::switch_window(first), 0);
  EXPECT_EQ(p.counter, 5);
  EXPECT_EQ(p.anchors.at(1), 2);
  EXPECT_EQ(p.keyed.count(7), 1u);
  EXPECT_EQ(p.open_signal.untracked(), std::vector<int32_t>{3});
  EXPECT_EQ(p.sheet_hook, 4);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

TEST(SheetAnswer, TheWindowHostAsksForTheKitSheetBoxAndGetsNoneWithoutOne) {
  zq_package_init();
  ASSERT_TRUE(ulra::paint_pass_hooks().sheet);
  // An empty result needs both the named store and the measure cache to lack "kit-sheet", so this
  // test removes its own entries before it ends.
  EXPECT_FALSE(ulra::paint_pass_hooks().sheet());
  library().measures.put("kit-sheet", ulra::MeasureEntry{1, 480, -1, 320});
  // The pair is the entry's second and fourth values; the stored rectangle below is read the same
  // way, giving 200 and 100.
  EXPECT_EQ(ulra::paint_pass_hooks().sheet(), (std::pair<double, double>{480, 320}));
  // A rectangle stored under the name answers before the measure cache.
  ulra::store_named_measure("kit-sheet", std::array<double, 4>{0, 200, 640, 100});
  EXPECT_EQ(ulra::paint_pass_hooks().sheet(), (std::pair<double, double>{200, 100}));
  // Storing nullopt clears the named rectangle, and the lookup falls back to the cache entry,
  // which was not touched.
  ulra::store_named_measure("kit-sheet", std::nullopt);
  EXPECT_EQ(ulra::paint_pass_hooks().sheet(), (std::pair<double, double>{480, 320}));
  library().measures.drop("kit-sheet");
  EXPECT_FALSE(ulra::paint_pass_hooks().sheet());
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

TEST(Library, ResetAllGivesThePresentersAndKeptBoxesFreshValuesInPlace) {
  zq_package_init();
  Library& lib = library();
  PresenterState& p = lib.presenters;
  // The address is kept because readers are attached to this very signal; a reset that built a new
  // one would leave them listening to the old.
  const ulra::Signal<std::vector<int32_t>>* signal = &p.open_signal;
  int told = 0;
  ulra::Watch reader([&] { ++told; });
  reader.run([&] { return p.open_signal.get(); });
  p.open_list = {1, 2};
  p.anchors[3] = 4;
  p.keyed.insert(5);
  p.counter = 6;
  p.stack = {7};
  p.focus_record = 8;
  lib.measures.put("kit-sheet", ulra::MeasureEntry{});
  ulra::untracked([&] { p.open_signal.set({9}); });
  // The count is cleared and the reader run again after the signal holds {9}, so told counts only
  // the notification caused by the reset.
  told = 0;
  reader.run([&] { return p.open_signal.get(); });
  // The light palette is not part of what the reset clears, so its background must read the same
  // afterwards.
  const Rgba light = lib.light->bg;
  zq_reset_all();
  EXPECT_TRUE(p.open_list.empty());
  EXPECT_TRUE(p.anchors.empty());
  EXPECT_TRUE(p.keyed.empty());
  EXPECT_EQ(p.counter, 0);
  EXPECT_TRUE(p.stack.empty());
  EXPECT_FALSE(p.focus_record);
  EXPECT_TRUE(lib.measures.entries.empty());
  EXPECT_EQ(&p.open_signal, signal) << "the signal readers hold was replaced";
  EXPECT_TRUE(p.open_signal.untracked().empty());
  EXPECT_EQ(told, 1) << "the open list's reader was not told";
  EXPECT_EQ(lib.light->bg, light);
}

}  // namespace
}  // namespace zq
