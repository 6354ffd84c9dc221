#pragma once
// The settings sheet: navigation on the left, the chosen section's cards on the right, and
// the cards and rows the sections are made of.
#include <cstdint>
#include <functional>
#include <vector>

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

// Mounts the sheet on the main window's root; it shows while `settings_sheet_open` holds.
void open_settings_sheet(ulra::View root);

// A card with an optional heading (read once, when built).
void settings_card(ulra::View parent, std::function<String()> title,
                   std::function<void(ulra::View)> body);
// A setting row with a segmented control; a pick runs `pick` and writes the settings file.
void setting_choice_row(ulra::View parent, bool first, std::function<String()> title,
                        std::function<String()> hint, std::function<std::vector<String>()> labels,
                        std::function<std::int32_t()> selected,
                        std::function<void(std::int32_t)> pick);
// A setting row with a switch; a press runs `set` and writes the settings file.
void setting_switch_row(ulra::View parent, bool first, std::function<String()> title,
                        std::function<String()> hint, std::function<bool()> get,
                        std::function<void(bool)> set);

void recording_section(ulra::View body);
void quality_section(ulra::View body);
void storage_section(ulra::View body);
void appearance_section(ulra::View body);
void shortcuts_section(ulra::View body);

}  // namespace rovel
