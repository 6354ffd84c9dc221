#include "window_host/text_refresh.h"

#include "view/remeasure.h"
#include "window_host/small_services.h"
#include "window_host/window_host.h"

namespace ulra {

void refresh_besides() {
  if (!current_view_tree) return;
  remeasure_all(*current_view_tree);
  // New sizes move what sits beside an anchor.
  place_beside_now();
}

}  // namespace ulra
