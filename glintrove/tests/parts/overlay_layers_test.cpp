// The overlay over the main root: the menu layer and, topmost, the tip layer, which lets the
// pointer through to what lies below and is where the app's tooltips open.
#include <gtest/gtest.h>

#include "paint/vector_picture.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/overlay_menu.h"
#include "view/binding.h"
#include "view/tree.h"
#include "zq/startup.h"
#include "zq/tips.h"

namespace rovel {
namespace {

struct OverlayLayers : ::testing::Test {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  int presses = 0;
  ulra::View page;
  void SetUp() override {
    zq::zq_package_init();
    appearance().set(u"dark");
    tree.advance_clock(1000);
    page = root.child([this](ulra::View v) {
      ulra::set_width(v, std::optional<double>(400.0));
      ulra::set_height(v, std::optional<double>(300.0));
      v.on_press([this] { ++presses; });
    });
    mount_overlay(root);
    tree.set_size(400, 300, 1000);
    tree.settle(1000);
  }
  void TearDown() override {
    close_overlay_menu();
    zq::set_tip_overlay({});
  }
  ulra::NodeId hit(double x, double y) { return tree.hit_test(x, y, false).target.id; }
  bool inside_tip_layer(const String& words) {
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive || n.paint.words != words) continue;
      for (int32_t s = slot; s >= 0; s = tree.node(s).parent)
        if (s == tip_layer()->slot) return true;
    }
    return false;
  }
};

TEST_F(OverlayLayers, TheTipLayerLiesTopmostAndLetsThePointerThrough) {
  ASSERT_TRUE(tip_layer_view());
  EXPECT_EQ(root.children().back().id(), tip_layer_view()->id());
  EXPECT_EQ(hit(200, 150), page.id());
  // An open menu's backdrop takes the press below it; the tip layer stays above the menu.
  open_overlay_menu_at(10, 10, MenuItems{MenuItem{u"一", u"", {}}});
  tree.settle(1000);
  EXPECT_NE(hit(390, 290), page.id());
  EXPECT_EQ(root.children().back().id(), tip_layer_view()->id());
  close_overlay_menu();
  tree.settle(1000);
  EXPECT_EQ(hit(390, 290), page.id());
}

TEST_F(OverlayLayers, TooltipsOpenInTheTipLayerAndNowhereOnceItIsGone) {
  zq::set_tip_overlay(tip_layer_view);
  zq::TipHandle tip = zq::tip_host().tip(page, [] { return String(u"提示"); });
  tip.open();
  tree.advance_clock(2000);
  tree.settle(2000);
  EXPECT_TRUE(inside_tip_layer(u"提示"));
  tip.close();
  tip_layer()->remove();
  EXPECT_FALSE(tip_layer_view());
}

// Each icon a toast names is drawn: the app's own pictures ("bookmark", the marker removed from
// a pin's menu) as well as the component library's.
TEST_F(OverlayLayers, AToastDrawsTheIconItNames) {
  ulra::Tree body;
  mount_toast_layer(body.root_view());
  body.set_size(400, 300, 1000);
  struct Case {
    const char16_t* icon;
    const char* name;
  } cases[] = {{u"bookmark", "bookmark"}, {u"check-circle", "check-circle"}, {u"info", "info"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show_toast(u"已移除 10:00:00 的标记", c.icon);
    body.settle(1000);
    std::optional<ulra::PictureView> drawn;
    for (int32_t slot = 0; slot < body.size(); ++slot) {
      const ulra::Node& n = body.node(slot);
      if (n.alive && n.paint.picture && n.layout.style.display == 0)
        drawn = ulra::picture_reader()(n.paint.picture.get());
    }
    ASSERT_TRUE(drawn && drawn->shapes);
    EXPECT_FALSE(drawn->shapes->empty());
  }
}

}  // namespace
}  // namespace rovel
