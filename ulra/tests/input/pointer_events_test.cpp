// The pointer routine: multi-click counting, clicks and double clicks, the press slop per
// platform, the back swipe from its area, release velocities, text-field presses and leave.
#include <vector>

#include "support.h"
#include "ui/input/pointer_events.h"

namespace ulra {
namespace {

using test::InputFixture;

struct Pointer : InputFixture {
  std::vector<int32_t> clicks;
  Pointer() {
    pointer_is_mouse_override = true;
    draw(1, 0, 0, 100, 100);
    input().hooks.run_click = [this](int32_t id) { clicks.push_back(id); };
  }
  ~Pointer() override { pointer_is_mouse_override.reset(); }
  static void tap(double x, double y, double t) {
    tree_pointer_event(pointer_kind::press, x, y, 0, 0, t);
    tree_pointer_event(pointer_kind::release, x, y, 0, 0, t + 1);
  }
};

TEST_F(Pointer, MultiClickCountNeedsTimeAndPlace) {
  struct Case {
    double dt, dx;
    int32_t count;
  } cases[] = {{500, 0, 2}, {501, 0, 1}, {100, 4, 2}, {100, 5, 1}};
  for (const Case& c : cases) {
    input().last_press = PressRecord{};
    tree_pointer_event(pointer_kind::press, 10, 10, 0, 0, 1000);
    tree_pointer_event(pointer_kind::release, 10, 10, 0, 0, 1000);
    tree_pointer_event(pointer_kind::press, 10 + c.dx, 10, 0, 0, 1000 + c.dt);
    EXPECT_EQ(input().click_count, c.count) << c.dt << " " << c.dx;
    tree_pointer_event(pointer_kind::release, 10 + c.dx, 10, 0, 0, 1000 + c.dt);
  }
}

TEST_F(Pointer, ADoubleClickUsesUpTheLastClick) {
  tap(10, 10, 0);
  tap(11, 10, 100);
  tap(11, 10, 200);
  EXPECT_EQ(input().clicked, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(input().double_clicked, (std::vector<int32_t>{1}));
  EXPECT_EQ(input().last_click.id, 1);  // the third release started over
  EXPECT_EQ(clicks.size(), 3u);         // no double handler: the click handlers ran
}

TEST_F(Pointer, SlopDependsOnThePlatform) {
  for (auto [platform, moved] : {std::pair{2, false}, {3, true}}) {
    input().platform_kind = platform;
    tree_pointer_event(pointer_kind::press, 10, 10, 0, 0, 0);
    tree_pointer_event(pointer_kind::move, 17, 10, 0, 0, 16);
    EXPECT_EQ(input().moved, moved) << platform;
    tree_pointer_event(pointer_kind::release, 17, 10, 0, 0, 32);
  }
}

TEST_F(Pointer, BackSwipeStartsRightwardsAndIsGivenUpVertically) {
  std::vector<int32_t> phases;
  input().hooks.back_swipe_area = std::array<double, 4>{0, 0, 30, 100};
  input().hooks.back_target_now = [&]() -> std::optional<BackTarget> {
    BackTarget t;
    t.handler = [&](int32_t p, double, double, double, double) { phases.push_back(p); };
    return t;
  };
  tree_pointer_event(pointer_kind::press, 10, 50, 0, 0, 0);
  EXPECT_EQ(input().back_swipe, 1);
  tree_pointer_event(pointer_kind::move, 17, 52, 0, 0, 16);
  EXPECT_EQ(input().back_swipe, 2);
  tree_pointer_event(pointer_kind::move, 40, 52, 0, 0, 32);
  tree_pointer_event(pointer_kind::release, 60, 52, 0, 0, 48);
  EXPECT_EQ(phases, (std::vector<int32_t>{0, 1, 1, 2}));
  EXPECT_TRUE(input().clicked.empty());
  phases.clear();
  tree_pointer_event(pointer_kind::press, 10, 50, 0, 0, 100);
  tree_pointer_event(pointer_kind::move, 10, 57, 0, 0, 116);
  tree_pointer_event(pointer_kind::move, 30, 57, 0, 0, 132);
  EXPECT_EQ(input().back_swipe, 0);
  EXPECT_TRUE(phases.empty());
}

TEST_F(Pointer, ReleaseVelocityIsClampedForTheFling) {
  double flung = 0;
  input().hooks.drag_candidates = [](double, double) { return std::vector<int32_t>{5}; };
  input().hooks.scroll_list = [](int32_t, double) {};
  input().hooks.release_list = [&](int32_t, double v) { flung = v; };
  tree_pointer_event(pointer_kind::press, 50, 10, 0, 0, 0);
  for (int i = 1; i <= 4; ++i) tree_pointer_event(pointer_kind::move, 50, 10 + 20 * i, 0, 0, i);
  EXPECT_TRUE(input().dragging);
  tree_pointer_event(pointer_kind::release, 50, 100, 0, 0, 5);
  EXPECT_EQ(flung, -release_velocity_limit);
  EXPECT_TRUE(input().clicked.empty());
}

TEST_F(Pointer, TextFieldPressPlacesTheCaretOrExtends) {
  draw(2, 0, 0, 50, 20);
  input().hooks.is_text_field = [](int32_t id) { return id == 2; };
  std::vector<std::pair<int32_t, bool>> presses;  // (count, shift)
  input().hooks.field_press = [&](int32_t, double, double, int32_t count, bool shift) {
    presses.emplace_back(count, shift);
  };
  tree_pointer_event(pointer_kind::press, 5, 5, 0, modifier::shift, 0);
  tree_pointer_event(pointer_kind::release, 5, 5, 0, 0, 1);
  tree_pointer_event(pointer_kind::press, 5, 5, 0, 0, 100);
  tree_pointer_event(pointer_kind::release, 5, 5, 0, 0, 101);
  tree_pointer_event(pointer_kind::press, 5, 5, 0, 0, 200);
  EXPECT_EQ(presses, (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, false}, {3, false}}));
  EXPECT_EQ(window_tree().focused_id, 2);
}

TEST_F(Pointer, LeaveKeepsThePointerWhilePressed) {
  tree_pointer_event(pointer_kind::press, 10, 20, 0, 0, 0);
  tree_pointer_event(pointer_kind::leave, 0, 0, 0, 0, 1);
  EXPECT_EQ(window_tree().pointer_x, 10);
  tree_pointer_event(pointer_kind::release, 10, 20, 0, 0, 2);
  tree_pointer_event(pointer_kind::leave, 0, 0, 0, 0, 3);
  EXPECT_EQ(window_tree().pointer_x, -1);
  EXPECT_EQ(window_tree().pointer_y, -1);
}

TEST_F(Pointer, SecondaryButtonTouchesNoPointerState) {
  int secondary = 0;
  input().hooks.secondary_press = [&](double, double) { ++secondary; };
  tree_pointer_event(pointer_kind::press, 30, 30, 2, 0, 0);
  tree_pointer_event(pointer_kind::release, 30, 30, 2, 0, 1);
  EXPECT_EQ(secondary, 1);
  EXPECT_FALSE(input().pressed);
  EXPECT_EQ(window_tree().pointer_x, -1);
}

TEST_F(Pointer, TouchLogLineWhenTheScrollLogIsOn) {
  EXPECT_EQ(touch_log_line(1, 16.5, 10, 20.25, 1000), "TOUCH 1 16.5 10 20.25 1000");
  host->env_vars[u"ULRA_SCROLL_LOG"] = u"1";
  scroll_log_reset();
  host->lines.clear();
  tree_pointer_event(pointer_kind::move, 3, 4, 0, 0, 7);
  scroll_log_reset();
  ASSERT_EQ(host->lines.size(), 1u);
  EXPECT_EQ(host->lines[0].rfind("TOUCH 1 7 3 4 ", 0), 0u);
}

}  // namespace
}  // namespace ulra
