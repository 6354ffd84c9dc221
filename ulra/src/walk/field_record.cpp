// A text-field record of the window tree painted as its field, at the record's place.
#include "walk/field_record.h"

#include <utility>

#include "field/field_window.h"
#include "field/text_field.h"
#include "input/caret_cover.h"
#include "runtime/input.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {

void paint_text_field_entry(WindowTree& window, const UiNode& record, double opacity) {
  if (opacity <= 0.002 || record.key_id == 0) return;
  FieldWindow* fields = input_routes().fields;
  TextField* f = fields != nullptr ? fields->field(record.key_id) : nullptr;
  if (f == nullptr) return;
  FieldBox box = record.field_box();
  // The box comes from the record, but the node id from the field, since the record's box does not
  // decide which node the field belongs to.
  box.node_id = f->node_id;
  // Laid and placed for this paint only.
  const FieldRect kept_box = f->box;
  const std::pair<double, double> kept_origin = f->origin;
  TextLayoutPtr kept_layout = f->layout;
  // Without a frame request of the fields' own, the caret's blink asks the window for its next
  // frame.
  std::function<void(double)> ask_frame = fields->request_frame_at;
  if (!ask_frame) ask_frame = [](double at) { want_frame_at(at, false, "the caret's blink"); };
  FieldFrame frame;
  frame.node = record.key_id;
  frame.box = box;
  frame.time_ms = window.frame_ms;
  frame.paint_x = frame.offset_x = box.x;
  frame.paint_y = frame.offset_y = box.y;
  frame.opacity = opacity;
  // Only the focused field runs the caret update, and a node id of 0 never counts as focused, even
  // when focused_id is 0 too.
  if (f->node_id != 0 && f->node_id == fields->focused_id) frame.caret_hidden = caret_update();
  field_frame(*fields, window.instances, frame, ask_frame);
  // The field is looked up again rather than reusing the pointer from before the paint; if it is
  // gone, there is nothing to restore.
  f = fields->field(record.key_id);
  if (f == nullptr) return;
  f->box = kept_box;
  f->origin = kept_origin;
  f->layout = std::move(kept_layout);
}

}  // namespace ulra
