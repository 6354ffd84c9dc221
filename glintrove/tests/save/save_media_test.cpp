#include "save_fixture.h"

#include "native/export/engine.h"
#include "native/export/fast_save.h"
#include "native/files/files.h"
#include "rovel/model/player_state.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

// A name a move must not reach, as when the disk refuses it; empty lets every move through.
namespace {
std::mutex refused_mutex;
std::string refused_name;
bool refused(const char* to) {
  std::lock_guard<std::mutex> lock(refused_mutex);
  return !refused_name.empty() && to != nullptr && refused_name == to;
}
void refuse_moves_to(const std::string& name) {
  std::lock_guard<std::mutex> lock(refused_mutex);
  refused_name = name;
}
}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(
      ::dlsym(RTLD_NEXT, "renameat2"));
  if (refused(to)) {
    errno = EIO;
    return -1;
  }
  return real(from_dir, from, to_dir, to, flags);
}

namespace rovel::testing {

namespace {

// Two 2 s recordings with sound, 2 s apart (made once per run).
struct Recordings {
  std::string dir;
  Recordings() {
    char tmpl[] = "/tmp/rovel-save-media-XXXXXX";
    dir = ::mkdtemp(tmpl);
    for (const char* name : {"a", "b"}) {
      std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
          "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -preset ultrafast -pix_fmt "
          "yuv420p -g 30 -c:a aac '" +
          dir + "/" + name + ".mp4'";
      if (std::system(cmd.c_str()) != 0) dir.clear();
    }
    // The same in H.265, and "a" cut off half-way (its index at the end is lost).
    std::string h265 =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx265 -preset ultrafast -x265-params "
        "log-level=none -tag:v hvc1 -pix_fmt yuv420p -c:a aac '" +
        dir + "/h.mp4'";
    if (!dir.empty() && std::system(h265.c_str()) != 0) dir.clear();
    if (!dir.empty()) {
      std::string a = native::read_file_range(dir + "/a.mp4", 0, 1 << 26);
      native::write_file_atomic(dir + "/cut.mp4", a.substr(0, a.size() / 2));
    }
  }
  ~Recordings() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};
const Recordings& recordings() {
  static Recordings r;
  return r;
}

struct SaveMedia : SaveTest {
  void SetUp() override {
    SaveTest::SetUp();
    if (recordings().dir.empty()) GTEST_SKIP() << "ffmpeg could not make the recordings";
    // 14:03:22.000 and 14:03:26.000 UTC: a 2 s gap between them, folded on the timeline.
    place("20240501-140322-000", "a");
    place("20240501-140326-000", "b");
    refresh_segments();
    ASSERT_EQ(segment_list().size(), 2u);
    fold({{0, 2000}, {4000, 6000}});
    select(500, 5500);  // 3 s recorded in 5 s
    clip_mode().set(true);
    player.picture_width = 320;
    player.picture_height = 240;
    set_main_player(&player);
  }
  void TearDown() override {
    set_main_player(nullptr);
    SaveTest::TearDown();
  }
  NativePlayer player;
  void place(const std::string& stem, const std::string& source) {
    write("Buffer/" + stem + ".mp4",
          native::read_file_range(recordings().dir + "/" + source + ".mp4", 0, 1 << 26));
    write("Buffer/" + stem + ".json", "{\"durationMs\":2000,\"fps\":30}");
  }
  // Polls on the task runtime until no save runs; notes whether the marker was seen.
  bool run_save(bool& marker_seen) {
    for (int i = 0; i < 3000; ++i) {
      if (save_busy_path().untracked().empty()) return true;
      if (read("export.busy") == "1") marker_seen = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      run_timers_for(100);
    }
    return false;
  }
  std::string saved_name() const {
    return clip_folder() + "/\xE6\xBE\x9C\xE5\xB2\xAB 2024-05-01 14-03-22.mp4";
  }
  // Three recordings back to back from 14:03:22, the whole of them picked.
  void place_three(const char* middle) {
    for (const char* stem : {"20240501-140322-000", "20240501-140326-000"})
      native::remove_file(file("Buffer/" + std::string(stem) + ".mp4"));
    place("20240501-140322-000", "a");
    place("20240501-140324-000", middle);
    place("20240501-140326-000", "b");
    refresh_segments();
    fold({{0, 6000}});
    select(0, 6000);
  }
};

}  // namespace

TEST_F(SaveMedia, AsIsSaveOntoAnEmptyFilesNameLandsUnderTheNextName) {
  native::make_dirs(clip_folder());
  native::write_file_atomic(saved_name(), "");
  ::testing::internal::CaptureStderr();
  save_as_is(0);
  bool marker_seen = false;
  ASSERT_TRUE(run_save(marker_seen));
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string second =
      clip_folder() + "/\xE6\xBE\x9C\xE5\xB2\xAB 2024-05-01 14-03-22 (2).mp4";
  EXPECT_EQ(native::file_size(saved_name()), 0);
  EXPECT_GT(native::file_size(second), 1000);
  EXPECT_EQ(save_notice_text().untracked(), u"已保存 0:03 的片段");
  EXPECT_EQ(u8(save_notice_path().untracked()), second);
  EXPECT_NE(err.find("ROVEL save 0 " + second), std::string::npos) << err;
}

// A lossless save whose file cannot be moved to its final name says it failed, in the user's
// language, removes its partial file and never says it was saved.
TEST_F(SaveMedia, AnAsIsSaveThatCannotTakeItsNameFailsAndLeavesNoPartialFile) {
  refuse_moves_to(saved_name());
  ::testing::internal::CaptureStderr();
  save_as_is(0);
  bool marker_seen = false;
  const bool ended = run_save(marker_seen);
  std::string err = ::testing::internal::GetCapturedStderr();
  refuse_moves_to("");
  ASSERT_TRUE(ended);
  EXPECT_EQ(native::file_size(saved_name()), -1);
  EXPECT_EQ(native::file_size(saved_name() + ".partial.mp4"), -1);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(clip_folder()))
    left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
  const String notice = save_notice_text().untracked();
  EXPECT_EQ(notice.rfind(u"没能保存", 0), 0u) << u8(notice);
  EXPECT_EQ(notice.find(u"已保存"), String::npos) << u8(notice);
  EXPECT_TRUE(save_notice_path().untracked().empty());
  EXPECT_EQ(err.find("ROVEL save 0 "), std::string::npos) << err;
  EXPECT_NE(err.find("ROVEL save -"), std::string::npos) << err;
  EXPECT_TRUE(clip_mode().untracked());  // the selection stays for another try
}

// A save onto a full disk, as is and encoded again, says so in words in the user's language and
// leaves no partial file behind.
TEST_F(SaveMedia, ASaveOntoAFullDiskSaysSoInWords) {
  FullDisk disk({}, clip_folder());
  if (disk.dir.empty()) GTEST_SKIP() << "no file system can be mounted here";
  struct Case {
    const char* name;
    std::function<void()> save;
    std::function<String()> said;
    bool english, sheet;
    const char* want;
  };
  const Case cases[] = {
      {"as is", [] { save_as_is(0); }, [] { return save_notice_text().untracked(); }, false, false,
       "没能保存（磁盘已满）"},
      {"as is, in English", [] { save_as_is(0); }, [] { return save_notice_text().untracked(); },
       true, false, "Couldn't save (disk full)"},
      {"encoded, from the sheet",
       [] {
         size_mode().set(2);
         export_selection(0);
       },
       [] { return save_status_text().untracked(); }, false, true, "保存失败（磁盘已满）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_interface_english(c.english);
    save_notice_text().set(String{});
    save_status_text().set(String{});
    save_sheet_open().set(c.sheet);
    ::testing::internal::CaptureStderr();
    c.save();
    bool marker_seen = false;
    const bool ended = run_save(marker_seen);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(u8(c.said()), c.want);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(clip_folder()))
      if (e.path().filename() != "filler") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
  }
  set_interface_english(false);
}

TEST_F(SaveMedia, UnreadableMiddleSegmentIsSkippedAndNamed) {
  place_three("cut");
  const std::u16string named = u"跳过了无法读取的片段：20240501-140324-000.mp4";
  // As is, without the sheet.
  save_as_is(0);
  bool marker_seen = false;
  ASSERT_TRUE(run_save(marker_seen));
  EXPECT_EQ(save_notice_text().untracked(), u"已保存 0:06 的片段 · " + named);
  EXPECT_GT(native::file_size(u8(save_notice_path().untracked())), 1000);
  // Re-encoded.
  size_mode().set(2);
  clip_mode().set(true);
  save_sheet_open().set(true);
  export_selection(0);
  ASSERT_TRUE(run_save(marker_seen));
  EXPECT_TRUE(save_status_text().untracked().empty()) << u8(save_status_text().untracked());
  EXPECT_EQ(save_notice_text().untracked(), u"已保存 0:06 的片段 · " + named);
  EXPECT_GT(native::file_size(u8(save_notice_path().untracked())), 1000);
}

TEST_F(SaveMedia, AsIsSaveOverTwoCodecsIsReencodedAndSaysWhy) {
  place_three("h");  // H.264, H.265, H.264
  for (bool english : {false, true}) {
    set_interface_english(english);
    clip_mode().set(true);
    save_as_is(0);
    bool marker_seen = false;
    ASSERT_TRUE(run_save(marker_seen));
    EXPECT_EQ(save_notice_text().untracked(),
              english ? u"Saved a 0:06 clip · re-encoded as H.264: the segments differ in codec "
                        u"or picture size"
                      : u"已保存 0:06 的片段 · 所选片段的编码或画面尺寸不同，已重新编码为 H.264");
    const std::string saved = u8(save_notice_path().untracked());
    EXPECT_GT(native::file_size(saved), 1000);
    EXPECT_EQ(native::file_size(saved + ".partial.mp4"), -1);
    EXPECT_FALSE(clip_mode().untracked());
    // Every frame decodes: ffmpeg reports no error.
    std::string cmd = "ffmpeg -nostdin -v error -i '" + saved + "' -f null - 2>&1";
    std::string err;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
      ::pclose(p);
    }
    EXPECT_EQ(err, "");
  }
}

TEST_F(SaveMedia, ExportRunsThroughTheEngineIntoTheClipFolder) {
  size_mode().set(2);
  save_sheet_open().set(true);
  export_selection(0);
  ASSERT_EQ(u8(save_busy_path().untracked()), saved_name()) << u8(save_status_text().untracked());
  bool marker_seen = false;
  ASSERT_TRUE(run_save(marker_seen));
  EXPECT_TRUE(marker_seen);
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  EXPECT_TRUE(save_status_text().untracked().empty()) << u8(save_status_text().untracked());
  EXPECT_GT(native::file_size(saved_name()), 1000);
  EXPECT_EQ(native::file_size(saved_name() + ".partial.mp4"), -1);
  // The recorded time, not the 5 s the selection spans.
  EXPECT_EQ(save_notice_text().untracked(), u"已保存 0:03 的片段");
  EXPECT_EQ(u8(save_notice_path().untracked()), saved_name());
  EXPECT_FALSE(save_sheet_open().untracked());
  EXPECT_FALSE(clip_mode().untracked());
  EXPECT_EQ(save_progress().untracked() >= 0, true);
}

TEST_F(SaveMedia, SaveAsIsCopiesTheSamplesAndTheClipboardGetsTheFile) {
  std::string copied;
  set_file_clipboard([&](const std::string& p) {
    copied = p;
    return 1;
  });
  ::testing::internal::CaptureStderr();
  save_as_is(1);
  // A copy this short may be done within the call.
  bool marker_seen = false;
  ASSERT_TRUE(run_save(marker_seen));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ROVEL save 0 " + saved_name()),
            std::string::npos);
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  EXPECT_GT(native::file_size(saved_name()), 1000);
  EXPECT_EQ(native::file_size(saved_name() + ".partial.mp4"), -1);
  EXPECT_EQ(save_notice_text().untracked(), u"已保存并复制 0:03 的片段");
  EXPECT_EQ(copied, saved_name());
  EXPECT_FALSE(clip_mode().untracked());
}

TEST_F(SaveMedia, CancelledExportEndsSilently) {
  size_mode().set(2);
  save_sheet_open().set(true);
  export_selection(0);
  ASSERT_FALSE(save_busy_path().untracked().empty());
  cancel_save();
  bool marker_seen = false;
  ASSERT_TRUE(run_save(marker_seen));
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  EXPECT_TRUE(save_status_text().untracked().empty());
  EXPECT_TRUE(save_notice_text().untracked().empty());
  EXPECT_TRUE(save_sheet_open().untracked());
  EXPECT_EQ(native::file_size(saved_name()), -1);
}

TEST_F(SaveMedia, AKilledSaveLeavesNoMarkerAfterTheNextStart) {
  size_mode().set(2);
  // The save runs in a process started afresh, not forked from this one: a forked child
  // keeps handles to threads it does not have (the engine's last thread among them) and
  // joins whatever thread comes to own that handle.
  ::setenv("ROVEL_KILLED_SAVE_ROOT", root.c_str(), 0);  // the fresh process keeps this one's
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The fresh process made a data folder and recordings of its own: it works in this
        // test's folder instead, as the save it stands for would, and leaves nothing behind.
        std::string own = root;
        std::string shared = std::getenv("ROVEL_KILLED_SAVE_ROOT");
        ::setenv("ROVEL_ROOT", shared.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (shared + "/config").c_str(), 1);
        root = shared;
        refresh_segments();
        std::error_code ignored;
        std::filesystem::remove_all(own, ignored);
        std::filesystem::remove_all(recordings().dir, ignored);
        export_selection(0);
        ::kill(::getpid(), SIGKILL);  // the save dies with its marker written
      },
      ::testing::KilledBySignal(SIGKILL), "");
  GTEST_FLAG_SET(death_test_style, style);
  ::unsetenv("ROVEL_KILLED_SAVE_ROOT");
  ASSERT_EQ(read("export.busy"), "1");
  // The next start of the main window, with no save of its own running.
  save_flow_window_started();
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
}

}  // namespace rovel::testing
