// The spatial reveal of painted instances.
#include "motion/spatial_reveal.h"

#include <algorithm>
#include <map>
#include <vector>

#include "motion/motion.h"
#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "rides/retained_rows.h"
#include "rides/rides.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// What the setter and the paint hooks share. An entry is keyed by tree and slot and carries the
// node's generation, so a slot taken over by another node does not inherit it; the open_ fields
// name the walk that the open passes belong to.
struct Reveals {
  std::map<std::pair<const Tree*, int32_t>, std::pair<int32_t, RevealEntry>> entries;
  // The passes open in the current paint walk, by window frame.
  std::vector<RevealPass> open;
  const Tree* open_tree{nullptr};
  double open_frame{-1};
  uint64_t open_window{0};
  bool installed{false};
};
Reveals& reveals() {
  static Reveals r;
  return r;
}

void install_paint_side();

}  // namespace

double cell_noise(int32_t a, int32_t b) {
  // Unsigned arithmetic wraps without undefined behaviour, and dividing the low 16 bits by 65535
  // makes both ends of the range reachable; the pair 0, 0 gives 0.
  uint32_t h = static_cast<uint32_t>(a) * 374761393u + static_cast<uint32_t>(b) * 668265263u;
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  return static_cast<double>(h & 0xFFFFu) / 65535.0;
}

std::optional<RevealPass> spatial_reveal_begin(WindowTree& window, NodeId node,
                                               const PaintedRecord& box, const RevealEntry& entry,
                                               double left, double top, double scale, int32_t first,
                                               double clip_left, double clip_top, double clip_right,
                                               double clip_bottom) {
  (void)window;
  std::optional<std::pair<double, double>> band;
  if (entry.band) band = entry.band(box, entry, left);
  if (!band) band = std::pair<double, double>{top, top + box.height * scale};
  // With top 100, height 50 and scale 2 the default band is 100 to 200, and a clip bottom of 160
  // shortens it to 100 to 160.
  double t = std::max(band->first, clip_top), b = std::min(band->second, clip_bottom);
  if (!(t < b)) return std::nullopt;
  // What the pass changes is drawn anew each frame: a kept row or group would freeze it.
  mark_open_row_changed();
  spoil_open_ride();
  const double width = box.width * scale;
  forced_damage().push_back(
      EdgeRect{std::max(left, clip_left), t, std::min(left + width, clip_right), b});
  clock_read_until(entry.end, "src/ui/spatial_reveal_paint reveal");
  return RevealPass{node, entry, first, t, b, left, width, scale};
}

void spatial_reveal_paint(InstanceArray& instances, const RevealPass& pass, int32_t first,
                          int32_t count, double frame_ms) {
  const RevealEntry& e = pass.entry;
  const double t = frame_ms - e.start;
  const double g = pass.scale * e.row;
  // A 400 px band with 20 px rows holds 20 rows, so a stagger of 300 ms gives 15 ms a row unless
  // step_cap is lower. Counting at least one row keeps a very short band from pushing the step
  // past stagger.
  const double rows = (pass.bottom - pass.top) / g;
  const double step = std::min(e.step_cap, e.stagger / std::max(rows, 1.0));
  for (int32_t i = first; i < count; ++i) {
    double* p = instances.at(i);
    const int32_t kind = static_cast<int32_t>(p[slot::kind]);
    if (kind == 12 || kind == 13) continue;
    const double y = p[slot::y], h = p[slot::h];
    if (pass.top >= y + h || y >= pass.bottom) continue;
    // Place in the sweep, in rows: a piece 30 px down with 20 px rows is at 1.5, and lying halfway
    // across adds another 0.5.
    double at = std::max(y - pass.top, 0.0) / g;
    if (pass.width > 0) at += std::clamp((p[slot::x] - pass.left) / pass.width, 0.0, 1.0);
    // The middle value means no jitter and a rise factor of 0.5 * 0.6 + 0.7 = 1; noise spreads
    // that factor from 0.7 to 1.3. Counting from pass.first keeps a piece's noise the same when
    // the node's instances start elsewhere in a later frame.
    double u = 0.5, w = 0.5;
    if (kind == 1 || kind == 3 || kind == 7) {
      u = cell_noise(i - pass.first, e.seed);
      w = cell_noise(i - pass.first, e.seed + 7919);
    }
    // A negative delay counts as 0 below, so no piece starts before the entry does.
    const double d = (u - 0.5) * e.jitter + at * step;
    const double f = (t - std::max(d, 0.0)) / e.duration;
    if (f >= 1) continue;
    const bool second = kind == 0 && p[slot::p6] > 0;
    if (f <= 0) {
      p[slot::alpha] = 0;
      if (second) p[slot::p15] = 0;
      continue;
    }
    // The fade is over at 70 percent of the duration while the rise uses all of it. Multiplying
    // lets a piece end at the alpha it was painted with.
    const double a = easing_value(1, std::min(f / 0.7, 1.0));
    p[slot::alpha] *= a;
    if (second) p[slot::p15] *= a;
    const double k = (1 - easing_value(1, f)) * (w * 0.6 + 0.7) * pass.scale * e.rise;
    p[slot::y] += k;
    if (p[slot::turn] != 0) p[slot::turn + 2] += k;
    if (p[53] > 0) p[52] += k;
    if (p[55] > 0) p[54] += k;
  }
}

void set_reveal(View view, RevealEntry entry) {
  if (!node_alive(view)) return;
  Reveals& r = reveals();
  r.entries[{view.tree, view.slot}] = {view.tree->node(view.slot).generation, std::move(entry)};
  if (!r.installed) install_paint_side();
  view.tree->mark_repaint(view.slot);
}

std::optional<RevealEntry> reveal_of(const Tree& tree, NodeId node, double t) {
  Reveals& r = reveals();
  auto it = r.entries.find({&tree, node.slot});
  if (it == r.entries.end()) return std::nullopt;
  // An outdated entry is dropped by the lookup that finds it, so a finished reveal needs no timer
  // to clear it away.
  if (it->second.first != node.generation || !tree.is_live(node) || !(t < it->second.second.end)) {
    r.entries.erase(it);
    return std::nullopt;
  }
  return it->second.second;
}

namespace {

const Tree* painted_tree() { return current_view_tree.get(); }

void install_paint_side() {
  Reveals& r = reveals();
  r.installed = true;
  PaintPassHooks& hooks = paint_pass_hooks();
  // Hooks installed earlier keep working: reveal_at falls back to the earlier one when the node
  // has no reveal, and reveal_paint calls the earlier one last.
  auto earlier_at = hooks.reveal_at;
  auto earlier_paint = hooks.reveal_paint;
  hooks.reveal_at = [earlier_at](NodeId id, double t) -> std::optional<std::pair<bool, double>> {
    const Tree* tree = painted_tree();
    if (tree != nullptr) {
      if (std::optional<RevealEntry> e = reveal_of(*tree, id, t))
        return std::pair<bool, double>{true, e->end};
    }
    return earlier_at ? earlier_at(id, t) : std::nullopt;
  };
  hooks.reveal_paint = [earlier_paint](WindowTree& w, NodeId id, int32_t first, int32_t end) {
    Reveals& rv = reveals();
    const Tree* tree = painted_tree();
    if (tree == nullptr) return;
    // A different tree, frame time or window means a new walk, so passes left from the last one
    // are dropped.
    if (rv.open_tree != tree || rv.open_frame != w.frame_ms || rv.open_window != w.serial) {
      rv.open.clear();
      rv.open_tree = tree;
      rv.open_frame = w.frame_ms;
      rv.open_window = w.serial;
    }
    // Passes of nodes this one is not inside are over.
    std::erase_if(rv.open, [&](const RevealPass& p) {
      return !tree->is_live(p.node) || !tree->is_inside(p.node.slot, id.slot);
    });
    if (std::optional<RevealEntry> e = reveal_of(*tree, id, w.frame_ms)) {
      // A second paint of the node in one frame starts its pass anew.
      std::erase_if(rv.open, [&](const RevealPass& p) { return p.node == id; });
      const Node& n = tree->node(id.slot);
      PaintedRecord box = n.painted.value_or(PaintedRecord{});
      // Instances are in device pixels; the node's placed box is in window units.
      const Rect at = View::ref_at(*const_cast<Tree*>(tree), id.slot).window_box();
      const double scale = w.scale > 0 ? w.scale : 1.0;
      const auto& numbers = clip_stack().numbers;
      ClipGroup c{-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip, {}, {}};
      if (numbers.size() >= static_cast<size_t>(kClipEntry))
        c = clip_at(static_cast<int32_t>(numbers.size()) - kClipEntry);
      if (auto pass = spatial_reveal_begin(w, id, box, *e, at.x * scale, at.y * scale, scale, first,
                                           c.left, c.top, c.right, c.bottom))
        rv.open.push_back(std::move(*pass));
    }
    // Passes of enclosing nodes are still open here, so a child's instances take those reveals as
    // well as its own: alphas multiply and rises add up.
    for (const RevealPass& p : rv.open)
      spatial_reveal_paint(w.instances, p, first, end, w.frame_ms);
    if (earlier_paint) earlier_paint(w, id, first, end);
  };
}

}  // namespace

}  // namespace ulra
