#pragma once
// The store's temporary data folder plus the save's state reset around each test: the
// clip selection, the window log and choice, the save options and signals, a task
// runtime of its own with its clock at 0, and a clip folder under the data folder.

#include "../store/store_fixture.h"
#include "effect/runtime.h"
#include "rovel/app/save_init.h"
#include "rovel/common/save_timers.h"
#include "rovel/model/clip_folder.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/export_options.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/selection.h"
#include "rovel/model/windows_data.h"
#include "window/frame_glue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace rovel::testing {

struct SaveTest : StoreTest {
  // Segments start here: 2024-05-01 14:03:22 UTC.
  static constexpr double kStart = 1714572202000.0;

  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    StoreTest::SetUp();
    ::unsetenv("ROVEL_OUT");
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    write("config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + root + "/Vids\"\n");
    set_interface_english(false);
    save_package_init();
    set_folded_pieces_source({});
    clear_clip_history();
    set_root_view_timer({});
    set_file_clipboard({});
    set_av1_probe({[] { return false; }, [] { return false; }});
    ulra::set_effect_runtime(ulra::EffectRuntime::make(1, false, 0));
    reset_windows_log();
    clear_app_display_names();
    pick_export_window(std::nullopt);
    export_window_popups().set(true);
    export_window_follow().set(true);
    clip_mode().set(false);
    export_region().set(std::nullopt);
    size_mode().set(0);
    size_target_index().set(1);
    export_format_pref().set(0);
    resolution_limit().set(0);
    fps_limit().set(0);
    gif_fps().set(15);
    export_quality().set(2);
    gif_estimate().set(-1.0);
    save_busy_path().set(String{});
    save_status_text().set(String{});
    save_progress().set(0.0);
    save_copy_wanted().set(0);
    save_notice_text().set(String{});
    save_notice_path().set(String{});
    save_sheet_open().set(false);
    segment_codec_cache().clear();
    bump_status_tick();  // the status file of an earlier test is not read again
  }

  ulra::EffectRuntime& runtime() { return ulra::effect_runtime(); }
  // Runs the runtime's timers up to ms later.
  void run_timers_for(double ms) {
    auto& rt = runtime();
    int64_t target = rt.clock + static_cast<int64_t>(ms);
    ulra::clock_advance(rt, target);
    if (rt.clock < target) rt.clock = target;
  }
  // Segment records in memory (path, start after kStart, duration, size).
  void set_segments(std::initializer_list<std::tuple<const char*, double, double>> list,
                    double size = 1000) {
    segment_list().clear();
    for (auto& [name, start, d] : list)
      segment_list().push_back(Segment{from_utf8(name), kStart + start, d, size, 30});
  }
  void fold(Pieces pieces) {
    set_folded_pieces_source([pieces] { return std::optional<Pieces>(pieces); });
  }
  void select(double in, double out) {
    clip_in().set(in);
    clip_out().set(out);
  }
  std::string clip_folder() const { return root + "/Vids/\xE6\xBE\x9C\xE5\xB2\xAB"; }

  // A segment file that is a pipe nobody writes: the engine's thread waits opening it, so
  // a save is still running when the test looks, however fast the machine fails it. Its
  // codec is known, so the window's thread never opens it.
  std::string held_segment() {
    std::string pipe = root + "/held.mp4";
    ::mkfifo(pipe.c_str(), 0600);
    segment_codec_cache()[from_utf8(pipe)] = "H.264";
    return pipe;
  }
  // Lets the engine read the held segment: it meets its end at once and the save fails.
  void release_segment(const std::string& pipe, std::int32_t (*state)()) {
    for (int i = 0; i < 2000 && state() == 1; ++i) {
      int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

}  // namespace rovel::testing
