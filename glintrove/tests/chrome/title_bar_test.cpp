// The title bar on the test host: the maximise button tells a maximised window from a restored
// one whenever the window's size changes with it.
#include <gtest/gtest.h>

#include <memory>

#include "rovel/views/main_chrome.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window_host/node_recording.h"
#include "zq/startup.h"

namespace rovel {
namespace {

bool says(const ulra::Tree& tree, const String& label) {
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const ulra::Node& n = tree.node(slot);
    if (n.alive && n.says && n.says->label == label) return true;
  }
  return false;
}

TEST(TitleBar, TheMaximiseButtonFollowsTheWindowsState) {
  auto host = ulra::testing::install_test_host();
  ulra::reset_text_engine();
  zq::zq_package_init();
  auto tree = std::make_shared<ulra::Tree>();
  ulra::install_words_measure(*tree);
  title_bar_view(tree->root_view());
  tree->set_size(1000, 600, 0);
  tree->frame(0);
  EXPECT_TRUE(says(*tree, u"最大化"));
  EXPECT_FALSE(says(*tree, u"还原"));
  // Maximised: the desktop makes the window as large as the screen.
  host->slots.is_maximized.value = true;
  tree->set_size(1920, 1040, 16);
  tree->frame(16);
  tree->frame(32);
  EXPECT_TRUE(says(*tree, u"还原"));
  EXPECT_FALSE(says(*tree, u"最大化"));
  // Restored.
  host->slots.is_maximized.value = false;
  tree->set_size(1000, 600, 48);
  tree->frame(48);
  tree->frame(64);
  EXPECT_TRUE(says(*tree, u"最大化"));
}

}  // namespace
}  // namespace rovel
