#pragma once
// The user's desktop settings from the settings portal (colour scheme, contrast, reduced
// motion, text scaling), followed through its change signal, and the return from sleep from
// the log-in manager. Without the services every answer is the default one.
#include <functional>

namespace ulra::os {

struct DesktopSettingsHooks {
  std::function<void()> changed;             // any answer changed (any thread)
  std::function<void(double away_ms)> woke;  // the machine resumed (any thread)
};

// Starts reading (once) and waits up to wait_ms for the first answers.
void start_desktop_settings(DesktopSettingsHooks hooks, int wait_ms);
bool desktop_dark();
bool desktop_high_contrast();
bool desktop_reduced_motion();
double desktop_text_scale();  // 1 or more

// What one setting says, as the portal names it; for tests.
void apply_desktop_setting(const char* ns, const char* key, double value);
// The sleep signal's handling: true going to sleep, false coming back.
void apply_prepare_for_sleep(bool going, double now_ms);

}  // namespace ulra::os
