// Pointer and wheel entries of the host are scaled by the UI zoom before input sees them.
#include <array>
#include <vector>

#include "runtime_fixture.h"

namespace ulra {
namespace {

using Zoomed = Runtime;

TEST_F(Zoomed, PointerAndWheelEntriesArriveInUiUnitsAndMarkedDeltasStayAsTheyAre) {
  start();
  set_ui_zoom(2);
  next_frame();
  ASSERT_EQ(ui_zoom(), 2);
  std::vector<std::array<double, 2>> pointers;
  std::vector<std::array<double, 4>> wheels;
  input_routes().pointer = [&](int32_t, double x, double y, int32_t, int32_t, double) {
    pointers.push_back({x, y});
  };
  input_routes().wheel = [&](double x, double y, double dx, double dy, int32_t) {
    wheels.push_back({x, y, dx, dy});
    return false;
  };
  pointer_callback(1, 100, 50, 0);
  wheel_callback(100, 50, 10, -20, 0);
  wheel_callback(100, 50, 10, -20, 256);  // deltas already in UI units
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(pointers[0], (std::array<double, 2>{50, 25}));
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels[0], (std::array<double, 4>{50, 25, 5, -10}));
  EXPECT_EQ(wheels[1], (std::array<double, 4>{50, 25, 10, -20}));
}

}  // namespace
}  // namespace ulra
