// The driver of a decoder fed step by step: configurations, the commands it makes and the
// stream reports it gives back.
#include <gtest/gtest.h>

#include "rovel/common/feed_decoder.h"

#include <string>
#include <vector>

namespace rovel::testing {
namespace {

using Bytes = FeedDecoder::Bytes;
using Words = std::vector<std::string>;

// One SPS of 4 bytes and one PPS of 2, with the length size byte given.
Bytes avcc(std::uint8_t size_byte = 0xFF) {
  return {1, 0x64, 0, 0x1F, size_byte, 0xE1, 0, 4, 0x67, 1, 2, 3, 1, 0, 2, 0x68, 9};
}

std::vector<std::string> texts(FeedDecoder& d) {
  std::vector<std::string> out;
  for (const auto& c : d.take_commands()) out.push_back(c.text);
  return out;
}

TEST(FeedDecoderConfig, OnlyAWellFormedRecordIsAConfiguration) {
  Bytes sps_only = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 1, 2, 3, 0};
  Bytes no_sps = {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 1, 0, 2, 0x68, 9};
  Bytes too_many = avcc();
  too_many[5] = 0xE9;  // nine entries in the first list
  Bytes short_entry = avcc();
  short_entry[7] = 40;  // longer than the record
  Bytes zero_length = avcc();
  zero_length[13] = 0;
  zero_length[14] = 0;
  Bytes wrong_version = avcc();
  wrong_version[0] = 0;
  struct Case {
    Bytes bytes;
    std::int32_t size;
  } cases[] = {
      {avcc(0xFF), 4},
      {avcc(0xFD), 2},
      {avcc(0xFC), 1},
      {avcc(0xFE), 0},  // size 3 is refused
      {sps_only, 4},
      {no_sps, 0},
      {too_many, 0},
      {short_entry, 0},
      {zero_length, 0},
      {wrong_version, 0},
      {Bytes{1, 2, 3, 4, 5, 6}, 0},
      {Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0}, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(avcc_length_size(cases[i].bytes), cases[i].size) << "case " << i;
}

TEST(FeedDecoderConfig, EventWordsFollowTheC) {
  EXPECT_EQ(feed_event_words("c out 1 3 5000 1"), (Words{"out", "1", "3", "5000", "1"}));
  EXPECT_EQ(feed_event_words("c up"), Words{"up"});
  EXPECT_TRUE(feed_event_words("f 5000").empty());
}

struct Feed : ::testing::Test {
  FeedDecoder d;
  // A surface and a valid configuration: run 1 started.
  void start() {
    d.on_event({"surf", "7"});
    d.configure(avcc(), 640, 360);
    ASSERT_EQ(texts(d), Words{"start 1"});
    ASSERT_TRUE(d.take_messages().empty());
  }
};

TEST_F(Feed, SamplesWaitForSlotsAndTheOlderOfTwoInTheCodecIsDropped) {
  start();
  d.push({9}, false, 100);  // not a key frame right after a start
  EXPECT_EQ(d.take_messages(), Words{"d 100"});
  d.push({1}, true, 1000);
  d.push({2}, false, 2000);
  EXPECT_TRUE(d.take_commands().empty());
  d.on_event({"in", "1", "4"});
  auto c = d.take_commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].text, "queue 1 4 1000 1");
  EXPECT_EQ(c[0].bytes, Bytes{1});
  d.on_event({"in", "1", "5"});
  EXPECT_EQ(texts(d), Words{"queue 1 5 2000 0"});
  EXPECT_EQ(d.take_messages(), Words{"d 1000"});
  d.on_event({"in", "9", "6"});  // another run's slot
  EXPECT_TRUE(d.free_inputs.empty());
}

TEST_F(Feed, AnOutputIsReleasedShownOnArrivalAndLatchedOnlyAtItsOwnTime) {
  start();
  d.on_event({"arr", "7"});  // nothing released: counts toward the next drop
  d.push({1}, true, 1000);
  d.on_event({"in", "1", "0"});
  (void)texts(d);
  d.on_event({"out", "1", "3", "1000", "1"});
  EXPECT_EQ(texts(d), (Words{"drop 1", "release 1 3 1000"}));
  EXPECT_TRUE(d.queued_times.empty());
  d.on_event({"out", "1", "4", "2000", "1"});  // waits behind the released one
  EXPECT_TRUE(d.take_commands().empty());
  d.on_event({"fmt", "1", "1280", "720"});
  d.on_event({"arr", "8"});  // another surface
  EXPECT_TRUE(d.take_messages().empty());
  d.on_event({"arr", "7"});
  EXPECT_EQ(d.take_messages(), Words{"f 1000 1280 720"});
  d.present(1000.5);
  d.present(999);
  EXPECT_TRUE(d.take_commands().empty());
  d.present(1000);
  EXPECT_EQ(texts(d), (Words{"latch 1000 1 1280 720", "release 1 4 2000"}));
  d.on_event({"out", "1", "5", "x", "1"});
  d.on_event({"out", "1", "6", "3000", "0"});
  EXPECT_EQ(texts(d), (Words{"discard 1 5", "discard 1 6"}));
  d.on_event({"lost", "1", "2000"});
  EXPECT_EQ(d.take_messages(), Words{"d 2000"});
  EXPECT_EQ(d.render, 0);
}

TEST_F(Feed, FailuresReportBrokenAndDropTheNewestHeldTime) {
  start();
  d.push({1}, true, 1000);
  d.on_event({"in", "1", "0"});
  d.push({2}, false, 2000);
  (void)texts(d);
  // A rejected input: given back, dropped, and the next sample must be a key frame.
  d.on_event({"rej", "1", "0", "1000"});
  EXPECT_EQ(texts(d), Words{"empty 1 0 1000"});
  EXPECT_EQ(d.take_messages(), (Words{"d 1000", "b"}));
  EXPECT_TRUE(d.need_key);
  // An error restarts: the newest held time is dropped once, then "b".
  d.on_event({"err", "1"});
  EXPECT_EQ(texts(d), (Words{"stop 1", "start 2"}));
  EXPECT_EQ(d.take_messages(), (Words{"d 2000", "b"}));
  EXPECT_TRUE(d.queue.empty());
  // A new surface restarts too; the old run's events are stale.
  d.on_event({"surf", "9"});
  EXPECT_EQ(texts(d), (Words{"stop 2", "start 3"}));
  EXPECT_EQ(d.take_messages(), Words{"b"});
  d.on_event({"err", "2"});
  EXPECT_TRUE(d.take_commands().empty());
  // The host could not start the run: no stop command, and pushes drop until a key frame.
  d.on_event({"nostart", "3"});
  EXPECT_TRUE(d.take_commands().empty());
  EXPECT_EQ(d.take_messages(), Words{"b"});
  d.push({3}, false, 3000);
  EXPECT_EQ(d.take_messages(), Words{"d 3000"});
  d.push({4}, true, 4000);
  EXPECT_EQ(texts(d), Words{"start 4"});
  EXPECT_TRUE(d.take_messages().empty());
}

TEST_F(Feed, WithoutAValidConfigurationEverySampleIsDropped) {
  d.on_event({"surf", "7"});
  d.configure({0, 1, 2, 3, 4, 5, 6, 7}, 320, 200);
  EXPECT_TRUE(d.take_commands().empty());
  EXPECT_EQ(d.width, 320);
  d.push({1}, true, 1000);
  EXPECT_EQ(d.take_messages(), Words{"d 1000"});
  d.on_event({"surf", "0"});
  d.on_event({"surf", "7"});
  EXPECT_TRUE(d.take_commands().empty());
}

}  // namespace
}  // namespace rovel::testing
