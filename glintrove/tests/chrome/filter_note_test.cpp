// The control bar on the test host: while an application filter is set, a note beside the
// filter button gives the chosen applications' runs and their time; without one it is left out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "rovel/common/prefs.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/logs.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/main_chrome.h"
#include "text/text_engine.h"
#include "timeline/manual_clock.h"
#include "timeline/two_apps.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window_host/node_recording.h"
#include "zq/startup.h"

namespace rovel {
namespace {

using testing::ManualClock;
using testing::set_buffer;

// Over the minute of two applications.
struct FilterNote : ::testing::Test {
  ManualClock clock;
  std::shared_ptr<ulra::testing::TestHost> host;
  std::shared_ptr<ulra::Tree> tree;
  double at = 0;

  void SetUp() override {
    host = ulra::testing::install_test_host();
    ulra::reset_text_engine();
    zq::zq_package_init();
    clock.install();
    testing::start_a_minute_of_two_apps();
    clip_mode().set(false);
    app_filter_selection().set({});
    tree = std::make_shared<ulra::Tree>();
    ulra::install_words_measure(*tree);
    bottom_area_view(tree->root_view());
    tree->set_size(1200, 200, 0);
  }
  void TearDown() override {
    tree.reset();
    app_filter_selection().set({});
    set_app_filter_source({});
    app_samples().clear();
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
    clock.uninstall();
  }
  // Whether the node holding these words is shown; none when no node holds them.
  std::optional<bool> shown(const String& words) const {
    for (int32_t slot = 0; slot < tree->size(); ++slot) {
      const ulra::Node& n = tree->node(slot);
      if (n.alive && n.paint.words == words) return !n.hides;
    }
    return std::nullopt;
  }
};

TEST_F(FilterNote, TheBarNotesTheChosenRunsOnlyWhileAFilterIsSet) {
  struct Case {
    const char16_t* language;
    std::vector<String> chosen;
    const char16_t* note;  // empty: no note
  } cases[] = {{u"zh", {u"B"}, u"2 段 · 共 20 秒"},
               {u"zh", {}, u""},
               {u"zh", {u"A", u"B"}, u"1 段 · 共 1 分"},
               {u"en", {u"B"}, u"2 stretches · 20 s"},
               {u"en", {u"A", u"B"}, u"1 stretch · 1 min"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.size());
    language().set(c.language);
    app_filter_selection().set(c.chosen);
    tree->frame(at += 16);
    tree->frame(at += 16);
    EXPECT_EQ(ulra::untracked([] { return pieces_summary(); }), String(c.note));
    if (*c.note != 0) {
      EXPECT_EQ(shown(c.note), std::optional<bool>(true));
    }
  }
  // Folded gaps without a filter make runs too, but the note belongs to the filter.
  language().set(u"zh");
  app_filter_selection().set({});
  set_buffer({{0, 20000}, {4000000, 4010000}});
  fold_gaps().set(true);
  tree->frame(at += 16);
  tree->frame(at += 16);
  const String folded = ulra::untracked([] { return pieces_summary(); });
  ASSERT_FALSE(folded.empty());
  EXPECT_NE(shown(folded), std::optional<bool>(true));
}

}  // namespace
}  // namespace rovel
