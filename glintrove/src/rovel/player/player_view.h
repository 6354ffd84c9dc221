#pragma once
// The main player's picture area: the host stream's picture at the recording's aspect,
// centred on a dark ground, the stream's reports polled while the area lives, and the paused
// chip over it.

#include "rovel/player/controller.h"
#include "signals/signal.h"

#include <functional>
#include <utility>

namespace ulra {
struct View;
}

namespace rovel {

inline constexpr double kStreamPollMs = 8;

// The largest w × h box of the aspect inside the given room.
std::pair<double, double> fitted_picture(double w, double h, double aspect);

// Adds the picture area to parent as a growing child; answers it.
ulra::View mount_player_picture(const ulra::View& parent);

// The paused chip over view: shown while not hidden_when(), no strip drag is recent and
// allowed(). The flash badge waits for the kit's tool icons.
void play_state_badge(const ulra::View& view, ulra::Signal<PlayState>& state,
                      std::function<bool()> hidden_when, std::function<bool()> allowed);

// What the main window passes: hidden while playing, allowed while the buffer has segments.
void main_play_state_badge(const ulra::View& view);

}  // namespace rovel
