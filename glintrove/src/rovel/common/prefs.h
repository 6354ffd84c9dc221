#pragma once
// The viewer's preferences as app-wide signals, and the two questions every themed or
// bilingual view asks; "viewer.json" keeps them between runs.

#include "rovel/common/app_shell.h"

namespace rovel {

ulra::Signal<double>& volume();  // 0 to 1
ulra::Signal<bool>& muted();
ulra::Signal<String>& appearance();  // "dark", "light"; anything else follows the system
ulra::Signal<String>& language();    // "en", "zh"; anything else follows the system
ulra::Signal<bool>& hide_from_capture();
ulra::Signal<bool>& fold_gaps();

// What the system said at the last look.
ulra::Signal<bool>& system_light_theme();
ulra::Signal<bool>& system_chinese();
ulra::Signal<bool>& app_reduced_motion();

bool is_dark();
bool is_english();

}  // namespace rovel
