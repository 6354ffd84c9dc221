#pragma once
// The player's state that the recording store shifts, pauses or reads.

#include "rovel/model/native_player.h"
#include "signals/signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rovel {

ulra::Signal<PlayAnchor>& play_anchor();
ulra::Signal<std::int32_t>& playing();
ulra::Signal<double>& playback_speed();
// The picture's width-to-height ratio; moves when the player learns the picture size.
ulra::Signal<double>& picture_aspect();

// Segment files the main player found it cannot read (their paths), and whether the picture
// it stands on now is one of them.
ulra::Signal<std::vector<std::string>>& unreadable_segments();
ulra::Signal<bool>& picture_unreadable();
void note_segment_read(const std::string& path, bool readable);

// The main player, or null before it is made.
NativePlayer* main_player();
void set_main_player(NativePlayer* player);

// Stand-ins for the player's actions, for tests and other front ends: an installed hook
// replaces the main player's action.
struct PlayerHooks {
  std::function<void(bool)> play_or_pause;
  std::function<void(double)> scrub_to;
  std::function<void(double)> seek_to;
  std::function<void(const std::u16string&, const std::u16string&)> show_toast;
  std::function<void()> clear_windows_log;
};
void set_player_hooks(PlayerHooks hooks);

void set_playing(bool play);
void scrub_to(double buffer_ms);
void seek_to(double buffer_ms);
void show_toast(const std::u16string& text, const std::u16string& icon);
void clear_windows_log();
// The last toast shown (text, icon), for tests and the toast place.
const std::u16string& last_toast_text();
const std::u16string& last_toast_icon();

}  // namespace rovel
