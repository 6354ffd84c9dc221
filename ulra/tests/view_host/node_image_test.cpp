// A view node's picture by its image-store key: painted by the window paint pass inside the
// node's box, covered or contained, with its fallback while the key is still decoding.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hostapi/host_text.h"
#include "paint/clip_stack.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/node_image.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// Runs the image store and the paint pass against a pretend decoder. The first byte of a picture's
// data picks its size and whether it is ready, so a test chooses both through the key it names.
struct NodeImage : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<Tree> tree;
  // Host picture ids by the bytes' first number; a state of 0 is still decoding.
  std::map<int32_t, int32_t> states;
  std::map<int32_t, std::pair<double, double>> sizes;
  // Starts above 0 because pictures() takes only a texture above 0 for a host picture.
  int32_t next_id = 10;
  std::map<int32_t, int32_t> id_of_tag;
  void SetUp() override {
    host = testing::install_test_host();
    current_window_tree = WindowTree::make();
    window_tree().width = 800;
    window_tree().height = 600;
    window_tree().scale = 1;
    window_size = {800, 600};
    clear_all_side_tables();
    rides() = RideState{};
    clip_stack().numbers.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    paint_extras.clear();
    picture_steps.clear();
    image_store_reset();
    install_node_images();
    // Byte 1 gives a ready 160 x 90 picture, byte 2 a ready 100 x 100 one, and byte 100 a 160 x 90
    // one whose state stays 0 until a test changes it.
    host->slots.load_image_bytes.fn = [this](const Bytes& b, int32_t) {
      int32_t id = next_id++;
      id_of_tag[b[0]] = id;
      states[id] = b[0] >= 100 ? 0 : 1;
      sizes[id] = b[0] == 2 ? std::make_pair(100.0, 100.0) : std::make_pair(160.0, 90.0);
      return id;
    };
    // Reads states afresh at each call, so a test finishes a decode just by writing states[id].
    // Width goes to out[0] and out[2], height to out[1] and out[3].
    host->slots.image_info.fn = [this](int32_t id, std::span<double> out) {
      auto s = sizes[id];
      out[0] = out[2] = s.first;
      out[1] = out[3] = s.second;
      return states[id];
    };
    image_put_bytes(u"mem:wide", Bytes{1});
    image_put_bytes(u"mem:square", Bytes{2});
    image_put_bytes(u"mem:slow", Bytes{100});
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
  }
  void TearDown() override {
    current_view_tree.reset();
    rides() = RideState{};
    clear_all_side_tables();
    paint_extras.clear();
    picture_steps.clear();
    image_store_reset();
  }
  // Layout and bindings are brought up to date first, then the count is set to 0, so the instances
  // found afterwards are those of this pass alone.
  void paint(double t = 0) {
    tree->set_size(800, 600, t);
    tree->frame(t);
    window_tree().instances.count = 0;
    window_paint_pass(window_tree(), 0);
  }
  // The instances that sample a host picture.
  std::vector<const double*> pictures() {
    // These point into the window's own instance array, so read them before the next paint
    // overwrites it.
    std::vector<const double*> out;
    for (int32_t i = 0; i < window_tree().instances.count; ++i) {
      const double* p = window_tree().instances.at(i);
      if (p[slot::texture] > 0) out.push_back(p);
    }
    return out;
  }
  // A 200 x 100 box with a ground of its own: the ground is one instance, and a picture comes on
  // top of it.
  View framed(Live<std::optional<ImageSource>> src, bool contain) {
    return tree->root_view().child([&](View v) {
      set_width(v, std::optional<double>(200));
      set_height(v, std::optional<double>(100));
      set_ground(v, 0x0f1012ffu);
      set_image_contain(v, contain);
      set_image(v, std::move(src));
    });
  }
};

TEST_F(NodeImage, AKeyPaintsItsPictureCoveredOrContainedInTheBox) {
  struct Case {
    const char16_t* key;
    bool contain;
    double x, y, w, h;  // where the picture lands in the 200 x 100 box
  };
  // Contain takes the smaller scale. For 160 x 90 that is min(200 / 160, 100 / 90) = 1.111, giving
  // 177.778 x 100 with (200 - 177.778) / 2 = 11.111 left at each side. The square has scale 1 and
  // x = 50. Under cover the instance is the box itself.
  const Case cases[] = {
      {u"mem:wide", false, 0, 0, 200, 100},           // cover fills the box
      {u"mem:square", true, 50, 0, 100, 100},         // contain keeps the square, centred
      {u"mem:wide", true, 11.1111, 0, 177.778, 100},  // 16:9 in 2:1: bars at the sides
  };
  for (const Case& c : cases) {
    // A fresh tree for each case; in a shared one the earlier nodes would paint too and there
    // would be more than one picture.
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    framed(std::optional<ImageSource>(ImageSource{c.key, u"", 600}), c.contain);
    paint();
    auto pics = pictures();
    ASSERT_EQ(pics.size(), 1u) << host_text::to_utf8(c.key);
    EXPECT_NEAR(pics[0][slot::x], c.x, 1e-3);
    EXPECT_NEAR(pics[0][slot::y], c.y, 1e-3);
    EXPECT_NEAR(pics[0][slot::w], c.w, 1e-3);
    EXPECT_NEAR(pics[0][slot::h], c.h, 1e-3);
    // Above the node's own ground.
    EXPECT_EQ(pics[0], window_tree().instances.at(window_tree().instances.count - 1));
  }
}

TEST_F(NodeImage, AChangedKeyRepaintsWithTheNewPicture) {
  Signal<String> key{String(u"mem:wide")};
  // The key is read inside the binding, so setting the signal is enough for the next frame to
  // build a new source.
  framed(Live<std::optional<ImageSource>>::by([&key] {
           return std::optional<ImageSource>(ImageSource{key.get(), u"", 600});
         }),
         true);
  paint(0);
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0][slot::texture], id_of_tag[1]);
  key.set(u"mem:square");
  paint(16);
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0][slot::texture], id_of_tag[2]);
  // The width follows the new picture as well: the square is contained at scale 1, not at the wide
  // picture's 177.778.
  EXPECT_EQ(pictures()[0][slot::w], 100);
}

TEST_F(NodeImage, TheFallbackShowsUntilTheKeyIsDecoded) {
  framed(std::optional<ImageSource>(ImageSource{u"mem:slow", u"mem:wide", 600}), false);
  paint(0);
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0][slot::texture], id_of_tag[1]);
  EXPECT_FALSE(node_image_ready(u"mem:slow", 600));
  // Stands for the host finishing its decode: the bytes are not put again and no signal changes,
  // yet the next paint must swap the fallback for the real picture.
  states[id_of_tag[100]] = 1;
  EXPECT_TRUE(node_image_ready(u"mem:slow", 600));
  paint(16);
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0][slot::texture], id_of_tag[100]);
}

TEST_F(NodeImage, AMissingKeyOrNoSourcePaintsOnlyTheBox) {
  // The first source has neither bytes nor a fallback. The second has a fallback that is ready,
  // which must still not show.
  const std::optional<ImageSource> sources[] = {
      ImageSource{u"mem:never-put", u"", 600},
      ImageSource{u"", u"mem:wide", 600},  // an empty key is no picture, fallback or not
      std::nullopt,
  };
  for (const auto& s : sources) {
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    framed(s, true);
    paint();
    EXPECT_TRUE(pictures().empty());
    // Exactly one instance also rules out an empty placeholder, which pictures() would miss if its
    // texture were 0.
    EXPECT_EQ(window_tree().instances.count, 1);  // the ground
  }
}

}  // namespace
}  // namespace ulra
