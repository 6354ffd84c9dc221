/*
 * Checks the log of desktop window snapshots from file bytes to the export choices built on it.
 * Each test but the name test feeds JSON lines, in most cases by writing "windows.jsonl" and
 * calling windows_log_read(), which keeps its records and its read position in shared state
 * between calls. Results are then read back as records, as the snapshot or window at a moment, or
 * as visibility, runs and a trimmed selection for the window chosen through export_window_id().
 * Nothing written to the file shows until the next read, so the order of write, read and expect
 * matters throughout.
 */
#include "save_fixture.h"

#include "native/files/files.h"

#include <cmath>

namespace rovel::testing {

using WindowLog = SaveTest;

namespace {

// Builds one log line. `windows` is the inside of the array, so it may hold several items, none,
// or a deliberately wrong element. An item is id, owner id, application, title, x, y, width,
// height, state; an owner of 0 stands for a window without one.
std::string line(double at, const std::string& windows,
                 const std::string& screen = "0,0,1920,1080") {
  return "{\"at\":" + ulra::json_number_text(at) + ",\"screen\":[" + screen + "],\"w\":[" +
         windows + "]}\n";
}

}  // namespace

TEST_F(WindowLog, ReadsGrowingLinesAndDropsBadOnes) {
  // The version is taken before the first read so that the later checks count bumps: none for a
  // missing or empty file, one for the read that adds two records together.
  std::int32_t v = buffer_version().untracked();
  windows_log_read();  // missing
  write("windows.jsonl", "");
  windows_log_read();  // empty
  EXPECT_TRUE(windows_log().empty());
  EXPECT_EQ(buffer_version().untracked(), v);

  std::string good = line(kStart + 100, "[7,0,\"Code\",\"main.cpp\",10,20,300,200,0]");
  // Both bad lines are valid JSON with a wrong type, a string for "at" and an object for "w", so
  // they test the field checks and not just the parser.
  std::string bad_at = "{\"at\":\"5\",\"screen\":[0,0,1,1],\"w\":[]}\n";
  std::string bad_w = "{\"at\":5,\"screen\":[0,0,1,1],\"w\":{}}\n";
  std::string short_item = line(kStart + 200, "[8,0,\"App\",\"t\"],\"skip me\"");
  std::string all = good + bad_at + bad_w + "not json\n" + short_item;
  std::string last = line(kStart + 300, "[9,0,\"x\",\"y\",1,2,3,4,1]");
  // Ends the file 20 bytes into a line with no line feed, as if a writer were caught halfway.
  write("windows.jsonl", all + last.substr(0, 20));
  windows_log_read();
  ASSERT_EQ(windows_log().size(), 2u);
  EXPECT_EQ(buffer_version().untracked(), v + 1);
  const auto& w0 = windows_log()[0].windows[0];
  EXPECT_EQ(w0.id, 7);
  EXPECT_EQ(w0.app, u"Code");
  EXPECT_EQ(w0.rect, (Rect{10, 20, 300, 200}));
  // Four items only: the rectangle and state read as 0, and a string element is skipped.
  ASSERT_EQ(windows_log()[1].windows.size(), 1u);
  EXPECT_EQ(windows_log()[1].windows[0].rect, Rect{});
  EXPECT_EQ(windows_log()[1].windows[0].state, 0);

  // The unfinished line waits for its line feed.
  native::append_file(file("windows.jsonl"), last.substr(20));
  windows_log_read();
  ASSERT_EQ(windows_log().size(), 3u);
  EXPECT_EQ(windows_log()[2].windows[0].state, 1);
  // Nothing was appended since the last read, so a second pass must not add the same line twice.
  windows_log_read();
  EXPECT_EQ(windows_log().size(), 3u);

  // A vanished file clears both the records and the offset; a kept offset would make a new file
  // look partly read.
  native::remove_file(file("windows.jsonl"));
  windows_log_read();
  EXPECT_TRUE(windows_log().empty());
  EXPECT_EQ(windows_tail().offset, 0);
}

TEST_F(WindowLog, RewrittenOrShortGrowingFilesAreReadAgain) {
  set_segments({{"A", 0, 60000}});
  std::string a = line(kStart + 1, "[1,0,\"a\",\"\",0,0,1,1,0]");
  std::string b = line(kStart + 2, "[2,0,\"b\",\"\",0,0,1,1,0]");
  write("windows.jsonl", a + b);
  windows_log_read();
  ASSERT_EQ(windows_log().size(), 2u);
  write("windows.jsonl", a);  // truncated below the offset
  windows_log_read();
  ASSERT_EQ(windows_log().size(), 1u);
  // The file is now longer than what was read, so its size looks like plain growth. Appending from
  // the old offset could also give two records, with the stale one first; the id of the first
  // record tells the two outcomes apart.
  write("windows.jsonl", b + a);  // other first line
  windows_log_read();
  ASSERT_EQ(windows_log().size(), 2u);
  EXPECT_EQ(windows_log()[0].windows[0].id, 2);

  // 30 bytes that grow to 100: the head changed, so the records are built anew.
  write("windows.jsonl", std::string(29, ' ') + "\n");
  windows_log_read();
  EXPECT_TRUE(windows_log().empty());
  std::string grown = std::string(29, ' ') + "\n" + a;
  write("windows.jsonl", grown);
  windows_log_read();
  EXPECT_EQ(windows_log().size(), 1u);
}

TEST_F(WindowLog, ALongStretchIsReadFromItsEndOnly) {
  set_segments({{"A", 0, 60000}});
  std::string one = line(kStart + 1, "[1,0,\"a\",\"" + std::string(200, 'x') + "\",0,0,1,1,0]");
  std::string text;
  std::size_t lines = 0;
  // Fills the file to at least twice the read cap with lines of equal length, so a read of one
  // cap's worth from the end holds roughly half of them. The 40 and 60 percent bounds leave room
  // for the line cut at the start.
  for (; text.size() < kWindowsReadCap * 2; ++lines) text += one;
  text += line(kStart + 10, "[3,0,\"last\",\"\",0,0,1,1,0]");
  write("windows.jsonl", text);
  windows_log_read();
  // Only whole lines of the last stretch: about half of them, the last one among them.
  EXPECT_LT(windows_log().size(), lines * 6 / 10);
  EXPECT_GT(windows_log().size(), lines * 4 / 10);
  EXPECT_EQ(windows_log().back().windows[0].id, 3);
  for (const auto& s : windows_log()) EXPECT_EQ(s.windows.size(), 1u);
  // The offset counts from the start of the file even though the front was skipped, otherwise the
  // next read would take old lines again.
  EXPECT_EQ(windows_tail().offset, double(text.size()));
  // Later reads take the appended bytes as usual.
  native::append_file(file("windows.jsonl"), line(kStart + 30, "[5,0,\"in\",\"\",0,0,1,1,0]"));
  std::size_t before = windows_log().size();
  windows_log_read();
  EXPECT_EQ(windows_log().size(), before + 1);
}

TEST_F(WindowLog, SnapshotsBeforeTheBufferStartAreDropped) {
  set_segments({{"A", 0, 60000}});
  // A snapshot holds until the next one. At the buffer start the one from 10 ms before is still in
  // force, while the one from 5000 ms before was already replaced.
  write("windows.jsonl", line(kStart - 5000, "[1,0,\"old\",\"\",0,0,1,1,0]") +
                             line(kStart - 10, "[2,0,\"before\",\"\",0,0,1,1,0]") +
                             line(kStart + 10, "[3,0,\"in\",\"\",0,0,1,1,0]"));
  windows_log_read();
  // The snapshot in force at the buffer start stays; nothing older.
  ASSERT_EQ(windows_log().size(), 2u);
  EXPECT_EQ(window_snapshot_at(kStart)->windows[0].id, 2);
  EXPECT_EQ(window_snapshot_at(kStart + 20)->windows[0].id, 3);
}

TEST_F(WindowLog, SnapshotsPointsAndVisibility) {
  set_segments({{"A", 0, 60000}});
  // Stacking order: topmost first. 20 is a dialog of 10; 30 a dialog of an unlisted window.
  write("windows.jsonl", line(kStart + 1000,
                              "[20,10,\"app\",\"Save\",100,100,50,50,0],"
                              "[30,99,\"x\",\"orphan\",500,500,50,50,0],"
                              "[11,0,\"hidden\",\"\",0,0,1920,1080,1],"
                              "[10,0,\"app\",\"Doc\",0,0,800,600,0]") +
                             line(kStart + 2000, "[1,0,\"a\",\"\",0,0,1,1,0]") +
                             line(kStart + 2000, "[2,0,\"a\",\"\",0,0,1,1,0]"));
  windows_log_read();
  // One millisecond before the first snapshot there is nothing in force, so the answer is null and
  // not the nearest record.
  EXPECT_EQ(window_snapshot_at(kStart + 999), nullptr);
  EXPECT_EQ(window_snapshot_at(std::nan("")), nullptr);
  EXPECT_EQ(window_snapshot_at(kStart + 2500)->windows[0].id, 2);     // later of equal "at"
  EXPECT_EQ(window_at_point(kStart + 1500, 110, 110)->id, 10);        // dialog picks its owner
  EXPECT_EQ(window_at_point(kStart + 1500, 510, 510)->id, 30);        // owner not listed
  EXPECT_EQ(window_at_point(kStart + 1500, 900, 900), std::nullopt);  // hidden one skipped
  // The point also lies in window 11, which is stacked above 10 but has state 1, so the search has
  // to go on below it.
  EXPECT_EQ(window_at_point(kStart + 1500, 700, 500)->id, 10);

  // `cls` is 0 for not shown, 1 for partly visible and 2 for wholly visible. `rect` is the chosen
  // window cut to the screen, and empty when the class is 0.
  struct Case {
    const char* what;
    std::string windows;
    bool popups;
    std::int32_t cls;
    std::optional<Rect> rect;
  };
  // Up to one pixel of loss still counts as whole: 1521 + 400 = 1921 passes a 1920 screen by 1 and
  // stays class 2 with width 399, while 1521.5 passes it by 1.5 and drops to 1. Covering lowers
  // the class but leaves the rectangle. The menu spans 450 to 650, so counting it widens 100..500
  // to 100..650, a width of 550.
  Case cases[] = {
      {"alone", "[10,0,\"a\",\"\",100,100,400,300,0]", true, 2, Rect{100, 100, 400, 300}},
      {"cut by 1 at the edge", "[10,0,\"a\",\"\",1521,0,400,300,0]", true, 2,
       Rect{1521, 0, 399, 300}},
      {"cut by 1.5", "[10,0,\"a\",\"\",1521.5,0,400,300,0]", true, 1, Rect{1521.5, 0, 398.5, 300}},
      {"covered", "[5,0,\"b\",\"\",450,350,100,100,0],[10,0,\"a\",\"\",100,100,400,300,0]", true, 1,
       Rect{100, 100, 400, 300}},
      {"overlap of 0.5 does not cover",
       "[5,0,\"b\",\"\",499.5,100,100,100,0],[10,0,\"a\",\"\",100,100,400,300,0]", true, 2,
       Rect{100, 100, 400, 300}},
      {"own menu grows it and never covers",
       "[6,10,\"a\",\"menu\",450,150,200,100,0],[10,0,\"a\",\"\",100,100,400,300,0]", true, 2,
       Rect{100, 100, 550, 300}},
      {"own menu not counted",
       "[6,10,\"a\",\"menu\",450,150,200,100,0],[10,0,\"a\",\"\",100,100,400,300,0]", false, 2,
       Rect{100, 100, 400, 300}},
      {"not shown", "[10,0,\"a\",\"\",100,100,400,300,1]", true, 0, std::nullopt},
      {"off screen", "[10,0,\"a\",\"\",3000,100,400,300,0]", true, 0, std::nullopt},
  };
  export_window_id().set(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    export_window_popups().set(c.popups);
    auto snap = parse_window_line(line(0, c.windows));
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->chosen_rect(), c.rect);
    EXPECT_EQ(snap->chosen_visibility(), c.cls);
  }
}

TEST_F(WindowLog, RunsChangesAndTrimming) {
  set_segments({{"A", 0, 60000}});
  export_window_id().set(10);
  std::string shown = "[10,0,\"a\",\"\",100,100,400,300,0]";
  std::string moved = "[10,0,\"a\",\"\",120,100,400,300,0]";
  std::string covered = "[5,0,\"b\",\"\",150,150,50,50,0]," + shown;
  std::string gone = "[10,0,\"a\",\"\",100,100,400,300,1]";
  std::string menu = "[6,10,\"a\",\"m\",110,110,10,10,0]," + moved;
  // Buffer time 0 is kStart here, so these offsets are also the times in the runs below.
  write("windows.jsonl", line(kStart + 1000, gone) + line(kStart + 5000, shown) +
                             line(kStart + 9000, covered) + line(kStart + 9500, shown) +
                             line(kStart + 10499, gone) + line(kStart + 20000, menu));
  windows_log_read();
  // The first run starts at the asked 2000, not at the snapshot from 1000 that decides it, and the
  // last is cut at 15000, before the menu snapshot at 20000.
  std::vector<VisibilityRun> want = {
      {2000, 5000, 0}, {5000, 9000, 2}, {9000, 9500, 1}, {9500, 10499, 2}, {10499, 15000, 0}};
  EXPECT_EQ(chosen_window_runs(2000, 15000), want);

  // In this range the window is covered and then hidden but keeps its place, and neither counts as
  // a move. The longer range takes in 20000, where x goes from 100 to 120 and an owned menu
  // appears.
  select(6000, 15000);
  auto ch = chosen_window_changes();
  EXPECT_FALSE(ch.moved);
  EXPECT_FALSE(ch.popups);
  select(6000, 25000);
  ch = chosen_window_changes();
  EXPECT_TRUE(ch.moved);
  EXPECT_TRUE(ch.popups);

  // The longest wholly visible run is 4000 ms (from 5000); visible anywhere 5000 to 10499.
  select(2000, 15000);
  trim_selection_to_window(true);
  EXPECT_EQ(clip_in().untracked(), 5000);
  EXPECT_EQ(clip_out().untracked(), 9000);
  select(2000, 15000);
  // With false, partly covered time counts too, so the runs 5000..9000, 9000..9500 and 9500..10499
  // join into one stretch.
  trim_selection_to_window(false);
  EXPECT_EQ(clip_in().untracked(), 5000);
  EXPECT_EQ(clip_out().untracked(), 10499);
  // Only 999 ms wholly visible: nothing changes.
  select(9500, 10499);
  trim_selection_to_window(true);
  EXPECT_EQ(clip_in().untracked(), 9500);
  EXPECT_EQ(clip_out().untracked(), 10499);
}

TEST_F(WindowLog, DisplayNamesLabelsAndTheChoice) {
  write("AppIcons/code.exe.txt", "  Visual Thing\n");
  // This text is not accepted as a name, so the key itself is returned, and that failure is
  // remembered for a while.
  write("AppIcons/term.txt", "bash - home");
  // Lies one level above the icon folder, just where the key "../secret" would lead.
  write("secret.txt", "Secret");
  EXPECT_EQ(app_display_name(u"Code.EXE"), u"Visual Thing");
  EXPECT_EQ(app_display_name(u"term"), u"term");
  write("AppIcons/term.txt", "Terminal");
  EXPECT_EQ(app_display_name(u"term"), u"term");  // not read again within 5 s
  write("AppIcons/code.exe.txt", "Visual Thing 2");
  EXPECT_EQ(app_display_name(u"code.exe"), u"Visual Thing");  // found names are kept
  forget_found_app_names();
  EXPECT_EQ(app_display_name(u"code.exe"), u"Visual Thing 2");
  EXPECT_EQ(app_display_name(u"term"), u"term");  // the failure's 5 s still hold
  // Puts the first name back and drops the remembered second one, because the labels further down
  // expect it.
  write("AppIcons/code.exe.txt", "Visual Thing");
  forget_found_app_names();
  // A name file is a name: its first line, capped, however much the file holds.
  write("AppIcons/huge.txt", std::string(1 << 20, 'N'));
  write("AppIcons/lines.txt", "\xEF\xBB\xBF Editor \r\nsecond line\n");
  // The four bytes after the 39 letters become two code units, and the result drops the pair
  // whole.
  write("AppIcons/wide.txt", std::string(39, 'a') + "\xF0\x9F\x98\x80" + "tail");
  String huge = app_display_name(u"huge");
  EXPECT_EQ(huge, String(kAppNameMax, u'N') + u"\u2026");
  EXPECT_EQ(app_display_name(u"lines"), u"Editor");
  // A cut never splits a character made of two code units.
  EXPECT_EQ(app_display_name(u"wide"), String(39, u'a') + u"\u2026");
  // Keys from the log never reach outside the folder.
  EXPECT_EQ(app_display_name(u"../secret"), u"../secret");
  EXPECT_EQ(app_display_name(u"x/../../secret"), u"x/../../secret");
  // The file exists inside the folder, yet a key with a slash is still returned unchanged.
  write("AppIcons/sub/a.txt", "Nested");
  EXPECT_EQ(app_display_name(u"sub/a"), u"sub/a");

  WindowEntry e{10, 0, u"code.exe", u"main.cpp", {}, 0};
  EXPECT_EQ(e.label(), u"Visual Thing \u00b7 main.cpp");
  // A title that is empty or equal to the application's name adds nothing, so the label is the
  // name alone.
  e.title = u"Visual Thing";
  EXPECT_EQ(e.label(), u"Visual Thing");
  e.title.clear();
  EXPECT_EQ(e.label(), u"Visual Thing");
  // Opened beforehand so that the closing check at the end means something.
  scope_options_open().set(true);
  pick_export_window(e);
  EXPECT_EQ(export_window_id().untracked(), 10);
  EXPECT_EQ(export_window_label().untracked(), u"Visual Thing");
  EXPECT_EQ(export_window_app().untracked(), u"code.exe");
  // Picking nothing clears the choice: id 0 means no window, and the application key goes with it.
  pick_export_window(std::nullopt);
  EXPECT_EQ(export_window_id().untracked(), 0);
  EXPECT_TRUE(export_window_app().untracked().empty());
  EXPECT_FALSE(scope_options_open().untracked());
}

}  // namespace rovel::testing
