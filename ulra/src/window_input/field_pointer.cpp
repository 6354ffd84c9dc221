/*
 * Fills the text-field slots of the pointer hooks that are still empty, so a hook set earlier
 * stays in force. The lambdas look up the window's fields at each call, not when they are
 * installed, and pass stable ids in place of node handles. With no fields present they find no
 * field, report a press as not taken, or do nothing.
 */
#include "field/field_window.h"
#include "runtime/input.h"
#include "window/side_tables.h"
#include "window_input/focus_return.h"
#include "window_input/pointer_dispatch.h"

namespace ulra {

// The window's text fields know their nodes by stable id.
void fill_field_pointer_hooks(PointerDispatchHooks& h) {
  auto fill = [](auto& slot, auto value) {
    if (!slot) slot = std::move(value);
  };
  fill(h.field_at, [](double x, double y) -> std::optional<NodeId> {
    FieldWindow* f = input_routes().fields;
    std::optional<int32_t> id = f != nullptr ? field_node_at(*f, x, y) : std::nullopt;
    // The id may have no node any more, and then the point counts as being over no field.
    return id ? node_by_id(*id) : std::nullopt;
  });
  fill(h.field_under_pointer, [](std::optional<NodeId> n) {
    // Id 0 stands for no field, which takes the hover off the last one.
    if (FieldWindow* f = input_routes().fields) set_hovered_field(*f, n ? stable_id_of(*n) : 0);
  });
  fill(h.field_press_start, [](NodeId n, double x, double y, double t) {
    FieldWindow* f = input_routes().fields;
    return f != nullptr && field_press_start(*f, stable_id_of(n), x, y, t);
  });
  fill(h.field_press_move, [](NodeId n, double x, double y, double t) {
    FieldWindow* f = input_routes().fields;
    return f != nullptr && field_press_move(*f, stable_id_of(n), x, y, t);
  });
  fill(h.field_handle_press, [](double x, double y, double t) {
    FieldWindow* f = input_routes().fields;
    return f != nullptr && field_handle_press(*f, x, y, t);
  });
  fill(h.field_thumb_press, [](NodeId n, double x, double y, double t) {
    FieldWindow* f = input_routes().fields;
    return f != nullptr && field_bar_press(*f, stable_id_of(n), x, y, t);
  });
  fill(h.field_press_end, [](NodeId n, double x, double y, bool released) {
    if (FieldWindow* f = input_routes().fields)
      field_press_end(*f, stable_id_of(n), x, y, released);
  });
}

}  // namespace ulra
