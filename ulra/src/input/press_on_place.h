#pragma once
// Ending a press when what was pressed is placed anew (its node moved or was rebuilt under
// the pointer): the press is remembered as the last ended one and then ended.
#include <cstdint>

namespace ulra {

struct EndedPress {
  int32_t target{0};
  double time{-1};
  int32_t frame{-1};  // the frame count after the one the press ended in
};
EndedPress& last_ended_press();

// True when a press with a target and a press time of 0 or more was ended.
bool end_press_on_place();

}  // namespace ulra
