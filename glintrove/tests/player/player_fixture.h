/*
 * Lets the player run with no decoder, no sound device and no media file. The player under test
 * calls back into the fixture for its segments, speed and play state, and pushes frames and sound
 * into a stream that only writes them down. Sample tables are computed, so expected times can be
 * worked out by hand. Time moves through a manual clock, and a frame counts as shown once the test
 * reports it.
 */
#pragma once
// A player over made-up segments: sample tables built in the test, a stream that records what
// it is given and reports frames only when told to.

#include "rovel/model/native_player.h"
#include "timeline/manual_clock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rovel::testing {

struct PushedFrame {
  double time;
  bool sync;
  bool show;
};

struct FakeStream : PlayerStream {
  // Every call in the order made: "config", "frame TIME", "hold" or "drain".
  std::vector<std::string> calls;
  std::vector<std::string> configs;
  std::vector<PushedFrame> frames;
  std::vector<std::pair<Bytes, double>> pictures;  // ready pictures and their times
  std::vector<bool> holds;
  std::vector<std::size_t> sound_blocks;
  double played_frames = 0, queued_ms = 0, reserve_ms = 0;
  void push_h264(const Bytes&, std::int32_t, std::int32_t) override { config("h264"); }
  void push_h265(const Bytes&, std::int32_t, std::int32_t) override { config("h265"); }
  void push_av1(const Bytes&, std::int32_t, std::int32_t) override { config("av1"); }
  void config(const std::string& codec) {
    configs.push_back(codec);
    calls.push_back("config");
  }
  void push_frame(const Bytes&, bool sync, double t, bool show) override {
    frames.push_back({t, sync, show});
    // Times are in microseconds here, and the log keeps whole ones: 33333.7 is written as "frame
    // 33333".
    calls.push_back("frame " + std::to_string(static_cast<long long>(t)));
  }
  void push_at(const Bytes& picture, double t) override { pictures.emplace_back(picture, t); }
  void hold(bool drain) override {
    holds.push_back(drain);
    calls.push_back(drain ? "drain" : "hold");
  }
  // Only the size is kept; tests read a size of 0 as the output being stopped.
  void push_sound(const Bytes& b) override { sound_blocks.push_back(b.size()); }
  double sound_played_frames() override { return played_frames; }
  double sound_queued_ms() override { return queued_ms; }
  double sound_reserve_ms() override { return reserve_ms; }
  void set_volume(double) override {}
  // Leaves out frames pushed only to be decoded, such as those between a key frame and a seek's
  // target.
  std::vector<double> shown() const {
    std::vector<double> out;
    for (const auto& f : frames)
      if (f.show) out.push_back(f.time);
    return out;
  }
};

// A video track of `count` frames every `frame_ms`, a key frame every `gop`.
inline native::Mp4Track video_track(int count, double frame_ms, int gop) {
  native::Mp4Track t;
  t.handler = "vide";
  t.codec = "avc1";
  t.timescale = 90000;
  t.width = t.shown_width = 1920;
  t.height = t.shown_height = 1080;
  t.config = {1, 2, 3};
  // Milliseconds to 90 kHz ticks, rounded to the nearest: 100.0 / 3 ms gives 3000.
  auto step = static_cast<std::int64_t>(frame_ms * 90 + 0.5);
  for (int i = 0; i < count; ++i) {
    native::Mp4Sample s;
    s.pts = i * step;
    s.dts = s.pts;
    s.offset = i * 100;
    s.size = 100;
    // Frame 0 is a key frame whatever the gop, which must not be 0.
    s.sync = i % gop == 0;
    t.samples.push_back(s);
  }
  return t;
}

// AAC-LC, 48 kHz stereo, 1024 frames a packet.
inline native::Mp4Track sound_track(int count) {
  native::Mp4Track t;
  t.handler = "soun";
  t.codec = "mp4a";
  t.timescale = 48000;
  t.channels = 2;
  t.sample_rate = 48000;
  t.config = {0x11, 0x90};
  for (int i = 0; i < count; ++i) {
    native::Mp4Sample s;
    // One tick is one sound frame at this timescale, so packet 3 starts at 3072, which is 64 ms.
    s.pts = i * 1024;
    s.dts = s.pts;
    // Starts past the video's bytes, which end at 30000 for 300 frames of 100.
    s.offset = 100000 + i * 10;
    s.size = 10;
    s.sync = true;
    t.samples.push_back(s);
  }
  return t;
}

struct FakeSegment {
  std::string path;
  double start, duration;
  std::vector<native::Mp4Track> tracks;
};

struct PlayerTest : ::testing::Test {
  ManualClock clock;
  std::vector<FakeSegment> segments;
  ulra::Signal<PlayAnchor> anchor{PlayAnchor{}};
  ulra::Signal<double> aspect{1.0};
  bool want_play = false, hold_scrub = false;
  double speed = 1;
  int ended = 0;
  // Owned by the player; null until the fixture's make_stream has run.
  FakeStream* stream = nullptr;
  std::unique_ptr<NativePlayer> player;

  void SetUp() override {
    clock.install();
    player = std::make_unique<NativePlayer>();
    NativePlayer& p = *player;
    // These callbacks read the fixture's fields at each call, so a test may add segments or change
    // the speed after SetUp.
    p.segment_count = [this] { return static_cast<std::int32_t>(segments.size()); };
    p.segment_path = [this](std::int32_t i) { return segments[i].path; };
    p.segment_start = [this](std::int32_t i) { return segments[i].start; };
    p.segment_duration = [this](std::int32_t i) { return segments[i].duration; };
    p.span = [this] {
      return segments.empty() ? 1.0 : segments.back().start + segments.back().duration;
    };
    p.anchor = &anchor;
    p.aspect = &aspect;
    p.speed = [this] { return speed; };
    p.playing = [this] { return want_play; };
    p.held = [this] { return hold_scrub; };
    p.on_ended = [this] { ++ended; };
    p.read_tracks = [this](const std::string& path) {
      for (const auto& s : segments)
        if (s.path == path) return s.tracks;
      return std::vector<native::Mp4Track>{};
    };
    p.read_range = [](const std::string&, double, std::int32_t n) { return Bytes(n, 0); };
    p.prefetch = [](const std::string&) {};
    // The reports are dropped, so no frame is reported unless the test does it.
    p.make_stream = [this](StreamReports) {
      auto s = std::make_unique<FakeStream>();
      stream = s.get();
      return s;
    };
  }
  void TearDown() override {
    // The player goes first, while the clock and the fields its callbacks use are still there.
    player.reset();
    clock.uninstall();
  }
  void add_segment(double start, double duration, std::vector<native::Mp4Track> tracks) {
    // The path carries the segment's index, which keeps it unique for the lookup in read_tracks.
    segments.push_back(
        {"/seg" + std::to_string(segments.size()) + ".mp4", start, duration, std::move(tracks)});
  }
  // The stream shows the oldest frame in flight.
  void report_oldest() {
    ASSERT_FALSE(player->in_flight.empty());
    player->on_frame(player->in_flight.front());
  }
  FakeStream& s() {
    // Asks the player for its stream first, so that the pointer is set before it is followed.
    player->stream();
    return *stream;
  }
};

}  // namespace rovel::testing
