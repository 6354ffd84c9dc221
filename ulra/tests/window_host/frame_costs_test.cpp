// What the window paint pass does per frame follows what changed, not the size of the window:
// a frame in which one title changes brings only the changed nodes' facts up to date, a recolour
// rewritten in place records each tile again into its kept storage, and what the walk skips
// as lying outside the window is still right after nodes moved out and back. Through the app's
// window parts, the view tree, flex layout, words and the window paint pass on the test host.
// Its own program: it links the allocation counter, which replaces operator new.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "signals/signals.h"
#include "ulra/testing/alloc_count/alloc_count.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"

namespace ulra {
namespace {

constexpr int kCols = 10, kRows = 8, kTiles = kCols * kRows;
constexpr double kW = 800, kH = 600, kTileW = kW / kCols, kTileH = 40;
// The one box that moves: a size no tile has, so its instance is found by its size.
constexpr double kMoverW = 37, kMoverH = 23;

String words(const std::string& s) { return String(s.begin(), s.end()); }

// What the grid's builder makes the tiles look like, read as it builds: a rebuild after a
// change builds them in the other look.
enum TileLook : int32_t {
  kPlain,
  kWordsShifted,  // each title shows the next tile's number
  kOtherGround,
  kOtherRadius,
  kOtherEdge,
  kNarrower,
  kOtherInk,
  kSmallerWords,
  kOutlined,  // the titles' words are drawn with an outline, a paint value beyond the record
  kFaded,     // the rows at half opacity: every tile looks the same, its copy does not
  kClipped,   // the rows cut what they hold to their boxes: the copies land under another clip
  // Looks of another shape: what a rebuild makes stands elsewhere in the tree than what it let
  // go.
  kBadged,      // a badge before each title
  kTitleFirst,  // each title before a badge, the other way round
  kFewerRows,   // one row fewer, each row one tile fewer
  kLongWords,   // longer titles in taller tiles
};
TileLook tile_look = kPlain;
// Each key builds the tiles at one of two places, so a rebuild makes every tile anew rather
// than building over the old one: the rebuilds that hand recordings over from nodes let go.
bool tiles_made_anew = false;
struct MadeAnew {
  explicit MadeAnew(bool on) { tiles_made_anew = on; }
  ~MadeAnew() { tiles_made_anew = false; }
};

// The window of one test, built afresh for each: what a case measures must not hang on what
// the case before it left.
struct Scene : Runtime {
  Signal<int32_t> tint{0};
  Signal<int32_t> version{0};
  Signal<double> gap{10};   // the width before the moving box
  Signal<int32_t> half{0};  // recolours the even tiles alone
  Signal<int32_t> key{0};   // the grid is built anew for each key
  void TestBody() override {}

  void build() {
    Runtime::SetUp();
    repaint_hooks() = RepaintHooks{};
    install_window_parts();
    Signal<int32_t> t = tint, v = version;
    Signal<double> g = gap;
    Signal<int32_t> h = half, k = key;
    run_app(u"t", {}, [t, v, g, h, k](View root) {
      pick_keyed(
          root, [k] { return k.get(); },
          [t, v, h](View grid, int32_t key) {
            const TileLook look = tile_look;
            const bool other = tiles_made_anew && key % 2 != 0;
            for (int r = 0; r < (look == kFewerRows ? kRows - 1 : kRows); ++r)
              grid.child(
                  [r, t, v, h, look, other](View row) { tile_row(row, r, t, v, h, look, other); });
          },
          true);
      root.child([g](View line) {
        set_row(line, true);
        line.child([g](View spacer) {
          set_width(spacer, Live<std::optional<double>>(
                                [g]() -> std::optional<double> { return g.get(); }));
          set_height(spacer, std::optional<double>(kMoverH));
        });
        line.child([](View mover) {
          set_width(mover, std::optional<double>(kMoverW));
          set_height(mover, std::optional<double>(kMoverH));
          set_ground(mover, 0xE04040FFu);
        });
      });
    });
    for (int i = 0; i < 4; ++i) frame();
  }
  static void tile_row(View row, int r, Signal<int32_t> t, Signal<int32_t> v, Signal<int32_t> h,
                       TileLook look, bool other_place) {
    set_row(row, true);
    if (look == kFaded) set_alpha(row, 0.5);
    if (look == kClipped) set_clips(row, true);
    for (int c = 0; c < (look == kFewerRows ? kCols - 1 : kCols); ++c) {
      const int i = r * kCols + c;
      auto made = [i, t, v, h, look](View tile) {
        set_width(tile, std::optional<double>(kTileW - (look == kNarrower ? 6 : 4)));
        set_height(tile, std::optional<double>(kTileH - (look == kLongWords ? 2 : 4)));
        const uint32_t dark = look == kOtherGround ? 0x203428FFu : 0x202428FFu;
        set_ground(tile, Live<uint32_t>([t, h, i, dark] {
                     const int32_t shade = t.get() + (i % 2 == 0 ? h.get() : 0);
                     return shade % 2 ? 0x3060F0FFu : dark;
                   }));
        set_radius(tile, look == kOtherRadius ? 5.0 : 6.0);
        set_edge(tile, Edge{1, look == kOtherEdge ? 0x808090FFu : 0x808080FFu});
        auto badge = [](View b) {
          set_width(b, std::optional<double>(10));
          set_height(b, std::optional<double>(10));
          set_ground(b, 0xE04040FFu);
          set_radius(b, 5.0);
        };
        if (look == kBadged) tile.child(badge);
        tile.child([i, v, look](View title) {
          if (i == 0)
            set_words(title,
                      Live<String>([v] { return words("tile " + std::to_string(v.get())); }));
          else
            set_words(title,
                      words((look == kLongWords ? "the tile numbered " : "tile ") +
                            std::to_string(look == kWordsShifted ? i % (kTiles - 1) + 1 : i)));
          if (look == kOtherInk) set_ink(title, 0x102030FFu);
          if (look == kOutlined) {
            auto extras = std::make_shared<NodeRecordExtras>();
            extras->outline_width = 1;
            extras->outline_colour = 0x000000FFu;
            set_record_extras(title, extras);
          }
          if (look == kSmallerWords) {
            TextLook small;
            small.size = 13;
            small.line_height = 18;
            set_words_look(title, small);
          }
        });
        if (look == kTitleFirst) tile.child(badge);
      };
      if (other_place) {
        row.child(made);
      } else {
        row.child(made);
      }
    }
  }
  void frame() {
    host->advance(16);
    host->run_frame(kW, kH, 1);
  }
};

// The scene before goes once the new one's reset has let go of its tree; the last is never
// destroyed, since the tree outlives the tests.
Scene& fresh_scene(TileLook look = kPlain) {
  static Scene* s = nullptr;
  tile_look = look;
  auto* made = new Scene;
  made->build();
  delete s;
  s = made;
  return *s;
}

struct FrameCosts : ::testing::Test {
  Scene& scene = fresh_scene();
  Signal<int32_t>& tint = scene.tint;
  Signal<int32_t>& version = scene.version;
  Signal<double>& gap = scene.gap;
  Signal<int32_t>& half = scene.half;
  Signal<int32_t>& key = scene.key;
  void frame() { scene.frame(); }
  static int32_t live_nodes() {
    const Tree* t = current_view_tree.get();
    return t ? t->size() - static_cast<int32_t>(t->free_slots.size()) : 0;
  }
  // Where the moving box was painted, if it was.
  static std::optional<double> mover_x() {
    const InstanceArray& a = window_tree().instances;
    for (int32_t i = 0; i < a.count; ++i) {
      const double* p = a.at(i);
      if (p[5] == 0 && p[2] == kMoverW && p[3] == kMoverH) return p[0];
    }
    return std::nullopt;
  }
};

TEST_F(FrameCosts, AWholeFrameBringsOnlyTheChangedNodesUpToDate) {
  ASSERT_GT(live_nodes(), 2 * kTiles);
  const FrameWatch& fw = frame_watch();
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const int32_t layouts = current_view_tree->layout_count;
    const int32_t quiet = fw.idle_frames + fw.paint_frames;
    version.set(version.untracked() + 1);
    frame();
    ASSERT_EQ(fw.idle_frames + fw.paint_frames, quiet) << "a words change makes a whole frame";
    ASSERT_GT(current_view_tree->layout_count, layouts);
    // The title and what it placed anew; never every node of the window.
    EXPECT_GT(paint_pass_stats().nodes_reached, 0);
    EXPECT_LT(paint_pass_stats().nodes_reached, live_nodes() / 4);
  }
}

TEST_F(FrameCosts, ABoxMovedOutOfTheWindowAndBackIsPaintedAgain) {
  ASSERT_EQ(mover_x(), std::optional<double>(10));
  // Each step lays the window out again with the box somewhere else; what the walk skips as
  // outside the window must follow it each time.
  struct Step {
    double gap;
    std::optional<double> painted_at;
  };
  const Step steps[] = {{kW + 200, std::nullopt},
                        {120, 120},
                        {kW * 3, std::nullopt},
                        {kW * 4, std::nullopt},
                        {kW - kMoverW, kW - kMoverW},
                        {0, 0},
                        {10, 10}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.gap);
    gap.set(s.gap);
    frame();
    EXPECT_EQ(mover_x(), s.painted_at);
    if (!s.painted_at) {
      EXPECT_GT(paint_pass_stats().subtrees_skipped, 0);
    }
  }
}

TEST_F(FrameCosts, ARecolourWritesTheTilesNewGroundsIntoTheirKeptRecordings) {
  const FrameWatch& fw = frame_watch();
  // The first recolour after a layout paints the whole window; the next are rewritten in place.
  tint.set(tint.untracked() + 1);
  frame();
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const int32_t paint_frames = fw.paint_frames;
    const uint64_t made = testing::allocations_of([&] {
      tint.set(tint.untracked() + 1);
      frame();
    });
    ASSERT_EQ(fw.paint_frames, paint_frames + 1);
    ASSERT_GT(paint_pass_stats().rewritten_in_place, 0) << "the recolour is rewritten in place";
    // No tile is recorded again: each new ground is written into its recording where it lies,
    // and the frame makes a handful of allocations at most, not one or more a tile.
    EXPECT_EQ(paint_pass_stats().recordings_made, 0);
    if (k > 1) {
      EXPECT_LT(made, static_cast<uint64_t>(kTiles / 2));
    }
  }
}

TEST_F(FrameCosts, ARecolourOfSomeTilesRewritesOnlyTheirInstances) {
  const FrameWatch& fw = frame_watch();
  tint.set(tint.untracked() + 1);
  frame();
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<double> before(
        window_tree().instances.numbers.begin(),
        window_tree().instances.numbers.begin() + window_tree().instances.count * kInstanceSize);
    half.set(half.untracked() + 1);
    frame();
    ASSERT_GT(paint_pass_stats().rewritten_in_place, 0) << "the recolour is rewritten in place";
    EXPECT_EQ(paint_pass_stats().recordings_made, 0);  // recoloured where they lie
    // The instances listed for the present are the even tiles' own, and every other
    // instance is as it was.
    const InstanceArray& a = window_tree().instances;
    ASSERT_EQ(a.count * kInstanceSize, static_cast<int32_t>(before.size()));
    std::vector<bool> listed(static_cast<size_t>(a.count), false);
    for (int32_t i : fw.listed_instances) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, a.count);
      listed[static_cast<size_t>(i)] = true;
      // The tiles stand side by side, each kTileW - 4 wide.
      const int column = static_cast<int>(a.at(i)[0] / (kTileW - 4));
      EXPECT_EQ(column % 2, 0) << "instance " << i << " lies in an odd tile";
    }
    EXPECT_EQ(static_cast<int32_t>(fw.listed_instances.size()),
              paint_pass_stats().rewritten_in_place);
    int32_t changed = 0;
    for (int32_t i = 0; i < a.count; ++i) {
      const bool same = std::equal(a.at(i), a.at(i) + kInstanceSize,
                                   before.begin() + static_cast<std::ptrdiff_t>(i) * kInstanceSize);
      if (!same) ++changed;
      if (!listed[static_cast<size_t>(i)]) {
        EXPECT_TRUE(same) << "instance " << i;
      }
    }
    EXPECT_GE(changed, kTiles / 2);
    // And they are what a whole paint of the same state makes: the box moved away and back
    // paints the window whole twice.
    const std::vector<double> rewritten(a.numbers.begin(),
                                        a.numbers.begin() + a.count * kInstanceSize);
    for (double g : {gap.untracked() + 1, gap.untracked()}) {
      gap.set(g);
      frame();
    }
    ASSERT_EQ(a.count * kInstanceSize, static_cast<int32_t>(rewritten.size()));
    for (int32_t i = 0; i < a.count; ++i)
      EXPECT_TRUE(std::equal(a.at(i), a.at(i) + kInstanceSize,
                             rewritten.begin() + static_cast<std::ptrdiff_t>(i) * kInstanceSize))
          << "instance " << i << " differs from the whole paint";
  }
}

TEST_F(FrameCosts, ARebuildOfTheSameTilesReusesTheStorageOfTheNodesItReplaced) {
  const MadeAnew anew(true);
  // The first rebuild leaves the storage of the nodes it let go for the next one.
  key.set(key.untracked() + 1);
  frame();
  const int32_t nodes = live_nodes();
  ASSERT_GT(nodes, 2 * kTiles);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const int64_t made_before = current_view_tree->stats.nodes_made;
    const uint64_t made = testing::allocations_of([&] {
      key.set(key.untracked() + 1);
      frame();
    });
    ASSERT_GE(current_view_tree->stats.nodes_made - made_before, 2 * kTiles) << "not rebuilt";
    EXPECT_EQ(live_nodes(), nodes);
    // Every new tile and title looks as one let go did: it takes that one's recording.
    EXPECT_EQ(paint_pass_stats().recordings_made, 0);
    EXPECT_EQ(paint_pass_stats().recordings_handed, 2 * kTiles);
    // What is left per node is its builder's closures and bindings, and the words' layout;
    // its paint recording, its border and its slot come from what the rebuild let go.
    EXPECT_LT(made, static_cast<uint64_t>(7 * nodes)) << made << " allocations for " << nodes;
  }
}

// The tiles' grounds as the nodes hold them: how many show each of the two shades.
std::pair<int32_t, int32_t> grounds_by_shade() {
  std::pair<int32_t, int32_t> out{0, 0};
  const Tree& t = *current_view_tree;
  for (int32_t s = 0; s < t.size(); ++s) {
    const Node& n = t.node(s);
    if (!n.alive || !n.paint.ground) continue;
    if (*n.paint.ground == 0x3060F0FFu) ++out.first;
    if (*n.paint.ground == 0x202428FFu) ++out.second;
  }
  return out;
}

TEST_F(FrameCosts, ARebuildOfTheSameTilesAllocatesNothingPerTile) {
  key.set(key.untracked() + 1);
  frame();
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    // Each tile binds a getter and runs two builders: the binding's record and the closures
    // come back from what the rebuild let go or stay inside their holders.
    const uint64_t made = testing::allocations_of([&] {
      key.set(key.untracked() + 1);
      frame();
    });
    EXPECT_LT(made, static_cast<uint64_t>(kTiles))
        << made << " allocations for " << kTiles << " tiles";
    // The bindings the new tiles were given follow their getter's signal, and the let-go
    // ones write to nothing: every tile, and no more, turns to the other shade.
    const auto before = grounds_by_shade();
    ASSERT_EQ(before.first + before.second, kTiles);
    tint.set(tint.untracked() + 1);
    frame();
    const auto after = grounds_by_shade();
    EXPECT_EQ(after.first, before.second);
    EXPECT_EQ(after.second, before.first);
  }
}

std::vector<double> painted_numbers() {
  const InstanceArray& a = window_tree().instances;
  return std::vector<double>(a.numbers.begin(), a.numbers.begin() + a.count * kInstanceSize);
}

// The instances a rebuilt window painted, one by one against those of a window built in its
// look at once.
void expect_painted_alike(const std::vector<double>& rebuilt, const std::vector<double>& whole) {
  ASSERT_EQ(rebuilt.size(), whole.size());
  for (size_t i = 0; i < whole.size(); i += kInstanceSize)
    ASSERT_TRUE(std::equal(whole.begin() + std::ptrdiff_t(i),
                           whole.begin() + std::ptrdiff_t(i + kInstanceSize),
                           rebuilt.begin() + std::ptrdiff_t(i)))
        << "instance " << i / kInstanceSize << " differs from the window built in the look";
}

// A rebuild hands the recordings of the nodes it let go to the new nodes that look the same;
// where one thing the recorder reads differs, the new node is recorded afresh, and the frame is
// the one a window built in the new look paints at once.
TEST(RebuiltLook, ARebuildInAnotherLookPaintsWhatAWindowBuiltInItPaints) {
  struct Case {
    TileLook look;
    int32_t differ;  // the new nodes whose look no node let go had
  };
  const Case cases[] = {{kWordsShifted, 0},
                        {kOtherGround, kTiles},
                        {kOtherRadius, kTiles},
                        {kOtherEdge, kTiles},
                        {kNarrower, 2 * kTiles},
                        {kOtherInk, kTiles},
                        {kSmallerWords, kTiles},
                        {kOutlined, kTiles},
                        {kFaded, 0},
                        {kClipped, 0}};
  // Made anew, or built over the tiles as they stood: a window built in the look paints alike.
  for (const bool anew : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(anew ? "made anew" : "built over");
      SCOPED_TRACE(static_cast<int>(c.look));
      const MadeAnew made_anew(anew);
      Scene& old = fresh_scene(kPlain);
      // A rebuild in the same look first: the recordings let go then were handed over once.
      old.key.set(old.key.untracked() + 1);
      old.frame();
      if (anew) {
        ASSERT_EQ(paint_pass_stats().recordings_handed, 2 * kTiles);
      }
      tile_look = c.look;
      old.key.set(old.key.untracked() + 1);
      old.frame();
      // Those are recorded afresh, in the storage of recordings let go: some that would have
      // been handed over may go that way too.
      if (anew) {
        EXPECT_GE(paint_pass_stats().recordings_made, c.differ);
        EXPECT_EQ(paint_pass_stats().recordings_made + paint_pass_stats().recordings_handed,
                  2 * kTiles);
        if (c.differ == 0) {
          EXPECT_EQ(paint_pass_stats().recordings_made, 0);
        }
      }
      const std::vector<double> rebuilt = painted_numbers();
      fresh_scene(c.look);
      const std::vector<double> whole = painted_numbers();
      expect_painted_alike(rebuilt, whole);
    }
}

// A rebuild in the frame of a recolour: the tiles let go were recorded in the old shade, the
// titles in a look the new ones share. What is handed over and what is recorded afresh paints
// the frame a window built in the new shade paints.
TEST(RebuiltLook, ARebuildInTheFrameOfARecolourPaintsWhatAFreshWindowPaints) {
  for (const bool anew : {true, false})
    for (const bool recolour : {false, true}) {
      SCOPED_TRACE(anew ? "made anew" : "built over");
      SCOPED_TRACE(recolour ? "recoloured" : "same shade");
      const MadeAnew made_anew(anew);
      Scene& s = fresh_scene(kPlain);
      s.key.set(s.key.untracked() + 1);
      s.frame();
      if (anew) {
        ASSERT_EQ(paint_pass_stats().recordings_handed, 2 * kTiles);
      }
      batch([&] {
        if (recolour) s.tint.set(s.tint.untracked() + 1);
        s.key.set(s.key.untracked() + 1);
      });
      s.frame();
      // Every new tile and title is painted from a recording, handed over or made anew (in the
      // storage of one let go, which may be one a title could have taken).
      if (anew) {
        EXPECT_EQ(paint_pass_stats().recordings_made + paint_pass_stats().recordings_handed,
                  2 * kTiles);
        EXPECT_GT(paint_pass_stats().recordings_handed, 0);
        if (!recolour) {
          EXPECT_EQ(paint_pass_stats().recordings_made, 0);
        }
      }
      const int32_t shade = s.tint.untracked();
      const std::vector<double> rebuilt = painted_numbers();
      Scene& fresh = fresh_scene(kPlain);
      fresh.tint.set(shade);
      fresh.frame();
      EXPECT_EQ(rebuilt, painted_numbers());
    }
}

// A rebuild into another shape makes nodes where others of another kind, place or text were let
// go; each case goes there and back, and every frame lays out and paints what a window built in
// that shape at once does.
TEST(RebuiltLook, ARebuildInAnotherShapePaintsWhatAWindowBuiltInItPaints) {
  for (const TileLook shape : {kBadged, kTitleFirst, kFewerRows, kLongWords, kWordsShifted}) {
    SCOPED_TRACE(static_cast<int>(shape));
    Scene* s = &fresh_scene(kPlain);
    // A rebuild in the same shape first, then there and back.
    for (const TileLook look : {kPlain, shape, kPlain}) {
      SCOPED_TRACE(static_cast<int>(look));
      tile_look = look;
      s->key.set(s->key.untracked() + 1);
      s->frame();
      const std::vector<double> rebuilt = painted_numbers();
      // The next rebuild starts from the window built in this look.
      s = &fresh_scene(look);
      const std::vector<double> whole = painted_numbers();
      expect_painted_alike(rebuilt, whole);
    }
  }
}

// The rectangles a frame damaged, as the host was told them; an empty damage is none.
std::vector<DamageRect> told_damage(const testing::TestHost& host) {
  std::vector<DamageRect> told;
  for (const testing::HostCall& c : host.log) {
    DamageRect r;
    if (c.name == "add_damage" &&
        std::sscanf(c.args.c_str(), "%lf, %lf, %lf, %lf", &r.x, &r.y, &r.w, &r.h) == 4 && r.w > 0 &&
        r.h > 0)
      told.push_back(r);
  }
  return told;
}

bool by_place(const DamageRect& a, const DamageRect& b) {
  return a.y != b.y ? a.y < b.y : a.x < b.x;
}

// A rebuild's copies that land where the last frame left the same ones stand there without
// being compared again; where the copy lands otherwise (faded, under another clip) it is
// copied in, and the damage is the one the whole last frame compared with the new one gives.
TEST(RebuiltLook, ACopyLeftStandingDamagesWhatAWholeCompareFinds) {
  struct Case {
    TileLook look;
    bool stand;  // the tiles' copies are left standing
  };
  for (const bool anew : {true, false})
    for (const Case c : {Case{kPlain, true}, Case{kWordsShifted, true}, Case{kFaded, false},
                         Case{kClipped, false}}) {
      SCOPED_TRACE(anew ? "made anew" : "built over");
      SCOPED_TRACE(static_cast<int>(c.look));
      const MadeAnew made_anew(anew);
      Scene& s = fresh_scene(kPlain);
      s.key.set(s.key.untracked() + 1);
      s.frame();
      tile_look = c.look;
      const FrameOut whole = frame_out();
      s.host->clear_log();
      s.key.set(s.key.untracked() + 1);
      s.frame();
      if (anew) {
        ASSERT_EQ(paint_pass_stats().recordings_handed, 2 * kTiles);
        // Of what the rebuild did not make, only the moving box paints a copy of its own.
        if (c.stand)
          EXPECT_GE(paint_pass_stats().copies_left, kTiles);
        else
          EXPECT_LE(paint_pass_stats().copies_left, 1);
      }
      const std::vector<double> now = painted_numbers();
      const WindowTree& w = window_tree();
      DamageRects found = FrameOut(whole).compare(
          now.data(), static_cast<int32_t>(now.size() / kInstanceSize),
          FrameParams{kW, kH, 1, w.clear_rgb[0], w.clear_rgb[1], w.clear_rgb[2]}, false, {});
      std::erase_if(found, [](const DamageRect& r) { return !(r.w > 0 && r.h > 0); });
      std::vector<DamageRect> told = told_damage(*s.host);
      std::sort(found.begin(), found.end(), by_place);
      std::sort(told.begin(), told.end(), by_place);
      EXPECT_EQ(told, found);
      if (c.look == kPlain) {
        EXPECT_TRUE(told.empty());
      }
      if (c.look == kFaded) {
        EXPECT_FALSE(told.empty());
      }
      // And the frame is the one a window built in the look paints.
      fresh_scene(c.look);
      EXPECT_EQ(now, painted_numbers());
    }
}

// A recolour rewritten where the tiles lie, of every tile or of every other one, paints what a
// whole paint of that shade paints, in the looks whose copies differ from their recordings
// (faded, under another clip) or whose edge differs; and the damage it tells covers every
// instance it changed. One to three such frames in a row: each starts from the last one's, and
// the shade they end in is each of the two.
TEST(RecolouredLook, ARecolourInPlacePaintsWhatAWholePaintPaintsAndDamagesWhatItChanged) {
  for (const TileLook look : {kPlain, kFaded, kClipped, kOtherEdge}) {
    for (const bool every_other : {false, true}) {
      for (int frames = 1; frames <= 3; ++frames) {
        SCOPED_TRACE(std::to_string(look) +
                     (every_other ? " every other tile, " : " every tile, ") +
                     std::to_string(frames) + " frames");
        Scene& s = fresh_scene(look);
        // The first recolour after a layout paints the window whole; the next are rewritten.
        s.tint.set(s.tint.untracked() + 1);
        s.frame();
        for (int k = 0; k < frames; ++k) {
          const std::vector<double> before = painted_numbers();
          s.host->clear_log();
          Signal<int32_t>& shade = every_other ? s.half : s.tint;
          shade.set(shade.untracked() + 1);
          s.frame();
          ASSERT_GT(paint_pass_stats().rewritten_in_place, 0) << "rewritten in place";
          const std::vector<double> now = painted_numbers();
          ASSERT_EQ(now.size(), before.size());
          std::vector<DamageRect> told;
          bool whole = false;
          for (const testing::HostCall& c : s.host->log) {
            DamageRect r;
            if (c.name != "add_damage" ||
                std::sscanf(c.args.c_str(), "%lf, %lf, %lf, %lf", &r.x, &r.y, &r.w, &r.h) != 4)
              continue;
            whole = whole || r.w < 0 || r.h < 0;
            told.push_back(r);
          }
          int32_t changed = 0;
          for (size_t i = 0; i < now.size(); i += kInstanceSize) {
            if (std::equal(now.begin() + std::ptrdiff_t(i),
                           now.begin() + std::ptrdiff_t(i + kInstanceSize),
                           before.begin() + std::ptrdiff_t(i)))
              continue;
            ++changed;
            if (whole) continue;
            const double* p = now.data() + i;
            const bool covered = std::any_of(told.begin(), told.end(), [p](const DamageRect& r) {
              return r.x <= p[0] && r.y <= p[1] && r.x + r.w >= p[0] + p[2] &&
                     r.y + r.h >= p[1] + p[3];
            });
            EXPECT_TRUE(covered) << "instance " << i / kInstanceSize << " changed undamaged";
          }
          EXPECT_GE(changed, every_other ? kTiles / 2 : kTiles);
        }
        // Against a whole paint of the same state (a window's first recolour is rewritten in
        // place too): the box moved away and back paints the window whole twice.
        const std::vector<double> rewritten = painted_numbers();
        for (const double g : {s.gap.untracked() + 1, s.gap.untracked()}) {
          s.gap.set(g);
          s.frame();
        }
        expect_painted_alike(rewritten, painted_numbers());
      }
    }
  }
}

}  // namespace
}  // namespace ulra
