#pragma once
// The pieces the main root mounts and the ticks it starts, owned by the main window's layout,
// bottom bar, status chrome, resident viewer, overlay, band, library, settings and side
// pages. Each keeps its final signature; those not built yet do nothing, so the main root
// mounts the same sequence now as when they are.
#include <functional>

#include "view/tree.h"

namespace rovel {

// The main window's layout: title bar, the empty state and the timeline page of the body.
void title_bar(ulra::View bar);
void empty_state(ulra::View view);
void timeline_page(ulra::View view);
// The bottom area: timeline strip and control bar.
void bottom_area(ulra::View area);

// Status chrome: bars that fade out in full screen while the chrome is not needed, the
// pointer-activity flag and the developer pointer file.
// Fades the bar out in full screen while the pointer rests; `covered` (none: never) says when a
// page lies over the bar, which then leaves the focus order and the accessibility tree.
void chrome_autohide(ulra::View bar, std::function<bool()> covered = {});
void pointer_activity_setup(ulra::View root);
void dev_pointer_setup(ulra::View root);
// Whether the recorder status shown says it is recording.
bool status_recording();

// The resident viewer and the first-window hook of the side windows.
void resident_hook(ulra::View root);
void hide_window_at_start();
void hook_first_window();
bool main_window_shown();
// How the shell learns whether the main window is mapped; installed by the program entry.
std::function<bool()>& main_window_mapped_reader();
// A numbered message the recorder sent to the viewer's window.
void recorder_message(long message, long a, long b);
void end_hidden_start();

// Layers of the body and the window.
void save_state_layer(ulra::View body);
void overlay_lower_layer(ulra::View body);
void clip_preview_layer(ulra::View root);
void settings_sheet(ulra::View root);
void window_picker(ulra::View root);
void save_sheet(ulra::View root);
void library_list_layer(ulra::View root);
void library_sheet(ulra::View root);
void consent_sheet(ulra::View root);
void app_filter(ulra::View root);

// Ticks and polls.
void band_refresh_tick(ulra::View root);
void start_perf_log(ulra::View root);
void update_status_poll(ulra::View root);
void load_library();
void check_consent();

// The roots of the side windows.
void note_card_root(ulra::View root);
void tray_panel_root(ulra::View root);

}  // namespace rovel
