// What the scope overlay draws over the picture: the custom area with its mask, border,
// corner marks, thirds grid and edge handles; the chosen window's frame, or the whole picture
// dimmed while it is off screen; the badge and the size tag's places; and the window
// visibility strip under the timeline.
#include "save_fixture.h"

#include "rovel/model/player_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/text_format.h"
#include "rovel/views/scope_picker.h"

namespace rovel::testing {

namespace {

struct OverlayPicture {
  NativePlayer player;
  OverlayPicture(int w, int h) {
    player.picture_width = w;
    player.picture_height = h;
    set_main_player(&player);
  }
  ~OverlayPicture() { set_main_player(nullptr); }
};

std::string overlay_snap(double at, const std::string& windows) {
  return "{\"at\":" + ulra::json_number_text(at) + ",\"screen\":[0,0,1920,1080],\"w\":[" + windows +
         "]}\n";
}
std::string overlay_win(int id, double x, double y, double w, double h) {
  return "[" + std::to_string(id) + ",0,\"code\",\"t\"," + ulra::json_number_text(x) + "," +
         ulra::json_number_text(y) + "," + ulra::json_number_text(w) + "," +
         ulra::json_number_text(h) + ",0]";
}

// One shape as "fill/stroke/width path", enough to read the drawing order at a glance.
std::string shape_text(const PathShape& s) {
  char head[48];
  std::snprintf(head, sizeof head, "%08x/%08x/%g ", s.fill, s.stroke, s.stroke_width);
  return head + u8(s.data);
}
std::vector<std::string> texts(const std::vector<PathShape>& shapes) {
  std::vector<std::string> out;
  for (const PathShape& s : shapes) out.push_back(shape_text(s));
  return out;
}

struct Overlay : SaveTest {
  OverlayPicture picture{1920, 1080};
  void SetUp() override {
    SaveTest::SetUp();
    set_segments({{"A", 0, 60000}});
    region_drag_kind().set(0);
    region_mode().set(false);
    region_aspect_index().set(0);
    clip_mode().set(true);
  }
  void TearDown() override {
    clip_mode().set(false);
    export_region().set(std::nullopt);
    region_drag_kind().set(0);
    region_mode().set(false);
    SaveTest::TearDown();
  }
};

// A 960 × 540 overlay over a 1920 × 1080 picture: half scale.
constexpr double W = 960, H = 540;

}  // namespace

TEST_F(Overlay, AnAreaIsMaskedFramedAndMarkedAndItsGridAndHandlesShowWhileEdited) {
  export_region().set(Rect{100, 50, 200, 100});  // (50, 25, 100, 50) on the overlay
  const std::string mask = "08090a99/00000000/0 M0 0H960V540H0ZM50 25V75H150V25Z";
  const std::vector<std::string> border = {
      "edeef0e6/00000000/0 M49 24H151V25H49Z", "edeef0e6/00000000/0 M49 75H151V76H49Z",
      "edeef0e6/00000000/0 M49 25H50V75H49Z", "edeef0e6/00000000/0 M150 25H151V75H150Z"};
  // Each mark is stroked dark first, then filled light.
  const std::vector<std::string> marks = {"M47 22H59V25H50V34H47Z", "M47 78H59V75H50V66H47Z",
                                          "M153 22H141V25H150V34H153Z",
                                          "M153 78H141V75H150V66H153Z"};
  const std::vector<std::string> handles = {"M92 23H108V26H92Z", "M92 74H108V77H92Z",
                                            "M48 42H51V58H48Z", "M149 42H152V58H149Z"};
  auto handle_pairs = [](const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
      out.push_back("00000000/00000073/2 " + p);
      out.push_back("edeef0ff/00000000/0 " + p);
    }
    return out;
  };
  const std::vector<std::string> grid = {
      "ffffff47/00000000/0 M82.8 25H83.8V75H82.8Z", "ffffff47/00000000/0 M50 41.2H150V42.2H50Z",
      "ffffff47/00000000/0 M116.2 25H117.2V75H116.2Z", "ffffff47/00000000/0 M50 57.8H150V58.8H50Z"};
  struct Case {
    const char* name;
    std::int32_t drag;
    bool mode;
    bool with_grid, with_handles;
  };
  const Case cases[] = {
      {"at rest", 0, false, false, false},
      {"being dragged", 1, false, true, true},
      {"after the drag, with the arrow keys on", 0, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    region_drag_kind().set(c.drag);
    region_mode().set(c.mode);
    std::vector<std::string> want{mask};
    if (c.with_grid) want.insert(want.end(), grid.begin(), grid.end());
    want.insert(want.end(), border.begin(), border.end());
    for (const std::string& m : handle_pairs(marks)) want.push_back(m);
    if (c.with_handles)
      for (const std::string& h : handle_pairs(handles)) want.push_back(h);
    EXPECT_EQ(texts(scope_overlay_shapes(0, W, H)), want);
  }
  clip_mode().set(false);
  EXPECT_TRUE(scope_overlay_shapes(0, W, H).empty());
}

TEST_F(Overlay, AnAreaAtThePicturesCornerHasNoBorderThereAndItsMarksStayInside) {
  export_region().set(Rect{0, 0, 200, 100});  // (0, 0, 100, 50) on the overlay
  std::vector<std::string> got = texts(scope_overlay_shapes(0, W, H));
  ASSERT_EQ(got.size(), 1u + 2 + 8);
  EXPECT_EQ(got[0], "08090a99/00000000/0 M0 0H960V540H0ZM0 0V50H100V0Z");
  // Only the bottom and right sides lie inside the picture.
  EXPECT_EQ(got[1], "edeef0e6/00000000/0 M-1 50H101V51H-1Z");
  EXPECT_EQ(got[2], "edeef0e6/00000000/0 M100 0H101V50H100Z");
  // The top-left mark's outer corner is clamped to (0, 0).
  EXPECT_EQ(got[3], "00000000/00000073/2 M0 0H12V3H3V12H0Z");
}

TEST_F(Overlay, AChosenWindowIsFramedOrThePictureDimmedWhileItIsOffScreen) {
  // Window 7 on screen for 2 s, then gone from the log.
  write("windows.jsonl", overlay_snap(kStart, overlay_win(7, 0, 200, 800, 400) + "," +
                                                  overlay_win(8, 900, 100, 600, 500)) +
                             overlay_snap(kStart + 2000, overlay_win(8, 900, 100, 600, 500)));
  windows_log_read();
  pick_window_at(1000, W, 100, 200);  // the overlay point (100, 200) is desktop (200, 400)
  ASSERT_EQ(export_window_id().get(), 7);
  // At the left edge: no left lines; the others dark outside and light on the edge.
  EXPECT_EQ(
      texts(scope_overlay_shapes(1000, W, H)),
      (std::vector<std::string>{
          "08090a99/00000000/0 M0 0H960V540H0ZM0 100V300H400V100Z",
          "00000080/00000000/0 M-2 98H402V99H-2Z", "edeef0e6/00000000/0 M-1 99H401V101H-1Z",
          "00000080/00000000/0 M-2 301H402V302H-2Z", "edeef0e6/00000000/0 M-1 299H401V301H-1Z",
          "00000080/00000000/0 M401 98H402V302H401Z", "edeef0e6/00000000/0 M399 99H401V301H399Z"}));
  std::optional<ScopeBadge> on = scope_badge(1000, W, H);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->x, 8);
  EXPECT_EQ(on->y, 108);
  EXPECT_EQ(u8(on->app), "code");
  // The chosen window's own name is no hover hint; the strip's chip stays out.
  EXPECT_FALSE(on->hint);

  EXPECT_EQ(texts(scope_overlay_shapes(3000, W, H)),
            std::vector<std::string>{"08090a99/00000000/0 M0 0H960V540H0Z"});
  std::optional<ScopeBadge> off = scope_badge(3000, W, H);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->x, W / 2 - 120);
  EXPECT_EQ(off->y, H / 2 - 13);
  EXPECT_EQ(u8(off->text), "这时 " + u8(export_window_label().get()) + " 不在屏幕上");
  EXPECT_TRUE(off->app.empty());
  EXPECT_TRUE(off->hint);

  pick_export_window(std::nullopt);
  EXPECT_TRUE(scope_overlay_shapes(1000, W, H).empty());
  EXPECT_FALSE(scope_badge(1000, W, H));
}

TEST_F(Overlay, TheSizeTagStandsAboveTheAreaOrInsideItNearThePicturesTop) {
  struct Case {
    double y;  // source pixels; the overlay is at half scale
    ulra::Point at;
  };
  const Case cases[] = {{60, {50, 2}}, {58, {58, 37}}, {0, {58, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    export_region().set(Rect{100, c.y, 200, 100});
    std::optional<ulra::Point> p = region_tag_position(W);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, c.at.x);
    EXPECT_EQ(p->y, c.at.y);
  }
  export_region().set(std::nullopt);
  EXPECT_FALSE(region_tag_position(W));
}

TEST_F(Overlay, TheVisibilityStripShowsTheSelectionAndWhereTheWindowCouldBeSeen) {
  // Window 7: fully visible 0–2 s, covered by 9 from 2 s, gone from 4 s.
  write("windows.jsonl", overlay_snap(kStart, overlay_win(7, 100, 100, 800, 600)) +
                             overlay_snap(kStart + 2000, overlay_win(9, 0, 0, 1920, 1080) + "," +
                                                             overlay_win(7, 100, 100, 800, 600)) +
                             overlay_snap(kStart + 4000, overlay_win(9, 0, 0, 1920, 1080)));
  windows_log_read();
  select(1000, 5000);
  // No window chosen: the selection only.
  std::vector<PathShape> got = visibility_strip_shapes(600, 0, 6000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(u8(got[0].data), "M100 4H500V7H100Z");
  export_window_id().set(7);
  const std::uint32_t border = color_border(), shown = color_text_secondary(),
                      covered = theme_color(0xa0a4ab66u, 0x4a4e5566u);
  got = visibility_strip_shapes(600, 0, 6000);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(u8(got[0].data), "M100 4H500V7H100Z");
  EXPECT_EQ(got[0].fill, border);
  EXPECT_EQ(u8(got[1].data), "M100 4H200V7H100Z");
  EXPECT_EQ(got[1].fill, shown);
  EXPECT_EQ(u8(got[2].data), "M200 4H400V7H200Z");
  EXPECT_EQ(got[2].fill, covered);
  // Bars are cut to the strip; a view of 3–6 s leaves the visible run out.
  got = visibility_strip_shapes(600, 3000, 3000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(u8(got[0].data), "M0 4H400V7H0Z");
  EXPECT_EQ(u8(got[1].data), "M0 4H200V7H0Z");
  EXPECT_TRUE(visibility_strip_shapes(0, 0, 6000).empty());
}

}  // namespace rovel::testing
