#pragma once
// The painter of the window tree's text-field records.
namespace ulra {

struct WindowTree;
struct UiNode;

// Paints the field the record stands for (the window's field under the record's id) at the
// record's box, at `opacity`, under the clip in force. The field's own box, origin and layout
// are the ones its last frame gave it, and they stay so: pointer work and the lint walk read
// them.
void paint_text_field_entry(WindowTree& window, const UiNode& record, double opacity);

}  // namespace ulra
