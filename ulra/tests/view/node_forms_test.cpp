// The look setter and its draw closure, the send-event defaults, the wheel hook's default,
// and the queries over the clock-bound and tag tables, empty and filled.
#include <gtest/gtest.h>

#include <memory>

#include "view/node_forms.h"

namespace ulra {
namespace {

TEST(SetLook, ANodeWithoutADrawClosureGetsTheDefaultAndASecondCallOnlyRestyles) {
  Tree t;
  View v = t.root_view().child(nullptr);
  EXPECT_FALSE(has_draw(t, v.id()));
  Look look;
  look.ground = 0x112233ff;
  EXPECT_EQ(set_look(v, look), v);
  EXPECT_TRUE(has_draw(t, v.id()));
  ASSERT_TRUE(given_look(t, v.id()));
  EXPECT_EQ(given_look(t, v.id())->ground, 0x112233ffu);
  // A draw closure of the node's own stays; the look is replaced, none allowed.
  int drawn = 0;
  uint32_t seen = 1;
  set_draw(v, [&](const Tree&, NodeId, const Look& l) {
    ++drawn;
    seen = l.ground;
  });
  set_look(v, std::nullopt);
  EXPECT_FALSE(given_look(t, v.id()));
  EXPECT_TRUE(run_draw(t, v.id()));
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(seen, 0u);
  look.ground = 5;
  set_look(v, look);
  EXPECT_TRUE(run_draw(t, v.id()));
  EXPECT_EQ(seen, 5u);
  // A dead view is answered unchanged; a reused slot has no look and no draw closure.
  v.remove();
  EXPECT_EQ(set_look(v, look), v);
  View again = t.root_view().child(nullptr);
  ASSERT_EQ(again.slot, v.slot);
  EXPECT_FALSE(given_look(t, again.id()));
  EXPECT_FALSE(run_draw(t, again.id()));
}

TEST(EmptyTables, QueriesAnswerTheirEmptyValuesAndReadEntriesOnceFilled) {
  Tree t;
  View outer = t.root_view().child(nullptr);
  View inner = outer.child(nullptr);
  View leaf = inner.child(nullptr);
  EXPECT_EQ(clock_bound_count(t), 0);
  EXPECT_FALSE(clock_due(t, inner.slot, inner.generation));
  EXPECT_FALSE(clock_bound_at(t, inner.id(), 0));
  EXPECT_FALSE(clock_bound_under(t, leaf.id(), 0));
  EXPECT_EQ(tagged_count(t), 0);
  EXPECT_EQ(tagged_ancestor(t, leaf.slot), nullptr);
  EXPECT_EQ(tag_depth(t, leaf.slot), 0);
  EXPECT_TRUE(wheel_hook_allows(t));

  t.advance_clock(100);
  set_clock_bound(t, inner.id(), 150, 300);
  EXPECT_EQ(clock_bound_count(t), 1);
  EXPECT_TRUE(clock_due(t, inner.slot, inner.generation));
  EXPECT_FALSE(clock_due(t, inner.slot, inner.generation + 1));
  EXPECT_TRUE(clock_bound_at(t, inner.id(), 299));
  EXPECT_FALSE(clock_bound_at(t, inner.id(), 300));
  EXPECT_TRUE(clock_bound_under(t, leaf.id(), 250));  // inside the bound node
  EXPECT_FALSE(clock_bound_under(t, outer.id(), 250));
  EXPECT_FALSE(clock_bound_under(t, leaf.id(), 300));

  // Tags: the record of the node or its nearest ancestor; depth 2 under a marked ancestor
  // with a record on or above it, 1 for a marked node itself.
  auto rec = std::make_shared<int>(1);
  set_tag(t, outer.id(), rec, false);
  EXPECT_EQ(tagged_ancestor(t, leaf.slot), rec);
  EXPECT_EQ(tag_depth(t, leaf.slot), 0);
  set_tag(t, leaf.id(), nullptr, true);
  EXPECT_EQ(tag_depth(t, leaf.slot), 1);
  set_tag(t, inner.id(), nullptr, true);
  EXPECT_EQ(tag_depth(t, leaf.slot), 2);
  EXPECT_EQ(tagged_count(t), 1);
  outer.remove();  // a removed node's record no longer counts
  EXPECT_EQ(tagged_count(t), 0);
  EXPECT_EQ(clock_bound_count(t), 0);

  set_wheel_hook(t, [] { return false; });
  EXPECT_FALSE(wheel_hook_allows(t));
}

TEST(SendEventDefaults, WithoutACellTheEventStillGoesToTheNodeUnderThePoint) {
  Tree t;
  t.set_size(200, 100, 0.0);
  View v = t.root_view().child(nullptr);
  LayoutStyle& st = t.node(v.slot).layout.style;
  set_width(st, points(50));
  set_height(st, points(40));
  v.on_press([] {});
  t.frame(16);
  int hits = 0;
  auto wants = [](const Node& n) { return static_cast<bool>(n.cold_read().press_handler); };
  auto handler = [&](Node&, double, double, double) { ++hits; };
  EXPECT_TRUE(send_event_defaults(t, 10, 10, 20, wants, handler));
  auto cell = std::make_shared<int32_t>(-1);
  EXPECT_FALSE(send_event_defaults(t, 150, 80, 30, wants, handler, cell));
  EXPECT_EQ(*cell, -1);
  EXPECT_TRUE(send_event_defaults(t, 10, 10, 40, wants, handler, cell));
  EXPECT_EQ(*cell, v.slot);
  EXPECT_EQ(hits, 2);
}

TEST(TipHosts, AViewGetsTheHostOfItsNearestAncestorThatHasOneAndNoneWithoutAny) {
  Tree t;
  View outer = t.root_view().child(nullptr);
  View inner = outer.child(nullptr);
  View leaf = inner.child(nullptr);
  View beside = t.root_view().child(nullptr);
  EXPECT_FALSE(tip_host_of(leaf)) << "no host registered";
  auto far = std::make_shared<int>(1), near = std::make_shared<int>(2);
  add_tip_host(outer, far);
  add_tip_host(inner, near);
  ASSERT_TRUE(tip_host_of(leaf));
  EXPECT_EQ(tip_host_of(leaf)->host, near);
  EXPECT_EQ(tip_host_of(inner)->host, near) << "a host's own view is inside it";
  EXPECT_FALSE(tip_host_of(beside));
  Tree other;
  EXPECT_FALSE(tip_host_of(other.root_view().child(nullptr))) << "another tree's slots";
  // A host whose view is gone holds nothing; the next one up answers.
  inner.remove();
  View again = outer.child(nullptr);
  EXPECT_EQ(tip_host_of(again)->host, far);
  EXPECT_FALSE(tip_host_of(leaf)) << "a dead view";
  forget_tip_hosts();
  EXPECT_FALSE(tip_host_of(again));
}

}  // namespace
}  // namespace ulra
