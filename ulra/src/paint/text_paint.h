#pragma once
// Laid plain words to glyph instances: one instance per cluster with a glyph, its atlas cell
// placed through the text engine, snapped to device pixels. Each glyph leaves a snap entry
// so a copy of the words elsewhere snaps again where it lands.
#include <cstdint>
#include <vector>

#include "paint/blit.h"
#include "paint/instances.h"

namespace ulra {

struct TextLayout;

// (x, y): the first line's top. A centring width of 0 or more centres each line in it.
// Answers the number of glyph instances pushed.
int32_t push_text_layout(InstanceArray& window, const TextLayout& layout, double x, double y,
                         ColourWord ink, double opacity, double centring_width,
                         std::vector<SnapEntry>* snaps, std::vector<int32_t>* glyph_uses);

}  // namespace ulra
