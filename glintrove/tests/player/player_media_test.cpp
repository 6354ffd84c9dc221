// The player over a real segment file made with ffmpeg: its sample table with reordered
// pictures read by the native reader, a seek that shows the picture at the target, and real
// AAC sound cut into 20 ms blocks.
#include "player/player_fixture.h"

#include <unistd.h>
#include <cmath>
#include <cstdlib>

namespace rovel {
namespace {

using testing::PlayerTest;

struct MediaPlayer : PlayerTest {
  std::string dir, path;
  void SetUp() override {
    PlayerTest::SetUp();
    char tmpl[] = "/tmp/rovel-player-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/seg.mp4";
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -g 30 -bf 2 -pix_fmt yuv420p "
        "-c:a aac -ac 2 '" +
        path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    player->read_tracks = nullptr;  // the native reader
    player->read_range = nullptr;
    segments.push_back({path, 0, 2000, {}});
  }
  void TearDown() override {
    PlayerTest::TearDown();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
};

TEST_F(MediaPlayer, ASeekShowsThePictureAtTheTargetAndSoundComesInWholeBlocks) {
  player->seek(1250, false);
  ASSERT_TRUE(player->video);
  const MediaTrack& v = *player->video;
  std::int32_t k = v.sample_at(1250.5);
  ASSERT_GE(k, 0);
  EXPECT_LE(v.pts_ms(k), 1250.5);
  EXPECT_GT(v.pts_ms(k), 1250.5 - 1000.0 / 30);
  EXPECT_EQ(s().shown().back(), std::floor(v.pts_ms(k) * 1000 + 0.5));
  EXPECT_EQ(player->picture_width, 320);

  want_play = true;
  player->start_sound(500);
  ASSERT_TRUE(player->sound.active);
  std::size_t blocks = 0;
  for (std::size_t b : s().sound_blocks) {
    EXPECT_TRUE(b == kSoundBlockBytes || b == 0) << b;
    blocks += b == kSoundBlockBytes;
  }
  EXPECT_GT(blocks, 8u);  // the queue is filled towards 160 ms at once
  player->stop_sound();
}

}  // namespace
}  // namespace rovel
