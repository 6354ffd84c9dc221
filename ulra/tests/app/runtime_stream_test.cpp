// Streams through frames of the test host: configurations, samples and pictures reach the
// host in order, its messages come back as presents and finished times, sound blocks and
// rates, and a stream closed or without host streams.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "hostapi/host_text.h"
#include "runtime/hostcall.h"
#include "runtime/stream.h"
#include "runtime_fixture.h"

namespace ulra {
namespace {

// The tests push samples, pictures and sound into one stream, run frames, and compare what the
// host was asked with what came back. Outgoing calls are read from host->log, while said feeds
// stream_take_message one text per call and an empty string once the queue is dry. Times that the
// stream is done with arrive in finished through the callback given to Stream::make. SetUp fills
// the host's slots before it starts the app and makes the stream, and a test changes a slot only
// to play another host.
struct Streams : Runtime {
  std::deque<std::string> said;  // what the host reports, taken one per message
  std::vector<double> finished;
  StreamPtr stream;
  void SetUp() override {
    Runtime::SetUp();
    host->slots.create_stream.value = 1;
    host->slots.decodes_h264.value = true;
    host->slots.stream_push_decode_only.value = true;
    host->slots.stream_take_message.fn = [this](int32_t) {
      if (said.empty()) return String{};
      String s = host_text::from_utf8(said.front());
      said.pop_front();
      return s;
    };
    start();
    host->run_frame();
    stream = Stream::make([this](double t) { finished.push_back(t); }, [] {});
  }
  // Matches by substring, so create_stream and close_stream are kept beside the stream_ calls, in
  // log order. The polling call is left out because it says nothing about what was sent.
  std::vector<std::string> stream_calls() {
    std::vector<std::string> out;
    for (const testing::HostCall& c : host->log)
      if (c.name.find("stream") != std::string::npos && c.name != "stream_take_message")
        out.push_back(c.name + "(" + c.args + ")");
    return out;
  }
};

TEST_F(Streams, CallsReachTheHostInOrder) {
  // The log is cleared after Stream::make, yet create_stream() is still expected below: the host
  // stream is only created when the first call needs it.
  host->clear_log();
  stream->set_rate(1.5);
  stream->push_h264({1, 2}, 1920, 1080);
  stream_push_frame(*stream, {9}, true, 40, true);
  // The last argument chooses the route: true goes out as stream_push_frame, false as
  // stream_push_decode_only on a host that offers it.
  stream_push_frame(*stream, {9}, false, 80, false);
  stream->push_sound(Bytes(kSoundBlockBytes));
  EXPECT_EQ(stream_calls(),
            (std::vector<std::string>{"create_stream()", "stream_set_rate(1, 1.5)",
                                      "stream_push_h264(1, bytes[2], 1920, 1080)",
                                      "stream_push_frame(1, bytes[1], true, 40)",
                                      "stream_push_decode_only(1, bytes[1], false, 80, false)",
                                      "stream_push_sound(1, bytes[3840])"}));
}

TEST_F(Streams, OnlyWholeSoundBlocksAttach) {
  host->clear_log();
  // One byte short, one byte over and empty: none of them may create the host stream, since a
  // block has to be exactly kSoundBlockBytes long.
  for (size_t n : {size_t{3839}, size_t{3841}, size_t{0}}) stream->push_sound(Bytes(n));
  EXPECT_FALSE(stream->attached);
  EXPECT_TRUE(stream_calls().empty());
  stream->push_sound(Bytes(kSoundBlockBytes));
  stream->push_sound(Bytes());  // attached now: an empty block stops the sound
  EXPECT_EQ(host->calls("stream_push_sound"), 2);
}

TEST_F(Streams, MessagesPresentTheNewestAndFinishEveryTimeInOrder) {
  stream->push_h264({1}, 1920, 1080);
  stream_push_frame(*stream, {9}, true, 40, true);
  stream_push_frame(*stream, {9}, true, 80, true);
  stream_push_frame(*stream, {9}, false, 120, false);
  EXPECT_EQ(pending_requests.size(), 3u);  // one note per frame in flight
  EXPECT_FALSE(stream->has_shown());
  EXPECT_EQ(stream_diagnostics(stream_image_base + 1), "stream");
  // The last two texts must leave no trace: neither 7 nor 5 turns up in finished below.
  said = {"f 40 1280 720", "f 80 1280 720", "f 120 1280 720", "f 7 1", "D 5 1"};
  host->clear_log();
  next_frame();
  // Three finished frames in one poll give a single present, for 80. Frame 40 is overtaken, but
  // its time is still reported as finished.
  EXPECT_EQ(host->calls("stream_present"), 1);
  EXPECT_EQ(host->last_args("stream_present"), "1, 80");
  EXPECT_EQ(finished, (std::vector<double>{40, 80, 120}));
  ASSERT_TRUE(stream->has_shown());
  EXPECT_EQ(*stream->last_shown, 80);  // the decode-only 120 shows nothing
  // The size comes from the configuration pushed with push_h264, not from the 1280 by 720 in the
  // messages.
  EXPECT_EQ(stream->video_size, (std::pair<int32_t, int32_t>{1920, 1080}));
  EXPECT_TRUE(pending_requests.empty());
  // Pictures need no configuration: their own size counts.
  stream->push_at({7}, 200);
  said = {"f 200 640 480"};
  next_frame();
  EXPECT_EQ(stream->video_size, (std::pair<int32_t, int32_t>{640, 480}));
  // Once something is shown, the text gains size and time. The image number is stream_image_base
  // plus the host's stream number, here 1, so the bare base names no stream.
  EXPECT_EQ(stream_diagnostics(stream_image_base + 1), "stream 640x480 ts=200");
  EXPECT_EQ(stream_diagnostics(stream_image_base), "");
}

TEST_F(Streams, SamplesTheStreamCannotSendComeBackAsDrops) {
  stream->push_h264({1}, 64, 64);
  stream_push_frame(*stream, {9}, false, 40, true);  // no key frame yet
  EXPECT_EQ(host->calls("stream_push_frame"), 0);
  next_frame();
  // The sample never went to the host, but its time comes back all the same, so a feeder counting
  // frames in flight does not wait for it.
  EXPECT_EQ(finished, (std::vector<double>{40}));
  // A host without streams: every time still reaches the feeder.
  host->slots.create_stream.value = 0;
  std::vector<double> got;
  StreamPtr none = Stream::make([&](double t) { got.push_back(t); }, [] {});
  none->push_h264({1}, 64, 64);
  stream_push_frame(*none, {9}, true, 1, true);
  none->push_at({9}, 2);
  next_frame();
  // The sample and the picture both come back, in the order they were pushed.
  EXPECT_EQ(got, (std::vector<double>{1, 2}));
}

TEST_F(Streams, APollTakesAtMost256Messages) {
  stream->push_h264({1}, 64, 64);
  for (int i = 0; i < 300; ++i) said.push_back("d " + std::to_string(i));
  EXPECT_TRUE(stream_poll(*stream));
  EXPECT_EQ(stream->messages.size(), 256u);
  // 300 messages less the 256 taken by this poll leave 44, which the next frame fetches. That
  // frame also works through the 256 already waiting, hence 300 finished times.
  EXPECT_EQ(said.size(), 44u);
  next_frame();
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(finished.size(), 300u);
}

TEST_F(Streams, ClosingFinishesTheNotesAndCallsBackForNothing) {
  stream->push_h264({1}, 64, 64);
  for (double t : {40, 80, 120}) stream_push_frame(*stream, {9}, true, t, true);
  said = {"f 40 64 64"};
  stream->close();
  // close() itself clears the three notes; no frame has run since.
  EXPECT_TRUE(pending_requests.empty());
  EXPECT_EQ(host->calls("close_stream"), 1);
  next_frame();
  // Neither the message still queued for 40 nor the three frames in flight may reach the callback
  // after closing.
  EXPECT_TRUE(finished.empty());
  stream_push_frame(*stream, {9}, true, 160, true);  // closed: nothing at all
  EXPECT_EQ(host->calls("stream_push_frame"), 3);
  // The stream leaves live_streams on closing, although the test still holds its StreamPtr.
  EXPECT_TRUE(live_streams.empty());
}

TEST_F(Streams, ABrokenDecoderWaitsForTheNextKeyFrame) {
  int broken = 0;
  stream->on_broken = [&] { ++broken; };
  stream->push_h264({1}, 64, 64);
  stream_push_frame(*stream, {9}, true, 40, true);
  said = {"b"};
  next_frame();
  EXPECT_EQ(broken, 1);
  // After the "b" message a sample that is no key frame is held back, just as before the first key
  // frame, so the count stays at the one push for 40.
  stream_push_frame(*stream, {9}, false, 80, true);
  EXPECT_EQ(host->calls("stream_push_frame"), 1);
}

}  // namespace
}  // namespace ulra
