/*
 * Remeasures the whole current view tree, or does nothing without one.
 */
#include "ui/view_host/text_refresh.h"

#include "ui/view_host/window_host.h"
#include "view/remeasure.h"

namespace ulra {

void refresh_besides() {
  if (current_view_tree) remeasure_all(*current_view_tree);
}

}  // namespace ulra
