#pragma once
// Numbers that cross the host boundary. Hosts and the framework both use these names.
#include <cstdint>
#include <string_view>

namespace ulra {

// Completion channels: what kind of asynchronous host work finished (channel, id, value).
namespace channel {
inline constexpr int32_t pictures = 1;  // value 0: nothing to take; else read the picture's state
inline constexpr int32_t page_requests =
    2;  // value 0: a request waits; else no more answers needed
inline constexpr int32_t file_picks = 3;
inline constexpr int32_t updater = 7;  // value 0: still downloading
inline constexpr int32_t clipboard_snapshots = 9;
inline constexpr int32_t host_events = 11;
inline constexpr int32_t stream_messages = 12;  // id: the stream
inline constexpr int32_t view_events = 13;      // value 2: stamp the view's first-event time
inline constexpr int32_t perf_log = 14;
inline constexpr int32_t secret_cli = 15;
inline constexpr int32_t window_closed = 17;
// Channels that only end the request of that id.
inline constexpr int32_t ends_request[] = {4, 5, 6, 8, 10, 16};
}  // namespace channel

// Pointer shapes of `Host::set_cursor`; any other value is the standard arrow.
namespace cursor {
inline constexpr int32_t arrow = 0;
inline constexpr int32_t hand = 1;
inline constexpr int32_t text_beam = 2;
inline constexpr int32_t left_right = 3;
inline constexpr int32_t up_down = 4;
inline constexpr int32_t four_way = 5;
inline constexpr int32_t four_way_alt = 6;
inline constexpr int32_t cross = 7;
inline constexpr int32_t not_allowed = 8;
inline constexpr int32_t diagonal_down = 9;  // top-left to bottom-right
inline constexpr int32_t diagonal_up = 10;   // top-right to bottom-left
}  // namespace cursor

// Modifier bits of the key callback and `Host::modifier_keys`.
namespace mods {
inline constexpr int32_t shift = 1;
inline constexpr int32_t ctrl = 2;
inline constexpr int32_t alt = 4;
inline constexpr int32_t meta = 8;
}  // namespace mods

// The wheel callback carries its modifiers in another encoding; convert with `wheel_mods`.
namespace wheel_flags {
inline constexpr int32_t base = 4;
inline constexpr int32_t shift = 16;
inline constexpr int32_t ctrl = 32;
inline constexpr int32_t alt = 64;
}  // namespace wheel_flags

constexpr int32_t wheel_mods(int32_t flags) {
  return ((flags & wheel_flags::shift) ? mods::shift : 0) |
         ((flags & wheel_flags::ctrl) ? mods::ctrl : 0) |
         ((flags & wheel_flags::alt) ? mods::alt : 0);
}

// Pointer callback kinds.
namespace pointer_kind {
inline constexpr int32_t press = 0;
inline constexpr int32_t move = 1;
inline constexpr int32_t release = 2;
inline constexpr int32_t cancel = 3;
inline constexpr int32_t press_alt = 4;  // counted as a press
inline constexpr int32_t move_alt = 5;   // counted as a move
inline constexpr int32_t leave = 7;
inline constexpr int32_t touch_base = 10;  // 10 + the touch kind, up to 14
}  // namespace pointer_kind

// Text callback kinds.
namespace text_kind {
inline constexpr int32_t insert = 0;
inline constexpr int32_t set_composition = 1;
inline constexpr int32_t commit = 2;
inline constexpr int32_t delete_around = 4;  // a before and b after the caret
inline constexpr int32_t input_ended = 7;
inline constexpr int32_t replace = 8;
inline constexpr int32_t trackpad_begin = 9;
inline constexpr int32_t trackpad_move = 10;
inline constexpr int32_t trackpad_end = 11;
}  // namespace text_kind

// Key codes offered to the key filter while a native view has focus.
namespace filter_key {
inline constexpr int32_t left = 3;
inline constexpr int32_t right = 4;
inline constexpr int32_t up = 5;
inline constexpr int32_t down = 6;
inline constexpr int32_t enter = 7;
inline constexpr int32_t escape = 17;
inline constexpr int32_t char_base = 1000;  // + the character the key makes without modifiers
}  // namespace filter_key

// The key callback's code for a forward request (Alt+Right, the forward button).
inline constexpr int32_t key_forward = 40;

// App-state flags handed to the app-state function.
namespace app_state {
inline constexpr int32_t shown = 1;
inline constexpr int32_t in_front = 2;
inline constexpr int32_t always = 4;
}  // namespace app_state

// Window ids: 0 the main window, 1 to 15 further windows.
inline constexpr int32_t main_window = 0;
inline constexpr int32_t max_windows = 16;

// Paint instances: 60 numbers each. Picture ids inside them: 1 to 4194303 an image,
// stream_picture_base + stream id a stream's picture, view_place_base + view id a native view.
inline constexpr int32_t paint_instance_size = 60;
inline constexpr int32_t stream_picture_base = 4194304;
inline constexpr int32_t view_place_base = 8388608;
inline constexpr int32_t max_image_id = stream_picture_base - 1;
// The most instances `Host::draw_offscreen` takes.
inline constexpr int32_t max_offscreen_instances = 17895697;

constexpr int32_t stream_picture_id(int32_t stream) { return stream_picture_base + stream; }

// Native view kinds of `Host::open_view`: 1 to 3 web-view kinds, 4 a stream's layer.
inline constexpr int32_t view_kind_stream_layer = 4;

// Streams: message forms (first token of a stream message) and the sound block.
namespace stream_message {
inline constexpr std::string_view frame = "f";    // f T W H [X]: decoded, picture W x H
inline constexpr std::string_view dropped = "d";  // d T [X]: dropped, will not be shown
inline constexpr std::string_view broken = "b";   // b: the decoder broke; wait for a key frame
inline constexpr std::string_view shown = "D";    // D T N1 N2: the frame on screen
inline constexpr std::string_view control = "c";  // c tokens...: for a stream feed
}  // namespace stream_message
inline constexpr int32_t sound_block_bytes = 3840;  // 20 ms of 48 kHz 16-bit stereo
inline constexpr double sound_block_ms = 20.0;
inline constexpr int32_t sound_rate = 48000;

// Platform kinds of `Host::platform`: 3 desktop (mouse first, hover on); 1 and 2 touch first.
inline constexpr int32_t platform_desktop = 3;

// Host event tags served by the framework itself.
inline constexpr std::u16string_view event_tag_system = u"system";
inline constexpr std::u16string_view event_tag_a11y = u"a11y";
inline constexpr std::u16string_view event_tag_drop = u"ulra.drop";
inline constexpr std::u16string_view event_tag_runner = u"runner";
inline constexpr std::u16string_view event_tag_hotkey = u"ulra.hotkey";

// Damage of the whole window for `Host::add_damage`.
inline constexpr double damage_whole = -1.0;

}  // namespace ulra
