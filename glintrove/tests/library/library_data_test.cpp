// The clip library's data: titles, the display order, paging, the partial files a load
// removes (and the ones it must leave to their writer), and the caches a reload prunes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "native/files/files.h"
#include "rovel/model/library_data.h"
#include "rovel/model/save_flow.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/text_format.h"
#include "rovel/views/library_view.h"
#include "view/node.h"
#include "view/tree_hooks.h"

namespace rovel {
namespace {

struct Library : ::testing::Test {
  std::string dir;
  double now = 0;
  void SetUp() override {
    char tmpl[] = "/tmp/rovel-library-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("ROVEL_OUT", dir.c_str(), 1);
    set_interface_english(false);
    now = native::wall_clock_ms();
    library_hooks().now_ms = [this] { return now; };
    library_hooks().preview_frame = [](const std::string&, const std::string&, double) {
      return std::vector<std::uint8_t>{'B', 'M', 0, 0};
    };
    library_hooks().later = [](std::function<void()>, double) {};
    library_page().set(0);
    save_busy_path().set(String{});
  }
  void TearDown() override {
    library_hooks() = {};
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  void touch(const std::string& name, const std::string& bytes = "x") {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  void age(const std::string& name, double minutes) {
    struct utimbuf t;
    t.actime = t.modtime = time_t(now / 1000 - minutes * 60);
    ::utime((dir + "/" + name).c_str(), &t);
  }
  bool exists(const std::string& name) {
    struct stat st;
    return ::stat((dir + "/" + name).c_str(), &st) == 0;
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const String& n : library_clips()) out.push_back(to_utf8(n));
    return out;
  }
};

TEST_F(Library, Titles) {
  struct Case {
    const char16_t* name;
    const char16_t* title;
  };
  const String md = month_day_text(3, 5);
  for (const Case& c :
       {Case{u"澜岫 2024-03-05 09-07-02.mp4", u""}, Case{u"Rovel 2024-03-05 09-07-02.mp4", u""}}) {
    EXPECT_EQ(clip_title(c.name), md + u" 09:07:02") << to_utf8(c.name);
  }
  // Clips saved from the same moment keep their number, so their tiles can be told apart.
  EXPECT_EQ(clip_title(u"澜岫 2024-03-05 09-07-02 (2).mp4"), md + u" 09:07:02 (2)");
  EXPECT_EQ(clip_title(u"Rovel 2024-03-05 09-07-02 (12).gif"), md + u" 09:07:02 (12) · GIF");
  EXPECT_EQ(clip_title(u"澜岫 2024-03-05 09-07-02 copy.mp4"), md + u" 09:07:02");
  EXPECT_EQ(clip_title(u"澜岫 2024-03-05 09-07-02.gif"), md + u" 09:07:02 · GIF");
  EXPECT_EQ(clip_title(u"holiday.mp4"), u"holiday");
  EXPECT_EQ(clip_title(u"澜岫 2024-xx-05 09-07-02.mp4"), u"澜岫 2024-xx-05 09-07-02");
}

TEST_F(Library, NewestSaveFirstAndNamesOrderOnlyClipsSavedTogether) {
  struct Clip {
    const char* name;
    double minutes_ago;
  } clips[] = {
      {"澜岫 2025-01-01 00-00-00.mp4", 30},
      {"Rovel 2024-01-01 00-00-00.mp4", 50},
      {"澜岫 2024-06-01 00-00-00 (2).mp4", 40},
      {"澜岫 2024-06-01 00-00-00.mp4", 1},
      {"澜岫 2024-07-01 00-00-00.gif", 20},
      {"X.GIF", 20},
      {"notes.txt", 0},
  };
  for (const Clip& c : clips) {
    touch(c.name);
    age(c.name, c.minutes_ago);
  }
  load_library();
  // The name that sorts last but was saved a minute ago leads; the two saved together keep the
  // names' order (the longer first).
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "澜岫 2024-06-01 00-00-00.mp4", "澜岫 2024-07-01 00-00-00.gif", "X.GIF",
                          "澜岫 2025-01-01 00-00-00.mp4", "澜岫 2024-06-01 00-00-00 (2).mp4",
                          "Rovel 2024-01-01 00-00-00.mp4"}));
  // "X.GIF" is listed but, its extension not being ".gif", treated as a video.
  EXPECT_FALSE(is_gif_clip(u"/a/X.GIF"));
  // Nine clips over two pages, the newest with the shortest name: it leads the first page.
  for (const Clip& c : clips) std::remove((dir + "/" + c.name).c_str());
  for (int i = 0; i < 9; ++i) {
    std::string n = i == 0 ? "a.mp4" : "澜岫 2024-06-0" + std::to_string(i) + " 00-00-00.mp4";
    touch(n);
    age(n, 10 + i);
  }
  load_library();
  ASSERT_EQ(listed().size(), 9u);
  EXPECT_EQ(listed().front(), "a.mp4");
  EXPECT_EQ(listed().back(), "澜岫 2024-06-08 00-00-00.mp4");
}

TEST_F(Library, TilesOfTwoSavesOfOneStretchSayWhenEachWasSaved) {
  touch("澜岫 2024-03-05 09-07-02.mp4");
  touch("Rovel 2024-03-05 09-07-02.mp4");
  touch("澜岫 2024-03-05 09-07-02 (2).mp4");
  touch("澜岫 2024-03-06 10-00-00.mp4");
  age("澜岫 2024-03-05 09-07-02.mp4", 3);
  age("Rovel 2024-03-05 09-07-02.mp4", 1);
  load_library();
  auto clock = [&](const char16_t* name) {
    double at = clip_saved_ms(name);
    double local = at + native::local_offset_at(at) * 60000.0;
    std::int64_t s = std::int64_t(std::floor(local / 1000)) % 86400;
    return two_digits(s / 3600) + u":" + two_digits(s / 60 % 60) + u":" + two_digits(s % 60);
  };
  const String md = month_day_text(3, 5);
  String plain = library_tile_title(u"澜岫 2024-03-05 09-07-02.mp4"),
         other = library_tile_title(u"Rovel 2024-03-05 09-07-02.mp4");
  EXPECT_NE(plain, other);
  EXPECT_EQ(plain, md + u" 09:07:02 \u00b7 " + clock(u"澜岫 2024-03-05 09-07-02.mp4") + u" 保存");
  // A title no other tile shares stays as it is; the number already tells a "(2)" apart.
  EXPECT_EQ(library_tile_title(u"澜岫 2024-03-05 09-07-02 (2).mp4"), md + u" 09:07:02 (2)");
  EXPECT_EQ(library_tile_title(u"澜岫 2024-03-06 10-00-00.mp4"),
            month_day_text(3, 6) + u" 10:00:00");
  set_interface_english(true);
  EXPECT_EQ(
      library_tile_title(u"Rovel 2024-03-05 09-07-02.mp4"),
      month_day_text(3, 5) + u" 09:07:02 \u00b7 saved " + clock(u"Rovel 2024-03-05 09-07-02.mp4"));
  set_interface_english(false);
}

TEST_F(Library, PagesOfEightAndTheClampAfterAShorterList) {
  load_library();
  EXPECT_TRUE(library_clips().empty());
  EXPECT_EQ(library_page_count(), 1);
  EXPECT_EQ(library_page().untracked(), 0);
  for (int i = 0; i < 9; ++i) touch("clip " + std::to_string(i) + ".mp4");
  load_library();
  EXPECT_EQ(library_page_count(), 2);
  library_page().set(1);
  EXPECT_FALSE(library_has_next_page());
  std::remove((dir + "/clip 0.mp4").c_str());
  load_library();
  EXPECT_EQ(library_page().untracked(), 0);
  EXPECT_EQ(library_page_count(), 1);
}

// Another writer's partial must survive: a recorder's hot-key save or a second viewer may be
// writing it right now. Only ours go at once; a foreign one only when old and not growing.
TEST_F(Library, PartialFilesOfOtherWritersAreLeftAlone) {
  touch("clip.mp4");
  touch("theirs.partial.mp4", "abc");
  touch("old.partial.gif", "abc");
  age("old.partial.gif", 30);
  touch("ours.partial.mp4");
  note_own_partial(from_utf8(dir + "/ours.partial.mp4"));
  load_library();
  EXPECT_EQ(listed(), (std::vector<std::string>{"clip.mp4"}));
  EXPECT_TRUE(exists("theirs.partial.mp4"));
  EXPECT_FALSE(exists("ours.partial.mp4"));
  // The old one has not been seen before: it might still grow.
  EXPECT_TRUE(exists("old.partial.gif"));
  load_library();
  EXPECT_FALSE(exists("old.partial.gif"));
  EXPECT_TRUE(exists("theirs.partial.mp4"));
  // An old file that grew between two loads stays.
  touch("slow.partial.mp4", "a");
  age("slow.partial.mp4", 30);
  load_library();
  touch("slow.partial.mp4", "ab");
  age("slow.partial.mp4", 30);
  load_library();
  EXPECT_TRUE(exists("slow.partial.mp4"));
}

TEST_F(Library, NothingIsDeletedWhileASaveRuns) {
  touch("ours.partial.mp4");
  note_own_partial(from_utf8(dir + "/ours.partial.mp4"));
  save_busy_path().set(from_utf8(dir + "/ours.mp4"));
  load_library();
  EXPECT_TRUE(exists("ours.partial.mp4"));
  EXPECT_TRUE(library_clips().empty());
  // The running save's own partial is known as ours once the save is over.
  touch("next.partial.mp4");
  save_busy_path().set(from_utf8(dir + "/next.mp4"));
  load_library();
  save_busy_path().set(String{});
  load_library();
  EXPECT_FALSE(exists("next.partial.mp4"));
  EXPECT_FALSE(exists("ours.partial.mp4"));
}

TEST_F(Library, TilePicturesAreCachedAndDroppedWithTheirClip) {
  touch("a.mp4");
  load_library();
  String path = from_utf8(dir + "/a.mp4");
  int asked = 0;
  library_hooks().preview_frame = [&asked](const std::string&, const std::string&, double) {
    ++asked;
    return std::vector<std::uint8_t>{'B', 'M', 1};
  };
  String key = tile_thumbnail_key(path);
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key.rfind(u"mem:saved-clip-" + path + u"|1|", 0), 0u);
  EXPECT_EQ(tile_thumbnail_key(path), key);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(image_has(key));
  std::remove((dir + "/a.mp4").c_str());
  load_library();
  EXPECT_FALSE(image_has(key));
}

TEST_F(Library, PendingAndFailedTilePictures) {
  touch("b.mp4");
  load_library();
  String path = from_utf8(dir + "/b.mp4");
  int repolls = 0;
  library_hooks().later = [&repolls](std::function<void()> f, double after) {
    EXPECT_EQ(after, 50);
    ++repolls;
    f();
  };
  std::vector<std::uint8_t> answer{0};
  library_hooks().preview_frame = [&answer](const std::string&, const std::string&, double) {
    return answer;
  };
  std::int32_t version = library_version().untracked();
  EXPECT_EQ(tile_thumbnail_key(path), u"");
  EXPECT_EQ(repolls, 1);
  EXPECT_EQ(library_version().untracked(), version + 1);
  answer = {1};
  EXPECT_EQ(tile_thumbnail_key(path), u"!");
}

TEST_F(Library, AnUnreadableFileIsAOneMillisecondVideo) {
  touch("broken.mp4", "not a movie");
  String path = from_utf8(dir + "/broken.mp4");
  EXPECT_EQ(clip_start_offset(path), 0);
  EXPECT_EQ(clip_length(path), 1);
  EXPECT_FALSE(is_av1_clip(path));
  EXPECT_TRUE(is_playable_clip(path));
  touch("broken.gif", "GIF89a");
  EXPECT_FALSE(is_playable_clip(from_utf8(dir + "/broken.gif")));
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

TEST(ClipPreview, PictureSizes) {
  struct Case {
    double w, h, aspect;
    bool full;
    double pw, ph;
  };
  for (const Case& c :
       {Case{1000, 720, 16.0 / 9, false, 904, 508.5},
        Case{1440, 900, 9.0 / 16, false, 428.625, 762},
        Case{1920, 1080, 16.0 / 9, true, 1920, 1080}, Case{60, 60, 16.0 / 9, false, 0, 0}}) {
    auto [pw, ph] = preview_picture_size(c.w, c.h, c.aspect, c.full);
    EXPECT_DOUBLE_EQ(pw, c.pw) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(ph, c.ph) << c.w << "x" << c.h;
  }
}

// A press seeks at once; a drag starts only 4 px from the press; the release seeks again only
// after a drag. Positions past either end clamp.
TEST(ClipPreview, PressesSeekAndDragsScrub) {
  std::vector<std::pair<char, double>> calls;
  ScrubActions act{[&calls](double t) {
                     calls.push_back({'s', t});
                   },
                   [&calls](double t) {
                     calls.push_back({'q', t});
                   }};
  library_scrubbing().set(false);
  preview_scrub_event(ulra::DragEvent::Down, 100, 400, 8000, act);
  preview_scrub_event(ulra::DragEvent::Move, 103, 400, 8000, act);
  preview_scrub_event(ulra::DragEvent::Up, 103, 400, 8000, act);
  EXPECT_EQ(calls, (std::vector<std::pair<char, double>>{{'s', 2000}}));
  calls.clear();
  preview_scrub_event(ulra::DragEvent::Down, 100, 400, 8000, act);
  preview_scrub_event(ulra::DragEvent::Move, 104, 400, 8000, act);
  EXPECT_TRUE(library_scrubbing().untracked());
  preview_scrub_event(ulra::DragEvent::Move, 900, 400, 8000, act);
  EXPECT_EQ(preview_drag_x(), 400);
  preview_scrub_event(ulra::DragEvent::Up, -50, 400, 8000, act);
  EXPECT_FALSE(library_scrubbing().untracked());
  EXPECT_EQ(calls, (std::vector<std::pair<char, double>>{
                       {'s', 2000}, {'q', 2080}, {'q', 8000}, {'s', 0}}));
  EXPECT_DOUBLE_EQ(preview_fraction(true, 100, 400, 0, 8000), 0.25);
  EXPECT_DOUBLE_EQ(preview_fraction(false, 100, 400, 6000, 8000), 0.75);
  EXPECT_DOUBLE_EQ(preview_fraction(false, 0, 0, 9000, 8000), 1);
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

// Each key command against a player at a given place, in and out of fullscreen.
TEST(ClipPreview, KeyCommands) {
  struct Case {
    const char16_t* name;
    double position;
    bool full;
    const char* calls;
  };
  const double length = 10000;
  for (const Case& c : {
           Case{u"play", 0, false, "toggle"},
           Case{u"escape", 0, false, "close"},
           Case{u"escape", 0, true, "full0"},
           Case{u"full", 0, false, "full1"},
           Case{u"full", 0, true, "full0"},
           Case{u"back5", 3000, false, "seek-2000"},
           Case{u"on5", 8000, false, "seek13000"},
           Case{u"back1", 3000, false, "seek2000"},
           Case{u"on1", 3000, false, "seek4000"},
           Case{u"frame-back", 3000, false, "step-1"},
           Case{u"frame-on", 3000, false, "step1"},
           Case{u"home", 3000, false, "seek0"},
           Case{u"latest", 3000, false, "pause seek10000"},
           Case{u"mark-back", 0, false, "adjacent-1"},
           Case{u"page-back", 0, false, "adjacent-1"},
           Case{u"mark-on", 0, false, "adjacent1"},
           Case{u"page-on", 0, false, "adjacent1"},
           Case{u"save", 0, false, ""},
           Case{u"zoom-in", 0, false, ""},
       }) {
    std::string calls;
    auto note = [&calls](const std::string& s) { calls += (calls.empty() ? "" : " ") + s; };
    auto n = [](double v) { return std::to_string(std::int64_t(v)); };
    PreviewKeyActions act;
    act.toggle_play = [&] { note("toggle"); };
    act.pause = [&] { note("pause"); };
    act.seek = [&](double t) { note("seek" + n(t)); };
    act.step_frames = [&](std::int32_t k) { note("step" + n(k)); };
    act.adjacent = [&](std::int32_t d) { note("adjacent" + n(d)); };
    act.fullscreen = [&] { return c.full; };
    act.set_fullscreen = [&](bool on) { note(on ? "full1" : "full0"); };
    act.close = [&] { note("close"); };
    act.position = [&] { return c.position; };
    act.length = [&] { return length; };
    bool taken = preview_key_command(String(c.name), act);
    // The page takes its own commands and lets every other name through.
    EXPECT_EQ(taken, std::string(c.calls) != "") << to_utf8(String(c.name));
    EXPECT_EQ(calls, c.calls) << to_utf8(String(c.name));
  }
}

// Without an open clip the page takes no key, so the window's own commands run.
TEST(ClipPreview, NoClipNoKeys) {
  library_clip_path().set(String{});
  EXPECT_FALSE(preview_key_command(u"play"));
  EXPECT_FALSE(preview_key_command(u"escape"));
}

// The hover card: its place above the bar and its picture height for an aspect.
TEST(ClipPreview, HoverCardBox) {
  struct Case {
    double x, w, aspect, left, height, picture;
  };
  for (const Case& c :
       {Case{50, 600, 16.0 / 9, 0, 165, 135}, Case{590, 600, 16.0 / 9, 352, 165, 135},
        Case{300, 600, 16.0 / 9, 176, 165, 135}, Case{150, 200, 16.0 / 9, 0, 165, 135},
        Case{150, 200, 9.0 / 16, 0, 210, 180}, Case{150, 600, 4, 26, 120, 90},
        Case{150, 600, 0, 26, 210, 180}}) {
    PreviewCardBox b = preview_card_box(c.x, c.w, c.aspect);
    EXPECT_DOUBLE_EQ(b.left, c.left) << c.x << " " << c.w;
    EXPECT_DOUBLE_EQ(b.width, 248);
    EXPECT_DOUBLE_EQ(b.height, c.height) << c.aspect;
    EXPECT_DOUBLE_EQ(b.picture_height, c.picture) << c.aspect;
    // Its bottom edge 6 above the bar's top.
    EXPECT_DOUBLE_EQ(b.top + b.height, -6);
  }
  EXPECT_EQ(preview_warm_offsets(true), (std::vector<double>{1000}));
  EXPECT_EQ(preview_warm_offsets(false), (std::vector<double>{1000, -1000, 2000, -2000}));
}

// The hover card's frame: neighbours are warmed at the decode size, a frame not yet ready is
// shown over the last ready one, and a time without a frame keeps the last ready one.
TEST(ClipPreview, HoverFrameWarmsNeighboursAndFallsBack) {
  std::vector<String> warmed;
  std::set<String> ready;
  PreviewFrameHooks hooks;
  hooks.key_at = [](double t) {
    if (t >= 5000) return String{};
    return String(u"k") + String(1, char16_t(u'0' + int(t / 1000)));
  };
  hooks.warm = [&warmed](const String& k) { warmed.push_back(k); };
  hooks.ready = [&ready](const String& k) { return ready.count(k) != 0; };
  using Src = std::optional<ulra::ImageSource>;
  auto src = [](const char16_t* key, const char16_t* fallback) {
    return Src(ulra::ImageSource{key, fallback, kPreviewFrameDecode});
  };
  String last;
  struct Step {
    bool gif;
    double t;
    std::vector<String> ready_now;
    std::vector<String> warms;
    Src shown;
    String last_after;
  };
  const std::vector<Step> steps = {
      // Nothing ready yet: the frame alone, with nothing to stand in.
      {false, 2500, {}, {u"k3", u"k1", u"k4", u"k0"}, src(u"k2", u""), u""},
      {false, 2500, {u"k2"}, {u"k3", u"k1", u"k4", u"k0"}, src(u"k2", u""), u"k2"},
      // The next frame is not decoded yet: the last ready one shows until it is.
      {false, 3500, {u"k2"}, {u"k4", u"k2", u"k1"}, src(u"k3", u"k2"), u"k2"},
      // No frame near the time: the last ready one stays.
      {false, 9000, {u"k2"}, {}, src(u"k2", u""), u"k2"},
      // A GIF warms only the frame one second ahead; times before the start ask for 0.
      {true, 3200, {u"k2", u"k3"}, {u"k4"}, src(u"k3", u""), u"k3"},
      {false, 500, {u"k3"}, {u"k1", u"k0", u"k2", u"k0"}, src(u"k0", u"k3"), u"k3"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.t);
    warmed.clear();
    ready = std::set<String>(s.ready_now.begin(), s.ready_now.end());
    EXPECT_EQ(preview_frame_picture(s.gif, s.t, last, hooks), s.shown);
    EXPECT_EQ(warmed, s.warms);
    EXPECT_EQ(last, s.last_after);
  }
  String none;
  EXPECT_EQ(preview_frame_picture(false, 9000, none, hooks), std::nullopt);
}

// A tap on the picture plays or pauses; a second tap soon after at the same place toggles
// fullscreen instead, and a third starts a new pair.
TEST(ClipPreview, DoubleTapTogglesFullscreen) {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  tree.advance_clock(1000);
  int taps = 0, doubles = 0;
  ulra::View box = root;
  root.child([&](ulra::View b) {
    ulra::set_width(b, std::optional<double>(200));
    ulra::set_height(b, std::optional<double>(100));
    box = b;
    preview_picture_taps(
        b, [&taps] { ++taps; }, [&doubles] { ++doubles; });
  });
  tree.frame(1000);
  struct Tap {
    double t, x;
    int taps, doubles;
  };
  for (const Tap& c : {Tap{1000, 50, 1, 0}, Tap{1200, 50, 1, 1}, Tap{1300, 50, 2, 1},
                       Tap{2000, 50, 3, 1}, Tap{2100, 60, 4, 1}, Tap{2200, 60, 4, 2}}) {
    SCOPED_TRACE(c.t);
    tree.set_pointer(c.x, 40);
    ASSERT_TRUE(tree.press_node(box.id(), c.t));
    EXPECT_EQ(taps, c.taps);
    EXPECT_EQ(doubles, c.doubles);
  }
}

// Shades are darkest at their edge; bars hide only in fullscreen with nothing holding them.
TEST(ClipPreview, ShadesAndBars) {
  EXPECT_EQ(preview_shade_alpha(0, true), 158);
  EXPECT_EQ(preview_shade_alpha(15, true), 0);
  EXPECT_EQ(preview_shade_alpha(15, false), 158);
  EXPECT_EQ(preview_shade_alpha(0, false), 0);
  EXPECT_EQ(preview_shade_alpha(5, true), preview_shade_alpha(10, false));
  EXPECT_TRUE(preview_bars_wanted(false, false, false, false, false));
  EXPECT_FALSE(preview_bars_wanted(true, false, false, false, false));
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(preview_bars_wanted(true, i == 0, i == 1, i == 2, i == 3)) << i;
}

}  // namespace
}  // namespace rovel
