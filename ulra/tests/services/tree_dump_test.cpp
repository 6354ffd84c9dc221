// The tree text dump of a fixed tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tree_dump.h"
#include "field/field_window.h"
#include "field/text_field.h"
#include "input/channels.h"
#include "input/input_window.h"
#include "rides/rides.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

TEST(TreeDump, AFixedTreeGivesItsExpectedText) {
  // The arguments run kind, axis, then the rectangle. In the expected text kind 0 prints as col
  // with axis 1 and as row with axis 0; kinds 1, 2 and 3 print as text, list and editor.
  auto box = [](int32_t kind, int32_t axis, double x, double y, double w, double h) {
    DumpNode d;
    d.kind = kind;
    d.axis = axis;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    return d;
  };
  // The fractions pin the rounding to whole pixels: 10.5 prints as 11, 20.4 as 20 and 80.49 as 80.
  std::vector<DumpNode> n = {box(0, 1, 0, 0, 800, 600),    box(0, 0, 10.5, 20.4, 200, 30),
                             box(1, 0, 10, 20, 80.49, 17), box(3, 0, 90, 20, 100, 30),
                             box(2, 0, 0, 60, 800, 540),   box(3, 0, 0, 60, 800, 20)};
  // Children hang on index links into the flat vector: 0 leads to 1, whose children are 2 and then
  // 3, and whose sibling 4 holds 5.
  n[0].first_child = 1;
  n[1].first_child = 2;
  n[1].next_sibling = 4;
  n[2].text = u"say \"hi\"\nnow\t!";
  n[2].lines = 2;
  n[2].next_sibling = 3;
  n[3].field = std::make_pair(String(u"abc"), 2);
  n[4].first_child = 5;
  n[5].item = 4;
  std::string out;
  tree_text_dump(out, n, 0, 0);
  EXPECT_EQ(out,
            "col 0,0 800x600\n"
            "  row 11,20 200x30\n"
            "    text 10,20 80x17 \"say \\\"hi\\\"\\nnow\\t!\" lines=2\n"
            "    editor 90,20 100x30 \"abc\" caret=2\n"
            "  list 0,60 800x540\n"
            "    editor 0,60 800x20 item=4\n");
  // Slot 9 lies past the six nodes, so the dump appends nothing instead of reading beyond the
  // vector.
  std::string none;
  tree_text_dump(none, n, 9, 0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(quote_text(u"a\x01"), "\"a\\u{1}\"");
}

TEST(StateResets, ForgettingAFieldMovesTheGenerationOnlyWhenItHadAState) {
  FieldWindow w;
  TextFieldPtr kept = w.make_field(3);
  w.focused_id = 3;
  w.presses[8].node = 8;  // listed, but without a field state
  w.bars[8];
  const int32_t generation = w.fields_version.untracked();
  forget_text_field(w, 8);
  EXPECT_FALSE(w.presses.count(8));
  EXPECT_FALSE(w.bars.count(8));
  EXPECT_EQ(w.fields_version.untracked(), generation);
  forget_text_field(w, 3);
  EXPECT_EQ(w.field(3), nullptr);
  // The test's own pointer keeps the state alive after the window lets go of it; the removed flag
  // tells such a holder that the field is gone.
  EXPECT_TRUE(kept->removed);
  EXPECT_FALSE(w.presses.count(3));
  EXPECT_EQ(w.focused_id, 0);
  EXPECT_EQ(w.fields_version.untracked(), generation + 1);
  w.make_field(4);
  w.make_field(5);
  forget_text_fields(w);
  EXPECT_TRUE(w.fields.empty());
  EXPECT_TRUE(w.presses.empty());
}

TEST(StateResets, ReleasedGroupsAreDroppedOnceByTheNextPresent) {
  auto host = testing::install_test_host();
  std::vector<int32_t> dropped;
  host->slots.drop_instance_group.fn = [&](int32_t id) { dropped.push_back(id); };
  rides().live_groups[5] = nullptr;
  rides().live_groups[9] = nullptr;
  release_retained_groups();
  EXPECT_TRUE(rides().live_groups.empty());
  // The release emptied the live list, and the host hears of the ids in this call. The second call
  // finds none waiting.
  drop_released_groups();
  drop_released_groups();
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<int32_t>{5, 9}));
}

TEST(StateResets, AFingerDownBeforeTheResetDrivesNothingAfterIt) {
  auto host = testing::install_test_host();
  current_input = std::make_shared<InputWindow>();
  std::vector<int32_t> kinds;
  input().hooks.touch_pointer = [&](int32_t k, double, double, int32_t, bool) {
    kinds.push_back(k);
  };
  // The first argument is the phase, 0 for down, 1 for move and 2 for lift; the second tells the
  // fingers apart.
  on_touch(0, 4, 10, 20);
  test_reset();
  EXPECT_FALSE(input().contact_active[0]);
  // The old finger's move and lift reach nothing; a new finger starts afresh.
  on_touch(1, 4, 11, 21);
  on_touch(2, 4, 11, 21);
  on_touch(0, 6, 30, 30);
  // Both zeros are downs, one from finger 4 before the reset and one from finger 6 after it.
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, 0}));
  // The hook holds a reference to the local kinds, so it has to go before the test returns.
  input().hooks.touch_pointer = nullptr;
}

TEST(StateResets, AMadeNodesPendingLayoutGoes) {
  UiNode n;
  n.layout.measure = [](double, int32_t, double, int32_t) { return MeasuredSize{1, 1}; };
  // Declared after n, a and b are destroyed before it; the reset empties n's child list while both
  // still exist.
  LayoutNode a, b;
  n.layout.add_child(&a);
  n.layout.add_child(&b);
  reset_pending(n);
  EXPECT_FALSE(n.layout.measure);
  EXPECT_TRUE(n.layout.child_nodes.empty());
}

}  // namespace
}  // namespace ulra
