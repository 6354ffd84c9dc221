#pragma once
// The main window's root: it remembers itself as the main view, loads and watches the viewer's
// preferences, binds the key map and commands, mounts the title bar, body, spacer and bottom
// area, then the sheets and layers, starts the ticks, and a millisecond after mounting runs
// the first tick, which starts the three-second main poll.
#include <cstdint>
#include <optional>

#include "rovel/common/app_shell.h"
#include "rovel/store/status.h"
#include "signals/signal.h"
#include "view/tree.h"

namespace rovel {

ulra::Signal<bool>& hidden_start_pending();
std::optional<ulra::View>& pending_poll_root();
ulra::Signal<String>& last_save_message();
ulra::Signal<String>& last_saved_path();
ulra::Signal<bool>& settings_open();
// The segment the main player has open, below 0 until it opened one: the buffer's current
// segment cell under the name the shell uses.
std::int32_t& playing_segment_index();

bool starts_hidden();
// A tracked read of the status tick, then the recorder status read afresh.

void main_root(ulra::View root);
void main_body(ulra::View body);
void first_tick(ulra::View root);
void main_poll(ulra::View root, bool first);

// The body's background: dark while full screen, the well colour otherwise.
std::uint32_t main_body_ground(bool fullscreen);

}  // namespace rovel
