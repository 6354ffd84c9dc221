/*
 * Checks that a frame's hash depends on what is drawn and not on where a glyph lies in the atlas
 * or which number a texture got. Frames are built by hand, and DrawHashSources supplies the rest:
 * glyph keys by atlas place, the tree's text and the log's hooks. draw_hash gives the bare number,
 * while draw_hash_report adds a process-wide counter, a log line and an optional dump through the
 * host.
 */
#include <gtest/gtest.h>

#include "paint/draw_hash.h"

#include <cmath>

#include "hostapi/host_text.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

struct HashFrame {
  std::vector<double> n;
  int32_t count() const { return static_cast<int32_t>(n.size() / 60); }
  // The pointer holds only until the next add, whose resize may move the whole vector.
  double* add(double x, double y, double w, double h, double kind) {
    n.resize(n.size() + 60, 0.0);
    double* p = n.data() + n.size() - 60;
    p[0] = x, p[1] = y, p[2] = w, p[3] = h, p[5] = kind, p[11] = 1;
    p[16] = -1e9, p[17] = -1e9, p[18] = 1e9, p[19] = 1e9;
    return p;
  }
};

// A box, a glyph at atlas (16, 32) and a picture with texture 7.
HashFrame fixed(double glyph_x, double glyph_y, double texture) {
  HashFrame f;
  f.add(10, 10, 100, 40, 0)[4] = 6;
  double* g = f.add(20, 20, 8, 12, 1);
  // Filled in before the picture is added, while g still points into the vector.
  g[12] = glyph_x, g[13] = glyph_y;
  f.add(40, 60, 64, 64, 4)[20] = texture;
  return f;
}

DrawHashSources sources(std::map<std::string, int64_t> places) {
  DrawHashSources s;
  s.glyph_places = [places] { return places; };
  s.tree_text = [] { return String(u"node 0 root\n"); };
  return s;
}

TEST(DrawHash, QuantumRoundsHalvesUp) {
  EXPECT_EQ(draw_quantum(0.5), 32);
  // This is -0.5 of a step of 1/64, and a half goes up, so it gives 0. Values too large for
  // int64_t are held at its ends.
  EXPECT_EQ(draw_quantum(-0.0078125), 0);
  EXPECT_EQ(draw_quantum(-0.0234375), -1);  // −1.5 goes up to −1
  EXPECT_EQ(draw_quantum(std::nan("")), 0);
  EXPECT_EQ(draw_quantum(1e300), INT64_MAX);
  EXPECT_EQ(draw_quantum(-1e300), INT64_MIN);
}

TEST(DrawHash, StableAndBlindToAtlasPlacesAndTextureNumbers) {
  HashFrame a = fixed(16, 32, 7);
  HashFrame b = fixed(48, 0, 9);  // the same glyph elsewhere in the atlas, another texture number
  int64_t ha = draw_hash(a.n.data(), a.count(), sources({{"16 32", 5}}));
  EXPECT_EQ(ha, draw_hash(b.n.data(), b.count(), sources({{"48 0", 5}})));
  // The value for this fixed frame does not change from run to run or build to build.
  EXPECT_EQ(ha, draw_hash(a.n.data(), a.count(), sources({{"16 32", 5}})));
  // Pins the number itself: a change to the grain, the slots read or their order shows up here and
  // in the report's line below.
  EXPECT_EQ(ha, 6098692022986050587);
  HashFrame moved = fixed(16, 32, 7);
  moved.n[0] += 1.0 / 64;  // one step of the hash's grain: one pixel at scale 64
  EXPECT_NE(ha, draw_hash(moved.n.data(), moved.count(), sources({{"16 32", 5}})));
  HashFrame moved_pixel = fixed(16, 32, 7);
  moved_pixel.n[1] += 1;
  EXPECT_NE(ha, draw_hash(moved_pixel.n.data(), moved_pixel.count(), sources({{"16 32", 5}})));
  EXPECT_NE(ha, draw_hash(a.n.data(), a.count(), sources({{"16 32", 6}}))) << "another glyph";
}

TEST(DrawHash, UnusedClipBIsLeftOut) {
  HashFrame a = fixed(16, 32, 7);
  HashFrame b = a;
  b.n[40] = 3, b.n[52] = 9;  // clip B without a positive radius
  auto s = sources({});
  EXPECT_EQ(draw_hash(a.n.data(), a.count(), s), draw_hash(b.n.data(), b.count(), s));
  // One positive radius brings clip B into use, and with it the 3 and the 9 that were ignored
  // above.
  b.n[44] = 2;
  EXPECT_NE(draw_hash(a.n.data(), a.count(), s), draw_hash(b.n.data(), b.count(), s));
}

TEST(DrawHash, ReportAndDump) {
  auto host = testing::install_test_host();
  // The counter lives on between tests, and both the dump's choice of frame and the line's first
  // number depend on it.
  reset_draw_hash_counter();
  HashFrame f = fixed(16, 32, 7);
  std::vector<String> lines;
  DrawHashSources s = sources({{"16 32", 5}});
  bool wanted = false;
  s.draw_log_wanted = [&] { return wanted; };
  s.draw_log_enabled = [] { return true; };
  s.draw_log_line = [&](const String& line) { lines.push_back(line); };
  draw_hash_report(f.n.data(), f.count(), {}, 800, 600, 1.5, 1000, s);
  EXPECT_TRUE(lines.empty());
  // A report nobody wants is not counted, so the next one is number 1.
  EXPECT_EQ(draw_hash_counter(), 0);
  wanted = true;
  host->env_vars.emplace(u"ULRA_DRAW_DUMP", String(u"3"));
  for (int i = 0; i < 3; ++i) draw_hash_report(f.n.data(), f.count(), {}, 800, 600, 1.5, 1000, s);
  ASSERT_EQ(lines.size(), 3u);
  // The hash equals the bare draw_hash of this frame: window size, scale and time are printed but
  // not mixed in.
  EXPECT_EQ(host_text::to_utf8(lines[2]), "DRAWHASH 3 1000 800 600 1.5 6098692022986050587 0");
  std::vector<std::string> dump;
  for (const auto& l : host->lines)
    if (l.rfind("DRAWDUMP ", 0) == 0) dump.push_back(l);
  ASSERT_GE(dump.size(), 4u);
  EXPECT_EQ(dump[0], "DRAWDUMP node 0 root");
  // The box's numbers in steps of 1/64: 10 is 640, 100 is 6400, 40 is 2560 and the 6 in slot 4 is
  // 384.
  EXPECT_EQ(dump[1].rfind("DRAWDUMP inst 640 640 6400 2560 384 0 ", 0), 0u) << dump[1];
  EXPECT_NE(dump[2].find(" 320 0 0 "), std::string::npos) << "glyph key 5 (×64), slot 13 0";
  set_host(nullptr);
}

}  // namespace
}  // namespace ulra
