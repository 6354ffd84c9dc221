// The About section's model: "update.json" read into its record, the status line, button and
// changelog button of each state, what a press writes to "update.request", the poll that
// bumps only while a section is shown, the pages the links open, and the diagnostics report
// with its copy messages.
#include "about_fixture.h"

#include <sys/stat.h>

#include "rovel/model/site_links.h"
#include "signals/computed.h"

namespace rovel::testing {
namespace {

using About = AboutTest;

// Two kinds of "nothing to tell" are kept apart here. A file that is absent, empty, not an object
// or cut off gives "unasked", while an object without a usable state, such as {"percent":100} or
// one whose state is the number 7, gives an empty state. A percent that is not known is -1, since
// 0 is a real share.
TEST_F(About, UpdateFileReadsIntoItsRecord) {
  struct Case {
    const char* json;  // nullptr: no file
    const char* state;
    const char* version;
    bool by_hand;
    int percent;
    const char* error;
  };
  // Types are strict: "byHand" counts only as a JSON true, so the string "true" reads as false,
  // and the string "5" is no percent. A fraction is cut, not rounded, so 42.9 gives 42. The range
  // is judged before the cut: 100.5 is unknown although cutting it first would have given a valid
  // 100. A leading byte order mark is skipped.
  Case cases[] = {
      {nullptr, "unasked", "", false, -1, ""},
      {"", "unasked", "", false, -1, ""},
      {"[1]", "unasked", "", false, -1, ""},
      {"{\"state\":\"fet", "unasked", "", false, -1, ""},  // half written
      {"\xEF\xBB\xBF{\"state\":\"fetching\",\"version\":\"0.2.0\",\"percent\":42.9}", "fetching",
       "0.2.0", false, 42, ""},
      {"{\"state\":\"found\",\"byHand\":\"true\"}", "found", "", false, -1, ""},
      {"{\"state\":\"found\",\"byHand\":true,\"percent\":\"5\"}", "found", "", true, -1, ""},
      // A share of the download no download has is unknown.
      {"{\"state\":7,\"percent\":1e12,\"error\":\"checksum\"}", "", "", false, -1, "checksum"},
      {"{\"percent\":-3.7}", "", "", false, -1, ""},
      {"{\"percent\":100.5}", "", "", false, -1, ""},
      {"{\"percent\":100}", "", "", false, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "(none)");
    ::unlink(file("update.json").c_str());
    // The previous row's file is already removed, so a null row really runs without one instead of
    // reading what the row before left behind.
    if (c.json) write("update.json", c.json);
    UpdateStatus u = read_update_status();
    EXPECT_EQ(u8(u.state), c.state);
    EXPECT_EQ(u8(u.version), c.version);
    EXPECT_EQ(u.byHand, c.by_hand);
    EXPECT_EQ(u.percent, c.percent);
    EXPECT_EQ(u8(u.error), c.error);
  }
}

// The four answers are checked together from one file because the card shows them side by side: a
// state that changed its line but not its button or its busy flag would fail here.
TEST_F(About, EachStateShowsItsLineAndButton) {
  struct Case {
    const char* json;
    const char* status;
    const char* button;
    bool changelog, busy;
  };
  // Changelog and busy are independent: "found" and "ready" have only the changelog, "checking"
  // and "installing" are only busy, and "fetching" is both. State names match by exact case, so
  // "Ready" falls back to the plain version line. A failure without a known error gets the network
  // message, and a percent of 1e300 drops the share from the line instead of printing it.
  Case cases[] = {
      {"{}", "当前版本 0.1.24 · 便携/开发构建", "检查更新", false, false},
      {"{\"state\":\"checking\"}", "正在检查更新…", "检查中…", false, true},
      {"{\"state\":\"latest\"}", "已是最新版本", "检查更新", false, false},
      {"{\"state\":\"found\",\"version\":\"0.2.0\"}", "发现新版本 0.2.0", "立即更新", true, false},
      {"{\"state\":\"found\",\"version\":\"0.2.0\",\"byHand\":true}", "发现新版本 0.2.0",
       "前往下载", true, false},
      {"{\"state\":\"fetching\",\"version\":\"0.2.0\",\"percent\":42.9}", "正在下载 0.2.0（42%）",
       "下载中…", true, true},
      {"{\"state\":\"fetching\",\"version\":\"0.2.0\"}", "正在下载 0.2.0…", "下载中…", true, true},
      {"{\"state\":\"fetching\",\"version\":\"0.2.0\",\"percent\":1e300}", "正在下载 0.2.0…",
       "下载中…", true, true},
      {"{\"state\":\"ready\",\"version\":\"0.2.0\"}", "新版本 0.2.0 已下载，空闲时自动完成更新",
       "重启并更新", true, false},
      {"{\"state\":\"installing\"}", "正在重启并安装更新…", "正在更新…", false, true},
      {"{\"state\":\"failed\",\"error\":\"checksum\"}", "安装包签名或校验失败", "检查更新", false,
       false},
      {"{\"state\":\"failed\",\"error\":\"install_failed\"}", "未能启动更新安装程序", "检查更新",
       false, false},
      {"{\"state\":\"failed\"}", "检查或下载更新失败，请检查网络", "检查更新", false, false},
      {"{\"state\":\"Ready\",\"version\":\"0.2.0\"}", "当前版本 0.1.24 · 便携/开发构建", "检查更新",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    write("update.json", c.json);
    EXPECT_EQ(u8(update_status_text()), c.status);
    EXPECT_EQ(u8(update_button_label()), c.button);
    EXPECT_EQ(update_shows_changelog(), c.changelog);
    EXPECT_EQ(update_busy(), c.busy);
  }
  // The same file as the 42% row above, now in English, shows that the number is filled into the
  // translated pattern too. The language needs no reset, as the fixture's SetUp sets it back for
  // the next test.
  set_interface_english(true);
  write("update.json", "{\"state\":\"fetching\",\"version\":\"0.2.0\",\"percent\":42.9}");
  EXPECT_EQ(u8(update_status_text()), "Downloading 0.2.0 (42%)");
}

TEST_F(About, APressWritesTheBareRequest) {
  struct Case {
    const char* json;     // nullptr: no file
    const char* request;  // nullptr: nothing written
  };
  // The request follows from the state: nothing newer known asks for "check", "found" or "ready"
  // asks for "update", and a busy state writes nothing. The "yes" row is not a by-hand update,
  // since only a JSON true is, so it still writes its request and opens no page.
  Case cases[] = {
      {nullptr, "check"},
      {"{\"state\":\"latest\"}", "check"},
      {"{\"state\":\"failed\"}", "check"},
      {"{\"state\":\"found\",\"byHand\":\"yes\"}", "update"},
      {"{\"state\":\"ready\"}", "update"},
      {"{\"state\":\"checking\"}", nullptr},
      {"{\"state\":\"fetching\",\"percent\":42.9}", nullptr},
      {"{\"state\":\"installing\"}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "(none)");
    ::unlink(file("update.json").c_str());
    ::unlink(file("update.request").c_str());
    if (c.json) write("update.json", c.json);
    std::int32_t before = update_status_version().untracked();
    update_action();
    if (c.request) {
      EXPECT_EQ(read("update.request"), c.request);  // no line end, no zero
      // One press bumps the version exactly once, so whatever follows it reads the state again
      // after the request is written.
      EXPECT_EQ(update_status_version().untracked(), before + 1);
    } else {
      EXPECT_FALSE(exists("update.request"));
    }
  }
}

// By-hand updates leave the recorder out: the press opens the site, in the interface language of
// that moment, and must leave no request behind.
TEST_F(About, AByHandUpdateOpensTheDownloadPageAndWritesNothing) {
  write("update.json", "{\"state\":\"found\",\"byHand\":true}");
  update_action();
  set_interface_english(true);
  update_action();
  // The two openers run on their own: their lines come in either order.
  std::string lines = opened(2);
  EXPECT_TRUE(lines == std::string(kSiteAddress) + "\n" + kSiteAddress + "?lang=en\n" ||
              lines == std::string(kSiteAddress) + "?lang=en\n" + kSiteAddress + "\n")
      << lines;
  EXPECT_FALSE(exists("update.request"));
}

// The fixture starts with no section shown, so the first step must answer false and leave the
// version alone. The answer and the bump go together: true means that the step bumped.
TEST_F(About, ThePollBumpsOnlyWhileASectionIsShown) {
  std::int32_t v = update_status_version().untracked();
  EXPECT_FALSE(update_poll_step());
  EXPECT_EQ(update_status_version().untracked(), v);
  about_sections_shown().set(1);
  EXPECT_TRUE(update_poll_step());
  EXPECT_EQ(update_status_version().untracked(), v + 1);
}

// Nine lines are expected: five pages in Chinese and four in English, the data folder being opened
// once. Chinese is the bare address except on the support page, which names its language both
// times. The licenses page has no language, so its line comes twice and the comparison must keep
// duplicates.
TEST_F(About, LinksOpenTheirPages) {
  open_privacy_page();
  open_changelog();
  open_licenses();
  open_donation_page();
  open_data_folder();
  set_interface_english(true);
  open_privacy_page();
  open_changelog();
  open_licenses();
  open_donation_page();
  std::string site = kSiteAddress;
  // The openers run on their own, so their lines come in any order.
  auto sorted = [](std::string s) {
    std::vector<std::string> lines;
    std::stringstream in(s);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // The wait gives up after about two seconds (200 tries of 10 ms) and returns what has come, so a
  // link that opened nothing shows up as a missing line, not as a hang.
  EXPECT_EQ(
      sorted(opened(9)),
      sorted(site + "/privacy\n" + site + "/changelog\n" + site + "/licenses.txt\n" + site +
             "/support?lang=zh\n" + root + "\n" + site + "/privacy?lang=en\n" + site +
             "/changelog?lang=en\n" + site + "/licenses.txt\n" + site + "/support?lang=en\n"));
}

TEST_F(About, BuildTextIsTrimmed) {
  struct Case {
    const char* file;
    const char* text;
  };
  // The byte order mark goes before the blanks do, or the tab behind it would stay. Blanks inside
  // the text are kept.
  Case cases[] = {{"", ""}, {" 123\n", "123"}, {"\xEF\xBB\xBF\t a b \r\n", "a b"}, {"\n\n", ""}};
  for (const Case& c : cases) EXPECT_EQ(u8(build_text_of(from_utf8(c.file))), c.text) << c.file;
}

TEST_F(About, DistributionComesFromOsRelease) {
  struct Case {
    const char* text;
    const char* name;
  };
  // PRETTY_NAME alone counts, in double quotes, single quotes or none, with or without a final
  // line end. NAME is no fallback: without PRETTY_NAME the answer is empty.
  Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'", "Arch Linux"},
      {"PRETTY_NAME=Plain", "Plain"},
      {"NAME=x\n", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(u8(distribution_of_os_release(from_utf8(c.text))), c.name) << c.text;
}

// A final line end adds no empty entry here, so the count of lines cannot reveal one; the
// diagnostics test checks the last character separately for that reason.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(About, DiagnosticsHaveNineLines) {
  graphics_name_source() = [] { return std::string("llvmpipe (LLVM 15.0.6, 256 bits)"); };
  write("state.json",
        "{\"at\":1,\"codec\":\"hevc\",\"codecWhy\":\"hardware encoder\",\"width\":2560,"
        "\"height\":1440,\"audioTrouble\":\"\"}");
  // The report mixes two sources: codec and picture size come from state.json, while the frame
  // rate and the audio switches come from these settings.
  recorder_settings().fps = 60;
  recorder_settings().microphone = true;
  bump_status_tick();
  std::string text = u8(diagnostics_text());
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 9u) << text;
  EXPECT_EQ(lines[0], "Glintrove 0.1.24 (build )");  // no build.txt beside the tests
  // Only the start is compared, because the rest of the line depends on the machine that runs the
  // test.
  EXPECT_EQ(lines[1].rfind("Linux ", 0), 0u);
  EXPECT_EQ(lines[2], "GPU: llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(lines[3], "Encoder: hevc (hardware encoder)");
  EXPECT_EQ(lines[4], "Recording: 2560x1440 @ 60 fps, quality high");
  EXPECT_EQ(lines[5], "System audio: true, microphone: true");
  EXPECT_EQ(lines[6], "Sound mux trouble: none");
  EXPECT_EQ(lines[7], "Store install: no");
  EXPECT_EQ(lines[8], "Language: zh, theme: dark");

  // A codecWhy that is empty or not a string adds nothing; no status at all shows defaults.
  for (const char* why : {"\"\"", "3"}) {
    write("state.json", std::string("{\"codec\":\"hevc\",\"codecWhy\":") + why + "}");
    bump_status_tick();
    EXPECT_EQ(lines_of(u8(diagnostics_text()))[3], "Encoder: hevc") << why;
  }
  ::unlink(file("state.json").c_str());
  graphics_name_source() = {};
  bump_status_tick();
  auto bare = lines_of(u8(diagnostics_text()));
  EXPECT_EQ(bare[2], "GPU: ?");
  EXPECT_EQ(bare[3], "Encoder: -");
  // Without a status the size falls to 0x0, but the rate stays 60: it was set in the settings
  // above, which removing state.json does not touch.
  EXPECT_EQ(bare[4], "Recording: 0x0 @ 60 fps, quality high");
}

TEST_F(About, TheLocaleLineDoesNotSubscribeItsCaller) {
  int runs = 0;
  // Each run returns a new number, so the value tells how often the report was built. Had it
  // subscribed to the language, the second get would run it again and give 2.
  ulra::Computed<int> report([&] {
    (void)diagnostics_text();
    return ++runs;
  });
  EXPECT_EQ(report.get(), 1);
  set_interface_english(true);
  EXPECT_EQ(report.get(), 1);
  // A direct call does see the new language, so the unchanged count above is not due to a switch
  // that failed.
  EXPECT_EQ(u8(locale_line()).rfind("Language: en, theme: ", 0), 0u);
}

TEST_F(About, CopyingTellsWhetherTheClipboardTookIt) {
  std::vector<std::string> taken;
  bool takes = false;
  // The lambda refers to this test's locals, so it must not be called once the body ends; the
  // fixture clears the clipboard hook before the next test.
  text_clipboard() = [&](const std::string& text) {
    taken.push_back(text);
    return takes;
  };
  copy_diagnostics();
  EXPECT_EQ(u8(about_message().untracked()), "没能复制到剪贴板");
  copy_diagnostics();
  EXPECT_EQ(u8(about_message().untracked()), "没能复制到剪贴板");
  takes = true;
  copy_diagnostics();
  EXPECT_EQ(u8(about_message().untracked()), "已复制诊断信息");
  // Refused copies were offered to the clipboard as well, hence three entries, of which the last
  // is the one taken.
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[2], u8(diagnostics_text()));
  // The message keeps its own words and is shown in the language of the moment.
  EXPECT_EQ(u8(translate_text(about_message().untracked())), "已复制诊断信息");
  // The stored message is not written again here; only its translation at display time changes
  // with the language.
  set_interface_english(true);
  EXPECT_EQ(u8(translate_text(about_message().untracked())), "Diagnostics copied");
  set_interface_english(false);
}

}  // namespace
}  // namespace rovel::testing
