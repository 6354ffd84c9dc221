// Recording a view node's own look: the box, the edge drawn apart, and the words as glyph
// instances laid by the same rule the layout measured with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/colour.h"
#include "paint/halo.h"
#include "paint/instances.h"
#include "paint/measure_words.h"
#include "paint/shape.h"
#include "paint/vector_picture.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_support.h"
#include "window_host/window_host.h"
#include "words/rich_measure.h"

namespace ulra {
namespace {

struct NodeRecording : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<Tree> tree;
  NodeRecorder saved;
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.glyph_atlas_size.value = 2048;
    reset_text_engine();
    current_window_tree = WindowTree::make();
    w().width = 800;
    w().height = 600;
    w().scale = 1;
    clear_all_side_tables();
    rides() = RideState{};
    ride_groups_override() = false;
    clip_stack().numbers.clear();
    tree = std::make_shared<Tree>();
    install_words_measure(*tree);
    current_view_tree = tree;
    saved = node_recorder();
    node_recorder() = record_node_paint;
  }
  void TearDown() override {
    node_recorder() = saved;
    current_view_tree.reset();
    ride_groups_override().reset();
    rides() = RideState{};
    clear_all_side_tables();
  }
  WindowTree& w() { return window_tree(); }
  View root() { return tree->root_view(); }
  void frame() {
    tree->set_size(800, 600, 0);
    tree->frame(0);
  }
  View words(const String& text, std::optional<double> width = std::nullopt) {
    return root().child([&](View v) {
      set_words(v, text);
      set_ink(v, 0x112233ffu);
      if (width) set_width(v, width);
    });
  }
  RecordedPaint record(View v, double width, double height, bool apart = false) {
    push_clip_none();
    RecordedPaint r;
    record_node_paint(r, w(), *tree, tree->node(v.slot), width, height, apart);
    pop_clip();
    return r;
  }
  static const double* inst(const RecordedPaint& r, int32_t i) {
    return r.recording.instances.data() + static_cast<size_t>(i) * kInstanceSize;
  }
  static int32_t count_kind(const RecordedPaint& r, InstanceKind k) {
    int32_t n = 0;
    for (int32_t i = 0; i < r.recording.count(); ++i)
      if (inst(r, i)[slot::kind] == static_cast<double>(k)) ++n;
    return n;
  }
};

TEST_F(NodeRecording, WordsBecomeOneGlyphPerLetterInTheInk) {
  View v = words(u"Hi you");
  frame();
  // Five letters of 7.5 px and a space of 3.75 at the default size of 15, measured by the
  // rule that lays them for painting.
  const double width = tree->plain_measure(u"Hi you", TextLook{}, -1, 1).width;
  EXPECT_DOUBLE_EQ(width, 41.25);
  w().instances.count = 3;  // something painted before stays untouched
  const size_t pieces = w().instances.pieces.size();
  RecordedPaint r = record(v, width, tree->node(v.slot).painted->height);
  EXPECT_EQ(w().instances.count, 3);
  EXPECT_EQ(w().instances.pieces.size(), pieces);
  ASSERT_EQ(r.recording.count(), 5);
  EXPECT_EQ(count_kind(r, InstanceKind::glyph), 5);
  EXPECT_TRUE(r.has_text);
  EXPECT_EQ(r.recording.snaps.size(), 5u);
  double last_x = -1;
  for (int32_t i = 0; i < 5; ++i) {
    const double* p = inst(r, i);
    EXPECT_EQ(r.recording.snaps[static_cast<size_t>(i)].index, i);
    EXPECT_GT(p[slot::x], last_x) << i;  // left to right
    last_x = p[slot::x];
    EXPECT_GT(p[slot::w], 0) << i;
    EXPECT_DOUBLE_EQ(p[slot::red], 0x11 / 255.0) << i;
    EXPECT_DOUBLE_EQ(p[slot::alpha], 1) << i;
  }
  // The space between the words has no glyph, so the third glyph's pen is past it; glyphs
  // land on whole pixels.
  EXPECT_DOUBLE_EQ(r.recording.snaps[2].pen_x - r.recording.snaps[1].pen_x, 7.5 + 3.75);
  EXPECT_DOUBLE_EQ(inst(r, 1)[slot::x], 8);
  EXPECT_DOUBLE_EQ(inst(r, 2)[slot::x], 19);
}

TEST_F(NodeRecording, TheBoxAndItsEdge) {
  struct Case {
    const char* name;
    std::optional<uint32_t> ground;
    Edge edge;
    bool apart;
    int32_t count, edge_index;
    uint32_t edge_colour;  // of the last instance
  } cases[] = {
      {"nothing to draw", std::nullopt, {}, false, 0, -1, 0},
      {"a clear ground, the edge apart", 0x00000000u, {2, 0x0000ffffu}, true, 1, 0, 0x0000ffffu},
      {"a half-clear edge over an opaque ground",
       0xff0000ffu,
       {2, 0x0000ff80u},
       true,
       2,
       1,
       color_over(0xff0000ffu, 0x0000ff80u)},
      {"ground and edge in one box", 0xff0000ffu, {2, 0x0000ffffu}, false, 1, -1, 0x0000ffffu},
  };
  for (const Case& c : cases) {
    SetUp();
    View v = root().child([&](View n) {
      if (c.ground) set_ground(n, *c.ground);
      set_edge(n, c.edge);
      set_width(n, std::optional<double>(50));
      set_height(n, std::optional<double>(20));
    });
    frame();
    RecordedPaint r = record(v, 50, 20, c.apart);
    ASSERT_EQ(r.recording.count(), c.count) << c.name;
    EXPECT_EQ(r.recording.edge_index, c.edge_index) << c.name;
    EXPECT_EQ(r.border_index, c.edge_index) << c.name;
    EXPECT_EQ(r.recording.box_end, c.count) << c.name;
    if (c.count == 0) {
      EXPECT_EQ(r.recording.centre_x, 0) << c.name;
      continue;
    }
    const double* p = inst(r, c.count - 1);
    EXPECT_DOUBLE_EQ(p[slot::p6], 2) << c.name;  // the border width
    EXPECT_DOUBLE_EQ(p[slot::p14], (c.edge_colour >> 8 & 0xff) / 255.0) << c.name;
    EXPECT_DOUBLE_EQ(p[slot::p15], (c.edge_colour & 0xff) / 255.0) << c.name;
    EXPECT_DOUBLE_EQ(r.recording.centre_x, 25) << c.name;
  }
}

TEST_F(NodeRecording, AShadowCarriesItsBlurWhereTheRendererReadsIt) {
  struct Case {
    double size;
    int32_t count;
  } cases[] = {{0, 1}, {4, 2}};
  for (const Case& c : cases) {
    SetUp();
    View v = root().child([&](View n) {
      set_ground(n, 0xffffffffu);
      set_shadow(n, NodeShadow{c.size, 0x00000040u});
    });
    frame();
    RecordedPaint r = record(v, 50, 20);
    ASSERT_EQ(r.recording.count(), c.count) << c.size;
    if (c.count < 2) continue;
    EXPECT_EQ(inst(r, 0)[slot::kind], static_cast<double>(InstanceKind::shadow));
    EXPECT_EQ(inst(r, 0)[slot::p7], 4);  // the blur
    EXPECT_EQ(r.recording.box_end, 2);
  }
}

TEST_F(NodeRecording, WordsWiderThanTheBoxAreCutWithAnEllipsisOnlyPastHalfAPixel) {
  // "abcd" is 30 px wide.
  struct Case {
    double width;
    int32_t glyphs;
  } cases[] = {{29.6, 4}, {30, 4}, {29.4, 3}, {16, 2}};
  for (const Case& c : cases) {
    SetUp();
    View v = root().child([&](View n) {
      set_words(n, String(u"abcd"));
      set_words_look(n, TextLook{15, 400, 22, 0});
    });
    frame();
    RecordedPaint r = record(v, c.width, 22);
    EXPECT_EQ(r.recording.count(), c.glyphs) << c.width;
    // An ellipsis that fits leaves nothing to cut.
    EXPECT_EQ(r.recording.overflow_end, 0) << c.width;
  }
}

TEST_F(NodeRecording, WordsAreLaidInTheLookTheyArePaintedIn) {
  // Bold letters run a fifth wider here, as real bold faces run wider than regular ones: one
  // cluster a code unit.
  auto bold_wider = [](testing::TestHost* h) {
    return
        [h](const String& text, double size, int32_t weight, int32_t font, std::span<double> out) {
          size_t n = std::min(text.size(), out.size() / 4);
          for (size_t i = 0; i < n; ++i) {
            out[i * 4] = double(i);
            out[i * 4 + 1] = 1;
            out[i * 4 + 2] = size * 0.5 * (weight >= 600 ? 1.2 : 1.0);
            out[i * 4 + 3] = h->glyph_run_id(text.substr(i, 1), size, weight, font);
          }
          return int32_t(n);
        };
  };
  struct Case {
    double weight;
    int32_t wraps;
    double room;  // the row's width
  } cases[] = {{400, 1, 800}, {600, 1, 800}, {700, 0, 800}, {600, 0, 20}};
  for (const Case& c : cases) {
    SetUp();
    host->slots.shape_text.fn = bold_wider(host.get());
    TextLook look{15, c.weight, 22, c.wraps};
    View label;
    root().child([&](View row) {
      set_row(row, true);
      set_width(row, std::optional<double>(c.room));
      label = row.child([&](View n) {
        set_words(n, String(u"21:59:38"));
        set_words_look(n, look);
      });
    });
    frame();
    const PaintedRecord& laid = *tree->node(label.slot).painted;
    std::shared_ptr<const TextLayout> painted = lay_one_line(u"21:59:38", look, 0, 1);
    SCOPED_TRACE(::testing::Message() << c.weight << " " << c.wraps << " " << c.room);
    if (c.room > painted->width) {
      // The box holds the painted line whole: nothing is cut or wrapped.
      EXPECT_DOUBLE_EQ(laid.width, painted->width);
      RecordedPaint r = record(label, laid.width, laid.height);
      EXPECT_EQ(count_kind(r, InstanceKind::glyph), 8);
    }
    // A label that does not wrap keeps one line however narrow its room.
    if (c.wraps == 0) {
      EXPECT_DOUBLE_EQ(laid.height, 22);
    }
  }
}

TEST_F(NodeRecording, AViewLaidNowhereIsWalkedByNoPassNorAreItsWords) {
  View hidden, inner;
  Signal<bool> nowhere(true);
  root().child([&](View layer) {
    hidden = layer.child([&](View chip) {
      set_over(chip, true);
      set_nowhere(chip, Live<bool>::by([&nowhere] { return nowhere.get(); }));
      inner = chip.child([&](View n) { set_words(n, String(u"21:59:38 \u2192")); });
    });
  });
  auto walked = [&] {
    std::vector<int32_t> slots;
    tree->walk_placed(
        [&](int32_t pos, const PaintedRecord&, double, double, double, double, double, double) {
          slots.push_back(tree->order[static_cast<size_t>(pos)]);
          return false;
        },
        nullptr, nullptr, -1, false);
    return slots;
  };
  auto holds = [](const std::vector<int32_t>& v, int32_t s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  frame();
  std::vector<int32_t> seen = walked();
  EXPECT_FALSE(holds(seen, hidden.slot));
  EXPECT_FALSE(holds(seen, inner.slot));
  nowhere.set(false);
  tree->frame(16);
  seen = walked();
  EXPECT_TRUE(holds(seen, hidden.slot));
  EXPECT_TRUE(holds(seen, inner.slot));
}

TEST_F(NodeRecording, CentredWordsSitInTheMiddleOfTheBox) {
  View v = root().child([](View n) { set_words(n, String(u"ab")); });  // 15 px
  frame();
  tree->node(v.slot).paint.words_centered = 1;
  RecordedPaint r = record(v, 100, 22);
  ASSERT_EQ(r.recording.count(), 2);
  EXPECT_DOUBLE_EQ(inst(r, 0)[slot::x], 43);  // 42.5, snapped to the pixel
}

TEST_F(NodeRecording, WithoutAnInkTheThemeInkIsUsedAndTheRecordingFollowsTheTheme) {
  View v = root().child([](View n) { set_words(n, String(u"a")); });
  frame();
  RecordedPaint r = record(v, 20, 22);
  ASSERT_EQ(r.recording.count(), 1);
  EXPECT_TRUE(r.theme_bound);
  EXPECT_DOUBLE_EQ(inst(r, 0)[slot::alpha], 1);
}

TEST_F(NodeRecording, ThePaintPassPutsTheGlyphsWhereTheNodeIs) {
  root().child([](View n) {
    set_padding_all(n, 10.0);
    n.child([](View m) {
      set_words(m, String(u"ab"));
      set_ink(m, 0xff0000ffu);
    });
  });
  frame();
  w().instances.count = 0;
  window_paint_pass(w(), 0);
  int32_t glyphs = 0;
  for (int32_t i = 0; i < w().instances.count; ++i) {
    const double* p = w().instances.at(i);
    if (p[slot::kind] != 1) continue;
    ++glyphs;
    EXPECT_GE(p[slot::x], 10) << i;
    EXPECT_GE(p[slot::y], 10) << i;
    EXPECT_EQ(p[slot::x], std::floor(p[slot::x])) << i;  // on whole pixels at scale 1
    EXPECT_EQ(p[18], 800) << i;                          // under the window clip
  }
  EXPECT_EQ(glyphs, 2);
}

// The glyphs a recording samples: each once, where the atlas held it when recorded.
TEST_F(NodeRecording, ARecordingListsEachGlyphItSamplesOnceWithItsAtlasPlace) {
  View v = words(u"abab");  // letters of 7.5 px: each repeats at its own pixel phase
  frame();
  std::vector<double> outer{1, 2, 3};
  glyph_dep_collector() = &outer;
  RecordedPaint r = record(v, 40, tree->node(v.slot).painted->height);
  // The enclosing list is put back untouched: it takes the glyphs when the copy goes out.
  EXPECT_EQ(glyph_dep_collector(), &outer);
  EXPECT_EQ(outer, (std::vector<double>{1, 2, 3}));
  glyph_dep_collector() = nullptr;
  ASSERT_EQ(count_kind(r, InstanceKind::glyph), 4);
  ASSERT_EQ(r.glyph_deps.size(), 6u);  // a and b, each listed once
  for (size_t k = 0; k < r.glyph_deps.size(); k += 3) {
    const GlyphPlace& g = text_engine().places.at(static_cast<int32_t>(r.glyph_deps[k]));
    EXPECT_EQ(r.glyph_deps[k + 1], g.x) << k;
    EXPECT_EQ(r.glyph_deps[k + 2], g.y) << k;
    bool sampled = false;  // some glyph instance reads that cell
    for (int32_t i = 0; i < r.recording.count(); ++i)
      sampled = sampled || (inst(r, i)[slot::p12] == g.x && inst(r, i)[slot::p13] == g.y);
    EXPECT_TRUE(sampled) << k;
  }
}

// A kept recording stands only while the atlas cells it samples still hold its glyphs.
TEST_F(NodeRecording, AKeptRecordingIsRecordedAgainWhenOneOfItsGlyphCellsWasEvictedOrMoved) {
  struct Case {
    const char* name;
    double window_scale;  // glyphs are placed at the text engine's own scale
    std::function<void(int32_t key)> upset;
  };
  const Case cases[] = {
      {"evicted", 1, [](int32_t key) { forget_glyph(key); }},
      {"moved", 1, [](int32_t key) { text_engine().places.at(key).x += 40; }},
      {"evicted, window at scale 2", 2, [](int32_t key) { forget_glyph(key); }},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    install_atlas_glyph_checks();
    w().scale = c.window_scale;
    words(u"ab");
    frame();
    auto pass = [&] {
      w().instances.count = 0;
      window_paint_pass(w(), 0);
      return paint_pass_stats().recordings_made;
    };
    EXPECT_EQ(pass(), 1) << c.name;
    stale_paint_sweep().force = true;  // the sweep of stale paint finds it standing too
    EXPECT_EQ(pass(), 0) << c.name;    // its cells stand: the recording is copied in
    int32_t b_key = -1;
    for (auto& [key, place] : text_engine().places)
      if (place.shelf >= 0 && (b_key < 0 || place.x > text_engine().places.at(b_key).x))
        b_key = key;  // the rightmost cell: the b
    ASSERT_GE(b_key, 0) << c.name;
    c.upset(b_key);
    EXPECT_EQ(pass(), 1) << c.name;
    // The new copy samples the glyph where the atlas holds it now.
    auto placed = text_engine().places.find(b_key);
    ASSERT_NE(placed, text_engine().places.end()) << c.name;
    const GlyphPlace& now = placed->second;
    int32_t found = 0;
    for (int32_t i = 0; i < w().instances.count; ++i)
      if (w().instances.at(i)[slot::kind] == 1 && w().instances.at(i)[slot::p12] == now.x &&
          w().instances.at(i)[slot::p13] == now.y)
        ++found;
    EXPECT_EQ(found, 1) << c.name;
    EXPECT_EQ(pass(), 0) << c.name;
  }
}

// A kept row stands for its subtree only while the glyphs of the words inside it stay put.
TEST_F(NodeRecording, AKeptRowWhoseGlyphCellWasEvictedIsPaintedAgain) {
  install_atlas_glyph_checks();
  Signal<double> scroll{0.0};
  root().child([](View v) { set_height(v, std::optional<double>(10.0)); });
  View list = root().child([&](View v) {
    set_width(v, std::optional<double>(400.0));
    set_drawn_off(v, Live<Point>([&] { return Point{0, -scroll.get()}; }), 0);
  });
  for (const char16_t* text : {u"ab", u"cd"}) {
    View r = list.child([](View v) {
      set_width(v, std::optional<double>(400.0));
      set_height(v, std::optional<double>(40.0));
    });
    r.child([text](View v) {
      set_words(v, String(text));
      set_ink(v, 0x112233ffu);
    });
    tree->node(r.id().slot).keyed_row = true;
  }
  auto pass = [&](double t) {
    tree->set_size(800, 600, t);
    tree->frame(t);
    w().instances.count = 0;
    window_paint_pass(w(), 0);
  };
  pass(0);
  EXPECT_EQ(paint_pass_stats().rides_opened, 2);
  scroll.set(1);
  pass(16);
  EXPECT_EQ(paint_pass_stats().rides_reused, 2);
  // The atlas gives the cell of the last glyph placed, one of the second row's, to another
  // glyph: that row paints again, the first stays kept.
  int32_t c_key = -1;
  for (auto& [key, place] : text_engine().places)
    if (place.shelf >= 0 && (c_key < 0 || place.y > text_engine().places.at(c_key).y ||
                             (place.y == text_engine().places.at(c_key).y &&
                              place.x > text_engine().places.at(c_key).x)))
      c_key = key;
  ASSERT_GE(c_key, 0);
  forget_glyph(c_key);
  scroll.set(2);
  pass(32);
  EXPECT_EQ(paint_pass_stats().rides_reused, 1);
  scroll.set(3);
  pass(48);
  EXPECT_EQ(paint_pass_stats().rides_reused, 2);
}

// Vector pictures: shape bands at the node's size, their colours under a tint, their classes,
// the per-node band cache, and the pieces the renderer reads at the end of the frame.
struct NodePictures : NodeRecording {
  static std::shared_ptr<void> picture(double w, double h, std::vector<IconPath> shapes) {
    return std::make_shared<VectorPicture>(VectorPicture{w, h, std::move(shapes)});
  }
  static IconPath path(const char16_t* data, uint32_t fill, uint32_t stroke = 0,
                       double stroke_width = 0) {
    IconPath p;
    p.data = data;
    p.fill = fill;
    p.stroke = stroke;
    p.stroke_width = stroke_width;
    return p;
  }
  View pictured(double w, double h, std::shared_ptr<void> pic, uint32_t tint = 0) {
    return root().child([&](View v) {
      set_width(v, std::optional<double>(w));
      set_height(v, std::optional<double>(h));
      set_picture(v, pic);
      if (tint != 0) set_tint(v, tint);
    });
  }
  // The recording with each placed list written out as the placed pictures it stands for, as
  // A pin-shaped picture of one colour, and the count of instances it records drawn alone.
  static std::shared_ptr<void> pin_look(uint32_t colour) {
    return picture(16, 21, {path(u"M8 20.5L.75 8a7.25 7.25 0 0 1 14.5 0z", colour)});
  }
  int32_t recorded_alone(const std::shared_ptr<void>& look) {
    View v = pictured(16, 21, look);
    frame();
    const int32_t n = record(v, 16, 21).recording.count();
    v.remove();
    return n;
  }
  // the renderer writes it.
  static std::vector<PaintInstance> written_out(const RecordedPaint& r) {
    std::vector<PaintInstance> out;
    for (int32_t i = 0; i < r.recording.count(); ++i) {
      const double* q = inst(r, i);
      PaintInstance p;
      std::copy(q, q + kInstanceSize, p.begin());
      if (q[slot::kind] != static_cast<double>(InstanceKind::placed_list)) {
        out.push_back(p);
        continue;
      }
      const double own = r.recording.pieces[static_cast<size_t>(q[slot::p12]) * 4];
      for (double k = q[slot::p12] + 1 + own; k < q[slot::p12] + q[slot::p13]; ++k) {
        const double* place = r.recording.pieces.data() + static_cast<size_t>(k) * 4;
        PaintInstance o = p;
        o[slot::x] = q[slot::x] + place[0];
        o[slot::y] = q[slot::y] + place[1];
        o[slot::w] = place[2];
        o[slot::h] = place[3];
        o[slot::kind] = static_cast<double>(InstanceKind::placed_picture);
        o[slot::p12] = q[slot::p12] + 1;
        o[slot::p13] = own;
        out.push_back(o);
      }
    }
    return out;
  }
  static uint32_t colour_of(const double* q) {
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
    return byte(q[slot::red]) << 24 | byte(q[slot::green]) << 16 | byte(q[slot::blue]) << 8 |
           byte(q[slot::alpha]);
  }
};

TEST_F(NodePictures, APictureFillsTheNodesWidthAsBandsWithPiecesOfItsOwn) {
  View v = pictured(40, 40, picture(20, 20, {path(u"M0 0h20v20h-20z", 0xd02020ffu)}));
  frame();
  // Pieces already in the list: the recording's first-piece slots count from its own.
  w().instances.pieces.assign(48, 0.0);
  RecordedPaint r = record(v, 40, 40);
  EXPECT_EQ(w().instances.pieces.size(), 48u);
  EXPECT_EQ(w().instances.count, 0);
  ASSERT_GT(r.recording.count(), 0);
  EXPECT_TRUE(r.scale_bound);
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (int32_t i = 0; i < r.recording.count(); ++i) {
    const double* q = inst(r, i);
    EXPECT_EQ(q[slot::kind], 11) << i;
    EXPECT_EQ(q[slot::radius], 0) << i;  // a fill
    EXPECT_EQ(colour_of(q), 0xd02020ffu) << i;
    EXPECT_EQ(r.recording.classes[static_cast<size_t>(i)], 1) << i;
    const double first = q[slot::p12], n = q[slot::p13];
    EXPECT_GE(first, 0) << i;
    EXPECT_LE((first + n) * 4, static_cast<double>(r.recording.pieces.size())) << i;
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]);
    x1 = std::max(x1, q[0] + q[2]), y1 = std::max(y1, q[1] + q[3]);
  }
  EXPECT_EQ(inst(r, 0)[slot::p12], 0);
  // The 20-unit square is drawn 40 px wide (bands may reach a little past the outline).
  EXPECT_NEAR(x0, 0, 1.5);
  EXPECT_NEAR(y0, 0, 8);
  EXPECT_NEAR(x1, 40, 1.5);
  EXPECT_NEAR(y1, 40, 8);
}

// A picture placing another at several points draws it at its own width at each, every place
// reading the one copy of its pieces; a second picture among the places gets a copy of its own.
TEST_F(NodePictures, PlacedPicturesAreDrawnAtEachPlaceFromOnePutOfTheirPieces) {
  auto mark = picture(
      16, 21, {path(u"M8 20.5L.75 8a7.25 7.25 0 0 1 14.5 0z", 0xd02020ffu, 0x00000033u, 1.25)});
  auto other = picture(8, 21, {path(u"M0 0h8v21h-8z", 0x2020d0ffu)});
  RecordedPaint alone;
  {
    View v = pictured(16, 21, mark);
    frame();
    alone = record(v, 16, 21);
  }
  ASSERT_GT(alone.recording.count(), 0);
  auto lane = std::make_shared<VectorPicture>(VectorPicture{400, 21, {}});
  const double xs[] = {10, 100.5, 250, 380};
  for (double x : xs) lane->placed.push_back({mark, x, 0});
  lane->placed.push_back({other, 300, 0});
  View v = pictured(400, 21, lane);
  frame();
  RecordedPaint r = record(v, 400, 21);
  const int32_t each = alone.recording.count();
  ASSERT_GT(r.recording.count(), 4 * each);
  // The mark's pieces once, then the other picture's: not a copy a place.
  std::vector<double> first_pieces(alone.recording.pieces);
  ASSERT_GT(r.recording.pieces.size(), first_pieces.size());
  EXPECT_TRUE(std::equal(first_pieces.begin(), first_pieces.end(), r.recording.pieces.begin()));
  EXPECT_LT(r.recording.pieces.size(), 2 * first_pieces.size());
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t i = 0; i < each; ++i) {
      SCOPED_TRACE(::testing::Message() << "place " << k << " instance " << i);
      const double* a = inst(alone, i);
      const double* q = inst(r, k * each + i);
      EXPECT_EQ(q[slot::kind], a[slot::kind]);
      EXPECT_DOUBLE_EQ(q[0], a[0] + xs[k]);
      EXPECT_DOUBLE_EQ(q[1], a[1]);
      EXPECT_DOUBLE_EQ(q[2], a[2]);
      EXPECT_DOUBLE_EQ(q[slot::p12], a[slot::p12]);
      EXPECT_DOUBLE_EQ(q[slot::p13], a[slot::p13]);
      EXPECT_EQ(colour_of(q), colour_of(a));
    }
  const double* o = inst(r, 4 * each);
  EXPECT_EQ(colour_of(o), 0x2020d0ffu);
  EXPECT_GE(o[slot::p12] * 4, static_cast<double>(first_pieces.size()));
  EXPECT_NEAR(o[0], 300, 1.5);
}

// With a host that keeps groups, every place after a picture's first is one instance that stands
// for the first place's bands moved to it: the lane's instances grow by one a place, not by the
// picture's bands, and the group the host is given writes out to those bands exactly.
TEST_F(NodePictures, APlacedPictureStandsForItsBandsAndItsFurtherPlacesAreOneList) {
  std::map<int32_t, std::vector<double>> groups;
  host->slots.set_instance_group.fn = [&](int32_t id, std::span<const double> numbers,
                                          std::span<const double>, int32_t count) {
    groups[id].assign(numbers.begin(), numbers.begin() + count * kInstanceSize);
  };
  // Colours of this test alone: the kept groups are the process's.
  auto mark =
      picture(16, 21,
              {path(u"M8 20.5L.75 8a7.25 7.25 0 0 1 14.5 0z", 0xd01f21ffu, 0x00000035u, 1.25),
               path(u"M5.4 8a2.6 2.6 0 1 0 5.2 0a2.6 2.6 0 1 0-5.2 0z", 0xfefefeffu)});
  constexpr int32_t kPlaces = 300;
  auto lane = std::make_shared<VectorPicture>(VectorPicture{1200, 21, {}});
  for (int32_t k = 0; k < kPlaces; ++k) lane->placed.push_back({mark, 3 + 3.25 * k, k % 2 * 0.5});
  View v = pictured(1200, 21, lane);
  frame();
  placed_picture_groups_override() = false;
  RecordedPaint whole = record(v, 1200, 21);
  placed_picture_groups_override() = true;
  RecordedPaint one = record(v, 1200, 21);
  placed_picture_groups_override().reset();
  const int32_t each = whole.recording.count() / kPlaces;
  ASSERT_GT(each, 2);
  ASSERT_EQ(whole.recording.count(), kPlaces * each);
  // The places after the first are one placed list, its head before the pieces and its
  // places right after them.
  ASSERT_EQ(one.recording.count(), each + 1);
  ASSERT_EQ(count_kind(one, InstanceKind::placed_list), 1);
  EXPECT_EQ(one.recording.classes[static_cast<size_t>(each)], 1);
  ASSERT_EQ(one.recording.pieces.size(), whole.recording.pieces.size() + 4 * kPlaces);
  EXPECT_EQ(one.recording.pieces[0] * 4, static_cast<double>(whole.recording.pieces.size()));
  EXPECT_TRUE(std::equal(whole.recording.pieces.begin(), whole.recording.pieces.end(),
                         one.recording.pieces.begin() + 4));
  const std::vector<PaintInstance> out = written_out(one);
  ASSERT_EQ(out.size(), static_cast<size_t>(each + kPlaces - 1));
  // The first place's bands as they were, their pieces one further on (after the head).
  for (int32_t i = 0; i < each; ++i)
    for (int32_t n = 0; n < kInstanceSize; ++n)
      EXPECT_EQ(inst(one, i)[n], inst(whole, i)[n] + (n == slot::p12 ? 1 : 0)) << i << " " << n;
  for (int32_t k = 1; k < kPlaces; ++k) {
    SCOPED_TRACE(::testing::Message() << "place " << k);
    const int32_t at = each + k - 1;
    const double* q = out[static_cast<size_t>(at)].data();
    ASSERT_EQ(q[slot::kind], static_cast<double>(InstanceKind::placed_picture));
    ASSERT_EQ(q[slot::p15], each);
    ASSERT_EQ(groups.count(static_cast<int32_t>(q[slot::p14])), 1u);
    const std::vector<double>& g = groups[static_cast<int32_t>(q[slot::p14])];
    ASSERT_EQ(g.size(), static_cast<size_t>(each) * kInstanceSize);
    for (int32_t i = 0; i < each; ++i) {
      const double* b = g.data() + static_cast<size_t>(i) * kInstanceSize;
      const double* a = inst(whole, k * each + i);
      EXPECT_NEAR(q[0] + b[0], a[0], 1e-9) << i;
      EXPECT_NEAR(q[1] + b[1], a[1], 1e-9) << i;
      for (int32_t n : {2, 3, 4, 5, 8, 9, 10, 11, 13, 14}) EXPECT_EQ(b[n], a[n]) << i << " " << n;
      EXPECT_EQ(q[slot::p12] + b[slot::p12], a[slot::p12] + 1) << i;
      // The place's rectangle holds every band it stands for.
      EXPECT_LE(q[0], a[0]);
      EXPECT_LE(q[1], a[1]);
      EXPECT_GE(q[0] + q[2], a[0] + a[2]);
      EXPECT_GE(q[1] + q[3], a[1] + a[3]);
    }
  }
}

// A lane of two looks standing apart is one placed list a look; where a place of one look
// would be drawn under a place of the other it overlaps, that place begins a list of its own,
// so that every place is drawn in the order placed (the later over the earlier). A third look
// placed once (a hovered pin) is drawn by its own bands.
TEST_F(NodePictures, PlacesAreOneListALookWhileEveryPlaceIsDrawnInTheOrderPlaced) {
  host->slots.set_instance_group.fn = [](int32_t, std::span<const double>, std::span<const double>,
                                         int32_t) {};
  auto a = pin_look(0xa01f31ffu), b = pin_look(0x1fa031ffu), hovered = pin_look(0x311fa0ffu);
  RecordedPaint alone;
  {
    View v = pictured(16, 21, hovered);
    frame();
    alone = record(v, 16, 21);
    v.remove();
  }
  const int32_t each = alone.recording.count();
  ASSERT_GT(each, 0);
  struct Case {
    const char* name;
    double gap;  // from one place to the next, of the other look
    int32_t lists, instances;
  };
  const Case cases[] = {
      {"apart", 20, 2, 3 * each + 2},
      {"overlapping", 6, 0, 3 * each + 38},
      {"just overlapping", 16.5, 0, 3 * each + 38},
  };
  placed_picture_groups_override() = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lane = std::make_shared<VectorPicture>(VectorPicture{1200, 21, {}});
    std::vector<double> xs;
    for (int32_t k = 0; k < 40; ++k) {
      xs.push_back(2 + k * c.gap);
      lane->placed.push_back({k % 2 ? b : a, xs.back(), 0});
    }
    lane->placed.push_back({hovered, xs[7], 0});
    View v = pictured(1200, 21, lane);
    frame();
    RecordedPaint r = record(v, 1200, 21);
    // Each look's first place as bands, its further places, the hovered pin's bands last.
    ASSERT_EQ(r.recording.count(), c.instances);
    EXPECT_EQ(count_kind(r, InstanceKind::placed_list), c.lists);
    for (int32_t i = 0; i < each; ++i)
      EXPECT_NEAR(inst(r, c.instances - each + i)[0], inst(alone, i)[0] + xs[7], 1e-9) << i;
    std::vector<double> drawn;
    for (const PaintInstance& q : written_out(r))
      if (q[slot::kind] == static_cast<double>(InstanceKind::placed_picture))
        drawn.push_back(q[slot::x]);
    ASSERT_EQ(drawn.size(), 38u);
    // Overlapping places in the order placed; every place after its look's first, once.
    if (c.lists == 0) {
      EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    }
    const double left = drawn.front() - xs[2];
    std::sort(drawn.begin(), drawn.end());
    for (size_t k = 2; k < xs.size(); ++k) EXPECT_NEAR(drawn[k - 2], xs[k] + left, 1e-9) << k;
    v.remove();
  }
  placed_picture_groups_override().reset();
}

// Pictures that are other objects but draw alike (pins of other press widths) are one look:
// their crowded places are one list in the order placed, the later picture puts no bands of
// its own, and only a place of another look that would cover a place begins a new list.
TEST_F(NodePictures, PlacesOfPicturesThatDrawAlikeAreOneListInTheOrderPlaced) {
  host->slots.set_instance_group.fn = [](int32_t, std::span<const double>, std::span<const double>,
                                         int32_t) {};
  auto a = pin_look(0xa01f31ffu), a2 = pin_look(0xa01f31ffu), b = pin_look(0x1fa031ffu);
  const int32_t each = recorded_alone(a);
  ASSERT_GT(each, 0);
  struct Case {
    const char* name;
    int32_t other_every;  // a place of look b every so many places (0: none)
    int32_t lists, instances;
  };
  // 40 places 5 apart: a and a2 by turns, b where it comes. With b every 10th place, b's first
  // place is bands, its further places lists of one (placed pictures), and each place after a
  // b begins a new list of a's look.
  const Case cases[] = {
      {"one look", 0, 1, each + 1},
      {"another look among them", 10, 4, 2 * each + 4 + 3},
  };
  placed_picture_groups_override() = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lane = std::make_shared<VectorPicture>(VectorPicture{1200, 21, {}});
    std::vector<double> xs;
    for (int32_t k = 0; k < 40; ++k) {
      xs.push_back(2 + k * 5.0);
      const bool other = c.other_every > 0 && k % c.other_every == c.other_every - 1;
      lane->placed.push_back({other ? b : k % 2 ? a2 : a, xs.back(), 0});
    }
    View v = pictured(1200, 21, lane);
    frame();
    RecordedPaint r = record(v, 1200, 21);
    ASSERT_EQ(r.recording.count(), c.instances);
    EXPECT_EQ(count_kind(r, InstanceKind::placed_list), c.lists);
    // Every place after the first of each look, drawn in the order placed.
    std::vector<double> drawn;
    for (const PaintInstance& q : written_out(r))
      if (q[slot::kind] == static_cast<double>(InstanceKind::placed_picture))
        drawn.push_back(q[slot::x]);
    const size_t looks = c.other_every > 0 ? 2 : 1;
    ASSERT_EQ(drawn.size(), xs.size() - looks);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    v.remove();
  }
  placed_picture_groups_override().reset();
}

TEST_F(NodePictures, KeptGroupsOfPlacedPicturesGoWhenNoRecordingNamesThemAnyMore) {
  std::set<int32_t> live;
  std::vector<int32_t> dropped;
  host->slots.set_instance_group.fn = [&](int32_t id, std::span<const double>,
                                          std::span<const double>, int32_t) { live.insert(id); };
  host->slots.drop_instance_group.fn = [&](int32_t id) {
    live.erase(id);
    dropped.push_back(id);
  };
  auto pass_starts = [] {
    let_go_unheld_placed_groups();
    drop_released_groups();
  };
  for (int i = 0; i < 3; ++i) pass_starts();  // the groups other tests left behind
  const size_t others = live.size();
  auto mark = [](uint32_t colour) {
    return picture(16, 21,
                   {path(u"M8 20.5L.75 8a7.25 7.25 0 0 1 14.5 0z", colour),
                    path(u"M5.4 8a2.6 2.6 0 1 0 5.2 0a2.6 2.6 0 1 0-5.2 0z", 0x10fe2eff)});
  };
  constexpr int32_t kPlaces = 40;
  auto lane = std::make_shared<VectorPicture>(VectorPicture{400, 21, {}});
  View v = pictured(400, 21, lane);
  auto group_of = [](const RecordedPaint& r) {
    for (int32_t i = 0; i < r.recording.count(); ++i)
      if (inst(r, i)[slot::kind] == static_cast<double>(InstanceKind::placed_list))
        return static_cast<int32_t>(inst(r, i)[slot::p14]);
    return 0;
  };
  placed_picture_groups_override() = true;
  // A fade: every frame's pins have colours of their own; the frame drawn last keeps its.
  std::optional<RecordedPaint> drawn;
  int32_t first_id = 0;
  std::optional<RecordedPaint> first;
  for (uint32_t k = 0; k < 2000; ++k) {
    auto next = std::make_shared<VectorPicture>(VectorPicture{400, 21, {}});
    auto pin = mark(0x20000000u + (k << 8) + 0xffu);
    for (int32_t p = 0; p < kPlaces; ++p) next->placed.push_back({pin, 2 + 9.5 * p, 0});
    set_picture(v, std::shared_ptr<void>(next));
    frame();
    pass_starts();
    drawn = record(v, 400, 21);
    if (k == 0) {
      first = drawn;  // a recording still held elsewhere: its group stays
      first_id = group_of(*first);
    }
    ASSERT_EQ(count_kind(*drawn, InstanceKind::placed_list), 1) << k;
    ASSERT_EQ(written_out(*drawn).size(), drawn->recording.count() + kPlaces - 2u) << k;
    ASSERT_LE(placed_groups_kept(), 4u) << k;
    ASSERT_LE(live.size(), others + 4) << k;
  }
  ASSERT_GT(first_id, 0);
  EXPECT_TRUE(live.count(first_id));
  // The last drawn frame's groups outlast any number of passes while it is held; let go, its
  // group goes only after a whole pass more.
  const int32_t last_id = group_of(*drawn);
  ASSERT_GT(last_id, 0);
  for (int i = 0; i < 5; ++i) pass_starts();
  EXPECT_TRUE(live.count(last_id));
  EXPECT_TRUE(live.count(first_id));
  drawn.reset();
  first.reset();
  pass_starts();
  EXPECT_TRUE(live.count(last_id));
  pass_starts();
  EXPECT_FALSE(live.count(last_id));
  EXPECT_FALSE(live.count(first_id));
  EXPECT_EQ(std::count(dropped.begin(), dropped.end(), last_id), 1);
  placed_picture_groups_override().reset();
}

TEST_F(NodePictures, TintsClassesAndStrokes) {
  struct Case {
    const char* name;
    double w, h;
    IconPath shape;
    uint32_t tint;
    uint32_t want_colour;
    double want_half_width;
    int32_t want_class;
  } cases[] = {
      {"no tint: its own colour", 40, 40, path(u"M0 0h16v16h-16z", 0x11223380u), 0, 0x11223380u, 0,
       1},
      {"a tint keeps the shape's alpha share", 40, 40, path(u"M0 0h16v16h-16z", 0x00000080u),
       0x20a040ffu, 0x20a04080u, 0, 1},
      {"a stroke-only icon of 40 × 40 is small", 40, 40, path(u"M2 2L14 14", 0, 0x000000ffu, 1.5),
       0, 0x000000ffu, 1.875, 1},
      {"the same stroke wider than 48 is large", 100, 40, path(u"M2 2L14 14", 0, 0x000000ffu, 1.5),
       0, 0x000000ffu, 100.0 / 16 * 1.5 / 2, 2},
  };
  for (const Case& c : cases) {
    View v = pictured(c.w, c.h, picture(16, 16, {c.shape}), c.tint);
    frame();
    RecordedPaint r = record(v, c.w, c.h);
    ASSERT_GT(r.recording.count(), 0) << c.name;
    for (int32_t i = 0; i < r.recording.count(); ++i) {
      EXPECT_EQ(colour_of(inst(r, i)), c.want_colour) << c.name;
      EXPECT_DOUBLE_EQ(inst(r, i)[slot::radius], c.want_half_width) << c.name;
      EXPECT_EQ(r.recording.classes[static_cast<size_t>(i)], c.want_class) << c.name;
    }
  }
}

constexpr const char16_t* kCircle = u"M2 8a6 6 0 1 0 12 0a6 6 0 1 0-12 0z";

TEST_F(NodePictures, BandsAreMadeAgainOnlyWhenTheShapesWidthOrScaleChange) {
  auto pic = picture(16, 16, {path(kCircle, 0x000000ffu)});
  View v = pictured(32, 32, pic);
  frame();
  PictureShapeStats& stats = picture_shape_stats();
  const PictureShapeStats before = stats;
  RecordedPaint first = record(v, 32, 32);
  EXPECT_EQ(stats.rebuilds, before.rebuilds + 1);
  record(v, 32, 32);  // the same picture object: nothing is flattened
  EXPECT_EQ(stats.flattened, before.flattened + 1);
  // A new object with equal shapes is flattened but keeps its bands.
  tree->node(v.slot).paint.picture = picture(16, 16, {path(kCircle, 0x000000ffu)});
  RecordedPaint again = record(v, 32, 32);
  EXPECT_EQ(stats.flattened, before.flattened + 2);
  EXPECT_EQ(stats.rebuilds, before.rebuilds + 1);
  EXPECT_EQ(again.recording.instances, first.recording.instances);
  // Curves take more segments on a denser screen.
  w().scale = 2;
  record(v, 32, 32);
  EXPECT_EQ(stats.flattened, before.flattened + 3);
  EXPECT_EQ(stats.rebuilds, before.rebuilds + 2);
  w().scale = 1;
  record(v, 48, 48);
  EXPECT_EQ(stats.rebuilds, before.rebuilds + 3);
}

TEST_F(NodePictures, PicturesNoOneHoldsGoLongBeforeTheTableFillsAndHeldOnesKeepTheirBands) {
  auto kept = picture(16, 16, {path(kCircle, 0x2040a0ffu)});
  View held = pictured(32, 32, kept);
  View v = pictured(32, 32, picture(16, 16, {path(u"M0 0h16v16h-16z", 0x000000ffu)}));
  frame();
  PictureShapeStats& stats = picture_shape_stats();
  record(held, 32, 32);
  const int32_t flattened = stats.flattened;
  // A strip that makes a new picture for each segment of a live recording.
  size_t most = 0;
  for (uint32_t k = 0; k < 600; ++k) {
    tree->node(v.slot).paint.picture =
        picture(16, 16, {path(u"M0 0h16v16h-16z", 0x000000ffu + (k << 8))});
    record(v, 32, 32);
    most = std::max(most, picture_shapes_kept());
  }
  EXPECT_LE(most, 72u);
  EXPECT_EQ(stats.flattened, flattened + 600);
  // The picture still shown was never let go: recorded again, it is not flattened again.
  record(held, 32, 32);
  EXPECT_EQ(stats.flattened, flattened + 600);
}

TEST_F(NodePictures, AnObjectTheReaderDoesNotTakeDrawsNothing) {
  View v = pictured(32, 32, picture(16, 16, {path(u"M0 0h16v16h-16z", 0x000000ffu)}));
  frame();
  PictureReader saved_reader = picture_reader();
  picture_reader() = [](const void*) { return std::optional<PictureView>(); };
  RecordedPaint r = record(v, 32, 32);
  picture_reader() = saved_reader;
  EXPECT_EQ(r.recording.count(), 0);
  EXPECT_TRUE(r.recording.pieces.empty());
}

TEST_F(NodePictures, TheFramesPiecesEndTheArrayAsDataAndStartAfreshEachFrame) {
  root().child([](View n) {
    set_padding_all(n, 10.0);
    n.child([](View m) {
      set_width(m, std::optional<double>(24.0));
      set_height(m, std::optional<double>(24.0));
      set_picture(m, picture(24, 24,
                             {path(u"M12 2l2.9 6.9 7.1 .6-5.4 4.7 1.6 7-6.2-3.8-6.2 3.8 1.6-7-5.4-"
                                   u"4.7 7.1-.6z",
                                   0xd02020ffu)}));
    });
  });
  frame();
  auto saved_pass = window_host_hooks().paint_pass;
  window_host_hooks().paint_pass = window_paint_pass;
  size_t pieces_first = 0;
  for (int round = 0; round < 2; ++round) {
    paint_and_publish(w(), 0, false);
    const int32_t count = w().instances.count;
    // Every band's pieces lie in the data instances that close the array.
    int32_t data = 0;
    while (data < count && w().instances.at(count - 1 - data)[slot::kind] == 12) ++data;
    ASSERT_GT(data, 0) << round;
    const size_t pieces = w().instances.pieces.size() / 4;
    EXPECT_EQ(static_cast<size_t>(data), (pieces + 5) / 6) << round;
    int32_t bands = 0;
    for (int32_t i = 0; i < count - data; ++i) {
      const double* q = w().instances.at(i);
      if (q[slot::kind] != 11) continue;
      ++bands;
      EXPECT_GE(q[slot::x], 10) << i;
      EXPECT_LE(q[slot::p12] + q[slot::p13], static_cast<double>(pieces)) << i;
    }
    EXPECT_GT(bands, 0) << round;
    // The second frame's list is as long as the first's, not twice as long.
    if (round == 0)
      pieces_first = pieces;
    else
      EXPECT_EQ(pieces, pieces_first);
  }
  window_host_hooks().paint_pass = saved_pass;
}

// Nodes that show one picture at one size put its pieces into the frame once and point at
// that copy; another picture's nodes get their own.
TEST_F(NodePictures, NodesOfOnePicturePutItsPiecesOnce) {
  const auto star = picture(24, 24,
                            {path(u"M12 2l2.9 6.9 7.1 .6-5.4 4.7 1.6 7-6.2-3.8-6.2 3.8 1.6-7-5.4-"
                                  u"4.7 7.1-.6z",
                                  0xd02020ffu)});
  const auto circle = picture(24, 24, {path(kCircle, 0x2020d0ffu)});
  auto pieces_with = [&](const std::vector<std::shared_ptr<void>>& shown) {
    View row = root().child([&](View row) {
      set_row(row, true);
      for (const auto& pic : shown)
        row.child([&](View m) {
          set_width(m, std::optional<double>(24.0));
          set_height(m, std::optional<double>(24.0));
          set_picture(m, pic);
        });
    });
    frame();
    auto saved_pass = window_host_hooks().paint_pass;
    window_host_hooks().paint_pass = window_paint_pass;
    paint_and_publish(w(), 0, false);
    window_host_hooks().paint_pass = saved_pass;
    // The first piece each band of the frame points at, by the node it lies in.
    const double left = row.window_box().x;
    std::map<double, std::set<double>> firsts;
    for (int32_t i = 0; i < w().instances.count; ++i) {
      const double* q = w().instances.at(i);
      if (q[slot::kind] == 11) firsts[std::floor((q[slot::x] - left) / 24)].insert(q[slot::p12]);
    }
    const size_t pieces = w().instances.pieces.size();
    row.remove();
    frame();
    return std::make_pair(pieces, firsts);
  };
  const auto [one_star, one_firsts] = pieces_with({star});
  const auto [one_circle, circle_firsts] = pieces_with({circle});
  const auto [four, four_firsts] = pieces_with({star, star, circle, star});
  ASSERT_GT(one_star, 0u);
  ASSERT_GT(one_circle, 0u);
  // Each list starts at a boundary of 24 numbers, so the two pictures' lists may be padded.
  EXPECT_LE(four, one_star + one_circle + 24);
  EXPECT_LT(four, 2 * one_star + one_circle);
  ASSERT_EQ(four_firsts.size(), 4u);
  const auto& cells = four_firsts;
  EXPECT_EQ(cells.at(0), cells.at(1));
  EXPECT_EQ(cells.at(0), cells.at(3));
  EXPECT_NE(cells.at(0), cells.at(2));
}

// Paint values beyond the record, answered through node_paint_extras(): glass, skeleton
// bones, the words outline, shadow placement and the box's own corners.
struct NodeExtras : NodeRecording {
  NodeRecordExtras extras;
  NodeRecordExtrasOf saved_extras;
  void SetUp() override {
    NodeRecording::SetUp();
    saved_extras = node_paint_extras();
    node_paint_extras() = [this](const Tree&, const Node&) { return &extras; };
  }
  void TearDown() override {
    node_paint_extras() = saved_extras;
    w().instances.glass.glass_off = false;
    NodeRecording::TearDown();
  }
  View boxed() {
    return root().child([](View v) {
      set_width(v, std::optional<double>(60.0));
      set_height(v, std::optional<double>(30.0));
      set_ground(v, 0x3366ccffu);
      set_shadow(v, NodeShadow{8, 0x00000080u});
      set_words(v, String(u"ab"));
      set_ink(v, 0x000000ffu);
    });
  }
};

TEST_F(NodeExtras, GlassPanesAndTheirShadows) {
  View v = boxed();
  frame();
  GlassSpec spec;
  spec.blur = 20;
  spec.fallback = 0xeeeeeeffu;
  spec.group = 7;
  extras.glass = spec;
  extras.shadow_y = 4;
  // Glass on: the pane first, then the shadow flagged to show outside it only.
  RecordedPaint on = record(v, 60, 30);
  EXPECT_EQ(on.recording.glass_index, 0);
  EXPECT_EQ(on.recording.glass_group, 7);
  EXPECT_EQ(inst(on, 0)[slot::kind], 5);
  ASSERT_GE(on.recording.count(), 2);
  EXPECT_EQ(inst(on, 1)[slot::kind], static_cast<double>(InstanceKind::shadow));
  EXPECT_EQ(inst(on, 1)[slot::y], 4);
  EXPECT_EQ(inst(on, 1)[slot::p12], 1);
  EXPECT_EQ(inst(on, 1)[slot::p13], 4);
  // Glass off: the shadow without the flag, then the fallback fill in place of the pane.
  w().instances.glass.glass_off = true;
  RecordedPaint off = record(v, 60, 30);
  EXPECT_EQ(off.recording.glass_index, -1);
  EXPECT_TRUE(off.recording.glass_off);
  EXPECT_EQ(inst(off, 0)[slot::kind], static_cast<double>(InstanceKind::shadow));
  EXPECT_EQ(inst(off, 0)[slot::p12], 0);
  EXPECT_EQ(inst(off, 1)[slot::kind], 0);
  EXPECT_NEAR(inst(off, 1)[slot::red], 0xee / 255.0, 1e-9);
}

TEST_F(NodeExtras, AWholeBoneIsTheOnlyInstance) {
  View v = boxed();
  frame();
  extras.bone_colour = 0xccccccffu;
  extras.bone_kind = 1;
  RecordedPaint r = record(v, 60, 30);
  ASSERT_EQ(r.recording.count(), 1);
  EXPECT_EQ(r.recording.classes[0], 3);
  EXPECT_EQ(inst(r, 0)[slot::w], 60);
  EXPECT_EQ(inst(r, 0)[slot::radius], 15);  // no radius of its own: half the shorter side
  EXPECT_NEAR(inst(r, 0)[slot::red], 0xcc / 255.0, 1e-9);
  EXPECT_FALSE(r.has_text);
}

TEST_F(NodeExtras, SkeletonWordsAreOneBarPerLineOverTheBoneColouredGround) {
  View v = boxed();
  frame();
  extras.bone_colour = 0xccccccffu;
  RecordedPaint r = record(v, 60, 30);
  EXPECT_EQ(count_kind(r, InstanceKind::glyph), 0);
  EXPECT_EQ(count_kind(r, InstanceKind::shadow), 1);
  // The saturated blue ground became the bone colour; the one line of words one bar.
  ASSERT_EQ(r.recording.box_end, 2);
  EXPECT_NEAR(inst(r, 1)[slot::red], 0xcc / 255.0, 1e-9);
  ASSERT_EQ(r.recording.count(), 3);
  EXPECT_EQ(r.recording.classes[2], 3);
  EXPECT_EQ(r.recording.classes[1], 0);
}

TEST_F(NodeExtras, BoneColourRule) {
  struct Case {
    const char* name;
    uint32_t colour;
    bool becomes_bone;
  } cases[] = {
      {"saturated", 0x3366ccffu, true},
      {"a faint grey on white", 0xf4f4f4ffu, false},
      {"black on white stands out", 0x000000ffu, true},
      {"black at alpha 0x08 barely shows", 0x00000008u, false},
      {"alpha 0 stays", 0xff000000u, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bone_colour_for(c.colour, 0x123456ffu, 0xffffffffu) == 0x123456ffu, c.becomes_bone)
        << c.name;
}

TEST_F(NodeExtras, TheOutlineDrawsTheWordsAtEightOffsetsBeforeTheInk) {
  View v = boxed();
  frame();
  extras.outline_width = 2;
  extras.outline_colour = 0xffffffffu;
  RecordedPaint r = record(v, 60, 30);
  const int32_t from = r.recording.box_end;
  ASSERT_EQ(count_kind(r, InstanceKind::glyph), 18);
  // The first copy is two pixels left of the ink copy, in the outline colour.
  EXPECT_DOUBLE_EQ(inst(r, from)[slot::x], inst(r, from + 16)[slot::x] - 2);
  EXPECT_NEAR(inst(r, from)[slot::red], 1, 1e-9);
  EXPECT_NEAR(inst(r, from + 16)[slot::red], 0, 1e-9);
  // Only the ink copy is snapped when blitted.
  for (const SnapEntry& e : r.recording.snaps) EXPECT_GE(e.index, from + 16);
}

TEST_F(NodeExtras, CornersReplaceTheRadiusOnEveryBoxInstance) {
  View v = boxed();
  frame();
  extras.corners = std::array<double, 4>{2, 4, 6, 8};
  RecordedPaint r = record(v, 60, 30);
  for (int32_t i = 0; i < r.recording.box_end; ++i) {
    EXPECT_EQ(inst(r, i)[slot::radius], 8) << i;
    EXPECT_EQ(inst(r, i)[slot::corners + 3], 8) << i;
    EXPECT_EQ(inst(r, i)[slot::corners], 2) << i;
  }
}

// Rich words with their marks, picked range, halo and look hook; the node's own extra boxes,
// shapes and lines; all given through the extras a builder sets on the node.
struct NodeRichWords : NodeExtras {
  // Shaped blocks hold glyph keys of the text engine they were shaped with.
  void SetUp() override {
    NodeExtras::SetUp();
    shaped_runs_cache().clear();
  }
  View sized(double w, double h) {
    return root().child([&](View v) {
      set_width(v, std::optional<double>(w));
      set_height(v, std::optional<double>(h));
    });
  }
  static std::shared_ptr<const TextBlock> block(std::vector<std::pair<String, uint32_t>> runs,
                                                bool wrap = true) {
    auto b = std::make_shared<TextBlock>();
    for (auto& [text, ink] : runs) {
      WordsRun r;
      r.text = text;
      r.ink = ink;
      b->runs.push_back(r);
    }
    b->wrap = wrap;
    return b;
  }
  static uint32_t colour_of(const double* q) {
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
    return byte(q[slot::red]) << 24 | byte(q[slot::green]) << 16 | byte(q[slot::blue]) << 8 |
           byte(q[slot::alpha]);
  }
  std::vector<int32_t> of_kind(const RecordedPaint& r, InstanceKind k) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < r.recording.count(); ++i)
      if (inst(r, i)[slot::kind] == static_cast<double>(k)) out.push_back(i);
    return out;
  }
};

TEST_F(NodeRichWords, RunsPaintTheirGlyphsInTheirOwnInksWithSnapEntries) {
  View v = sized(200, 30);
  frame();
  extras.rich = block({{u"ab", 0xff0000ffu}, {u"cd", 0x00ff00ffu}});
  RecordedPaint r = record(v, 200, 30);
  const std::vector<int32_t> glyphs = of_kind(r, InstanceKind::glyph);
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(colour_of(inst(r, glyphs[0])), 0xff0000ffu);
  EXPECT_EQ(colour_of(inst(r, glyphs[1])), 0xff0000ffu);
  EXPECT_EQ(colour_of(inst(r, glyphs[2])), 0x00ff00ffu);
  EXPECT_EQ(colour_of(inst(r, glyphs[3])), 0x00ff00ffu);
  ASSERT_EQ(r.recording.snaps.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.recording.snaps[i].index, glyphs[i]);
  // The atlas cell each glyph samples is listed with it, so a stale copy can be told.
  EXPECT_EQ(r.glyph_deps.size(), 12u);
  for (int32_t g : glyphs) {
    bool listed = false;
    for (size_t k = 0; k + 2 < r.glyph_deps.size(); k += 3)
      listed = listed || (r.glyph_deps[k + 1] == inst(r, g)[slot::p12] &&
                          r.glyph_deps[k + 2] == inst(r, g)[slot::p13]);
    EXPECT_TRUE(listed) << g;
  }
  EXPECT_TRUE(r.has_text);
  // The plain words of the record give way to the runs.
  EXPECT_EQ(w().instances.count, 0);
}

TEST_F(NodeRichWords, MarksAndThePickedRangeLieUnderTheGlyphs) {
  View v = sized(40, 60);
  frame();
  // "abcd abcd" wraps after the first word at 40: two lines of four letters of 7.5.
  extras.rich = block({{u"abcd abcd", 0x000000ffu}});
  struct Case {
    const char* name;
    WordsMark mark;
    std::vector<std::array<double, 4>> corners;  // per box: top left, top right, bottom right,
                                                 // bottom left
    int32_t underlines;
  } cases[] = {
      {"two lines, both ends rounded: left corners first, right corners last",
       {0, 9, 0x00ff0080u, 0, 0, 6, true, true},
       {{6, 0, 0, 6}, {0, 6, 6, 0}},
       0},
      {"start rounded only",
       {0, 9, 0x00ff0080u, 0, 0, 6, true, false},
       {{6, 0, 0, 6}, {0, 0, 0, 0}},
       0},
      {"no radius: square boxes, each with its underline",
       {1, 3, 0x00ff0080u, 0xff0000ffu, 2, 0, true, true},
       {{0, 0, 0, 0}},
       1},
      {"an empty range draws nothing", {3, 3, 0x00ff0080u, 0, 0, 6, true, true}, {}, 0},
  };
  for (const Case& c : cases) {
    extras.marks = {c.mark};
    RecordedPaint r = record(v, 40, 60);
    std::vector<int32_t> boxes;
    int32_t underlines = 0;
    for (int32_t i = 0; i < r.recording.count(); ++i) {
      if (inst(r, i)[slot::kind] != 0) continue;
      if (colour_of(inst(r, i)) == 0x00ff0080u) boxes.push_back(i);
      if (colour_of(inst(r, i)) == 0xff0000ffu) ++underlines;
    }
    ASSERT_EQ(boxes.size(), c.corners.size()) << c.name;
    for (size_t k = 0; k < boxes.size(); ++k) {
      const double* q = inst(r, boxes[k]);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(q[slot::corners + j], c.corners[k][j]) << c.name << k;
      EXPECT_LE(q[slot::corners], std::min(q[slot::w], q[slot::h]) / 2) << c.name;
      // Under the first glyph.
      EXPECT_LT(boxes[k], of_kind(r, InstanceKind::glyph).front()) << c.name;
    }
    EXPECT_EQ(underlines, c.underlines) << c.name;
  }
  // A radius larger than half the box is held to it.
  extras.marks = {WordsMark{0, 2, 0x00ff0080u, 0, 0, 100, true, true}};
  RecordedPaint big = record(v, 40, 60);
  EXPECT_DOUBLE_EQ(inst(big, 0)[slot::corners],
                   std::min(inst(big, 0)[slot::w], inst(big, 0)[slot::h]) / 2);

  // The picked range: one box per line in the picked colour, under the glyphs.
  extras.marks.clear();
  extras.picked_range = {2, 7};
  RecordedPaint picked = record(v, 40, 60);
  int32_t picked_boxes = 0;
  for (int32_t i = 0; i < picked.recording.count(); ++i)
    if (colour_of(inst(picked, i)) == kPickedTextColour) {
      ++picked_boxes;
      EXPECT_LT(i, of_kind(picked, InstanceKind::glyph).front());
    }
  EXPECT_EQ(picked_boxes, 2);
  EXPECT_DOUBLE_EQ(inst(picked, 0)[slot::x], 15);  // from the third letter
}

TEST_F(NodeRichWords, TheLookHookShiftsTheWordsOnlyAndIsPutBack) {
  View v = sized(200, 30);
  frame();
  extras.rich = block({{u"ab", 0x000000ffu}});
  extras.rects = {ExtraRect{0, 0, 10, 10, 0xff00ffffu, {}}};
  RecordedPaint plain = record(v, 200, 30);
  extras.look = [](const LookQuery&) {
    LookAnswer a;
    a.dy = 5;
    a.alpha = 0.5;
    return a;
  };
  RecordedPaint looked = record(v, 200, 30);
  ASSERT_EQ(plain.recording.count(), looked.recording.count());
  for (int32_t i : of_kind(plain, InstanceKind::glyph)) {
    EXPECT_DOUBLE_EQ(inst(looked, i)[slot::y], inst(plain, i)[slot::y] + 5) << i;
    EXPECT_DOUBLE_EQ(inst(looked, i)[slot::alpha], 0.5) << i;
  }
  // The extra box comes after the words and never passes through the hook.
  const int32_t last = looked.recording.count() - 1;
  EXPECT_EQ(colour_of(inst(looked, last)), 0xff00ffffu);
  EXPECT_DOUBLE_EQ(inst(looked, last)[slot::y], 0);
  EXPECT_FALSE(paint_state().instance_hook);
}

TEST_F(NodeRichWords, TheOpticalOffsetMovesOnlyASingleUnwrappedLine) {
  View v = sized(200, 40);
  frame();
  auto first_glyph_y = [&](bool wrap, bool optical) {
    extras.rich = block({{u"ab", 0x000000ffu}}, wrap);
    extras.optical = optical;
    RecordedPaint r = record(v, 200, 40);
    return inst(r, of_kind(r, InstanceKind::glyph).front())[slot::y];
  };
  const double base = first_glyph_y(false, false);
  const double moved = first_glyph_y(false, true);
  EXPECT_NE(moved, base);
  EXPECT_LE(std::fabs(moved - base), 0.18 * 15 + 1);  // within the offset's limit, snapped
  EXPECT_EQ(first_glyph_y(true, true), first_glyph_y(true, false));
}

TEST_F(NodeRichWords, AHaloGoesBehindTheGlyphsItWasMadeFrom) {
  View v = sized(200, 30);
  frame();
  halo_state() = HaloState{};
  HaloAtlas& a = halo_atlas();
  a = HaloAtlas{};
  a.scale = 1;
  a.pixels = [](int32_t, int32_t w, int32_t h) {
    return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(w * h * 4, 255));
  };
  a.fits = [](int32_t w, int32_t h) { return w <= 512 && h <= 512; };
  a.alloc = [](int32_t, int32_t, int32_t) { return std::optional<HaloCell>(HaloCell{4, 8, 1, 0}); };
  a.upload = [](const HaloCell&, int32_t, int32_t, const std::vector<uint8_t>&) { return true; };
  for (bool rich : {true, false}) {
    extras.rich = rich ? block({{u"ab", 0x000000ffu}}) : nullptr;
    tree->node(v.slot).paint.words = rich ? u"" : u"ab";
    extras.halo_radius = 3;
    extras.halo_colour = 0xffcc00ffu;
    RecordedPaint r = record(v, 200, 30);
    const std::vector<int32_t> glyphs = of_kind(r, InstanceKind::glyph);
    ASSERT_GE(glyphs.size(), 3u) << rich;  // the halo's own instance is of the glyph kind
    const double* halo = inst(r, glyphs[0]);
    EXPECT_EQ(colour_of(halo), 0xffcc00ffu) << rich;
    EXPECT_GT(halo[slot::w], 0) << rich;
    EXPECT_EQ(halo[slot::p12], 4) << rich;  // its cell
    // It reaches around the glyphs it was made from.
    EXPECT_LT(halo[slot::x], inst(r, glyphs[1])[slot::x]) << rich;
    // No halo without a radius.
    extras.halo_radius = 0;
    EXPECT_EQ(of_kind(record(v, 200, 30), InstanceKind::glyph).size(), glyphs.size() - 1) << rich;
  }
  halo_atlas() = engine_halo_atlas();
  halo_state() = HaloState{};
}

TEST_F(NodeRichWords, ExtraBoxesShapesAndLinesComeAfterTheWordsInThatOrder) {
  View v = sized(100, 40);
  frame();
  extras.rich = block({{u"ab", 0x000000ffu}});
  extras.rects = {ExtraRect{2, 3, 20, 10, 0x123456ffu, Corners4{1, 2, 3, 4}}};
  auto shapes = std::make_shared<std::vector<ShapeEntry>>();
  ShapeEntry square;
  square.polylines = {PathPolyline{{0, 0, 30, 0, 30, 30, 0, 30}, true}};
  square.fill = 0x00ff00ffu;
  shapes->push_back(square);
  extras.shapes = shapes;
  extras.lines = {LineEntry{{{0, 35}, {100, 35}}, 2, 0x0000ffffu, 1}};
  RecordedPaint r = record(v, 100, 40);
  const int32_t last_glyph = of_kind(r, InstanceKind::glyph).back();
  const std::vector<int32_t> bands = of_kind(r, InstanceKind::shape_band);
  const std::vector<int32_t> pieces = of_kind(r, InstanceKind::line_piece);
  ASSERT_FALSE(bands.empty());
  ASSERT_FALSE(pieces.empty());
  const int32_t rect = last_glyph + 1;
  EXPECT_EQ(colour_of(inst(r, rect)), 0x123456ffu);
  EXPECT_EQ(inst(r, rect)[slot::x], 2);
  EXPECT_EQ(inst(r, rect)[slot::corners + 2], 3);
  EXPECT_GT(bands.front(), rect);
  EXPECT_GT(pieces.front(), bands.back());
  EXPECT_EQ(colour_of(inst(r, bands.front())), 0x00ff00ffu);
  EXPECT_EQ(r.recording.classes[static_cast<size_t>(bands.front())], 1);
  // A node's own shapes take the tint outright.
  tree->node(v.slot).paint.tint = 0xff0000ffu;
  RecordedPaint tinted = record(v, 100, 40);
  EXPECT_EQ(colour_of(inst(tinted, of_kind(tinted, InstanceKind::shape_band).front())),
            0xff0000ffu);
  tree->node(v.slot).paint.tint.reset();
  // Skeleton mode: one bone over the node for all of them, none of their own instances.
  extras.bone_colour = 0xccccccffu;
  RecordedPaint bones = record(v, 100, 40);
  EXPECT_TRUE(of_kind(bones, InstanceKind::shape_band).empty());
  EXPECT_TRUE(of_kind(bones, InstanceKind::line_piece).empty());
  EXPECT_TRUE(of_kind(bones, InstanceKind::glyph).empty());
  EXPECT_EQ(std::count(bones.recording.classes.begin(), bones.recording.classes.end(), 3), 2);
}

TEST_F(NodeRichWords, ShapeClassesAndTheirBandsKeptWhileTheListStays) {
  auto stroke_only = [] {
    auto shapes = std::make_shared<std::vector<ShapeEntry>>();
    ShapeEntry e;
    e.polylines = {PathPolyline{{2, 2, 30, 2, 30, 30, 2, 30}, true}};
    e.stroke = 0x000000ffu;
    e.stroke_width = 2;
    shapes->push_back(e);
    return shapes;
  };
  struct Case {
    const char* name;
    double w, h;
    int32_t cls;
  } cases[] = {{"a 40 x 40 icon with a stroke only is small", 40, 40, 1},
               {"the same stroke in a 100 x 40 node is large", 100, 40, 2}};
  for (const Case& c : cases) {
    View v = sized(c.w, c.h);
    frame();
    extras.shapes = stroke_only();
    RecordedPaint r = record(v, c.w, c.h);
    const std::vector<int32_t> bands = of_kind(r, InstanceKind::shape_band);
    ASSERT_FALSE(bands.empty()) << c.name;
    for (int32_t i : bands) EXPECT_EQ(r.recording.classes[static_cast<size_t>(i)], c.cls) << c.name;
  }
  View v = sized(40, 40);
  frame();
  extras.shapes = stroke_only();
  record(v, 40, 40);
  const int32_t rebuilds = picture_shape_stats().rebuilds;
  record(v, 40, 40);  // the same list
  extras.shapes = stroke_only();
  record(v, 40, 40);  // an equal list
  EXPECT_EQ(picture_shape_stats().rebuilds, rebuilds);
  auto changed = stroke_only();
  (*changed)[0].stroke_width = 4;
  extras.shapes = changed;
  record(v, 40, 40);
  EXPECT_EQ(picture_shape_stats().rebuilds, rebuilds + 1);
}

TEST_F(NodeRichWords, OverflowIsCutUnlessTheNodeLetsItShow) {
  View v = words(u"abcdefgh");
  frame();
  extras.rich = nullptr;
  // Even the ellipsis is wider than a box of 5: what is left is cut to the box.
  for (bool shows : {false, true}) {
    extras.overflow_visible = shows;
    tree->node(v.slot).paint.words_look.wraps = 0;
    RecordedPaint r = record(v, 5, 22);
    ASSERT_GT(r.recording.count(), 0);
    if (shows) {
      EXPECT_EQ(r.recording.overflow_end, 0);
    } else {
      EXPECT_EQ(r.recording.overflow_start, 0);
      EXPECT_EQ(r.recording.overflow_end, r.recording.count());
    }
  }
}

// A builder's extras reach the recorder through the view tree, and setting them repaints.
TEST_F(NodeRecording, ExtrasSetOnAViewNodeAreDrawnByThePaintPass) {
  View v = root().child([](View n) {
    set_width(n, std::optional<double>(50.0));
    set_height(n, std::optional<double>(20.0));
  });
  frame();
  auto boxes_of = [&](uint32_t colour) {
    w().instances.count = 0;
    window_paint_pass(w(), 0);
    int32_t n = 0;
    for (int32_t i = 0; i < w().instances.count; ++i) {
      const double* q = w().instances.at(i);
      auto byte = [](double x) { return static_cast<uint32_t>(std::lround(x * 255)); };
      uint32_t c = byte(q[slot::red]) << 24 | byte(q[slot::green]) << 16 |
                   byte(q[slot::blue]) << 8 | byte(q[slot::alpha]);
      if (q[slot::kind] == 0 && c == colour) ++n;
    }
    return n;
  };
  EXPECT_EQ(boxes_of(0xabcdefffu), 0);
  auto x = std::make_shared<NodeRecordExtras>();
  x->rects = {ExtraRect{1, 1, 5, 5, 0xabcdefffu, {}}, ExtraRect{10, 1, 5, 5, 0xabcdefffu, {}}};
  set_record_extras(v, x);
  frame();
  EXPECT_EQ(boxes_of(0xabcdefffu), 2);
  auto y = std::make_shared<NodeRecordExtras>();
  y->rects = {ExtraRect{1, 1, 5, 5, 0xabcdefffu, {}}};
  set_record_extras(v, y);
  frame();
  EXPECT_EQ(boxes_of(0xabcdefffu), 1);
  ASSERT_NE(record_extras_of(tree->node(v.slot)), nullptr);
  EXPECT_EQ(record_extras_of(tree->node(v.slot))->rects.size(), 1u);
}

// Rich words given to a view node size it the way they are laid for painting: hugged on one
// line in a row, wrapped at a fixed width, and measured again when the runs change or go.
TEST_F(NodeRecording, RichWordsOfAViewNodeAreMeasuredByLayoutAsTheyAreLaid) {
  const RichMeasure saved_measure = rich_measure();
  install_rich_measure();
  shaped_runs_cache().clear();
  auto rich = [](String text, bool wrap) {
    auto x = std::make_shared<NodeRecordExtras>();
    auto b = std::make_shared<TextBlock>();
    WordsRun r;
    r.text = std::move(text);
    b->runs = {r};
    b->wrap = wrap;
    x->rich = b;
    return x;
  };
  View row = root().child([](View v) { set_row(v, true); });
  View hugged = row.child([](View) {});
  View narrow = root().child([](View v) { set_width(v, std::optional<double>(40.0)); });
  frame();
  EXPECT_EQ(tree->node(hugged.slot).painted->width, 0);
  set_record_extras(hugged, rich(u"abcd abcd", false));
  set_record_extras(narrow, rich(u"abcd abcd", true));
  frame();
  const double line = tree->node(hugged.slot).painted->height;
  EXPECT_DOUBLE_EQ(tree->node(hugged.slot).painted->width, 63.75);
  EXPECT_GT(line, 0);
  // Wrapped at 40: two lines, as the recorder lays them.
  EXPECT_DOUBLE_EQ(tree->node(narrow.slot).painted->height, 2 * line);
  // The same words with another pressed run only repaint; new runs are measured again;
  // extras without words leave a node with nothing to hug.
  auto pressed = std::make_shared<NodeRecordExtras>(*record_extras_of(tree->node(hugged.slot)));
  pressed->pressed_run = 0;
  const auto measured = tree->stats.measurements;
  set_record_extras(hugged, pressed);
  frame();
  EXPECT_EQ(tree->stats.measurements, measured);
  set_record_extras(hugged, rich(u"ab", false));
  frame();
  EXPECT_GT(tree->stats.measurements, measured);
  EXPECT_DOUBLE_EQ(tree->node(hugged.slot).painted->width, 15);
  auto boxes = std::make_shared<NodeRecordExtras>();
  boxes->rects = {ExtraRect{1, 1, 5, 5, 0xabcdefffu, {}}};
  View plain = row.child([](View) {});
  set_record_extras(plain, boxes);
  frame();
  EXPECT_EQ(tree->node(plain.slot).painted->width, 0);
  rich_measure() = saved_measure;
}

TEST(MeasureRichWords, WidthRuleAndTheOneLineCut) {
  auto host = testing::install_test_host();
  reset_text_engine();
  TextBlock b;
  WordsRun run;
  struct Case {
    const char* name;
    String text;
    bool wrap;
    double width, want_width;
    int32_t lines;
  } cases[] = {
      {"unbounded: the widest line", u"abcd abcd", true, -1, 63.75, 1},
      {"hard breaks only: the widest line", u"ab\nabcd", true, 100, 30, 2},
      {"a soft wrap: the offered width", u"abcd abcd", true, 40, 40, 2},
  };
  for (const Case& c : cases) {
    run.text = c.text;
    b.runs = {run};
    b.wrap = c.wrap;
    auto [w, h] = measure_words(b, c.width, 1);
    EXPECT_DOUBLE_EQ(w, c.want_width) << c.name;
    EXPECT_EQ(rich_words_layout(b, c.width, 1).laid->line_count(), static_cast<size_t>(c.lines))
        << c.name;
  }
  // One unwrapped line: 0.4 past the box stays whole, 0.6 past is cut with an ellipsis.
  run.text = u"abcdefgh";
  b.runs = {run};
  b.wrap = false;
  EXPECT_FALSE(rich_words_layout(b, 59.6, 1).cut);
  EXPECT_TRUE(rich_words_layout(b, 59.4, 1).cut);
  // A zoom of exactly 1 keeps the block; another scales its size.
  EXPECT_EQ(zoomed_block(b, 1), b);
  EXPECT_GT(zoomed_block(b, 2).size, b.size);
}

TEST(MeasurePlainWords, WidthRuleOfWrappedWords) {
  auto host = testing::install_test_host();
  reset_text_engine();
  TextLook look;  // wraps, 15 px: letters of 7.5
  struct Case {
    const char* name;
    String text;
    double width, want_width;
    int32_t lines;
  } cases[] = {
      {"unbounded: the widest line", u"abcd", -1, 30, 1},
      {"hard breaks only: the widest line", u"ab\nabcd\na", 100, 30, 3},
      {"a soft wrap: the offered width", u"abcd abcd", 40, 40, 2},
  };
  for (const Case& c : cases) {
    auto [w, h] = measure_plain_words(c.text, look, c.width, 1);
    EXPECT_DOUBLE_EQ(w, c.want_width) << c.name;
    EXPECT_DOUBLE_EQ(h, 22.0 * c.lines) << c.name;
  }
  // A line cap of two ends the second line with an ellipsis and lays no third.
  look.max_lines = 2;
  auto [w, h] = measure_plain_words(u"abcd abcd abcd", look, 40, 1);
  EXPECT_DOUBLE_EQ(h, 44);
  EXPECT_LE(w, 40);
}

}  // namespace
}  // namespace ulra
