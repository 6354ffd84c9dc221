// The band's numbers: tile windows and spans, the point menu's place, the overview bar's thumb
// and label, the hover card's place, the envelope and heat strip, the bubble's outline, the
// marker list the pins key by and the icon names of logged applications.
#include <gtest/gtest.h>

#include "rovel/common/drawing.h"
#include "rovel/model/app_state.h"
#include "rovel/views/band_geometry.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace rovel {
namespace {

std::string narrow(const String& s) { return std::string(s.begin(), s.end()); }

// The stretches a window can meet are exactly those the whole list's test keeps, on a plain
// axis and on one that folds stretches flat; a list whose ends are out of order is weighed whole.
TEST(StretchesMeeting, AreEveryStretchTheWholeListsTestKeeps) {
  using Run = std::pair<double, double>;
  std::vector<Run> runs;
  for (int i = 0; i < 50; ++i) runs.push_back({i * 100.0, i * 100.0 + (i % 3 == 0 ? 100 : 40)});
  auto plain = [](double t) { return t; };
  // 1,000 to 3,000 folded to one point.
  auto folded = [](double t) { return t < 1000 ? t : t < 3000 ? 1000 : t - 2000; };
  auto first = [](const Run& r) { return r.first; };
  auto second = [](const Run& r) { return r.second; };
  const double windows[][2] = {{-50, -10},  {-50, 0},     {0, 100},     {140, 200},   {140, 141},
                               {999, 1001}, {1000, 1000}, {2950, 5000}, {4990, 9000}, {6000, 7000}};
  for (int folds = 0; folds < 2; ++folds)
    for (const auto& w : windows) {
      SCOPED_TRACE(::testing::Message() << folds << " " << w[0] << ".." << w[1]);
      std::function<double(double)> pos = folds ? std::function<double(double)>(folded) : plain;
      auto [from, to] = stretches_meeting(runs, true, first, second, w[0], w[1], pos);
      ASSERT_LE(from, to);
      ASSERT_LE(to, runs.size());
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool meets = w[0] < pos(runs[i].second) && w[1] > pos(runs[i].first);
        EXPECT_EQ(meets, i >= from && i < to) << i;
      }
    }
  std::vector<Run> tangled = {{0, 500}, {100, 200}, {300, 400}};
  EXPECT_EQ(stretches_meeting(tangled, false, first, second, 450, 460, plain),
            (std::pair<std::size_t, std::size_t>{0, 3}));
}

TEST(TileWindow, AlignsToWholeSpansAndKeepsItWhileTheThumbIsDragged) {
  std::optional<TileWindow> prev;
  // 1000 px at 60 s: 30 px of time is 1800 ms.
  EXPECT_EQ(tile_window_of({95000, 60000}, 1000, false, false, prev),
            (TileWindow{0, 180000, 1800}));
  EXPECT_EQ(tile_window_of({119000, 60000}, 1000, false, false, prev),
            (TileWindow{0, 180000, 1800}));
  EXPECT_EQ(tile_window_of({120000, 60000}, 1000, false, false, prev),
            (TileWindow{60000, 240000, 1800}));
  // Dragging the thumb keeps the old window while it still covers the view.
  EXPECT_EQ(tile_window_of({130000, 60000}, 1000, false, true, prev),
            (TileWindow{60000, 240000, 1800}));
  EXPECT_EQ(tile_window_of({200000, 60000}, 1000, false, true, prev),
            (TileWindow{120000, 300000, 1800}));
  // Resizing snaps the span to 20 s × 1.5^k: 45,000 up to under 67,500 is one step.
  TileWindow a = tile_window_of({0, 45000}, 1000, true, false, prev);
  TileWindow b = tile_window_of({0, 67499}, 1000, true, false, prev);
  TileWindow c = tile_window_of({0, 67500}, 1000, true, false, prev);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (TileWindow{-45000, 135000, 1350}));
  EXPECT_DOUBLE_EQ(c.hi, 3 * 67500);
  // At exact powers of 1.5 the step is that power, not the one below it.
  double m = 20000;
  for (int k = 1; k <= 20; ++k) {
    m *= 1.5;
    TileWindow w = tile_window_of({0, m}, 1000, true, false, prev);
    EXPECT_EQ(w.hi, 3 * m) << "k " << k;
  }
}

TEST(BandSpan, ClampsToTheStripAndKeepsASeam) {
  // A 2 s run at 60 s over 1000 px covers 33 px: a badge-only tile.
  BandSpan s = band_span_of(100, 100 + 2000.0 / 60000 * 1000, 1000);
  EXPECT_NEAR(s.w, 32.33, 0.01);
  EXPECT_TRUE(s.w >= kTileMinPx && s.w < kTileNamePx);
  EXPECT_EQ(band_span_of(-50, 40, 1000), (BandSpan{0, 39}));
  EXPECT_EQ(band_span_of(990, 1200, 1000), (BandSpan{990, 9}));
  // A gap covering 72 px shows no label; 73 px does.
  EXPECT_LT(band_span_of(0, 72, 1000).w, kGapLabelPx);
  EXPECT_GE(band_span_of(0, 73, 1000).w, kGapLabelPx);
}

TEST(PointMenu, EstimatesItsHeightAndKeepsInsideTheWindow) {
  struct Case {
    double x, y;
    int entries, separators;
    double W, H;
    MenuPlace want;
  };
  const Case cases[] = {
      {100, 100, 2, 1, 1000, 800, {100, 100, 81}},
      {100, 100, 2, 1, 267, 800, {8, 100, 81}},     // too narrow: always 8
      {900, 100, 2, 1, 1000, 800, {740, 100, 81}},  // past W - 260
      {100, 750, 2, 1, 1000, 800, {100, 669, 81}},  // opens upward
      {100, 60, 5, 0, 1000, 100, {100, 8, 168}},    // upward but not above 8
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_menu_place(c.x, c.y, c.entries, c.separators, c.W, c.H), c.want)
        << c.x << "," << c.y;
}

TEST(OverviewBar, ThumbIsAtLeast24PxAndTheLabelStaysOnTheBar) {
  EXPECT_EQ(overview_label_x(10, 500), 0);
  EXPECT_EQ(overview_label_x(490, 500), 440);
  EXPECT_EQ(overview_label_x(200, 40), 0);
  // 1000 px for 1,000,000 ms: a 10 s view is 10 px wide, widened to 24 and kept centred.
  auto [x, w] = overview_thumb_of(1000, 1000000, 500000, 10000);
  EXPECT_DOUBLE_EQ(w, 24);
  EXPECT_DOUBLE_EQ(x, 505 - 12);
  EXPECT_EQ(overview_thumb_of(1000, 1000000, 999000, 1000).first, 976);
  EXPECT_EQ(overview_thumb_of(1000, 0, 0, 1000), (std::pair<double, double>{0, 24}));
}

TEST(HoverCard, StandsOverTheMomentInsideTheStrip) {
  EXPECT_EQ(hover_card_x(50, 800), 0);
  EXPECT_EQ(hover_card_x(400, 800), 256);
  EXPECT_EQ(hover_card_x(790, 800), 512);
  EXPECT_EQ(hover_card_x(100, 200), 0);
}

BinReader constant_bins(std::int32_t value) {
  return [value](double, std::int32_t count, double) {
    return std::make_pair(std::vector<std::int32_t>(static_cast<std::size_t>(count), value),
                          value > 0);
  };
}

TEST(LevelEnvelope, RisesFromTheThresholdAndStaysInsideTheRuns) {
  EXPECT_EQ(envelope_y(25), 32);
  EXPECT_DOUBLE_EQ(envelope_y(26), 31.3);
  EXPECT_DOUBLE_EQ(envelope_y(255), 6);
  EXPECT_FALSE(level_envelope_of(300, 0, 30000, 0xff, {{0, 300}}, constant_bins(25)));
  auto p = level_envelope_of(300, 0, 30000, 0xff, {{0, 100}, {100, 300}}, constant_bins(255));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->shapes.size(), 1u);
  std::string d = narrow(p->shapes[0].data);
  // Two runs give two polygons meeting at the boundary, each clamped to its run.
  EXPECT_EQ(std::count(d.begin(), d.end(), 'Z'), 2);
  EXPECT_EQ(d.rfind("M0 32", 0), 0u) << d;
  EXPECT_NE(d.find("L99 6L99 32ZM100 32"), std::string::npos) << d;
  EXPECT_NE(d.find("L299 32Z"), std::string::npos) << d;
}

TEST(InputHeat, FullActivityIsTheRedLevelClampedToRecording) {
  EXPECT_EQ(heat_color(1.0), 0xeb3232d9u);
  EXPECT_EQ(heat_color(0.0), 0xffc44000u);
  EXPECT_EQ(heat_color(2.0), 0xeb3232d9u);
  std::vector<double> prefix{0, 1, 3, 6, 10};  // values 1, 2, 3, 4
  EXPECT_DOUBLE_EQ(window_mean(1, 4, prefix, 0), 1.5);
  EXPECT_DOUBLE_EQ(window_mean(1, 4, prefix, 2), 3);
  EXPECT_DOUBLE_EQ(window_mean(4, 4, prefix, 3), 2.5);
  HeatPair none = input_heat_of(600, 0, 60000, {{0, 60000}}, 0x000000ffu, constant_bins(0));
  EXPECT_FALSE(none.played);
  HeatPair pair = input_heat_of(600, 0, 60000, {{10000, 20000}}, 0x000000ffu, constant_bins(255));
  ASSERT_TRUE(pair.played && pair.unplayed);
  ASSERT_EQ(pair.played->shapes.size(), 1u);
  EXPECT_EQ(narrow(pair.played->shapes[0].data), "M100 0H200V8H100Z");
  EXPECT_EQ(pair.played->shapes[0].fill, mix_rgba(0x000000ffu, 0xeb3232ffu, 0xd9 / 255.0));
}

TEST(PlayheadBubble, OutlineOfTheLabelAndStem) {
  // Playhead at 500 on 1000 px: label 469..531, stem 30 px inside, both lower corners regular.
  EXPECT_EQ(bubble_left(500, 62, 1000), 469);
  EXPECT_EQ(narrow(bubble_path(62, 19, 55, 30)),
            "M9 0H53C58.76 0 62 3.24 62 9V10C62 15.76 58.76 19 53 19H36C33.28 19 32 20.44 32 23"
            "V55H30V23C30 20.44 28.72 19 26 19H9C3.24 19 0 15.76 0 10V9C0 3.24 3.24 0 9 0Z");
  // At the strip's left end the left side is square; at the right end the right side.
  std::string left = narrow(bubble_path(62, 19, 55, 0));
  EXPECT_NE(left.find("H0V19L0 19V9"), std::string::npos) << left;
  std::string right = narrow(bubble_path(62, 19, 55, 60));
  EXPECT_NE(right.find("V19L62 19V55"), std::string::npos) << right;
  // Room 7 < 13 morphs the lower left corner: two curves and no fillet straight edge.
  std::string morphed = narrow(bubble_path(62, 19, 55, 7));
  EXPECT_EQ(morphed.find("H9C"), std::string::npos) << morphed;
  EXPECT_EQ(std::count(morphed.begin(), morphed.end(), 'C'), 6) << morphed;
}

TEST(Markers, DuplicatesGoAndTheNextIsFoundBySearch) {
  std::vector<double> s = sorted_markers({5000, 1000, 5000, 3000, 1000});
  EXPECT_EQ(s, (std::vector<double>{1000, 3000, 5000}));
  EXPECT_EQ(next_marker_after(s, 1000), 3000);
  EXPECT_EQ(next_marker_after(s, 0), 1000);
  EXPECT_EQ(next_marker_after(s, 5000), std::nullopt);
}

TEST(AppIcons, KeysAreLowerCasedAndNamesThatLeaveTheFolderAreRefused) {
  EXPECT_EQ(app_icon_key(u"Code.EXE"), String(u"code.exe"));
  EXPECT_EQ(app_icon_key(u""), std::nullopt);
  for (const char16_t* bad : {u"..", u".", u"../../etc/passwd", u"a/b", u"a\\b"})
    EXPECT_EQ(app_icon_key(bad), std::nullopt) << narrow(bad);
  EXPECT_EQ(app_icon_key(u"ÉDIT"), String(u"Édit"));
}

TEST(AppIcons, OnlyAWholePngIsTakenForTheBadge) {
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  auto header = [](unsigned w, unsigned h) {
    std::string s("\0\0\0\x0dIHDR", 8);
    for (unsigned v : {w, h})
      for (int k = 3; k >= 0; --k) s += char((v >> (8 * k)) & 0xff);
    return s + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  };
  const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  const std::string body("\0\0\0\x01IDATx\0\0\0\0", 13);
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"whole", sig + header(16, 16) + body + end, true},
      {"cut short", sig + header(16, 16) + body, false},
      {"no signature", "GIF89a" + header(16, 16) + body + end, false},
      {"a picture of no size", sig + header(0, 16) + body + end, false},
      {"text named .png", std::string(200, 'x'), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(icon_png_whole(c.bytes), c.whole) << c.what;
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

TEST(ClipHandles, TintIsClampedAndHandlesShowUntil4PxPastTheEdge) {
  // 1000 px showing 0 to 60 s with 30 s to 45 s picked.
  ClipHandles h = clip_handles_of(500, 750, 1000);
  EXPECT_EQ(h.tint, (BandSpan{500, 250}));
  EXPECT_EQ(h.hx[0] - 1, 499);  // the in bar
  EXPECT_EQ(h.hx[0] - 4, 496);  // the in grip
  EXPECT_EQ(h.hx[1] - 1, 749);
  EXPECT_EQ(h.hx[1] - 4, 746);
  EXPECT_TRUE(h.shown[0] && h.shown[1]);
  struct Case {
    double in, out;
    BandSpan tint;
    bool in_shown, out_shown;
  };
  const Case cases[] = {
      {500, 1003, {500, 500}, true, true},    // 3 px past the right edge still shows
      {500, 1005, {500, 500}, true, false},   // 5 px past does not
      {-4, 300, {0, 300}, true, true},        // exactly 4 px left
      {-4.5, 300, {0, 300}, false, true},     //
      {-300, -100, {0, 1}, false, false},     // both left of the view: 1 px at 0
      {1200, 1400, {1000, 1}, false, false},  // both right: 1 px at w
      {600, 600, {600, 1}, true, true},       // a point selection still tints 1 px
  };
  for (const Case& c : cases) {
    ClipHandles g = clip_handles_of(c.in, c.out, 1000);
    EXPECT_EQ(g.tint, c.tint) << c.in << " " << c.out;
    EXPECT_EQ(g.shown[0], c.in_shown) << c.in;
    EXPECT_EQ(g.shown[1], c.out_shown) << c.out;
  }
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

TEST(OverviewDrag, PressPicksTheEdgeOrPanAndTheMoveKeepsItsLimits) {
  // A thumb from 100 to 200 px.
  struct Press {
    double p;
    std::int32_t mode;
  };
  for (const Press& c : std::initializer_list<Press>{
           {94, 1}, {106, 1}, {150, 3}, {194, 2}, {206, 2}, {93, 0}, {207, 0}, {50, 0}})
    EXPECT_EQ(overview_press_mode(c.p, 100, 100), c.mode) << c.p;

  struct Move {
    std::int32_t mode;
    double o0, s0, d, l;
    OverviewMove want;
  };
  const Move moves[] = {
      // The start edge moves, the end stays; never closer than 20 s to it nor below 0.
      {1, 100000, 60000, 5000, 1e6, {105000, 55000, false}},
      {1, 100000, 60000, 50000, 1e6, {140000, 20000, false}},
      {1, 100000, 60000, -200000, 1e6, {0, 160000, false}},
      // The end edge: down to 20 s, and stopping at the axis end.
      {2, 100000, 60000, -50000, 1e6, {100000, 20000, false}},
      {2, 100000, 60000, 2e6, 1e6, {100000, 900000, false}},
      {2, 990000, 60000, 0, 1e6, {990000, 20000, false}},
      // Panning to the end of the axis follows live; one short of it does not.
      {3, 100000, 60000, 839999, 1e6, {939999, 60000, true}},
      {3, 100000, 60000, 839998, 1e6, {939998, 60000, false}},
  };
  for (const Move& c : moves)
    EXPECT_EQ(overview_move(c.mode, c.o0, c.s0, c.d, c.l), c.want) << c.mode << " " << c.d;
}

TEST(OverviewDrag, StripDrawsHatchingPiecesAndOutlineSkippingSlivers) {
  OverviewColours colours{1, 2, 3};
  VectorPicture p = overview_strip_of(500, {{-20, 100}, {200, 200.5}, {300, 600}}, colours);
  EXPECT_EQ(p.width, 500);
  EXPECT_EQ(p.height, 12);
  ASSERT_EQ(p.shapes.size(), 3u);
  // Pieces are clamped to the bar; the half-pixel one is left out.
  EXPECT_EQ(narrow(p.shapes[1].data), "M0 0H100V4H0ZM300 0H500V4H300Z");
  EXPECT_EQ(narrow(p.shapes[2].data), "M0.5 0.5H499.5V3.5H0.5Z");
  // Nothing recorded: hatching and outline only.
  EXPECT_EQ(overview_strip_of(500, {}, colours).shapes.size(), 2u);
}

// The hatching kept from the last width is that of the width asked for, whatever came before.
TEST(OverviewDrag, StripHatchingFollowsTheWidth) {
  OverviewColours colours{1, 2, 3};
  for (double w : {500.0, 500.0, 301.5, 1440.0, 500.0, 0.0, 12.0}) {
    SCOPED_TRACE(w);
    VectorPicture p = overview_strip_of(w, {}, colours);
    if (w <= 0) {
      EXPECT_TRUE(p.shapes.empty());
      continue;
    }
    ASSERT_EQ(p.shapes.size(), 2u);
    EXPECT_EQ(p.shapes[0].data, hatch_path(0, w, 4));
  }
}

// Strips whose keys are equal draw alike, and strips that draw alike have equal keys: pieces
// moved by less or more than the tenth of a pixel written, across the rounding edge, clamped
// at either end, about the 1 px below which a piece is left out, in other colours and widths.
TEST(OverviewDrag, StripKeyIsEqualExactlyWhenTheStripDrawsTheSame) {
  auto same = [](const VectorPicture& a, const VectorPicture& b) {
    auto path = [](const ulra::IconPath& x, const ulra::IconPath& y) {
      return x.data == y.data && x.fill == y.fill && x.stroke == y.stroke &&
             x.stroke_width == y.stroke_width;
    };
    return a.width == b.width && a.height == b.height &&
           std::equal(a.shapes.begin(), a.shapes.end(), b.shapes.begin(), b.shapes.end(), path);
  };
  using Pieces = std::vector<std::pair<double, double>>;
  const OverviewColours colours{1, 2, 3};
  std::vector<std::tuple<double, Pieces, OverviewColours>> strips;
  for (double d : {0.0, 0.01, 0.04, 0.049, 0.05, 0.051, 0.06, 0.1, 0.5, 1.0}) {
    strips.push_back({500, {{-20, 100 + d}, {200 + d, 201.04}, {300, 499.96 + d}}, colours});
    strips.push_back({500, {{10 + d, 11.02}, {12.3, 13.33 + d}}, colours});
  }
  strips.push_back({500, {{-20, 100}, {300, 600}}, {1, 4, 3}});
  strips.push_back({501, {{-20, 100}, {300, 600}}, colours});
  strips.push_back({500, {}, colours});
  strips.push_back({0, {{0, 10}}, colours});
  for (std::size_t i = 0; i < strips.size(); ++i) {
    for (std::size_t j = 0; j < strips.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << i << " " << j);
      const auto& [wa, pa, ca] = strips[i];
      const auto& [wb, pb, cb] = strips[j];
      EXPECT_EQ(overview_strip_key(wa, pa, ca) == overview_strip_key(wb, pb, cb),
                same(overview_strip_of(wa, pa, ca), overview_strip_of(wb, pb, cb)));
    }
  }
}

// A stretch's run spans found by search are those of a walk over every run, whatever the
// stretch: before the runs, across their seams, inside one, past their end.
TEST(RunSpans, FoundBySearchAsAWalkOverEveryRunFindsThem) {
  std::vector<AppRun> runs;
  TimeRuns all;
  double t = 0;
  for (int i = 0; i < 400; ++i) {
    double len = 500 + (i * 7919) % 9000;  // 0.5 to 9.5 s
    runs.push_back({t, t + len, u"app"});
    all.emplace_back(t, t + len);
    t += len + (i % 5 == 0 ? 3000 : 0);  // a gap after every fifth
  }
  struct Case {
    double width, start, duration;
  } cases[] = {{800, -5000, 4000},       {800, -5000, 20000}, {1440, 0, 60000},
               {1440, 12345, 2000},      {300, 90000, 7},     {1440, 100000, 600000},
               {1440, t - 10000, 60000}, {1440, t + 1, 1000}, {1440, 0, t}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(run_spans_in(runs, c.width, c.start, c.duration),
              run_pixel_spans(all, c.width, c.start, c.duration));
  }
  for (const AppRun& r : runs) {
    EXPECT_EQ(run_spans_in(runs, 1000, r.start_ms, 100),
              run_pixel_spans(all, 1000, r.start_ms, 100));
    EXPECT_EQ(run_spans_in(runs, 1000, r.end_ms, 100), run_pixel_spans(all, 1000, r.end_ms, 100));
  }
}

// A view that moves by any amount moves everything drawn from it by whole pixels, and stays
// within half a pixel of where it was asked to be.
TEST(BandGeometry, TheDrawnRangeStandsOnWholePixelsOfTheStrip) {
  struct Case {
    double width, span, from, to;
  } cases[] = {
      {1000, 60000, 95000, 97000}, {1409, 1800000, 3600000.5, 3602000.25}, {333, 7000, 10, 13.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ViewRange a = on_whole_pixels(ViewRange{c.from, c.span}, c.width);
    ViewRange b = on_whole_pixels(ViewRange{c.to, c.span}, c.width);
    EXPECT_LE(std::fabs(a.offset_ms - c.from), c.span / c.width / 2 + 1e-9);
    EXPECT_EQ(b.span_ms, c.span);
    for (double t : {0.0, 1234.5, 99999.9, 3601234.0}) {
      double moved =
          (t - a.offset_ms) / a.span_ms * c.width - (t - b.offset_ms) / b.span_ms * c.width;
      EXPECT_NEAR(moved, std::round(moved), 1e-6) << t;
    }
  }
  // No width or no span: the range as it was.
  EXPECT_EQ(on_whole_pixels(ViewRange{95000.3, 60000}, 0).offset_ms, 95000.3);
  EXPECT_EQ(on_whole_pixels(ViewRange{95000.3, 0}, 1000).offset_ms, 95000.3);
}

}  // namespace
}  // namespace rovel

// The pin lane's rows over a run of lists as zoom steps make them, parking on: every row made
// comes back in every answer exactly once, with a marker or parked, so none is forgotten while
// its pin still stands; a marker that stays keeps its row, and a list longer than those shown
// takes parked rows before it makes one.
TEST(MarkerRows, ParkedRowsAreKeptUntilTakenAndNeverForgotten) {
  const std::vector<std::vector<double>> lists = {
      {10, 20, 30, 40, 50, 60},      // made: rows 0-5
      {20, 40, 60},                  // every other marker: three rows parked
      {},                            // nothing pinned: all six parked
      {15, 25},                      // two taken back, none made
      {15, 25, 35, 45, 55, 65, 75},  // all parked taken, one made
      {75},                          // one stays
      {5, 75, 95},
  };
  rovel::MarkerRows rows;
  rows.parks = true;
  std::map<double, int32_t> before;
  for (const auto& list : lists) {
    SCOPED_TRACE(::testing::PrintToString(list));
    const int32_t made_before = rows.made;
    std::vector<rovel::MarkerRow> out = rows.assign(list);
    std::map<int32_t, int> seen;
    std::map<double, int32_t> now;
    size_t parked = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      ++seen[out[i].index];
      if (out[i].marker == rovel::kParkedMarker) {
        ++parked;
        EXPECT_GE(i, list.size()) << "parked rows come after those with a marker";
      } else {
        EXPECT_EQ(out[i].marker, list[i]);
        now[out[i].marker] = out[i].index;
      }
    }
    EXPECT_EQ(int32_t(seen.size()), rows.made);
    for (const auto& [row, times] : seen) {
      EXPECT_EQ(times, 1) << "row " << row;
      EXPECT_LT(row, rows.made);
    }
    EXPECT_EQ(parked, size_t(rows.made) - list.size());
    // Rows are made only when no parked one is left.
    EXPECT_EQ(rows.made, std::max<int32_t>(made_before, int32_t(list.size())));
    for (const auto& [m, row] : now) {
      if (before.count(m)) {
        EXPECT_EQ(row, before[m]) << m;
      }
    }
    before = now;
  }
  // Without parking a shorter list lets its rows go.
  rovel::MarkerRows plain;
  plain.assign({1, 2, 3});
  EXPECT_EQ(plain.assign({2}).size(), 1u);
}
