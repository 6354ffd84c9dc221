// Frame requests, the tree's clock and its published time, timers (node-bound steps,
// one-shot closures and on-for flags), change times and deferred binding runs.
#include <algorithm>
#include <cmath>
#include <limits>

#include "view/binding.h"
#include "view/layout_glue.h"
#include "view/tree.h"

namespace ulra {

namespace {
// Keeps the tree's time: a list of timer entries, the clock signals that bindings read, and the
// notes of when something last changed. advance_to runs the timers due by a time and then raises
// timers_time; advance_clock does that first and publishes the new time afterwards, so timers run
// ahead of the bindings that read the clock. While a step runs, event_time stands in for
// timers_time, so a timer's closure sees its own due time as now. need_frame and lay_out_now
// publish that time for the span of their work and then put the older clock value back.
bool differs(double a, double b) { return !(a == b); }
}  // namespace

// Rounds down, also below zero: 1234 gives 1200 and -50 gives -100.
double floor_to_100(double x) { return std::floor(x / 100.0) * 100.0; }

// The upper bound is applied first, so lo wins when the bounds cross: clamp(5, 10, 3) gives 10.
double clamp(double x, double lo, double hi) { return std::max(std::min(x, hi), lo); }

// Entry i holds the curve's Y at the parameter where X reaches i/100. X rises steadily with t, so
// each entry is found by halving an interval. The table is built on the first call and shared
// after that.
const std::array<double, 101>& fling_curve_table() {
  static const std::array<double, 101> table = [] {
    std::array<double, 101> out{};
    auto X = [](double t) { return 3 * t * (1 - t) * ((1 - t) * 0.175 + t * 0.35) + t * t * t; };
    auto Y = [](double t) { return 3 * t * (1 - t) * ((1 - t) * 0.5 + t) + t * t * t; };
    double a = 0;
    for (int i = 0; i < 100; ++i) {
      double goal = i / 100.0, lo = a, hi = 1, t = (lo + hi) / 2;
      // The search stops within 0.00001 of the goal, so entry 0 comes out slightly above zero
      // (about 0.00002) rather than exactly zero. The last entry is set to 1 by hand.
      while (std::fabs(X(t) - goal) >= 0.00001) {
        if (X(t) > goal) {
          hi = t;
        } else {
          lo = t;
          // The goals rise from entry to entry, so the lower bound found here also serves the next
          // search.
          a = t;
        }
        t = (lo + hi) / 2;
      }
      out[static_cast<size_t>(i)] = Y(t);
    }
    out[100] = 1;
    return out;
  }();
  return table;
}

bool rect_equal(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// -- Frame requests --

void Tree::schedule_frame() {
  if (frame_wanted) return;
  frame_wanted = true;
  // A call made from inside frame_request stops here with the wish recorded, so the host's hook is
  // not entered a second time.
  if (frame_requesting) return;
  SetFor<bool> requesting(frame_requesting, true);
  do {
    // Cleared before each request, so that only an ask made during that request repeats it.
    frame_asked_again = false;
    if (frame_request) frame_request();
  } while (frame_asked_again && frame_wanted);
}

// Runs a frame at once instead of asking for one, and answers whether the frame count really rose.
// With the clock at 1000 and an event at 1016, the frame sees 1016 and the clock reads 1000 again
// afterwards.
bool Tree::need_frame(int32_t cause) {
  if (width <= 0) return false;
  int64_t before = stats.frames_run;
  double T = event_time >= 0 ? event_time : timers_time;
  double C = clock.untracked();
  {
    SetFor<bool> catch_up(catch_up_running, true);
    untracked([&] {
      publish_time(T);
      time_signal.set(T);
      drain_deferred();
      frame_cause = cause;
      frame(T);
    });
    if (differs(C, T)) {
      untracked([&] {
        // Publishing the older time also turns back the clock marks that lie between the two
        // times: one at 1010 was true for the frame at 1016 and is false again at 1000.
        // coarse_time is not touched either way.
        publish_time(C);
        time_signal.set(C);
      });
    }
  }
  return stats.frames_run > before;
}

// Brings bindings and layout up to date without running a whole frame. The guard on
// root_layout_running keeps a call made during the root layout from starting another one.
void Tree::lay_out_now() {
  if (width <= 0 || root_layout_running) return;
  run_pending_relinks();
  double T = event_time >= 0 ? event_time : timers_time;
  double C = clock.untracked();
  SetFor<bool> catch_up(catch_up_running, true);
  untracked([&] {
    publish_time(T);
    time_signal.set(T);
    drain_deferred();
    {
      DepthGuard bd(bindings_depth);
      // Running a binding may append to the list, so the loop goes by index, reads the size anew
      // and holds its own copy of the record. Records no longer queued are passed over.
      for (size_t i = 0; i < pending_bindings.size(); ++i) {
        ListedRun r = pending_bindings[i];
        if (r->queued) r->run();
      }
    }
    pending_bindings.clear();
    run_after_frame();
    // Setting partial_layout_gen below closes this branch, so further calls skip the layout until
    // that field is negative again.
    if (full_layout && partial_layout_gen < 0) {
      int32_t g = static_cast<int32_t>(layout_generation);
      lay_out_roots();
      Node& root = node(0);
      // The root is laid out only when it is dirty, has no cached result, or was last laid out at
      // another size.
      if (root.layout.dirty || !root_has_cache || differs(root_cached_width, width) ||
          differs(root_cached_height, height)) {
        ++stats.root_layouts;
        ++layout_count;
        SetFor<bool> running(root_layout_running, true);
        layout_root(*this, width, height);
      }
      partial_layout_gen = g + 1;
      if (min_layout_gen < 0 || min_layout_gen > partial_layout_gen)
        min_layout_gen = partial_layout_gen;
    }
  });
  if (differs(C, T)) {
    untracked([&] {
      publish_time(C);
      time_signal.set(C);
    });
  }
}

// -- Wake times --

void Tree::schedule_at(double t) {
  // Written as negated comparisons so that NaN is refused too. Times already reached are dropped,
  // and so is infinity, which View::clock answers when nothing moves.
  if (!(t > timers_time) || !(t > wake_floor) || std::isinf(t)) return;
  auto it = std::lower_bound(wake_times.begin(), wake_times.end(), t);
  // wake_times is sorted and holds a time once, so many nodes asking for the same moment share one
  // timer.
  if (it != wake_times.end() && *it == t) return;
  wake_times.insert(it, t);
  TimerEntry e;
  e.kind = TimerEntry::At;
  e.due = t;
  e.live = std::make_shared<int32_t>(1);
  e.run = [this, t] { wake_passed(t); };
  e.number = next_timer_id++;
  timers.push_back(std::move(e));
  schedule_timer_frame(true);
}

// A timer set while the timers run is inside a frame, whose end asks the host to wake at the
// earliest due time: asking for a frame now would only run one that finds nothing due. A due
// timer, or one set between frames, asks for a frame so that its time is learnt.
void Tree::schedule_timer_frame(bool later) {
  if (later && timers_running) return;
  schedule_frame();
}

void Tree::wake_passed(double t) {
  auto it = std::lower_bound(wake_times.begin(), wake_times.end(), t);
  if (it != wake_times.end() && *it == t) wake_times.erase(it);
  // Raising the floor makes schedule_at refuse this time from now on, even while timers_time still
  // lags behind during the timer run.
  wake_floor = std::max(wake_floor, t);
  // With a later wake still listed, this one notes no change. Of wakes at 100 and 116, the first
  // returns here and the second records the change.
  if (!wake_times.empty() && wake_times.back() > t) return;
  wake_passed_flag = true;
  wake_passed_time = std::max(wake_passed_time, t);
  if (has_time_listeners) time_listeners_pending = std::max(time_listeners_pending, t);
  change_pending = true;
  last_change_time = std::max(last_change_time, t);
  note_listener_tick(t);
}

void View::wake_at(double t) const {
  if (node_from_handle(*this) == nullptr || tree->wake_off || tree->paint_only_getter) return;
  tree->schedule_at(t);
}

// -- The clock --

void Tree::advance_to(double t) {
  // Work left from earlier changes is finished before time moves on and timers alter more.
  if (t > timers_time && !timers_running) after_change();
  // A timer that advances the time from inside its own run changes nothing here; the outer run
  // carries on.
  if (timers_running) return;
  {
    SetFor<bool> running(timers_running, true);
    run_timers(t);
  }
  timers_time = std::max(timers_time, t);
}

bool Tree::time_watched() const { return time_signal.node()->subs != nullptr; }

void Tree::advance_clock(double t) {
  advance_to(t);
  // Still true only when called from within a timer run, and then the clock is not published
  // either.
  if (timers_running) return;
  advance_clock_only(t);
}

void Tree::advance_clock_only(double t) {
  // Moves the clock forward only; an equal or earlier time publishes nothing. set_clock has no
  // such check and can turn it back.
  if (!(t > clock.untracked())) return;
  clock_value = t;
  publish_time(t);
  publish_time_signals(t);
}

void Tree::set_clock(double t) {
  clock_value = t;
  publish_time(t);
  publish_time_signals(t);
}

// Sets the clock and its marks in one batch. clock_value stays as it is, which lets callers
// publish a time for a while and then return.
void Tree::publish_time(double t) {
  SetFor<bool> publishing(publishing_time, true);
  batch([&] {
    clock.set(t);
    if (clock_marks.empty()) return;
    // Marks whose node is gone or whose signal nobody subscribes to are dropped here, so the list
    // does not keep growing.
    clock_marks.erase(std::remove_if(clock_marks.begin(), clock_marks.end(),
                                     [&](const ClockMark& m) {
                                       return !is_live(m.id) || m.signal.node()->subs == nullptr;
                                     }),
                      clock_marks.end());
    for (const ClockMark& m : clock_marks) m.signal.set(t >= m.time);
  });
}

void Tree::publish_time_signals(double t) {
  SetFor<bool> publishing(publishing_time, true);
  time_signal.set(t);
  coarse_time.set(floor_to_100(t));
}

double Tree::time_tick() {
  // Records that the clock was read, besides the tracked read itself.
  clock_read = true;
  return clock.get();
}

// Strictly later than the clock: 1234 gives 1300, and 1300 gives 1400.
double Tree::next_coarse_tick() const { return floor_to_100(clock.untracked()) + 100; }

double View::tree_now() const {
  if (tree == nullptr) return 0;
  return tree->event_time >= 0 ? tree->event_time : tree->timers_time;
}

double View::clock(const std::function<bool(double)>& still_moving) const {
  // Infinity stands for a time past every end. On these two early returns the clock signal is not
  // read, so the caller gains no dependency on it from here.
  if (node_from_handle(*this) == nullptr) return std::numeric_limits<double>::infinity();
  if (!still_moving(tree_now())) return std::numeric_limits<double>::infinity();
  return tree->time_tick();
}

// Answers how far into the current period the coarse time is, from 0 up to 1. At 1200 with a
// period of 500, 2.4 periods have passed and the answer is 0.4.
double View::clock_phase(double period) const {
  if (tree == nullptr) return 0;
  double time = tree->coarse_time.get();
  if (node_from_handle(*this) != nullptr) {
    ClockReader rec{generation, time};
    auto it = tree->clock_readers.find(slot);
    // Only a new or changed record raises the counter, because clock_readers_shown compares it to
    // decide whether its cached answer still holds.
    if (it == tree->clock_readers.end() || it->second.generation != rec.generation ||
        !(it->second.time == rec.time)) {
      tree->clock_readers[slot] = rec;
      ++tree->clock_reader_changes;
    }
  }
  if (period <= 0) return 0;
  double x = time / period;
  return x - std::floor(x);
}

// -- Timers --

std::function<void()> View::at(double t, std::function<void()> action, int32_t flag,
                               const char* place) const {
  (void)flag;
  (void)place;
  Node* n = node_from_handle(*this);
  if (n == nullptr) return [] {};
  Tree* tr = tree;
  // The shared flag is what the entry, the cancel closure and the node's gone hook agree on: zero
  // means done, whoever got there first.
  auto live = std::make_shared<int32_t>(1);
  // The cancel closure must exist before on_gone_cancelable can return the remover it needs, so
  // the remover sits in a shared box that is filled afterwards.
  auto remover = std::make_shared<std::function<void()>>();
  std::function<void()> cancel = [tr, live, remover] {
    if (*live == 0) return;
    *live = 0;
    if (*remover) (*remover)();
    tr->drop_timer(live);
  };
  *remover = on_gone_cancelable(cancel);
  TimerEntry e;
  e.kind = TimerEntry::At;
  // A time already past becomes now: asking for 50 at 200 is due at 200.
  e.due = std::max(t, tree_now());
  e.live = live;
  e.run = [live, remover, action = std::move(action)] {
    *live = 0;
    // The gone hook is taken off before the action runs, and the flag is already zero, so an
    // action that cancels its own timer does nothing.
    if (*remover) (*remover)();
    if (action) action();
  };
  e.number = tr->next_timer_id++;
  const bool later = e.due > tree_now();
  tr->timers.push_back(std::move(e));
  tr->schedule_timer_frame(later);
  return cancel;
}

// Returns a flag that arm switches on and a timer switches off after the period. Once the node is
// gone, arm does nothing.
View::OnFor View::on_for(double period, bool flag) const {
  (void)flag;
  auto rec = std::make_shared<OnForRecord>();
  rec->period = period;
  rec->live = std::make_shared<int32_t>(1);
  OnFor out;
  out.read = [rec] { return rec->on.get(); };
  if (node_from_handle(*this) == nullptr) {
    out.arm = [] {};
    return out;
  }
  Tree* tr = tree;
  on_gone([tr, rec] {
    if (*rec->live == 0) return;
    *rec->live = 0;
    rec->due = -1;
    tr->drop_timer(rec->live);
  });
  View self = *this;
  out.arm = [tr, rec, self] {
    if (*rec->live == 0) return;
    // A negative due time means no entry is listed. Arming again while one waits only moves its
    // time: with a period of 500, arming at 1000 and at 1200 leaves one entry, due at 1700.
    if (rec->due < 0) {
      TimerEntry e;
      e.kind = TimerEntry::OnFor;
      e.live = rec->live;
      e.on_for = rec;
      e.number = tr->next_timer_id++;
      tr->timers.push_back(std::move(e));
    }
    rec->due = self.tree_now() + rec->period;
    rec->on.set(true);
    tr->schedule_frame();
  };
  return out;
}

// Answers -1 for an entry that is dead. Leave and on-for times are read live, so they can move
// while the entry waits.
double Tree::due_time_of(const TimerEntry& e) const {
  switch (e.kind) {
    case TimerEntry::ForNode:
      return is_live(e.node) ? leave_end_time(e.node.slot) : -1;
    case TimerEntry::At:
      return (e.live && *e.live != 0) ? e.due : -1;
    default:
      return (e.live && *e.live != 0 && e.on_for && e.on_for->due >= 0) ? e.on_for->due : -1;
  }
}

std::optional<double> Tree::next_due_time() const {
  std::optional<double> best;
  for (const TimerEntry& e : timers) {
    double d = due_time_of(e);
    if (d >= 0 && (!best || d < *best)) best = d;
  }
  return best;
}

void Tree::run_timers(double t) {
  bool last_same = false;
  // Each scan takes every entry due by t out of the list at once and runs them in due
  // order (ties by id), so a burst of n due entries costs one scan, not n. When a run
  // adds entries or moves one still waiting in the batch, the rest go back and the list
  // is scanned again, which keeps the order exact.
  std::vector<TimerEntry> own_batch;
  std::vector<std::pair<double, size_t>> own_order;
  // The shared buffers save allocations; a run that finds them filled uses its own, so the batch
  // in progress is not overwritten.
  bool shared = timer_batch.empty();
  std::vector<TimerEntry>& taken = shared ? timer_batch : own_batch;
  std::vector<std::pair<double, size_t>>& order_of = shared ? timer_batch_order : own_order;
  auto forget = [&](const TimerEntry& e) {
    if (e.kind == TimerEntry::ForNode && is_live(e.node)) node(e.node.slot).node_timer = false;
  };
  for (;;) {
    taken.clear();
    order_of.clear();
    // Entries that stay are packed to the front at w. With 5, 20 and 3 due and t at 10, the list
    // keeps 20 and the batch runs 3, then 5.
    size_t w = 0;
    stats.timer_visits += static_cast<int64_t>(timers.size());
    for (size_t i = 0; i < timers.size(); ++i) {
      double d = due_time_of(timers[i]);
      if (d < 0) {
        forget(timers[i]);
        continue;
      }
      if (d <= t) {
        order_of.push_back({d, taken.size()});
        taken.push_back(std::move(timers[i]));
        continue;
      }
      if (w != i) timers[w] = std::move(timers[i]);
      ++w;
    }
    timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(w), timers.end());
    if (taken.empty()) break;
    std::sort(order_of.begin(), order_of.end(), [&](const auto& a, const auto& b) {
      return a.first < b.first ||
             (a.first == b.first && taken[a.second].number < taken[b.second].number);
    });
    bool rescan = false;
    // Leaves ending in this pass are removed as one bulk: child lists compacted and
    // layout children relinked once.
    ++bulk_removal_depth;
    for (size_t k = 0; k < order_of.size(); ++k) {
      TimerEntry& e = taken[order_of[k].second];
      double bd = order_of[k].first;
      // Asked again because an earlier run in this batch may have cancelled the entry or moved its
      // time.
      double d = due_time_of(e);
      if (d < 0) {
        forget(e);
        continue;
      }
      if (d != bd) {
        for (size_t j = k; j < order_of.size(); ++j)
          timers.push_back(std::move(taken[order_of[j].second]));
        rescan = true;
        break;
      }
      // Every new timer takes a number, so a changed counter shows that the run added one.
      int32_t ids_before = next_timer_id;
      double saved = event_time;
      {
        DepthGuard step(step_depth);
        // The entry runs at its own due time, not at t. Advancing to 200, an entry due at 120 that
        // sets a timer 30 later makes it due at 150, and the next scan still runs it.
        SetFor<double> at(event_time, bd);
        if (e.kind == TimerEntry::ForNode) {
          Node& n = node(e.node.slot);
          n.node_timer = false;
          // A node that is not leaving has finished its return instead, so only its marks are
          // reset; a leaving one is removed from its parent.
          if (n.leave_start < 0) {
            n.return_start = -1;
            if (n.leave_version) n.leave_version->set(n.leave_version->untracked() + 1);
          } else if (n.parent >= 0) {
            View v{this, e.node.slot, e.node.generation};
            View parent = View::ref_at(*this, n.parent);
            untracked([&] { parent.remove_child(v); });
          }
        } else if (e.kind == TimerEntry::At) {
          *e.live = 0;
          batch_begin();
          untracked([&] { e.run(); });
          batch_end();
          note_listener_tick(bd);
        } else {
          // Reset before the signal changes, so a binding that arms the flag again in answer lists
          // a fresh entry.
          e.on_for->due = -1;
          batch([&] { e.on_for->on.set(false); });
        }
      }
      bool added = next_timer_id != ids_before;
      bool same = false;
      // Listeners are told only by an outermost run, and once per moment: while another entry is
      // due at the same time, the notice waits for it.
      if (saved < 0) {
        if (k + 1 < order_of.size()) same = due_time_of(taken[order_of[k + 1].second]) == bd;
        if (!same && added) {
          for (const TimerEntry& o : timers) same = same || due_time_of(o) == bd;
        }
      }
      last_same = same;
      if (!same && saved < 0) {
        notify_change_listener();
        run_queued_events();
      }
      if (added) {
        for (size_t j = k + 1; j < order_of.size(); ++j)
          timers.push_back(std::move(taken[order_of[j].second]));
        rescan = true;
        break;
      }
    }
    end_bulk_removal();
    (void)rescan;
  }
  taken.clear();
  order_of.clear();
  // Gives the notice that the last run held back for an entry which then did not run.
  if (last_same) {
    notify_change_listener();
    run_queued_events();
  }
}

// -- Change times --

void Tree::note_dirty_time() {
  ++change_counter;
  latest_change_time = now();
  // The counter above counts every change, but the change time is noted only for changes made by a
  // step or event, not for those the clock itself drives.
  bool noted = laying_out ? (apply_depth > 0 && !apply_from_clock && event_time >= 0)
                          : (step_depth > 0 || (event_time >= 0 && !apply_from_clock));
  if (!noted || notifying) return;
  double T = event_time >= 0 ? event_time : timers_time;
  if (!change_pending || T > last_change_time) last_change_time = T;
  change_pending = true;
}

void Tree::note_listener_tick(double t) {
  // Keeps the latest tick while one is pending, and nothing at all without listeners.
  if (size_listeners.empty()) return;
  if (!size_change_pending || t > size_change_time) size_change_time = t;
  size_change_pending = true;
}

void Tree::note_structure_change(int32_t slot) {
  // Paint order upkeep is told apart (added, removed and changed-children notes); this
  // records layer changes only, except that a whole-tree change renumbers everything.
  if (slot < 0) {
    structure_changed = true;
    renumber_due = true;
    full_renumber = true;
  }
  if (slot < 0 || !modal_roots.empty() || layers_stamp() != layer_stamp) {
    whole_layer_change = true;
  } else if (!whole_layer_change &&
             std::find(layer_changed_slots.begin(), layer_changed_slots.end(), slot) ==
                 layer_changed_slots.end()) {
    // Past a few slots the whole layer structure counts as changed, which also keeps a
    // burst of changes from scanning a growing list once per change.
    if (layer_changed_slots.size() >= 32) {
      whole_layer_change = true;
      layer_changed_slots.clear();
    } else {
      layer_changed_slots.push_back(slot);
    }
  }
  if (!edge_zone_watchers.empty()) pointer_moved = true;
  // Inside a build the targets are fixed once as the outermost build ends, not once per
  // child it adds.
  if (step_depth <= 0 && build_depth <= 0) {
    fix_targets_after_structure();
  } else {
    fix_targets_due = true;
  }
}

void Tree::set_layer_stamp(int32_t stamp) {
  if (stamp == layer_stamp) return;
  layer_stamp = stamp;
  note_dirty_time();
  note_structure_change(-1);
}

void Tree::drain_deferred() {
  // A record runs once per drain: one that its own run told again stays deferred for the
  // next drain, so a binding that feeds itself cannot hold the drain forever.
  int32_t stamp = ++binding_phase;
  std::vector<ListedRun> left;
  while (!deferred.empty()) {
    std::vector<ListedRun> take;
    // Swapped out so that bindings deferred by these runs land in a fresh list, which the outer
    // loop takes up next.
    take.swap(deferred);
    for (const ListedRun& r : take) {
      if (!r->watch || !r->alive || !r->deferred) continue;
      if (r->phase == stamp) {
        left.push_back(r);
        continue;
      }
      ++stats.deferred_checks;
      // A record whose inputs turn out unchanged is released without running.
      if (r->watch.is_stale()) {
        r->phase = stamp;
        r->run();
      } else {
        r->deferred = false;
        r->key_path.clear();
      }
    }
  }
  deferred.swap(left);
}

}  // namespace ulra
