// The library and the clip preview driven on demo data, in both languages: three clips saved
// from the same moment keep apart by their titles (the number, or the time each was saved) and
// show their codec; a clip whose first
// second is black (a window off screen there) shows a picture on its tile; the play disc shows
// while the pointer rests on a tile; the preview hides the page under it and its sound button
// shows its tip and slider. The keyboard alone walks the library page and its title bar, never
// the main window the page covers, each stop showing its focus, and opens the settings sheet
// over the page; back on the main window each of its stops shows its focus.
#include "drive_fixture.h"

#include <cstdio>
#include <memory>

namespace {

using namespace drive_test;

std::string shell(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// How many pixels of a part of a shot have (about) one colour.
int pixels_of(const std::string& png, int x, int y, int w, int h, const std::string& colour) {
  return std::atoi(shell("convert '" + png + "' -crop " + std::to_string(w) + "x" +
                         std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                         " +repage -fuzz 4% -fill black +opaque '" + colour +
                         "' -fill white -opaque '" + colour +
                         "' -format '%[fx:round(mean*w*h)]' info:")
                       .c_str());
}

// How many colours a part of a shot holds: a picture has many, a flat ground one or two.
int colours(const std::string& png, int x, int y, int w, int h) {
  return std::atoi(shell("convert '" + png + "' -crop " + std::to_string(w) + "x" +
                         std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                         " +repage -unique-colors txt:- | grep -c '^[0-9]'")
                       .c_str());
}

// The mean brightness (0 to 1) of a part of a shot.
double brightness(const std::string& png, int x, int y, int w, int h) {
  return std::atof(shell("convert '" + png + "' -crop " + std::to_string(w) + "x" +
                         std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                         " +repage -colorspace gray -format '%[fx:mean]' info:")
                       .c_str());
}

// Two clips saved from the same moment into a run's clip folder; the numbered one the newer.
void two_clips(const std::string& clips) {
  std::system(("mkdir -p '" + clips + "'").c_str());
  for (const char* name : {"澜岫 2024-03-05 09-07-02.mp4", "澜岫 2024-03-05 09-07-02 (2).mp4"})
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30 "
                           "-t 2 -c:v libx264 -pix_fmt yuv420p '" +
                           clips + "/" + name + "'")
                              .c_str()),
              0);
}

struct LibraryDrive : DriveViewer {};

TEST_F(LibraryDrive, TilesKeepApartShowTheirPictureAndThePreviewHidesThePage) {
  if (std::system("command -v ffmpeg > /dev/null && command -v convert > /dev/null") != 0)
    GTEST_SKIP() << "needs ffmpeg and ImageMagick";
  struct Case {
    const char* language;
    const char* paused;
    const char* library;
    const char* title;  // of the clip with the number
    const char* saved;  // what tells the two saves without a number apart
    const char *mute, *full;
  } cases[] = {
      {"en", "Paused", "Saved clips", "Mar 5 09:07:02 (2)", "09:07:02 · saved ", "Mute",
       "Full screen"},
      {"zh_CN", "已暂停", "已保存片段", "3月5日 09:07:02 (2)", " 保存", "静音", "全屏"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string run_dir = dir + "/" + c.language;
    std::system(("mkdir -p '" + run_dir + "'").c_str());
    extra_env = {std::string("LANGUAGE=") + c.language};
    std::string clips = use_clip_folder(run_dir, extra_env) + "/" +
                        (std::string(c.language) == "en" ? "Rovel" : "澜岫");
    std::system(("mkdir -p '" + clips + "'").c_str());
    // Saved from the same moment: the plain name and the one with its number. The numbered
    // one starts with a black second.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30 "
                           "-t 3 -c:v libx264 -pix_fmt yuv420p '" +
                           clips + "/澜岫 2024-03-05 09-07-02.mp4'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=black:size=640x360:"
                           "rate=30:duration=1 -f lavfi -i testsrc=size=640x360:rate=30:duration=3 "
                           "-filter_complex concat=n=2:v=1:a=0 -c:v libx264 -pix_fmt yuv420p '" +
                           clips + "/澜岫 2024-03-05 09-07-02 (2).mp4'")
                              .c_str()),
              0);
    // The same stretch saved an hour before in the other language's folder: its title alone
    // would be the plain clip's, so both say when they were saved.
    ASSERT_EQ(std::system(("cp '" + clips + "/澜岫 2024-03-05 09-07-02.mp4' '" + clips +
                           "/Rovel 2024-03-05 09-07-02.mp4' && touch -d '-1 hour' '" + clips +
                           "/Rovel 2024-03-05 09-07-02.mp4'")
                              .c_str()),
              0);
    std::string lang = std::string(c.language) == "en" ? "en" : "zh";
    std::string script = std::string("until ") + c.paused + "\ntap =" + c.library + "\nuntil " +
                         c.title + "\nuntil " + c.saved +
                         "\nuntil · H.264\nmove 700 700\ngone icon:play\nwait 2500\nshot tiles-" +
                         lang + "\nhover img:(2).mp4\nuntil icon:play\nshot tile-hover-" + lang +
                         "\ntap img:(2).mp4\nuntil =/\nwait 600\nshot preview-rest-" + lang +
                         "\nhover icon:volume\nuntiln 2 " + c.mute;
    // The tip is found (beside the button that bears its words as a name) before its fade
    // lets it count as drawn: the screen is read until it shows.
    for (int look = 0; look < 20; ++look) script += "\nwait 250\nscreen boxes";
    script += "\ncontrols\nwait 800\nshot preview-sound-" + lang + "\nexit";
    std::string out;
    int code = run(script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    // The sound button's tip leaves the full-screen button beside it uncovered.
    {
      std::string tip = std::string(" ") + c.mute + "@", line;
      std::size_t at = std::string::npos;
      for (std::size_t boxes = out.find("DRIVE SCREEN BOXES "); boxes != std::string::npos;
           boxes = out.find("DRIVE SCREEN BOXES ", boxes + 1)) {
        line = out.substr(boxes, out.find('\n', boxes) - boxes);
        if ((at = line.find(tip)) != std::string::npos) break;
      }
      ASSERT_NE(at, std::string::npos) << line;
      double x = 0, y = 0, w = 0, h = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + at + tip.size(), "%lf,%lf,%lf,%lf", &x, &y, &w, &h), 4);
      std::string control = std::string("DRIVE CONTROL ") + c.full + " at ";
      std::size_t fat = out.find(control);
      ASSERT_NE(fat, std::string::npos) << out;
      double fx = 0, fy = 0;
      ASSERT_EQ(std::sscanf(out.c_str() + fat + control.size(), "%lf,%lf", &fx, &fy), 2);
      // The button reaches 14 px either side of its middle.
      bool apart = x + w <= fx - 14 || x >= fx + 14 || y + h <= fy - 14 || y >= fy + 14;
      EXPECT_TRUE(apart) << c.mute << " at " << x << "," << y << " " << w << "x" << h << " over "
                         << c.full << " at " << fx << "," << fy;
    }
    // The numbered clip is the newest, top left: its tile shows a picture, not its black start.
    EXPECT_GT(colours(dir + "/tiles-" + lang + ".png", 60, 90, 240, 120), 20);
    // The preview's backdrop hides the title bar's words under it (the recorder's status, right
    // of the middle, where the preview's own top bar holds nothing).
    EXPECT_LE(colours(dir + "/preview-sound-" + lang + ".png", 1000, 5, 200, 30), 2);
    // The pointer on the sound button slides the slider out beside it, its fill and knob in
    // the preview's light ink, and shows the button's tip above it.
    std::string rest = dir + "/preview-rest-" + lang + ".png",
                sound = dir + "/preview-sound-" + lang + ".png";
    EXPECT_LT(pixels_of(rest, 1150, 856, 200, 20, "#EDEEF0"), 10);
    EXPECT_GT(pixels_of(sound, 1150, 856, 200, 20, "#EDEEF0"), 150);
    EXPECT_GT(colours(sound, 1320, 812, 60, 26), colours(rest, 1320, 812, 60, 26) + 50);
  }
}

TEST_F(LibraryDrive, TheKeyboardWalksThePageAndItsTitleBarAndOpensTheSettingsOverIt) {
  if (std::system("command -v ffmpeg > /dev/null && command -v convert > /dev/null") != 0)
    GTEST_SKIP() << "needs ffmpeg and ImageMagick";
  struct Case {
    const char* language;
    const char *paused, *library, *back, *folder, *settings, *minimise, *maximise, *close;
    const char *tile, *copy, *reveal, *remove, *sheet_page, *speed;
  } cases[] = {
      {"en", "Paused", "Saved clips", "Rovel", "Open folder", "Settings", "Minimize", "Maximize",
       "Close", "Mar 5 09:07:02", "Copy", "Show in folder", "Delete", "Quality", "Playback speed"},
      {"zh_CN", "已暂停", "已保存片段", "澜岫", "打开文件夹", "设置", "最小化", "最大化", "关闭",
       "3月5日 09:07:02", "复制", "打开位置", "删除", "画质", "播放速度"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string run_dir = dir + "/" + c.language;
    std::system(("mkdir -p '" + run_dir + "'").c_str());
    extra_env = {std::string("LANGUAGE=") + c.language};
    two_clips(use_clip_folder(run_dir, extra_env) + "/" +
              (std::string(c.language) == "en" ? "Rovel" : "澜岫"));
    std::string lang = std::string(c.language) == "en" ? "en" : "zh";
    // From the title bar's first button: the bar, the tiles with their buttons, and round to
    // the bar again; nothing of the main window under the page in between.
    std::vector<std::string> walk = {c.back,  c.folder, c.settings, c.minimise, c.maximise,
                                     c.close, c.tile,   c.copy,     c.reveal,   c.remove,
                                     c.tile,  c.copy,   c.reveal,   c.remove,   c.back};
    std::string script = std::string("until ") + c.paused + "\ntap =" + c.library + "\nuntil " +
                         c.tile + " (2)\nmove 700 880\ntimeout 8000\nkey tab\nfocused " + c.back +
                         "\nkey tab\n";
    for (size_t i = 1; i < walk.size(); ++i) {
      script += std::string("key tab\nfocused ") + walk[i] + "\n";
      // The first tile with the focus and just after it left.
      if (i == 6) script += "wait 300\nshot tile-focused-" + lang + "\n";
      if (i == 7) script += "wait 300\nshot tile-left-" + lang + "\n";
    }
    // Enter on the settings button: the sheet lies over the page and keeps the focus inside
    // it; Escape gives the focus back.
    script += std::string("key tab\nkey tab\nkey tab\nfocused ") + c.settings +
              "\nkey enter\nuntil " + c.sheet_page + "\nwait 400\nshot settings-over-" + lang +
              "\nlog sheet\n";
    for (int i = 0; i < 16; ++i) script += "key tab\nwait 100\nfocus\n";
    script += std::string("key escape\ngone ") + c.sheet_page + "\nfocused " + c.settings + "\n";
    // Back on the main window, its controls show their focus too, the menu buttons among them.
    script += std::string("tap =") + c.back + "\ngone " + c.tile + "\nmove 700 600\nlog main\n";
    for (int i = 0; i < 16; ++i) script += "key tab\nwait 100\nfocus\n";
    script += "exit";
    std::string out;
    int code = run(script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    // Every stop shows its focus: the 1.5-point edge the controls draw while focused.
    size_t stops = 0;
    for (size_t at = out.find("DRIVE FOCUS "); at != std::string::npos;
         at = out.find("DRIVE FOCUS ", at + 1)) {
      std::string line = out.substr(at, out.find('\n', at) - at);
      ++stops;
      EXPECT_NE(line.find(" edge=1.5 "), std::string::npos) << line;
    }
    EXPECT_EQ(stops, walk.size() + 2 + 16 + 16);
    EXPECT_NE(out.substr(out.find("DRIVE LOG main")).find(std::string("FOCUS \"") + c.speed),
              std::string::npos)
        << out;
    // The tile's ring is seen: where it is drawn the screen changes when the focus comes (drawn
    // on the picture's own dark frame it did not).
    size_t tile_at = out.find(std::string("FOCUS \"") + c.tile);
    ASSERT_NE(tile_at, std::string::npos) << out;
    size_t at = out.find(" at ", tile_at);
    int ring_x = std::atoi(out.c_str() + at + 4);
    int ring_y = std::atoi(out.c_str() + out.find(',', at) + 1);
    double focused =
               brightness(dir + "/tile-focused-" + lang + ".png", ring_x + 40, ring_y, 100, 1),
           left = brightness(dir + "/tile-left-" + lang + ".png", ring_x + 40, ring_y, 100, 1);
    EXPECT_GT(left - focused, 0.2)
        << "ring row " << ring_y << ": " << focused << " focused, " << left << " after";
    // Inside the sheet the walk meets nothing of the page or the title bar under it.
    std::string in_sheet = out.substr(out.find("DRIVE LOG sheet"));
    in_sheet = in_sheet.substr(0, in_sheet.find("DRIVE key escape"));
    for (const char* under : {c.tile, c.copy, c.remove, c.back, c.minimise})
      EXPECT_EQ(in_sheet.find(std::string("FOCUS \"") + under), std::string::npos)
          << under << " took the focus under the sheet:\n"
          << in_sheet;
    // The sheet's scrim dims the page under it as much as the title bar, and its card stands
    // out undimmed.
    std::string shot = dir + "/settings-over-" + lang + ".png";
    double page = brightness(shot, 40, 700, 200, 150), bar = brightness(shot, 400, 5, 400, 30),
           card = brightness(shot, 360, 600, 120, 100);
    EXPECT_NEAR(page, bar, 0.05) << "page " << page << ", title bar " << bar;
    EXPECT_GT(card, page + 0.15) << "card " << card << ", page " << page;
  }
}

}  // namespace

namespace {

using namespace drive_test;

// An opener that starts but has no way to open anything, as xdg-open without a handler: it
// ends with 3. The tile's folder button and the About page's links say so in words.
TEST_F(LibraryDrive, AnOpenerThatFindsNoWayToOpenIsSaidInWords) {
  if (std::system("command -v ffmpeg > /dev/null") != 0) GTEST_SKIP() << "needs ffmpeg";
  std::string bin = dir + "/bin";
  std::system(("mkdir -p '" + bin + "'").c_str());
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << dir << "/opened'\nexit 3\n";
  std::system(("chmod +x '" + bin + "/xdg-open'").c_str());
  struct Case {
    const char* language;
    const char* script;
  } cases[] = {
      {"en",
       "until Paused\ntap =Saved clips\nuntil · H.264\ntap icon:folder\n"
       "until Couldn't open the folder\nshot opener-library-en\nkey escape\ngone · H.264\n"
       "tap =Settings\ntap =About\ntap =Privacy policy\nuntil Couldn't open the link\n"
       "shot opener-about-en\nexit"},
      {"zh_CN",
       "until 已暂停\ntap =已保存片段\nuntil · H.264\ntap icon:folder\nuntil 文件夹未能打开\n"
       "shot opener-library-zh\nkey escape\ngone · H.264\ntap =设置\ntap =关于\n"
       "tap =隐私政策\nuntil 链接未能打开\nshot opener-about-zh\nexit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string run_dir = dir + "/" + c.language;
    std::system(("mkdir -p '" + run_dir + "'").c_str());
    extra_env = {std::string("LANGUAGE=") + c.language,
                 "PATH=" + bin + ":" + std::string(std::getenv("PATH"))};
    std::string clips = use_clip_folder(run_dir, extra_env) + "/" +
                        (std::string(c.language) == "en" ? "Rovel" : "澜岫");
    std::system(("mkdir -p '" + clips + "'").c_str());
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 "
                           "-t 1 -c:v libx264 -pix_fmt yuv420p '" +
                           clips + "/澜岫 2024-03-05 09-07-02.mp4'")
                              .c_str()),
              0);
    std::string out;
    EXPECT_EQ(run(c.script, out), 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
  // The opener was asked for the clip's folder and for the page, each as one argument.
  std::string opened = read(dir + "/opened");
  EXPECT_NE(opened.find("/videos/Rovel\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("/privacy"), std::string::npos) << opened;
}

}  // namespace
