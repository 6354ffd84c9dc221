// The main window's keys: the bindings in order, the guard without a buffer or with the
// library in front, Escape closing one thing per press in its order, the frame-step keys
// offered to the region first, the region keys and the shortcut labels.
#include <gtest/gtest.h>

#include <optional>

#include "rovel/commands/key_map.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/library_data.h"
#include "rovel/model/logs.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/region.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/timeline.h"
#include "rovel/model/windows_data.h"
#include "timeline/manual_clock.h"

namespace rovel {
namespace {

using namespace keys;
using testing::ManualClock;
using testing::set_buffer;

// Sends key presses through the real key map and command handlers, while the shell and the player
// are lambdas that write to the fixture's members. A press is looked up in the map, runs a command
// that main_commands or bind_region_keys registered, and shows up either in those members or in
// the process-wide model state. The returned bool tells whether a command took the key. SetUp
// therefore resets the model state the commands read, and TearDown removes what would outlive the
// fixture.
struct Keys : ::testing::Test {
  ManualClock clock;
  CommandHandlers root;
  std::vector<KeyBinding> map = main_key_map();
  bool library = false, fullscreen = false, settings = false, consent = false;
  int settings_toggles = 0, steps = 0, plays = 0;
  std::vector<double> scrubs;

  void SetUp() override {
    clock.install();
    set_buffer({{0, 600000}});
    ShellSurfaces s;
    s.library_open = [this] { return library; };
    s.close_library = [this] { library = false; };
    // Counts the calls and leaves the settings flag alone, so a test has to change that flag
    // itself.
    s.toggle_settings = [this] { ++settings_toggles; };
    s.settings_open = [this] { return settings; };
    s.consent_open = [this] { return consent; };
    s.consent_for_review = [] { return true; };
    s.close_consent = [this] { consent = false; };
    s.fullscreen = [this] { return fullscreen; };
    s.set_fullscreen = [this](bool on) { return fullscreen = on; };
    set_shell_surfaces(s);
    PlayerHooks hooks;
    hooks.scrub_to = [this](double t) { scrubs.push_back(t); };
    // Adds one for a play and nothing for a pause.
    hooks.play_or_pause = [this](bool on) { plays += on; };
    hooks.seek_to = [](double) {};
    set_player_hooks(hooks);
    main_commands(root);
    bind_region_keys(root);
    clip_mode().set(false);
    clear_region();
    export_scope().set(0);
    fullscreen_on().set(false);
    save_sheet_open().set(false);
    save_busy_path().set(String{});
    av1_notice_path().set(String{});
    close_overlay_menu();
    // Every test starts with the playhead at 100000 ms from the buffer start, inside the 600000 ms
    // buffer, and not playing.
    play_anchor().set(PlayAnchor{100000, clock.now, 1, 0});
    playing().set(0);
  }
  void TearDown() override {
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    set_shell_surfaces({});
    set_player_hooks({});
    clear_clip_history();
    clip_mode().set(false);
    clear_region();
    segment_list().clear();
    bump_buffer_version();
    clock.uninstall();
  }
  bool press(std::int32_t key, std::int32_t mods = 0) { return root.press(map, key, mods); }
};

TEST_F(Keys, TheMapHoldsTheMainBindingsThenTheRegionOnes) {
  ASSERT_EQ(map.size(), 34u + 19u);
  EXPECT_EQ(map[0], (KeyBinding{chr(u' '), u"play", 0}));
  EXPECT_EQ(map[5], (KeyBinding{kEnter, u"save-copy", kShift}));
  EXPECT_EQ(map[29], (KeyBinding{kCopy, u"copy-frame", kCtrl}));
  EXPECT_EQ(map[33], (KeyBinding{chr(u'm'), u"mark", 0}));
  // Index 34 is the first region binding, right after the 34 main ones; a main binding added or
  // removed shifts it and the size above.
  EXPECT_EQ(map[34], (KeyBinding{kUp, u"rgn-up", 0}));
  EXPECT_EQ(map.back(), (KeyBinding{chr(u'z'), u"clip-redo", kCtrl | kShift}));
  EXPECT_EQ(commands_for_key(map, chr(u'='), kShift), (std::vector<String>{u"zoom-in"}));
  EXPECT_EQ(app_command_table().size(), 26u);
}

TEST_F(Keys, WithoutABufferOrWithTheLibraryOnlyEscapeAndSettingsRun) {
  for (bool empty_buffer : {true, false}) {
    if (empty_buffer) {
      set_buffer({});
    } else {
      library = true;
    }
    EXPECT_FALSE(press(chr(u' '))) << empty_buffer;
    EXPECT_FALSE(press(kLeft)) << empty_buffer;
    EXPECT_FALSE(press(chr(u'c'))) << empty_buffer;
    EXPECT_FALSE(press(kUp, kShift)) << empty_buffer;
    EXPECT_TRUE(press(chr(u','), kCtrl)) << empty_buffer;
    // In the first pass none of the layers set up by the fixture is open, and Escape is still
    // taken.
    EXPECT_TRUE(press(kEscape)) << empty_buffer;
  }
  EXPECT_EQ(settings_toggles, 2);
  // Had the C press got through, clip mode would be on.
  EXPECT_FALSE(clip_mode().untracked());
}

// A sheet is modal: the timeline it covers hears none of the keys but the sheet's own.
TEST_F(Keys, ASheetUpPassesOnlyTheCommandsItBinds) {
  struct Sheet {
    const char* name;
    std::function<void(bool)> up;
    std::function<bool()> shown;
  };
  const Sheet sheets[] = {
      {"settings", [this](bool on) { settings = on; }, [this] { return settings; }},
      {"save", [](bool on) { save_sheet_open().set(on); },
       [] { return save_sheet_open().untracked(); }},
      {"consent", [this](bool on) { consent = on; }, [this] { return consent; }},
      {"av1 notice", [](bool on) { av1_notice_path().set(on ? u"/tmp/a.mp4" : u""); },
       [] { return !av1_notice_path().untracked().empty(); }},
  };
  // SetUp does not empty the markers, and the check below that M added none needs an empty list.
  marker_list().clear();
  for (const Sheet& sheet : sheets) {
    // Clip mode with an edited region lies under each sheet, so a key that slipped through would
    // have something visible to change.
    enter_clip_mode();
    custom_region().set(Rect{100, 100, 200, 200});
    region_mode().set(true);
    scrubs.clear();
    sheet.up(true);
    EXPECT_FALSE(press(chr(u' '))) << sheet.name;
    EXPECT_FALSE(press(chr(u'c'))) << sheet.name;
    EXPECT_FALSE(press(chr(u'm'))) << sheet.name;
    EXPECT_FALSE(press(chr(u'j'))) << sheet.name;
    EXPECT_FALSE(press(kRight, kShift)) << sheet.name;
    EXPECT_FALSE(press(kDown)) << sheet.name;
    EXPECT_EQ(plays, 0) << sheet.name;
    EXPECT_TRUE(clip_mode().untracked()) << sheet.name;
    EXPECT_TRUE(scrubs.empty()) << sheet.name;
    // A Down press that reached the region would have moved its top edge.
    EXPECT_EQ(custom_region().untracked()->y, 100) << sheet.name;
    EXPECT_TRUE(marker_list().empty()) << sheet.name;
    // Escape closes the sheet, not what lies under it.
    EXPECT_TRUE(press(kEscape)) << sheet.name;
    if (sheet.shown()) sheet.up(false);  // the settings hook only counts its toggles
    EXPECT_TRUE(custom_region().untracked()) << sheet.name;
    // Puts the state back so that the next sheet starts from the same layers.
    clip_mode().set(false);
    clear_region();
  }
  // The one toggle is Escape closing the settings; the other three sheets close by other means.
  EXPECT_EQ(settings_toggles, 1);
  // The settings' own key still toggles it; with no sheet the keys reach the timeline again.
  settings = true;
  EXPECT_TRUE(press(chr(u','), kCtrl));
  EXPECT_EQ(settings_toggles, 2);
  settings = false;
  EXPECT_TRUE(press(chr(u' ')));
  EXPECT_EQ(plays, 1);
}

TEST_F(Keys, PageKeysAreNotTheMainWindows) {
  EXPECT_FALSE(press(kPageUp));
  EXPECT_FALSE(press(kPageDown));
}

TEST_F(Keys, EscapePeelsOneLayerAtATime) {
  enter_clip_mode();
  custom_region().set(Rect{10, 10, 100, 100});
  // Goes through the shell hook, so both the model's flag and the fixture's own are set.
  set_fullscreen(true);
  export_window_id().set(42);
  save_sheet_open().set(true);
  save_notice_text().set(u"saved");
  // The closing order is not simply the newest layer first: the message is set after the sheet,
  // yet it goes last.
  open_overlay_menu_at(10, 10, {MenuItem{u"a", u"", [] {}}});
  // Presses Escape once and checks that the named layer is gone; the checks between the calls show
  // that the next layer survived that press.
  auto peeled = [&](const char* what, const std::function<bool()>& gone) {
    EXPECT_TRUE(press(kEscape)) << what;
    EXPECT_TRUE(gone()) << what;
  };
  peeled("menu", [] { return !overlay_menu().untracked() && !overlay_menu_open().untracked(); });
  EXPECT_TRUE(save_sheet_open().untracked());
  peeled("sheet", [] { return !save_sheet_open().untracked(); });
  EXPECT_TRUE(custom_region().untracked());
  peeled("region", [] { return !custom_region().untracked(); });
  EXPECT_TRUE(fullscreen_on().untracked());
  peeled("full screen", [&] { return !fullscreen_on().untracked() && !fullscreen; });
  EXPECT_EQ(export_window_id().untracked(), 42);
  peeled("window", [] { return export_window_id().untracked() == 0; });
  EXPECT_TRUE(clip_mode().untracked());
  peeled("clip mode", [] { return !clip_mode().untracked(); });
  EXPECT_EQ(save_notice_text().untracked(), u"saved");
  peeled("message", [] { return save_notice_text().untracked().empty(); });
}

TEST_F(Keys, EscapeDuringASaveCancelsItAndKeepsTheSheet) {
  save_sheet_open().set(true);
  save_busy_path().set(u"/tmp/out.mp4");
  EXPECT_TRUE(press(kEscape));
  EXPECT_TRUE(save_sheet_open().untracked());
  // Stands for the end of the save: with no busy path, the next Escape closes the sheet.
  save_busy_path().set(String{});
  EXPECT_TRUE(press(kEscape));
  EXPECT_FALSE(save_sheet_open().untracked());
}

TEST_F(Keys, StepKeysMoveAnEditedRegionInsteadOfThePlayhead) {
  EXPECT_TRUE(press(kRight, kShift));
  // With no region being edited, Shift+Right scrubs 5 seconds ahead, from 100000 to 105000.
  EXPECT_EQ(scrubs, (std::vector<double>{105000}));
  enter_clip_mode();
  custom_region().set(Rect{100, 100, 200, 200});
  region_mode().set(true);
  EXPECT_TRUE(press(kRight, kShift));
  EXPECT_TRUE(press(kLeft));
  // Shift moves by 10 and a plain press by 1: 100 + 10 - 1 = 109.
  EXPECT_EQ(custom_region().untracked()->x, 109);
  // Still only the scrub from before clip mode, so neither nudge reached the playhead.
  EXPECT_EQ(scrubs.size(), 1u);
  EXPECT_TRUE(clip_undo());  // the nudges were undo points
  // Only the last nudge is taken back, 109 to 110, so each press is a step of its own.
  EXPECT_EQ(custom_region().untracked()->x, 110);
}

TEST_F(Keys, RegionKeysWorkOnlyWhileTheRegionIsEdited) {
  EXPECT_FALSE(root.run(u"rgn-up"));
  EXPECT_FALSE(root.run(u"rgn-delete"));
  enter_clip_mode();
  custom_region().set(Rect{100, 100, 200, 200});
  // A region exists now, but its keys stay off until it is being edited.
  EXPECT_FALSE(root.run(u"rgn-down10"));
  region_mode().set(true);
  EXPECT_TRUE(press(kDown, kShift));
  EXPECT_EQ(custom_region().untracked()->y, 110);
  EXPECT_TRUE(press(kRight, kAlt | kShift));
  // Alt turns the move into a resize: the width grows by 10 and the region keeps its place.
  EXPECT_EQ(custom_region().untracked()->w, 210);
  EXPECT_FALSE(press(kTab));  // ends editing and lets Tab move the focus
  EXPECT_FALSE(region_mode().untracked());
  // The region is still there, but Tab ended its editing, so Delete is not taken.
  EXPECT_FALSE(press(kDelete));
  EXPECT_TRUE(press(chr(u'z'), kCtrl));  // clip undo is taken in clip mode
}

TEST_F(Keys, ClipKeysTakeAnUndoPointAndPlayHonoursTheSelection) {
  EXPECT_TRUE(press(chr(u'c')));
  EXPECT_TRUE(clip_mode().untracked());
  EXPECT_EQ(clip_in().untracked(), 100000);
  play_anchor().set(PlayAnchor{110000, clock.now, 1, 0});
  EXPECT_TRUE(press(chr(u'o')));
  EXPECT_EQ(clip_out().untracked(), 110000);
  EXPECT_TRUE(clip_undo());
  // The end that clip mode chose on entry, 30 seconds after the playhead at 100000.
  EXPECT_EQ(clip_out().untracked(), 130000);
  EXPECT_TRUE(press(kHome));
  // Home goes to the start of the selection, not to the start of the buffer.
  EXPECT_EQ(scrubs.back(), 100000);
  EXPECT_TRUE(press(chr(u' ')));
  EXPECT_EQ(plays, 1);
  EXPECT_TRUE(press(chr(u'c')));
  EXPECT_FALSE(clip_mode().untracked());
}

// "[" goes to the marker before the playhead and "]" to the one after it; standing on a marker
// (or within half a second of it) skips it, and past the last one "]" goes nowhere.
TEST_F(Keys, BracketKeysJumpToThePreviousAndTheNextMarker) {
  // Markers hold absolute times and the buffer starts at 1e12, while the playhead and the scrubs
  // count from the buffer start.
  marker_list() = {1e12 + 20000, 1e12 + 50000, 1e12 + 80000};
  struct Case {
    const char* where;
    double playhead;
    // Where "[" and "]" should scrub to; nullopt means no scrub at all.
    std::optional<double> back, on;
  } cases[] = {
      {"before the first", 10000, std::nullopt, 20000},
      {"between", 30000, 20000, 50000},
      {"on a marker", 50000, 20000, 80000},
      {"just past a marker", 50300, 20000, 80000},
      {"past the last", 90000, 80000, std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool forward : {false, true}) {
      scrubs.clear();
      // Set anew for each press, because the scrub hook only records its target and leaves the
      // playhead where it was.
      play_anchor().set(PlayAnchor{c.playhead, clock.now, 1, 0});
      press(chr(forward ? u']' : u'['));
      const std::optional<double>& want = forward ? c.on : c.back;
      if (want) {
        EXPECT_EQ(scrubs, (std::vector<double>{*want})) << c.where << (forward ? " ]" : " [");
      } else {
        EXPECT_TRUE(scrubs.empty()) << c.where << (forward ? " ]" : " [");
      }
    }
  }
  // The fixture does not empty the marker list, so these would stay for later tests.
  marker_list().clear();
}

TEST(ShortcutLabels, NamedCommandsHaveKeyCapsAndOthersNone) {
  struct Case {
    const char16_t* command;
    const char16_t* label;
  } cases[] = {{u"play", u"Space"},  {u"escape", u"Esc"},   {u"settings", u"Ctrl+,"},
               {u"undo", u"Ctrl+Z"}, {u"clip-after", u"]"}, {u"latest", u""}};
  // A command without a key cap gives an empty label, as "latest" does.
  for (const auto& c : cases) EXPECT_EQ(command_shortcut_label(c.command), c.label);
}

}  // namespace
}  // namespace rovel
