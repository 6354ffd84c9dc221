/*
 * Builds the one process-wide Library and hands it out by reference. zq_package_init fills a heap
 * object with accents, palettes, type scales, form metrics, styles and icon sources, registers the
 * presenter cells with the window-state registry, and gives the paint pass its sheet answer. The
 * pointer is published last, so library() ends the program until start-up has finished, and the
 * functions that go through it depend on that order. zq_reset_all later empties the presenter
 * cells and the kept boxes without replacing the objects, because closures made at start-up refer
 * to them by address.
 */
#include "zq/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/windows.h"
#include "paint/corners.h"
#include "runtime/key_remap.h"
#include "style/css.h"
#include "window/window_state.h"
#include "window_host/paint_pass.h"
#include "zq/icons.h"

namespace zq {
namespace {

// Null until zq_package_init moves the finished Library in. As a function-local static it is made
// on first use, so its readiness does not depend on the order in which files are initialised.
std::unique_ptr<Library>& library_cell() {
  static std::unique_ptr<Library> cell;
  return cell;
}

// Turns 0xRRGGBB into 0xRRGGBBAA with full alpha: 0xeff4fc becomes 0xeff4fcff.
constexpr Rgba opaque(uint32_t rgb) { return rgb << 8 | 0xff; }

// Takes at most 11 colours, since the transform writes one slot per input without checking the
// array's end. A shorter list leaves the remaining slots at 0.
std::array<Rgba, 11> tints(std::initializer_list<uint32_t> rgb) {
  std::array<Rgba, 11> out{};
  std::transform(rgb.begin(), rgb.end(), out.begin(), opaque);
  return out;
}

std::array<Accent, 5> accent_table() {
  std::array<Accent, 5> a;
  // This entry gives no tints of its own, so both of its tint arrays are all zeros, unlike the
  // four named accents below.
  a[0] = Accent{u"", 0xcc5a34ff, 0x8f2b01ff, 0xe8734fff, 0xf6a383ff, {}, {}};
  a[1] = Accent{u"blue",
                0x2f6bd8ff,
                0x174a9eff,
                0x5c93f0ff,
                0x9dbdf7ff,
                tints({0xeff4fc, 0xffffff, 0xffffff, 0xe0eafa, 0xf8fafe, 0xcfddf4, 0xeef3fb,
                       0xffffff, 0xf8fafe, 0xdee5f1, 0xe6edf8}),
                tints({0x181c24, 0x23272f, 0x272c35, 0x11151e, 0x191d24, 0x2b3442, 0x23272f,
                       0x23272f, 0x282d36, 0x2d333d, 0x2d333d})};
  a[2] = Accent{u"teal",
                0x16847aff,
                0x075e56ff,
                0x2fa194ff,
                0x80d2c7ff,
                tints({0xebf6f4, 0xffffff, 0xffffff, 0xd8efeb, 0xf7fbfb, 0xc2e4df, 0xeaf5f3,
                       0xffffff, 0xf7fbfa, 0xd8e9e6, 0xe1f0ee}),
                tints({0x141f1d, 0x1f2a28, 0x232f2d, 0x0c1816, 0x15201e, 0x233835, 0x1f2a28,
                       0x1f2a28, 0x24302e, 0x273634, 0x273634})};
  a[3] = Accent{u"purple",
                0x7b52d3ff,
                0x5633a6ff,
                0x9e7bebff,
                0xc6aef6ff,
                tints({0xf3f2fb, 0xffffff, 0xffffff, 0xeae7f8, 0xfafafd, 0xddd8f2, 0xf3f1fa,
                       0xffffff, 0xfaf9fd, 0xe5e2f0, 0xedebf6}),
                tints({0x1c1b23, 0x27262e, 0x2c2b34, 0x16141d, 0x1d1c24, 0x343141, 0x27262e,
                       0x27262e, 0x2d2c35, 0x33313c, 0x33313c})};
  a[4] = Accent{u"pink",
                0xc94079ff,
                0x951f55ff,
                0xe56c9fff,
                0xf5a6c8ff,
                tints({0xfbf0f3, 0xffffff, 0xffffff, 0xf8e3e9, 0xfdf9fa, 0xf1d3db, 0xfaeff2,
                       0xffffff, 0xfdf9fa, 0xefe0e4, 0xf6e8ec}),
                tints({0x23191c, 0x2e2427, 0x34292c, 0x1c1215, 0x231a1d, 0x402d33, 0x2e2427,
                       0x2e2427, 0x352a2d, 0x3b2e32, 0x3b2e32})};
  return a;
}

// The translucent grounds follow their inks at one factor per palette.
std::shared_ptr<const Palette> finish_palette(Palette p, double factor) {
  // The palette is taken by value and these fields are overwritten before it is frozen as const,
  // so a ground written in a base palette never survives. To change a ground, change its ink or
  // the factor.
  p.accent_bg = alpha_scale(p.accent_text, factor);
  p.danger_bg = alpha_scale(p.danger, factor);
  p.positive_bg = alpha_scale(p.positive_text, factor);
  p.info_bg = alpha_scale(p.info, factor);
  p.warn_bg = alpha_scale(p.warn_text, factor);
  return std::make_shared<const Palette>(p);
}

Palette light_base() {
  return Palette{0xf5f3efff, 0xffffffff, 0xffffffff, 0xece9e1ff, 0xfbfaf9ff, 0x24272bff, 0x535559ff,
                 0x535559ff, 0x322d2424, 0xc1c4c9ff, 0x24272b0f, 0xe1dbd1ff, 0xf6f2eaff, 0xcc5a34ff,
                 0x8f2b01ff, 0,          0x2f8f5bff, 0x045b33ff, 0x6e4802ff, 0x991302ff, 0,
                 0,          0,          0,          0x45b164ff, 0x322d2413, 0x2b28221a, 0x13161b33,
                 0x13161b1a, 0x24272bff, 0x41464cff, 0xffffffff, 0xffffffff, 0xfbfaf7ff, 0xe8e4dcff,
                 0x0047aeff, 0x7c3fa0ff, 0xf5f5f5ff};
}

Palette dark_base() {
  return Palette{0x1b1c1fff, 0x26272bff, 0x2a2c31ff, 0x151517ff, 0x1c1d20ff, 0xececedff, 0xb8bbc1ff,
                 0xb8bbc1ff, 0xececed1f, 0x44464bff, 0xececed14, 0x323338ff, 0x26272bff, 0xe8734fff,
                 0xf6a383ff, 0,          0x5cc08aff, 0x66ca93ff, 0xeeaa44ff, 0xfe9d8cff, 0,
                 0,          0,          0,          0x45b164ff, 0xececed1b, 0xf2f3f51b, 0x00000080,
                 0x00000073, 0xecededff, 0xd3d4d6ff, 0x1f2023ff, 0x26272bff, 0x2c2d31ff, 0x313237ff,
                 0x8eb8feff, 0xc9a2e6ff, 0x26272aff};
}

}  // namespace

// A reference stays good for the rest of normal running, because the cell is filled once and not
// replaced afterwards. Calling this from inside zq_package_init would abort, as the cell is still
// empty there.
Library& library() {
  auto& cell = library_cell();
  if (!cell) {
    std::fprintf(stderr, "zq: the library is used before zq_package_init\n");
    std::abort();
  }
  return *cell;
}

namespace {

// Hands the registry access to the fields of p themselves, so p must stay at one address from here
// on. Each entry also says how to make a fresh value for a window that has none yet.
void register_presenter_state(PresenterState& p) {
  using ulra::register_window_global;
  register_window_global(
      ulra::state_entry_new<int32_t>(p.open_list, [] { return std::vector<int32_t>{}; }));
  // The signal is saved by value and restored through set(), so the signal object stays the same.
  // The outer lambda takes the snapshot, untracked so that saving subscribes nobody, and the
  // function it returns puts that snapshot back.
  register_window_global(ulra::state_entry_custom(
      [&p]() -> std::function<void()> {
        return [&p, saved = p.open_signal.untracked()] { p.open_signal.set(saved); };
      },
      [&p] { p.open_signal.set({}); }));
  register_window_global(ulra::state_entry_map(p.anchors));
  register_window_global(ulra::state_entry_map(p.placements));
  register_window_global(ulra::state_entry_set(p.keyed));
  register_window_global(ulra::state_entry_new<int32_t>(p.counter, [] { return 0; }));
  register_window_global(
      ulra::state_entry_new<int32_t>(p.stack, [] { return std::vector<int32_t>{}; }));
  register_window_global(ulra::state_entry_new<int32_t>(p.stack_counter, [] { return 0; }));
  register_window_global(ulra::state_entry_map(p.widths));
  register_window_global(ulra::state_entry_map(p.heights));
  register_window_global(ulra::state_entry_new<std::optional<int32_t>>(
      p.focus_record, [] { return std::optional<int32_t>{}; }));
  register_window_global(ulra::state_entry_new<std::optional<int32_t>>(
      p.sheet_hook, [] { return std::optional<int32_t>{}; }));
}

}  // namespace

// Elements 1 and 3 of the stored rectangle are its top and height. The fallback goes through
// library(), so without a stored rectangle this needs start-up to have run.
std::optional<std::pair<double, double>> kit_sheet_rect() {
  // A rectangle a module stored under the name comes first; the measure cache is the fallback.
  if (auto r = ulra::named_measure("kit-sheet")) return std::pair{(*r)[1], (*r)[3]};
  return ulra::kit_sheet_size(library().measures);
}

void zq_package_init() {
  auto& cell = library_cell();
  // A second call leaves here, which keeps the window-state entries from being registered twice.
  if (cell) return;
  auto lib = std::make_unique<Library>();
  lib->accents = accent_table();
  // Safe to register before publishing: moving the unique_ptr at the end moves the pointer and not
  // the Library, so the addresses captured here still hold.
  register_presenter_state(lib->presenters);
  ulra::paint_pass_hooks().sheet = kit_sheet_rect;
  lib->light = finish_palette(light_base(), 0.18);
  TypeScale desktop{{{{11, 16}, {12, 18}, {13, 20}, {14, 22}, {16, 24}, {22, 30}}}, 28};
  lib->desktop_scale = std::make_shared<const TypeScale>(desktop);
  // The radii form a chain: the second rung is taken from the first, tip_radius from the second
  // and key_cap_radius from tip_radius. Keep these assignments in that order, or a later one is
  // worked out from 0.
  lib->radius_ladder[0] = ulra::positive_gap(42, 16);
  lib->radius_ladder[1] = ulra::positive_gap(lib->radius_ladder[0], 8);
  lib->desktop_metrics =
      FormMetrics{{52, 28, 36, 18, 6, 36, 22}, 36.0, {28, 14, 30}, {32, 16}, {36, 20}, 54};
  lib->tip_row_style = ulra::css(u"row gap=S2 align=AStart");
  lib->key_cap_separators.fill(u" ");
  lib->accent_prefix = u"custom:";
  lib->tablet_metrics =
      FormMetrics{{72, 36, 44, 22, 7, 44, 26}, 44.0, {28, 14, 30}, {36, 18}, {44, 22}, 66};
  lib->dark = finish_palette(dark_base(), 0.16);
  // The tablet scale starts as a copy and replaces the first four pairs. The last two, {16, 24}
  // and {22, 30}, and the trailing 28 stay shared with the desktop.
  TypeScale tablet = desktop;
  tablet.pairs[0] = {12, 16};
  tablet.pairs[1] = {13, 18};
  tablet.pairs[2] = {15, 22};
  tablet.pairs[3] = {15, 22};
  lib->tablet_scale = std::make_shared<const TypeScale>(tablet);
  lib->key_caps_row_style = ulra::css(u"row gap=S0_5 align=AStart");
  lib->tip_radius = ulra::positive_gap(lib->radius_ladder[1], 8);
  lib->key_cap_radius = ulra::positive_gap(lib->tip_radius, 4);
  lib->key_cap_style = ulra::css(u"row px=S1_25 align=ACenter justify=JCenter");
  lib->dark_tip_shadow = alpha_scale(0x000000ff, 0.28);
  lib->startup_hook = [](const String&) { return String{}; };
  // emplace keeps the first entry when a name occurs twice in the table.
  for (const IconSource& icon : icon_table())
    lib->icon_source_map.emplace(String(icon.name.begin(), icon.name.end()),
                                 String(icon.source.begin(), icon.source.end()));
  lib->theme_sizes = {42, lib->radius_ladder[0], lib->radius_ladder[1] + 6, lib->radius_ladder[1],
                      lib->tip_radius};
  lib->theme_leadings = {12, 16, 19, 18, 20, 22, 32, 36, 40};
  lib->theme_radii = {2, 4, 6, 8, 12, 16, 18, 26, 24};
  // Publishing comes last, so library() cannot hand out a half-filled object.
  cell = std::move(lib);
}

// Needs start-up to have run, since library() aborts otherwise. The accent name, the startup hook
// and the icon maps are left alone too.
void zq_reset_all() {
  Library& lib = library();
  // In place: the window-state registry and readers hold these cells.
  PresenterState& p = lib.presenters;
  p.open_list.clear();
  // The signal is written only when it holds something, so resetting an already empty list makes
  // no write. The untracked read keeps a caller from becoming a reader of it.
  if (!p.open_signal.untracked().empty()) p.open_signal.set({});
  p.anchors.clear();
  p.placements.clear();
  p.keyed.clear();
  p.counter = 0;
  p.stack.clear();
  p.stack_counter = 0;
  p.widths.clear();
  p.heights.clear();
  p.focus_record.reset();
  p.sheet_hook.reset();
  lib.measures.entries.clear();
}

// The signal holds -1 from construction until the first call here.
void set_theme_mode(int32_t mode) { library().theme_mode.set(mode); }

// Replaces the default that answers an empty label. Pass a callable function, because an empty one
// would throw when called.
void set_startup_hook(std::function<String(const String&)> lookup) {
  library().startup_hook = std::move(lookup);
}

}  // namespace zq
