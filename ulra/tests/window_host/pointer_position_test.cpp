// The pointer router keeps the hover position: a mouse's press, move or release keeps it, a
// leave forgets it, and a pointer that does not hover leaves none behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "runtime/input.h"
#include "ulra/testing/test_host.h"
#include "window/pointer_kind.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using MaybePoint = std::optional<std::pair<double, double>>;

struct PointerPosition : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  void SetUp() override {
    host = testing::install_test_host();
    reset_ui_state();
    reported_pointer_is_mouse.reset();
    pointer_is_mouse_override.reset();
  }
  void TearDown() override {
    reported_pointer_is_mouse.reset();
    pointer_is_mouse_override.reset();
    reset_ui_state();
  }
};

TEST_F(PointerPosition, KindsKeepForgetOrLeaveThePosition) {
  pointer_is_mouse_override = true;
  struct Case {
    int32_t kind;
    double x, y;
    MaybePoint want;
  } cases[] = {
      {1, 10, 20, std::pair{10.0, 20.0}}, {0, 11, 21, std::pair{11.0, 21.0}},
      {5, 90, 90, std::pair{11.0, 21.0}}, {3, 12, 22, std::pair{12.0, 22.0}},
      {7, -1, -1, std::nullopt},          {4, 50, 50, std::nullopt},
      {2, 13, 23, std::pair{13.0, 23.0}},
  };
  for (const Case& c : cases) {
    note_pointer_position(c.kind, c.x, c.y);
    EXPECT_EQ(pointer_position, c.want) << c.kind;
  }
  pointer_is_mouse_override = false;
  note_pointer_position(1, 14, 24);
  EXPECT_EQ(pointer_position, std::nullopt);
}

TEST_F(PointerPosition, TheRouterLeavesNoHoverPositionForATouch) {
  run_pointer_event(1, 30, 40, 0, 0, 0, false);  // a mouse move
  ASSERT_EQ(pointer_position, (MaybePoint{std::pair{30.0, 40.0}}));
  run_pointer_event(0, 35, 45, 0, 0, 1, true);  // a finger lands
  EXPECT_EQ(pointer_position, std::nullopt);
  run_pointer_event(1, 36, 46, 0, 0, 1, true);
  EXPECT_EQ(pointer_position, std::nullopt);
  run_pointer_event(1, 60, 70, 0, 0, 0, false);  // the mouse again
  EXPECT_EQ(pointer_position, (MaybePoint{std::pair{60.0, 70.0}}));
  run_pointer_event(7, -1, -1, 0, 0, 0, false);
  EXPECT_EQ(pointer_position, std::nullopt);
}

}  // namespace
}  // namespace ulra
