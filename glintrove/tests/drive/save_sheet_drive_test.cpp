// The save sheet driven on demo data: "Save and copy" leaves the saved clip on the clipboard and
// "Save" does not, and a press beside the sheet closes it only while no save runs.
#include "drive_fixture.h"

#include <cstdio>
#include <memory>

namespace {

using namespace drive_test;

struct SaveSheetDrive : DriveViewer {
  // The script passes in the language, saves going to a clip folder of the run's own.
  void passes_in(const char* language, const char* script) {
    SCOPED_TRACE(language);
    extra_env.clear();
    use_clip_folder(dir, extra_env);
    extra_env.push_back(std::string("LANGUAGE=") + language);
    std::string out;
    EXPECT_EQ(run(script, out), 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
};

// The whole buffer saved as recorded: the fastest save there is.
#define OPEN_SHEET_AS_IS(paused, clip, whole, save, sheet, original) \
  "until " paused "\ntap =" clip "\nuntil =" whole "\ntap =" save    \
  "\n"                                                               \
  "until " sheet "\ntap =" original "\n"

TEST_F(SaveSheetDrive, SaveAndCopyPutsTheSavedClipOnTheClipboardAndSaveDoesNot) {
  struct Case {
    const char* language;
    const char* script;
    bool copies;
  };
  const Case cases[] = {
      {"en",
       OPEN_SHEET_AS_IS("Paused", "Clip", "Whole screen", "Save…", "Save clip",
                        "Original") "tap =Save and copy\nuntil Saved\n",
       true},
      {"zh_CN",
       OPEN_SHEET_AS_IS("已暂停", "剪辑", "整屏", "保存…", "保存片段",
                        "原样") "tap =保存并复制\nuntil 已保存\n",
       true},
      {"en",
       OPEN_SHEET_AS_IS("Paused", "Clip", "Whole screen", "Save…", "Save clip",
                        "Original") "tap =Save\nuntil Saved\n",
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.copies ? " save and copy" : " save"));
    std::string sub = dir + "/run" + std::to_string(++n);
    std::system(("mkdir -p '" + sub + "'").c_str());
    extra_env.clear();
    std::string folder = use_clip_folder(sub, extra_env);
    extra_env.push_back(std::string("LANGUAGE=") + c.language);
    // The clipboard then names the clip folder, where only the saved clip lies; a plain save
    // leaves whatever was there before, which never names this run's folder.
    std::string script = std::string(c.script) +
                         (c.copies ? "clipboard " : "timeout 3000\nclipboard ") + folder +
                         "/\nexit";
    std::string out;
    int code = run(script, out);
    if (c.copies) {
      EXPECT_EQ(code, 0) << out;
      EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    } else {
      EXPECT_EQ(code, 1) << out;
      EXPECT_NE(out.find("DRIVE FAIL line"), std::string::npos) << out;
      EXPECT_NE(out.find("clipboard " + folder), std::string::npos) << out;
    }
    EXPECT_FALSE(saved_file(folder).empty()) << out;
  }
}

// Clip mode has one way into the sheet: the bottom bar's save button with the selection's
// length, and no second, bare save button at the window's foot.
TEST_F(SaveSheetDrive, ClipModeShowsOneSaveButton) {
  struct Case {
    const char* language;
    const char* script;
  } cases[] = {
      {"en",
       "until Paused\ntap =Clip\nuntil =Whole screen\nuntil =Save…\ngone =Save\n"
       "shot clip-bar-en\nexit"},
      {"zh_CN",
       "until 已暂停\ntap =剪辑\nuntil =整屏\nuntil =保存…\ngone =保存\n"
       "shot clip-bar-zh\nexit"},
  };
  for (const Case& c : cases) passes_in(c.language, c.script);
}

// The demo buffer alternates H.264 and H.265 pieces at 960 × 540 and 30 fps: the as-is note
// says the save is encoded again, and the custom card offers no larger size and no higher
// rate (so no resolution or frame-rate row at all).
TEST_F(SaveSheetDrive, TheSheetOffersAndSaysWhatTheRecordingGives) {
  struct Case {
    const char* language;
    const char* script;
  };
  const Case cases[] = {
      {"en", OPEN_SHEET_AS_IS("Paused", "Clip", "Whole screen", "Save…", "Save clip",
                              "Original") "until re-encoded as H.264\ngone saved instantly\n"
                                          "shot sheet-original-en\ntap =Custom\nuntil =Quality\n"
                                          "gone =1440p\ngone =Resolution\ngone =Frame rate\n"
                                          "shot sheet-custom-en\nexit"},
      {"zh_CN", OPEN_SHEET_AS_IS("已暂停", "剪辑", "整屏", "保存…", "保存片段",
                                 "原样") "until 重新编码为 H.264\ngone 瞬间完成\n"
                                         "shot sheet-original-zh\ntap =自定义\nuntil =画质\n"
                                         "gone =1440p\ngone =分辨率\ngone =帧率\n"
                                         "shot sheet-custom-zh\nexit"},
  };
  for (const Case& c : cases) passes_in(c.language, c.script);
}

// A save slow enough to press beside the sheet while it runs: the whole buffer re-encoded.
#define START_SLOW_SAVE(paused, clip, whole, save, sheet, custom, saving)     \
  "until " paused "\ntap =" clip "\nuntil =" whole "\ntap =" save             \
  "…\n"                                                                     \
  "until " sheet "\ntap =" custom "\ntap =H.265\nuntil · H.265 ·\ntap =" save \
  "\n"                                                                        \
  "until " saving "\n"

TEST_F(SaveSheetDrive, APressBesideTheSheetClosesItOnlyWhileNoSaveRuns) {
  struct Case {
    const char* language;
    const char* script;
  };
  // The card is 560 wide in the middle of the 1440 wide window: x 100 is beside it. While the
  // save runs the press leaves the sheet (its size modes), the progress and its cancel; once
  // cancelled, the same press closes the sheet.
  const Case cases[] = {
      {"en", START_SLOW_SAVE("Paused", "Clip", "Whole screen", "Save", "Save clip", "Custom",
                             "Saving ") "tapxy 100 450\nwait 800\nuntil Saving \nuntil =By "
                                        "size\nshot beside-running-en\ntap =Cancel\ngone Saving "
                                        "\nuntil =Save and copy\ntapxy 100 450\ngone =By "
                                        "size\nexit"},
      {"zh_CN", START_SLOW_SAVE("已暂停", "剪辑", "整屏", "保存", "保存片段", "自定义",
                                "正在保存 ") "tapxy 100 450\nwait 800\nuntil 正在保存 \nuntil "
                                             "=按大小\ntap =取消\ngone 正在保存 \nuntil "
                                             "=保存并复制\ntapxy 100 450\ngone =按大小\nexit"},
  };
  for (const Case& c : cases) passes_in(c.language, c.script);
}

// Ten seconds recorded, a minute with nothing, ten more; the timeline left unfolded. The first
// 30 s selected hold ten recorded seconds: the bar, the save button, the sheet and the notice
// say 0:10, and the file holds those ten seconds, no frozen picture for the gap.
TEST_F(SaveSheetDrive, AClipOverAGapIsTheRecordedTimeItHolds) {
  if (std::system("command -v ffprobe > /dev/null") != 0) GTEST_SKIP() << "needs ffprobe";
  std::string gap_data = dir + "/gapdata";
  ASSERT_EQ(std::system(("bash '" + std::string(DEMO_MAKER) + "' '" + gap_data +
                         "' --seconds 20 --segment-seconds 10 --gap-every 1 --gap-seconds 60 > '" +
                         dir + "/gap-make.log' 2>&1")
                            .c_str()),
            0);
  std::ofstream(gap_data + "/viewer.json") << "{\"fold_gaps\":false}";
  struct Case {
    const char* language;
    const char* script;
  } cases[] = {
      {"en",
       "until Paused\nkey home\ntap =Clip\nuntil 0:00 / 0:10\nuntil =Save…\nshot gap-bar-en\ntap "
       "=Save…\n"
       "until =Save clip\nuntil =0:10\ntap =Original\nshot gap-sheet-en\ntap =Save\n"
       "until 0:10\nuntil Saved\nshot gap-notice-en\nexit"},
      {"zh_CN",
       "until 已暂停\nkey home\ntap =剪辑\nuntil 0:00 / 0:10\nuntil =保存…\ntap =保存…\nuntil "
       "=保存片段\n"
       "until =0:10\ntap =原样\nshot gap-sheet-zh\ntap =保存\nuntil 已保存\nuntil 0:10\n"
       "shot gap-notice-zh\nexit"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string sub = dir + "/gap" + std::to_string(++n);
    std::system(("mkdir -p '" + sub + "'").c_str());
    extra_env.clear();
    std::string folder = use_clip_folder(sub, extra_env);
    extra_env.push_back(std::string("LANGUAGE=") + c.language);
    extra_env.push_back("ROVEL_ROOT=" + gap_data);
    std::string out;
    EXPECT_EQ(run(c.script, out), 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    std::string file = saved_file(folder);
    ASSERT_FALSE(file.empty()) << out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(
        ::popen(
            ("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str(),
            "r"),
        ::pclose);
    char buf[64] = {0};
    ASSERT_TRUE(p && std::fgets(buf, sizeof buf, p.get()));
    EXPECT_NEAR(std::atof(buf), 10.0, 0.5) << file;
  }
}

}  // namespace
