// Host streams and sound without a window: H.264 (with B-frames), H.265 and AV1 segments made
// at test time with the ffmpeg tool, fed sample by sample as the app feeds them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/render/render_state.h"
#include "host/render/renderer.h"
#include "host/stream/streams.h"
#include "native/export/convert.h"
#include "native/gifread/gif_reader.h"

namespace stream = ulra::os::stream;

namespace {

std::string temp_dir() {
  static std::string d = [] {
    char t[] = "/tmp/stream_test_XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return d;
}

std::string make_clip(const std::string& name, const std::string& codec_args) {
  std::string path = temp_dir() + "/" + name + ".mp4";
  if (access(path.c_str(), F_OK) == 0) return path;
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 " +
                    codec_args + " -pix_fmt yuv420p " + path;
  if (std::system(cmd.c_str()) != 0) return {};
  return path;
}

struct Sample {
  std::vector<uint8_t> bytes;
  bool key = false;
  double time = 0;
};

struct Clip {
  std::vector<uint8_t> record;
  int width = 0, height = 0;
  std::vector<Sample> samples;  // decode order
};

Clip read_clip(const std::string& path) {
  Clip c;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return c;
  avformat_find_stream_info(fmt, nullptr);
  int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* st = fmt->streams[v];
  c.record.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
  c.width = st->codecpar->width;
  c.height = st->codecpar->height;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fmt, p) >= 0) {
    if (p->stream_index == v)
      c.samples.push_back({std::vector<uint8_t>(p->data, p->data + p->size),
                           (p->flags & AV_PKT_FLAG_KEY) != 0,
                           std::round(p->pts * av_q2d(st->time_base) * 1000)});
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
  return c;
}

std::vector<std::string> messages(int32_t s) {
  std::vector<std::string> out;
  for (std::string m = stream::take_message(s); !m.empty(); m = stream::take_message(s))
    out.push_back(m);
  return out;
}

struct Codec {
  const char* name;
  int codec;
  const char* args;
};

class Streams : public ::testing::TestWithParam<Codec> {};

TEST_P(Streams, PlaysInPresentationOrderSeeksAndEnds) {
  const Codec& k = GetParam();
  std::string path = make_clip(k.name, k.args);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
  Clip clip = read_clip(path);
  ASSERT_GT(clip.samples.size(), 40u);
  int32_t s = stream::create_stream();
  stream::push_config(s, k.codec, clip.record.data(), clip.record.size(), clip.width, clip.height);
  for (const Sample& x : clip.samples)
    stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time, false);
  stream::hold(s, true);  // the end: what the decoder holds comes out
  stream::wait_idle(s);
  std::vector<double> shown;
  for (const std::string& m : messages(s)) {
    double t = 0;
    int w = 0, h = 0;
    if (std::sscanf(m.c_str(), "f %lf %d %d", &t, &w, &h) == 3) {
      shown.push_back(t);
      EXPECT_EQ(w, 320);
      EXPECT_EQ(h, 240);
    }
  }
  ASSERT_EQ(shown.size(), clip.samples.size());
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << "at " << i;
  // Shown frames become pictures the renderer can draw.
  stream::present(s, shown[10]);
  // Seek: flush, then from the key frame at one second forward.
  stream::hold(s, false);
  size_t from = 0;
  for (size_t i = 0; i < clip.samples.size(); ++i)
    if (clip.samples[i].key && clip.samples[i].time >= 1000) {
      from = i;
      break;
    }
  ASSERT_GT(from, 0u);
  // A sample before the key frame gives "d": the decoder waits for a key frame.
  stream::push_frame(s, clip.samples[from + 1].bytes.data(), clip.samples[from + 1].bytes.size(),
                     false, 5, false);
  for (size_t i = from; i < clip.samples.size(); ++i)
    stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                       clip.samples[i].key, clip.samples[i].time + 10000, false);
  stream::hold(s, true);
  stream::wait_idle(s);
  std::vector<std::string> after = messages(s);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "d 5");
  int frames = 0;
  for (const std::string& m : after) frames += m[0] == 'f';
  EXPECT_EQ(frames, static_cast<int>(clip.samples.size() - from));
  stream::close_stream(s);
  EXPECT_EQ(stream::take_message(s), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Streams,
    ::testing::Values(
        Codec{"h264", 0, "-c:v libx264 -preset veryfast -bf 2 -g 25"},
        Codec{"h265", 1,
              "-c:v libx265 -preset ultrafast -x265-params bframes=2:keyint=25:log-level=none"},
        Codec{"av1", 2, "-c:v libsvtav1 -preset 12 -g 25"}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame-list tests' clip (H.264 with B-frames, over 40 samples), read and configured on a
// new stream; false when it could not be made.
bool open_bframe_clip(Clip& clip, int32_t& s) {
  std::string path = make_clip("h264", "-c:v libx264 -preset veryfast -bf 2 -g 25");
  if (path.empty()) return false;
  clip = read_clip(path);
  if (clip.samples.size() <= 40) return false;
  s = stream::create_stream();
  stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
  return true;
}

// A player that falls behind, or seeks back before showing what it was given, leaves frames
// listed: the list stays bounded, and what it keeps is still shown.
TEST(StreamsFrames, FramesWaitingToBeShownAreBounded) {
  Clip clip;
  int32_t s = -1;
  ASSERT_TRUE(open_bframe_clip(clip, s)) << "ffmpeg could not make the clip";
  auto push_from = [&](size_t from, double shift) {
    for (size_t i = from; i < clip.samples.size(); ++i)
      stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                         clip.samples[i].key, clip.samples[i].time + shift, false);
    stream::hold(s, true);
    stream::wait_idle(s);
  };
  auto newest_shown = [&] {
    double t = -1, ft = 0;
    int w = 0, h = 0;
    for (const std::string& m : messages(s))
      if (std::sscanf(m.c_str(), "f %lf %d %d", &ft, &w, &h) == 3) t = ft;
    return t;
  };
  // Nothing shown while the whole clip is decoded.
  push_from(0, 0);
  EXPECT_LE(stream::listed_frames(s), 12u);
  double last = newest_shown();
  ASSERT_GT(last, 1000);
  // A seek back to the start: the frames listed after it are not kept beside the new ones.
  stream::hold(s, false);
  size_t key = 0;
  for (size_t i = 0; i < clip.samples.size(); ++i)
    if (clip.samples[i].key && clip.samples[i].time >= 1000) {
      key = i;
      break;
    }
  ASSERT_GT(key, 0u);
  push_from(key, -1000);
  EXPECT_LE(stream::listed_frames(s), 12u);
  double again = newest_shown();
  ASSERT_GT(again, 0);
  ASSERT_LT(again, last);
  // The newest listed frame is still there to be shown.
  stream::present(s, again);
  EXPECT_EQ(stream::listed_frames(s), 0u);
  stream::close_stream(s);
}

TEST(StreamsFrames, APausedStreamWithNothingToDecodeKeepsNoSpareBuffers) {
  Clip clip;
  int32_t s = -1;
  ASSERT_TRUE(open_bframe_clip(clip, s)) << "ffmpeg could not make the clip";
  auto push = [&](size_t from, size_t to, double shift) {
    for (size_t i = from; i < to; ++i)
      stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                         clip.samples[i].key, clip.samples[i].time + shift, false);
    stream::wait_idle(s);
  };
  // Playing: frames past the listed ones leave their buffers for the next conversions.
  stream::set_clock(s, 0, 0, 1, true);
  push(0, 30, 0);
  EXPECT_GT(stream::spare_frames(s), 0u);
  EXPECT_LE(stream::spare_frames(s), 3u);
  // Paused, they go at once, and neither decoding nor a present while paused keeps any.
  stream::set_clock(s, 0, 0, 1, false);
  EXPECT_EQ(stream::spare_frames(s), 0u);
  push(30, clip.samples.size(), 0);
  EXPECT_EQ(stream::spare_frames(s), 0u);
  ASSERT_GT(stream::listed_frames(s), 0u);
  stream::present(s, 1e12);
  EXPECT_EQ(stream::spare_frames(s), 0u);
  // Playing again, the buffers are reused again.
  stream::set_clock(s, 0, 0, 1, true);
  stream::hold(s, false);
  push(0, 30, 0);
  EXPECT_GT(stream::spare_frames(s), 0u);
  stream::close_stream(s);
}

TEST(StreamsSamples, ALengthPastTheEndCutsTheSampleThere) {
  std::string path = make_clip("h264", "-c:v libx264 -preset veryfast -bf 2 -g 25");
  Clip clip = read_clip(path);
  ASSERT_FALSE(clip.samples.empty());
  std::vector<uint8_t> key = clip.samples[0].bytes;
  // A last NAL unit whose length claims far more than is left.
  key.insert(key.end(), {0x00, 0x01, 0x00, 0x00, 0x65, 0x88});
  int32_t s = stream::create_stream();
  stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
  stream::push_frame(s, key.data(), key.size(), true, 40, false);
  stream::hold(s, true);
  stream::wait_idle(s);
  EXPECT_EQ(messages(s), (std::vector<std::string>{"f 40 320 240"}));
  stream::close_stream(s);
}

TEST(StreamsRecords, ConfigurationRecordsAreChecked) {
  // hvcC with a NAL length size of 3 is refused; avcC accepts it.
  std::vector<uint8_t> avcc = {1, 0x64, 0, 0x1f, 0xfe, 0xe1, 0, 2, 0x67, 0x64, 1, 0, 2, 0x68, 0xee};
  EXPECT_TRUE(stream::parse_avcc(avcc.data(), avcc.size()).ok);
  EXPECT_EQ(stream::parse_avcc(avcc.data(), avcc.size()).nal_length_size, 3);
  std::vector<uint8_t> hvcc(23, 0);
  hvcc[0] = 1;
  hvcc[21] = 2;
  EXPECT_FALSE(stream::parse_hvcc(hvcc.data(), hvcc.size()).ok);
  // VPS and SPS without a PPS: fewer than three parameter sets.
  hvcc[21] = 3;
  hvcc[22] = 2;
  for (int type : {32, 33}) hvcc.insert(hvcc.end(), {uint8_t(type), 0, 1, 0, 1, 0x40});
  EXPECT_FALSE(stream::parse_hvcc(hvcc.data(), hvcc.size()).ok);
  hvcc[22] = 3;
  hvcc.insert(hvcc.end(), {34, 0, 1, 0, 1, 0x44});
  EXPECT_TRUE(stream::parse_hvcc(hvcc.data(), hvcc.size()).ok);
  // av1C: a header alone has no configuration OBUs; a malformed OBU fails.
  std::vector<uint8_t> av1c = {0x81, 0, 0, 0};
  EXPECT_TRUE(stream::parse_av1c(av1c.data(), av1c.size()).ok);
  EXPECT_FALSE(stream::parse_av1c(av1c.data(), av1c.size()).has_sequence_header);
  av1c.insert(av1c.end(), {0x0a, 0x02, 0, 0});  // a sequence header of 2 bytes
  EXPECT_TRUE(stream::parse_av1c(av1c.data(), av1c.size()).has_sequence_header);
  av1c.push_back(0x80);
  EXPECT_FALSE(stream::parse_av1c(av1c.data(), av1c.size()).ok);
}

// Before a window's first frame the host waits for a picture being decoded: it must come back
// with the picture listed, at once when nothing is being decoded or the samples are broken,
// and never hold the window past its bound.
TEST(StreamsFirstPicture, TheFirstFrameWaitsForAPictureBeingDecodedAndNoLonger) {
  using Clock = std::chrono::steady_clock;
  auto waited_ms = [](double most) {
    Clock::time_point t = Clock::now();
    stream::wait_first_pictures(most);
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  Clip clip;
  int32_t s = -1;
  ASSERT_TRUE(open_bframe_clip(clip, s)) << "ffmpeg could not make the clip";
  stream::wait_idle(s);
  // Nothing being decoded: no wait.
  EXPECT_LT(waited_ms(10000), 2000);
  // A whole clip queued: back with the first picture listed, its report waiting.
  for (const Sample& x : clip.samples)
    stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time, false);
  EXPECT_LT(waited_ms(10000), 5000);
  EXPECT_GT(stream::listed_frames(s), 0u);
  stream::wait_idle(s);
  stream::hold(s, false);
  stream::wait_idle(s);
  messages(s);
  // Samples that cannot be decoded say so, and the wait ends with their report.
  int32_t broken = stream::create_stream();
  std::vector<uint8_t> junk(64, 7);
  for (int i = 0; i < 3; ++i)
    stream::push_frame(broken, junk.data(), junk.size(), true, 40.0 * i, false);
  EXPECT_LT(waited_ms(10000), 2000);
  // The bound holds however long the decoding takes.
  for (int round = 0; round < 20; ++round)
    for (const Sample& x : clip.samples)
      stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time + 2000.0 * round, false);
  EXPECT_LT(waited_ms(1), 500);
  stream::close_stream(broken);
  stream::close_stream(s);
}

TEST(StreamsMessages, TimesAndClosedStreams) {
  EXPECT_EQ(stream::time_text(1000), "1000");
  EXPECT_EQ(stream::time_text(33.5), "33.5");
  EXPECT_EQ(stream::time_text(1e15), "1000000000000000");
  EXPECT_EQ(stream::take_message(999999), "");
  int32_t s = stream::create_stream();
  stream::close_stream(s);
  std::vector<uint8_t> junk(10, 1);
  stream::push_frame(s, junk.data(), junk.size(), true, 1, false);
  stream::wait_idle(s);
  EXPECT_EQ(stream::take_message(s), "");
}

// A flush gives up what the decoder holds; samples still queued before it are given up with
// it, undecoded, in one report, so that a seek after a seek waits for no decoding of the one
// before.
TEST(StreamsFlush, SamplesStillQueuedBeforeAFlushAreGivenUpUndecoded) {
  std::string path = temp_dir() + "/long.mp4";
  if (access(path.c_str(), F_OK) != 0) {
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 "
                           "-t 10 -c:v libx264 -preset ultrafast -g 300 -pix_fmt yuv420p " +
                           path)
                              .c_str()),
              0);
  }
  Clip clip = read_clip(path);
  ASSERT_EQ(clip.samples.size(), 300u);
  int32_t s = stream::create_stream();
  stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
  // A seek's group, decoded unseen: ten seconds of pictures from one key frame.
  for (const Sample& x : clip.samples)
    stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time, true);
  // The next seek: a flush, then the key frame shown.
  stream::hold(s, false);
  const Sample& key = clip.samples[0];
  stream::push_frame(s, key.bytes.data(), key.bytes.size(), true, 1e6, false);
  stream::hold(s, true);
  stream::wait_idle(s);
  std::vector<std::string> got = messages(s);
  std::vector<std::string> given_up;
  for (const std::string& m : got)
    if (m[0] == 'd') given_up.push_back(m);
  ASSERT_FALSE(given_up.empty());
  // One report names the group's last sample at once, and few of its samples were decoded
  // (each of those reports itself) before the flush came.
  std::string whole = "d " + stream::time_text(clip.samples.back().time);
  EXPECT_NE(std::find(given_up.begin(), given_up.end(), whole), given_up.end());
  EXPECT_LT(given_up.size(), clip.samples.size() / 2);
  EXPECT_EQ(got.back(), "f 1000000 640 480");
  stream::close_stream(s);
}

TEST(StreamsDecoders, EveryDecoderIsReleased) {
  std::string path = make_clip("h264", "-c:v libx264 -preset veryfast -bf 2 -g 25");
  Clip clip = read_clip(path);
  int64_t before = stream::live_decoders();
  for (int round = 0; round < 3; ++round) {
    int32_t s = stream::create_stream();
    // Configurations made again release the decoder before.
    for (int i = 0; i < 3; ++i)
      stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
    for (size_t i = 0; i < 10; ++i)
      stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                         clip.samples[i].key, clip.samples[i].time, false);
    if (round == 1) stream::wait_idle(s);
    stream::close_stream(s);
    stream::wait_idle(s);
  }
  EXPECT_EQ(stream::live_decoders(), before);
}

// The process's threads by id.
std::vector<std::string> task_ids() {
  std::vector<std::string> ids;
  std::string cmd = "ls /proc/" + std::to_string(getpid()) + "/task";
  FILE* p = popen(cmd.c_str(), "r");
  char line[64];
  while (p && std::fgets(line, sizeof line, p)) ids.emplace_back(line);
  if (p) pclose(p);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A stream whose queue runs dry between samples, as a playing one does, keeps decoding on the
// thread it started with; that thread ends with the close.
TEST(StreamsDecoders, OneThreadDecodesAStreamWhileItsQueueRunsDry) {
  Clip clip;
  int32_t s = 0;
  // A runtime that starts a helper thread of its own with the process's first thread (the
  // thread sanitizer's) has it running before the count.
  std::thread([] {}).join();
  const std::vector<std::string> before = task_ids();
  ASSERT_TRUE(open_bframe_clip(clip, s));
  stream::wait_idle(s);
  const std::vector<std::string> first = task_ids();
  EXPECT_EQ(first.size(), before.size() + 1);
  for (size_t i = 0; i < 12; ++i) {
    stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                       clip.samples[i].key, clip.samples[i].time, false);
    stream::wait_idle(s);
    std::vector<std::string> now = task_ids(), fresh;
    std::set_difference(now.begin(), now.end(), first.begin(), first.end(),
                        std::back_inserter(fresh));
    EXPECT_TRUE(fresh.empty()) << "sample " << i << ": " << fresh.size() << " new threads";
  }
  EXPECT_FALSE(messages(s).empty());
  stream::close_stream(s);
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    ended = task_ids() == before;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ended) << "the closed stream's thread still runs";
}

// A layer's thread asks for its stream's picture while the window thread opens others (a
// preview opened while a stream plays): the table of streams grows under the lookups.
TEST(StreamsLayers, ALayersLookupsHoldWhileStreamsAreOpened) {
  const int32_t shown = stream::create_stream();
  ASSERT_TRUE(::ulra::os::render::stream_hooks().due);
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::thread layer([&] {
    while (!stop.load()) {
      double time = 0, due = 0, next = 0;
      uint64_t serial = 0;
      ::ulra::os::render::stream_hooks().due(shown, 0, time, due, next, serial);
      ::ulra::os::render::stream_hooks().current(shown, time, serial);
      asked.fetch_add(1);
    }
  });
  // The opening starts once the layer is asking: on a loaded machine its thread may not have
  // run yet when the 4,000 opens are done.
  while (asked.load() == 0) std::this_thread::yield();
  std::vector<int32_t> opened;
  for (int i = 0; i < 4000; ++i) opened.push_back(stream::create_stream());
  stop = true;
  layer.join();
  for (int32_t s : opened) stream::close_stream(s);
  stream::close_stream(shown);
}

TEST(StreamSound, AnswersForStreamsWithoutSound) {
  int32_t s = stream::create_stream();
  int32_t closed = stream::create_stream();
  stream::close_stream(closed);
  struct Case {
    const char* audio;  // "ULRA_STREAM_AUDIO", or none
    int32_t stream;
    double reserve;
  };
  const Case cases[] = {
      {nullptr, 0, 100}, {nullptr, s, 100}, {nullptr, closed, 0}, {nullptr, 999999, 0},
      {"00", 0, 100},    {"false", s, 100}, {"0", 0, 0},          {"0", s, 0},
  };
  for (const Case& c : cases) {
    if (c.audio)
      setenv("ULRA_STREAM_AUDIO", c.audio, 1);
    else
      unsetenv("ULRA_STREAM_AUDIO");
    EXPECT_EQ(stream::sound_mode(), !c.audio || std::string(c.audio) != "0") << c.audio;
    EXPECT_EQ(stream::sound_reserve_ms(c.stream), c.reserve) << c.stream << " " << c.audio;
  }
  unsetenv("ULRA_STREAM_AUDIO");
  EXPECT_EQ(stream::sound_played_ms(closed), 0);
  EXPECT_EQ(stream::sound_queued_ms(999999), 0);
  stream::close_stream(s);
}

// Without a sound device the first block says so once, in our words: the sound library's own
// lines (ALSA's "cannot find card") do not reach standard error. In a child of its own, as the
// device is opened once per process.
TEST(StreamSound, NoSoundDeviceIsSaidOnceWithoutTheLibrarysLines) {
  if (::access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has sound";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("SDL_AUDIODRIVER");
        // No sound server either: only the device search is left.
        setenv("PULSE_SERVER", "unix:/nonexistent", 1);
        setenv("PIPEWIRE_REMOTE", "/nonexistent", 1);
        int32_t s = stream::create_stream();
        std::vector<uint8_t> block(3840, 0);
        stream::push_sound(s, block.data(), block.size());
        std::fflush(stderr);
        std::_Exit(stream::sound_device_open() ? 2 : 0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("no sound"),
                       ::testing::Not(::testing::HasSubstr("ALSA lib"))));
  GTEST_FLAG_SET(death_test_style, style);
}

// SDL's dummy driver calls back on a sleep that runs slow; the sound said to be played there
// keeps to the monotonic clock, as the picture follows it. Each step of the played count is
// read as it comes, paired with the time then, over 4 s of steady blocks. The child's exit code
// says whether the pace was within 0.5 %.
[[noreturn]] void play_on_the_dummy_driver() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int32_t s = stream::create_stream();
  std::vector<uint8_t> block(3840, 0);
  auto now = [] {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // The next step of the count: its value and when it was seen.
  double last = stream::sound_played_ms(s);
  auto step = [&](double& at) {
    for (;;) {
      while (stream::sound_queued_ms(s) < 300) stream::push_sound(s, block.data(), block.size());
      double p = stream::sound_played_ms(s);
      if (p != last) {
        at = now();
        last = p;
        return p;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  };
  double t0 = 0, t1 = 0;
  step(t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double p0 = step(t0);
  while (now() - t0 < 4000) step(t1);
  const double p1 = step(t1);
  const double pace = (p1 - p0) / (t1 - t0);
  std::fprintf(stderr, "pace %.5f over %.0f ms\n", pace, t1 - t0);
  std::fflush(stderr);
  std::_Exit(std::fabs(pace - 1) < 0.005 ? 0 : 1);
}

// In a child of its own, as the driver is chosen once per process.
TEST(StreamSound, OnTheDummyDriverSoundIsPlayedByTheMonotonicClock) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(play_on_the_dummy_driver(), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("pace"));
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(StreamSound, PlaysTheToneItWasGiven) {
  std::string file = temp_dir() + "/sound.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  int32_t s = stream::create_stream();
  EXPECT_EQ(stream::sound_reserve_ms(0), 100);
  const double freq = 1000;
  int blocks = 50;  // one second
  int64_t n = 0;
  for (int b = 0; b < blocks; ++b) {
    // Fed as the app feeds it: a little ahead of what plays, never far beyond the reserve.
    for (int i = 0; i < 500 && b >= 5 && stream::sound_queued_ms(s) > 160; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (b == 5) {
      EXPECT_EQ(stream::sound_reserve_ms(s), 100);
    }
    std::vector<int16_t> pcm(960 * 2);
    for (int i = 0; i < 960; ++i, ++n) {
      auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * freq * n / 48000.0));
      pcm[i * 2] = pcm[i * 2 + 1] = v;
    }
    stream::push_sound(s, reinterpret_cast<uint8_t*>(pcm.data()), pcm.size() * 2);
  }
  for (int i = 0; i < 300 && stream::sound_queued_ms(s) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(stream::sound_queued_ms(s), 0);
  EXPECT_NEAR(stream::sound_played_ms(s), 1000, 0.5);
  stream::close_stream(s);
  // The device writes its file through a buffer: silence after the end pushes the tone out.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::vector<int16_t> samples(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * 2));
  // The left channel with the silence around and between the voice's runs left out: a voice
  // that ran dry under load plays on where it stopped, losing nothing.
  std::vector<int16_t> left;
  size_t zeros = 0;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    if (samples[i] == 0) {
      ++zeros;
      continue;
    }
    if (!left.empty() && zeros <= 4) left.insert(left.end(), zeros, 0);
    zeros = 0;
    left.push_back(samples[i]);
  }
  EXPECT_NEAR(static_cast<double>(left.size()), 48000, 48);
  int crossings = 0;
  double first_cross = -1, last_cross = -1;
  for (size_t i = 0; i + 1 < left.size(); ++i)
    if (left[i] < 0 && left[i + 1] >= 0) {
      double at = i + double(-left[i]) / (left[i + 1] - left[i]);
      if (first_cross < 0) first_cross = at;
      last_cross = at;
      ++crossings;
    }
  ASSERT_GT(crossings, 10);
  double measured = (crossings - 1) / ((last_cross - first_cross) / 48000.0);
  EXPECT_NEAR(measured, freq, freq * 0.01);
}

// A device left open mixes silence all the time: once no voice sounds it is closed a while
// later, and the next block opens it again and plays.
TEST(StreamSound, ADeviceNoVoiceUsesClosesAndTheNextBlockOpensItAgain) {
  int32_t s = stream::create_stream();
  std::vector<uint8_t> block(3840, 0);
  auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  stream::push_sound(s, block.data(), block.size());
  if (!stream::sound_device_open()) GTEST_SKIP() << "no sound device";
  // A voice still sounding keeps the device.
  for (int b = 0; b < 9; ++b) stream::push_sound(s, block.data(), block.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stream::sound_device_open());
  stream::push_sound(s, nullptr, 0);
  EXPECT_TRUE(wait_for([] { return !stream::sound_device_open(); }));
  double before = stream::sound_played_ms(s);
  for (int b = 0; b < 10; ++b) stream::push_sound(s, block.data(), block.size());
  EXPECT_TRUE(stream::sound_device_open());
  EXPECT_TRUE(wait_for([&] { return stream::sound_queued_ms(s) == 0; }));
  EXPECT_NEAR(stream::sound_played_ms(s) - before, 200, 0.5);
  stream::close_stream(s);
  EXPECT_TRUE(wait_for([] { return !stream::sound_device_open(); }));
}

std::streamoff sound_file_size(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : std::streamoff(0);
}

// The process's one sound device, writing into a file. A device opened again writes its file
// anew, so an idle one is let close first; `start` is where this test's samples begin.
struct DiskSound {
  std::string file = temp_dir() + "/sound.raw";
  std::streamoff start = 0;
  DiskSound() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    for (int i = 0; i < 500 && stream::sound_device_open(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    start = stream::sound_device_open() ? sound_file_size(file) : 0;
  }
};

// Two streams sounding at once are summed and held at the 16-bit limits: loud sound stays at
// full scale instead of wrapping round to the other sign.
TEST(StreamSound, MixedStreamsClipAtTheSixteenBitLimits) {
  const DiskSound sound;
  int32_t a = stream::create_stream(), b = stream::create_stream();
  // Left loud and positive, right loud and negative, in both streams.
  std::vector<int16_t> pcm(960 * 2);
  for (int i = 0; i < 960; ++i) {
    pcm[i * 2] = 30000;
    pcm[i * 2 + 1] = -30000;
  }
  for (int block = 0; block < 10; ++block)
    for (int32_t s : {a, b})
      stream::push_sound(s, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  for (int i = 0; i < 300 && (stream::sound_queued_ms(a) > 0 || stream::sound_queued_ms(b) > 0);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stream::close_stream(a);
  stream::close_stream(b);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ifstream in(sound.file, std::ios::binary);
  in.seekg(sound.start);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  int both = 0, wrapped = 0;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    const int16_t l = samples[i], r = samples[i + 1];
    if (l == 32767 && r == -32768) ++both;
    if (l < 0 || r > 0) ++wrapped;
  }
  EXPECT_GT(both, 48000 / 10) << "the two streams never sounded together";
  EXPECT_EQ(wrapped, 0);
}

// The samples the device wrote from `start` on, left channel, cut into the runs that sound
// (apart where 5 ms or more of silence lie between them).
struct SoundRun {
  size_t at = 0, frames = 0;
  int most = -32768, least = 32767;
};
std::vector<SoundRun> sounding_runs(const std::string& file, std::streamoff start) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(start);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  std::vector<SoundRun> runs;
  size_t quiet = 240;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    const int16_t l = samples[i];
    if (l == 0) {
      ++quiet;
      continue;
    }
    if (quiet >= 240 || runs.empty()) runs.push_back(SoundRun{i / 2});
    SoundRun& r = runs.back();
    r.frames = i / 2 + 1 - r.at;
    r.most = std::max<int>(r.most, l);
    r.least = std::min<int>(r.least, l);
    quiet = 0;
  }
  return runs;
}

// A level set on a stream scales every sample it plays from then on, 0 silences it and 1
// brings it back as it was; a tone that never crosses zero shows a dropped block as a gap.
TEST(StreamSound, TheLevelScalesMutesAndRestoresTheSamples) {
  const DiskSound sound;
  int32_t s = stream::create_stream();
  std::vector<int16_t> pcm(960 * 2);
  int64_t n = 0;
  auto play = [&](double level) {
    stream::set_rate(s, level);
    for (int b = 0; b < 10; ++b) {
      for (int i = 0; i < 960; ++i, ++n)
        pcm[i * 2] = pcm[i * 2 + 1] =
            static_cast<int16_t>(1000 + 7000 * std::sin(2 * M_PI * 300 * n / 48000.0));
      stream::push_sound(s, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    }
    for (int i = 0; i < 300 && stream::sound_queued_ms(s) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Played out and stopped, the voice starts the next run afresh.
    stream::push_sound(s, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  };
  for (double level : {1.0, 0.5, 0.0, 1.0}) play(level);
  stream::close_stream(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<SoundRun> runs = sounding_runs(sound.file, sound.start);
  struct Want {
    int most, least;
  } want[] = {{8000, -6000}, {4000, -3000}, {8000, -6000}};
  ASSERT_EQ(runs.size(), 3u) << "one run for each level but the muted one";
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(runs[i].frames, 9600, 2);  // ten blocks, none dropped
    EXPECT_NEAR(runs[i].most, want[i].most, 2);
    EXPECT_NEAR(runs[i].least, want[i].least, 2);
  }
  // The muted blocks were played as silence, not dropped: their time lies between.
  EXPECT_GE(runs[2].at - (runs[1].at + runs[1].frames), 9600u);
}

// A voice given a second at once plays it through while the window's thread is away: the
// device's own thread takes every block in, and no silence falls between them.
TEST(StreamSound, ASecondGivenAtOncePlaysThroughWhileNothingMoreComes) {
  const DiskSound sound;
  int32_t s = stream::create_stream();
  std::vector<int16_t> pcm(960 * 2);
  int64_t n = 0;
  for (int b = 0; b < 50; ++b) {
    for (int i = 0; i < 960; ++i, ++n)
      pcm[i * 2] = pcm[i * 2 + 1] =
          static_cast<int16_t>(1000 + 7000 * std::sin(2 * M_PI * 300 * n / 48000.0));
    stream::push_sound(s, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  }
  EXPECT_GT(stream::sound_queued_ms(s), 900);
  // The window's thread is away for longer than the second lasts; only its reads come back,
  // for as long as a loaded machine's device takes to play it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  for (int i = 0; i < 500 && stream::sound_queued_ms(s) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(stream::sound_queued_ms(s), 0);
  EXPECT_NEAR(stream::sound_played_ms(s), 1000, 0.5);
  stream::close_stream(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<SoundRun> runs = sounding_runs(sound.file, sound.start);
  ASSERT_EQ(runs.size(), 1u) << "a gap in the second";
  EXPECT_NEAR(runs[0].frames, 48000, 2);
}

// A new level is heard from the device's next period on: the samples already queued are not
// played at the old one.
TEST(StreamSound, ALevelSetWhilePlayingIsHeardWithinOnePeriod) {
  const DiskSound sound;
  int32_t s = stream::create_stream();
  std::vector<int16_t> pcm(960 * 2, 8000);
  for (int b = 0; b < 50; ++b)
    stream::push_sound(s, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  for (int i = 0; i < 300 && stream::sound_played_ms(s) < 300; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto before = static_cast<size_t>(stream::sound_played_ms(s) * 48);
  stream::set_rate(s, 0.5);
  auto after = static_cast<size_t>(stream::sound_played_ms(s) * 48);
  for (int i = 0; i < 300 && stream::sound_queued_ms(s) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stream::close_stream(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<SoundRun> runs = sounding_runs(sound.file, sound.start);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_NEAR(runs[0].frames, 48000, 2);
  std::ifstream in(sound.file, std::ios::binary);
  in.seekg(sound.start + static_cast<std::streamoff>(runs[0].at * 4));
  std::vector<int16_t> played(48000 * 2);
  in.read(reinterpret_cast<char*>(played.data()), static_cast<std::streamsize>(played.size() * 2));
  size_t loud = 0, late = 0;
  for (size_t f = 0; f < 48000; ++f) {
    if (f < before) loud += played[f * 2] != 8000;
    if (f >= after + 480) late += played[f * 2] != 4000;
  }
  EXPECT_EQ(loud, 0u) << "frames mixed before the change";
  EXPECT_EQ(late, 0u) << "frames mixed a period after it";
}

// A clip of 64 x 64 whose left half has Y 16 and right half Y 235, grey, tagged with the range.
std::string range_clip(const char* range) {
  std::string path = temp_dir() + "/range_" + range + ".mp4";
  if (access(path.c_str(), F_OK) == 0) return path;
  std::string cmd = std::string(
                        "ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=64x64:r=25 -t 0.2 "
                        "-vf \"format=yuv420p,geq=lum='if(lt(X\\,32)\\,16\\,235)':cb=128:cr=128,"
                        "setparams=range=") +
                    range + "\" -c:v libx264 -qp 0 -preset veryfast " + path;
  if (std::system(cmd.c_str()) != 0) return {};
  return path;
}

// The first frame of a clip as the renderer draws it: left and right halves' grey.
std::pair<int, int> drawn_halves(const std::string& path) {
  Clip clip = read_clip(path);
  EXPECT_FALSE(clip.samples.empty()) << path;
  if (clip.samples.empty()) return {-1, -1};
  int32_t s = stream::create_stream();
  stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
  for (const Sample& x : clip.samples)
    stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time, false);
  stream::hold(s, true);
  stream::wait_idle(s);
  double first = -1;
  for (const std::string& m : messages(s)) {
    double t = 0;
    int w = 0, h = 0;
    if (first < 0 && std::sscanf(m.c_str(), "f %lf %d %d", &t, &w, &h) == 3) first = t;
  }
  EXPECT_GE(first, 0) << path;
  stream::present(s, first);
  int32_t w = 0, h = 0;
  const uint32_t texture = stream::frame_texture(s, w, h);
  EXPECT_NE(texture, 0u) << path;
  ulra::os::render::set_texture_lookup([&](int64_t key) {
    return key == 7 ? ulra::os::render::TextureAnswer{texture, w, h}
                    : ulra::os::render::TextureAnswer{};
  });
  // One picture instance over the whole 64 x 64 target, untinted.
  std::vector<double> inst(60, 0.0);
  inst[2] = inst[3] = 64;
  inst[5] = 4;
  inst[8] = inst[9] = inst[10] = inst[11] = 1;
  inst[14] = inst[15] = 1;
  inst[16] = inst[17] = -1e9;
  inst[18] = inst[19] = 1e9;
  inst[20] = 7;
  std::vector<uint8_t> px(64 * 64 * 4);
  EXPECT_TRUE(ulra::os::render::draw_offscreen(inst, 1, 0, 0, 0, 1, 64, 64, px));
  ulra::os::render::set_texture_lookup(nullptr);
  stream::close_stream(s);
  auto grey = [&](int x) { return int(px[(size_t(32) * 64 + x) * 4 + 1]); };
  return {grey(8), grey(56)};
}

// A frame is shown by its own range: limited range (16 to 235) is stretched to black and white,
// full range is left as it is.
// The conversion against the matrix written out pixel by pixel, for every layout, range and
// matrix, at widths around the sixteen-pixel steps and with samples at the ends of their range.
TEST(StreamPictures, TheConversionGivesTheMatrixBytesAtEveryWidth) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    uint32_t r = seed >> 24;
    // A quarter of the samples sit at 0 or 255, where the sums clip.
    return static_cast<uint8_t>(r < 32 ? 0 : r < 64 ? 255 : r);
  };
  for (int width : {1, 2, 15, 16, 17, 31, 48, 70}) {
    for (int layout = 0; layout < 8; ++layout) {
      const bool interleaved = layout & 1, bt601 = layout & 2, full = layout & 4;
      const int height = 3, cw = (width + 1) / 2, y_pitch = width + 5, c_pitch = 2 * cw + 3;
      std::vector<uint8_t> y(static_cast<size_t>(y_pitch) * height), u(c_pitch * 2), v(c_pitch * 2);
      for (auto* plane : {&y, &u, &v})
        for (uint8_t& b : *plane) b = next();
      std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 7);
      stream::yuv_to_bgra(y.data(), y_pitch, u.data(), interleaved ? nullptr : v.data(), c_pitch,
                          interleaved, width, height, bt601, full, out.data());
      const int kb = bt601 ? 1815 : 1900, kgu = bt601 ? 352 : 192, kgv = bt601 ? 731 : 479,
                kr = bt601 ? 1436 : 1613;
      int wrong = 0;
      for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
          const uint8_t* cr = u.data() + (r / 2) * c_pitch;
          int Y = y[r * y_pitch + x];
          int U = (interleaved ? cr[x & ~1] : cr[x / 2]) - 128;
          int V = (interleaved ? cr[(x & ~1) + 1] : v[(r / 2) * c_pitch + x / 2]) - 128;
          if (!full) {
            Y = ((Y - 16) * 1192) >> 10;
            U = (U * 1166) >> 10;
            V = (V * 1166) >> 10;
          }
          const int want[4] = {clamp(Y + ((kb * U) >> 10)), clamp(Y - ((kgu * U + kgv * V) >> 10)),
                               clamp(Y + ((kr * V) >> 10)), 255};
          for (int c = 0; c < 4; ++c) wrong += out[(r * width + x) * 4 + c] != want[c];
        }
      EXPECT_EQ(wrong, 0) << "width " << width << " interleaved " << interleaved << " bt601 "
                          << bt601 << " full " << full;
    }
  }
}

TEST(StreamPictures, FramesAreShownByTheirOwnColourRange) {
  static const bool gl = [] { return ulra::os::render::start_offscreen(); }();
  if (!gl) GTEST_SKIP() << "no OpenGL 3.3 device";
  struct Case {
    const char* range;
    int left, right;
  } cases[] = {{"tv", 0, 255}, {"pc", 16, 235}};
  for (const Case& c : cases) {
    std::string path = range_clip(c.range);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
    auto [left, right] = drawn_halves(path);
    EXPECT_NEAR(left, c.left, 2) << c.range;
    EXPECT_NEAR(right, c.right, 2) << c.range;
  }
}

// The picture a stream shows as the renderer draws it at its own size, RGBA rows.
std::vector<uint8_t> drawn_picture(int32_t s, int32_t& w, int32_t& h) {
  const uint32_t texture = stream::frame_texture(s, w, h);
  EXPECT_NE(texture, 0u);
  ulra::os::render::set_texture_lookup([&](int64_t key) {
    return key == 7 ? ulra::os::render::TextureAnswer{texture, w, h}
                    : ulra::os::render::TextureAnswer{};
  });
  std::vector<double> inst(60, 0.0);
  inst[2] = w;
  inst[3] = h;
  inst[5] = 4;
  inst[8] = inst[9] = inst[10] = inst[11] = 1;
  inst[14] = inst[15] = 1;
  inst[16] = inst[17] = -1e9;
  inst[18] = inst[19] = 1e9;
  inst[20] = 7;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  EXPECT_TRUE(ulra::os::render::draw_offscreen(inst, 1, 0, 0, 0, 1, w, h, px));
  ulra::os::render::set_texture_lookup(nullptr);
  return px;
}

struct ReadBack {
  std::mutex lock;
  std::condition_variable done;
  bool called = false;
  std::vector<uint8_t> bgra;
  int32_t w = 0, h = 0;
  double time_ms = -1;
};

// Reads the shown picture back and waits for the answer.
bool read_shown(int32_t s, ReadBack& r) {
  bool started = stream::frame_readback(
      s, [&r](const uint8_t* px, int32_t w, int32_t h, int32_t pitch, double t) {
        std::lock_guard<std::mutex> hold(r.lock);
        for (int32_t y = 0; px && y < h; ++y)
          r.bgra.insert(r.bgra.end(), px + static_cast<size_t>(y) * pitch,
                        px + static_cast<size_t>(y) * pitch + static_cast<size_t>(w) * 4);
        r.w = w;
        r.h = h;
        r.time_ms = t;
        r.called = true;
        r.done.notify_all();
      });
  if (!started) return false;
  std::unique_lock<std::mutex> hold(r.lock);
  r.done.wait(hold, [&] { return r.called; });
  return true;
}

// The read-back copies the picture on screen, not another frame of the file: for each of
// two frames shown in turn, its pixels equal those the renderer draws, at the frame's time.
TEST(StreamPictures, TheReadBackIsThePictureShown) {
  static const bool gl = [] { return ulra::os::render::start_offscreen(); }();
  if (!gl) GTEST_SKIP() << "no OpenGL 3.3 device";
  std::string path = make_clip("readback", "-c:v libx264 -bf 2");
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
  Clip clip = read_clip(path);
  int32_t s = stream::create_stream();
  {
    ReadBack none;
    EXPECT_FALSE(read_shown(s, none));  // nothing shown yet: no read, no call
  }
  stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
  for (const Sample& x : clip.samples)
    stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time, false);
  stream::hold(s, true);
  stream::wait_idle(s);
  std::vector<double> shown;
  for (const std::string& m : messages(s)) {
    double t = 0;
    int w = 0, h = 0;
    if (std::sscanf(m.c_str(), "f %lf %d %d", &t, &w, &h) == 3) shown.push_back(t);
  }
  ASSERT_GT(shown.size(), 20u);
  // Two of the frames still listed (the list keeps the newest few).
  for (double t : {shown[shown.size() - 7], shown[shown.size() - 2]}) {
    stream::present(s, t);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> drawn = drawn_picture(s, w, h);
    ReadBack r;
    ASSERT_TRUE(read_shown(s, r)) << t;
    ASSERT_EQ(r.w, clip.width);
    ASSERT_EQ(r.h, clip.height);
    EXPECT_DOUBLE_EQ(r.time_ms, t / 1000);
    int64_t off = 0;
    for (size_t i = 0; i + 3 < drawn.size(); i += 4)
      for (int c = 0; c < 3; ++c) off += std::abs(int(drawn[i + c]) - int(r.bgra[i + 2 - c])) > 1;
    EXPECT_EQ(off, 0) << "frame " << t;
  }
  stream::close_stream(s);
}

// The pictures a seek decodes unseen are decoded only as far as later pictures need them
// (those no picture refers to are skipped): the target is the very picture it is in play.
TEST(StreamsSeek, ATargetDecodedAfterItsUnseenGroupIsThePictureOfPlay) {
  struct Case {
    const char* name;
    int codec;
    const char* args;
  } cases[] = {
      {"seek_h264", 0, "-c:v libx264 -preset veryfast -bf 3 -x264-params b-pyramid=none -g 50"},
      {"seek_h265", 1,
       "-c:v libx265 -preset ultrafast -x265-params "
       "bframes=3:b-pyramid=0:keyint=50:log-level=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = make_clip(c.name, c.args);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
    Clip clip = read_clip(path);
    ASSERT_EQ(clip.samples.size(), 50u);
    auto picture = [&](double target, bool all_shown) {
      int32_t s = stream::create_stream();
      stream::push_config(s, c.codec, clip.record.data(), clip.record.size(), clip.width,
                          clip.height);
      // Pictures after the target are not shown either way: the list keeps the newest few.
      for (const Sample& x : clip.samples)
        stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time,
                           x.time > target || (!all_shown && x.time != target));
      stream::hold(s, true);
      stream::wait_idle(s);
      messages(s);
      stream::present(s, target);
      ReadBack r;
      EXPECT_TRUE(read_shown(s, r));
      stream::close_stream(s);
      return r.bgra;
    };
    // A B picture late in the group, and the last one.
    for (double target : {clip.samples[37].time, clip.samples[48].time}) {
      std::vector<uint8_t> played = picture(target, true), sought = picture(target, false);
      ASSERT_FALSE(played.empty()) << target;
      EXPECT_TRUE(played == sought) << target;
    }
  }
}

// Given the player's clock, the stream makes the picture due current by itself when a layer's
// thread asks, with no present from the window's thread: the newest listed picture the clock
// has reached, and when the next one comes due. Paused, a picture decoded ahead of the playhead
// waits; the window's present still works; a flush for a seek lets go of what was listed.
TEST(StreamsClock, ThePictureDueByTheClockIsMadeCurrentWhenALayerAsks) {
  std::string path = make_clip("h264", "-c:v libx264 -preset veryfast -bf 2 -g 25");
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
  Clip clip = read_clip(path);
  ASSERT_GT(clip.samples.size(), 12u);
  int32_t s = stream::create_stream();
  stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
  // Times in µs from the first picture, as the player gives them; pictures every 40 ms.
  double first = clip.samples[0].time;
  for (const Sample& x : clip.samples) first = std::min(first, x.time);
  // Fewer than the stream keeps listed, the decoder's reordering holding the last two back.
  for (size_t i = 0; i < 9; ++i)
    stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                       clip.samples[i].key, (clip.samples[i].time - first) * 1000, false);
  stream::wait_idle(s);
  messages(s);
  ASSERT_GE(stream::listed_frames(s), 6u);
  const auto& due = ulra::os::render::stream_hooks().due;
  ASSERT_TRUE(due);
  const double inf = std::numeric_limits<double>::infinity();
  struct Ask {
    double now_ms;
    double time;  // -1: nothing due
    double due_ms;
    double next_ms;
  };
  auto ask = [&](double now) {
    Ask a{now, -1, 0, 0};
    uint64_t serial = 0;
    if (due(s, now, a.time, a.due_ms, a.next_ms, serial)) return a;
    a.time = -1;
    return a;
  };
  // No clock: nothing is presented by time.
  EXPECT_EQ(ask(1000).time, -1);
  EXPECT_EQ(ask(1000).next_ms, inf);
  stream::set_clock(s, 0, 1000, 1, true);
  const size_t listed = stream::listed_frames(s);
  // A picture asked for late came due at its time by the clock (as the next ones are given,
  // less the slack), not when it was asked for: a layer's slots follow when pictures come due.
  const Ask steps[] = {
      {1000, 0, 999, 1039},       // the first picture at once, the next due 40 ms on
      {1030, -1, inf, 1039},      // not yet
      {1085, 80000, 1079, 1119},  // late by more than a picture: the one of 40 ms is passed over
  };
  for (const Ask& want : steps) {
    Ask got = ask(want.now_ms);
    EXPECT_EQ(got.time, want.time) << want.now_ms;
    EXPECT_DOUBLE_EQ(got.due_ms, want.due_ms) << want.now_ms;
    EXPECT_DOUBLE_EQ(got.next_ms, want.next_ms) << want.now_ms;
  }
  EXPECT_EQ(stream::listed_frames(s), listed - 3);
  // Twice the speed from 80 ms at 2000: the picture of 120 ms comes due 19.5 ms on.
  stream::set_clock(s, 80000, 2000, 2, true);
  EXPECT_DOUBLE_EQ(ask(2000).next_ms, 2019.5);
  // Paused at 130 ms: the picture of 120 ms shows whenever asked, those after it wait; the
  // standing clock gives no time it came due.
  stream::set_clock(s, 130000, 3000, 1, false);
  const Ask paused = ask(9000);
  EXPECT_EQ(paused.time, 120000);
  EXPECT_EQ(paused.due_ms, inf);
  Ask later = ask(20000);
  EXPECT_EQ(later.time, -1);
  EXPECT_EQ(later.next_ms, inf);
  // The window's present of a listed picture still makes it current.
  const size_t before = stream::listed_frames(s);
  stream::present(s, 200000);
  EXPECT_LT(stream::listed_frames(s), before);
  stream::present(s, 120000);  // passed already: changes nothing
  // A flush for a seek: nothing listed before it is shown after it.
  ASSERT_GT(stream::listed_frames(s), 0u);
  stream::hold(s, false);
  EXPECT_EQ(stream::listed_frames(s), 0u);
  // A paused seek to the group's seventh picture, as the player makes it: the clock stands at
  // the target, the pictures before it are decoded unseen, the drain shows the last. The target
  // is due as soon as it is decoded, with no present.
  const double target = 240000;
  stream::set_clock(s, target, 4000, 1, false);
  for (size_t i = 0; i < clip.samples.size(); ++i) {
    const double t = (clip.samples[i].time - first) * 1000;
    if (t > 400000) break;
    stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                       clip.samples[i].key, t, t != target);
  }
  stream::hold(s, true);
  stream::wait_idle(s);
  EXPECT_EQ(ask(4001).time, target);
  stream::close_stream(s);
  EXPECT_EQ(ask(30000).time, -1);
}

// Played faster than the display shows pictures, a stream on a layer makes only one picture a
// refresh of the buffer's time at the clock's rate (the display's 60 Hz when it says none): the
// others are decoded unseen. At speeds the display keeps up with, paused, or drawn with the
// window's frame, every picture is made; samples in decode order (B pictures) leave one a
// refresh too.
TEST(StreamsClock, AtAFastSpeedOnlyAPictureARefreshIsMade) {
  struct Case {
    const char* clip;
    const char* args;
    double rate;
    bool playing, layered;
    bool all;  // every picture made
  } cases[] = {
      {"speed_p", "-c:v libx264 -preset veryfast -bf 0 -g 50", 1, true, true, true},
      {"speed_p", "-c:v libx264 -preset veryfast -bf 0 -g 50", 1.5, true, true, true},
      {"speed_p", "-c:v libx264 -preset veryfast -bf 0 -g 50", 4, true, true, false},
      {"speed_p", "-c:v libx264 -preset veryfast -bf 0 -g 50", 8, true, true, false},
      {"speed_p", "-c:v libx264 -preset veryfast -bf 0 -g 50", 4, false, true, true},
      {"speed_p", "-c:v libx264 -preset veryfast -bf 0 -g 50", 4, true, false, true},
      {"speed_b", "-c:v libx264 -preset veryfast -bf 2 -g 50", 4, true, true, false},
      {"speed_b", "-c:v libx264 -preset veryfast -bf 2 -g 50", 8, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " at " + std::to_string(c.rate) +
                 (c.playing ? " playing" : " paused") + (c.layered ? " on a layer" : ""));
    std::string path = make_clip(c.clip, c.args);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
    Clip clip = read_clip(path);
    ASSERT_EQ(clip.samples.size(), 50u);
    int32_t s = stream::create_stream();
    if (c.layered) {
      double t = 0;
      uint64_t serial = 0;
      (void)ulra::os::render::stream_hooks().current(s, t, serial);
    }
    stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
    stream::set_clock(s, 0, 1000, c.rate, c.playing);
    // Times in µs, pictures every 40 ms.
    for (const Sample& x : clip.samples)
      stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time * 1000, false);
    stream::hold(s, true);
    stream::wait_idle(s);
    std::vector<double> made;
    double last_report = -1;
    for (const std::string& m : messages(s)) {
      double t = 0;
      if (m.size() > 2 && (m[0] == 'f' || m[0] == 'd')) t = std::strtod(m.c_str() + 2, nullptr);
      if (m[0] == 'f') made.push_back(t);
      if (m[0] == 'f' || m[0] == 'd') last_report = std::max(last_report, t);
    }
    stream::close_stream(s);
    // The player counts its samples back by the reports: the last one is always answered.
    double newest = 0;
    for (const Sample& x : clip.samples) newest = std::max(newest, x.time * 1000);
    EXPECT_EQ(last_report, newest);
    if (c.all) {
      EXPECT_EQ(made.size(), 50u);
      continue;
    }
    const double step_us = 1000.0 / 60 * 1000 * c.rate;
    std::sort(made.begin(), made.end());
    const double span = made.empty() ? 0 : made.back() - made.front();
    const double refreshes = 1960000 / step_us;
    EXPECT_LE(made.size(), refreshes + 2);
    EXPECT_GE(made.size(), refreshes - 1);
    // No stretch of a refresh goes without a picture.
    for (size_t i = 1; i < made.size(); ++i) EXPECT_LT(made[i] - made[i - 1], 2 * step_us);
    EXPECT_GE(span, 1960000 - 2 * step_us);
  }
}

double steady_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Pictures that come out after their time while the clock plays, once decoding had kept ahead of
// it or the clock had run a while, bring a second decoding thread from the next key frame, with
// every picture still listed in order; a pause goes back to one. The first pictures of a start or
// a seek, late by nature, do not.
TEST(StreamsDecoders, DecodingBehindThePlayingClockTakesASecondThreadUntilAPause) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const bool two = CPU_COUNT(&set) > 1;
  std::string path = make_clip("behind", "-c:v libx264 -preset veryfast -bf 2 -g 10");
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the clip";
  Clip clip = read_clip(path);
  ASSERT_EQ(clip.samples.size(), 50u);
  struct Case {
    const char* what;
    bool playing;
    // How far the clock stands past the clip's start for the first 15 samples and the rest.
    double first_ahead_ms, then_ahead_ms;
    double set_ago_ms;  // how long before the clock was given that position
    int threads;
  } cases[] = {
      {"falling behind a playing clock", true, -60000, 60000, 0, two ? 2 : 1},
      {"ahead of a playing clock", true, -60000, -60000, 0, 1},
      {"behind a playing clock just set", true, 60000, 60000, 0, 1},
      {"behind a playing clock set a while ago", true, 60000, 60000, 2000, two ? 2 : 1},
      {"falling behind a paused clock", false, -60000, 60000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t s = stream::create_stream();
    stream::push_config(s, 0, clip.record.data(), clip.record.size(), clip.width, clip.height);
    for (size_t i = 0; i < clip.samples.size(); ++i) {
      if (i == 0 || i == 15) {
        stream::wait_idle(s);
        stream::set_clock(s, (i == 0 ? c.first_ahead_ms : c.then_ahead_ms) * 1000,
                          steady_ms() - c.set_ago_ms, 1, c.playing);
      }
      const Sample& x = clip.samples[i];
      stream::push_frame(s, x.bytes.data(), x.bytes.size(), x.key, x.time * 1000, false);
    }
    stream::hold(s, true);
    stream::wait_idle(s);
    EXPECT_EQ(stream::decoding_threads(s), c.threads);
    std::vector<double> made;
    for (const std::string& m : messages(s))
      if (m.size() > 2 && m[0] == 'f') made.push_back(std::strtod(m.c_str() + 2, nullptr));
    EXPECT_EQ(made.size(), 50u);
    EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
    if (c.threads == 2) {
      // Paused, a seek's flush leaves the second thread.
      stream::set_clock(s, 0, steady_ms(), 1, false);
      stream::hold(s, false);
      stream::wait_idle(s);
      EXPECT_EQ(stream::decoding_threads(s), 1);
      for (size_t i = 0; i < 10; ++i)
        stream::push_frame(s, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                           clip.samples[i].key, clip.samples[i].time * 1000, false);
      stream::hold(s, true);
      stream::wait_idle(s);
      size_t again = 0;
      for (const std::string& m : messages(s)) again += m[0] == 'f';
      EXPECT_EQ(again, 10u);
    }
    stream::close_stream(s);
  }
}

}  // namespace

namespace {

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A stream showing one picture of each kind, ready to be read back.
struct Shown {
  int32_t stream = 0;
  int32_t w = 0, h = 0;
};

// Video frames as the player gives them, the last one shown: converted to BGRA on the decode
// thread, or (on a layer) handed over as the decoder's own picture.
bool show_video(Shown& out, bool layered, bool still) {
  std::string path = make_clip("copies", "-c:v libx264 -bf 2");
  if (path.empty()) return false;
  Clip clip = read_clip(path);
  out.stream = stream::create_stream();
  if (layered) {
    double t = 0;
    uint64_t serial = 0;
    (void)ulra::os::render::stream_hooks().current(out.stream, t, serial);  // a layer asks for it
  }
  stream::push_config(out.stream, 0, clip.record.data(), clip.record.size(), clip.width,
                      clip.height);
  const size_t n = still ? 12 : clip.samples.size();
  for (size_t i = 0; i < n; ++i)
    stream::push_frame(out.stream, clip.samples[i].bytes.data(), clip.samples[i].bytes.size(),
                       clip.samples[i].key, clip.samples[i].time, false);
  stream::hold(out.stream, true);  // a paused seek's still: drained
  stream::wait_idle(out.stream);
  double last = -1;
  for (const std::string& m : messages(out.stream)) {
    double t = 0;
    int w = 0, h = 0;
    if (std::sscanf(m.c_str(), "f %lf %d %d", &t, &w, &h) == 3) last = std::max(last, t);
  }
  if (last < 0) return false;
  stream::present(out.stream, last);
  out.w = clip.width;
  out.h = clip.height;
  return true;
}

// A picture given by its file's bytes, as a GIF clip's frames and stills are.
bool show_picture(Shown& out, const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
  if (bytes.empty()) return false;
  out.stream = stream::create_stream();
  stream::push_at(out.stream, bytes.data(), bytes.size(), 5000);
  stream::wait_idle(out.stream);
  bool listed = false;
  for (const std::string& m : messages(out.stream)) listed = listed || m.rfind("f 5000 ", 0) == 0;
  if (!listed) return false;
  stream::present(out.stream, 5000);
  out.w = w;
  out.h = h;
  return true;
}

// A frame of testsrc2 in the given format, made with the ffmpeg tool.
std::string still_file(const std::string& name, const std::string& args) {
  std::string path = temp_dir() + "/" + name;
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=240x136:rate=10 -t 0.3 " +
                    args + " " + path;
  return std::system(cmd.c_str()) == 0 ? path : std::string{};
}

// A copy of the shown frame is what the screen shows, whatever kind of picture the stream
// shows: each kind read back against the picture the renderer draws of it at its own size
// and the one a layer paints of it at its own size. Red and blue apart, the pictures differ
// in both, so a copy that keeps a picture's bytes in another order fails.
TEST(StreamPictures, ACopyOfEachKindOfPictureIsThePictureShown) {
  static const bool gl = [] { return ulra::os::render::start_offscreen(); }();
  if (!gl) GTEST_SKIP() << "no OpenGL 3.3 device";
  const std::string gif = still_file("copies.gif", "");
  const std::string png = still_file("copies.png", "-frames:v 1 -update 1");
  ASSERT_FALSE(gif.empty());
  ASSERT_FALSE(png.empty());
  struct Kind {
    const char* name;
    std::function<bool(Shown&)> show;
    // Against the layer's painter: a decoder's own picture is converted by the layer's scaler,
    // whose rounding is not the copy's.
    int tolerance;
  };
  const Kind kinds[] = {
      {"a playing video frame", [](Shown& s) { return show_video(s, false, false); }, 0},
      {"a paused video still", [](Shown& s) { return show_video(s, false, true); }, 0},
      {"a video frame on a layer", [](Shown& s) { return show_video(s, true, false); }, 3},
      {"a GIF frame (RGBA)",
       [&](Shown& s) {
         return show_picture(s, rovel::native::gif_frame_pixels(gif, 2, 0), 240, 136);
       },
       0},
      {"a still picture", [&](Shown& s) { return show_picture(s, file_bytes(png), 240, 136); }, 0},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    Shown s;
    ASSERT_TRUE(k.show(s));
    ReadBack r;
    ASSERT_TRUE(read_shown(s.stream, r));
    ASSERT_EQ(r.w, s.w);
    ASSERT_EQ(r.h, s.h);
    ASSERT_EQ(r.bgra.size(), size_t(s.w) * s.h * 4);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> drawn = drawn_picture(s.stream, w, h);  // R, G, B, A
    ASSERT_EQ(w, s.w);
    ASSERT_EQ(h, s.h);
    double t = 0;
    uint64_t serial = 0;
    ulra::os::render::LayerPaint paint =
        ulra::os::render::stream_hooks().current(s.stream, t, serial);
    ASSERT_TRUE(static_cast<bool>(paint));
    std::vector<uint8_t> layer(size_t(w) * h * 4);  // B, G, R, X
    ASSERT_TRUE(paint(ulra::os::render::LayerCrop{}, w, h, layer.data(), size_t(w) * 4));
    int64_t off_drawn = 0, off_layer = 0, red_not_blue = 0;
    for (size_t i = 0; i + 3 < drawn.size(); i += 4) {
      red_not_blue += std::abs(int(drawn[i]) - int(drawn[i + 2])) > 16;
      for (int c = 0; c < 3; ++c) {
        off_drawn += std::abs(int(drawn[i + c]) - int(r.bgra[i + 2 - c])) > 1;
        off_layer += std::abs(int(layer[i + c]) - int(r.bgra[i + c])) > k.tolerance;
      }
    }
    EXPECT_GT(red_not_blue, int64_t(w) * h / 4) << "a picture whose red and blue differ";
    EXPECT_EQ(off_drawn, 0) << "against the renderer's picture";
    EXPECT_EQ(off_layer, 0) << "against the layer's picture";
    stream::close_stream(s.stream);
  }
}

// A picture counts as presented once, by whoever put it on the screen: a stream on a layer by
// the layer's puts alone, so a window frame that uploaded its picture as well (a shot draws
// the picture with the rest) adds none; a stream drawn with the window's frame, once a picture
// however many frames follow.
TEST(StreamPictures, APictureIsCountedPresentedOnceByWhatPutIt) {
  static const bool gl = [] { return ulra::os::render::start_offscreen(); }();
  if (!gl) GTEST_SKIP() << "no OpenGL 3.3 device";
  for (bool layered : {false, true}) {
    SCOPED_TRACE(layered ? "on a layer" : "drawn with the window");
    Shown s;
    ASSERT_TRUE(show_video(s, false, true));
    messages(s.stream);
    // Set by the first stream made.
    const auto& frame_presented = ulra::os::render::stream_hooks().frame_presented;
    ASSERT_TRUE(frame_presented);
    if (layered) {
      double t = 0;
      uint64_t serial = 0;
      (void)ulra::os::render::stream_hooks().current(s.stream, t, serial);  // a layer takes it
    }
    int32_t w = 0, h = 0;
    ASSERT_NE(stream::frame_texture(s.stream, w, h), 0u);  // the window's frame or a shot
    frame_presented();
    frame_presented();
    int counted = 0;
    for (const std::string& m : messages(s.stream)) counted += m.rfind("p ", 0) == 0;
    EXPECT_EQ(counted, layered ? 0 : 1);
    stream::close_stream(s.stream);
  }
}

}  // namespace

namespace {

// The clip's last picture in presentation order, decoded here on one thread.
AVFrame* last_picture(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  avformat_find_stream_info(fmt, nullptr);
  const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, fmt->streams[v]->codecpar);
  ctx->thread_count = 1;
  AVFrame* last = av_frame_alloc();
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    auto take = [&] {
      while (avcodec_receive_frame(ctx, f) == 0) {
        av_frame_unref(last);
        av_frame_move_ref(last, f);
      }
    };
    while (av_read_frame(fmt, p) >= 0) {
      if (p->stream_index == v && avcodec_send_packet(ctx, p) == 0) take();
      av_packet_unref(p);
    }
    avcodec_send_packet(ctx, nullptr);
    take();
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  if (!last->data[0]) av_frame_free(&last);
  return last;
}

// A layer's painter scales a decoded picture on several threads straight into the window's
// image: the pixels are those one scaler makes of the same part on one thread, with the
// picture's own matrix, every row of every slice. The scaler writes up to 6 pixels past the end
// of a row whose width is not a multiple of 8: into rows with that room (as the layer's image
// has) it paints in place, and into tight rows without a byte past the last one.
TEST(StreamPictures, ALayersScaledPartIsTheOneThreadScalersPixels) {
  const std::string path = make_clip("copies", "-c:v libx264 -bf 2");
  ASSERT_FALSE(path.empty());
  AVFrame* frame = last_picture(path);
  ASSERT_NE(frame, nullptr);
  Shown s;
  ASSERT_TRUE(show_video(s, true, false));
  double t = 0;
  uint64_t serial = 0;
  ulra::os::render::LayerPaint paint =
      ulra::os::render::stream_hooks().current(s.stream, t, serial);
  ASSERT_TRUE(static_cast<bool>(paint));
  // Source pixels 80 to 240 across and 24 to 216 down, on the chroma grid already.
  const ulra::os::render::LayerCrop crop{0.25, 0.1, 0.5, 0.8};
  const int sx = 80, sy = 24, sw = 160, sh = 192;
  struct Size {
    int w, h;
  };
  for (const Size z : {Size{960, 720}, Size{1283, 541}, Size{1284, 541}, Size{98, 60}}) {
    SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h));
    SwsContext* one = sws_getContext(sw, sh, static_cast<AVPixelFormat>(frame->format), z.w, z.h,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(one, nullptr);
    sws_setColorspaceDetails(
        one,
        sws_getCoefficients(rovel::native::frame_is_bt601(frame) ? SWS_CS_ITU601 : SWS_CS_ITU709),
        rovel::native::frame_is_full_range(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
        0, 1 << 16, 1 << 16);
    const uint8_t* planes[4] = {frame->data[0] + sy * frame->linesize[0] + sx,
                                frame->data[1] + sy / 2 * frame->linesize[1] + sx / 2,
                                frame->data[2] + sy / 2 * frame->linesize[2] + sx / 2, nullptr};
    const size_t room = ulra::os::render::layer_row_bytes(z.w);
    std::vector<uint8_t> want(room * z.h);
    uint8_t* dst[4] = {want.data(), nullptr, nullptr, nullptr};
    int dst_strides[4] = {static_cast<int>(room), 0, 0, 0};
    sws_scale(one, planes, frame->linesize, 0, sh, dst, dst_strides);
    sws_freeContext(one);
    for (const size_t pitch : {room, static_cast<size_t>(z.w) * 4}) {
      SCOPED_TRACE(pitch == room ? "rows with room" : "tight rows");
      const size_t guard = 64;
      std::vector<uint8_t> layer(pitch * z.h + guard, 0xab);
      ASSERT_TRUE(paint(crop, z.w, z.h, layer.data(), pitch));
      int64_t off = 0, past_end = 0;
      int first_off_row = -1;
      for (int y = 0; y < z.h; ++y) {
        const uint8_t* got = layer.data() + y * pitch;
        const uint8_t* ref = want.data() + y * room;
        for (int i = 0; i < z.w * 4; ++i) {
          if (i % 4 == 3 || got[i] == ref[i]) continue;
          ++off;
          if (first_off_row < 0) first_off_row = y;
        }
      }
      for (size_t i = pitch * z.h; i < layer.size(); ++i) past_end += layer[i] != 0xab;
      EXPECT_EQ(off, 0) << "first in row " << first_off_row;
      EXPECT_EQ(past_end, 0) << "bytes written past the last row";
    }
  }
  av_frame_free(&frame);
  stream::close_stream(s.stream);
}

}  // namespace
