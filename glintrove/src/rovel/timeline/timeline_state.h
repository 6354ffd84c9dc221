#pragma once
// The timeline's buffer times that the recording store moves with the buffer start.

#include "signals/signal.h"

namespace rovel {

ulra::Signal<double>& view_offset();
ulra::Signal<double>& clip_selection_start();
ulra::Signal<double>& clip_selection_end();

}  // namespace rovel
