#pragma once
// The options of a re-encoding save planned from the save sheet's choices and the
// recording: picture size, frame rate, bit rate and format; the size estimate; and the
// request for a GIF size estimate.

#include "rovel/common/app_shell.h"
#include "rovel/model/windows_data.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rovel {

struct ExportOptions {
  std::int32_t width{2};
  std::int32_t height{2};
  std::int32_t fps{30};
  double bitrate{0};
  std::int32_t format{0};  // 0 H.264, 1 H.265, 2 AV1, 3 GIF
};

struct SourceInfo {
  double width{1920};
  double height{1080};
  std::int32_t fps{30};
};

struct GifCrop {
  String rows;
  double scale{1};
};

ulra::Signal<std::int32_t>& size_mode();  // 0 as is, 1 by size, 2 custom
ulra::Signal<std::int32_t>& size_target_index();
ulra::Signal<std::int32_t>& export_format_pref();
ulra::Signal<std::int32_t>& resolution_limit();
ulra::Signal<std::int32_t>& fps_limit();
ulra::Signal<std::int32_t>& gif_fps();
ulra::Signal<std::int32_t>& export_quality();
ulra::Signal<double>& gif_estimate();

inline constexpr std::array<double, 8> size_targets_mb{10, 25, 35, 50, 100, 250, 500, 1024};
inline constexpr double kSoundAllowance = 128000;
inline constexpr double kGifWidthLimit = 960;

// A chosen window, or a custom area in clip mode.
bool export_is_cropped();
std::int32_t export_format();
std::int32_t effective_size_mode();
String format_name(std::int32_t format);
double bitrate_for(double w, double h, std::int32_t fps);
std::int32_t h264_fps_cap(std::int32_t format, std::int32_t w, std::int32_t h, std::int32_t fps);
SourceInfo source_info();
ExportCrop region_crop(const Rect& region);
ExportCrop export_crop(double source_width, double source_height);
// The by-size budget in bits per second for a recorded length in seconds.
double size_budget(double seconds);
ExportOptions export_options();
std::vector<String> selection_codec_names();
double estimate_export_size();

String gif_estimate_key();
GifCrop gif_crop();
// Follows the key: a new key asks the estimate service (at once while the sheet is open,
// else after 600 ms) and polls its answer every 100 ms while the key stays.
void watch_gif_estimate();
void stop_gif_estimate_watch();

// The AV1 answers the planning asks; the host's and the engine's unless replaced (tests).
struct Av1Probe {
  std::function<bool()> has_encoder;
  std::function<bool()> host_decodes;
};
void set_av1_probe(Av1Probe probe);
// AV1 can be chosen: an encoder exists and the host decodes it.
bool av1_offered();

}  // namespace rovel
