// What the viewer writes on its own and what it writes when asked: a settings file that cannot
// be read is never written over unasked and is kept beside when the user changes a setting; the
// login entry follows the autostart field wherever the field is written; a data folder that
// cannot be read asks no consent and the empty state says which folder and why.
#include "../store/store_fixture.h"

#include "rovel/common/prefs.h"
#include "rovel/model/consent.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/settings_state.h"
#include "rovel/store/autostart.h"
#include "rovel/store/status.h"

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
  // The sheet says that it shows the defaults and where the file will be kept.
  EXPECT_EQ(u8(unreadable_settings_text()),
            file("settings.json") +
                " 不是能读的设置文件，这里显示的是默认值。改动任一设置时，原文件会先另存为旁边的 "
                "settings.json.bad");

  // The user's own change is written, with the unreadable original kept beside.
  with_settings_save([] { recorder_settings().microphone = true; });
  EXPECT_EQ(read("settings.json.bad"), broken);
  auto v = ulra::parse_json(read("settings.json"));
  ASSERT_TRUE(v && v->is_object()) << read("settings.json");
  ASSERT_TRUE(v->find_bool("microphone"));
  EXPECT_TRUE(v->find_bool("microphone")->boolean);
  EXPECT_TRUE(unreadable_settings_text().empty());

  // Another unreadable file later takes the next name; the first one stays as it was.
  write("settings.json", "nope");
  load_settings();
  set_autostart(false);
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

}  // namespace
}  // namespace rovel::testing
