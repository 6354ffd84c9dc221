// The settings sheet's figures and writes: the quality line, the choice lookups, retention and
// disk use with their write-rate walk, side-file values a sum must not take, the thumbnail
// folder's measure, delete all with a request that cannot be written, the buffer folder's
// comparisons and change, and the login entry.
#include "../store/store_fixture.h"

#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/settings_state.h"
#include "rovel/store/autostart.h"
#include "rovel/store/status.h"
#include "rovel/store/text_format.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace rovel::testing {
namespace {

struct SettingsSheet : StoreTest {
  void SetUp() override {
    StoreTest::SetUp();
    recorder_settings() = RecorderSettings{};
    language().set(u"zh");
    fold_gaps().set(true);
    folder_message().set(String{});
    delete_all_state().set(0);
    folder_picker() = nullptr;
    forget_thumbs_measure();
    bump_status_tick();
  }
  void TearDown() override {
    folder_picker() = nullptr;
    StoreTest::TearDown();
  }
  void status(const std::string& json) {
    write("state.json", json);
    bump_status_tick();
  }
  static Segment seg(const String& path, double start, double duration, double size) {
    Segment s;
    s.path = path;
    s.startMs = start;
    s.durationMs = duration;
    s.sizeBytes = size;
    return s;
  }
  void segments(std::vector<Segment> list) {
    segment_list() = std::move(list);
    bump_buffer_version();
  }
};

TEST_F(SettingsSheet, QualityLineForTheScreenAndTheSizeCap) {
  struct Case {
    const char* status;  // empty: no status file
    std::int32_t max_height;
    const char* want;
  };
  const Case cases[] = {
      {"", 0, "1920×1080 · 约 5.4 Mbps · 每小时最多 2.3 GB，画面不动时少得多"},
      {"", 1080, "1920×1080 · 约 5.4 Mbps · 每小时最多 2.3 GB，画面不动时少得多"},
      {"", 720, "1280×720 · 约 2.8 Mbps · 每小时最多 1.2 GB，画面不动时少得多"},
      {"{\"screenWidth\":2560,\"screenHeight\":1600}", 1080,
       "1728×1080 · 约 4.9 Mbps · 每小时最多 2.1 GB，画面不动时少得多"},
  };
  for (const Case& c : cases) {
    if (*c.status)
      status(c.status);
    else
      native::remove_file(file("state.json")), bump_status_tick();
    recorder_settings().maxHeight = c.max_height;
    EXPECT_EQ(u8(bitrate_line()), c.want) << c.status << " " << c.max_height;
  }
  language().set(u"en");
  recorder_settings().maxHeight = 720;
  native::remove_file(file("state.json"));
  bump_status_tick();
  EXPECT_EQ(u8(bitrate_line()),
            "1280×720 · ~2.8 Mbps · up to 1.2 GB an hour, far less when the "
            "screen is still");
}

TEST_F(SettingsSheet, StoredValuesOutsideTheTablesSelectTheirFallbacks) {
  write("settings.json",
        "{\"fps\":100,\"codec\":\"av1\",\"quality\":\"best\",\"lastSeconds\":45,"
        "\"windowMinutes\":45,\"maxHeight\":900}");
  load_settings();
  const RecorderSettings& s = recorder_settings();
  EXPECT_EQ(fps_index(s.fps), 2);  // 100 counts as 90
  EXPECT_EQ(codec_index(s.codec), 0);
  EXPECT_EQ(codec_index(u"av1"), 0);
  EXPECT_EQ(codec_index(u"h264"), 1);
  EXPECT_EQ(quality_index(s.quality), 2);
  EXPECT_EQ(length_index(s.lastSeconds), 1);
  EXPECT_EQ(retention_index(s.windowMinutes), 2);
  EXPECT_EQ(max_height_index(s.maxHeight), 0);
  EXPECT_EQ(appearance_index(u"purple"), 0);
  EXPECT_EQ(language_index(u"en"), 2);
  // The frame-rate hint speaks of the normalised 90.
  EXPECT_NE(u8(fps_hint()).find("30%"), std::string::npos);
}

// Values from outside no setting or screen can have show the figures of the defaults, never
// sizes of millions of gigabytes or of a kilobyte.
TEST_F(SettingsSheet, AbsurdOutsideValuesShowTheDefaultsFigures) {
  const char* settings[] = {"{\"windowMinutes\":1e300}", "{\"windowMinutes\":-120}",
                            "{\"windowMinutes\":0}"};
  for (const char* json : settings) {
    recorder_settings() = RecorderSettings{};
    write("settings.json", json);
    load_settings();
    EXPECT_EQ(retention_index(recorder_settings().windowMinutes), 2) << json;
    EXPECT_EQ(u8(retention_hint()), "更早的录像自动删除；约需 4.7 GB") << json;
  }
  const char* states[] = {"{\"screenWidth\":1e300,\"screenHeight\":1e300}",
                          "{\"screenWidth\":-1920,\"screenHeight\":-1080}"};
  for (const char* json : states) {
    status(json);
    EXPECT_EQ(u8(bitrate_line()), "1920×1080 · 约 5.4 Mbps · 每小时最多 2.3 GB，画面不动时少得多")
        << json;
  }
}

TEST_F(SettingsSheet, EmptyBufferUsesTheEstimate) {
  EXPECT_EQ(u8(retention_hint()), "更早的录像自动删除；约需 4.7 GB");
  EXPECT_EQ(u8(disk_use_line()), "录像 1 KB · 缩略图 1 KB · 每小时约写入 2.3 GB，全天约 56.0 GB");
  EXPECT_FALSE(heavy_writes());
}

TEST_F(SettingsSheet, WriteRateWalksBackTwoHoursOfSegments) {
  double estimate = (estimate_bitrate(0, 0) + 192000) * 3600 / 8;
  auto minutes = [&](int n, double each_bytes) {
    std::vector<Segment> list;
    for (int i = 0; i < n; ++i) list.push_back(seg(u"/b/x.mp4", i * 60000.0, 60000, each_bytes));
    return list;
  };
  segments(minutes(9, 1e6));
  EXPECT_DOUBLE_EQ(bytes_per_hour(), estimate);
  segments(minutes(10, 1e6));
  EXPECT_DOUBLE_EQ(bytes_per_hour(), 60e6);
  // 150 minutes: only the newest 120 count; the older ones were twice as large.
  std::vector<Segment> mixed = minutes(150, 1e6);
  for (int i = 0; i < 30; ++i) mixed[std::size_t(i)].sizeBytes = 2e6;
  segments(mixed);
  EXPECT_DOUBLE_EQ(bytes_per_hour(), 60e6);
  segments({seg(u"/b/x.mp4", 0, 3 * 3600000.0, 9e9)});
  EXPECT_DOUBLE_EQ(bytes_per_hour(), 3e9);
}

TEST_F(SettingsSheet, HeavyWritesTurnTheLineToAWarning) {
  const std::string wear = "长期这样录会明显消耗固态硬盘的写入寿命";
  segments({seg(u"/b/a.mp4", 0, 3600000, 15e9)});
  EXPECT_TRUE(heavy_writes());
  EXPECT_NE(u8(disk_use_line()).find(wear), std::string::npos);
  segments({seg(u"/b/a.mp4", 0, 3600000, 12e9)});
  EXPECT_FALSE(heavy_writes());
  EXPECT_EQ(u8(disk_use_line()).find(wear), std::string::npos);
}

TEST_F(SettingsSheet, CorruptSideFileValuesCountAsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  segments({seg(u"/b/a.mp4", 0, nan, nan), seg(u"/b/b.mp4", 0, -5000, -7),
            seg(u"/b/c.mp4", 0, inf, inf), seg(u"/b/d.mp4", 0, 60000, 2048)});
  EXPECT_EQ(buffer_bytes(), 2048);
  double rate = bytes_per_hour();
  EXPECT_TRUE(std::isfinite(rate));
  EXPECT_EQ(u8(disk_use_line()).rfind("录像 2 KB · ", 0), 0u);
  EXPECT_EQ(countable(nan), 0);
  EXPECT_EQ(countable(-1), 0);
  EXPECT_EQ(countable(inf), 0);
  EXPECT_EQ(countable(3), 3);
}

TEST_F(SettingsSheet, ThumbnailFolderIsMeasuredOnceIn30Seconds) {
  write("Thumbs/a.jpg", std::string(3000, 'x'));
  EXPECT_EQ(thumbs_bytes(), 3000);
  write("Thumbs/b.jpg", std::string(3000, 'x'));
  bump_status_tick();
  EXPECT_EQ(thumbs_bytes(), 3000);
  EXPECT_EQ(thumbs_measures(), 1);
  forget_thumbs_measure();
  EXPECT_EQ(thumbs_bytes(), 6000);
}

TEST_F(SettingsSheet, DeleteAllLeavesTheRequestAndForgetsTheBuffer) {
  segments({seg(u"/b/a.mp4", 0, 60000, 10)});
  write("Thumbs/a.jpg", std::string(265 * 1024, 'x'));
  EXPECT_NE(u8(disk_use_line()).find("缩略图 265 KB"), std::string::npos) << u8(disk_use_line());
  delete_all_state().set(1);
  // The purge takes the segments' thumbnails with them.
  native::remove_file(file("Thumbs/a.jpg"));
  purge_recordings(ulra::View{});
  EXPECT_EQ(read("purge.request"), "1");
  EXPECT_TRUE(segment_list().empty());
  EXPECT_EQ(delete_all_state().untracked(), 2);
  EXPECT_EQ(u8(delete_all_hint()), "已删除全部录像");
  // What the line says is measured again, never the size from before the purge.
  EXPECT_EQ(thumbs_bytes(), 0);
  EXPECT_EQ(u8(disk_use_line()).find("缩略图 265 KB"), std::string::npos) << u8(disk_use_line());
}

// A segment's name for a wall-clock time, as the recorder names them (UTC).
std::string stem_at(double ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &utc);
  return std::string(buf) + "-000";
}

// The row says the recordings are deleted only once no file from before the request is on
// disk: what the recorder has not deleted yet is "deleting", or, with no recorder to take the
// request, said to go when recording starts; what is recorded after the request is not waited
// for. With no recorder running, the request starts it as a press on the status does.
TEST_F(SettingsSheet, DeleteAllSaysDoneOnlyOnceTheFilesAreGone) {
  struct Case {
    const char* state;  // empty: no recorder ever ran here
    bool may_start;     // "ROVEL_NO_RECORDER" unset, the launcher answering
    const char* waiting;
    int launches;
  };
  const double now = native::wall_clock_ms();
  const std::string fresh = "{\"at\":" + ulra::json_number_text(std::trunc(now)) +
                            ",\"statusCode\":\"recording\",\"recording\":true}";
  const Case cases[] = {
      {"", false, "录像还在：录制程序没在运行，开始录制时才会删除", 0},
      {"", true, "正在删除…", 1},
      {fresh.c_str(), true, "正在删除…", 0},
  };
  auto old_launcher = recorder_launcher();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::system(("rm -rf '" + root + "/Buffer' '" + root + "/state.json'").c_str());
    forget_refresh_state();
    segment_list().clear();
    time_cutoff() = 0;
    recorder_launched_at().set(kNoLaunch);
    if (*c.state) status(c.state);
    int launches = 0;
    recorder_launcher() = [&] {
      ++launches;
      return true;
    };
    if (c.may_start)
      ::unsetenv("ROVEL_NO_RECORDER");
    else
      ::setenv("ROVEL_NO_RECORDER", "1", 1);
    add_segment("20250131-090000-000", 60000);
    add_segment("20250131-090100-000", 60000);
    refresh_segments();
    ASSERT_EQ(segment_list().size(), 2u);
    delete_all_state().set(1);
    purge_recordings(ulra::View{});
    EXPECT_TRUE(segment_list().empty());
    EXPECT_EQ(delete_all_state().untracked(), 2);
    EXPECT_EQ(u8(delete_all_hint()), c.waiting);
    EXPECT_EQ(launches, c.launches);
    // A segment recorded after the request is listed; the old ones are still waited for.
    add_segment(stem_at(now + 5000), 2000);
    refresh_segments();
    EXPECT_EQ(segment_list().size(), 1u);
    EXPECT_EQ(u8(delete_all_hint()), c.waiting);
    remove_segment("20250131-090000-000");
    refresh_segments();
    EXPECT_EQ(u8(delete_all_hint()), c.waiting);
    remove_segment("20250131-090100-000");
    refresh_segments();
    EXPECT_EQ(u8(delete_all_hint()), "已删除全部录像");
  }
  recorder_launcher() = old_launcher;
  recorder_launched_at().set(kNoLaunch);
  ::unsetenv("ROVEL_NO_RECORDER");
}

// The row goes idle a look (3 s) after the delete, and once the files were waited for, only at
// a look after one that already found them gone: the main poll's rescan can find them gone just
// before a look, and idle in that same look would take "deleted" off before it was drawn.
TEST_F(SettingsSheet, DeleteAllSaysDeletedForAWholeLookWhereverTheRescanFalls) {
  struct Case {
    int gone_before_look;    // the look the files are gone by (0: gone at the request)
    double rescan_ahead_ms;  // how long before that look the rescan finds them gone
    int idle_at_look;
  };
  const Case cases[] = {{0, 0, 1}, {1, 5, 2}, {1, 2500, 2}, {2, 5, 3}};
  ::setenv("ROVEL_NO_RECORDER", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gone before look " << c.gone_before_look << ", "
                                      << c.rescan_ahead_ms << " ms ahead");
    std::system(("rm -rf '" + root + "/Buffer'").c_str());
    forget_refresh_state();
    segment_list().clear();
    time_cutoff() = 0;
    add_segment("20250131-090000-000", 60000);
    refresh_segments();
    ulra::Tree tree;
    ulra::View view = tree.root_view();
    clock_lag_floor() = 1e300;
    const double start = 1000;
    tree.advance_clock(start);
    if (c.gone_before_look == 0) remove_segment("20250131-090000-000");
    delete_all_state().set(1);
    purge_recordings(view);
    ASSERT_EQ(delete_all_state().untracked(), 2);
    for (int look = 1; look <= 4; ++look) {
      const double at = start + 3000 * look;
      if (look == c.gone_before_look) {
        tree.advance_clock(at - c.rescan_ahead_ms);
        remove_segment("20250131-090000-000");
        refresh_segments();
        EXPECT_EQ(u8(delete_all_hint()), "已删除全部录像");
      }
      tree.advance_clock(at + 50);
      const bool idle = look >= c.idle_at_look;
      EXPECT_EQ(delete_all_state().untracked(), idle ? 0 : 2) << "after look " << look;
      if (look >= c.gone_before_look && !idle) {
        EXPECT_EQ(u8(delete_all_hint()), "已删除全部录像") << "after look " << look;
      }
    }
  }
  ::unsetenv("ROVEL_NO_RECORDER");
}

TEST_F(SettingsSheet, DeleteAllThatCannotLeaveTheRequestKeepsTheBuffer) {
  // The data folder is a plain file: nothing can be written in it.
  write("blocked", "x");
  ::setenv("ROVEL_ROOT", file("blocked").c_str(), 1);
  segments({seg(u"/b/a.mp4", 0, 60000, 10)});
  delete_all_state().set(1);
  purge_recordings(ulra::View{});
  EXPECT_EQ(segment_list().size(), 1u);
  EXPECT_EQ(delete_all_state().untracked(), 0);
  EXPECT_EQ(u8(delete_all_hint()), "没能删除：数据文件夹写不进去，录像都还在");
  close_settings();
  EXPECT_EQ(u8(delete_all_hint()), "已保存的片段不受影响");
}

TEST_F(SettingsSheet, FoldersCompareCaseSensitivelyAtASeparator) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    bool in;
  };
  const Case cases[] = {
      {u"/d/rec/a.mp4", u"/d/rec", true},   {u"/d/rec/a.mp4", u"/d/rec/", true},
      {u"/d/rec/a.mp4", u"/d/rec//", true}, {u"/d/rec2/a.mp4", u"/d/rec", false},
      {u"/d/Rec/a.mp4", u"/d/rec", false},  {u"/d/rec", u"/d/rec", true},
      {u"/d/re", u"/d/rec", false},         {u"/a.mp4", u"/", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_in_folder(c.path, c.folder), c.in) << u8(c.path) << " in " << u8(c.folder);
  EXPECT_EQ(u8(normalised_folder(u"/d/Rec//")), "/d/Rec");

  recorder_settings().bufferDir = u"/d/rec/";
  status("{\"bufferDir\":\"/d/rec\"}");
  EXPECT_FALSE(folder_switching());
  status("{\"bufferDir\":\"/d/Rec\"}");
  EXPECT_TRUE(folder_switching());
  status("{\"bufferDir\":\"/d/Rec\",\"bufferTrouble\":\"x\"}");
  EXPECT_FALSE(folder_switching());
}

TEST_F(SettingsSheet, OldFolderTailCountsDownTheRetention) {
  fold_gaps().set(false);
  double now = native::wall_clock_ms();
  std::string cur = root + "/Buffer";
  status("{\"bufferDir\":\"" + cur + "\"}");
  segments({seg(u"/old/rec/a.mp4", now - 1800000 - 60000, 60000, 5 * 1048576.0),
            seg(from_utf8(cur + "/b.mp4"), now - 60000, 60000, 1)});
  EXPECT_EQ(old_folder_stats().old_bytes, 5 * 1048576.0);
  EXPECT_EQ(u8(folder_switch_status()), "旧位置还有 5 MB，约 1.5 小时 后自动清空");
  folder_switched().set(1);
  EXPECT_EQ(u8(folder_switch_status()),
            "已切换，新的录像存到这里；旧位置还有 5 MB，约 1.5 小时 后自动清空");
}

TEST_F(SettingsSheet, BufferFolderChangeProbesAndWrites) {
  write("settings.json", "{\"bufferDir\":\"\"}");
  std::string before = read("settings.json");
  // A folder below a plain file cannot be made.
  write("plain", "x");
  std::string pick = file("plain/sub");
  folder_picker() = [&] { return pick; };
  change_buffer_folder();
  EXPECT_EQ(u8(folder_message().untracked()), "这个文件夹写不进去，没有更改");
  EXPECT_EQ(read("settings.json"), before);
  // A cancelled pick leaves the message.
  pick.clear();
  change_buffer_folder();
  EXPECT_EQ(u8(folder_message().untracked()), "这个文件夹写不进去，没有更改");
  // A retention no disk holds.
  recorder_settings().windowMinutes = 2000000000;
  pick = file("big");
  native::make_dirs(pick);  // a picked folder exists
  change_buffer_folder();
  std::string refused = u8(folder_message().untracked());
  EXPECT_EQ(refused.rfind("这块磁盘只剩 ", 0), 0u) << refused;
  EXPECT_NE(refused.find("1.2 倍（"), std::string::npos);
  EXPECT_EQ(read("settings.json"), before);
  EXPECT_TRUE(recorder_settings().bufferDir.empty());
  // A name with a line feed and a tab is legal here and must keep the file valid.
  recorder_settings().windowMinutes = 120;
  pick = file("new\nline\tfolder");
  change_buffer_folder();
  EXPECT_TRUE(folder_message().untracked().empty());
  EXPECT_EQ(folder_switched().untracked(), 1);
  auto v = ulra::parse_json(read("settings.json"));
  ASSERT_TRUE(v && v->find_string("bufferDir"));
  EXPECT_EQ(v->find_string("bufferDir")->text, pick);
  EXPECT_EQ(read("settings.json").find('\n'), std::string::npos);
  reset_buffer_folder();
  v = ulra::parse_json(read("settings.json"));
  ASSERT_TRUE(v && v->find_string("bufferDir"));
  EXPECT_EQ(v->find_string("bufferDir")->text, "");
}

TEST_F(SettingsSheet, LoginEntryQuotesTheProgram) {
  struct Case {
    const char* program;
    const char* exec;  // empty: refused
  };
  const Case cases[] = {
      {"/opt/g/Glintrove", "Exec=\"/opt/g/Glintrove\" --background\n"},
      {"/a b/Glintrove", "Exec=\"/a b/Glintrove\" --background\n"},
      {"/a\"$`/G", "Exec=\"/a\\\\\"\\\\$\\\\`/G\" --background\n"},
      {"/a\\b/G", "Exec=\"/a\\\\\\\\b/G\" --background\n"},
      {"/100%/G", "Exec=\"/100%%/G\" --background\n"},
      {"/a\nb/G", ""},
  };
  for (const Case& c : cases) {
    std::string text = autostart_entry_text(c.program);
    if (!*c.exec) {
      EXPECT_TRUE(text.empty()) << c.program;
    } else {
      EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    }
  }
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  EXPECT_EQ(autostart_entry_path(), root + "/autostart/glintrove-recorder.desktop");
  write("settings.json", "{}");
  set_autostart(true);
  EXPECT_NE(read("autostart/glintrove-recorder.desktop").find(" --background"), std::string::npos);
  EXPECT_NE(read("settings.json").find("\"autostart\":true"), std::string::npos);
  set_autostart(false);
  EXPECT_LT(native::file_size(file("autostart/glintrove-recorder.desktop")), 0);
  EXPECT_NE(read("settings.json").find("\"autostart\":false"), std::string::npos);
  EXPECT_EQ(u8(autostart_hint()), "登录后自动开始后台录制");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsSheet, FileAddressesOfPicksDecode) {
  EXPECT_EQ(native::path_of_file_uri("file:///home/u/My%20Rec"), "/home/u/My Rec");
  EXPECT_EQ(native::path_of_file_uri("file://localhost/tmp/a%0Ab"), "/tmp/a\nb");
  EXPECT_EQ(native::path_of_file_uri("file:///tmp/%zz"), "");
  EXPECT_EQ(native::path_of_file_uri("file:///tmp/%00"), "");
  EXPECT_EQ(native::path_of_file_uri("https://x/y"), "");
  EXPECT_EQ(native::path_of_file_uri("file://host/x"), "");
}

}  // namespace
}  // namespace rovel::testing
