// Placing a node (its scale held to a limit), where its ground is drawn, the words version
// of a node, settled leaves, and small read-outs of a node.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/stretch.h"
#include "view/tree.h"

namespace ulra {
namespace {

struct Placed {
  Tree t;
  View v;
  Placed() {
    t.set_size(400, 400, 0.0);
    v = t.root_view().child(nullptr);
    set_width(v, std::optional<double>(100.0));
    set_height(v, std::optional<double>(100.0));
  }
  Node& n() { return t.node(v.slot); }
};

// The limit is the most points an edge may move; the farthest edge of a 100-point box scaled
// about its centre lies 50 points out.
TEST(Placing, AScaledNodeIsHeldBackToItsScaleLimit) {
  struct Case {
    const char* name;
    double scale, limit, fx, want;
  };
  const Case cases[] = {
      {"limited about the centre", 2, 10, 0.5, 1.2},
      {"no limit", 2, 0, 0.5, 2},
      {"a limit farther than the edge moves", 2, 60, 0.5, 2},
      {"shrinking is held back too", 0.5, 10, 0.5, 0.8},
      {"about the left edge the far edge is 100 out", 2, 10, 0, 1.1},
      {"an unscaled node", 1, 10, 0.5, 1},
  };
  for (const Case& c : cases) {
    Placed p;
    set_scale_at(p.v, c.scale, ScaleOrigin{0, c.fx, 0.5}, c.limit);
    p.t.frame(16);
    EXPECT_NEAR(p.n().laid_scale, c.want, 1e-12) << c.name;
  }
}

TEST(Placing, AGroundDrawnOffTheBoxIsReadForThePaintSideAndRepaintsTheNode) {
  Placed p;
  p.t.frame(16);
  EXPECT_TRUE(p.t.ground_drawn(p.v.id()).is_zero());
  Signal<double> grow(0);
  set_ground_drawn(p.v, Live<GroundBox>([&] { return GroundBox{-2, -3, grow.get(), 6}; }));
  EXPECT_EQ(p.t.ground_drawn(p.v.id()), (GroundBox{-2, -3, 0, 6}));
  p.t.frame(32);
  p.t.repainted.clear();
  grow.set(8);
  p.t.frame(48);
  EXPECT_EQ(p.t.ground_drawn(p.v.id()), (GroundBox{-2, -3, 8, 6}));
  // The recorded paint holds the ground, so a change records the node again.
  bool repainted = false;
  for (const NodeId& id : p.t.repainted) repainted = repainted || id == p.v.id();
  EXPECT_TRUE(repainted);
  // A gone node answers the zero box.
  NodeId gone = p.v.id();
  p.v.remove();
  p.t.frame(64);
  EXPECT_TRUE(p.t.ground_drawn(gone).is_zero());
}

TEST(Placing, TheWordsVersionMovesWhenWordsOrTheirLookChange) {
  Placed p;
  set_words(p.v, String(u"one"));  // nothing follows these words yet: no version to raise
  EXPECT_FALSE(p.n().words_signal.has_value());
  p.n().words_signal.emplace(0);
  set_words(p.v, String(u"two"));
  EXPECT_EQ(p.n().words_signal->untracked(), 1);
  TextLook look;
  look.size = 30;
  set_words_look(p.v, look);
  EXPECT_EQ(p.n().words_signal->untracked(), 2);
}

// A builder that set no property and left no layout children makes a settled leaf; a
// structure-transparent child counts by what it holds.
TEST(Placing, SettledLeavesAreMarkedOnlyWhenNothingChangedAndNothingIsLaidBelow) {
  Placed p;
  View bare = p.v.child(nullptr);
  int32_t counter = p.t.change_counter;
  EXPECT_TRUE(p.t.settle_built(bare, counter));
  EXPECT_TRUE(p.t.node(bare.slot).settled_leaf);

  View holder = p.v.child(nullptr);
  View empty_structure = holder.structure_child();
  counter = p.t.change_counter;
  EXPECT_TRUE(p.t.children_unchanged(holder.slot, counter));
  empty_structure.child(nullptr);
  counter = p.t.change_counter;
  EXPECT_FALSE(p.t.settle_built(holder, counter));
  EXPECT_FALSE(p.t.node(holder.slot).settled_leaf);

  View later = p.v.child(nullptr);
  counter = p.t.change_counter;
  set_alpha(later, 0.5);
  EXPECT_FALSE(p.t.settle_built(later, counter));
  EXPECT_FALSE(p.t.settle_built(View::dead(&p.t), counter));
}

TEST(Placing, ReadOutsOfStretchFadesAndTurnAnswerZeroForAGoneNode) {
  Placed p;
  set_stretch(p.v, std::pair<double, double>{-4, 4});
  set_fades(p.v, Insets{1, 2, 3, 4});
  set_turn(p.v, 0.5, 3);
  EXPECT_EQ(p.t.stretch_of(p.v.id()), (std::pair<double, double>{-4, 4}));
  EXPECT_EQ(p.t.fades_of(p.v.id()), (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(p.t.turn_of(p.v.id()), 0.5);
  EXPECT_EQ(p.t.turn_kind_of(p.v.id()), 3);
  NodeId gone = p.v.id();
  p.v.remove();
  p.t.frame(16);
  EXPECT_EQ(p.t.stretch_of(gone), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(p.t.turn_kind_of(gone), 0);
  // The slot made again holds no kind of the node that lived there.
  View again = p.t.root_view().child(nullptr);
  EXPECT_EQ(p.t.turn_kind_of(again.id()), 0);
  // One shared record for every gone node.
  EXPECT_EQ(&p.t.fades_of(gone), &p.t.fades_of(NodeId{99, 7}));
  EXPECT_EQ(p.t.fades_of(gone), (std::array<double, 4>{0, 0, 0, 0}));
}

TEST(Placing, AFocusGetterFollowsTheViewItsCellHoldsOnceItIsThere) {
  Placed p;
  auto cell = std::make_shared<std::optional<View>>();
  std::function<int32_t()> focus_of = focused_getter(cell);
  EXPECT_EQ(focus_of(), 0);
  *cell = p.v;
  EXPECT_EQ(focus_of(), 0);
  set_focus(p.t, p.v.id(), 2);
  EXPECT_EQ(focus_of(), 2);
}

}  // namespace
}  // namespace ulra
