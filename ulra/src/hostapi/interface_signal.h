#pragma once
// The signal kind of the interface's two reset cells, kept in one place.
#include <cstdint>

#include "signals/signal.h"

namespace ulra {

using InterfaceSignal = Signal<int32_t>;

}  // namespace ulra
