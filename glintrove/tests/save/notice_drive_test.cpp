// The save notice and the save sheet in a real window, driven by a script on demo data: the
// notice's buttons each do their work and its title keeps the clip's length; a save as is over
// segments of two codecs says before and after that it re-encodes; clicks sent by the X server
// (press and release in one batch) take effect right after a layer opens and right after the
// start. Shots are left in the build folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../drive/drive_fixture.h"
#include "viewer_run.h"

namespace {

using viewer_run::read;

// 20 s of demo data: an H.264 segment, then an H.265 one.
struct NoticeDrive : drive_test::DriveViewer {
  // The variables of a run in a language; `more` wins over them.
  std::vector<std::string> env(const std::string& language, const std::string& script,
                               std::vector<std::string> more = {}) {
    std::vector<std::string> e = {"ROVEL_ROOT=" + data + "/data",
                                  "ROVEL_NO_RECORDER=1",
                                  "SDL_AUDIODRIVER=dummy",
                                  "LANGUAGE=" + language,
                                  "ULRA_DRIVE=" + standin::patient(script),
                                  "ULRA_SHOT_DIR=" SHOT_DIR,
                                  "ULRA_DONE_DIR=" + dir + "/done",
                                  "ULRA_APP_ID=rovel-notice-" + std::to_string(::getpid())};
    more.insert(more.end(), e.begin(), e.end());
    // The first of a name holds.
    std::vector<std::string> out;
    for (const std::string& v : more) {
      std::string name = v.substr(0, v.find('=') + 1);
      bool seen = false;
      for (const std::string& o : out) seen |= o.rfind(name, 0) == 0;
      if (!seen) out.push_back(v);
    }
    return out;
  }
  int drive(const std::vector<std::string>& e, std::string& out) {
    viewer_run::Viewer v = viewer_run::start(VIEWER_PATH, dir + "/viewer.out", e);
    if (v.pid < 0) return -2;
    return viewer_run::finish(v, out);
  }
  // A saved clip of 2 s to show in the notice.
  std::string clip() {
    std::string path = dir + "/Rovel notice clip.mp4";
    std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 -t 2 "
                 "-c:v libx264 -pix_fmt yuv420p '" +
                 path + "'")
                    .c_str());
    return path;
  }
  // An opener in front of the system's that notes what it was asked to open.
  std::string fake_opener() {
    std::string bin = dir + "/bin";
    ::mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << dir << "/opened.txt'\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    return "PATH=" + bin + ":" + std::getenv("PATH");
  }
  // A folder for the clips of a run.
  std::vector<std::string> clip_folder() {
    std::vector<std::string> e;
    drive_test::use_clip_folder(dir, e);
    return e;
  }
};

struct Words {
  const char* language;
  const char* saved;   // the notice's title
  const char* paused;  // the picture's chip while paused
  const char* copy;
  const char* copied;
  const char* folder;
  const char* play;
  const char* clip;   // the bottom bar's clip mode button
  const char* close;  // the notice's close button (the title bar's lies above it)
};
const Words kWords[] = {
    {"en", "Saved a 0:30 clip", "Paused", "=Copy", "=Copied", "=Show in folder", "=Play", "=Clip",
     "=Close"},
    {"zh_CN", "已保存 0:30 的片段", "已暂停", "=复制", "=已复制", "=打开位置", "=播放", "=剪辑",
     "=关闭"},
};

// Each button of the notice does its own work, and none of the presses reaches the picture
// below (a press there would start playback).
TEST_F(NoticeDrive, EachButtonOfTheNoticeDoesItsWork) {
  std::string path = clip();
  for (const Words& w : kWords) {
    SCOPED_TRACE(w.language);
    std::system(("rm -f '" + dir + "/opened.txt'").c_str());
    std::string s = std::string("until ") + w.saved + "\nuntil " + w.paused + "\nwait 400\n" +
                    "shot notice-" + w.language + "\ntap " + w.copy + "\nuntil " + w.copied +
                    "\nuntil " + w.paused + "\ntap " + w.folder + "\nwait 500\nuntil " + w.paused +
                    "\ntap " + w.close + "\ngone " + w.saved + "\nuntil " + w.paused + "\nexit";
    std::string out;
    int code = drive(env(w.language, s, {"ROVEL_DEV_SAVED=" + path, fake_opener()}), out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    // Shown in its folder: with no file manager on the bus, the opener gets the folder.
    EXPECT_EQ(read(dir + "/opened.txt"), dir + "\n") << out;
  }
}

// The notice stays until it is dismissed; its copy button says "Copied" for a moment after a
// copy, then offers to copy again.
TEST_F(NoticeDrive, TheCopyButtonSaysCopiedForAMomentOnly) {
  std::string path = clip();
  for (const Words& w : kWords) {
    SCOPED_TRACE(w.language);
    std::string s = std::string("until ") + w.saved + "\nuntil " + w.paused + "\nwait 400\ntap " +
                    w.copy + "\nuntil " + w.copied + "\nshot notice-copied-" + w.language +
                    "\ntimeout 3000\ngone " + w.copied + "\nuntil " + w.copy + "\nuntil " +
                    w.saved + "\nshot notice-copy-again-" + w.language + "\nexit";
    std::string out;
    int code = drive(env(w.language, s, {"ROVEL_DEV_SAVED=" + path}), out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// "Play" opens the clip in the library's preview; entering clip mode hides the notice. (The
// bottom bar's play button lies below the notice: the topmost "Play" is the notice's picture.)
TEST_F(NoticeDrive, PlayOpensThePreviewAndClipModeHidesTheNotice) {
  std::string path = clip();
  for (const Words& w : kWords) {
    SCOPED_TRACE(w.language);
    std::string s = std::string("until ") + w.saved + "\nuntil " + w.paused + "\nwait 400\ntap1 " +
                    w.play + "\nuntil KB · 0:02\nwait 300\n" + "shot notice-play-" + w.language +
                    "\nkey escape\nwait 400\nuntil " + w.saved + "\ntap " + w.clip + "\ngone " +
                    w.saved + "\nexit";
    std::string out;
    int code = drive(env(w.language, s, {"ROVEL_DEV_SAVED=" + path}), out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// The whole 20 s buffer spans an H.264 and an H.265 segment: saved "Original", it is encoded
// again, and both the sheet before the save and the notice after it say so.
TEST_F(NoticeDrive, AnOriginalSaveOverTwoCodecsSaysItReencodes) {
  struct Case {
    const char* language;
    const char* paused;
    const char* clip;
    const char* whole;
    const char* save;
    const char* sheet;
    const char* original;
    const char* before;  // the summary's line
    const char* store;   // the sheet's own save button
    const char* after;   // the notice
  };
  const Case cases[] = {
      {"en", "Paused", "=Clip", "=Whole screen", "=Save…", "Save clip", "=Original",
       "H.264 + H.265 · re-encoded", "=Save", "re-encoded as H.264: the segments differ"},
      {"zh_CN", "已暂停", "=剪辑", "=整屏", "=保存…", "保存片段", "=原样",
       "H.264 + H.265 · 重新编码", "=保存", "已重新编码为 H.264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::system(("rm -rf '" + dir + "/videos'").c_str());
    std::string s = std::string("until ") + c.paused + "\nkey home\nwait 400\ntap " + c.clip +
                    "\nuntil " + c.whole + "\nwait 300\ntap " + c.save + "\nuntil " + c.sheet +
                    "\ntap " + c.original + "\nuntil " + c.before +
                    "\nwait 300\nshot mixed-sheet-" + c.language + "\ntap " + c.store + "\nuntil " +
                    c.after + "\nwait 500\nshot mixed-notice-" + c.language + "\nexit";
    std::string out;
    int code = drive(env(c.language, s, clip_folder()), out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// Two clicks that reach the viewer in one batch (it was stopped while the X server queued
// them): the first opens the save sheet, the second must land on the sheet that first one
// opened, on "Custom", not on the page that lay there before.
TEST_F(NoticeDrive, AClickRightBehindTheOneThatOpensTheSheetLandsOnTheSheet) {
  if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  struct Case {
    const char* language;
    const char* paused;
    const char* clip;
    const char* whole;
    const char* save;
    const char* sheet;
    const char* custom;
    const char* chosen;  // the summary once "Custom" is chosen
  };
  const Case cases[] = {
      {"en", "Paused", "=Clip", "=Whole screen", "=Save…", "Save clip", "=Custom",
       "· H.264 · re-encoded"},
      {"zh_CN", "已暂停", "=剪辑", "=整屏", "=保存…", "保存片段", "=自定义", "· H.264 · 重新编码"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string into_clip = std::string("until ") + c.paused + "\nkey home\nwait 400\ntap " +
                            c.clip + "\nuntil " + c.whole + "\nwait 500\n";
    // Where the two buttons lie, as the script finds them.
    std::string out;
    int code =
        drive(env(c.language, into_clip + "tap " + c.save + "\nuntil " + c.sheet +
                                  "\nwait 500\ntap " + c.custom + "\nuntil " + c.chosen + "\nexit"),
              out);
    ASSERT_EQ(code, 0) << out;
    auto point = [&](const std::string& target) {
      std::size_t at = out.find("DRIVE tap " + target + " at ");
      int x = -1, y = -1;
      if (at != std::string::npos)
        std::sscanf(out.c_str() + at + 14 + target.size(), "%d,%d", &x, &y);
      return std::make_pair(x, y);
    };
    auto save = point(c.save), custom = point(c.custom);
    ASSERT_GE(save.first, 0) << out;
    ASSERT_GE(custom.first, 0) << out;
    // Now by the X server: both clicks queued while the viewer is stopped.
    viewer_run::Viewer v =
        viewer_run::start(VIEWER_PATH, dir + "/viewer.out",
                          env(c.language, into_clip + "log ready\nuntil " + c.chosen +
                                              "\nwait 300\nshot batch-" + c.language + "\nexit"));
    ASSERT_GT(v.pid, 0);
    ASSERT_TRUE(viewer_run::wait_for([&] {
      return v.out().find("DRIVE LOG ready") != std::string::npos;
    })) << v.out();
    viewer_run::Placed w = viewer_run::window_of(v.pid);
    ASSERT_FALSE(w.id.empty()) << v.out();
    ::kill(v.pid, SIGSTOP);
    std::system(("xdotool mousemove " + std::to_string(w.x + save.first) + " " +
                 std::to_string(w.y + save.second) + " click 1 mousemove " +
                 std::to_string(w.x + custom.first) + " " + std::to_string(w.y + custom.second) +
                 " click 1")
                    .c_str());
    ::kill(v.pid, SIGCONT);
    code = viewer_run::finish(v, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

}  // namespace
