/*
 * Finds the field with the live focus and compares its anchor and caret; no focus or null `fields`
 * gives false.
 */
#include "input/window_queries.h"

#include "field/field_window.h"
#include "input/focus.h"

namespace ulra {

bool focused_field_has_selection(const FieldWindow* fields) {
  const int32_t id = focus_id_live();
  const TextField* f = fields != nullptr && id != 0 ? fields->field(id) : nullptr;
  return f != nullptr && f->anchor != f->caret;
}

}  // namespace ulra
