// The note: reading "note.json" (types, the byte-order mark, the change cache), which request
// replaces which, the cards' texts in both languages, the note process's timers (saving that
// turns saved, warm starts, the 30 s give-up, copy and close) with its copy kept alive, and the
// save notice over the main window.
#include "../store/store_fixture.h"

#include "rovel/app/note_window.h"
#include "rovel/common/desktop.h"
#include "rovel/common/save_timers.h"
#include "rovel/model/app_state.h"
#include "rovel/model/library_data.h"
#include "rovel/model/note_request.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/note_card.h"
#include "rovel/views/save_notice.h"
#include "view/tree.h"
#include "window/access_records.h"
#include "zq/startup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

namespace rovel::testing {

namespace {

NoteRequest req(std::int32_t id, const String& mode, const String& path = {},
                const String& text = {}, bool warn = false) {
  NoteRequest r;
  r.id = id;
  r.mode = mode;
  r.path = path;
  r.text = text;
  r.warn = warn;
  return r;
}

struct Placed {
  double w, h;
  bool cloaked;
};

// The view timers make up for a tree clock that lags the steady one; a clock that only goes
// forward, across the tests too, never lags.
double& shared_clock() {
  static double t = 1000;
  return t;
}

struct NoteTest : StoreTest {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  double clock = shared_clock();
  std::vector<Placed> placed, resized;
  std::vector<std::int32_t> exits;
  int uncloaks = 0, hides = 0;
  bool pointer_over = false, held = false, manager = false;
  std::vector<String> opened;

  void SetUp() override {
    StoreTest::SetUp();
    zq::zq_package_init();
    app_reduced_motion().set(false);
    set_interface_english(false);
    for (const char* v : {"ROVEL_NOTE", "ROVEL_NOTE_PATH", "ROVEL_NOTE_TEXT", "ROVEL_NOTE_WARN"})
      ::unsetenv(v);
    reset_note_request_cache();
    current_note_request().set(std::nullopt);
    copied_clip_path().set(String{});
    save_notice_text().set(String{});
    save_notice_path().set(String{});
    tree.advance_clock(clock);
    // The cards' clips are not videos: no decode thread may still read them as the test ends.
    library_hooks().preview_frame = [](const std::string&, const std::string&, double) {
      return std::vector<std::uint8_t>{1};
    };
    NoteProcessHooks& h = note_process_hooks();
    h = NoteProcessHooks{};
    h.place = [this](double w, double h, bool c) { placed.push_back({w, h, c}); };
    h.resize = [this](double w, double h) { resized.push_back({w, h, false}); };
    h.uncloak = [this] { ++uncloaks; };
    h.hide = [this] { ++hides; };
    h.exit = [this](std::int32_t code) { exits.push_back(code); };
    h.now = [this] { return clock; };
    h.pointer_over = [this] { return pointer_over; };
    h.clipboard_held = [this] { return held; };
    h.hand_clipboard_over = [this] {
      if (manager) held = false;
      return manager;
    };
    h.open_file = [this](const String& p) {
      opened.push_back(p);
      return true;
    };
    set_file_clipboard([this](const std::string&) {
      held = true;
      return 1;
    });
  }
  void TearDown() override {
    note_process_hooks() = NoteProcessHooks{};
    library_hooks().preview_frame = {};
    set_file_clipboard({});
    shared_clock() = clock + 100000;
    StoreTest::TearDown();
  }
  void advance(double ms) {
    // Small steps: a timer set by a timer runs in its own step.
    for (double left = ms; left > 0; left -= 50) {
      clock += std::min(50.0, left);
      tree.advance_clock(clock);
      tree.frame(clock);
    }
  }
  void note_file(int id, const std::string& mode, const std::string& path = "",
                 const std::string& text = "", bool warn = false) {
    write("note.json", "{\"id\":" + std::to_string(id) + ",\"mode\":\"" + mode + "\",\"path\":\"" +
                           path + "\",\"text\":\"" + text +
                           "\",\"warn\":" + (warn ? "true" : "false") + "}");
  }
  void words_under(ulra::View v, std::vector<std::string>& out) {
    const ulra::Node& n = tree.node(v.slot);
    if (!n.paint.words.empty()) out.push_back(u8(n.paint.words));
    for (ulra::View c : v.children()) words_under(c, out);
  }
  std::vector<std::string> words() {
    std::vector<std::string> out;
    words_under(root, out);
    return out;
  }
  bool shows(const std::string& w) {
    auto all = words();
    return std::find(all.begin(), all.end(), w) != all.end();
  }
  // The pressable whose label reads so.
  std::optional<ulra::View> button(ulra::View v, const std::string& label) {
    const ulra::Node& n = tree.node(v.slot);
    if (n.cold_read().says && u8(n.cold_read().says->label) == label) return v;
    for (ulra::View c : v.children())
      if (auto b = button(c, label)) return b;
    return std::nullopt;
  }
  void press(const std::string& label) {
    auto b = button(root, label);
    ASSERT_TRUE(b) << label;
    ASSERT_TRUE(tree.press_node(b->id(), clock));
  }
};

}  // namespace

TEST_F(NoteTest, TheFileIsReadByItsTypes) {
  struct Case {
    const char* text;
    bool some;
    std::int32_t id;
    const char* mode;
    const char* path;
    bool warn;
  };
  const Case cases[] = {
      {"", false, 0, "", "", false},
      {"[1,2]", false, 0, "", "", false},
      {"{\"id\":", false, 0, "", "", false},
      {"\xEF\xBB\xBF{\"id\":7,\"mode\":\"saved\",\"path\":\"/c.mp4\",\"warn\":true}", true, 7,
       "saved", "/c.mp4", true},
      {"{\"id\":\"7\",\"mode\":\"text\",\"warn\":\"true\"}", true, -1, "text", "", false},
      {"{\"id\":7.9,\"mode\":3,\"path\":null}", true, 7, "", "", false},
      {"{\"id\":1e12,\"mode\":\"text\"}", true, 2147483647, "text", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<NoteRequest> r = NoteRequest::from_text(from_utf8(c.text));
    ASSERT_EQ(r.has_value(), c.some);
    if (!r) continue;
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(u8(r->mode), c.mode);
    EXPECT_EQ(u8(r->path), c.path);
    EXPECT_EQ(r->warn, c.warn);
  }
  EXPECT_FALSE(note_request());  // no file
  EXPECT_EQ(req(7, u"saved", u"/c.mp4").height(), 140);
  EXPECT_EQ(req(7, u"saved", u"").height(), 52);
  EXPECT_EQ(req(7, u"text", u"/c.mp4").height(), 52);
  ::setenv("ROVEL_NOTE", "saved", 1);
  EXPECT_EQ(note_card_height(), 52);
  ::setenv("ROVEL_NOTE_PATH", "/c.mp4", 1);
  EXPECT_EQ(note_card_height(), 140);
  ::setenv("ROVEL_NOTE", "x", 1);
  EXPECT_EQ(note_card_height(), 52);
}

TEST_F(NoteTest, TheFileIsParsedOnlyAfterItChanged) {
  note_file(3, "text", "", "a");
  ASSERT_TRUE(note_request());
  std::int32_t parses = note_request_parses();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(note_request()->id, 3);
  EXPECT_EQ(note_request_parses(), parses);
  note_file(4, "text", "", "a longer text");
  EXPECT_EQ(note_request()->id, 4);
  EXPECT_EQ(note_request_parses(), parses + 1);
  native::remove_file(file("note.json"));
  EXPECT_FALSE(note_request());
}

// The recorder may write two requests of one size within one step of the file clock: the second
// must still be seen, while a file left alone is not parsed again.
TEST_F(NoteTest, ARequestWrittenWithinTheFileClocksStepIsStillSeen) {
  // Both writes carry one time that is not behind the reads, as two writes within one step of
  // the file clock do, however slowly the test runs.
  timespec step{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &step), 0);
  step.tv_sec += 10;
  const timespec times[2] = {step, step};
  note_file(3, "text", "", "a");
  ASSERT_EQ(::utimensat(AT_FDCWD, file("note.json").c_str(), times, 0), 0);
  ASSERT_EQ(note_request()->id, 3);
  note_file(4, "text", "", "a");
  ASSERT_EQ(::utimensat(AT_FDCWD, file("note.json").c_str(), times, 0), 0);
  EXPECT_EQ(note_request()->id, 4);
  std::int32_t parses = note_request_parses();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(note_request()->id, 4);
  EXPECT_EQ(note_request_parses(), parses);
}

TEST_F(NoteTest, WhichRequestReplacesWhich) {
  NoteRequest saving = req(5, u"saved", u""), saved = req(5, u"saved", u"/c.mp4");
  NoteRequest warm = req(5, u"", u""), newer = req(6, u"text", u"", u"hi"),
              blank = req(9, u"", u"");
  EXPECT_EQ(note_take(saving, saved), NoteTake::grow);
  EXPECT_EQ(note_take(saved, saved), NoteTake::none);
  EXPECT_EQ(note_take(warm, saved), NoteTake::none);  // a warm start's standing request
  EXPECT_EQ(note_take(saved, newer), NoteTake::replace);
  EXPECT_EQ(note_take(newer, saved), NoteTake::none);  // older
  EXPECT_EQ(note_take(saved, blank), NoteTake::none);  // an empty mode is no request
  EXPECT_EQ(note_take(std::nullopt, newer), NoteTake::replace);
  EXPECT_EQ(note_close_delay(saving), std::nullopt);
  EXPECT_EQ(note_close_delay(saved), 8000);
  EXPECT_EQ(note_close_delay(req(1, u"text", u"", u"x", true)), 7000);
  EXPECT_EQ(note_close_delay(req(1, u"odd")), 4000);
}

TEST_F(NoteTest, CardsSayTheirStateInBothLanguages) {
  write("clip.mp4", "not really a clip");
  std::string clip = file("clip.mp4");
  struct Case {
    NoteRequest request;
    std::vector<std::string> zh, en;
  };
  const Case cases[] = {
      {req(1, u"saved", from_utf8(clip)),
       {"已保存最近 30 秒", "1 KB", "播放", "复制", "打开位置"},
       {"Saved the last 30 s", "1 KB", "Play", "Copy", "Show in folder"}},
      {req(1, u"saved", u""), {"正在保存最近 30 秒…"}, {"Saving the last 30 s…"}},
      {req(1, u"text", u"", u"没能保存（磁盘已满）", true), {"没能保存（磁盘已满）"}, {}},
  };
  for (const Case& c : cases) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(u8(c.request.mode + u" " + c.request.path) + (english ? " en" : " zh"));
      set_interface_english(english);
      ulra::View card = root.child([&](ulra::View v) { note_cards(v, c.request, {}); });
      for (const std::string& w : english ? c.en : c.zh) EXPECT_TRUE(shows(w)) << w;
      EXPECT_TRUE(button(root, english ? "Close" : "关闭"));
      root.remove_child(card);
    }
  }
  // An unknown mode shows nothing.
  ulra::View card = root.child([&](ulra::View v) { note_cards(v, req(1, u"odd"), {}); });
  EXPECT_TRUE(words().empty());
  (void)card;
}

// A saved clip's note says the seconds the clip holds, not the recorder's setting: a buffer
// that held less than "lastSeconds" gives a shorter clip.
TEST_F(NoteTest, TheSavedCardSaysTheClipsOwnLength) {
  if (std::system("command -v ffmpeg > /dev/null") != 0) GTEST_SKIP() << "needs ffmpeg";
  std::string clip = file("clip 2.mp4");
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 "
                         "-t 2 -c:v libx264 -pix_fmt yuv420p '" +
                         clip + "'")
                            .c_str()),
            0);
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "en" : "zh");
    set_interface_english(english);
    ulra::View card =
        root.child([&](ulra::View v) { note_cards(v, req(1, u"saved", from_utf8(clip)), {}); });
    EXPECT_TRUE(shows(english ? "Saved the last 2 s" : "已保存最近 2 秒"));
    EXPECT_FALSE(shows(english ? "Saved the last 30 s" : "已保存最近 30 秒"));
    root.remove_child(card);
  }
}

// The desktop's pointer over the note keeps it up even when the note's tree was told of no
// move (a pointer resting where the note appeared); once it leaves, the next check ends it.
TEST_F(NoteTest, ThePointerTheDesktopHasOverTheNoteKeepsIt) {
  bool inside = true;
  note_process_hooks().pointer_over = {};
  desktop_hooks().pointer_inside = [&inside](std::int32_t) { return inside; };
  write("clip.mp4", "x");
  ::setenv("ROVEL_NOTE", "saved", 1);
  ::setenv("ROVEL_NOTE_PATH", file("clip.mp4").c_str(), 1);
  note_card_root(root);
  advance(12000);
  EXPECT_TRUE(exits.empty()) << "closed under the pointer";
  inside = false;
  advance(2500);
  EXPECT_EQ(exits, std::vector<std::int32_t>{0});
  desktop_hooks().pointer_inside = {};
}

// The saving dot's pulse follows the coarse clock: over a second of 60 frames its opacity is
// worked out again about ten times, and it still runs through the pulse.
TEST_F(NoteTest, TheSavingDotPulsesAtTheCoarseClock) {
  root.child([&](ulra::View v) { note_cards(v, req(1, u"saved", u""), {}); });
  std::optional<ulra::View> dot;
  std::function<void(ulra::View)> find = [&](ulra::View v) {
    if (tree.node(v.slot).paint.radius == 4) dot = v;
    for (ulra::View c : v.children()) find(c);
  };
  find(root);
  ASSERT_TRUE(dot);
  const int64_t before = tree.stats.bindings_run;
  double lowest = 1, highest = 0;
  for (int i = 0; i < 84; ++i) {  // 1.4 s, one whole period
    clock += 1000.0 / 60;
    tree.advance_clock(clock);
    tree.frame(clock);
    const double a = tree.node(dot->slot).paint.alpha;
    lowest = std::min(lowest, a);
    highest = std::max(highest, a);
  }
  EXPECT_LE(tree.stats.bindings_run - before, 16) << "the pulse ran with every frame";
  EXPECT_LT(lowest, 0.6);
  EXPECT_GT(highest, 0.95);
}

TEST_F(NoteTest, ASavingNoteGrowsWhenItsPathArrivesAndClosesEightSecondsLater) {
  note_file(4, "saved");
  ::setenv("ROVEL_NOTE", "saved", 1);
  note_card_root(root);
  advance(100);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].h, 52);
  EXPECT_TRUE(placed[0].cloaked);
  EXPECT_EQ(uncloaks, 1);
  EXPECT_TRUE(shows("正在保存最近 30 秒…"));
  advance(20000);
  EXPECT_TRUE(exits.empty());  // no close timer while saving

  write("clip.mp4", "x");
  note_file(4, "saved", file("clip.mp4"));
  advance(200);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].h, 140);
  EXPECT_EQ(placed.size(), 1u);  // grown in place
  EXPECT_TRUE(shows("已保存最近 30 秒"));
  advance(7600);
  EXPECT_TRUE(exits.empty());
  // The pointer resting on the note keeps it.
  pointer_over = true;
  advance(6000);
  EXPECT_TRUE(exits.empty());
  pointer_over = false;
  advance(2100);
  EXPECT_EQ(exits, std::vector<std::int32_t>{0});
}

TEST_F(NoteTest, AWarmNoteWaitsForANewerRequest) {
  note_file(7, "text", "", "old");
  ::setenv("ROVEL_NOTE", "warm", 1);
  note_card_root(root);
  advance(100);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(placed[0].cloaked);
  EXPECT_EQ(uncloaks, 0);
  advance(2500);
  EXPECT_EQ(hides, 1);
  EXPECT_TRUE(words().empty());
  note_file(9, "", "", "a larger id without a mode");
  advance(300);
  EXPECT_EQ(placed.size(), 1u);
  note_file(8, "text", "", "磁盘快满了", true);
  advance(300);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1].h, 52);
  EXPECT_EQ(uncloaks, 1);
  EXPECT_TRUE(shows("磁盘快满了"));
  advance(6500);
  EXPECT_TRUE(exits.empty());  // a warning stays 7000 ms
  advance(800);
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(NoteTest, ASavingNoteThatNeverGetsItsPathGivesUp) {
  ::setenv("ROVEL_NOTE", "saved", 1);
  note_card_root(root);
  advance(29900);
  EXPECT_TRUE(exits.empty());
  advance(400);
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(NoteTest, AnEqualRequestWrittenAgainRestartsNothing) {
  note_file(2, "text", "", "hello");
  ::setenv("ROVEL_NOTE", "warm", 1);
  note_card_root(root);
  advance(100);
  note_file(3, "text", "", "hello");
  advance(2000);
  ASSERT_EQ(placed.size(), 2u);
  write("note.json",
        "{\"id\":3,\"mode\":\"text\",\"path\":\"\",\"text\":\"hello\",\"warn\":false} ");
  advance(1500);
  EXPECT_EQ(placed.size(), 2u);
  EXPECT_EQ(exits.size(), 0u);
  advance(600);  // 4000 ms after the first show
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(NoteTest, CopyReadsCopiedAndTheCopyOutlivesTheNote) {
  write("clip.mp4", "x");
  ::setenv("ROVEL_NOTE", "saved", 1);
  ::setenv("ROVEL_NOTE_PATH", file("clip.mp4").c_str(), 1);
  note_card_root(root);
  advance(100);
  press("复制");
  EXPECT_EQ(u8(copied_clip_path().get()), file("clip.mp4"));
  advance(50);
  EXPECT_TRUE(shows("已复制"));
  advance(3900);
  EXPECT_TRUE(exits.empty());
  // No clipboard manager: the process hides and keeps serving the copy.
  advance(200);
  EXPECT_EQ(hides, 1);
  EXPECT_TRUE(exits.empty());
  advance(60000);
  EXPECT_TRUE(exits.empty());
  held = false;  // another program copied something
  advance(300);
  EXPECT_EQ(exits, std::vector<std::int32_t>{0});
}

TEST_F(NoteTest, TheCopyEndsWithTheTenMinuteCapOrTheManager) {
  write("clip.mp4", "x");
  ::setenv("ROVEL_NOTE", "saved", 1);
  ::setenv("ROVEL_NOTE_PATH", file("clip.mp4").c_str(), 1);
  note_card_root(root);
  advance(100);
  press("复制");
  press("关闭");
  EXPECT_TRUE(exits.empty());
  advance(kClipboardLingerMs - 1000);
  EXPECT_TRUE(exits.empty());
  advance(1500);
  EXPECT_EQ(exits.size(), 1u);

  // With a manager the process ends at once.
  exits.clear();
  copied_clip_path().set(String{});
  manager = true;
  root.remove_child(root.children().back());
  note_card_root(root);
  advance(100);
  press("播放");
  EXPECT_TRUE(exits.empty() || !held);
  press("复制");
  press("关闭");
  EXPECT_EQ(exits, std::vector<std::int32_t>{0});
}

TEST_F(NoteTest, PlayAndFolderEndTheNote) {
  write("clip.mp4", "x");
  ::setenv("ROVEL_NOTE", "saved", 1);
  ::setenv("ROVEL_NOTE_PATH", file("clip.mp4").c_str(), 1);
  note_card_root(root);
  advance(100);
  press("播放");
  EXPECT_EQ(opened, std::vector<String>{from_utf8(file("clip.mp4"))});
  EXPECT_EQ(exits.size(), 1u);
}

// "Show in folder" waits for the desktop's opener: one that ends well ends the note; one that
// finds no way to open the folder, or none at all, leaves the note up past its close time,
// saying so in the size's place.
TEST_F(NoteTest, AFolderTheOpenerCannotOpenIsSaidOnTheNote) {
  struct Case {
    const char* opener;  // the stand-in's body; empty: no opener on the path
    bool opens;
  } cases[] = {{"exit 0", true}, {"exit 3", false}, {"", false}};
  write("clip.mp4", "x");
  const std::string bin = file("bin");
  std::filesystem::create_directories(bin);
  // Only the stand-in is on the path, and only while the note runs.
  struct PathKept {
    std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    ~PathKept() {
      ::setenv("PATH", before.c_str(), 1);
      set_root_view_timer({});
    }
  } kept;
  ::setenv("PATH", bin.c_str(), 1);
  // The opener's polls on the note's own clock.
  set_root_view_timer([this](double ms, std::function<void()> fn) {
    (void)root.at(root.tree_now() + ms, std::move(fn));
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    std::filesystem::remove(bin + "/xdg-open");
    if (*c.opener) {
      write("bin/xdg-open", std::string("#!/bin/sh\n") + c.opener + "\n");
      std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    }
    exits.clear();
    unopened_folder_path().set(String{});
    if (!root.children().empty()) root.remove_child(root.children().back());
    ::setenv("ROVEL_NOTE", "saved", 1);
    ::setenv("ROVEL_NOTE_PATH", file("clip.mp4").c_str(), 1);
    note_card_root(root);
    advance(100);
    ASSERT_TRUE(shows("1 KB")) << ::testing::PrintToString(words());
    press("打开位置");
    // The opener is a real process: its end is waited for in real time.
    for (int i = 0; i < 200 && exits.empty() && !shows("文件夹未能打开"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      advance(50);
    }
    if (c.opens) {
      EXPECT_EQ(exits, std::vector<std::int32_t>{0});
      EXPECT_FALSE(shows("文件夹未能打开"));
    } else {
      advance(20000);
      EXPECT_TRUE(exits.empty()) << "the note went before its failure was seen";
      EXPECT_TRUE(shows("文件夹未能打开")) << ::testing::PrintToString(words());
      press("关闭");
      EXPECT_EQ(exits, std::vector<std::int32_t>{0});
    }
  }
}

TEST_F(NoteTest, OnlyAFileOfThisMachineIsOpened) {
  for (const char* path : {"https://example.com/clip.mp4", "clip.mp4", "/no/such/clip.mp4"}) {
    SCOPED_TRACE(path);
    exits.clear();
    if (!root.children().empty()) root.remove_child(root.children().back());
    ::setenv("ROVEL_NOTE", "saved", 1);
    ::setenv("ROVEL_NOTE_PATH", path, 1);
    note_card_root(root);
    advance(100);
    press("播放");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(exits.size(), 1u);  // a failed open still closes the note
  }
}

TEST_F(NoteTest, TheSaveNoticeShowsTheOutcomeAndFadesWithItsLastContent) {
  write("clip.mp4", "x");
  save_notice(root);
  ulra::View layer = root.children().back();
  ulra::View card = layer.children().back();
  auto out_of_layout = [&] { return tree.node(card.slot).layout.style.display == 1; };
  advance(50);
  EXPECT_TRUE(out_of_layout());

  save_notice_text().set(translate_format(u"已保存 {0} 的片段", {u"0:30"}));
  save_notice_path().set(from_utf8(file("clip.mp4")));
  advance(400);
  EXPECT_FALSE(out_of_layout());
  EXPECT_TRUE(shows("已保存 0:30 的片段"));
  EXPECT_TRUE(shows("打开位置"));
  // At least the note's 140: a two-line title or a note of what the save added makes it taller.
  std::function<bool(ulra::View, double)> has_height = [&](ulra::View v, double h) {
    if (tree.node(v.slot).layout.style.min_height.value == h) return true;
    for (ulra::View c : v.children())
      if (has_height(c, h)) return true;
    return false;
  };
  EXPECT_TRUE(has_height(card, 140));
  ASSERT_TRUE(button(card, "关闭"));

  dismiss_save_notice();
  EXPECT_TRUE(save_notice_text().get().empty());
  advance(50);
  EXPECT_TRUE(shows("已保存 0:30 的片段"));  // fading out with its content
  advance(300);
  EXPECT_TRUE(out_of_layout());

  EXPECT_TRUE(save_notice_warns(u"没能保存（磁盘已满）"));
  EXPECT_FALSE(save_notice_warns(u"正在保存…"));
  set_interface_english(true);
  EXPECT_FALSE(save_notice_warns(translate_format(u"没能保存（{0}）", {u"disk full"})));
}

}  // namespace rovel::testing
