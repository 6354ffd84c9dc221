#pragma once
// The window's press summed up once a frame: whether the pointer is down, whether a press
// started or ended since the last frame, where it started, whether it moved more than 8 px
// and whether it was held 400 ms. A tap between two frames shows as one record with both the
// start and the end set.
#include <cstdint>
#include <memory>

namespace ulra {

struct PressState {
  bool pressed{false};
  bool started{false};
  bool released{false};
  double x{0}, y{0};  // where the press started (a tap: where it ended)
  int32_t frame{0};   // the frame count when the press started
  bool moved{false};
  bool long_pressed{false};
  int32_t modifiers{0};
};

// This frame's record; the same record while the frame count stays, a new one when anything
// changed. A held press that has not moved asks for a frame at 400 ms.
// `wake` false: the caller asks for the 400 ms frame itself.
std::shared_ptr<const PressState> update_press_state(bool wake = true);

}  // namespace ulra
