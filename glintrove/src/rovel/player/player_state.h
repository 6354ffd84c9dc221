#pragma once
// The player's state that the recording store shifts, pauses or reads.

#include "signals/signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct PlayAnchor {
  double position{0};     // buffer time, ms
  double anchor_time{0};  // frame-clock ms
  double rate{1};
  std::int32_t playing{0};
  bool operator==(const PlayAnchor&) const = default;
};

ulra::Signal<PlayAnchor>& play_anchor();
ulra::Signal<std::int32_t>& playing();
ulra::Signal<double>& playback_speed();
// The picture's width-to-height ratio; moves when the player learns the picture size.
ulra::Signal<double>& picture_aspect();

// The main player's buffer times that must move with the buffer start.
struct SeekRequest {
  double time{0};
  std::int32_t mode{0};
};
struct TimedEntry {
  double value{0};
  double time{0};
};
struct NativePlayer {
  std::optional<SeekRequest> pending_seek;
  double awaited_frame_mark{-1};  // 0 or more while a seek's first frame is awaited
  double position_after_seek{0};  // given to the play anchor when that frame comes
  std::vector<TimedEntry> sound_entries;
  // The open video's picture size in pixels; 0 before one is open.
  std::int32_t picture_width{0};
  std::int32_t picture_height{0};
};
// The main player, or null before it is made.
NativePlayer* main_player();
void set_main_player(NativePlayer* player);

// Actions the player's owner provides; until then they only keep their state.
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
