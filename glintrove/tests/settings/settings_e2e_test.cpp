// The settings sheet in the viewer, driven by scripts: every switch and choice writes the whole
// settings file in its key order, the viewer's own rows write only "viewer.json", delete all
// leaves its request and empties the timeline (and takes no presses on an empty buffer), Escape
// first cancels its question, a buffer folder change probes the folder and writes it, and a
// settings file that cannot be read is left as it was unless a setting is changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
long native_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}
void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The settings file as the viewer writes it, field by field.
// An answered consent, so the viewer writes nothing of its own at start.
const std::string kConsent = "\"consent\":{\"version\":1,\"at\":1}";

struct Expected {
  bool enabled = true;
  int window_minutes = 120;
  bool autostart = true, system_audio = true, microphone = false, pause_full = false;
  std::string codec = "hevc";
  int max_height = 0, fps = 30;
  std::string quality = "high";
  int last_seconds = 30;
  std::string buffer_dir;
  std::string text() const {
    auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    return "{\"enabled\":" + b(enabled) + ",\"windowMinutes\":" + std::to_string(window_minutes) +
           ",\"maxGB\":20,\"autostart\":" + b(autostart) + ",\"systemAudio\":" + b(system_audio) +
           ",\"microphone\":" + b(microphone) + ",\"pauseInFullscreen\":" + b(pause_full) +
           ",\"autoUpdate\":true,\"codec\":\"" + codec +
           "\",\"maxHeight\":" + std::to_string(max_height) + ",\"fps\":" + std::to_string(fps) +
           ",\"quality\":\"" + quality + "\",\"lastSeconds\":" + std::to_string(last_seconds) +
           ",\"bufferDir\":\"" + buffer_dir + "\"," + kConsent + "}";
  }
};

struct SettingsViewer : ::testing::Test {
  static std::string demo;
  std::string dir, data;
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    char tmpl[] = "/tmp/rovel-settings-demo-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    std::string make = std::string("bash '") + DEMO_MAKER + "' '" + root +
                       "/data' --seconds 12 > '" + root + "/make.log' 2>&1";
    if (std::system(make.c_str()) == 0) demo = root;
  }
  static void TearDownTestSuite() {
    if (!demo.empty()) std::system(("rm -rf '" + demo + "'").c_str());
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(demo.empty()) << "the demo data could not be made";
    char tmpl[] = "/tmp/rovel-settings-XXXXXX";
    dir = ::mkdtemp(tmpl);
    data = dir + "/data";
    ASSERT_EQ(std::system(("cp -r '" + demo + "/data' '" + data + "'").c_str()), 0);
    // The copy's files name its own folders.
    ASSERT_EQ(
        std::system(("sed -i 's|" + demo + "/data|" + data + "|g' '" + data + "'/*.json").c_str()),
        0);
    ::mkdir((dir + "/config").c_str(), 0700);
    ::mkdir((dir + "/shots").c_str(), 0700);
    ::mkdir((dir + "/shots/done").c_str(), 0700);
    write(data + "/settings.json", "{" + kConsent + "}");
    write(data + "/viewer.json", "{\"language\":\"zh\"}");
  }
  void TearDown() override {
    // A test that made the settings file immutable gives it back even when it failed.
    if (!data.empty()) std::system(("chattr -i '" + data + "/settings.json' 2>/dev/null").c_str());
    if (!dir.empty() && !::testing::Test::HasFailure())
      std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Reports task `name` to the script's runner folder.
  void report(const std::string& name) {
    std::string done = dir + "/shots/done";
    write(done + "/." + name, "ok\n");
    ::rename((done + "/." + name).c_str(), (done + "/" + name).c_str());
  }
  bool watching() { return read(dir + "/viewer.out").find("watched)") != std::string::npos; }
  // Runs the viewer with the script while `beside` runs; answers its exit code.
  int run(const std::string& script, std::string& out, std::vector<std::string> extra = {},
          std::function<void()> beside = nullptr) {
    stop_side = false;
    std::vector<std::string> env_text = {
        "ROVEL_ROOT=" + data,
        "ROVEL_NO_RECORDER=1",
        "SDL_AUDIODRIVER=dummy",
        "XDG_CONFIG_HOME=" + dir + "/config",
        "ULRA_DRIVE=" + standin::patient(script),
        "ULRA_SHOT_DIR=" + dir + "/shots",
        "ULRA_APP_ID=rovel-settings-e2e-" + std::to_string(getpid())};
    for (std::string& e : extra) env_text.push_back(e);
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0 ||
          v.rfind("XDG_CONFIG_HOME=", 0) == 0)
        continue;
      env_text.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string out_path = dir + "/viewer.out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, VIEWER_PATH, &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return -2;
    std::atomic<bool> ended{false};
    std::thread side;
    if (beside) side = std::thread([&] { beside(); });
    int status = 0, code = -1;
    if (standin::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ended = true;
    stop_side = true;
    if (side.joinable()) side.join();
    out = read(out_path);
    return code;
  }
  std::atomic<bool> stop_side{false};
  // Waits for the file to hold other bytes than `last`; answers them (empty once the viewer
  // ended or the test's patience ran out).
  std::string next_content(const std::string& path, const std::string& last) {
    std::string now;
    standin::wait_for([&] {
      now = read(path);
      return now != last || stop_side;
    });
    return now != last ? now : std::string();
  }
  // Waits until the viewer watches the runner's folder (reports left before are never read).
  void wait_watching() {
    standin::wait_for([&] { return watching() || stop_side; });
  }
};

std::string SettingsViewer::demo;

TEST_F(SettingsViewer, EverySwitchAndChoiceWritesTheWholeFile) {
  struct Step {
    const char* lines;  // the script's lines before the step's report
    std::function<void(Expected&)> change;
  };
  const std::vector<Step> steps = {
      {"tap =后台录制", [](Expected& e) { e.enabled = false; }},
      {"tap =录制系统声音", [](Expected& e) { e.system_audio = false; }},
      {"tap =录制麦克风", [](Expected& e) { e.microphone = true; }},
      {"tap =全屏时暂停", [](Expected& e) { e.pause_full = true; }},
      {"tap =登录时启动", [](Expected& e) { e.autostart = false; }},
      {"tap =1 分钟", [](Expected& e) { e.last_seconds = 60; }},
      {"tap =画质\nuntil 分辨率\ntap =H.264", [](Expected& e) { e.codec = "h264"; }},
      {"tap =720p", [](Expected& e) { e.max_height = 720; }},
      {"tap =120", [](Expected& e) { e.fps = 120; }},
      {"tap =极高", [](Expected& e) { e.quality = "ultra"; }},
      {"tap =存储\nuntil 保留多久\ntap =4 小时", [](Expected& e) { e.window_minutes = 240; }},
  };
  std::string script = "until firefox\nkey ctrl+,\nuntil 后台录制\n";
  for (std::size_t i = 0; i < steps.size(); ++i)
    script += std::string(steps[i].lines) + "\ndone s" + std::to_string(i) + "\n";
  script += "exit";
  std::vector<std::string> seen;
  std::string out;
  int code = run(script, out, {}, [&] {
    wait_watching();
    std::string last = read(data + "/settings.json");
    for (std::size_t i = 0; i < steps.size(); ++i) {
      last = next_content(data + "/settings.json", last);
      seen.push_back(last);
      report("s" + std::to_string(i));
    }
  });
  EXPECT_EQ(code, 0) << out;
  Expected e;
  ASSERT_EQ(seen.size(), steps.size()) << out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].change(e);
    EXPECT_EQ(seen[i], e.text()) << steps[i].lines;
  }
  // The login entry followed the switch.
  EXPECT_TRUE(read(dir + "/config/autostart/glintrove-recorder.desktop").empty());
}

// Keeping the viewer out of recordings does not hold on this desktop: the row says it is
// unavailable in words, in each language, with no switch that shows it on.
TEST_F(SettingsViewer, ViewerRowsWriteOnlyViewerPrefs) {
  std::string out;
  int code =
      run("until firefox\nkey ctrl+,\nuntil 后台录制\nuntil =不可用\ntap =外观\n"
          "until 主题\ntap =深色\ntap =跳过没录制的时段\ntap =English\nuntil Theme\n"
          "until Skip time not recorded\ntap =Recording\nuntil =Unavailable\ncontrols\nwait 600\n"
          "exit",
          out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(read(data + "/settings.json"), "{" + kConsent + "}");
  std::string prefs = read(data + "/viewer.json");
  EXPECT_NE(prefs.find("\"appearance\":\"dark\""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("\"language\":\"en\""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("\"fold_gaps\":false"), std::string::npos) << prefs;
  EXPECT_NE(out.find("DRIVE CONTROL Record microphone at"), std::string::npos) << out;
  EXPECT_EQ(out.find("DRIVE CONTROL Keep Glintrove out of recordings at"), std::string::npos)
      << out;
}

// The scroll bar's thumb is the framework's own, coloured from its theme: in the dark look it
// must read against the dark page, not keep the light look's dark ink.
TEST_F(SettingsViewer, ADarkPagesScrollThumbStandsOffThePage) {
  write(data + "/viewer.json", "{\"language\":\"zh\",\"appearance\":\"dark\"}");
  std::string out;
  int code =
      run("until firefox\nkey ctrl+,\nuntil 后台录制\ntap =快捷键\nuntil 保存片段\nwait 300\n"
          "hover @900,500\nwheel 400\nhover @1088,500\nwait 300\nshot dark-thumb\nexit",
          out);
  ASSERT_EQ(code, 0) << out;
  // A strip along the page's right edge, where the thumb runs, on a 1440 px window: the page
  // there is about 11 % grey; the thumb is well above a quarter.
  std::string shot = dir + "/shots/dark-thumb.png";
  std::string cmd = "convert '" + shot +
                    "' -crop 6x340+1093+350 +repage -colorspace gray -threshold 22% "
                    "-format '%[fx:mean]' info: 2>&1";
  std::string lit;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) lit += buf;
    ::pclose(p);
  }
  EXPECT_GT(std::atof(lit.c_str()), 0.15) << "the thumb is not seen on the dark page: " << lit;
}

// Delete all asks, leaves its request and empties the timeline; with no recorder to take the
// request it says the recordings go when recording starts, while a recorder that has not yet
// deleted them shows "deleting", and "deleted" comes only once the files are gone.
TEST_F(SettingsViewer, DeleteAllSaysDeletedOnlyOnceTheFilesAreGone) {
  struct Case {
    const char* language;
    const char* first_row;
    const char* storage;
    const char* keep_for;
    const char* delete_ask;
    const char* asks;
    const char* idle;
    const char* delete_now;
    const char* waits;
    const char* deleting;
    const char* deleted;
  };
  const Case cases[] = {
      {"zh", "后台录制", "=存储", "保留多久", "=删除…", "会删除缓冲里的全部录像",
       "=已保存的片段不受影响", "=删除", "录像还在：录制程序没在运行，开始录制时才会删除",
       "=正在删除…", "=已删除全部录像"},
      {"en", "Background recording", "=Storage", "Keep for", "=Delete…",
       "Deletes every recording in the buffer", "=Saved clips are kept", "=Delete",
       "The recordings are still there: the recorder isn't running", "=Deleting…",
       "=All recordings deleted"},
  };
  auto segments_on_disk = [&] {
    std::string listed;
    if (FILE* p = ::popen(("ls '" + data + "/Buffer' | grep -c '\\.mp4$'").c_str(), "r")) {
      char buf[64] = {0};
      if (std::fgets(buf, sizeof buf, p)) listed = buf;
      ::pclose(p);
    }
    return std::atoi(listed.c_str());
  };
  const int before = segments_on_disk();
  ASSERT_GT(before, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    write(data + "/viewer.json", std::string("{\"language\":\"") + c.language + "\"}");
    std::system(("rm -f '" + data + "/purge.request' '" + data + "/state.json'; rm -rf '" + dir +
                 "/shots/done'/*")
                    .c_str());
    if (segments_on_disk() == 0)
      std::system(("cp -r '" + demo + "/data/Buffer/.' '" + data + "/Buffer/'").c_str());
    const std::string lang = c.language;
    std::string out;
    int waiting = -1, deleting = -1;
    std::string request;
    int code =
        run(std::string("until firefox\nkey ctrl+,\nuntil ") + c.first_row + "\ntap " + c.storage +
                "\nuntil " + c.keep_for + "\ntap " + c.delete_ask + "\nuntil " + c.asks +
                "\nkey escape\ngone " + c.asks + "\nuntil " + c.idle + "\nuntil " + c.keep_for +
                "\ntap " + c.delete_ask + "\nuntil " + c.asks + "\ntap " + c.delete_now +
                "\nuntil " + c.waits + "\ngone " + c.deleted + "\nwait 300\nshot purge-waits-" +
                lang + "\ndone recorder\nuntil " + c.deleting + "\ngone " + c.deleted +
                "\nshot purge-deleting-" + lang + "\ndone gone\nuntil " + c.deleted +
                "\nwait 300\nshot purge-done-" + lang + "\nkey escape\ngone " + c.keep_for +
                "\ngone firefox\nexit",
            out, {}, [&] {
              wait_watching();
              auto shot = [&](const std::string& name) {
                standin::wait_for([&] {
                  return read(dir + "/viewer.out").find(name + "-" + lang + ".png ok") !=
                             std::string::npos ||
                         stop_side;
                });
              };
              shot("purge-waits");
              waiting = segments_on_disk();
              request = read(data + "/purge.request");
              // A recorder comes that has not deleted them yet: its state is kept fresh.
              auto fresh = [&] {
                write(data + "/state.json",
                      "{\"at\":" + std::to_string(static_cast<long long>(::time(nullptr)) * 1000) +
                          ",\"statusCode\":\"recording\",\"recording\":true}");
              };
              fresh();
              report("recorder");
              standin::wait_for([&] {
                fresh();
                return read(dir + "/viewer.out").find("purge-deleting-" + lang + ".png ok") !=
                           std::string::npos ||
                       stop_side;
              });
              deleting = segments_on_disk();
              std::system(("rm -f '" + data + "/Buffer'/*").c_str());
              report("gone");
            });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(request, "1");
    EXPECT_EQ(waiting, before);
    EXPECT_EQ(deleting, before);
  }
}

// A settings write that fails stays said in the sheet, past the toast's time and across
// sections, until it is dismissed; and "Check for updates" with no recorder running says the
// check needs it, beside the request left for it.
TEST_F(SettingsViewer, AFailedWriteStaysUntilSeenAndAnUpdateCheckNeedsTheRecorder) {
  struct Case {
    const char* language;
    const char* first_row;
    const char* mic;
    const char* not_saved;
    const char* storage;
    const char* keep_for;
    const char* got_it;
    const char* about;
    const char* check;
    const char* needs;
  };
  const Case cases[] = {
      {"zh", "后台录制", "=录制麦克风", "没能保存设置（没有写入权限）", "=存储", "保留多久",
       "=知道了", "=关于", "=检查更新", "检查更新要靠录制程序，它现在没在运行"},
      {"en", "Background recording", "=Record microphone",
       "Couldn't save the settings (no permission to write)", "=Storage", "Keep for", "=Got it",
       "=About", "=Check for updates", "Checking for updates needs the recorder"},
  };
  const std::string settings = data + "/settings.json";
  // A file even root cannot replace: the write fails as it does without permission.
  if (std::system(("chattr +i '" + settings + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no immutable files here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    write(data + "/viewer.json", std::string("{\"language\":\"") + c.language + "\"}");
    // No recorder: no status file either.
    std::system(("rm -f '" + data + "/update.request' '" + data + "/state.json'").c_str());
    const std::string lang = c.language;
    std::string out;
    // The toast lasts 1.6 s: the words are looked for again well after it went.
    int code =
        run(std::string("until firefox\nkey ctrl+,\nuntil ") + c.first_row + "\nwait 600\ntap " +
                c.mic + "\nuntil " + c.not_saved + "\nwait 2500\nuntil " + c.not_saved +
                "\nshot write-failed-" + lang + "\ntap " + c.storage + "\nuntil " + c.keep_for +
                "\nuntil " + c.not_saved + "\ntap " + c.got_it + "\ngone " + c.not_saved +
                "\ntap " + c.about + "\nuntil " + c.check + "\ntap " + c.check + "\nuntil " +
                c.needs + "\nwait 300\nshot update-needs-recorder-" + lang + "\nexit",
            out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(read(data + "/update.request"), "check");
    EXPECT_EQ(read(settings), "{" + kConsent + "}");
  }
  std::system(("chattr -i '" + settings + "'").c_str());
}

TEST_F(SettingsViewer, DeleteAllTakesNoPressesOnAnEmptyBuffer) {
  std::system(("rm -rf '" + data + "/Buffer'/*").c_str());
  std::string out;
  int code =
      run("key ctrl+,\nuntil 后台录制\ntap =存储\nuntil 保留多久\ntap =删除…\nwait 400\n"
          "gone 会删除缓冲里的全部录像\nuntil 已保存的片段不受影响\nexit",
          out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(read(data + "/purge.request").empty());
}

TEST_F(SettingsViewer, BufferFolderChangeProbesTheFolderAndWritesIt) {
  // Half an hour kept: the change asks the disk for room for that only, not for what a shared
  // machine's disk may have left.
  write(data + "/settings.json", "{\"windowMinutes\":30," + kConsent + "}");
  std::string target = dir + "/new buffer";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_CREATE | IN_DELETE), 0);
  std::string out;
  int code =
      run("until firefox\nkey ctrl+,\nuntil 后台录制\ntap =存储\nuntil 保留多久\ntap =更改…\n"
          "until 恢复默认\nexit",
          out, {"ULRA_PICK_FOLDER=" + target});
  EXPECT_EQ(code, 0) << out;
  std::vector<std::string> events;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      if (ev->len) events.push_back(std::string(ev->mask & IN_CREATE ? "+" : "-") + ev->name);
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(events, (std::vector<std::string>{"+.rovel-write-probe", "-.rovel-write-probe"}));
  Expected e;
  e.window_minutes = 30;
  e.buffer_dir = target;
  EXPECT_EQ(read(data + "/settings.json"), e.text());
}

TEST_F(SettingsViewer, AnUnreadableSettingsFileIsLeftAsItWasAndKeptBesideAChange) {
  const std::string broken = "{\"windowMinutes\":240,\"bufferDir\":\"" + data + "/Buffer\",oops";
  write(data + "/settings.json", broken);
  std::string out;
  // Started over recordings and left without a change.
  int code = run("until firefox\nexit", out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(read(data + "/settings.json"), broken);
  EXPECT_LT(native_size(data + "/settings.json.bad"), 0);
  EXPECT_LT(native_size(dir + "/config/autostart/glintrove-recorder.desktop"), 0);

  // A change asks first and writes nothing; told to, the file is written anew with the original
  // kept beside, and the original can be brought back.
  struct Case {
    const char* language;
    const char* first_row;
    const char* mic;
    const char* asks;
    const char* write_anew;
    const char* written;
    const char* bring_back;
  };
  const Case cases[] = {
      {"zh", "后台录制", "=录制麦克风", "这次改动要用默认值重写整个设置文件", "=重写设置文件",
       "设置文件已重写，原文件保存在", "=恢复原文件"},
      {"en", "Background recording", "=Record microphone",
       "This change writes the whole settings file anew", "=Write it anew",
       "The settings file was written anew", "=Bring the original back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    write(data + "/viewer.json", std::string("{\"language\":\"") + c.language + "\"}");
    std::system(
        ("rm -f '" + data + "/settings.json.bad'; rm -rf '" + dir + "/shots/done'/*").c_str());
    std::string asked, written, back;
    code = run(std::string("until firefox\nkey ctrl+,\nuntil ") + c.first_row + "\ntap " + c.mic +
                   "\nuntil " + c.asks + "\nwait 300\nshot unreadable-asks-" + c.language +
                   "\ndone s0\ntap " + c.write_anew + "\ndone s1\nuntil " + c.written +
                   "\nwait 300\nshot unreadable-written-" + c.language + "\ntap " + c.bring_back +
                   "\ndone s2\ngone " + c.written + "\nexit",
               out, {}, [&] {
                 wait_watching();
                 // Read once the ask is on screen: the press that asks has come and gone.
                 standin::wait_for([&] {
                   return read(dir + "/viewer.out")
                                  .find("unreadable-asks-" + std::string(c.language) + ".png ok") !=
                              std::string::npos ||
                          stop_side;
                 });
                 asked = read(data + "/settings.json");
                 report("s0");
                 written = next_content(data + "/settings.json", broken);
                 report("s1");
                 back = next_content(data + "/settings.json", written);
                 report("s2");
               });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(asked, broken);
    EXPECT_NE(written.find("\"microphone\":true"), std::string::npos) << written;
    EXPECT_EQ(back, broken);
    EXPECT_EQ(read(data + "/settings.json.bad"), broken);
  }
}

TEST_F(SettingsViewer, AFolderThatCannotBeReadIsNamedAndAsksNoConsent) {
  std::system(("rm -rf '" + data + "/Buffer' '" + data + "/settings.json'").c_str());
  write(data + "/buffers.json", "{\"current\":\"../elsewhere\"}");
  std::string out;
  int code =
      run("until 读不出录像所在的文件夹\nuntil 这个位置不能用来存录像：../elsewhere\n"
          "gone 开始之前，先说清楚它做什么\nexit",
          out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_LT(native_size(data + "/settings.json"), 0);
}

TEST_F(SettingsViewer, TheRecordersRequestOpensTheSheetWithTheFilesValues) {
  const std::string stored = "{\"lastSeconds\":120,\"fps\":60," + kConsent + "}";
  write(data + "/settings.json", stored);
  write(data + "/settings.request", "");
  std::string out;
  int code = run("until 后台录制\nuntil 保存最近一段\nexit", out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_LT(native_size(data + "/settings.request"), 0);
  // Opening reads the file and writes nothing.
  EXPECT_EQ(read(data + "/settings.json"), stored);
}

}  // namespace
