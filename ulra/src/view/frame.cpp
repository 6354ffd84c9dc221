// The frame step of a tree: the bindings, layout and placing phases, the passes after them
// with their frame-again reasons, and the entry points around it (layout requests, settle,
// window size), with layout scheduling and the generation pass.
#include <algorithm>
#include <cmath>
#include <string>

#include "view/beside.h"
#include "view/binding.h"
#include "view/layout_glue.h"
#include "view/node_queries.h"
#include "view/rows_in_view.h"
#include "view/shared.h"
#include "view/tree.h"

namespace ulra {

namespace {

// Frame agains one outermost frame may run before the rest waits for the next frame: a
// post pass that keeps asking (a laid size driving a bound size) would recurse without end.
constexpr int32_t kFrameAgainCap = 16;

bool differs(double a, double b) { return !(a == b); }

}  // namespace

void Tree::run_after_frame() {
  // Closures that queue themselves again would hold the window in this call: past the
  // limit the rest wait for the next frame.
  for (int32_t pass = 0; !after_frame.empty(); ++pass) {
    if (pass == after_frame_pass_limit) {
      if (!after_frame_cut_said) {
        after_frame_cut_said = true;
        report_rule(
            "Tree::run_after_frame: after-frame work kept queuing more work; the rest "
            "runs in the next frame");
      }
      schedule_frame();
      return;
    }
    std::vector<std::function<void()>> run;
    run.swap(after_frame);
    for (auto& f : run) {
      if (f) f();
    }
    run.clear();
    if (after_frame.empty()) after_frame.swap(run);
  }
}

void Tree::reset_frame_marks() {
  frame_mark = false;
  frame_mark_count = 0;
  frame_mark_time = -1.0;
}

bool Tree::animating_at(double t) const {
  if (!wake_times.empty() && wake_times.back() > t) return true;
  ReactiveNode* c = clock.node();
  return c != nullptr && c->subs != nullptr;
}

bool Tree::publish_read_boxes() {
  layout_ran = false;
  bool changed = false;
  batch([&] {
    for (int32_t s : read_box_nodes) {
      if (s < 0 || s >= size()) continue;
      Node& n = node(s);
      if (!n.alive || !n.laid_size) continue;
      LaidSize now{n.layout.width, n.layout.height};
      if (!(n.laid_size->untracked() == now)) {
        n.laid_size->set(now);
        changed = true;
      }
    }
  });
  return changed;
}

namespace {

// The steps of a tree's frame, each taken into Tree::frame.

// Bindings. A run appended meanwhile runs in the same phase, once: a run that queues itself
// again waits for the next phase, so a binding that feeds itself cannot hold the phase forever.
[[gnu::always_inline]] inline void run_binding_phase(Tree& tr) {
  DepthGuard bd(tr.bindings_depth);
  int32_t phase = ++tr.binding_phase;
  tr.binding_scratch.clear();
  const size_t listed = tr.pending_bindings.size();
  for (size_t i = 0; i < tr.pending_bindings.size(); ++i) {
    // A recolour runs hundreds of runs, each writing a node that lies far from the others:
    // a run some steps ahead is asked for now, and its node and watch once the run has come.
    if (constexpr size_t kAhead = 8; i + kAhead < listed) {
      const BindingRun* a = tr.pending_bindings[i + kAhead].get();
      __builtin_prefetch(a);
      __builtin_prefetch(reinterpret_cast<const char*>(a) + 64);
    }
    if (constexpr size_t kNear = 4; i + kNear < listed) {
      const BindingRun* a = tr.pending_bindings[i + kNear].get();
      if (a->slot >= 0 && a->slot < tr.size()) prefetch_repaint_reads(tr.node(a->slot));
      __builtin_prefetch(a->watch.node());
    }
    BindingRun* r = tr.pending_bindings[i].get();
    if (!r->queued) continue;
    if (r->phase == phase) {
      tr.binding_scratch.push_back(tr.pending_bindings[i]);
      continue;
    }
    r->phase = phase;
    r->run();
  }
  tr.pending_bindings.clear();
  tr.pending_bindings.swap(tr.binding_scratch);
}

[[gnu::always_inline]] inline void log_layout_frame(Tree& tr, double t, int32_t first_binding) {
  tr.frame_log.push_back(FrameLogRecord{tr.last_again_reason, tr.frame_cause, tr.log_spare,
                                        first_binding, t, tr.event_depth > 0});
  cap_log(tr.frame_log);
  tr.last_again_reason = tr.frame_cause = tr.log_spare = -1;
  if (tr.event_depth == 0) {
    auto it = std::find_if(tr.frames_per_time.begin(), tr.frames_per_time.end(),
                           [t](const TimeCount& c) { return c.time == t; });
    if (it != tr.frames_per_time.end()) {
      ++it->count;
    } else {
      tr.frames_per_time.push_back(TimeCount{t, 1});
      cap_log(tr.frames_per_time);
    }
  }
}

[[gnu::always_inline]] inline void run_full_layout(Tree& tr, double W, double H) {
  int32_t C = tr.partial_layout_gen;
  tr.layout_ran = true;
  tr.full_layout = false;
  int32_t L;
  if (C < 0) {
    int32_t g = static_cast<int32_t>(tr.layout_generation) + 1;
    tr.lay_out_roots();
    Node& root = tr.node(0);
    if (root.layout.dirty || !tr.root_has_cache || differs(tr.root_cached_width, W) ||
        differs(tr.root_cached_height, H)) {
      ++tr.stats.root_layouts;
      ++tr.layout_count;
      layout_root(tr, W, H);
    }
    L = (tr.min_layout_gen >= 0 && tr.min_layout_gen < g) ? tr.min_layout_gen : g;
  } else {
    L = tr.min_layout_gen >= 0 ? tr.min_layout_gen : C;
  }
  tr.min_layout_gen = tr.partial_layout_gen = -1;
  if (static_cast<int32_t>(laid_generation_of(tr, 0)) >= L) tr.layout_gen_pass(0, L, true);
  for (const Tree::Relaid& r : tr.relayout) {
    if (!tr.is_live(NodeId{r.slot, tr.node(r.slot).generation}) || !tr.is_root_path(r.slot))
      continue;
    int32_t p = tr.parent_skipping(r.slot);
    if (p >= 0 && static_cast<int32_t>(laid_generation_of(tr, p)) >= L) continue;
    tr.layout_gen_pass(r.slot, L, true);
  }
  tr.relayout.clear();
}

// What placing a node reads and writes of it, a first repaint's reads among them.
inline void prefetch_placing_reads(const Node& n) {
  prefetch_repaint_reads(n);
  __builtin_prefetch(&n.placing_queued);
  __builtin_prefetch(&n.placed_x);
  __builtin_prefetch(&n.hook_point);
  __builtin_prefetch(&n.visibility_mark);
  __builtin_prefetch(&n.paint.offset_x);
  __builtin_prefetch(&n.paint.scale_origin);
  __builtin_prefetch(&n.paint.alpha);
}

// Placing, then repaints; answers whether the tree was numbered again.
[[gnu::always_inline]] inline bool place_and_repaint(Tree& tr, bool layout_work) {
  for (size_t i = 0; i < tr.placing_list.size(); ++i) {
    // After a rebuild every node is placed and repainted for the first time, each a run of
    // cold lines: the node's some steps ahead, its layout node's once its head has come.
    if (constexpr size_t kAhead = 8; i + kAhead < tr.placing_list.size())
      prefetch_placing_reads(tr.node(tr.placing_list[i + kAhead]));
    if (constexpr size_t kNear = 4; i + kNear < tr.placing_list.size()) {
      const LayoutNode& l = tr.node(tr.placing_list[i + kNear]).layout;
      __builtin_prefetch(&l.width);
      __builtin_prefetch(&l.x);
      __builtin_prefetch(&l.style.display);
    }
    int32_t s = tr.placing_list[i];
    Node& n = tr.node(s);
    if (!n.alive || !n.placing_queued) continue;
    ++tr.stats.placing_visits;
    tr.place_node(s);
  }
  tr.placing_list.clear();
  // Popups go beside their anchors once everything else is placed.
  place_besides(tr);
  if (layout_work && tr.snap_scale > 0) {
    for (int32_t s : tr.snapped_nodes) {
      if (s >= 0 && s < tr.size() && tr.node(s).alive && tr.node(s).pixel_snapped) tr.place_node(s);
    }
  }
  update_rows_in_view(tr);
  for (size_t i = 0; i < tr.repaint_list.size(); ++i) {
    // The nodes lie far apart: what a repaint reads of one some steps ahead is asked for now.
    if (constexpr size_t kAhead = 8; i + kAhead < tr.repaint_list.size())
      prefetch_repaint_reads(tr.node(tr.repaint_list[i + kAhead]));
    int32_t s = tr.repaint_list[i];
    Node& n = tr.node(s);
    if (!n.alive || !n.repaint_queued) continue;
    ++tr.stats.repaint_visits;
    tr.repaint_node(s);
  }
  tr.repaint_list.clear();
  const bool renumbered = tr.renumber_due;
  if (tr.renumber_due) {
    tr.renumber_due = false;
    tr.renumber();
    ++tr.stats.renumbers;
  }
  tr.stats.repainted_and_placed += static_cast<int64_t>(tr.repainted.size() + tr.placed.size());
  return renumbered;
}

// Runs the frame again at t, unless it has asked too often this frame.
bool run_frame_again(Tree& tr, double t, int32_t reason) {
  if (tr.frame_agains_this_frame >= kFrameAgainCap) {
    ++tr.stats.frame_agains_cut;
    report_rule(
        "Tree::frame: a frame asked to run again " + std::to_string(kFrameAgainCap) +
        " times at one time (what a frame laid out or placed keeps changing what it binds): "
        "the rest waits for the next frame");
    return false;
  }
  ++tr.frame_agains_this_frame;
  ++tr.stats.frame_agains[reason];
  tr.last_again_reason = reason;
  tr.frame(t);
  return true;
}

// The passes after the phases; one that asks for a frame runs this frame again at t.
[[gnu::always_inline]] inline void run_passes_after_phases(Tree& tr, double t, bool layout_work,
                                                           bool renumbered) {
  tr.frame_wanted = false;
  if (!tr.pending_bindings.empty() && tr.frame_again_depth < 4) {
    DepthGuard g(tr.frame_again_depth);
    tr.frame_wanted = true;
    if (!run_frame_again(tr, t, 0)) {
      tr.frame_wanted = false;
      tr.schedule_frame();
    }
  }
  if (tr.visibility_changed) {
    tr.after_structure_change();
    if (tr.frame_wanted) run_frame_again(tr, t, 1);
  }
  if (tr.layout_ran && !tr.read_box_nodes.empty()) {
    if (tr.publish_read_boxes() && tr.frame_wanted) run_frame_again(tr, t, 2);
  }
  if (!tr.post_layout.empty()) {
    tr.post_layout_scratch.clear();
    tr.post_layout_scratch.swap(tr.post_layout);
    for (auto& f : tr.post_layout_scratch) {
      if (f) untracked(f);
    }
    tr.post_layout_scratch.clear();
    if (tr.frame_wanted) run_frame_again(tr, t, 3);
  }
  if (!tr.placed_events.empty()) {
    tr.run_placed_events();
    if (tr.frame_wanted) run_frame_again(tr, t, 4);
  }
  if (!tr.reveal_requests.empty()) {
    if (tr.bring_into_view() && tr.frame_wanted) run_frame_again(tr, t, 5);
  }
  // The pointer passes never nest: a frame again they cause skips its own.
  if (!tr.pointer_pass_running) {
    SetFor<bool> guard(tr.pointer_pass_running, true);
    if (layout_work) {
      while (tr.update_pointer_signals() && tr.frame_wanted) {
        if (!run_frame_again(tr, t, 6)) break;
      }
    } else if (!tr.edge_zone_watchers.empty() &&
               (renumbered || !tr.repainted.empty() || tr.pointer_moved)) {
      while (tr.update_edge_zone_signals() && tr.frame_wanted) {
        if (!run_frame_again(tr, t, 7)) break;
      }
    }
  }
}

}  // namespace

void Tree::frame(double t) {
  if (!frame_wanted) {
    run_after_frame();
    if (!full_layout && placing_list.empty()) {
      publish_moved_offsets();
      reset_frame_marks();
    }
    return;
  }
  DepthGuard depth(frame_depth);
  if (frame_depth == 1) frame_agains_this_frame = 0;
  ++stats.frames_run;
  double W = width, H = height;
  int32_t first_binding = -1;
  if (frame_log_on && !pending_bindings.empty()) first_binding = pending_bindings.front()->slot;

  double start = trace_now();
  run_binding_phase(*this);
  deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                                [](const ListedRun& r) { return !(r->deferred && r->alive); }),
                 deferred.end());
  run_after_frame();
  trace_phase("tree bindings", start);

  start = trace_now();
  run_pending_relinks();
  bool layout_work = full_layout || !placing_list.empty();
  if (layout_work) {
    ++stats.frames_with_layout;
    if (frame_log_on) log_layout_frame(*this, t, first_binding);
  }
  if (full_layout) run_full_layout(*this, W, H);
  trace_phase("tree layout", start);
  if (words_measured_ms > 0) {
    if (tracer_record) tracer_record("tree words measured", words_measured_ms);
  }
  words_measured_ms = 0;

  start = trace_now();
  const bool renumbered = place_and_repaint(*this, layout_work);
  trace_phase("tree placing", start);

  run_passes_after_phases(*this, t, layout_work, renumbered);
  placed_something = placed_something || renumbered || !repainted.empty() || !placed.empty();
  publish_moved_offsets();
  reset_frame_marks();
  // The window's step after a tick; what it runs may tick again, which runs no second step.
  if (frame_depth == 1 && build_hook && !build_hook_running) {
    SetFor<bool> running(build_hook_running, true);
    build_hook(t);
  }
}

void Tree::lay_out(double t, int32_t cause) {
  ++stats.layout_requests;
  bool had_marks = frame_mark_time >= 0;
  advance_clock(t);
  {
    SetFor<bool> lo(laying_out, true);
    SetFor<bool> ms(marks_seen, had_marks || frame_mark_time >= 0);
    frame_cause = cause;
    pointer_check_due = false;
    if (active_handovers > 0) step_shared_handovers(*this, t);
    frame(t);
  }
  if (shared_side && build_depth <= 0 && event_time < 0) {
    if (settle_pending != 0) {
      SetFor<double> at(event_time, t);
      settle_shared(*this);
    }
    if (event_time < 0) {
      drop_held_let_go(*this);
      run_posted(*this);
    }
  }
  if (!frame_wanted && !pending_bindings.empty()) {
    report_rule(
        "a binding told as the window's tree was laid out, left with no frame asked for it: told "
        "again by each of the " +
        std::to_string(4) + " passes given to what a layout tells, or where none is made");
    schedule_frame();
  }
  notify_change_listener();
  run_queued_events();
  reset_frame_marks();
  if (step_depth <= 0 && event_time < 0 && !animating_at(t)) flush_detached();
}

void Tree::settle(double t) {
  if (nodes.empty() || !node(0).alive) return;
  advance_clock(t);
  publish_time(t);
  drain_deferred();
  if (width < 0) return;
  lay_out(t, 1);
  for (int i = 0; i < 4 && !deferred.empty(); ++i) {
    drain_deferred();
    lay_out(t, 1);
  }
}

bool Tree::set_size(double w, double h, std::optional<double> t) {
  double T = t ? *t : clock.untracked();
  repainted.clear();
  placed.clear();
  if (nodes.empty() || !node(0).alive) return false;
  bool wc = differs(w, width), hc = differs(h, height);
  if (wc || hc) {
    width = w;
    height = h;
    Node& root = node(0);
    if (wc) ulra::set_width(root.layout.style, points(w));
    mark_layout(0);
    if (hc && !wc) {
      height_signal.set(h);
    } else if (wc && hc) {
      batch([&] {
        width_signal.set(w);
        height_signal.set(h);
      });
    } else {
      width_signal.set(w);
    }
    if (!change_pending || T > last_change_time) last_change_time = T;
    change_pending = true;
    if (!size_listeners.empty()) {
      if (!size_change_pending || T > size_change_time) size_change_time = T;
      size_change_pending = true;
    }
  }
  lay_out(T, 0);
  bool answer = placed_something;
  placed_something = false;
  if (frame_requesting) frame_asked_again = true;
  return answer;
}

void Tree::notify_change_listener() {
  if (!change_pending || notifying || step_depth > 0 || event_time >= 0) return;
  change_pending = false;
  notified_time = last_change_time;
  last_change_time = -1;
  if (!change_listener) return;
  SetFor<bool> n(notifying, true);
  change_listener();
}

void Tree::run_queued_events() {
  if (size_listeners.empty() || !size_change_pending || size_notifying || notifying ||
      step_depth > 0 || event_time >= 0)
    return;
  size_change_pending = false;
  double at = size_change_time >= 0 ? size_change_time : timers_time;
  size_change_time = -1;
  SetFor<bool> n(size_notifying, true);
  run_event(at, [this] {
    for (size_t i = 0; i < size_listeners.size(); ++i) {
      auto f = size_listeners[i];
      if (f) f();
    }
  });
}

// -- Layout scheduling --

void Tree::lay_out_roots() {
  auto new_carry = [&] {
    if (++carry == 0) {
      std::fill(carried_at.begin(), carried_at.end(), 0);
      carry = 1;
    }
  };
  new_carry();
  auto carried = [&](int32_t s) {
    return static_cast<size_t>(s) < carried_at.size() &&
           carried_at[static_cast<size_t>(s)] == carry;
  };
  auto mark_carried = [&](int32_t s) {
    if (static_cast<size_t>(s) >= carried_at.size()) carried_at.resize(nodes.size() + 1, 0);
    carried_at[static_cast<size_t>(s)] = carry;
  };
  while (candidate_cursor < layout_candidates.size()) {
    int32_t r = layout_candidates[candidate_cursor++];
    if (r < 0 || r >= size()) continue;
    Node& rn = node(r);
    if (!rn.alive || !rn.layout.dirty) continue;
    // Under a parent found with every ancestor dirty, whatever the walks below would find
    // leads them to carry up, which marks nothing new: a build's fresh nodes are taken in
    // one step each.
    if (rn.parent >= 0 && !node(rn.parent).transparent && carried(rn.parent)) {
      mark_carried(r);
      continue;
    }
    bool row_met = false, ancestor_dirty = false;
    int32_t last = r, row_at = -1;
    for (int32_t a = rn.parent; a >= 0; a = node(a).parent) {
      last = a;
      const Node& an = node(a);
      if (an.transparent) continue;
      if (an.layout.dirty) ancestor_dirty = true;
      if (an.layout.style.direction == 1) {
        row_met = true;
        row_at = a;
        break;
      }
    }
    auto carry_up = [&](bool may_stop) {
      for (int32_t a = node(r).parent; a >= 0; a = node(a).parent) {
        Node& an = node(a);
        if (an.transparent) continue;
        // A carry to the root passed here: this ancestor and every one above are dirty.
        if (!may_stop) {
          if (carried(a)) break;
          mark_carried(a);
        }
        an.layout.mark_dirty();
        if (may_stop && an.relayout_boundary && layout_fixed_size_cached(*this, a)) {
          layout_candidates.push_back(a);
          return;
        }
      }
    };
    if (row_met) {
      if (row_at != 0) {
        carry_up(false);
        mark_carried(r);
      }
      continue;
    }
    if (last != 0) {
      carry_up(false);
      mark_carried(r);
      continue;
    }
    if (ancestor_dirty || !layout_fixed_size_cached(*this, r)) {
      carry_up(!ancestor_dirty);
      continue;
    }
    if (rn.layout.children.empty() && !rn.layout.measure) {
      rn.layout.dirty = false;
    } else {
      ++stats.root_layouts;
      ++layout_count;
      layout_relayout_cached(*this, r);
      relayout.push_back(Relaid{r, static_cast<int32_t>(layout_generation)});
    }
    auto hook = relaid_hooks.find(r);
    if (hook != relaid_hooks.end() && hook->second && hook->second()) carry_up(true);
    // A layout ran (or a hook that may lay out): what was found dirty no longer stands.
    new_carry();
  }
  layout_candidates.clear();
  candidate_cursor = 0;
  ++candidate_round;
  if (!pending_bindings.empty()) defer([] {});
}

void Tree::layout_gen_pass(int32_t slot, int32_t g, bool descend) {
  // An explicit stack: a tree as deep as it is long passes without recursion.
  struct Item {
    int32_t slot, g;
    bool descend;
  };
  std::vector<Item> stack{{slot, g, descend}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    Node& n = node(it.slot);
    int32_t gen = it.g;
    if (n.pending_layout_gen >= 0) {
      gen = std::min(gen, n.pending_layout_gen);
      n.pending_layout_gen = -1;
    }
    ++stats.layout_visits;
    auto push_children = [&](bool d) {
      const std::vector<int32_t>& kids = node(it.slot).children;
      for (size_t i = kids.size(); i-- > 0;) stack.push_back(Item{kids[i], gen, d});
    };
    if (n.transparent) {
      if (it.descend) push_children(it.descend);
      continue;
    }
    bool laid = static_cast<int32_t>(laid_generation_of(*this, it.slot)) >= gen;
    if (laid) {
      ++stats.nodes_laid;
      int32_t k = n.paint.scale_origin.kind;
      if (k == 2 || k == 3) n.words_stale = true;
      if (!n.words_variants.empty() || n.paint.words_fitted) pick_words_variant(it.slot);
      place_node(it.slot);
      push_children(true);
    } else {
      place_node(it.slot);
    }
  }
}

void Tree::pick_words_variant(int32_t slot) {
  Node& n = node(slot);
  double w = n.layout.width;
  std::optional<String> choice;
  if (n.paint.words_runs.empty() && !n.no_variants && !n.words_variants.empty()) {
    double scale = text_scale_of(slot);
    auto fits = [&](const String& text) {
      if (!plain_measure) return true;
      return plain_measure(text, n.paint.words_look, -1, scale).width <= w + 0.5;
    };
    if (!fits(n.paint.words)) {
      for (const String& v : n.words_variants) {
        if (fits(v)) {
          choice = v;
          break;
        }
      }
      if (!choice) choice = n.words_variants.back();
    }
  }
  if (choice != n.paint.words_fitted) {
    n.paint.words_fitted = std::move(choice);
    mark_repaint(slot);
  }
}

MeasureFn Tree::words_measure(int32_t slot) {
  Tree* t = this;
  int32_t generation = node(slot).generation;
  return [t, slot, generation](double x, int32_t mode, double, int32_t) -> MeasuredSize {
    Node& n = t->node(slot);
    if (!n.alive || n.generation != generation) return MeasuredSize{};
    ++t->stats.measurements;
    double limit = (mode == 1 || mode == 2) ? x : -1;
    double start = t->trace_now();
    double scale = t->text_scale_of(slot);
    const RichMeasure& rich = rich_measure();
    const bool runs = rich.words_of && rich.measure && rich.words_of(n) != nullptr;
    const auto& measure = t->plain_measure;
    LaidSize got = runs      ? rich.measure(n, limit, scale)
                   : measure ? measure(n.paint.words, n.paint.words_look, limit, scale)
                             : LaidSize{};
    if (start >= 0) {
      double end = t->trace_now();
      if (end > start) t->words_measured_ms += end - start;
    }
    double w = got.width;
    if (!runs && n.paint.words_runs.empty() && !n.no_variants && !n.words_variants.empty() &&
        mode == 2 && w > limit + 0.5 && t->variants_measure)
      w = t->variants_measure(n.paint.words, n.words_variants, n.paint.words_look, limit, scale);
    return MeasuredSize{mode == 1 ? x : w, got.height};
  };
}

void Tree::set_text_measure(int32_t slot) {
  if (text_hook) text_hook(*this);
  node(slot).layout.measure = words_measure(slot);
}

void Tree::note_tap(double t) {
  run_event(t, [this] { tap_count.set(tap_count.untracked() + 1); });
}

}  // namespace ulra
