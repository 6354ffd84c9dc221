#pragma once
// The app's side of the player: play and pause, seek, scrub, speed and frame steps keep the
// app's signals and the main window's player in step; the main player's callbacks for the
// end, the selection's out point and a playhead that left the view; the play-state signal.

#include "rovel/model/native_player.h"
#include "signals/signal.h"

#include <cstdint>

namespace rovel {

struct PlayState {
  std::int32_t sequence{0};
  bool playing{false};
  bool operator==(const PlayState&) const = default;
};

ulra::Signal<bool>& frame_stepped();
ulra::Signal<PlayState>& main_play_state();
double& last_flush_request_at();
bool player_held();

// The main window's player, made with the buffer's callbacks on first use.
NativePlayer& ensure_main_player();
// Points a player's callbacks at the app's segments, signals and the main callbacks.
void wire_main_player(NativePlayer& player);

void set_main_playing(bool on);
void seek_player(double position, bool near);
void scrub_player(double position);
void set_speed(double rate);
void step_frame(std::int32_t delta);
void on_player_ended();
bool on_player_position(double position);
void follow_playhead();

void set_play_state(bool old_value, bool new_value, ulra::Signal<PlayState>& signal);
void note_play_state(bool old_value, bool new_value, ulra::Signal<PlayState>* signal = nullptr);

// What the rest of the app installs: the filter's step while playing and whether the
// overview bar is being dragged.
struct PlayerAppHooks {
  std::function<bool(double)> filter_step;  // true stops the pump
  std::function<bool()> overview_dragging;
};
void set_player_app_hooks(PlayerAppHooks hooks);
// Sets only the overview bar's hook, keeping the filter's step.
void set_player_overview_hook(std::function<bool()> dragging);

}  // namespace rovel
