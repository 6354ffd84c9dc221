// The text-fit checks over plain records: boxes past the window's edge or past the box they sit
// in, and siblings that overlap.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lint/lint_walk.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Tests write positions and sizes straight into records, in window coordinates: a child's x counts
// from the window, not from its parent.
struct TextFit : ::testing::Test {
  std::shared_ptr<WindowTree> window = WindowTree::make();
  WindowTree& w = *window;
  TextFit() {
    w.width = 400;
    w.height = 300;
  }
  // Returns the new record's index, which is also its slot, so node_count must match the length of
  // the list. A negative parent makes a record that is linked under nothing.
  int32_t add(int32_t parent, double x, double y, double width, double height) {
    const int32_t i = w.node_count;
    std::unique_ptr<UiNode> r = ui_node_new();
    r->slot = i;
    r->parent = parent;
    r->x = x;
    r->y = y;
    r->laid_width = width;
    r->laid_height = height;
    r->drawn.ground = 0xffffffffu;
    w.nodes.push_back(std::move(r));
    w.node_count = i + 1;
    if (parent >= 0) w.append_child_record(parent, i);
    return i;
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const Finding& f : lint_text_fit(w)) out.push_back(f.message);
    return out;
  }
};

TEST_F(TextFit, AChildPastTheBoxItSitsInCountsFromMoreThanOne) {
  struct Case {
    double over;
    const char* expected;  // nullptr: nothing
  } cases[] = {{0.9, nullptr}, {1.1, " runs 1 past "}};
  for (const Case& c : cases) {
    // Assigning into the same tree keeps the fixture's reference good and starts the indices at 0
    // again; the width has to be set anew.
    w = WindowTree{};
    w.width = 400;
    const int32_t card = add(-1, 10, 10, 200, 100);
    // The card ends at 10 + 200 = 210 and the child at 20 + 190 + over, so 1.1 ends at 211.1 and
    // is told as 1.
    const int32_t child = add(card, 20, 20, 190 + c.over, 40);
    const std::vector<std::string> found = messages();
    if (c.expected == nullptr) {
      // found[0] is read only when the check fails, that is, when there is a message.
      EXPECT_TRUE(found.empty()) << found[0];
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], describe_box(w, child) + c.expected + describe_box(w, card));
  }
}

TEST_F(TextFit, ABoxAndItsChildPastTheWindowsEdgeAreToldOnceForTheBox) {
  // Both boxes end at 430, 30 past the width of 400, and the child stays within its parent.
  const int32_t box = add(-1, 230, 10, 200, 100);
  add(box, 240, 20, 190, 40);
  const std::vector<std::string> found = messages();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], describe_box(w, box) + " runs 30 past the window's edge");
}

TEST_F(TextFit, OverlappingChildrenAreMeasuredAlongTheirBoxsAxis) {
  struct Case {
    int32_t axis;
    const char* by;
  } cases[] = {{0, " overlap by 5, in "}, {1, " overlap by 20, in "}};
  for (const Case& c : cases) {
    w = WindowTree{};
    w.width = 400;
    const int32_t row = add(-1, 0, 0, 300, 100);
    w.node(row).drawn.ground = 0;
    w.node(row).axis = c.axis;
    // Along x, 0 to 50 meets 45 to 95 and shares 5; along y both span 0 to 20 and share 20.
    const int32_t a = add(row, 0, 0, 50, 20);
    const int32_t b = add(row, 45, 0, 50, 20);
    const std::vector<std::string> found = messages();
    ASSERT_EQ(found.size(), 1u) << c.axis;
    EXPECT_EQ(found[0],
              describe_box(w, a) + " and " + describe_box(w, b) + c.by + describe_box(w, row));
  }
}

}  // namespace
}  // namespace ulra
