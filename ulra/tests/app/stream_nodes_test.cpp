// Stream nodes: the registry that ties nodes to streams and keeps a stream in one place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/stream_nodes.h"
#include "view/node_state.h"

namespace ulra {
namespace {

// Streams are tied to nodes with stream_node and looked up by node id with stream_slot_of. The
// registry behind both is shared by the whole program, so it is emptied before and after each
// test. Tests compare stream_changes before and after a step to see how many registrations came or
// went, and rules collects the reports that arrive through the rule hook.
struct StreamNodes : ::testing::Test {
  Tree tree;
  View root = View::ref_at(tree, 0);
  std::vector<std::string> rules;
  void SetUp() override {
    stream_registry() = StreamRegistry{};
    forget_reported_rules();
    set_rule_hook([this](const std::string& m) { rules.push_back(m); });
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to be gone before the fixture is destroyed.
    set_rule_hook(nullptr);
    stream_registry() = StreamRegistry{};
  }
  int64_t changes() const { return stream_registry().stream_changes; }
};

TEST_F(StreamNodes, ANodeRegistersItsStreamStretchedAndNotDrawnDirectly) {
  auto s = std::make_shared<Stream>();
  View n = stream_node(root, s);
  const StreamSlot* slot = stream_slot_of(n.id());
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->stream, s);
  EXPECT_EQ(slot->fit.tag, 4);
  EXPECT_FALSE(slot->close_on_gone);
  EXPECT_FALSE(slot->direct_draw());
  EXPECT_EQ(changes(), 1);
  EXPECT_TRUE(rules.empty());
}

TEST_F(StreamNodes, TwoPlacedNodesOfOneTreeShowingOneStreamBothStayAndTheRuleIsReported) {
  auto s = std::make_shared<Stream>();
  View a = stream_node(root, s);
  int64_t before = changes();
  View b = stream_node(root, s);
  // One change only: the second node is added and the first is not taken out.
  EXPECT_EQ(changes(), before + 1);
  EXPECT_TRUE(stream_slot_of(a.id()) && stream_slot_of(b.id()));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_NE(rules[0].find("a stream is drawn in one place"), std::string::npos);
}

TEST_F(StreamNodes, AStreamHandedOnFromANodeThatLeftItsPlaceMovesWithoutAReport) {
  // The old node in a list row, marked out of placing, or in another Tree gives way.
  Tree other;
  // Each case builds the old node in a different way that lets it lose the stream without a
  // report.
  struct Case {
    const char* what;
    std::function<View(StreamPtr)> old_node;
  } cases[] = {
      {"list row",
       [&](StreamPtr s) {
         View row = root.child([](View) {});
         tree.node(row.slot).keyed_row = true;
         return stream_node(row, s);
       }},
      {"marked out",
       [&](StreamPtr s) {
         View box = root.child([](View) {});
         tree.node(box.slot).not_shown = true;
         return stream_node(box, s);
       }},
      {"other tree", [&](StreamPtr s) { return stream_node(View::ref_at(other, 0), s); }},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<Stream>();
    View old = c.old_node(s);
    int64_t before = changes();
    View now = stream_node(root, s);
    // Two changes: the old node's registration is dropped and the new one is added.
    EXPECT_EQ(changes(), before + 2) << c.what;
    EXPECT_FALSE(stream_slot_of(old.id())) << c.what;
    EXPECT_TRUE(stream_slot_of(now.id())) << c.what;
  }
  EXPECT_TRUE(rules.empty());
}

TEST_F(StreamNodes, AGoneNodeClosesItsStreamOnlyWhenAsked) {
  auto kept = std::make_shared<Stream>(), closed = std::make_shared<Stream>();
  View a = stream_node(root, kept, false);
  View b = stream_node(root, closed, true);
  // The ids are taken while the nodes still exist, because the registry is asked about them after
  // their removal.
  NodeId ida = a.id(), idb = b.id();
  a.remove();
  b.remove();
  tree.flush_detached();
  EXPECT_FALSE(stream_slot_of(ida));
  EXPECT_FALSE(stream_slot_of(idb));
  // Both nodes are gone, but only the stream registered with true is closed; the other stays
  // usable by its holder.
  EXPECT_FALSE(kept->closed);
  EXPECT_TRUE(closed->closed);
  int64_t before = changes();
  stream_forget(idb);  // no registration: nothing changes, nothing closes again
  // An id that never had a stream is ignored in the same way.
  stream_forget(NodeId{99, 0});
  EXPECT_EQ(changes(), before);
}

}  // namespace
}  // namespace ulra
