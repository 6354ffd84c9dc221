#include "save_fixture.h"

#include "rovel/model/player_state.h"
#include "signals/graph.h"

#include <chrono>
#include <thread>

namespace rovel::testing {

using Options = SaveTest;

namespace {

struct PlayerPicture {
  NativePlayer player;
  PlayerPicture(int w, int h) {
    player.picture_width = w;
    player.picture_height = h;
    set_main_player(&player);
  }
  ~PlayerPicture() { set_main_player(nullptr); }
};

}  // namespace

TEST(OptionsMath, BitRateModelAndH264Cap) {
  struct Rate {
    double w, h;
    int fps;
    double want;
  };
  Rate rates[] = {{1920, 1080, 30, 8064780},  {1920, 1080, 60, 12223920},
                  {3840, 2160, 60, 37055996}, {640, 360, 15, 1000000},
                  {0, 0, 0, 1000000},         {20000, 20000, 240, 150000000}};
  for (const auto& r : rates) EXPECT_NEAR(bitrate_for(r.w, r.h, r.fps), r.want, 1) << r.w;
  struct Cap {
    int format, w, h, fps, want;
  };
  Cap caps[] = {{0, 3840, 2160, 120, 60},  {1, 3840, 2160, 120, 120}, {0, 5120, 2880, 60, 30},
                {0, 1920, 1080, 120, 120}, {0, 2560, 1440, 240, 90},  {0, 0, 0, 60, 60}};
  for (const auto& c : caps) EXPECT_EQ(h264_fps_cap(c.format, c.w, c.h, c.fps), c.want) << c.w;
  EXPECT_EQ(format_name(0), u"H.264");
  EXPECT_EQ(format_name(3), u"GIF");
}

TEST_F(Options, BySizePlanningAtItsWorkedNumbers) {
  size_mode().set(1);
  struct Case {
    double mb_index;
    double seconds;
    int w, h, fps;
    int want_w, want_h, want_fps;
    double want_rate;
  };
  Case cases[] = {
      {1, 30, 2560, 1440, 60, 1920, 1080, 60, 6512981.33},  // 25 MB over 30 s
      {0, 60, 2560, 1440, 60, 852, 480, 60, 1200196.27},    // 10 MB over 60 s: below the ladder
      {1, 0.5, 1920, 1080, 30, 1920, 1080, 30, 8064780},    // under 1 s: planned over 1 s
      {0, 3600, 1920, 1080, 30, 852, 480, 30, 250000},      // the budget's floor
      {0, 3600, 640, 400, 30, 640, 400, 30, 250000},        // lower than 480 keeps its height
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    PlayerPicture pic(c.w, c.h);
    set_segments({{"A", 0, 4000000}});
    segment_list()[0].fps = c.fps;
    size_target_index().set(static_cast<int>(c.mb_index));
    select(0, c.seconds * 1000);
    ExportOptions o = export_options();
    EXPECT_EQ(o.width, c.want_w);
    EXPECT_EQ(o.height, c.want_h);
    EXPECT_EQ(o.fps, c.want_fps);
    EXPECT_NEAR(o.bitrate, c.want_rate, 1);
    EXPECT_EQ(o.format, 0);
  }
  size_target_index().set(1);
  EXPECT_NEAR(size_budget(1), 199101440, 0.01);
}

TEST_F(Options, EachCodecAndTheGifWidthLimit) {
  PlayerPicture pic(1280, 720);
  set_segments({{"A", 0, 60000}});
  select(0, 30000);
  size_mode().set(2);
  struct Case {
    int pref;
    bool av1_ready;
    int format, w, h;
    double rate;
  };
  double base = bitrate_for(1280, 720, 30);
  Case cases[] = {{0, false, 0, 1280, 720, base},
                  {1, false, 1, 1280, 720, base * 2 / 3},
                  {2, true, 2, 1280, 720, base * 0.5},
                  {2, false, 0, 1280, 720, base},  // no AV1 encoder: H.264, preference kept
                  {3, false, 3, 960, 540, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pref);
    set_av1_probe({[&] { return c.av1_ready; }, [] { return true; }});
    export_format_pref().set(c.pref);
    ExportOptions o = export_options();
    EXPECT_EQ(o.format, c.format);
    EXPECT_EQ(o.width, c.w);
    EXPECT_EQ(o.height, c.h);
    EXPECT_NEAR(o.bitrate, c.rate, 0.01);
    EXPECT_EQ(export_format_pref().untracked(), c.pref);
  }
  EXPECT_EQ(export_options().fps, 15);
  // AV1 while by size is H.264.
  export_format_pref().set(2);
  size_mode().set(1);
  EXPECT_EQ(export_format(), 0);

  // A cropped GIF: a 1000-wide area of height 601 becomes 960 x 576.
  size_mode().set(2);
  export_format_pref().set(3);
  clip_mode().set(true);
  export_region().set(Rect{10.7, 20.2, 1000.4, 601});
  EXPECT_EQ(effective_size_mode(), 2);
  ExportOptions g = export_options();
  EXPECT_EQ(g.width, 960);
  EXPECT_EQ(g.height, 576);
  EXPECT_EQ(u8(export_crop(1280, 720).rows), "0\t10\t20\t1000\t600");
  EXPECT_EQ(gif_crop().scale, 0.96);
}

// A GIF asks for its own rate (15 or 10) but never more frames a second than the recording
// has; the recording's rate is one of the recorder's, a rate between them counting as the next
// lower one (at least 30).
TEST_F(Options, AGifNeverAsksForMoreFramesASecondThanTheRecordingHas) {
  PlayerPicture pic(1280, 720);
  export_format_pref().set(3);
  size_mode().set(2);
  struct Case {
    double recorded;
    int gif, want;
  } cases[] = {{30, 15, 15}, {30, 10, 10}, {60, 15, 15}, {24, 15, 15},
               {30, 60, 30}, {60, 90, 60}, {45, 60, 30}};
  for (const Case& c : cases) {
    set_segments({{"A", 0, 60000}});
    segment_list()[0].fps = c.recorded;
    select(0, 10000);
    gif_fps().set(c.gif);
    ExportOptions o = export_options();
    EXPECT_EQ(o.format, 3);
    EXPECT_EQ(o.fps, c.want) << c.recorded << " fps recorded, " << c.gif << " asked";
  }
  gif_fps().set(15);
  export_format_pref().set(0);
}

TEST_F(Options, CroppedPlanningUsesTheRateBeforeTheCap) {
  PlayerPicture pic(3840, 2160);
  set_segments({{"A", 0, 60000}});
  segment_list()[0].fps = 120;
  select(0, 10000);
  clip_mode().set(true);
  export_region().set(Rect{0, 0, 3840, 2160});
  size_mode().set(0);  // cropped as is counts as custom
  export_quality().set(1);
  EXPECT_EQ(effective_size_mode(), 2);
  ExportOptions o = export_options();
  EXPECT_EQ(o.fps, 60);
  EXPECT_NEAR(o.bitrate, bitrate_for(3840, 2160, 120) * 0.75, 0.01);
  // Resolution limits do not apply to a crop; frame-rate limits do.
  resolution_limit().set(720);
  fps_limit().set(30);
  o = export_options();
  EXPECT_EQ(o.width, 3840);
  EXPECT_EQ(o.fps, 30);
}

TEST_F(Options, SourceFallsBackToStatusThenDefaults) {
  set_segments({{"A", 0, 60000}});
  segment_list()[0].fps = 0;
  recorder_settings().fps = 45;
  SourceInfo s = source_info();
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 1080);
  EXPECT_EQ(s.fps, 30);
  write("state.json", "{\"width\":2560,\"height\":1440}");
  bump_status_tick();
  s = source_info();
  EXPECT_EQ(s.width, 2560);
  EXPECT_EQ(s.height, 1440);
  segment_list()[0].fps = 61;
  EXPECT_EQ(source_info().fps, 60);
}

TEST_F(Options, SizesAndLengthsCountRecordedTimeOnly) {
  // One 120 s file; the application filter keeps 40 s of the 100 s selection.
  PlayerPicture pic(1920, 1080);
  set_segments({{"A", 0, 120000}}, 12000000);
  fold({{0, 30000}, {90000, 120000}});
  select(10000, 110000);
  EXPECT_EQ(selection_recorded_ms(), 40000);

  // As is: the kept stretches' share of the file, not the whole selection's.
  EXPECT_NEAR(estimate_export_size(), 4000000, 0.01);

  // By size: the plan made to fit 25 MB is estimated within 25 MB, not as "too long".
  size_mode().set(1);
  double target = 25 * 1048576.0;
  ExportOptions o = export_options();
  EXPECT_NEAR(o.bitrate, size_budget(40), 0.01);
  double est = estimate_export_size();
  EXPECT_NEAR(est, (o.bitrate + 128000) * 40 / 8 * 1.05, 0.01);
  EXPECT_LE(est, target);
}

TEST_F(Options, CodecNamesOfTheSelection) {
  set_segments({{"/nowhere/a.mp4", 0, 10000}, {"/nowhere/b.mp4", 10000, 10000}});
  select(0, 20000);
  segment_codec_cache()[u"/nowhere/a.mp4"] = "H.265";
  EXPECT_EQ(selection_codec_names(), (std::vector<String>{u"H.265"}));
  segment_codec_cache().clear();
  recorder_settings().codec = u"h264";
  EXPECT_EQ(selection_codec_names(), (std::vector<String>{u"H.264"}));
  recorder_settings().codec = u"hevc";
  EXPECT_EQ(selection_codec_names(), (std::vector<String>{u"H.265"}));
}

TEST_F(Options, GifEstimateKeyFollowsTheChoices) {
  PlayerPicture pic(1280, 720);
  set_segments({{"A", 0, 60000}});
  select(0, 30000);
  EXPECT_TRUE(gif_estimate_key().empty());
  clip_mode().set(true);
  size_mode().set(2);
  export_format_pref().set(3);
  EXPECT_EQ(u8(gif_estimate_key()), "960x540@15 1\n\nA\t0\t0\t30000");
  gif_fps().set(10);
  EXPECT_EQ(u8(gif_estimate_key()), "960x540@10 1\n\nA\t0\t0\t30000");
}

}  // namespace rovel::testing

namespace rovel::testing {

TEST_F(Options, GifEstimateIsAskedForTheCurrentKeyAndItsAnswerKept) {
  PlayerPicture pic(1280, 720);
  set_segments({{"/nowhere/a.mp4", 0, 60000}});
  select(0, 30000);
  gif_estimate().set(1234);
  watch_gif_estimate();
  EXPECT_EQ(gif_estimate().untracked(), 1234);  // no key: the last value stays
  clip_mode().set(true);
  size_mode().set(2);
  export_format_pref().set(3);
  ulra::flush_effects();
  EXPECT_EQ(gif_estimate().untracked(), -1);
  // Debounced while the sheet is closed; the service then fails on the missing file.
  for (int i = 0; i < 1000 && gif_estimate().untracked() == -1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run_timers_for(100);
  }
  EXPECT_EQ(gif_estimate().untracked(), -2);
  EXPECT_GE(runtime().clock, 600);
  // Back to no key: nothing more is asked, the answer stays.
  export_format_pref().set(0);
  ulra::flush_effects();
  run_timers_for(1000);
  EXPECT_EQ(gif_estimate().untracked(), -2);
  stop_gif_estimate_watch();
}

}  // namespace rovel::testing
