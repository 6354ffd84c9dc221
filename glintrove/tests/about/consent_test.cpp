// Consent: when the sheet is asked, what each answer writes to "settings.json" (the retention
// and login choices, enabled, the consent and the 1440p cap on a first start on integrated
// graphics), whether the recorder is started, the notes-only review, and an answer the file
// did not take, which stays in memory and is written at the next check.
#include "about_fixture.h"

#include <sys/stat.h>

namespace rovel::testing {
namespace {

struct Consent : AboutTest {
  int launches = 0;
  std::function<bool()> old_launcher;
  void SetUp() override {
    AboutTest::SetUp();
    ::unsetenv("ROVEL_NO_RECORDER");
    old_launcher = recorder_launcher();
    recorder_launcher() = [this] {
      ++launches;
      return true;
    };
  }
  void TearDown() override {
    recorder_launcher() = old_launcher;
    AboutTest::TearDown();
  }
  // The settings file with the consent time taken out.
  std::string settings_without_time() {
    std::string s = read("settings.json");
    auto at = s.find("\"at\":");
    if (at == std::string::npos) return s;
    auto end = s.find('}', at);
    return s.substr(0, at + 5) + "<int>" + s.substr(end);
  }
  void add_segment() {
    Segment r;
    r.path = u"seg";
    segment_list().push_back(r);
  }
};

TEST_F(Consent, AFreshFolderAsksWithTheRetentionSettingAndLoginOff) {
  struct Case {
    const char* settings;  // nullptr: no file
    int retention;
  };
  Case cases[] = {{nullptr, 120},
                  {"{\"windowMinutes\":45}", 120},
                  {"{\"windowMinutes\":240}", 240},
                  {"{\"windowMinutes\":30,\"autostart\":true}", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "(none)");
    ::unlink(file("settings.json").c_str());
    recorder_settings() = RecorderSettings{};
    consent_open().set(0);
    consent_autostart().set(1);
    consent_review().set(1);
    if (c.settings) write("settings.json", c.settings);
    check_consent();
    EXPECT_EQ(consent_open().untracked(), 1);
    EXPECT_EQ(consent_review().untracked(), 0);
    EXPECT_EQ(consent_retention().untracked(), c.retention);
    EXPECT_EQ(consent_autostart().untracked(), 0);
  }
}

TEST_F(Consent, DecliningWritesTheChoicesAndStartsNothing) {
  check_consent();
  answer_consent(false);
  EXPECT_EQ(consent_open().untracked(), 0);
  EXPECT_EQ(
      settings_without_time(),
      "{\"enabled\":false,\"windowMinutes\":120,\"maxGB\":20,\"autostart\":false,"
      "\"systemAudio\":true,\"microphone\":false,\"pauseInFullscreen\":false,"
      "\"autoUpdate\":true,\"codec\":\"hevc\",\"maxHeight\":0,\"fps\":30,\"quality\":\"high\","
      "\"lastSeconds\":30,\"bufferDir\":\"\",\"consent\":{\"version\":1,\"at\":<int>}}");
  EXPECT_EQ(launches, 0);
  // Answered: a later check asks nothing.
  check_consent();
  EXPECT_EQ(consent_open().untracked(), 0);
}

TEST_F(Consent, AcceptingWritesTheChosenRetentionAndStartsTheRecorder) {
  write("settings.json", "{\"windowMinutes\":45,\"enabled\":false}");
  check_consent();
  consent_autostart().set(1);
  answer_consent(true);
  recorder_settings() = RecorderSettings{};
  load_settings();
  EXPECT_EQ(recorder_settings().windowMinutes, 120);
  EXPECT_TRUE(recorder_settings().enabled);
  EXPECT_TRUE(recorder_settings().autostart);
  EXPECT_EQ(recorder_settings().consent_version, 1);
  EXPECT_GT(recorder_settings().consent_time, 1.7e12);
  EXPECT_EQ(launches, 1);
}

TEST_F(Consent, IntegratedGraphicsCapsAFirstStartAt1440) {
  struct Case {
    const char* settings;  // nullptr: no file
    bool shared_gpu;
    int max_height;
  };
  Case cases[] = {
      {nullptr, true, 1440}, {nullptr, false, 0}, {"{\"fps\":30}", true, 0}, {"", true, 1440}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "(none)");
    ::unlink(file("settings.json").c_str());
    recorder_settings() = RecorderSettings{};
    if (c.settings) write("settings.json", c.settings);
    write("state.json", c.shared_gpu ? "{\"sharedGpu\":true}" : "{}");
    bump_status_tick();
    consent_retention().set(120);
    answer_consent(true);
    recorder_settings() = RecorderSettings{};
    load_settings();
    EXPECT_EQ(recorder_settings().maxHeight, c.max_height);
  }
}

TEST_F(Consent, ABufferWithSegmentsGetsConsentSilently) {
  add_segment();
  check_consent();
  EXPECT_EQ(consent_open().untracked(), 0);
  recorder_settings() = RecorderSettings{};
  load_settings();
  EXPECT_EQ(recorder_settings().consent_version, 1);
  EXPECT_EQ(launches, 0);
}

TEST_F(Consent, TheReviewShowsNotesAndOnlyItClosesWithoutAnAnswer) {
  check_consent();
  close_consent_notes();  // first run: only an answer closes it
  EXPECT_EQ(consent_open().untracked(), 1);
  consent_open().set(0);
  show_consent_notes();
  EXPECT_EQ(consent_open().untracked(), 1);
  EXPECT_EQ(consent_review().untracked(), 1);
  close_consent_notes();
  EXPECT_EQ(consent_open().untracked(), 0);
  EXPECT_FALSE(exists("settings.json"));  // the review writes nothing
}

TEST_F(Consent, AnAnswerTheFileDidNotTakeStaysUntilAWriteHoldsIt) {
  // A folder where the file should be: every write of it fails.
  ::mkdir(file("settings.json").c_str(), 0700);
  check_consent();
  consent_retention().set(60);
  answer_consent(false);
  EXPECT_EQ(consent_open().untracked(), 0);
  // Said with its reason.
  EXPECT_EQ(u8(last_toast_text()), "没能保存设置（那里有同名的文件夹）");
  ASSERT_TRUE(pending_consent().has_value());
  // The next wake does not ask again, and keeps the answer in memory.
  check_consent();
  EXPECT_EQ(consent_open().untracked(), 0);
  EXPECT_EQ(recorder_settings().consent_version, 1);
  EXPECT_TRUE(pending_consent().has_value());
  // Once the file can be written the answer lands in it.
  ::rmdir(file("settings.json").c_str());
  check_consent();
  EXPECT_FALSE(pending_consent().has_value());
  recorder_settings() = RecorderSettings{};
  load_settings();
  EXPECT_EQ(recorder_settings().consent_version, 1);
  EXPECT_EQ(recorder_settings().windowMinutes, 60);
  EXPECT_FALSE(recorder_settings().enabled);
}

}  // namespace
}  // namespace rovel::testing
