// The title bar on the test host: the maximise button tells a maximised window from a restored
// one whenever the window's size changes with it; the balancing read of the side groups' widths
// is held against the layout after it.
#include <gtest/gtest.h>

#include <memory>

#include "app/readback.h"
#include "rovel/common/prefs.h"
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
    if (n.alive && n.cold_read().says && n.cold_read().says->label == label) return true;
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

// The bar balances its title by the laid widths of its outer groups, read a moment after what
// they show changes. Those reads are checked against the next layout: words that changed after
// the read (a language switch) ask for another layout naming the bar's reading place.
TEST(TitleBar, TheSideWidthsReadIsCheckedAgainstTheLayoutAfterIt) {
  auto host = ulra::testing::install_test_host();
  ulra::reset_text_engine();
  zq::zq_package_init();
  ulra::readback_reset();
  ulra::readback_install();
  std::vector<std::string> asked;
  ulra::readback_hooks().mark_layout_dirty_for = [&](const std::string& r) { asked.push_back(r); };
  const String language_before = language().untracked();
  language().set(u"zh");
  auto tree = std::make_shared<ulra::Tree>();
  ulra::install_words_measure(*tree);
  title_bar_view(tree->root_view());
  tree->set_size(1000, 600, 0);
  double t = 0;
  auto run_to = [&](double to) {
    for (; t <= to; t += 16) {
      tree->advance_clock(t);
      tree->frame(t);
    }
  };
  ulra::begin_readback_pass();
  run_to(1000);
  const std::string place_of_bar = "glintrove/src/rovel/views/main_chrome.cpp:";
  ASSERT_FALSE(ulra::readback_tables().laid_size_reads.empty());
  for (const auto& [box, read] : ulra::readback_tables().laid_size_reads)
    EXPECT_EQ(read.place.rfind(place_of_bar, 0), 0u) << read.place;
  EXPECT_TRUE(ulra::readback_value().empty());
  // Read after the switch, then the words change again before the check.
  ulra::begin_readback_pass();
  language().set(u"en");
  run_to(t + 100);
  ASSERT_FALSE(ulra::readback_tables().laid_size_reads.empty());
  language().set(u"zh");
  run_to(t + 16);
  std::vector<std::string> reasons = ulra::readback_value();
  ASSERT_FALSE(reasons.empty());
  for (const std::string& r : reasons) {
    EXPECT_EQ(r.rfind("laid_size of box ", 0), 0u) << r;
    EXPECT_NE(r.find(", read at " + place_of_bar), std::string::npos) << r;
  }
  EXPECT_EQ(asked, reasons);
  ulra::readback_reset();
  language().set(language_before);
}

}  // namespace
}  // namespace rovel
