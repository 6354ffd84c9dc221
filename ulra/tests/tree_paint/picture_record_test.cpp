// Picture records of the window tree's walk: the record's fit, decode cap, framing and still
// flag; pictures moved off their box; a picture the window side paints itself; the record's
// corners on every instance; and which frame of an animation shows.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/gif.h"
#include "paint/image_requests.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "ulra/testing/test_host.h"
#include "walk/record_walk.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/paint_support.h"

namespace ulra {
namespace {

// A window of picture records under a 800 x 600 clip, at scale 1, whose host decodes every
// picture as `pw` x `ph` pixels: at once for the keys in `ready_keys`, else when told.
struct PictureRecords : ::testing::Test {
  std::shared_ptr<WindowTree> saved = current_window_tree;
  std::shared_ptr<WindowTree> win = WindowTree::make();
  WindowTree& w = *win;
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  std::map<int32_t, String> key_of;
  std::map<int32_t, int32_t> side_of, state_of;
  std::set<String> ready_keys;
  double pw = 200, ph = 100;

  PictureRecords() {
    current_window_tree = win;
    w.scale = 1;
    reset_host_requests();
    image_store_reset();
    picture_bytes().clear();
    image_frame() = ImageFrame{};
    push_clip(0, 0, 800, 600);
    host->slots.load_image.fn = [this](const String& key, int32_t side) {
      const int32_t id = int32_t(key_of.size()) + 1;
      key_of[id] = key;
      side_of[id] = side;
      state_of[id] = ready_keys.count(key) ? 1 : 0;
      return id;
    };
    host->slots.image_info.fn = [this](int32_t id, std::span<double> out) {
      if (!state_of.count(id)) return -1;
      if (state_of[id] == 1) out[0] = out[2] = pw, out[1] = out[3] = ph;
      return state_of[id];
    };
  }
  ~PictureRecords() override {
    pop_clip();
    picture_steps_of_window().record_picture = nullptr;
    gif_animations().clear();
    image_store_reset();
    picture_bytes().clear();
    set_host(nullptr);
    current_window_tree = saved;
  }

  int32_t add(double x, double y, double wd, double ht, const char16_t* key) {
    auto n = std::make_unique<UiNode>();
    n->kind = 5;
    n->x = x, n->y = y, n->laid_width = wd, n->laid_height = ht;
    n->picture_path = key;
    const int32_t i = int32_t(w.nodes.size());
    w.nodes.push_back(std::move(n));
    w.node_count = i + 1;
    return i;
  }
  UiNode& at(int32_t i) { return w.node(i); }
  void paint(int32_t i, double clock) {
    w.instances.count = 0;
    image_frame().frame_clock = clock;
    w.paint_node(i, 1);
  }
  // Painted once to start the decode, then again once its fade-in is over.
  void paint_settled(int32_t i) {
    paint(i, 0);
    paint(i, 1000);
  }
  void ready(int32_t id) {
    state_of[id] = 1;
    image_decode_done(id, 0);
  }
  static std::array<double, 4> slots(const double* p, int first) {
    return {p[first], p[first + 1], p[first + 2], p[first + 3]};
  }
};

TEST_F(PictureRecords, TheRecordsFitDecodeCapAndFramingShapeItsPicture) {
  struct Case {
    const char* name;
    ImageFit fit;
    int32_t fit_mode;
    bool framed;
    std::array<double, 4> rect, texture;
    int32_t side;
  } cases[] = {
      {"cover", {0}, 8192, false, {10, 20, 100, 100}, {0.25, 0, 0.5, 1}, 256},
      {"cover at the left edge", {2, 0, 0}, 8192, false, {10, 20, 100, 100}, {0, 0, 0.5, 1}, 256},
      {"contain", {3}, 8192, false, {10, 45, 100, 50}, {0, 0, 1, 1}, 128},
      {"stretch", {4}, 8192, false, {10, 20, 100, 100}, {0, 0, 1, 1}, 128},
      {"decoded no larger than the fit mode",
       {0},
       64,
       false,
       {10, 20, 100, 100},
       {0.25, 0, 0.5, 1},
       64},
      {"framed", {0}, 8192, true, {10, 20, 100, 100}, {0.25, 0, 0.5, 1}, 256},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string key = u"/p" + std::u16string(1, char16_t(u'a' + n++)) + u".png";
    ready_keys.insert(key);
    const int32_t i = add(10, 20, 100, 100, key.c_str());
    at(i).drawn.ground = 0x336699ffu;
    at(i).drawn.image_fit = c.fit;
    at(i).drawn.fit_mode = c.fit_mode;
    at(i).drawn.framed = c.framed;
    paint_settled(i);
    ASSERT_EQ(w.instances.count, 1) << c.name;
    const double* p = w.instances.at(0);
    EXPECT_EQ(p[5], 4) << c.name;
    EXPECT_EQ(slots(p, 0), c.rect) << c.name;
    EXPECT_EQ(slots(p, 12), c.texture) << c.name;
    EXPECT_EQ(side_of[int32_t(p[20])], c.side) << c.name;
    EXPECT_EQ(key_of[int32_t(p[20])], key) << c.name;
    // A framed picture carries its ground for the renderer to blend from.
    if (c.framed) {
      EXPECT_EQ((std::array<double, 4>{p[8], p[9], p[10], p[21]}),
                (std::array<double, 4>{0.2, 0.4, 0.6, 1}))
          << c.name;
      EXPECT_EQ(p[22], 1) << c.name;
    } else {
      EXPECT_EQ(p[22], 0) << c.name;
    }
  }
}

// A moved picture is laid at the record's place plus the offset at the entry's size, always
// covering; a framed record cuts it to its own box.
TEST_F(PictureRecords, AMovedPictureIsLaidAtItsOffsetAndSizeAndFramedByItsRecord) {
  ready_keys.insert(u"/m.png");
  const int32_t framed = add(100, 100, 80, 60, u"/m.png");
  at(framed).drawn.framed = true;
  at(framed).drawn.ground = 0x102030ffu;
  at(framed).drawn.image_fit = {3};  // not the moved picture's: it covers
  at(framed).drawn.radius = 5;
  w.moved_images[framed] = {10, -20, 120, 90, 0};
  paint_settled(framed);

  ASSERT_EQ(w.instances.count, 1);
  const double* p = w.instances.at(0);
  EXPECT_EQ(slots(p, 0), (std::array<double, 4>{100, 100, 80, 60}));
  EXPECT_EQ(p[4], 5);
  // Cover of 200 x 100 in 120 x 90: two thirds of the width, all of the height, of which the
  // record's box shows the part from 10 px left of the moved picture and 20 px below its top.
  const double tw = 120.0 / 0.9 / 200, tx = (1 - tw) / 2;
  EXPECT_NEAR(p[12], tx - 10 * tw / 120, 1e-12);
  EXPECT_NEAR(p[13], 20.0 / 90, 1e-12);
  EXPECT_NEAR(p[14], tw * 80 / 120, 1e-12);
  EXPECT_NEAR(p[15], 60.0 / 90, 1e-12);
  EXPECT_EQ(p[22], 1);
  EXPECT_EQ(p[23], 1);

  // Unframed, the moved picture stands whole at its own place and is asked for at its size.
  ready_keys.insert(u"/n.png");
  const int32_t loose = add(100, 300, 80, 60, u"/n.png");
  w.moved_images[loose] = {-30, 5, 300, 40, 0};
  paint(loose, 0);
  ASSERT_EQ(w.instances.count, 1);
  p = w.instances.at(0);
  EXPECT_EQ(slots(p, 0), (std::array<double, 4>{70, 305, 300, 40}));
  EXPECT_EQ(p[11], 1) << "an entry that does not fade shows at once";
  EXPECT_EQ(p[22], 0);
  EXPECT_EQ(side_of[int32_t(p[20])], 512);
}

TEST_F(PictureRecords, APictureTheWindowSidePaintsItselfGetsNothingMore) {
  ready_keys.insert(u"/r.png");
  const int32_t held = add(0, 0, 50, 50, u"/r.png");
  const int32_t plain = add(60, 0, 50, 50, u"/r.png");
  at(held).drawn.opacity = 0.5;
  std::vector<std::pair<int32_t, double>> asked;
  picture_steps_of_window().record_picture = [&](WindowTree& window, int32_t index, double a) {
    asked.emplace_back(index, a);
    if (index != held) return false;
    push_box(window.instances, 1, 2, 3, 4, 0, 0xffffffffu, 0, 0, a);
    return true;
  };
  paint(held, 0);
  ASSERT_EQ(w.instances.count, 1);
  EXPECT_EQ(w.instances.at(0)[5], 0) << "only what the window side drew";
  EXPECT_EQ(host->calls("load_image"), 0);
  paint(plain, 0);
  ASSERT_EQ(w.instances.count, 1);
  EXPECT_EQ(w.instances.at(0)[5], 4);
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, double>>{{held, 0.5}, {plain, 1}}));
}

TEST_F(PictureRecords, EveryInstanceOfAPictureTakesTheRecordsCorners) {
  ready_keys.insert(u"/c.png");
  const int32_t fading = add(0, 0, 100, 100, u"/c.png");
  const int32_t moved = add(200, 0, 100, 100, u"/c.png");
  for (int32_t i : {fading, moved}) {
    at(i).drawn.ground = 0x808080ffu;
    at(i).drawn.corners = std::array<double, 4>{1, 2, 3, 4};
  }
  w.moved_images[moved] = {0, 0, 100, 100, 1};
  for (int32_t i : {fading, moved}) {
    // Ready just now: the ground under the picture while it fades in.
    paint(i, 0);
    ASSERT_EQ(w.instances.count, 2);
    EXPECT_EQ(w.instances.at(0)[5], 0);
    EXPECT_EQ(w.instances.at(1)[5], 4);
    for (int32_t k = 0; k < 2; ++k)
      EXPECT_EQ(slots(w.instances.at(k), 36), (std::array<double, 4>{1, 2, 3, 4})) << i << k;
  }
}

// Frames end at 100, 120 and 220 ms; at 110 ms the second frame is due.
TEST_F(PictureRecords, AnAnimationShowsTheDueFrameElseTheNearestEarlierReadyOneElseItsKey) {
  GifAnimation& a = gif_animations()[u"t"];
  a.key = u"t";
  a.frame_keys = {u"t#0", u"t#1", u"t#2"};
  a.frame_ends = {100, 120, 220};
  a.held = {1, 1, 1};
  a.frame_sizes = {0, 0, 0};
  pw = ph = 100;  // square, so its frames are asked for at the side they are drawn at
  ready_keys.insert(u"t");
  w.frame_ms = 110;
  const int32_t moving = add(0, 0, 100, 100, u"t");
  const int32_t still = add(200, 0, 100, 100, u"t");
  at(still).drawn.still = true;
  auto shown = [&](int32_t i) {
    paint(i, 0);
    EXPECT_EQ(w.instances.count, 1);
    return w.instances.count > 0 ? key_of[int32_t(w.instances.at(0)[20])] : String();
  };

  EXPECT_EQ(shown(moving), u"t") << "no frame decoded yet";
  // The due frame and the next one are asked for, nothing earlier or further ahead.
  std::set<String> asked;
  for (const auto& [id, key] : key_of) asked.insert(key);
  EXPECT_EQ(asked, (std::set<String>{u"t#1", u"t#2", u"t"}));
  ready_keys.insert(u"t#0");
  image_decode_at(u"t#0", 100, 0, 0);
  EXPECT_EQ(shown(moving), u"t#0") << "the due frame is not decoded: the one before it shows";
  for (const auto& [id, key] : key_of)
    if (key == u"t#1") ready(id);
  EXPECT_EQ(shown(moving), u"t#1");
  EXPECT_EQ(shown(still), u"t") << "a still record draws its key as it stands";
}

}  // namespace
}  // namespace ulra
