#pragma once
// The overlay's menu layer over the main window's root.

#include "rovel/common/app_shell.h"

namespace ulra {
struct View;
}

namespace rovel {

void mount_overlay_menu(const ulra::View& root);
// The toast pill over the main body: it fades in with a toast and out 1600 ms later.
void mount_toast_layer(const ulra::View& body);
// A key cap showing the text, as menu rows draw their shortcuts.
void shortcut_badge(ulra::View parent, const String& text);

}  // namespace rovel
