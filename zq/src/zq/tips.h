#pragma once
// Tips: a small label beside a control that shows after the pointer rests on it, at once on
// keyboard focus or while another tip was just visible, never right after a press; fades in
// and out and glides out of the previous tip's box. One tip is open at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"
#include "view/watches.h"
#include "zq/handoff.h"
#include "zq/tokens.h"

namespace zq {

// What a tip's decision reads; all whole numbers, as the node state answers them.
struct TipInput {
  int32_t hovered = 0, pressed = 0, focused = 0, reachable = 0, has_text = 0, mode = 0, mark = 0;
  friend bool operator==(const TipInput&, const TipInput&) = default;
};

// 0 automatic, 1 held open, 2 letting go, 3 open until a click; any other value counts as 3.
int32_t tip_mode_class(int32_t mode);

// The appear and fade tween of one tip.
struct TipFade {
  double from = 0, to = 0, start = 0, duration = 0;
  int32_t easing = 1;
  ulra::Signal<bool> animating{false};
  std::function<void()> end_cancel;
  double value(double t) const;
  void cancel_end();
};

// The decision rules of one tip, apart from the node it decorates: the input comes in, the
// shown state and the mode go out through the environment.
class TipMachine {
 public:
  struct Env {
    std::function<double()> now;
    // Runs fn at time t; answers its cancel.
    std::function<std::function<void()>(double t, std::function<void()> fn)> at;
    std::function<TipInput()> read_input;  // untracked
    std::function<void(int32_t)> set_mode;
    std::function<bool()> layer_made;
    std::function<bool()> shown;
    std::function<void()> make_open;
    // The host is warm: a tip of it began to hide within the last 300 ms, or the group's
    // current one is shown or still warm.
    std::function<bool(double now)> warm;
    std::function<void(bool)> set_shown;
    std::function<int32_t()> click_mark;
  };
  TipMachine(Env env, bool grouped, double delay)
      : env_(std::move(env)), grouped_(grouped), delay_(delay) {}

  void decide(const TipInput& in);
  void show_timer();
  // The handle.
  void open();
  void let_go();
  void close();
  void open_until_click(bool keep);
  bool is_open_until_click() const;
  void dismiss();
  void anchor_gone();

  int32_t latch() const { return latch_; }
  bool show_pending() const { return static_cast<bool>(pending_); }

 private:
  void cancel_pending();
  void forced_close();

  Env env_;
  bool grouped_;
  double delay_;
  TipInput prev_;
  int32_t latch_ = 0;
  int32_t k_ = 0;
  std::function<void()> pending_;
  std::function<void()> forced_close_ = [] {};
};

struct TipHandle {
  std::function<void()> open, let_go, close;
  std::function<void(bool keep)> open_until_click;
  std::function<bool()> is_open_until_click;
};

struct TipOptions {
  int32_t placement = 2;
  double delay = 400.0;
  bool grouped = true;
  double gap = 6.0;
  bool follows_pointer = false;
  bool hover_within = false;
  bool only_when_cut = false;
  String shortcut;
  std::function<bool()> pressed;
};

struct TipState;

class TipHost {
 public:
  explicit TipHost(std::function<std::optional<ulra::View>()> overlay);
  TipHandle tip(ulra::View anchor, std::function<String()> text, TipOptions options = {});

  std::function<std::optional<ulra::View>()> overlay;
  double last_hidden = -1e18;
  std::shared_ptr<TipGroup> group = std::make_shared<TipGroup>();
};

// The one host of the app, made at start-up; its overlay is the node the app lays over
// everything.
TipHost& tip_host();
void set_tip_overlay(std::function<std::optional<ulra::View>()> overlay);

// Counts of the window's pointer presses and clicks, which end the let-go and until-click
// modes; the window's input routine bumps them.
ulra::Signal<int32_t>& window_press_marks();
ulra::Signal<int32_t>& window_click_marks();

// The box of a shown tip: its text and, for a command with a shortcut, the key caps.
void tip_content(ulra::View box, const std::shared_ptr<TipState>& state);
void key_cap(ulra::View parent, const String& text);
// The padding of a tip's box: left, top, right, bottom.
ulra::Insets tip_padding(bool has_caps, bool has_text);

}  // namespace zq
