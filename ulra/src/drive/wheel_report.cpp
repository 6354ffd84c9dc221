/*
 * Logs what became of one wheel step and keeps a short trail of the nearest words afterwards. The
 * list under the point, the nearest placed words and the lists in motion are passed to
 * drive_wheel_line, which joins them into one log line and stores a WheelFollow in the runner.
 * drive_wheel_report reads that stored state on later calls, logs moves and clears it when the
 * words vanish or the time is up. The stored node keeps its generation, so a slot since given to
 * another node is not followed.
 */
#include "drive/wheel_report.h"

#include <charconv>
#include <cmath>

#include "drive/runner.h"
#include "drive/script_text.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

void wheel_log(const std::string& line) { host_log_line(host_text::from_utf8(line)); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The followed node's centre y now, when it is still placed.
std::optional<double> placed_centre_y(Tree& tree, NodeId node) {
  std::optional<double> y;
  tree.each_placed_all(
      [&](int32_t slot, const PaintedRecord&, double, double py, double alpha, double scale) {
        // The first fitting placement wins; once y is set, later placements are passed over.
        if (y || slot != node.slot || tree.node(slot).generation != node.generation) return;
        if (!(alpha > 0.01)) return;
        y = py + tree.node(slot).placed_height * scale * 0.5;
      });
  return y;
}

}  // namespace

std::string y_text(double v) {
  // Negative zero compares equal to 0 and would otherwise be written as "-0".
  if (v == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end pointer bounds the string.
  return std::string(buf, r.ptr);
}

std::optional<NearWords> nearest_words(Tree* tree, double x, double y) {
  if (!tree) return std::nullopt;
  std::optional<NearWords> best;
  double best_d = 0;
  tree->each_placed_all(
      [&](int32_t slot, const PaintedRecord&, double px, double py, double alpha, double scale) {
        const Node& n = tree->node(slot);
        double wd = n.placed_width * scale, ht = n.placed_height * scale;
        if (n.paint.words.empty() || !(alpha > 0.01) || !(wd > 0) || !(ht > 0)) return;
        double cx = px + wd * 0.5, cy = py + ht * 0.5;
        // For the point (100, 100), words centred at (110, 95) are 10 + 5 = 15 away.
        double d = std::fabs(cx - x) + std::fabs(cy - y);
        if (best && !(d < best_d)) return;
        best = NearWords{NodeId{slot, n.generation}, host_text::to_utf8(n.paint.words), cy};
        best_d = d;
      });
  return best;
}

std::string node_tag(Tree* tree, std::optional<NodeId> node) {
  if (!tree || !node || node->slot < 0 || node->slot >= static_cast<int32_t>(tree->nodes.size()))
    return "none";
  std::string out = std::to_string(node->slot);
  const String drawn = drawn_as_of(*tree, *node);
  if (!drawn.empty()) out += " (" + host_text::to_utf8(drawn) + ")";
  return out;
}

ScrollSpot scroll_spot_at(WindowTree& w, double x, double y, double amount) {
  ScrollSpot spot;
  int32_t best = -1;
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& n = w.node(i);
    // Right and bottom edges are outside: a record at x 0 with width 100 holds 99.9 but not 100,
    // so neighbours that touch don't both match.
    if (!(x >= n.x && x < n.x + n.laid_width && y >= n.y && y < n.y + n.laid_height)) continue;
    ListState* list = list_of_record(w, i);
    if (!list) continue;
    // The innermost: a record inside the one kept so far replaces it.
    bool inside = best < 0;
    // Climbs the parents of record i looking for the one kept so far. The step count bounds the
    // climb even if the parent links formed a loop. A list that overlaps the kept one without
    // lying inside it is ignored.
    for (int32_t p = n.parent, steps = 0; !inside && p >= 0 && steps <= w.node_count; ++steps) {
      inside = p == best;
      p = w.node(p).parent;
    }
    if (!inside) continue;
    best = i;
    // A list already in motion counts as able to move, even when it is at its end in that
    // direction.
    spot = ScrollSpot{n.key_id, true, list->can_scroll_toward(amount) || list->moving != 0};
  }
  return spot;
}

std::string scroll_diagnosis(const ScrollSpot& spot) {
  if (spot.id == 0) return "nothing that scrolls there";
  std::string out = "what scrolls there, " + std::to_string(spot.id);
  if (spot.list)
    out += spot.can_move ? ", a list not at its end that way" : ", a list at its end that way";
  return out;
}

std::vector<std::string> moving_lists(WindowTree& w) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < w.node_count; ++i) {
    ListState* list = list_of_record(w, i);
    if (list && (list->moving != 0 || list->gliding))
      out.push_back("list " + std::to_string(w.node(i).key_id));
  }
  return out;
}

void drive_wheel_line(DriveRunner& run, Tree* tree, double x, double y, const std::string& amount,
                      int32_t went, const ScrollSpot& spot, std::optional<NodeId> found,
                      std::optional<NodeId> taken, const std::optional<NearWords>& nearest,
                      const std::vector<std::string>& moving, double now) {
  std::string where = went == 1   ? "the window's tree"
                      : went == 2 ? "the old view the tree hosts there: " + scroll_diagnosis(spot)
                      : went == 3 ? scroll_diagnosis(spot)
                                  : "nowhere";
  std::string near =
      nearest ? quoted(nearest->words) + " at y " + y_text(nearest->y) : "no words of the tree's";
  std::string moves;
  for (const std::string& m : moving) moves += (moves.empty() ? "" : "; ") + m;
  wheel_log("DRIVE wheel " + amount + " at " + whole_text(x) + "," + whole_text(y) + ": went to " +
            where + "; the tree's found " + node_tag(tree, found) + ", taken by " +
            node_tag(tree, taken) + "; nearest " + near +
            "; moving: " + (moves.empty() ? "nothing" : moves));
  // A new wheel step replaces the trail of the one before; without near words the old trail is
  // dropped too.
  if (nearest)
    run.wheel_report = WheelFollow{nearest->node, nearest->words, nearest->y, nearest->y, now};
  else
    run.wheel_report.reset();
}

void drive_wheel_report(DriveRunner& run, Tree* tree, double now) {
  if (!run.wheel_report) return;
  // f refers into run.wheel_report, so it must not be used after a reset.
  WheelFollow& f = *run.wheel_report;
  std::string head = "DRIVE wheel +" + whole_text(now - f.start) + " ms: " + quoted(f.words);
  std::optional<double> y = tree ? placed_centre_y(*tree, f.node) : std::nullopt;
  if (!y) {
    wheel_log(head + " no longer drawn");
    run.wheel_report.reset();
    return;
  }
  // Measured from the last logged y, not from the last call, so slow drift adds up: from 300, a
  // move to 300.3 is silent and 300.6 is logged.
  if (std::fabs(*y - f.last_y) >= 0.5) {
    wheel_log(head + " at y " + y_text(*y));
    f.last_y = *y;
  }
  if (now > f.start + 1500) {
    wheel_log(head + " ends at y " + y_text(*y) + ", from " + y_text(f.first_y));
    run.wheel_report.reset();
  }
}

}  // namespace ulra
