// Pointer and wheel entries of the host are scaled by the UI zoom before input sees them.
#include <array>
#include <vector>

#include "runtime_fixture.h"
#include "window/window_state.h"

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

// Each window maps the pointer by the zoom its own layout was made with: a window that has
// not laid out at the new zoom yet still takes pointer events at the old one.
TEST_F(Zoomed, EachWindowKeepsTheZoomItsLayoutWasMadeWith) {
  start();
  next_frame();
  const int32_t other = 7;
  switch_window(other);
  EXPECT_EQ(ui_zoom(), 1);
  switch_window(0);
  set_ui_zoom(2);
  next_frame();
  EXPECT_EQ(ui_zoom(), 2);
  switch_window(other);
  EXPECT_EQ(ui_zoom(), 1) << "the other window has not laid out at the new zoom";
  switch_window(0);
  EXPECT_EQ(ui_zoom(), 2);
  saved_window_states.erase(other);
}

}  // namespace
}  // namespace ulra
