// "viewer.json": the exact text written, the lenient read, and the effective appearance,
// language and sound level.
#include <gtest/gtest.h>

#include "../store/store_fixture.h"
#include "hostapi/host.h"
#include "json/json.h"
#include "native/window/window_glue.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "view/tree.h"
#include "zq/startup.h"

namespace rovel::testing {
namespace {

// Checks how the viewer settings are written to and read back from viewer.json, and which look,
// language and sound level follow from them. A test sets the shared values, saves or loads text in
// the test store, and reads the values back with untracked(). Text comes in by three routes: a
// full load, a narrower merge of another process's edits, and the watch step that polls the system
// and the file. The values outlast a single test, so SetUp puts back the ones the tests start
// from.
struct ViewerPrefs : StoreTest {
  void SetUp() override {
    StoreTest::SetUp();
    volume().set(1.0);
    muted().set(false);
    appearance().set(u"system");
    language().set(u"system");
    export_format_index().set(0);
    gif_fps().set(15);
    hide_from_capture().set(true);
    fold_gaps().set(true);
    system_light_theme().set(false);
    system_chinese().set(true);
  }
  void load(const std::string& text) {
    write("viewer.json", text);
    load_viewer_prefs();
  }
};

TEST_F(ViewerPrefs, DefaultsWriteTheNinePiecesExactly) {
  // A negative time means that there is no such file, so the load below has nothing to read.
  EXPECT_LT(native::file_mtime(file("viewer.json")), 0);
  load_viewer_prefs();  // no file: the defaults stay
  ASSERT_TRUE(viewer_prefs_json());
  // The whole text is compared, so key order and spacing count, 1.0 has to come out as 1, and
  // format index 0 as its name.
  EXPECT_EQ(read("viewer.json"),
            "{\"volume\":1,\"muted\":false,\"appearance\":\"system\",\"language\":\"system\","
            "\"export_format\":\"h264\",\"gif_fps\":15,\"hide_from_capture\":true,"
            "\"fold_gaps\":true}");
  volume().set(0.6);
  // The quote and the backslash have to be escaped in JSON. The text is no known look either, yet
  // it must survive the round trip.
  appearance().set(u"da\"rk\\");
  export_format_index().set(3);
  // The file is read straight afterwards, so under this fixture the save has to be finished when
  // the call returns.
  schedule_viewer_save();
  std::string text = read("viewer.json");
  EXPECT_NE(text.find("\"volume\":0.6,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"export_format\":\"gif\""), std::string::npos) << text;
  // What any text is written as reads back unchanged.
  appearance().set(u"system");
  // The value in memory was changed after the save, so only the file can bring the odd text back.
  load_viewer_prefs();
  EXPECT_EQ(appearance().untracked(), u"da\"rk\\");
  volume().set(0);
  viewer_prefs_json();
  EXPECT_NE(read("viewer.json").find("\"volume\":0,"), std::string::npos);
}

TEST_F(ViewerPrefs, TheReadIsLenientKeyByKey) {
  // These values are the opposite of what a load falls back to, so a key that is reset can be told
  // from one that is kept.
  muted().set(true);
  fold_gaps().set(false);
  hide_from_capture().set(false);
  appearance().set(u"light");
  load("{\"volume\": 2}");
  EXPECT_EQ(volume().untracked(), 1);
  EXPECT_FALSE(muted().untracked());  // a present object always sets the three
  EXPECT_TRUE(fold_gaps().untracked());
  EXPECT_TRUE(hide_from_capture().untracked());
  EXPECT_EQ(appearance().untracked(), u"light");  // the rest keep their values

  // Only a literal true mutes and only a literal false stops folding, so 1 and null give the
  // defaults. Format names are matched by case. A rate of 10.9 is cut to 10, while 12 and the
  // string "10" are not taken and leave 15.
  struct Case {
    const char* json;
    bool muted, fold;
    std::int32_t format, fps;
  } cases[] = {
      {"{\"muted\":1,\"fold_gaps\":null}", false, true, 0, 15},
      {"{\"muted\":true,\"fold_gaps\":false}", true, false, 0, 15},
      {"{\"export_format\":\"H264\",\"gif_fps\":10.9}", false, true, 0, 10},
      {"{\"export_format\":\"gif\",\"gif_fps\":12}", false, true, 3, 15},
      {"{\"export_format\":\"av1\",\"gif_fps\":\"10\"}", false, true, 2, 15},
  };
  for (const auto& c : cases) {
    // An unusable format or rate keeps the value from before, so without this reset one case would
    // leak into the next. The two flags need none, as every object sets them.
    export_format_index().set(0);
    gif_fps().set(15);
    load(c.json);
    EXPECT_EQ(muted().untracked(), c.muted) << c.json;
    EXPECT_EQ(fold_gaps().untracked(), c.fold) << c.json;
    EXPECT_EQ(export_format_index().untracked(), c.format) << c.json;
    EXPECT_EQ(gif_fps().untracked(), c.fps) << c.json;
  }
  // Not an object, or not JSON: nothing changes.
  muted().set(true);
  for (const char* bad : {"", "[1]", "{\"muted\":", "null"}) {
    load(bad);
    // An object without the key would have switched muted off, so its staying on shows that the
    // text was dropped before any key was applied.
    EXPECT_TRUE(muted().untracked()) << bad;
  }
}

TEST_F(ViewerPrefs, AnotherProcessMayChangeOnlyTheLookTheLanguageAndCapture) {
  auto o = ulra::parse_json(
      "{\"volume\":0.2,\"muted\":true,\"appearance\":\"dark\",\"language\":\"en\","
      "\"hide_from_capture\":false,\"fold_gaps\":false}");
  ASSERT_TRUE(o);
  apply_outside_viewer_prefs(*o);
  EXPECT_EQ(appearance().untracked(), u"dark");
  EXPECT_EQ(language().untracked(), u"en");
  EXPECT_FALSE(hide_from_capture().untracked());
  // The text says 0.2, true and false for these three, but this process keeps its own values.
  EXPECT_EQ(volume().untracked(), 1);
  EXPECT_FALSE(muted().untracked());
  EXPECT_TRUE(fold_gaps().untracked());
}

TEST_F(ViewerPrefs, LookAndLanguageFollowTheSystemUnlessFixedExactly) {
  // The third and fourth rows set the system to the opposite of the fixed choice, so a choice that
  // was ignored would show.
  struct Case {
    const char16_t *appearance, *language;
    bool light_system, chinese_system, dark, english;
  } cases[] = {
      {u"system", u"system", false, true, true, false},  // before the first look: dark, Chinese
      {u"system", u"system", true, false, false, true},
      {u"dark", u"zh", true, false, true, false},
      {u"light", u"en", false, true, false, true},
      {u"Dark", u"EN", true, true, false, false},  // case matters: follows the system
  };
  for (const auto& c : cases) {
    appearance().set(c.appearance);
    language().set(c.language);
    system_light_theme().set(c.light_system);
    system_chinese().set(c.chinese_system);
    EXPECT_EQ(is_dark(), c.dark);
    EXPECT_EQ(is_english(), c.english);
  }
}

TEST_F(ViewerPrefs, NoSoundWhenMutedOrAtNoLevel) {
  volume().set(0.7);
  EXPECT_EQ(effective_volume(), 0.7);
  muted().set(true);
  // The level is still set to 0.7 here; muting alone brings the result to 0.
  EXPECT_EQ(effective_volume(), 0);
  muted().set(false);
  volume().set(0);
  EXPECT_EQ(effective_volume(), 0);
}

// A system whose theme and motion settings the test can flip between two watch steps, through the
// pointer it keeps after installing the host.
struct SystemHost : ulra::Host {
  bool dark = true, still = false;
  bool apps_dark_theme() override { return dark; }
  bool animations_off() override { return still; }
};

TEST_F(ViewerPrefs, TheWatchFollowsTheSystemAndOutsideEditsOfThreeKeys) {
  auto host = std::make_shared<SystemHost>();
  ulra::set_host(host);
  ::setenv("LANGUAGE", "en_GB", 1);
  // The stamps are shared too; -2 gives both a known start, whatever an earlier test left in them.
  viewer_prefs_stamp() = -2;
  settings_stamp() = -2;
  watch_viewer_prefs_step();
  EXPECT_TRUE(is_dark());
  EXPECT_TRUE(is_english());
  EXPECT_FALSE(app_reduced_motion().untracked());
  host->dark = false;
  host->still = true;
  watch_viewer_prefs_step();
  EXPECT_FALSE(is_dark()) << "the system turned light";
  EXPECT_TRUE(app_reduced_motion().untracked());

  // Another process rewrites the file: the look changes, the sound level does not.
  write("viewer.json", "{\"appearance\":\"dark\",\"volume\":0.2,\"hide_from_capture\":false}");
  // The new write changes the file's stamp, which makes this step read it.
  watch_viewer_prefs_step();
  EXPECT_EQ(appearance().untracked(), u"dark");
  EXPECT_EQ(volume().untracked(), 1.0);
  EXPECT_FALSE(hide_from_capture().untracked());
  // The step also hands the new capture choice on to the window, seen here as flag 0.
  EXPECT_EQ(native::last_capture_flag(), 0);
  // Unchanged stamps read nothing again.
  appearance().set(u"light");
  // A second read of the file would put "dark" back over the value just set in memory.
  watch_viewer_prefs_step();
  EXPECT_EQ(appearance().untracked(), u"light");
  ::unsetenv("LANGUAGE");
  // The host is set for the whole process, so a plain one replaces the test's own.
  ulra::set_host(std::make_shared<ulra::Host>());
}

// A window's tree goes (a closed window, a test's tree) while the colours are still read.
TEST_F(ViewerPrefs, ThemedColoursAreStillReadAfterTheFadedWindowsTreeIsGone) {
  zq::zq_package_init();
  app_reduced_motion().set(false);
  appearance().set(u"dark");
  {
    ulra::Tree tree;
    ulra::View root = tree.root_view();
    tree.advance_clock(1000);
    theme_fade_setup(root);
    EXPECT_EQ(color_panel(), kPanelColors.dark);
  }
  // The tree and its root view are destroyed by now, so reading a colour must not reach into them.
  EXPECT_EQ(color_panel(), kPanelColors.dark);
  appearance().set(u"light");
  // No clock is left to drive a fade, so the new colour has to be there at once.
  EXPECT_EQ(color_panel(), kPanelColors.light);
  set_appearance_fade_reader(nullptr);
}

TEST_F(ViewerPrefs, AnAppearanceChangeCrossFadesThemedColoursFor160Ms) {
  zq::zq_package_init();
  app_reduced_motion().set(false);
  appearance().set(u"dark");
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  tree.advance_clock(1000);
  theme_fade_setup(root);
  EXPECT_EQ(color_panel(), kPanelColors.dark);
  EXPECT_EQ(zq::library().theme_mode.untracked(), 1);

  appearance().set(u"light");
  // The library's mode switches at once, from 1 for dark to 0 for light, while the panel colour
  // still has its fade ahead.
  EXPECT_EQ(zq::library().theme_mode.untracked(), 0);
  tree.advance_clock(1080);
  // The change came at 1000, so 80 of the 160 ms have passed. The test asks only for a colour that
  // is neither end, not for an exact mix.
  uint32_t halfway = color_panel();
  EXPECT_NE(halfway, kPanelColors.dark);
  EXPECT_NE(halfway, kPanelColors.light);
  // The fade ends at 1160; this is one millisecond later.
  tree.advance_clock(1161);
  EXPECT_EQ(color_panel(), kPanelColors.light);

  // Setting the same look again starts nothing.
  appearance().set(u"light");
  tree.advance_clock(1200);
  EXPECT_EQ(color_panel(), kPanelColors.light);

  // With motion reduced the change lands within a millisecond.
  app_reduced_motion().set(true);
  appearance().set(u"dark");
  // Two milliseconds after the change a 160 ms fade would hardly have begun, so the full dark
  // colour shows that it was cut short.
  tree.advance_clock(1202);
  EXPECT_EQ(color_panel(), kPanelColors.dark);
  set_appearance_fade_reader(nullptr);
}

}  // namespace
}  // namespace rovel::testing
