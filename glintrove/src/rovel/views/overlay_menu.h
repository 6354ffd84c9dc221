#pragma once
// The overlay over the main window's root: the menu layer, and above it the tip layer.

#include "rovel/common/app_shell.h"

#include <optional>

namespace ulra {
struct View;
}

namespace rovel {

void mount_overlay_menu(const ulra::View& root);
// The menu layer and the tip layer over the whole root, the tip layer topmost.
void mount_overlay(const ulra::View& root);
// The tip layer's view once mounted: every tooltip of the app opens in it.
std::optional<ulra::View>& tip_layer();
// The tip layer while its node lives; none before the main root mounts it or after it went.
std::optional<ulra::View> tip_layer_view();
// The toast pill over the main body: it fades in with a toast and out 1600 ms later.
void mount_toast_layer(const ulra::View& body);
// A key cap showing the text, as menu rows draw their shortcuts.
void shortcut_badge(ulra::View parent, const String& text);

}  // namespace rovel
