// A stream on a host that takes feeds: the driver's commands reach the host in order, the
// host's "c " events reach the driver, and the player hears the usual reports.
#include <gtest/gtest.h>

#include "rovel/common/feed_decoder.h"
#include "rovel/common/player_stream.h"
#include "ulra/testing/test_host.h"

#include <deque>
#include <string>
#include <vector>

namespace rovel::testing {
namespace {

TEST(FedStream, CommandsGoOutInOrderAndEventsComeBackAsReports) {
  auto host = ulra::testing::install_test_host();
  host->slots.takes_feed.value = true;
  host->slots.create_stream.value = 3;
  std::vector<std::string> sent;
  host->slots.stream_set_meta.fn = [&](int32_t id, const ulra::Bytes& a, const ulra::Bytes&) {
    EXPECT_EQ(id, 3);
    sent.emplace_back(a.begin(), a.end());
  };
  bool pushed_to_host = false;
  host->slots.stream_push_h264.fn = [&](int32_t, const ulra::Bytes&, int32_t, int32_t) {
    pushed_to_host = true;
  };
  std::deque<ulra::String> inbox;
  host->slots.stream_take_message.fn = [&](int32_t) {
    if (inbox.empty()) return ulra::String();
    ulra::String m = inbox.front();
    inbox.pop_front();
    return m;
  };
  std::vector<double> frames;
  HostStream stream({[&](double t) { frames.push_back(t); }, [] {}, {}});

  Bytes config = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 1, 2, 3, 1, 0, 2, 0x68, 9};
  stream.push_h264(config, 640, 360);
  ASSERT_NE(stream.feed(), nullptr);
  EXPECT_FALSE(pushed_to_host);
  EXPECT_TRUE(sent.empty());  // no surface yet
  inbox = {u"c surf 2", u"c in 1 0"};
  stream.poll();
  EXPECT_EQ(sent, std::vector<std::string>{"start 1"});
  stream.push_frame({7}, false, 500, true);  // not a key frame: dropped at once
  EXPECT_EQ(frames, std::vector<double>{500});
  stream.push_frame({8}, true, 1000, true);
  inbox = {u"c out 1 0 1000 1", u"c arr 2"};
  stream.poll();
  EXPECT_EQ(frames, (std::vector<double>{500, 1000}));
  EXPECT_EQ(stream.take_newest_shown(), 1000);
  stream.present(1000);
  EXPECT_EQ(sent, (std::vector<std::string>{"start 1", "queue 1 0 1000 1", "release 1 0 1000",
                                            "latch 1000 1 640 360"}));
}

}  // namespace
}  // namespace rovel::testing
