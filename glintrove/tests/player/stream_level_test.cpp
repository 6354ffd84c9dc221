// The volume slider and mute reach the host stream's voice: the level in force when the host
// stream is made, and every change after it.
#include <gtest/gtest.h>

#include "rovel/common/player_stream.h"
#include "rovel/common/prefs.h"
#include "rovel/model/native_player.h"
#include "rovel/model/player_state.h"
#include "rovel/model/viewer_prefs.h"
#include "ulra/testing/test_host.h"

#include <utility>
#include <vector>

namespace rovel::testing {
namespace {

using Levels = std::vector<std::pair<int32_t, double>>;

TEST(StreamLevel, VolumeAndMuteReachTheHostVoice) {
  auto host = ulra::testing::install_test_host();
  host->slots.create_stream.value = 7;
  Levels levels;
  host->slots.stream_set_rate.fn = [&](int32_t id, double v) { levels.emplace_back(id, v); };

  NativePlayer player;
  set_main_player(&player);
  volume().set(0.4);
  muted().set(false);
  // Before any host stream exists the level waits on the stream record.
  apply_volume();
  EXPECT_TRUE(levels.empty());
  player.stream().push_sound(Bytes(kSoundBlockBytes, 0));
  EXPECT_EQ(levels, (Levels{{7, 0.4}}));

  struct Step {
    double volume;
    bool muted;
    double heard;
  };
  for (const Step& s :
       {Step{0.8, false, 0.8}, Step{0.8, true, 0}, Step{0, false, 0}, Step{0.25, false, 0.25}}) {
    levels.clear();
    volume().set(s.volume);
    muted().set(s.muted);
    apply_volume();
    EXPECT_EQ(levels, (Levels{{7, s.heard}})) << s.volume << " muted " << s.muted;
  }
  set_main_player(nullptr);
  volume().set(1);
  muted().set(false);
}

TEST(StreamLevel, ALevelBelowZeroIsSilence) {
  auto host = ulra::testing::install_test_host();
  host->slots.create_stream.value = 2;
  Levels levels;
  host->slots.stream_set_rate.fn = [&](int32_t id, double v) { levels.emplace_back(id, v); };
  HostStream stream({});
  stream.push_sound(Bytes(kSoundBlockBytes, 0));
  EXPECT_TRUE(levels.empty());  // nothing set: the voice keeps its own full level
  stream.set_volume(-0.5);
  EXPECT_EQ(levels, (Levels{{2, 0}}));
}

}  // namespace
}  // namespace rovel::testing
