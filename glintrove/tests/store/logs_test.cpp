#include "store_fixture.h"

#include "rovel/store/log_rewrite.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace rovel::testing {

using Logs = StoreTest;

TEST_F(Logs, GrowingInPiecesIncludingASplitCharacterReadsWhole) {
  // "澜" is three bytes; the file grows one awkward piece at a time.
  std::string all =
      "{\"at\":100,\"app\":\"\xE6\xBE\x9C.exe\"}\n{\"at\":200,\"app\":\"b\"}\nnot "
      "json\n{\"at\":\"300\",\"app\":\"c\"}\n";
  // Bytes 17 to 19 are the character: cut after its first and its second byte.
  ASSERT_EQ(all.substr(17, 3), "\xE6\xBE\x9C");
  std::vector<std::size_t> cuts = {18, 19, 21, 34, 35, 60, all.size()};
  std::size_t done = 0;
  for (std::size_t cut : cuts) {
    native::append_file(file("apps.jsonl"), all.substr(done, cut - done));
    done = cut;
    tail_apps_log();
  }
  ASSERT_EQ(app_samples().size(), 2u);
  EXPECT_EQ(app_samples()[0].at, 100);
  EXPECT_EQ(app_samples()[0].app, u"\u6f9c.exe");
  EXPECT_EQ(app_samples()[1].app, u"b");
  EXPECT_EQ(apps_tail().offset, double(all.size()));
  EXPECT_FALSE(tail_apps_log());
}

TEST_F(Logs, RewrittenLogsRestart) {
  write("apps.jsonl", "{\"at\":1,\"app\":\"a\"}\n{\"at\":2,\"app\":\"b\"}\n");
  EXPECT_TRUE(tail_apps_log());
  EXPECT_EQ(app_samples().size(), 2u);
  write("apps.jsonl",
        "{\"at\":3,\"app\":\"c\"}\n{\"at\":4,\"app\":\"d\"}\n");  // same length, other head
  EXPECT_TRUE(tail_apps_log());
  ASSERT_EQ(app_samples().size(), 2u);
  EXPECT_EQ(app_samples()[0].app, u"c");
  write("apps.jsonl", "{\"at\":5,\"app\":\"e\"}\n");  // shorter
  EXPECT_TRUE(tail_apps_log());
  EXPECT_EQ(app_samples().size(), 1u);
  native::remove_file(file("apps.jsonl"));
  EXPECT_TRUE(tail_apps_log());
  EXPECT_TRUE(app_samples().empty());
  EXPECT_FALSE(tail_apps_log());
}

TEST_F(Logs, SamplesWrittenOutOfOrderAreSortedAndEqualMarkersKeptOnce) {
  write("apps.jsonl", "{\"at\":30,\"app\":\"c\"}\n{\"at\":10,\"app\":\"a\"}\n");
  EXPECT_TRUE(tail_apps_log());
  ASSERT_TRUE(native::append_file(file("apps.jsonl"),
                                  "{\"at\":20,\"app\":\"b\"}\n{\"at\":20,\"app\":\"b2\"}\n"));
  EXPECT_TRUE(tail_apps_log());
  std::vector<String> order;
  for (const auto& s : app_samples()) order.push_back(s.app);
  EXPECT_EQ(order, (std::vector<String>{u"a", u"b", u"b2", u"c"}));  // equal times keep file order
  write("markers.jsonl", "{\"at\":2000}\n{\"at\":1000}\n{\"at\":2000}\n");
  tail_markers_log();
  EXPECT_EQ(marker_list(), (std::vector<double>{1000, 2000}));
}

TEST_F(Logs, MarkersAddToggleAndRemove) {
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  double s = buffer_start();
  add_marker(10000);
  EXPECT_EQ(read("markers.jsonl"), "{\"at\":" + ulra::json_number_text(s + 10000) + "}\n");
  EXPECT_EQ(last_marker_time(), s + 10000);
  EXPECT_EQ(last_toast_icon(), u"check-circle");
  add_marker(10300.4);
  EXPECT_EQ(marker_list(), (std::vector<double>{s + 10000, s + 10300}));
  tail_markers_log();  // the appended lines are not taken in twice
  EXPECT_EQ(marker_list().size(), 2u);
  toggle_marker(10300);  // removes the first marker within 500 ms in ascending order
  EXPECT_EQ(marker_list(), (std::vector<double>{s + 10300}));
  EXPECT_EQ(read("markers.jsonl"), "{\"at\":" + ulra::json_number_text(s + 10300) + "}\n");
  EXPECT_NE(last_toast_text().find(u"已移除"), String::npos);
  EXPECT_TRUE(rewrite_markers(s + 10300));
  EXPECT_EQ(read("markers.jsonl"), "");
  EXPECT_TRUE(marker_list().empty());
}

// The marker button stays on the bar of an empty buffer; its press marks nothing there.
TEST_F(Logs, WithNothingRecordedAMarkerPressWritesNoMarker) {
  refresh_segments();
  ASSERT_EQ(buffer_start(), 0);
  show_toast(u"", u"");
  toggle_marker(0);
  add_marker(0);
  EXPECT_FALSE(std::filesystem::exists(file("markers.jsonl")));
  EXPECT_TRUE(marker_list().empty());
  EXPECT_EQ(last_toast_text(), u"");
}

TEST_F(Logs, RewriteKeepsOtherLinesAndResyncsWithLinesNotYetRead) {
  write("markers.jsonl", "{\"at\":1000}\n\n{\"at\":\"x\"}\n{\"at\":2000}\n");
  tail_markers_log();
  ASSERT_EQ(marker_list(), (std::vector<double>{1000, 2000}));
  // The recorder appends before the viewer's next tail, then the viewer removes 1000.
  native::append_file(file("markers.jsonl"), "{\"at\":3000}\n{\"at\":4000}\n");
  ASSERT_TRUE(rewrite_markers(1000));
  EXPECT_EQ(read("markers.jsonl"), "{\"at\":\"x\"}\n{\"at\":2000}\n{\"at\":3000}\n{\"at\":4000}\n");
  EXPECT_EQ(marker_list(), (std::vector<double>{2000, 3000, 4000}));
  tail_markers_log();
  EXPECT_EQ(marker_list(), (std::vector<double>{2000, 3000, 4000}));
}

// A file whose writer stopped before its last line feed: the removal keeps that last line,
// ended now, whatever it holds and wherever the removed one stood.
TEST_F(Logs, ARemovalKeepsALastLineThatHasNoLineFeed) {
  struct Case {
    const char* before;
    double removed;
    const char* after;
    std::vector<double> left;
  };
  const Case cases[] = {
      {"{\"at\":1000}\n{\"at\":2000}", 1000, "{\"at\":2000}\n", {2000}},
      {"{\"at\":1000}\n{\"at\":2000}\n{\"at\":3000}",
       2000,
       "{\"at\":1000}\n{\"at\":3000}\n",
       {1000, 3000}},
      {"{\"at\":1000}\n{\"at\":\"x\"}", 1000, "{\"at\":\"x\"}\n", {}},
      {"{\"at\":1000}\n  \t", 1000, "", {}},
      {"{\"at\":1000}", 1000, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    reset_log_tails();
    native::remove_file(file("markers.jsonl"));
    // The markers as the tail took them in, the unfinished last line included.
    write("markers.jsonl", std::string(c.before) + "\n");
    tail_markers_log();
    write("markers.jsonl", c.before);
    ASSERT_TRUE(rewrite_markers(c.removed));
    EXPECT_EQ(read("markers.jsonl"), c.after);
    EXPECT_EQ(marker_list(), c.left);
    tail_markers_log();
    EXPECT_EQ(marker_list(), c.left);
  }
}

TEST_F(Logs, FailedRewriteKeepsTheMarker) {
  write("markers.jsonl", "{\"at\":1000}\n");
  tail_markers_log();
  // A folder in the file's place: the new file cannot be renamed over it.
  native::remove_file(file("markers.jsonl"));
  ::mkdir(file("markers.jsonl").c_str(), 0700);
  EXPECT_FALSE(rewrite_markers(1000));
  EXPECT_EQ(marker_list(), (std::vector<double>{1000}));
  ::rmdir(file("markers.jsonl").c_str());
}

// How often the store said it could not read `path`.
static std::size_t unreadable_notes(const std::string& log, const std::string& path) {
  std::size_t noted = 0;
  for (std::size_t at = 0; (at = log.find("ROVEL unreadable " + path, at)) != std::string::npos;
       ++at)
    ++noted;
  return noted;
}

TEST_F(Logs, AMarkerAddedAfterATornLineSurvivesARestart) {
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  // A writer died mid-line: the file ends without its line feed.
  write("markers.jsonl", "{\"at\":1000}\n{\"at\":17975227");
  ::testing::internal::CaptureStderr();
  tail_markers_log();
  add_marker(5000);
  double added = buffer_start() + 5000;
  EXPECT_EQ(marker_list(), (std::vector<double>{1000, added}));
  // The torn line stays one line of its own, and the marker line after it parses.
  EXPECT_EQ(read("markers.jsonl"),
            "{\"at\":1000}\n{\"at\":17975227\n{\"at\":" + ulra::json_number_text(added) + "}\n");
  reset_log_tails();  // as at the next start
  tail_markers_log();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(marker_list(), (std::vector<double>{1000, added}));
  EXPECT_EQ(unreadable_notes(log, file("markers.jsonl")), 1u) << log;
}

TEST_F(Logs, AWriterThatOpenedTheLogBeforeARemovalLosesNoLineHoweverLateItWrites) {
  std::string path = file("markers.jsonl");
  write("markers.jsonl", "{\"at\":1000}\n{\"at\":2000}\n");
  tail_markers_log();
  int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(rewrite_markers(1000));
  // Long after the removal returned, the writer's line lands in the file it opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(::write(writer, "{\"at\":3000}\n", 12), 12);
  tail_markers_log();
  EXPECT_EQ(marker_list(), (std::vector<double>{2000, 3000}));
  // A writer that keeps the file open is followed past the first moments too.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  tail_markers_log();
  EXPECT_EQ(held_old_logs(path), 1u);
  ASSERT_EQ(::write(writer, "{\"at\":4000}\n", 12), 12);
  tail_markers_log();
  EXPECT_EQ(marker_list(), (std::vector<double>{2000, 3000, 4000}));
  EXPECT_EQ(read("markers.jsonl"), "{\"at\":2000}\n{\"at\":3000}\n{\"at\":4000}\n");
  // Once it closed, the old file is let go at the next read.
  ::close(writer);
  tail_markers_log();
  EXPECT_EQ(held_old_logs(path), 0u);
  EXPECT_EQ(marker_list(), (std::vector<double>{2000, 3000, 4000}));
}

TEST_F(Logs, MarkerJumpsSkipTheNearOnes) {
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  double s = buffer_start();
  marker_list() = {s + 1000, s + 5500, s + 6000, s + 9000};
  play_anchor().set(PlayAnchor{5000, 0, 1, 0});
  EXPECT_EQ(marker_jump(1), 6000);  // 5500 is exactly 500 ahead: not taken
  EXPECT_EQ(marker_jump(-1), 1000);
  EXPECT_FALSE(marker_jump(0));
  play_anchor().set(PlayAnchor{9000, 0, 1, 0});
  EXPECT_FALSE(marker_jump(1));
  EXPECT_EQ(marker_near(8600), s + 9000);
  EXPECT_FALSE(marker_near(8400));
}

}  // namespace rovel::testing

namespace rovel::testing {

// A marker line carrying `bytes` of filler, written in pieces so the test never holds it.
static void append_long_marker(const std::string& path, double at, std::size_t bytes) {
  native::append_file(path, "{\"at\":" + ulra::json_number_text(at) + ",\"note\":\"");
  std::string piece(1 << 20, 'x');
  for (std::size_t done = 0; done < bytes; done += piece.size())
    native::append_file(path,
                        std::string_view(piece).substr(0, std::min(piece.size(), bytes - done)));
  native::append_file(path, "\"}\n");
}

static long peak_rss_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

TEST_F(Logs, AHugeMarkersFileKeepsEveryLineThroughAnAddAndARemoval) {
  std::string path = file("markers.jsonl");
  native::append_file(path, "{\"at\":1000}\n");
  append_long_marker(path, 2000, 300u << 20);  // a 300 MiB line, well past any read cap
  native::append_file(path, "{\"at\":3000}\n{\"at\":4000}\n");
  double size = native::file_size(path);
  ::testing::internal::CaptureStderr();
  tail_markers_log();
  // The runaway line is skipped by the tail, said once in the log, and the rest is read.
  EXPECT_EQ(marker_list(), (std::vector<double>{1000, 3000, 4000}));
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  add_marker(5000);
  double added = marker_list().back();
  ASSERT_TRUE(rewrite_markers(1000));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(marker_list(), (std::vector<double>{3000, 4000, added}));
  // Only the removed line went: the long line is copied whole, nothing after it is lost.
  std::string added_line = "{\"at\":" + ulra::json_number_text(added) + "}\n";
  EXPECT_EQ(native::file_size(path), size - 12 + double(added_line.size()));
  std::string head = native::read_file_range(path, 0, 32);
  EXPECT_EQ(head.rfind("{\"at\":2000,\"note\":\"xxx", 0), 0u) << head;
  double long_end = 19.0 + (300u << 20) + 3;
  EXPECT_EQ(native::read_file_range(path, long_end, 1 << 20),
            "{\"at\":3000}\n{\"at\":4000}\n" + added_line);
  EXPECT_EQ(native::read_file_range(path, long_end - 4, 4), "x\"}\n");
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps freed reads resident
  EXPECT_LT(peak_rss_mb(), 500);
#endif
  EXPECT_EQ(unreadable_notes(log, path), 1u) << log;
  EXPECT_NE(log.find("longer than 1 MiB"), std::string::npos) << log;
}

TEST_F(Logs, LinesPastTheCapAreSkippedWhereverTheReadsCut) {
  std::string line = "{\"at\":7,\"n\":\"" + std::string(kMostLogLineBytes, 'y') + "\"}\n";
  std::string all = "{\"at\":5}\n" + line + "{\"at\":9}\n" + line + "{\"at\":11}\n";
  // Cuts inside the first line, at its end, inside the second and in the line after it.
  std::vector<std::size_t> cuts = {
      20, 9 + line.size(), 9 + line.size() + 4, 18 + line.size() + 100, all.size() - 3, all.size()};
  std::size_t done = 0;
  for (std::size_t cut : cuts) {
    native::append_file(file("markers.jsonl"), all.substr(done, cut - done));
    done = cut;
    tail_markers_log();
    EXPECT_LE(markers_tail().partial.size(), kMostLogLineBytes);
  }
  EXPECT_EQ(marker_list(), (std::vector<double>{5, 9, 11}));
  EXPECT_EQ(markers_tail().skipped, 2u);
  // A line exactly at the cap is still a line.
  std::string at_cap = "{\"at\":13,\"n\":\"" + std::string(kMostLogLineBytes - 16, 'z') + "\"}\n";
  ASSERT_EQ(at_cap.size(), kMostLogLineBytes + 1);
  native::append_file(file("markers.jsonl"), at_cap);
  tail_markers_log();
  EXPECT_EQ(marker_list(), (std::vector<double>{5, 9, 11, 13}));
}

TEST_F(Logs, ARemovalLosesNoLineTheRecorderAppendsMeanwhile) {
  std::string path = file("markers.jsonl");
  std::string start;
  for (int i = 0; i < 200; ++i) start += "{\"at\":" + std::to_string(1000000 + i) + "}\n";
  write("markers.jsonl", start);
  tail_markers_log();
  // The recorder appends until a few removals have run beside it: each removal waits for the
  // disk, which a loaded machine can hold up for longer than a fixed run of appends lasts.
  constexpr int kAppends = 6000, kMostAppends = 60000;
  std::atomic<bool> done{false};
  std::atomic<int> removed{0};
  int appended = 0;
  std::thread recorder([&] {
    for (; appended < kMostAppends && (appended < kAppends || removed < 5); ++appended) {
      native::append_file(path, "{\"at\":" + std::to_string(2000000 + appended) + "}\n");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    done = true;
  });
  while (!done && removed < 200) EXPECT_TRUE(rewrite_markers(1000000 + removed++));
  recorder.join();
  EXPECT_GE(removed.load(), 5);  // the removals really ran beside the appends
  // The next read carries over what late appends put into the files the removals replaced.
  tail_markers_log();
  std::string text = read("markers.jsonl");
  std::vector<int> seen(std::size_t(appended), 0);
  int others = 0;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    int t = std::stoi(text.substr(at + 6, nl - at - 7));
    if (t >= 2000000)
      ++seen[t - 2000000];
    else
      ++others;
  }
  EXPECT_EQ(others, 200 - removed.load());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), appended);
  tail_markers_log();
  EXPECT_EQ(marker_list().size(), std::size_t(appended + 200 - removed));
}

}  // namespace rovel::testing
