#pragma once
// What the save sheet shows and what its controls store: the size-mode choice, the options
// rows' choices, the hints and warning lines, the summary's output line and the cropped
// preview of the first frame; also the scope picker's visibility note and the AV1 notice.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "rovel/common/app_shell.h"
#include "rovel/model/library_data.h"
#include "signals/signal.h"

namespace rovel {

// 0.45 while a save runs, else 1.
double options_alpha();
std::vector<String> size_mode_labels();
std::int32_t size_mode_shown();
void size_mode_pick(std::int32_t position);

bool av1_offered();
std::vector<std::int32_t> offered_formats();
std::int32_t format_position();
void format_pick(std::int32_t position);
inline constexpr std::int32_t kResolutionValues[4] = {0, 1440, 1080, 720};
// The resolution and frame-rate choices offered: the original, then the steps below the
// recording's own.
std::vector<std::int32_t> resolution_choices();
std::vector<String> resolution_labels();
std::int32_t resolution_position();
void resolution_pick(std::int32_t position);
std::vector<std::int32_t> video_fps_choices();
std::vector<String> frame_rate_labels();
std::int32_t frame_rate_position();
void frame_rate_pick(std::int32_t position);
void quality_pick(std::int32_t position);
void size_target_pick(double x);

String size_target_label(double mb);
String format_hint();
// Pieces of two codecs cannot share one track: the save as is encodes them (as H.264).
bool as_is_reencodes();
String as_is_hint();
bool gif_warning_shown(std::int32_t mode);
String gif_warning_text();
bool size_overflow_shown(std::int32_t mode);
String size_overflow_text();

// "估算中…" for -1, "—" for another negative, else "约 {0}".
String estimate_text(double bytes);
String summary_info_line();

// The cropped first frame: its key once the image layer holds it, none while it is being
// decoded (a retry follows in 50 ms) or when it cannot be made.
std::optional<String> crop_preview_key();
// Where the cropped frame comes from; the preview frame service unless replaced (tests).
using CropFrameSource = std::function<std::vector<std::uint8_t>(
    const String& path, const String& key, double offset_ms, int x, int y, int w, int h)>;
void set_crop_frame_source(CropFrameSource source);
ulra::Signal<std::int32_t>& crop_preview_retry();
// The preview's image key: the cropped frame, or the thumbnail nearest the selection start.
String summary_preview_key();
// Forgets the cached cropped frames (the resident viewer putting itself away).
void forget_crop_previews();

struct WindowVisibilityNote {
  String message;
  String action;
  bool whole_only{false};
  bool operator==(const WindowVisibilityNote&) const = default;
};
WindowVisibilityNote window_visibility_note();

// The AV1 notice shows while av1_notice_path (the library's) is not empty.
String av1_notice_body();

}  // namespace rovel
