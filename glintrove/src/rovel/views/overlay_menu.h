#pragma once
// The overlay's menu layer over the main window's root.

namespace ulra {
struct View;
}

namespace rovel {

void mount_overlay_menu(const ulra::View& root);

}  // namespace rovel
