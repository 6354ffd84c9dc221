// The player's picture layers on a view tree: the paused chip's words follow a live language
// switch, and the chip has room for them however its first layout came about.
#include <gtest/gtest.h>

#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/player_view.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window_host/node_recording.h"
#include "window_host/window_host.h"
#include "zq/startup.h"

#include <functional>

namespace rovel {
namespace {

// Every word run under the view, in tree order.
std::u16string words_under(ulra::Tree& tree, const ulra::View& v) {
  std::u16string out = tree.node(v.slot).paint.words;
  for (const ulra::View& c : v.children()) {
    std::u16string w = words_under(tree, c);
    if (!w.empty()) out += (out.empty() ? u"" : u"|") + w;
  }
  return out;
}

TEST(PlayerView, ThePausedChipFollowsALanguageSwitch) {
  zq::zq_package_init();
  language().set(u"zh");
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  tree.advance_clock(1000);
  ulra::Signal<PlayState> state{PlayState{}};
  play_state_badge(
      root, state, [] { return false; }, [] { return true; });
  tree.frame(1000);
  EXPECT_EQ(words_under(tree, root), u"已暂停");
  language().set(u"en");
  tree.frame(1016);
  EXPECT_EQ(words_under(tree, root), u"Paused");
  language().set(u"zh");
  tree.frame(1032);
  EXPECT_EQ(words_under(tree, root), u"已暂停");
}

// A layout asked for early (a box read before the first frame) lays the chip while it is not
// there yet; the chip that then fades in is laid again with room for its words.
TEST(PlayerView, TheChipShownAfterAnEarlyLayoutHasItsWordsSize) {
  auto host = ulra::testing::install_test_host();
  host->slots.glyph_atlas_size.value = 2048;
  ulra::reset_text_engine();
  zq::zq_package_init();
  for (const char* lang : {"zh", "en"}) {
    SCOPED_TRACE(lang);
    language().set(lang[0] == 'z' ? u"zh" : u"en");
    const String words = translate_text(u"已暂停");
    auto tree = std::make_shared<ulra::Tree>();
    ulra::install_words_measure(*tree);
    ulra::current_view_tree = tree;
    tree->set_size(1440, 900, 0);
    tree->advance_clock(1000);
    ulra::Signal<PlayState> state{PlayState{}};
    ulra::Signal<bool> allowed{false};
    ulra::View root = tree->root_view();
    play_state_badge(
        root, state, [] { return false; }, [&allowed] { return allowed.get(); });
    (void)root.laid_size_now();
    allowed.set(true);
    for (double t = 1016; t <= 1400; t += 16) {
      tree->advance_clock(t);
      tree->frame(t);
    }
    const ulra::Node* text = nullptr;
    for (int32_t slot = 0; slot < tree->size(); ++slot)
      if (tree->node(slot).alive && tree->node(slot).paint.words == words) text = &tree->node(slot);
    ASSERT_NE(text, nullptr);
    const ulra::Node& chip = tree->node(text->parent);
    // One line of words beside the two bars, inside a 22 px chip 12 px in from the corner.
    EXPECT_GT(text->placed_width, 20);
    EXPECT_GT(text->placed_height, 10);
    EXPECT_LT(text->placed_height, 22);
    EXPECT_GT(chip.placed_width, text->placed_width);
    EXPECT_EQ(chip.placed_height, 22);
    EXPECT_EQ(chip.placed_x, 12);
    EXPECT_EQ(chip.placed_y, 12);
    ulra::current_view_tree.reset();
  }
  language().set(u"zh");
}

}  // namespace
}  // namespace rovel
