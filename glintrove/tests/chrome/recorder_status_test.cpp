// The recorder status model, the actions on the recorder, the pointer file's numbers, the
// recorder's warnings and the numbered commands.
#include "rovel/model/recorder_status.h"
#include "rovel/commands/recorder_commands.h"
#include "store/store_fixture.h"
#include "timeline/manual_clock.h"

#include "native/window/window_glue.h"
#include "rovel/model/player_state.h"
#include "zq/icons.h"
#include "zq/startup.h"

#include <sys/stat.h>

#include <climits>
#include <string>

namespace rovel::testing {

namespace {

std::optional<ulra::JsonValue> state(const std::string& json) {
  return parse_json_text(from_utf8(json));
}

bool has(const String& text, const String& part) { return text.find(part) != String::npos; }

}  // namespace

// The recorder's notices name an icon the toast can draw: an unknown name leaves a blank
// gap before the words. First in the file, while the notices are still the program's own.
TEST(RecorderNotices, TheirToastIconsAreDrawn) {
  zq::zq_package_init();
  for (auto* notice : {&recorder_trouble_notice(), &recorder_unreachable_notice()}) {
    // Tests further down leave these notice slots null, so this check would stop the test if it
    // ran after them.
    ASSERT_TRUE(*notice);
    (*notice)(u"x");
    EXPECT_FALSE(zq::draw_icon_named(last_toast_icon(), 16).empty()) << to_utf8(last_toast_icon());
  }
}

TEST(RecorderStatusText, StalenessCodesAndFallbacks) {
  const double now = 1.8e12;
  // Builds a timestamp of a given age against the fixed now. The cast keeps std::to_string from
  // writing decimals: at(10001) gives 1799999989999.
  auto at = [&](double age) { return std::to_string(static_cast<long long>(now - age)); };
  struct Case {
    std::string json;
    String text;
    bool recording;
    String code;
  } cases[] = {
      {"{\"at\":" + at(10001) + ",\"statusCode\":\"recording\",\"recording\":true}",
       u"录制程序没在运行", false, u""},
      {"{\"at\":" + at(10000) + ",\"statusCode\":\"recording\",\"recording\":true}", u"后台录制中",
       true, u"recording"},
      {"{\"statusCode\":\"somethingNew\",\"recording\":false}", u"启动中…", false, u"somethingNew"},
      {"{\"statusCode\":\"paused\",\"statusArg\":\"15:42\",\"recording\":false}",
       u"已暂停，15:42 继续", false, u"paused"},
      // No "recording": the ready text, untranslated.
      {"{\"statusCode\":\"paused\",\"status\":\"Paused by hand\"}", u"Paused by hand", false,
       u"paused"},
      {"{\"at\":\"yesterday\",\"status\":\"x\",\"recording\":true}", u"x", true, u""},
      {"[1,2]", u"录制程序没在运行", false, u""},
      {"{}", u"录制程序没在运行", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A state exactly 10000 ms old still counts and one of 10001 does not, whatever its recording
    // flag says. A missing or non-numeric "at" does not make a state stale, as the somethingNew
    // and "yesterday" cases show.
    StatusShown shown = status_of_state(state(c.json), now);
    EXPECT_EQ(to_utf8(shown.text), to_utf8(c.text));
    EXPECT_EQ(shown.recording, c.recording);
    // The code is worked out by a separate function, which has to apply the same age limit: the
    // stale case expects an empty code although the JSON says recording.
    EXPECT_EQ(to_utf8(status_code_of_state(state(c.json), now)), to_utf8(c.code));
  }
  EXPECT_EQ(to_utf8(status_of_state(std::nullopt, now).text), to_utf8(u"录制程序没在运行"));
}

struct RecorderActions : StoreTest {
  ManualClock clock;
  std::vector<String> notices;

  // The expected status outlives a single test, so it is cleared here; otherwise a pause asked for
  // in one test could hide the state file in the next.
  void SetUp() override {
    StoreTest::SetUp();
    clock.install();
    expected_status().set(std::nullopt);
    recorder_trouble_notice() = [this](const String& t) { notices.push_back(t); };
  }
  void TearDown() override {
    clock.uninstall();
    // The notice captures this fixture, so it must be dropped before the fixture is destroyed.
    recorder_trouble_notice() = nullptr;
    StoreTest::TearDown();
  }
  // Writes a state stamped with the current time, so the age limit does not reject it, then bumps
  // the tick once the new file is in place.
  void recording_now() {
    write("state.json",
          "{\"at\":" + std::to_string(static_cast<long long>(native::wall_clock_ms())) +
              ",\"statusCode\":\"recording\",\"recording\":true}");
    bump_status_tick();
  }
};

TEST_F(RecorderActions, PauseShowsTheAskedForStateUntilItRunsOut) {
  recording_now();
  pause_for_minutes(15);
  EXPECT_EQ(read("pause.request"), "15");
  StatusShown shown = recorder_status_shown();
  // The state file still says recording here; the expectation set by the request takes precedence
  // over it.
  EXPECT_FALSE(shown.recording);
  EXPECT_TRUE(has(shown.text, u"已暂停，")) << to_utf8(shown.text);
  EXPECT_TRUE(notices.empty());
  // The recorder never confirms: re-read every 250 ms, and after 8 s the real status is back.
  clock.advance(7000);
  // A fresh recording report at 7 s does not cancel the expectation. The next step brings the
  // clock to 8100 ms, past the 8 s limit, and the same report is then shown.
  recording_now();
  EXPECT_FALSE(recorder_status_shown().recording);
  clock.advance(1100);
  bump_status_tick();
  EXPECT_TRUE(recorder_status_shown().recording);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(RecorderActions, ConfirmedStateEndsTheRechecks) {
  recording_now();
  pause_for_minutes(60);
  EXPECT_EQ(read("pause.request"), "60");
  write("state.json", "{\"statusCode\":\"paused\",\"statusArg\":\"9:00\",\"recording\":false}");
  // The test does not bump the tick after writing the paused state: the re-check due at 250 ms has
  // to find it, and then leaves no timer pending. The 9:00 shown afterwards comes from the file.
  clock.advance(300);
  EXPECT_EQ(clock.pending(), 0u);
  EXPECT_EQ(to_utf8(recorder_status_shown().text), to_utf8(u"已暂停，9:00 继续"));
}

TEST_F(RecorderActions, FailedWritesSetNoExpectationAndSaySo) {
  recording_now();
  // A folder where the request file would go: the write cannot land.
  ASSERT_EQ(::mkdir(file("pause.request").c_str(), 0700), 0);
  pause_for_minutes(15);
  resume_recording();
  request_permission();
  // With no expectation set, the display keeps following the state file, so a request that never
  // got out cannot look as if it had worked.
  EXPECT_FALSE(expected_status().untracked().has_value());
  EXPECT_TRUE(recorder_status_shown().recording);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(to_utf8(notices[0]), to_utf8(u"没能把请求交给录制程序"));

  // Switching off goes through settings.json, not the request file, so that path has to be blocked
  // separately.
  ASSERT_EQ(::mkdir(file("settings.json").c_str(), 0700), 0);
  recording_off();
  EXPECT_FALSE(expected_status().untracked().has_value());
  EXPECT_EQ(notices.size(), 4u);
}

TEST_F(RecorderActions, RecordingOffRewritesTheSettings) {
  recording_now();
  // Only "enabled" may change. The other settings, including a key that belongs to someone else,
  // must survive the rewrite.
  write("settings.json", "{\"enabled\":true,\"fps\":60,\"someoneElses\":3}");
  recording_off();
  std::optional<ulra::JsonValue> written = parse_json_text(from_utf8(read("settings.json")));
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->find_bool("enabled")->boolean);
  EXPECT_EQ(written->find_number("fps")->number, 60);
  EXPECT_TRUE(written->find_number("someoneElses"));
  EXPECT_EQ(to_utf8(recorder_status_shown().text), to_utf8(u"后台录制已关闭"));
  EXPECT_TRUE(notices.empty());
}

TEST_F(RecorderActions, LaunchMarksTwelveSecondsUnlessSwitchedOff) {
  int launches = 0;
  bool answer = true;
  // This launcher refers to locals of the test, so the real one is put back on the last line; a
  // later call would otherwise use dead variables.
  recorder_launcher() = [&] {
    ++launches;
    return answer;
  };
  ::setenv("ROVEL_NO_RECORDER", "1", 1);
  ensure_recorder_running();
  EXPECT_EQ(launches, 0);
  ::unsetenv("ROVEL_NO_RECORDER");
  answer = false;
  // A failed launch leaves no starting mark, so the next call tries again at once instead of
  // waiting out the twelve seconds.
  ensure_recorder_running();
  EXPECT_EQ(launches, 1);
  EXPECT_FALSE(recorder_starting());
  // A start that failed says so on screen, not only in the log.
  EXPECT_EQ(notices, (std::vector<String>{u"没能启动录制程序"}));
  answer = true;
  ensure_recorder_running();
  EXPECT_EQ(launches, 2);
  EXPECT_TRUE(recorder_starting());
  EXPECT_EQ(notices.size(), 1u);
  clock.advance(11999);
  EXPECT_TRUE(recorder_starting());
  ensure_recorder_running();  // still starting: no second recorder
  EXPECT_EQ(launches, 2);
  // 11999 + 2 = 12001 ms, just past the mark, so another launch is allowed.
  clock.advance(2);
  EXPECT_FALSE(recorder_starting());
  ensure_recorder_running();
  EXPECT_EQ(launches, 3);
  recorder_launcher() = [] { return native::launch_recorder(); };
}

TEST(PointerFile, DigitRunsSaturate) {
  struct Case {
    std::string text;
    std::vector<std::int32_t> numbers;
  } cases[] = {
      {"12,34 ", {12, 34}},
      {"-5 9 ", {5, 9}},
      {"7 ", {7}},
      {"", {}},
      {"99999999999999999999 3", {INT32_MAX, 3}},
      {"2147483648x2147483647", {INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Anything but a digit only separates numbers, so the minus in -5 is lost. A run that reaches
    // the end of the text still counts, and 2147483648, one over the limit, is clamped to
    // INT32_MAX.
    EXPECT_EQ(pointer_numbers(c.text), c.numbers);
  }
}

TEST(RecorderWarnings, EncoderBehindCard) {
  // The card needs at least 10 skipped frames and a share above 5%. 10 of 199 is 5.03% and shows;
  // 10 of 200 is exactly 5% and stays silent; 9 of 9 is too few.
  String card = encoder_behind_text(10, 189);
  EXPECT_TRUE(has(card, u"5%")) << to_utf8(card);
  EXPECT_TRUE(has(card, u"约 19 帧")) << to_utf8(card);
  EXPECT_TRUE(encoder_behind_text(10, 190).empty());
  EXPECT_TRUE(encoder_behind_text(9, 0).empty());
  // A malformed status: negative counts count as none, never a division by zero.
  String clamped = encoder_behind_text(10, -10);
  EXPECT_TRUE(has(clamped, u"100%")) << to_utf8(clamped);
  EXPECT_TRUE(has(clamped, u"约 0 帧")) << to_utf8(clamped);
  // Skipped frames of -10 count as zero, which is below the minimum of 10.
  EXPECT_TRUE(encoder_behind_text(-10, 10).empty());
  // 20 × skipped no longer wraps in 32 bits.
  String big = encoder_behind_text(INT32_MAX, INT32_MAX);
  EXPECT_TRUE(has(big, u"50%")) << to_utf8(big);
}

TEST(RecorderWarnings, FrameRateHint) {
  String hint = fps_hint_text(120, false, 60);
  EXPECT_TRUE(has(hint, u"50%")) << to_utf8(hint);
  EXPECT_TRUE(has(hint, u"；显示器只有 60 Hz")) << to_utf8(hint);
  EXPECT_TRUE(has(fps_hint_text(90, false, 0), u"30%"));
  // A display rate of 0 drops the display clause instead of printing 0 Hz.
  EXPECT_FALSE(has(fps_hint_text(90, false, 0), u"显示器"));
  // When the encoder cannot manage the rate, this message replaces the whole hint, percentage and
  // display clause included.
  EXPECT_EQ(to_utf8(fps_hint_text(90, true, 60)),
            to_utf8(u"显卡编码器不支持这个帧率，正在按 60 帧录制"));
  // At 60 a slower display alone does not bring up the hint.
  EXPECT_TRUE(fps_hint_text(60, false, 30).empty());
}

TEST(RecorderCommands, UnreachableIsLoggedAndShown) {
  std::vector<std::int32_t> sent;
  bool answer = false;
  std::vector<String> notices;
  recorder_command_sender() = [&](std::int32_t c) {
    sent.push_back(c);
    return answer;
  };
  recorder_unreachable_notice() = [&](const String& t) { notices.push_back(t); };
  // 0 and 12 are turned down before the sender is called, while 6 and 11 get through. The refusals
  // are also silent: the single notice below comes from 6, whose sender answered false.
  EXPECT_FALSE(post_recorder_command(0));
  EXPECT_FALSE(post_recorder_command(12));
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(post_recorder_command(6));
  ASSERT_EQ(notices.size(), 3u - 2u);
  EXPECT_EQ(to_utf8(notices[0]), to_utf8(u"录制程序联系不上"));
  answer = true;
  EXPECT_TRUE(post_recorder_command(11));
  EXPECT_EQ(sent, (std::vector<std::int32_t>{6, 11}));
  EXPECT_EQ(notices.size(), 1u);
  // Both replacements capture locals by reference, so neither may stay installed after the test
  // returns.
  recorder_command_sender() = [](std::int32_t c) { return native::post_to_recorder(c); };
  recorder_unreachable_notice() = nullptr;
}

}  // namespace rovel::testing
