/*
 * Makes the values of named records glide instead of jump. For each record, move_node_style takes
 * the current snapshot, replaces the positions that a move covers and has a start value for with
 * values in between, and stores the result as shown. Moves, shown values and per-name counts share
 * one state registered per window; turn_style_moves rolls it over, so the counts that go into
 * record keys start from zero again.
 */
#include "rides/style_moves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/curves.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {
StyleMoveState state;

double snap_micro(double v) { return std::floor(v * 1e6 + 0.5) / 1e6; }

// Casting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and larger
// values stop at the int64 limits.
int64_t as_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
}  // namespace

StyleMoveState& style_move_state() { return state; }

void register_style_move_state() {
  register_window_state(state_entry_new<StyleMoveState>(state, [] { return StyleMoveState{}; }));
}

StyleMoveHooks& style_move_hooks() {
  static StyleMoveHooks hooks;
  return hooks;
}

double StyleMove::progress(double time, int32_t frame_count) {
  // The duration follows the largest distance until the first call in a frame after the one where
  // movement was first noted; from then on it stays fixed.
  if (!started) {
    if (first_moved_frame >= 0 && first_moved_frame < frame_count) started = true;
    duration_ms = auto_duration(largest_distance);
  }
  // Rounding to a millionth lets 199.9999999 ms count as 200, which ends a 200 ms move.
  double e = snap_micro(time - start_ms);
  if (e <= 0) return 0;
  if (e >= duration_ms || duration_ms <= 0) return 1;
  return style_move_hooks().easing(curve, e / duration_ms);
}

void StyleMove::note_distance(const std::array<uint8_t, 32>* mask, const StyleSnapshot& from,
                              const StyleSnapshot& to, int32_t frame_count) {
  if (started || (first_moved_frame >= 0 && first_moved_frame < frame_count)) return;
  size_t last = mask ? 32 : 1;
  for (size_t p = 0; p < last; ++p) {
    if (mask && (*mask)[p] == 0) continue;
    if (p > 18 && p != 27 && p != 28) continue;
    if (!std::isfinite(from[p]) || !std::isfinite(to[p])) continue;
    // A width or height counts only as a fixed length on both sides.
    if (mask && p < 2 && !(from[32 + p] == 1 && to[32 + p] == 1)) continue;
    double d = std::fabs(to[p] - from[p]);
    if (d > 0) {
      largest_distance = std::max(largest_distance, d);
      if (first_moved_frame == -1) first_moved_frame = frame_count;
    }
  }
  duration_ms = auto_duration(largest_distance);
}

int64_t channel_between(int64_t cf, int64_t ct, double t, int s) {
  double a = static_cast<double>((cf >> s) & 255) / 255,
         b = static_cast<double>((ct >> s) & 255) / 255;
  // Mixes the squares of the channels: halfway from 0 to 255 gives sqrt(0.5) * 255, about 180,
  // where a plain mix would give 128.
  double m = (b * b - a * a) * t + a * a;
  double c = !(m >= 0) ? 0 : std::sqrt(m);  // a NaN progress mixes to 0, never into a cast
  return std::clamp<int64_t>(as_int64(std::floor(c * 255 + 0.5)), 0, 255);
}

double snapshot_value_between(size_t i, const StyleSnapshot& F, const StyleSnapshot& T, double t) {
  double f = F.at(i), v = T.at(i);
  if (std::isnan(f) || std::isnan(v)) return v;
  if (i < 2) {
    // A width or height glides only when both sides have the same kind, and that kind is 1 or 3;
    // otherwise it takes the target at once.
    if (F[32 + i] != T[32 + i]) return v;
    if (T[32 + i] != 1 && T[32 + i] != 3) return v;
  }
  // Positions 19, 22 and 25 hold packed colours with alpha in the lowest byte; mixed as plain
  // numbers, one channel would carry into the next.
  if (i != 19 && i != 22 && i != 25) return f + (v - f) * t;
  int64_t cf = as_int64(f), ct = as_int64(v);
  double a = static_cast<double>(cf & 255) / 255, b = static_cast<double>(ct & 255) / 255;
  // Each channel stays a byte, so a progress outside 0..1 cannot spill into its neighbours.
  int64_t alpha = std::clamp<int64_t>(as_int64(std::floor((a + (b - a) * t) * 255 + 0.5)), 0, 255);
  int64_t r = channel_between(cf, ct, t, 24), g = channel_between(cf, ct, t, 16),
          bl = channel_between(cf, ct, t, 8);
  return static_cast<double>((r << 24) | (g << 16) | (bl << 8) | alpha);
}

std::string record_text_key(const std::string& name, int32_t key_id, int32_t count) {
  std::string t = name;
  t += '\x01';
  t += key_id != 0 ? "#" + std::to_string(key_id) : std::to_string(count);
  return t;
}

StyleMove* move_for_key(const std::string& name, size_t p) {
  // Searched newest first, so where two moves cover the same position the later one wins.
  for (auto it = state.style_moves.rbegin(); it != state.style_moves.rend(); ++it) {
    auto m = it->key_masks.find(name);
    if (m != it->key_masks.end() && p < 32 && m->second[p] != 0) return &*it;
  }
  return nullptr;
}

void move_node_style(WindowTree& window, int32_t index, const std::string& name) {
  if (name.empty()) return;
  StyleMoveHooks& hooks = style_move_hooks();
  if (!hooks.snapshot) return;
  UiNode& r = window.node(index);
  // Keyed records count too, so an unkeyed record that follows one keyed record gets 1, not 0.
  int32_t c = state.move_name_counts[name]++;
  std::string key = record_text_key(name, r.key_id, c);
  StyleSnapshot cur = hooks.snapshot(r);
  StyleSnapshot shown = cur;
  if (!state.style_moves.empty()) {
    for (size_t p = 0; p < 32; ++p) {
      StyleMove* m = move_for_key(name, p);
      if (m == nullptr) continue;
      auto from = m->start_values.find(key);
      if (from == m->start_values.end()) continue;
      auto mask = m->key_masks.find(name);
      // Must come before progress, which derives the duration from the distance noted here.
      m->note_distance(mask == m->key_masks.end() ? nullptr : &mask->second, from->second, cur,
                       window.frame_count);
      double now = hooks.read_clock ? hooks.read_clock() : window.frame_ms;
      double h = m->progress(now, window.frame_count);
      shown[p] = snapshot_value_between(p, from->second, cur, h);
      if (h < 1 && hooks.read_frame_signal) hooks.read_frame_signal();
    }
    if (hooks.apply) hooks.apply(r, shown);
  }
  state.shown_values[key] = shown;
}

void turn_style_moves(WindowTree& window) {
  state.last_shown_values.swap(state.shown_values);
  state.shown_values.clear();
  state.move_name_counts.clear();
  // A move that ends exactly now is dropped: started at 1000 with 200 ms, it is gone at 1200.
  std::erase_if(state.style_moves, [&](const StyleMove& m) {
    return !(m.start_ms + m.duration_ms > window.frame_ms);
  });
}

}  // namespace ulra
