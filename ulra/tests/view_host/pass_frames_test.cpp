// The window paint pass inside the application's frames: a frame whose build and layout read
// nothing changed keeps the last pass's instances on the repaint-only path (a pointer move
// over a quiet tree among them), while a pass that painted live content, or a change the
// tree saw, runs the whole pass again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "frame_compare.h"
#include "frame_watch/frame_watch.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "paint/measure_words.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "window/side_tables.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// The window's instances as they stand.
inline std::vector<double> window_instances() {
  WindowTree& w = window_tree();
  return std::vector<double>(w.instances.at(0),
                             w.instances.at(0) + static_cast<size_t>(w.instances.count) * 60);
}

struct PassFrames : Runtime {
  std::shared_ptr<Tree> tree;
  Signal<uint32_t> ground{0xff0000ffu};
  View tile;

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    tile = tree->root_view().child([this](View v) {
      set_ground(v, Live<uint32_t>([this] { return ground.get(); }));
      set_width(v, std::optional<double>(200));
      set_height(v, std::optional<double>(40));
    });
    tree->root_view().child([](View v) {
      set_ground(v, 0x00ff00ffu);
      set_width(v, std::optional<double>(100));
      set_height(v, std::optional<double>(20));
    });
  }
  void TearDown() override {
    picture_steps.clear();
    current_view_tree.reset();
    Runtime::TearDown();
  }
  std::vector<double> shown() const { return window_instances(); }
  // Frames until the tree is settled.
  void settle() {
    for (int i = 0; i < 3; ++i) next_frame();
  }
};

TEST_F(PassFrames, AQuietTreeKeepsItsInstancesAndAPointerMoveDoesNotPaint) {
  settle();
  ASSERT_EQ(window_tree().instances.count, 2);
  std::vector<double> before = shown();
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  host->pointer(1, 50, 10);
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  EXPECT_EQ(shown(), before);
  paint_pass_stats().nodes_visited = -1;  // no pass ran
  next_frame();
  EXPECT_EQ(paint_pass_stats().nodes_visited, -1);
}

TEST_F(PassFrames, AChangeTheTreeSawOrLiveContentRunsTheWholePass) {
  settle();
  next_frame();
  ASSERT_TRUE(frame_watch().repaint_only);
  // A value a binding read: the tile paints again in its new colour (the window's frame
  // preparation carries the repaint over before the path is chosen, so the pass tells).
  ground.set(0x0000ffffu);
  next_frame();
  EXPECT_EQ(window_tree().instances.at(0)[slot::blue], 1);
  // Only the paint read the colour: the tile's instance is painted again where it lay, not
  // built, laid or walked.
  EXPECT_TRUE(frame_watch().repaint_only);
  EXPECT_TRUE(frame_watch().paint_last);
  EXPECT_EQ(paint_pass_stats().rewritten_in_place, 1);
  EXPECT_EQ(frame_watch().why, "");
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  // A picture paints afresh every frame (it may have come in since): never kept.
  int steps = 0;
  picture_steps.set(tile.id(), [&](WindowTree&, double, double, double, double, bool) { ++steps; });
  ground.set(0x00ffffffu);  // the pass that meets the picture first
  next_frame();
  for (int i = 0; i < 2; ++i) {
    next_frame();
    EXPECT_FALSE(frame_watch().repaint_only) << i;
  }
  EXPECT_EQ(steps, 3);
}

// Rows of tiles, each a rounded box with an edge drawn over its badge and label, each tile's
// ground read from its own value.
struct InPlaceRepaints : Runtime {
  static constexpr int kRows = 3, kCols = 4;
  std::shared_ptr<Tree> tree;
  std::vector<Signal<uint32_t>> grounds;
  Signal<double> badge_alpha{1};
  Signal<uint32_t> badge_ground{0xe04040ffu};  // tile 5's badge

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    for (int i = 0; i < kRows * kCols; ++i) grounds.emplace_back(0x202428ffu);
    for (int r = 0; r < kRows; ++r)
      tree->root_view().child([&, r](View row) {
        set_row(row, true);
        for (int c = 0; c < kCols; ++c) {
          Signal<uint32_t> g = grounds[static_cast<size_t>(r * kCols + c)];
          Signal<double> a = badge_alpha;
          Signal<uint32_t> b = r * kCols + c == 5 ? badge_ground : Signal<uint32_t>(0xe04040ffu);
          row.child([g, a, b](View tile) {
            set_width(tile, std::optional<double>(60));
            set_height(tile, std::optional<double>(30));
            set_ground(tile, Live<uint32_t>([g] { return g.get(); }));
            set_radius(tile, 6.0);
            set_edge(tile, Edge{1, 0x808080ffu});
            tile.child([a, b](View badge) {
              set_width(badge, std::optional<double>(10));
              set_height(badge, std::optional<double>(10));
              set_ground(badge, Live<uint32_t>([b] { return b.get(); }));
              set_alpha(badge, Live<double>([a] { return a.get(); }));
            });
            tile.child([](View label) { set_words(label, String(u"tile")); });
          });
        }
      });
    for (int i = 0; i < 4; ++i) next_frame();
  }
  void TearDown() override {
    picture_steps.clear();
    current_view_tree.reset();
    Runtime::TearDown();
  }
  std::vector<double> shown() const { return window_instances(); }
  // The instances a whole pass paints over the same tree.
  std::vector<double> whole_pass() {
    paint_and_publish(window_tree(), 0, true);
    return shown();
  }
  static int differing(const std::vector<double>& a, const std::vector<double>& b) {
    int n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i += 60)
      if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(i),
                      a.begin() + static_cast<std::ptrdiff_t>(i + 60),
                      b.begin() + static_cast<std::ptrdiff_t>(i)))
        ++n;
    return n;
  }
};

TEST_F(InPlaceRepaints, RecolouredTilesAreRewrittenWhereTheyLieAsAWholePassPaintsThem) {
  // A tile inside kept paint is recorded again by the whole pass the first time it changes.
  for (Signal<uint32_t>& g : grounds) g.set(0x3060f0ffu);
  next_frame();
  struct Case {
    const char* what;
    std::vector<int> tiles;
  };
  const Case cases[] = {
      {"one tile", {5}},
      {"the same tile again", {5}},
      {"three tiles in different rows", {1, 6, 11}},
      {"every tile", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  uint32_t colour = 0x103050ffu;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> before = shown();
    colour += 0x10000000u;
    for (int i : c.tiles) grounds[static_cast<size_t>(i)].set(colour);
    next_frame();
    const int tiles = static_cast<int>(c.tiles.size());
    EXPECT_TRUE(frame_watch().repaint_only);
    // Only the recoloured tiles are painted again, and of each only its box is written and
    // compared: the edge drawn over its children came out as it was.
    EXPECT_EQ(paint_pass_stats().nodes_visited, tiles);
    EXPECT_EQ(paint_pass_stats().rewritten_in_place, tiles);
    EXPECT_EQ(frame_watch().listed_instances.size(), static_cast<size_t>(tiles));
    EXPECT_EQ(frame_out().compared, tiles);
    const std::vector<double> now = shown();
    ASSERT_EQ(now.size(), before.size());
    EXPECT_EQ(differing(before, now), tiles);
    // Written once, where they lie: the idle frame after shows the list as it stands.
    next_frame();
    EXPECT_TRUE(frame_watch().idle_last);
    EXPECT_EQ(shown(), now);
    EXPECT_EQ(now, whole_pass());
  }
}

// A colour painted again in place lays no words, and the damage the frame hands the host is
// what the whole compare of the frame before and the frame after finds.
TEST_F(InPlaceRepaints, ARecolourLaysNoWordsAndDamagesWhatTheWholeCompareFinds) {
  // The application's own recorder, which lays words where a node shows them.
  struct Restore {
    NodeRecorder recorder = node_recorder();
    NodeExtrasDraw extras = node_extras_draw();
    ~Restore() {
      node_recorder() = recorder;
      node_extras_draw() = extras;
    }
  } restore;
  install_node_painter();
  for (Signal<uint32_t>& g : grounds) g.set(0x3060f0ffu);
  next_frame();
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"one tile", [&] { grounds[5].set(0x103050ffu); }},
      {"none", [] {}},
      {"the tile back to its old colour", [&] { grounds[5].set(0x3060f0ffu); }},
      {"a badge", [&] { badge_ground.set(0x40e040ffu); }},
      {"two tiles in two rows",
       [&] {
         grounds[1].set(0x101010ffu);
         grounds[9].set(0x101010ffu);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> before = shown();
    c.change();
    const int64_t laid = plain_words_laid();
    host->clear_log();
    next_frame();
    EXPECT_TRUE(frame_watch().repaint_only);
    EXPECT_EQ(plain_words_laid(), laid) << "a colour change laid words again";
    const std::vector<double> now = shown();
    FrameOut whole;
    const FrameParams params{800,
                             600,
                             1,
                             window_tree().clear_rgb[0],
                             window_tree().clear_rgb[1],
                             window_tree().clear_rgb[2]};
    const int32_t count = static_cast<int32_t>(before.size() / 60);
    whole.damage_frame(before.data(), count, params, false, {});
    std::vector<std::string> expected;
    for (const DamageRect& r : whole.damage_frame(now.data(), count, params, false, {}))
      expected.push_back(log_number(r.x) + ", " + log_number(r.y) + ", " + log_number(r.w) + ", " +
                         log_number(r.h));
    if (expected.empty()) expected.push_back("0, 0, 0, 0");
    std::vector<std::string> given;
    for (const testing::HostCall& call : host->log)
      if (call.name == "add_damage") given.push_back(call.args);
    EXPECT_EQ(given, expected);
  }
}

TEST_F(InPlaceRepaints, ChangesBeyondAColourRunTheWholePass) {
  grounds[0].set(0x3060f0ffu);
  next_frame();
  grounds[0].set(0x3070f0ffu);
  next_frame();
  ASSERT_EQ(paint_pass_stats().rewritten_in_place, 1);  // the ground; its edge came out the same
  const int32_t count = window_tree().instances.count;
  // A ground that turns clear draws one box fewer: the pass paints the whole frame anew.
  grounds[2].set(0);
  next_frame();
  EXPECT_EQ(paint_pass_stats().rewritten_in_place, 0);
  EXPECT_GT(paint_pass_stats().nodes_visited, 1);
  EXPECT_EQ(window_tree().instances.count, count - 1);
  std::vector<double> after = shown();
  EXPECT_EQ(after, whole_pass());
  // An opacity is placed, not painted: its node and what lies under it go through the pass,
  // and a quiet pass's instances are not kept over it.
  badge_alpha.set(0.5);
  next_frame();
  EXPECT_FALSE(frame_watch().repaint_only);
  EXPECT_EQ(paint_pass_stats().rewritten_in_place, 0);
  EXPECT_GT(paint_pass_stats().nodes_visited, 1);
  after = shown();
  int faded = 0;
  for (size_t i = 0; i < after.size(); i += 60) faded += after[i + slot::alpha] == 0.5 ? 1 : 0;
  EXPECT_EQ(faded, kRows * kCols);
  EXPECT_EQ(after, whole_pass());
}

// Steady tiles are kept parts of the pass: one that stands where it lay is not listed for the
// damage step, so every instance that differs from the last frame must be listed.
TEST_F(InPlaceRepaints, APassListsEveryInstanceThatDiffersFromTheLastFrame) {
  // Steady paint is kept from the second pass that meets it on.
  for (int i = 0; i < 3; ++i) whole_pass();
  ASSERT_TRUE(take_pass_listing().has_value());
  const std::vector<double> steady = whole_pass();
  std::optional<std::vector<int32_t>> listed = take_pass_listing();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 0u);
  EXPECT_FALSE(take_pass_listing().has_value());  // taken once
  struct Case {
    const char* what;
    std::function<void()> change;
    size_t most;  // listed at most: the rows whose kept paint the change broke
  };
  const int32_t row = window_tree().instances.count / kRows;
  const Case cases[] = {
      {"a badge inside a tile's kept paint", [&] { badge_ground.set(0x40e040ffu); },
       static_cast<size_t>(row)},
      {"two tiles' grounds in two rows",
       [&] {
         grounds[1].set(0x101010ffu);
         grounds[9].set(0x101010ffu);
       },
       // and the tile the badge broke, painted anew until its paint is kept again
       static_cast<size_t>(2 * row + row / kCols)},
      {"nothing", [] {}, static_cast<size_t>(row)},
  };
  std::vector<double> before = steady;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const std::vector<double> now = whole_pass();
    listed = take_pass_listing();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(now.size(), before.size());
    std::vector<int32_t> differing;
    for (size_t i = 0; i < now.size(); i += 60)
      if (!std::equal(now.begin() + static_cast<std::ptrdiff_t>(i),
                      now.begin() + static_cast<std::ptrdiff_t>(i + 60),
                      before.begin() + static_cast<std::ptrdiff_t>(i)))
        differing.push_back(static_cast<int32_t>(i / 60));
    for (int32_t i : differing)
      EXPECT_NE(std::find(listed->begin(), listed->end(), i), listed->end()) << i;
    EXPECT_LE(listed->size(), c.most);
    before = now;
  }
}

// Tiles recorded by the application's recorder: a new ground alone is written into each tile's
// recorded boxes and into their copies where they lie; anything more records the tile again.
struct RecolouredRecordings : Runtime {
  static constexpr int kTiles = 6;
  std::shared_ptr<Tree> tree;
  std::vector<Signal<uint32_t>> grounds;
  Signal<double> radius{6};                   // tile 4's
  Signal<std::optional<double>> width{60.0};  // tile 4's
  Signal<bool> clips{false};                  // tile 3's
  Signal<NodeShadow> shadow{NodeShadow{}};    // tile 3's
  // A last tile made anew whenever its key changes.
  Signal<int32_t> key{0};
  Signal<uint32_t> keyed_ground{0x202428ffu};
  std::shared_ptr<View> keyed = std::make_shared<View>();
  std::vector<View> tiles;
  NodeRecorder recorder = node_recorder();
  NodeExtrasDraw extras = node_extras_draw();

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    install_node_painter();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    for (int i = 0; i < kTiles; ++i) grounds.emplace_back(0x202428ffu);
    tree->root_view().child([&](View row) {
      set_row(row, true);
      for (int i = 0; i < kTiles; ++i) {
        Signal<uint32_t> g = grounds[static_cast<size_t>(i)];
        Signal<double> r = radius;
        Signal<std::optional<double>> w = width;
        Signal<bool> c = clips;
        Signal<NodeShadow> sh = shadow;
        tiles.push_back(row.child([g, r, w, c, sh, i](View tile) {
          if (i == 3) {
            set_clips(tile, Live<bool>([c] { return c.get(); }));
            set_shadow(tile, Live<NodeShadow>([sh] { return sh.get(); }));
          }
          if (i == 4) {
            set_width(tile, Live<std::optional<double>>([w] { return w.get(); }));
            set_radius(tile, Live<double>([r] { return r.get(); }));
          } else {
            set_width(tile, std::optional<double>(60));
            set_radius(tile, 6.0);
          }
          set_height(tile, std::optional<double>(30));
          set_ground(tile, Live<uint32_t>([g] { return g.get(); }));
          // A faded tile: its copies carry its colours faded.
          if (i == 1) set_alpha(tile, 0.5);
          // A see-through edge is laid over the ground, so its colour follows the ground.
          set_edge(tile, Edge{1, i % 2 ? 0x80808080u : 0xc0c0c0ffu});
          if (i == 5) return;  // no children: its edge lies in its one box
          tile.child([](View badge) {
            set_width(badge, std::optional<double>(10));
            set_height(badge, std::optional<double>(10));
            set_ground(badge, 0xe04040ffu);
          });
        }));
      }
      Signal<int32_t> k = key;
      Signal<uint32_t> kg = keyed_ground;
      std::shared_ptr<View> made = keyed;
      pick_keyed(
          row, [k] { return k.get(); },
          [kg, made](View holder, int32_t k) {
            auto tile = [kg](View tile) {
              set_width(tile, std::optional<double>(40));
              set_height(tile, std::optional<double>(30));
              set_radius(tile, 4.0);
              set_ground(tile, Live<uint32_t>([kg] { return kg.get(); }));
              set_edge(tile, Edge{1, 0xc0c0c0ffu});
            };
            // Made at another place than the last key's: a rebuild makes it anew.
            if (k % 2 == 0) {
              *made = holder.child(tile);
            } else {
              *made = holder.child(tile);
            }
          },
          true);
    });
    for (int i = 0; i < 4; ++i) next_frame();
  }
  const Look& look(int tile) const {
    return tree->node(tiles[static_cast<size_t>(tile)].slot).look;
  }
  void TearDown() override {
    node_recorder() = recorder;
    node_extras_draw() = extras;
    current_view_tree.reset();
    Runtime::TearDown();
  }
  std::vector<double> shown() const { return window_instances(); }
  // What a whole pass that records every node afresh paints over the same tree.
  std::vector<double> recorded_afresh() {
    recorded_paint_table.clear();
    paint_and_publish(window_tree(), 0, true);
    return shown();
  }
  std::vector<std::string> damage_between(const std::vector<double>& before,
                                          const std::vector<double>& now) const {
    return whole_compare_damage(before, now, 800, 600);
  }
};

TEST_F(RecolouredRecordings, ANewGroundWrittenWherePaintLiesShowsAndDamagesAsARecordingAfresh) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool in_place;  // recoloured where the recordings lie, nothing recorded again; else
                    // what the fall-back paints must match a recording afresh
  };
  const Case cases[] = {
      {"one tile", [&] { grounds[1].set(0x3060f0ffu); }, true},
      {"the tile back to its colour", [&] { grounds[1].set(0x202428ffu); }, true},
      {"every tile",
       [&] {
         for (Signal<uint32_t>& g : grounds) g.set(0x604020ffu);
       },
       true},
      {"a tile whose edge lies in its box", [&] { grounds[5].set(0x10f010ffu); }, true},
      {"a see-through ground", [&] { grounds[3].set(0x10f01080u); }, true},
      // Recoloured in place before: what else changes with the ground now is seen.
      {"a ground and a shadow",
       [&] {
         grounds[3].set(0x4020f0ffu);
         shadow.set(NodeShadow{4, 0x00000080u});
       },
       false},
      {"a ground alone after the shadow", [&] { grounds[3].set(0x2040f0ffu); }, true},
      {"a ground and its children clipped",
       [&] {
         grounds[3].set(0x10f010ffu);
         clips.set(true);
       },
       false},
      {"a ground and a radius",
       [&] {
         grounds[4].set(0x123456ffu);
         radius.set(3);
       },
       false},
      {"a ground and a width",
       [&] {
         grounds[4].set(0x654321ffu);
         width.set(50.0);
       },
       false},
      {"a ground turning clear", [&] { grounds[2].set(0); }, false},
      {"a cleared ground shown again", [&] { grounds[2].set(0x202428ffu); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> before = shown();
    c.change();
    host->clear_log();
    next_frame();
    const std::vector<double> now = shown();
    if (c.in_place) {
      EXPECT_TRUE(frame_watch().repaint_only);
      EXPECT_EQ(paint_pass_stats().recordings_made, 0);
    }
    std::vector<std::string> given;
    for (const testing::HostCall& call : host->log)
      if (call.name == "add_damage") given.push_back(call.args);
    if (now.size() == before.size()) {
      EXPECT_EQ(given, damage_between(before, now));
    }
    // Each tile's look holds its ground and what else changed with it.
    for (int i = 0; i < kTiles; ++i)
      EXPECT_EQ(look(i).ground, grounds[static_cast<size_t>(i)].untracked()) << i;
    EXPECT_EQ(look(4).radius, radius.untracked());
    EXPECT_EQ(look(4).width, width.untracked().value_or(0));
    // The recordings kept show the same when copied again by the next frames.
    next_frame();
    EXPECT_EQ(shown(), now);
    EXPECT_EQ(now, recorded_afresh());
  }
}

// A node released and its slot taken by a node made anew: the slot's memory of where its
// paint lay and of what its repaints changed belongs to the node that painted there last.
TEST_F(RecolouredRecordings, ASlotTakenAgainByANewNodeIsRecolouredAsARecordingAfresh) {
  std::vector<NodeId> seen;
  bool reused = false;
  for (int round = 1; round <= 6; ++round) {
    SCOPED_TRACE(round);
    // Recoloured, then made anew in the same frame: the old node's marks are not the new one's.
    keyed_ground.set(0x100000ffu * static_cast<uint32_t>(round) | 0x40ffu);
    key.set(round);
    next_frame();
    const NodeId id = keyed->id();
    for (const NodeId& s : seen) reused = reused || (s.slot == id.slot && s != id);
    seen.push_back(id);
    EXPECT_EQ(shown(), recorded_afresh());
    for (uint32_t ground : {0x3060f0ffu, 0x10f01080u}) {
      const std::vector<double> before = shown();
      keyed_ground.set(ground ^ static_cast<uint32_t>(round << 8));
      host->clear_log();
      next_frame();
      EXPECT_TRUE(frame_watch().repaint_only);
      EXPECT_EQ(paint_pass_stats().recordings_made, 0);
      const std::vector<double> now = shown();
      std::vector<std::string> given;
      for (const testing::HostCall& call : host->log)
        if (call.name == "add_damage") given.push_back(call.args);
      EXPECT_EQ(given, damage_between(before, now));
      EXPECT_EQ(tree->node(id.slot).look.ground, keyed_ground.untracked());
      next_frame();
      EXPECT_EQ(now, recorded_afresh());
    }
  }
  EXPECT_TRUE(reused) << "no slot was taken again";
}

}  // namespace
}  // namespace ulra
