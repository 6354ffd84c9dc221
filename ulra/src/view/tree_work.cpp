// Work the tree orders around frames and events: settling after an event, layout hooks, the
// due times of leaving nodes and of timers.
#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

// Runs the work an event left waiting, then decides whether a frame is needed. A call made while
// settling is under way returns at once, as does one before the tree has a width.
void Tree::settle_after_event(double t) {
  if (settling || width <= 0) return;
  if (!pending_bindings.empty() || !deferred.empty() || !after_frame.empty()) {
    {
      SetFor<bool> on(settling, true);
      batch([&] {
        drain_deferred();
        run_after_frame();
        if (structure_changed) renumber();
      });
    }
  } else if (structure_changed) {
    structure_changed = false;
    renumber();
    ++stats.renumbers;
  }
  // Read only after the work above, which may itself have queued layout, placing or repainting.
  bool wants_frame = full_layout || !placing_list.empty() || !repaint_list.empty() ||
                     structure_changed || !pending_bindings.empty() || !deferred.empty();
  if (wants_frame) {
    schedule_frame();
    if (width > 0 && step_depth == 0) {
      // The mark only moves forward: an event with an older time keeps the later one.
      frame_mark_time = std::max(frame_mark_time, t);
      frame_mark = true;
    }
  } else {
    reset_frame_marks();
  }
}

void Tree::start_shared_handovers(int32_t flag) {
  if (!layout_hooks.empty()) {
    std::vector<std::function<void(int32_t)>> run;
    // The list is emptied before any hook runs, so each hook runs once, and one added by a running
    // hook waits for the next call instead of disturbing this loop.
    run.swap(layout_hooks);
    for (auto& h : run) {
      if (h) h(flag);
    }
  }
}

// For a node on its way back, the end is the return's start plus the remaining share of the
// duration: start 100, share 0.5 and duration 200 give 200. A node neither leaving nor returning
// gives -1.
double Tree::leave_end_time(int32_t slot) const {
  const Node& n = node(slot);
  if (n.leave_start < 0) {
    if (n.return_start >= 0) return n.return_start + n.return_from * n.leave_duration;
    return -1.0;
  }
  double e = n.leave_start + n.leave_duration;
  if (leave_records.empty()) return e;
  // Compact in place: only live ids that still carry a record stay.
  size_t keep = 0;
  for (const NodeId& id : leave_records) {
    if (is_live(id) && node(id.slot).cold_read().leave_record) leave_records[keep++] = id;
  }
  leave_records.resize(keep);
  for (const NodeId& id : leave_records) {
    if (!is_inside(slot, id.slot)) continue;
    const std::function<double()>& end = node(id.slot).cold_read().leave_record;
    // Read untracked, so a caller that is itself tracked does not come to depend on the signals
    // behind the record.
    double r = untracked([&] { return end(); });
    if (r > e) e = r;
  }
  return e;
}

// Compares exactly, so `t` has to be a due time taken from the timers, not one worked out again
// with different rounding.
bool Tree::has_timer_at(double t) const {
  for (const TimerEntry& e : timers) {
    if (due_time_of(e) == t) return true;
  }
  return false;
}

}  // namespace ulra
