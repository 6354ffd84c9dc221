// A playing window shows each picture the host decoded when the stream's clock reaches its
// time: pictures decoded ahead wait, those whose time passed unseen are counted.
#include <gtest/gtest.h>

#include "rovel/common/player_stream.h"
#include "ulra/testing/test_host.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace rovel::testing {
namespace {

TEST(StreamClock, PicturesDecodedAheadWaitForTheirTimeAndPassedOnesAreCounted) {
  auto host = ulra::testing::install_test_host();
  host->slots.create_stream.value = 4;
  std::deque<ulra::String> inbox;
  host->slots.stream_take_message.fn = [&](int32_t) {
    if (inbox.empty()) return ulra::String();
    ulra::String m = inbox.front();
    inbox.pop_front();
    return m;
  };
  HostStream stream({[](double) {}, [] {}, {}});
  stream.push_sound(Bytes(kSoundBlockBytes, 0));  // makes the host stream
  ASSERT_EQ(stream.id(), 4);
  inbox = {u"f1000", u"f34333", u"f67666", u"f101000"};
  stream.poll();
  struct Step {
    double now_us;
    std::optional<double> shown;
    std::int64_t passed;
  } steps[] = {
      {500, std::nullopt, 0},                       // nothing due yet
      {1000, 1000, 0},                              // due on the dot
      {20000, std::nullopt, 0}, {80000, 67666, 1},  // a late frame: 34333 passed unseen
      {80000, std::nullopt, 0},
  };
  for (const Step& st : steps) {
    std::int64_t passed = 0;
    EXPECT_EQ(stream.take_due_shown(st.now_us, passed), st.shown) << st.now_us;
    EXPECT_EQ(passed, st.passed) << st.now_us;
  }
  EXPECT_EQ(stream.next_shown(), 101000);
  // A seek's pictures come back earlier than those waiting: they replace them.
  inbox = {u"f5000"};
  stream.poll();
  EXPECT_EQ(stream.next_shown(), 5000);
  std::int64_t passed = 0;
  EXPECT_EQ(stream.take_due_shown(6000, passed), 5000);
  EXPECT_EQ(passed, 0);
  EXPECT_EQ(stream.next_shown(), std::nullopt);
  EXPECT_EQ(stream.take_newest_shown(), std::nullopt);
}

// The clock is asked for every frame with numbers that mostly stand: the host hears it once a
// change, every number counting, and a stream made after it was set hears it as it opens.
TEST(StreamClock, TheHostHearsTheClockOnceEachTimeAnyOfItsNumbersChanges) {
  auto host = ulra::testing::install_test_host();
  host->slots.create_stream.value = 6;
  std::vector<std::string> heard;
  host->slots.stream_set_meta.fn = [&](int32_t id, const ulra::Bytes& key, const ulra::Bytes& v) {
    EXPECT_EQ(id, 6);
    if (std::string(key.begin(), key.end()) == "clock") heard.emplace_back(v.begin(), v.end());
  };
  HostStream stream({[](double) {}, [] {}, {}});
  stream.set_clock(1000, 5, 1, true);
  EXPECT_TRUE(heard.empty());  // no host stream yet
  stream.push_sound(Bytes(kSoundBlockBytes, 0));
  ASSERT_EQ(heard, std::vector<std::string>{"1000 5 1 1"});
  struct Step {
    double position_us, at_ms, rate;
    bool playing;
    const char* heard;  // nullptr: nothing new
  } steps[] = {
      {1000, 5, 1, true, nullptr},           {1000, 5, 1, false, "1000 5 1 0"},
      {1000, 5, 1, false, nullptr},          {1000, 5, 2, false, "1000 5 2 0"},
      {1000, 7.5, 2, false, "1000 7.5 2 0"}, {2000, 7.5, 2, false, "2000 7.5 2 0"},
      {-0.0, 7.5, 2, false, "-0 7.5 2 0"},   {0.0, 7.5, 2, false, "0 7.5 2 0"},
      {0.0, 7.5, 2, false, nullptr},
  };
  for (const Step& st : steps) {
    const size_t before = heard.size();
    stream.set_clock(st.position_us, st.at_ms, st.rate, st.playing);
    if (st.heard == nullptr) {
      EXPECT_EQ(heard.size(), before) << st.position_us << " " << st.playing;
    } else {
      ASSERT_EQ(heard.size(), before + 1) << st.heard;
      EXPECT_EQ(heard.back(), st.heard);
    }
  }
}

}  // namespace
}  // namespace rovel::testing
