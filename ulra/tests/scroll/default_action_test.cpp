// The default node of the topmost modal layer: Enter that nothing took runs its action.
#include "scroll/default_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scroll/scroll_box.h"

#include "../view/input_support.h"

namespace ulra {
namespace {

using test::box;

TEST(DefaultAction, OnlyTheOneDefaultNodeOfTheTopmostModalActs) {
  struct Case {
    const char* what;
    bool modal_open;
    bool second_default;
    bool first_inert;
    bool page_default;
    // Names of the actions expected to run, in order; an empty list also means run_default_action
    // must return false.
    std::vector<std::string> ran;
  } cases[] = {
      {"the dialog's one default", true, false, false, false, {"ok"}},
      {"no dialog open: nothing", false, false, false, false, {}},
      {"two defaults in the dialog: nothing", true, true, false, false, {}},
      {"an inert default is passed over: the other acts", true, true, true, false, {"other"}},
      {"a default outside the dialog never acts", true, false, false, true, {"ok"}},
  };
  for (const Case& c : cases) {
    // Each case builds its own tree, so marks and an open dialog cannot carry over into the next
    // row.
    Tree t;
    std::vector<std::string> ran;
    View page = box(t.root_view(), 0, 0, 300, 300);
    View dialog = box(t.root_view(), 50, 50, 200, 200);
    View ok = box(dialog, 0, 0, 50, 20);
    mark_default(ok, [&] { ran.push_back("ok"); });
    if (c.second_default) mark_default(box(dialog, 0, 30, 50, 20), [&] { ran.push_back("other"); });
    // The flag is set after the mark: ok stays marked but stops counting, so with a second default
    // one candidate is left and "other" runs.
    if (c.first_inert) t.node(ok.slot).refuses_presses = true;
    // This makes two marks in the tree, yet ok still runs: the limit of one default counts within
    // the dialog, not across the tree.
    if (c.page_default) mark_default(box(page, 0, 0, 10, 10), [&] { ran.push_back("page"); });
    if (c.modal_open) test::make_modal(dialog);
    t.set_size(400, 400, 0.0);
    t.frame(16);
    EXPECT_EQ(run_default_action(t, 20, std::nullopt), !c.ran.empty()) << c.what;
    EXPECT_EQ(ran, c.ran) << c.what;
    // A hint outside the dialog's layer finds nothing.
    if (c.modal_open) {
      EXPECT_FALSE(default_node(t, page.id())) << c.what;
    }
  }
}

TEST(DefaultAction, TheMarkGoesWithTheNode) {
  Tree t;
  View dialog = box(t.root_view(), 0, 0, 200, 200);
  View ok = box(dialog, 0, 0, 50, 20);
  int ran = 0;
  mark_default(ok, [&] { ++ran; });
  test::make_modal(dialog);
  t.set_size(400, 400, 0.0);
  t.frame(16);
  EXPECT_EQ(default_count(t), 1);
  // A hint inside the modal layer, here the default node itself, does find the default.
  EXPECT_EQ(default_node(t, ok.id()), ok.id());
  ok.remove();
  // The count is read after this frame, so the test does not tell whether the mark goes at the
  // removal or during the frame.
  t.frame(32);
  EXPECT_EQ(default_count(t), 0);
  // The dialog is still open, but with no default left in it Enter is reported as not handled.
  EXPECT_FALSE(run_default_action(t, 40, std::nullopt));
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace ulra
