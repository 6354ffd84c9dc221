#pragma once
// Key caps of a tip: the shortcut label of a command split into one cap per key.
#include <vector>

#include "zq/tokens.h"

namespace zq {

bool is_mac_modifier(char32_t c);
// "Ctrl+Shift+S" gives Ctrl, Shift, S; a label led by modifier symbols gives one cap each.
std::vector<String> shortcut_key_caps(const String& label);
// The caps a tip shows for a command: none where the platform shows no shortcut hints.
std::vector<String> tip_shortcut_caps(const String& shortcut);

}  // namespace zq
