/*
 * Builds the set of host cells, each pairing a start value with a reader that asks the host, and
 * keeps that set in one lazily made object. Making a cell does not call its reader;
 * publish_host_values() or a read outside a frame does, and only a changed answer is written to
 * the signal. A new window replaces three of the cells, while a reset replaces them all.
 */
#include "runtime/host_said.h"

#include "hostapi/facades.h"
#include "hostapi/plain_facades.h"
#include "runtime/env_report.h"
#include "window/startup_state.h"

namespace ulra {

namespace {

// -1 until the environment variable has been read, then 1 when its value is exactly "1" and 0
// otherwise; host_cells_reset() makes it unread again.
int g_reduce_motion_env = -1;

bool reduce_motion_answer() {
  if (g_reduce_motion_env < 0)
    g_reduce_motion_env = host_env(u"ULRA_REDUCE_MOTION") == u"1" ? 1 : 0;
  // The host is asked again only when its last answer is more than a second old.
  return g_reduce_motion_env == 1 || animations_off_cached(host_now_ms());
}

HostCells make_cells() {
  HostCells c;
  c.title_bar = host_cell_new<bool>(false, [] { return host_draws_title_bar(); });
  c.maximized = maximized_cell_new();
  c.maximize_hover = fresh_host_cell();
  c.dark_theme = host_cell_new<bool>(false, [] { return host_apps_dark_theme(); });
  // The hook is looked up when the scale changes, not when the cell is made, so one installed
  // later still runs.
  c.text_scale = host_cell_double_new(1.0, read_text_scale, [] {
    if (text_scale_changed_hook()) text_scale_changed_hook()();
  });
  c.a11y_listening = host_cell_new<bool>(false, [] { return host_accessibility_listening(); });
  c.reduce_motion = host_cell_new<bool>(false, [] { return reduce_motion_answer(); });
  c.glass_off = host_cell_new<bool>(false, [] { return glass_off(); });
  c.high_contrast = host_cell_new<bool>(false, contrast_reader());
  c.h264 = host_cell_new<bool>(false, read_decodes_h264);
  c.feed = host_cell_new<bool>(false, read_takes_feed);
  c.video_layer = host_cell_new<bool>(false, read_video_layer);
  return c;
}

}  // namespace

// Allocated once and not destroyed, so the reference stays valid through program exit. A reset
// assigns new pointers into the same object.
HostCells& host_cells() {
  static HostCells* c = new HostCells(make_cells());
  return *c;
}

bool read_decodes_h264() { return host_decodes_h264(); }
bool read_takes_feed() { return host_takes_feed(); }
bool read_video_layer() { return host_video_layer_read(); }

std::shared_ptr<HostCellDouble> host_cell_double_new(double start, std::function<double()> reader,
                                                     std::function<void()> on_change) {
  return host_cell_new<double>(start, std::move(reader), std::move(on_change));
}

std::shared_ptr<HostCell<bool>> maximized_cell_new() {
  return host_cell_new<bool>(false, [] { return host_is_maximized(); });
}

std::shared_ptr<HostCell<int32_t>> host_int_cell_new(int32_t start, std::function<int32_t()> reader,
                                                     std::function<void()> on_change) {
  return host_cell_new<int32_t>(start, std::move(reader), std::move(on_change));
}

std::function<bool()> contrast_reader() {
  return [] { return contrast_more(); };
}

std::shared_ptr<HostCell<int32_t>> fresh_host_cell() {
  return host_int_cell_new(0,
                           [] { return host_maximize_button_hovered() ? int32_t{1} : int32_t{0}; });
}

// Only the pointers of the window's own cells are swapped; the other fresh cells are dropped
// unused. Code holding an old shared pointer keeps the old cell, so take the cells from
// host_cells() again after this call.
void host_cells_fresh_window() {
  HostCells fresh = make_cells();
  HostCells& c = host_cells();
  c.title_bar = fresh.title_bar;
  c.maximized = fresh.maximized;
  c.maximize_hover = fresh.maximize_hover;
}

std::function<void()>& text_scale_changed_hook() {
  static std::function<void()> h;
  return h;
}

// Needs non-null cells, as make_cells() provides. A refresh with an unchanged answer writes
// nothing, and a changed text scale runs its hook before the next cell is refreshed.
void publish_host_values() {
  HostCells& c = host_cells();
  c.title_bar->refresh();
  c.maximized->refresh();
  c.maximize_hover->refresh();
  c.dark_theme->refresh();
  c.text_scale->refresh();
  c.a11y_listening->refresh();
  c.reduce_motion->refresh();
  c.glass_off->refresh();
  c.high_contrast->refresh();
  c.h264->refresh();
  c.feed->refresh();
  c.video_layer->refresh();
}

Signal<WindowSizeSaid>& window_size_said() {
  static auto* s = new Signal<WindowSizeSaid>(WindowSizeSaid{});
  return *s;
}
Signal<WindowScaleSaid>& window_scale_said() {
  static auto* s = new Signal<WindowScaleSaid>(WindowScaleSaid{});
  return *s;
}

// Size and scale are separate signals, so a reader of the size alone does not depend on a scale
// change.
void publish_window_metrics(double width, double height, double scale) {
  window_size_said().set(WindowSizeSaid{width, height});
  window_scale_said().set(WindowScaleSaid{scale, host_font_metrics_flag() ? 1 : 0});
}

// The kept variable and the animation cache are cleared along with the cells; otherwise the new
// reduce-motion cell could still answer from what was kept before.
void host_cells_reset() {
  g_reduce_motion_env = -1;
  animations_cache_reset();
  host_cells() = make_cells();
}

}  // namespace ulra
