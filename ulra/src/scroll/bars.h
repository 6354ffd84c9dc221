#pragma once
// Where a scroll bar's thumb lies on its track, the vertical bar of a window-tree list, and the
// fade of a bar.
#include <optional>

namespace ulra {

struct ListState;

// A bar fades in over 200 ms when its content moves or the pointer comes near, is held while
// the pointer is near or the thumb is dragged, and fades out over 200 ms once 900 ms have
// passed since the last motion, the pointer's leaving and the end of a drag. Bars show only
// for a mouse-like pointer.
struct BarFade {
  static constexpr double kFadeMs = 200, kHoldMs = 900;
  double shown_at{-1e9};  // start of the current fade-in
  double shown_from{0};   // opacity at `shown_at`
  bool hovered{false};    // the pointer is in the bar's zone
  double left_at{-1e9};   // when the pointer last left the zone
  bool dragging{false};   // the thumb is dragged
  double released_at{-1e9};

  // When the hold ends: +inf while hovered or dragged.
  double hold_end(double last_motion) const;
  double opacity(double now, double last_motion) const;
  // The owner's content moved: a bar fading out (or gone) fades in again from where it is.
  void note_motion(double now, double last_motion);
  // Until when the bar still animates, or -1.
  double busy_until(double now, double last_motion) const;
};

struct ThumbGeometry {
  double position{0}, length{0}, ratio{0};
};

// The window tree uses a minimum length of 28 and an end gap of 2.
inline constexpr double kThumbMinLength = 28, kThumbEndGap = 2;

ThumbGeometry thumb_geometry(double track_start, double track_length, double viewport,
                             double content, double offset, double start_inset, double end_inset,
                             double min_length, double end_gap);
// The thumb of a list's vertical bar over a track at y of length h; none when the rows fit
// or the thumb would have no length.
std::optional<ThumbGeometry> list_thumb(const ListState& list, double y, double h, double top_inset,
                                        double bottom_inset);

}  // namespace ulra
