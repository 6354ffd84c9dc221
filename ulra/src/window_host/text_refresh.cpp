#include "window_host/text_refresh.h"

#include "view/remeasure.h"
#include "window_host/window_host.h"

namespace ulra {

void refresh_besides() {
  if (current_view_tree) remeasure_all(*current_view_tree);
}

}  // namespace ulra
