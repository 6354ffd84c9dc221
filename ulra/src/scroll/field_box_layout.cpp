// A text field's layout in its box: laid at the inner width, scrolled so the caret shows.
#include <algorithm>
#include <array>

#include "field/field_window.h"
#include "field/text_field.h"
#include "scroll/sideways.h"
#include "text/text_layout.h"

namespace ulra {

void layout_text_field(TextField& f, const FieldBox& box, SidewaysBox* down) {
  const double w = std::max(0.0, box.w - box.inset_left - box.inset_right);
  const double h = std::max(0.0, box.h - box.inset_top - box.inset_bottom);
  lay_out_field(f, box);
  const int32_t comp = int32_t(f.composition.size());
  // The caret is looked up behind the text being composed, so that this end of it is what stays in
  // view.
  auto [cx, line] = f.caret_position(f.caret + comp);
  const TextLayout* l = f.layout.get();
  const double widest = l ? l->width : 0;
  if (!box.wrap) {
    // With w 100 and the caret at 250, the slack is 98 and the scroll becomes 152, which puts the
    // caret at 98 in the box.
    const double slack = std::max(0.0, w - 2);
    if (cx < f.scroll_x)
      f.scroll_x = cx;
    else if (cx > f.scroll_x + slack)
      f.scroll_x = cx - slack;
    f.scroll_x = std::max(0.0, std::min(f.scroll_x, std::max(0.0, widest - slack)));
  } else {
    f.scroll_x = 0;
  }
  const double lh = l ? l->line_height : 0;
  const double largest = std::max(0.0, (l ? l->height : 0) - h);
  const double top = line * lh;
  double offset = down ? down->offset : f.scroll_y;
  const std::array<int32_t, 3> stamp{f.caret, f.anchor, int32_t(f.text.size()) + comp};
  // The caret is brought into view after a change of caret, anchor or text length. Otherwise a
  // layout keeps the box's offset, so scrolling away from the caret is not undone. Without a box
  // there is no stamp, and each layout follows the caret.
  const bool fresh = !down || stamp != down->caret_stamp;
  if (fresh) {
    // A line taller than the box cannot fit, so its top is shown.
    if (top < offset || h < lh)
      offset = top;
    else if (top + lh > offset + h)
      offset = top + lh - h;
  }
  offset = std::clamp(offset, 0.0, largest);
  f.scroll_y = offset;
  if (down) {
    down->caret_stamp = stamp;
    down->max_offset = largest;
    if (down->offset != offset) {
      down->offset = offset;
      down->bump();
    }
  }
  f.set_box(box);
}

}  // namespace ulra
