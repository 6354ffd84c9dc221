#pragma once
// Told of every frame request, before the host is asked; the work log installs it.
#include <functional>

namespace ulra {

std::function<void()>& frame_request_note_hook();

}  // namespace ulra
