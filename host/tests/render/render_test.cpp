// The renderer without a window system: every pixel kind drawn offscreen through EGL
// surfaceless and compared with the CPU rasteriser of the same formulas; groups, damage,
// strips, read-back and the shader cache.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cpu_shapes.h"
#include "host/render/render_state.h"
#include "host/render/renderer.h"
#include "host/render/shader_cache.h"
#include "host/render/shader_texts.h"

namespace render = ulra::os::render;

namespace {

// Every channel of every pixel within this many steps of 255 from the reference.
constexpr int kTolerance = 3;

std::string shader_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/render_test_XXXXXX";
    std::string d = mkdtemp(tmpl);
    return d + "/shaders";
  }();
  return dir;
}

bool device() {
  static bool ok = [] {
    setenv("ULRA_SHADERS", shader_dir().c_str(), 1);
    return render::start_offscreen();
  }();
  return ok;
}

struct Inst {
  std::vector<double> n = std::vector<double>(60, 0.0);
  Inst(int kind, double x, double y, double w, double h) {
    n[0] = x;
    n[1] = y;
    n[2] = w;
    n[3] = h;
    n[5] = kind;
    n[16] = n[17] = -1e9;
    n[18] = n[19] = 1e9;
  }
  Inst& colour(double r, double g, double b, double a) {
    n[8] = r;
    n[9] = g;
    n[10] = b;
    n[11] = a;
    return *this;
  }
  Inst& second(double a, double b, double c, double d) {
    n[12] = a;
    n[13] = b;
    n[14] = c;
    n[15] = d;
    return *this;
  }
  Inst& corners(double r) {
    n[36] = n[37] = n[38] = n[39] = r;
    return *this;
  }
  Inst& set(int i, double v) {
    n[i] = v;
    return *this;
  }
};

std::vector<double> list(std::initializer_list<Inst> items) {
  std::vector<double> out;
  for (const Inst& i : items) out.insert(out.end(), i.n.begin(), i.n.end());
  return out;
}

std::vector<uint8_t> gpu(const std::vector<double>& inst, int w, int h, double scale,
                         const double ground[3]) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  bool ok = render::draw_offscreen(inst, static_cast<int32_t>(inst.size() / 60), ground[0],
                                   ground[1], ground[2], scale, w, h, px);
  EXPECT_TRUE(ok);
  return px;
}

// The largest channel difference and where it is.
struct Diff {
  int most = 0, x = -1, y = -1, c = -1;
};
Diff compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w) {
  Diff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int v = std::abs(int(a[i]) - int(b[i]));
    if (v > d.most) {
      d.most = v;
      d.x = static_cast<int>((i / 4) % w);
      d.y = static_cast<int>((i / 4) / w);
      d.c = static_cast<int>(i % 4);
    }
  }
  return d;
}

void expect_like_cpu(const std::vector<double>& inst, int w, int h, const cpu::Scene& sc,
                     const char* what) {
  std::vector<uint8_t> g = gpu(inst, w, h, sc.scale, sc.ground);
  std::vector<uint8_t> c = cpu::rasterise(inst, w, h, sc);
  Diff d = compare(g, c, w);
  EXPECT_LE(d.most, kTolerance) << what << ": pixel (" << d.x << ", " << d.y << ") channel " << d.c
                                << " gpu " << int(g[(d.y * w + d.x) * 4 + d.c]) << " cpu "
                                << int(c[(d.y * w + d.x) * 4 + d.c]);
}

// A test picture: premultiplied RGBA bytes and the same as doubles for the reference.
struct TestPicture {
  std::vector<uint8_t> bytes;
  cpu::Picture pic;
};
TestPicture checker(int w, int h) {
  TestPicture t;
  t.pic.w = w;
  t.pic.h = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t a = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      uint8_t r = static_cast<uint8_t>(a * ((x + y) % 2));
      uint8_t g = static_cast<uint8_t>(a * (x % 3 == 0));
      uint8_t b = static_cast<uint8_t>(a / 2);
      t.bytes.insert(t.bytes.end(), {r, g, b, a});
      t.pic.px.push_back({r / 255.0, g / 255.0, b / 255.0, a / 255.0});
    }
  return t;
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!device()) GTEST_SKIP() << "no OpenGL 3.3 device";
  }
};

TEST_F(Render, BoxesMatchTheCpuReferenceWithCornersBordersClipsFadesAndTurns) {
  struct Case {
    const char* what;
    std::vector<double> inst;
    double scale;
  };
  const Case cases[] = {
      {"plain box", list({Inst(0, 10, 8, 50, 30).colour(0.9, 0.2, 0.1, 1)}), 1},
      {"smooth corners", list({Inst(0, 6.3, 5.7, 70, 44).colour(0.1, 0.5, 0.9, 0.8).corners(12)}),
       1},
      {"capsule", list({Inst(0, 5, 5, 80, 24).colour(1, 1, 1, 1).corners(40)}), 1},
      {"tight corners (not fully smooth)",
       list({Inst(0, 4, 4, 60, 44).colour(0.3, 0.9, 0.3, 1).corners(20)}), 1},
      {"border",
       list({Inst(0, 8, 8, 64, 40)
                 .colour(0.2, 0.2, 0.2, 1)
                 .corners(10)
                 .set(6, 3)
                 .second(1, 0.8, 0, 1)}),
       1},
      {"scale 2", list({Inst(0, 3.25, 2.5, 30, 20).colour(0.7, 0.1, 0.8, 0.6).corners(6)}), 2},
      {"rounded clip",
       list({Inst(0, 0, 0, 90, 60)
                 .colour(0.9, 0.9, 0.1, 1)
                 .set(16, 10)
                 .set(17, 10)
                 .set(18, 70)
                 .set(19, 50)
                 .set(24, 12)
                 .set(25, 12)
                 .set(26, 4)
                 .set(27, 0)}),
       1},
      {"straight clip",
       list({Inst(0, 0, 0, 90, 60).colour(0.5, 0.9, 0.1, 1).set(16, 20.25).set(19, 33.3)}), 1},
      // The outer clip's rounded corners alone, and both clips rounded with smoothed corners,
      // one of them running past half the clip.
      {"rounded outer clip",
       list({Inst(0, 0, 0, 90, 60)
                 .colour(0.2, 0.6, 0.9, 1)
                 .set(40, 6)
                 .set(41, 4)
                 .set(42, 80)
                 .set(43, 56)
                 .set(44, 14)
                 .set(46, 9)
                 .set(48, 1)
                 .set(50, 0.5)}),
       1},
      {"rounded clip in a rounded outer clip",
       list({Inst(0, 0, 0, 90, 60)
                 .colour(0.9, 0.3, 0.6, 0.9)
                 .set(16, 4)
                 .set(17, 6)
                 .set(18, 60)
                 .set(19, 52)
                 .set(24, 10)
                 .set(25, 30)
                 .set(27, 5)
                 .set(28, 1)
                 .set(29, 0.6)
                 .set(40, 12)
                 .set(41, 2)
                 .set(42, 86)
                 .set(43, 40)
                 .set(44, 18)
                 .set(45, 7)
                 .set(46, 16)
                 .set(47, 3)
                 .set(49, 1)}),
       1.5},
      {"fades",
       list({Inst(0, 0, 0, 90, 60)
                 .colour(0.2, 0.4, 1, 1)
                 .set(52, 5)
                 .set(53, 20)
                 .set(58, 80)
                 .set(59, 30)}),
       1},
      {"turned",
       list({Inst(0, 30, 20, 40, 20)
                 .colour(1, 0.3, 0.3, 1)
                 .corners(6)
                 .set(32, 0.5)
                 .set(33, 50)
                 .set(34, 30)}),
       1},
      {"notch",
       list({Inst(0, 10, 10, 70, 40)
                 .colour(0.2, 0.8, 0.9, 1)
                 .corners(8)
                 .set(21, 0)
                 .set(22, 10)
                 .set(23, 2)}),
       1},
      {"overlapping alpha",
       list({Inst(0, 10, 10, 40, 30).colour(1, 0, 0, 0.5),
             Inst(0, 30, 20, 40, 30).colour(0, 0, 1, 0.5).corners(8)}),
       1},
  };
  for (const Case& c : cases) {
    cpu::Scene sc;
    sc.scale = c.scale;
    sc.ground[0] = 0.05;
    sc.ground[1] = 0.1;
    sc.ground[2] = 0.15;
    expect_like_cpu(c.inst, 100, 64, sc, c.what);
  }
}

// A layer puts a new picture at most once a refresh. At a fast speed only the pictures due
// near the display's refreshes are decoded for it; when its slot falls just before theirs,
// putting the one held at the slot would leave each a whole refresh behind.
TEST(LayerSlot, APictureDueJustAfterTheSlotIsWaitedForOnceAndNoLonger) {
  constexpr double kPeriod = 1000.0 / 60, kNone = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double now, next_put, next_due;
    bool waited;
    double put_at;
  } cases[] = {
      {"before the slot", 100, 110, 111.25, false, 110},
      {"at the slot, the next due 1.25 ms later", 110, 110, 111.25, false, 111.25},
      {"past the slot, the next due 4 ms later", 112, 110, 116, false, 116},
      {"at the slot, the next due half a refresh later", 110, 110, 110 + kPeriod / 2, false, 110},
      {"waited at this slot already", 110.5, 110, 111.25, true, 110.5},
      {"no next picture known", 110, 110, kNone, false, 110},
      {"the next one due already", 110, 110, 109, false, 110},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(render::layer_put_at(c.now, c.next_put, c.next_due, kPeriod, c.waited),
                     c.put_at)
        << c.what;
}

// The next slot follows when a picture was meant to go up, not when the worker got to it.
TEST(LayerSlot, ALateWakeDoesNotCarryTheSlotsLater) {
  constexpr double kPeriod = 1000.0 / 60, kNone = -std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double put_at, slot, came_due, next;
  } cases[] = {
      {"put at its slot", 110, 110, 100, 110 + kPeriod},
      {"put 6 ms after its slot", 116, 110, 100, 110 + kPeriod},
      {"came due 8 ms after its slot, put then", 118, 110, 118, 118 - kPeriod / 4 + kPeriod},
      {"came due 8 ms after its slot, put 5 ms later", 123, 110, 118, 118 - kPeriod / 4 + kPeriod},
      {"the first picture", 50, kNone, 48, 48 - kPeriod / 4 + kPeriod},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(render::layer_next_slot(c.put_at, c.slot, c.came_due, kPeriod), c.next)
        << c.what;
  // 12 s of a 60 fps stream on a 60 Hz display, the worker waking 4 to 12 ms late one time in
  // fifty, as the layer's worker runs: it asks for the picture due when it wakes, waits for
  // its slot (or the next picture just after it), puts it and waits for the next one's time.
  // Every picture goes up, whatever the pictures' phase against the slots.
  for (double phase : {0.5, 3.0, 4.5, 8.0, 12.0, 16.0}) {
    double next_put = kNone, was_next = phase, came_due = 0;
    double waited = std::numeric_limits<double>::quiet_NaN();
    int held = -1, put = -1, skipped = 0, wake = 0;
    auto late = [&] { return ++wake % 50 == 0 ? 4.0 + (wake / 50 % 9) : 0.2; };
    double now = phase + late();
    while (put < 719) {
      const int due = static_cast<int>(std::floor((now - phase) / kPeriod));
      const double next_due = phase + (due + 1) * kPeriod;
      if (due > held) {
        held = due;
        came_due = std::min(was_next, now);
      }
      was_next = next_due;
      if (held == put) {
        now = next_due + late();
        continue;
      }
      const double at = render::layer_put_at(now, next_put, next_due, kPeriod, waited == next_put);
      if (at > now) {
        if (now >= next_put) waited = next_put;
        now = at + late();
        continue;
      }
      skipped += held - put - 1;
      put = held;
      next_put = render::layer_next_slot(now, next_put, came_due, kPeriod);
      now += 2;  // the put itself
    }
    EXPECT_EQ(skipped, 0) << "pictures due " << phase << " ms into the slots";
  }
}

TEST(GroupTable, GroupsMadeAndLetGoInTurnKeepTheTablesSize) {
  std::vector<double> box(render::kInstanceFloats, 0.0);
  box[2] = box[3] = 4;
  const std::vector<double> flags{0};
  render::set_instance_group(900001, box, flags, 1);  // one that stays throughout
  const size_t before = render::instance_group_slots();
  for (int32_t id = 900002; id < 910000; ++id) {
    render::set_instance_group(id, box, flags, 1);
    if (id > 900005) render::drop_instance_group(id - 3);
  }
  EXPECT_LE(render::instance_group_slots(), std::max<size_t>(before, 256));
  for (int32_t id = 909997; id < 910000; ++id) render::drop_instance_group(id);
  std::vector<float> records(render::kInstanceFloats, 0.0f);
  records[5] = 14;
  records[14] = 900001;
  records[15] = 1;
  ASSERT_EQ(render::widen_placed_pictures(records, 1, 16), 1);
  EXPECT_EQ(records[2], 4.0f);  // the group kept throughout still draws
  render::drop_instance_group(900001);
}

TEST_F(Render, ZeroAreaClipDrawsNothing) {
  std::vector<double> inst = list(
      {Inst(0, 0, 0, 50, 50).colour(1, 1, 1, 1).set(16, 10).set(17, 10).set(18, 10).set(19, 10)});
  double ground[3] = {0, 0, 0};
  std::vector<uint8_t> px = gpu(inst, 40, 40, 1, ground);
  for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i], 0);
}

TEST_F(Render, ShadowsMatchTheCpuReference) {
  cpu::Scene sc;
  sc.ground[0] = sc.ground[1] = sc.ground[2] = 1;
  expect_like_cpu(list({Inst(2, 25, 20, 50, 30).colour(0, 0, 0, 0.6).corners(8).set(7, 6)}), 100,
                  70, sc, "shadow");
  expect_like_cpu(
      list(
          {Inst(2, 25, 20, 50, 30).colour(0.2, 0, 0.4, 1).corners(4).set(7, 3).second(1, 4, 0, 0)}),
      100, 70, sc, "shadow outside its box");
}

TEST_F(Render, GlyphsAndColourGlyphsSampleTheAtlas) {
  TestPicture cell = checker(24, 16);
  render::atlas_upload(0, 0, 24, 16, cell.bytes.data());
  cpu::Scene sc;
  sc.atlas = &cell.pic;
  sc.ground[0] = 0.9;
  sc.ground[1] = 0.9;
  sc.ground[2] = 0.8;
  // Exact size at a whole-pixel origin: texel centres, stripes per channel.
  expect_like_cpu(list({Inst(1, 10, 6, 24, 16).colour(0.1, 0.2, 0.6, 1).second(0, 0, 24, 16)}), 48,
                  32, sc, "glyph");
  expect_like_cpu(list({Inst(3, 12, 8, 24, 16).colour(1, 1, 1, 0.75).second(0, 0, 24, 16)}), 48, 32,
                  sc, "colour glyph");
  // Shifted by a tenth of a pixel the glyph is sampled between texels: not the exact picture.
  std::vector<uint8_t> exact = gpu(
      list({Inst(1, 10, 6, 24, 16).colour(0, 0, 0, 1).second(0, 0, 24, 16)}), 48, 32, 1, sc.ground);
  std::vector<uint8_t> shifted =
      gpu(list({Inst(1, 10.1, 6, 24, 16).colour(0, 0, 0, 1).second(0, 0, 24, 16)}), 48, 32, 1,
          sc.ground);
  EXPECT_GT(compare(exact, shifted, 48).most, 0);
}

// The atlas starts with the rows a first page needs and grows as glyphs reach further down:
// what it held before stays, the new rows read as nothing until written, and a glyph just
// below the rows held grows it by a step, not to the packer's whole band.
TEST_F(Render, TheAtlasGrowsInStepsAndKeepsWhatItHeld) {
  EXPECT_LE(render::atlas_rows(), 128);
  TestPicture cell = checker(24, 16);
  render::atlas_upload(512, 40, 24, 16, cell.bytes.data());
  EXPECT_LE(render::atlas_rows(), 128);
  render::atlas_upload(0, 130, 24, 16, cell.bytes.data());
  EXPECT_GE(render::atlas_rows(), 146);
  EXPECT_LE(render::atlas_rows(), 256);
  double ground[3] = {0.9, 0.9, 0.8};
  auto glyph_at = [&](double ax, double ay) {
    return gpu(list({Inst(1, 10, 6, 24, 16).colour(0.1, 0.2, 0.6, 1).second(ax, ay, 24, 16)}), 48,
               32, 1, ground);
  };
  std::vector<uint8_t> near = glyph_at(512, 40);
  std::vector<uint8_t> bare =
      gpu(list({Inst(0, 0, 0, 4, 4).colour(0, 0, 0, 0)}), 48, 32, 1, ground);
  EXPECT_GT(compare(near, bare, 48).most, 0);
  render::atlas_upload(1024, 3000, 24, 16, cell.bytes.data());
  EXPECT_GE(render::atlas_rows(), 3016);
  EXPECT_LE(render::atlas_rows(), 4096);
  EXPECT_EQ(compare(glyph_at(512, 40), near, 48).most, 0) << "the rows held before the growth";
  EXPECT_EQ(compare(glyph_at(0, 130), near, 48).most, 0) << "the rows of the first step";
  EXPECT_EQ(compare(glyph_at(1024, 3000), near, 48).most, 0) << "the new band";
  EXPECT_EQ(compare(glyph_at(2048, 2000), bare, 48).most, 0) << "rows never written";
  // Held large, it grows by a step of at most 256 rows (4 MB) for a glyph just below.
  int32_t held = render::atlas_rows();
  render::atlas_upload(0, held + 8, 24, 16, cell.bytes.data());
  EXPECT_GE(render::atlas_rows(), held + 24);
  EXPECT_LE(render::atlas_rows(), held + 256);
  EXPECT_EQ(compare(glyph_at(1024, 3000), near, 48).most, 0) << "the band before the step";
  // The last band still takes an upload at the bottom edge.
  render::atlas_upload(0, 4096 - 16, 24, 16, cell.bytes.data());
  EXPECT_EQ(render::atlas_rows(), 4096);
  EXPECT_EQ(compare(glyph_at(0, 4096 - 16), near, 48).most, 0) << "the bottom edge";
}

TEST_F(Render, PicturesAndCutOutsUseTheLookedUpTexture) {
  TestPicture pic = checker(32, 20);
  uint32_t tex = render::upload_texture(0, 32, 20, pic.bytes.data(), 32 * 4);
  ASSERT_NE(tex, 0u);
  render::set_texture_lookup([tex](int64_t key) {
    if (key == 7 || key == 4194304 + 2) return render::TextureAnswer{tex, 32, 20};
    return render::TextureAnswer{};
  });
  cpu::Scene sc;
  sc.image = &pic.pic;
  sc.ground[0] = 0.2;
  sc.ground[1] = 0.3;
  sc.ground[2] = 0.4;
  expect_like_cpu(
      list({Inst(4, 8, 6, 32, 20).colour(1, 1, 1, 1).second(0, 0, 1, 1).set(20, 7).corners(4)}), 48,
      32, sc, "image");
  // A stream's cut-out shows the stream's picture itself; one without a picture stays a hole.
  expect_like_cpu(
      list({Inst(0, 0, 0, 48, 32).colour(1, 0, 0, 1), Inst(9, 8, 6, 32, 20).set(20, 4194304 + 2)}),
      48, 32, sc, "stream cut-out");
  cpu::Scene hole = sc;
  hole.image = nullptr;
  expect_like_cpu(list({Inst(0, 0, 0, 48, 32).colour(1, 0, 0, 1),
                        Inst(9, 8, 6, 32, 20).corners(6).set(20, 8388608 + 1)}),
                  48, 32, hole, "view cut-out");
  render::set_texture_lookup(nullptr);
  render::delete_texture(tex);
}

// A picture's smaller levels are made without the driver's generator on the software
// rasteriser: every level is there, down to one texel, and holds what the generator would make,
// for sizes that halve evenly and for odd ones.
TEST_F(Render, APicturesSmallerLevelsAreTheOnesTheDriverWouldMake) {
  for (auto [w, h] : {std::pair{64, 32}, std::pair{75, 45}, std::pair{1, 9}}) {
    TestPicture pic = checker(w, h);
    uint32_t ours = render::upload_texture(0, w, h, pic.bytes.data(), static_cast<size_t>(w) * 4);
    ASSERT_NE(ours, 0u);
    GLuint theirs = 0;
    glGenTextures(1, &theirs);
    glBindTexture(GL_TEXTURE_2D, theirs);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pic.bytes.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    int levels = 0;
    for (int lw = w, lh = h, level = 0;; lw = std::max(1, lw / 2), lh = std::max(1, lh / 2)) {
      std::vector<uint8_t> a(static_cast<size_t>(lw) * lh * 4), b(a.size());
      GLint aw = 0, ah = 0;
      glBindTexture(GL_TEXTURE_2D, ours);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &aw);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &ah);
      ASSERT_EQ(aw, lw) << w << "x" << h << " level " << level;
      ASSERT_EQ(ah, lh) << w << "x" << h << " level " << level;
      glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
      glBindTexture(GL_TEXTURE_2D, theirs);
      glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
      int most = 0;
      for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
      EXPECT_LE(most, 1) << w << "x" << h << " level " << level;
      ++levels;
      if (lw == 1 && lh == 1) break;
      ++level;
    }
    EXPECT_EQ(levels, 1 + static_cast<int>(std::floor(std::log2(std::max(w, h)))));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &theirs);
    render::delete_texture(ours);
  }
}

// Decoded frames refill their texture in place and have no smaller levels: each refill must
// still draw (a texture that promises levels it lacks samples as black) and show the new frame.
TEST_F(Render, StreamFramesRefillTheirTextureAndShowEachNewFrame) {
  auto bgra = [](const TestPicture& p) {
    std::vector<uint8_t> b = p.bytes;
    for (size_t i = 0; i < b.size(); i += 4) std::swap(b[i], b[i + 2]);
    return b;
  };
  TestPicture first = checker(32, 20), second = checker(32, 20), small = checker(16, 10);
  // The second frame has its red and green swapped: another picture of the same size.
  for (auto& c : second.pic.px) std::swap(c[0], c[1]);
  for (size_t i = 0; i < second.bytes.size(); i += 4)
    std::swap(second.bytes[i], second.bytes[i + 1]);
  uint32_t tex = 0;
  int32_t tw = 0, th = 0;
  render::set_texture_lookup([&](int64_t key) {
    if (key != 4194304 + 5) return render::TextureAnswer{};
    return render::TextureAnswer{tex, tw, th};
  });
  struct Step {
    const char* what;
    const TestPicture* pic;
    int32_t w, h;
  } steps[] = {
      {"first frame", &first, 32, 20}, {"refilled", &second, 32, 20}, {"new size", &small, 16, 10}};
  for (const Step& st : steps) {
    std::vector<uint8_t> b = bgra(*st.pic);
    uint32_t got = render::upload_texture_bgra(tex, st.w, st.h, b.data(), st.w * 4u);
    ASSERT_NE(got, 0u) << st.what;
    if (tex) {
      EXPECT_EQ(got, tex) << st.what;
    }
    tex = got;
    tw = st.w;
    th = st.h;
    cpu::Scene sc;
    sc.image = &st.pic->pic;
    expect_like_cpu(list({Inst(0, 0, 0, 48, 32).colour(1, 0, 0, 1),
                          Inst(9, 8, 6, st.w, st.h).set(20, 4194304 + 5)}),
                    48, 32, sc, st.what);
  }
  render::set_texture_lookup(nullptr);
  render::delete_texture(tex);
}

// A stream's newest picture is uploaded when its batch is looked up, in the middle of the draw:
// the words drawn after it still sample the atlas.
TEST_F(Render, APictureUploadedDuringTheDrawLeavesTheAtlasBound) {
  TestPicture cell = checker(24, 16);
  render::atlas_upload(0, 0, 24, 16, cell.bytes.data());
  TestPicture pic = checker(32, 20);
  uint32_t tex = 0;
  render::set_texture_lookup([&](int64_t key) {
    if (key != 4194304 + 3) return render::TextureAnswer{};
    tex = render::upload_texture(tex, 32, 20, pic.bytes.data(), 32 * 4);
    return render::TextureAnswer{tex, 32, 20};
  });
  cpu::Scene sc;
  sc.atlas = &cell.pic;
  sc.image = &pic.pic;
  sc.ground[0] = 0.9;
  sc.ground[1] = 0.9;
  sc.ground[2] = 0.8;
  expect_like_cpu(
      list({Inst(4, 0, 0, 32, 20).colour(1, 1, 1, 1).second(0, 0, 1, 1).set(20, 4194304 + 3),
            Inst(1, 20, 14, 24, 16).colour(0.1, 0.2, 0.6, 1).second(0, 0, 24, 16)}),
      48, 32, sc, "glyph after a picture uploaded in the draw");
  render::set_texture_lookup(nullptr);
  render::delete_texture(tex);
}

TEST_F(Render, MissingPicturesAndOutOfRangeKeysDrawSafely) {
  render::set_texture_lookup(nullptr);
  int64_t misses = render::stats().texture_misses;
  double ground[3] = {0, 0, 0};
  std::vector<uint8_t> px =
      gpu(list({Inst(4, 0, 0, 20, 20).colour(1, 1, 1, 1).second(0, 0, 1, 1).set(20, 55),
                Inst(0, 0, 0, 10, 10).colour(1, 1, 1, 1).set(20, 1e15),
                Inst(0, 0, 0, 10, 10).colour(1, 1, 1, 1).set(20, NAN)}),
          20, 20, 1, ground);
  EXPECT_GT(render::stats().texture_misses, misses);
}

TEST_F(Render, LinePiecesAndShapeBandsMatchTheCpuReference) {
  cpu::Scene sc;
  sc.ground[0] = sc.ground[1] = sc.ground[2] = 1;
  expect_like_cpu(
      list({Inst(10, 10, 10, 60, 30).colour(0.1, 0.1, 0.6, 1).set(4, 2.5).second(0, 0, 1, 1)}), 80,
      50, sc, "line piece");
  // A triangle and a square with a square hole, their pieces in trailing kind-12 instances.
  std::vector<std::array<double, 4>> pieces = {{0.5, 0, 1, 1},       {1, 1, 0, 1},
                                               {0, 1, 0.5, 0},  // triangle
                                               {0, 0, 1, 0},         {1, 0, 1, 1},
                                               {1, 1, 0, 1},         {0, 1, 0, 0},  // outer square
                                               {0.3, 0.3, 0.7, 0.3}, {0.7, 0.3, 0.7, 0.7},
                                               {0.7, 0.7, 0.3, 0.7}, {0.3, 0.7, 0.3, 0.3}};
  Inst data1(12, 0, 0, 0, 0), data2(12, 0, 0, 0, 0);
  const int slots[6] = {0, 2, 3, 4, 6, 7};
  for (size_t i = 0; i < pieces.size(); ++i) {
    Inst& d = i < 6 ? data1 : data2;
    for (int k = 0; k < 4; ++k) d.n[slots[i % 6] * 4 + k] = pieces[i][k];
  }
  sc.pieces = pieces;
  expect_like_cpu(
      list({Inst(11, 8, 6, 40, 36).colour(0.8, 0.1, 0.1, 1).second(0, 3, 0, 0),
            Inst(11, 50, 6, 30, 30).colour(0.1, 0.6, 0.1, 1).second(3, 8, 0, 0), data1, data2}),
      90, 50, sc, "fills, nonzero");
  expect_like_cpu(
      list({Inst(11, 50, 6, 30, 30).colour(0.1, 0.6, 0.1, 1).second(3, 8, 1, 0), data1, data2}), 90,
      50, sc, "fill, even-odd");
  expect_like_cpu(list({Inst(11, 8, 6, 40, 36).colour(0, 0, 0, 1).set(4, 1.5).second(0, 3, 0, 0),
                        data1, data2}),
                  90, 50, sc, "stroke");
  // Piece ranges outside the buffer are cut to what is there.
  expect_like_cpu(
      list({Inst(11, 8, 6, 40, 36).colour(0, 0, 0, 1).second(9, 1e6, 0, 0), data1, data2}), 90, 50,
      sc, "range past the end");
  expect_like_cpu(
      list({Inst(11, 8, 6, 40, 36).colour(0, 0, 0, 1).second(-5, 0, 0, 0), data1, data2}), 90, 50,
      sc, "empty range");
}

TEST_F(Render, GlassDrawsOverItsBackdrop) {
  // Over a uniform ground every blur of the backdrop is the ground itself.
  cpu::Scene sc;
  sc.ground[0] = 0.2;
  sc.ground[1] = 0.5;
  sc.ground[2] = 0.7;
  sc.backdrop = {0.2, 0.5, 0.7};
  expect_like_cpu(list({Inst(5, 10, 10, 60, 40)
                            .colour(1, 1, 1, 0.3)
                            .corners(10)
                            .set(6, 0.4)
                            .set(7, 0)
                            .set(20, -1)
                            .second(0, 0, 0, 0.9)}),
                  80, 60, sc, "frost, no blur");
  expect_like_cpu(list({Inst(5, 10, 10, 60, 40)
                            .colour(0.1, 0.1, 0.1, 0.5)
                            .corners(10)
                            .set(6, 1.2)
                            .set(7, 12)
                            .set(20, -1)
                            .second(0, 0, 0, 1)}),
                  80, 60, sc, "frost, blurred");
  TestPicture cell = checker(24, 16);
  render::atlas_upload(100, 0, 24, 16, cell.bytes.data());
  cpu::Picture shifted = cell.pic;
  cpu::Scene ink = sc;
  ink.atlas = &shifted;
  // The ink of a mask over a light backdrop is dark, over a dark one light.
  for (double g : {0.1, 0.9}) {
    ink.ground[0] = ink.ground[1] = ink.ground[2] = g;
    ink.backdrop = {g, g, g};
    std::vector<double> one = list({Inst(7, 10, 6, 24, 16)
                                        .colour(1, 1, 1, 1)
                                        .second(0, 0, 24, 16)
                                        .set(20, -2)
                                        .set(22, 20)
                                        .set(23, 14)
                                        .set(21, 0)});
    one[12] = 0;  // the reference reads the cell from its own picture at (0, 0)
    std::vector<double> drawn = one;
    drawn[12] = 100;
    std::vector<uint8_t> g1 = gpu(drawn, 48, 32, 1, ink.ground);
    std::vector<uint8_t> c1 = cpu::rasterise(one, 48, 32, ink);
    EXPECT_LE(compare(g1, c1, 48).most, kTolerance) << "inked mask over " << g;
  }
}

TEST_F(Render, BlurSpreadsAnEdgeSymmetrically) {
  int64_t halvings = render::stats().halvings, gaussians = render::stats().gaussians;
  // Left half black, right half white, a frosted pane across the edge with σ = 8.
  std::vector<double> inst =
      list({Inst(0, 50, 0, 50, 40).colour(1, 1, 1, 1), Inst(5, 10, 5, 80, 30)
                                                           .colour(0, 0, 0, 0)
                                                           .set(6, 1)
                                                           .set(7, 8)
                                                           .set(20, -3)
                                                           .second(0, 0, 0, 1)});
  double ground[3] = {0, 0, 0};
  std::vector<uint8_t> px = gpu(inst, 100, 40, 1, ground);
  auto at = [&](int x) { return px[(20 * 100 + x) * 4]; };
  EXPECT_LT(at(30), 40);
  EXPECT_GT(at(70), 215);
  EXPECT_NEAR(at(50) + at(49), 255, 24);
  EXPECT_GT(at(55), at(45) + 40);
  // σ × scale = 8 makes two halvings (4 and 2 are at least 2) and then a short Gaussian.
  EXPECT_EQ(render::stats().halvings - halvings, 2);
  EXPECT_EQ(render::stats().gaussians - gaussians, 2);
}

TEST_F(Render, GlassRunsShareACaptureByKey) {
  std::vector<double> same =
      list({Inst(5, 0, 0, 20, 20).set(20, -4).second(0, 0, 0, 1).set(7, 2),
            Inst(0, 30, 0, 10, 10).colour(1, 0, 0, 1),
            Inst(5, 40, 0, 20, 20).set(20, -4).second(0, 0, 0, 1).set(7, 2)});
  std::vector<double> other = same;
  other[2 * 60 + 20] = -5;
  double ground[3] = {0.5, 0.5, 0.5};
  int64_t before = render::stats().captures;
  gpu(same, 64, 32, 1, ground);
  EXPECT_EQ(render::stats().captures - before, 1);
  before = render::stats().captures;
  gpu(other, 64, 32, 1, ground);
  EXPECT_EQ(render::stats().captures - before, 2);
}

TEST_F(Render, LiquidGlassInteriorFollowsTheMaterial) {
  // Deep inside a clear pane over a uniform backdrop: emission plus the transmitted backdrop.
  double g = 0.6;
  std::vector<double> inst = list({Inst(6, 10, 10, 80, 60)
                                       .colour(1, 1, 1, 0.05)
                                       .corners(16)
                                       .set(7, 0)
                                       .set(20, -6)
                                       .second(0, 4, 0, 1)
                                       .set(21, 6)});
  double ground[3] = {g, g, g};
  std::vector<uint8_t> px = gpu(inst, 100, 80, 1, ground);
  double y = g;
  double trans = std::clamp(y, 0.0, 1.0) * 0.954;
  double base = std::clamp(0.126 + trans, 0.0, 1.0);
  double expected = base + cpu::dither(cpu::V2{50, 40}) / 255;
  EXPECT_NEAR(px[(40 * 100 + 50) * 4] / 255.0, expected, 2.0 / 255);
  // Outside the pane and its contour the ground shows untouched.
  EXPECT_EQ(px[(2 * 100 + 2) * 4], static_cast<uint8_t>(std::floor(g * 255 + 0.5)));
}

TEST_F(Render, OffscreenScaleDrawsAtTheLogicalSize) {
  double ground[3] = {0, 0, 0};
  // At scale 2, 200 x 100 pixels are a logical 100 x 50: a box at (50, 25) starts at (100, 50).
  std::vector<uint8_t> px =
      gpu(list({Inst(0, 50, 25, 50, 25).colour(1, 1, 1, 1)}), 200, 100, 2, ground);
  EXPECT_EQ(px[(60 * 200 + 120) * 4], 255);
  EXPECT_EQ(px[(40 * 200 + 90) * 4], 0);
  EXPECT_EQ(px[(99 * 200 + 199) * 4], 255);
}

// ---- window frames: damage, read-back, groups ----

struct FrameFixture : Render {
  void SetUp() override {
    Render::SetUp();
    if (IsSkipped()) return;
    render::select_render_window(0);
    render::set_frame_params(120, 80, 120, 80, 1);
  }
  bool frame(const std::vector<double>& inst, double g = 0, int32_t* damage = nullptr,
             std::vector<render::PixelRect>* rects = nullptr) {
    return render::draw_instances(inst, static_cast<int32_t>(inst.size() / 60), g, g, g, damage,
                                  rects);
  }
  std::vector<uint8_t> canvas() {
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(render::read_canvas(px, w, h));
    return px;
  }
  static uint8_t red_at(const std::vector<uint8_t>& px, int x, int y) {
    return px[(y * 120 + x) * 4];
  }
};

TEST_F(FrameFixture, ZeroInstancesClearToTheGround) {
  ASSERT_TRUE(frame({}, 0.5));
  std::vector<uint8_t> px = canvas();
  EXPECT_EQ(red_at(px, 0, 0), 128);
  EXPECT_EQ(red_at(px, 119, 79), 128);
}

TEST_F(FrameFixture, DamageLimitsWhatIsRedrawn) {
  std::vector<double> a = list({Inst(0, 0, 0, 120, 80).colour(1, 0, 0, 1)});
  std::vector<double> b = list({Inst(0, 0, 0, 120, 80).colour(0, 0, 0, 1)});
  ASSERT_TRUE(frame(a));
  render::add_damage(10, 10, 20, 10);
  int32_t count = 0;
  std::vector<render::PixelRect> rects;
  int64_t passes = render::stats().passes;
  ASSERT_TRUE(frame(b, 0, &count, &rects));
  EXPECT_EQ(count, 1);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (render::PixelRect{9, 9, 31, 21}));
  EXPECT_EQ(render::stats().passes - passes, 1);
  std::vector<uint8_t> px = canvas();
  EXPECT_EQ(red_at(px, 15, 15), 0);    // redrawn
  EXPECT_EQ(red_at(px, 60, 40), 255);  // kept from the frame before
  // Nothing changed: no pass at all.
  render::add_damage(0, 0, 0, 0);
  passes = render::stats().passes;
  ASSERT_TRUE(frame(b, 0, &count, &rects));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(render::stats().passes - passes, 0);
  // A negative width redraws the whole window.
  render::add_damage(0, 0, -1, 5);
  ASSERT_TRUE(frame(b, 0, &count));
  EXPECT_EQ(count, -1);
  EXPECT_EQ(red_at(canvas(), 60, 40), 0);
}

// Every pixel of a partial frame: the damage grown to whole pixels and one more on each side
// is drawn anew, everything else keeps the frame before; then an unchanged frame draws nothing.
TEST_F(FrameFixture, PartialFramesChangeOnlyTheirPixelsAtScalesOneAndTwo) {
  struct Case {
    double scale;
    render::PixelRect grown;
  } cases[] = {{1, {9, 9, 32, 21}}, {2, {20, 19, 62, 41}}};
  std::vector<double> red = list({Inst(0, 0, 0, 120, 80).colour(1, 0, 0, 1)});
  std::vector<double> blue = list({Inst(0, 0, 0, 120, 80).colour(0, 0, 1, 1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    int32_t w = static_cast<int32_t>(120 * c.scale), h = static_cast<int32_t>(80 * c.scale);
    render::set_frame_params(w, h, 120, 80, c.scale);
    int32_t count = 0;
    ASSERT_TRUE(frame(red, 0, &count));
    ASSERT_EQ(count, -1);
    render::add_damage(10.5, 10, 20, 10);
    render::RenderStats before = render::stats();
    std::vector<render::PixelRect> rects;
    ASSERT_TRUE(frame(blue, 0, &count, &rects));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rects[0], c.grown);
    const render::PixelRect& g = c.grown;
    EXPECT_EQ(render::stats().pixels_drawn - before.pixels_drawn,
              int64_t{g.right - g.left} * (g.bottom - g.top));
    std::vector<uint8_t> px;
    int32_t cw = 0, ch = 0;
    ASSERT_TRUE(render::read_canvas(px, cw, ch));
    ASSERT_EQ(cw, w);
    ASSERT_EQ(ch, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool inside = x >= g.left && x < g.right && y >= g.top && y < g.bottom;
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        if (p[0] != (inside ? 0 : 255) || p[2] != (inside ? 255 : 0)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    // Nothing changed: no pass, no pixel drawn or sent, the canvas as it was.
    render::add_damage(0, 0, 0, 0);
    before = render::stats();
    ASSERT_TRUE(frame(red, 0, &count, &rects));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(render::stats().passes - before.passes, 0);
    EXPECT_EQ(render::stats().pixels_drawn - before.pixels_drawn, 0);
    EXPECT_EQ(render::stats().pixels_presented - before.pixels_presented, 0);
    std::vector<uint8_t> again;
    ASSERT_TRUE(render::read_canvas(again, cw, ch));
    EXPECT_TRUE(again == px);
  }
}

// At scale 2 a partial frame repaints the whole damaged area, in pixels twice its logical size,
// and nothing beyond it and its one-pixel margin.
TEST_F(FrameFixture, APartialFrameAtScaleTwoRepaintsTheWholeDamagedArea) {
  render::set_frame_params(240, 160, 120, 80, 2);
  ASSERT_TRUE(frame(list({Inst(0, 0, 0, 120, 80).colour(1, 0, 0, 1)})));
  render::add_damage(10, 10, 20, 10);
  int32_t count = 0;
  std::vector<render::PixelRect> rects;
  ASSERT_TRUE(frame(list({Inst(0, 0, 0, 120, 80).colour(0, 0, 1, 1)}), 0, &count, &rects));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0], (render::PixelRect{19, 19, 61, 41}));
  std::vector<uint8_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(render::read_canvas(px, w, h));
  ASSERT_EQ(w, 240);
  ASSERT_EQ(h, 160);
  int stale = 0, spilled = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t red = px[(size_t(y) * w + x) * 4];
      const bool damaged = x >= 20 && x < 60 && y >= 20 && y < 40;
      const bool margin = x >= 19 && x < 61 && y >= 19 && y < 41;
      if (damaged && red != 0) ++stale;
      if (!margin && red != 255) ++spilled;
    }
  EXPECT_EQ(stale, 0) << "pixels of the damaged area left from the frame before";
  EXPECT_EQ(spilled, 0) << "pixels outside the damaged area repainted";
}

// A frame given as wholly damaged whose instances changed little (a playing picture covers more
// than half the window, so every picture comes whole) redraws only the changed instances'
// boxes, old and new, and ends with the pixels a whole redraw gives; a change it cannot place
// (an instance more, a lying partial damage before it) draws whole.
TEST_F(FrameFixture, AWholeDamageRedrawsOnlyWhatChangedWithTheSamePixels) {
  const double ground[3] = {0.25, 0.25, 0.25};
  auto scene = [](double box_x, double red, double clip_right) {
    std::vector<double> v = list({Inst(0, box_x, 10, 20, 20).colour(red, 0, 0, 1),
                                  Inst(0, 70, 5, 30, 20).colour(0, 1, 0, 1),
                                  Inst(0, 60, 40, 50, 20).colour(0, 0, 1, 1)});
    v[2 * 60 + 18] = clip_right;  // the clip's right side, as a played part follows a playhead
    return v;
  };
  ASSERT_TRUE(frame(scene(10, 1, 80), 0.25));
  struct Step {
    double box_x, red, clip_right;
    bool whole;
  };
  for (const Step& st : {Step{10, 0.5, 80, false}, Step{14, 0.5, 80, false},
                         Step{14, 0.5, 90, false}, Step{30, 1, 100, false}}) {
    std::vector<double> now = scene(st.box_x, st.red, st.clip_right);
    render::add_damage(0, 0, -1, -1);
    int32_t count = 0;
    std::vector<render::PixelRect> rects;
    int64_t drawn = render::stats().pixels_drawn;
    ASSERT_TRUE(frame(now, 0.25, &count, &rects));
    EXPECT_GE(count, 1) << st.box_x;
    EXPECT_LT(render::stats().pixels_drawn - drawn, 120 * 80 / 2) << st.box_x;
    EXPECT_EQ(compare(canvas(), gpu(now, 120, 80, 1, ground), 120).most, 0) << st.box_x;
  }
  // Instances put in or taken out (a clock's "9" turning "10", a chip going): the lists are
  // matched in order, so only the boxes of what came or went are drawn, with the whole
  // redraw's pixels.
  std::vector<double> base = scene(30, 1, 100);
  auto with = [&](std::vector<double> v, size_t at, const Inst& i) {
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at * 60), i.n.begin(), i.n.end());
    return v;
  };
  auto without = [](std::vector<double> v, size_t at) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(at * 60),
            v.begin() + static_cast<std::ptrdiff_t>(at * 60 + 60));
    return v;
  };
  Inst glyph = Inst(0, 72, 8, 6, 10).colour(1, 1, 1, 1);
  Inst chip = Inst(0, 2, 60, 10, 10).colour(1, 1, 0, 1);
  struct Change {
    const char* what;
    std::vector<double> now;
  } changes[] = {
      {"one put in the middle", with(base, 2, glyph)},
      {"back as it was", base},
      // One length before and after, so the lists stay in step and differ in place.
      {"one taken out and one put in after it", with(without(base, 0), 1, glyph)},
      {"one put in first", with(base, 0, chip)},
      {"two more at the end", with(with(with(base, 0, chip), 4, chip), 5, glyph)},
      {"the first taken out", without(with(with(base, 0, chip), 4, chip), 0)},
      {"one taken out, another moved", without(scene(34, 1, 100), 1)},
  };
  int32_t count = 0;
  for (const Change& c : changes) {
    render::add_damage(0, 0, -1, -1);
    int64_t drawn = render::stats().pixels_drawn;
    ASSERT_TRUE(frame(c.now, 0.25, &count));
    EXPECT_GE(count, 1) << c.what;
    EXPECT_LT(render::stats().pixels_drawn - drawn, 120 * 80 / 2) << c.what;
    EXPECT_EQ(compare(canvas(), gpu(c.now, 120, 80, 1, ground), 120).most, 0) << c.what;
  }
  std::vector<double> more = changes[3].now;
  render::add_damage(0, 0, -1, -1);
  ASSERT_TRUE(frame(more, 0.25, &count));
  // A partial damage that missed a change leaves the canvas short of its instances: the next
  // whole damage draws whole.
  std::vector<double> missed = more;
  missed[0 * 60 + 8] = 0;  // the first box turns black, outside the damage given
  render::add_damage(100, 60, 5, 5);
  ASSERT_TRUE(frame(missed, 0.25, &count));
  render::add_damage(0, 0, -1, -1);
  ASSERT_TRUE(frame(missed, 0.25, &count));
  EXPECT_EQ(count, -1);
  EXPECT_EQ(compare(canvas(), gpu(missed, 120, 80, 1, ground), 120).most, 0);
}

// A partial damage that covers a whole played part whose clip only moved draws the band the
// clip's side crossed, and the canvas stays as a whole redraw would leave it: the next wholly
// damaged frame still draws only what changed.
TEST_F(FrameFixture, APartialDamageOverAMovedClipDrawsTheBandItCrossed) {
  const double ground[3] = {0, 0, 0};
  auto scene = [](double clip_right) {
    return list({Inst(0, 0, 50, 120, 30).colour(0.2, 0.2, 0.2, 1),
                 Inst(0, 4, 55, 112, 20).colour(0.9, 0.5, 0.1, 1).set(18, clip_right),
                 Inst(0, 60, 10, 20, 20).colour(0, 0, 1, 1)});
  };
  ASSERT_TRUE(frame(scene(40)));
  for (double right : {44.0, 47.5, 52.0}) {
    render::add_damage(4, 55, 112, 20);  // the played part's whole box
    int64_t drawn = render::stats().pixels_drawn;
    int32_t count = 0;
    ASSERT_TRUE(frame(scene(right), 0, &count));
    EXPECT_GE(count, 1) << right;
    EXPECT_LT(render::stats().pixels_drawn - drawn, 112 * 20 / 4) << right;
    EXPECT_EQ(compare(canvas(), gpu(scene(right), 120, 80, 1, ground), 120).most, 0) << right;
  }
  std::vector<double> moved = scene(52);
  moved[2 * 60 + 0] = 70;  // the blue box moves
  render::add_damage(0, 0, -1, -1);
  int32_t count = 0;
  ASSERT_TRUE(frame(moved, 0, &count));
  EXPECT_GE(count, 1);
  EXPECT_EQ(compare(canvas(), gpu(moved, 120, 80, 1, ground), 120).most, 0);
}

// What lies wholly under an opaque picture (the grounds under a playing picture) is left out
// of the picture's redraw; what shows beside it, through its rounded corners or lies over it
// is drawn, and the pixels are the reference's.
TEST_F(FrameFixture, APictureLeavesOutWhatLiesWhollyUnderIt) {
  cpu::Scene sc;
  sc.ground[0] = sc.ground[1] = sc.ground[2] = 0.1;
  std::vector<double> v =
      list({Inst(0, 0, 0, 120, 80).colour(0.3, 0.3, 0.3, 1),      // the page, wider than all
            Inst(0, 20, 10, 80, 60).colour(0.8, 0, 0, 1),         // the picture's own ground
            Inst(0, 40, 30, 10, 10).colour(0, 0.8, 0, 1),         // wholly under
            Inst(0, 10, 20, 15, 10).colour(0, 0, 0.8, 1),         // partly beside
            Inst(9, 20, 10, 80, 60).corners(6).set(20, 8388609),  // a cut-out: writes nothing
            Inst(0, 50, 35, 10, 10).colour(1, 1, 1, 1)});         // over the picture
  ASSERT_TRUE(frame(v, 0.1));
  render::add_damage(0, 0, -1, -1);
  render::RenderStats before = render::stats();
  int32_t count = 0;
  ASSERT_TRUE(frame(v, 0.1, &count));
  EXPECT_GE(count, 1);
  EXPECT_GE(render::stats().instances_covered - before.instances_covered, 2);
  EXPECT_LT(render::stats().pixels_drawn - before.pixels_drawn, 120 * 80 * 3 / 4);
  std::vector<uint8_t> want = cpu::rasterise(v, 120, 80, sc);
  Diff d = compare(canvas(), want, 120);
  EXPECT_LE(d.most, kTolerance) << "pixel (" << d.x << ", " << d.y << ")";
  // A whole redraw leaves them out too, with the same pixels.
  before = render::stats();
  render::add_damage(0, 0, -1, -1);
  render::window_lost();
  ASSERT_TRUE(frame(v, 0.1, &count));
  EXPECT_EQ(count, -1);
  EXPECT_GE(render::stats().instances_covered - before.instances_covered, 1);
  d = compare(canvas(), want, 120);
  EXPECT_LE(d.most, kTolerance) << "pixel (" << d.x << ", " << d.y << ")";
}

// Errors the driver reports through its debug output from the first call on (a call made
// against the wrong program among them), which a later glGetError may no longer show.
int gl_errors_seen() {
  static int errors = 0;
  static const bool on = [] {
    if (!epoxy_has_gl_extension("GL_KHR_debug") && epoxy_gl_version() < 43) return false;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(
        [](GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar*, const void*) {
          if (type == GL_DEBUG_TYPE_ERROR) ++errors;
        },
        nullptr);
    return true;
  }();
  (void)on;
  return errors;
}

// A frame where only a playing picture changed (the framework gives such a frame as wholly
// damaged) draws the picture's rectangle alone, and that rectangle is all the present puts: its
// inside by the picture's texels with no ground under them, the bar over its lower rows and its
// rounded corners as the pixel kinds draw them. The canvas is what a whole redraw gives.
TEST_F(FrameFixture, APictureOnlyFrameDrawsAndPresentsOnlyThePicturesRectangle) {
  const int errors_before = gl_errors_seen();
  TestPicture a = checker(50, 28), b = checker(50, 28);
  for (size_t i = 0; i < b.bytes.size(); i += 4) std::swap(b.bytes[i], b.bytes[i + 1]);
  uint32_t tex = render::upload_texture_bgra(0, 50, 28, a.bytes.data(), 50 * 4);
  ASSERT_NE(tex, 0u);
  render::set_texture_lookup([&](int64_t key) {
    return key == 4194304 + 3 ? render::TextureAnswer{tex, 50, 28} : render::TextureAnswer{};
  });
  const double ground[3] = {0.1, 0.1, 0.1};
  std::vector<double> v =
      list({Inst(0, 0, 0, 120, 80).colour(0.3, 0.3, 0.3, 1),
            Inst(0, 10, 8, 100, 56).colour(0, 0, 0, 1),  // under the picture
            // magnified: it shows a part of the picture
            Inst(9, 10, 8, 100, 56).corners(5).second(0.1, 0.2, 0.8, 0.6).set(20, 4194304 + 3),
            Inst(0, 0, 52, 120, 22).colour(0.2, 0.6, 0.9, 0.8),  // the bar
            Inst(0, 4, 76, 20, 3).colour(1, 1, 0, 1)});
  ASSERT_TRUE(frame(v, 0.1));
  for (const TestPicture* next : {&b, &a}) {
    ASSERT_EQ(render::upload_texture_bgra(tex, 50, 28, next->bytes.data(), 50 * 4), tex);
    render::add_damage(0, 0, -1, -1);
    render::RenderStats before = render::stats();
    int32_t count = 0;
    std::vector<render::PixelRect> rects;
    ASSERT_TRUE(frame(v, 0.1, &count, &rects));
    ASSERT_EQ(count, 1);
    ASSERT_EQ(rects.size(), 1u);
    const render::PixelRect& r = rects[0];
    EXPECT_TRUE(r.left <= 10 && r.top <= 8 && r.right >= 110 && r.bottom >= 64);
    EXPECT_TRUE(r.left >= 8 && r.top >= 6 && r.right <= 112 && r.bottom <= 66);
    const int64_t area = int64_t{r.right - r.left} * (r.bottom - r.top);
    EXPECT_EQ(render::stats().pixels_drawn - before.pixels_drawn, area);
    EXPECT_EQ(render::stats().pictures_alone - before.pictures_alone, 1);
    EXPECT_EQ(gl_errors_seen(), errors_before) << "GL calls the driver refused while drawing";
    std::vector<uint8_t> whole = gpu(v, 120, 80, 1, ground);
    Diff d = compare(canvas(), whole, 120);
    EXPECT_EQ(d.most, 0) << "pixel (" << d.x << ", " << d.y << ")";
    // A shot right after it draws the frame again and answers for that drawing alone.
    std::vector<uint8_t> shot;
    int32_t sw = 0, sh = 0;
    EXPECT_TRUE(render::last_frame_pixels(shot, sw, sh)) << "a shot after a picture drawn alone";
    // The next frame, a rounded box come away from the picture, draws what a whole redraw
    // draws: the picture drawn alone left the programs as they were.
    std::vector<double> recoloured = v;
    const std::vector<double> box =
        list({Inst(0, 60, 66, 50, 12).colour(0.9, 0.2, 0.1, 1).corners(6)});
    recoloured.insert(recoloured.end(), box.begin(), box.end());
    render::add_damage(0, 0, -1, -1);
    ASSERT_TRUE(frame(recoloured, 0.1));
    d = compare(canvas(), gpu(recoloured, 120, 80, 1, ground), 120);
    EXPECT_EQ(d.most, 0) << "after it, pixel (" << d.x << ", " << d.y << ")";
    render::add_damage(60, 66, 50, 12);
    ASSERT_TRUE(frame(v, 0.1));
  }
  render::set_texture_lookup(nullptr);
  render::delete_texture(tex);
}

// An icon that changes its shape (play turning to pause) changes its own pieces and moves every
// later shape's pieces along the list: a wholly damaged frame still draws only the changed
// icon's box, with the pixels of a whole redraw.
TEST_F(FrameFixture, AShapeWhosePiecesChangedRedrawsAloneWhileLaterPiecesMoveAlong) {
  const double ground[3] = {1, 1, 1};
  using Piece = std::array<double, 4>;
  const std::vector<Piece> triangle = {{0.5, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0.5, 0}};
  const std::vector<Piece> bars = {{0, 0, 0.4, 0}, {0.4, 0, 0.4, 1}, {0.4, 1, 0, 1},
                                   {0, 1, 0, 0},   {0.6, 0, 1, 0},   {1, 0, 1, 1},
                                   {1, 1, 0.6, 1}, {0.6, 1, 0.6, 0}};
  const std::vector<Piece> square = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}};
  auto scene = [&](const std::vector<Piece>& icon) {
    std::vector<Piece> all = icon;
    all.insert(all.end(), square.begin(), square.end());
    const double first = static_cast<double>(icon.size());
    std::vector<double> v =
        list({Inst(0, 0, 0, 120, 80).colour(0.9, 0.9, 0.9, 1),
              Inst(11, 8, 8, 24, 24).colour(0.1, 0.1, 0.1, 1).second(0, first, 0, 0),
              Inst(11, 70, 30, 30, 30).colour(0.1, 0.5, 0.1, 1).second(first, 4, 0, 0)});
    const int slots[6] = {0, 2, 3, 4, 6, 7};
    for (size_t i = 0; i < all.size(); i += 6) {
      Inst d(12, 0, 0, 0, 0);
      for (size_t j = i; j < all.size() && j < i + 6; ++j)
        for (int k = 0; k < 4; ++k) d.n[slots[j - i] * 4 + k] = all[j][k];
      v.insert(v.end(), d.n.begin(), d.n.end());
    }
    return v;
  };
  ASSERT_TRUE(frame(scene(triangle), 1));
  for (const auto* icon : {&bars, &triangle}) {
    std::vector<double> now = scene(*icon);
    render::add_damage(0, 0, -1, -1);
    int32_t count = 0;
    std::vector<render::PixelRect> rects;
    ASSERT_TRUE(frame(now, 1, &count, &rects));
    ASSERT_EQ(count, 1);
    EXPECT_LE(rects[0].right, 40) << "the square whose pieces only moved was drawn again";
    Diff d = compare(canvas(), gpu(now, 120, 80, 1, ground), 120);
    EXPECT_EQ(d.most, 0) << "pixel (" << d.x << ", " << d.y << ")";
  }
}

// The piece list stays the same bytes from frame to frame; only where a shape reads from it
// changes, or a box's colour as its row moves across. Neither is the same instance moved.
TEST_F(FrameFixture, AShapeThatReadsOtherPiecesOrABoxRecolouredAsItsRowMovesIsDrawnAnew) {
  const double ground[3] = {1, 1, 1};
  auto scene = [](double first, double dx, double red = 0.8) {
    // The ground box reaches past the window, so a moved row may be moved in the canvas.
    std::vector<double> v =
        list({Inst(0, -10, -10, 140, 100).colour(0.9, 0.9, 0.9, 1),
              Inst(0, 6 + dx, 30, 20, 20).colour(0.2, 0.3, 0.8, 1),
              Inst(11, 34 + dx, 28, 24, 24).colour(0.1, 0.1, 0.1, 1).second(first, 4, 0, 0),
              Inst(0, 66 + dx, 30, 20, 20).colour(red, 0.3, 0.2, 1)});
    // A square, then a diamond of as many pieces.
    const std::array<double, 4> pieces[8] = {{0, 0, 1, 0},     {1, 0, 1, 1},     {1, 1, 0, 1},
                                             {0, 1, 0, 0},     {0.5, 0, 1, 0.5}, {1, 0.5, 0.5, 1},
                                             {0.5, 1, 0, 0.5}, {0, 0.5, 0.5, 0}};
    const int slots[6] = {0, 2, 3, 4, 6, 7};
    for (int i = 0; i < 8; i += 6) {
      Inst d(12, 0, 0, 0, 0);
      for (int j = i; j < 8 && j < i + 6; ++j)
        for (int k = 0; k < 4; ++k) d.n[slots[j - i] * 4 + k] = pieces[j][k];
      v.insert(v.end(), d.n.begin(), d.n.end());
    }
    return v;
  };
  struct Case {
    double first, dx, red;
  } cases[] = {{4, 0, 0.8}, {4, 6, 0.8}, {0, 6, 0.1}};
  for (const Case& c : cases) {
    for (bool whole_given : {true, false}) {
      SCOPED_TRACE(testing::Message() << "pieces from " << c.first << " moved " << c.dx << " red "
                                      << c.red << (whole_given ? " whole" : " part"));
      ASSERT_TRUE(frame(scene(0, 0), 1));
      std::vector<double> now = scene(c.first, c.dx, c.red);
      if (whole_given)
        render::add_damage(0, 0, -1, -1);
      else
        render::add_damage(0, 20, 120, 40);
      ASSERT_TRUE(frame(now, 1));
      Diff d = compare(canvas(), gpu(now, 120, 80, 1, ground), 120);
      EXPECT_EQ(d.most, 0) << "pixel (" << d.x << ", " << d.y << ")";
    }
  }
}

TEST_F(FrameFixture, NineDamageRectanglesKeepSevenAndJoinTheLastTwo) {
  ASSERT_TRUE(frame({}));
  for (int i = 0; i < 9; ++i) render::add_damage(i * 12, 5, 4, 4);
  int32_t count = 0;
  std::vector<render::PixelRect> rects;
  ASSERT_TRUE(frame({}, 0, &count, &rects));
  ASSERT_EQ(count, 8);
  EXPECT_EQ(rects[6], (render::PixelRect{71, 4, 77, 10}));
  EXPECT_EQ(rects[7], (render::PixelRect{83, 4, 101, 10}));
}

TEST_F(FrameFixture, FirstFrameAfterAResizeIsWhole) {
  ASSERT_TRUE(frame({}));
  render::set_frame_params(100, 60, 100, 60, 1);
  render::add_damage(1, 1, 2, 2);
  int32_t count = 0;
  ASSERT_TRUE(frame({}, 0, &count));
  EXPECT_EQ(count, -1);
}

TEST_F(FrameFixture, ReadBackGivesTheLastFrameAndRefusesOutsideRectangles) {
  ASSERT_TRUE(frame(list({Inst(0, 0, 0, 1, 1).colour(0.2, 0.4, 0.6, 1)}), 1));
  std::vector<uint8_t> one(4);
  ASSERT_TRUE(render::read_back(0, 0, 1, 1, one));
  EXPECT_EQ(one, (std::vector<uint8_t>{51, 102, 153, 255}));
  std::vector<uint8_t> big(4 * 200);
  EXPECT_FALSE(render::read_back(100, 0, 21, 1, big));
  EXPECT_TRUE(render::read_back(100, 0, 20, 1, big));
  EXPECT_FALSE(render::read_back(-1, 0, 1, 1, big));
  EXPECT_FALSE(render::read_back(0, 0, 10, 10, one));  // too few bytes
}

TEST_F(FrameFixture, OffscreenDrawingLeavesTheWindowsInstancesForItsNextPartialFrame) {
  std::vector<double> mine = list({Inst(0, 0, 0, 120, 80).colour(0, 1, 0, 1)});
  ASSERT_TRUE(frame(mine));
  std::vector<uint8_t> other(32 * 32 * 4);
  ASSERT_TRUE(render::draw_offscreen(list({Inst(0, 0, 0, 32, 32).colour(1, 0, 0, 1)}), 1, 0, 0, 1,
                                     1, 32, 32, other));
  render::add_damage(0, 0, 10, 10);
  ASSERT_TRUE(frame(mine));
  std::vector<uint8_t> px = canvas();
  EXPECT_EQ(px[(5 * 120 + 5) * 4 + 1], 255);
  EXPECT_EQ(px[(5 * 120 + 5) * 4 + 2], 0);
}

// A damaged rectangle draws only what can reach it, yet every pixel inside it is what a whole
// frame draws: a shadow whose blur reaches in from outside and a box turned in over it count.
TEST_F(FrameFixture, APartialFrameLeavesOutWhatCannotReachItAndDrawsTheSamePixels) {
  auto scene = [](double shade) {
    std::vector<double> out;
    auto add = [&out](const Inst& i) { out.insert(out.end(), i.n.begin(), i.n.end()); };
    add(Inst(0, 0, 0, 120, 80).colour(0.1, 0.1, 0.1, 1));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x)
        add(Inst(0, x * 10 + 1, y * 10 + 1, 8, 8).colour(shade, 0.2, 1 - shade, 1).corners(3));
    // Ends two pixels left of the damage; its blur reaches into it.
    add(Inst(2, 20, 30, 18, 12).colour(0, 0, 0, 0.9).set(7, 4));
    // Lies below the damage until turned a quarter about its corner.
    add(Inst(0, 44, 62, 30, 6).colour(1, 1, 0, 1).set(32, -1.5707963).set(33, 44).set(34, 62));
    return out;
  };
  const render::PixelRect grown{39, 29, 61, 46};
  ASSERT_TRUE(frame(scene(1.0)));
  ASSERT_TRUE(frame(scene(0.0)));  // the whole second frame, for reference
  std::vector<uint8_t> whole = canvas();
  ASSERT_TRUE(frame(scene(1.0)));
  render::add_damage(40, 30, 20, 15);
  render::RenderStats before = render::stats();
  int32_t count = 0;
  std::vector<render::PixelRect> rects;
  ASSERT_TRUE(frame(scene(0.0), 0, &count, &rects));
  ASSERT_EQ(count, 1);
  ASSERT_EQ(rects[0], grown);
  EXPECT_GT(render::stats().instances_left_out - before.instances_left_out, 60);
  std::vector<uint8_t> part = canvas();
  int wrong = 0;
  for (int y = grown.top; y < grown.bottom; ++y)
    for (int x = grown.left; x < grown.right; ++x)
      for (int c = 0; c < 3; ++c) {
        size_t i = (static_cast<size_t>(y) * 120 + x) * 4 + c;
        if (std::abs(int(part[i]) - int(whole[i])) > 1) ++wrong;
      }
  EXPECT_EQ(wrong, 0);
  // The shadow and the turned box did reach in: without them the pixels differ.
  EXPECT_NE(red_at(whole, 40, 36), red_at(whole, 45, 36));
  // The next whole frame draws from every instance again, not from the part left in the buffer.
  render::add_damage(0, 0, -1, 0);
  ASSERT_TRUE(frame(scene(0.0), 0, &count));
  ASSERT_EQ(count, -1);
  EXPECT_TRUE(canvas() == whole);
}

// A strip whose tiles, badges, pictures and shadows all moved across by a whole number of
// pixels (a timeline following a growing buffer) while a line on it stayed: the canvas band is
// moved and only what came into view, the line and what changed are drawn, with the pixels of a
// whole redraw. A move of a fraction of a pixel cannot be moved and draws as before.
TEST_F(FrameFixture, AStripMovedAcrossIsMovedInTheCanvasAndOnlyItsNewEndDrawn) {
  TestPicture pic = checker(12, 8);
  uint32_t tex = render::upload_texture(0, 12, 8, pic.bytes.data(), 12 * 4);
  ASSERT_NE(tex, 0u);
  render::set_texture_lookup([tex](int64_t key) {
    return key == 7 ? render::TextureAnswer{tex, 12, 8} : render::TextureAnswer{};
  });
  // The strip spans x 4 to 116, y 20 to 52; tiles every 30 units of its own time, from `at`.
  // `gone` leaves a tile out, `recoloured` gives one another colour and a narrower box,
  // `reshaped` gives one's name other pieces of the same count, `flipped` those of a mark
  // that stays beside the strip. `round` rounds the strip's clip corners; `fade` fades its
  // left end in over that many units from x 4.
  auto scene = [](double at, double clock, int gone = -1, int recoloured = -1, int reshaped = -1,
                  bool flipped = false, double round = 0, double fade = 0) {
    std::vector<double> out;
    std::vector<std::array<double, 4>> pieces;
    auto add = [&out](const Inst& i) { out.insert(out.end(), i.n.begin(), i.n.end()); };
    auto in_strip = [round, fade](Inst i) {
      i.set(16, 4).set(17, 20).set(18, 116).set(19, 52);
      for (int k = 24; k < 28; ++k) i.set(k, round);
      if (fade > 0) i.set(56, 4).set(57, fade);
      return i;
    };
    add(Inst(0, 0, 0, 120, 80).colour(0.3, 0.3, 0.32, 1));
    add(Inst(0, -10, 20, 140, 32).colour(0.12, 0.12, 0.14, 1));
    for (int t = 0; t < 12; ++t) {
      double x = t * 30 - at + 0.25;
      if (x + 28 < 0 || x > 120 || t == gone) continue;
      add(in_strip(Inst(2, x, 22, 28, 28).colour(0, 0, 0, 0.5).set(7, 2).corners(4)));
      add(in_strip(
          Inst(0, x, 22, t == recoloured ? 20 : 28, 28)
              .colour(t == recoloured ? 0.95 : 0.2 + 0.05 * t, 0.5, t == recoloured ? 0.1 : 0.7, 1)
              .corners(4)
              .set(6, 1)
              .second(1, 1, 1, 1)));
      // The badge is clipped to its tile and moves with it.
      add(Inst(0, x + 3, 25, 8, 8)
              .colour(1, 0.8, 0.2, 1)
              .corners(2)
              .set(16, x)
              .set(17, 22)
              .set(18, x + 28)
              .set(19, 50));
      add(in_strip(Inst(4, x + 13, 25, 12, 8).colour(1, 1, 1, 1).second(0, 0, 1, 1).set(20, 7)));
      // A name drawn as a path: its pieces lie after every instance, found by place, so a
      // tile that goes moves the places of the names after it.
      std::vector<std::array<double, 4>> shape =
          t % 2 ? std::vector<std::array<double, 4>>{{0.5, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0.5, 0}}
                : std::vector<std::array<double, 4>>{
                      {0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}};
      if (t == reshaped)
        for (auto& piece : shape) piece = {piece[0] / 2, piece[1], piece[2] / 2, piece[3]};
      add(in_strip(Inst(11, x + 4, 37, 14, 10)
                       .colour(0.9, 0.9, 0.9, 1)
                       .second(static_cast<double>(pieces.size()),
                               static_cast<double>(shape.size()), 0, 0)));
      pieces.insert(pieces.end(), shape.begin(), shape.end());
    }
    add(in_strip(Inst(0, 100, 20, 2, 32).colour(1, 0, 0, 1)));  // a line that stays
    add(Inst(0, 2, 60, 20, 10).colour(clock, clock, 1, 1));     // a clock's words change
    const double apex = flipped ? 1 : 0;
    add(Inst(11, 40, 64, 12, 12)
            .colour(0.9, 0.2, 0.2, 1)
            .second(static_cast<double>(pieces.size()), 3, 0, 0));
    pieces.insert(pieces.end(),
                  {{0.5, apex, 1, 1 - apex}, {1, 1 - apex, 0, 1 - apex}, {0, 1 - apex, 0.5, apex}});
    const int slots[6] = {0, 2, 3, 4, 6, 7};
    for (size_t i = 0; i < pieces.size(); i += 6) {
      Inst data(12, 0, 0, 0, 0);
      for (size_t j = i; j < pieces.size() && j < i + 6; ++j)
        for (int k = 0; k < 4; ++k) data.n[slots[j % 6] * 4 + k] = pieces[j][k];
      add(data);
    }
    return out;
  };
  struct Case {
    double scale, move;
    int32_t by;  // 0: not moved in the canvas
  } cases[] = {{1, 7, 7}, {1, -5, -5}, {2, 3.5, 7}, {1, 7.3, 0}};
  const double ground[3] = {0, 0, 0};
  for (const Case& c : cases) {
    for (bool whole_given : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << " move " << c.move
                                      << (whole_given ? " whole" : " partial"));
      const int32_t w = static_cast<int32_t>(120 * c.scale), h = static_cast<int32_t>(80 * c.scale);
      render::set_frame_params(w, h, 120, 80, c.scale);
      ASSERT_TRUE(frame(scene(40, 0)));
      std::vector<double> now = scene(40 + c.move, 1);
      if (whole_given) {
        render::add_damage(0, 0, -1, -1);
      } else {
        render::add_damage(0, 20, 120, 32);  // every tile moved
        render::add_damage(2, 60, 20, 10);
      }
      render::RenderStats before = render::stats();
      int32_t count = 0;
      std::vector<render::PixelRect> rects;
      ASSERT_TRUE(frame(now, 0, &count, &rects));
      const int64_t drawn = render::stats().pixels_drawn - before.pixels_drawn;
      std::vector<uint8_t> px;
      int32_t cw = 0, ch = 0;
      ASSERT_TRUE(render::read_canvas(px, cw, ch));
      // A picture's texels are looked up from interpolated places, which may differ in the
      // last bit where its quad lies elsewhere: one step of a channel at most.
      Diff d = compare(px, gpu(now, w, h, c.scale, ground), w);
      EXPECT_LE(d.most, 1) << "pixel (" << d.x << ", " << d.y << ")";
      const int64_t strip = int64_t{w} * static_cast<int64_t>(32 * c.scale);
      if (c.by == 0) {
        EXPECT_EQ(render::stats().shifts, before.shifts);
        continue;
      }
      EXPECT_EQ(render::stats().shifts - before.shifts, 1);
      EXPECT_GT(render::stats().pixels_shifted - before.pixels_shifted, strip / 2);
      EXPECT_LT(drawn, strip / 2);
      // What is drawn (and so put on screen) in the strip is its new end, the line where it
      // is and where the move took its pixels, and the clipped sides; elsewhere the clock.
      const int32_t strip_left = static_cast<int32_t>(4 * c.scale),
                    strip_right = static_cast<int32_t>(116 * c.scale);
      const int32_t line = static_cast<int32_t>(100 * c.scale);
      const int32_t end_left = c.by > 0 ? strip_right - c.by : strip_left,
                    end_right = c.by > 0 ? strip_right : strip_left - c.by;
      for (const render::PixelRect& p : rects) {
        const bool clock = p.top >= static_cast<int32_t>(55 * c.scale);
        const bool near_end = p.left >= end_left - 8 && p.right <= end_right + 8;
        const bool near_line = p.left >= line - c.by - 8 && p.right <= line + 2 * c.scale + 8 &&
                               p.left <= line + 2 * c.scale + std::abs(c.by);
        const bool side = p.right <= strip_left + 8 || p.left >= strip_right - 8;
        EXPECT_TRUE(clock || near_end || near_line || side)
            << "[" << p.left << "," << p.top << " " << p.right - p.left << "x" << p.bottom - p.top
            << "]";
      }
      // The canvas holds the frame's instances exactly: the next frame, given as wholly
      // damaged with one box changed, draws only that box.
      for (size_t i = 0; i + 60 <= now.size(); i += 60)
        if (now[i] == 2 && now[i + 1] == 60) now[i + 8] = 0.5;  // the clock
      render::add_damage(0, 0, -1, -1);
      before = render::stats();
      ASSERT_TRUE(frame(now, 0, &count));
      EXPECT_GE(count, 1);
      EXPECT_LT(render::stats().pixels_drawn - before.pixels_drawn, int64_t{w} * h / 2);
      EXPECT_LE(compare(canvas(), gpu(now, w, h, c.scale, ground), w).most, 1);
    }
  }
  // A tile that goes, one recoloured and narrowed, one whose name's pieces alone change, and a
  // mark beside the strip whose pieces alone change, as the strip moves: their old pixels the
  // move carried into the band, and the mark's, are drawn over too.
  struct Change {
    double scale;
    int gone, recoloured, reshaped;
    bool flipped;
  } changes[] = {{1, -1, 4, -1, false}, {2, 3, -1, -1, false}, {2, -1, 4, -1, false},
                 {1, -1, -1, 3, false}, {2, -1, -1, 4, false}, {1, -1, -1, -1, true}};
  for (const Change& change : changes) {
    const double scale = change.scale;
    for (bool whole_given : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "tile " << change.gone << " gone, tile " << change.recoloured
                   << " recoloured, tile " << change.reshaped << " reshaped"
                   << (change.flipped ? ", the mark flipped" : "") << ", scale " << scale
                   << (whole_given ? " whole" : " partial"));
      const int32_t w = static_cast<int32_t>(120 * scale), h = static_cast<int32_t>(80 * scale);
      render::set_frame_params(w, h, 120, 80, scale);
      ASSERT_TRUE(frame(scene(40, 0)));
      const std::vector<double> now =
          scene(47, 1, change.gone, change.recoloured, change.reshaped, change.flipped);
      if (whole_given) {
        render::add_damage(0, 0, -1, -1);
      } else {
        render::add_damage(0, 20, 120, 32);
        render::add_damage(2, 60, 20, 10);
      }
      render::RenderStats before = render::stats();
      ASSERT_TRUE(frame(now));
      EXPECT_EQ(render::stats().shifts - before.shifts, 1);
      Diff d = compare(canvas(), gpu(now, w, h, scale, ground), w);
      EXPECT_LE(d.most, 1) << "pixel (" << d.x << ", " << d.y << ")";
    }
  }
  // Inside a clip with round corners, or under a fade at its left end, the moved band starts
  // where the corner or the fade no longer cuts the tiles: copied nearer the side, their
  // pixels would keep what a corner or the fade took off where they came from.
  struct Edge {
    double scale, move, round, fade;
  } edges[] = {{1, 7, 12, 0}, {2, 3.5, 12, 0}, {1, -5, 12, 0},
               {1, 7, 0, 12}, {2, 3.5, 0, 12}, {1, -5, 0, 12}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(testing::Message() << "scale " << e.scale << " move " << e.move << " round "
                                    << e.round << " fade " << e.fade);
    const int32_t w = static_cast<int32_t>(120 * e.scale), h = static_cast<int32_t>(80 * e.scale);
    render::set_frame_params(w, h, 120, 80, e.scale);
    ASSERT_TRUE(frame(scene(40, 0, -1, -1, -1, false, e.round, e.fade)));
    const std::vector<double> now = scene(40 + e.move, 1, -1, -1, -1, false, e.round, e.fade);
    render::add_damage(0, 0, -1, -1);
    render::RenderStats before = render::stats();
    ASSERT_TRUE(frame(now));
    EXPECT_EQ(render::stats().shifts - before.shifts, 1);
    Diff d = compare(canvas(), gpu(now, w, h, e.scale, ground), w);
    EXPECT_LE(d.most, 1) << "pixel (" << d.x << ", " << d.y << ")";
  }
  render::set_texture_lookup(nullptr);
  render::delete_texture(tex);
}

// Shots paint the views' pictures under the frame: they show through a view's cut-out only,
// blended as premultiplied over, and a window without views is shot as drawn.
TEST_F(FrameFixture, ShotsShowTheViewsUnderTheFramesCutOuts) {
  ASSERT_TRUE(frame(list(
      {Inst(0, 0, 0, 120, 80).colour(0, 1, 0, 1), Inst(9, 10, 10, 20, 20).set(20, 8388608 + 1)})));
  int asked_slot = -1;
  double asked_scale = 0;
  render::set_view_underlay(
      [&](int slot, int32_t w, int32_t h, double scale, std::vector<uint8_t>& bgra) {
        asked_slot = slot;
        asked_scale = scale;
        bgra.assign(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = bgra[i + 3] = 255;  // blue
        return true;
      });
  std::vector<uint8_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(render::last_frame_pixels(px, w, h));
  ASSERT_EQ(w, 120);
  ASSERT_EQ(h, 80);
  EXPECT_EQ(asked_slot, 0);
  EXPECT_EQ(asked_scale, 1);
  auto at = [&](int x, int y) {
    const uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(20, 20), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(5, 5), (std::vector<int>{0, 255, 0, 255}));
  render::set_view_underlay(
      [](int, int32_t, int32_t, double, std::vector<uint8_t>&) { return false; });
  ASSERT_TRUE(render::last_frame_pixels(px, w, h));
  EXPECT_EQ(at(20, 20), (std::vector<int>{0, 0, 0, 0}));
  render::set_view_underlay(nullptr);

  // (under × (255 − alpha) + 127) ÷ 255 + over, the under picture in BGRA order.
  std::vector<uint8_t> over = {100, 0, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255};
  std::vector<uint8_t> under = {0, 0, 200, 255, 10, 20, 30, 40, 1, 2, 3, 4};
  render::lay_over_views(over, under);
  EXPECT_EQ(over, (std::vector<uint8_t>{200, 0, 0, 255, 30, 20, 10, 40, 255, 255, 255, 255}));
}

TEST_F(FrameFixture, GroupReferencesDrawTheGroupMoved) {
  std::vector<double> group =
      list({Inst(0, 0, 0, 20, 10).colour(1, 1, 1, 1).set(16, 0).set(18, 20)});
  // Flag 0x5: the clip's left and right edges follow the offset.
  std::vector<double> flags = {5};
  render::set_instance_group(41, group, flags, 1);
  Inst ref(13, 30, 40, 0, 0);
  ref.set(12, 41).set(13, 0).set(14, 1);
  ASSERT_TRUE(frame(list({ref})));
  std::vector<uint8_t> px = canvas();
  EXPECT_EQ(red_at(px, 35, 45), 255);
  EXPECT_EQ(red_at(px, 5, 5), 0);
  // An id not in the table, or a first instance past the group, draws nothing.
  for (double id_first : {1.0, 2.0}) {
    Inst bad(13, 30, 40, 0, 0);
    bad.set(12, id_first == 1.0 ? 999 : 41).set(13, id_first == 1.0 ? 0 : 5).set(14, 1);
    ASSERT_TRUE(frame(list({bad})));
    EXPECT_EQ(red_at(canvas(), 35, 45), 0);
  }
  render::drop_instance_group(41);
  render::drop_instance_group(41);  // dropping again does nothing
  ASSERT_TRUE(frame(list({ref})));
  EXPECT_EQ(red_at(canvas(), 35, 45), 0);
}

TEST_F(FrameFixture, NestedGroupsStopAtTheDepthCap) {
  // A group that refers to itself would expand without end.
  Inst self(13, 1, 1, 0, 0);
  self.set(12, 77).set(13, 0).set(14, 2);
  Inst box(0, 0, 0, 10, 10);
  box.colour(1, 1, 1, 1);
  std::vector<double> g = list({self, box});
  render::set_instance_group(77, g, std::vector<double>{0, 0}, 2);
  Inst ref(13, 0, 0, 0, 0);
  ref.set(12, 77).set(13, 0).set(14, 2);
  ASSERT_TRUE(frame(list({ref, Inst(0, 0, 0, 0, 0)})));
  render::drop_instance_group(77);
  // A reference counting more slots than are left writes only those.
  Inst huge(13, 0, 0, 0, 0);
  huge.set(12, 77).set(13, 0).set(14, 1e12);
  ASSERT_TRUE(frame(list({huge})));
}

TEST_F(FrameFixture, NestedReferencesAddOffsetsAndClips) {
  std::vector<double> inner = list({Inst(0, 0, 0, 40, 40).colour(1, 1, 1, 1)});
  render::set_instance_group(90, inner, std::vector<double>{0}, 1);
  Inst nested(13, 10, 0, 0, 0);
  nested.set(12, 90).set(13, 0).set(14, 1);
  render::set_instance_group(91, nested.n, std::vector<double>{0}, 1);
  Inst outer(13, 5, 5, 0, 0);
  outer.set(12, 91).set(13, 0).set(14, 1).set(16, 0).set(17, 0).set(18, 30).set(19, 100);
  ASSERT_TRUE(frame(list({outer})));
  std::vector<uint8_t> px = canvas();
  EXPECT_EQ(red_at(px, 16, 6), 255);  // moved by 15, 5
  EXPECT_EQ(red_at(px, 14, 6), 0);
  EXPECT_EQ(red_at(px, 32, 6), 0);  // the outer reference's clip
  render::drop_instance_group(90);
  render::drop_instance_group(91);
}

// A placed picture (kind 14) is one record standing for its group's records: moved to its place
// (kept at full precision), its opacity applied, its pieces shifted and under its own clip, it
// draws the very pixels of those records written out; an unknown group draws nothing. (Drawn
// from the records, as places apart from the group's raster are.)
TEST_F(FrameFixture, APlacedPictureDrawsTheSamePixelsAsItsRecordsWrittenOut) {
  render::placed_rasters_on() = false;
  Inst data(12, 0, 0, 0, 0);
  const int slots[6] = {0, 2, 3, 4, 6, 7};
  // Two pieces of room before the picture's three.
  const double pieces[5][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0.5, 0}};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) data.n[slots[i] * 4 + k] = pieces[i][k];
  // The picture from its corner: a fill and an outline of one triangle, pieces from 0.
  const Inst fill = Inst(11, 1, 0.5, 14, 11).colour(0.8, 0.1, 0.1, 1).second(0, 3, 0, 0);
  const Inst line = Inst(11, 1, 0.5, 14, 11).colour(0, 0, 0, 0.6).set(4, 0.75).second(0, 3, 0, 0);
  render::set_instance_group(123, list({fill, line}), std::vector<double>{0, 0}, 2);
  struct Place {
    double x, y, alpha;
    std::array<double, 4> clip;
    double round;  // the clip's corners
  };
  const Place places[] = {{10, 4, 1, {-1e9, -1e9, 1e9, 1e9}, 0},
                          {30.3f + 1e-6, 20.25, 0.5, {-1e9, -1e9, 1e9, 1e9}, 0},
                          {60, 40, 1, {60, 40, 67, 80}, 0},
                          {84.5, 60.75, 0.8, {86, 62, 96, 70}, 4}};
  std::vector<Inst> placed, written;
  for (const Place& p : places) {
    // Its own box is left small: what its records reach is what a part drawn again takes.
    Inst r(14, p.x, p.y, 1, 1);
    r.colour(1, 1, 1, p.alpha).second(2, 3, 123, 2);
    for (int k = 0; k < 4; ++k) r.set(16 + k, p.clip[static_cast<size_t>(k)]).set(24 + k, p.round);
    placed.push_back(r);
    for (Inst w : {fill, line}) {
      w.n[0] += p.x;
      w.n[1] += p.y;
      w.n[11] *= p.alpha;
      w.n[12] += 2;
      for (int k = 0; k < 4; ++k) {
        w.n[16 + k] = p.clip[static_cast<size_t>(k)];
        w.n[24 + k] = p.round;
      }
      written.push_back(w);
    }
  }
  auto with_data = [&](std::vector<Inst> v) {
    v.push_back(data);
    std::vector<double> out;
    for (const Inst& i : v) out.insert(out.end(), i.n.begin(), i.n.end());
    return out;
  };
  ASSERT_TRUE(frame(with_data(written), 1));
  const std::vector<uint8_t> want = canvas();
  const size_t buffers = render::instance_group_buffers();
  ASSERT_TRUE(frame(with_data(placed), 1));
  const std::vector<uint8_t> got = canvas();
  EXPECT_LT(red_at(want, 18, 12), 255);  // the triangle is drawn
  int differing = 0;
  for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
  EXPECT_EQ(differing, 0);
  // Drawn from the group's own buffer: one record a place stays in the frame's copy.
  EXPECT_EQ(render::current_slot().instance_count, 5);
  EXPECT_EQ(render::instance_group_buffers(), buffers + 1);
  // A place come since the last frame: what its records reach is drawn again.
  std::vector<Inst> fewer = placed;
  fewer.erase(fewer.begin() + 1);
  ASSERT_TRUE(frame(with_data(fewer), 1));
  render::add_damage(0, 0, -1, -1);  // what changed is found by the frame
  int32_t parts = 0;
  ASSERT_TRUE(frame(with_data(placed), 1, &parts));
  EXPECT_GT(parts, 0) << "drawn in parts";
  differing = 0;
  const std::vector<uint8_t> part = canvas();
  for (size_t i = 0; i < want.size(); ++i) differing += want[i] != part[i];
  EXPECT_EQ(differing, 0);
  // The same places over other pieces (the picture's pieces lie in the frame's list, apart from
  // the places): found changed and drawn as those pieces written out.
  auto with_other_data = [&](std::vector<Inst> v) {
    Inst other = data;
    other.n[slots[3] * 4 + 0] = 0.2;  // the triangle's second corner moved
    v.push_back(other);
    std::vector<double> out;
    for (const Inst& i : v) out.insert(out.end(), i.n.begin(), i.n.end());
    return out;
  };
  ASSERT_TRUE(frame(with_other_data(written), 1));
  const std::vector<uint8_t> want_other = canvas();
  ASSERT_TRUE(frame(with_data(placed), 1));
  render::add_damage(0, 0, -1, -1);
  ASSERT_TRUE(frame(with_other_data(placed), 1));
  const std::vector<uint8_t> got_other = canvas();
  differing = 0;
  for (size_t i = 0; i < want.size(); ++i) differing += want_other[i] != got_other[i];
  EXPECT_EQ(differing, 0);
  EXPECT_NE(want_other, want);
  // A group the host does not keep: the place draws nothing.
  placed[0].set(14, 999);
  ASSERT_TRUE(frame(with_data({placed[0]}), 1));
  const std::vector<uint8_t> none = canvas();
  int drawn = 0;
  for (size_t i = 0; i < none.size(); ++i) drawn += none[i] != 255;
  EXPECT_EQ(drawn, 0);
  render::drop_instance_group(123);
  EXPECT_EQ(render::instance_group_buffers(), buffers);
  render::placed_rasters_on() = true;
}

// Places of one group are drawn in the frame's order: a group drawn by several programs (a box
// and a line over it) draws all of one place before the next place, so overlapping places
// cover each other as their records written out do.
TEST_F(FrameFixture, OverlappingPlacesOfAGroupOfSeveralRunsCoverEachOtherInOrder) {
  const Inst box = Inst(0, 0, 0, 20, 20).colour(0.9, 0.2, 0.1, 1);
  const Inst edge = Inst(10, 2, 2, 16, 16).colour(0.1, 0.1, 0.8, 1).set(4, 3).second(0, 0, 1, 1);
  render::set_instance_group(124, list({box, edge}), std::vector<double>{0, 0}, 2);
  std::vector<Inst> placed, written;
  for (double x : {10.0, 18.5, 27.25}) {
    Inst r(14, x, 12, 20, 20);
    r.colour(1, 1, 1, 1).second(0, 0, 124, 2);
    placed.push_back(r);
    for (Inst w : {box, edge}) {
      w.n[0] += x;
      w.n[1] += 12;
      written.push_back(w);
    }
  }
  auto flat = [](const std::vector<Inst>& v) {
    std::vector<double> out;
    for (const Inst& i : v) out.insert(out.end(), i.n.begin(), i.n.end());
    return out;
  };
  ASSERT_TRUE(frame(flat(written), 1));
  const std::vector<uint8_t> want = canvas();
  int lined = 0;
  for (size_t i = 0; i < want.size(); i += 4) lined += want[i] < 60 && want[i + 2] > 100;
  EXPECT_GT(lined, 40) << "the lines are drawn";
  ASSERT_TRUE(frame(flat(placed), 1));
  const std::vector<uint8_t> got = canvas();
  int differing = 0;
  for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(render::current_slot().instance_count, 3);
  render::drop_instance_group(124);
}

// A group drawn in place holds one buffer while it lives: set again under its id it draws what
// it holds now from a buffer made anew, and dropped (with the context current or not) it gives
// the buffer back.
TEST_F(FrameFixture, AGroupDrawnInPlaceHoldsOneBufferWhileItLives) {
  const size_t before = render::instance_group_buffers();
  auto place = [](double x) {
    Inst r(14, x, 10, 10, 10);
    r.colour(1, 1, 1, 1).second(0, 0, 321, 1);
    return list({r});
  };
  render::set_instance_group(321, list({Inst(0, 0, 0, 10, 10).colour(1, 0, 0, 1)}),
                             std::vector<double>{0}, 1);
  for (double x : {10.0, 40.0}) ASSERT_TRUE(frame(place(x)));
  EXPECT_EQ(render::instance_group_buffers(), before + 1);
  EXPECT_EQ(red_at(canvas(), 45, 15), 255);
  render::set_instance_group(321, list({Inst(0, 0, 0, 10, 10).colour(0, 0, 1, 1)}),
                             std::vector<double>{0}, 1);
  ASSERT_TRUE(frame(place(40)));
  EXPECT_EQ(red_at(canvas(), 45, 15), 0);
  EXPECT_EQ(render::instance_group_buffers(), before + 1);
  render::drop_instance_group(321);
  EXPECT_EQ(render::instance_group_buffers(), before);
  // Dropped by a thread without the context: freed by the next frame.
  render::set_instance_group(321, list({Inst(0, 0, 0, 10, 10).colour(1, 0, 0, 1)}),
                             std::vector<double>{0}, 1);
  ASSERT_TRUE(frame(place(40)));
  EXPECT_EQ(render::instance_group_buffers(), before + 1);
  std::thread([] { render::drop_instance_group(321); }).join();
  ASSERT_TRUE(frame(place(40)));
  EXPECT_EQ(render::instance_group_buffers(), before);
  EXPECT_EQ(red_at(canvas(), 45, 15), 0);
}

// A placed list (kind 15) is one record standing for one placed picture a place: its run of
// pieces a head (the picture's piece count), the picture's, then a place a piece (corner from
// the list's, size). It draws the
// pixels of those placed pictures, whole and fractional places, places over both edges, under
// the list's opacity and clip; a run past the pieces draws what lies inside them.
TEST_F(FrameFixture, APlacedListDrawsTheSamePixelsAsAPlacedPictureAPlace) {
  const Inst fill = Inst(11, 1, 0.5, 14, 11).colour(0.8, 0.1, 0.1, 1).second(0, 3, 0, 0);
  const Inst line = Inst(11, 1, 0.5, 14, 11).colour(0, 0, 0, 0.6).set(4, 0.75).second(0, 3, 0, 0);
  render::set_instance_group(124, list({fill, line}), std::vector<double>{0, 0}, 2);
  // Places from the list's corner at (-8, 4): over the left edge, whole, fractional, two
  // overlapping, over the right edge; the pieces fill their two records.
  const double places[][2] = {{0, 0},    {20, 3},       {38.3f + 1e-6, 9.25},
                              {47, 9.5}, {90.5, 25.75}, {120, 30}};
  const int kPlaces = 6;
  const double corner_x = -8, corner_y = 4;
  // Two pieces of room, the run's head, the picture's three pieces, then the places.
  std::vector<std::array<double, 4>> pieces = {{0, 0, 0, 0},   {0, 0, 0, 0}, {3, 0, 0, 0},
                                               {0.5, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0.5, 0}};
  for (const auto& p : places) pieces.push_back({p[0], p[1], 16, 12});
  const int slots[6] = {0, 2, 3, 4, 6, 7};
  std::vector<Inst> data;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i % 6 == 0) data.emplace_back(12, 0, 0, 0, 0);
    for (int k = 0; k < 4; ++k) data.back().n[slots[i % 6] * 4 + k] = pieces[i][k];
  }
  auto with_data = [&](std::vector<Inst> v) {
    v.insert(v.end(), data.begin(), data.end());
    std::vector<double> out;
    for (const Inst& i : v) out.insert(out.end(), i.n.begin(), i.n.end());
    return out;
  };
  struct Case {
    const char* name;
    double alpha;
    std::array<double, 4> clip;
    double run_count;  // the run's length: the head, the picture's three pieces and the places
  };
  const Case cases[] = {
      {"plain", 1, {-1e9, -1e9, 1e9, 1e9}, 4 + kPlaces},
      {"half opacity", 0.5, {-1e9, -1e9, 1e9, 1e9}, 4 + kPlaces},
      {"clipped", 1, {15, 0, 50, 30}, 4 + kPlaces},
      {"a run past the pieces", 1, {-1e9, -1e9, 1e9, 1e9}, 4 + kPlaces + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inst l(15, corner_x, corner_y, 144, 42);
    l.colour(1, 1, 1, c.alpha).second(2, c.run_count, 124, 2);
    std::vector<Inst> each;
    for (const auto& p : places) {
      Inst r(14, corner_x + p[0], corner_y + p[1], 16, 12);
      r.colour(1, 1, 1, c.alpha).second(3, 3, 124, 2);
      each.push_back(r);
    }
    for (int k = 0; k < 4; ++k) {
      l.set(16 + k, c.clip[static_cast<size_t>(k)]);
      for (Inst& r : each) r.set(16 + k, c.clip[static_cast<size_t>(k)]);
    }
    ASSERT_TRUE(frame(with_data(each), 1));
    const std::vector<uint8_t> want = canvas();
    ASSERT_TRUE(frame(with_data({l}), 1));
    const std::vector<uint8_t> got = canvas();
    int drawn = 0, differing = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      drawn += want[i] != 255;
      differing += want[i] != got[i];
    }
    EXPECT_GT(drawn, 100);
    EXPECT_EQ(differing, 0);
    if (c.clip[2] > 120) {
      EXPECT_LT(red_at(want, 1, 12), 255);    // the first place, over the left edge
      EXPECT_LT(red_at(want, 119, 42), 255);  // the last, over the right edge
    }
  }
  render::drop_instance_group(124);
}

// Places of a group of path bands under a straight clip at full opacity are drawn from a raster
// the group keeps at the scale (a cell for each step of a pixel across): it paints what the
// records paint, to the antialiasing's last level, at whole and fractional places, overlapping
// and over other paint, at both scales; the group set again (another look) or another group
// (another width) gets a raster of its own, and places faded, turned or half opaque are drawn
// from the records still.
TEST_F(FrameFixture, APlacedPictureDrawnFromItsKeptRasterPaintsWhatItsRecordsPaint) {
  Inst data(12, 0, 0, 0, 0);
  const int slots[6] = {0, 2, 3, 4, 6, 7};
  const double pieces[3][4] = {{0.5, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0.5, 0}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) data.n[slots[i] * 4 + k] = pieces[i][k];
  // A soft shade, an outline over a fill, and a smaller fill over them: a pin's layers.
  auto look = [](double red, double w) {
    return list({Inst(11, 0, 1, w, 12).colour(0, 0, 0, 0.1).set(4, 1.25).second(0, 3, 0, 0),
                 Inst(11, 0, 0, w, 12).colour(red, 0.3, 0.2, 1).second(0, 3, 0, 0),
                 Inst(11, 0, 0, w, 12).colour(0.1, 0.1, 0.1, 0.7).set(4, 0.6).second(0, 3, 0, 0),
                 Inst(11, w / 4, 4, w / 2, 5).colour(1, 1, 1, 1).second(0, 3, 0, 0)});
  };
  // Places drawn from their records: their cover or opacity would scale each record's blend.
  struct Apart {
    const char* name;
    int slot;
    double value;
  };
  const Apart apart[] = {{"half opaque", 11, 0.5}, {"faded", 57, 6}, {"turned", 32, 0.3}};
  struct Case {
    const char* name;
    double id, red, w;
    bool set;  // the group set anew before the frame: its raster drawn again
    const Apart* apart;
  };
  const Case cases[] = {{"a look", 130, 0.9, 10, true, nullptr},
                        {"the same look again, from the kept raster", 130, 0.9, 10, false, nullptr},
                        {"the group set to another look", 130, 0.2, 10, true, nullptr},
                        {"another width", 131, 0.9, 7, true, nullptr},
                        {"half opaque", 131, 0.9, 7, false, &apart[0]},
                        {"faded", 131, 0.9, 7, false, &apart[1]},
                        {"turned", 131, 0.9, 7, false, &apart[2]}};
  struct Scale {
    int32_t w, h;
    double scale;
  };
  for (const Scale& sc : {Scale{120, 80, 1}, Scale{180, 120, 1.5}}) {
    SCOPED_TRACE(sc.scale);
    render::set_frame_params(sc.w, sc.h, 120, 80, sc.scale);
    auto frame_of = [&](double id, const Apart* a) {
      // A box under some of the places, then places a little over a pixel's step apart.
      std::vector<double> out = list({Inst(0, 20, 10, 50, 40).colour(0.2, 0.5, 0.9, 1)});
      for (int i = 0; i < 40; ++i) {
        Inst r(14, 2 + i * 2.61, 3 + (i % 5) * 13.3, 1, 1);
        r.colour(1, 1, 1, 1).second(0, 0, id, 4);
        if (a && i % 3 == 0) r.set(a->slot, a->value);
        if (i == 7) r.set(16, 30).set(17, 10).set(18, 60).set(19, 60);  // a straight clip
        out.insert(out.end(), r.n.begin(), r.n.end());
      }
      out.insert(out.end(), data.n.begin(), data.n.end());
      return out;
    };
    auto read = [&] {
      std::vector<uint8_t> px;
      int32_t w = 0, h = 0;
      EXPECT_TRUE(render::read_canvas(px, w, h));
      EXPECT_EQ(w, sc.w);
      return px;
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.set)
        render::set_instance_group(static_cast<int32_t>(c.id), look(c.red, c.w),
                                   std::vector<double>(4, 0), 4);
      render::placed_rasters_on() = false;
      ASSERT_TRUE(frame(frame_of(c.id, c.apart), 1));
      const std::vector<uint8_t> want = read();
      const render::RenderStats before = render::stats();
      render::placed_rasters_on() = true;
      ASSERT_TRUE(frame(frame_of(c.id, c.apart), 1));
      const std::vector<uint8_t> got = read();
      const int64_t places = render::stats().raster_places - before.raster_places;
      const int64_t cells = render::stats().raster_cells - before.raster_cells;
      EXPECT_EQ(places, c.apart ? 26 : 40);
      if (c.set)
        EXPECT_GT(cells, 20);
      else if (!c.apart)
        EXPECT_EQ(cells, 0);
      int drawn = 0;
      for (size_t i = 0; i < want.size(); ++i) drawn += want[i] != 255;
      EXPECT_GT(drawn, 4000);
      // The raster's cells stand at 64 steps a pixel: an edge is off by at most a 128th of a
      // pixel, and each blend rounds once where the records' layers leave a pixel partly
      // covered.
      const Diff d = compare(want, got, sc.w);
      EXPECT_LE(d.most, 3) << "pixel (" << d.x << ", " << d.y << ") channel " << d.c;
    }
  }
  render::drop_instance_group(130);
  render::drop_instance_group(131);
}

TEST_F(FrameFixture, GroupIdsAreSharedByEveryWindow) {
  ASSERT_TRUE(render::init_window_renderer(3, 0));
  render::set_instance_group(55, list({Inst(0, 0, 0, 10, 10).colour(1, 1, 1, 1)}),
                             std::vector<double>{0}, 1);
  render::select_render_window(3);
  render::set_frame_params(20, 20, 20, 20, 1);
  Inst ref(13, 0, 0, 0, 0);
  ref.set(12, 55).set(13, 0).set(14, 1);
  std::vector<double> inst = list({ref});
  ASSERT_TRUE(render::draw_instances(inst, 1, 0, 0, 0));
  std::vector<uint8_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(render::read_canvas(px, w, h));
  EXPECT_EQ(px[(5 * w + 5) * 4], 255);
  render::release_window_renderer(3);
  EXPECT_EQ(render::current_render_window(), 0);
  render::drop_instance_group(55);
}

// One frame of very many instances (the first over a long marker list) must not set what the
// draw passes hold for good: frames needing far less give the room back, and frames whose
// needs swing by less than four times keep their buffers as they are.
TEST_F(FrameFixture, ALargeFrameDoesNotSetTheDrawBuffersForGood) {
  auto boxes = [](int n, double shade) {
    std::vector<double> out;
    out.reserve(static_cast<size_t>(n) * 60);
    for (int i = 0; i < n; ++i) {
      Inst b(0, i % 120, (i / 120) % 80, 1, 1);
      b.colour(shade, 0.5, 0.5, 1);
      out.insert(out.end(), b.n.begin(), b.n.end());
    }
    return out;
  };
  const size_t large_bytes = size_t{60000} * 240;
  ASSERT_TRUE(frame(boxes(60000, 0.2)));
  EXPECT_GE(render::pass_buffer_bytes(), large_bytes) << "the large frame was drawn";
  const std::vector<double> few = boxes(2000, 0.4), more = boxes(6000, 0.6);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(frame(i % 2 ? more : few));
  const size_t settled = render::pass_buffer_bytes();
  // Five lists and stores held it several times over; each now holds near what the later
  // frames need (at most 6,000 instances).
  EXPECT_LT(settled, large_bytes);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(frame(i % 2 ? more : few));
    EXPECT_EQ(render::pass_buffer_bytes(), settled) << "frame " << i;
  }
  // What is drawn after the room went is still whole.
  std::vector<uint8_t> px = canvas();
  EXPECT_EQ(red_at(px, 119, 49), 153);
}

// ---- strips ----

TEST(Strips, LargeOpaqueBoxesSplitAndSmallOrTightOnesDoNot) {
  auto split = [](const std::vector<double>& d, int index, render::Strip* out) {
    std::vector<float> f(d.begin(), d.end());
    return render::split_strips(f.data(), index, static_cast<int32_t>(d.size() / 60), 1,
                                render::PixelRect{0, 0, 1920, 1080}, out);
  };
  render::Strip out[64];
  int n = split(list({Inst(0, 10, 10, 1000, 800).colour(1, 1, 1, 1).corners(12)}), 0, out);
  ASSERT_GT(n, 0);
  int flat = 0;
  for (int i = 0; i < n; ++i) flat += out[i].flat;
  EXPECT_EQ(flat, 3);
  EXPECT_EQ(split(list({Inst(0, 10, 10, 60, 60).colour(1, 1, 1, 1)}), 0, out), -1);
  EXPECT_EQ(split(list({Inst(0, 10, 10, 1000, 44).colour(1, 1, 1, 1).corners(20)}), 0, out), -1);
  // A shadow under an opaque box of the same clip leaves its middle out; under a half-clear
  // box it does not.
  std::vector<double> pair =
      list({Inst(2, 100, 100, 800, 600).colour(0, 0, 0, 0.5).set(7, 8).corners(10),
            Inst(0, 100, 100, 800, 600).colour(1, 1, 1, 1).corners(10)});
  EXPECT_GT(split(pair, 0, out), 0);
  pair[60 + 11] = 0.5;
  EXPECT_EQ(split(pair, 0, out), -1);
}

TEST_F(Render, SplitBoxesDrawTheSamePicture) {
  cpu::Scene sc;
  sc.ground[0] = 0.1;
  int64_t strips = render::stats().strip_draws;
  // A big box, a shadow under an opaque box and an outline, all split into strips.
  std::vector<double> inst =
      list({Inst(2, 20, 20, 700, 500).colour(0, 0, 0, 0.5).set(7, 4).corners(10),
            Inst(0, 20, 20, 700, 500).colour(1, 1, 1, 1).corners(10),
            Inst(0, 5, 5, 730, 530)
                .colour(0.2, 0.9, 0.2, 0)
                .set(6, 2)
                .second(0.9, 0.1, 0.1, 1)
                .corners(14)});
  expect_like_cpu(inst, 740, 540, sc, "strips");
  EXPECT_EQ(render::stats().strip_draws - strips, 3);
}

// ---- shader cache ----

TEST(ShaderCache, KeysDependOnEveryInput) {
  using render::shader_cache_key;
  uint64_t a = shader_cache_key("text", "fmain", "glsl", {{"ONE_KIND", "1"}});
  EXPECT_NE(a, shader_cache_key("text", "fmain", "glsl", {{"ONE_KIND", "10"}}));
  EXPECT_NE(a, shader_cache_key("text", "fmai", "nglsl", {{"ONE_KIND", "1"}}));
  EXPECT_NE(a, shader_cache_key("text!", "fmain", "glsl", {{"ONE_KIND", "1"}}));
  EXPECT_EQ(a, shader_cache_key("text", "fmain", "glsl", {{"ONE_KIND", "1"}}));
}

TEST(ShaderCache, FilesAreCheckedAndBadOnesDeleted) {
  char tmpl[] = "/tmp/ulsh_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = render::cache_file_name(dir, 0x1234);
  EXPECT_EQ(path, dir + "/0000000000001234.cso");
  std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  ASSERT_TRUE(render::write_cache_file(path, payload));
  EXPECT_EQ(render::read_cache_file(path), payload);
  {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    f.put(0);  // one byte more than the header says
  }
  EXPECT_EQ(render::read_cache_file(path), std::nullopt);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  ASSERT_TRUE(render::write_cache_file(path, payload));
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(17);
    f.put(9);  // a changed byte fails the check value
  }
  EXPECT_EQ(render::read_cache_file(path), std::nullopt);
  rmdir(dir.c_str());
}

TEST_F(Render, TheCacheIsWrittenAndASecondStartCompilesNothing) {
  ASSERT_TRUE(render::wait_for_variants());
  int files = 0;
  if (DIR* d = opendir(shader_dir().c_str())) {
    while (dirent* e = readdir(d)) files += std::string(e->d_name).ends_with(".cso");
    closedir(d);
  }
  EXPECT_GE(files, 12);  // four programs and eight single-kind variants
  int64_t compiled = render::stats().programs_compiled;
  int64_t loaded = render::stats().programs_loaded;
  render::recompile_shaders();
  ASSERT_TRUE(render::wait_for_variants());
  render::link_every_program();
  EXPECT_EQ(render::stats().programs_compiled, compiled);
  EXPECT_GE(render::stats().programs_loaded - loaded, 11);
  // The loaded programs draw as the compiled ones did.
  cpu::Scene sc;
  expect_like_cpu(list({Inst(0, 6.3, 5.7, 70, 44).colour(0.1, 0.5, 0.9, 0.8).corners(12)}), 100, 64,
                  sc, "after loading");
}

TEST_F(Render, TheBackgroundCompilationFillsTheCacheAndHoldsOnlyWhatFramesDrew) {
  // Start from the start-up programs alone: a test before it in the process may have linked
  // every program.
  render::recompile_shaders();
  cpu::Scene sc;
  expect_like_cpu(list({Inst(0, 6.3, 5.7, 70, 44).colour(0.1, 0.5, 0.9, 0.8).corners(12)}), 100, 64,
                  sc, "a box");
  int32_t held = render::programs_held();
  EXPECT_LE(held, 4) << "the start-up programs and the box's own";
  ASSERT_TRUE(render::wait_for_variants());
  EXPECT_EQ(render::programs_held(), held);
  int files = 0;
  if (DIR* d = opendir(shader_dir().c_str())) {
    while (dirent* e = readdir(d)) files += std::string(e->d_name).ends_with(".cso");
    closedir(d);
  }
  EXPECT_GE(files, 12);
  // A kind first drawn afterwards is linked then, from the cache.
  int64_t compiled = render::stats().programs_compiled;
  expect_like_cpu(list({Inst(0, 0, 0, 90, 60)
                            .colour(0.9, 0.2, 0.1, 1)
                            .set(16, 10)
                            .set(17, 8)
                            .set(18, 80)
                            .set(19, 50)
                            .set(24, 6)
                            .set(25, 6)
                            .set(26, 6)
                            .set(27, 6)}),
                  100, 64, sc, "a box in a rounded clip");
  EXPECT_GT(render::programs_held(), held);
  EXPECT_EQ(render::stats().programs_compiled, compiled);
}

// A program no frame asked for in a while is let go and linked again from the cache when a
// frame next draws its kind, drawing as before; the start-up programs stay.
TEST_F(Render, ProgramsNoFrameAskedForGoAndComeBackFromTheCache) {
  ASSERT_TRUE(render::wait_for_variants());
  cpu::Scene sc;
  auto rounded = list({Inst(0, 0, 0, 90, 60)
                           .colour(0.9, 0.2, 0.1, 1)
                           .set(16, 10)
                           .set(17, 8)
                           .set(18, 80)
                           .set(19, 50)
                           .set(24, 6)
                           .set(25, 6)
                           .set(26, 6)
                           .set(27, 6)});
  expect_like_cpu(rounded, 100, 64, sc, "a box in a rounded clip");
  int32_t held = render::programs_held();
  ASSERT_GT(held, 2);
  EXPECT_EQ(render::rest_programs(60000, 60000), 0) << "drawn a moment ago";
  EXPECT_EQ(render::programs_held(), held);
  EXPECT_EQ(render::rest_programs(0, 0), held - 2);
  EXPECT_EQ(render::programs_held(), 2) << "the start-up programs";
  int64_t compiled = render::stats().programs_compiled;
  int64_t loaded = render::stats().programs_loaded;
  expect_like_cpu(rounded, 100, 64, sc, "the same box after its program went");
  EXPECT_GT(render::programs_held(), 2);
  EXPECT_EQ(render::stats().programs_compiled, compiled);
  EXPECT_GT(render::stats().programs_loaded, loaded);
}

// With every program but the start-up ones let go, a box drawn in a straight clip and the same
// box in a rounded one, each like the CPU reference: the kind's plain and rounded programs are
// then the ones held besides the start-up two. Answers the two boxes.
std::pair<Inst, Inst> draw_in_straight_and_rounded_clips(cpu::Scene& sc) {
  Inst plain = Inst(0, 0, 0, 90, 60).colour(0.9, 0.2, 0.1, 1).set(16, 10).set(17, 8);
  plain.set(18, 80).set(19, 50);
  Inst rounded = plain;
  rounded.set(24, 6).set(25, 6).set(26, 6).set(27, 6);
  EXPECT_EQ(render::rest_programs(0, 0), render::programs_held() - 2);
  expect_like_cpu(list({plain}), 100, 64, sc, "a box in a straight clip");
  expect_like_cpu(list({rounded}), 100, 64, sc, "a box in a rounded clip");
  return {plain, rounded};
}

// A kind's program with rounded clips, which costs the software rasteriser more than the
// plain one, goes after its own shorter rest while the plain program of the same kind stays;
// neither rest lets a program go that a frame asked for since.
TEST_F(Render, ARoundedClipsProgramRestsSoonerThanThePlainOne) {
  ASSERT_TRUE(render::wait_for_variants());
  cpu::Scene sc;
  auto [plain, rounded] = draw_in_straight_and_rounded_clips(sc);
  ASSERT_EQ(render::programs_held(), 4) << "the start-up programs and the kind's two";
  EXPECT_EQ(render::rest_programs(60000, 60000), 0) << "both drawn a moment ago";
  EXPECT_EQ(render::rest_programs(60000, 0), 1) << "only the rounded one has rested enough";
  EXPECT_EQ(render::programs_held(), 3);
  expect_like_cpu(list({plain}), 100, 64, sc, "the straight box with its program kept");
  expect_like_cpu(list({rounded}), 100, 64, sc, "the rounded box after its program went");
  EXPECT_EQ(render::programs_held(), 4);
  EXPECT_EQ(render::rest_programs(0, 60000), 2) << "the rounded rest is at most the plain one";
}

// The window's own rest keeps a closed sheet's or card's rounded-clip programs however long
// they go undrawn, while the plain ones go after theirs: the next sheet draws without a link.
TEST_F(Render, TheWindowsRestKeepsTheRoundedClipsPrograms) {
  ASSERT_TRUE(render::wait_for_variants());
  cpu::Scene sc;
  auto [plain, rounded] = draw_in_straight_and_rounded_clips(sc);
  ASSERT_EQ(render::programs_held(), 4);
  EXPECT_EQ(render::rest_programs(0), 1) << "the plain program only";
  EXPECT_EQ(render::programs_held(), 3);
  int64_t loaded = render::stats().programs_loaded;
  int64_t compiled = render::stats().programs_compiled;
  expect_like_cpu(list({rounded}), 100, 64, sc, "the rounded box with its program kept");
  EXPECT_EQ(render::stats().programs_loaded, loaded);
  EXPECT_EQ(render::stats().programs_compiled, compiled);
  EXPECT_EQ(render::programs_held(), 3);
}

// The background compilation may still read the program texts while the process ends: its
// join runs among the exit handlers, so every text must outlive them all, whoever made it first.
TEST(ShaderCache, TheProgramTextsOutliveEveryExitHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the texts are made, so it runs after anything they register.
        std::atexit([] {
          size_t length = 0;
          for (const std::string* t :
               {&render::main_vertex_text(), &render::main_fragment_text(),
                &render::flat_fragment_text(), &render::picture_fragment_text(),
                &render::post_vertex_text(), &render::post_fragment_text(),
                &render::edge_fragment_text()})
            length += std::string(*t).find("#version") == 0 ? 1 : 0;
          std::_Exit(length == 7 ? 0 : 3);
        });
        std::thread([] {
          (void)render::main_fragment_text();
          (void)render::post_vertex_text();
          (void)render::edge_fragment_text();
        }).join();
        (void)render::main_vertex_text();
        (void)render::flat_fragment_text();
        (void)render::picture_fragment_text();
        (void)render::post_fragment_text();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ShaderCache, AFolderThatCannotBeMadeTurnsTheCacheOff) {
  const char* keep = std::getenv("ULRA_SHADERS");
  std::string kept = keep ? keep : "";
  setenv("ULRA_SHADERS", "/proc/no/such/folder", 1);
  render::reset_shader_folder();
  EXPECT_EQ(render::shader_folder(), "");
  setenv("ULRA_SHADERS", kept.c_str(), 1);
  render::reset_shader_folder();
}

TEST(ShaderCache, TheProgramsDefaultFolderIsAmongTheUsersCaches) {
  const char* keep = std::getenv("ULRA_SHADERS");
  std::string kept = keep ? keep : "";
  const char* keep_home = std::getenv("HOME");
  std::string kept_home = keep_home ? keep_home : "";
  char tmpl[] = "/tmp/shader-home-XXXXXX";
  std::string home = mkdtemp(tmpl);
  unsetenv("ULRA_SHADERS");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  render::reset_shader_folder();
  EXPECT_EQ(render::shader_folder(), home + "/cache/Rovel/shaders");
  unsetenv("XDG_CACHE_HOME");
  render::reset_shader_folder();
  EXPECT_EQ(render::shader_folder(), home + "/.cache/Rovel/shaders");
  EXPECT_FALSE(std::filesystem::exists(home + "/data/Rovel"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", kept_home.c_str(), 1);
  setenv("ULRA_SHADERS", kept.c_str(), 1);
  render::reset_shader_folder();
  std::filesystem::remove_all(home);
}

}  // namespace
