/*
 * Checks choose_start_mode against a table of environments, each passed in through a lookup
 * callback instead of being set in the process. Every row is held to its mode, heights and hidden
 * flag, then to widths and base colours that depend on the mode.
 */
#include <gtest/gtest.h>

#include <map>

#include "rovel/app/entry.h"

namespace rovel {
namespace {

TEST(StartMode, TheEnvironmentChoosesOneModeOnce) {
  using Env = std::map<std::string, String>;
  // The rows fix a precedence: ROVEL_DEMUX beats ROVEL_NOTE, which beats ROVEL_TRAY. The tray
  // needs exactly "1", so "true" and " 1" give the main window. ROVEL_HIDDEN counts only beside
  // ROVEL_RESIDENT.
  struct Case {
    Env env;
    WindowMode mode;
    double min_h, h;
    bool hidden;
  } cases[] = {
      {{}, WindowMode::Main, 720, 900, false},
      {{{"ROVEL_NOTE", u"1"}}, WindowMode::Note, 52, 52, false},
      {{{"ROVEL_NOTE", u"x"}, {"ROVEL_TRAY", u"1"}}, WindowMode::Note, 52, 52, false},
      {{{"ROVEL_NOTE", u"saved"}}, WindowMode::Note, 52, 52, false},
      {{{"ROVEL_NOTE", u"saved"}, {"ROVEL_NOTE_PATH", u"/c/a.mp4"}},
       WindowMode::Note,
       140,
       140,
       false},
      {{{"ROVEL_TRAY", u"1"}}, WindowMode::Tray, 368, 368, false},
      {{{"ROVEL_TRAY", u"true"}}, WindowMode::Main, 720, 900, false},
      {{{"ROVEL_TRAY", u" 1"}}, WindowMode::Main, 720, 900, false},
      {{{"ROVEL_RESIDENT", u"1"}, {"ROVEL_HIDDEN", u"1"}}, WindowMode::Main, 720, 900, true},
      {{{"ROVEL_HIDDEN", u"1"}}, WindowMode::Main, 720, 900, false},
      {{{"ROVEL_DEMUX", u"/a.mp4"}, {"ROVEL_NOTE", u"1"}}, WindowMode::Dump, 0, 0, false},
  };
  for (const Case& c : cases) {
    // An unset name answers an empty String, so the chooser cannot tell unset from empty here.
    StartMode m = choose_start_mode([&](std::string_view name) {
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? String{} : it->second;
    });
    // A failure prints how many variables the row sets, not its index; several rows share a count.
    EXPECT_EQ(m.mode, c.mode) << c.env.size();
    EXPECT_EQ(m.min_height, c.min_h);
    EXPECT_EQ(m.height, c.h);
    EXPECT_EQ(m.hidden, c.hidden);
    if (m.mode == WindowMode::Main) {
      EXPECT_EQ(m.min_width, 1000);
      EXPECT_EQ(m.width, 1440);
      EXPECT_EQ(m.base_dark, 0x1b1c1fffu);
    } else if (m.mode == WindowMode::Tray) {
      EXPECT_EQ(m.min_width, 280);
      EXPECT_EQ(m.width, 280);
      EXPECT_EQ(m.base_light, 0xe6e8ecffu);
    } else if (m.mode == WindowMode::Note) {
      EXPECT_EQ(m.width, 360);
    }
  }
}

}  // namespace
}  // namespace rovel
