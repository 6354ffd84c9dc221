#pragma once
// What the host can do and how its window stands, asked by the app: decoders, the video
// layer, sound and the maximised state. Answers
// that can change while the program runs come from host cells and are tracked.
#include <cstdint>

namespace ulra {

bool host_has_av1();
bool host_has_h265();
bool host_has_h264();
bool host_has_video_layer();
// The video layer is of the plain kind (1).
bool video_layer_is_plain();
bool host_has_audio();
bool window_is_maximized();
// Answers of `Host::tray_state`. The desktop answers later than it is asked, so a host starts at
// unknown; each change after that comes as the "system" event {"tray": "shown"} or
// {"tray": "none"}.
inline constexpr int32_t tray_unknown = 0;
inline constexpr int32_t tray_shown = 1;
inline constexpr int32_t tray_none = 2;

// The desktop's notification area: tray_unknown until the host has its answer, then
// tray_shown or tray_none. Tracked: readers follow the host's notice.
int32_t tray_state();
// A window command to the host: 1 minimise, 2 toggle maximise, 3 close.
void window_action(int32_t command);

}  // namespace ulra
