// Glyph keys to pixels: the background workers, the variants, the modes and the atlas uploads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/text/raster.h"
#include "host/text/text_host.h"

namespace {

using ulra::Bytes;
using ulra::String;
using ulra::os::TextHost;

// Drives a TextHost from text to glyph pixels and checks each stage on the way. A run id from
// glyph_run_id is combined with a variant from 0 to 3 in the bits from 26 up, and that key is
// either requested ahead for the workers or fetched at once. A fetch takes a finished worker
// result if there is one and otherwise draws on the calling thread; the counters tell the two
// apart. Copying and uploading then work on the glyph fetched last, so fetch must come first. The
// later tests look at the pixels themselves and at the choice of subpixel order.
constexpr int32_t variant(int32_t id, int32_t v) { return id | (v << 26); }

// One call of the atlas callback, with its pixels copied so that they can be compared after the
// call has returned.
struct Upload {
  int32_t x, y, w, h;
  Bytes pixels;
};

struct Fetched {
  double width, height, left, top, colour;
  Bytes pixels;
};

// Fetches a glyph and copies its pixels straight away, because the host keeps only the last one
// fetched. The box comes back in logical units, so each side is multiplied by the glyph scale and
// rounded to get device pixels: a width of 10 at scale 1.5 is 15 pixels, or 60 bytes a row. A
// glyph with an empty box is returned without pixels and without a copy.
Fetched fetch(TextHost& t, int32_t key) {
  // Filled with -1 so that the zeros expected in the first two places must have been written by
  // the call.
  std::vector<double> out(7, -1);
  t.fetch_glyph(key, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  Fetched f{out[2], out[3], out[4], out[5], out[6], {}};
  size_t bytes = size_t(std::lround(out[2] * t.glyph_scale())) *
                 size_t(std::lround(out[3] * t.glyph_scale())) * 4;
  f.pixels.resize(bytes);
  if (bytes) {
    EXPECT_TRUE(t.copy_glyph_pixels(key, f.pixels));
  }
  return f;
}

TEST(GlyphWorkers, DrawEveryVariantInTheBackground) {
  TextHost t;
  std::vector<Upload> uploads;
  t.set_atlas_upload([&](int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* p) {
    uploads.push_back({x, y, w, h, Bytes(p, p + size_t(w) * h * 4)});
  });
  int32_t id = t.glyph_run_id(u"Ag", 20, 400, 0);
  // Only variant 1 is asked for, yet the workers are expected to draw all four variants of the
  // run.
  int32_t keys[] = {variant(id, 1)};
  t.request_glyphs(keys, 1);
  EXPECT_GE(t.worker_count(), 1);
  EXPECT_LE(t.worker_count(), 4);
  // Without this wait a fetch could come before its result is ready and be drawn here, which would
  // upset the counts below.
  t.wait_for_workers();
  EXPECT_EQ(t.counts().worker_variants, 4);

  std::vector<Fetched> got;
  for (int v = 0; v < 4; ++v) got.push_back(fetch(t, variant(id, v)));
  // All four fetches used worker results, so nothing was drawn on this thread.
  EXPECT_EQ(t.counts().taken, 4);
  EXPECT_EQ(t.counts().drawn_here, 0);
  for (const Fetched& f : got) {
    EXPECT_GT(f.width, 0);
    EXPECT_GT(f.height, 0);
    EXPECT_LT(f.top, 0);  // above the baseline
    EXPECT_EQ(f.colour, 0);
  }
  // The variants are the same glyphs moved by a fraction of a pixel.
  EXPECT_NE(got[0].pixels, got[1].pixels);
  EXPECT_NE(got[0].pixels, got[2].pixels);
  EXPECT_NE(got[1].pixels, got[3].pixels);

  // The last fetched glyph goes into the atlas once.
  t.upload_glyph(variant(id, 3), 10, 20);
  // The same key again, even at the same place, must not reach the callback a second time.
  t.upload_glyph(variant(id, 3), 10, 20);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].x, 10);
  EXPECT_EQ(uploads[0].y, 20);
  EXPECT_EQ(uploads[0].w, std::lround(got[3].width));
  EXPECT_EQ(uploads[0].pixels, got[3].pixels);
}

TEST(GlyphWorkers, AFetchDrawsHereAndQueuesTheOtherVariants) {
  TextHost t;
  int32_t id = t.glyph_run_id(u"x", 16, 400, 0);
  Fetched here = fetch(t, variant(id, 0));
  EXPECT_EQ(t.counts().drawn_here, 1);
  EXPECT_GT(here.width, 0);
  t.wait_for_workers();
  // Variant 0 was drawn by the fetch itself, which leaves 4 - 1 = 3 for the workers.
  EXPECT_EQ(t.counts().worker_variants, 3);
  fetch(t, variant(id, 2));
  EXPECT_EQ(t.counts().taken, 1);
  // Fetching the same variant again draws it here (its result was taken).
  Fetched again = fetch(t, variant(id, 0));
  EXPECT_EQ(again.pixels, here.pixels);
}

// The workers draw at once with the one FreeType face of a font: each glyph is as the window's
// thread alone draws it, and the face is opened once, not once per thread.
TEST(GlyphWorkers, EveryThreadDrawsWithTheOneFaceOfAFont) {
  const std::u16string texts[] = {u"\u6C49\u5B57", u"\u4E2D\u6587", u"\u8BBE\u7F6E",
                                  u"\u4E3B\u9898", u"\u4FDD\u5B58", u"\u64AD\u653E",
                                  u"\u6682\u505C", u"\u526A\u8F91"};
  // The count of opened faces belongs to the whole process and earlier tests may have raised it,
  // so only the difference counts.
  int32_t opened = ulra::os::freetype_faces_opened();
  TextHost workers;
  std::vector<int32_t> ids, keys;
  for (const std::u16string& text : texts) {
    for (double size : {13.0, 16.0, 22.0}) {
      ids.push_back(workers.glyph_run_id(text, size, 400, 0));
      // 8 texts at 3 sizes in 4 variants make 96 keys, enough to keep several workers busy with
      // one face.
      for (int v = 0; v < 4; ++v) keys.push_back(variant(ids.back(), v));
    }
  }
  workers.request_glyphs(keys, int32_t(keys.size()));
  workers.wait_for_workers();
  EXPECT_GE(workers.worker_count(), 1);
  EXPECT_EQ(ulra::os::freetype_faces_opened() - opened, 1);
  EXPECT_EQ(workers.counts().worker_variants, int64_t(keys.size()));

  TextHost alone;
  // Index into ids; the loops below must run in the same order as those that filled it.
  size_t at = 0;
  for (const std::u16string& text : texts) {
    for (double size : {13.0, 16.0, 22.0}) {
      int32_t id = alone.glyph_run_id(text, size, 400, 0);
      for (int v = 0; v < 4; ++v) {
        Fetched want = fetch(alone, variant(id, v));
        Fetched got = fetch(workers, variant(ids[at], v));
        EXPECT_GT(want.width, 0);
        EXPECT_EQ(got.pixels, want.pixels) << "run " << at << " variant " << v;
      }
      ++at;
    }
  }
  EXPECT_EQ(workers.counts().taken, int64_t(keys.size()));
  EXPECT_EQ(workers.counts().drawn_here, 0);
}

TEST(GlyphWorkers, AScaleChangeMakesStoredResultsUnusable) {
  TextHost t;
  int32_t id = t.glyph_run_id(u"M", 16, 400, 0);
  int32_t keys[] = {variant(id, 0)};
  t.request_glyphs(keys, 1);
  t.wait_for_workers();
  int g = t.atlas_generation();
  t.set_glyph_scale(1.5);
  // A new scale moves the generation by one, while setting the same scale again leaves it alone.
  EXPECT_EQ(t.atlas_generation(), g + 1);
  t.set_glyph_scale(1.5);
  EXPECT_EQ(t.atlas_generation(), g + 1);
  Fetched f = fetch(t, variant(id, 0));
  // The variant drawn at the old scale is finished but must not be handed out, so the fetch draws
  // it anew.
  EXPECT_EQ(t.counts().taken, 0);
  EXPECT_EQ(t.counts().drawn_here, 1);
  // Placement stays logical: device pixels divided by the scale.
  EXPECT_NEAR(f.width * 1.5, std::round(f.width * 1.5), 1e-9);
}

TEST(GlyphFetch, KeepsOnlyTheLastFetchedGlyph) {
  TextHost t;
  int calls = 0;
  t.set_atlas_upload([&](int32_t, int32_t, int32_t, int32_t, const uint8_t*) { ++calls; });
  int32_t a = t.glyph_run_id(u"a", 16, 400, 0), b = t.glyph_run_id(u"b", 16, 400, 0);
  std::vector<double> out(7);
  t.fetch_glyph(a, out);
  t.fetch_glyph(b, out);
  Bytes room(4096 * 4);
  // Fetching b replaced a, so a can no longer be copied although there is room enough.
  EXPECT_FALSE(t.copy_glyph_pixels(a, room));
  EXPECT_TRUE(t.copy_glyph_pixels(b, room));
  // Less than one pixel of four bytes, so the copy is refused instead of being cut short.
  Bytes short_room(3);
  EXPECT_FALSE(t.copy_glyph_pixels(b, short_room));
  // Uploading follows the same rule: a is not the last fetched glyph, so the callback stays
  // silent.
  t.upload_glyph(a, 0, 0);
  EXPECT_EQ(calls, 0);
  t.upload_glyph(b, 0, 0);
  EXPECT_EQ(calls, 1);
  // Unknown and negative keys answer zeros.
  for (int32_t key : {-1, 999999, variant(999, 2)}) {
    std::vector<double> z(7, -1);
    t.fetch_glyph(key, z);
    for (double v : z) EXPECT_EQ(v, 0) << key;
  }
}

TEST(GlyphFetch, AtlasRectanglesStayInsideTheAtlas) {
  TextHost t;
  EXPECT_EQ(t.glyph_atlas_size(false), 4096);
  EXPECT_EQ(t.glyph_atlas_size(true), 0);
  struct Case {
    int32_t x, y, w, h;
    size_t bytes;
    bool ok;
  };
  // A rectangle may touch the edge but not cross it: 3999 + 97 = 4096 fits and 4000 + 97 = 4097
  // does not. Empty or negative sizes and negative positions are refused, and so is a buffer that
  // is too short: 2 by 2 pixels need 16 bytes, not 15.
  const Case cases[] = {
      {0, 0, 1, 1, 4, true},       {3999, 0, 97, 1, 388, true}, {4000, 0, 97, 1, 388, false},
      {0, 4095, 2, 1, 8, true},    {0, 4095, 2, 2, 16, false},  {0, 0, 0, 1, 4, false},
      {0, 0, 1, -1, 4, false},     {-1, 0, 1, 1, 4, false},     {0, 0, 2, 2, 15, false},
      {4095, 4095, 1, 1, 4, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t.upload_atlas_rect(c.x, c.y, c.w, c.h, Bytes(c.bytes)), c.ok)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

TEST(GlyphRaster, ABoxPast512PixelsIsEmpty) {
  TextHost t;
  int32_t id = t.glyph_run_id(u"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 24, 400, 0);
  std::vector<double> out(7, -1);
  t.fetch_glyph(id, out);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
  // 512 * 512 * 4 bytes, the largest box allowed, so the copy below does not fail for lack of
  // room.
  Bytes room(1 << 20);
  EXPECT_FALSE(t.copy_glyph_pixels(id, room));
}

// True if the red, green and blue of some pixel are not all the same, the mark of subpixel
// coverage. Alpha is not looked at.
bool channels_differ(const Bytes& p) {
  for (size_t i = 0; i < p.size(); i += 4)
    if (p[i] != p[i + 1] || p[i + 1] != p[i + 2]) return true;
  return false;
}

// True if every pixel holds one value in all four bytes, as plain grey coverage does.
bool four_equal(const Bytes& p) {
  for (size_t i = 0; i < p.size(); i += 4)
    if (p[i] != p[i + 1] || p[i] != p[i + 2] || p[i] != p[i + 3]) return false;
  return true;
}

TEST(GlyphRaster, ModesBySizeScaleAndSubpixelOrder) {
  {
    TextHost t;
    t.set_subpixel(1);
    Fetched small = fetch(t, t.glyph_run_id(u"H", 14, 400, 0));
    EXPECT_TRUE(channels_differ(small.pixels));  // subpixel coverage at the stems
    // The subpixel order stays at 1; only the scale changes, and that alone must turn the colour
    // fringes off.
    t.set_glyph_scale(1.25);
    Fetched scaled = fetch(t, t.glyph_run_id(u"H", 14, 400, 0));
    EXPECT_FALSE(channels_differ(scaled.pixels));
  }
  {
    TextHost t;
    t.set_subpixel(0);
    Fetched f = fetch(t, t.glyph_run_id(u"H", 15, 400, 0));
    // four_equal holds for an empty buffer too, so there must be pixels before its answer means
    // anything.
    ASSERT_FALSE(f.pixels.empty());
    EXPECT_TRUE(four_equal(f.pixels));  // supersampled coverage
    Fetched tiny = fetch(t, t.glyph_run_id(u"H", 9, 400, 0));
    EXPECT_TRUE(four_equal(tiny.pixels));
  }
}

TEST(GlyphRaster, ColourGlyphsAreFlagged) {
  TextHost t;
  Fetched emoji = fetch(t, t.glyph_run_id(u"\U0001F600", 20, 400, 0));
  EXPECT_EQ(emoji.colour, 1);
  EXPECT_GT(emoji.width, 14);
  Fetched letter = fetch(t, t.glyph_run_id(u"A", 20, 400, 0));
  EXPECT_EQ(letter.colour, 0);
}

// Sums the fourth byte of each pixel as a measure of weight: a bolder glyph covers more and gives
// a larger sum.
double ink(const Bytes& p) {
  double sum = 0;
  for (size_t i = 3; i < p.size(); i += 4) sum += p[i];
  return sum;
}

TEST(GlyphRaster, SemiboldOfARegularOnlyFaceIsEmboldened) {
  TextHost t;
  t.set_subpixel(0);
  std::string regular = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  // The bytes passed are the path of the font file, not its contents. Slot 1 then serves font word
  // 0, and it holds a regular face only, so weight 600 has to be made from it.
  ASSERT_TRUE(t.add_font_file(1, Bytes(regular.begin(), regular.end()), 0));
  double plain = ink(fetch(t, t.glyph_run_id(u"o", 20, 400, 0)).pixels);
  double bold = ink(fetch(t, t.glyph_run_id(u"o", 20, 600, 0)).pixels);
  EXPECT_GT(bold, plain * 1.1);
  // The system's semibold face is drawn as it is, without added weight.
  TextHost s;
  s.set_subpixel(0);
  double semibold = ink(fetch(s, s.glyph_run_id(u"o", 20, 600, 0)).pixels);
  EXPECT_GT(semibold, plain * 1.05);
}

TEST(GlyphRaster, SubpixelOrderFromTheDisplaysAndFontconfig) {
  using ulra::os::cleartype_choice;
  struct Case {
    std::vector<std::string> names;
    bool antialias;
    int rgba;  // fontconfig: 0 unknown, 1 RGB, 2 BGR, 3 VRGB, 4 VBGR, 5 none
    int32_t want;
  };
  // Without a name the answer is 1 whatever fontconfig says. One OLED name among several is enough
  // for 0. Otherwise RGB gives 1, BGR gives 2, an unknown order counts as RGB, and a vertical
  // order, none, or antialiasing turned off gives 0.
  const Case cases[] = {
      {{}, true, 5, 1},  // no name readable: RGB
      {{}, false, 5, 1},
      {{"LG TV SSCR2"}, true, 1, 0},  // OLED names turn it off
      {{"DELL U2720Q", "AW3225QF"}, true, 1, 0},
      {{"lg tv"}, true, 1, 0},  // in any case
      {{"DELL U2720Q"}, true, 1, 1},
      {{"DELL U2720Q"}, true, 2, 2},
      {{"DELL U2720Q"}, true, 5, 0},
      {{"DELL U2720Q"}, true, 3, 0},
      {{"DELL U2720Q"}, false, 1, 0},
      {{"DELL U2720Q"}, true, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cleartype_choice(c.names, c.antialias, c.rgba), c.want)
        << (c.names.empty() ? "" : c.names.back()) << " " << c.rgba;

  // An EDID block with its monitor name in the third descriptor.
  uint8_t edid[128] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // An 18-byte descriptor: 0xFC in the fourth byte marks a monitor name, the text starts at the
  // sixth, and 0x0A ends it. Descriptors start at byte 54, so the third is at 54 + 2 * 18 = 90.
  const uint8_t name[18] = {0,   0,   0,   0xFC, 0,   'L', 'G', ' ',  'T',
                            'V', ' ', 'S', 'S',  'C', 'R', '2', 0x0A, ' '};
  std::copy(name, name + 18, edid + 90);
  EXPECT_EQ(ulra::os::edid_monitor_name(edid, sizeof edid), "LG TV SSCR2");
  // The name's descriptor ends at byte 108, so a block of 100 bytes is too short to be read.
  EXPECT_EQ(ulra::os::edid_monitor_name(edid, 100), "");
  // Spoils the fixed header, after which the name must not be read even though it is still there.
  edid[1] = 0;
  EXPECT_EQ(ulra::os::edid_monitor_name(edid, sizeof edid), "");
}

}  // namespace
