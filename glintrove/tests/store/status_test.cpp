#include "store_fixture.h"

#include "rovel/model/recorder_status.h"
#include "rovel/store/status.h"

namespace rovel::testing {

using Status = StoreTest;

TEST_F(Status, ReadOncePerTick) {
  write("state.json",
        "{\"codec\":\"hevc\",\"width\":1920.7,\"height\":\"1080\",\"screenWidth\":2560.5,"
        "\"diskTight\":1,\"sharedGpu\":true,\"fpsWhy\":\"Fallback\",\"framesSkipped\":812.9}");
  bump_status_tick();
  int reads = state_json_reads();
  RecorderStatus s = read_recorder_status();
  read_recorder_status();
  EXPECT_EQ(state_json_reads(), reads + 1);
  EXPECT_EQ(s.codec, u"hevc");
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 0);
  EXPECT_EQ(s.screenWidth, 2560.5);
  EXPECT_FALSE(s.diskTight);
  EXPECT_TRUE(s.sharedGpu);
  EXPECT_FALSE(s.fpsFallback);
  EXPECT_EQ(s.framesSkipped, 812);

  write("state.json", "[1]");
  EXPECT_EQ(read_recorder_status().codec, u"hevc");  // same tick: the cached value
  bump_status_tick();
  EXPECT_EQ(read_recorder_status().codec, u"");
  write("state.json", "{\"fpsWhy\":\"fallback\"}");
  bump_status_tick();
  EXPECT_TRUE(read_recorder_status().fpsFallback);
  native::remove_file(file("state.json"));
  bump_status_tick();
  EXPECT_FALSE(state_json_cached());
}

// Sizes, rates and counts no screen or recorder gives read as absent.
TEST_F(Status, NumbersOutsideWhatTheRecorderCanGiveReadAsAbsent) {
  struct Case {
    const char* json;
    double RecorderStatus::*number;
    std::int32_t RecorderStatus::*whole;
    double want;
  };
  const Case cases[] = {
      {"{\"screenWidth\":1e300}", &RecorderStatus::screenWidth, nullptr, 0},
      {"{\"screenWidth\":-2560}", &RecorderStatus::screenWidth, nullptr, 0},
      {"{\"screenHeight\":65537}", &RecorderStatus::screenHeight, nullptr, 0},
      {"{\"screenHeight\":1440}", &RecorderStatus::screenHeight, nullptr, 1440},
      {"{\"width\":1e300}", nullptr, &RecorderStatus::width, 0},
      {"{\"height\":-1080}", nullptr, &RecorderStatus::height, 0},
      {"{\"width\":7680}", nullptr, &RecorderStatus::width, 7680},
      {"{\"displayHz\":1e9}", nullptr, &RecorderStatus::displayHz, 0},
      {"{\"displayHz\":-60}", nullptr, &RecorderStatus::displayHz, 0},
      {"{\"displayHz\":144}", nullptr, &RecorderStatus::displayHz, 144},
      {"{\"framesSkipped\":1e20}", nullptr, &RecorderStatus::framesSkipped, 0},
      {"{\"framesSkipped\":-5}", nullptr, &RecorderStatus::framesSkipped, 0},
      {"{\"framesEncoded\":2147483647}", nullptr, &RecorderStatus::framesEncoded, 0},
      {"{\"framesEncoded\":600}", nullptr, &RecorderStatus::framesEncoded, 600},
  };
  for (const Case& c : cases) {
    write("state.json", c.json);
    bump_status_tick();
    RecorderStatus s = read_recorder_status();
    EXPECT_EQ(c.number ? s.*c.number : double(s.*c.whole), c.want) << c.json;
  }
  // The warning over dropped frames never says more than all of them.
  write("state.json", "{\"framesSkipped\":1e300,\"framesEncoded\":-1e300}");
  bump_status_tick();
  EXPECT_TRUE(encoder_behind_warning().empty());
}

// A status written ahead of the clock is no sign of life, however far ahead.
TEST(StatusAge, ATimeAheadOfTheClockIsNotFresh) {
  const double now = 1.75e12;
  struct Case {
    double at;
    bool running;
  } cases[] = {
      {now, true},         {now - 9000, true},  {now - 10001, false},
      {now + 500, true},   {now + 5000, false}, {now + 60000, false},
      {now + 1e12, false}, {1e300, false},      {-1e300, false},
  };
  for (const Case& c : cases) {
    auto state = ulra::parse_json("{\"at\":" + ulra::json_number_text(c.at) +
                                  ",\"statusCode\":\"recording\",\"recording\":true}");
    ASSERT_TRUE(state);
    EXPECT_EQ(status_of_state(state, now).recording, c.running) << c.at - now;
    EXPECT_EQ(status_code_of_state(state, now).empty(), !c.running) << c.at - now;
  }
}

}  // namespace rovel::testing
