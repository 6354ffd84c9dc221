// A playing window shows each picture the host decoded when the stream's clock reaches its
// time: pictures decoded ahead wait, those whose time passed unseen are counted.
#include <gtest/gtest.h>

#include "rovel/common/player_stream.h"
#include "ulra/testing/test_host.h"

#include <deque>
#include <optional>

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

}  // namespace
}  // namespace rovel::testing
