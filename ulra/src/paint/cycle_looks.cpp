// The per-frame pass of cycle looks over a window's paint instances.
#include "paint/cycle_looks.h"

#include <algorithm>
#include <map>

#include "paint/frame_out.h"

namespace ulra {

namespace {

struct Registry {
  std::map<int32_t, CycleLook> looks;
  int32_t next{1};
  bool held{false};
  bool reduced{false};
};

Registry& registry() {
  static Registry r;
  return r;
}

bool looked_at_kind(double k) { return k == 0 || k == 1 || k == 2 || k == 3 || k == 10 || k == 11; }

// The number of instances a walk step covers: a group reference spans its slot 14, and
// every step moves by at least one, so a broken span cannot hold the walk in place.
int32_t step_of(const double* inst) {
  if (inst[slot::kind] != static_cast<double>(InstanceKind::group_ref)) return 1;
  double span = inst[slot::p14];
  if (!(span >= 1)) return 1;
  if (span > 1e9) return 1000000000;
  return static_cast<int32_t>(span);
}

}  // namespace

std::pair<double, double> CycleLook::phase(double now) const {
  const Registry& r = registry();
  constexpr double none = std::numeric_limits<double>::infinity();
  if (r.held || (calm && r.reduced)) return {0.0, none};
  // A period of 0 or less (or NaN) has no cycle: the look holds its first frame.
  if (!(period > 0)) return {0.0, none};
  if (stepped) {
    double k = std::floor(now / 100);
    double t = k * 100 / period;
    return {t - std::floor(t), (k + 1) * 100};
  }
  double t = now / period;
  return {t - std::floor(t), -1.0};
}

int32_t register_cycle_look(CycleLook look) {
  Registry& r = registry();
  int32_t id = r.next++;
  r.looks.emplace(id, std::move(look));
  return id;
}

void clear_cycle_looks() {
  Registry& r = registry();
  r.looks.clear();
  r.next = 1;
}

void set_cycle_looks_held(bool held) { registry().held = held; }
void set_cycle_looks_reduced(bool reduced) { registry().reduced = reduced; }

int32_t look_id_of(const InstanceArray& window, int32_t index) {
  const double* inst = window.at(index);
  double v = inst[slot::texture];
  // The id is outside input to the renderer's numbers: past the whole numbers it saturates.
  if (v < 0 && looked_at_kind(inst[slot::kind])) return saturate_int(-v);
  return 0;
}

void apply_look_frame(InstanceArray& window, int32_t index, const LookFrame& f, double ox,
                      double oy) {
  double* inst = window.at(index);
  bool box = inst[slot::kind] == 0;
  if (f.alpha != 1) {
    inst[slot::alpha] *= f.alpha;
    if (box) inst[slot::p15] *= f.alpha;
  }
  bool scales = f.sx != 1 || f.sy != 1;
  if (scales || f.dx != 0 || f.dy != 0) {
    inst[slot::x] = (inst[slot::x] - ox) * f.sx + ox + f.dx;
    inst[slot::y] = (inst[slot::y] - oy) * f.sy + oy + f.dy;
    if (inst[slot::turn] != 0) {
      inst[slot::turn + 1] = (inst[slot::turn + 1] - ox) * f.sx + ox + f.dx;
      inst[slot::turn + 2] = (inst[slot::turn + 2] - oy) * f.sy + oy + f.dy;
    }
  }
  if (scales) {
    inst[slot::w] *= f.sx;
    inst[slot::h] *= f.sy;
    double m = std::min(f.sx, f.sy);
    inst[slot::radius] *= m;
    inst[slot::p6] *= m;
    inst[slot::p7] *= m;
    for (int32_t i = 0; i < 4; ++i) inst[slot::corners + i] *= m;
    if (box) {
      for (int32_t i = 0; i < 3; ++i) inst[slot::extra + i] *= m;
    }
  }
  if (f.turn != 0) {
    double px = ox + f.dx, py = oy + f.dy;
    if (inst[slot::turn] == 0) {
      inst[slot::turn] = f.turn;
      inst[slot::turn + 1] = px;
      inst[slot::turn + 2] = py;
    } else {
      // Already turned about its own pivot: the pivot turns about the look's point too.
      double c = std::cos(f.turn), s = std::sin(f.turn);
      double qx = inst[slot::turn + 1] - px, qy = inst[slot::turn + 2] - py;
      inst[slot::turn] += f.turn;
      inst[slot::turn + 1] = px + qx * c - qy * s;
      inst[slot::turn + 2] = py + qx * s + qy * c;
    }
  }
}

void cycle_look_pass(InstanceArray& window, CycleLookWindow& state, double now) {
  Registry& r = registry();
  if (r.next == 1) return;  // no look was ever registered
  struct Box {
    double left, top, right, bottom;
    bool framed{false};
    LookFrame frame;
  };
  // Few looks show at once: a small sorted map is enough.
  std::map<int32_t, Box> boxes;
  for (int32_t i = 0; i < window.count; i += step_of(window.at(i))) {
    int32_t id = look_id_of(window, i);
    if (id == 0) continue;
    const double* inst = window.at(i);
    double l = inst[slot::x], t = inst[slot::y];
    double rt = l + inst[slot::w], b = t + inst[slot::h];
    auto [it, fresh] = boxes.try_emplace(id, Box{l, t, rt, b, false, LookFrame{}});
    if (!fresh) {
      Box& bx = it->second;
      bx.left = std::min(bx.left, l);
      bx.top = std::min(bx.top, t);
      bx.right = std::max(bx.right, rt);
      bx.bottom = std::max(bx.bottom, b);
    }
  }
  if (boxes.empty()) return;
  for (auto& [id, bx] : boxes) {
    auto found = r.looks.find(id);
    if (found == r.looks.end()) continue;
    const CycleLook& look = found->second;
    auto [phase, next] = look.phase(now);
    if (look.frame) {
      bx.frame = look.frame(phase);
      bx.framed = true;
    }
    bool listed = std::any_of(state.shown.begin(), state.shown.end(),
                              [&](const CycleLookWindow::Shown& s) { return s.name == look.name; });
    if (!listed) state.shown.push_back({look.period, look.name});
    if (next < 0) {
      state.continuous = true;
    } else if (std::isfinite(next) && state.app_running && state.frame_at) {
      state.frame_at(next, "cycle look");
    }
  }
  for (int32_t i = 0; i < window.count; i += step_of(window.at(i))) {
    int32_t id = look_id_of(window, i);
    if (id == 0) continue;
    window.at(i)[slot::texture] = 0;
    auto it = boxes.find(id);
    if (it == boxes.end() || !it->second.framed) continue;
    const Box& bx = it->second;
    double ox = bx.left + (bx.right - bx.left) * bx.frame.fx;
    double oy = bx.top + (bx.bottom - bx.top) * bx.frame.fy;
    apply_look_frame(window, i, bx.frame, ox, oy);
  }
}

}  // namespace ulra
