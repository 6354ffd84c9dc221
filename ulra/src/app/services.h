#pragma once
// Wires the app services into the application object and the host: paste completions, the
// further-window callbacks, the work log and the frame reports. Called once before run_app.
namespace ulra {

void app_services_install();
void app_services_reset();

}  // namespace ulra
