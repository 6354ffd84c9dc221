/*
 * Drives the save flow from a start call to its reported result, along two paths: the export,
 * which reports through the status text, and the save as is, which reports through a notice. A
 * start fills the busy path and writes the export.busy marker; a later poll, or a call posted when
 * the worker ends, takes the native result, clears both and sets the text. Segments are either
 * missing files or a held pipe, so these saves end in failure and need no real recording. The
 * native save state belongs to the process and outlives a test, so a result has to be taken before
 * the next save can start.
 */
#include "save_fixture.h"

#include "native/export/engine.h"
#include "native/export/fast_save.h"
#include "native/files/files.h"
#include "rovel/model/player_state.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace rovel::testing {

using SaveFlow = SaveTest;

namespace {

// Runs the save's polls on the task runtime until no save runs (at most 20 s).
bool wait_for_end(SaveTest& t, const std::function<void()>& each = {}) {
  // Real and runtime time run apart here: each turn sleeps 10 ms for the worker thread but moves
  // the runtime clock 100 ms, so a poll queued 100 ms ahead comes due on the next turn.
  for (int i = 0; i < 2000; ++i) {
    if (save_busy_path().untracked().empty()) return true;
    if (each) each();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    t.run_timers_for(100);
  }
  return false;
}

}  // namespace

TEST_F(SaveFlow, OutputNamesInTheClipFolder) {
  select(0, 30000);
  set_segments({{"A", 0, 60000}});
  std::string folder = clip_folder();
  EXPECT_EQ(u8(export_file_name(u".mp4")),
            folder + "/\xE6\xBE\x9C\xE5\xB2\xAB 2024-05-01 14-03-22.mp4");
  EXPECT_TRUE(native::file_size(folder) == -1 && native::make_dirs(folder));  // it was made
  set_interface_english(true);
  // With both folders present, the English interface still saves into the Chinese-named one; only
  // the file's own name changes language.
  native::make_dirs(root + "/Vids/Rovel");
  std::string base = root + "/Vids/\xE6\xBE\x9C\xE5\xB2\xAB/Rovel 2024-05-01 14-03-22";
  EXPECT_EQ(u8(export_file_name(u".mp4")), base + ".mp4");
  native::write_file_atomic(base + ".mp4", "x");
  EXPECT_EQ(u8(export_file_name(u".mp4")), base + " (2).mp4");
  // The name " (2).mp4" itself is still free here; its partial file alone is enough to make the
  // search move on to (3).
  native::write_file_atomic(base + " (2).mp4.partial.mp4", "x");  // a save still writing
  EXPECT_EQ(u8(export_file_name(u".mp4")), base + " (3).mp4");
  native::write_file_atomic(base + " (3).mp4", "");  // empty: free
  EXPECT_EQ(u8(export_file_name(u".mp4")), base + " (3).mp4");
  // Numbering is per extension: the .mp4 files do not push the .gif to a number.
  EXPECT_EQ(u8(export_file_name(u".gif")), base + ".gif");
  // The name carries the selection's start, not the segment's: 14:03:22 plus 61 s gives 14-04-23.
  select(61000, 62000);
  EXPECT_EQ(u8(export_file_name(u".mp4")),
            root + "/Vids/\xE6\xBE\x9C\xE5\xB2\xAB/Rovel 2024-05-01 14-04-23.mp4");
  set_interface_english(false);
}

TEST_F(SaveFlow, RefusedStartsSayWhy) {
  // No segments: the job is not valid.
  select(0, 30000);
  size_mode().set(2);
  export_selection(0);
  EXPECT_EQ(save_status_text().untracked(), u"没能开始保存（选中的时段没有录像）");
  EXPECT_TRUE(save_busy_path().untracked().empty());
  // A size of -1 means the file does not exist, so a refused start leaves no marker.
  EXPECT_EQ(native::file_size(file("export.busy")), -1);

  // A save running: a second start is refused with a notice, and changes nothing else.
  save_busy_path().set(u"/x.mp4");
  save_status_text().set(String{});
  export_selection(0);
  EXPECT_EQ(save_notice_text().untracked(), u"正在保存…");
  save_notice_text().set(String{});
  // The argument 1 asks for a clipboard copy. The refusal must come before that wish is stored, or
  // the running save would take it over; the copy signal is checked to be still 0 below.
  save_as_is(1);
  EXPECT_EQ(save_notice_text().untracked(), u"正在保存…");
  EXPECT_TRUE(save_status_text().untracked().empty());
  EXPECT_EQ(save_copy_wanted().untracked(), 0);
  save_busy_path().set(String{});
}

TEST_F(SaveFlow, FailedExportPollsWithoutARootViewAndLogsItsCrop) {
  // A segment held shut: the engine starts, then fails on its thread once let go.
  std::string held = held_segment();
  set_segments({{held.c_str(), 0, 60000}});
  export_window_id().set(10);
  // The window moves between two log entries, at 1000 and 2500 ms. Crop times count from the
  // selection's start at 1000, so the log line is expected to hold crops at 0 and 1500.
  write("windows.jsonl",
        "{\"at\":" + ulra::json_number_text(kStart + 1000) +
            ",\"screen\":[0,0,1920,1080],\"w\":[[10,0,\"a\",\"\",100,50,1280,720,0]]}\n"
            "{\"at\":" +
            ulra::json_number_text(kStart + 2500) +
            ",\"screen\":[0,0,1920,1080],\"w\":[[10,0,\"a\",\"\",120,60,1280,720,0]]}\n");
  windows_log_read();
  select(1000, 31000);
  clip_mode().set(true);
  save_sheet_open().set(true);
  // With no root view timer the polls go to the task runtime, which is what wait_for_end advances.
  ASSERT_FALSE(has_root_view_timer());
  ::testing::internal::CaptureStderr();
  export_selection(1);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ROVEL export 0 H.264 1280x720@30 rate="), std::string::npos) << log;
  EXPECT_NE(log.find(" crops=0,100,50,1280,720;1500,120,60,1280,720 " + clip_folder() + "/"),
            std::string::npos)
      << log;
  ASSERT_FALSE(save_busy_path().untracked().empty());
  EXPECT_EQ(read("export.busy"), "1");
  EXPECT_EQ(save_copy_wanted().untracked(), 1);
  // The busy path, marker and copy wish are checked before this, while the engine is still stuck
  // opening the pipe; afterwards the save may end at any moment.
  release_segment(held, native::export_state);
  ASSERT_TRUE(wait_for_end(*this));
  // Said in words, never as a bare code.
  EXPECT_EQ(u8(save_status_text().untracked()), "保存失败（录像读不出来）");
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  EXPECT_TRUE(save_sheet_open().untracked());
  EXPECT_TRUE(clip_mode().untracked());
  EXPECT_EQ(native::export_state(), 0);  // taken
}

TEST_F(SaveFlow, PollsRunOnTheRootViewWhenThereIsOne) {
  std::string held = held_segment();
  set_segments({{held.c_str(), 0, 60000}});
  select(0, 10000);
  size_mode().set(2);
  std::vector<std::pair<double, std::function<void()>>> queued;
  // Collects the polls instead of running them, so the loop below decides when each one runs.
  set_root_view_timer(
      [&](double delay, std::function<void()> fn) { queued.emplace_back(delay, fn); });
  export_selection(0);
  ASSERT_FALSE(save_busy_path().untracked().empty());
  ASSERT_EQ(queued.size(), 1u);  // the poll run at once found it running
  EXPECT_EQ(queued.back().first, 100);
  // Letting go of the pipe loops until the export leaves its running state, so it has its own
  // thread while this one keeps polling.
  std::thread release([&] { release_segment(held, native::export_state); });
  for (int i = 0; i < 2000 && !save_busy_path().untracked().empty(); ++i) {
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back().first, 100);
    // Copied out before the queue is cleared, because clearing destroys the stored function and
    // running it may queue the next poll.
    auto fn = queued.back().second;
    queued.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fn();
  }
  release.join();
  EXPECT_TRUE(save_busy_path().untracked().empty());
  // No poll was also queued on the task runtime.
  EXPECT_TRUE(runtime().timers->empty());
  set_root_view_timer({});
}

TEST_F(SaveFlow, FailedSaveAsIsSaysWhyInANotice) {
  set_segments({{"/nowhere/a.mp4", 0, 60000}});
  select(0, 30000);
  int pauses = 0;
  set_player_hooks({[&](bool play) { pauses += play ? 0 : 1; }, {}, {}, {}, {}});
  ::testing::internal::CaptureStderr();
  // Capture lasts until the save has ended, since the result line is logged at the end and not
  // necessarily within this call.
  save_as_is(0);
  EXPECT_EQ(pauses, 1);
  ASSERT_TRUE(wait_for_end(*this));
  std::string log = ::testing::internal::GetCapturedStderr();
  std::string notice = u8(save_notice_text().untracked());
  EXPECT_EQ(notice, "没能保存（文件或文件夹不在了）");
  EXPECT_NE(log.find("ROVEL save -"), std::string::npos) << log;
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  EXPECT_EQ(native::fast_save_state(), 0);
}

TEST_F(SaveFlow, StaleMarkerGoesWhenTheWindowStartsAndAtExit) {
  write("export.busy", "1");
  save_busy_path().set(u"/running.mp4");
  save_flow_window_started();
  EXPECT_EQ(read("export.busy"), "1");  // a save of this process runs
  save_busy_path().set(String{});
  save_flow_window_started();
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  write("export.busy", "1");
  // The exit path removes the marker too, here with no save running.
  save_flow_exit();
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
}

TEST_F(SaveFlow, OpenAndEscapeBits) {
  set_segments({{"A", 0, 60000}});
  save_status_text().set(u"old");
  export_window_id().set(5);
  open_save_panel();
  EXPECT_TRUE(clip_mode().untracked());
  EXPECT_TRUE(save_sheet_open().untracked());
  EXPECT_TRUE(save_status_text().untracked().empty());
  EXPECT_EQ(export_window_id().untracked(), 0);  // entering clip mode clears the choice
  EXPECT_EQ(clip_out().untracked() - clip_in().untracked(), 30000);
  cancel_save();  // nothing runs: harmless
  EXPECT_EQ(native::export_state(), 0);
}

}  // namespace rovel::testing

namespace rovel::testing {

TEST_F(SaveFlow, EnteringClipModeSelects30SecondsFromThePlayhead) {
  set_segments({{"A", 0, 60000}, {"B", 60000, 60000}});
  struct Case {
    // The selection runs 30 s from the playhead, cut at the end of the recordings: 100000 gives
    // 100000 to 120000. Within 1 s of the end it takes the last 30 s instead. 119000 is exactly
    // 1000 ms away and still counts; 118900 is 1100 ms away and keeps its short remainder.
    double playhead, in, out;
  };
  // "Jump to live" leaves the playhead 1 s before the end: that takes the last 30 s too.
  Case cases[] = {{10000, 10000, 40000},
                  {100000, 100000, 120000},
                  {119500, 90000, 120000},
                  {119000, 90000, 120000},
                  {118900, 118900, 120000}};
  for (const auto& c : cases) {
    // Each case has to leave clip mode first, as entering it again while it is on changes nothing.
    clip_mode().set(false);
    play_anchor().set(PlayAnchor{c.playhead, 0, 1, 0});
    save_status_text().set(u"没能开始保存（-2）");
    enter_clip_mode();
    EXPECT_TRUE(clip_mode().untracked());
    EXPECT_EQ(clip_in().untracked(), c.in) << c.playhead;
    EXPECT_EQ(clip_out().untracked(), c.out) << c.playhead;
    // The last save's result spoke of another selection.
    EXPECT_TRUE(save_status_text().untracked().empty()) << c.playhead;
  }
  // Already in clip mode: nothing changes, the result included.
  save_status_text().set(u"x");
  clip_in().set(5000);
  enter_clip_mode();
  EXPECT_EQ(clip_in().untracked(), 5000);
  EXPECT_EQ(save_status_text().untracked(), u"x");
}

}  // namespace rovel::testing

namespace rovel::testing {

TEST_F(SaveFlow, TheEndOfASaveIsTakenWhenItsWorkerEndsWithNoPollRun) {
  // The worker's wake hands its call over as the window's thread would run it; no timer runs.
  std::mutex lock;
  std::vector<std::function<void()>> posted;
  // The poster may be called on the worker's thread, so the list is shared under the mutex.
  set_save_end_poster([&](std::function<void()> call) {
    std::lock_guard<std::mutex> hold(lock);
    posted.push_back(std::move(call));
  });
  // Sleeps in real time only and never advances the runtime clock, so no poll can take the result
  // before the posted call does.
  auto wait_for_wake = [&] {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!posted.empty()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  auto run_posted = [&] {
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> hold(lock);
      // Swapped out under the lock and run after it is released: a call that posted again would
      // otherwise lock the same mutex twice.
      calls.swap(posted);
    }
    for (auto& c : calls) c();
  };
  struct Case {
    const char* what;
    std::function<void()> start;
    std::int32_t (*state)();
  };
  const Case cases[] = {
      {"a save as is", [] { save_as_is(0); }, native::fast_save_state},
      {"an export",
       [] {
         size_mode().set(2);
         export_selection(0);
       },
       native::export_state},
  };
  // The second round finds the first round's pipe already there and uses the same path again.
  for (const Case& c : cases) {
    // Each waits on a held segment until it is let go, then fails on its thread.
    std::string held = held_segment();
    set_segments({{held.c_str(), 0, 60000}});
    select(0, 10000);
    c.start();
    ASSERT_FALSE(save_busy_path().untracked().empty()) << c.what;
    release_segment(held, c.state);
    ASSERT_TRUE(wait_for_wake()) << c.what;
    EXPECT_FALSE(save_busy_path().untracked().empty()) << c.what << ": nothing ran yet";
    run_posted();
    EXPECT_TRUE(save_busy_path().untracked().empty()) << c.what;
    EXPECT_EQ(native::file_size(file("export.busy")), -1) << c.what;
    EXPECT_EQ(native::export_state(), 0) << c.what;
    EXPECT_EQ(native::fast_save_state(), 0) << c.what;
    // The polls left behind find the save ended and stop.
    run_timers_for(1000);
    EXPECT_TRUE(runtime().timers->empty()) << c.what;
  }
  // The poster refers to this test's local list and mutex, so it must be removed before they go
  // out of scope.
  set_save_end_poster({});
}

TEST_F(SaveFlow, AFastSaveRefusedByTheNativeSideShowsTheBusyNotice) {
  set_segments({{"/nowhere/a.mp4", 0, 60000}});
  select(0, 30000);
  // A fast save whose result nobody took yet keeps the native side refusing.
  ASSERT_EQ(native::start_fast_save("/nowhere/a.mp4\t0\t0\t1000", root + "/other.mp4"), 1);
  // Waits up to 5 s for state 2, finished but not taken. Nothing polls for this save, because it
  // was started directly on the native side and the busy path stays empty.
  for (int i = 0; i < 1000 && native::fast_save_state() != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  save_as_is(0);
  EXPECT_EQ(save_notice_text().untracked(), u"正在保存…");
  EXPECT_TRUE(save_busy_path().untracked().empty());
  EXPECT_EQ(native::file_size(file("export.busy")), -1);
  // Takes the leftover result so that the native side accepts fast saves again in later tests.
  native::take_fast_save_result();
}

}  // namespace rovel::testing
