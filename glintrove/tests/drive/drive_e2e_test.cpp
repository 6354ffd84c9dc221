// The viewer on demo data, driven by a script: it waits for the timeline's words, taps, types
// a key, takes a shot and exits, with a task reported done by an outside runner on the way; the
// shot is a PNG of the window.
#include <gtest/gtest.h>
#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Words the timeline shows on demo data, a tap on them, a key, a shot.
#define TIMELINE_SCRIPT "until firefox\nuntil Paused\ndone t\ntap code\nkey right\nshot e2e\nexit"

#include "drive_fixture.h"

namespace {

using namespace drive_test;

TEST_F(DriveViewer, AScriptWaitsTapsTypesShootsAndPasses) {
  // The outside runner reports task t once the viewer watches its folder.
  std::thread runner([this] {
    // Files already in the folder when watching starts are never read: wait for the start line.
    std::string done = dir + "/done";
    standin::wait_for(
        [&] { return read(dir + "/viewer.out").find("watched)") != std::string::npos; });
    std::ofstream(done + "/.t") << " ok \n";
    ::rename((done + "/.t").c_str(), (done + "/t").c_str());
  });
  std::string out;
  int code = run(TIMELINE_SCRIPT, out);
  runner.join();
  EXPECT_NE(out.find("DRIVE runner done t: ok\n"), std::string::npos) << out;
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  EXPECT_NE(out.find("DRIVE tap "), std::string::npos) << out;
  std::string png = read(dir + "/e2e.png");
  ASSERT_GT(png.size(), 1000u) << out;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(DriveViewer, AShotGoesIntoAShotFolderThatDoesNotExistYet) {
  extra_env = {"ULRA_SHOT_DIR=" + dir + "/new/shots"};
  std::string out;
  EXPECT_EQ(run("until firefox\nshot first\nexit", out), 0) << out;
  EXPECT_EQ(out.find("failed"), std::string::npos) << out;
  EXPECT_EQ(read(dir + "/new/shots/first.png").substr(0, 4), "\x89PNG") << out;
}

TEST_F(DriveViewer, CtrlWheelZoomsThePictureADragPansItAndOnlyAStillClickPlays) {
  // The wheel and the drag land on the window's middle, inside the picture.
  std::string out;
  int code =
      run("until Paused\nwheel -346.5736 ctrl\nuntil 200%\ndrag 720 400 -200 -100 300\nwait 300\n"
          "until Paused\nshot zoomed\ntap Fit to window\ngone 200%\ntapxy 720 400\ngone Paused\n"
          "exit",
          out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  EXPECT_GT(read(dir + "/zoomed.png").size(), 1000u) << out;
}

// The paused chip over the picture, in each language: its words have their own size, one line
// beside the two bars, not a box of nothing at the picture's corner. A recorder last heard of
// half an hour ago and thumbnails already on disk let the chip fade in before the first frame,
// after an early layout had laid it while it was out of the layout.
TEST_F(DriveViewer, ThePausedChipHasRoomForItsWordsInBothLanguages) {
  std::string root = dir + "/data30";
  ASSERT_EQ(std::system(("bash '" + std::string(DEMO_MAKER) + "' '" + root + "' --seconds 30 > '" +
                         dir + "/make30.log' 2>&1")
                            .c_str()),
            0);
  std::string state = read(root + "/state.json");
  size_t at = state.find("\"at\":");
  ASSERT_NE(at, std::string::npos) << state;
  size_t end = state.find(',', at);
  long long stamp = std::atoll(state.c_str() + at + 5) - 30 * 60 * 1000;
  std::ofstream(root + "/state.json") << state.substr(0, at + 5) << stamp << state.substr(end);
  extra_env = {"ROVEL_ROOT=" + root};
  std::string out;
  ASSERT_EQ(run("until firefox\nwait 1500\nexit", out), 0) << out;
  for (const auto& [language, paused] :
       {std::pair<std::string, std::string>{"zh", "已暂停"}, {"en", "Paused"}}) {
    SCOPED_TRACE(language);
    std::ofstream(root + "/viewer.json") << "{\"language\":\"" << language << "\"}";
    int code =
        run("until firefox\nwait 1500\nscreen boxes\nshot paused_" + language + "\nexit", out);
    ASSERT_EQ(code, 0) << out;
    size_t box = out.find(" " + paused + "@");
    ASSERT_NE(box, std::string::npos) << out;
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + box + paused.size() + 2, "%lf,%lf,%lf,%lf", &x, &y, &w, &h),
              4)
        << out;
    EXPECT_GT(w, 24) << out.substr(box, 40);
    EXPECT_GT(h, 10) << out.substr(box, 40);
    EXPECT_LT(h, 22) << out.substr(box, 40);
  }
}

// The data folder's icon files are outside input: a PNG that is not one leaves the badge its
// letter, and a megabyte name file gives a capped name, the tile's words still ending in "…".
TEST_F(DriveViewer, ABrokenIconShowsTheLetterAndAHugeNameIsCapped) {
  std::string root = dir + "/icons";
  std::system(
      ("cp -r '" + data + "/data' '" + root + "' && mkdir -p '" + root + "/AppIcons'").c_str());
  std::ofstream(root + "/AppIcons/firefox.png")
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(400, '\x7f');
  std::ofstream(root + "/AppIcons/code.txt") << std::string(1 << 20, 'N');
  const std::string capped(40, 'N');
  for (const auto& [language, paused] :
       {std::pair<std::string, std::string>{"zh", "已暂停"}, {"en", "Paused"}}) {
    SCOPED_TRACE(language);
    std::ofstream(root + "/viewer.json") << "{\"language\":\"" << language << "\"}";
    extra_env = {"ROVEL_ROOT=" + root};
    std::string out;
    int code = run("until " + paused + "\nuntil =F\nuntil " + capped + "\ngone " + capped +
                       "N\nshot icons_" + language + "\nexit",
                   out);
    EXPECT_EQ(code, 0) << out;
  }
}

// While the picture plays, a tap on the sound icon mutes and a tap at the same point unmutes:
// each tap is done in its frame, and playing goes on.
TEST_F(DriveViewer, TapsWhilePlayingMuteAndUnmute) {
  std::string home = dir + "/home";
  std::system(("mkdir -p '" + home + "' && cp -r '" + data + "/data' '" + home + "/data'").c_str());
  std::ofstream(home + "/data/viewer.json") << "{\"language\":\"en\"}";
  extra_env = {"ROVEL_ROOT=" + home + "/data"};
  std::string out;
  int code =
      run("until =Paused\nkey space\ngone =Paused\ntap icon:volume\n"
          "until =Unmute\nfile " +
              home + "/data/viewer.json \"muted\":true\ntap @104,878\nuntil =Mute\n" +
              "gone =Paused\nexit",
          out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE tap icon:volume at "), std::string::npos) << out;
  EXPECT_NE(out.find("DRIVE tap @104,878 at 104,878"), std::string::npos) << out;
}

// The keyboard reaches the volume: Tab opens the slider beside the mute and rests on it, the
// arrows step the level (not the playhead), and the slider closes once the focus moves on.
TEST_F(DriveViewer, TheKeyboardSetsTheVolumeOnTheSliderItOpens) {
  std::string home = dir + "/home";
  std::system(("mkdir -p '" + home + "' && cp -r '" + data + "/data' '" + home + "/data'").c_str());
  std::ofstream(home + "/data/viewer.json") << "{\"language\":\"en\",\"volume\":0.5}";
  extra_env = {"ROVEL_ROOT=" + home + "/data"};
  std::string script = "until =Paused\nmove 700 600\n";
  for (int i = 0; i < 10; ++i) script += "key tab\n";
  script += "focused Volume\nkey left\nkey left\nfile " + home +
            "/data/viewer.json \"volume\":0.4\nkey tab\nfocused Back 15 s\nwait 900\nexit";
  std::string out;
  int code = run(script, out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE FOCUS \"Volume\" edge=1.5"), std::string::npos) << out;
}

// Tab reaches a marker's dot on the overview bar after its pin on the strip: the pin says its
// time in its tip, the dot shows a ring, so the focus is never on something that looks unfocused.
TEST_F(DriveViewer, AMarkersDotOnTheOverviewShowsTheKeyboardFocus) {
  std::string home = dir + "/home";
  std::system(("mkdir -p '" + home + "' && cp -r '" + data + "/data' '" + home + "/data'").c_str());
  std::ofstream(home + "/data/viewer.json") << "{\"language\":\"en\"}";
  // One marker 5 s into the first segment, whose name is its UTC start.
  std::string first;
  for (const auto& e : std::filesystem::directory_iterator(home + "/data/Buffer")) {
    std::string name = e.path().filename().string();
    if (e.path().extension() == ".mp4" && (first.empty() || name < first)) first = name;
  }
  ASSERT_GE(first.size(), 19u);
  std::tm t{};
  ASSERT_TRUE(::strptime(first.substr(0, 15).c_str(), "%Y%m%d-%H%M%S", &t));
  long long start = static_cast<long long>(::timegm(&t)) * 1000 + std::stoi(first.substr(16, 3));
  std::ofstream(home + "/data/markers.jsonl") << "{\"at\":" << start + 5000 << "}\n";
  extra_env = {"ROVEL_ROOT=" + home + "/data"};
  std::string script = "until =Paused\nmove 700 300\n";
  for (int i = 0; i < 10; ++i) script += "key tab\nwait 100\nfocus\n";
  std::string out;
  ASSERT_EQ(run(script + "exit", out), 0) << out;
  int named = 0, ringed = 0;
  std::istringstream lines(out);
  const std::regex time_named("DRIVE FOCUS \"\\d\\d:\\d\\d:\\d\\d\" edge=([0-9.]+).*");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, time_named)) continue;
    ++named;
    ringed += std::stod(m[1]) > 0;
  }
  EXPECT_EQ(named, 2) << out;  // the pin, then the dot
  EXPECT_EQ(ringed, 1) << out;
}

// A test run's speed from ROVEL_TEST_SPEED is the player's first speed, shown on its control.
TEST_F(DriveViewer, TheTestSpeedIsThePlayersFirstSpeed) {
  std::string home = dir + "/home";
  std::system(("mkdir -p '" + home + "' && cp -r '" + data + "/data' '" + home + "/data'").c_str());
  std::ofstream(home + "/data/viewer.json") << "{\"language\":\"en\"}";
  extra_env = {"ROVEL_ROOT=" + home + "/data", "ROVEL_TEST_SPEED=2"};
  std::string out;
  EXPECT_EQ(run("until =Paused\nuntil =2×\nexit", out), 0) << out;
}

TEST_F(DriveViewer, AMissingTargetFailsWithWhatIsOnScreen) {
  std::string out;
  int code = run("timeout 3000\nuntil 没有这样的字", out);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("DRIVE FAIL line 2: until 没有这样的字: not so after 3000 ms"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("DRIVE FAIL on screen: "), std::string::npos) << out;
  EXPECT_NE(out.find("DRIVE END 1"), std::string::npos) << out;
}

// codec_name,width,height of the first video stream, as ffprobe reads it.
std::string probe(const std::string& file) {
  std::string out = file + ".probe";
  std::system(("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
               "-of csv=p=0 '" +
               file + "' > '" + out + "' 2>&1")
                  .c_str());
  std::string s = read(out);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// What ffprobe reads of a saved file's first video stream; the container's duration where the
// stream has none (a GIF).
struct Probed {
  std::string codec;
  int width{0}, height{0};
  double seconds{-1};
};
Probed probe_stream(const std::string& file) {
  std::string out = file + ".stream";
  std::system(("ffprobe -v error -select_streams v:0 -show_entries "
               "stream=codec_name,width,height,duration:format=duration -of default=nw=1 '" +
               file + "' > '" + out + "' 2>&1")
                  .c_str());
  std::stringstream in(read(out));
  Probed p;
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "width") p.width = std::atoi(value.c_str());
    if (key == "height") p.height = std::atoi(value.c_str());
    if (key == "duration" && p.seconds < 0 && value != "N/A") p.seconds = std::atof(value.c_str());
  }
  return p;
}

bool av1_encoder_here() {
  return std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libsvtav1") == 0;
}

// The first 10 s of the demo buffer (its first segment, H.264) as the clip selection: the
// playhead to the start, the selection's start there, two 5 s steps on, its end there.
#define SELECT_FIRST_10S                                                     \
  "until Paused\nkey home\nwait 400\nkey i\nuntil =Whole screen\nwait 300\n" \
  "key shift+right\nwait 400\nkey shift+right\nwait 400\nkey o\nwait 300\n"

// Demo windows at the start: firefox at 0,0 1280×800 over a 1920×1080 screen, drawn in a
// 1272 px wide picture from x 84, y 41 of the 1440×900 window.
TEST_F(DriveViewer, AWindowClickedOnThePictureIsChosenAndNamedAndASecondClickClearsIt) {
  struct Case {
    const char* language;
    const char* script;
  };
  const Case cases[] = {
      {"en",
       "until Paused\ntap =Clip\nuntil =Window\ntap =Window\nuntil Click a window\nwait 300\n"
       "tapxy 300 300\nuntil Only firefox\nuntil off screen\nuntil firefox · firefox window\n"
       "shot window-chosen-en\ntapxy 300 300\nuntil Click a window\nexit"},
      {"zh_CN",
       "until 已暂停\ntap =剪辑\nuntil 选窗口\ntap 选窗口\nuntil 在画面上点一个窗口\nwait 300\n"
       "tapxy 300 300\nuntil 只导出 firefox\nuntil firefox · firefox window\nshot "
       "window-chosen-zh\n"
       "tapxy 300 300\nuntil 在画面上点一个窗口\nexit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    extra_env = {std::string("LANGUAGE=") + c.language};
    std::string out;
    int code = run(c.script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// Before any click, the window under the pointer is framed and offered in a badge; moving
// off every window takes the offer away.
TEST_F(DriveViewer, AWindowUnderThePointerIsOfferedBeforeAnyClick) {
  struct Case {
    const char* language;
    const char* script;
  };
  const Case cases[] = {
      {"en",
       "until Paused\ntap =Clip\nuntil =Window\ntap =Window\nuntil Click a window\nwait 300\n"
       "move 300 300\nmove 310 305\nuntil Click to export only firefox\nshot window-hover-en\n"
       "gone =Only firefox\nexit"},
      {"zh_CN",
       "until 已暂停\ntap =剪辑\nuntil 选窗口\ntap 选窗口\nuntil 在画面上点一个窗口\nwait 300\n"
       "move 300 300\nmove 310 305\nuntil 点击只导出 firefox\nshot window-hover-zh\n"
       "gone =只导出 firefox\nexit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    extra_env = {std::string("LANGUAGE=") + c.language};
    std::string out;
    int code = run(c.script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// A 300×200 drag on the picture is an area of the drag's shape in source pixels (about 0.75 a
// window pixel; the picture's scale follows the window's layout); the saved file has its size.
void expect_area_file(const std::string& probed, const std::string& codec) {
  int w = 0, h = 0;
  char name[16] = {};
  ASSERT_EQ(std::sscanf(probed.c_str(), "%15[^,],%d,%d", name, &w, &h), 3) << probed;
  EXPECT_EQ(std::string(name), codec) << probed;
  EXPECT_GE(w, 200) << probed;
  EXPECT_LE(w, 260) << probed;
  // 3:2 as dragged, within the encoder's rounding to even sizes.
  EXPECT_LE(std::abs(w * 2 - h * 3), 6) << probed;
}

// The sheet starts on "Original", which an area never is: the save is re-encoded at its size.
TEST_F(DriveViewer, AnAreaDraggedOnThePictureSavesAFileOfItsSize) {
  std::string folder = use_clip_folder(dir, extra_env);
  extra_env.push_back("LANGUAGE=en");
  std::string out;
  int code =
      run("until Paused\ntap =Clip\nuntil =Area\ntap =Area\nuntil Drag out\n"
          "drag 500 300 300 200 400\nuntil × 1\nshot area-en\ntap =Save…\nuntil Save clip\n"
          "until Only the custom area\nshot area-sheet-en\ntap =Save\nuntil Saved a\nexit",
          out);
  EXPECT_EQ(code, 0) << out;
  std::string file = saved_file(folder);
  ASSERT_FALSE(file.empty()) << out;
  expect_area_file(probe(file), "h264");
}

// A drag that starts outside the area draws a new one free of the ratio chosen for the old
// one; a drag inside moves it.
TEST_F(DriveViewer, ANewAreaIsDrawnFreeAndADragInsideMovesIt) {
  struct Case {
    const char* language;
    const char* script;
  };
  const Case cases[] = {
      {"en",
       "until Paused\ntap =Clip\nuntil =Area\ntap =Area\nuntil Drag out\n"
       "drag 500 300 300 200 400\nuntil × 1\ntap Custom area\nuntil =16:9\ntap =16:9\n"
       "until · 16:9\nshot region-ratio-en\ndrag 250 150 150 100 400\ngone · 16:9\n"
       "shot region-free-en\ndrag 325 200 100 50 300\nwait 400\nshot region-moved-en\nexit"},
      {"zh_CN",
       "until 已暂停\ntap =剪辑\nuntil =框选区域\ntap =框选区域\nuntil 在画面上拖出一个区域\n"
       "drag 500 300 300 200 400\nuntil × 1\ntap 自定义区域\nuntil =16:9\ntap =16:9\n"
       "until · 16:9\nshot region-ratio-zh\ndrag 250 150 150 100 400\ngone · 16:9\n"
       "shot region-free-zh\ndrag 325 200 100 50 300\nwait 400\nshot region-moved-zh\nexit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    extra_env = {std::string("LANGUAGE=") + c.language};
    std::string out;
    int code = run(c.script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// H.265 and GIF saves of an area keep its size too.
TEST_F(DriveViewer, AnAreaIsSavedAtItsSizeInEveryFormat) {
  struct Case {
    const char* name;
    const char* picks;
    const char* codec;
  };
  const Case cases[] = {
      {"H.265", "tap =H.265\nuntil · H.265 ·\n", "hevc"},
      {"GIF", "tap =GIF\nuntil · GIF ·\n", "gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sub = dir + "/area-" + c.codec;
    std::system(("mkdir -p '" + sub + "'").c_str());
    extra_env.clear();
    std::string folder = use_clip_folder(sub, extra_env);
    extra_env.push_back("LANGUAGE=en");
    std::string out;
    int code =
        run(std::string("until Paused\ntap =Clip\nuntil =Area\ntap =Area\nuntil Drag out\n"
                        "drag 500 300 300 200 400\nuntil × 1\ntap =Save…\nuntil Save clip\n") +
                c.picks + "shot area-sheet-" + c.codec + "-en\ntap =Save\nuntil Saved a\nexit",
            out);
    EXPECT_EQ(code, 0) << out;
    std::string file = saved_file(folder);
    ASSERT_FALSE(file.empty()) << out;
    expect_area_file(probe(file), c.codec);
  }
}

// Cancelling a running save leaves neither the clip nor its partial file, and the save's busy
// mark is gone from the data folder.
TEST_F(DriveViewer, ACancelledSaveLeavesNoFileAndNoBusyMark) {
  std::string folder = use_clip_folder(dir, extra_env);
  extra_env.push_back("LANGUAGE=en");
  std::string out;
  int code =
      run("until Paused\ntap =Clip\nuntil =Whole screen\ntap =Save…\nuntil Save clip\n"
          "tap =Custom\ntap =H.265\nuntil · H.265 ·\ntap =Save\nuntil Saving \n"
          "shot saving-en\ntap =Cancel\ngone Saving \nwait 1500\ngone Saved a\nexit",
          out);
  EXPECT_EQ(code, 0) << out;
  std::system(("find '" + folder + "' -type f > '" + dir + "/left.txt'").c_str());
  EXPECT_EQ(read(dir + "/left.txt"), "") << out;
  EXPECT_NE(::access((data + "/data/export.busy").c_str(), F_OK), 0) << out;
}

// AV1 is saved only where the encoder is offered; where it is, the file is AV1.
TEST_F(DriveViewer, AnAreaSavedAsAv1WhereTheEncoderIsOffered) {
  if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libsvtav1") != 0)
    GTEST_SKIP() << "no AV1 encoder here";
  std::string folder = use_clip_folder(dir, extra_env);
  extra_env.push_back("LANGUAGE=en");
  std::string out;
  int code =
      run("until Paused\ntap =Clip\nuntil =Area\ntap =Area\nuntil Drag out\n"
          "drag 500 300 300 200 400\nuntil × 1\ntap =Save…\nuntil Save clip\ntap =AV1\n"
          "until · AV1 ·\nshot av1-sheet-en\ntap =Save\nuntil Saved a\nexit",
          out);
  EXPECT_EQ(code, 0) << out;
  std::string file = saved_file(folder);
  ASSERT_FALSE(file.empty()) << out;
  expect_area_file(probe(file), "av1");
}

// Each format saves the 10 s selection into the clip folder as planned: the codec, the
// recorded picture's size (a GIF at its own rate) and the length within one frame.
TEST_F(DriveViewer, EachFormatSavesTheSelectionAsPlanned) {
  struct Case {
    const char* name;
    const char* picks;  // taps in the open sheet
    const char* codec;
    double fps;
    bool needs_av1;
  };
  const Case cases[] = {
      {"as is", "tap =Original\nuntil no re-encode\n", "h264", 30, false},
      {"H.264", "tap =Custom\ntap =H.264\nuntil · H.264 ·\n", "h264", 30, false},
      {"H.265", "tap =Custom\ntap =H.265\nuntil · H.265 ·\n", "hevc", 30, false},
      {"AV1", "tap =Custom\ntap =AV1\nuntil · AV1 ·\n", "av1", 30, true},
      {"GIF", "tap =Custom\ntap =GIF\nuntil · GIF ·\n", "gif", 15, false},
  };
  // One window saves each format in turn, each save's notice closed before the next; the saves
  // come one after the other, so the clip folder's files in the order they were written are the
  // cases' in turn.
  std::vector<const Case*> saved;
  std::string script;
  for (const Case& c : cases) {
    if (c.needs_av1 && !av1_encoder_here()) continue;
    saved.push_back(&c);
    script += std::string("log save ") + c.name + "\n" + SELECT_FIRST_10S +
              "tap =Save…\nuntil Save clip\n" + c.picks + "shot sheet-" +
              std::to_string(saved.size()) +
              "-en\ntap =Save\nuntil Saved a\ntap =Close\n"
              "gone Saved a\n";
  }
  std::string folder = use_clip_folder(dir, extra_env);
  extra_env.push_back("LANGUAGE=en");
  std::string out;
  int code = run(script + "exit", out);
  ASSERT_EQ(code, 0) << out;
  std::vector<std::string> files = saved_files(folder);
  ASSERT_EQ(files.size(), saved.size()) << out;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const Case& c = *saved[i];
    SCOPED_TRACE(c.name);
    Probed p = probe_stream(files[i]);
    EXPECT_EQ(p.codec, c.codec) << files[i];
    EXPECT_EQ(p.width, 960) << files[i];
    EXPECT_EQ(p.height, 540) << files[i];
    EXPECT_NEAR(p.seconds, 10.0, 1.0 / c.fps + 0.002) << files[i];
  }
}

// "Copy this frame" of the strip's menu copies the frame at that moment: another program reads it
// back from the clipboard as a PNG of the recorded picture's size while the viewer runs.
// The copy key (Ctrl with the host's copy code) copies the frame shown, as the menu does.
TEST_F(DriveViewer, TheCopyKeyCopiesTheFrameShown) {
  extra_env.push_back("LANGUAGE=en");
  std::string out;
  // The key is pressed once the host has said the window is up and in front, as a user's key
  // comes: one sent while the window was still being brought up was lost under load.
  int code = run("until Paused\ninfront\nkey ctrl+copy\nuntil Frame copied\nexit", out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
}

TEST_F(DriveViewer, ACopiedFrameIsAPngOnTheClipboardOfTheFramesSize) {
  if (std::system("command -v xclip > /dev/null") != 0) GTEST_SKIP() << "no xclip";
  extra_env.push_back("LANGUAGE=en");
  std::string png_path = dir + "/clip.png";
  std::string png;
  std::atomic<bool> stop{false};
  // Once the copy is asked for, the clipboard is read until it holds a PNG; the viewer serves it
  // until it is told the PNG was read.
  std::thread reader([&] {
    standin::wait_for([&] {
      return stop ||
             read(dir + "/viewer.out").find("DRIVE tap Copy this frame") != std::string::npos;
    });
    standin::wait_for([&] {
      if (stop) return true;
      std::system(
          ("timeout 5 xclip -selection clipboard -t image/png -o > '" + png_path + "' 2>/dev/null")
              .c_str());
      png = read(png_path);
      return png.size() > 24 && png.substr(0, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
    });
    std::ofstream(dir + "/done/.read") << "ok\n";
    ::rename((dir + "/done/.read").c_str(), (dir + "/done/read").c_str());
  });
  std::string out;
  int code =
      run("until Paused\nrightclick firefox\nuntil Copy this frame\ntap Copy this frame\nuntil "
          "Frame copied\ndone read\nexit",
          out);
  stop = true;
  reader.join();
  EXPECT_EQ(code, 0) << out;
  ASSERT_GT(png.size(), 24u) << out;
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  std::string size = std::to_string(be32(16)) + "," + std::to_string(be32(20));
  // The demo's segments share one picture size; the copy has it.
  std::string list = dir + "/sizes.txt";
  std::system(("for f in '" + data +
               "'/data/Buffer/*.mp4; do ffprobe -v error -select_streams v:0 "
               "-show_entries stream=width,height -of csv=p=0 \"$f\"; done | sort -u > '" +
               list + "'")
                  .c_str());
  EXPECT_NE(read(list).find(size + "\n"), std::string::npos) << size << " not in " << read(list);
}

}  // namespace
