#pragma once
// The frame start's polls: work the host may have finished since the last frame is asked
// about before anything is built and turned into signal writes, so that what depends on it
// is built again in this same frame.
#include <cstdint>

#include "hostapi/types.h"
#include "signals/signal.h"

namespace ulra {

// For each distinct channel of the pending requests (below the counted channels, never the
// updater's 7, which keeps its own request), a channel the host says has news is counted.
void poll_pending_channels();
// Each awaited reply whose channel has news is called, and dropped once it answers true;
// without the host's completion handler every one is called every frame.
void poll_pending_requests();

// The last toast activation and the last notification permission state the host gave. The
// sequence grows with every answer, so the same text or state twice is still a change.
struct ToastSaid {
  int64_t sequence{0};
  String argument;
  bool operator==(const ToastSaid&) const = default;
};
struct PermissionSaid {
  int64_t sequence{0};
  int32_t state{-1};
  bool operator==(const PermissionSaid&) const = default;
};
struct NotifyState {
  Signal<ToastSaid> toast{ToastSaid{}};
  Signal<PermissionSaid> permission{PermissionSaid{}};
};
NotifyState& notify_state();
void poll_notifications();

// Tracked read of the host's dark-mode answer.
bool host_said_value();

}  // namespace ulra
