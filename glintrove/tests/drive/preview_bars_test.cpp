// The clip preview in full screen: its bars fade while the pointer rests and a pointer move
// brings them back, in both languages.
#include "drive_fixture.h"

namespace {

using drive_test::DriveViewer;

struct PreviewBars : DriveViewer {};

TEST_F(PreviewBars, InFullScreenAPointerMoveBringsTheFadedBarsBack) {
  struct Case {
    const char* language;
    const char* paused;
    const char* saved;
    const char* full;
    const char* unfull;
    const char* bar;
  } cases[] = {
      {"zh", "已暂停", "已保存片段", "全屏", "退出全屏", "播放进度"},
      {"en", "Paused", "Saved clips", "Full screen", "Exit full screen", "Playback position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string home = dir + "/" + c.language;
    std::system(
        ("mkdir -p '" + home + "' && cp -r '" + data + "/data' '" + home + "/data'").c_str());
    std::ofstream(home + "/data/viewer.json") << "{\"language\":\"" << c.language << "\"}";
    extra_env = {"ROVEL_ROOT=" + home + "/data"};
    std::string clips = drive_test::use_clip_folder(home, extra_env);
    std::system(("mkdir -p '" + clips + "/澜岫' && set -- '" + home +
                 "'/data/Buffer/*.mp4 && cp \"$1\" '" + clips + "/澜岫/clip-a.mp4'")
                    .c_str());
    // The "/" between the bar's times shows only while the bar does. The bars stay 2 s after a
    // move: a window held up that long draws no frame of them, so the pointer goes on moving
    // until they show.
    std::string script = std::string("until ") + c.paused + "\ntap =" + c.saved +
                         "\nuntil =clip-a\ntap =clip-a\nuntil =" + c.bar +
                         "\nuntil =/\ntap =" + c.full + "\nuntil =" + c.unfull +
                         "\ngone =/\nshot preview_bars_faded_" + c.language +
                         "\nmoveuntil 700 400 =/\nshot preview_bars_back_" + c.language + "\nexit";
    std::string out;
    int code = DriveViewer::run(script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

}  // namespace
