/*
 * Checks the window glue helpers with fixed inputs: parsing the recorder's window id, counting
 * put-aways, wakes and request messages, placing the panel and choosing the UI language. Two tests
 * write environment variables, which belong to the whole process. The counting tests expect counts
 * that start from zero, so nothing may raise them earlier in the same process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "native/window/window_glue.h"

namespace rovel::native {
namespace {

// Zero stands for a refusal. 100000000 is refused because it needs 33 bits, and the last two rows
// differ by one leading zero, which sets the limit at 31 characters.
TEST(RecorderWindowId, ParsesHexadecimalIdsAndRefusesTheRest) {
  struct Case {
    const char* text;
    uint32_t id;
  } cases[] = {
      {"1a00003", 0x1a00003},
      {"0x1A00003", 0x1a00003},
      {"ffffffff", 0xffffffff},
      {"100000000", 0},
      {"", 0},
      {"0x", 0},
      {"12g4", 0},
      {" 12", 0},
      {"-12", 0},
      {"00000000000000000000000000000001", 0},  // 32 characters
      {"0000000000000000000000000000001", 1},   // 31
  };
  for (const Case& c : cases) EXPECT_EQ(recorder_window_id(c.text), c.id) << c.text;
  EXPECT_EQ(recorder_window_id(nullptr), 0u);
}

TEST(RecorderWindowId, PostingWithoutAValidVariableAnswersFalse) {
  unsetenv("ROVEL_RECORDER_HWND");
  EXPECT_FALSE(post_to_recorder(kOpenViewer));
  setenv("ROVEL_RECORDER_HWND", "not-hex", 1);
  EXPECT_FALSE(post_to_recorder(kOpenViewer));
  unsetenv("ROVEL_RECORDER_HWND");
}

TEST(ResidentCounters, PutAwaysInTheHighHalfWakesWrapInTheLow) {
  int32_t before = resident_counters();
  ASSERT_EQ(before, 0);
  for (int i = 0; i < 3; ++i) count_put_away();
  for (int i = 0; i < 5; ++i) count_wake();
  EXPECT_EQ(resident_counters(), 3 * 65536 + 5);
  // 65531 more wakes bring the low half to 65536, which must become 0 without carrying into the
  // put-aways above it.
  for (int i = 0; i < 65536 - 5; ++i) count_wake();
  EXPECT_EQ(resident_counters(), 3 * 65536) << "the wake half wraps alone";
}

TEST(WindowMessages, NoteAndTrayRequestsAreCountedWithTheirPoint) {
  note_window_message(kNoteRequestMessage, 0, 0);
  note_window_message(kTrayRequestMessage, 1900, 1070);
  note_window_message(kTrayRequestMessage, 40, 30);
  // A message of another kind must neither count nor move the stored point, which stays at 40, 30.
  note_window_message(0x8052, 1, 1);
  EXPECT_EQ(note_request_count(), 1);
  EXPECT_EQ(tray_request_count(), 2);
  EXPECT_EQ(tray_request_x(), 40);
  EXPECT_EQ(tray_request_y(), 30);
}

// Each axis is settled separately: x 1900 less the width 280 gives 1620, while y 100 less the
// height 368 would be negative, so the top edge goes to 100 instead.
TEST(PanelPlacement, BottomRightAtThePointInsideTheWorkArea) {
  WorkArea area{0, 0, 1920, 1040};
  struct Case {
    int32_t x, y;
    PanelPlace place;
  } cases[] = {
      {1900, 1030, {1620, 662, 280, 368}},  // corner at the point
      {1919, 1079, {1639, 672, 280, 368}},  // below the work area: clamped up
      {10, 20, {10, 20, 280, 368}},         // near the top-left: top-left at the point
      {1000, 100, {720, 100, 280, 368}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_panel(280, 368, c.x, c.y, area), c.place) << c.x;
  EXPECT_EQ(logical_to_pixels(280, 1.5), 420);
  EXPECT_EQ(logical_to_pixels(12, 1.25), 15);
  EXPECT_EQ(logical_to_pixels(12, 0), 12);
}

// An empty variable counts as unset, so the row with an empty LANGUAGE is decided by LC_ALL.
TEST(UiLanguage, TheFirstSetVariableDecides) {
  struct Case {
    const char *language, *lc_all, *lang;
    bool chinese;
  } cases[] = {
      {"zh_CN:en", nullptr, "en_US.UTF-8", true}, {nullptr, nullptr, "zh_TW.UTF-8", true},
      {"en_GB", nullptr, "zh_CN.UTF-8", false},   {"", "zh_CN.UTF-8", "en_US", true},
      {nullptr, nullptr, nullptr, false},         {nullptr, nullptr, "C", false},
  };
  for (const Case& c : cases) {
    auto put = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    put("LANGUAGE", c.language);
    put("LC_ALL", c.lc_all);
    put("LC_MESSAGES", nullptr);
    put("LANG", c.lang);
    EXPECT_EQ(ui_language_is_chinese(), c.chinese) << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace rovel::native
