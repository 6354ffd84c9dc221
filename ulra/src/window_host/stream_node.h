#pragma once
// Painting a stream's current picture: one kind-9 instance at the record's box, cut to the
// clip, with the texture window of the visible part, remembered so the host can place and
// crop the video layer and hit tests can find it. A stream shows in one window at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace ulra {

struct WindowTree;

// The fields of a stream the painter reads and writes.
struct StreamShown {
  int32_t host_stream_id{0};  // 0: no host stream yet
  bool closed{false};
  int32_t drawn_in_window{0};                    // 0: the main window
  std::array<double, 4> drawn_rect{0, 0, 0, 0};  // x, y, w, h; w 0 when not drawn
  // picture x, y, w, h; visible left, top, right, bottom; corner radii tl, tr, br, bl
  std::array<double, 12> placement{};
  int32_t hit_count_at_paint{0};
  // The window's old-view mark while the hit-only visit found the stream (0: no old view's
  // regions were being collected); cleared when the stream draws.
  int32_t collecting_old_view{0};
};

struct StreamCrop {
  double x{0}, y{0}, w{0}, h{0};
};

// The picture id a stream's picture and its cut-out carry: the one table of every painter.
double stream_picture_id(int32_t host_stream_id);

// The window context the painter asks: which window paints, and whether another is open.
struct StreamWindows {
  int32_t current{0};
  std::function<bool(int32_t)> is_open = [](int32_t) { return false; };
  bool pass_running{false};
};
StreamWindows& stream_windows();

bool stream_node_paint(WindowTree& window, StreamShown& stream, double x, double y, double w,
                       double h, std::optional<StreamCrop> crop,
                       const std::array<double, 4>& radii);

}  // namespace ulra
