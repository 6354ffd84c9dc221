// What a user meets with files and folders, in a real window, in both languages: clips stay in
// the library when the language changes; a full disk is said in words and no control looks set;
// a data folder that is a link loop or a missing one; a settings file that cannot be read; a
// buffers list the recordings cannot come from; clip mode after jumping to live; a folder that
// nothing can open. Shots are left in the build folder.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../drive/drive_fixture.h"
#include "viewer_run.h"

namespace {

using viewer_run::read;

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The clips under a folder, one name a line, sorted; "" for none.
std::string clips_in(const std::string& folder) {
  return viewer_run::command("cd '" + folder +
                             "' 2>/dev/null && find . -type f -name '*.mp4' | sort");
}

const std::string kConsent = "\"consent\":{\"version\":1,\"at\":1}";

struct FilesDrive : drive_test::DriveViewer {
  std::vector<std::string> mounted;
  void TearDown() override {
    for (const std::string& m : mounted) ::umount2(m.c_str(), MNT_DETACH);
    DriveViewer::TearDown();
  }
  // A copy of the suite's demo data folder for this test, its files naming their own folders.
  std::string own_data() {
    std::string copy = dir + "/data";
    std::system(("cp -r '" + data + "/data' '" + copy + "' && sed -i 's|" + data + "/data|" + copy +
                 "|g' '" + copy + "'/*.json")
                    .c_str());
    write(copy + "/settings.json", "{" + kConsent + "}");
    return copy;
  }
  // A small file system on `at` holding what the folder held, then filled to the last byte;
  // false when none can be mounted here.
  bool fill_up(const std::string& at) {
    std::string keep = at + ".kept";
    std::system(
        ("rm -rf '" + keep + "' && mkdir -p '" + at + "' && cp -a '" + at + "' '" + keep + "'")
            .c_str());
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16m") != 0) return false;
    mounted.push_back(at);
    std::system(("cp -a '" + keep + "'/. '" + at + "'/ && cat /dev/zero > '" + at +
                 "/filler' 2>/dev/null; rm -rf '" + keep + "'")
                    .c_str());
    return true;
  }
  int drive(const std::string& root, const std::string& language, const std::string& script,
            std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> e = more;
    for (std::string v : {"ROVEL_ROOT=" + root, std::string("ROVEL_NO_RECORDER=1"),
                          std::string("SDL_AUDIODRIVER=dummy"), "LANGUAGE=" + language,
                          "ULRA_DRIVE=" + standin::patient(script),
                          std::string("ULRA_SHOT_DIR=" SHOT_DIR), "ULRA_DONE_DIR=" + dir + "/done",
                          "ULRA_APP_ID=rovel-files-" + std::to_string(::getpid())}) {
      std::string name = v.substr(0, v.find('=') + 1);
      bool given = false;
      for (const std::string& x : more) given |= x.rfind(name, 0) == 0;
      if (!given) e.push_back(v);
    }
    viewer_run::Viewer v = viewer_run::start(VIEWER_PATH, dir + "/viewer.out", e);
    if (v.pid < 0) return -2;
    return viewer_run::finish(v, out);
  }
  // Tells a waiting script ("done NAME") that the runner's step is done.
  void report(const std::string& name) {
    std::system(("mkdir -p '" + dir + "/done'").c_str());
    write(dir + "/done/." + name, "ok\n");
    ::rename((dir + "/done/." + name).c_str(), (dir + "/done/" + name).c_str());
  }
};

struct Words {
  const char* language;
  const char* paused;
  const char* clip;   // the bottom bar's clip mode button
  const char* open;   // the clip bar's button that opens the save sheet
  const char* save;   // the save sheet's button
  const char* sheet;  // the save sheet's title
  const char* original;
  const char* saved;    // the notice after a save, its start
  const char* library;  // the title bar's library button
};
const Words kEnglish = {"en",        "Paused",    "=Clip",   "=Save…",     "=Save",
                        "Save clip", "=Original", "Saved a", "Saved clips"};
const Words kChinese = {"zh_CN",    "已暂停", "=剪辑",  "=保存…",    "=保存",
                        "保存片段", "=原样",  "已保存", "已保存片段"};

// A save as is of the first 20 s, then the notice.
std::string save_script(const Words& w) {
  return std::string("key home\nwait 300\ntap ") + w.clip + "\nwait 300\ntap " + w.open +
         "\nuntil " + w.sheet + "\ntap " + w.original + "\nwait 300\ntap " + w.save + "\nuntil " +
         w.saved + "\n";
}

// Clips saved in English and then in Chinese stay in one folder and are listed in both
// languages, after switching twice; a clip left in the other language's folder by an earlier
// version is taken in, nothing lost.
TEST_F(FilesDrive, ClipsSavedInOneLanguageAreListedInTheOther) {
  std::vector<std::string> env;
  const std::string videos = drive_test::use_clip_folder(dir, env);
  const std::string root = own_data();
  std::string out;
  std::string s = std::string("until ") + kEnglish.paused + "\n" + save_script(kEnglish) +
                  "wait 500\nkey ctrl+,\nuntil Background recording\ntap =Appearance\n"
                  "until =Theme\ntap =简体中文\nuntil 主题\nkey escape\ngone 主题\n" +
                  "wait 500\n" + save_script(kChinese) + "wait 500\ntap " + kChinese.library +
                  "\nuntil 共 2 个\nwait 400\nshot files-library-zh\nkey escape\nwait 400\n"
                  // The sheet opens again on the section it showed last.
                  "key ctrl+,\nuntil =主题\ntap =English\n"
                  "until Theme\nkey escape\ngone Theme\nwait 300\ntap " +
                  kEnglish.library + "\nuntil 2 in all\nwait 400\nshot files-library-en\nexit";
  int code = drive(root, "en", s, out, env);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  std::string listed = clips_in(videos + "/Rovel");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
  EXPECT_EQ(clips_in(videos + "/澜岫"), "");

  // A clip an earlier version saved in the Chinese folder beside: taken in under a free name.
  std::system(("mkdir -p '" + videos + "/澜岫' && cp \"$(find '" + videos +
               "/Rovel' -name '*.mp4' | head -1)\" '" + videos + "/澜岫/'")
                  .c_str());
  write(root + "/viewer.json", "{\"language\":\"zh\"}");
  code = drive(root, "zh_CN",
               std::string("until ") + kChinese.paused + "\ntap " + kChinese.library +
                   "\nuntil 共 3 个\nexit",
               out, env);
  EXPECT_EQ(code, 0) << out;
  listed = clips_in(videos + "/澜岫");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
  EXPECT_EQ(clips_in(videos + "/Rovel"), "");
}

// On a full disk a setting shows what the file holds and says why, in the user's language:
// the switch goes back (the next press, once there is room, turns it on); a save says "disk
// full", never a bare number, and leaves no partial file.
TEST_F(FilesDrive, AFullDiskIsSaidInWordsAndNoSettingLooksSet) {
  struct Case {
    const char* language;
    const char* open_row;  // the settings sheet's first row
    const char* mic;
    const char* not_saved;
    const char* save_failed;
    Words words;
  };
  const Case cases[] = {
      {"zh_CN", "后台录制", "=录制麦克风", "没能保存设置（磁盘已满）", "没能保存（磁盘已满）",
       kChinese},
      {"en", "Background recording", "=Record microphone", "Couldn't save the settings (disk full)",
       "Couldn't save (disk full)", kEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    for (const std::string& m : mounted) ::umount2(m.c_str(), MNT_DETACH);
    mounted.clear();
    std::system(("rm -rf '" + dir + "/data' '" + dir + "/done'").c_str());
    std::string root = own_data();
    std::vector<std::string> env;
    const std::string videos = drive_test::use_clip_folder(dir, env);
    if (!fill_up(root) || !fill_up(videos)) GTEST_SKIP() << "no file system can be mounted here";
    const std::string before = read(root + "/settings.json");
    std::string out;
    // The sheet settles before the press: a press during its entrance lands where it was.
    std::string s = std::string("until ") + c.words.paused + "\nkey ctrl+,\nuntil " + c.open_row +
                    "\nwait 600\ntap " + c.mic + "\nuntil " + c.not_saved +
                    "\nwait 300\nshot files-full-" + c.language + "\ndone room\ntap " + c.mic +
                    "\ndone written\nkey escape\n" + "gone " + c.open_row +
                    "\nkey home\nwait 300\ntap " + c.words.clip + "\nwait 300\ntap " +
                    c.words.open + "\nuntil " + c.words.sheet + "\ntap " + c.words.original +
                    "\nwait 300\ntap " + c.words.save + "\nuntil " + c.save_failed +
                    "\nwait 300\nshot files-full-save-" + c.language + "\nexit";
    std::string unchanged, written;
    int code = -1;
    // Each wait lasts until its step came or the viewer ended: room made before the first
    // press would let that press write.
    std::atomic<bool> ended{false};
    std::thread runner([&] {
      // The first press wrote nothing: once there is room, the second press turns it on.
      viewer_run::wait_for([&] {
        return read(dir + "/viewer.out")
                       .find("files-full-" + std::string(c.language) + ".png ok") !=
                   std::string::npos ||
               ended;
      });
      unchanged = read(root + "/settings.json");
      ::unlink((root + "/filler").c_str());
      report("room");
      viewer_run::wait_for([&] { return read(root + "/settings.json") != unchanged || ended; });
      written = read(root + "/settings.json");
      report("written");
    });
    code = drive(root, c.language, s, out, env);
    ended = true;
    runner.join();
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    EXPECT_EQ(unchanged, before);
    EXPECT_NE(written.find("\"microphone\":true"), std::string::npos) << written;
    EXPECT_EQ(clips_in(videos), "");
    EXPECT_EQ(viewer_run::command("find '" + videos + "' -type f ! -name filler"), "");
  }
}

// A data folder that is a link leading back to itself is no first run: the empty state names
// it and why, and no consent is asked. One that is missing inside a folder that is there is a
// first run whose answer is kept: the folder is made for it.
TEST_F(FilesDrive, ALoopedDataFolderIsSaidAndAMissingOneIsMadeForTheAnswer) {
  const std::string a = dir + "/a", b = dir + "/b";
  ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
  struct Case {
    const char* language;
    std::string said;
    const char* consent;  // the consent sheet's title
    const char* start;    // its accept button
  };
  const Case cases[] = {
      {"zh_CN", "这个文件夹是绕回自己的链接：" + a, "开始之前，先说清楚它做什么", "=开始录制"},
      {"en", "This folder is a link that leads back to itself: " + a,
       "Before you start, here is what it does", "=Start recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string out;
    int code = drive(a, c.language,
                     "until " + c.said + "\ngone " + c.consent + "\nwait 300\nshot files-loop-" +
                         c.language + "\nexit",
                     out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;

    const std::string fresh = dir + "/parent-" + c.language + "/Rovel";
    ::mkdir((dir + "/parent-" + c.language).c_str(), 0700);
    code = drive(
        fresh, c.language,
        std::string("until ") + c.consent + "\ntap " + c.start + "\ngone " + c.consent + "\nexit",
        out, {"ROVEL_NO_RECORDER=1"});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(read(fresh + "/settings.json").find("\"consent\":{\"version\":1"), std::string::npos)
        << out;
  }
}

// What "buffers.json" names and cannot be used is said beside the folder Storage shows, while
// the recordings of the default folder, where the recorder writes instead, stay listed.
TEST_F(FilesDrive, ABuffersListTheRecordingsCannotComeFromIsSaidInStorage) {
  const std::string root = own_data();
  ASSERT_EQ(::symlink((dir + "/loop").c_str(), (dir + "/loop").c_str()), 0);
  struct Case {
    const char* language;
    std::string current;
    std::string said;
    const char* storage;
    const char* keep;  // the retention row, in view once Storage shows
  };
  const Case cases[] = {
      {"zh_CN", dir + "/gone", "找不到这个文件夹：" + dir + "/gone", "=存储", "保留多久"},
      {"zh_CN", "../elsewhere", "这个位置不能用来存录像：../elsewhere", "=存储", "保留多久"},
      {"zh_CN", dir + "/loop", "这个文件夹是绕回自己的链接：" + dir + "/loop", "=存储", "保留多久"},
      {"en", dir + "/gone", "This folder isn't there: " + dir + "/gone", "=Storage", "Keep for"},
      {"en", "../elsewhere", "Recordings can't be kept in this place: ../elsewhere", "=Storage",
       "Keep for"},
      {"en", dir + "/loop", "This folder is a link that leads back to itself: " + dir + "/loop",
       "=Storage", "Keep for"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    write(root + "/buffers.json", "{\"current\":\"" + c.current + "\",\"old\":[]}");
    std::string out;
    int code =
        drive(root, c.language,
              std::string("until firefox\nkey ctrl+,\nwait 300\ntap ") + c.storage + "\nuntil " +
                  c.keep + "\nuntil " + c.said + "\nwait 300\nshot files-buffers-" +
                  std::to_string(n++) + "-" + c.language + "\nexit",
              out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// "Jump to live" leaves the playhead a second before the end; clip mode then takes the last 30 s
// (the whole 20 s here), never the one second left.
TEST_F(FilesDrive, ClipModeAfterJumpingToLiveTakesTheLastSeconds) {
  for (const Words* w : {&kChinese, &kEnglish}) {
    SCOPED_TRACE(w->language);
    std::string out;
    int code = drive(data + "/data", w->language,
                     std::string("until ") + w->paused + "\nkey end\nwait 600\ntap " + w->clip +
                         "\nwait 600\nuntil 0:20\ngone 0:01\nshot files-live-clip-" + w->language +
                         "\nexit",
                     out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

// With nothing that can show a folder, the save notice's "Show in folder" says so, as the
// library does.
TEST_F(FilesDrive, ShowInFolderWithNothingToShowItSaysSo) {
  const std::string clip = dir + "/Rovel clip.mp4";
  std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 -t 2 -c:v "
               "libx264 -pix_fmt yuv420p '" +
               clip + "'")
                  .c_str());
  struct Case {
    const char* language;
    const char* saved;
    const char* folder;
    const char* said;
  };
  const Case cases[] = {
      {"zh_CN", "已保存 0:30 的片段", "=打开位置", "文件夹未能打开"},
      {"en", "Saved a 0:30 clip", "=Show in folder", "Couldn't open the folder"},
  };
  // A PATH without the desktop's opener, and no file manager on the bus.
  const std::string bin = dir + "/empty-bin";
  ::mkdir(bin.c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string out;
    int code = drive(data + "/data", c.language,
                     std::string("until ") + c.saved + "\nwait 400\ntap " + c.folder + "\nuntil " +
                         c.said + "\nuntil " + c.saved + "\nwait 300\nshot files-no-opener-" +
                         c.language + "\nexit",
                     out, {"ROVEL_DEV_SAVED=" + clip, "PATH=" + bin});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

}  // namespace
