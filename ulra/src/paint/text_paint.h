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

// The glyphs a recording samples, as (glyph key, atlas x, atlas y) triples: while a list is
// open here, every glyph placed for an instance reports where the atlas holds it, so a kept
// copy of the instances can later tell whether its cells still hold those glyphs.
std::vector<double>*& glyph_dep_collector();
// Reports a placed glyph to the open list; nothing when none is open or the glyph has no cell.
void note_glyph_dep(int32_t key);
// One triple per glyph key, first place kept: a recording repeats its letters many times.
std::vector<double> unique_glyph_deps(const std::vector<double>& deps);

}  // namespace ulra
