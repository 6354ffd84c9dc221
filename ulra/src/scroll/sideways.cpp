// Sideways boxes: fling steps, registration by the layout, upkeep and bringing into view.
#include "scroll/sideways.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "hostapi/plain_facades.h"
#include "motion/drives.h"
#include "style/current_theme.h"
#include "view/number_text.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// Keeps boxes that scroll along one axis in a per-window map by id, and moves their offsets for
// flings, shrunken content and requests to show a node. A release only marks a fling as waiting;
// the next `step`, run when `sideways_box_for` asks for the box, fixes its start, end and target,
// and later steps sample the curve. After a layout, `register_sideways_nodes` must stamp the boxes
// before `update_sideways_boxes` runs, because the latter may drop boxes without the current
// stamp, then refreshes reaches and serves the requests against them.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A negative reach counts as 0, since std::clamp needs its lower bound at or below the upper one.
double reach(const SidewaysBox& b) { return std::max(b.max_offset, 0.0); }

// Where a fling from x0 at v stands after t ms: the speed decays by kDecay each ms.
double fling_at(double x0, double v, double t) {
  const double ln = std::log(SidewaysBox::kDecay);
  return x0 + v * (std::pow(SidewaysBox::kDecay, t) - 1) / ln;
}

UiNode* record_of_id(WindowTree& w, int32_t id) {
  const int32_t n = std::min(w.node_count, int32_t(w.nodes.size()));
  for (int32_t i = 0; i < n; ++i)
    if (w.nodes[size_t(i)]->key_id == id) return w.nodes[size_t(i)].get();
  return nullptr;
}

bool valid_index(const WindowTree& w, int32_t i) {
  return i >= 0 && i < std::min(w.node_count, int32_t(w.nodes.size()));
}

bool motion_log_on() {
  // Read once, at the first call; a later change of the variable has no effect.
  static const bool on = host_env(u"ULRA_MOTION_LOG") == u"1";
  return on;
}

}  // namespace

bool sideways_id_is_live(WindowTree& w, int32_t id) { return record_of_id(w, id) != nullptr; }

bool SidewaysBox::fling_pending() const { return fling_runs() && fling_start == kInf; }

void SidewaysBox::step(double now, double t) {
  if (!dragging && fling_runs()) {
    if (fling_start == kInf) {
      fling_from = offset;
      fling_velocity = velocity;
      fling_start = now;
      const double ln = std::log(kDecay);
      const double v = velocity;
      // Written as a negation so that NaN lands here too; the other branch divides by v.
      if (!(std::fabs(v) > 0)) {
        // Nothing to carry: the fling ends where it starts.
        fling_end = now;
        fling_to = offset;
      } else {
        // Solves |v| * kDecay^t = kStopSpeed for t. At v = 1 that is ln(0.02) / ln(0.996), about
        // 976 ms, with about 245 px covered.
        const double t_stop = std::log(kStopSpeed / std::fabs(v)) / ln;
        const double limit = v > 0 ? reach(*this) : 0;
        // `fling_at` solved for the limit: h is the share of speed left on getting there. With 100
        // px to go at v = 1, h is about 0.599 and the limit comes after about 128 ms. At h <= 0
        // the fling dies out before the limit.
        const double h = (limit - fling_from) * ln / v + 1;
        const double t_limit = h > 0 ? std::log(h) / ln : kInf;
        fling_end = std::ceil(std::min(t_limit, t_stop)) + now;
        fling_to = t_stop > t_limit
                       ? limit
                       : std::clamp(fling_at(fling_from, v, t_stop), 0.0, reach(*this));
      }
    }
    // The end is judged by frame time, while the curve is sampled at t. A late frame lands on the
    // stored target instead of running past it.
    if (now >= fling_end) {
      offset = fling_to;
      last_active = std::max(last_active, fling_end);
      fling_end = -1;
      velocity = 0;
    } else {
      offset = fling_at(fling_from, fling_velocity, t - fling_start);
    }
  }
  offset = std::clamp(offset, 0.0, reach(*this));
}

double SidewaysBox::active_until() const {
  if (dragging) return last_active;
  if (fling_runs()) {
    // A waiting fling has the placeholder 0 in `fling_end`, so infinity stands in until the first
    // step works out the end.
    double end = fling_pending() ? kInf : fling_end;
    if (end >= last_active) return end;
  }
  return last_active;
}

double SidewaysBox::moving_until(double now, int32_t frame) const {
  if (registered_frame != frame) return -1;
  double until = bar.busy_until(now, active_until());
  // Time for the rest of the way to the edge: 50 px at 0.5 px per ms ends 100 ms after
  // `edge_since`.
  if (edge_speed > 0) until = std::max(until, (reach(*this) - offset) / edge_speed + edge_since);
  if (edge_speed < 0) until = std::max(until, offset / -edge_speed + edge_since);
  if (!dragging && fling_runs()) until = std::max(until, fling_pending() ? kInf : fling_end);
  return until;
}

Drive sideways_box_drive(std::shared_ptr<SidewaysBox> box) {
  Drive d;
  // The closures share ownership, so the box outlives its map entry while the drive is kept.
  d.rest_time = [box](double now, int32_t frame) { return box->moving_until(now, frame); };
  d.tick = [](double) {};
  d.reads_clock = [box] { return box->edge_speed != 0; };
  return d;
}

SidewaysBox& sideways_box_for(WindowTree& w, int32_t id, int32_t axis) {
  std::shared_ptr<SidewaysBox>& slot = w.sideways_boxes[id];
  // The axis counts only when the box is made; a later call with another axis leaves it unchanged.
  if (!slot) {
    slot = std::make_shared<SidewaysBox>();
    slot->axis = axis;
    slot->trace = motion_trace_new();
  }
  SidewaysBox& b = *slot;
  Theme look = current_theme();
  if (!b.bar_look || !(*b.bar_look == look)) b.bar_look = std::make_shared<const Theme>(look);
  const double now = w.frame_ms;
  if (b.axis == 0) {
    b.step(now, now);
    return b;
  }
  double t = now;
  if (b.fling_runs() && !b.dragging && now < b.fling_end)
    t = clock_read_by(w, b.trace.get(), "a text field's box flings");
  b.step(now, t);
  const double f = b.dragging ? -1 : (b.fling_pending() ? kInf : b.fling_end);
  const double bar = b.bar.busy_until(now, b.active_until());
  // While the box flings or its bar fades the frame clock is read, so frames keep coming.
  if (std::max(f, bar) > now) clock_read_by(w, b.trace.get(), "a text field's box moves");
  return b;
}

void register_sideways_nodes(WindowTree& w) {
  const int32_t n = std::min(w.node_count, int32_t(w.nodes.size()));
  for (int32_t i = 0; i < n; ++i) {
    const UiNode& r = *w.nodes[size_t(i)];
    if (r.sideways_id == 0) continue;
    // Boxes are looked up here, not made. If two records carry the same id, the later one wins.
    auto it = w.sideways_boxes.find(r.sideways_id);
    if (it == w.sideways_boxes.end() || !it->second) continue;
    SidewaysBox& b = *it->second;
    b.registered_frame = w.frame_count;
    b.box_index = i;
    b.content_index = r.content_index;
    b.layout_pass = w.layout_generation;
  }
}

void update_sideways_boxes(WindowTree& w, const std::function<bool(int32_t id)>& is_text_field) {
  // Ids are collected and erased after the loop, because erasing an entry inside it would
  // invalidate the loop's iterator.
  std::vector<int32_t> gone;
  for (auto& [id, ptr] : w.sideways_boxes) {
    if (!ptr) {
      gone.push_back(id);
      continue;
    }
    SidewaysBox& b = *ptr;
    if (b.field_owned && is_text_field && is_text_field(id)) continue;
    if (b.layout_pass != w.layout_generation) {
      if (!b.dragging) gone.push_back(id);
      continue;
    }
    if (b.field_owned) continue;
    if (!valid_index(w, b.box_index)) continue;
    const UiNode& box = w.node(b.box_index);
    // Content without a valid record counts as 0, which takes reach and offset to 0. Otherwise
    // content of 500 in a box of 200 gives a reach of 300, and an offset of 350 is pulled back to
    // 300.
    double content = 0;
    if (valid_index(w, b.content_index)) {
      const UiNode& c = w.node(b.content_index);
      content = b.axis == 0 ? c.laid_width : c.laid_height;
    }
    b.max_offset = std::max(0.0, content - (b.axis == 0 ? box.laid_width : box.laid_height));
    if (b.max_offset < b.offset) {
      b.offset = b.max_offset;
      b.bump();
    }
  }
  for (int32_t id : gone) w.sideways_boxes.erase(id);
  bring_into_view_step(w);
}

void want_in_view(WindowTree& w, int32_t id) {
  if (id == 0) return;
  w.in_view_requests.push_back(InViewRequest{id, w.frame_count, -1});
}

void bring_into_view_step(WindowTree& w) {
  if (w.in_view_requests.empty()) return;
  std::unordered_map<int32_t, SidewaysBox*> by_index;
  for (auto& [id, ptr] : w.sideways_boxes) {
    if (!ptr || ptr->layout_pass != w.layout_generation || ptr->field_owned) continue;
    if (valid_index(w, ptr->box_index)) by_index[ptr->box_index] = ptr.get();
  }
  const int32_t frame = w.frame_count;
  std::vector<InViewRequest> kept;
  for (const InViewRequest& q : w.in_view_requests) {
    if (!sideways_id_is_live(w, q.id)) {
      // The node may not have a record yet: an unserved request survives through the frame after
      // it was asked.
      if ((frame - q.asked_frame <= 1 && q.served_frame < 0) || q.served_frame == frame)
        kept.push_back(q);
      continue;
    }
    UiNode* node = record_of_id(w, q.id);
    bool changed = false;
    // Node positions are those of the last layout, so what inner boxes scrolled in this walk is
    // subtracted before an outer box is judged.
    double shift[2] = {0, 0};  // made by inner boxes, across and down
    for (int32_t a = node->parent; valid_index(w, a); a = w.node(a).parent) {
      auto it = by_index.find(a);
      if (it == by_index.end()) continue;
      SidewaysBox& b = *it->second;
      const int32_t ax = b.axis == 0 ? 0 : 1;
      const UiNode& box = w.node(a);
      const UiNode& content = valid_index(w, b.content_index) ? w.node(b.content_index) : box;
      const double start = ax == 0 ? node->x : node->y;
      const double s = start - shift[ax] - (ax == 0 ? content.x : content.y);
      const double k = ax == 0 ? node->laid_width : node->laid_height;
      const double j = ax == 0 ? box.laid_width : box.laid_height;
      const double m = b.offset;
      double want = s;
      // A node already in view keeps the offset; one past the far edge is aligned by its end, and
      // one before the near edge or larger than the box by its start. At offset 0 in a box of 200,
      // a node of 40 at 300 wants 140.
      if (s >= m && k <= j) want = s + k > m + j ? s + k - j : m;
      want = std::clamp(want, 0.0, reach(b));
      if (want == m) continue;
      b.offset = want;
      // Ends a running fling, whose next step would overwrite this offset.
      b.fling_end = -1;
      b.velocity = 0;
      b.bump();
      mark_layout_dirty_for("a part brought into view in a box that scrolls",
                            place_of(__FILE__, __LINE__, 0));
      shift[ax] += want - m;
      changed = true;
    }
    // A served request stays for a later frame to check again after the new layout, and goes once
    // a pass there moves no box.
    if (q.served_frame < 0 || q.served_frame == frame) {
      kept.push_back(InViewRequest{q.id, q.asked_frame, frame});
    } else if (changed) {
      kept.push_back(q);
    }
  }
  w.in_view_requests = std::move(kept);
}

void sideways_fling(WindowTree& w, int32_t id, double vx, double vy) {
  auto it = w.sideways_boxes.find(id);
  if (it == w.sideways_boxes.end() || !it->second) return;
  std::shared_ptr<SidewaysBox> box = it->second;
  box->dragging = false;
  const double v = box->axis == 0 ? vx : vy;
  // A pointer moving up or left makes the offset grow.
  box->velocity = -v;
  box->last_active = w.frame_ms;
  // One rule for every fling of the framework: 0.02 px per ms or faster starts one.
  if (std::fabs(v) >= SidewaysBox::kStopSpeed) {
    // Zero makes `fling_runs` true and infinity marks the start as open; `step` replaces both.
    box->fling_end = 0;
    box->fling_start = kInf;
    box->bump();
    if (!box->trace) box->trace = motion_trace_new();
    motion_trace_told(w, box->trace, sideways_box_drive(box),
                      u"a fling of a box scrolled inside a list", u"");
  } else {
    box->velocity = 0;
    box->bump();
  }
  if (motion_log_on()) {
    host_log_line(u"MOTION " + number_text(w.frame_ms) + u" scrolled/" +
                  (box->axis == 0 ? u"across" : u"down") + u" at=" + number_text(box->offset) +
                  u" max=" + number_text(box->max_offset));
  }
}

}  // namespace ulra
