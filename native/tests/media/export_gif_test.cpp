// The GIF encoder: frame layout, delays, palettes and LZW, read back by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "native/gif/gif_writer.h"
#include "native/gifread/gif_reader.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;
using rovel::testing_media::run_capture;
using rovel::testing_media::scratch_dir;

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> bgra;
  Picture(int w_, int h_, uint32_t rgb = 0) : w(w_), h(h_), bgra(size_t(w_) * h_ * 4) {
    for (int i = 0; i < w * h; ++i) set(i % w, i / w, rgb);
  }
  void set(int x, int y, uint32_t rgb) {
    uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
    p[0] = rgb & 0xff;
    p[1] = rgb >> 8 & 0xff;
    p[2] = rgb >> 16 & 0xff;
    p[3] = 255;
  }
  void rect(int x0, int y0, int rw, int rh, uint32_t rgb) {
    for (int y = y0; y < y0 + rh; ++y)
      for (int x = x0; x < x0 + rw; ++x) set(x, y, rgb);
  }
};

struct GifFrame {
  int delay = 0, transparent = -1, x = 0, y = 0, w = 0, h = 0, bits = 0, min_code = 0;
};

// Walks the blocks of a file this encoder wrote.
std::vector<GifFrame> frames_of(const std::string& b) {
  std::vector<GifFrame> out;
  size_t at = 32;
  auto u16 = [&](size_t p) { return uint8_t(b[p]) | uint8_t(b[p + 1]) << 8; };
  while (at < b.size() && uint8_t(b[at]) == 0x21) {
    GifFrame f;
    f.delay = u16(at + 4);
    if (b[at + 3] & 1) f.transparent = uint8_t(b[at + 6]);
    at += 8;
    EXPECT_EQ(uint8_t(b[at]), 0x2C);
    f.x = u16(at + 1);
    f.y = u16(at + 3);
    f.w = u16(at + 5);
    f.h = u16(at + 7);
    f.bits = (uint8_t(b[at + 9]) & 7) + 1;
    at += 10 + 3 * (size_t(1) << f.bits);
    f.min_code = uint8_t(b[at++]);
    while (uint8_t(b[at]) != 0) at += 1 + uint8_t(b[at]);
    ++at;
    out.push_back(f);
  }
  EXPECT_EQ(at + 1, b.size());
  EXPECT_EQ(uint8_t(b.back()), 0x3B);
  return out;
}

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string gif_path(const std::string& name) { return scratch_dir() + "/" + name; }

// Runs frames through a writer with a file and one in memory; both must count the same.
std::string encode(const std::string& name, const std::vector<std::pair<Picture, int64_t>>& fr,
                   int64_t end) {
  GifWriter file, mem;
  std::string path = gif_path(name);
  EXPECT_TRUE(file.start(path, fr[0].first.w, fr[0].first.h));
  EXPECT_TRUE(mem.start("", fr[0].first.w, fr[0].first.h));
  for (auto& [p, t] : fr) {
    EXPECT_EQ(file.add_frame(p.bgra.data(), p.w * 4, t), 0);
    EXPECT_EQ(mem.add_frame(p.bgra.data(), p.w * 4, t), 0);
  }
  EXPECT_EQ(file.finish(end), 0);
  EXPECT_EQ(mem.finish(end), 0);
  EXPECT_EQ(file.first_frame_bytes, mem.first_frame_bytes);
  EXPECT_EQ(file.later_frame_bytes, mem.later_frame_bytes);
  std::string bytes = slurp(path);
  EXPECT_EQ(bytes.size(), 32 + file.first_frame_bytes + file.later_frame_bytes + 1);
  return bytes;
}

// Every frame as ffmpeg shows it, rgb24.
std::vector<std::string> decoded(const std::string& path, int w, int h) {
  std::string raw = run_capture("ffmpeg -nostdin -v error -i " + path +
                                " -vsync passthrough -f rawvideo -pix_fmt rgb24 -");
  std::vector<std::string> out;
  size_t n = size_t(w) * h * 3;
  for (size_t at = 0; at + n <= raw.size(); at += n) out.push_back(raw.substr(at, n));
  return out;
}

std::string rgb_of(const Picture& p) {
  std::string s;
  for (size_t i = 0; i < p.bgra.size(); i += 4) {
    s += char(p.bgra[i + 2]);
    s += char(p.bgra[i + 1]);
    s += char(p.bgra[i]);
  }
  return s;
}

double psnr(const std::string& a, const std::string& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = uint8_t(a[i]) - double(uint8_t(b[i]));
    se += d * d;
  }
  double mse = se / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Mean SSIM of the luma of two rgb24 pictures over 8 x 8 windows.
double ssim(const std::string& a, const std::string& b, int w, int h) {
  auto luma = [&](const std::string& s, int x, int y) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + (size_t(y) * w + x) * 3;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  const double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  int n = 0;
  for (int y0 = 0; y0 + 8 <= h; y0 += 4)
    for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          double u = luma(a, x, y), v = luma(b, x, y);
          ma += u;
          mb += v;
          va += u * u;
          vb += v * v;
          cov += u * v;
        }
      ma /= 64;
      mb /= 64;
      va = va / 64 - ma * ma;
      vb = vb / 64 - mb * mb;
      cov = cov / 64 - ma * mb;
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++n;
    }
  return sum / n;
}

// Moving screen content as a saved clip of it holds it: a window of code lines scrolling, a
// clock and a pointer, drawn at 1280 x 720 and scaled down to 640 x 360, at 15 frames a second.
std::vector<std::pair<Picture, int64_t>> scrolling_screen(int count) {
  const int w = 640, h = 360;
  std::string page = scratch_dir() + "/page.txt";
  {
    std::ofstream out(page);
    for (int i = 0; i < 60; ++i)
      out << (i < 10 ? "00" : "0") << i << "  void frame_" << i << "(int x) { return draw(x * "
          << i * 7 % 13 << ", line_" << i << "); }\n";
  }
  std::string font = run_capture("fc-match -f '%{file}' monospace");
  std::string raw = run_capture(
      "ffmpeg -nostdin -v error -f lavfi -i \"color=c=0xf0f0f0:size=1280x720:rate=15:d=10,"
      "drawbox=x=60:y=50:w=800:h=560:color=white:t=fill,"
      "drawbox=x=940:y=50:w=300:h=600:color=0x2060c0:t=fill,"
      "drawtext=fontfile=" +
      font + ":textfile=" + page +
      ":fontsize=18:fontcolor=0x202020:x=80:y='70-t*45':line_spacing=6,"
      "drawbox=x=60:y=0:w=800:h=50:color=0xf0f0f0:t=fill,"
      "drawtext=fontfile=" +
      font +
      ":text='%{pts\\:hms}':fontsize=30:fontcolor=white:x=960:y=80,"
      "drawbox=x='200+t*80':y='300+t*30':w=16:h=24:color=black:t=fill,"
      "scale=640:360:flags=bilinear\" -frames:v " +
      std::to_string(count) + " -f rawvideo -pix_fmt bgra -");
  std::vector<std::pair<Picture, int64_t>> frames;
  const size_t n = size_t(w) * h * 4;
  for (size_t at = 0; at + n <= raw.size() && int(frames.size()) < count; at += n) {
    Picture p(w, h);
    std::copy_n(raw.data() + at, n, reinterpret_cast<char*>(p.bgra.data()));
    frames.push_back({std::move(p), int64_t(frames.size()) * 666667});
  }
  return frames;
}

}  // namespace

TEST(GifWriter, FramesHoldTheChangedRectangleAndRoundedDelays) {
  Picture a(64, 48, 0x204060), b = a, c = a, d = a;
  b.rect(10, 5, 4, 3, 0xFFFFFF);
  c = b;
  c.rect(30, 20, 2, 2, 0xFF0000);
  d = c;
  d.rect(0, 40, 64, 8, 0x00FF00);
  std::string bytes =
      encode("delays.gif", {{a, 0}, {b, 666667}, {c, 1333333}, {d, 2000000}}, 2666667);
  std::vector<GifFrame> f = frames_of(bytes);
  ASSERT_EQ(f.size(), 4u);
  // The first frame is whole and opaque; later ones only their change.
  EXPECT_EQ(std::vector<int>({f[0].x, f[0].y, f[0].w, f[0].h, f[0].transparent}),
            std::vector<int>({0, 0, 64, 48, -1}));
  EXPECT_EQ(std::vector<int>({f[1].x, f[1].y, f[1].w, f[1].h}), std::vector<int>({10, 5, 4, 3}));
  EXPECT_EQ(std::vector<int>({f[2].x, f[2].y, f[2].w, f[2].h}), std::vector<int>({30, 20, 2, 2}));
  // One colour: bits 1 and LZW minimum code size 2, with and without transparency.
  EXPECT_EQ(f[1].bits, 1);
  EXPECT_EQ(f[1].min_code, 2);
  EXPECT_EQ(f[1].transparent, -1);
  EXPECT_EQ(f[2].bits, 1);
  // Rounded absolute times: 7, 6, 7 hundredths, never accumulating.
  EXPECT_EQ(std::vector<int>({f[0].delay, f[1].delay, f[2].delay, f[3].delay}),
            std::vector<int>({7, 6, 7, 7}));
  std::vector<std::string> shown = decoded(gif_path("delays.gif"), 64, 48);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[3], rgb_of(d));
  EXPECT_EQ(shown[1], rgb_of(b));
}

TEST(GifWriter, UnchangedFramesWriteNothingAndDriftShowsOnce) {
  Picture a(32, 32, 0x808080), near = a, drift1 = a, drift2 = a;
  near.rect(0, 0, 32, 32, 0x838383);  // within 3 of the canvas
  drift1.rect(0, 0, 8, 8, 0x838383);  // 3 from the canvas: nothing
  drift2.rect(0, 0, 8, 8, 0x868686);  // 3 from the last frame, 6 from the canvas
  std::string bytes = encode(
      "still.gif", {{a, 0}, {a, 1000000}, {near, 2000000}, {drift1, 3000000}, {drift2, 4000000}},
      50000000);
  std::vector<GifFrame> f = frames_of(bytes);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].delay, 40);  // the first frame stays on screen until the drift shows
  EXPECT_EQ(std::vector<int>({f[1].x, f[1].y, f[1].w, f[1].h}), std::vector<int>({0, 0, 8, 8}));
  EXPECT_EQ(f[1].delay, 460);
}

TEST(GifWriter, DelayLimits) {
  Picture a(8, 8, 0), b(8, 8, 0xFFFFFF);
  std::vector<GifFrame> f =
      frames_of(encode("limits.gif", {{a, 0}, {b, 40000}, {a, 60000}}, 60000 + 7000000000LL));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].delay, 1);  // both frames in the same hundredth
  EXPECT_EQ(f[1].delay, 1);
  EXPECT_EQ(f[2].delay, 65535);  // shown for more than 655.35 s
}

TEST(GifWriter, ManyColoursAreReducedAroundTransparency) {
  // 320 x 180 of smooth colour: more than 4095 codes and more than 256 keys.
  Picture a(320, 180);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x)
      a.set(x, y, uint32_t((x * 255 / 319) << 16 | (y * 255 / 179) << 8 | ((x + y) & 0xff)));
  Picture b = a;
  for (int y = 20; y < 160; ++y)
    for (int x = 20; x < 300; ++x)
      if ((x + y) % 3)
        b.set(x, y, uint32_t(((x * 7) & 0xff) << 16 | ((y * 5) & 0xff) << 8 | ((x * y) & 0xff)));
  std::string bytes = encode("colours.gif", {{a, 0}, {b, 1000000}}, 2000000);
  std::vector<GifFrame> f = frames_of(bytes);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].bits, 8);
  EXPECT_EQ(f[0].transparent, -1);
  EXPECT_EQ(f[1].bits, 8);
  EXPECT_EQ(f[1].transparent, 255);
  std::vector<std::string> shown = decoded(gif_path("colours.gif"), 320, 180);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_GT(psnr(shown[0], rgb_of(a)), 30);
  EXPECT_GT(psnr(shown[1], rgb_of(b)), 20);
}

// The colour table comes from the colours alone: the same colours laid out in another order
// make the same table, even where a cut runs through many colours of one red, green or blue.
TEST(GifWriter, TheColourTableDoesNotDependOnWhereColoursFirstAppear) {
  // 3 reds x 10 greens x 10 blues: the first cut is by red and falls inside the middle red.
  std::vector<uint32_t> colours;
  for (int r : {0, 128, 248})
    for (int g = 0; g < 10; ++g)
      for (int b = 0; b < 10; ++b) colours.push_back(uint32_t(r << 16 | (g * 28) << 8 | b * 28));
  auto table_of = [](const std::vector<uint32_t>& order, const std::string& name) {
    Picture p(30, 10);
    for (size_t i = 0; i < order.size(); ++i) p.set(int(i % 30), int(i / 30), order[i]);
    std::string bytes = encode(name, {{p, 0}}, 1000000);
    EXPECT_EQ(frames_of(bytes).at(0).bits, 8);
    return bytes.substr(50, 3 * 256);  // after the control block and the descriptor
  };
  // The first entry where two tables differ, as "index: rgb against rgb", or "".
  auto differs = [](const std::string& a, const std::string& b) -> std::string {
    for (size_t i = 0; i + 3 <= a.size(); i += 3)
      if (a.compare(i, 3, b, i, 3) != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%zu: %02x%02x%02x against %02x%02x%02x", i / 3,
                      uint8_t(a[i]), uint8_t(a[i + 1]), uint8_t(a[i + 2]), uint8_t(b[i]),
                      uint8_t(b[i + 1]), uint8_t(b[i + 2]));
        return line;
      }
    return "";
  };
  std::string forward = table_of(colours, "order_a.gif");
  std::vector<uint32_t> reversed(colours.rbegin(), colours.rend());
  EXPECT_EQ(differs(table_of(reversed, "order_b.gif"), forward), "") << "reversed";
  std::vector<uint32_t> interleaved;
  for (size_t i = 0; i < 100; ++i)
    for (size_t k : {2u, 0u, 1u}) interleaved.push_back(colours[k * 100 + (i * 37) % 100]);
  EXPECT_EQ(differs(table_of(interleaved, "order_c.gif"), forward), "") << "interleaved";
}

TEST(GifWriter, ScreenContentReadsBackExactlyWithDelaysSummingToTheClip) {
  // A window with lines of "text" and a moving pointer, at 10 frames a second.
  std::vector<std::pair<Picture, int64_t>> frames;
  for (int i = 0; i < 20; ++i) {
    Picture p(320, 180, 0xF0F0F0);
    p.rect(20, 20, 280, 140, 0xFFFFFF);
    for (int line = 0; line < 8; ++line)
      for (int x = 30; x < 30 + 20 * ((line * 7 + i / 4) % 12 + 1); x += 4)
        p.rect(x, 30 + line * 15, 3, 8, 0x202020);
    p.rect(40 + i * 10, 100, 6, 9, 0x1060C0);
    frames.push_back({p, int64_t(i) * 1000000});
  }
  std::string bytes = encode("screen.gif", frames, 20000000);
  std::vector<std::string> shown = decoded(gif_path("screen.gif"), 320, 180);
  ASSERT_EQ(shown.size(), frames_of(bytes).size());
  EXPECT_EQ(shown.back(), rgb_of(frames.back().first));
  std::string durations =
      run_capture("ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 " +
                  gif_path("screen.gif"));
  std::stringstream ss(durations);
  int sum = 0, v;
  while (ss >> v) sum += v;
  EXPECT_EQ(sum, 200);  // hundredths: 2 s
}

// A saved GIF plays over and over: before its first picture it carries the looping block with
// a repeat count of 0, which viewers take as for ever.
TEST(GifWriter, ASavedGifLoopsForEver) {
  Picture a(16, 16, 0x102030), b = a;
  b.rect(2, 2, 4, 4, 0xF0E0D0);
  std::string bytes = encode("loops.gif", {{a, 0}, {b, 500000}}, 1000000);
  ASSERT_GT(bytes.size(), 13u);
  size_t at = 13;
  if (uint8_t(bytes[10]) & 0x80) at += 3 * (size_t(2) << (uint8_t(bytes[10]) & 7));
  std::optional<int> repeats;
  while (at + 2 < bytes.size() && uint8_t(bytes[at]) == 0x21) {
    const uint8_t label = uint8_t(bytes[at + 1]);
    size_t block = at + 2;
    if (label == 0xFF && bytes.compare(block, 12, std::string("\x0bNETSCAPE2.0", 12)) == 0 &&
        uint8_t(bytes[block + 12]) == 3 && uint8_t(bytes[block + 13]) == 1)
      repeats = uint8_t(bytes[block + 14]) | uint8_t(bytes[block + 15]) << 8;
    while (block < bytes.size() && uint8_t(bytes[block]) != 0) block += 1 + uint8_t(bytes[block]);
    at = block + 1;
  }
  EXPECT_EQ(uint8_t(bytes[at]), 0x2C) << "the looping block comes before the first picture";
  ASSERT_TRUE(repeats) << "no looping block";
  EXPECT_EQ(*repeats, 0);
}

TEST(GifWriter, FileThatCannotBeMadeIsReported) {
  GifWriter w;
  EXPECT_FALSE(w.start(scratch_dir() + "/no/such/folder/x.gif", 8, 8));
  EXPECT_EQ(static_cast<uint32_t>(w.error()), 0x80070002u);
}

// Scrolling code read back by ffmpeg and by the viewer's own reader: every frame close to
// what was given, over many frames that reach the full LZW table and reuse the transparent
// index.
TEST(GifWriter, ScrollingScreenRoundTrips) {
  auto frames = scrolling_screen(30);
  ASSERT_EQ(frames.size(), 30u);
  encode("scroll.gif", frames, 20000000);
  std::vector<std::string> shown = decoded(gif_path("scroll.gif"), 640, 360);
  ASSERT_EQ(shown.size(), frames.size());
  GifFrames* own = open_gif_frames(gif_path("scroll.gif"));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->frames.size(), frames.size());
  double worst = 1, worst_own = 1;
  std::vector<uint32_t> picture;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::string want = rgb_of(frames[i].first);
    worst = std::min(worst, ssim(shown[i], want, 640, 360));
    ASSERT_TRUE(own->compose(int32_t(i), picture));
    std::string mine;
    for (uint32_t c : picture) {
      mine += char(c >> 16 & 0xff);
      mine += char(c >> 8 & 0xff);
      mine += char(c & 0xff);
    }
    worst_own = std::min(worst_own, ssim(mine, want, 640, 360));
  }
  close_gif_frames(gif_path("scroll.gif"));
  EXPECT_GT(worst, 0.999);
  EXPECT_GT(worst_own, 0.999);
}
