// The pick whose alternatives leave with a transition: crossfading with the holder's box
// along a row, in turn in a column, at once where nothing shows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/show_fade.h"

namespace ulra {
namespace {

constexpr double kLeaveMs = 200;

// A pick of boxes whose width (in a row) or height (in a column) is 20 x |key|; key 0
// builds nothing.
struct Picks {
  Tree t;
  View line, pick_node;
  Signal<int> key{1};
  std::map<int, int> builds;
  std::map<int, View> last;
  explicit Picks(bool row, bool at_once = false) {
    t.set_size(600, 400, 0.0);
    line = t.root_view().child(nullptr);
    t.node(line.slot).layout.style.direction = row ? 1 : 0;
    View other = line.child(nullptr);
    LayoutStyle& os = t.node(other.slot).layout.style;
    set_width(os, points(40));
    set_height(os, points(40));
    auto cell = std::make_shared<int64_t>(keyed_no_key);
    auto maker = [this, cell, row] {
      int32_t k = key.get();
      Choice ch;
      ch.put_key = [cell, k] { *cell = k; };
      ch.matches = [cell, k](const Choice& o) {
        if (o.put_key) o.put_key();
        int64_t held = *cell;
        *cell = keyed_no_key;
        return held == k;
      };
      ch.build = [this, k, row](View v) {
        ++builds[k];
        last[k] = v;
        if (k == 0) return;
        const double size = 20.0 * std::abs(k);
        set_width(v, std::optional<double>(row ? size : 30));
        set_height(v, std::optional<double>(row ? 30 : size));
      };
      return ch;
    };
    pick(line, maker, at_once, row, kLeaveMs, nullptr);
    at(0);
    pick_node = View::ref_at(t, t.node(line.slot).children.at(1));
  }
  void at(double ms) {
    t.advance_clock(ms);
    if (t.animating_at(ms)) t.schedule_frame();
    t.frame(ms);
  }
  View holder() { return View::ref_at(t, t.node(pick_node.slot).children.at(0)); }
  double alpha(int k) { return t.node(last.at(k).slot).paint.alpha; }
  double scale(int k) { return t.node(last.at(k).slot).paint.scale; }
};

TEST(PickLeave, TheFirstAlternativeShowsAtOnceAndTheSameKeyChangesNothing) {
  Picks p(true);
  EXPECT_EQ(p.builds[1], 1);
  EXPECT_EQ(p.alpha(1), 1);
  int64_t toggles = p.t.stats.toggles;
  p.key.set(1);
  p.at(16);
  EXPECT_EQ(p.t.stats.toggles, toggles);
  EXPECT_EQ(p.builds[1], 1);
}

TEST(PickLeave, AlongARowTheOldAndNewCrossfadeWithTheHoldersBoxAndTheHolderFollows) {
  Picks p(true);
  View holder = p.holder();
  p.at(16);
  View one = p.last[1];
  p.key.set(5);  // 20 -> 100 wide
  ASSERT_TRUE(node_alive(one));
  EXPECT_EQ(p.builds[5], 1);
  EXPECT_EQ(p.t.node(one.slot).layout.style.position, 1);  // out of the flow
  EXPECT_EQ(p.t.node(one.slot).layout.style.width, points(20));
  ASSERT_TRUE(p.t.node(holder.slot).transition_state);
  bool both_partly = false;
  double last_progress = 0, last_width = 20;
  for (double ms = 32; ms <= 600; ms += 16) {
    p.at(ms);
    if (!node_alive(one) || !p.t.node(holder.slot).transition_state) break;
    double q = untracked([&] { return box_progress(holder, 16); });
    EXPECT_GE(q, last_progress - 1e-9);
    last_progress = q;
    // The holder's box grows toward the new alternative's width.
    double w = p.t.node(holder.slot).layout.width;
    EXPECT_GE(w, last_width - 1e-9) << ms;
    EXPECT_LE(w, 100 + 1e-9) << ms;
    last_width = w;
    // The old one fades out over the first half of the holder's move, the new one in over
    // the second; both scale with it about their top centre.
    EXPECT_NEAR(p.t.node(one.slot).paint.alpha, std::max(0.0, (0.5 - q) * 2), 1e-9) << ms;
    EXPECT_NEAR(p.alpha(5), std::max(0.0, (q - 0.5) * 2), 1e-9) << ms;
    EXPECT_NEAR(p.t.node(one.slot).paint.scale, 1 - q, 1e-9) << ms;
    EXPECT_NEAR(p.scale(5), q, 1e-9) << ms;
    both_partly |= q > 0.1 && q < 0.9;
  }
  // The follow-up saw the holder's target: the values moved with it.
  EXPECT_TRUE(both_partly);
  for (double ms = 616; ms <= 1000; ms += 16) p.at(ms);
  EXPECT_FALSE(node_alive(one));
  EXPECT_DOUBLE_EQ(p.alpha(5), 1);
  EXPECT_DOUBLE_EQ(p.scale(5), 1);
  EXPECT_DOUBLE_EQ(p.t.node(holder.slot).layout.width, 100);
}

TEST(PickLeave, AHolderThatKeepsItsWidthNeitherZoomsNorWaits) {
  Picks p(true);
  p.at(16);
  View one = p.last[1];
  p.key.set(-1);  // another key, the same 20 wide
  ASSERT_TRUE(node_alive(one));
  // A box that does not move plans no time: the crossfade is over with the first frame.
  p.at(32);
  for (double ms = 48; node_alive(one) && ms <= 600; ms += 16) {
    EXPECT_DOUBLE_EQ(p.t.node(one.slot).paint.scale, 1) << ms;
    EXPECT_DOUBLE_EQ(p.t.node(one.slot).paint.alpha, 0) << ms;
    EXPECT_DOUBLE_EQ(p.scale(-1), 1) << ms;
    EXPECT_DOUBLE_EQ(p.alpha(-1), 1) << ms;
    p.at(ms);
  }
  EXPECT_FALSE(node_alive(one));
  EXPECT_DOUBLE_EQ(p.t.node(p.holder().slot).layout.width, 20);
}

TEST(PickLeave, InAColumnTheNewOneComesInTurnAfterTheLeave) {
  Picks p(false);
  p.at(1000);
  View one = p.last[1];
  p.key.set(2);
  EXPECT_TRUE(node_alive(one));
  struct Step {
    double at, old_alpha, new_alpha;
  } steps[] = {{1100, 0.25, 0}, {1300, -1, 0.75}, {1400, -1, 1}};
  for (const Step& s : steps) {
    p.at(s.at);
    if (s.old_alpha >= 0) {
      ASSERT_TRUE(node_alive(one)) << s.at;
      EXPECT_NEAR(p.t.node(one.slot).paint.alpha, s.old_alpha, 1e-9) << s.at;
    }
    EXPECT_NEAR(p.alpha(2), s.new_alpha, 1e-9) << s.at;
  }
  EXPECT_FALSE(node_alive(one));
}

TEST(PickLeave, InTurnAShrinkingHolderWaitsForTheLeaveThenShrinks) {
  Picks p(false);
  p.key.set(5);  // 100 tall
  p.at(1000);
  View holder = p.holder();
  ASSERT_DOUBLE_EQ(p.t.node(holder.slot).layout.height, 100);
  p.key.set(2);  // 40 tall, in turn after the 200 ms leave
  p.at(1016);
  const BoxChannel& ch = p.t.node(holder.slot).layout.style.channel;
  ASSERT_TRUE(p.t.node(holder.slot).transition_state);
  EXPECT_DOUBLE_EQ(ch.start_time, 1000 + kLeaveMs);  // held back until the newcomer starts
  for (double ms = 1032; ms < 1000 + kLeaveMs; ms += 16) {
    p.at(ms);
    EXPECT_DOUBLE_EQ(p.t.node(holder.slot).layout.height, 100) << ms;
  }
  // Begun again from where it stands at the newcomer's start, it shrinks to the new size.
  double last = 100;
  for (double ms = 1000 + kLeaveMs + 16; ms <= 2200; ms += 16) {
    p.at(ms);
    const double hgt = p.t.node(holder.slot).layout.height;
    EXPECT_LE(hgt, last + 1e-9) << ms;
    last = hgt;
  }
  EXPECT_DOUBLE_EQ(last, 40);
  EXPECT_FALSE(p.t.node(holder.slot).transition_state);
}

TEST(PickLeave, AQuickSecondChangeDropsTheNewcomerThatHasNotAppearedAndKeysNeverComeBack) {
  Picks p(false);
  p.at(1000);
  View one = p.last[1];
  p.key.set(2);
  p.at(1050);
  View two = p.last[2];
  p.key.set(3);
  EXPECT_FALSE(node_alive(two));  // its appear time lay ahead: removed at once
  EXPECT_TRUE(node_alive(one));   // still leaving
  p.key.set(1);                   // back to the leaving one's key: a new node
  EXPECT_EQ(p.builds[1], 2);
  EXPECT_TRUE(node_alive(one));
  EXPECT_NE(p.last[1].slot == one.slot && p.last[1].id().generation == one.id().generation, true);
  p.at(1300);
  EXPECT_FALSE(node_alive(one));
  // The last newcomer comes in after the latest leave has ended.
  p.at(1350);
  EXPECT_NEAR(p.alpha(1), ease_out_quad(150.0 / kLeaveMs), 1e-9);
}

TEST(PickLeave, AnEmptyAlternativeMakesTheHolderNowhereOnceNoTransitionRuns) {
  Picks p(true);
  View holder = p.holder();
  p.at(16);
  p.key.set(0);
  EXPECT_EQ(p.t.node(holder.slot).layout.style.display, 0);
  for (double ms = 32; ms <= 1200; ms += 16) p.at(ms);
  EXPECT_FALSE(p.t.node(holder.slot).transition_state);
  EXPECT_EQ(p.t.node(holder.slot).layout.style.display, 1);
  p.key.set(2);  // a change shows the holder again
  EXPECT_EQ(p.t.node(holder.slot).layout.style.display, 0);
}

TEST(PickLeave, InsideANodeThatIsNowhereTheAlternativesSwapAtOnce) {
  Picks p(true);
  p.at(16);
  p.t.node(p.line.slot).layout.style.display = 1;
  p.t.mark_layout(p.line.slot);
  View one = p.last[1];
  p.key.set(3);
  EXPECT_FALSE(node_alive(one));
  EXPECT_DOUBLE_EQ(p.alpha(3), 1);
  EXPECT_FALSE(p.t.node(p.holder().slot).transition_state);
}

TEST(PickLeave, AtOnceTurnsTheCrossfadeOffButTheOldOneStillLeavesInTurn) {
  Picks p(true, true);
  p.at(16);
  View one = p.last[1];
  p.key.set(4);
  EXPECT_TRUE(node_alive(one));
  EXPECT_FALSE(p.t.node(p.holder().slot).transition_state);
  EXPECT_DOUBLE_EQ(p.scale(4), 1);
  p.at(16 + kLeaveMs + 16);
  EXPECT_FALSE(node_alive(one));
}

}  // namespace
}  // namespace ulra
