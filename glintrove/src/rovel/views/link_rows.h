#pragma once
// The app's logo drawn from its vector shapes at any size, and the pressable link row of the
// About section with its icon, title, subtitle and trailing arrow.
#include <cstdint>
#include <functional>

#include "rovel/common/kit_pictures.h"
#include "view/tree.h"

namespace rovel {

// 256 × 256: the rounded square with its rim, the two chevrons and the red dot.
VectorPicture app_logo_picture();
ulra::View app_logo(ulra::View parent, double size);

// The link rows' own drawings ("x-logo", "envelope", "coffee"); others are the component
// library's.
std::optional<VectorPicture> link_icon_picture(const String& name);
ulra::View link_row(ulra::View parent, bool first, const String& icon,
                    std::function<String()> title, std::function<void()> action,
                    std::function<String()> subtitle = {}, bool external = false,
                    std::function<bool()> subtitle_warns = {});

// The settings card's box: radius 10, the raised fill (0xf4f5f7ff in light), a faint edge only
// in light, children clipped.
void card_look(ulra::View box);
uint32_t card_fill();

}  // namespace rovel
