#pragma once
// The app's choice controls, shared by the save sheet, the scope picker and the settings
// pages: a segmented control with a sliding highlight, a labelled setting row and an on/off
// switch. Each follows the closures it is given and never keeps a choice of its own.
#include <cstdint>
#include <functional>
#include <vector>

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

// w = max(48, widest label at 12 / 500 + 20): every segment is w wide.
double segment_width(const std::vector<String>& labels);

// The highlight slides when `shown` changes, never by a pick alone: a pick the caller
// ignores leaves it in place.
ulra::View part_segmented(ulra::View parent, std::function<std::vector<String>()> labels,
                          std::function<std::int32_t()> shown,
                          std::function<void(std::int32_t)> pick);

// A divider above unless first; the label with its hint (no line while the hint is empty)
// takes the free width, the control sits at the right.
ulra::View part_setting_row(ulra::View parent, bool first, std::function<String()> label,
                            std::function<String()> hint, std::function<void(ulra::View)> control);

// The width a row's hint of that whole width wraps at in the room: the room, or less when the
// last line would hold a word or a character alone, so that the lines come out about as long.
inline constexpr double kWidowShare = 0.15, kBalanceSlack = 12;
double hint_width(double whole, double room);

// A press asks `set` for the opposite of `get`; the knob follows `get`.
ulra::View part_switch(ulra::View parent, std::function<String()> label, std::function<bool()> get,
                       std::function<void(bool)> set);

// The switch's colours at knob travel t (0 off, 1 on), exposed for the tests.
std::uint32_t switch_track_colour(double t, bool hovered);
std::uint32_t switch_knob_colour(double t);

}  // namespace rovel
