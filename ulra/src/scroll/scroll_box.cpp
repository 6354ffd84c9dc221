// The view tree's scroll box: building it, measuring its content, placing the content at the
// offset, and letting go when the box's node goes.
#include "scroll/scroll_box.h"
#include "scroll/memory.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/layout_node.h"
#include "scroll/box_input.h"
#include "scroll/box_measure.h"
#include "scroll/elastic.h"
#include "scroll/scroll_keys.h"
#include "signals/graph.h"
#include "signals/keyed_set.h"
#include "view/beside.h"
#include "view/binding.h"
#include "view/by_room.h"
#include "view/node_queries.h"
#include "view/node_state.h"
#include "view/offset.h"
#include "view/rows_in_view.h"
#include "view/stretch.h"
#include "view/tree_hooks.h"
#include "view/watches.h"

namespace ulra {

namespace {

constexpr double kFadeCap = 24;

double points_or_zero(const StyleLength& l) {
  return l.unit == 1 && l.value == l.value ? l.value : 0;
}

// What the closures a box installs share; the box's layout node holds it. The state's own
// hooks never reach it, so the state does not keep the box's cells alive.
struct BoxCells {
  View box;
  View content;
  ScrollBoxMeasure measure;
  bool bars_made{false};
};

// The time a box is read at: the tree's clock while a motion runs, so the reader follows it
// every frame; otherwise the time as a plain number, which reads no clock (a motion that has
// just ended reads as its end until its end step clears it).
double read_time(const ScrollState& s, Tree& tree) {
  const double now = tree.now();
  return s.moving(now) ? tree.time_tick() : now;
}

std::pair<double, double> measure_content(Tree& tree, const BoxCells& c, double width, int32_t wm,
                                          double height, int32_t hm) {
  const LayoutStyle& cs = tree.node(c.content.slot).layout.style;
  if (c.measure.horizontal) {
    LayoutNode& n = tree.node(c.content.slot).layout;
    if (n.dirty) n.measure_cache_len = 0;
    const double len = LayoutNode::width_for_height(n, kUndefined) +
                       points_or_zero(cs.margin_left) + points_or_zero(cs.margin_right);
    const double v = (wm == 0 || (wm == 2 && len < width)) ? len : width;
    return {len, v};
  }
  // The content's height at the box's width less the content's own side margins.
  LayoutNode& n = tree.node(c.content.slot).layout;
  if (n.dirty) n.measure_cache_len = 0;
  const double side = points_or_zero(cs.margin_left) + points_or_zero(cs.margin_right);
  const double len = LayoutNode::height_for_width(n, std::max(0.0, width - side)) +
                     points_or_zero(cs.margin_top) + points_or_zero(cs.margin_bottom);
  const double v = (hm == 0 || (hm == 2 && len < height)) ? len : height;
  return {len, v};
}

// The maximum offset changed to `a`: a glide aims again, a fling follows the new end, and a
// committed offset beyond the end comes back to it (+infinity stays: it keeps the end).
void extent_changed(ScrollState& s, const View& box, double a) {
  Tree& tree = *box.tree;
  const double t = tree.now();
  if (std::optional<Glide> g = s.glide.untracked(); g && !g->done) {
    const double toward = g->rate > 0 ? a : untracked([&] { return s.floor(); });
    if (g->target != toward || a < g->start_offset) {
      untracked([&] {
        // Aims the glide again from where it stands at the new end.
        const double lo = s.floor(), hi = s.max_offset();
        const double p = std::clamp(g->position_at(t), lo, std::max(lo, hi));
        s.start_glide(box, *g, p, t, g->rate > 0 ? hi : lo);
        return 0;
      });
    }
  }
  if (s.elastic) {
    refit_fling(s, box, t, a, false);
  } else if (s.fling.untracked() && !(a > s.untracked_offset(t))) {
    s.settle(t);
  }
  const double o = s.offset.untracked();
  if (a < o && !std::isinf(o)) s.offset.set(a);
}

void box_went(const std::weak_ptr<ScrollState>& weak, Tree* tree, View box) {
  std::shared_ptr<ScrollState> s = weak.lock();
  auto& states = scroll_box_hooks(*tree).states;
  if (auto it = states.find(box.slot); it != states.end() && s && it->second.lock() == s)
    states.erase(it);
  tree->reveal_hooks.erase(box.slot);
  if (!s) return;
  s->listeners.erase(box.slot);
  // Handed to another box meanwhile: that box owns the state now.
  if (!s->view || !(*s->view == box)) return;
  s->box_gone(tree->now());
  s->start_inset_of = [] { return 0.0; };
  s->end_inset_of = [] { return 0.0; };
  s->viewport_length_of = [] { return 0.0; };
  s->content_slot = -1;
}

void make_bars(const std::shared_ptr<BoxCells>& cells, const std::shared_ptr<ScrollState>& state,
               const BarLook& look, double floor, BarInsets insets) {
  if (cells->bars_made) return;
  cells->bars_made = true;
  std::weak_ptr<ScrollState> weak = state;
  auto fade = ViewBarFade::make([weak] {
    std::shared_ptr<ScrollState> s = weak.lock();
    return s ? s->motion_end_time() : -1e9;
  });
  const View box = cells->box;
  add_scroll_bar(box, state, look, fade, floor, std::move(insets));
  state->listeners[box.slot] = [weak, fade, look, box](double t) {
    std::shared_ptr<ScrollState> s = weak.lock();
    if (!s) return;
    fade->note_activity(look, box, t, true, !s->moving(t));
  };
}

void build_content(const std::shared_ptr<BoxCells>& cells,
                   const std::shared_ptr<ScrollState>& state, View child) {
  Tree& tree = *child.tree;
  const View box = cells->box;
  cells->content = child;
  state->content_slot = child.slot;
  tree.node(box.slot).scroll_content = child.slot;
  tree.snap_to_pixels_at(child.slot);
  tree.restyle_node(box.slot);
  tree.restyle_node(child.slot);
  std::weak_ptr<ScrollState> weak = state;
  Tree* tp = &tree;
  set_shrink(child, 0.0);
  const bool horizontal = state->horizontal;
  if (!state->elastic || horizontal) {
    // A list's rows out of view wait, as those of a page's list do.
    if (state->list_axis != 0 && !horizontal) follow_list_rows(tree, child.slot);
    set_offset(child, Live<Point>::by([weak, tp, horizontal] {
                 std::shared_ptr<ScrollState> s = weak.lock();
                 if (!s) return Point{};
                 const double t = read_time(*s, *tp);
                 const double o = s->offset_at(t);
                 if (horizontal) return Point{-o, 0};
                 return Point{0, band_shift_at(*s, t) - o};
               }));
  } else {
    // An elastic vertical box: the content follows the motion snapped to device pixels. The
    // shift is applied at placing, which moves what is drawn and what is hit together.
    if (state->list_axis != 0) mark_paged_list(tree, child.slot);
    scroll_box_hooks(tree).paint_shifted[box.slot] = state;
    box.on_gone([tp, box, weak] {
      auto& shifted = scroll_box_hooks(*tp).paint_shifted;
      auto it = shifted.find(box.slot);
      if (it != shifted.end() && it->second.lock() == weak.lock()) shifted.erase(it);
    });
    const int32_t content_slot = child.slot;
    auto shift = [weak, tp, content_slot](double t) {
      std::shared_ptr<ScrollState> s = weak.lock();
      if (!s) return 0.0;
      return snap_shift(*s, *tp, content_slot, s->offset_at(t), band_shift_at(*s, t));
    };
    set_scroll_mover(tree, child.slot, box.slot, [shift](double t) { return Point{0, shift(t)}; });
    set_offset(child, Live<Point>::by([weak, tp, shift] {
                 std::shared_ptr<ScrollState> s = weak.lock();
                 if (!s) return Point{};
                 return Point{0, shift(read_time(*s, *tp))};
               }));
  }
  if (!cells->measure.content_length_given) {
    std::weak_ptr<BoxCells> wc = cells;
    set_margin(child, Live<Insets>::by([wc] {
                 std::shared_ptr<BoxCells> c = wc.lock();
                 return Insets{0, 0, 0, c ? c->measure.slack.get() : 0.0};
               }));
  }
}

// The summed height of the views still live and in the flow, each at its laid width.
double sum_of_heights(Tree& tree, const std::vector<View>& views) {
  double sum = 0;
  for (const View& v : views) {
    if (!node_alive(v)) continue;
    Node& n = tree.node(v.slot);
    if (n.layout.style.display == 1) continue;
    sum += LayoutNode::height_for_width(n.layout, n.placed_width);
  }
  return sum;
}

// Before a press on `x`: the views above it on its path up to the content, in columns only,
// with their height and the offset now. The answer, run after the press, holds the box so
// that `x` stays where it is while those views change for the next half second.
std::function<void()> anchor_for(const std::weak_ptr<BoxCells>& wc, const View& x) {
  std::shared_ptr<BoxCells> c = wc.lock();
  if (!c || !node_alive(c->content) || !node_alive(x)) return [] {};
  Tree& tree = *x.tree;
  std::vector<View> views;
  int32_t s = x.slot;
  while (s != c->content.slot) {
    const int32_t p = tree.node(s).parent;
    if (p < 0) return [] {};  // not inside the content
    const Node& pn = tree.node(p);
    if (pn.layout.style.direction == 0) {
      for (int32_t k : pn.children) {
        if (k == s) break;
        views.push_back(View::ref_at(tree, k));
      }
    }
    s = p;
  }
  const double g = sum_of_heights(tree, views);
  const double o = c->measure.state->offset.untracked();
  Tree* tp = &tree;
  return [wc, tp, x, views, g, o] {
    std::shared_ptr<BoxCells> c = wc.lock();
    if (!c) return;
    AnchorRecord a;
    a.alive = [x, views] {
      return node_alive(x) &&
             std::all_of(views.begin(), views.end(), [](const View& v) { return node_alive(v); });
    };
    a.views_sum = [tp, views] { return sum_of_heights(*tp, views); };
    a.old_sum = g;
    scroll_box_take_anchor(c->measure, std::move(a));
    c->measure.anchor->old_offset = o;
    c->measure.anchored_offset = o;
    const View box = c->box;
    c->measure.cancel_expiry = box.at(tp->now() + ScrollBoxMeasure::kAnchorWindowMs, [wc, tp] {
      std::shared_ptr<BoxCells> c = wc.lock();
      if (!c) return;
      scroll_box_anchor_expired(c->measure);
      if (node_alive(c->box)) tp->mark_layout(c->box.slot);
    });
  };
}

void install_layout_hook(const std::shared_ptr<BoxCells>& cells) {
  const View box = cells->box;
  Tree& tree = *box.tree;
  ScrollBoxMeasure& m = cells->measure;
  Tree* tp = &tree;
  BoxCells* c = cells.get();
  m.measure_content = [tp, c](double w, int32_t wm, double h, int32_t hm) {
    return measure_content(*tp, *c, w, wm, h, hm);
  };
  const int32_t slot = box.slot, generation = box.generation;
  m.run_room_bindings = [tp] { run_room_bindings(*tp); };
  m.lay_out_again = [tp, slot, generation] {
    tp->defer([tp, slot, generation] {
      if (tp->is_live(NodeId{slot, generation})) tp->mark_layout(slot);
    });
  };
  m.box_moved = [tp, slot] { content_moved(*tp, slot); };
  LayoutNode& l = tree.node(box.slot).layout;
  l.style.overflow = 2;
  l.measure_is_hook = 1;
  // The box's layout node holds the cells for the box's life.
  l.measure = [cells, tp, slot](double w, int32_t wm, double h, int32_t hm) -> MeasuredSize {
    BoxCells* c = cells.get();
    if (!node_alive(c->content)) return {0.0, 0.0};
    const bool performing = layout_pass_final();
    // Marks inside the box stay inside; marks outside wait for the end of the build.
    const bool marked = run_frame_hook(*tp, slot, [&] {
      untracked([&] {
        scroll_box_measure(c->measure, w, wm, h, hm, performing);
        return 0;
      });
    });
    return {marked ? 1.0 : 0.0, 0.0};
  };
  tree.restyle_node(box.slot);
  tree.mark_layout(box.slot);
}

void install_reveal(View box, const std::shared_ptr<ScrollState>& state) {
  std::weak_ptr<ScrollState> weak = state;
  RevealHooks hooks;
  hooks.scroll_to_range = [weak, box](double a, double b) {
    std::shared_ptr<ScrollState> s = weak.lock();
    return std::pair<double, double>{s ? box_reveal(*s, box, a, b) : 0.0, 0.0};
  };
  if (!state->horizontal) {
    hooks.metrics = [weak, box] {
      std::shared_ptr<ScrollState> s = weak.lock();
      if (!s || !node_alive(box)) return std::array<double, 3>{0, 0, 0};
      return std::array<double, 3>{
          box.tree->node(box.slot).placed_height, std::max(0.0, s->start_inset_of()),
          std::max(std::max(0.0, s->end_inset_of()), keyboard_overlap(box))};
    };
  }
  box.tree->reveal_hooks[box.slot] = std::move(hooks);
}

// The steps of making a scroll box, each a function.

// Whether the box rests at its end, and the viewport's length, read from its state.
void track_box_ends(View view, const std::shared_ptr<ScrollState>& state) {
  Tree* tp = view.tree;
  if (!state->horizontal && !state->at_end) {
    std::weak_ptr<ScrollState> weak = state;
    state->at_end = computed_keyed([weak, tp] {
      std::shared_ptr<ScrollState> s = weak.lock();
      if (!s) return false;
      const double o = s->offset.get();
      if (std::isinf(o) && o > 0) return true;
      return s->offset_at(read_time(*s, *tp)) >= s->max_offset() - 0.5;
    });
  }
  if (!state->horizontal) add_scroll_keys(view, state);
  const bool horizontal = state->horizontal;
  const int32_t slot = view.slot, generation = view.generation;
  state->viewport_length_of = [tp, slot, generation, horizontal] {
    if (!tp->is_live(NodeId{slot, generation})) return 0.0;
    const Node& n = tp->node(slot);
    return horizontal ? n.placed_width : n.placed_height;
  };
}

// The box clips, takes input within its bounds and gives way along its axis.
void lay_box_out(View view, bool horizontal, bool fill) {
  set_clips(view, true, 0);
  set_bounds_input(view, true);
  if (horizontal) {
    set_row(view, true);
    set_min_width(view, std::optional<double>(0.0), 0);
  } else {
    set_shrink(view, 1.0);
    set_min_height(view, std::optional<double>(0.0));
  }
  if (fill) fill_space(view);
}

// A vertical box whose content length is not given keeps a pressed expander in place.
void install_press_anchor(Tree& tree, const std::shared_ptr<BoxCells>& cells,
                          const std::shared_ptr<ScrollState>& state) {
  Tree* tp = &tree;
  std::weak_ptr<BoxCells> wc = cells;
  state->anchor_hook = [wc](const View& x) { return anchor_for(wc, x); };
  // The tree asks the nearest vertical box around a pressed expander.
  set_press_anchor(tree, [tp](NodeId id) {
    std::shared_ptr<ScrollState> s = enclosing_scroll(View::ref_at(*tp, id.slot), false);
    return s ? s->anchor_hook(View::ref_at(*tp, id.slot)) : std::function<void()>{};
  });
}

// Bars now when they are wanted, else once they are.
void add_box_bars(View view, const std::shared_ptr<BoxCells>& cells,
                  const std::shared_ptr<ScrollState>& state, const BarLook& bar_look,
                  std::optional<double> bar_floor, const std::function<bool()>& bars_wanted,
                  const BarInsets& bar_insets) {
  Tree& tree = *view.tree;
  const int32_t slot = view.slot;
  const BarLook look = bar_look;
  const double floor = bar_floor.value_or(0);
  if (untracked([&] { return bars_wanted(); })) {
    make_bars(cells, state, look, floor, bar_insets);
  } else {
    std::weak_ptr<ScrollState> weak = state;
    std::function<void()> stop;
    view.owns([&] {
      stop = make_value_watch<bool>(
          tree, [bars_wanted] { return bars_wanted(); },
          [cells, weak, look, floor, bar_insets](const bool& wanted) {
            std::shared_ptr<ScrollState> s = weak.lock();
            if (wanted && s) make_bars(cells, s, look, floor, bar_insets);
          },
          slot);
    });
    view.on_gone(stop);
  }
}

// An elastic box stretches at its ends; another fades its edges where content lies beyond.
void set_box_edges(View view, const std::shared_ptr<ScrollState>& state, bool horizontal) {
  Tree* tp = view.tree;
  if (state->elastic) {
    std::weak_ptr<ScrollState> weak = state;
    set_stretch(view, Live<std::pair<double, double>>::by([weak, tp] {
                  std::shared_ptr<ScrollState> s = weak.lock();
                  if (!s) return std::pair<double, double>{0, 0};
                  return stretch_at(*s, read_time(*s, *tp));
                }));
  } else {
    std::weak_ptr<ScrollState> weak = state;
    set_fades(view, Live<Insets>::by([weak, tp, horizontal] {
                std::shared_ptr<ScrollState> s = weak.lock();
                if (!s) return Insets{0, 0, 0, 0};
                const double o = s->offset_at(read_time(*s, *tp)), m = s->max_offset();
                const double a = std::clamp(o, 0.0, kFadeCap);
                const double b = std::clamp(m - o, 0.0, kFadeCap);
                return horizontal ? Insets{a, 0, b, 0} : Insets{0, a, 0, b};
              }));
  }
}

// A change of the content's extent is told to the state.
void watch_box_extent(View view, const std::shared_ptr<ScrollState>& state,
                      Signal<std::optional<double>> extent) {
  Tree& tree = *view.tree;
  const int32_t slot = view.slot;
  std::weak_ptr<ScrollState> weak = state;
  std::function<void()> stop;
  view.owns([&] {
    stop = make_value_watch<std::optional<double>>(
        tree,
        [extent] {
          std::optional<double> e = extent.get();
          if (e) e = std::max(*e, 0.0);
          return e;
        },
        [weak, view](const std::optional<double>& a) {
          std::shared_ptr<ScrollState> s = weak.lock();
          if (s && a && node_alive(view)) extent_changed(*s, view, *a);
        },
        slot);
  });
  view.on_gone(stop);
}

// The keyboard covering more or less of a box that keeps a part in view: the next frame
// brings that part back into the band left free.
void watch_box_keyboard(View view) {
  Tree& tree = *view.tree;
  Tree* tp = &tree;
  const int32_t slot = view.slot;
  auto last = std::make_shared<std::optional<double>>();
  std::function<void()> stop;
  view.owns([&] {
    stop = make_value_watch<double>(
        tree, [tp] { return scroll_box_hooks(*tp).keyboard_height(); },
        [tp, slot, last](const double& h) {
          const bool changed = last->has_value() && **last != h;
          *last = h;
          if (!changed || scroll_box_hooks(*tp).keep_in_view.count(slot) == 0) return;
          // Run inside a frame, the request would be taken by that frame: it goes in
          // once that frame's layout is done, so the frame runs again.
          if (tp->frame_depth > 0)
            tp->post_layout.push_back([tp] { tp->schedule_frame(); });
          else
            tp->schedule_frame();
        },
        slot);
  });
  view.on_gone(stop);
}

void install_box_claim(View view, const std::shared_ptr<ScrollState>& state, int32_t claim_extra) {
  Tree* tp = view.tree;
  std::weak_ptr<ScrollState> weak = state;
  set_claim(
      view,
      [weak, tp](double dx, double dy) {
        std::shared_ptr<ScrollState> s = weak.lock();
        return s && drag_claim(*s, *tp, dx, dy);
      },
      claim_extra, nullptr, nullptr);
}

// A step (dx, dy) scrolls along the box's axis and answers how far it went.
void install_box_steps(View view, const std::shared_ptr<ScrollState>& state, bool horizontal) {
  Tree* tp = view.tree;
  std::weak_ptr<ScrollState> weak = state;
  std::function<double()> reach;
  if (!horizontal)
    reach = [weak] {
      std::shared_ptr<ScrollState> s = weak.lock();
      return s ? s->max_offset_untracked() : 0.0;
    };
  set_scroll_handlers(
      view,
      [weak, tp, horizontal](double dx, double dy) {
        std::shared_ptr<ScrollState> s = weak.lock();
        if (!s) return std::pair<double, double>{0, 0};
        const double t = tp->now(), before = s->untracked_offset(t);
        s->scroll_by(t, horizontal ? dx : dy);
        const double went = s->untracked_offset(t) - before;
        return horizontal ? std::pair<double, double>{went, 0} : std::pair<double, double>{0, went};
      },
      horizontal, std::move(reach));
}

}  // namespace

View scrolls(View view, const std::shared_ptr<ScrollState>& state, ContentBuilder content,
             std::optional<double> slop, std::optional<BarLook> bar_look,
             std::optional<double> bar_floor, std::function<double()> start_inset,
             BarInsets bar_insets, std::function<bool()> bars_wanted,
             std::optional<int32_t> claim_extra, bool fill) {
  if (!node_alive(view) || !state) return view;
  Tree& tree = *view.tree;
  mark_built(view);
  if (!start_inset) start_inset = [] { return 0.0; };
  if (!bars_wanted) bars_wanted = [] { return true; };
  if (bar_look) {
    std::function<bool()> own = bar_look->shown ? bar_look->shown : [] { return true; };
    bar_look->shown = [bars_wanted, own] { return bars_wanted() && own(); };
  }
  if (!bar_insets)
    bar_insets = [start_inset] { return std::pair<double, double>{start_inset(), 0}; };
  if (state->horizontal) start_inset = [] { return 0.0; };
  state->start_inset_of = start_inset;
  state->view = view;
  if (slop) state->slop = slop;

  auto cells = std::make_shared<BoxCells>();
  cells->box = view;
  cells->measure.horizontal = state->horizontal;
  cells->measure.state = state;

  track_box_ends(view, state);
  const bool horizontal = state->horizontal;
  lay_box_out(view, horizontal, fill);

  Signal<std::optional<double>> extent = cells->measure.extent;
  state->max_offset_of = [extent] { return extent.get(); };
  if (!horizontal && !cells->measure.content_length_given) install_press_anchor(tree, cells, state);
  install_layout_hook(cells);

  ContentBuilder build = std::move(content);
  view.child([cells, state, build](View child) {
    build_content(cells, state, child);
    if (build) build(child);
  });

  if (bar_look) add_box_bars(view, cells, state, *bar_look, bar_floor, bars_wanted, bar_insets);
  set_box_edges(view, state, horizontal);
  watch_box_extent(view, state, extent);
  {
    std::weak_ptr<ScrollState> weak = state;
    Tree* tp = &tree;
    view.on_gone([weak, tp, view] { box_went(weak, tp, view); });
  }
  if (!horizontal) watch_box_keyboard(view);
  install_box_input(view, state);
  if (claim_extra) install_box_claim(view, state, *claim_extra);
  install_reveal(view, state);
  install_box_steps(view, state, horizontal);
  offer_scroll_box(tree, scroll_box_hooks(tree).memories, view, state);
  return view;
}

View scroll_area(View view, const std::shared_ptr<ScrollState>& state,
                 std::optional<ContentBuilder> content, std::optional<BarLook> bar_look,
                 std::optional<double> bar_floor,
                 std::optional<std::function<double()>> start_inset,
                 std::optional<BarInsets> bar_insets,
                 std::optional<std::function<bool()>> bars_wanted, std::optional<double> slop,
                 std::optional<int32_t> claim_extra, int32_t fill) {
  return scrolls(
      view, state, content ? std::move(*content) : ContentBuilder{}, slop, std::move(bar_look),
      bar_floor, start_inset ? std::move(*start_inset) : [] { return 0.0; },
      bar_insets ? std::move(*bar_insets) : BarInsets{},
      bars_wanted ? std::move(*bars_wanted) : [] { return true; }, claim_extra,
      (fill == -1 ? 0 : fill) != 0);
}

}  // namespace ulra
