#pragma once
// The interface's own state: two 32-bit reset signals and one cached value. `set_host` puts them
// back to their start; nothing reads them yet.
#include <cstdint>
#include <memory>

#include "hostapi/interface_signal.h"

namespace ulra {

struct HostInterfaceState {
  InterfaceSignal first;
  InterfaceSignal second;
  std::shared_ptr<const void> cached;  // none at start
};

HostInterfaceState& host_interface_state();

}  // namespace ulra
