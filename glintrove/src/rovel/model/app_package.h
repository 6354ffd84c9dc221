#pragma once

namespace rovel {

// The start-up tables of the app: settings defaults, the purge cutoff, the current
// segment and the last added marker.
void app_package_init();

}  // namespace rovel
