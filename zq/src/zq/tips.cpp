/*
 * Decides when a tip shows, fades it and builds its box. TipHost::tip makes a shared TipState for
 * an anchor, and a watch on the anchor turns node state, mode and press or click counts into a
 * TipInput for TipMachine::decide. The machine acts through its Env: set_mode feeds back into the
 * watched input, while set_shown reaches TipState::set_shown, which builds the layer when first
 * needed and starts a fade or a glide. tip_content reads the fade, the open state and the handoff
 * live. A tip is visible when it is both shown and the open tooltip, two facts that are kept
 * apart.
 */
#include "zq/tips.h"

#include <algorithm>
#include <cmath>

#include "app/headless.h"
#include "motion/motion.h"
#include "signals/watch.h"
#include "view/beside.h"
#include "view/builders.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "view/style_node.h"
#include "view/trace_sites.h"
#include "view/view_reads.h"
#include "view/watches.h"
#include "window/pointer_kind.h"
#include "zq/key_caps.h"
#include "zq/startup.h"

namespace zq {

namespace {
constexpr int32_t kKeyEscape = 17;
constexpr int32_t kRoleTooltip = 15;
constexpr double kLetGoMs = 1500;
constexpr double kAppearMs = 120, kFadeMs = 100, kLeaveMs = 100;

// The anchor's words do not fit its laid width (they end in an ellipsis).
bool words_cut_now(ulra::View v) {
  // A dead anchor, or one not laid out yet, counts as not cut. The half unit absorbs rounding: at
  // a laid width of 100, words of 100.4 fit and words of 100.6 are cut.
  if (!ulra::node_alive(v)) return false;
  std::optional<ulra::LaidSize> laid = ulra::laid_size(v);
  return laid && v.tree->natural_text_width(v.slot) > laid->width + 0.5;
}
}  // namespace

// Both -1 and 7 land in class 3, so an unknown mode behaves as open until a click.
int32_t tip_mode_class(int32_t mode) { return mode >= 0 && mode <= 2 ? mode : 3; }

// -- The fade --

double TipFade::value(double t) const {
  // Returning early for a duration of 0 also keeps the division below from dividing by zero. With
  // start 1000 and duration 120, t = 1030 gives x = 0.25 and t = 1120 gives exactly `to`; a time
  // before start is held at x = 0.
  if (duration <= 0 || t >= start + duration) return to;
  double x = std::max(0.0, (t - start) / duration);
  return from + (to - from) * ulra::easing_value(easing, x);
}

// Clearing the function after calling it makes a second cancel harmless.
void TipFade::cancel_end() {
  if (end_cancel) end_cancel();
  end_cancel = nullptr;
}

// -- The decision --

void TipMachine::cancel_pending() {
  if (pending_) pending_();
  pending_ = nullptr;
}

// Runs the stored cancel of the let-go timer, if there is one. It is taken out and replaced by a
// no-op before it runs, so it runs once even if the call leads back here.
void TipMachine::forced_close() {
  std::function<void()> f = std::move(forced_close_);
  forced_close_ = [] {};
  if (f) f();
}

void TipMachine::decide(const TipInput& in) {
  // The old input is kept aside and prev_ updated before anything else, so the early returns below
  // still record this input. Of the fields, only these four are compared with the next one.
  TipInput p = prev_;
  prev_.hovered = in.hovered;
  prev_.focused = in.focused;
  prev_.mode = in.mode;
  prev_.mark = in.mark;

  int32_t mode = tip_mode_class(in.mode);
  // Marks are compared within one mode class, because the mark counts presses in mode 2, clicks in
  // mode 3 and is 0 otherwise. Across a mode change the two numbers mean different things.
  if (tip_mode_class(p.mode) == mode && p.mark != in.mark) {
    if (mode == 2) {
      forced_close();
      env_.set_mode(0);
      return;
    }
    // With the click count at 5, open_until_click(false) stores k_ = 4 and the count of 6 closes
    // the tip. With keep it stores 5, so 6 passes (5 + 1 < 6 is false) and 7 closes it.
    if (mode == 3 && k_ + 1 < in.mark) {
      env_.set_mode(0);
      return;
    }
  }

  // A fresh hover, focus or held mode lets a tip that is already shown claim the open place again,
  // for instance after another tip took it. A press or the latch blocks this in automatic mode.
  bool began =
      (in.hovered && !p.hovered) || (in.focused && !p.focused) || (mode != 0 && p.mode == 0);
  if (env_.layer_made() && env_.shown() && in.reachable && in.has_text &&
      (mode != 0 || !(in.pressed || latch_)) && began)
    env_.make_open();

  // From here on a changed input drops the running delay. With a delay of 400, a change 200 into
  // the wait that still calls for waiting moves the show to 600.
  cancel_pending();

  bool show = false;
  if (mode != 0) {
    // A held mode ignores hover, presses and the latch, but it cannot outlive the text or the
    // anchor's reach: losing either one drops the mode back to 0.
    show = in.has_text && in.reachable;
    if (!show) {
      forced_close();
      env_.set_mode(0);
    }
  } else {
    // A press latches the tip shut, and releasing does not reopen it. The latch clears once the
    // anchor is not pressed, hovered or focused, so the pointer has to leave and come back.
    if (in.pressed) {
      latch_ = 1;
    } else if (!in.hovered && !in.focused) {
      latch_ = 0;
    }
    if (!in.has_text || !in.reachable || latch_ || (!in.hovered && !in.focused)) {
      show = false;
    } else if (in.focused) {
      // Focus shows at once, an already shown tip stays, and a grouped tip skips the delay while
      // its host is warm. What remains is a plain hover, which waits.
      show = true;
    } else if (env_.shown()) {
      show = true;
    } else if (grouped_ && env_.warm(env_.now())) {
      show = true;
    } else {
      pending_ = env_.at(env_.now() + delay_, [this] { show_timer(); });
      // Leaving without set_shown is right because the tip is known to be hidden here: the shown
      // case was taken above.
      return;
    }
  }
  env_.set_shown(show);
}

void TipMachine::show_timer() {
  pending_ = nullptr;
  // The input is read afresh instead of being carried in the timer, since the pointer, text or
  // press may have changed. Focus is not asked about, because it shows the tip without a timer.
  TipInput in = env_.read_input();
  if (in.hovered && !in.pressed && in.reachable && in.has_text && latch_ == 0) env_.set_shown(true);
}

// Cancelling first matters after let_go: its timer would otherwise set the mode to 0 while the tip
// is being held open again.
void TipMachine::open() {
  forced_close();
  env_.set_mode(1);
}

void TipMachine::let_go() {
  // Acts only on a tip held by open(), so a repeated call does not restart the 1500 ms. The tip
  // then ends at the timer or at the next press, whichever comes first, and hover or focus may
  // still keep it shown in mode 0.
  if (env_.read_input().mode != 1) return;
  env_.set_mode(2);
  forced_close_ = env_.at(env_.now() + kLetGoMs, [this] { env_.set_mode(0); });
}

void TipMachine::close() {
  forced_close();
  env_.set_mode(0);
}

void TipMachine::open_until_click(bool keep) {
  forced_close();
  k_ = env_.click_mark() - (keep ? 0 : 1);
  env_.set_mode(3);
}

bool TipMachine::is_open_until_click() const { return env_.read_input().mode == 3; }

void TipMachine::dismiss() {
  // The latch is set before the mode changes, so a decision that follows from mode 0 does not show
  // the tip again while the anchor is still hovered or focused.
  latch_ = 1;
  forced_close();
  env_.set_mode(0);
  env_.set_shown(false);
}

// Drops both timers and leaves the mode and the shown state as they are.
void TipMachine::anchor_gone() {
  cancel_pending();
  forced_close();
}

// -- A tip on a node --

struct TipState : std::enable_shared_from_this<TipState> {
  TipHost* host = nullptr;
  ulra::View anchor;
  // Kept beside the view for the reachability check and for placing the box.
  ulra::NodeId anchor_id;
  std::function<String()> text;
  TipOptions options;
  std::shared_ptr<Handoff> handoff;
  ulra::Signal<bool> shown{false};
  ulra::Signal<int32_t> mode{0};
  TipFade fade;
  // Turns 1 when the layer is built and stays so; later shows reuse that layer.
  int32_t layer_made = 0;
  ulra::TooltipId tooltip_id;
  std::optional<ulra::View> layer;
  std::unique_ptr<TipMachine> machine;
  std::function<void()> dismiss = [] {};
  bool gone = false;

  // For event code, which must not become a reader of the open state. The tracked twin below
  // serves the live bindings, which have to run again when another tip opens.
  bool is_open() const {
    return ulra::untracked([&] { return ulra::tooltip_is_open(tooltip_id); });
  }
  bool is_open_tracked() const { return ulra::tooltip_is_open(tooltip_id); }
  void make_open() { ulra::tooltip_open(tooltip_id); }

  TipInput input() const;
  double progress() const;
  void appear(double to, double now, double duration, int32_t easing);
  void set_shown(bool show);
};

TipInput TipState::input() const {
  TipInput in;
  // A gone anchor answers all zeros, which decide takes as nothing hovered, no text and automatic
  // mode.
  if (gone || !ulra::node_alive(anchor)) return in;
  // With a pointer that is not a mouse, hovered stays 0, so the tip can come from focus or the
  // handle but not from resting on the anchor.
  if (ulra::pointer_is_mouse()) {
    const ulra::Node& n = anchor.tree->node(anchor.slot);
    in.hovered =
        options.hover_within && n.hover_within ? int32_t(n.hover_within->get()) : anchor.hovered();
  }
  in.pressed = options.pressed ? int32_t(options.pressed()) : int32_t(anchor.pressed());
  in.focused = ulra::focused(anchor);
  in.reachable = anchor.tree->live_and_reachable(anchor_id) ? 1 : 0;
  in.has_text = text && !text().empty() ? 1 : 0;
  in.mode = mode.get();
  int32_t m = tip_mode_class(in.mode);
  // Just the count that matters to the current mode is read, so under the watch a tip in mode 0 or
  // 1 does not depend on presses and clicks elsewhere.
  in.mark = m == 2 ? window_press_marks().get() : m == 3 ? window_click_marks().get() : 0;
  return in;
}

// Readers track the clock only while the tween runs.
double TipState::progress() const {
  if (!fade.animating.get() || !ulra::node_alive(anchor)) return fade.to;
  return fade.value(ulra::drawn_at_tick(*anchor.tree));
}

void TipState::appear(double to, double now, double duration, int32_t easing) {
  // The value is taken before the other fields change, so a fade turned round halfway goes on from
  // where it stands instead of jumping to 0 or 1.
  fade.from = fade.value(now);
  fade.to = to;
  fade.duration = duration;
  fade.easing = easing;
  fade.start = now;
  // Without this the end of the previous tween would switch animating off in the middle of the new
  // one.
  fade.cancel_end();
  fade.animating.set(true);
  std::weak_ptr<TipState> weak = weak_from_this();
  fade.end_cancel = anchor.at(now + duration, [weak] {
    if (auto s = weak.lock()) s->fade.animating.set(false);
  });
}

void TipState::set_shown(bool show) {
  if (show == shown.untracked()) return;
  double now = anchor.tree_now();
  if (show) {
    // Leaves before shown is set, so a tip whose words fit still counts as hidden and the cut is
    // measured anew at the next attempt.
    if (options.only_when_cut && !words_cut_now(anchor)) return;
    std::optional<double> glide =
        handoff->take_over(now, ulra::tip_spring(), options.grouped && !options.follows_pointer);
    if (layer_made) {
      // The layer is built at the first show that finds an overlay. Without one, layer_made stays
      // 0 and a later show tries again.
      make_open();
    } else if (std::optional<ulra::View> over = host->overlay ? host->overlay() : std::nullopt) {
      std::shared_ptr<TipState> self = shared_from_this();
      ulra::View made = over->child([self](ulra::View l) {
        ulra::mark_scope_root(l);
        ulra::set_over(l, true);
        l.on_key([self](int32_t key) {
          // Escape is taken only while this tip is shown and is the open one; otherwise the
          // handler answers false.
          if (key != kKeyEscape || !self->shown.untracked() || !self->is_open()) return false;
          self->dismiss();
          return true;
        });
        ulra::show(
            l, [self] { return self->shown.get(); },
            [self](ulra::View box) { tip_content(box, self); }, kLeaveMs);
      });
      layer = made;
      // The layer goes with its anchor.
      anchor.on_gone([made] { made.remove(); });
      layer_made = 1;
      make_open();
    }
    if (glide) {
      // When the box glides over from another tip it starts fully opaque: a duration of 0 makes
      // value() answer 1 at any time, and the cancelled end timer cannot touch it later.
      fade.start = 0;
      fade.from = 1;
      fade.to = 1;
      fade.duration = 0;
      fade.cancel_end();
      fade.animating.set(false);
    } else {
      appear(1, now, kAppearMs, 1);
    }
  } else {
    appear(0, now, kFadeMs, 2);
    // Both marks feed the warm test, which lets a neighbouring grouped tip show without its delay.
    host->last_hidden = now;
    handoff->set_released_at(now);
  }
  // Set after the fade and handoff are prepared, so content built in answer to it finds them
  // ready.
  shown.set(show);
}

TipHost::TipHost(std::function<std::optional<ulra::View>()> overlay_getter)
    : overlay(std::move(overlay_getter)) {}

// The state is owned by the watch's reader and the gone handler on the anchor. The handle, the
// timers and the machine's environment hold it weakly; since the state owns the machine, a strong
// capture there would be a cycle. The host is held by plain pointer and must outlive its tips.
TipHandle TipHost::tip(ulra::View anchor, std::function<String()> text, TipOptions options) {
  auto s = std::make_shared<TipState>();
  s->host = this;
  s->anchor = anchor;
  s->anchor_id = anchor.id();
  s->text = std::move(text);
  s->options = std::move(options);
  if (s->options.hover_within) ulra::set_points(anchor, 1);
  s->tooltip_id = ulra::tooltip_new_id();
  int32_t p = s->options.placement;
  // Placements 0 to 2 keep their number, any other becomes 3, and following the pointer is a kind
  // of its own, 255, whatever the placement.
  int32_t kind = s->options.follows_pointer ? 255 : (p >= 0 && p <= 2 ? p : 3);
  std::weak_ptr<TipState> weak = s;
  s->handoff = Handoff::make(group, kind, [weak](double t) {
    auto st = weak.lock();
    return st && st->is_open() ? st->fade.value(t) : 0.0;
  });

  TipMachine::Env env;
  env.now = [weak] {
    auto st = weak.lock();
    return st ? st->anchor.tree_now() : 0.0;
  };
  env.at = [weak](double t, std::function<void()> fn) -> std::function<void()> {
    auto st = weak.lock();
    if (!st || !ulra::node_alive(st->anchor)) return [] {};
    return st->anchor.at(t, std::move(fn));
  };
  env.read_input = [weak] {
    auto st = weak.lock();
    return st ? ulra::untracked([&] { return st->input(); }) : TipInput{};
  };
  env.set_mode = [weak](int32_t m) {
    if (auto st = weak.lock()) st->mode.set(m);
  };
  env.layer_made = [weak] {
    auto st = weak.lock();
    return st && st->layer_made != 0;
  };
  env.shown = [weak] {
    auto st = weak.lock();
    return st && st->shown.untracked();
  };
  env.make_open = [weak] {
    if (auto st = weak.lock()) st->make_open();
  };
  env.warm = [this, weak](double now) {
    auto st = weak.lock();
    // Here last_hidden is the host's, shared by all its tips, while still_warm asks this tip's
    // handoff.
    return now < last_hidden + group->window || (st && st->handoff->still_warm(now));
  };
  env.set_shown = [weak](bool show) {
    if (auto st = weak.lock()) st->set_shown(show);
  };
  env.click_mark = [] { return ulra::untracked([] { return window_click_marks().get(); }); };
  s->machine = std::make_unique<TipMachine>(std::move(env), s->options.grouped, s->options.delay);
  s->dismiss = [weak] {
    if (auto st = weak.lock()) st->machine->dismiss();
  };

  ulra::watch<TipInput>(
      anchor, [s] { return s->input(); },
      [weak](const TipInput& in) {
        if (auto st = weak.lock()) st->machine->decide(in);
      });
  anchor.on_gone([s] {
    // Marked gone first, so any later read of the input answers blank. The timers are then stopped
    // before the handoff is released.
    s->gone = true;
    s->machine->anchor_gone();
    s->fade.cancel_end();
    s->handoff->release();
    s->dismiss = [] {};
  });

  // Each call does nothing once the state has gone, and is_open_until_click then answers false.
  TipHandle h;
  h.open = [weak] {
    if (auto st = weak.lock()) st->machine->open();
  };
  h.let_go = [weak] {
    if (auto st = weak.lock()) st->machine->let_go();
  };
  h.close = [weak] {
    if (auto st = weak.lock()) st->machine->close();
  };
  h.open_until_click = [weak](bool keep) {
    if (auto st = weak.lock()) st->machine->open_until_click(keep);
  };
  h.is_open_until_click = [weak] {
    auto st = weak.lock();
    return st && st->machine->is_open_until_click();
  };
  return h;
}

// Starts without an overlay, so until set_tip_overlay runs no layer can be built.
TipHost& tip_host() {
  static TipHost host({});
  return host;
}

void set_tip_overlay(std::function<std::optional<ulra::View>()> overlay) {
  tip_host().overlay = std::move(overlay);
}

ulra::Signal<int32_t>& window_press_marks() {
  static ulra::Signal<int32_t> s(0);
  return s;
}

ulra::Signal<int32_t>& window_click_marks() {
  static ulra::Signal<int32_t> s(0);
  return s;
}

// -- What a shown tip looks like --

ulra::Insets tip_padding(bool has_caps, bool has_text) {
  // With caps beside text the right side narrows from 10 to 4, and with caps alone all four sides
  // are 4.
  if (has_caps) return has_text ? ulra::Insets{10, 4, 4, 4} : ulra::Insets{4, 4, 4, 4};
  return {10, 5, 10, 5};
}

namespace {

ulra::TextLook tip_cap_font() {
  const ulra::TextSizePair& s = zq_theme().text_sizes[0];
  ulra::TextLook look;
  look.size = s.size;
  look.weight = 500;
  look.line_height = s.leading;
  return look;
}

uint32_t tip_shadow_colour() { return token_table()->dark ? 0x00000047u : zq_theme().shadow_c; }

}  // namespace

void key_cap(ulra::View parent, const String& text) {
  parent.child([text](ulra::View cap) {
    ulra::bind_style_set(
        cap, [] { return library().key_cap_style; }, true);
    double h = tip_line_height(1);
    ulra::set_height(cap, std::optional<double>(h));
    // The least width equals the height, so a cap with a single letter is no narrower than it is
    // tall, and longer labels widen it.
    ulra::set_min_width(cap, std::optional<double>(h), 0);
    ulra::set_radius(cap, 6.0);
    ulra::set_ground(
        cap, ulra::Live<uint32_t>::by([] { return rgba_lerp(tip_ink(), 0.12, tip_surface()); }));
    cap.child([text](ulra::View t) {
      ulra::set_words(t, text);
      ulra::set_words_look(t, tip_cap_font());
      ulra::set_ink(
          t, ulra::Live<uint32_t>::by([] { return rgba_lerp(tip_ink(), 0.88, tip_surface()); }));
    });
  });
}

void tip_content(ulra::View box, const std::shared_ptr<TipState>& state) {
  // The caps are read once, when the box is built, so a shortcut changed while the tip is shown
  // appears at the next build. The text in the row is bound live.
  std::vector<String> caps =
      ulra::untracked([&] { return tip_shortcut_caps(state->options.shortcut); });
  bool has_text = ulra::untracked([&] { return state->text && !state->text().empty(); });
  ulra::BesideOf beside;
  beside.anchor = state->anchor_id;
  beside.side = state->options.placement;
  beside.align = 1;
  beside.gap = state->options.gap;
  beside.margin = 8;
  beside.pointer_mode = state->options.follows_pointer ? 1 : 0;
  ulra::beside_of(box, beside);
  ulra::set_padding(box, tip_padding(!caps.empty(), has_text));
  ulra::set_max_width(box, std::optional<double>(300), 0);
  ulra::set_radius(box, 10.0);
  ulra::set_ground(box, ulra::Live<uint32_t>::by([] { return tip_surface(); }));
  ulra::set_edge(box, ulra::Live<ulra::Edge>::by([] {
                   TipStroke s = tip_border();
                   return ulra::Edge{s.width, s.colour};
                 }));
  ulra::set_shadow(box, ulra::Live<ulra::NodeShadow>::by([] {
                     return ulra::NodeShadow{2, tip_shadow_colour()};
                   }));
  std::weak_ptr<TipState> weak = state;
  ulra::set_alpha(box, ulra::Live<double>::by([weak] {
                    auto s = weak.lock();
                    // A tip that lost the open place goes transparent at once, even while its own
                    // shown signal is still set.
                    if (!s || !s->is_open_tracked()) return 0.0;
                    return std::min(2 * s->progress(), 1.0);
                  }));
  ulra::set_says(box, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([weak] {
                   auto s = weak.lock();
                   std::u16string label = s && s->text ? s->text() : std::u16string();
                   return ulra::access_info(kRoleTooltip, label);
                 }));
  ulra::set_hides(box, ulra::Live<bool>::by([weak] {
                    auto s = weak.lock();
                    return !s || !s->is_open_tracked();
                  }));
  ulra::View row = box.child([weak, caps](ulra::View r) {
    auto s = weak.lock();
    if (!s) return;
    if (!caps.empty()) {
      ulra::bind_style_set(
          r, [] { return library().tip_row_style; }, true);
      r.child([s](ulra::View cell) {
        ulra::set_padding(cell, ulra::Insets{0, 1, 0, 1});
        ulra::set_shrink(cell, 1.0);
        ulra::set_words(cell, ulra::Live<String>::by([s] { return s->text(); }));
        ulra::set_words_look(cell, tip_font(1));
        ulra::set_ink(cell, ulra::Live<uint32_t>::by([] { return tip_ink(); }));
      });
      r.child([caps](ulra::View caps_row) {
        ulra::bind_style_set(
            caps_row, [] { return library().key_caps_row_style; }, true);
        for (const String& c : caps) key_cap(caps_row, c);
      });
    } else {
      ulra::set_words(r, ulra::Live<String>::by([s] { return s->text(); }));
      ulra::set_words_look(r, tip_font(1));
      ulra::set_ink(r, ulra::Live<uint32_t>::by([] { return tip_ink(); }));
    }
    ulra::set_alpha(r, ulra::Live<double>::by([weak] {
                      auto st = weak.lock();
                      if (!st) return 0.0;
                      // The fade has two halves: the box first, then the words. At p = 0.25 the
                      // box is at 0.5 and the row at 0; at p = 0.75 the box is at 1 and the row at
                      // 0.5. Dividing by the box's alpha allows for the row being drawn inside it,
                      // and the test avoids 0 / 0 at p = 0.
                      double p = st->progress();
                      double box_alpha = std::min(2 * p, 1.0);
                      return box_alpha > 0 ? std::max(2 * p - 1, 0.0) / box_alpha : 0.0;
                    }));
  });
  state->handoff->attach(box, row);
  std::shared_ptr<Handoff> h = state->handoff;
  // The binding holds the handoff itself, so the glide offset can be read without the tip's state.
  ulra::set_drawn_off(box, ulra::Live<ulra::Point>::by([h, box] {
                        return ulra::Point{h->dx->value_on(box).first, h->dy->value_on(box).first};
                      }),
                      0);
  // Pairs with the attach above, so the handoff does not keep a box that has been removed.
  box.on_gone([h, box] { h->detach(box); });
}

}  // namespace zq
