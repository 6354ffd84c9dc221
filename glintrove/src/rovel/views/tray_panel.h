#pragma once
// The tray panel's content: the product's name with the recorder's state in one line, and the
// recorder's commands as a short menu whose state entries follow the recorder's status. The
// same content serves the tray process's own window and the resident viewer's tray window;
// only the handler of a chosen command differs.
#include <cstdint>
#include <functional>

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

inline constexpr double kTrayPanelWidth = 280;
// Exactly the content's height: padding 4 + 4, header 36, four dividers of 9, 32 an entry.
double tray_panel_height(const String& status_code);

String tray_status_text();
std::uint32_t tray_status_color();

// One entry: the label, then the key hint as a key cap when there is one.
void tray_menu_item(ulra::View parent, std::function<String()> label, const String& hint,
                    std::function<void()> action, bool strong);
// Builds the panel's content into the root; every entry calls the handler with its number, and
// the handler answers whether the recorder got it: when not, the panel says so.
void tray_panel_menu(ulra::View root, std::function<bool(std::int32_t command)> handler);

}  // namespace rovel
