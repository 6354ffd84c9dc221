#include "store_fixture.h"

#include "rovel/store/status.h"

namespace rovel::testing {

using Status = StoreTest;

TEST_F(Status, ReadOncePerTick) {
  write("state.json",
        "{\"codec\":\"hevc\",\"width\":1920.7,\"height\":\"1080\",\"screenWidth\":2560.5,"
        "\"diskTight\":1,\"sharedGpu\":true,\"fpsWhy\":\"Fallback\",\"framesSkipped\":1e20}");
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
  EXPECT_EQ(s.framesSkipped, 2147483647);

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

}  // namespace rovel::testing
