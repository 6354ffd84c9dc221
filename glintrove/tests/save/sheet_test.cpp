// What the save sheet shows and stores: the summary line at the planning cases, the size
// mode and options choices, the warning lines at their thresholds, the cropped preview's key
// and its 50 ms retry, the scope picker's visibility note, and window crops kept inside the
// recorded picture.
#include "save_fixture.h"

#include "rovel/model/player_state.h"
#include "rovel/model/save_sheet_model.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/text_format.h"
#include "rovel/views/scope_picker.h"

namespace rovel::testing {

namespace {

struct SheetPicture {
  NativePlayer player;
  SheetPicture(int w, int h) {
    player.picture_width = w;
    player.picture_height = h;
    set_main_player(&player);
  }
  ~SheetPicture() { set_main_player(nullptr); }
};

std::string sheet_snap(double at, const std::string& windows,
                       const std::string& screen = "0,0,1920,1080") {
  return "{\"at\":" + ulra::json_number_text(at) + ",\"screen\":[" + screen + "],\"w\":[" +
         windows + "]}\n";
}
std::string sheet_win(int id, double x, double y, double w, double h, int state = 0) {
  return "[" + std::to_string(id) + ",0,\"code\",\"t\"," + ulra::json_number_text(x) + "," +
         ulra::json_number_text(y) + "," + ulra::json_number_text(w) + "," +
         ulra::json_number_text(h) + "," + std::to_string(state) + "]";
}

struct Sheet : SaveTest {
  void TearDown() override {
    set_crop_frame_source({});
    SaveTest::TearDown();
  }
};

}  // namespace

TEST_F(Sheet, SummaryLineAtThePlanningCases) {
  struct Case {
    int w, h, fps;
    int mode, format, target;
    double seconds;
    const char* want;
  };
  Case cases[] = {
      {2560, 1440, 60, 1, 0, 1, 30, "1920×1080 · 60 fps · H.264 · 重新编码"},  // 25 MB over 30 s
      {2560, 1440, 60, 1, 0, 0, 60, "852×480 · 60 fps · H.264 · 重新编码"},    // 10 MB over 60 s
      {1280, 720, 30, 2, 3, 1, 5, "960×540 · 15 fps · GIF · 没有声音"},
      {2560, 1440, 60, 0, 0, 1, 10, "2560×1440 · 60 fps · H.264 · 不重新编码"},
      {2560, 1440, 60, 1, 3, 1, 10, "2560×1440 · 60 fps · H.264 · 重新编码"},  // by size: H.264
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    SheetPicture pic(c.w, c.h);
    set_segments({{"A", 0, 4000000}});
    segment_list()[0].fps = c.fps;
    segment_codec_cache()[u"A"] = "H.264";
    size_mode().set(c.mode);
    export_format_pref().set(c.format);
    size_target_index().set(c.target);
    select(0, c.seconds * 1000);
    EXPECT_EQ(u8(summary_info_line()), c.want);
  }
  // A cropped GIF of 1000 × 601 is planned at 960 × 576; English closes with its own word.
  SheetPicture pic(1280, 720);
  size_mode().set(2);
  export_format_pref().set(3);
  clip_mode().set(true);
  export_region().set(Rect{10, 20, 1000, 601});
  EXPECT_EQ(u8(summary_info_line()), "960×576 · 15 fps · GIF · 没有声音");
  set_interface_english(true);
  EXPECT_EQ(u8(summary_info_line()), "960×576 · 15 fps · GIF · no sound");
}

// Segments of two codecs cannot share one track: the save as is goes through the encoder,
// and the line says so rather than "no re-encode".
TEST_F(Sheet, SummaryLineOverTwoCodecsSaysItReencodes) {
  SheetPicture pic(2560, 1440);
  set_segments({{"A", 0, 10000}, {"B", 10000, 10000}});
  segment_list()[0].fps = 60;
  segment_list()[1].fps = 60;
  segment_codec_cache()[u"A"] = "H.264";
  segment_codec_cache()[u"B"] = "H.265";
  size_mode().set(0);
  select(0, 20000);
  EXPECT_EQ(u8(summary_info_line()), "2560×1440 · 60 fps · H.264 + H.265 · 重新编码");
  set_interface_english(true);
  EXPECT_EQ(u8(summary_info_line()), "2560×1440 · 60 fps · H.264 + H.265 · re-encoded");
  // Within one codec it stays a copy.
  select(0, 9000);
  EXPECT_EQ(u8(summary_info_line()), "2560×1440 · 60 fps · H.264 · no re-encode");
}

TEST_F(Sheet, SizeModeChoicesFollowTheCrop) {
  SheetPicture pic(1920, 1080);
  set_segments({{"A", 0, 60000}});
  select(0, 10000);
  EXPECT_EQ(size_mode_labels().size(), 3u);
  size_mode_pick(0);
  EXPECT_EQ(size_mode().get(), 0);
  EXPECT_EQ(effective_size_mode(), 0);

  clip_mode().set(true);
  export_region().set(Rect{0, 0, 640, 360});
  std::vector<String> two{u"按大小", u"自定义"};
  EXPECT_EQ(size_mode_labels(), two);
  EXPECT_EQ(size_mode_shown(), 1);  // stored 0 shows custom
  EXPECT_EQ(effective_size_mode(), 2);
  size_mode_pick(0);
  EXPECT_EQ(size_mode().get(), 1);
  size_mode_pick(1);
  EXPECT_EQ(size_mode().get(), 2);

  // While a save runs every pick is ignored.
  save_busy_path().set(u"/x.mp4");
  EXPECT_EQ(options_alpha(), 0.45);
  size_mode_pick(0);
  format_pick(1);
  quality_pick(0);
  size_target_pick(5);
  EXPECT_EQ(size_mode().get(), 2);
  EXPECT_EQ(export_format_pref().get(), 0);
  EXPECT_EQ(export_quality().get(), 2);
  EXPECT_EQ(size_target_index().get(), 1);
}

TEST_F(Sheet, FormatAndFrameRateChoices) {
  SheetPicture pic(1920, 1080);
  set_segments({{"A", 0, 60000}});
  size_mode().set(2);
  EXPECT_EQ(offered_formats(), (std::vector<std::int32_t>{0, 1, 3}));
  format_pick(2);
  EXPECT_EQ(export_format_pref().get(), 3);  // GIF sits at position 2
  EXPECT_EQ(frame_rate_labels(), (std::vector<String>{u"15", u"10"}));
  frame_rate_pick(1);
  EXPECT_EQ(gif_fps().get(), 10);

  // A stored AV1 choice that is not offered shows H.264 at position 0.
  export_format_pref().set(2);
  EXPECT_EQ(format_position(), 0);
  set_av1_probe({[] { return true; }, [] { return true; }});
  EXPECT_EQ(offered_formats(), (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(format_position(), 2);

  export_format_pref().set(0);
  segment_list()[0].fps = 90;
  EXPECT_EQ(video_fps_choices(), (std::vector<std::int32_t>{0, 60, 30}));
  segment_list()[0].fps = 120;
  EXPECT_EQ(video_fps_choices(), (std::vector<std::int32_t>{0, 90, 60, 30}));
  frame_rate_pick(1);
  EXPECT_EQ(fps_limit().get(), 90);
  // 90 is not offered below 120 fps: "原始" shows selected, the stored value stays.
  segment_list()[0].fps = 60;
  EXPECT_EQ(frame_rate_position(), 0);
  EXPECT_EQ(fps_limit().get(), 90);

  size_target_pick(3.6);
  EXPECT_EQ(size_target_index().get(), 4);
  size_target_pick(99);
  EXPECT_EQ(size_target_index().get(), 7);
  std::vector<std::string> labels;
  for (double mb : size_targets_mb) labels.push_back(u8(size_target_label(mb)));
  EXPECT_EQ(labels, (std::vector<std::string>{"10 MB", "25 MB", "35 MB", "50 MB", "100 MB",
                                              "250 MB", "500 MB", "1 GB"}));
}

// Only steps below the recording's own size and rate are offered: a 540p 30 fps recording
// is offered neither 1440p nor 60 fps, which would save the original all the same.
TEST_F(Sheet, ResolutionAndFrameRateChoicesStayBelowTheRecording) {
  struct Case {
    int w, h, fps;
    std::vector<std::int32_t> sizes, rates;
    std::vector<String> size_labels;
  } cases[] = {
      {960, 540, 30, {0}, {0}, {u"原始"}},
      {1280, 720, 60, {0}, {0, 30}, {u"原始"}},
      {1920, 1080, 60, {0, 720}, {0, 30}, {u"原始", u"720p"}},
      {2560, 1440, 120, {0, 1080, 720}, {0, 90, 60, 30}, {u"原始", u"1080p", u"720p"}},
      {3840, 2160, 90, {0, 1440, 1080, 720}, {0, 60, 30}, {u"原始", u"1440p", u"1080p", u"720p"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    PlayerPicture pic(c.w, c.h);
    set_segments({{"A", 0, 60000}});
    segment_list()[0].fps = c.fps;
    select(0, 10000);
    size_mode().set(2);
    EXPECT_EQ(resolution_choices(), c.sizes);
    EXPECT_EQ(resolution_labels(), c.size_labels);
    EXPECT_EQ(video_fps_choices(), c.rates);
  }
  // A pick stores the step at its position among those offered.
  PlayerPicture pic(1920, 1080);
  set_segments({{"A", 0, 60000}});
  segment_list()[0].fps = 60;
  resolution_pick(1);
  EXPECT_EQ(resolution_limit().get(), 720);
  EXPECT_EQ(resolution_position(), 1);
  resolution_pick(2);  // not offered
  EXPECT_EQ(resolution_limit().get(), 720);
  frame_rate_pick(1);
  EXPECT_EQ(fps_limit().get(), 30);
}

// The as-is note says what the save will do: over pieces of two codecs the save is encoded
// again, so the note no longer promises a copy made at once.
TEST_F(Sheet, TheAsIsNoteFollowsWhatTheSaveWillDo) {
  struct Case {
    const char* first;
    const char* second;
    bool english;
    const char* note;
  } cases[] = {
      {"H.264", "H.264", false, "和录像一模一样，瞬间完成。"},
      {"H.265", "H.265", false,
       "和录像一模一样，瞬间完成。H.265 "
       "在部分聊天软件和手机上可能播不了，要发出去可以选「按大小」。"},
      {"H.265", "H.264", false,
       "所选片段的编码不同，不能原样拼接：会重新编码为 H.264，需要一些时间。"},
      {"H.264", "H.264", true, "Exactly as recorded, saved instantly."},
      {"H.265", "H.264", true,
       "The picked pieces use different codecs and can't be joined as they are: they'll be "
       "re-encoded as H.264, which takes a while."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    set_interface_english(c.english);
    PlayerPicture pic(960, 540);
    set_segments({{"A", 0, 10000}, {"B", 10000, 10000}});
    segment_codec_cache()[u"A"] = c.first;
    segment_codec_cache()[u"B"] = c.second;
    size_mode().set(0);
    select(0, 20000);
    EXPECT_EQ(u8(as_is_hint()), c.note);
    EXPECT_EQ(as_is_reencodes(), std::string(c.first) != c.second);
  }
}

TEST_F(Sheet, WarningLinesAtTheirThresholds) {
  SheetPicture pic(1280, 720);
  set_segments({{"A", 0, 4000000}});
  size_mode().set(2);
  export_format_pref().set(3);
  struct Gif {
    double ms, estimate;
    bool shown;
    const char* text;
  };
  Gif gifs[] = {{20000, 26214400, false, ""},
                {20001, 1000, true, "这段有 0:20；GIF 没有声音、不能拖动，长片段存成视频更好"},
                {5000, 26214401, true, "存成 GIF 约 25 MB，太大了；存成视频会小得多，也更清楚"},
                {60000, -1, false, ""}};
  for (const auto& g : gifs) {
    SCOPED_TRACE(g.ms);
    select(0, g.ms);
    gif_estimate().set(g.estimate);
    EXPECT_EQ(gif_warning_shown(2), g.shown);
    if (g.shown) {
      EXPECT_EQ(u8(gif_warning_text()), g.text);
    }
    EXPECT_FALSE(gif_warning_shown(1));
  }

  // By size: the estimate against the target, one byte over shows the line.
  size_mode().set(1);
  size_target_index().set(0);
  select(0, 600000);
  ASSERT_TRUE(size_overflow_shown(1));
  EXPECT_FALSE(size_overflow_shown(2));
  EXPECT_EQ(u8(size_overflow_text()).substr(0, 30), "这段太长，压不到 10 MB");
  select(0, 30000);
  EXPECT_FALSE(size_overflow_shown(1));
  EXPECT_LE(estimate_export_size(), 10 * 1048576.0);

  EXPECT_EQ(u8(estimate_text(-1)), "估算中…");
  EXPECT_EQ(u8(estimate_text(-2)), "—");
  EXPECT_EQ(u8(estimate_text(1536)), "约 " + u8(size_text(1536)));
}

TEST_F(Sheet, ByTargetSizeDoesNotWarnAcrossAGap) {
  // Two recorded stretches with a long gap between them: the budget and the estimate both
  // count recorded time only, so a plan that fits never warns.
  SheetPicture pic(2560, 1440);
  set_segments({{"A", 0, 30000}, {"B", 600000, 30000}});
  fold({{0, 30000}, {600000, 630000}});
  size_mode().set(1);
  size_target_index().set(1);
  select(0, 630000);
  EXPECT_NEAR(selection_recorded_ms(), 60000, 1);
  EXPECT_FALSE(size_overflow_shown(1));
}

TEST_F(Sheet, CroppedPreviewKeyAndItsRetry) {
  SheetPicture pic(1920, 1080);
  set_segments({{"/seg/A.mp4", 1000, 60000}});
  clip_mode().set(true);
  select(3000, 9000);
  std::vector<std::vector<std::uint8_t>> answers{{0}, {0}, {9, 9, 9}};
  int asked = 0;
  String asked_key;
  set_crop_frame_source([&](const String&, const String& key, double offset, int, int, int, int) {
    asked_key = key;
    EXPECT_EQ(offset, 3000);  // the buffer starts with the segment
    return answers[std::min<std::size_t>(asked++, answers.size() - 1)];
  });
  std::vector<std::function<void()>> timers;
  set_root_view_timer([&](double delay, std::function<void()> fn) {
    EXPECT_EQ(delay, 50);
    timers.push_back(std::move(fn));
  });

  // A row with width 0, or with four fields, gives nothing and asks nothing.
  export_region().set(std::nullopt);
  EXPECT_FALSE(crop_preview_key());
  EXPECT_EQ(asked, 0);

  export_region().set(Rect{10, 20, 640, 360});
  EXPECT_FALSE(crop_preview_key());  // pending: one retry scheduled
  EXPECT_FALSE(crop_preview_key());  // pending again: still that one retry
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(u8(asked_key), "/seg/A.mp4|3000|10,20,640,360");
  int bumped = crop_preview_retry().untracked();
  timers[0]();
  EXPECT_EQ(crop_preview_retry().untracked(), bumped + 1);
  std::optional<String> key = crop_preview_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(u8(*key), "mem:crop-/seg/A.mp4|3000|10,20,640,360");
  EXPECT_TRUE(image_has(*key));
  // Held bytes answer without asking again.
  EXPECT_EQ(crop_preview_key(), key);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(timers.size(), 1u);
  forget_crop_previews();
  EXPECT_FALSE(image_has(*key));
}

TEST_F(Sheet, UncroppedPreviewIsTheThumbnailAtTheSelectionsStart) {
  // A buffer that starts late: a time into the buffer read as a clock time finds no segment.
  set_segments({{"/seg/A.mp4", 500000, 60000}});
  select(3000, 9000);
  ThumbIndexHooks hooks;
  hooks.thumbnail_time_at = [](const std::string&, double r) { return r; };
  hooks.thumbnail_bytes_at = [](const std::string&, double) {
    return std::vector<std::uint8_t>{1, 2, 3};
  };
  set_thumb_index_hooks(hooks);
  EXPECT_EQ(u8(summary_preview_key()), "ix:/seg/A.mp4:3000");
  set_thumb_index_hooks({});
}

TEST_F(Sheet, VisibilityNoteFromTheWindowLog) {
  set_segments({{"A", 0, 60000}});
  // Window 7: on screen for 2 s, off for 3 s, covered for 2 s.
  write("windows.jsonl", sheet_snap(kStart + 0, sheet_win(7, 100, 100, 800, 600)) +
                             sheet_snap(kStart + 2000, sheet_win(7, 100, 100, 800, 600, 1)) +
                             sheet_snap(kStart + 5000, sheet_win(9, 0, 0, 1920, 1080) + "," +
                                                           sheet_win(7, 100, 100, 800, 600)) +
                             sheet_snap(kStart + 7000, sheet_win(7, 100, 100, 800, 600)));
  windows_log_read();
  select(0, 7000);
  EXPECT_EQ(window_visibility_note(), WindowVisibilityNote{});
  export_window_id().set(7);
  WindowVisibilityNote off = window_visibility_note();
  EXPECT_EQ(u8(off.message), "有 0:03 不在屏幕上");
  EXPECT_EQ(u8(off.action), "只留有画面的 0:04");
  EXPECT_FALSE(off.whole_only);
  select(5000, 9000);
  WindowVisibilityNote covered = window_visibility_note();
  EXPECT_EQ(u8(covered.message), "有 0:02 被遮住");
  EXPECT_EQ(u8(covered.action), "只留完整可见的 0:02");
  EXPECT_TRUE(covered.whole_only);
}

TEST_F(Sheet, WindowRectanglesFromTheLogStayInsideThePicture) {
  set_segments({{"A", 0, 60000}});
  // A screen-less snapshot keeps a 1:1 mapping, so a window beyond the picture would reach
  // the crop as is: it is cut to the picture, and one wholly outside counts as not on screen.
  write("windows.jsonl",
        sheet_snap(kStart + 0, sheet_win(7, 1800, 1000, 400, 300), "0,0,0,0") +
            sheet_snap(kStart + 2000, sheet_win(7, 3000, 3000, 400, 300), "0,0,0,0"));
  windows_log_read();
  export_window_id().set(7);
  select(0, 5000);
  ExportCrop c = window_crop_track(1920, 1080);
  EXPECT_EQ(u8(c.rows), "0\t1800\t1000\t120\t80\n2000\t0\t0\t0\t0");
  EXPECT_EQ(c.width, 120);
  EXPECT_EQ(c.height, 80);

  EXPECT_FALSE(window_rect_on_screen(Rect{5, 5, 0, 10}, Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(window_rect_on_screen(Rect{3000, 5, 100, 10}, Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(window_rect_on_screen(Rect{-50, 5, 100, 10}, Rect{0, 0, 1920, 1080}),
            (Rect{0, 5, 50, 10}));
}

TEST_F(Sheet, AClickOnThePictureChoosesAndClearsWindows) {
  set_segments({{"A", 0, 60000}});
  write("windows.jsonl", sheet_snap(kStart + 0, sheet_win(7, 100, 100, 800, 600) + "," +
                                                    sheet_win(8, 0, 0, 1920, 1080) + "," +
                                                    sheet_win(9, 50, 50, 0, 0)));
  windows_log_read();
  // The overlay is 960 wide: half the desktop.
  pick_window_at(1000, 960, 100, 100);
  EXPECT_EQ(export_window_id().get(), 7);
  pick_window_at(1000, 960, 100, 100);  // the chosen one again: removed
  EXPECT_EQ(export_window_id().get(), 0);
  pick_window_at(1000, 960, 900, 500);
  EXPECT_EQ(export_window_id().get(), 8);
  reset_windows_log();
  // The player's own answer (its fixture segments cannot be read) is not what is asked here.
  std::vector<bool> asked;
  PlayerHooks hooks;
  hooks.play_or_pause = [&asked](bool on) { asked.push_back(on); };
  set_player_hooks(hooks);
  bool was = playing().untracked() != 0;
  pick_window_at(1000, 960, 900, 500);  // an empty log toggles playback
  EXPECT_EQ(asked, std::vector<bool>{!was});
  set_player_hooks(PlayerHooks{});
}

}  // namespace rovel::testing
