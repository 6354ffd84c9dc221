// The GIF reader's frames match ffmpeg's decode of the same files (disposals 1, 2 and 3, a
// transparent index, interlaced rows, frames placed off the screen), backward seeks decode
// from the nearest snapshot, and broken or oversized files are handled.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <malloc.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "native/gifread/gif_reader.h"

#ifdef GIF_READER_CHECKED
// A finding of the undefined-behaviour checks ends the test run.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GIF_UNDER_ALLOCATING_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GIF_UNDER_ALLOCATING_SANITIZER 1
#endif
#endif

namespace {
// The bytes the reader's containers hold now and the most since the last reset.
std::atomic<std::int64_t> g_live{0}, g_peak{0};
void note(std::int64_t d) {
  std::int64_t now = g_live.fetch_add(d) + d;
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

#ifndef GIF_UNDER_ALLOCATING_SANITIZER
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note(std::int64_t(malloc_usable_size(p)));
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p) note(-std::int64_t(malloc_usable_size(p)));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif

namespace rovel::native {
namespace {

struct Frame {
  int left, top, width, height;
  int disposal;
  int transparent;  // -1 none
  bool interlace;
  int delay;  // hundredths
  int seed;
};

std::string scratch() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/gifread-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return dir;
}

// Writes a GIF with a 16-colour palette; each frame's pixels are a pattern of its seed, and
// index 0 is drawn in a checker so that a transparent index leaves holes.
bool write_gif(const std::string& path, int sw, int sh, const std::vector<Frame>& frames) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  if (!g) return false;
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {GifByteType(i * 16), GifByteType(255 - i * 13), GifByteType((i * 71) & 255)};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifSetGifVersion(g, true);
  bool ok = EGifPutScreenDesc(g, sw, sh, 4, 0, map) == GIF_OK;
  // Loop forever, as the app's own GIFs do.
  unsigned char loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  unsigned char loop_sub[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(g, 11, loop) == GIF_OK &&
       EGifPutExtensionBlock(g, 3, loop_sub) == GIF_OK && EGifPutExtensionTrailer(g) == GIF_OK;
  for (const Frame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    ok =
        ok && EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, nullptr) == GIF_OK;
    std::vector<GifPixelType> rows(size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        rows[size_t(y) * f.width + x] =
            ((x / 3 + y / 3) % 2 == 0) ? 0 : GifPixelType(1 + (x * 7 + y * 3 + f.seed) % 15);
    if (f.interlace) {
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.height; y += step[pass])
          ok = ok && EGifPutLine(g, rows.data() + size_t(y) * f.width, f.width) == GIF_OK;
    } else {
      ok = ok && EGifPutLine(g, rows.data(), f.width * f.height) == GIF_OK;
    }
  }
  GifFreeMapObject(map);
  return EGifCloseFile(g, &err) == GIF_OK && ok;
}

// ffmpeg's decode: every frame composed, as BGRA.
std::vector<std::vector<uint8_t>> ffmpeg_frames(const std::string& path, int w, int h) {
  std::string raw = path + ".bgra";
  std::string cmd = "ffmpeg -loglevel error -y -ignore_loop 1 -i '" + path +
                    "' -vsync passthrough -f rawvideo -pix_fmt bgra '" + raw + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<uint8_t>> out;
  size_t n = size_t(w) * h * 4;
  for (size_t at = 0; at + n <= all.size(); at += n)
    out.emplace_back(all.begin() + long(at), all.begin() + long(at + n));
  return out;
}

// Largest channel difference, where a pixel ffmpeg leaves transparent must come out black.
int worst_difference(const std::vector<uint8_t>& bmp, const std::vector<uint8_t>& ref) {
  if (bmp.size() != ref.size() + 54) return 999;
  int worst = 0;
  for (size_t i = 0; i < ref.size(); i += 4) {
    const uint8_t* ours = bmp.data() + 54 + i;
    const uint8_t* theirs = ref.data() + i;
    for (int c = 0; c < 3; ++c) {
      int want = theirs[3] == 0 ? 0 : theirs[c];
      worst = std::max(worst, std::abs(int(ours[c]) - want));
    }
  }
  return worst;
}

struct Case {
  const char* name;
  int sw, sh;
  std::vector<Frame> frames;
};

TEST(GifReader, FramesEqualFfmpegsDecode) {
  const std::vector<Case> cases = {
      {"keep",
       40,
       30,
       {{0, 0, 40, 30, 1, -1, false, 5, 1},
        {5, 4, 20, 12, 1, 0, false, 5, 2},
        {10, 10, 25, 15, 1, 0, false, 5, 3}}},
      {"background",
       40,
       30,
       {{0, 0, 40, 30, 1, -1, false, 5, 4},
        {4, 4, 16, 16, 2, 0, false, 5, 5},
        {12, 8, 20, 14, 1, 0, false, 5, 6}}},
      {"previous",
       40,
       30,
       {{0, 0, 40, 30, 1, -1, false, 5, 7},
        {2, 2, 18, 18, 3, 0, false, 5, 8},
        {15, 6, 20, 20, 1, 0, false, 5, 9},
        {0, 0, 10, 10, 1, 0, false, 5, 10}}},
      {"interlaced",
       37,
       29,
       {{0, 0, 37, 29, 1, -1, true, 5, 11}, {3, 5, 30, 19, 1, 0, true, 5, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch() + "/" + c.name + ".gif";
    ASSERT_TRUE(write_gif(path, c.sw, c.sh, c.frames));
    std::vector<std::vector<uint8_t>> ref = ffmpeg_frames(path, c.sw, c.sh);
    ASSERT_EQ(ref.size(), c.frames.size());
    // Backward as well as forward: the snapshots must give the same pictures.
    for (int k : {0, 1, 2, int(c.frames.size()) - 1, 0, int(c.frames.size()) - 1, 1}) {
      if (k >= int(c.frames.size())) continue;
      SCOPED_TRACE(k);
      EXPECT_LE(worst_difference(gif_frame_pixels(path, k, 0), ref[size_t(k)]), 2);
    }
    close_gif_frames(path);
  }
}

TEST(GifReader, DescriptionDelaysAndScreenSize) {
  std::string path = scratch() + "/delays.gif";
  ASSERT_TRUE(write_gif(path, 20, 10,
                        {{0, 0, 20, 10, 1, -1, false, 0, 1},
                         {0, 0, 20, 10, 1, -1, false, 1, 2},
                         {0, 0, 20, 10, 1, -1, false, 2, 3},
                         {0, 0, 20, 10, 1, -1, false, 7, 4}}));
  EXPECT_EQ(gif_info(path), "20 10 100 100 20 70");
  EXPECT_TRUE(gif_frame_pixels(path, 4, 0).empty());
  EXPECT_TRUE(gif_frame_pixels(path, -1, 0).empty());
  EXPECT_TRUE(gif_info(scratch() + "/missing.gif").empty());
}

TEST(GifReader, BackwardSeeksDecodeFromTheNearestSnapshot) {
  std::vector<Frame> frames;
  for (int i = 0; i < 48; ++i) frames.push_back({0, 0, 16, 16, 1, -1, false, 4, i});
  std::string path = scratch() + "/long.gif";
  ASSERT_TRUE(write_gif(path, 16, 16, frames));
  GifFrames* g = open_gif_frames(path);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->snapshot_every, 16);
  ASSERT_FALSE(gif_frame_pixels(path, 40, 0).empty());
  std::int64_t before = g->draws;
  ASSERT_FALSE(gif_frame_pixels(path, 20, 0).empty());
  // Frames 16 to 19 onto the snapshot of 16, then frame 20 itself.
  EXPECT_EQ(g->draws - before, 5);
  before = g->draws;
  ASSERT_FALSE(gif_frame_pixels(path, 5, 0).empty());
  EXPECT_EQ(g->draws - before, 6);
  close_gif_frames(path);
}

TEST(GifReader, TruncatedFilesShowTheFramesReadSoFar) {
  std::string path = scratch() + "/whole.gif";
  ASSERT_TRUE(write_gif(path, 30, 20,
                        {{0, 0, 30, 20, 1, -1, false, 5, 1},
                         {0, 0, 30, 20, 1, -1, false, 5, 2},
                         {0, 0, 30, 20, 1, -1, false, 5, 3}}));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string cut = scratch() + "/cut.gif";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 40);
  GifFrames* g = open_gif_frames(cut);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->truncated);
  EXPECT_EQ(g->frames.size(), 2u);
  EXPECT_TRUE(gif_truncated(cut));
  EXPECT_FALSE(gif_truncated(path));
}

TEST(GifReader, OffScreenFramesAreClippedAndHugeScreensRefused) {
  std::string path = scratch() + "/offscreen.gif";
  ASSERT_TRUE(write_gif(path, 20, 20,
                        {{0, 0, 20, 20, 1, -1, false, 5, 1}, {12, 12, 30, 30, 1, 0, false, 5, 2}}));
  GifFrames* g = open_gif_frames(path);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->frames[1].width, 8);
  EXPECT_EQ(g->frames[1].height, 8);
  EXPECT_EQ(gif_frame_pixels(path, 1, 0).size(), 54u + 20 * 20 * 4);
  // 5000 x 4000 is 20 Mpx: refused before any pixel is read.
  std::string huge = scratch() + "/huge.gif";
  ASSERT_TRUE(write_gif(huge, 5000, 4000, {{0, 0, 4, 4, 1, -1, false, 5, 1}}));
  EXPECT_EQ(open_gif_frames(huge), nullptr);
  EXPECT_TRUE(gif_info(huge).empty());
}

// Frames that lie wholly outside the screen, to the right or below, read as empty and draw
// nothing; the checked build of this test runs the reader under the undefined-behaviour
// checks, which an empty frame's copy from nothing used to trip.
TEST(GifReader, FramesWhollyOutsideTheScreenAreEmpty) {
  const struct {
    const char* name;
    Frame outside;
  } cases[] = {
      {"right", {50, 0, 10, 10, 1, -1, false, 5, 2}},
      {"below", {0, 40, 10, 10, 1, -1, false, 5, 2}},
      {"corner", {20, 10, 4, 4, 1, -1, false, 5, 2}},
  };
  for (const auto& c : cases) {
    std::string path = scratch() + "/outside-" + c.name + ".gif";
    ASSERT_TRUE(write_gif(path, 20, 10, {{0, 0, 20, 10, 1, -1, false, 5, 1}, c.outside}));
    GifFrames* g = open_gif_frames(path);
    ASSERT_NE(g, nullptr) << c.name;
    ASSERT_EQ(g->frames.size(), 2u) << c.name;
    EXPECT_EQ(g->frames[1].width * g->frames[1].height, 0) << c.name;
    EXPECT_TRUE(g->indices[1].empty()) << c.name;
    EXPECT_EQ(gif_frame_pixels(path, 1, 0), gif_frame_pixels(path, 0, 0)) << c.name;
    close_gif_frames(path);
  }
}

// The snapshot interval keeps their memory near 256 MiB: a screen of 16.7 Mpx (64 MiB a
// picture) gets one snapshot per quarter of the file; a screen one pixel wider is refused.
TEST(GifReader, SnapshotsStayWithinTheirMemory) {
  struct Case {
    int sw, sh, frames, every;
  };
  for (const Case& c : {Case{4096, 4096, 120, 30}, Case{1024, 1024, 600, 20},
                        Case{1024, 1024, 100, 16}, Case{4097, 4096, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    std::vector<Frame> frames;
    for (int i = 0; i < c.frames; ++i) frames.push_back({i % 8, 0, 2, 2, 1, -1, false, 4, i});
    std::string path = scratch() + "/snap.gif";
    ASSERT_TRUE(write_gif(path, c.sw, c.sh, frames));
    GifFrames* g = open_gif_frames(path);
    if (c.every == 0) {
      EXPECT_EQ(g, nullptr);
      continue;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->snapshot_every, c.every);
    EXPECT_LE(std::int64_t(g->frames.size() / g->snapshot_every + 1) * c.sw * c.sh * 4,
              kGifSnapshotBytes + std::int64_t(c.sw) * c.sh * 4);
    close_gif_frames(path);
  }
}

// A GIF ffmpeg's own encoder made (frames cut to what changed, unchanged pixels transparent)
// reads back as ffmpeg decodes it.
TEST(GifReader, FfmpegMadeGifsReadAsFfmpegDecodesThem) {
  std::string path = scratch() + "/ffmpeg.gif";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i "
                         "testsrc=size=96x64:rate=10 -t 1.5 -gifflags +offsetting+transdiff '" +
                         path + "'")
                            .c_str()),
            0);
  GifFrames* g = open_gif_frames(path);
  ASSERT_NE(g, nullptr);
  // The encoder cut the later frames to their changed rectangles.
  bool cut = false;
  for (const GifFrameInfo& f : g->frames) cut = cut || f.width < 96 || f.height < 64;
  EXPECT_TRUE(cut);
  std::vector<std::vector<uint8_t>> ref = ffmpeg_frames(path, 96, 64);
  ASSERT_EQ(ref.size(), g->frames.size());
  for (int k : {0, 1, 7, 14, 3, 14, 0}) {
    if (k >= int(ref.size())) continue;
    SCOPED_TRACE(k);
    EXPECT_LE(worst_difference(gif_frame_pixels(path, k, 0), ref[size_t(k)]), 2);
  }
  close_gif_frames(path);
}

TEST(GifReader, ScaledFramesKeepTheAspect) {
  std::string path = scratch() + "/wide.gif";
  ASSERT_TRUE(write_gif(path, 960, 540, {{0, 0, 960, 540, 1, -1, false, 5, 1}}));
  std::vector<uint8_t> bmp = gif_frame_pixels(path, 0, 320);
  ASSERT_EQ(bmp.size(), 54u + 320 * 180 * 4);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(gif_frame_pixels(path, 0, 960).size(), 54u + 960 * 540 * 4);
  EXPECT_EQ(gif_frame_pixels(path, 0, 0).size(), 54u + 960 * 540 * 4);
}

}  // namespace
}  // namespace rovel::native

namespace rovel::native {
namespace {

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// A screen of 65,287 x 246 (16 Mpx, within the cap) with one 8 x 8 frame, 56 bytes or so: its
// description and its tiles cost what they show, within 100 ms of processor time and 32 MB
// each (they take well under a tenth; the margins are for a slow, loaded machine).
TEST(GifReader, AWideScreenWithOneSmallFrameCostsWhatItShows) {
  std::string path = scratch() + "/wide-screen.gif";
  ASSERT_TRUE(write_gif(path, 65287, 246, {{0, 0, 8, 8, 1, -1, false, 5, 1}}));
  close_gif_frames(path);
  auto cost = [](auto&& work, const char* what) {
    std::int64_t before = g_live.load();
    g_peak.store(before);
    double t0 = thread_ms();
    work();
    double ms = thread_ms() - t0;
    std::int64_t bytes = g_peak.load() - before;
    std::printf("GIF %s: %.2f ms, %.2f MB\n", what, ms, double(bytes) / 1048576.0);
#ifndef GIF_UNDER_ALLOCATING_SANITIZER
    EXPECT_LE(ms, 100) << what;
    EXPECT_LE(bytes, std::int64_t{32} << 20) << what;
#endif
  };
  std::string info;
  cost([&] { info = gif_info(path); }, "description");
  EXPECT_EQ(info, "65287 246 50");
  std::vector<uint8_t> tile;
  for (int i = 0; i < 6; ++i) cost([&] { tile = gif_frame_pixels(path, 0, 320); }, "tile");
  // 320 x 1: the frame's 8 columns fall in the first box of 204, which is otherwise black.
  ASSERT_EQ(tile.size(), 54u + 320 * 1 * 4);
  EXPECT_EQ(tile[54 + 3], 255);
  EXPECT_EQ(tile[54 + 4 * 5 + 0], 0);
  // The full-size frame is the whole screen, as the player shows it.
  EXPECT_EQ(gif_frame_pixels(path, 0, 0).size(), 54u + std::size_t(65287) * 246 * 4);
  close_gif_frames(path);
}

// A tile of a screen too large for a whole canvas, composed band by band, is the full-size
// frame (itself checked against ffmpeg above) averaged over its boxes: disposals 1, 2 and 3, a
// transparent index and an interlaced frame, frames forwards and backwards.
TEST(GifReader, TilesOfLargeScreensAreTheirFramesScaledDown) {
  const int sw = 4100, sh = 1100, ow = 320;
  std::string path = scratch() + "/large-tiles.gif";
  ASSERT_TRUE(write_gif(path, sw, sh,
                        {{0, 0, 4100, 1100, 1, -1, false, 5, 1},
                         {100, 50, 300, 200, 2, -1, false, 5, 2},
                         {1000, 500, 800, 400, 3, 0, false, 5, 3},
                         {50, 900, 4000, 150, 1, 0, true, 5, 4},
                         {3900, 0, 200, 1100, 0, -1, false, 5, 5}}));
  ASSERT_GT(std::int64_t(sw) * sh * 4, kGifTileCanvasBytes);
  const int oh = (sh * ow * 2 + sw) / (2 * sw);
  for (int k : {0, 1, 2, 3, 4, 2, 0}) {
    SCOPED_TRACE(k);
    std::vector<uint8_t> full = gif_frame_pixels(path, k, 0);
    std::vector<uint8_t> tile = gif_frame_pixels(path, k, ow);
    ASSERT_EQ(full.size(), 54u + std::size_t(sw) * sh * 4);
    ASSERT_EQ(tile.size(), 54u + std::size_t(ow) * oh * 4);
    std::vector<std::uint64_t> sums(std::size_t(ow) * oh * 4, 0), count(std::size_t(ow) * oh, 0);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        std::size_t box = std::size_t(y * oh / sh) * ow + std::size_t(x * ow / sw);
        for (int c = 0; c < 4; ++c)
          sums[box * 4 + c] += full[54 + (std::size_t(y) * sw + x) * 4 + c];
        ++count[box];
      }
    int worst = 0;
    for (std::size_t b = 0; b < count.size(); ++b)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(int(tile[54 + b * 4 + c]) -
                                         int((sums[b * 4 + c] + count[b] / 2) / count[b])));
    EXPECT_LE(worst, 1);
  }
  close_gif_frames(path);
}

}  // namespace
}  // namespace rovel::native
