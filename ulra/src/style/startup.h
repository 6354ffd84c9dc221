#pragma once
// The framework's start-up: twenty-four initialisers run once, in order, before the
// first window. Each subsystem adds the steps that make its module values to the
// initialiser whose place its values need; steps of one initialiser run in the
// order they were added.
#include <array>
#include <cstdint>

#include "style/style_record.h"

namespace ulra {

inline constexpr int framework_initialiser_count = 24;
inline constexpr int program_initialiser_count = 126;

// Who runs at each place of the program's initialiser list.
struct InitialiserSlot {
  enum Owner : uint8_t { Style, Paint, Text, Framework, Components, App };
  Owner owner;
  uint8_t number;  // Framework: 1..24; 0 otherwise
};
const std::array<InitialiserSlot, program_initialiser_count>& program_initialiser_order();

using StartupStep = void (*)();
// Adds a step to framework initialiser n (1..24). Steps added after start-up ran
// are not run.
void framework_initialiser_add(int n, StartupStep step);

// Runs the twenty-four framework initialisers in order; later calls do nothing.
void ulra_package_init();
bool ulra_package_ready();

// The style values start-up makes, shared by all windows.
struct StartupStyles {
  StyleSet holder;       // "w=Full" (initialiser 4)
  StyleRecord unset;     // every property unset (initialiser 4)
  StyleSet failure_box;  // initialiser 19
  TextStyleSet failure_text;
  TextStyle unset_text;
  StyleSet reveal_layer;  // "w=Full h=Full" (initialiser 20)
};
const StartupStyles& startup_styles();

}  // namespace ulra
