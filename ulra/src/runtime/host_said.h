#pragma once
// Host cells: answers of the host that change without the framework being told, mirrored
// into signals. They are refreshed once at every frame start, so all readers of a frame see
// the same answers; a read outside a frame asks the host at once.
#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "signals/signal.h"
#include "window/frame_state.h"

namespace ulra {

template <class T>
struct HostCell {
  Signal<T> signal;
  std::function<T()> reader;
  std::function<void()> on_change;
  T start;

  HostCell(T start_value, std::function<T()> read, std::function<void()> changed = {})
      : signal(start_value),
        reader(std::move(read)),
        on_change(std::move(changed)),
        start(start_value) {}

  // A non-finite number from the host is never equal to itself and would be written again
  // every frame: it reads as the cell's start value.
  T answer() const {
    T v = reader();
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) return start;
    }
    return v;
  }

  void refresh() {
    T v = answer();
    if (v == signal.untracked()) return;
    signal.set(v);
    if (on_change) on_change();
  }

  T get() {
    if (!in_frame) refresh();
    return signal.get();
  }
};

template <class T>
std::shared_ptr<HostCell<T>> host_cell_new(T start, std::function<T()> reader,
                                           std::function<void()> on_change = {}) {
  return std::make_shared<HostCell<T>>(start, std::move(reader), std::move(on_change));
}

// The readers of the cells the environment report carries as "h264", "feed" and "layer".
bool read_decodes_h264();
bool read_takes_feed();
bool read_video_layer();
// A Double cell (the text scale is one).
using HostCellDouble = HostCell<double>;
std::shared_ptr<HostCellDouble> host_cell_double_new(double start, std::function<double()> reader,
                                                     std::function<void()> on_change = {});
// The window's maximized cell: the host's answer, starting false, with no change step.
std::shared_ptr<HostCell<bool>> maximized_cell_new();
// An Int cell: equal answers are the same 32-bit value; no change closure does nothing.
std::shared_ptr<HostCell<int32_t>> host_int_cell_new(int32_t start, std::function<int32_t()> reader,
                                                     std::function<void()> on_change = {});
// The high-contrast cell's reader: the system's "more contrast" answer.
std::function<bool()> contrast_reader();
// A new window's own maximize-hover cell, made as at start-up.
std::shared_ptr<HostCell<int32_t>> fresh_host_cell();

// The framework's cells. The first three belong to one window each and are replaced with
// fresh cells for a new window.
struct HostCells {
  std::shared_ptr<HostCell<bool>> title_bar, maximized;
  std::shared_ptr<HostCell<int32_t>> maximize_hover;
  std::shared_ptr<HostCell<bool>> dark_theme;
  std::shared_ptr<HostCell<double>> text_scale;
  std::shared_ptr<HostCell<bool>> a11y_listening, reduce_motion, glass_off, high_contrast, h264,
      feed, video_layer;
};
HostCells& host_cells();
// Makes the three per-window cells afresh (a new window's state).
void host_cells_fresh_window();
// Called when the text scale cell changes: placement beside anchors runs again.
std::function<void()>& text_scale_changed_hook();

// Refreshes the twelve cells in table order.
void publish_host_values();

struct WindowSizeSaid {
  double width{0}, height{0};
  bool operator==(const WindowSizeSaid&) const = default;
};
struct WindowScaleSaid {
  double scale{1};
  int32_t font_metrics{0};
  bool operator==(const WindowScaleSaid&) const = default;
};
Signal<WindowSizeSaid>& window_size_said();
Signal<WindowScaleSaid>& window_scale_said();
void publish_window_metrics(double width, double height, double scale);

// Forgets the cells and the kept variable (a host installed anew).
void host_cells_reset();

}  // namespace ulra
