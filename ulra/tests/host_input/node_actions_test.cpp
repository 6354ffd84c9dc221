// The text gathered for a node from its subtree, where a control with an id of its own keeps
// its words, and accessibility actions delivered to window-tree nodes by id.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "made/made_parts.h"
#include "support.h"
#include "window/access_records.h"
#include "window_input/node_actions.h"

namespace ulra {
namespace {

using test::HostInputFixture;

// A row with the words "Play", an empty text and a button (id 42) that says "Stop".
AccessWindow row_with_button(double button_side) {
  AccessWindow w;
  w.width = w.height = 1000;
  // Returns the node's index. Parent and child links are indices into w.nodes, so they stay valid
  // while the vector grows.
  auto node = [&](int32_t kind, int32_t parent, const char16_t* text) {
    AccessNode n;
    n.kind = kind;
    n.parent = parent;
    n.text = text;
    w.nodes.push_back(n);
    return int32_t(w.nodes.size() - 1);
  };
  // Needs at least one child, since it reads kids.front(). The last child's next_sibling keeps its
  // default.
  auto link = [&](int32_t parent, std::vector<int32_t> kids) {
    w.nodes[size_t(parent)].first_child = kids.front();
    for (size_t i = 0; i + 1 < kids.size(); ++i)
      w.nodes[size_t(kids[i])].next_sibling = kids[i + 1];
  };
  const int32_t row = node(0, -1, u"");
  const int32_t play = node(1, row, u"Play");
  const int32_t blank = node(1, row, u"");
  const int32_t button = node(0, row, u"");
  const int32_t stop = node(1, button, u"Stop");
  link(row, {play, blank, button});
  link(button, {stop});
  // Taken after the last push_back, because a growing vector would leave the reference dangling.
  AccessNode& b = w.nodes[size_t(button)];
  b.id = 42;
  b.presses = true;
  // The window is 1000 by 1000, so side 100 covers 1% of it and side 975 covers 950,625 of
  // 1,000,000, just over 95%.
  b.w = b.h = button_side;
  return w;
}

TEST(NodeTexts, AControlWithAnIdKeepsItsWordsUnlessItCoversMostOfTheWindow) {
  struct Case {
    const char* name;
    double side;
    std::u16string name_text, dump_text;
  } cases[] = {
      {"a small button is a control of its own", 100, u"Play", u"Play Stop"},
      {"one covering 95% of the window lends its words", 975, u"Play Stop", u"Play Stop"},
  };
  for (const Case& c : cases) {
    AccessWindow w = row_with_button(c.side);
    // The empty text adds neither words nor a blank.
    EXPECT_EQ(press_label(w, 0), c.name_text) << c.name;
    // The dump text includes the button's words at either size. The label leaves them out while
    // the button counts as a control of its own.
    EXPECT_EQ(item_tree_text(w, 0), c.dump_text) << c.name;
  }
}

struct NodeActions : HostInputFixture {
  std::vector<int32_t> hovered;
  std::vector<int32_t> motion_events;
  NodeActions() {
    // Actions look nodes up by key_id, so 77 and 78 are the ids this window carries.
    for (int32_t id : {77, 78}) w().node(w().push_node(0)).key_id = id;
    input().hooks.hover_by_id = [this](int32_t id) { hovered.push_back(id); };
    // Node 78 gets a motion handler and 77 does not, which lets the tests tell the two outcomes
    // apart.
    keep_node_motion_handler(78, [this](int32_t e) { motion_events.push_back(e); });
  }
  // The kept motion handler captures this fixture, so it must not outlive it.
  ~NodeActions() override { reset_node_actions(); }
  int32_t key_epoch() { return hand().key_epoch.untracked(); }
};

TEST_F(NodeActions, AnActionByIdIsNotedAndHoversOrDrivesTheNodesMotion) {
  set_made_node_state(77, std::make_shared<int>(1));
  // Read before the action, because the test checks a step of one rather than a fixed value.
  const int32_t epoch = key_epoch();
  run_node_action(77, 0);
  using Actions = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(input().pending_access_actions, (Actions{{77, 0}}));
  EXPECT_EQ(hovered, std::vector<int32_t>{77});
  EXPECT_EQ(made_node_state(77), nullptr);  // its motion states are dropped
  EXPECT_EQ(key_epoch(), epoch + 1);
  // Actions 1 and 2 reach the motion handler as events 5 and 6.
  run_node_action(78, 1);
  run_node_action(78, 2);
  EXPECT_EQ(motion_events, (std::vector<int32_t>{5, 6}));
  // Every action run here is noted in order, whether it hovered a node or drove its motion.
  EXPECT_EQ(input().pending_access_actions, (Actions{{77, 0}, {78, 1}, {78, 2}}));
}

TEST_F(NodeActions, AnIdTheWindowDoesNotCarryChangesNothing) {
  const int32_t epoch = key_epoch();
  // Tries the hover action and both motion actions, so no branch may note, call or count anything
  // for an unknown id.
  for (int32_t action : {0, 1, 2}) run_node_action(999, action);
  EXPECT_TRUE(input().pending_access_actions.empty());
  EXPECT_TRUE(hovered.empty());
  EXPECT_TRUE(motion_events.empty());
  EXPECT_EQ(key_epoch(), epoch);
}

}  // namespace
}  // namespace ulra
