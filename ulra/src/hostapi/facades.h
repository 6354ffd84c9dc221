#pragma once
// How framework code calls the host: one facade per operation (plain_facades.h) and the facades
// below, which add a little logic of their own.
#include <array>
#include <optional>
#include <span>

#include "hostapi/host.h"
#include "hostapi/plain_facades.h"

namespace ulra {

// Asks `Host::font_metrics_flag` only until it answered once.
bool host_font_metrics_flag();

// Asked once and kept.
bool host_keeps_instance_groups();
bool host_lists_flag(int32_t n);

// The clear colour host_draw_offscreen draws over, red, green and blue from 0 to 1. The window
// layer installs the reader of the current window's colour; until then it is black.
struct ClearColour {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};
using ClearColourReader = ClearColour (*)();
void set_clear_colour_reader(ClearColourReader reader);

// Draws over the current window's clear colour.
bool host_draw_offscreen(std::span<const double> instances, int32_t count, double scale, int32_t w,
                         int32_t h, std::span<uint8_t> into);

// The snapshot id, or none when the host took no snapshot.
std::optional<int32_t> host_paste_begin();

// Asks for notification permission: 0 and 1 as the host says, anything else -1.
int32_t host_notifications();

// The last activated notification's text, cleared as it is read.
String host_take_toast_activation();

// Whether the perf log is on; perf lines are sent only then.
bool host_perf_log_state();

// Packs the two role flags (1 the first, 2 the second).
void host_stream_decoder_roles(int32_t stream, double time, double rate, bool first, bool second);

// Whether the host has a video layer, and whether it is a plain layer (kind 1).
bool host_video_layer_read();
bool host_video_layer_is_layer();

int32_t host_platform_kind();
// The developer's platform-kind override when set (never in this program), else the host's kind.
int32_t platform_kind_default();
// The platform kind when it is one of the touch platforms (1 and 2), else 0.
int32_t touch_platform_kind(int32_t platform_kind);
// False only on a touch-first tablet: the host's pointing answer (2 desktop, 1 tablet) decides,
// else the platform kind (kinds 1 and 2 are tablets).
bool is_desktop_form();
// Whether tips show shortcut hints: the host's answer when 0 or 1, else not on kinds 1 and 2.
bool hover_tips_show_shortcuts();
// The platform whose key conventions apply: the host's answer when 0 or more, else the kind.
int32_t host_shortcut_platform();
bool host_hevc_gpu();
int32_t host_modifiers();

// The app-facing log facade.
void log_line(const String& line);

// Forgets the facades' kept answers, for test hosts that replace each other within one process.
void host_forget_kept_answers();

}  // namespace ulra
