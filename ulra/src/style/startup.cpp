#include "style/startup.h"

#include <vector>

#include "style/check.h"
#include "style/css.h"
#include "style/defaults.h"
#include "style/field_keys.h"
#include "style/tables.h"

namespace ulra {
namespace {

using S = InitialiserSlot;

constexpr std::array<InitialiserSlot, program_initialiser_count> make_order() {
  std::array<InitialiserSlot, program_initialiser_count> o{};
  for (auto& s : o) s = {S::Style, 0};
  auto at = [&o](int pos, S::Owner owner, int n = 0) { o[size_t(pos - 1)] = {owner, uint8_t(n)}; };
  at(7, S::Paint);
  at(8, S::Text);
  at(13, S::Framework, 1);
  at(14, S::Components);
  at(15, S::App);
  constexpr int mid[] = {29, 31, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58};
  for (int i = 0; i < 15; ++i) at(mid[i], S::Framework, 2 + i);
  at(39, S::Text);
  at(41, S::Text);
  for (int p = 60; p <= 92; ++p)
    if (p != 79 && p != 88) at(p, S::Components);
  at(94, S::App);
  at(97, S::Components);
  at(98, S::Framework, 17);
  at(99, S::Components);
  at(101, S::Components);
  at(104, S::Components);
  at(103, S::App);
  at(105, S::App);
  constexpr int late[] = {106, 109, 111, 113, 115, 117, 119};
  for (int i = 0; i < 7; ++i) at(late[i], S::Framework, 18 + i);
  at(107, S::App);
  at(108, S::Components);
  at(118, S::Paint);
  for (int p : {120, 121, 122, 124, 126}) at(p, S::App);
  return o;
}

constexpr std::array<InitialiserSlot, program_initialiser_count> kOrder = make_order();

struct Startup {
  std::array<std::vector<StartupStep>, framework_initialiser_count> steps;
  bool ran = false;
};

Startup& startup() {
  static Startup s;
  return s;
}

StartupStyles& styles() {
  static StartupStyles s;
  return s;
}

// Constant tables are made on first use; touching them here keeps the start-up
// order visible and makes every one exist before the first window.
void init1_tables() {
  (void)field_keys_common();
  (void)corner_names();
  (void)crc32_table();
  (void)text_outline_offsets();
  (void)holder_phrases();
  (void)frame_rate_steps;
  (void)frame_time_bounds;
}

void init4_styles() {
  styles().unset = unset_style_record();
  styles().holder = css(holder_class);
}

void init8_zoom() { (void)text_zoom_rows(); }

void init19_failure_part() {
  styles().failure_box = css(failure_box_class);
  styles().failure_text = failure_text_style();
  styles().unset_text = text_style_new();
}

void init20_paint_tables() {
  (void)quarter_turn_cos();
  (void)quarter_turn_sin();
  styles().reveal_layer = css(reveal_layer_class);
}

// The style share's own steps, added first so they lead their initialisers.
void add_own_steps(Startup& s) {
  s.steps[0].push_back(&init1_tables);
  s.steps[3].push_back(&init4_styles);
  s.steps[7].push_back(&init8_zoom);
  s.steps[18].push_back(&init19_failure_part);
  s.steps[19].push_back(&init20_paint_tables);
}

Startup& startup_with_own_steps() {
  static bool added = false;
  Startup& s = startup();
  if (!added) {
    added = true;
    add_own_steps(s);
  }
  return s;
}

}  // namespace

const std::array<InitialiserSlot, program_initialiser_count>& program_initialiser_order() {
  return kOrder;
}

void framework_initialiser_add(int n, StartupStep step) {
  if (n < 1 || n > framework_initialiser_count || !step) {
    style_report("startup: no framework initialiser " + std::to_string(n));
    return;
  }
  startup_with_own_steps().steps[size_t(n - 1)].push_back(step);
}

void ulra_package_init() {
  Startup& s = startup_with_own_steps();
  if (s.ran) return;
  s.ran = true;
  for (auto& steps : s.steps)
    for (StartupStep step : steps) step();
}

bool ulra_package_ready() { return startup().ran; }

const StartupStyles& startup_styles() { return styles(); }

}  // namespace ulra
