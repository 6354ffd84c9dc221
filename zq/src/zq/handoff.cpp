/*
 * Lets a newly shown popup start in the box of the one it replaces and spring to its own place.
 * take_over samples the group's current member, puts itself there and arms a start record, which
 * run_start later turns into offsets on dx and dy. The record waits in start until a placed view
 * exists, so attach may come after take_over.
 */
#include "zq/handoff.h"

#include "view/tree.h"

namespace zq {

std::shared_ptr<Handoff> Handoff::make(const std::shared_ptr<TipGroup>& group, int32_t kind,
                                       std::function<double(double)> visibility) {
  auto h = std::make_shared<Handoff>();
  h->group = group;
  h->id = ++group->counter;
  h->kind = kind;
  h->visibility = std::move(visibility);
  return h;
}

void Handoff::stop() {
  if (pending_cancel) pending_cancel();
  pending_cancel = nullptr;
  start.reset();
  dx->jump(0);
  dy->jump(0);
}

std::optional<double> Handoff::take_over(double now, const ulra::Way& way, bool join) {
  std::shared_ptr<TipGroup> g = group.lock();
  if (!g) return std::nullopt;
  std::shared_ptr<Handoff> self = shared_from_this();
  // Already current: only the shown mark (infinity) is renewed, so a glide under way keeps
  // running.
  if (join && g->current == self) {
    released_at = std::numeric_limits<double>::infinity();
    return std::nullopt;
  }
  std::shared_ptr<Handoff> p = g->current;
  std::optional<HandoffSample> s;
  // A hidden predecessor still counts within the window: with window 300 and released_at 1000 it
  // is sampled while now is below 1300.
  if (join && p && p->id != id && p->kind == kind &&
      (p->shown() || now < p->released_at + g->window))
    s = p->sample_box(now);
  g->current = self;
  released_at = std::numeric_limits<double>::infinity();
  if (!s) {
    stop();
    return std::nullopt;
  }
  arm({s->box, s->velocity_x, s->velocity_y, now, way});
  return s->visibility;
}

std::optional<HandoffSample> Handoff::sample_box(double t) const {
  double vis = visibility ? visibility(t) : 0;
  if (vis <= 0 || !view || !ulra::node_alive(*view) || view->placed_mark() == 0)
    return std::nullopt;
  HandoffSample s;
  s.box = view->window_box();
  auto [x, vx] = dx->sample(t);
  auto [y, vy] = dy->sample(t);
  s.box.x += x;
  s.box.y += y;
  s.velocity_x = vx;
  s.velocity_y = vy;
  s.visibility = vis;
  return s;
}

void Handoff::arm(HandoffStart s) {
  if (pending_cancel) pending_cancel();
  pending_cancel = nullptr;
  start = s;
  if (view && ulra::node_alive(*view)) {
    std::weak_ptr<Handoff> weak = weak_from_this();
    // The callback holds a weak pointer, so a scheduled start does not keep the handoff alive.
    pending_cancel = view->at(s.time, [weak] {
      if (auto h = weak.lock()) h->run_start();
    });
  }
}

void Handoff::run_start() {
  pending_cancel = nullptr;
  if (!start || !view || !ulra::node_alive(*view) || view->placed_mark() == 0) return;
  HandoffStart s = *start;
  start.reset();
  ulra::Rect own = view->window_box();
  double now = view->tree_now();
  // An old box at x 100 and an own place at 140 give dx -40, which then springs to 0 with the old
  // box's velocity.
  dx->jump(s.from.x - own.x);
  dy->jump(s.from.y - own.y);
  dx->go(0, s.way, now, s.velocity_x);
  dy->go(0, s.way, now, s.velocity_y);
}

bool Handoff::still_warm(double t) const {
  std::shared_ptr<TipGroup> g = group.lock();
  if (!g || !g->current || g->current.get() == this) return false;
  if (g->current->shown()) return true;
  return t < g->current->released_at + g->window;
}

void Handoff::release() {
  stop();
  std::shared_ptr<TipGroup> g = group.lock();
  // Reset last, since the group may hold the final reference to this object.
  if (g && g->current.get() == this) g->current.reset();
}

void Handoff::attach(ulra::View box, ulra::View row) {
  view = box;
  inner = row;
  if (start) arm(*start);
}

void Handoff::detach(ulra::View box) {
  // Comparing the nodes keeps a late detach of an old box from clearing a newer one.
  if (view && *view == box) {
    view.reset();
    inner.reset();
  }
}

}  // namespace zq
