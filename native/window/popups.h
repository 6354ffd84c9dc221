#pragma once
// The short-lived windows around the main one: the tray panel of the resident viewer, the
// tray process's own popup window, and the hook that styles the next window the app opens as
// a popup. They go away the way a menu does: on focus loss, on Escape and on a press outside.
// The desktop calls come in as operations so the rules can run without a display.
#include <cstdint>
#include <functional>

namespace rovel::native {

// Armed before a further window is opened, taken by that window as it is made (before its
// first show): 1 tray panel (takes the focus), 2 note window (never takes it), 0 disarmed.
class NextPopup {
 public:
  void arm(int32_t mode) { mode_ = (mode == 1 || mode == 2) ? mode : 0; }
  // The mode for a window being made now; the hook is used up by it.
  int32_t take() {
    int32_t m = mode_;
    mode_ = 0;
    return m;
  }
  int32_t mode() const { return mode_; }

 private:
  int32_t mode_ = 0;
};

// The tray panel: it closes once it has had the focus and loses it, at Escape, and at a press
// outside it.
class PanelWindow {
 public:
  explicit PanelWindow(std::function<void(int32_t window)> close) : close_(std::move(close)) {}
  // A window placed as the panel; a new one starts not yet activated.
  void placed(int32_t window);
  void focus(int32_t window, bool gained);
  // True when the key was the panel's Escape (taken).
  bool key(int32_t window, int32_t key);
  void press_outside();
  void closed(int32_t window);
  int32_t window() const { return window_; }
  // The press-outside watch is needed only while a panel is up.
  bool watching() const { return window_ > 0; }

 private:
  std::function<void(int32_t)> close_;
  int32_t window_ = 0;
  bool activated_ = false;
};

struct PopupOps {
  std::function<bool()> main_exists;
  std::function<void(double w, double h)> resize;
  // Styles the main window as a frameless panel above the others, sized, shown without the
  // focus and see-through until the timer or a later show.
  std::function<void(double w, double h)> first_show;
  std::function<void(bool cloaked)> cloak;
  std::function<void()> hide;
  std::function<bool()> foreground;
  std::function<void(double ms, std::function<void()> fn)> after;
  // The pointer lies over the window: without a window manager nothing ever takes the focus,
  // so a mapped panel under the pointer counts as in front.
  std::function<bool()> pointer_over;
};

inline constexpr double kPopupShowMs = 2500;

// The tray process's main window as a popup. It hides (never closes) on focus loss, on a close
// request, at Escape and at a press outside while shown.
class PopupWindow {
 public:
  explicit PopupWindow(PopupOps ops) : ops_(std::move(ops)) {}
  bool show(double w, double h);
  // The desktop mapped the window: the first map is the initial show's own.
  void mapped();
  void unmapped();
  void focus(bool gained);
  // A close request: true, it is taken (the window only hides).
  bool close();
  bool key(int32_t key);
  void press_outside();
  bool watching() const { return popup_ && visible_ && shown_; }
  bool shown_since() const { return shown_; }

 private:
  void show_timer();

  PopupOps ops_;
  bool popup_ = false;
  bool initial_ = false;  // the initial show's map is still to come
  bool shown_ = false;    // shown by a later show
  bool visible_ = false;
};

// Escape among the host's key codes.
inline constexpr int32_t kEscapeKey = 17;

}  // namespace rovel::native
