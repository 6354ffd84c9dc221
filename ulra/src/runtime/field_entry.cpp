/*
 * Passes text entry on to whichever field of the window has the focus. Most calls do nothing when
 * the window is null or no field is focused; deletion instead falls back to the window's key
 * handling.
 */
#include "runtime/field_entry.h"

#include <algorithm>

#include "field/field_window.h"
#include "field/text_field.h"
#include "runtime/key_remap.h"

namespace ulra {

namespace {

TextField* focused(FieldWindow* w) {
  // Id 0 means no focus; the lookup can still answer null for another id, so callers test the
  // result.
  if (w == nullptr || w->focused_id == 0) return nullptr;
  return w->field(w->focused_id);
}

}  // namespace

int32_t focused_field_id(FieldWindow* w) { return focused(w) ? w->focused_id : -1; }

void field_edit_keys(FieldWindow* w, int32_t code, int32_t modifiers, double now) {
  if (w) edit_keys(*w, code, modifiers, now);
}

void field_commit_composition(FieldWindow* w, double now) {
  TextField* f = focused(w);
  // An edit is sent only while a composition is open.
  if (f && !f->composition.empty()) f->edit(edit_kind::commit, u"", 0, 0, now);
}

void field_delete_around(FieldWindow* w, int32_t before, int32_t after, double now) {
  TextField* f = focused(w);
  if (f == nullptr) {
    // Without a field the counts go to the window's key handling one unit at a time.
    for (int32_t i = 0; i < before; ++i) field_edit_keys(w, 1, 0, now);
    for (int32_t i = 0; i < after; ++i) field_edit_keys(w, 2, 0, now);
    return;
  }
  // The range is cut to the text, and negative counts act as 0: caret 5 in 8 units with before 2
  // and after 10 removes 3 to 8.
  int32_t at = std::clamp(f->caret, 0, f->length());
  int32_t from = std::max(0, at - std::max(before, 0));
  int32_t to = std::min(f->length(), at + std::max(after, 0));
  if (to <= from) return;
  TextFieldPtr keep = w->fields[w->focused_id];
  // Deletion is a selection replaced by empty text, so the select must come first.
  keep->edit(edit_kind::select, u"", from, to, now);
  keep->edit(edit_kind::insert, u"", 0, 0, now);
}

void field_text_edit(FieldWindow* w, int32_t kind, const String& text, int32_t a, int32_t b,
                     double now) {
  if (focused(w) == nullptr) return;
  TextFieldPtr keep = w->fields[w->focused_id];
  keep->edit(kind, text, a, b, now);
}

void field_caret_slide(FieldWindow* w, int32_t kind, double x, double y, double now) {
  if (TextField* f = focused(w)) caret_slide_event(*f, kind, x, y, now);
}

}  // namespace ulra
