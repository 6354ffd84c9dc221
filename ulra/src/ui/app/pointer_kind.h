#pragma once
// Whether the pointer hovers like a mouse: the input record's pointing-kind signal, the
// window host's answer worked out from its sources, and the mirror that keeps the signal
// in step with the pointer kinds the host reports.
#include <cstdint>
#include <memory>
#include <optional>

#include "signals/signal.h"

namespace ulra {

// The input record's pointing kind: 1 while the pointer hovers like a mouse, else 0.
// Per window (the input record is a registered cell).
struct PointingKind {
  Signal<int32_t> pointing_kind{1};
};
extern std::shared_ptr<PointingKind> current_pointing;

// None until the host has reported a pointer kind; then whether the last kind was not touch.
extern std::optional<bool> reported_pointer_is_mouse;
// A developer override of the answer; none when not set.
extern std::optional<bool> pointer_is_mouse_override;

// Reads the pointing-kind signal (tracked), then answers the override, else the reported
// kind, else the host's hover answer, else by the platform kind.
bool pointer_is_mouse();

// Called with the pointer kind of each pointer event (-1 none, 1 touch).
void host_read_update(int32_t kind);

}  // namespace ulra
