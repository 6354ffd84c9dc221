#pragma once
// The save's start-up: its interface texts and what entering clip mode reads first.

namespace rovel {

void save_package_init();

}  // namespace rovel
