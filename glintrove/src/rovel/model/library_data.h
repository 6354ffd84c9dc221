#pragma once
// The saved clips: the clip folder's list in display order and its pages, the facts of each
// clip file with their per-path caches, the picture keys of tiles and preview frames, and the
// one library player that plays a clip at a time. Window thread only.

#include "rovel/common/app_shell.h"
#include "rovel/model/controller.h"
#include "rovel/model/native_player.h"
#include "signals/signal.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rovel {

inline constexpr std::int32_t kLibraryPageSize = 8;
// A partial file this process did not make is removed only once it is this old and stopped
// growing: it may be another writer's save in progress.
inline constexpr double kStalePartialMs = 600000;

ulra::Signal<std::int32_t>& library_version();
ulra::Signal<std::int32_t>& library_page();
ulra::Signal<bool>& library_open();
ulra::Signal<String>& library_clip_path();
ulra::Signal<bool>& library_playing();
ulra::Signal<bool>& library_ended();
ulra::Signal<bool>& library_scrubbing();
ulra::Signal<double>& library_rate();
ulra::Signal<double>& library_aspect();
ulra::Signal<PlayAnchor>& library_anchor();
ulra::Signal<PlayState>& library_play_badge();
ulra::Signal<String>& av1_notice_path();
std::vector<String>& library_clips();
NativePlayer* library_player();
double library_clip_stamp();

// Partial outputs this process started: only these are removed at once by a load.
void note_own_partial(const String& path);

void load_library();
void refresh_library();
String clip_title(const String& name);
bool is_gif_clip(const String& path);
bool is_av1_clip(const String& path);
// The clip's video codec as shown ("H.264", "H.265", "AV1"); empty for a GIF or an unreadable file.
String clip_codec_name(const String& path);
bool needs_av1_decoder(const String& path);
bool is_playable_clip(const String& path);
std::optional<MediaTrack> media_tracks_of(const String& path, const std::string& kind);
// The clips' track tables read so far; the next read opens each file again.
void forget_media_tracks();
std::vector<native::Mp4Track> clip_track_list(const std::string& path);
double clip_start_offset(const String& path);
double clip_length(const String& path);
double clip_duration_cached(const String& path);
String tile_thumbnail_key(const String& path);
String clip_frame_key(const String& path, double t);
// Width over height of the picture stored under a tile or preview-frame key (0 when none).
double library_picture_aspect(const String& key);

void open_clip(const String& path);
void release_library_player();
void toggle_library_play();
void stop_library_player();
void pause_library_player();
void seek_library_player(double t);
void step_library_frames(std::int32_t n);
void set_library_rate(double r);
std::optional<String> adjacent_clip(std::int32_t d);
void open_adjacent_clip(std::int32_t d);
std::int32_t library_page_count();
bool library_has_next_page();
std::int32_t index_of_text(const std::vector<String>& list, const String& text, std::int32_t def);

// Length first, then code units: the order of clips saved at the same time. The library lists
// the newest save first.
bool library_order_before(const String& a, const String& b);
// When a listed clip was saved (ms since 1970; 0 when not listed).
double clip_saved_ms(const String& name);
// A tile's title: the clip's title, and when another listed clip has the same one, the time it
// was saved.
String library_tile_title(const String& name);

// What the data reads of the outside, replaceable by the tests.
struct LibraryHooks {
  std::function<double()> now_ms;  // wall clock, ms since 1970
  std::function<std::vector<std::uint8_t>(const std::string& path, const std::string& key,
                                          double t)>
      preview_frame;
  std::function<void(std::function<void()>, double after_ms)> later;
};
LibraryHooks& library_hooks();

}  // namespace rovel
