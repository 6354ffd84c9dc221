// After-frame work, leave end times, modal blocking, activations and box animation plans.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/curves.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

// Checks the tree's timed and queued work by setting node fields by hand and passing times in, so
// no real clock is involved. After-frame work and box planning are queued and then run, while
// leave ends, modal blocking, focus and activation are asked of the tree directly. Page gives two
// sibling branches, so that what happens to one can be checked against the other. Column starts
// box moves with begin, which fills a channel before it queues the planning; inside a batch the
// planning waits until all the boxes have been filed.
TEST(AfterFrame, RunsOnceInOrderWithWorkAddedMeanwhile) {
  Tree t;
  std::vector<int> ran;
  t.after_frame.push_back([&] { ran.push_back(1); });
  t.after_frame.push_back([&] {
    ran.push_back(2);
    // Pushes onto the list while it is being run, so the run has to cope with the list growing and
    // go on to the new entry.
    t.after_frame.push_back([&] { ran.push_back(3); });
  });
  t.run_after_frame();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  t.run_after_frame();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(AfterFrame, WorkThatQueuesItselfForeverWaitsForTheNextFrame) {
  Tree t;
  std::vector<std::string> said;
  set_rule_hook([&](const std::string& m) { said.push_back(m); });
  int runs = 0;
  // The function holds itself by reference, so it must outlive each queued copy that may still be
  // called.
  std::function<void()> again = [&] {
    ++runs;
    t.after_frame.push_back(again);
  };
  t.after_frame.push_back(again);
  t.run_after_frame();
  // Each pass runs one entry and queues one more. The limit therefore equals the number of runs,
  // and exactly one entry is left over.
  EXPECT_EQ(runs, Tree::after_frame_pass_limit);
  EXPECT_EQ(t.after_frame.size(), 1u);  // left for the next frame
  t.run_after_frame();
  EXPECT_EQ(said.size(), 1u);  // reported once
  // The hook writes to the local said, so it must be dropped before that vector goes.
  set_rule_hook(nullptr);
  t.after_frame.clear();
}

TEST(LeaveEnd, LeavesReturnsAndRecordsBelow) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = a.child(nullptr);
  Node& n = t.node(a.slot);
  n.leave_start = 1000;
  n.leave_duration = 300;
  EXPECT_DOUBLE_EQ(t.leave_end_time(a.slot), 1300);
  // A timer bound to the node is due when the leave ends, a record below included.
  TimerEntry bound;
  bound.kind = TimerEntry::ForNode;
  bound.node = a.id();
  t.timers.push_back(bound);
  EXPECT_DOUBLE_EQ(t.due_time_of(bound), 1300);
  // The record gives an absolute end time, not a duration. It sits on a child, yet 1450 is later
  // than the node's own 1300 and wins. The child's id is also filed in leave_records.
  t.node(b.slot).cold().leave_record = [] { return 1450.0; };
  t.leave_records.push_back(b.id());
  EXPECT_DOUBLE_EQ(t.leave_end_time(a.slot), 1450);
  EXPECT_DOUBLE_EQ(t.due_time_of(bound), 1450);
  // The timer's due time is worked out when asked, so the entry pushed earlier has moved from 1300
  // to 1450 without being touched.
  EXPECT_TRUE(t.has_timer_at(1450));
  EXPECT_FALSE(t.has_timer_at(1300));
  // A start of -1 means no leave is running. The way back takes only the share still to cover:
  // 2000 + 0.4 * 300 = 2120, which is past the 1450 of the record below.
  n.leave_start = -1;
  n.return_start = 2000;
  n.return_from = 0.4;
  EXPECT_DOUBLE_EQ(t.leave_end_time(a.slot), 2120);
  t.timers.clear();
}

// The page with its button and the dialog with its inside are siblings under the root, so a modal
// dialog covers the button but not its own child.
struct Page {
  Tree t;
  View page, button, dialog, inside;
  Page() {
    page = t.root_view().child(nullptr);
    button = page.child(nullptr);
    dialog = t.root_view().child(nullptr);
    inside = dialog.child(nullptr);
  }
};

TEST(ModalBlocking, AModalBlocksThePageUntilItGoes) {
  Page p;
  EXPECT_FALSE(p.t.is_blocked(p.button.slot));
  set_modal(p.dialog, true);
  EXPECT_TRUE(p.t.is_blocked(p.button.slot));
  EXPECT_FALSE(p.t.is_blocked(p.inside.slot));
  EXPECT_EQ(p.t.top_modal(), p.dialog.id());
  // Removal alone must end the blocking, with no call to set_modal(false) first.
  p.dialog.remove();
  EXPECT_FALSE(p.t.is_blocked(p.button.slot));
  EXPECT_FALSE(p.t.top_modal().has_value());
}

TEST(ModalBlocking, ALeavingModalStopsBlockingAtOnce) {
  Page p;
  set_modal(p.dialog, true);
  ASSERT_TRUE(p.t.is_blocked(p.button.slot));
  // Time 0 is a valid start, so a leave is told by a start that is not -1 rather than by one above
  // zero.
  p.t.node(p.dialog.slot).leave_start = 0;  // on its way out, still alive
  EXPECT_FALSE(p.t.is_blocked(p.button.slot));
  EXPECT_TRUE(p.t.is_blocked(p.inside.slot));  // what leaves is inert
}

TEST(ModalBlocking, InertNodesAreBlockedWithoutAModal) {
  Page p;
  p.t.node(p.page.slot).refuses_presses = true;
  EXPECT_TRUE(p.t.is_blocked(p.button.slot));
  EXPECT_FALSE(p.t.is_blocked(p.inside.slot));
}

// A node is ready for the focus while it is presented, reachable and in no leaving subtree.
TEST(ModalBlocking, FocusIsReadyOnlyForPresentedReachableNodesOutsideALeave) {
  // Each undo must fully reverse its spoil, since the cases share one page and the next starts
  // from a button that is ready.
  struct Case {
    const char* name;
    std::function<void(Page&)> spoil;
    std::function<void(Page&)> undo;
  } cases[] = {
      {"a leaving ancestor", [](Page& p) { p.t.node(p.page.slot).leave_start = 0; },
       [](Page& p) { p.t.node(p.page.slot).leave_start = -1; }},
      {"a modal above", [](Page& p) { set_modal(p.dialog, true); },
       [](Page& p) { set_modal(p.dialog, false); }},
      {"a hiding ancestor", [](Page& p) { p.t.node(p.page.slot).hides = true; },
       [](Page& p) { p.t.node(p.page.slot).hides = false; }},
      {"presses off above", [](Page& p) { p.t.node(p.page.slot).refuses_presses = true; },
       [](Page& p) { p.t.node(p.page.slot).refuses_presses = false; }},
  };
  Page p;
  ASSERT_TRUE(p.t.focus_ready(p.button.id()));
  for (const Case& c : cases) {
    c.spoil(p);
    EXPECT_FALSE(p.t.focus_ready(p.button.id())) << c.name;
    EXPECT_TRUE(p.t.focus_ready(p.inside.id())) << c.name;
    c.undo(p);
    EXPECT_TRUE(p.t.focus_ready(p.button.id())) << c.name;
  }
  // The id is taken before the removal, so the question is put about a node that no longer exists.
  NodeId gone = p.button.id();
  p.button.remove();
  EXPECT_FALSE(p.t.focus_ready(gone));
}

TEST(Activation, AThirdQuickPressStartsANewPair) {
  Page p;
  std::vector<char> ran;
  Node& n = p.t.node(p.button.slot);
  n.cold().activate = [&] { ran.push_back('a'); };
  n.cold().activate_alt = [&] { ran.push_back('d'); };
  Point at{10, 10};
  EXPECT_TRUE(p.t.activate(p.button.id(), at, 0));
  EXPECT_TRUE(p.t.activate(p.button.id(), at, 100));
  EXPECT_TRUE(p.t.activate(p.button.id(), at, 200));
  // The press at 0 runs activate and the one at 100 completes the pair with activate_alt. That
  // uses the pair up, so the press at 200 is a first press again, not a second alt.
  EXPECT_EQ(std::string(ran.begin(), ran.end()), "ada");
  // Another node in between breaks a pair.
  p.t.node(p.inside.slot).cold().activate = [&] { ran.push_back('i'); };
  p.t.activate(p.inside.id(), at, 300);
  // The button's last press at 200 was a first one, so this press could have completed a pair had
  // the press on inside not come between.
  p.t.activate(p.button.id(), at, 350);
  EXPECT_EQ(ran.back(), 'a');
}

TEST(InputSteps, ClaimsKeysAndVelocity) {
  Page p;
  Node& n = p.t.node(p.button.slot);
  n.cold().claim_handler = [](double x, double) { return x > 5; };
  n.claim_version = 2;
  // A candidate carries the version of the claim it was made for. Version 1 no longer matches the
  // node's 2, so it is passed over even though x = 10 would satisfy the handler.
  std::vector<ClaimCandidate> stale{{p.button.id(), 1}}, fresh{{p.button.id(), 2}};
  EXPECT_FALSE(p.t.claimant_of(stale, 10, 0).has_value());
  EXPECT_EQ(p.t.claimant_of(fresh, 10, 0), p.button.id());
  Point v = pointer_velocity(0, 0, 3, 0, 0);
  // No time has passed between the two points, so a tiny floor stands in for the elapsed time and
  // the division stays finite.
  EXPECT_DOUBLE_EQ(v.x, 3 / 0.000001);
  // With the root dead the key is not taken, although the target button is still alive.
  p.t.node(0).alive = false;
  EXPECT_EQ(p.t.run_key_event(0, 13, 0, -3, p.button.id()), 0);
  p.t.node(0).alive = true;
}

// A key event offers the key to the raw handlers above the top layer, along the target and
// its ancestors when there is one, else through the whole tree in post order.
TEST(InputSteps, AKeyEventReachesTheHandlersAboveTheTopLayerAlongTheTarget) {
  Page p;
  p.t.node(p.dialog.slot).layer = 2;
  std::string heard;
  auto hear = [&](View v, char name, int32_t takes) {
    v.on_key([&heard, name, takes](int32_t key) {
      heard += name;
      return key == takes;
    });
  };
  hear(p.button, 'b', 1);
  // No case sends key -1, so the page hears keys without ever taking one.
  hear(p.page, 'p', -1);
  hear(p.inside, 'i', 2);
  struct Case {
    int32_t key, top;
    std::optional<NodeId> target;
    const char* heard;
    int32_t taken;
  } cases[] = {
      {9, -3, std::nullopt, "ibp", 0}, {9, 0, std::nullopt, "i", 0},
      {9, 2, std::nullopt, "", 0},     {9, -3, p.button.id(), "bp", 0},
      {9, 0, p.button.id(), "", 0},    {1, -3, std::nullopt, "ib", 1},
      {2, -2, p.inside.id(), "i", 1},  {2, -3, NodeId{p.inside.slot, 99}, "", 0},
  };
  for (const Case& c : cases) {
    heard.clear();
    EXPECT_EQ(p.t.run_key_event(0, c.key, 0, c.top, c.target), c.taken) << c.key << " " << c.top;
    EXPECT_EQ(heard, c.heard) << c.key << " " << c.top;
  }
}

// Box animation plans. Two boxes of one column that come at once share one end time.
struct Column {
  Tree t;
  View col;
  std::vector<View> boxes;
  explicit Column(int n) {
    col = t.root_view().child(nullptr);
    for (int i = 0; i < n; ++i) boxes.push_back(col.child(nullptr));
  }
  BoxChannel& ch(int i) { return t.node(boxes[static_cast<size_t>(i)].slot).layout.style.channel; }
  void begin(int i, double t0, double from, double target, double presence) {
    Node& n = t.node(boxes[static_cast<size_t>(i)].slot);
    n.transition_state = 1;
    BoxChannel& c = n.layout.style.channel;
    c.from = from;
    c.velocity = 0;
    c.start_time = t0;
    c.now = t0;
    c.presence = presence;
    c.target = target;
    c.planned_target = target;
    // An undefined end time marks a box that runs on its own timing; planning with others replaces
    // it.
    c.end_time = kUndefined;
    t.queue_move_planning(boxes[static_cast<size_t>(i)], t0);
  }
};

TEST(MovePlans, ALoneBoxKeepsItsOwnTiming) {
  Column c(3);
  c.begin(0, 100, 0, 40, 1);
  EXPECT_TRUE(std::isnan(c.ch(0).end_time));
  EXPECT_FALSE(c.t.node(c.boxes[0].slot).cold_read().end_timer);
}

TEST(MovePlans, TwoBoxesAtOneInstantLandTogether) {
  Column c(3);
  // The batch holds planning back until both boxes are filed. Without it the first would be
  // planned alone, before the second began.
  batch([&] {
    c.begin(0, 100, 0, 40, 1);
    c.begin(1, 100, 0, 80, 1);
  });
  EXPECT_TRUE(c.ch(0).group != nullptr);
  EXPECT_EQ(c.ch(0).group, c.ch(1).group);
  EXPECT_DOUBLE_EQ(c.ch(0).end_time, c.ch(1).end_time);
  EXPECT_GT(c.ch(0).end_time, 100);
  EXPECT_TRUE(c.t.node(c.boxes[0].slot).cold_read().end_timer);
  EXPECT_TRUE(c.t.node(c.boxes[1].slot).cold_read().end_timer);
  EXPECT_TRUE(c.t.move_plans.empty());
}

TEST(MovePlans, AComingBoxWithoutATargetWaitsForTheLayout) {
  Column c(3);
  batch([&] {
    // Without a target the distance to travel is unknown, so no shared duration can be worked out
    // yet.
    c.begin(0, 100, 0, kUndefined, 1);
    c.begin(1, 100, 0, kUndefined, 1);
  });
  ASSERT_EQ(c.t.post_layout.size(), 1u);  // the second pass waits for the layout
  EXPECT_EQ(c.t.move_plans.size(), 1u);   // still filed: a later box may join
  EXPECT_TRUE(std::isnan(c.ch(0).end_time));
  // Stands in for the layout, which would supply the targets before the waiting pass runs.
  c.ch(0).target = 40;
  c.ch(1).target = 40;
  c.t.post_layout.front()();
  EXPECT_TRUE(c.t.move_plans.empty());
  EXPECT_EQ(c.ch(0).group, c.ch(1).group);
}

TEST(MovePlans, ASiblingHalfWayLendsTheRestOfItsCurve) {
  Column c(3);
  // Box 2 entered at 0 on a 300 ms curve the app gave; at 150 box 0 comes.
  Node& sib = c.t.node(c.boxes[2].slot);
  sib.transition_state = 1;
  sib.entrance_curve_given = true;
  BoxChannel& s = c.ch(2);
  s.from = 0;
  s.velocity = 0;
  s.start_time = 0;
  s.now = 150;
  s.presence = 1;
  s.target = 30;
  s.planned_target = 30;
  s.end_time = 300;
  // Linear over 300 ms, so at 150 the box is half way from 0 to 30, at 15, with 150 ms left to
  // lend.
  s.timing = BoxTiming{300, [](double x) { return x; }};
  c.begin(0, 150, 0, 10, 1);
  ASSERT_TRUE(c.ch(0).group != nullptr);
  const MoveGroup& g = *c.ch(0).group;
  ASSERT_TRUE(g.timing.has_value());
  // Read after planning, when the sibling's from has become 15. Its remaining 15 is more than the
  // newcomer's 10, so it sets the automatic duration.
  double largest = std::fabs(30 - c.ch(2).from);
  EXPECT_DOUBLE_EQ(g.timing->duration, std::max(150.0, auto_duration(largest)));
  EXPECT_DOUBLE_EQ(c.ch(2).start_time, 150);  // the sibling starts again from where it is
  EXPECT_NEAR(c.ch(2).from, 15, 1e-9);
  EXPECT_DOUBLE_EQ(c.ch(0).end_time, 150 + g.timing->duration);
  // The rest of a linear curve is linear again.
  EXPECT_NEAR(g.timing->curve(0.5), 0.5, 1e-12);
}

}  // namespace
}  // namespace ulra
