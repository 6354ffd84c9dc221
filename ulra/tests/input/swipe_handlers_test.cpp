// Swipe handlers of view nodes: which node a swipe goes to, the grab and how it ends.
#include "input/swipe_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/input_support.h"

namespace ulra {
namespace {

using test::box;

// The third field is 20 in each event and the handlers don't log it, so the tests tell events
// apart by kind and x alone.
SwipeEvent ev(SwipeEvent::Kind k, double x = 0) { return SwipeEvent{k, x, 20}; }

// The page itself gets no handler, so a point that only the page covers belongs to no swipe node.
// The handlers capture this, so a Swipes must stay where it was built and not be copied or moved.
struct Swipes {
  Tree t;
  View page, outer, inner, other;
  std::vector<std::string> got;
  Swipes() {
    page = box(t.root_view(), 0, 0, 400, 400);
    outer = box(page, 0, 0, 200, 200);
    inner = box(outer, 20, 20, 100, 100);
    other = box(page, 250, 0, 100, 100);
    t.set_size(400, 400, 0.0);
    t.frame(16);
    listen(outer, "outer");
    listen(inner, "inner");
    listen(other, "other");
  }
  // Each event is logged as name, kind number and truncated x: a Press at 5 on inner reads "inner
  // 0 5". Calling it again for a node replaces that node's handlers.
  void listen(View v, std::string who) {
    on_swipe(
        v,
        [this, who](const SwipeEvent& e) {
          got.push_back(who + " " + std::to_string(int(e.kind)) + " " + std::to_string(int(e.x)));
        },
        nullptr);
  }
};

TEST(Swipes, TheInnerNodeIsChosenAndHoldsTheGrabUntilItsRelease) {
  Swipes w;
  Tree& t = w.t;
  auto& got = w.got;
  View inner = w.inner, outer = w.outer, other = w.other;
  // The point lies in both outer (0 to 200) and inner (20 to 120), and the deeper node wins. At
  // (10, 150) only outer is left.
  EXPECT_EQ(swipe_node_at(t, 50, 50), inner.id());
  EXPECT_EQ(swipe_node_at(t, 10, 150), outer.id());
  EXPECT_EQ(swipe_node_at(t, 390, 390), std::nullopt);
  EXPECT_TRUE(deliver_swipe(t, inner.id(), ev(SwipeEvent::Press, 5)));
  EXPECT_FALSE(deliver_swipe(t, other.id(), ev(SwipeEvent::Move, 9)));  // holds no grab
  EXPECT_TRUE(deliver_swipe(t, inner.id(), ev(SwipeEvent::Move, 30)));
  EXPECT_TRUE(deliver_swipe(t, inner.id(), ev(SwipeEvent::Release, 60)));
  EXPECT_FALSE(deliver_swipe(t, inner.id(), ev(SwipeEvent::Move, 70)));  // the grab ended
  EXPECT_EQ(got, (std::vector<std::string>{"inner 0 5", "inner 1 30", "inner 2 60"}));
}

TEST(Swipes, AGrabEndsWithTheNodeItsHandlersOrAnotherPress) {
  struct Case {
    const char* what;
    int32_t how;  // 0 remove the holder's parent, 1 remove another node, 2 new handlers,
                  // 3 the grab taken away
    std::vector<std::string> after;
    bool release_taken;
  } cases[] = {
      {"the parent goes: the holder hears a cancel", 0, {"inner 3 0"}, false},
      {"an unrelated node goes: the grab stays", 1, {"inner 2 0"}, true},
      {"new handlers: the grab is stale", 2, {}, false},
      {"taken away: the holder hears it lost", 3, {"inner 4 0"}, false},
  };
  for (const Case& c : cases) {
    Swipes s;
    ASSERT_TRUE(deliver_swipe(s.t, s.inner.id(), ev(SwipeEvent::Press)));
    // Drops the Press entry, so that after lists only what follows the grab.
    s.got.clear();
    // Taken before the removal, since removing outer takes inner with it and the Release below
    // still needs the id.
    const NodeId held = s.inner.id();
    if (c.how == 0) s.outer.remove();
    if (c.how == 1) s.other.remove();
    if (c.how == 2) s.listen(s.inner, "inner");
    if (c.how == 3) {
      EXPECT_TRUE(cancel_swipe_grab_of(s.t, held, 30)) << c.what;
    }
    s.t.frame(32);
    EXPECT_EQ(deliver_swipe(s.t, held, ev(SwipeEvent::Release)), c.release_taken) << c.what;
    EXPECT_EQ(s.got, c.after) << c.what;
  }
}

TEST(Swipes, ANodeWithOnlyADoneHandlerGrabsAndHearsOnlyTheRelease) {
  Swipes w;
  Tree& t = w.t;
  View page = w.page;
  View done_only = box(page, 0, 300, 100, 50);
  int done = 0;
  on_swipe(done_only, nullptr, [&] { ++done; });
  t.frame(32);
  EXPECT_EQ(swipe_node_at(t, 10, 310), done_only.id());
  EXPECT_TRUE(deliver_swipe(t, done_only.id(), ev(SwipeEvent::Press)));
  // True here means that the node holds the grab, not that a handler ran: there is no event
  // handler and done stays 0.
  EXPECT_TRUE(deliver_swipe(t, done_only.id(), ev(SwipeEvent::Move, 40)));
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(deliver_swipe(t, done_only.id(), ev(SwipeEvent::Release, 80)));
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace ulra
