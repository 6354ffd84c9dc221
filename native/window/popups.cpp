#include "native/window/popups.h"

namespace rovel::native {

void PanelWindow::placed(int32_t window) {
  if (window == window_) return;
  window_ = window;
  activated_ = false;
}

void PanelWindow::focus(int32_t window, bool gained) {
  if (window_ <= 0 || window != window_) return;
  if (gained) {
    activated_ = true;
  } else if (activated_) {
    close_(window_);
  }
}

bool PanelWindow::key(int32_t window, int32_t key) {
  if (window_ <= 0 || window != window_ || key != kEscapeKey) return false;
  close_(window_);
  return true;
}

void PanelWindow::press_outside() {
  if (window_ > 0) close_(window_);
}

void PanelWindow::closed(int32_t window) {
  if (window != window_) return;
  window_ = 0;
  activated_ = false;
}

bool PopupWindow::show(double w, double h) {
  if (!ops_.main_exists || !ops_.main_exists()) return false;
  if (popup_) {
    if (ops_.resize) ops_.resize(w, h);
    return true;
  }
  popup_ = true;
  initial_ = true;
  if (ops_.cloak) ops_.cloak(true);
  if (ops_.first_show) ops_.first_show(w, h);
  if (ops_.after) ops_.after(kPopupShowMs, [this] { show_timer(); });
  return true;
}

// Shown cloaked so it is ready at once; unless something showed it for real meanwhile, it
// goes away again until the recorder asks for it.
void PopupWindow::show_timer() {
  bool in_front = (ops_.foreground && ops_.foreground()) ||
                  (visible_ && ops_.pointer_over && ops_.pointer_over());
  if (!shown_ && !in_front) {
    if (ops_.hide) ops_.hide();
  }
  if (ops_.cloak) ops_.cloak(false);
}

void PopupWindow::mapped() {
  if (!popup_) return;
  visible_ = true;
  if (initial_) {
    initial_ = false;
    return;
  }
  shown_ = true;
}

void PopupWindow::unmapped() { visible_ = false; }

void PopupWindow::focus(bool gained) {
  // Only a shown popup's focus loss hides it: the loss that follows its own hide may come in
  // after the recorder has shown it again, and would hide that show.
  if (popup_ && !gained && visible_ && ops_.hide) ops_.hide();
}

bool PopupWindow::close() {
  if (!popup_) return false;
  if (ops_.hide) ops_.hide();
  return true;
}

bool PopupWindow::key(int32_t key) {
  if (!popup_ || key != kEscapeKey) return false;
  if (ops_.hide) ops_.hide();
  return true;
}

void PopupWindow::press_outside() {
  if (watching() && ops_.hide) ops_.hide();
}

}  // namespace rovel::native
