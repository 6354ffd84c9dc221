#pragma once
// The application filter's button in the bottom bar and its floating card: the applications
// that were in front, each with its time and share, ticked to watch only their time.
#include <optional>

#include "signals/signal.h"
#include "view/tree.h"

namespace rovel {

// The card is shown while true.
ulra::Signal<bool>& app_filter_open();
// The button's node, kept when it is built; the card stands beside it.
std::optional<ulra::NodeId>& app_filter_button_id();

void app_filter_button(ulra::View parent);
// The card's layer over the window; mounted once by the main root.
void app_filter_panel(ulra::View root);

}  // namespace rovel
