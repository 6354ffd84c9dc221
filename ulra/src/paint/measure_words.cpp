#include "paint/measure_words.h"

#include "ui/text/text_engine.h"

namespace ulra {

double zoomed_size_if(double zoom, double size) {
  return zoom == 1 ? size : zoomed_size(zoom, size);
}

std::array<uint8_t, 16>& font_slots_registered() {
  static std::array<uint8_t, 16> slots{};
  return slots;
}

int32_t font_slot_bits(bool with_fallback, int32_t slot) {
  const auto& slots = font_slots_registered();
  int32_t bits = slot >= 1 && slot < 16 && slots[static_cast<size_t>(slot)] ? (slot & 15) * 256 : 0;
  if (with_fallback && slots[2]) bits += 16;
  return bits;
}

}  // namespace ulra
