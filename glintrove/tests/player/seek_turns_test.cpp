// A paused seek over the host's own stream and decoder, with a window thread that is busy a
// frame's time between its turns: the sought picture comes back within a few turns, however
// many pictures of its group lie before it.
#include "host/stream/streams.h"
#include "player/player_fixture.h"

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace rovel {
namespace {

namespace hs = ulra::os::stream;
using testing::PlayerTest;

// The player's stream straight over the host's stream calls.
struct HostDecoded : PlayerStream {
  explicit HostDecoded(StreamReports r) : reports(std::move(r)), id(hs::create_stream()) {}
  ~HostDecoded() override { hs::close_stream(id); }
  void push_h264(const Bytes& c, std::int32_t w, std::int32_t h) override {
    hs::push_config(id, 0, c.data(), c.size(), w, h);
  }
  void push_h265(const Bytes& c, std::int32_t w, std::int32_t h) override {
    hs::push_config(id, 1, c.data(), c.size(), w, h);
  }
  void push_av1(const Bytes& c, std::int32_t w, std::int32_t h) override {
    hs::push_config(id, 2, c.data(), c.size(), w, h);
  }
  void push_frame(const Bytes& b, bool sync, double t, bool show) override {
    hs::push_frame(id, b.data(), b.size(), sync, t, !show);
  }
  void push_at(const Bytes&, double) override {}
  void hold(bool drain) override { hs::hold(id, drain); }
  void push_sound(const Bytes&) override {}
  double sound_played_frames() override { return 0; }
  double sound_queued_ms() override { return 0; }
  double sound_reserve_ms() override { return 0; }
  void set_volume(double) override {}
  // One turn of the window thread: every report the stream has.
  void poll() {
    for (std::string m = hs::take_message(id); !m.empty(); m = hs::take_message(id))
      if (m[0] == 'f' || m[0] == 'd') reports.on_frame(std::strtod(m.c_str() + 1, nullptr));
  }
  StreamReports reports;
  std::int32_t id;
};

struct SeekTurns : PlayerTest {
  std::string dir, path;
  HostDecoded* host = nullptr;
  void SetUp() override {
    PlayerTest::SetUp();
    char tmpl[] = "/tmp/rovel-seek-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/seg.mp4";
    // Four seconds, a key frame every two.
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 4 -c:v libx264 "
        "-preset ultrafast -g 60 -pix_fmt yuv420p '" +
        path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    player->read_tracks = nullptr;
    player->read_range = nullptr;
    player->make_stream = [this](StreamReports r) {
      auto s = std::make_unique<HostDecoded>(std::move(r));
      host = s.get();
      return s;
    };
    segments.push_back({path, 0, 4000, {}});
  }
  void TearDown() override {
    PlayerTest::TearDown();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Turns of a window thread busy 40 ms a frame until the sought picture is reported.
  int turns_to_picture() {
    double awaited = player->awaited_us;
    EXPECT_GE(awaited, 0);
    bool shown = false;
    auto report = host->reports.on_frame;
    host->reports.on_frame = [&](double t) {
      if (t == awaited) shown = true;
      report(t);
    };
    int turns = 0;
    while (!shown && turns < 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      // A turn is the window thread's, not the machine's: a starved decoder thread finishes
      // the work it has before the turn is counted.
      hs::wait_idle(host->id);
      clock.advance(40);
      host->poll();
      ++turns;
    }
    host->reports.on_frame = report;
    return turns;
  }
};

TEST_F(SeekTurns, APausedSeekShowsItsPictureWithinAFewTurnsOfABusyWindowThread) {
  // The last pictures of each group: 59 and 29 unseen ones before them.
  for (double target : {1970.0, 3000.0, 1000.0}) {
    player->seek(target, false);
    ASSERT_TRUE(player->video);
    // Eight at a time on the turns would take eight of them.
    EXPECT_LE(turns_to_picture(), 3) << target;
  }
}

}  // namespace
}  // namespace rovel
