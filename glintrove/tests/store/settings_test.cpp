/*
 * Checks how the recorder's settings travel between settings.json and memory, and what is worked
 * out from them: bitrate, frame rate and shortcut rows. The tests share the one object behind
 * recorder_settings(). They either write a file and load it, or change fields and save, then
 * compare the result with the fields or with the file's bytes. Loading fills that object in place,
 * so a reference taken before load_settings() shows the new values afterwards.
 */
#include "store_fixture.h"

#include <cmath>

namespace rovel::testing {

using Settings = StoreTest;

// The comparison is of bytes, so the text must already be in the writer's order: known keys first,
// then consent, then keys the settings don't know (recorderOnly, note), which have to survive with
// their nested values. Slashes and the UTF-8 folder name come back unescaped.
TEST_F(Settings, RoundTripsByteForByteInTheFixedOrder) {
  const std::string text =
      "{\"enabled\":false,\"windowMinutes\":90,\"maxGB\":7,\"autostart\":false,\"systemAudio\":"
      "false,"
      "\"microphone\":true,\"pauseInFullscreen\":true,\"autoUpdate\":false,\"codec\":\"h264\","
      "\"maxHeight\":1080,"
      "\"fps\":60,\"quality\":\"ultra\",\"lastSeconds\":45,\"bufferDir\":\"/media/"
      "\xE5\xBD\x95\xE5\x83\x8F\","
      "\"consent\":{\"version\":3,\"at\":1738314000123},\"recorderOnly\":{\"x\":[1,\"y\"]},"
      "\"note\":\"kept\"}";
  write("settings.json", text);
  load_settings();
  const auto& s = recorder_settings();
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.windowMinutes, 90);
  EXPECT_EQ(s.codec, u"h264");
  EXPECT_EQ(s.consent_version, 3);
  // Too large for 32 bits; the save below must also write it back to the last digit, without an
  // exponent.
  EXPECT_EQ(s.consent_time, 1738314000123.0);
  save_settings();
  EXPECT_EQ(read("settings.json"), text);
}

// No file exists beforehand. Keys are written even at their default values, but consent is left
// out entirely until there is one.
TEST_F(Settings, DefaultsWrittenWithoutConsentAndInOrder) {
  save_settings();
  EXPECT_EQ(read("settings.json"),
            "{\"enabled\":true,\"windowMinutes\":120,\"maxGB\":20,\"autostart\":true,"
            "\"systemAudio\":true,"
            "\"microphone\":false,\"pauseInFullscreen\":false,\"autoUpdate\":true,\"codec\":"
            "\"hevc\",\"maxHeight\":0,"
            "\"fps\":30,\"quality\":\"high\",\"lastSeconds\":30,\"bufferDir\":\"\"}");
}

TEST_F(Settings, EachKeyByItsOwnRule) {
  struct Case {
    const char* json;
    std::function<bool(const RecorderSettings&)> check;
  };
  // A value of the wrong kind mostly keeps what the field held: "60" as text leaves fps at 90, and
  // codec 5 leaves h264. A text codec that doesn't match exactly, such as "H264", gives hevc
  // instead. A list at the top level changes no checked field.
  Case cases[] = {
      {"{\"fps\":75}", [](auto& s) { return s.fps == 60; }},
      {"{\"fps\":200}", [](auto& s) { return s.fps == 120; }},
      {"{\"fps\":\"60\"}", [](auto& s) { return s.fps == 90; }},  // keeps the value set before
      {"{\"codec\":\"H264\"}", [](auto& s) { return s.codec == u"hevc"; }},
      {"{\"codec\":5}", [](auto& s) { return s.codec == u"h264"; }},
      {"{\"windowMinutes\":90.9}", [](auto& s) { return s.windowMinutes == 90; }},
      {"{\"enabled\":1}", [](auto& s) { return !s.enabled; }},
      {"{}",
       [](auto& s) {
         // These fields fall back to their defaults when their keys are absent, rather than
         // keeping the earlier value; autoUpdate does so for a wrong kind too, and consent when
         // its time is missing.
         return s.bufferDir.empty() && s.autoUpdate && s.consent_version == 0 &&
                s.consent_time == 0;
       }},
      {"{\"autoUpdate\":0}", [](auto& s) { return s.autoUpdate; }},
      {"{\"consent\":{\"version\":2}}", [](auto& s) { return s.consent_version == 0; }},
      {"[1,2]", [](auto& s) { return s.bufferDir == u"/kept"; }},
      {"{\"quality\":null}", [](auto& s) { return s.quality == u"medium"; }},
  };
  for (const auto& c : cases) {
    RecorderSettings& s = recorder_settings();
    s = RecorderSettings{};
    // Values that differ from the defaults, so a check can tell a kept value from one put back to
    // its default: fps stays 90 if kept but would be 30 by default.
    s.fps = 90;
    s.codec = u"h264";
    s.enabled = false;
    s.bufferDir = u"/kept";
    s.autoUpdate = false;
    s.consent_version = 4;
    s.consent_time = 9;
    s.quality = u"medium";
    write("settings.json", c.json);
    std::int32_t v = settings_version().untracked();
    load_settings();
    EXPECT_TRUE(c.check(s)) << c.json;
    // The version goes up by exactly one per load, even when the file holds nothing usable, as
    // with [1,2].
    EXPECT_EQ(settings_version().untracked(), v + 1);
  }
}

// A switch written as a word keeps its meaning: a "no" to recording is never read as the
// default, recording on. Other kinds of value still count as absent.
TEST_F(Settings, ASwitchWrittenAsAWordKeepsItsMeaning) {
  struct Case {
    const char* json;
    bool enabled, auto_update;
  };
  // Case and surrounding spaces are ignored, so " False " means false. "maybe" and "never" are not
  // among the words understood and leave the switch on.
  const Case cases[] = {
      {"{\"enabled\":\"no\",\"autoUpdate\":\"off\"}", false, false},
      {"{\"enabled\":\" False \",\"autoUpdate\":\"NO\"}", false, false},
      {"{\"enabled\":\"yes\",\"autoUpdate\":\"on\"}", true, true},
      {"{\"enabled\":\"maybe\",\"autoUpdate\":\"never\"}", true, true},
      {"{\"enabled\":[],\"autoUpdate\":{}}", true, true},
  };
  for (const auto& c : cases) {
    recorder_settings() = RecorderSettings{};
    // The microphone is off by default, so it is turned on first; otherwise "off" would pass
    // without being read.
    recorder_settings().microphone = true;
    // Inserts the key just after the opening brace, giving {"microphone":"off","enabled":... for
    // each case.
    write("settings.json", std::string(c.json).replace(1, 0, "\"microphone\":\"off\","));
    load_settings();
    EXPECT_EQ(recorder_settings().enabled, c.enabled) << c.json;
    EXPECT_EQ(recorder_settings().autoUpdate, c.auto_update) << c.json;
    EXPECT_FALSE(recorder_settings().microphone) << c.json;
  }
}

// A number no setting can mean keeps the field's value, so it never turns into absurd sizes.
TEST_F(Settings, NumbersOutsideWhatAFieldCanMeanKeepItsValue) {
  using Field = std::int32_t RecorderSettings::*;
  struct Case {
    const char* json;
    Field field;
    std::int32_t want;  // the value set before is 7 in every field
  };
  const Field minutes = &RecorderSettings::windowMinutes, gb = &RecorderSettings::maxGB,
              height = &RecorderSettings::maxHeight, seconds = &RecorderSettings::lastSeconds;
  // The cases mark the edges: windowMinutes takes 1 to 43200 (30 days), maxGB may be 0, and
  // lastSeconds refuses 0.5. Accepted fractions are cut, 500.5 to 500. Values like 1e300 must be
  // refused before conversion, since turning a double that doesn't fit into an int32 is undefined.
  const Case cases[] = {
      {"{\"windowMinutes\":1e300}", minutes, 7},
      {"{\"windowMinutes\":1e12}", minutes, 7},
      {"{\"windowMinutes\":-120}", minutes, 7},
      {"{\"windowMinutes\":0}", minutes, 7},
      {"{\"windowMinutes\":43201}", minutes, 7},
      {"{\"windowMinutes\":43200}", minutes, 43200},
      {"{\"windowMinutes\":1}", minutes, 1},
      {"{\"maxGB\":-3.9}", gb, 7},
      {"{\"maxGB\":-1e300}", gb, 7},
      {"{\"maxGB\":1e12}", gb, 7},
      {"{\"maxGB\":0}", gb, 0},
      {"{\"maxGB\":500.5}", gb, 500},
      {"{\"maxHeight\":-1080}", height, 7},
      {"{\"maxHeight\":1e9}", height, 7},
      {"{\"maxHeight\":2160}", height, 2160},
      {"{\"lastSeconds\":-30}", seconds, 7},
      {"{\"lastSeconds\":0.5}", seconds, 7},
      {"{\"lastSeconds\":1e300}", seconds, 7},
      {"{\"lastSeconds\":3600}", seconds, 3600},
  };
  for (const Case& c : cases) {
    RecorderSettings& s = recorder_settings();
    s.windowMinutes = s.maxGB = s.maxHeight = s.lastSeconds = 7;
    write("settings.json", c.json);
    load_settings();
    EXPECT_EQ(s.*c.field, c.want) << c.json;
  }
}

TEST_F(Settings, TextsAreFullyEscaped) {
  RecorderSettings& s = recorder_settings();
  // Covers a backslash, quotes, named and unnamed control characters, a slash and a non-ASCII
  // letter.
  s.bufferDir = u"C:\\rec \"x\"\n\t\u0001/\u5f55";
  s.quality = u"q\"";
  save_settings();
  // Parsed separately first, so that a file that isn't valid JSON fails here and not as a puzzling
  // mismatch after the load.
  auto v = ulra::parse_json(read("settings.json"));
  ASSERT_TRUE(v) << read("settings.json");
  // Copied before the reset, because s is the shared object itself and the next line empties it.
  String dir = s.bufferDir;
  s = RecorderSettings{};
  load_settings();
  EXPECT_EQ(s.bufferDir, dir);
  EXPECT_EQ(s.quality, u"q\"");
}

// Saving must start from what is on disk now, not from what the last load saw, or the other
// writer's key would be lost.
TEST_F(Settings, SaveMergesKeysTheRecorderAddedMeanwhile) {
  write("settings.json", "{\"enabled\":true}");
  load_settings();
  write("settings.json",
        "{\"enabled\":true,\"gpuPreference\":\"low\"}");  // the recorder's own write
  recorder_settings().maxGB = 5;
  save_settings();
  auto v = ulra::parse_json(read("settings.json"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find_number("maxGB")->number, 5);
  ASSERT_TRUE(v->find_string("gpuPreference"));
  EXPECT_EQ(v->find_string("gpuPreference")->text, "low");
}

// The rows show the factors. Against high, low is half, medium three quarters and ultra 1.6 times;
// h264 takes 1.5 times hevc. Doubling the frame rate costs only about 1.52 times: 5376520 becomes
// 8149280.
TEST_F(Settings, BitrateFollowsSizeHeightLimitQualityCodecAndFrameRate) {
  struct Case {
    double w, h;
    std::int32_t max_height, fps;
    const char16_t *codec, *quality;
    double want;  // bits per second
  } cases[] = {
      {1920, 1080, 0, 30, u"hevc", u"high", 5376520},
      {2560, 1440, 1080, 60, u"h264", u"high", 12223920},  // scaled down to 1920 by 1080
      {1920, 1080, 0, 30, u"hevc", u"low", 2688260},
      {1920, 1080, 0, 30, u"hevc", u"medium", 4032390},
      {1920, 1080, 0, 30, u"hevc", u"ultra", 8602432},
      {1920, 1080, 0, 30, u"hevc", u"best", 5376520},  // unknown quality counts as high
      {1920, 1080, 0, 75, u"hevc", u"high", 8149280},  // 75 frames count as 60
      {1920, 1080, 0, 90, u"hevc", u"high", 10393791},
      {1921, 1081, 0, 30, u"hevc", u"high", 5376520},  // odd sizes go down to even
      {0, -1, 0, 30, u"hevc", u"high", 5376520},       // no size: 1920 by 1080
      {NAN, 1080, 0, 30, u"hevc", u"high", 5376520},
      {1000, 2000, 1080, 30, u"hevc", u"high", 1948836},  // 540 by 1080
      {1001, 2160, 1080, 30, u"hevc", u"high", 1832467},  // 500.5 wide, taken down to 500
      {3840, 2160, 1440, 120, u"h264", u"ultra", 46973234},
      {1280, 720, 0, 30, u"hevc", u"low", 1405158},
  };
  // Fields are set directly, without a load, so raw values such as 75 frames or "best" reach the
  // estimate, which has to cope with them itself.
  RecorderSettings& s = recorder_settings();
  for (const Case& c : cases) {
    s.maxHeight = c.max_height;
    s.fps = c.fps;
    s.codec = c.codec;
    s.quality = c.quality;
    EXPECT_NEAR(estimate_bitrate(c.w, c.h), c.want, 1) << c.w << "x" << c.h << " " << c.fps;
  }
}

TEST_F(Settings, BitrateIsClampedToItsBounds) {
  RecorderSettings& s = recorder_settings();
  s.maxHeight = 0;
  s.fps = 30;
  s.codec = u"hevc";
  s.quality = u"low";
  EXPECT_EQ(estimate_bitrate(640, 360), 1000000);  // 463,000 before the clamp
  EXPECT_EQ(estimate_bitrate(1, 1), 1000000);
  s.quality = u"ultra";
  s.codec = u"h264";
  s.fps = 120;
  // 10^12 pixels, far past a 32-bit count; the result must still land on the upper bound.
  EXPECT_EQ(estimate_bitrate(1e6, 1e6), 150000000);
}

// Rates go down to the nearest of 30, 60, 90 and 120, never up: 119.9 gives 90. Anything below 60,
// NaN included, gives 30.
TEST_F(Settings, FrameRatesNormalise) {
  for (auto [x, want] : std::vector<std::pair<double, int>>{{0, 30},
                                                            {-5, 30},
                                                            {NAN, 30},
                                                            {59.9, 30},
                                                            {60, 60},
                                                            {89.9, 60},
                                                            {90, 90},
                                                            {119.9, 90},
                                                            {120, 120},
                                                            {500, 120}})
    EXPECT_EQ(normalise_fps(x), want) << x;
}

TEST_F(Settings, ShortcutRowsInTheirFixedOrder) {
  auto rows = shortcut_rows();
  // Stops the test here on a wrong count, before rows[19] could read past the end.
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].label, u"打开澜岫");
  EXPECT_EQ(rows[0].keys, std::vector<String>{u"Ctrl+Alt+R"});
  // One row can list several keys.
  EXPECT_EQ(rows[3].keys, (std::vector<String>{u"Space", u"K"}));
  EXPECT_EQ(rows[19].label, u"设置");
  EXPECT_EQ(rows[19].keys, std::vector<String>{u"Ctrl+,"});
}

}  // namespace rovel::testing
