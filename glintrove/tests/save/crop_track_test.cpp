#include "save_fixture.h"

namespace rovel::testing {

using CropTrack = SaveTest;

namespace {

std::string snap(double at, const std::string& windows,
                 const std::string& screen = "0,0,1920,1080") {
  return "{\"at\":" + ulra::json_number_text(at) + ",\"screen\":[" + screen + "],\"w\":[" +
         windows + "]}\n";
}
std::string win(double x, double y, double w, double h, int state = 0) {
  return "[10,0,\"a\",\"t\"," + ulra::json_number_text(x) + "," + ulra::json_number_text(y) + "," +
         ulra::json_number_text(w) + "," + ulra::json_number_text(h) + "," + std::to_string(state) +
         "]";
}

}  // namespace

TEST_F(CropTrack, FollowsAWindowThatMovesAndResizes) {
  set_segments({{"A", 0, 60000}});
  export_window_id().set(10);
  // Times after the buffer start and the window's box at each.
  struct Row {
    double at;
    Rect box;
  };
  Row moves[] = {
      {500, {100, 100, 800, 600}},    // in force at the selection start
      {2000, {150, 120, 800, 600}},   // moved
      {3000, {150, 120, 1000, 700}},  // resized
      {4500, {10.2, 20.7, 300.9, 200.5}},
      {7000, {1800, 900, 400, 300}},  // partly off screen: clipped to 120 x 180
      {9999, {0, 0, 1920, 1080}},     // at the selection end: not a row
  };
  std::string text;
  for (const auto& m : moves) text += snap(kStart + m.at, win(m.box.x, m.box.y, m.box.w, m.box.h));
  write("windows.jsonl", text);
  windows_log_read();
  select(1000, 9999);

  ExportCrop follow = window_crop_track(1920, 1080);
  EXPECT_EQ(u8(follow.rows),
            "0\t100\t100\t800\t600\n"
            "1000\t150\t120\t800\t600\n"
            "2000\t150\t120\t1000\t700\n"
            "3500\t11\t21\t300\t200\n"
            "6000\t1800\t900\t120\t180");
  EXPECT_EQ(follow.width, 1000);
  EXPECT_EQ(follow.height, 700);

  export_window_follow().set(false);
  ExportCrop fixed = window_crop_track(1920, 1080);
  // The bounding box of everything seen: 10.2..1920 by 20.7..1080, rounded.
  EXPECT_EQ(u8(fixed.rows),
            "0\t10\t21\t1910\t1059\n"
            "1000\t10\t21\t1910\t1059\n"
            "2000\t10\t21\t1910\t1059\n"
            "3500\t10\t21\t1910\t1059\n"
            "6000\t10\t21\t1910\t1059");
  EXPECT_EQ(fixed.width, 1908);
  EXPECT_EQ(fixed.height, 1058);
}

TEST_F(CropTrack, AbsentWindowsScreensAndGaps) {
  set_segments({{"A", 0, 10000}, {"B", 20000, 10000}});
  export_window_id().set(10);
  // Off screen at 3000; a screen of width 0 at 4000 borrows the mapping before it; a snapshot
  // in the folded gap at 15000 plays where the next piece begins.
  std::string half = "1920,0,3840,2160";  // recorded at half its desktop size
  write("windows.jsonl", snap(kStart + 0, win(1920, 0, 100, 100), half) +
                             snap(kStart + 2000, win(2020, 200, 200, 100), half) +
                             snap(kStart + 3000, win(100, 100, 50, 50), half) +
                             snap(kStart + 4000, win(2020, 200, 200, 100), "0,0,0,0") +
                             snap(kStart + 15000, win(2020, 200, 200, 100, 1), half));
  windows_log_read();
  fold({{0, 10000}, {20000, 30000}});
  select(1000, 25000);
  ExportCrop follow = window_crop_track(1920, 1080);
  EXPECT_EQ(u8(follow.rows),
            "0\t0\t0\t50\t50\n"
            "1000\t50\t100\t100\t50\n"
            "2000\t0\t0\t0\t0\n"
            "3000\t50\t100\t100\t50\n"
            "9000\t0\t0\t0\t0");
  EXPECT_EQ(follow.width, 100);
  EXPECT_EQ(follow.height, 50);
  export_window_follow().set(false);
  ExportCrop fixed = window_crop_track(1920, 1080);
  EXPECT_EQ(u8(fixed.rows),
            "0\t0\t0\t150\t150\n"
            "1000\t0\t0\t150\t150\n"
            "2000\t0\t0\t0\t0\n"
            "3000\t0\t0\t150\t150\n"
            "9000\t0\t0\t0\t0");
  EXPECT_EQ(fixed.width, 150);

  // No window chosen, or none in force: the whole picture, rounded down to even.
  export_window_id().set(0);
  ExportCrop whole = window_crop_track(1281, 721);
  EXPECT_TRUE(whole.rows.empty());
  EXPECT_EQ(whole.width, 1280);
  EXPECT_EQ(whole.height, 720);
}

TEST_F(CropTrack, FirstScreenOfWidthZeroMapsOneToOne) {
  set_segments({{"A", 0, 10000}});
  export_window_id().set(10);
  write("windows.jsonl", snap(kStart + 0, win(30, 40, 100, 60), "0,0,0,0"));
  windows_log_read();
  select(500, 600);  // no snapshot inside: one row from the one in force
  ExportCrop c = window_crop_track(1920, 1080);
  EXPECT_EQ(u8(c.rows), "0\t30\t40\t100\t60");
  EXPECT_EQ(c.width, 100);
  EXPECT_EQ(c.height, 60);
}

}  // namespace rovel::testing
