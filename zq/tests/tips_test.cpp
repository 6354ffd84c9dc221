// Tips: the decision rules against a hand-driven clock, the fade, the hand-off group, and a
// tip on a view tree that opens in the overlay with its box, caps and padding.
#include <gtest/gtest.h>

#include <map>

#include "app/headless.h"
#include "app/readback.h"
#include "view/tree.h"
#include "view/view_reads.h"
#include "view/watches.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "zq/startup.h"
#include "zq/tips.h"

namespace zq {
namespace {

// A tip's rules on a fake clock: timers are kept in a map and run by `advance`; the mode
// change feeds back into the decision the way the tip's watch does.
struct Rig {
  double now = 0;
  // Sorted by due time, and timers due together run in the order they were set. The int is the id
  // a cancel looks for.
  std::multimap<double, std::pair<int, std::function<void()>>> timers;
  int next_timer = 0;
  // Starts reachable and with a text, with no mode forced, so a hover alone is enough to show the
  // tip.
  TipInput in{0, 0, 0, 1, 1, 0, 0};
  bool shown = false, layer = true, warm = false;
  int32_t clicks = 0;
  int opens = 0;
  std::unique_ptr<TipMachine> m;

  // The callbacks capture this, so a Rig must stay where it was built. The 400 is the hover delay
  // the tests count with.
  explicit Rig(bool grouped = true) {
    TipMachine::Env e;
    e.now = [this] { return now; };
    e.at = [this](double t, std::function<void()> fn) -> std::function<void()> {
      int id = next_timer++;
      timers.emplace(t, std::make_pair(id, std::move(fn)));
      return [this, id] {
        for (auto it = timers.begin(); it != timers.end(); ++it)
          if (it->second.first == id) {
            timers.erase(it);
            return;
          }
      };
    };
    e.read_input = [this] { return in; };
    // Goes through set, so a mode change made inside decide runs decide again before the first
    // call returns.
    e.set_mode = [this](int32_t mode) { set({.mode = mode}); };
    e.layer_made = [this] { return layer; };
    e.shown = [this] { return shown; };
    e.make_open = [this] { ++opens; };
    e.warm = [this](double) { return warm; };
    e.set_shown = [this](bool s) { shown = s; };
    e.click_mark = [this] { return clicks; };
    m = std::make_unique<TipMachine>(std::move(e), grouped, 400);
  }
  struct Change {
    // An empty optional leaves that input as it is, so a test names only what changes.
    std::optional<int32_t> hovered{}, pressed{}, focused{}, reachable{}, has_text{}, mode{}, mark{};
  };
  void set(Change c) {
    TipInput next = in;
    if (c.hovered) next.hovered = *c.hovered;
    if (c.pressed) next.pressed = *c.pressed;
    if (c.focused) next.focused = *c.focused;
    if (c.reachable) next.reachable = *c.reachable;
    if (c.has_text) next.has_text = *c.has_text;
    if (c.mode) next.mode = *c.mode;
    if (c.mark) next.mark = *c.mark;
    // An unchanged input decides nothing, as with a watch, which also ends the recursion through
    // set_mode. The new input is stored before decide runs, because a nested set builds on it.
    if (next == in) return;
    in = next;
    m->decide(in);
  }
  void advance(double to) {
    while (!timers.empty() && timers.begin()->first <= to) {
      auto it = timers.begin();
      // The clock stands at the timer's own due time while it runs, so a timer set from inside
      // counts from there and not from the end of the advance.
      now = it->first;
      auto fn = std::move(it->second.second);
      // Removed before the call, because fn may cancel timers or add new ones, and a timer must
      // not run twice.
      timers.erase(it);
      fn();
    }
    now = to;
  }
};

TEST(TipRules, HoverShowsAfterItsDelayAndLeavingEarlyCancels) {
  Rig r;
  r.set({.hovered = 1});
  r.advance(399);
  EXPECT_FALSE(r.shown);
  r.advance(400);
  EXPECT_TRUE(r.shown);
  r.set({.hovered = 0});
  EXPECT_FALSE(r.shown);

  r.advance(1000);
  r.set({.hovered = 1});
  r.advance(1300);
  r.set({.hovered = 0});
  EXPECT_FALSE(r.m->show_pending()) << "the pending show is cancelled";
  r.advance(5000);
  EXPECT_FALSE(r.shown);
}

TEST(TipRules, FocusAndAWarmHostShowAtOnceAndAPressLatchesUntilBothEnd) {
  Rig r;
  r.set({.focused = 1});
  EXPECT_TRUE(r.shown) << "focus shows with no delay";
  r.set({.pressed = 1});
  EXPECT_FALSE(r.shown);
  // Hover joins focus as the press ends; the latch still holds, so 2000 ms of both show nothing.
  r.set({.hovered = 1, .pressed = 0});
  r.advance(2000);
  EXPECT_FALSE(r.shown) << "hover and focus do not show after a press";
  r.set({.hovered = 0});
  EXPECT_FALSE(r.shown) << "still focused: the latch ends only when hover and focus both have";
  r.set({.focused = 0});
  EXPECT_FALSE(r.shown);
  EXPECT_EQ(r.m->latch(), 0);
  r.set({.hovered = 1});
  // The hover began at 2000, so its delay ends at 2400.
  r.advance(2400);
  EXPECT_TRUE(r.shown) << "after both ended, hover shows after the delay";

  Rig w;
  w.warm = true;
  w.set({.hovered = 1});
  EXPECT_TRUE(w.shown) << "another tip hid a moment ago";
  // A tip outside a group ignores the warm host and waits its delay.
  Rig ungrouped(false);
  ungrouped.warm = true;
  ungrouped.set({.hovered = 1});
  EXPECT_FALSE(ungrouped.shown);
}

TEST(TipRules, TextUnreachableAndTouchKeepItHidden) {
  struct Case {
    Rig::Change c;
    bool shown;
  } cases[] = {
      {{.has_text = 0}, false},
      {{.reachable = 0}, false},
      {{.focused = 1, .has_text = 0}, false},
      {{.focused = 1}, true},
  };
  for (const Case& c : cases) {
    Rig r;
    r.set({.hovered = 1});
    r.advance(400);
    ASSERT_TRUE(r.shown);
    r.set(c.c);
    EXPECT_EQ(r.shown, c.shown);
  }
}

TEST(TipRules, ForcedModesAndHowTheyEnd) {
  // let_go does nothing unless held open; then it closes 1500 ms later or at the next press.
  Rig r;
  r.m->let_go();
  EXPECT_EQ(r.in.mode, 0);
  r.m->open();
  EXPECT_TRUE(r.shown);
  r.now = 100;
  // The wait counts from the 100 set above: 100 + 1500 is 1600, so 1599 still shows.
  r.m->let_go();
  EXPECT_EQ(r.in.mode, 2);
  r.advance(1599);
  EXPECT_TRUE(r.shown);
  r.advance(1600);
  EXPECT_EQ(r.in.mode, 0);
  EXPECT_FALSE(r.shown);

  r.m->open();
  r.m->let_go();
  r.set({.mark = 1});  // a press in the window
  EXPECT_EQ(r.in.mode, 0);
  EXPECT_FALSE(r.shown);
  EXPECT_TRUE(r.timers.empty()) << "the let-go timer went with the press";

  // open_until_click(false) closes at the next click, (true) at the second.
  for (bool keep : {false, true}) {
    Rig u;
    // The click counter and the input's mark both start at 5, so 6 is the first click after
    // opening and 7 the second.
    u.clicks = 5;
    u.set({.mark = 5});
    u.m->open_until_click(keep);
    EXPECT_TRUE(u.m->is_open_until_click());
    u.set({.mark = 6});
    EXPECT_EQ(u.in.mode == 3, keep) << keep;
    u.set({.mark = 7});
    EXPECT_EQ(u.in.mode, 0);
  }

  // A text that turns empty ends a forced mode.
  Rig t;
  t.m->open();
  ASSERT_TRUE(t.shown);
  t.set({.has_text = 0});
  EXPECT_EQ(t.in.mode, 0);
  EXPECT_FALSE(t.shown);

  // Escape's dismiss latches like a press.
  Rig e;
  e.set({.hovered = 1});
  e.advance(400);
  // The hover never ends after this, so the latch keeps the tip hidden although the delay passes
  // again.
  e.m->dismiss();
  EXPECT_FALSE(e.shown);
  e.advance(2000);
  EXPECT_FALSE(e.shown);
}

TEST(TipFadeValue, TweensFromWhereItStandsAndSplitsBoxAndText) {
  TipFade f;
  f.from = 0;
  f.to = 1;
  f.start = 100;
  f.duration = 120;
  // 50 lies before the start and gives from; 220 is 100 + 120 and gives to.
  EXPECT_EQ(f.value(50), 0);
  EXPECT_EQ(f.value(220), 1);
  double mid = f.value(160);
  EXPECT_GT(mid, 0.5) << "the appear curve is quick at first";
  EXPECT_LT(mid, 1);
  // With no duration the value is to at once, even at a time before start.
  f.duration = 0;
  EXPECT_EQ(f.value(0), 1);
}

// Here a and b are of kind 2 and c is of kind 1. take_over makes the caller current in the group
// even when it returns false, which means only that no glide started.
TEST(TipGroupRules, AGlideStartsOnlyFromAVisiblePredecessorOfTheSameKind) {
  auto g = std::make_shared<TipGroup>();
  double vis_a = 1;
  auto a = Handoff::make(g, 2, [&](double) { return vis_a; });
  auto b = Handoff::make(g, 2, [](double) { return 1.0; });
  auto c = Handoff::make(g, 1, [](double) { return 1.0; });
  EXPECT_EQ(b->id, a->id + 1);
  ulra::Way way = ulra::spring_from_duration(0.09, 0, 0.5, 0);
  EXPECT_FALSE(a->take_over(0, way, true));
  EXPECT_EQ(g->current, a);
  EXPECT_TRUE(b->still_warm(10)) << "the current one is shown";
  // a has no placed view, so there is no box to start from.
  EXPECT_FALSE(b->take_over(10, way, true));
  EXPECT_EQ(g->current, b);
  // Warmth lasts 300 ms from the release: 399 is inside, 400 is out.
  b->set_released_at(100);
  EXPECT_TRUE(c->still_warm(399));
  EXPECT_FALSE(c->still_warm(400));
  EXPECT_FALSE(c->take_over(150, way, true));
  c->release();
  EXPECT_EQ(g->current, nullptr);
  EXPECT_FALSE(a->still_warm(0));
}

TEST(TipGroupRules, ASecondArmCancelsTheFirstStepAndAStartWithNothingPendingDoesNothing) {
  ulra::Tree tree;
  tree.set_size(400, 300, 0.0);
  ulra::View box = tree.root_view().child([](ulra::View v) {
    ulra::set_width(v, std::optional<double>(40.0));
    ulra::set_height(v, std::optional<double>(20.0));
  });
  // A frame has to lay the box out before its window_box is read for x.
  tree.advance_clock(0);
  tree.frame(0);
  auto g = std::make_shared<TipGroup>();
  auto h = Handoff::make(g, 1, [](double) { return 1.0; });
  h->attach(box, box);
  ulra::Way way = ulra::spring_from_duration(0.09, 0, 0.5, 0);
  const double x = box.window_box().x;
  // The first start is due at 50 and the second at 80. The frame at 60 lies between them, so a
  // step left over from the first would show there.
  h->arm({ulra::Rect{x + 100, 0, 40, 20}, 0, 0, 50, way});
  h->arm({ulra::Rect{x + 10, 0, 40, 20}, 0, 0, 80, way});
  tree.advance_clock(60);
  tree.frame(60);
  EXPECT_EQ(h->dx->sample(60).first, 0) << "the first step was cancelled";
  tree.advance_clock(80);
  tree.frame(80);
  // The rect given lies 10 right of the box, and that difference is where the glide starts.
  EXPECT_EQ(h->dx->from, 10);
  EXPECT_FALSE(h->start);
  const double started = h->dx->start;
  h->run_start();  // nothing pending
  EXPECT_EQ(h->dx->start, started);
  EXPECT_EQ(h->dx->from, 10);
}

TEST(TipBox, PaddingFollowsCapsAndText) {
  EXPECT_EQ(tip_padding(false, true), (ulra::Insets{10, 5, 10, 5}));
  // Caps beside a text leave 10 on one side only; caps alone get 4 all round.
  EXPECT_EQ(tip_padding(true, true), (ulra::Insets{10, 4, 4, 4}));
  EXPECT_EQ(tip_padding(true, false), (ulra::Insets{4, 4, 4, 4}));
}

TEST(TipOnATree, HoverOpensTheTipInTheOverlayAsATooltipWithItsText) {
  zq_package_init();
  ulra::pointer_is_mouse_override = true;
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  ulra::View overlay = root.child([](ulra::View) {});
  ulra::View anchor =
      root.child([](ulra::View v) { ulra::set_width(v, std::optional<double>(40.0)); });
  TipHost host([overlay] { return std::optional<ulra::View>(overlay); });
  ulra::tooltip_reset();  // the tip below takes the first id
  host.tip(anchor, [] { return String(u"保存片段"); });
  tree.advance_clock(1000);
  tree.frame(1000);
  size_t before = overlay.children().size();
  tree.set_hover_target(anchor.id());
  tree.advance_clock(1016);
  tree.frame(1016);
  EXPECT_EQ(overlay.children().size(), before) << "nothing before the delay";
  // This frame comes 404 ms after the one at 1016, the first to run with the hover set; the one at
  // 1600 leaves the tip time to open.
  tree.advance_clock(1420);
  tree.frame(1420);
  tree.advance_clock(1600);
  tree.frame(1600);
  ASSERT_EQ(overlay.children().size(), before + 1);
  // The box lies in the tip's layer, below the node its show makes.
  std::function<const ulra::Node*(ulra::View)> tooltip = [&](ulra::View v) -> const ulra::Node* {
    const ulra::Node& n = tree.node(v.slot);
    if (n.cold_read().says && n.cold_read().says->role == 15) return &n;
    for (ulra::View c : v.children())
      if (const ulra::Node* found = tooltip(c)) return found;
    return nullptr;
  };
  const ulra::Node* box = tooltip(overlay.children().back());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->cold_read().says->label, u"保存片段");
  EXPECT_TRUE(ulra::tooltip_is_open(ulra::TooltipId{1}));
  ulra::pointer_is_mouse_override.reset();
}

// A tip shown only over cut words reads its anchor's laid size when it would show. That read is
// held against the layout after it: the same width asks for nothing, a width changed under the
// reader asks for another layout naming the anchor and the tip's reading place.
TEST(TipOnATree, TheCutTestsReadOfItsAnchorsSizeIsCheckedAgainstTheNextLayout) {
  zq_package_init();
  ulra::pointer_is_mouse_override = true;
  ulra::readback_reset();
  ulra::readback_install();
  std::vector<std::string> asked;
  // The hook writes into asked, a local of this test, so it must not be called after the test
  // ends.
  ulra::readback_hooks().mark_layout_dirty_for = [&](const std::string& r) { asked.push_back(r); };
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  ulra::View overlay = root.child([](ulra::View) {});
  ulra::Signal<std::optional<double>> width{std::optional<double>(40.0)};
  ulra::View anchor = root.child([&](ulra::View v) {
    ulra::set_width(v, ulra::Live<std::optional<double>>::by([&] { return width.get(); }));
  });
  TipHost host([overlay] { return std::optional<ulra::View>(overlay); });
  ulra::tooltip_reset();
  TipOptions cut_only;
  cut_only.only_when_cut = true;
  host.tip(
      anchor, [] { return String(u"保存片段"); }, cut_only);
  double t = 1000;
  // Frames run every 100 ms and t is left one step past the last: run_to(1000) leaves 1100.
  auto run_to = [&](double to) {
    for (; t <= to; t += 100) {
      tree.advance_clock(t);
      tree.frame(t);
    }
  };
  // One hover long enough to show: the tip's test reads the anchor then.
  auto hover = [&] {
    tree.set_hover_target(anchor.id());
    run_to(t + 600);
    // Leaving again closes the tip, so the next hover opens it and reads the anchor anew.
    tree.set_hover_target(ulra::NodeId{-1, 0});
    run_to(t + 600);
  };
  run_to(1000);
  const std::string box = std::to_string(ulra::stable_id_of(anchor.id()));

  ulra::begin_readback_pass();
  hover();
  ASSERT_EQ(ulra::readback_tables().laid_size_reads.size(), 1u);
  // Taken from the table so the later message can be compared whole; only the file part is fixed,
  // because the line moves with edits.
  const std::string place = ulra::readback_tables().laid_size_reads.begin()->second.place;
  EXPECT_EQ(place.rfind("zq/src/zq/tips.cpp:", 0), 0u) << place;
  EXPECT_TRUE(ulra::readback_value().empty());

  ulra::begin_readback_pass();
  hover();
  // The width changes only after the tip has read it, so the size it used no longer holds.
  width.set(std::optional<double>(64.0));
  run_to(t + 100);
  EXPECT_EQ(ulra::readback_value(),
            std::vector<std::string>{"laid_size of box " + box + ", read at " + place});
  // Two frames ran after the change, but one layout was asked for; the first pass, with the width
  // unchanged, asked for none.
  EXPECT_EQ(asked.size(), 1u);
  ulra::readback_reset();
  ulra::pointer_is_mouse_override.reset();
}

}  // namespace
}  // namespace zq
