#pragma once
// What layout asks of words: the zoom rule for sizes and the text-style bits that pick a
// loaded font face.
#include <array>
#include <cstdint>

namespace ulra {

// The text layer's zoomed size, unless the zoom is exactly 1.
double zoomed_size_if(double zoom, double size);

// One byte per font slot, set once that slot's font is registered with the host.
std::array<uint8_t, 16>& font_slots_registered();
// (slot & 15) × 256 for a registered slot 1 to 15, plus 16 for the fallback face (slot 2)
// when asked for and registered.
int32_t font_slot_bits(bool with_fallback, int32_t slot);

}  // namespace ulra
