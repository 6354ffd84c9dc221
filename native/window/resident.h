#pragma once
// What the app's main window does around the desktop's own handling: borderless full screen
// and the resident window's put-away (a close hides the window instead of ending the viewer).
// The desktop calls come in as operations so the rules can run without a display.
#include <cstdint>
#include <functional>

namespace rovel::native {

struct FullscreenOps {
  std::function<bool()> main_exists;
  // Asks the desktop; false when it refused (the state stays as it was).
  std::function<bool(bool on)> apply;
};

// Answers the state after the call: 1 full screen, 0 not. A negative `on` only reports;
// asking for the state already held changes nothing (the placement is saved once).
class FullscreenToggle {
 public:
  explicit FullscreenToggle(FullscreenOps ops) : ops_(std::move(ops)) {}
  int32_t toggle(int32_t on);
  int32_t state() const { return on_; }

 private:
  FullscreenOps ops_;
  int32_t on_ = 0;
};

struct PutAwayOps {
  // Makes the window see-through while it is still mapped, so it vanishes at once and a
  // quick reopen shows it without a map round trip.
  std::function<void(bool cloaked)> cloak;
  std::function<void()> hide;
  // Runs fn after ms on the window thread.
  std::function<void(double ms, std::function<void()> fn)> after;
  // Closes the segment files and sound decoders and lets go of the frame decoder.
  std::function<void()> release_media;
  std::function<void()> post_wake;
};

inline constexpr double kPutAwayDelayMs = 300;

// The resident main window: a close is swallowed and becomes a put-away (counted); a show
// or an activation within 300 ms cancels it (and counts as a wake), else the window is
// hidden and uncloaked, so a later show is a plain one.
class ResidentWindow {
 public:
  explicit ResidentWindow(PutAwayOps ops) : ops_(std::move(ops)) {}
  // Answers true: the window is not destroyed.
  bool close();
  // The window was shown (mapped) or activated.
  void shown();
  void activated();
  // The put-away's timer, or an explicit end: hides now when one is pending.
  void end_put_away();
  bool put_away_pending() const { return pending_; }

 private:
  void cancel_put_away();

  PutAwayOps ops_;
  bool pending_ = false;
  uint64_t generation_ = 0;
};

}  // namespace rovel::native
