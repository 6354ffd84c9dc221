// Export job text, crop placement, encoder attempts and the final move.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "native/common/result.h"
#include "native/export/convert.h"
#include "native/export/encoder.h"
#include "native/export/job.h"
#include "native/export/media_log.h"
#include "native/export/pipeline.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;

namespace {

ExportJob parsed(const std::string& segs, const std::string& crop = "", int w = 1280, int h = 720,
                 int fps = 30, int bitrate = 0, int mode = 0, double scale = 1) {
  ExportJob j;
  EXPECT_TRUE(parse_export_job(j, segs, crop, w, h, fps, bitrate, mode, scale)) << segs;
  return j;
}

}  // namespace

TEST(ExportJob, SegmentLinesGiveTimesInTicks) {
  ExportJob j = parsed("/r/a.mp4\t0\t1500\t4000");
  ASSERT_EQ(j.segments.size(), 1u);
  EXPECT_EQ(j.segments[0].path, "/r/a.mp4");
  EXPECT_EQ(j.segments[0].position, 0);
  EXPECT_EQ(j.segments[0].in, 15000000);
  EXPECT_EQ(j.segments[0].out, 40000000);
  EXPECT_EQ(j.duration, 25000000);
  // The second file starts 2 s after the first line's in-point of 1.5 s.
  j = parsed("/r/a.mp4\t0\t1500\t4000\n/r/b.mp4\t3500\t0\t1000");
  ASSERT_EQ(j.segments.size(), 2u);
  EXPECT_EQ(j.segments[1].position, 20000000);
  EXPECT_EQ(j.duration, 30000000);
  // Any decimal form; empty lines and a trailing line feed are skipped.
  j = parsed("\n/r/a b.mp4\t0\t0.5\t1e3\n\n");
  ASSERT_EQ(j.segments.size(), 1u);
  EXPECT_EQ(j.segments[0].path, "/r/a b.mp4");
  EXPECT_EQ(j.segments[0].in, 5000);
  EXPECT_EQ(j.segments[0].out, 10000000);
}

TEST(ExportJob, BadLineMakesTheJobInvalid) {
  // A middle line that does not read would silently drop a stretch of the save.
  const char* bad[] = {
      "/a.mp4\t0\t0\t1000\n/b.mp4\t1000\t0\n/c.mp4\t2000\t0\t1000",  // three fields
      "/a.mp4\t0\t0\t1000\n/b.mp4\t1000\tx\t1000",                   // not a number
      "\t0\t0\t1000",                                                // empty path
      "/a.mp4\t0\t0\tnan",                                           // not finite
      "",                                                            // no segment
  };
  for (const char* text : bad) {
    ExportJob j;
    EXPECT_FALSE(parse_export_job(j, text, "", 640, 360, 30, 0, 0, 1)) << text;
  }
  ExportJob j;
  EXPECT_FALSE(parse_export_job(j, "/a.mp4\t0\t0\t1000", "0\t1\t2\t3", 640, 360, 30, 0, 0, 1));
  // Paths up to 4095 bytes are read; longer ones make the job invalid.
  std::string p4095 = "/" + std::string(4094, 'p');
  EXPECT_TRUE(parse_export_job(j, p4095 + "\t0\t0\t1000", "", 640, 360, 30, 0, 0, 1));
  EXPECT_EQ(j.segments[0].path.size(), 4095u);
  EXPECT_FALSE(parse_export_job(j, p4095 + "p\t0\t0\t1000", "", 640, 360, 30, 0, 0, 1));
}

TEST(ExportJob, NumbersAreNormalised) {
  struct Case {
    int w, h, fps, bitrate, mode;
    double scale;
    int ew, eh, efps, ebitrate, emode;
    double escale;
  } cases[] = {
      {1281, 721, 0, 0, 0, 0, 1280, 720, 30, 8000000, 0, 1},
      {640, 360, 15, 0, 2, 1, 640, 360, 15, 7840000, 2, 1},
      {640, 360, 15, 10000000, 2, 1.5, 640, 360, 15, 9800000, 2, 1},
      {640, 360, 60, 5, 7, 0.5, 640, 360, 60, 5, 0, 0.5},
      {640, 360, 60, 5, -1, NAN, 640, 360, 60, 5, 0, 1},
      {640, 360, 24, 0, 3, 0.25, 640, 360, 24, 8000000, 3, 0.25},
  };
  for (const Case& c : cases) {
    ExportJob j = parsed("/a.mp4\t0\t0\t1000", "", c.w, c.h, c.fps, c.bitrate, c.mode, c.scale);
    EXPECT_EQ(j.width, c.ew);
    EXPECT_EQ(j.height, c.eh);
    EXPECT_EQ(j.fps, c.efps);
    EXPECT_EQ(j.bitrate, c.ebitrate);
    EXPECT_EQ(j.mode, c.emode);
    EXPECT_EQ(j.scale, c.escale);
  }
  ExportJob j;
  EXPECT_FALSE(parse_export_job(j, "/a.mp4\t0\t0\t1000", "", 1, 720, 30, 0, 0, 1));
  EXPECT_FALSE(parse_export_job(j, "/a.mp4\t0\t0\t1000", "", 640, 1, 30, 0, 0, 1));
}

TEST(ExportJob, SmallAv1PictureIsPlannedAsH264) {
  // The AV1 encoder refuses pictures under 64 pixels on either side.
  ExportJob j = parsed("/a.mp4\t0\t0\t1000", "", 200, 48, 30, 1000000, 2);
  EXPECT_EQ(j.mode, kModeH264);
  EXPECT_TRUE(j.av1_fell_back);
  EXPECT_EQ(j.bitrate, 1000000);
  j = parsed("/a.mp4\t0\t0\t1000", "", 64, 64, 30, 1000000, 2);
  EXPECT_EQ(j.mode, kModeAv1);
  EXPECT_FALSE(j.av1_fell_back);
}

TEST(ExportJob, CropRowsRoundHalfUp) {
  ExportJob j = parsed("/a.mp4\t0\t0\t1000",
                       "0\t100\t51\t40\t30\n1000\t0\t0\t0\t0\n2000\t-40\t-"
                       "10.5\t-1\t5\n3000\t-40\t-10.5\t8\t6\n",
                       640, 360, 30, 0, 0, 0.5);
  ASSERT_EQ(j.crop_keys.size(), 3u);  // the row with a negative width is dropped
  const CropKey& a = j.crop_keys[0];
  EXPECT_EQ(std::vector<int>({a.x, a.y, a.w, a.h, a.sx, a.sy, a.sw, a.sh}),
            std::vector<int>({100, 51, 40, 30, 50, 26, 20, 15}));
  EXPECT_EQ(j.crop_keys[1].time, 10000000);
  EXPECT_EQ(j.crop_keys[1].sw, 0);
  const CropKey& c = j.crop_keys[2];
  // -40 stays -40, -10.5 rounds to -10; at half scale -20 and -5.25 -> -5.
  EXPECT_EQ(std::vector<int>({c.x, c.y, c.sx, c.sy}), std::vector<int>({-40, -10, -20, -5}));
  EXPECT_EQ(j.crop_key_at(0).x, 100);
  EXPECT_EQ(j.crop_key_at(15000000).w, 0);
  EXPECT_EQ(j.crop_key_at(99999999).x, -40);
}

TEST(ExportJob, SubRangeCutsSegmentsAndMovesKeys) {
  ExportJob j = parsed("/a.mp4\t0\t1000\t3000\n/b.mp4\t3000\t0\t2000",
                       "500\t1\t1\t10\t10\n0\t2\t2\t10\t10\n2500\t3\t3\t10\t10");
  ExportJob s = job_sub_range(j, 15000000, 10000000);
  ASSERT_EQ(s.segments.size(), 2u);
  EXPECT_EQ(s.segments[0].path, "/a.mp4");
  EXPECT_EQ(s.segments[0].position, 0);
  EXPECT_EQ(s.segments[0].in, 25000000);
  EXPECT_EQ(s.segments[0].out, 30000000);
  EXPECT_EQ(s.segments[1].position, 5000000);
  EXPECT_EQ(s.segments[1].in, 0);
  EXPECT_EQ(s.segments[1].out, 5000000);
  EXPECT_EQ(s.duration, 10000000);
  // Keys before the window move to 0 and keep their order; the stable sort
  // leaves the later one (also moved to 0) after the earlier.
  ASSERT_EQ(s.crop_keys.size(), 3u);
  EXPECT_EQ(s.crop_keys[0].x, 1);
  EXPECT_EQ(s.crop_keys[1].x, 2);
  EXPECT_EQ(s.crop_keys[2].time, 10000000);
  EXPECT_TRUE(job_sub_range(j, 90000000, 10000000).segments.empty());
}

TEST(ExportCrop, PlacementOnTheOutput) {
  struct Case {
    int w, h;
    double scale;
    CropKey k;
    int v, u;
    CropPlacement want;
  } cases[] = {
      // A 800 x 600 key on a 1280 x 720 output lands centred at (240, 60).
      {1280,
       720,
       1,
       {0, 800, 600, 800, 600, 0, 0, 800, 600},
       1920,
       1080,
       {0, 0, 800, 600, 240, 60, 800, 600}},
      // Larger than the output: its top-left part of the output's size.
      {640,
       360,
       1,
       {0, 1000, 500, 1000, 500, 10, 20, 1000, 500},
       1920,
       1080,
       {10, 20, 640, 360, 0, 0, 640, 360}},
      // At half scale the source region is twice the output region.
      {320,
       180,
       0.5,
       {0, 500, 250, 500, 250, 100, 50, 1000, 500},
       1920,
       1080,
       {100, 50, 640, 360, 0, 0, 320, 180}},
      // x of -40: the 40 columns left of the frame stay black.
      {640,
       360,
       1,
       {0, 640, 360, 640, 360, -40, 0, 640, 360},
       1920,
       1080,
       {0, 0, 600, 360, 40, 0, 600, 360}},
      // Past the right and bottom edges: cut at the frame.
      {640,
       360,
       1,
       {0, 640, 360, 640, 360, 1600, 900, 640, 360},
       1920,
       1080,
       {1600, 900, 320, 180, 0, 0, 320, 180}},
      // Empty key and a key wholly outside: black.
      {640, 360, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1920, 1080, {}},
      {640, 360, 1, {0, 100, 100, 100, 100, 3000, 0, 100, 100}, 1920, 1080, {}},
  };
  for (const Case& c : cases) {
    ExportJob j;
    j.width = c.w;
    j.height = c.h;
    j.scale = c.scale;
    CropPlacement p = place_crop(j, c.k, c.v, c.u);
    EXPECT_EQ(
        std::vector<int>({p.src_x, p.src_y, p.src_w, p.src_h, p.dst_x, p.dst_y, p.dst_w, p.dst_h}),
        std::vector<int>({c.want.src_x, c.want.src_y, c.want.src_w, c.want.src_h, c.want.dst_x,
                          c.want.dst_y, c.want.dst_w, c.want.dst_h}))
        << c.k.x << "," << c.k.y;
  }
}

TEST(ExportEncoder, AttemptLadder) {
  ExportJob j = parsed("/a.mp4\t0\t0\t1000", "", 640, 360, 30, 10000000, 2);
  std::vector<EncoderAttempt> av1 = encoder_attempts(j);
  ASSERT_EQ(av1.size(), 4u);
  EXPECT_EQ(av1[0].mean, 9800000);
  EXPECT_EQ(av1[0].max_rate, 9800000);
  EXPECT_EQ(av1[0].buffer, 2450000);
  EXPECT_EQ(av1[0].gop, 60);
  EXPECT_EQ(av1[0].min_qp, 14);
  EXPECT_EQ(av1[1].min_qp, 0);
  EXPECT_EQ(av1[1].max_rate, 9800000);
  EXPECT_EQ(av1[2].max_rate, 0);
  EXPECT_EQ(av1[2].mean, 9800000);
  EXPECT_EQ(av1[3].mean, 0);
  j = parsed("/a.mp4\t0\t0\t1000", "", 640, 360, 30, 4000000, 0);
  std::vector<EncoderAttempt> h264 = encoder_attempts(j);
  EXPECT_EQ(h264[0].level, 1);
  EXPECT_EQ(h264[0].min_qp, 0);
  EXPECT_EQ(h264[0].buffer, 1000000);
  EXPECT_EQ(h264[1].level, 2);
  EXPECT_EQ(h264[2].level, 3);
  EXPECT_EQ(h264[3].level, 4);
  EXPECT_EQ(h264[3].gop, 0);
}

TEST(ExportResult, ErrnoCodes) {
  EXPECT_EQ(static_cast<uint32_t>(result_from_errno(EEXIST)), 0x800700B7u);
  EXPECT_EQ(static_cast<uint32_t>(result_from_errno(ENOENT)), 0x80070002u);
  EXPECT_EQ(static_cast<uint32_t>(result_from_errno(EACCES)), 0x80070005u);
  EXPECT_EQ(static_cast<uint32_t>(result_from_errno(ENOSPC)), 0x80070070u);
}

TEST(ExportMove, TakenNameGetsTheNextFreeNumber) {
  namespace fs = std::filesystem;
  std::string dir = rovel::testing_media::scratch_dir() + "/move";
  fs::create_directories(dir);
  auto make = [](const std::string& p, const char* text) { std::ofstream(p) << text; };
  std::string target = dir + "/clip.mp4";
  make(target, "old");
  make(dir + "/clip (2).mp4", "");                // an empty file is taken too
  fs::create_directories(dir + "/clip (3).mp4");  // and so is a folder
  make(dir + "/a.partial", "new");
  std::string used;
  ASSERT_EQ(move_to_free_name(dir + "/a.partial", target, used), 0);
  EXPECT_EQ(used, dir + "/clip (4).mp4");
  std::ifstream in(used);
  std::string got;
  in >> got;
  EXPECT_EQ(got, "new");
  std::ifstream old(target);
  old >> got;
  EXPECT_EQ(got, "old");
  EXPECT_FALSE(fs::exists(dir + "/a.partial"));
  EXPECT_EQ(static_cast<uint32_t>(move_to_free_name(dir + "/none", dir + "/x.mp4", used)),
            0x80070002u);
}

TEST(ExportLog, UnreadableFileLinesMaskTheUserName) {
  struct Case {
    const char* path;
    const char* masked;
  } cases[] = {
      {"/home/alice/.local/share/rec/Buffer/a.mp4", "/home/<cut>/.local/share/rec/Buffer/a.mp4"},
      {"/home//bob/x.mp4", "/home//<cut>/x.mp4"},
      {"/srv/rec/home/carol/a.mp4", "/srv/rec/home/<cut>/a.mp4"},
      {"/tmp/rec/a.mp4", "/tmp/rec/a.mp4"},
      {"/home/", "/home/"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked_path(c.path), c.masked) << c.path;
}
