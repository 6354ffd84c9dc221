// An app whose scroll box content is short while the box can scroll and tall while it cannot:
// its measure never settles. The app stays up, the rule is reported once, and every frame
// ends with the last result standing.
#include <optional>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "view/binding.h"

namespace ulra {
namespace {

using OscillatingMeasure = Runtime;

TEST_F(OscillatingMeasure, TheAppStaysUpReportsOnceAndItsFramesEnd) {
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  std::shared_ptr<ScrollState> state = ScrollState::make(false, false, 0);
  View content_row;
  run_app(u"Glintrove", {}, [&](View root) {
    View area = root.child(nullptr);
    set_width(area, std::optional<double>(300.0));
    set_height(area, std::optional<double>(400.0));
    scroll_area(area, state, ContentBuilder([&](View content) {
                  content_row = content.child(nullptr);
                  set_height(content_row, [state]() -> std::optional<double> {
                    return state->max_offset() > 0 ? 300.0 : 1000.0;
                  });
                }));
  });
  int32_t frames_ended = 0;
  for (int i = 0; i < 6; ++i) {
    next_frame();
    if (!frame_building) ++frames_ended;
  }
  set_rule_hook(nullptr);
  EXPECT_EQ(frames_ended, 6);
  ASSERT_TRUE(current_view_tree);
  ASSERT_TRUE(node_alive(content_row));
  const double h = current_view_tree->node(content_row.slot).layout.height;
  EXPECT_TRUE(h == 300 || h == 1000) << h;  // one of the two answers, not a blend
  int32_t oscillation_reports = 0;
  for (const std::string& m : reports)
    if (m.rfind("View::scrolls:", 0) == 0) ++oscillation_reports;
  EXPECT_EQ(oscillation_reports, 1) << (reports.empty() ? "" : reports.front());
}

}  // namespace
}  // namespace ulra
