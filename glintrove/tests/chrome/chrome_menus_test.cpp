// The chrome's menus and the title bar's geometry.
#include "rovel/views/main_chrome.h"

#include <gtest/gtest.h>

namespace rovel::testing {

namespace {
// Flattens a menu into one string so that labels, hints and order are compared at once. A null
// item is a separator and reads as —. The hint follows its label with no space, which is how a
// ticked entry comes out as 1.5×✓.
std::u16string joined(const MenuItems& items) {
  std::u16string out;
  for (const auto& item : items) {
    if (!out.empty()) out += u"|";
    out += item ? item->label + item->hint : u"—";
  }
  return out;
}
}  // namespace

TEST(ChromeMenus, SpeedLabelsAndCheck) {
  EXPECT_EQ(speed_label(1.5), u"1.5×");
  EXPECT_EQ(speed_label(2), u"2×");
  EXPECT_EQ(speed_label(0.5), u"0.5×");
  double chosen = 0;
  MenuItems items = speed_menu_items(1.5, [&](double r) { chosen = r; });
  EXPECT_EQ(joined(items), u"0.5×|1×|1.5×✓|2×|4×|8×|10×|20×");
  items[4]->action();
  EXPECT_EQ(chosen, 4);
}

TEST(ChromeMenus, ZoomSpansBelowTheFit) {
  double chosen = 0;
  auto set = [&](double s) { chosen = s; };
  // Spans are in milliseconds: 480000 is 8 minutes, so the 10 minute entry and the longer ones
  // drop out. Half a millisecond off 300000 or 480000 still ticks the entry, so exact equality
  // would not do.
  EXPECT_EQ(joined(zoom_menu_items(480000, 300000.5, set)), u"1 分钟|5 分钟✓|全部");
  EXPECT_EQ(joined(zoom_menu_items(480000, 479999.5, set)), u"1 分钟|5 分钟|全部✓");
  MenuItems all = zoom_menu_items(480000, 60000, set);
  all.back()->action();
  EXPECT_EQ(chosen, 480000);
  EXPECT_EQ(joined(zoom_menu_items(7200000, 60000, set)),
            u"1 分钟✓|5 分钟|10 分钟|30 分钟|1 小时|全部");
}

TEST(ChromeMenus, StatusMenuByState) {
  struct Case {
    bool recording;
    std::u16string code;
    bool trouble;
    std::u16string menu;
  } cases[] = {
      {true, u"recording", false, u"暂停 15 分钟|暂停 1 小时|—|关闭后台录制"},
      {false, u"paused", false, u"继续录制|—|关闭后台录制"},
      {false, u"disabled", false, u"开启后台录制"},
      {false, u"noPermission", false, u"开启屏幕录制权限…|—|关闭后台录制"},
      {false, u"locked", false, u"关闭后台录制"},
      {true, u"recording", true, u"暂停 15 分钟|暂停 1 小时|—|关闭后台录制|—|录像位置设置…"},
  };
  for (const Case& c : cases) {
    // In the last case trouble adds a separator and the settings entry after the usual recording
    // menu.
    EXPECT_EQ(joined(status_menu_items(c.recording, c.code, c.trouble)), c.menu);
  }
}

TEST(ChromeGeometry, MaximiseButtonIsTheSecondBoxFromTheRight) {
  // Two boxes of 46 end at the right edge: 1440 - 2 × 46 = 1348.
  EXPECT_EQ(maximize_button_box(1440), (ButtonBox{1348, 0, 46, 40}));
  EXPECT_EQ(maximize_button_box(800), (ButtonBox{708, 0, 46, 40}));
  EXPECT_EQ(title_bar_height(), 40.0);
}

}  // namespace rovel::testing
