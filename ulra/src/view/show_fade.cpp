// Box transition progress and the along-row show fade.
#include "view/show_fade.h"

#include <cmath>
#include <limits>
#include <memory>

#include "signals/graph.h"
#include "view/binding.h"
#include "view/node_state.h"

namespace ulra {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN is the one value unequal to itself; the channel uses it for an end or target not known yet.
bool is_number(double x) { return x == x; }

double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// The tree's clock while the span runs, its end once over.
double clock_until(View view, double end) {
  double now = view.clock(until_end(end));
  return now == kInf ? end : now;
}

}  // namespace

double ease_out_quad(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x != x) return x;
  return 1 - (1 - x) * (1 - x);
}

double box_progress(View view, double start) {
  (void)start;  // only a progress function of shared nodes would read it
  Node* n = node_from_handle(view);
  if (n == nullptr || !n->transition_state) return 1;
  const BoxChannel& ch = n->layout.style.channel;
  const double end = ch.end_time;
  if (!is_number(end)) return 0;
  const double now = clock_until(view, end);
  // The node is looked up again after the clock read, and the channel is taken from this fresh
  // pointer, not from ch.
  n = node_from_handle(view);
  if (n == nullptr) return 1;
  BoxChannel& c = n->layout.style.channel;
  if (!is_number(c.target)) return 0;
  const double distance = c.target - c.from;
  // Too small a distance to divide by, so time decides: start 100, end 300 and now 150 give 0.25.
  // A span without length counts as done.
  if (std::fabs(distance) < 0.5) {
    if (!(c.end_time > c.start_time)) return 1;
    return clamp01((now - c.start_time) / (c.end_time - c.start_time));
  }
  std::optional<Sample> s = c.sample(now);
  if (!s) return 1;
  // The signs cancel when the box shrinks: from 120 to 40 with value 100 is -20 / -80 = 0.25.
  return clamp01((s->value - c.from) / distance);
}

double presence_progress(View view, bool leaving, double start) {
  if (Node* n = node_from_handle(view); n != nullptr && n->transition_state) {
    const BoxChannel& ch = n->layout.style.channel;
    if (is_number(ch.natural) && ch.natural >= 0.5 && is_number(ch.end_time)) {
      const double now = clock_until(view, ch.end_time);
      // The presence is returned as it is, whatever leaving says; only the fallback below is
      // reversed.
      if (node_from_handle(view) != nullptr) return view.tree->presence_at(view.slot, now);
    }
  }
  double p = box_progress(view, start);
  return leaving ? 1 - p : p;
}

void read_transition_version(View view) {
  Node* n = node_from_handle(view);
  // The value is dropped; the read itself makes the running computation depend on the signal.
  if (n != nullptr && n->comes_signal) (void)n->comes_signal->get();
}

void fade_along_row(View view, bool leaving) {
  Node* n = node_from_handle(view);
  if (n == nullptr || !n->transition_state) return;
  Tree& t = *view.tree;
  const double start = t.now();
  // Not clipped to the moving box: the child draws its own transition.
  n->no_transition_clip = true;
  // The paint record must take over the cleared clipping before the repaint is marked.
  n->paint.clips_drawn = n->paint.clips;
  t.mark_repaint(view.slot);
  Signal<int32_t> kick{0};
  auto progress = [view, leaving, start, kick] {
    (void)kick.get();
    // Both reads come before the progress, so the bindings depend on the signals even when the
    // progress returns early.
    read_transition_version(view);
    return presence_progress(view, leaving, start);
  };
  set_alpha(view, [progress] { return split_progress_half(progress()).first; });
  set_scale_at(
      view, [progress] { return clamp01(progress()); }, ScaleOrigin{3, 0.5, 0.0}, 0.0);
  // Once the layout knows where the box goes, the bound values look again.
  t.defer([view, kick] {
    // The deferred call may run after the node has gone.
    if (node_from_handle(view) == nullptr) return;
    view.tree->schedule_frame();
    // The untracked read raises the count without making this call depend on kick, and the new
    // value makes alpha and scale run again.
    kick.set(kick.untracked() + 1);
  });
}

}  // namespace ulra
