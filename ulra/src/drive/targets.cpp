#include "drive/targets.h"

#include <cmath>
#include <functional>
#include <limits>

#include "drive/script_text.h"
#include "hostapi/host_text.h"
#include "input/hit_lists.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_input/hit_regions.h"
#include "window_input/pointer_dispatch.h"
#include "words/laid_words.h"

namespace ulra {

namespace {

using host_text::to_utf8;

const UiNode& rec(const WindowTree& w, int32_t i) { return *w.nodes[static_cast<size_t>(i)]; }

bool within(const WindowTree& w, double x, double y) {
  return x >= 0 && x <= w.width && y >= 0 && y <= w.height;
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

struct TargetParts {
  std::optional<std::string> exact, field;
};

TargetParts read_parts(const std::string& t) {
  TargetParts p;
  if (t.rfind("field:", 0) == 0 && t.size() > 6) p.field = t.substr(6);
  if (t.rfind("=", 0) == 0 && t.size() > 1) p.exact = t.substr(1);
  return p;
}

std::string field_text(const WindowTree& w, const UiNode& r) {
  String out;
  if (w.field_display_text && w.field_display_text(r.key, out)) return to_utf8(out);
  return {};
}

// Whether a press at the point lands on the record or one of its ancestors.
bool press_reaches_record(WindowTree& w, int32_t index, double x, double y) {
  int32_t id = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  if (id == 0) return true;
  for (int32_t i = index, steps = 0; i >= 0 && steps <= w.node_count; ++steps) {
    const UiNode& r = rec(w, i);
    if (r.key_id == id || static_cast<int32_t>(r.key) == id) return true;
    i = r.parent;
  }
  return false;
}

bool view_point_reaches(Tree& tree, NodeId node, double x, double y) {
  PointHit hit = tree.hit_test(x, y, false);
  if (hit.target.takes_press()) {
    return hit.target.id == node || tree.holds(hit.target.id, node) ||
           tree.holds(node, hit.target.id);
  }
  return press_hits_node(tree, node, x, y);
}

// The grid point of the area (2 inside, every 4) nearest to the centre where `reaches`.
std::optional<DrivePoint> nearest_reaching(double l, double t, double r, double b, double cx,
                                           double cy,
                                           const std::function<bool(double, double)>& reaches) {
  std::optional<DrivePoint> best;
  double best_d = std::numeric_limits<double>::infinity();
  for (double y = t + 2; y < b; y += 4)
    for (double x = l + 2; x < r; x += 4) {
      if (!reaches(x, y)) continue;
      double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d < best_d) {
        best_d = d;
        best = DrivePoint{x, y};
      }
    }
  return best;
}

std::string words_of(const Tree& tree, int32_t slot) {
  return to_utf8(tree.node(slot).paint.words);
}

}  // namespace

std::vector<WindowTarget> drive_targets(const WindowTree& w, const std::string& target) {
  std::vector<WindowTarget> out;
  TargetParts parts = read_parts(target);
  bool pictured = target.rfind("icon:", 0) == 0 || target.rfind("img:", 0) == 0;
  std::string key = target.rfind("icon:", 0) == 0 ? "/icon/" + target.substr(5) + "/"
                    : pictured                    ? target.substr(4)
                                                  : std::string();
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    std::string words = to_utf8(r.text);
    bool match = false;
    if (pictured) {
      match = (r.kind == 5) && !key.empty() &&
              (contains(words, key) || contains(to_utf8(r.picture_path), key));
    } else if (parts.field) {
      match = r.kind == 3 && contains(field_text(w, r), *parts.field);
    } else if (r.kind == 1 || r.kind == 3 || r.kind == 7) {
      match = parts.exact ? words == *parts.exact : !target.empty() && contains(words, target);
    }
    if (!match) continue;
    // Rows of a virtualised list move under the script; only what stays put is a target.
    if (r.row_index >= 0 || !(r.laid_width > 0) || !(r.laid_height > 0)) continue;
    WindowTarget t{r.x + r.laid_width * 0.5, r.y + r.laid_height * 0.5, i, r.x, r.y,
                   r.x + r.laid_width,       r.y + r.laid_height};
    // Laid rich words: the point is that of the words asked for, not of the whole record.
    const RichWords* rich = r.drawn.rich.get();
    if (rich && rich->laid_words && !parts.exact && !pictured && !parts.field) {
      size_t at = r.text.find(host_text::from_utf8(target));
      if (at != String::npos) {
        int32_t a = static_cast<int32_t>(at);
        std::vector<WordsRect> rs = rich->laid_words->range_rects(
            a, a + static_cast<int32_t>(host_text::from_utf8(target).size()));
        if (!rs.empty()) {
          double left = r.x + r.padding[0] + rs[0].x, top = r.y + r.padding[1] + rs[0].y;
          t = WindowTarget{left + rs[0].width * 0.5, top + rs[0].height * 0.5, i, left, top,
                           left + rs[0].width,       top + rs[0].height};
        }
      }
    }
    if (within(w, t.x, t.y)) out.push_back(t);
  }
  return out;
}

std::vector<ViewTarget> drive_view_targets(const WindowTree& w, Tree* tree,
                                           const std::string& target) {
  std::vector<ViewTarget> out;
  if (!tree) return out;
  TargetParts parts = read_parts(target);
  std::vector<bool> by_words;
  tree->each_placed_all([&](int32_t slot, const PaintedRecord&, double x, double y, double alpha,
                            double scale) {
    if (!(alpha > 0.01)) return;
    const Node& n = tree->node(slot);
    NodeId id{slot, n.generation};
    std::string words = words_of(*tree, slot);
    std::string label = to_utf8(says_label_of(*tree, id));
    bool match = false, words_match = false;
    if (target.rfind("icon:", 0) == 0) {
      match = contains(to_utf8(n.paint.drawn_as), "/icon/" + target.substr(5) + "/");
    } else if (target.rfind("img:", 0) == 0) {
      match = contains(to_utf8(n.paint.drawn_as), target.substr(4));
    } else if (target.rfind("switch:", 0) == 0) {
      std::shared_ptr<const SaysRecord> says = node_says(*tree, id);
      match = says && says->role == 5 && to_utf8(says->label) == target.substr(7);
    } else if (parts.field) {
      match = false;
    } else if (parts.exact) {
      match = words == *parts.exact || (!label.empty() && label == *parts.exact);
    } else if (!has_word_prefix(target)) {
      match = (!words.empty() && contains(words, target)) || (!label.empty() && label == target);
    }
    if (target.rfind("icon:", 0) != 0 && !words.empty() &&
        (parts.exact ? words == *parts.exact : contains(words, target)))
      words_match = match = true;
    if (!match) return;
    double wd = n.laid_width * scale, ht = n.laid_height * scale;
    if (!(wd > 0) || !(ht > 0)) return;
    ViewTarget t{x + wd * 0.5, y + ht * 0.5, id, x, y, x + wd, y + ht};
    if (!within(w, t.x, t.y)) return;
    out.push_back(t);
    by_words.push_back(words_match);
  });
  // A node found only by its label gives way to words inside it.
  std::vector<ViewTarget> kept;
  for (size_t i = 0; i < out.size(); ++i) {
    bool drop = false;
    if (!by_words[i])
      for (size_t j = 0; j < out.size() && !drop; ++j)
        drop =
            by_words[j] && !(out[j].node == out[i].node) && tree->holds(out[i].node, out[j].node);
    if (!drop) kept.push_back(out[i]);
  }
  return kept;
}

std::vector<TargetPoint> nodes_with_words(const WindowTree& w, Tree* tree,
                                          const std::string& target) {
  std::vector<TargetPoint> out;
  for (const WindowTarget& t : drive_targets(w, target)) out.push_back({t.x, t.y, t.record, {}});
  for (const ViewTarget& t : drive_view_targets(w, tree, target))
    out.push_back({t.x, t.y, -1, t.node});
  return out;
}

std::vector<DrivePoint> press_points(WindowTree& w, Tree* tree, const std::string& target) {
  std::vector<DrivePoint> out;
  for (const WindowTarget& t : drive_targets(w, target)) {
    auto reaches = [&](double x, double y) { return press_reaches_record(w, t.record, x, y); };
    if (reaches(t.x, t.y)) {
      out.push_back({t.x, t.y});
      continue;
    }
    if (auto p = nearest_reaching(std::max(0.0, t.left), std::max(0.0, t.top),
                                  std::min(w.width, t.right), std::min(w.height, t.bottom), t.x,
                                  t.y, reaches))
      out.push_back(*p);
  }
  if (!tree) return out;
  for (const ViewTarget& t : drive_view_targets(w, tree, target)) {
    auto reaches = [&](double x, double y) { return view_point_reaches(*tree, t.node, x, y); };
    if (reaches(t.x, t.y)) {
      out.push_back({t.x, t.y});
      continue;
    }
    if (auto p = nearest_reaching(std::max(0.0, t.left), std::max(0.0, t.top),
                                  std::min(w.width, t.right), std::min(w.height, t.bottom), t.x,
                                  t.y, reaches))
      out.push_back(*p);
  }
  return out;
}

DrivePoint lowest_point(const std::vector<DrivePoint>& points) {
  DrivePoint best = points.front();
  for (const DrivePoint& p : points)
    if (p.second > best.second) best = p;
  return best;
}

DrivePoint topmost_point(const std::vector<DrivePoint>& points) {
  DrivePoint best = points.front();
  for (const DrivePoint& p : points)
    if (p.second < best.second) best = p;
  return best;
}

namespace {

std::string at_text(double x, double y) { return "at " + whole_text(x) + "," + whole_text(y); }

std::string record_words(const WindowTree& w, int32_t i, int depth = 0) {
  const UiNode& r = rec(w, i);
  if ((r.kind == 1 || r.kind == 7) && !r.text.empty()) return to_utf8(r.text);
  if (depth > 64) return {};
  for (int32_t c = r.first_child; c >= 0; c = rec(w, c).next_sibling) {
    std::string s = record_words(w, c, depth + 1);
    if (!s.empty()) return s;
  }
  return {};
}

std::string words_inside(Tree& tree, NodeId node) {
  std::string found;
  tree.each_placed_all([&](int32_t slot, const PaintedRecord&, double, double, double, double) {
    if (!found.empty()) return;
    NodeId id{slot, tree.node(slot).generation};
    if (!(id == node) && !tree.holds(node, id)) return;
    found = words_of(tree, slot);
  });
  return found.empty() ? to_utf8(says_label_of(tree, node)) : found;
}

std::string explain_view_node(Tree& tree, double x, double y, const std::string& what,
                              NodeId node) {
  std::string out = at_text(x, y) + " " + what;
  bool drawn = false;
  tree.each_placed_all(
      [&](int32_t slot, const PaintedRecord&, double px, double py, double, double scale) {
        if (drawn || slot != node.slot || tree.node(slot).generation != node.generation) return;
        drawn = true;
        const Node& n = tree.node(slot);
        out += " " + whole_text(px) + "," + whole_text(py) + " " +
               whole_text(n.laid_width * scale) + "x" + whole_text(n.laid_height * scale);
      });
  if (!drawn) return out + " not drawn this frame";
  std::string words = words_inside(tree, node);
  if (!words.empty()) out += " holding \"" + words + "\"";
  return out;
}

}  // namespace

std::string why_not_pressable(WindowTree& w, Tree* tree, double x, double y) {
  if (tree) {
    PointHit hit = tree->hit_test(x, y, false);
    if (hit.target.takes_press())
      return explain_view_node(*tree, x, y, "a tree node taking presses", hit.target.id);
    if (press_target_at(w, w.hit_ids, w.hit_rects, x, y) == 0 && !hit_target_at(w, x, y, true) &&
        hit.target.kind != HitTarget::None)
      return explain_view_node(*tree, x, y, "a tree node lying over it", hit.target.id);
  }
  int32_t id = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  if (id != 0) {
    bool drag = false;
    for (const WindowTree::DragRegion& d : w.drag_regions) drag = drag || d.id == id;
    std::string label = drag ? "a drag area" : "a box taking presses";
    for (int32_t i = 0; i < w.node_count; ++i) {
      const UiNode& r = rec(w, i);
      if (r.key_id != id) continue;
      std::string out = at_text(x, y) + " " + label + " " + whole_text(r.x) + "," +
                        whole_text(r.y) + " " + whole_text(r.laid_width) + "x" +
                        whole_text(r.laid_height);
      std::string words = record_words(w, i);
      if (!words.empty()) out += " holding \"" + words + "\"";
      return out;
    }
    return at_text(x, y) + " " + label + " not built this frame";
  }
  return "nothing at " + whole_text(x) + "," + whole_text(y);
}

std::string find_pressable(WindowTree& w, Tree* tree, const std::string& target, double waited) {
  std::string ms = whole_text(waited);
  if (nodes_with_words(w, tree, target).empty()) return "not on screen after " + ms + " ms";
  std::string out =
      "on screen but under something else to press (what lies over it: a composer, a sheet, a "
      "scrim) after " +
      ms + " ms: ";
  bool first = true;
  auto add = [&](const std::string& s) {
    out += (first ? "" : "; ") + s;
    first = false;
  };
  for (const WindowTarget& t : drive_targets(w, target)) add(why_not_pressable(w, tree, t.x, t.y));
  for (const ViewTarget& t : drive_view_targets(w, tree, target))
    add(why_not_pressable(w, tree, t.x, t.y));
  return out;
}

std::string screen_summary(const WindowTree& w, Tree* tree) {
  std::u16string out;
  auto add = [&](const String& words) {
    if (!out.empty()) out += u" | ";
    out += words;
  };
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    double cy = r.y + r.laid_height * 0.5;
    if ((r.kind == 1 || r.kind == 7) && !r.text.empty() && cy >= 0 && cy <= w.height) add(r.text);
  }
  if (tree)
    tree->each_placed_all(
        [&](int32_t slot, const PaintedRecord&, double, double y, double alpha, double scale) {
          const Node& n = tree->node(slot);
          double cy = y + n.laid_height * scale * 0.5;
          if (alpha > 0.01 && !n.paint.words.empty() && cy >= 0 && cy <= w.height)
            add(n.paint.words);
        });
  if (out.size() > 1500) out = out.substr(0, 1500) + u"\u2026";
  return to_utf8(out);
}

}  // namespace ulra
