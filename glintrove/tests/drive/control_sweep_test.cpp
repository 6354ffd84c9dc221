// A press on every control of every page, in both languages: each page's table says what each
// press is for and the steps that see it (sweep.h); a control on screen that no table names
// fails the sweep, and so does a press whose effect never shows.
#include "drive_fixture.h"
#include "sweep.h"

#include <sys/stat.h>

#include <cctype>
#include <tuple>
#include <utility>

namespace {

using namespace drive_test;

// The language's words: Chinese first, English second.
struct Words {
  bool en;
  std::string operator()(const char* zh, const char* english) const { return en ? english : zh; }
};

std::vector<Page> pages(const Words& T, const std::string& root);

// The languages swept, and the page of the tables each run sweeps.
const char* const kLanguages[] = {"zh_CN", "en"};
int page_count() { return int(pages(Words{false}, "/").size()); }

struct ControlSweep : DriveViewer, ::testing::WithParamInterface<std::tuple<int, int>> {
  // A fresh copy of the demo folder for each run: presses write their requests into it. The
  // desktop's opener is a stand-in that writes down what it was asked to open.
  std::string prepare(const std::string& language, const Page& page) {
    std::string run_dir = dir + "/" + language;
    std::string root = run_dir + "/data";
    std::system(("rm -rf '" + run_dir + "' && mkdir -p '" + run_dir + "/bin' '" + run_dir +
                 "/share' && cp -r '" + data + "/data' '" + root + "'")
                    .c_str());
    std::string opener = run_dir + "/bin/xdg-open";
    // Each call is also kept alone, numbered, for a page that opens the same folder twice.
    std::ofstream(opener)
        << "#!/bin/sh\ncd '" << run_dir
        << "' || exit 1\nprintf '%s\\n' \"$@\" >> opened\n"
           "n=$(ls | grep -c '^opened\\.')\nprintf '%s\\n' \"$@\" > opened.$((n + 1))\n";
    ::chmod(opener.c_str(), 0755);
    // The recorder records, with no time of its own so the status never turns stale in a run.
    std::ofstream(root + "/state.json")
        << "{\"status\":\"recording\",\"statusCode\":\"recording\",\"recording\":true,"
           "\"displayHz\":60,\"framesEncoded\":600,\"framesSkipped\":0}";
    // The copy's buffer is its own: a delete in a run empties no other run's.
    std::ofstream(root + "/buffers.json") << "{\"current\":\"" << root << "/Buffer\",\"old\":[]}";
    extra_env.clear();
    use_clip_folder(run_dir, extra_env);
    if (!page.setup.empty()) std::system(("cd '" + run_dir + "' && " + page.setup).c_str());
    extra_env.push_back("ROVEL_ROOT=" + root);
    extra_env.push_back("LANGUAGE=" + language);
    extra_env.push_back("PATH=" + run_dir + "/bin:" + std::string(std::getenv("PATH")));
    // A press that moves a clip to the bin moves it into the run's own.
    extra_env.push_back("XDG_DATA_HOME=" + run_dir + "/share");
    for (const std::string& e : page.env) extra_env.push_back(e);
    return run_dir;
  }
};

TEST_P(ControlSweep, EveryControlOfThePageDoesItsWork) {
  const char* language = kLanguages[std::get<0>(GetParam())];
  Words T{std::get<0>(GetParam()) == 1};
  // The tables name their files under the run's folder, which is the same each run.
  std::vector<Page> all = pages(T, dir + "/" + language);
  const Page& page = all[size_t(std::get<1>(GetParam()))];
  SCOPED_TRACE(std::string(language) + ": " + page.title);
  std::string run_dir = prepare(language, page);
  std::string out;
  int code = run(sweep_script(page), out);
  EXPECT_EQ(code, 0) << out;
  std::vector<std::string> listed = listed_controls(out);
  EXPECT_FALSE(listed.empty()) << out;
  for (const std::string& name : unswept(page, listed))
    ADD_FAILURE() << "a control no table presses: \"" << name << "\" on " << page.title;
  for (const std::string& name : missing_output(page, out))
    ADD_FAILURE() << "\"" << name << "\" on " << page.title << " left no word of its work\n" << out;
  for (const AfterRun& a : page.after_run)
    EXPECT_NE(read(a.path).find(a.text), std::string::npos)
        << a.path << " does not hold \"" << a.text << "\" after " << page.title << "\n"
        << out;
  for (const Press& p : page.dead) {
    std::string dead_out;
    prepare(language, page);
    int dead_code = run(dead_script(page, p), dead_out);
    EXPECT_EQ(dead_code, 1) << "\"" << p.name << "\" on " << page.title
                            << " works now: move it from the dead list to the presses\n"
                            << dead_out;
  }
}

std::string sweep_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  std::string title = pages(Words{true}, "/")[size_t(std::get<1>(info.param))].title;
  std::string name = std::get<0>(info.param) == 0 ? "Chinese_" : "English_";
  for (char c : title) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, ControlSweep,
                         ::testing::Combine(::testing::Range(0, 2),
                                            ::testing::Range(0, page_count())),
                         sweep_name);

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
        // The status control is named by the words it shows.
        {T("录制中", "Recording"), "",
         "until " + T("暂停 15 分钟", "Pause for 15 minutes") + "\nkey escape\ngone " +
             T("暂停 15 分钟", "Pause for 15 minutes")},
        {T("按应用统计和过滤", "Stats and filter by app"), "",
         "until " + T("前台应用", "Apps in front") + "\nkey escape\ngone " +
             T("前台应用", "Apps in front")},
        {T("播放", "Play"), "",
         "gone " + paused + "\ntap =" + T("暂停", "Pause") + "\nuntil " + paused},
        {"box-picture", "xy 720 415", "gone " + paused + "\ntapxy 720 415\nuntil " + paused},
        {T("播放速度 1×", "Playback speed 1×"), "=1×",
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
        {"录制中", "Recording"},
        {"已保存片段", "Saved clips"},
        {"设置", "Settings"},
        {"最小化", "Minimize"},
        {"最大化", "Maximize"},
        {"关闭", "Close"},
        {"时间线", "Timeline"},
        {"后退 15 秒", "Back 15 s"},
        {"播放", "Play"},
        {"前进 15 秒", "Forward 15 s"},
        {"播放速度 1×", "Playback speed 1×"},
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
        // The demo's 960 × 540 at 30 fps leaves Custom no smaller size or lower rate to offer.
        {T("自定义", "Custom"), "", "until =" + T("画质", "Quality")},
        // The demo's segments alternate two codecs, so the summary says the copy re-encodes.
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
  // The settings, every section in turn: each switch and choice is pressed away from what the
  // file holds and back, and the file is read for the word it writes. The storage section comes
  // last: its confirmed delete empties the run's buffer.
  {
    Page p;
    p.title = "settings";
    const std::string S = data + "/settings.json", V = data + "/viewer.json";
    const std::string moved = root + "/moved buffer";
    p.setup = "mkdir -p 'moved buffer'";
    p.env = {"ULRA_PICK_FOLDER=" + moved};
    const std::string audio = T("录制系统声音", "Record system audio");
    const std::string open = "tap =" + T("设置", "Settings") + "\nuntil =" + audio;
    p.reach = "until " + paused + "\n" + open + "\n";
    // A switch pressed off and on again, or on and off, with the file's word each time.
    auto flip = [&](const char* zh, const char* en, const std::string& file, const std::string& key,
                    bool from) {
      auto word = [&](bool v) {
        return "file " + file + " \"" + key + "\":" + (v ? "true" : "false");
      };
      std::string name = T(zh, en);
      return Press{name, "", word(!from) + "\ntap =" + name + "\n" + word(from)};
    };
    auto writes = [](const std::string& name, const std::string& file, const std::string& word) {
      return Press{name, "", "file " + file + " " + word};
    };
    const std::string sure = T("会删除缓冲里的全部录像", "Deletes every recording in the buffer");
    // The language not shown is pressed first, and the one shown brings the words back.
    std::vector<Press> language = {
        {"English", "", "file " + V + " \"language\":\"en\"\nuntil =Theme"},
        {"简体中文", "", "file " + V + " \"language\":\"zh\"\nuntil =主题"},
    };
    if (T("zh", "en") == "en") std::swap(language[0], language[1]);
    p.presses = {
        // Beside the card the backdrop closes the settings.
        {T("设置", "Settings"), "xy 100 450", "gone =" + audio + "\n" + open},
        flip("后台录制", "Background recording", S, "enabled", true),
        flip("录制系统声音", "Record system audio", S, "systemAudio", true),
        flip("录制麦克风", "Record microphone", S, "microphone", false),
        flip("全屏时暂停", "Pause in full screen", S, "pauseInFullscreen", false),
        flip("登录时启动", "Start when I log in", S, "autostart", true),
        writes(T("15 秒", "15 s"), S, "\"lastSeconds\":15"),
        writes(T("1 分钟", "1 min"), S, "\"lastSeconds\":60"),
        writes(T("2 分钟", "2 min"), S, "\"lastSeconds\":120"),
        writes(T("30 秒", "30 s"), S, "\"lastSeconds\":30"),
        {T("画质", "Quality"), "", "until =H.265\ncontrols"},
        {T("录制", "Recording"), "",
         "until =" + audio + "\ntap =" + T("画质", "Quality") + "\nuntil =H.265"},
        writes("H.265", S, "\"codec\":\"hevc\""),
        writes("H.264", S, "\"codec\":\"h264\""),
        writes("1440p", S, "\"maxHeight\":1440"),
        writes("1080p", S, "\"maxHeight\":1080"),
        writes("720p", S, "\"maxHeight\":720"),
        writes(T("原始", "Original"), S, "\"maxHeight\":0"),
        writes("60", S, "\"fps\":60"),
        writes("90", S, "\"fps\":90"),
        writes("120", S, "\"fps\":120"),
        writes("30", S, "\"fps\":30"),
        writes(T("低", "Low"), S, "\"quality\":\"low\""),
        writes(T("中", "Medium"), S, "\"quality\":\"medium\""),
        writes(T("极高", "Ultra"), S, "\"quality\":\"ultra\""),
        writes(T("高", "High"), S, "\"quality\":\"high\""),
        {T("外观", "Appearance"), "", "until =" + T("深色", "Dark") + "\ncontrols"},
        writes(T("深色", "Dark"), V, "\"appearance\":\"dark\""),
        writes(T("浅色", "Light"), V, "\"appearance\":\"light\""),
        // The theme's "follow the system" lies above the language's.
        {T("跟随系统", "System"), "tap1 =" + T("跟随系统", "System"),
         "file " + V + " \"appearance\":\"system\""},
        language[0],
        language[1],
        {T("跟随系统", "System"), "", "file " + V + " \"language\":\"system\""},
        flip("跳过没录制的时段", "Skip time not recorded", V, "fold_gaps", true),
        {T("快捷键", "Shortcuts"), "", "until " + T("打开澜岫", "Open rovel") + "\ncontrols"},
        {T("关于", "About"), "", "until =" + T("检查更新", "Check for updates") + "\ncontrols"},
        writes(T("检查更新", "Check for updates"), data + "/update.request", "check"),
        writes(T("赞助作者", "Sponsor"), root + "/opened", "/support"),
        writes(T("更新日志", "What's new"), root + "/opened", "/changelog"),
        writes(T("隐私政策", "Privacy policy"), root + "/opened", "/privacy"),
        {T("录制说明", "About recording"), "",
         "until =" + T("知道了", "Got it") + "\ntap =" + T("知道了", "Got it") +
             "\ngone =" + T("知道了", "Got it")},
        writes("X (Twitter)", root + "/opened", "https://x.com/"),
        // The diagnostics rows lie below the card's edge until the body scrolls.
        {T("邮件", "Email"), "",
         "file " + root + "/opened mailto:\nwheelat 600 " + T("邮件", "Email") + "\ncontrols"},
        {T("复制诊断信息", "Copy diagnostics"), "",
         "until " + T("已复制诊断信息", "Diagnostics copied") + "\nclipboard Language:"},
        writes(T("打开日志文件夹", "Open logs folder"), root + "/opened", data),
        writes(T("开源许可", "Open-source licenses"), root + "/opened", "/licenses.txt"),
        {T("存储", "Storage"), "", "until =" + T("更改…", "Change…") + "\ncontrols"},
        writes(T("1 小时", "1 hour"), S, "\"windowMinutes\":60"),
        writes(T("4 小时", "4 hours"), S, "\"windowMinutes\":240"),
        writes(T("2 小时", "2 hours"), S, "\"windowMinutes\":120"),
        // Last, so that the folder change asks the disk for room for half an hour of
        // recording only, not for what a shared machine's disk may have left.
        writes(T("30 分钟", "30 min"), S, "\"windowMinutes\":30"),
        {T("更改…", "Change…"), "",
         "until =" + T("恢复默认", "Back to default") + "\nfile " + S + " \"bufferDir\":\"" +
             moved + "\""},
        writes(T("恢复默认", "Back to default"), S, "\"bufferDir\":\"\""),
        // The delete asks first; its own two buttons are listed when they show.
        {T("删除…", "Delete…"), "", "until " + sure + "\ncontrols"},
        {T("取消", "Cancel"), "",
         "gone " + sure + "\ntap =" + T("删除…", "Delete…") + "\nuntil " + sure},
        // The state says a recorder records, but none is here to act on the request: the
        // files stay, and the words say the delete is under way, never that it is done.
        {T("删除", "Delete"), "",
         "until =" + T("正在删除…", "Deleting…") + "\nfile " + data + "/purge.request"},
        {T("关闭", "Close"), "", "gone =" + T("快捷键", "Shortcuts")},
    };
    const std::string body =
        "the section's scrolling body, named by its first words: a press beside its controls "
        "does nothing";
    p.unseen = {{T("编码", "Codec"), body},
                {T("保留多久", "Keep for"), body},
                {T("主题", "Theme"), body},
                {T("打开澜岫", "Open rovel"), body},
                {"Glintrove", body},
                {"re:box 11x\\d+",
                 "the body's scroll bar thumb, listed while the body scrolls: it is "
                 "dragged, a press does nothing"}};
    all.push_back(p);
  }
  // The library over the main window with two clips, a clip's preview, and the empty library
  // its deletes leave. The newer clip's tile comes first.
  {
    Page p;
    p.title = "library and preview";
    const std::string folder = root + "/videos/澜岫", V = data + "/viewer.json";
    p.setup =
        "mkdir -p videos/澜岫 && set -- data/Buffer/*.mp4 && cp \"$1\" videos/澜岫/clip-a.mp4 && "
        "cp \"$2\" videos/澜岫/clip-b.mp4 && touch -d '2026-01-01 10:00' videos/澜岫/clip-a.mp4 "
        "&& touch -d '2026-01-02 10:00' videos/澜岫/clip-b.mp4";
    const std::string saved = T("已保存片段", "Saved clips"), open = T("打开文件夹", "Open folder");
    const std::string bar = T("播放进度", "Playback position");
    const std::string pause = T("暂停", "Pause"), play = T("播放", "Play");
    const std::string mute = T("静音", "Mute"), unmute = T("取消静音", "Unmute");
    const std::string full = T("全屏", "Full screen"), unfull = T("退出全屏", "Exit full screen");
    const std::string cancel = T("取消", "Cancel"), del = T("删除", "Delete");
    const std::string binned = T("已移到废纸篓", "Moved to the Trash");
    const std::string none = T("还没有保存的片段", "No saved clips yet");
    p.reach = "until " + paused + "\ntap =" + saved + "\nuntil =" + open + "\nuntil =clip-a\n";
    const std::string preview = "tap =clip-a\nuntil =" + bar + "\n";
    p.presses = {
        {T("澜岫", "Rovel"), "",
         "gone =" + open + "\nuntil =" + saved + "\ntap =" + saved + "\nuntil =" + open},
        {open, "", "file " + root + "/opened.1 " + folder},
        {T("复制", "Copy"), "", "clipboard " + folder + "/clip-b.mp4"},
        {T("打开位置", "Show in folder"), "", "file " + root + "/opened.2 " + folder},
        // The preview opens playing; its controls are listed once it shows.
        {"clip-b", "",
         "until =" + bar + "\ncontrols\ntap =" + T("关闭", "Close") + "\ngone =" + bar},
        {"clip-a", "", "until =" + bar + "\ncontrols"},
        {pause, "", "until =" + play},
        // A paused preview: a press on the bar moves its time.
        {bar, "", "changed 0:0"},
        // A second press on the picture soon after would be a double press (full screen), so the
        // button pauses again.
        {"re:box \\d+x\\d+", "xy 720 441",
         "until =" + pause + "\ntap =" + pause + "\nuntil =" + play},
        {T("播放速度 1×", "Playback speed 1×"), "tap1 =1×",
         "until 0.5×\ntap =2×\ngone 0.5×\nuntil =2×\ntap =2×\nuntil 0.5×\ntap =1×\ngone 0.5×\n"
         "until =1×"},
        // The level shows beside the mute while the pointer is on it.
        {mute, "",
         "until =" + unmute + "\ntap =" + unmute + "\nuntil =" + mute + "\nhover =" + mute},
        {T("音量", "Volume"), "", "file " + V + " \"volume\":0."},
        // Full screen hides the bars; Escape leaves it.
        {full, "", "until =" + unfull + "\nkey escape\nuntil =" + full},
        {T("复制", "Copy"), "tap1 =" + T("复制", "Copy"), "clipboard " + folder + "/clip-a.mp4"},
        {T("打开位置", "Show in folder"), "tap1 =" + T("打开位置", "Show in folder"),
         "file " + root + "/opened.3 " + folder},
        {T("上一个片段", "Previous clip"), "", "changed clip-"},
        {T("下一个片段", "Next clip"), "", "changed clip-"},
        // Beside the picture and its bars the page closes the preview.
        {"clip-a", "xy 718 62", "gone =" + bar},
        {del, "", "until =" + cancel + "\ncontrols"},
        {cancel, "", "gone =" + cancel + "\ntap =" + del + "\nuntil =" + cancel},
        // The ask's own delete lies where the first tile's bin button was; the second tile's bin
        // button bears the same name.
        {del, "xy 345 278", "until " + binned + "\nfile " + root + "/share/Trash/files/clip-b.mp4"},
        {del, "", "until =" + cancel + "\ntapxy 345 278\nuntil " + none + "\ncontrols"},
        {T("回到澜岫", "Back to rovel"), "", "gone " + none + "\nuntil =" + saved},
    };
    p.unseen = {
        {"re:\\d+:\\d\\d",
         "the preview's bottom panel, named by its time: it takes presses only so that they never "
         "reach the page behind, which closes the preview"},
        {paused, "the preview's picture while it is paused, pressed as its box"},
    };
    swept_on_main(p, true);
    all.push_back(p);
  }
  // The sheet of a first start (no recordings, no answer yet): the retention menu, the login
  // box and the link, then the answer, read back from the file it writes.
  const std::string no_answer =
      "rm -f data/Buffer/* data/buffers.json && echo '{}' > data/settings.json";
  const std::string start = T("开始录制", "Start recording"), not_now = T("暂不录制", "Not now");
  const std::string sheet =
      T("开始之前，先说清楚它做什么", "Before you start, here is what it does");
  const std::string notes = T("录什么", "What it records");
  const std::string keep = T("保留最近", "Keep the last"),
                    login = T("登录时自动启动并开始录制", "Launch at login and begin recording");
  const std::string privacy = T("隐私政策", "Privacy policy");
  const std::vector<Unseen> no_window_manager = {
      {T("最小化", "Minimize"),
       "the host asks the window manager, which the test's X server lacks"},
      {T("最大化", "Maximize"),
       "the host asks the window manager, which the test's X server lacks"},
      {T("关闭", "Close"), "the host asks the window manager, which the test's X server lacks"}};
  {
    Page p;
    p.title = "first start sheet";
    p.setup = no_answer;
    const std::string S = data + "/settings.json";
    const std::string m30 = T("30 分钟", "30 min"), h1 = T("1 小时", "1 hour"),
                      h2 = T("2 小时", "2 hours"), h4 = T("4 小时", "4 hours");
    p.reach = "until =" + start + "\n";
    // The menu's button shows the length chosen (two hours at first) and opens the menu; the
    // going of another entry says the menu closed.
    auto chose = [&](const std::string& it, const std::string& next_shows) {
      std::string s = "gone =" + (it == h4 ? m30 : h4) + "\nuntil =" + it;
      return next_shows.empty() ? s : s + "\ntap =" + it + "\nuntil =" + next_shows;
    };
    p.presses = {
        {keep, "=" + h2, "until =" + h4 + "\ncontrols"},
        {h4, "", chose(h4, m30)},
        {m30, "", chose(m30, h4)},
        {h2, "", chose(h2, h4)},
        {h1, "", chose(h1, "")},
        // The switch's mark is seen in the answer's file below. The row's words left of it bear
        // its name and take no press, so the switch is pressed where it lies (with no tray on
        // the test's bus the Chinese notes say nothing of a tray icon and end a line sooner).
        {login, T("xy 960 635", "xy 960 682"), ""},
        {privacy, "", "file " + root + "/opened /privacy"},
        {start, "",
         "gone =" + start + "\nfile " + S + " \"windowMinutes\":60\nfile " + S +
             " \"autostart\":true\nfile " + S + " \"consent\""},
    };
    p.unseen = {{sheet,
                 "the sheet's card and the backdrop around it, named by its title: a first start's "
                 "sheet stays until it is answered"},
                {notes, "the sheet's notes, named by their first heading: words only"},
                {not_now, "an answer: pressed on the refusal's own page"}};
    p.unseen.insert(p.unseen.end(), no_window_manager.begin(), no_window_manager.end());
    all.push_back(p);
  }
  {
    Page p;
    p.title = "first start refused";
    p.setup = no_answer;
    p.reach = "until =" + start + "\n";
    p.presses = {
        {not_now, "", "gone =" + start + "\nfile " + data + "/settings.json \"enabled\":false"}};
    for (const std::string& n : {sheet, notes, keep, login, privacy, start})
      p.unseen.push_back({n, "swept on the first start's sheet"});
    p.unseen.insert(p.unseen.end(), no_window_manager.begin(), no_window_manager.end());
    all.push_back(p);
  }
  // The same sheet read again from the settings' about section.
  {
    Page p;
    p.title = "recording notes";
    const std::string got = T("知道了", "Got it"), notes_row = T("录制说明", "About recording");
    const std::string again = "tap =" + notes_row + "\nuntil =" + got;
    p.reach = "until " + paused + "\ntap =" + T("设置", "Settings") +
              "\nuntil =" + T("录制系统声音", "Record system audio") +
              "\ntap =" + T("关于", "About") + "\nuntil =" + notes_row + "\n" + again + "\n";
    p.presses = {
        {privacy, "", "file " + root + "/opened /privacy"},
        // Read again, the sheet closes from beside its card.
        {sheet, "xy 100 450", "gone =" + got + "\n" + again},
        {got, "", "gone =" + got},
    };
    p.unseen = {{notes, "the sheet's notes, named by their first heading: words only"}};
    all.push_back(p);
  }
  // The application filter's card: a row chooses its application, "only this" shows on the
  // row under the pointer, and the header's clear empties the choice.
  {
    Page p;
    p.title = "application filter";
    const std::string apps = T("前台应用", "Apps in front"),
                      button = T("按应用统计和过滤", "Stats and filter by app");
    const std::string clear = T("清除", "Clear"), only = T("只看它", "Only this");
    p.reach = "until " + paused + "\ntap =" + button + "\nuntil " + apps + "\n";
    p.presses = {
        {apps, "xy 100 450", "gone " + apps + "\ntap =" + button + "\nuntil " + apps},
        {"firefox", "", "until =" + clear + "\ncontrols"},
        {clear, "", "gone =" + clear},
        {"code", "", "until =" + clear + "\ntap =" + clear + "\ngone =" + clear + "\nhover =code"},
        {only, "", "until =" + clear + "\ntap =" + clear + "\ngone =" + clear},
    };
    all.push_back(p);
  }
  // The note a save leaves on the desktop, a program of its own: the copy keeps the program
  // serving the clipboard, so each press that ends the note has a run of its own.
  {
    const std::string folder = root + "/videos/澜岫", clip = folder + "/clip-a.mp4";
    const std::string copy = T("复制", "Copy"), play = T("播放", "Play"),
                      reveal = T("打开位置", "Show in folder"), close = T("关闭", "Close");
    auto note = [&](const char* title) {
      Page p;
      p.title = title;
      p.setup =
          "mkdir -p videos/澜岫 && set -- data/Buffer/*.mp4 && cp \"$1\" videos/澜岫/clip-a.mp4";
      p.env = {"ROVEL_NOTE=saved", "ROVEL_NOTE_PATH=" + clip};
      p.reach = "until =" + reveal + "\n";
      return p;
    };
    const std::string alone = "ends the note: pressed on a page of its own";
    Page copied = note("note window");
    copied.presses = {{copy, "", "until =" + T("已复制", "Copied") + "\nclipboard " + clip}};
    copied.unseen = {{play, alone}, {reveal, alone}, {close, alone}};
    all.push_back(copied);
    // The picture and the button beside the copy both play; the button is pressed.
    Page played = note("note window play");
    played.presses = {{play, "", ""}};
    played.ends = true;
    played.after_run = {{root + "/opened", clip}};
    played.unseen = {{copy, "swept on the note window"}, {reveal, alone}, {close, alone}};
    all.push_back(played);
    Page shown = note("note window folder");
    shown.presses = {{reveal, "", ""}};
    shown.ends = true;
    shown.after_run = {{root + "/opened", folder}};
    shown.unseen = {{copy, "swept on the note window"}, {play, alone}, {close, alone}};
    all.push_back(shown);
    Page closed = note("note window close");
    closed.presses = {{close, "", ""}};
    closed.ends = true;
    closed.unseen = {{copy, "swept on the note window"}, {play, alone}, {reveal, alone}};
    all.push_back(closed);
  }
  // The tray panel, a program of its own, with no recorder to reach: each entry sends its one
  // command, which the log names as not posted. The panel hides after a press and still takes
  // the next one.
  {
    Page p;
    p.title = "tray panel";
    p.env = {"ROVEL_TRAY=1"};
    p.reach = "until =" + T("退出", "Quit") + "\n";
    const std::vector<std::pair<std::string, int>> entries = {
        {T("保存最近 30 秒", "Save the last 30 s"), 5},
        {T("打开澜岫", "Open rovel"), 1},
        {T("标记此刻", "Mark this moment"), 4},
        {T("打开已保存片段文件夹", "Open saved clips folder"), 3},
        {T("暂停 15 分钟", "Pause for 15 minutes"), 6},
        {T("暂停 1 小时", "Pause for 1 hour"), 7},
        {T("关闭后台录制", "Turn off background recording"), 9},
        {T("设置…", "Settings…"), 2},
        {T("退出", "Quit"), 11},
    };
    for (const auto& [name, command] : entries) {
      p.presses.push_back({name, "", ""});
      p.logged[name] = "recorder command " + std::to_string(command) + " not posted";
    }
    all.push_back(p);
  }
  return all;
}

}  // namespace
