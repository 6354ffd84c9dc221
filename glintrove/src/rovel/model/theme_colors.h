#pragma once
// The app's colours come in (dark, light) pairs resolved for the appearance in force, and
// cross-faded while the appearance changes in the main window.
#include <cstdint>
#include <functional>
#include <optional>

#include "rovel/common/kit_pictures.h"
#include "rovel/model/buffer_lists.h"

namespace rovel {

uint32_t theme_color(uint32_t dark, uint32_t light);

// The two window base colours, also handed to the host before any view exists.
struct ColorPair {
  uint32_t dark, light;
};
inline constexpr ColorPair kPanelColors{0x1b1c1fff, 0xf2f3f5ff};
inline constexpr ColorPair kRaisedColors{0x2b2d32ff, 0xe6e8ecff};

// Where the appearance fade is read while it runs: 0 light, 1 dark; none when there is no
// fade to follow. The appearance preferences install it with the main view.
using AppearanceFadeReader = std::function<std::optional<double>()>;
void set_appearance_fade_reader(AppearanceFadeReader reader);

uint32_t color_page();
uint32_t color_panel();
uint32_t color_well();
uint32_t color_raised();
uint32_t color_border();
uint32_t color_border_strong();
uint32_t color_hairline();
uint32_t color_hover();
uint32_t color_press();
uint32_t color_shade();
uint32_t color_contrast();
uint32_t color_text();
uint32_t color_text_soft();
uint32_t color_text_secondary();
uint32_t color_text_muted();
uint32_t color_warn();
uint32_t color_danger();

// The background of one piece of the timeline strip, 32 high: application runs as blocks with
// a seam between them, unrecorded gaps hatched and outlined. None without width, span or
// segments.
std::optional<VectorPicture> strip_piece_picture_of(double width, double start, double span,
                                                    const std::vector<AppRun>& runs,
                                                    const TimeRuns& gaps, bool has_segments);

}  // namespace rovel
