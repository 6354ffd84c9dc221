// What the viewer writes on its own and what it writes when asked: a settings file that cannot
// be read is never written over unasked and is kept beside when the user changes a setting; the
// login entry follows the autostart field wherever the field is written; a data folder that
// cannot be read asks no consent and the empty state says which folder and why.
#include "../store/store_fixture.h"

#include "rovel/common/prefs.h"
#include "rovel/model/consent.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/autostart.h"
#include "rovel/store/status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace rovel::testing {
namespace {

struct SettingsWrites : StoreTest {
  std::function<bool()> old_launcher;
  int launches = 0;
  void SetUp() override {
    StoreTest::SetUp();
    recorder_settings() = RecorderSettings{};
    language().set(u"zh");
    consent_open().set(0);
    consent_review().set(0);
    consent_retention().set(120);
    consent_autostart().set(0);
    pending_consent().reset();
    ::unsetenv("ROVEL_NO_RECORDER");
    old_launcher = recorder_launcher();
    recorder_launcher() = [this] {
      ++launches;
      return true;
    };
    bump_status_tick();
  }
  void TearDown() override {
    recorder_launcher() = old_launcher;
    StoreTest::TearDown();
  }
  bool entry_there() const {
    return native::file_size(root + "/config/autostart/glintrove-recorder.desktop") >= 0;
  }
};

TEST_F(SettingsWrites, AnUnreadableFileIsNeverWrittenOverUnaskedAndKeptBesideWhenAsked) {
  const std::string broken = "{\"windowMinutes\":240,\"bufferDir\":\"/media/rec\",";
  write("settings.json", broken);
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  // Recordings and no readable consent: the consent would be taken silently, but not over it.
  check_consent();
  EXPECT_EQ(consent_open().untracked(), 0);
  EXPECT_EQ(read("settings.json"), broken);
  EXPECT_FALSE(entry_there());
  open_settings(0);
  EXPECT_EQ(read("settings.json"), broken);
  // The sheet says that it shows the defaults and that a change asks first.
  EXPECT_EQ(
      u8(settings_file_text()),
      file("settings.json") +
          " 不是能读的设置文件，这里显示的是默认值。改动任一设置时会先问你是否重写它，原文件另存"
          "为旁边的 settings.json.bad");

  // A change writes nothing yet: the switch stays off and the sheet asks.
  EXPECT_FALSE(change_settings([] { recorder_settings().microphone = true; }));
  EXPECT_FALSE(current_settings().microphone);
  EXPECT_EQ(read("settings.json"), broken);
  EXPECT_EQ(native::file_size(file("settings.json.bad")), -1);
  EXPECT_EQ(settings_file_state().untracked(), 1);
  drop_held_change();
  EXPECT_EQ(settings_file_state().untracked(), 0);
  EXPECT_EQ(read("settings.json"), broken);
  set_autostart(false);
  EXPECT_EQ(read("settings.json"), broken);
  EXPECT_TRUE(current_settings().autostart);

  // Told to, the held change is written, with the unreadable original kept beside.
  write_held_change();
  EXPECT_EQ(read("settings.json.bad"), broken);
  auto v = ulra::parse_json(read("settings.json"));
  ASSERT_TRUE(v && v->is_object()) << read("settings.json");
  ASSERT_TRUE(v->find_bool("autostart"));
  EXPECT_FALSE(v->find_bool("autostart")->boolean);
  EXPECT_FALSE(entry_there());
  EXPECT_TRUE(unreadable_settings_text().empty());
  EXPECT_EQ(settings_file_state().untracked(), 2);
  EXPECT_EQ(u8(settings_file_text()), "设置文件已重写，原文件保存在 " + file("settings.json.bad"));
  // The next change is written at once.
  with_settings_save([] { recorder_settings().microphone = true; });
  EXPECT_NE(read("settings.json").find("\"microphone\":true"), std::string::npos);
  // And the original can be brought back.
  bring_back_kept_settings();
  EXPECT_EQ(read("settings.json"), broken);
  EXPECT_EQ(settings_file_state().untracked(), 0);
  EXPECT_FALSE(unreadable_settings_text().empty());

  // Another unreadable file later takes the next name; the first one stays as it was.
  write("settings.json", "nope");
  load_settings();
  set_autostart(false);
  write_held_change();
  EXPECT_EQ(read("settings.json.bad"), broken);
  EXPECT_EQ(read("settings.json.bad.2"), "nope");
  EXPECT_NE(read("settings.json").find("\"autostart\":false"), std::string::npos);
}

TEST_F(SettingsWrites, AnUnreadableFileThatCannotBeKeptIsNotWrittenOver) {
  write("settings.json", "{oops");
  // Every name it could be kept under is taken by other bytes.
  write("settings.json.bad", "other");
  for (int n = 2; n <= 20; ++n) write("settings.json.bad." + std::to_string(n), "other");
  load_settings();
  with_settings_save([] { recorder_settings().fps = 60; });
  EXPECT_EQ(read("settings.json"), "{oops");
  // Even when told to write it anew: the change goes back and the user is told.
  write_held_change();
  EXPECT_EQ(read("settings.json"), "{oops");
  EXPECT_EQ(current_settings().fps, 30);
  EXPECT_EQ(settings_file_state().untracked(), 0);
  EXPECT_EQ(u8(last_toast_text()).rfind("没能保存设置（", 0), 0u) << u8(last_toast_text());
}

// A settings file the user may not read (mode 000) is named for what it is, a change over it
// asks nothing that cannot be done and says why it was not saved, and the words stay for the
// sheet until dismissed. Run as another user when the test runs as root, whom no mode stops.
TEST_F(SettingsWrites, AFileWithNoReadPermissionIsNamedForWhatItIs) {
  const std::string stored = "{\"fps\":60,\"consent\":{\"version\":1,\"at\":1}}";
  write("settings.json", stored);
  ASSERT_EQ(::chmod(file("settings.json").c_str(), 0), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
  const std::string path = file("settings.json");
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(9);
        load_settings();
        std::string said = u8(unreadable_settings_text());
        if (said != "没有读取 " + path +
                        " 的权限，这里显示的是默认值。给这个文件读取权限之前，改动都不会保存")
          std::_Exit(1);
        settings_write_trouble().set(String{});
        with_settings_save([] { recorder_settings().microphone = true; });
        // Nothing to ask: the original can be neither kept nor written over.
        if (settings_file_state().untracked() != 0) std::_Exit(2);
        if (current_settings().microphone) std::_Exit(3);
        if (u8(settings_write_trouble().untracked()) !=
            "没能保存设置（没有读取 " + path + " 的权限）")
          std::_Exit(4);
        language().set(u"en");
        if (u8(unreadable_settings_text()).rfind("No permission to read " + path, 0) != 0)
          std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod(file("settings.json").c_str(), 0600);
  EXPECT_EQ(read("settings.json"), stored);
  EXPECT_LT(native::file_size(file("settings.json.bad")), 0);
}

TEST_F(SettingsWrites, TheLoginEntryFollowsTheFieldWhereverItIsWritten) {
  // The consent sheet's switch, on and off.
  check_consent();
  ASSERT_EQ(consent_open().untracked(), 1);
  consent_autostart().set(1);
  answer_consent(true);
  EXPECT_NE(read("settings.json").find("\"autostart\":true"), std::string::npos);
  EXPECT_TRUE(entry_there());
  EXPECT_NE(read("config/autostart/glintrove-recorder.desktop").find(" --background"),
            std::string::npos);
  native::remove_file(file("settings.json"));
  recorder_settings() = RecorderSettings{};
  check_consent();
  consent_autostart().set(0);
  answer_consent(false);
  EXPECT_NE(read("settings.json").find("\"autostart\":false"), std::string::npos);
  EXPECT_FALSE(entry_there());

  // The silent consent over recordings writes the field as the file has it.
  native::remove_file(file("settings.json"));
  recorder_settings() = RecorderSettings{};
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  check_consent();
  EXPECT_NE(read("settings.json").find("\"autostart\":true"), std::string::npos);
  EXPECT_TRUE(entry_there());

  // The settings sheet's switch.
  set_autostart(false);
  EXPECT_FALSE(entry_there());
  set_autostart(true);
  EXPECT_TRUE(entry_there());
}

TEST_F(SettingsWrites, AFolderThatCannotBeReadAsksNoConsentAndTheEmptyStateSaysWhich) {
  struct Case {
    const char* name;
    std::function<std::string(SettingsWrites&)> make;  // answers the folder shown
    const char* why;
  };
  const Case cases[] = {
      {"the data folder is a plain file",
       [](SettingsWrites& t) {
         t.write("plain", "x");
         ::setenv("ROVEL_ROOT", t.file("plain").c_str(), 1);
         return t.file("plain");
       },
       "这不是文件夹"},
      {"the data folder is on a drive that is not there",
       [](SettingsWrites& t) {
         std::string gone = t.file("unplugged/Rovel");
         ::setenv("ROVEL_ROOT", gone.c_str(), 1);
         return gone;
       },
       "找不到这个文件夹"},
      {"buffers.json names a relative folder",
       [](SettingsWrites& t) {
         t.write("buffers.json", "{\"current\":\"../elsewhere\"}");
         return std::string("../elsewhere");
       },
       "这个位置不能用来存录像"},
      {"buffers.json names a folder that is not there",
       [](SettingsWrites& t) {
         t.write("buffers.json", "{\"current\":\"" + t.file("gone") + "\"}");
         return t.file("gone");
       },
       "找不到这个文件夹"},
      {"buffers.json does not parse",
       [](SettingsWrites& t) {
         t.write("buffers.json", "{\"current\":");
         return t.file("buffers.json");
       },
       "这个文件读不出来"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    native::remove_file(file("buffers.json"));
    consent_open().set(0);
    recorder_settings() = RecorderSettings{};
    std::string folder = c.make(*this);
    refresh_segments();
    check_consent();
    EXPECT_EQ(consent_open().untracked(), 0);
    EXPECT_EQ(u8(empty_state_title()), "读不出录像所在的文件夹");
    EXPECT_EQ(u8(empty_state_line()), std::string(c.why) + "：" + folder);
  }
  // A fresh folder the recorder has not made yet is a first run.
  ::setenv("ROVEL_ROOT", file("fresh").c_str(), 1);
  refresh_segments();
  check_consent();
  EXPECT_EQ(consent_open().untracked(), 1);
  EXPECT_EQ(u8(empty_state_title()), "还没有录像");
  EXPECT_EQ(u8(empty_state_line()), "后台录制开始后，最近的录像会出现在这里");
  ::setenv("ROVEL_ROOT", root.c_str(), 1);
  write("buffers.json", "{\"current\":\"/etc\"}");
  refresh_segments();
  language().set(u"en");
  EXPECT_EQ(u8(empty_state_title()), "Can't read the folder with the recordings");
  EXPECT_EQ(u8(empty_state_line()), "Recordings can't be kept in this place: /etc");
}

// On a full disk no change looks made: each kind of setting goes back to what the file holds
// and the user is told why, in their language, and no file changes.
TEST_F(SettingsWrites, OnAFullDiskEveryKindOfChangeGoesBackAndSaysWhy) {
  const std::string settings =
      "{\"enabled\":true,\"microphone\":false,\"windowMinutes\":1,\"consent\":{\"version\":1,"
      "\"at\":1}}";
  const std::string prefs = "{\"language\":\"zh\",\"fold_gaps\":true}";
  FullDisk disk({{"settings.json", settings}, {"viewer.json", prefs}});
  if (disk.dir.empty()) GTEST_SKIP() << "no file system can be mounted here";
  ::setenv("ROVEL_ROOT", disk.dir.c_str(), 1);
  write("Picked/keep", "");
  folder_picker() = [this] { return file("Picked"); };
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<bool()> as_before;
  };
  const Case cases[] = {
      {"a switch", [] { with_settings_save([] { recorder_settings().microphone = true; }); },
       [] { return !current_settings().microphone; }},
      {"background recording",
       [] { with_settings_save([] { recorder_settings().enabled = false; }); },
       [] { return current_settings().enabled; }},
      {"a choice", [] { with_settings_save([] { recorder_settings().fps = 120; }); },
       [] { return current_settings().fps == 30; }},
      {"start at login", [] { set_autostart(false); }, [] { return current_settings().autostart; }},
      {"the buffer folder", [] { change_buffer_folder(); },
       [] { return current_settings().bufferDir.empty() && folder_switched().untracked() == 0; }},
      {"the language",
       [] { change_viewer_pref([] { language().set(u"en"); }, [] { language().set(u"zh"); }); },
       [] { return language().untracked() == u"zh"; }},
      {"the folded gaps",
       [] { change_viewer_pref([] { set_fold_gaps(false); }, [] { set_fold_gaps(true); }); },
       [] { return fold_gaps().untracked(); }},
  };
  load_settings();
  folder_switched().set(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show_toast(u"", u"");
    c.change();
    EXPECT_TRUE(c.as_before());
    EXPECT_EQ(u8(last_toast_text()), "没能保存设置（磁盘已满）");
    EXPECT_EQ(native::read_file_range(disk.dir + "/settings.json", 0, 1 << 20), settings);
    EXPECT_EQ(native::read_file_range(disk.dir + "/viewer.json", 0, 1 << 20), prefs);
  }
  language().set(u"en");
  with_settings_save([] { recorder_settings().microphone = true; });
  EXPECT_EQ(u8(last_toast_text()), "Couldn't save the settings (disk full)");
  language().set(u"zh");
  // The consent answer is kept in the viewer and said to be missing on disk.
  native::remove_file(disk.dir + "/settings.json");
  disk.fill();
  recorder_settings() = RecorderSettings{};
  check_consent();
  ASSERT_EQ(consent_open().untracked(), 1);
  answer_consent(false);
  EXPECT_TRUE(pending_consent().has_value());
  EXPECT_EQ(u8(last_toast_text()), "没能保存设置（磁盘已满）");
  folder_picker() = [] { return native::pick_folder(); };
}

// A data folder that is missing inside a folder that is there is made for the consent answer;
// one that is a link leading back to itself is no first run and the empty state says so.
TEST_F(SettingsWrites, AMissingDataFolderIsMadeForTheAnswerAndALoopIsSaid) {
  std::string fresh = file("parent/Rovel");
  write("parent/keep", "");
  ::setenv("ROVEL_ROOT", fresh.c_str(), 1);
  refresh_segments();
  check_consent();
  ASSERT_EQ(consent_open().untracked(), 1);
  answer_consent(true);
  EXPECT_FALSE(pending_consent().has_value());
  EXPECT_NE(read("parent/Rovel/settings.json").find("\"consent\":{\"version\":1"),
            std::string::npos);

  ASSERT_EQ(::symlink(file("b").c_str(), file("a").c_str()), 0);
  ASSERT_EQ(::symlink(file("a").c_str(), file("b").c_str()), 0);
  ::setenv("ROVEL_ROOT", file("a").c_str(), 1);
  recorder_settings() = RecorderSettings{};
  consent_open().set(0);
  refresh_segments();
  check_consent();
  EXPECT_EQ(consent_open().untracked(), 0);
  EXPECT_EQ(u8(empty_state_title()), "读不出录像所在的文件夹");
  EXPECT_EQ(u8(empty_state_line()), "这个文件夹是绕回自己的链接：" + file("a"));
  language().set(u"en");
  EXPECT_EQ(u8(empty_state_line()),
            "This folder is a link that leads back to itself: " + file("a"));
  language().set(u"zh");
  ::setenv("ROVEL_ROOT", root.c_str(), 1);
}

// What "buffers.json" names and cannot be used is said beside the folder the sheet shows, and
// the recordings of the default folder the recorder falls back to stay listed.
TEST_F(SettingsWrites, ABuffersListTheRecordingsCannotComeFromIsSaidBesideTheFolder) {
  add_segment("20250131-090000-000", 60000);
  ASSERT_EQ(::symlink(file("loop").c_str(), file("loop").c_str()), 0);
  struct Case {
    std::string current;
    std::string said;
  };
  const Case cases[] = {
      {file("gone"), "找不到这个文件夹：" + file("gone")},
      {"../elsewhere", "这个位置不能用来存录像：../elsewhere"},
      {file("loop"), "这个文件夹是绕回自己的链接：" + file("loop")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    write("buffers.json", "{\"current\":\"" + c.current + "\",\"old\":[]}");
    refresh_segments();
    EXPECT_EQ(segment_list().size(), 1u);
    EXPECT_TRUE(folder_trouble_shown());
    EXPECT_EQ(u8(folder_trouble_text()), c.said);
    EXPECT_EQ(u8(shown_buffer_folder()), root + "/Buffer");
  }
  write("buffers.json", "{\"current\":\"" + root + "/Buffer\",\"old\":[]}");
  refresh_segments();
  EXPECT_FALSE(folder_trouble_shown());
}

}  // namespace
}  // namespace rovel::testing
