#include "store_fixture.h"

#include "rovel/model/recorder_status.h"
#include "rovel/store/status.h"

#include <chrono>
#include <filesystem>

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

// The recorder rewrites its state every second with only its time changed: a poll that sees only
// that moves no reader, yet the readers see the new time, so the status does not go stale under
// them; a changed member, a stale time, a broken or removed file each move them.
TEST_F(Status, OnlyWhatTheReadersSeeMovesThem) {
  const double now = 1.75e12;
  auto state = [](double at, const char* code) {
    return "{\"at\":" + ulra::json_number_text(at) + ",\"statusCode\":\"" + code +
           "\",\"recording\":true}";
  };
  // Each write gets its own time stamp, as a write a second later would.
  double stamp = 1.7e9;
  auto put = [&](const std::string& text) {
    write("state.json", text);
    std::filesystem::last_write_time(
        file("state.json"),
        std::filesystem::file_time_type(std::chrono::seconds(static_cast<long long>(stamp += 1))));
  };
  StatusSeen seen;
  put(state(now - 1000, "recording"));
  EXPECT_TRUE(status_file_moved(seen, now));
  bump_status_tick();
  EXPECT_EQ(status_of_state(state_json_cached(), now).recording, true);
  EXPECT_FALSE(status_file_moved(seen, now));  // nothing written

  // Written again 20 s later with only the time changed: nothing moves, and a reader that runs
  // for another reason reads the new time, not a status 20 s old.
  put(state(now + 19000, "recording"));
  EXPECT_FALSE(status_file_moved(seen, now + 20000));
  EXPECT_TRUE(status_of_state(state_json_cached(), now + 20000).recording);

  struct Case {
    std::string text;  // empty: the file removed
    double now;
    bool moved;
  };
  const Case cases[] = {
      {state(now + 30000, "paused"), now + 30000, true},
      {state(now + 31000, "paused"), now + 31000, false},
      {"", now + 32000, true},
      {"", now + 33000, false},
      {state(now + 34000, "paused"), now + 34000, true},
      // No new write: the time it holds goes stale, once.
      {"-", now + 44001, true},
      {"-", now + 47000, false},
      {"{broken", now + 48000, true},
      {"{broken", now + 49000, false},
  };
  for (const Case& c : cases) {
    if (c.text.empty()) {
      native::remove_file(file("state.json"));
    } else if (c.text != "-") {
      put(c.text);
    }
    EXPECT_EQ(status_file_moved(seen, c.now), c.moved) << c.text << " at +" << c.now - now;
    if (c.moved) bump_status_tick();
  }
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
