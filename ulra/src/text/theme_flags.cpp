/*
 * Turns the current theme's tabular-digits setting into the font flag, or 0.
 */
#include "style/current_theme.h"
#include "text/text_engine.h"

namespace ulra {

int32_t theme_tabular_flag() {
  return current_theme().tabular_digits != 0 ? font_flags::tabular_digits : 0;
}

}  // namespace ulra
