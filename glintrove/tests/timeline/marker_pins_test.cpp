// Marker pins cost what the timeline shows: pins only for markers near the shown stretch, at
// most one in each cell of a few pixels, kept while the view moves, crowding among them only.
#include <gtest/gtest.h>

#include "access/access_export.h"

#include "paint/vector_picture.h"
#include "rovel/model/app_state.h"
#include "rovel/model/logs.h"
#include "rovel/model/native_player.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/band_geometry.h"
#include "timeline/manual_clock.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/rows_in_view.h"
#include "view/tree.h"
#include "zq/startup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace rovel {
namespace {

using testing::set_buffer;

constexpr double kWidth = 800;

struct MarkerPins : ::testing::Test {
  ulra::Tree tree;
  void SetUp() override {
    zq::zq_package_init();
    fold_gaps().set(false);
    set_buffer({{0, 7200000}});  // two hours
    view_transition().set(ViewTransition{});
    band_marker_pins(tree.root_view(), [] { return kWidth; });
  }
  void TearDown() override {
    marker_list().clear();
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
  }
  // The pins (pressables labelled with a clock time) by the buffer time at their tip, with
  // the node slot and drawn x of each.
  struct Pin {
    int32_t slot;
    double x;
    String label;
    double own_x;  // the pin's own offset, inside its layer
  };
  std::map<double, Pin> pins() {
    // Drawn positions stand on whole pixels of the strip.
    ViewRange r = on_whole_pixels(current_view_range(), kWidth);
    std::map<double, Pin> out;
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive || !n.cold_read().says || n.cold_read().says->label.empty()) continue;
      // The pin's own offset and those of the layers it stands in.
      double x = 8;
      for (int32_t s = slot; s >= 0; s = tree.node(s).parent) x += tree.node(s).paint.drawn_off.x;
      out[std::round(r.offset_ms + x / kWidth * r.span_ms)] =
          Pin{slot, x, n.cold_read().says->label, n.paint.drawn_off.x};
    }
    return out;
  }
};

TEST_F(MarkerPins, AHundredThousandMarkersMakeOnlyThePinsTheStripShows) {
  double bs = buffer_start();
  auto& list = marker_list();
  // 100,000 markers before the buffer and 100,000 across it, one every 72 ms.
  for (int i = 0; i < 100000; ++i) list.push_back(bs - 1e9 + i * 72.0);
  for (int i = 0; i < 100000; ++i) list.push_back(bs + i * 72.0);
  bump_buffer_version();
  struct Case {
    double offset, span;
  } cases[] = {
      {3600000, 60000},  // a minute: 833 markers in view
      {3610000, 60000},  // scrolled by 10 s, inside the stretch kept
      {3700000, 60000},  // scrolled past it
      {0, 7200000},      // the whole buffer: every marker in view
      {-30000, 60000},   // the start, markers before the buffer left of it
  };
  std::map<double, Pin> before;
  for (const Case& c : cases) {
    set_view_range(c.offset, c.span);
    tree.settle(0);
    ViewRange r = current_view_range();
    std::map<double, Pin> now = pins();
    // At most one pin per 4 px (a crowded pin's narrowest press area) of the strip with a
    // quarter span either side, and none for a marker before the buffer.
    EXPECT_LE(now.size(), std::size_t(1.5 * kWidth / 4)) << c.offset;
    // The pins lie in one stretch of a span and a half that holds the view.
    double seen = 0, left = 1e9, right = -1e9;
    for (const auto& [at, pin] : now) {
      left = std::min(left, pin.x);
      right = std::max(right, pin.x);
      if (pin.x >= 0 && pin.x <= kWidth) ++seen;
    }
    EXPECT_GE(left, -kWidth / 2 - 1) << c.offset;
    EXPECT_LE(right, kWidth * 1.5 + 1) << c.offset;
    EXPECT_LE(right - left, kWidth * 1.5 + 1) << c.offset;
    // What is in view is covered: a pin every few pixels, as the markers are.
    double first_marker_x = std::max(0.0, -r.offset_ms / r.span_ms * kWidth);
    EXPECT_GE(seen, (kWidth - first_marker_x) / 8 - 1) << c.offset;
    // Scrolling inside the stretch keeps every pin's node where it stood in its layer: the
    // layer alone moves.
    if (c.offset == 3610000) {
      std::size_t kept = 0;
      for (const auto& [at, pin] : now) {
        auto it = before.find(at);
        if (it != before.end() && it->second.slot == pin.slot) ++kept;
        if (it != before.end()) {
          EXPECT_EQ(it->second.own_x, pin.own_x) << at;
        }
      }
      EXPECT_EQ(kept, now.size());
    }
    before = now;
  }
}

// A zoom step that changes the pins' cell, or a move past the kept stretch, hands the pins it
// has new markers: hundreds of pins are not made again, and each still stands at its marker.
// Pins a step out leaves without a marker wait for the next step in: only pins beyond the most
// the strip has held are made.
TEST_F(MarkerPins, ZoomingAndMovingReuseThePinsAlreadyMade) {
  double bs = buffer_start();
  auto& list = marker_list();
  for (int i = 0; i < 100000; ++i) list.push_back(bs + i * 72.0);  // one every 72 ms
  bump_buffer_version();
  // Slot -> generation of every pin, with a marker or parked without one (no label).
  auto made = [&] {
    std::map<int32_t, int32_t> out;
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (n.alive && n.cold_read().says) out[slot] = n.generation;
    }
    return out;
  };
  auto shown = [&] {
    std::size_t n = 0;
    for (int32_t slot = 0; slot < tree.size(); ++slot)
      n += tree.node(slot).alive && tree.node(slot).cold_read().says &&
           !tree.node(slot).cold_read().says->label.empty();
    return n;
  };
  struct Case {
    const char* what;
    double offset, span;
  } cases[] = {
      {"start", 3600000, 60000},
      {"zoomed in, half the cell", 3615000, 30000},
      {"zoomed out, twice the cell", 3600000, 60000},
      {"zoomed in again", 3615000, 30000},
      {"moved past the stretch", 3700000, 60000},
  };
  std::map<int32_t, int32_t> before;
  std::size_t most = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_view_range(c.offset, c.span);
    tree.settle(0);
    std::map<int32_t, int32_t> now = made();
    if (!before.empty()) {
      std::size_t fresh = 0;
      for (const auto& [slot, generation] : now) {
        auto it = before.find(slot);
        if (it == before.end() || it->second != generation) ++fresh;
      }
      // Only the pins beyond the most it had are new.
      EXPECT_LE(fresh, shown() > most ? shown() - most : 0);
    }
    most = std::max(most, shown());
    // Every pin stands at a marker, with that marker's time as its label.
    ViewRange r = current_view_range();
    for (const auto& [at, pin] : pins()) {
      double from = at - std::fmod(at, 72.0);
      EXPECT_LE(std::min(at - from, from + 72 - at), r.span_ms / kWidth + 1) << at;
      EXPECT_EQ(pin.label, clock_text(bs + at, false)) << at;
    }
    before = now;
  }
}

// A pin is one node, pressed, read out and drawn: zoom steps over 10,000 markers add a node a
// pin and nothing beside it, however many pins they hand new markers.
TEST_F(MarkerPins, ZoomStepsOverTenThousandMarkersMakeOneNodeAPin) {
  auto alive = [&] {
    std::size_t nodes = 0, pins = 0;
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      nodes += n.alive;
      pins += n.alive && n.cold_read().says;
    }
    return std::make_pair(nodes, pins);
  };
  set_view_range(3600000, 600000);
  tree.settle(0);
  const std::size_t without = alive().first;
  double bs = buffer_start();
  auto& list = marker_list();
  for (int i = 0; i < 10000; ++i) list.push_back(bs + i * 720.0);  // two hours
  bump_buffer_version();
  for (double span : {600000.0, 480000.0, 384000.0, 480000.0, 600000.0, 750000.0, 937500.0}) {
    set_view_range(3600000 - span / 2, span);
    tree.settle(0);
    auto [nodes, pins] = alive();
    EXPECT_GT(pins, 100u) << span;
    EXPECT_EQ(nodes - without, pins) << span;
  }
}

// Through zoom steps over 10,000 markers the pins are drawn by one lane node: one pin picture
// placed where each shown pin takes its presses, none drawn by the pins themselves, a dimmer
// one where a pin is crowded.
TEST_F(MarkerPins, ZoomStepsOverTenThousandMarkersDrawEveryShownPinOnceFromTheLane) {
  double bs = buffer_start();
  auto& list = marker_list();
  for (int i = 0; i < 10000; ++i) list.push_back(bs + i * 720.0);
  bump_buffer_version();
  for (double span : {600000.0, 480000.0, 384000.0, 750000.0}) {
    SCOPED_TRACE(span);
    set_view_range(3600000 - span / 2, span);
    tree.settle(0);
    std::multiset<double> pressed, drawn;
    std::size_t dim = 0, lanes = 0;
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive) continue;
      if (n.cold_read().says && !n.cold_read().says->label.empty()) {
        EXPECT_FALSE(n.paint.picture) << "a pin at rest draws nothing of its own";
        if (n.layout.style.display == 0) pressed.insert(n.paint.drawn_off.x);
      }
      if (!n.paint.picture) continue;
      std::optional<ulra::PictureView> p = ulra::picture_reader()(n.paint.picture.get());
      if (!p || p->placed == nullptr || p->placed->empty()) continue;
      ++lanes;
      // Laid as wide as the strip: a lane of no width is culled with every pin it draws.
      EXPECT_EQ(n.layout.style.width.value, kWidth);
      EXPECT_EQ(n.layout.style.width.unit, 1);  // points
      for (const ulra::PicturePlace& place : *p->placed) {
        drawn.insert(place.x);
        std::optional<ulra::PictureView> q = ulra::picture_reader()(place.picture.get());
        ASSERT_TRUE(q);
        dim += q->width < 16;
      }
    }
    EXPECT_EQ(lanes, 1u);
    EXPECT_GT(pressed.size(), 100u);
    EXPECT_EQ(drawn, pressed);
    EXPECT_GT(dim, 0u);
  }
}

// A zoom or scroll step writes the span, the offset and the follow flag: what reads the view
// range (the pins' list over 10,000 markers among it) runs once a step, for the range it ends
// at, never for a half-written one.
TEST_F(MarkerPins, AZoomOrScrollStepIsReadOnceAtTheRangeItEndsAt) {
  double bs = buffer_start();
  auto& list = marker_list();
  for (int i = 0; i < 10000; ++i) list.push_back(bs + i * 720.0);
  bump_buffer_version();
  set_view_range(3600000, 600000);
  follow_live().set(false);
  tree.settle(0);
  // Held by the reader, which outlives the test's body.
  auto seen = std::make_shared<std::vector<ViewRange>>();
  ulra::show(
      tree.root_view(),
      [seen] {
        seen->push_back(current_view_range());
        return false;
      },
      [](ulra::View) {});
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"zoom in", [] { zoom_at(1.25, 3900000); }},
      {"zoom out", [] { zoom_at(0.8, 3700000); }},
      {"scroll", [] { scroll_view_by(30000); }},
      {"set", [] { set_view_range(1800000, 300000); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    seen->clear();
    step.run();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front(), current_view_range());
    tree.settle(0);
    EXPECT_GT(pins().size(), 100u);
  }
}

// What a strip shows of its pins: the pins placed (tip x, press width, label, drawn at rest by
// the lane), the lane's placed pictures and what a screen reader hears, by drawn x.
struct ShownPins {
  std::multiset<std::tuple<double, double, String>> pressed;
  std::multiset<std::pair<double, double>> drawn;  // x, picture width
  std::multiset<std::pair<double, String>> heard;
  std::size_t row_pictures = 0;
  bool operator==(const ShownPins&) const = default;
};

ShownPins shown_pins(ulra::Tree& tree) {
  ShownPins out;
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const ulra::Node& n = tree.node(slot);
    if (!n.alive) continue;
    if (n.cold_read().says && n.layout.style.display == 0) {
      out.pressed.insert({n.paint.drawn_off.x, n.placed_width, n.cold_read().says->label});
      out.row_pictures += static_cast<bool>(n.paint.picture);
    }
    if (!n.paint.picture) continue;
    std::optional<ulra::PictureView> p = ulra::picture_reader()(n.paint.picture.get());
    if (!p || p->placed == nullptr) continue;
    for (const ulra::PicturePlace& place : *p->placed)
      out.drawn.insert({place.x, ulra::picture_reader()(place.picture.get())->width});
  }
  std::vector<ulra::AccessExportNode> records;
  int64_t walked = 0;
  ulra::tree_access_records(&tree, 1.0, kWidth, 100, 0, records, walked);
  for (const ulra::AccessExportNode& r : records)
    if (!r.name.empty()) out.heard.insert({r.x, r.name});
  return out;
}

// Pins that stand outside the strip or are parked wait while zoom and scroll steps hand them
// other markers; what the strip shows after every step is what a band built afresh at that
// range shows, and the pins that wait are none of those shown. A pin once made is kept, parked
// when no marker is left for it: a step that shows fewer lets none go, and one that shows more
// again takes the parked pins back rather than making new ones.
TEST_F(MarkerPins, AfterZoomStepsTheStripShowsWhatAFreshBandShows) {
  double bs = buffer_start();
  auto& list = marker_list();
  for (int i = 0; i < 10000; ++i) list.push_back(bs + 360 + i * 720.0);
  bump_buffer_version();
  struct Step {
    double offset, span;
  } steps[] = {
      {3300000, 600000},  // pins made
      {3360000, 480000},  // zoomed in: more pins outside the strip, inside the stretch
      {3408000, 384000},  // the cell halves: rows handed other markers
      {3360000, 480000},  // back out: rows that waited show again
      {3300000, 600000},  // out past the stretch
      {3225000, 750000},  // the cell doubles: rows parked
      {3525000, 750000},  // moved: waiting rows come into the strip
      {3408000, 384000},  // parked rows handed markers again
  };
  // Laid out and placed, as in a window.
  tree.set_size(kWidth, 100, 0);
  std::size_t waited = 0;
  std::map<int32_t, int32_t> kept;  // slot -> generation of every pin made so far
  for (const Step& step : steps) {
    SCOPED_TRACE(step.span);
    set_view_range(step.offset, step.span);
    tree.settle(0);
    std::map<int32_t, int32_t> pins_now;
    for (int32_t slot = 0; slot < tree.size(); ++slot)
      if (tree.node(slot).alive && tree.node(slot).cold_read().says)
        pins_now[slot] = tree.node(slot).generation;
    // New pins are made only once no parked one (a pin without a label) is left.
    const bool made_more = !kept.empty() && pins_now.size() > kept.size();
    std::size_t let_go = 0, parked_beside_new = 0;
    for (const auto& [slot, generation] : kept) {
      auto it = pins_now.find(slot);
      const bool stays = it != pins_now.end() && it->second == generation;
      let_go += !stays;
      parked_beside_new += stays && made_more && tree.node(slot).cold_read().says->label.empty();
    }
    EXPECT_EQ(let_go, 0u) << "pins let go of " << kept.size() << " made";
    EXPECT_EQ(parked_beside_new, 0u) << "pins left parked while new ones were made";
    kept.insert(pins_now.begin(), pins_now.end());
    ShownPins now = shown_pins(tree);
    ulra::Tree fresh;
    band_marker_pins(fresh.root_view(), [] { return kWidth; });
    fresh.set_size(kWidth, 100, 0);
    ShownPins want = shown_pins(fresh);
    EXPECT_GT(want.pressed.size(), 100u);
    EXPECT_EQ(now.pressed, want.pressed);
    EXPECT_EQ(now.drawn, want.drawn);
    EXPECT_EQ(now.heard, want.heard);
    EXPECT_EQ(now.row_pictures, 0u);
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive || !n.cold_read().says || !ulra::row_waits(tree, {slot, n.generation})) continue;
      ++waited;
      EXPECT_EQ(n.layout.style.display, 1) << "a pin that shows waits";
    }
  }
  EXPECT_GT(waited, 100u);
}

// A pin just added among crowded pins pops in about its tip: its node is narrower than the
// picture, and the tip stays at the marker through the pop.
TEST_F(MarkerPins, ACrowdedPinJustAddedPopsInAboutItsTip) {
  double bs = buffer_start();
  auto& list = marker_list();
  // 6 s apart at 750 ms a pixel: 8 px apart, each crowded by the next.
  for (int i = 0; i < 20; ++i) list.push_back(bs + 3600000 + i * 6000.0);
  const double m = bs + 3600000 + 5 * 6000.0;
  last_marker_time() = m;
  bump_buffer_version();
  set_view_range(3600000 - 300000, 600000);
  tree.settle(0);
  // The tip as drawn: the node scales about the middle of its box (8 px wide) at the tip's
  // height, and its picture's tip stands 8 px in.
  auto tip = [&](double& scale) {
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive || !n.cold_read().says || n.cold_read().says->label != clock_text(m, false))
        continue;
      double x = 0;
      for (int32_t s = slot; s >= 0; s = tree.node(s).parent) x += tree.node(s).paint.drawn_off.x;
      scale = n.paint.scale;
      return x + 4 + scale * (8 - 4);
    }
    return -1e9;
  };
  double s = 1, rest = 1;
  std::vector<double> during;
  for (double t : {40.0, 80.0, 120.0}) {
    tree.settle(t);
    during.push_back(tip(s));
    EXPECT_LT(s, 0.99) << t;
  }
  tree.settle(1000);
  const double at_rest = tip(rest);
  EXPECT_EQ(rest, 1.0);
  for (double x : during) EXPECT_NEAR(x, at_rest, 0.01);
  EXPECT_EQ(last_marker_time(), -1);
}

TEST_F(MarkerPins, SparseMarkersEachGetAPinAndOnlyThoseBeforeTheBufferHide) {
  double bs = buffer_start();
  // 100 ms a pixel: markers 10 px and 30 px apart, one before the buffer, one far right.
  marker_list() = {bs - 5000, bs + 2000, bs + 3000, bs + 6000, bs + 500000};
  bump_buffer_version();
  set_view_range(0, 80000);
  tree.settle(0);
  std::map<double, Pin> now = pins();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_DOUBLE_EQ(now.at(2000).x, 20);
  EXPECT_DOUBLE_EQ(now.at(3000).x, 30);
  EXPECT_DOUBLE_EQ(now.at(6000).x, 60);
  // The far marker gets its pin once the view comes near it.
  set_view_range(450000, 80000);
  tree.settle(0);
  now = pins();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_DOUBLE_EQ(now.begin()->second.x, 500);
}

// The playhead's label covers the pins under it: a marker there, such as one just added at
// the playhead, gets a pin standing on the label's top edge, at the marker; away from the
// label it has none, and the pin on the strip is the only one.
TEST_F(MarkerPins, AMarkerUnderThePlayheadsLabelStandsOnTheLabel) {
  playhead_bubble(tree.root_view(), [] { return kWidth; });
  double bs = buffer_start();
  set_view_range(0, 80000);  // 100 ms a pixel
  // The pin pictures (16 by 21) laid out, by the drawn y of their tips on the strip.
  auto standing = [&] {
    std::vector<std::pair<double, double>> out;  // x, y of the pin's tip
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive || !n.paint.picture) continue;
      std::optional<ulra::PictureView> p = ulra::picture_reader()(n.paint.picture.get());
      if (!p) continue;
      // A pin picture on its own node, or each one a lane's picture places.
      std::vector<std::pair<double, double>> tips;
      if (p->width == 16 && p->height == 21) tips.push_back({8, 20.5});
      if (p->placed != nullptr)
        for (const ulra::PicturePlace& place : *p->placed) {
          std::optional<ulra::PictureView> q = ulra::picture_reader()(place.picture.get());
          if (q && q->width == 16 && q->height == 21) tips.push_back({place.x + 8, place.y + 20.5});
        }
      bool laid = true;
      double dx = 0, dy = 0;
      for (int32_t s = slot; s >= 0; s = tree.node(s).parent) {
        laid = laid && tree.node(s).layout.style.display == 0;
        dx += tree.node(s).paint.drawn_off.x;
        dy += tree.node(s).paint.drawn_off.y;
      }
      if (laid)
        for (auto [x, y] : tips) out.push_back({x + dx, y + dy});
    }
    std::sort(out.begin(), out.end(), [](auto a, auto b) { return a.second < b.second; });
    return out;
  };
  struct Case {
    const char* what;
    double playhead, marker;
    bool lifted;
  } cases[] = {
      {"at the playhead", 40000, 40000, true},
      {"a few pixels off it, still under the label", 40000, 42500, true},
      {"at the live end", 79999, 79999, true},
      {"clear of the label", 40000, 46000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    marker_list() = {bs + c.marker};
    bump_buffer_version();
    play_anchor().set(PlayAnchor{c.playhead, 0, 1, 0});
    tree.settle(0);
    auto pins_of = standing();
    ASSERT_EQ(pins_of.size(), c.lifted ? 2u : 1u);
    double x = c.marker / 100;
    // The strip's pin, its tip one pixel above the strip.
    EXPECT_NEAR(pins_of.back().first, x, 1);
    EXPECT_DOUBLE_EQ(pins_of.back().second, -1);
    if (c.lifted) {
      // On the label's top edge, at the marker.
      EXPECT_NEAR(pins_of.front().first, x, 1);
      EXPECT_DOUBLE_EQ(pins_of.front().second, kBubbleTop - 1);
    }
    int labelled = 0;
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      labelled += n.alive && n.cold_read().says &&
                  n.cold_read().says->label == clock_text(bs + c.marker, false);
    }
    EXPECT_EQ(labelled, 1);
  }
}

// The overview bar shows the whole buffer: at most one dot per 4 px (a dot's width), still one
// every few pixels where the markers are.
// A theme fade gives every frame pins of colours of their own: the pictures kept stay bounded,
// while those of the look shown now are still shared by every pin that shows them.
TEST_F(MarkerPins, AFadesColoursDoNotPileUpAndTheLookShownStaysShared) {
  const std::vector<double> widths{4, 7.25, 12.5, 16};
  std::shared_ptr<void> early = pin_picture_of(0x11111111u, 0x22222222u, 16);
  for (std::uint32_t frame = 0; frame < 2000; ++frame) {
    const std::uint32_t body = 0x30000000u + frame * 0x101u, hole = 0x90000000u + frame;
    std::vector<std::shared_ptr<void>> shown;
    for (double w : widths) shown.push_back(pin_picture_of(body, hole, w));
    for (std::size_t i = 0; i < widths.size(); ++i)
      ASSERT_EQ(pin_picture_of(body, hole, widths[i]), shown[i]) << frame;
    ASSERT_LE(pin_pictures_kept(), 256u) << frame;
  }
  // A picture let go by the cache stays whole for the pin still holding it.
  std::optional<ulra::PictureView> view = ulra::picture_reader()(early.get());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->width, 16);
}

namespace {

// An overview bar over a two-hour buffer holding markers at these offsets, settled.
void mount_bar_with_markers(ulra::Tree& tree, const std::vector<double>& offsets) {
  fold_gaps().set(false);
  set_buffer({{0, 7200000}});
  view_transition().set(ViewTransition{});
  tree.set_size(kWidth, 40, std::nullopt);
  mount_overview_bar(tree.root_view());
  double bs = buffer_start();
  for (double t : offsets) marker_list().push_back(bs + t);
  bump_buffer_version();
  tree.settle(0);
}

void clear_bar_markers() {
  marker_list().clear();
  segment_list().clear();
  bump_buffer_version();
  fold_gaps().set(true);
}

}  // namespace

TEST(MarkerDots, AHundredThousandMarkersMakeOnlyTheDotsTheBarHasRoomFor) {
  zq::zq_package_init();
  ulra::Tree tree;
  std::vector<double> offsets;
  for (int i = 0; i < 100000; ++i) offsets.push_back(i * 72.0);
  mount_bar_with_markers(tree, offsets);
  std::size_t dots = 0;
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const ulra::Node& n = tree.node(slot);
    if (n.alive && n.cold_read().says && !n.cold_read().says->label.empty()) ++dots;
  }
  EXPECT_LE(dots, std::size_t(kWidth / 4));
  EXPECT_GE(dots, std::size_t(kWidth / 8 - 1));
  clear_bar_markers();
}

// A dot is one node: its ground drawn as the dot in the middle of its box, 4 px at rest and 6 px
// while focused, and its edge the ring the focus shows; the focus moving on puts both back.
TEST(MarkerDots, ADotIsOneNodeThatGrowsAndRingsWhileFocused) {
  zq::zq_package_init();
  ulra::Tree tree;
  mount_bar_with_markers(tree, {600000.0, 3600000.0, 6600000.0});
  std::vector<int32_t> dots;
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const ulra::Node& n = tree.node(slot);
    if (n.alive && n.cold_read().says && !n.cold_read().says->label.empty() &&
        n.cold_read().press_handler)
      dots.push_back(slot);
  }
  ASSERT_EQ(dots.size(), 3u);
  for (int32_t slot = 0; slot < tree.size(); ++slot)
    if (tree.node(slot).alive)
      EXPECT_TRUE(std::find(dots.begin(), dots.end(), tree.node(slot).parent) == dots.end())
          << "a dot holds a node of its own";
  // Each dot's drawn inset (4: the 4 px dot, 3: the 6 px one) and the width of its ring.
  auto looks = [&] {
    std::vector<std::pair<double, double>> out;
    for (int32_t slot : dots) {
      ulra::View v = ulra::View::ref_at(tree, slot);
      const ulra::GroundBox& g = tree.ground_drawn(v.id());
      EXPECT_EQ(g.dw, -2 * g.dx);
      EXPECT_EQ(g.dh, -2 * g.dy);
      EXPECT_TRUE(tree.node(slot).paint.ground.has_value());
      out.push_back({g.dx, tree.node(slot).paint.edge.width});
    }
    return out;
  };
  using Looks = std::vector<std::pair<double, double>>;
  EXPECT_EQ(looks(), (Looks{{4, 0}, {4, 0}, {4, 0}}));
  ulra::View second = ulra::View::ref_at(tree, dots[1]);
  ulra::set_focus(tree, second.id(), 1);
  tree.settle(0);
  EXPECT_EQ(looks(), (Looks{{4, 0}, {3, 1.5}, {4, 0}}));
  ulra::set_focus(tree, ulra::View::ref_at(tree, dots[2]).id(), 1);
  tree.settle(0);
  EXPECT_EQ(looks(), (Looks{{4, 0}, {4, 0}, {3, 1.5}}));
  clear_bar_markers();
}

// A screen reader is told of each pin once, where it stands on the strip.
// With gaps folded the bar's axis follows the zoom, so its dots change at every zoom step:
// the dots it has are handed the new markers instead of being made again.
TEST(MarkerDots, AZoomStepHandsTheDotsNewMarkers) {
  zq::zq_package_init();
  fold_gaps().set(true);
  // Ten-minute pieces an hour apart.
  std::vector<std::pair<double, double>> pieces;
  for (int i = 0; i < 12; ++i) pieces.push_back({i * 4200000.0, i * 4200000.0 + 600000});
  set_buffer(pieces);
  view_transition().set(ViewTransition{});
  ulra::Tree tree;
  tree.set_size(kWidth, 40, std::nullopt);
  mount_overview_bar(tree.root_view());
  double bs = buffer_start();
  for (const auto& [a, b] : pieces)
    for (double t = a; t < b; t += 72.0) marker_list().push_back(bs + t);
  bump_buffer_version();
  auto dots = [&] {
    std::map<int32_t, std::pair<int32_t, String>> out;  // slot -> generation, label
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (n.alive && n.cold_read().says && !n.cold_read().says->label.empty() &&
          n.cold_read().press_handler)
        out[slot] = {n.generation, n.cold_read().says->label};
    }
    return out;
  };
  set_view_range(0, 600000);
  tree.settle(0);
  auto before = dots();
  ASSERT_GT(before.size(), 20u);
  for (double span : {300000.0, 150000.0, 1200000.0}) {
    SCOPED_TRACE(span);
    set_view_range(0, span);
    tree.settle(0);
    auto now = dots();
    std::size_t fresh = 0, relabelled = 0;
    for (const auto& [slot, d] : now) {
      auto it = before.find(slot);
      if (it == before.end() || it->second.first != d.first)
        ++fresh;
      else if (it->second.second != d.second)
        ++relabelled;
    }
    EXPECT_LE(fresh, now.size() > before.size() ? now.size() - before.size() : 0);
    // The zoom did move the dots onto other markers.
    EXPECT_GT(fresh + relabelled, 0u);
    before = now;
  }
  marker_list().clear();
  segment_list().clear();
  bump_buffer_version();
}

TEST_F(MarkerPins, EachPinIsExportedOnceAtItsPlace) {
  double bs = buffer_start();
  marker_list() = {bs + 2000, bs + 3000, bs + 6000};
  bump_buffer_version();
  set_view_range(0, 80000);
  tree.settle(0);
  std::vector<ulra::AccessExportNode> records;
  int64_t walked = 0;
  ulra::tree_access_records(&tree, 1.0, kWidth, 100, 0, records, walked);
  std::map<ulra::String, std::vector<double>> xs;
  for (const ulra::AccessExportNode& r : records) {
    if (r.role != u"Group" || r.id != 0) xs[r.name].push_back(r.x);
  }
  std::map<double, Pin> now = pins();
  ASSERT_EQ(now.size(), 3u);
  std::vector<double> seen;
  for (const auto& [name, at] : xs) {
    if (name.empty()) continue;
    EXPECT_EQ(at.size(), 1u) << std::string(name.begin(), name.end());
    seen.insert(seen.end(), at.begin(), at.end());
  }
  std::sort(seen.begin(), seen.end());
  // The pin's box starts 8 px left of its tip.
  EXPECT_EQ(seen, (std::vector<double>{12, 22, 52}));
}

}  // namespace
}  // namespace rovel
