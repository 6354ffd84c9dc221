#pragma once
// What the text entry does to the window's focused text field. Kept apart from the view
// headers: the field layer has rectangle and box types of its own.
#include <cstdint>

#include "hostapi/types.h"

namespace ulra {

struct FieldWindow;

// The focused field's node id, -1 when no text field has the focus.
int32_t focused_field_id(FieldWindow* w);
void field_edit_keys(FieldWindow* w, int32_t code, int32_t modifiers, double now);
void field_commit_composition(FieldWindow* w, double now);
// Removes `before` code units before the caret and `after` after it.
void field_delete_around(FieldWindow* w, int32_t before, int32_t after, double now);
void field_text_edit(FieldWindow* w, int32_t kind, const String& text, int32_t a, int32_t b,
                     double now);
void field_caret_slide(FieldWindow* w, int32_t kind, double x, double y, double now);

}  // namespace ulra
