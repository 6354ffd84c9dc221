#pragma once
// The library's process-wide state, made once by `zq_package_init` before the first window.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "signals/signal.h"
#include "style/style_record.h"
#include "view/measure_cache.h"
#include "zq/tokens.h"

namespace zq {

// Per-window state of the library's presenters, kept by the window-state registry so each
// window has its own: a list, a signal of a list, two tables, a keyed set, a counter, a list,
// a counter, two tables and two optional records.
struct PresenterState {
  std::vector<int32_t> open_list;
  ulra::Signal<std::vector<int32_t>> open_signal{std::vector<int32_t>{}};
  std::unordered_map<int32_t, int32_t> anchors, placements;
  std::set<int32_t> keyed;
  int32_t counter = 0;
  std::vector<int32_t> stack;
  int32_t stack_counter = 0;
  std::unordered_map<int32_t, int32_t> widths, heights;
  std::optional<int32_t> focus_record, sheet_hook;
};

struct Library {
  std::array<Accent, 5> accents;
  PresenterState presenters;
  // Boxes read back by name; the window host's sheet answer looks up "kit-sheet" in it.
  ulra::MeasureCache measures;
  ulra::Signal<String> accent_name{String{}};
  std::shared_ptr<const Palette> light, dark;
  std::shared_ptr<const TypeScale> desktop_scale, tablet_scale;
  std::array<double, 2> radius_ladder{};
  FormMetrics desktop_metrics, tablet_metrics;
  ulra::Signal<int32_t> theme_mode{-1};
  ulra::StyleSet tip_row_style, key_caps_row_style, key_cap_style;
  std::array<String, 4> key_cap_separators;
  String accent_prefix;
  double tip_radius = 0, key_cap_radius = 0;
  Rgba dark_tip_shadow = 0;
  std::function<String(const String&)> startup_hook;
  std::unordered_map<String, std::vector<double>> icon_number_cache;
  std::unordered_map<String, String> icon_source_map;
  std::vector<double> theme_sizes;
  std::array<double, 9> theme_leadings{}, theme_radii{};
};

// The window host's sheet answer: the top and height of the box kept as "kit-sheet", or none.
std::optional<std::pair<double, double>> kit_sheet_rect();

// Runs the start-up once; later calls do nothing.
void zq_package_init();
// The state made by the start-up; ends the program when it has not run.
Library& library();
// The library's global state back to fresh values: the presenters and the boxes kept by
// name. Palettes, accents and the theme mode stay.
void zq_reset_all();

// 1 dark, 0 light.
void set_theme_mode(int32_t mode);
// The app's lookup of a command's shortcut label ("" for commands without one).
void set_startup_hook(std::function<String(const String&)> lookup);

}  // namespace zq
