/*
 * Answers the window host from parts that may not be set yet: a missing cell reads as false or as
 * scale 1.0, and without fields releasing the focus does nothing.
 */
#include "runtime/window_answers.h"

#include "field/field_window.h"
#include "runtime/host_said.h"
#include "runtime/input.h"
#include "window_host/window_host.h"

namespace ulra {

bool window_flag() {
  const HostCells& c = host_cells();
  return c.glass_off ? c.glass_off->get() : false;
}

double font_scale() {
  const HostCells& c = host_cells();
  return c.text_scale ? c.text_scale->get() : 1.0;
}

void install_window_answers() {
  WindowHostHooks& h = window_host_hooks();
  h.font_scale = font_scale;
  h.window_flag = window_flag;
  h.release_focus = [] {
    if (FieldWindow* fields = input_routes().fields) release_focus(*fields);
  };
}

}  // namespace ulra
