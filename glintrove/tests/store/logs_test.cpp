#include "store_fixture.h"

#include <sys/stat.h>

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
