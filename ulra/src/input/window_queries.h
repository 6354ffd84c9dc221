#pragma once
// Small questions the window side asks about its focus.
namespace ulra {

struct FieldWindow;

// The text field that holds the live focus has a selection (its two ends differ); false when
// the focus is on no field of the window.
bool focused_field_has_selection(const FieldWindow* fields);

}  // namespace ulra
