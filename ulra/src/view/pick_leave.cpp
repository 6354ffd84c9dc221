// The pick whose alternatives leave with a transition. Every alternative lives under one
// child of the pick node, the holder. A change of key freezes the shown alternative at its
// laid size, takes it out of the flow where it stood and lets it leave, while the new one
// is built beside it: crossfading with the holder's own box transition along a row, in turn
// elsewhere, at once inside a subtree that is nowhere.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "signals/graph.h"
#include "view/binding.h"
#include "view/leave_in_place.h"
#include "view/node_state.h"
#include "view/shared.h"
#include "view/show_fade.h"
#include "view/way.h"

namespace ulra {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// How long the view tree's box transitions take by default; a crossfade lasts at least so.
constexpr double kCrossfadeLeastMs = 500;

enum AltState : int32_t { Steady = 0, Coming = 1, Leaving = 2 };

bool is_number(double x) { return x == x; }
double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

struct PickAlternative {
  View view;
  Signal<double> appear{-kInf};
  bool empty{false};
  Signal<int32_t> state{Steady};
  std::shared_ptr<double> start = std::make_shared<double>(-kInf);
};

struct PickLeaving {
  View view;
  bool along_row{false};
  double x{0}, y{0};
  double since{0};
};

struct PickLeave {
  Tree* tree{nullptr};
  View pick;
  std::optional<View> holder;
  std::optional<std::pair<Choice, PickAlternative>> current;
  std::vector<PickLeaving> leaving;
  double leave_end{-kInf};
  int32_t version{0};
  Signal<int32_t> crossfade_count{0};
  bool at_once{false};
  double leave_ms{0};
  std::source_location place;
};

using Progress = std::function<double(View)>;

Progress progress_getter(Signal<int32_t> count, std::shared_ptr<double> start) {
  return [count, start](View holder) {
    (void)count.get();
    read_transition_version(holder);
    double p = box_progress(holder, *start);
    if (holder.tree != nullptr && holder.tree->shared_side)
      p = map_shared_progress(*holder.tree, holder, p);
    return p;
  };
}

// Along the holder's line: its width in a row, else its height.
bool hold_in_rule(const Tree& t, int32_t slot) { return along_row_applies(t, slot); }

double laid_extent(const Tree& t, int32_t slot) {
  const Node& n = t.node(slot);
  return hold_in_rule(t, slot) ? n.layout.width : n.layout.height;
}

double alternative_alpha(const PickAlternative& alt, View holder, const Progress& progress,
                         double leave_ms) {
  switch (alt.state.get()) {
    case Coming:
      return split_progress_half(progress(holder)).first;
    case Leaving:
      return split_progress_half(1 - progress(holder)).first;
    default:
      break;
  }
  const double appear = alt.appear.get();
  double c = 1;
  if (appear != -kInf) {
    const double end = appear + leave_ms;
    double t = alt.view.clock([end](double at) { return at < end; });
    c = t == kInf ? 1 : ease_out_quad((t - appear) / leave_ms);
  }
  const double b = ease_out_quad(alt.view.leave_progress());
  return (1 - b) * c;
}

void bind_pick_scale_here(View view, View holder, Signal<int32_t> state, double before,
                          Progress progress);

void bind_pick_scale(View view, View holder, Signal<int32_t> state, double before,
                     Progress progress) {
  // Owned by the node, not by the change that binds it.
  view.owns([&] { bind_pick_scale_here(view, holder, state, before, progress); });
}

void bind_pick_scale_here(View view, View holder, Signal<int32_t> state, double before,
                          Progress progress) {
  set_scale_at(
      view,
      [holder, state, before, progress] {
        // Read first, tracked, so that a holder that only later learns its new size makes
        // the value look again.
        const int32_t st = state.get();
        const double q = progress(holder);
        if (Node* h = node_from_handle(holder)) {
          // Where the holder goes: its transition's target once known, else its laid size.
          const BoxChannel& ch = h->layout.style.channel;
          double ext = h->transition_state && is_number(ch.target)
                           ? ch.target
                           : laid_extent(*holder.tree, holder.slot);
          if (is_number(before) && is_number(ext) && std::fabs(ext - before) < 0.5) return 1.0;
        }
        switch (st) {
          case Coming:
            return clamp01(q);
          case Leaving:
            return clamp01(1 - q);
          default:
            return 1.0;
        }
      },
      ScaleOrigin{3, 0.5, 0.0}, 0.0);
}

PickAlternative make_alternative(PickLeave& pl, View holder, const Choice& choice, double appear) {
  PickAlternative alt;
  alt.appear = Signal<double>(appear);
  Progress progress = progress_getter(pl.crossfade_count, alt.start);
  Tree& tree = *pl.tree;
  int32_t count = tree.change_counter;
  const double leave_ms = pl.leave_ms;
  PickAlternative shared = alt;  // signals and the start cell are handles
  alt.view = holder.child_mounted(
      [&, shared, progress, holder, leave_ms](View node) {
        PickAlternative a = shared;
        a.view = node;
        set_alpha(node, [a, holder, progress, leave_ms] {
          return alternative_alpha(a, holder, progress, leave_ms);
        });
        // The alternative's own Alpha is not content.
        count = tree.change_counter;
        if (choice.build) choice.build(node);
      },
      pl.place);
  if (tree.shared_side) note_pick_node(tree, alt.view.slot);
  alt.empty = tree.settle_built(alt.view, count);
  return alt;
}

void hide_when_empty(const std::shared_ptr<PickLeave>& pl, double at) {
  if (!pl->current || !pl->current->second.empty || !pl->holder) return;
  View holder = *pl->holder;
  if (!node_alive(holder)) return;
  const int32_t version = pl->version;
  std::weak_ptr<PickLeave> weak = pl;
  holder.at(std::max(at, pl->tree->now()), [weak, holder, version] {
    auto p = weak.lock();
    if (!p || p->version != version) return;
    Node* h = node_from_handle(holder);
    if (h == nullptr || h->transition_state) return;
    h->layout.style.display = 1;
    p->tree->mark_layout(holder.slot);
  });
}

void pin_leaving(const std::shared_ptr<PickLeave>& pl) {
  if (!pl->holder || !node_alive(*pl->holder)) return;
  std::erase_if(pl->leaving, [](const PickLeaving& e) { return !node_alive(e.view); });
  if (pl->leaving.empty()) return;
  Rect h = pl->holder->window_box();
  Tree& t = *pl->tree;
  for (const PickLeaving& e : pl->leaving) {
    if (!node_alive(e.view)) continue;
    LayoutStyle& st = t.node(e.view.slot).layout.style;
    // Kept on the cross axis where it stood, at the holder's start edge on the main one.
    if (e.along_row)
      set_inset_top(st, points(e.y - h.y));
    else
      set_inset_left(st, points(e.x - h.x));
    t.mark_layout(e.view.slot);
  }
}

void rearm_hide(const std::shared_ptr<PickLeave>& pl, View holder, double l) {
  Node* h = node_from_handle(holder);
  if (h == nullptr || !h->transition_state) return;
  hide_when_empty(pl, std::max(h->layout.style.channel.end_time, l));
}

void replan_transition(const std::shared_ptr<PickLeave>& pl, View holder, double shifted_start,
                       double presence, const PickAlternative& alt, double l, int32_t version) {
  if (pl->version != version) return;
  Node* h = node_from_handle(holder);
  if (h == nullptr || !h->transition_state || h->layout.style.channel.start_time != shifted_start)
    return;
  Tree& t = *pl->tree;
  double ext = way_extent(t, holder.slot, l);
  t.begin_transition(pl->pick, holder, ext, presence, alt.empty, false);
  t.defer([pl, holder, l] { rearm_hide(pl, holder, l); });
}

void follow_transition(const std::shared_ptr<PickLeave>& pl, View holder, double presence,
                       const PickAlternative& alt, double l, int32_t version, double before,
                       bool crossfade, double now) {
  Node* h = node_from_handle(holder);
  if (h == nullptr || !h->transition_state || !node_alive(alt.view)) return;
  if (h->layout.style.channel.start_time != now) return;
  Tree& t = *pl->tree;
  t.schedule_frame();
  // The progress closures look again, now that the transition knows its target.
  if (crossfade) pl->crossfade_count.set(pl->crossfade_count.untracked() + 1);
  h = node_from_handle(holder);
  BoxChannel& ch = h->layout.style.channel;
  if (!is_number(ch.target) || !is_number(ch.end_time)) return;
  // A holder at rest that shrinks while the new alternative waits its turn holds the
  // shrink back until then.
  if (before > ch.target && ch.velocity == 0 && l > now && !ch.timing) {
    const double delta = l - now;
    ch.start_time += delta;
    ch.end_time += delta;
    if (h->cold_read().end_timer) {
      auto cancel = std::move(h->cold().end_timer);
      h->cold().end_timer = nullptr;
      cancel();
    }
    Tree* tp = &t;
    h->cold().end_timer = holder.at(ch.end_time, [tp, holder] { tp->settle_transition(holder); });
    t.mark_layout(holder.slot);
    const double shifted = ch.start_time;
    std::weak_ptr<PickLeave> weak = pl;
    holder.at(l, [weak, holder, shifted, presence, alt, l, version] {
      if (auto p = weak.lock()) replan_transition(p, holder, shifted, presence, alt, l, version);
    });
  }
  hide_when_empty(pl, std::max(node_from_handle(holder)->layout.style.channel.end_time, l));
}

void first_apply(const std::shared_ptr<PickLeave>& pl, const Choice& choice) {
  Tree& t = *pl->tree;
  ++t.stats.toggles;
  std::optional<PickAlternative> made;
  PickLeave* raw = pl.get();
  View holder = pl->pick.child_mounted(
      [raw, &made, &choice](View h) { made = make_alternative(*raw, h, choice, -kInf); },
      pl->place);
  pl->holder = holder;
  if (!made) return;
  if (made->empty && node_alive(holder)) {
    t.node(holder.slot).layout.style.display = 1;
    t.mark_layout(holder.slot);
  }
  pl->current.emplace(choice, *made);
}

void change(const std::shared_ptr<PickLeave>& pl, const Choice& choice) {
  PickLeave& p = *pl;
  Tree& t = *p.tree;
  if (p.current->first.matches && p.current->first.matches(choice)) return;
  ++t.stats.toggles;
  if (!p.holder || !node_alive(*p.holder)) return;
  View holder = *p.holder;
  const double now = t.now();
  std::erase_if(p.leaving, [](const PickLeaving& e) { return !node_alive(e.view); });
  const bool allowed = under_scope_root(t, holder.slot);
  const bool crossfade = !p.at_once && allowed && t.parent_lays_along_row(holder);
  // Read before this change marks anything: reading a window box lays the tree out.
  const Rect hb = holder.window_box();
  const double before = way_extent(t, holder.slot, now);
  const int32_t version = ++p.version;
  if (t.node(holder.slot).layout.style.display == 1) {
    t.node(holder.slot).layout.style.display = 0;
    t.mark_layout(holder.slot);
  }
  PickAlternative old = p.current->second;
  if (t.hidden_from_layout(p.pick.slot)) {
    // Nowhere to be seen: the old one goes and the new one shows at once.
    for (const PickLeaving& e : p.leaving) {
      if (node_alive(e.view)) holder.start_leave(e.view, 0);
    }
    p.leaving.clear();
    if (Node* h = node_from_handle(holder); h != nullptr && h->transition_state) {
      if (h->cold_read().end_timer) {
        auto cancel = std::move(h->cold().end_timer);
        h->cold().end_timer = nullptr;
        cancel();
      }
      h->layout.style.channel.end_time = now;
      t.settle_transition(holder);
    }
    holder.start_leave(old.view, 0);
    PickAlternative fresh = make_alternative(p, holder, choice, -kInf);
    p.current.emplace(choice, fresh);
    if (fresh.empty) {
      t.node(holder.slot).layout.style.display = 1;
      t.mark_layout(holder.slot);
    }
    return;
  }
  bool drop = false;
  if (!allowed) {
    log_property_change(t, holder.slot);
    for (const PickLeaving& e : p.leaving) {
      if (node_alive(e.view)) holder.start_leave(e.view, 0);
    }
    p.leaving.clear();
    p.leave_end = -kInf;
    drop = true;
  } else if (p.at_once && old.empty) {
    drop = true;
  } else if (untracked([&] { return old.state.get(); }) == Coming) {
    // A crossfade's newcomer that has not shown yet goes at once.
    Node* o = node_from_handle(old.view);
    drop = o == nullptr || o->paint.alpha <= 0;
  } else {
    drop = untracked([&] { return old.appear.get(); }) > now;
  }
  const double last = p.leaving.empty() ? -kInf : p.leaving.back().since;
  if (drop) {
    holder.start_leave(old.view, 0);
  } else if (Node* o = node_from_handle(old.view)) {
    LayoutStyle& st = o->layout.style;
    const double w = o->layout.width, h = o->layout.height;
    if (is_number(w) && is_number(h)) {
      set_width(st, points(w));
      set_height(st, points(h));
    }
    st.position = 1;
    set_inset_left(st, points(0));
    set_inset_top(st, points(0));
    t.mark_layout(old.view.slot);
    p.leaving.push_back({old.view, hold_in_rule(t, holder.slot), hb.x, hb.y, now});
    if (crossfade) {
      *old.start = now;
      old.state.set(Leaving);
      // Its own leave would hold its bindings still: it goes when the crossfade ends, and
      // fades with the holder until then.
      dispose_node_tree(t, old.view.slot);
      View gone = old.view;
      holder.at(now + std::max(p.leave_ms, kCrossfadeLeastMs), [holder, gone] {
        if (node_alive(gone)) holder.remove_child(gone);
      });
      Progress progress = progress_getter(p.crossfade_count, old.start);
      const double leave_ms = p.leave_ms;
      old.view.owns([&] {
        set_alpha(old.view, [old, holder, progress, leave_ms] {
          return alternative_alpha(old, holder, progress, leave_ms);
        });
      });
      bind_pick_scale(old.view, holder, old.state, before, progress);
    } else {
      holder.start_leave(old.view, p.leave_ms);
      p.leave_end = std::max(p.leave_end, now + p.leave_ms);
    }
  }
  if (!p.leaving.empty()) t.defer([pl] { pin_leaving(pl); });
  double l;
  PickAlternative fresh;
  if (crossfade) {
    fresh = make_alternative(p, holder, choice, now);
    // Taking over a crossfade in progress keeps its timing: one crossfade, not two.
    *fresh.start = drop && last > -kInf ? last : now;
    fresh.state.set(Coming);
    bind_pick_scale(fresh.view, holder, fresh.state, before,
                    progress_getter(p.crossfade_count, fresh.start));
    Signal<int32_t> state = fresh.state;
    holder.at(std::max(p.leave_ms, kCrossfadeLeastMs) + *fresh.start, [state] {
      if (state.untracked() == Coming) state.set(Steady);
    });
    l = now;
  } else {
    // In turn: the new one fades in once every leave in progress has ended.
    l = allowed ? std::max(p.leave_end, now) : -kInf;
    fresh = make_alternative(p, holder, choice, l);
  }
  p.current.emplace(choice, fresh);
  const double presence = fresh.empty ? 0.0 : 1.0;
  bool begun = false;
  if (!p.at_once && makes_way(t, holder.slot))
    begun = t.begin_transition(p.pick, holder, before, presence, fresh.empty, false);
  if (crossfade) p.crossfade_count.set(p.crossfade_count.untracked() + 1);
  hide_when_empty(pl, l);
  if (begun) {
    t.defer([pl, holder, presence, fresh, l, version, before, crossfade, now] {
      follow_transition(pl, holder, presence, fresh, l, version, before, crossfade, now);
    });
  }
}

}  // namespace

void pick_leave(View host, std::function<Choice()> maker, bool at_once, double duration,
                const std::source_location& loc) {
  if (node_from_handle(host) == nullptr) return;
  auto pl = std::make_shared<PickLeave>();
  pl->tree = host.tree;
  pl->pick = host;
  pl->at_once = at_once;
  pl->leave_ms = duration;
  pl->place = loc;
  std::weak_ptr<PickLeave> weak = pl;
  auto apply = [weak](const Choice& choice) {
    auto p = weak.lock();
    if (!p || !node_alive(p->pick)) return;
    if (!p->current)
      first_apply(p, choice);
    else
      change(p, choice);
  };
  auto dispose = watch_choice(*host.tree, std::move(maker), apply, true);
  host.on_gone([pl, dispose] { dispose(); });
}

}  // namespace ulra
