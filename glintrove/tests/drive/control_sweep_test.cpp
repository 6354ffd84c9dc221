// A press on every control of every page, in both languages: each page's table says what each
// press is for and the steps that see it (sweep.h); a control on screen that no table names
// fails the sweep, and so does a press whose effect never shows.
#include "drive_fixture.h"
#include "sweep.h"

#include <sys/stat.h>

#include <utility>

namespace {

using namespace drive_test;

// The language's words: Chinese first, English second.
struct Words {
  bool en;
  std::string operator()(const char* zh, const char* english) const { return en ? english : zh; }
};

std::vector<Page> pages(const Words& T, const std::string& root);

struct ControlSweep : DriveViewer {
  // A fresh copy of the demo folder for each run: presses write their requests into it. The
  // desktop's opener is a stand-in that writes down what it was asked to open.
  std::string prepare(const std::string& language, int n) {
    std::string run_dir = dir + "/" + language + std::to_string(n);
    std::string root = run_dir + "/data";
    std::system(
        ("mkdir -p '" + run_dir + "/bin' && cp -r '" + data + "/data' '" + root + "'").c_str());
    std::string opener = run_dir + "/bin/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << run_dir << "/opened'\n";
    ::chmod(opener.c_str(), 0755);
    // The recorder records, with no time of its own so the status never turns stale in a run.
    std::ofstream(root + "/state.json")
        << "{\"status\":\"recording\",\"statusCode\":\"recording\",\"recording\":true,"
           "\"displayHz\":60,\"framesEncoded\":600,\"framesSkipped\":0}";
    extra_env.clear();
    use_clip_folder(run_dir, extra_env);
    extra_env.push_back("ROVEL_ROOT=" + root);
    extra_env.push_back("LANGUAGE=" + language);
    extra_env.push_back("PATH=" + run_dir + "/bin:" + std::string(std::getenv("PATH")));
    return run_dir;
  }
};

void sweep(ControlSweep& t, const char* language, bool en) {
  Words T{en};
  // The pages' tables name their files under the run's folder; it is the same name each run.
  int n = 0;
  std::string probe = t.dir + "/" + language + "0";
  for (const Page& page : pages(T, probe)) {
    SCOPED_TRACE(std::string(language) + ": " + page.title);
    std::string run_dir = t.prepare(language, 0);
    std::string out;
    int code = t.run(sweep_script(page), 150, out);
    EXPECT_EQ(code, 0) << out;
    std::vector<std::string> listed = listed_controls(out);
    EXPECT_FALSE(listed.empty()) << out;
    for (const std::string& name : unswept(page, listed))
      ADD_FAILURE() << "a control no table presses: \"" << name << "\" on " << page.title;
    for (const Press& p : page.dead) {
      std::string dead_out;
      t.prepare(language, 0);
      int dead_code = t.run(dead_script(page, p), 90, dead_out);
      EXPECT_EQ(dead_code, 1) << "\"" << p.name << "\" on " << page.title
                              << " works now: move it from the dead list to the presses\n"
                              << dead_out;
    }
    std::system(("rm -rf '" + run_dir + "'").c_str());
    ++n;
  }
  EXPECT_GT(n, 0);
}

TEST_F(ControlSweep, EveryControlOfEveryPageDoesItsWorkInChinese) { sweep(*this, "zh_CN", false); }
TEST_F(ControlSweep, EveryControlOfEveryPageDoesItsWorkInEnglish) { sweep(*this, "en", true); }

std::vector<Page> pages(const Words& T, const std::string& root) {
  std::vector<Page> all;
  const std::string paused = T("已暂停", "Paused");
  const std::string data = root + "/data";
  // The main window paused at the live end: its title bar, picture, strip and bottom bar; each
  // press is undone by the next steps, and the window's own close ends the run.
  {
    Page p;
    p.title = "main window";
    p.reach = "until " + paused + "\nwait 300\n";
    const std::string add = T("在当前位置加标记", "Add marker at playhead"),
                      remove = T("移除这里的标记", "Remove the marker here");
    const std::string full = T("全屏", "Full screen"), unfull = T("退出全屏", "Exit full screen");
    const std::string mute = T("静音", "Mute"), unmute = T("取消静音", "Unmute");
    const std::string live = T("回到最新", "Jump to live");
    p.presses = {
        {add, "", "until =" + remove + "\ntap =" + remove + "\nuntil =" + add},
        {full, "", "until =" + unfull + "\ntap =" + unfull + "\nuntil =" + full},
        {mute, "",
         "until =" + unmute + "\nfile " + data + "/viewer.json \"muted\":true\ntap =" + unmute +
             "\nuntil =" + mute},
        // The title says the time of the playhead, which starts at the buffer's start.
        {T("前进 15 秒", "Forward 15 s"), "", "changed " + T("今天", "Today")},
        {T("后退 15 秒", "Back 15 s"), "", "changed " + T("今天", "Today")},
        {"re:\\d\\d:\\d\\d:\\d\\d", "xy 300 840", "changed " + T("今天", "Today")},
        {T("时间线", "Timeline"), "xy 1000 824", "changed " + T("今天", "Today")},
        {live, "", "gone =" + live},
        {T("音量", "Volume"), "xy 150 878", "file " + data + "/viewer.json \"volume\""},
        {T("后台录制中", "Recording in the background"), "",
         "until " + T("暂停 15 分钟", "Pause for 15 minutes") + "\nkey escape\ngone " +
             T("暂停 15 分钟", "Pause for 15 minutes")},
        {T("按应用统计和过滤", "Stats and filter by app"), "",
         "until " + T("前台应用", "Apps in front") + "\nkey escape\ngone " +
             T("前台应用", "Apps in front")},
        {T("播放", "Play"), "",
         "gone " + paused + "\ntap =" + T("暂停", "Pause") + "\nuntil " + paused},
        {"box-picture", "xy 720 415", "gone " + paused + "\ntapxy 720 415\nuntil " + paused},
        {"1×", "",
         "until 0.5×\ntap =2×\ngone 0.5×\nuntil =2×\ntap =2×\nuntil 0.5×\ntap1 =1×\n"
         "gone 0.5×\nuntil =1×"},
        {T("时间线缩放 · Ctrl+滚轮", "Timeline zoom · Ctrl+wheel"), "",
         "until =" + T("全部", "All") + "\nkey escape\ngone =" + T("全部", "All")},
        {T("剪辑", "Clip"), "",
         "until =" + T("整屏", "Whole screen") + "\ntap =" + T("取消", "Cancel") +
             "\ngone =" + T("整屏", "Whole screen")},
        {T("设置", "Settings"), "",
         "until " + T("后台录制", "Background recording") + "\nkey escape\ngone " +
             T("后台录制", "Background recording")},
        {T("已保存片段", "Saved clips"), "",
         "until =" + T("打开文件夹", "Open folder") +
             "\nkey escape\nuntil =" + T("已保存片段", "Saved clips")},
    };
    p.unseen = {
        // The overview's window spans the whole buffer at the start: a press there moves nothing.
        {"re:box \\d+x\\d+", "the picture (pressed as box-picture) and the strip's overview bar"},
        {T("最小化", "Minimize"),
         "the host asks the window manager to iconify; the test's X server runs none"},
        {T("关闭", "Close"),
         "with no notification area a close minimises, which needs the window manager the test's "
         "X server lacks (a resident close is held by the chrome tests)"},
        {T("最大化", "Maximize"),
         "the host asks the window manager to maximise; the test's X server runs none"},
    };
    all.push_back(p);
  }
  // What the main window page sweeps shows again in clip mode, under the save sheet and beside
  // the save notice (there with the whole bottom bar).
  auto swept_on_main = [&T](Page& p, bool whole_bar) {
    const std::vector<std::pair<const char*, const char*>> same = {
        {"后台录制中", "Recording in the background"},
        {"已保存片段", "Saved clips"},
        {"设置", "Settings"},
        {"最小化", "Minimize"},
        {"最大化", "Maximize"},
        {"关闭", "Close"},
        {"时间线", "Timeline"},
        {"后退 15 秒", "Back 15 s"},
        {"播放", "Play"},
        {"前进 15 秒", "Forward 15 s"},
        {"1×", "1×"},
    };
    for (const auto& [zh, en] : same) p.unseen.push_back({T(zh, en), "swept on the main window"});
    p.unseen.push_back({"re:\\d\\d:\\d\\d:\\d\\d", "the strip, swept on the main window"});
    p.unseen.push_back(
        {"re:box \\d+x\\d+", "the picture and the overview, swept on the main window"});
    if (!whole_bar) return;
    const std::vector<std::pair<const char*, const char*>> main_only = {
        {"在当前位置加标记", "Add marker at playhead"},
        {"全屏", "Full screen"},
        {"静音", "Mute"},
        {"音量", "Volume"},
        {"按应用统计和过滤", "Stats and filter by app"},
        {"时间线缩放 · Ctrl+滚轮", "Timeline zoom · Ctrl+wheel"},
        {"剪辑", "Clip"},
    };
    for (const auto& [zh, en] : main_only)
      p.unseen.push_back({T(zh, en), "swept on the main window"});
  };
  const std::string clip =
      "tap =" + T("剪辑", "Clip") + "\nuntil =" + T("整屏", "Whole screen") + "\n";
  // Clip mode: the bottom bar's clip controls and the scope bar.
  {
    Page p;
    p.title = "clip mode";
    p.reach = "until " + paused + "\n" + clip;
    const std::string whole = T("整屏", "Whole screen"), window = T("选窗口", "Window"),
                      area = T("框选区域", "Area");
    p.presses = {
        {window, "", "until " + T("在画面上点一个窗口", "Click a window")},
        {area, "", "until " + T("在画面上拖出一个区域", "Drag out an area")},
        {whole, "", "until " + T("导出整个画面", "Exports the whole picture")},
        {T("保存", "Save"), "",
         "until =" + T("按大小", "By size") + "\nkey escape\ngone =" + T("按大小", "By size")},
        {T("保存…", "Save…"), "",
         "until =" + T("按大小", "By size") + "\nkey escape\ngone =" + T("按大小", "By size")},
        {T("取消", "Cancel"), "", "gone =" + whole},
    };
    swept_on_main(p, false);
    all.push_back(p);
  }
  // The save sheet as it opens on the whole buffer.
  {
    Page p;
    p.title = "save sheet";
    const std::string open =
        "tap =" + T("保存…", "Save…") + "\nuntil =" + T("按大小", "By size") + "\nwait 300\n";
    const std::string shut = "gone =" + T("按大小", "By size") + "\n";
    p.reach = "until " + paused + "\n" + clip + open;
    p.presses = {
        // The backdrop beside the card closes the sheet while no save runs; the card itself,
        // named by the same title, takes presses only so that they never reach the backdrop.
        {T("保存片段", "Save clip"), "xy 100 450", shut + open},
        {T("关闭", "Close"), "", shut + open},
        {T("取消", "Cancel"), "", shut + open},
        {T("打开文件夹", "Open folder"), "", "file " + root + "/opened " + root + "/videos"},
        {T("按大小", "By size"), "", "until " + T("为发到聊天压缩成 H.264", "H.264 for chats")},
        {T("自定义", "Custom"), "", "until =" + T("分辨率", "Resolution")},
        // Custom's resolution and frame rate offer an "Original" of their own, lower down. The
        // demo's segments alternate two codecs, so the summary says the copy re-encodes.
        {T("原样", "Original"), "tap1 =" + T("原样", "Original"),
         "until " + T("重新编码", "re-encode")},
        {T("保存并复制", "Save and copy"), "",
         "until " + T("已保存并复制", "Saved and copied") + "\nclipboard " + root + "/videos/"},
    };
    p.unseen = {{T("保存", "Save"), "saves as the save notice's page does before it is swept"}};
    swept_on_main(p, false);
    all.push_back(p);
  }
  // The notice a save leaves, with its clip's buttons.
  {
    Page p;
    p.title = "save notice";
    p.reach = "until " + paused + "\n" + clip + "tap =" + T("保存…", "Save…") +
              "\nuntil =" + T("原样", "Original") + "\ntap =" + T("原样", "Original") +
              "\ntap =" + T("保存", "Save") + "\nuntil " + T("已保存", "Saved a") + "\nwait 300\n";
    p.presses = {
        {T("复制", "Copy"), "", "clipboard " + root + "/videos/"},
        {T("打开位置", "Show in folder"), "", "file " + root + "/opened " + root + "/videos"},
        {T("关闭", "Close"), "", "gone " + T("已保存", "Saved a")},
    };
    p.unseen = {
        {T("播放", "Play"),
         "opens the clip's preview over the page, which the notice's own drive test holds"},
        {"re:\\d+:\\d\\d",
         "the notice's card, named by its clip's length: it takes presses only so that they "
         "never reach the picture"}};
    swept_on_main(p, true);
    all.push_back(p);
  }
  return all;
}

}  // namespace
