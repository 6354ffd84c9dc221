// Outside events and structure steps, delivery at a point, node handlers, handles, the
// bring-into-view pass and clock readers on screen.
#include <algorithm>
#include <cmath>

#include "view/binding.h"
#include "view/leave_in_place.h"
#include "view/shared.h"
#include "view/tree.h"
#include "view/tree_hooks.h"

namespace ulra {

namespace {
// Carries outside events into the tree and holds the handlers they reach. An outermost event first
// runs the timers due by its time, then its own closure in a batch at that time, and lastly
// listeners and queued events. Presses and wheel turns look for the node under the point and climb
// its parents until one takes them, reading the handlers that the View setters stored. The
// remaining code scrolls requested targets into view and finds out whether a placed node depends
// on the coarse clock.
double scale_or_one(double s) { return s > 0 ? s : 1.0; }
}  // namespace

// -- Steps --

void Tree::run_event_at(double t, const std::function<void()>& before,
                        const std::function<void()>& after, bool settle_first) {
  // An event raised inside another joins it: both closures run at the outer event's time, t is
  // ignored, and no timers or clock advance.
  if (event_time >= 0) {
    batch([&] {
      if (before) untracked(before);
      if (after) untracked(after);
    });
    return;
  }
  DepthGuard events(event_depth);
  after_change();
  // The before-step is what the event reports as already so (the app's shown state): it comes
  // ahead of the timers that fell due by the event's time, which would read a stale value.
  if (before) {
    SetFor<double> at(event_time, t);
    DepthGuard step(step_depth);
    batch([&] { untracked(before); });
  }
  advance_clock(t);
  {
    SetFor<double> at(event_time, t);
    {
      DepthGuard step(step_depth);
      if (settle_first) settle(t);
      batch([&] {
        if (after) untracked(after);
      });
      // Comes after the batch has closed, so it meets the state the event left behind.
      settle_shared(*this);
    }
    note_frame_done(true);
  }
  // From here event_time is back to none, so whatever these calls reach sees the tree between
  // events.
  flush_if_idle(*this);
  notify_change_listener();
  if (!size_notifying) note_listener_tick(t);
  run_queued_events();
  after_change();
}

void Tree::run_step(const std::function<bool()>& body) {
  // The time of a running event wins, then the host's clock, then the last time the timers
  // reached.
  double t = event_time >= 0 ? event_time : (clock_source ? clock_source() : timers_time);
  advance_to(t);
  bool saved_none = event_time < 0;
  bool ask = false;
  {
    DepthGuard step(step_depth);
    SetFor<double> at(event_time, t);
    batch([&] {
      // advance_to has only run the timers; the clock is published inside the batch, together with
      // what the body changes.
      advance_clock_only(t);
      ask = body();
    });
  }
  if (saved_none) note_frame_done(true);
  if (saved_none) run_queued_events();
  if (ask) schedule_frame();
}

void Tree::defer(std::function<void()> fn) {
  post_layout.push_back(std::move(fn));
  schedule_frame();
}

void Tree::time_structures(const std::function<void()>& body) {
  // Only the outermost call takes a start time; nested ones pass -1, so their time is not counted
  // twice.
  double start = structures_depth == 0 ? trace_now() : -1;
  {
    DepthGuard depth(structures_depth);
    untracked(body);
  }
  trace_phase("tree structures", start);
}

int32_t Tree::live_count() const {
  if (cleared) return 0;
  // Freed slots stay in the node array for reuse: 10 slots with 3 free make 7 live nodes.
  return size() - static_cast<int32_t>(free_slots.size());
}

std::vector<NodeId> Tree::take_repainted_ids() {
  std::vector<NodeId> out;
  // The swap empties the log, so an id is handed out once.
  out.swap(repaint_log);
  return out;
}

bool Tree::send_event(double x, double y, double t, const std::function<bool(const Node&)>& wants,
                      const std::function<void(Node&, double, double, double)>& handler,
                      int32_t& out) {
  double T = t;
  if (event_time >= 0) {
    T = event_time;
  } else {
    settle(t);
  }
  bool taken = false;
  run_event(T, [&] {
    // The boxes must be up to date before the point is tested against them.
    need_frame(8);
    int32_t hit = -1;
    double time = now();
    each_placed(
        [&](int32_t slot, const PaintedRecord& rec, double wx, double wy, double, double s) {
          if (!hit_box(slot, rec.width, rec.height, wx, wy, s, x, y, time, false)) return;
          const Node& n = node(slot);
          // Later matches overwrite earlier ones, so the last placed node wins. Nodes with drag or
          // press handlers of their own count as hits even when they do not want this event, which
          // keeps it from nodes visited before them.
          if (wants(n) || n.cold_read().drag || n.cold_read().drag_handler ||
              n.cold_read().press_handler || n.moves_window || n.self_drawn)
            hit = slot;
        },
        false);
    for (int32_t s = hit; s >= 0; s = node(s).parent) {
      Node& n = node(s);
      if (wants(n) && !n.refuses_presses && !is_blocked(s)) {
        taken = true;
        out = s;
        PlacedBox b = rect_of(s, false);
        double k = scale_or_one(b.scale);
        // The point is turned into the node's own coordinates. With x at 130, a box at 100 and a
        // scale of 2, the handler gets 15. A scale of zero or less counts as 1, so the division
        // holds.
        handler(n, (x - b.x) / k, (y - b.y) / k, T);
        break;
      }
      // A self-drawn node or a modal root ends the climb, so nothing behind it receives the event.
      if (n.self_drawn || n.modal_root) break;
    }
  });
  return taken;
}

bool Tree::send_wheel(double x, double y, double dx, double dy, int32_t flags, double t,
                      const std::function<bool(NodeId)>& self_drawn_take,
                      const std::function<bool(NodeId)>& self_drawn_hit) {
  double T = t;
  if (event_time >= 0) {
    T = event_time;
  } else if (!nodes.empty() && node(0).alive) {
    advance_clock(T);
    publish_time(T);
    drain_deferred();
    if (width >= 0) {
      lay_out(T, 1);
      // Layout can defer more bindings, so both are repeated, at most four times; bindings that
      // keep deferring cannot hold up the wheel.
      for (int i = 0; i < 4 && !deferred.empty(); ++i) {
        drain_deferred();
        lay_out(T, 1);
      }
    }
  }
  last_wheel_hit = last_wheel_taker = NodeId{-1, -1};
  bool taken = false;
  run_event(T, [&] {
    need_frame(7);
    int32_t hit = -1;
    double time = now();
    each_placed(
        [&](int32_t slot, const PaintedRecord& rec, double wx, double wy, double, double s) {
          if (!hit_box(slot, rec.width, rec.height, wx, wy, s, x, y, time, false)) return;
          const Node& n = node(slot);
          if (n.cold_read().wheel_handler || n.cold_read().drag || n.cold_read().drag_handler ||
              n.cold_read().press_handler || n.moves_window) {
            hit = slot;
          } else if (n.self_drawn && self_drawn_hit && untracked([&] {
                       return self_drawn_hit(NodeId{slot, n.generation});
                     })) {
            hit = slot;
          }
        },
        false);
    if (hit < 0) return;
    last_wheel_hit = NodeId{hit, node(hit).generation};
    struct Listed {
      NodeId id;
      bool self_drawn;
      int32_t version;
    };
    // The chain is written down before any handler runs, because a handler may remove nodes or
    // change parents. Each entry is checked for life again before use.
    std::vector<Listed> listed;
    for (int32_t s = hit; s >= 0; s = node(s).parent) {
      const Node& n = node(s);
      listed.push_back(Listed{NodeId{s, n.generation}, n.self_drawn, n.cold_read().wheel_version});
    }
    for (const Listed& e : listed) {
      if (!node(0).alive) break;
      if (!is_live(e.id) || is_blocked(e.id.slot)) continue;
      Node& n = node(e.id.slot);
      if (e.self_drawn && n.self_drawn) {
        // Offering the event already counts as taken, even if the callback declines and the climb
        // goes on. last_wheel_taker names only a node that accepted.
        taken = true;
        if (self_drawn_take && untracked([&] { return self_drawn_take(e.id); })) {
          last_wheel_taker = e.id;
          break;
        }
        continue;
      }
      // A handler replaced since the chain was written down is skipped, so one put in during this
      // wheel event does not also receive it.
      if (n.cold_read().wheel_version != e.version || !n.cold_read().wheel_handler) continue;
      taken = true;
      PlacedBox b = rect_of(e.id.slot, false);
      double k = scale_or_one(b.scale);
      WheelEvent ev{(x - b.x) / k,  (y - b.y) / k,  x, y, dx, dy, flags, T,
                    n.layout.width, n.layout.height};
      // Copied so that a handler which replaces or removes itself does not destroy the closure
      // being run.
      auto handler = n.cold_read().wheel_handler;
      // True ends the climb; false offers the event to the next parent.
      if (untracked([&] { return handler(ev); })) {
        last_wheel_taker = e.id;
        break;
      }
    }
  });
  return taken;
}

// Presses a node by identity, with no point. It must be live, not leaving, reachable and in the
// top shown layer, and must have a press handler.
bool Tree::press_node(NodeId target, double t) {
  bool taken = false;
  run_event(t, [&] {
    if (!is_live(target) || is_leaving(target.slot)) return;
    if (!live_and_reachable(target) || !top_layer_shown(target)) return;
    Node& n = node(target.slot);
    if (n.refuses_presses || !n.cold_read().press_handler) return;
    taken = true;
    auto f = n.cold_read().press_handler;
    std::function<void()> commit;
    // press_anchor is asked before the handler runs and the closure it returned is called after
    // it, so the two enclose whatever the press changes.
    if (n.cold_read().says && n.cold_read().says->expanded != -1)
      commit = press_anchor(*this, target);
    f();
    if (commit) commit();
  });
  return taken;
}

bool Tree::step_node(NodeId target, int32_t delta, double t) {
  bool taken = false;
  run_event(t, [&] {
    // Deferred bindings run first, since they may change the description or the handler tested
    // below.
    drain_deferred();
    if (!is_live(target) || is_blocked(target.slot) || !top_layer_shown(target)) return;
    if (node(target.slot).cold_read().says == nullptr) return;
    // One ancestor that is leaving, hidden or parked is enough to refuse the step.
    for (int32_t s = target.slot; s >= 0; s = node(s).parent) {
      const Node& a = node(s);
      if (a.leave_start >= 0 || a.hides || a.parked_mark) return;
    }
    Node& n = node(target.slot);
    if (!n.cold_read().step_handler) return;
    auto f = n.cold_read().step_handler;
    f(delta);
    taken = true;
  });
  return taken;
}

void Tree::set_bar_insets(double top, double right, double bottom, double left) {
  std::array<double, 4> v{top, right, bottom, left};
  // Equal insets stop here, which spares the root a new layout.
  if (rect_equal(bar_insets.untracked(), v)) return;
  bar_insets.set(v);
  if (node(0).alive) mark_layout(0);
}

// -- Handlers --

View View::on_press(std::function<void()> fn) const {
  Node* n = node_from_handle(*this);
  // A dead handle stores nothing and is returned as it is, so a chain of setters can go on.
  if (n == nullptr) return *this;
  Tree& t = *tree;
  mark_built(*this);
  n->cold().press_handler = std::move(fn);
  t.restyle_node(slot);
  // Whether a parent takes presses decides how far its children's text may give way.
  t.restyle_subtree(slot);
  t.note_interactive(slot);
  t.note_change_quiet(slot, false, true, false, false);
  t.note_dirty_time();
  return *this;
}

View View::on_secondary_press(std::function<void(const SecondaryPress&)> fn) const {
  if (Node* n = node_from_handle(*this)) n->cold().secondary_press_handler = std::move(fn);
  return *this;
}

View View::on_wheel(std::function<bool(const WheelEvent&)> fn) const {
  if (Node* n = node_from_handle(*this)) {
    n->cold().wheel_handler = std::move(fn);
    // The raised version is how send_wheel notices that the handler changed during delivery.
    ++n->cold().wheel_version;
  }
  return *this;
}

View View::on_key(std::function<bool(int32_t)> fn) const {
  if (Node* n = node_from_handle(*this)) {
    n->cold().key_handler = std::move(fn);
    ++n->cold().key_version;
  }
  return *this;
}

View View::on_pointer_move(std::function<void()> fn) const {
  if (Node* n = node_from_handle(*this)) n->cold().pointer_move_handler = std::move(fn);
  return *this;
}

View View::hit_shape(std::function<std::vector<Rect>(double, double, double)> shape) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return *this;
  n->cold().hit_area = std::move(shape);
  drop_node_computeds(*tree, slot);
  tree->note_dirty_time();
  return *this;
}

// -- Handles and identity --

std::optional<View> Tree::view_of(NodeId id) {
  if (id.slot < 0 || id.slot >= size()) return std::nullopt;
  View v = View::ref_at(*this, id.slot);
  // The slot may have been given to another node since; the generation tells the two apart.
  if (v.generation != id.generation || !node_alive(v)) return std::nullopt;
  return v;
}

std::optional<View> View::parent() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr || n->parent < 0) return std::nullopt;
  return View::ref_at(*tree, n->parent);
}

int32_t View::placed_mark() const {
  Node* n = node_from_handle(*this);
  return n == nullptr ? 0 : (n->placed_once != 0 ? 1 : 0);
}

LaidSize View::laid_size_now() const {
  if (node_from_handle(*this) == nullptr) return LaidSize{};
  tree->lay_out_now();
  // Looked up again because the layout runs bindings, and one of them may have removed this node.
  Node* n = node_from_handle(*this);
  return n == nullptr ? LaidSize{} : LaidSize{n->layout.width, n->layout.height};
}

bool View::leaving_tracked() const {
  if (node_from_handle(*this) == nullptr) return true;
  bool leaving = false;
  // The walk does not stop at the first leaving ancestor: each version must be read, or the caller
  // would miss a later change further up. Versions are created on first reading. A dead handle
  // answers true.
  for (int32_t s = slot; s >= 0; s = tree->node(s).parent) {
    Node& a = tree->node(s);
    if (!a.leave_version) a.leave_version.emplace(0);
    a.leave_version->get();
    leaving = leaving || a.leave_start >= 0;
  }
  return leaving;
}

View View::on_leave_dispose(std::function<void()> fn) const {
  if (Node* n = node_from_handle(*this)) n->cold().leave_disposers.push_back(std::move(fn));
  return *this;
}

View View::on_revive(std::function<void()> fn) const {
  if (Node* n = node_from_handle(*this)) n->cold().revive_list.push_back(std::move(fn));
  return *this;
}

View View::on_wheel_taken(std::function<void(const WheelEvent&)> fn) const {
  return on_wheel([fn = std::move(fn)](const WheelEvent& e) {
    fn(e);
    // The constant true makes the wheel stop at this node.
    return true;
  });
}

View View::belongs_to(View other) const {
  if (Node* n = node_from_handle(*this)) {
    n->owner_id = other.id();
    tree->schedule_frame();
  }
  return *this;
}

// -- Bring into view --

void Tree::request_reveal(int32_t scroll_slot, RevealRequest request) {
  // A scroller has one request at a time; a newer one replaces it, together with its remembered
  // metrics.
  for (auto& e : reveal_requests) {
    if (e.first == scroll_slot) {
      e.second = std::move(request);
      return;
    }
  }
  reveal_requests.push_back({scroll_slot, std::move(request)});
}

bool Tree::bring_into_view() {
  bool moved = false;
  std::vector<int32_t> keys;
  // The keys are copied and looked up again one by one, because the callbacks below may add or
  // drop requests.
  for (const auto& e : reveal_requests) keys.push_back(e.first);
  for (int32_t key : keys) {
    auto it = std::find_if(reveal_requests.begin(), reveal_requests.end(),
                           [key](const auto& e) { return e.first == key; });
    if (it == reveal_requests.end()) continue;
    RevealRequest& r = it->second;
    auto hooks = reveal_hooks.find(key);
    bool valid = key >= 0 && key < size() && node(key).alive && is_live(r.target) &&
                 (!r.wanted || untracked(r.wanted)) && hooks != reveal_hooks.end() &&
                 hooks->second.scroll_to_range && hooks->second.metrics;
    if (!valid) {
      reveal_requests.erase(it);
      continue;
    }
    std::array<double, 3> m = untracked(hooks->second.metrics);
    // Unchanged metrics since the last try mean nothing new to do. A valid request stays listed
    // and is tried again once they change.
    if (m[0] == r.last[0] && m[1] == r.last[1] && m[2] == r.last[2]) continue;
    for (int i = 0; i < 3; ++i) r.last[i] = m[static_cast<size_t>(i)];
    PlacedBox tb = rect_of(r.target.slot, true);
    std::optional<std::pair<double, double>> range;
    if (r.range) range = untracked(r.range);
    double start = range ? range->first : 0;
    double end = range ? range->second : node(r.target.slot).layout.height;
    PlacedBox sb = rect_of(key, true);
    double ts = scale_or_one(tb.scale), ss = scale_or_one(sb.scale);
    // Converts the target's range into the scroller's units. A target at 300, a start of 10, a
    // scroller at 100 and both scales at 2 give (300 + 20 - 100) / 2 = 110.
    double top = (tb.y + start * ts - sb.y) / ss;
    double bottom = (tb.y + end * ts - sb.y) / ss;
    // Half a unit of slack avoids scrolling for rounding. With metrics 400, 50 and 20 the window
    // is 50 to 380, so a range of 60 to 380.4 counts as visible.
    if (top >= m[1] - 0.5 && bottom <= m[0] - m[2] + 0.5) continue;
    auto scroll = hooks->second.scroll_to_range;
    std::pair<double, double> got = untracked([&] { return scroll(top, bottom); });
    if (!(got.first == 0)) moved = true;
  }
  return moved;
}

// -- Clock readers on screen --

bool Tree::clock_readers_shown() {
  ReactiveNode* c = coarse_time.node();
  // With no subscriber to the coarse time, no search is needed.
  if (c == nullptr || c->subs == nullptr) return false;
  double time = coarse_time.untracked();
  const ClockReaderCache& k = clock_reader_cache;
  // The cached answer holds only while order, changes, time and registrations are all as they
  // were.
  if (!structure_changed && !visibility_changed && k.order_version == structure_counter_a &&
      k.change_count == change_counter && k.time == time && k.registrations == clock_reader_changes)
    return k.result;
  bool result = readers_shown_at(time);
  clock_reader_cache =
      ClockReaderCache{structure_counter_a, change_counter, time, clock_reader_changes, result};
  return result;
}

bool Tree::readers_shown_at(double time) {
  for (auto it = clock_readers.begin(); it != clock_readers.end();) {
    // A record from an earlier time means the node did not read the clock at this one, so it is
    // dropped like a dead node's.
    if (!is_live(NodeId{it->first, it->second.generation}) || !(it->second.time == time)) {
      it = clock_readers.erase(it);
    } else {
      ++it;
    }
  }
  if (clock_readers.empty()) return false;
  std::vector<uint8_t> walked(static_cast<size_t>(size()), 0);
  bool found = false;
  walk_placed(
      [&](int32_t pos, const PaintedRecord&, double, double, double, double, double, double) {
        int32_t from = order[static_cast<size_t>(pos)];
        int32_t s = from;
        while (!found) {
          // The climb ends at the root or at a path already searched, and its own path is then
          // marked. Nodes sharing ancestors thus do not search them again.
          if (s < 0 || walked[static_cast<size_t>(s)]) {
            for (int32_t a = from; a != s && a >= 0; a = node(a).parent)
              walked[static_cast<size_t>(a)] = 1;
            break;
          }
          // A reader counts as shown when it or any node below it is placed.
          if (clock_readers.count(s) != 0) found = true;
          s = node(s).parent;
        }
        return found;
      },
      nullptr, nullptr, -1, false);
  return found;
}

}  // namespace ulra
