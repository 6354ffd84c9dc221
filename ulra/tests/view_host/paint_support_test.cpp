// The small paint services: pictures asked for at their pixel size and drawn with their
// fallback, instances appended with side entries, the paint capture of lifted nodes, the
// centre of instances, cached outlines, isolated and clipped painting, and the
// atlas test of glyph dependencies.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/owner_log.h"
#include "rides/rides.h"
#include "style/current_theme.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_support.h"

namespace ulra {
namespace {

// Runs each test on a fresh window tree whose picture steps are replaced by recorders. picture_at
// logs the key and pixel size it was asked for and answers with ready, while the two draw steps
// log key and tint and push one box into the window's instances. A test calls a paint service
// directly, then reads those logs, the instance array or the clip and state stacks. Much of that
// state is reached through free functions and globals and outlives the fixture, so it is reset
// around each test.
struct Support : ::testing::Test {
  std::vector<std::pair<std::string, double>> asked;
  std::vector<std::string> drawn;
  std::vector<std::pair<uint32_t, uint32_t>> tints;
  bool ready = false;
  void SetUp() override {
    // The record pool and key index outlive a window record: start them afresh.
    record_by_key.clear();
    free_records.clear();
    current_window_tree = WindowTree::make();
    rides() = RideState{};
    clip_stack().numbers.clear();
    // The clip stack was just emptied, so this gives painting a base clip; tests that push or
    // narrow clips work on top of it.
    push_clip(0, 0, 800, 600);
    reset_owner_log();
    paint_owners.on = false;
    PictureSteps& p = picture_steps_of_window();
    p.picture_at = [this](const std::string& key, double px) {
      asked.emplace_back(key, px);
      return ready;
    };
    p.draw_placed = [this](const std::string& key, std::array<double, 4> r,
                           std::pair<uint32_t, uint32_t> tint, double, double alpha, double,
                           double) {
      drawn.push_back(key);
      tints.push_back(tint);
      // The box stands in for the picture, so a test can see where it landed and what
      // paint_picture changes on the instance afterwards.
      push_box(w().instances, r[0], r[1], r[2], r[3], 0, 0xffffffffu, 0, 0, alpha);
    };
    p.draw_in = [this](const std::string& key, std::array<double, 4> r, std::array<double, 4>,
                       std::pair<uint32_t, uint32_t> tint, double, double alpha, double, int32_t) {
      drawn.push_back(key);
      tints.push_back(tint);
      push_box(w().instances, r[0], r[1], r[2], r[3], 0, 0xffffffffu, 0, 0, alpha);
    };
  }
  void TearDown() override {
    // The recorders capture this fixture by pointer, so they must be gone from the window's table
    // before the fixture is destroyed.
    picture_steps_of_window() = PictureSteps{};
    clip_stack().numbers.clear();
    reset_owner_log();
    capture_state().reset();
    paint_capture_requests().clear();
  }
  WindowTree& w() { return window_tree(); }
  PaintBox picture(double width, double height) {
    PaintBox b;
    b.has_picture = true;
    b.key = "file:a.png";
    b.width = width;
    b.height = height;
    return b;
  }
};

TEST_F(Support, APictureIsAskedForAtTheSizeItIsDrawnAt) {
  w().scale = 2;
  // The wanted size is width times paint scale times window scale: 40 * 1.5 * 2 = 120, and 50 *
  // 1.5 * 2 = 150 when a requested width replaces the box's. max_px caps the result, turning 120
  // into 100.
  struct Case {
    const char* name;
    double rw, rh, max_px, want;
  } cases[] = {
      {"its box at scale 1.5 on a window of scale 2", 0, 0, 1e9, 120},
      {"capped by its largest size", 0, 0, 100, 100},
      {"the requested size wins over the box", 50, 20, 1e9, 150},
  };
  for (const Case& c : cases) {
    asked.clear();
    PaintBox b = picture(40, 30);
    b.requested_w = c.rw, b.requested_h = c.rh, b.max_px = c.max_px;
    prepare_picture(w(), b, 1.5);
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0].second, c.want) << c.name;
  }
  // A box without a picture, or in paint mode, asks for nothing.
  asked.clear();
  PaintBox none = picture(40, 30);
  none.paint_mode = true;
  prepare_picture(w(), none, 1);
  // Paint mode stopped the call above although the box had a picture; now the missing picture
  // alone must stop it.
  none.has_picture = false;
  none.paint_mode = false;
  prepare_picture(w(), none, 1);
  EXPECT_TRUE(asked.empty());
}

TEST_F(Support, APictureNotDecodedYetDrawsItsFallbackAndTintsFollowTheFlags) {
  PaintBox b = picture(40, 30);
  // No fallback and no requested size: drawn with its key without asking.
  paint_picture(w(), b, 0, 0, 1, 1);
  EXPECT_TRUE(asked.empty());
  // With a fallback set, each paint asks picture_at first. The answer false draws the fallback key
  // and true draws the box's own, which makes two requests for the three paints so far.
  b.fallback_key = "file:small.png";
  paint_picture(w(), b, 0, 0, 1, 1);
  ready = true;
  paint_picture(w(), b, 0, 0, 1, 1);
  EXPECT_EQ(drawn, (std::vector<std::string>{"file:a.png", "file:small.png", "file:a.png"}));
  EXPECT_EQ(asked.size(), 2u);
  // tint_a gives mode 0 with or without an inner rectangle. tint_b gives 3 without one, but inside
  // one it falls back to 4, the same as no tint.
  struct Case {
    bool inner, a, b;
    uint32_t mode;
  } cases[] = {{false, false, false, 4}, {false, true, false, 0}, {false, false, true, 3},
               {true, false, false, 4},  {true, true, false, 0},  {true, false, true, 4}};
  for (const Case& c : cases) {
    tints.clear();
    PaintBox t = picture(40, 30);
    t.tint_a = c.a, t.tint_b = c.b;
    if (c.inner) t.inner = std::array<double, 4>{5, 5, 30, 20};
    paint_picture(w(), t, 0, 0, 1, 1);
    ASSERT_EQ(tints.size(), 1u);
    EXPECT_EQ(tints[0], std::make_pair(c.mode, kTintMode)) << c.inner << c.a << c.b;
  }
  // Inside an inner rectangle the last instance takes the box's corner radii, scaled.
  PaintBox r = picture(40, 30);
  r.inner = std::array<double, 4>{5, 5, 30, 20};
  r.radii = std::array<double, 4>{1, 2, 3, 4};
  // Starting from an empty array makes instance 0 the one this paint adds.
  w().instances.count = 0;
  paint_picture(w(), r, 10, 10, 2, 1);
  ASSERT_EQ(w().instances.count, 1);
  // The inner rectangle is scaled and then offset by the origin: 10 + 5 * 2 = 20. The fourth
  // radius becomes 4 * 2 = 8.
  EXPECT_EQ(w().instances.at(0)[slot::x], 20);
  EXPECT_EQ(w().instances.at(0)[slot::corners + 3], 8);
}

TEST_F(Support, AnAppendedInstanceGrowsTheArrayAndPadsTheSideLists) {
  // The storage holds exactly one instance, so the next append has to enlarge it before writing.
  w().instances.numbers.assign(kInstanceSize, 0);
  w().instances.count = 1;
  std::vector<double> one(kInstanceSize, 7);
  // Recording off and the side lists short: no side entry is kept.
  append_instance(w(), one.data(), OwnerEntry{3, {}, nullptr, 2});
  EXPECT_EQ(w().instances.count, 2);
  EXPECT_EQ(w().instances.at(1)[0], 7);
  EXPECT_TRUE(paint_owners.owners.empty());
  // The entry for instance 2 must land at index 2 although instances 0 and 1 left none. The gap is
  // filled with defaults (owner -1, tag 0, no source, empty payload); without that padding the
  // entry would be read as belonging to an earlier instance.
  paint_owners.on = true;
  append_instance(w(), one.data(), OwnerEntry{3, {"label", std::nullopt}, nullptr, 2});
  ASSERT_GE(w().instances.numbers.size(), 3u * kInstanceSize);
  EXPECT_EQ(owner_of(2), 3);
  EXPECT_EQ(tag_of(2), 2);
  for (int32_t k : {0, 1}) {
    EXPECT_EQ(owner_of(k), -1) << k;
    EXPECT_EQ(tag_of(k), 0) << k;
    EXPECT_EQ(source_of(k), nullptr) << k;
    EXPECT_EQ(payload_of(k), OwnerPayload{}) << k;
  }
}

TEST_F(Support, ACaptureGathersItsRangesToTheEndUnlessTheyAreLastAlready) {
  // The tree is root -> owner -> (target -> inside, sibling), with after as a second child of the
  // root. The steps below visit it in that order.
  auto held = std::make_shared<Tree>();
  Tree& tree = *held;
  View owner = tree.root_view().child([](View) {});
  View target = owner.child([](View) {});
  View inside = target.child([](View) {});
  View sibling = owner.child([](View) {});
  View after = tree.root_view().child([](View) {});
  // The x position serves as a label, so the final order of the instances can be read back from
  // the array.
  auto paint_one = [&](double x) {
    push_box(w().instances, x, 0, 10, 10, 0, 0xffffffffu, 0, 0, 1);
  };
  struct Case {
    const char* name;
    bool paint_after_target;  // inside the owner, after the target's subtree
    std::vector<double> xs;
  } cases[] = {
      {"a single range at the end stays", false, {1, 2, 3}},
      {"the target's range goes after what followed it", true, {1, 4, 2, 3}},
  };
  for (const Case& c : cases) {
    w().instances.count = 0;
    capture_state().reset();
    paint_capture_requests() = {CaptureRequest{owner.id(), target.id()}};
    paint_one(1);
    // The step runs before the node's own instances are pushed, so reaching the target opens the
    // capture and instance 2 is the first inside it.
    paint_capture_step(w(), tree, target.id());
    ASSERT_TRUE(capture_state() && capture_state()->open) << c.name;
    paint_one(2);
    // A descendant of the target keeps the range going, so 3 is gathered along with 2.
    paint_capture_step(w(), tree, inside.id());
    paint_one(3);
    if (c.paint_after_target) {
      // The sibling lies outside the target but still inside the owner: 4 is not part of the
      // range, yet the capture is not finished.
      paint_capture_step(w(), tree, sibling.id());
      paint_one(4);
    }
    // Leaving the owner's subtree finishes the capture. The order 1, 2, 3, 4 becomes 1, 4, 2, 3,
    // while 1, 2, 3 already ends with the range and is left alone.
    paint_capture_step(w(), tree, after.id());
    EXPECT_FALSE(capture_state()) << c.name;
    std::vector<double> xs;
    for (int32_t i = 0; i < w().instances.count; ++i) xs.push_back(w().instances.at(i)[0]);
    EXPECT_EQ(xs, c.xs) << c.name;
  }
}

TEST_F(Support, CentresAndOutlines) {
  std::vector<double> two(2 * kInstanceSize, 0);
  two[2] = 10, two[3] = 10;
  // The centre is that of the common bounds: both axes span 0 to 30, giving 15, 15. Averaging the
  // two boxes' own centres would give 10 for y.
  two[kInstanceSize + 0] = 20, two[kInstanceSize + 2] = 10, two[kInstanceSize + 3] = 30;
  EXPECT_EQ(list_instances_centre(two), std::make_pair(15.0, 15.0));
  EXPECT_EQ(list_instances_centre({}), std::make_pair(0.0, 0.0));
  // The window point is taken relative to 100, 200, divided by the scale 2 and moved to 10, 20:
  // (120 - 100) / 2 + 10 = 20 and (240 - 200) / 2 + 20 = 40.
  EXPECT_EQ((TransformBox{10, 100, 20, 200, 2}.to_local(120, 240)), std::make_pair(20.0, 40.0));
  // Record numbers just outside the range on either side are answered with false.
  EXPECT_FALSE(record_words_shift(w(), -1));
  EXPECT_FALSE(record_words_shift(w(), w().node_count));

  // The outline is made once per shape and size; a new extra list reuses it.
  outline_cache_entries.clear();
  // The counter is global and may already be above zero, so the checks compare against its value
  // here.
  const int32_t rebuilds = outline_rebuilds;
  int shape_tag = 0;
  // The shape returns the size it was given, which shows in the result which size the outline was
  // made for.
  ShapeOutline shape = [](double wd, double ht) { return std::vector<double>{wd, ht}; };
  NodeId n{3, 1};
  EXPECT_EQ(node_outline_cached(n, {}, &shape_tag, shape, 4, 5), (std::vector<double>{4, 5}));
  EXPECT_EQ(node_outline_cached(n, {}, &shape_tag, shape, 4, 5), (std::vector<double>{4, 5}));
  // The extra numbers go in front of the cached outline and are not part of what decides a
  // rebuild, so three calls count as one. The width change from 4 to 6 below forces the second.
  EXPECT_EQ(node_outline_cached(n, {9}, &shape_tag, shape, 4, 5), (std::vector<double>{9, 4, 5}));
  EXPECT_EQ(outline_rebuilds, rebuilds + 1);
  EXPECT_EQ(node_outline_cached(n, {9}, &shape_tag, shape, 6, 5), (std::vector<double>{9, 6, 5}));
  EXPECT_EQ(outline_rebuilds, rebuilds + 2);
  outline_cache_entries.clear();
}

TEST_F(Support, IsolatedPaintingRestoresTheStacksAndClipsStayWithinTheTop) {
  push_clip(50, 60, 300, 400);
  paint_state_stack_a() = {5};
  // This is a copy, so it can be compared after the calls below have pushed and popped.
  const std::vector<double> held = clip_stack().numbers;
  paint_isolated([] {
    // Inside, painting sees a single unbounded clip and fresh state stacks, whatever the caller
    // had pushed.
    EXPECT_EQ(clip_stack().numbers.size(), static_cast<size_t>(kClipEntry));
    EXPECT_EQ(top_clip_numbers()[0], -kUnboundedClip);
    EXPECT_EQ(paint_state_stack_a(), std::vector<int32_t>{1});
    EXPECT_EQ(paint_state_stack_b(), std::vector<int32_t>{0});
  });
  EXPECT_EQ(clip_stack().numbers, held);
  EXPECT_EQ(paint_state_stack_a(), std::vector<int32_t>{5});
  // SetUp does not reset this stack, so the value is removed here to keep it from later tests.
  paint_state_stack_a().clear();
  // The origin stays at the top clip's 50, 60 and each extent is the smaller of the two: min(300,
  // 200) = 200 and min(400, 500) = 400.
  clip_within_top(200, 500, [] {
    const double* t = top_clip_numbers();
    EXPECT_EQ((std::array<double, 4>{t[0], t[1], t[2], t[3]}),
              (std::array<double, 4>{50, 60, 200, 400}));
  });
  clip_to_size(20, 30, [] { EXPECT_EQ(top_clip_numbers()[2], 20); });
  EXPECT_EQ(clip_stack().numbers, held);
}

TEST_F(Support, GlyphDependenciesHoldWhileEachGlyphKeepsItsAtlasPlaceAndScale) {
  reset_text_engine();
  GlyphPlace loose;
  // A shelf of -1 marks a glyph with no cell; its scale is not compared, which is why the 1.5 case
  // still holds for it.
  loose.x = 10, loose.y = 20, loose.shelf = -1, loose.scale = 2;
  text_engine().places[5] = loose;
  GlyphPlace shelf = loose;
  shelf.x = 30, shelf.shelf = 0, shelf.scale = 2.0005;
  text_engine().places[6] = shelf;
  struct Case {
    const char* name;
    // Dependencies are triples of glyph key, x and y. Key 6 was placed at 2.0005, which is 0.0005
    // from both 2 and 2.001 and so within tolerance, but not near 1.5.
    std::vector<double> deps;
    double scale;
    bool holds;
  } cases[] = {
      {"both in place", {5, 10, 20, 6, 30, 20}, 2, true},
      {"a cell placed within 0.001 of the scale", {6, 30, 20}, 2.001, true},
      {"a cell placed at another scale", {6, 30, 20}, 1.5, false},
      {"a glyph with no cell keeps to its place only", {5, 10, 20}, 1.5, true},
      {"moved in the atlas", {5, 11, 20}, 2, false},
      {"no longer placed", {9, 10, 20}, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyphs_still_placed(c.deps, c.scale, false), c.holds) << c.name;
  reset_text_engine();
}

}  // namespace
TEST_F(Support, TheTreesImageHookAsksTheWindowForTheKeyAtItsSize) {
  ready = true;
  EXPECT_TRUE(image_ready_hook(u"file:\u00e9t\u00e9.png", 48));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "file:\xc3\xa9t\xc3\xa9.png");  // the key as UTF-8
  EXPECT_EQ(asked[0].second, 48);
  ready = false;
  EXPECT_FALSE(image_ready_hook(u"file:a.png", 48));
  picture_steps_of_window() = PictureSteps{};
  EXPECT_FALSE(image_ready_hook(u"file:a.png", 48));  // no window picture table
}

TEST_F(Support, PaintingARootsChildrenCanPassOverItsScrollAreasAndLists) {
  const int32_t root = w().push_node(0);
  std::vector<int32_t> kids;
  // Nodes pushed within the scope become children of root.
  with_scope(root, [&] {
    for (int32_t k = 0; k < 4; ++k) kids.push_back(w().push_node(k == 2 ? 2 : 0));
  });
  // Child 1 is now passed over for scrolling and child 2 for its kind, leaving 0 and 3 to be
  // painted.
  w().node(kids[1]).scrolls = true;
  std::vector<int32_t> painted;
  record_painter() = [&](WindowTree&, int32_t record, double) { painted.push_back(record); };
  paint_children_plain(w(), root, 1.0, [&](int32_t i) { return node_has_scroll_or_list(w(), i); });
  // The painter holds references to this test's locals, so it must not stay installed after the
  // test returns.
  record_painter() = nullptr;
  EXPECT_EQ(painted, (std::vector<int32_t>{kids[0], kids[3]}));
  EXPECT_FALSE(node_has_scroll_or_list(w(), -1));
  EXPECT_FALSE(node_has_scroll_or_list(w(), w().node_count));
}

TEST_F(Support, ARunOfRecordsWithTheSameTextStartsAtItsFirst) {
  // Records 0 to 4 read a, b, b, b, a, so the run of b starts at 1.
  for (const char16_t* t : {u"a", u"b", u"b", u"b", u"a"}) w().node(w().push_node(1)).text = t;
  // For index 3, first = 1 holds, but 2 does not because record 1 has the same text. A first with
  // different text (3 for 4), a negative first and an index past the end all give false.
  struct Case {
    int32_t first, index;
    bool starts;
  } cases[] = {
      {1, 3, true},  {2, 3, false},  {0, 0, true},  {4, 4, true},
      {3, 4, false}, {-1, 0, false}, {0, 5, false}, {1, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_text_run_start(c.first, w(), c.index), c.starts) << c.first << " " << c.index;
}

}  // namespace ulra
