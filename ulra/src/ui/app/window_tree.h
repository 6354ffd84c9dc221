#pragma once
// The per-window host record. Only the fields the frame step and the task glue use are
// here; the window host adds its own.
#include <cstdint>
#include <memory>
#include <string>

namespace ulra {

struct WindowTree {
  double frame_clock{-1.0};       // the frame's time, set by the tree pass
  int32_t build_pass{0};          // raised before each build pass
  bool building{false};           // a build pass is running
  std::string next_frame_reason;  // first reason noted for the next frame; empty: none
  bool tickers_want_frame{false};
  bool frame_wanted{false};
  double next_timed_frame{-1.0};          // earliest wished time, -1 none
  double next_timed_frame_nonidle{-1.0};  // earliest wished time that is not an idle wish
  bool tasks_busy{false};
  bool tasks_idle{true};  // answers kept by the frame step
  bool tasks_idle_for_frame{true};

  static std::shared_ptr<WindowTree> make() { return std::make_shared<WindowTree>(); }
};

// The live window's record (a registered cell: each window has its own).
extern std::shared_ptr<WindowTree> current_window_tree;
WindowTree& window_tree();

// Sets the frame-wanted flag, asks for a frame unless a build runs, keeps the first reason.
void want_frame(const std::string& reason);
// Keeps the earliest wished time, and the earliest non-idle one when idle is clear.
void want_frame_at(double time_ms, bool idle, const std::string& reason);

}  // namespace ulra
