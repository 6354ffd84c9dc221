// The application tiles' names as they are laid and painted: one line cut by the tile, never
// broken between letters, and a glow behind the glyphs so they read over any thumbnail.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/halo.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/logs.h"
#include "rovel/model/segments.h"
#include "rovel/model/strip.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/windows_data.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/kit_parts.h"
#include "text/text_engine.h"
#include "timeline/manual_clock.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_host/paint_support.h"
#include "window_host/window_host.h"
#include "zq/startup.h"

namespace rovel {
namespace {

struct BandTiles : ::testing::Test {
  std::shared_ptr<ulra::testing::TestHost> host;
  std::shared_ptr<ulra::Tree> tree;
  void SetUp() override {
    host = ulra::testing::install_test_host();
    host->slots.glyph_atlas_size.value = 2048;
    ulra::reset_text_engine();
    zq::zq_package_init();
    ulra::current_window_tree = ulra::WindowTree::make();
    ulra::window_tree().width = 1440;
    ulra::window_tree().height = 900;
    ulra::window_tree().scale = 1;
    ulra::clear_all_side_tables();
    ulra::rides() = ulra::RideState{};
    ulra::clip_stack().numbers.clear();
    fold_gaps().set(false);
    // Three minutes over 1,440 px: 8 px a second.
    testing::set_buffer({{0, 180000}});
    tree = std::make_shared<ulra::Tree>();
    ulra::install_words_measure(*tree);
    ulra::current_view_tree = tree;
  }
  void TearDown() override {
    app_samples().clear();
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
    ulra::current_view_tree.reset();
    ulra::clear_all_side_tables();
    ulra::rides() = ulra::RideState{};
  }
  const ulra::Node* words_node(const String& words) {
    for (int32_t slot = 0; slot < tree->size(); ++slot) {
      const ulra::Node& n = tree->node(slot);
      if (n.alive && n.paint.words == words) return &n;
    }
    return nullptr;
  }
};

TEST_F(BandTiles, ANameTooLongForItsTileStaysOnOneLineWithAGlowBehindIt) {
  // Runs of 9, 12 and 30 s: tiles of about 71, 95 and 239 px, each wide enough for a name.
  app_samples() = {{1e12, u"gnome-terminal"},
                   {1e12 + 9000, u"nautilus"},
                   {1e12 + 21000, u"firefox"},
                   {1e12 + 51000, u"code"}};
  bump_buffer_version();
  set_view_range(0, 180000);
  view_transition().set(ViewTransition{});
  ulra::View root = tree->root_view();
  band_app_tiles(root, [] { return 1440.0; });
  tree->set_size(1440, 900, 0);
  tree->frame(0);

  const double line = part_text_line_height(12);
  for (const char16_t* app : {u"gnome-terminal", u"nautilus", u"firefox"}) {
    const String name = app;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const ulra::Node* n = words_node(app_display_name(app));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->paint.words_look.wraps, 0);
    // One line high, so nothing reaches above or below the 32 px strip.
    EXPECT_LE(n->placed_height, line + 0.5);
  }

  // Painted: the halo is one tinted-mask instance of its colour before the glyphs.
  ulra::halo_state() = ulra::HaloState{};
  ulra::HaloAtlas& a = ulra::halo_atlas();
  a = ulra::HaloAtlas{};
  a.scale = 1;
  a.pixels = [](int32_t, int32_t w, int32_t h) {
    return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(w * h * 4, 255));
  };
  a.fits = [](int32_t w, int32_t h) { return w <= 512 && h <= 512; };
  a.alloc = [](int32_t, int32_t, int32_t) {
    return std::optional<ulra::HaloCell>(ulra::HaloCell{4, 8, 1, 0});
  };
  a.upload = [](const ulra::HaloCell&, int32_t, int32_t, const std::vector<uint8_t>&) {
    return true;
  };
  const ulra::Node* n = words_node(app_display_name(u"firefox"));
  ASSERT_NE(n, nullptr);
  ulra::push_clip_none();
  ulra::RecordedPaint r;
  ulra::record_node_paint(r, ulra::window_tree(), *tree, *n, n->placed_width, n->placed_height,
                          false);
  ulra::pop_clip();
  // One instance a letter, and the halo's.
  std::vector<const double*> glyphs;
  for (int32_t i = 0; i < r.recording.count(); ++i) {
    const double* p = r.recording.instances.data() + size_t(i) * ulra::kInstanceSize;
    if (p[ulra::slot::kind] == double(ulra::InstanceKind::glyph)) glyphs.push_back(p);
  }
  ASSERT_EQ(glyphs.size(), n->paint.words.size() + 1);
  const uint32_t want = theme_color(0x2b2d32ffu, 0xe6e8ecffu);
  auto byte = [](double v) { return uint32_t(v * 255 + 0.5); };
  const double* halo = glyphs[0];
  EXPECT_EQ(byte(halo[ulra::slot::red]), want >> 24);
  EXPECT_EQ(byte(halo[ulra::slot::green]), (want >> 16) & 0xff);
  EXPECT_EQ(byte(halo[ulra::slot::blue]), (want >> 8) & 0xff);
  EXPECT_EQ(halo[ulra::slot::p12], 4);  // the halo's cell
  EXPECT_LT(halo[ulra::slot::x], glyphs[1][ulra::slot::x]);
  ulra::halo_atlas() = ulra::engine_halo_atlas();
  ulra::halo_state() = ulra::HaloState{};
}

// A long buffer has thousands of unrecorded gaps; labels are made for those near the shown
// stretch only, and still appear where a gap is in view.
TEST_F(BandTiles, GapLabelsAreMadeForTheGapsNearTheShownStretchOnly) {
  // 4,000 pieces of 10 s, each followed by 2 minutes not recorded.
  std::vector<std::pair<double, double>> pieces;
  for (int i = 0; i < 4000; ++i) pieces.push_back({i * 130000.0, i * 130000.0 + 10000});
  testing::set_buffer(pieces);
  // Ten minutes from the middle of the buffer, gaps drawn at full length: 2.4 px a second.
  set_view_range(2000 * 130000.0, 600000);
  view_transition().set(ViewTransition{});
  ulra::View root = tree->root_view();
  band_gap_labels(root, [] { return 1440.0; });
  tree->set_size(1440, 900, 0);
  tree->frame(0);

  const String label = translate_text(u"未录制");
  auto labels = [&] {
    int made = 0, shown = 0;
    for (int32_t slot = 0; slot < tree->size(); ++slot) {
      const ulra::Node& n = tree->node(slot);
      if (!n.alive || n.paint.words != label) continue;
      ++made;
      if (!n.not_shown && n.parent >= 0 && !tree->node(n.parent).not_shown) ++shown;
    }
    return std::make_pair(made, shown);
  };
  auto [made, shown] = labels();
  // Five gaps are in view; a window of three spans holds about fourteen.
  EXPECT_GE(shown, 4);
  EXPECT_LE(made, 40);

  // Moved far away: the labels follow the view instead of piling up.
  set_view_range(100 * 130000.0, 600000);
  tree->frame(16);
  std::tie(made, shown) = labels();
  EXPECT_GE(shown, 4);
  EXPECT_LE(made, 40);
}

}  // namespace
}  // namespace rovel
