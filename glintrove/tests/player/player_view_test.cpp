// The player's picture layers on a view tree: the paused chip's words follow a live language
// switch.
#include <gtest/gtest.h>

#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/player_view.h"
#include "view/tree.h"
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

}  // namespace
}  // namespace rovel
