/*
 * Finds what a script's target text names on screen and where a press would really land on it. Two
 * sources are searched side by side: the window's records, linked by index through parent and
 * sibling, and the nodes of the view tree. `drive_targets` and `drive_view_targets` list the
 * matches with a box and a preferred point, then `press_point_for` and `view_press_point` test
 * that point against the window's hit testing and look for another when it is covered. If none is
 * left, `find_pressable` repeats the search to say what is in the way. The remaining functions
 * describe the screen as text. Nothing is cached, so each call reflects the window as it stands,
 * and the record indices returned hold only while the node list is unchanged.
 */
#include "drive/targets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "drive/script_text.h"
#include "field/field_window.h"
#include "field/text_field.h"
#include "hostapi/host_text.h"
#include "input/hit_lists.h"
#include "runtime/input.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_input/hit_regions.h"
#include "window_input/pointer_dispatch.h"
#include "words/laid_words.h"
#include "words/rich_measure.h"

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

// A bare "field:" or "=" sets neither part, so it is then handled as plain text to look for.
TargetParts read_parts(const std::string& t) {
  TargetParts p;
  if (t.rfind("field:", 0) == 0 && t.size() > 6) p.field = t.substr(6);
  if (t.rfind("=", 0) == 0 && t.size() > 1) p.exact = t.substr(1);
  return p;
}

// The hook may be unset or may decline the key. Both give an empty text, which can't contain the
// non-empty words a "field:" target asks for.
std::string field_text(const WindowTree& w, const UiNode& r) {
  String out;
  if (w.field_display_text && w.field_display_text(r.key, out)) return to_utf8(out);
  return {};
}

bool prefixed(const std::string& t, const char* prefix) { return t.rfind(prefix, 0) == 0; }

// The view node that takes presses at the point, unless a window-tree region owns it.
std::optional<NodeId> point_view(WindowTree& w, Tree* tree, double x, double y) {
  if (!tree || hit_target_at(w, x, y, true)) return std::nullopt;
  PointHit hit = tree->hit_test(x, y, false);
  if (!hit.target.takes_press()) return std::nullopt;
  return hit.target.id;
}

// Whether a press at the point misses the record: a view node that takes it must be the
// record's own (or an ancestor's), else the press target must be the record or an ancestor.
bool point_misses(WindowTree& w, Tree* tree, int32_t index, double x, double y) {
  // When a view node takes the press, the record's own press ids no longer matter; only a record
  // on the way up that hosts that very node counts as a hit. The step counter ends the climb even
  // if the parent links form a loop.
  if (std::optional<NodeId> v = point_view(w, tree, x, y)) {
    for (int32_t i = index, steps = 0; i >= 0 && steps <= w.node_count; ++steps) {
      const UiNode& r = rec(w, i);
      if (r.view_node && *r.view_node == *v) return false;
      i = r.parent;
    }
    return true;
  }
  int32_t id = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  // No press target at the point is not a miss: plain words with nothing over them can still be
  // pressed at their own place.
  if (id == 0) return false;
  for (int32_t i = index, steps = 0; i >= 0 && steps <= w.node_count; ++steps) {
    const UiNode& r = rec(w, i);
    // The press target's id may equal the record's key id or its key narrowed to 32 bits, so both
    // are compared.
    if (r.key_id == id || static_cast<int32_t>(r.key) == id) return false;
    i = r.parent;
  }
  return true;
}

// Whether a press at the point reaches the view node: the node taking it must be the target
// or hold it; where nothing takes presses, the point must lie in the node's input bounds.
bool view_point_reaches(WindowTree& w, Tree& tree, NodeId node, double x, double y) {
  if (hit_target_at(w, x, y, true)) return false;
  PointHit hit = tree.hit_test(x, y, false);
  // `holds` is asked with the taker as the outer node: pressing words inside a button reaches
  // them, because the button around them takes the press.
  if (hit.target.takes_press()) return hit.target.id == node || tree.holds(hit.target.id, node);
  return press_hits_node(tree, node, x, y);
}

// The grid point of the area (2 inside, every 4) nearest to the centre where `reaches`; of
// points as near, the first in reading order. Each point costs a hit test of the whole tree, so
// they are tried nearest first: a large area whose middle is covered (a backdrop behind its
// card) is not searched to its far corners.
std::optional<DrivePoint> nearest_reaching(double l, double t, double r, double b, double cx,
                                           double cy,
                                           const std::function<bool(double, double)>& reaches) {
  // `d` is the squared distance, which sorts the same as the distance itself. Row and column are
  // kept for breaking ties.
  struct Candidate {
    double d;
    int32_t row, column;
    double x, y;
  };
  std::vector<Candidate> points;
  int32_t row = 0;
  // An area of 10 by 10 from the origin is tried at 2 and 6 on each axis. With the centre at 5,5
  // the order is (6,6), (6,2), (2,6), (2,2). An area at most 2 wide or high has no grid points,
  // and neither does one whose edges crossed while it was being clipped.
  for (double y = t + 2; y < b; y += 4, ++row) {
    int32_t column = 0;
    for (double x = l + 2; x < r; x += 4, ++column)
      points.push_back({(x - cx) * (x - cx) + (y - cy) * (y - cy), row, column, x, y});
  }
  std::sort(points.begin(), points.end(), [](const Candidate& p, const Candidate& q) {
    // `std::sort` doesn't keep the order of equal elements, so row and column make the order
    // complete and the chosen point repeatable.
    if (p.d != q.d) return p.d < q.d;
    return p.row != q.row ? p.row < q.row : p.column < q.column;
  });
  for (const Candidate& p : points)
    if (reaches(p.x, p.y)) return DrivePoint{p.x, p.y};
  return std::nullopt;
}

// The text field a view node shows, when it shows one.
TextField* node_field(NodeId id) {
  // Two lookups lead to the field: the node id gives a stable id, and that gives the field.
  // Without a field window, or with an empty id table, there is no field and the caller falls back
  // to painted words.
  FieldWindow* f = input_routes().fields;
  const int32_t* stable = f && stable_ids.slot_count() ? stable_ids.get(id) : nullptr;
  return stable ? f->field(*stable) : nullptr;
}

// A node's words laid at its width the way they are painted; none without words.
LaidWordsPtr laid_words_of(const Tree& tree, const Node& n) {
  // Rich words come first, then the fitted words when there are some, then the plain ones. The
  // laid text can therefore differ from `paint.words`, and positions must be looked up in the laid
  // text.
  const NodeRecordExtras* extra = node_paint_extras() ? node_paint_extras()(tree, n) : nullptr;
  const double zoom = node_words_zoom(tree, n);
  if (extra != nullptr && extra->rich && !extra->rich->runs.empty())
    return rich_words_layout(*extra->rich, n.placed_width, zoom).laid;
  const String& text = n.paint.words_fitted && !n.paint.words_fitted->empty()
                           ? *n.paint.words_fitted
                           : n.paint.words;
  if (text.empty()) return nullptr;
  WordsRun run;
  run.text = text;
  return text_lines_at_width({run}, n.paint.words_look, n.placed_width, zoom, false).laid;
}

}  // namespace

// A field's composed text takes precedence over the node's painted words. The liveness test comes
// first because the slot alone would reach whatever node occupies it now.
std::string entry_words(Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return {};
  if (TextField* f = node_field(id)) return to_utf8(f->composed_text());
  return to_utf8(tree.node(id.slot).paint.words);
}

// The mark is inherited: a record counts as drawn apart if it or any ancestor is. The index check
// and step limit end the climb on a bad or looping parent link.
bool drawn_apart(const WindowTree& w, int32_t index) {
  for (int32_t i = index, steps = 0; i >= 0 && i < w.node_count && steps <= w.node_count; ++steps) {
    const UiNode& r = rec(w, i);
    if (r.drawn.apart) return true;
    i = r.parent;
  }
  return false;
}

// Gives the box of the target words in window coordinates. With x at 100, scale 2 and a word
// rectangle at 10 that is 30 wide, the box runs from 120 to 180. Nothing is returned when the
// words can't be laid or found, and the caller then keeps the node's own box.
std::optional<WordsBox4> words_box_in(Tree& tree, NodeId id, const std::string& target, double x,
                                      double y, double scale) {
  if (!tree.is_live(id)) return std::nullopt;
  const Node& n = tree.node(id.slot);
  LaidWordsPtr laid = laid_words_of(tree, n);
  if (!laid || laid->line_count() == 0) return std::nullopt;
  const String& text = laid->text();
  // An "=" target stands for the whole text, so the full range is kept. Otherwise the first
  // occurrence is taken.
  int32_t a = 0, b = static_cast<int32_t>(text.size());
  if (!prefixed(target, "=")) {
    String want = host_text::from_utf8(target);
    size_t at = text.find(want);
    if (want.empty() || at == String::npos) return std::nullopt;
    a = static_cast<int32_t>(at);
    b = a + static_cast<int32_t>(want.size());
  }
  std::vector<WordsRect> rs = laid->range_rects(a, b);
  if (rs.empty()) return std::nullopt;
  // Only the first rectangle is used, so words that wrap are represented by one piece; a box
  // around all pieces could have its centre on other words.
  const WordsRect& r = rs.front();
  // Centred lines are shifted inside the placed width. The shift is looked up at the middle of the
  // rectangle's height, so that it is the one of the line the words stand on.
  double dx =
      n.paint.words_centered != 0 ? laid->line_offset_at(r.y + r.height / 2, n.placed_width) : 0;
  WordsBox4 box{x + (r.x + dx) * scale, y + r.y * scale, x + (r.x + dx + r.width) * scale,
                y + (r.y + r.height) * scale};
  return box;
}

namespace {}  // namespace

// Searches the window's records in index order. `keep` drops a match whose point lies outside the
// window; being covered by something else does not matter here and is settled later by
// `press_point_for`.
std::vector<WindowTarget> drive_targets(const WindowTree& w, const std::string& target) {
  std::vector<WindowTarget> out;
  auto keep = [&](const WindowTarget& t) {
    if (within(w, t.x, t.y)) out.push_back(t);
  };
  // Switches are matched by their label, which must be equal in full, so this form is settled in a
  // loop of its own and never reaches the word rules below.
  if (prefixed(target, "switch:")) {
    String name = host_text::from_utf8(target.substr(7));
    for (int32_t i = 0; i < w.node_count; ++i) {
      const UiNode& r = rec(w, i);
      const std::optional<UiNode::Drawn::Says>& says = r.drawn.says;
      if (!says || says->role != 5 || says->label != name || says->hidden) continue;
      // Written as a negated "greater than" so that a NaN size is rejected along with zero and
      // negative ones.
      if (!(r.laid_width > 0) || !(r.laid_height > 0) || drawn_apart(w, i)) continue;
      keep({r.x + r.laid_width * 0.5, r.y + r.laid_height * 0.5, i, r.x, r.y, r.x + r.laid_width,
            r.y + r.laid_height});
    }
    return out;
  }
  TargetParts parts = read_parts(target);
  bool pictured = prefixed(target, "icon:") || prefixed(target, "img:");
  // "icon:send" becomes "/icon/send/". The slashes on both sides keep it from matching a longer
  // name such as "send-later"; an "img:" name is a plain substring.
  std::string key = prefixed(target, "icon:") ? "/icon/" + target.substr(5) + "/"
                    : pictured                ? target.substr(4)
                                              : std::string();
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    std::string words = to_utf8(r.text);
    bool match = false;
    // The order of the branches decides which rule applies. A named record of kind 0 must equal
    // the target in full even without "=", while text kinds accept a part of their words unless
    // "=" is given.
    if (pictured) {
      bool draws = r.drawn.shapes != nullptr || !r.drawn.lines.empty();
      match = (r.kind == 5 || draws) && !key.empty() &&
              (contains(words, key) || (r.kind == 5 && contains(to_utf8(r.picture_path), key)));
    } else if (r.kind == 0 && !r.drawn.name.empty() && !parts.field) {
      match = to_utf8(r.drawn.name) == (parts.exact ? *parts.exact : target);
    } else if (parts.field) {
      match = r.kind == 3 && contains(field_text(w, r), *parts.field);
    } else if (r.kind == 1 || r.kind == 3 || r.kind == 7) {
      match = parts.exact ? words == *parts.exact : !target.empty() && contains(words, target);
    }
    if (!match) continue;
    // Rows of a virtualised list move under the script; only what stays put is a target.
    if (r.row_index >= 0 || !(r.laid_width > 0) || !(r.laid_height > 0) || drawn_apart(w, i))
      continue;
    WindowTarget t{r.x + r.laid_width * 0.5, r.y + r.laid_height * 0.5, i, r.x, r.y,
                   r.x + r.laid_width,       r.y + r.laid_height};
    // Laid rich words: the point is that of the words asked for, not of the whole record.
    const RichWords* rich = r.drawn.rich.get();
    // Plain targets only: for "=" the whole record is what was asked for, and pictures and fields
    // have no word range to find. The rectangles are relative to the laid words, so the record's
    // position and its padding are added. If the words aren't found, the record's box stays.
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
    keep(t);
  }
  return out;
}

// Searches the view tree with the same target forms as `drive_targets`. The walk hands over each
// node's window position, opacity and scale. The opacity test leaves out nodes that are
// practically invisible, as during a fade.
std::vector<ViewTarget> drive_view_targets(const WindowTree& w, Tree* tree,
                                           const std::string& target) {
  std::vector<ViewTarget> out;
  if (!tree) return out;
  TargetParts parts = read_parts(target);
  const bool icon = prefixed(target, "icon:");
  std::vector<bool> by_words;
  tree->each_placed_all([&](int32_t slot, const PaintedRecord&, double x, double y, double alpha,
                            double scale) {
    if (!(alpha > 0.01)) return;
    const Node& n = tree->node(slot);
    // The slot is paired with its current generation, so the id no longer matches once the slot is
    // reused.
    NodeId id{slot, n.generation};
    std::string words = entry_words(*tree, id);
    std::string label = to_utf8(says_label_of(*tree, id));
    bool match = false;
    if (icon) {
      match = contains(to_utf8(drawn_as_of(*tree, id)), "/icon/" + target.substr(5) + "/");
    } else if (prefixed(target, "img:")) {
      std::string name = target.substr(4);
      if (n.paint.image)
        match = contains(to_utf8(static_cast<const ImageSource*>(n.paint.image.get())->key), name);
      else if (!n.paint.shapes.empty())
        match = contains(to_utf8(drawn_as_of(*tree, id)), name);
    } else if (prefixed(target, "switch:")) {
      std::shared_ptr<const SaysRecord> says = node_says(*tree, id);
      match = says && says->role == 5 && to_utf8(says->label) == target.substr(7);
    } else if (parts.field) {
      TextField* f = node_field(id);
      match = f && contains(to_utf8(f->display_text()), *parts.field);
    } else if (parts.exact) {
      match = words == *parts.exact || (!label.empty() && label == *parts.exact);
    } else if (!has_word_prefix(target)) {
      // Words may match in part but a label only in full: "Save" finds the words "Save all", yet
      // not a node merely labelled "Save all".
      match = (!words.empty() && contains(words, target)) || (!label.empty() && label == target);
    }
    // This also covers plain words that look like a prefixed target. "total: 5" is skipped by the
    // branch above because of its lower-case word and colon, but is still found here when a node
    // shows it.
    bool words_match = !icon && !words.empty() &&
                       ((parts.exact && words == *parts.exact) || contains(words, target));
    if (words_match) match = true;
    if (!match) return;
    // The placed size is in the node's own units, while x and y are already in window coordinates,
    // so the size has to be scaled before the two are added.
    double wd = n.placed_width * scale, ht = n.placed_height * scale;
    if (!(wd > 0) || !(ht > 0)) return;
    ViewTarget t{x + wd * 0.5, y + ht * 0.5, id, x, y, x + wd, y + ht};
    // Matched by its words: the point is that of the words themselves.
    if (words_match)
      if (std::optional<WordsBox4> b = words_box_in(*tree, id, target, x, y, scale))
        t = ViewTarget{(b->left + b->right) * 0.5,
                       (b->top + b->bottom) * 0.5,
                       id,
                       b->left,
                       b->top,
                       b->right,
                       b->bottom};
    // Tested after the box was narrowed to the words, since their centre is the point that will be
    // pressed. The two pushes that follow must stay together: `by_words` is read with the indices
    // of `out`.
    if (!within(w, t.x, t.y)) return;
    out.push_back(t);
    by_words.push_back(words_match);
  });
  // A node found only by its label gives way to words inside it.
  std::vector<ViewTarget> kept;
  for (size_t i = 0; i < out.size(); ++i) {
    bool drop = false;
    // A button labelled "Save" that holds the words "Save" matches twice; the button is dropped
    // and the words stay, so the script sees one target. Two nodes that both matched by words are
    // both kept, even when one holds the other.
    if (!by_words[i])
      for (size_t j = 0; j < out.size() && !drop; ++j)
        drop =
            by_words[j] && !(out[j].node == out[i].node) && tree->holds(out[i].node, out[j].node);
    if (!drop) kept.push_back(out[i]);
  }
  return kept;
}

// Joins both searches, records first. A record index of -1 marks an entry that belongs to the view
// tree. Covered matches are included, which is what lets `find_pressable` tell "absent" from
// "covered".
std::vector<TargetPoint> nodes_with_words(const WindowTree& w, Tree* tree,
                                          const std::string& target) {
  std::vector<TargetPoint> out;
  for (const WindowTarget& t : drive_targets(w, target)) out.push_back({t.x, t.y, t.record, {}});
  for (const ViewTarget& t : drive_view_targets(w, tree, target))
    out.push_back({t.x, t.y, -1, t.node});
  return out;
}

std::optional<DrivePoint> press_point_for(WindowTree& w, Tree* tree, const WindowTarget& t) {
  // The target's own point is tried first, so the clipping walk and the grid search are needed
  // only when it is covered.
  if (!point_misses(w, tree, t.record, t.x, t.y)) return DrivePoint{t.x, t.y};
  double l = std::max(0.0, t.left), top = std::max(0.0, t.top);
  double r = std::min(w.width, t.right), b = std::min(w.height, t.bottom);
  // Ancestors that clip cut the area to what shows.
  int32_t i = rec(w, t.record).parent;
  // The climb starts at the parent, because a record's own clipping cuts its children and not
  // itself. If the clips leave nothing, left passes right or top passes bottom, the grid is empty
  // and the result is nothing.
  for (int32_t steps = 0; i >= 0 && i < w.node_count && steps < w.node_count; ++steps) {
    const UiNode& a = rec(w, i);
    if (a.clips || a.kind == 2) {
      l = std::max(l, a.x);
      top = std::max(top, a.y);
      r = std::min(r, a.x + a.laid_width);
      b = std::min(b, a.y + a.laid_height);
    }
    i = a.parent;
  }
  return nearest_reaching(l, top, r, b, t.x, t.y, [&](double x, double y) {
    return !point_misses(w, tree, t.record, x, y);
  });
}

std::optional<DrivePoint> view_press_point(WindowTree& w, Tree& tree, const ViewTarget& t) {
  // Only the part its clipping ancestors show takes a press: the hit test sees through a
  // scrolled body's edge, the host's input does not, and a press there lands behind it.
  BoundsBox vis = tree.clip_bounds(t.node);
  double l = std::max({0.0, t.left, vis.left}), top = std::max({0.0, t.top, vis.top});
  double r = std::min({w.width, t.right, vis.right});
  double b = std::min({w.height, t.bottom, vis.bottom});
  if (!(r > l) || !(b > top)) return std::nullopt;
  // The preferred point may lie in a part that is scrolled away: with a box from 0 to 100 of which
  // 0 to 40 shows, the centre at 50 is not tried and the search goes to the grid points nearest to
  // it inside the visible part.
  bool shown = t.x >= l && t.x < r && t.y >= top && t.y < b;
  if (shown && view_point_reaches(w, tree, t.node, t.x, t.y)) return DrivePoint{t.x, t.y};
  return nearest_reaching(l, top, r, b, t.x, t.y, [&](double x, double y) {
    return view_point_reaches(w, tree, t.node, x, y);
  });
}

// Each match gives at most one point, records before view nodes. Matches that can't be reached are
// left out, so the result may be empty even though the target is on screen.
std::vector<DrivePoint> press_points(WindowTree& w, Tree* tree, const std::string& target) {
  std::vector<DrivePoint> out;
  for (const WindowTarget& t : drive_targets(w, target))
    if (std::optional<DrivePoint> p = press_point_for(w, tree, t)) out.push_back(*p);
  if (!tree) return out;
  for (const ViewTarget& t : drive_view_targets(w, tree, target))
    if (std::optional<DrivePoint> p = view_press_point(w, *tree, t)) out.push_back(*p);
  return out;
}

// The list must not be empty, as `front` is undefined on an empty vector. The second value is y,
// which grows downwards. The strict comparison keeps the earliest of points at the same height,
// and `topmost_point` does likewise.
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

// Coordinates are cut to whole numbers toward zero, so 12.9 is printed as 12.
std::string at_text(double x, double y) { return "at " + whole_text(x) + "," + whole_text(y); }

// Returns the first text found depth first: the record's own, then that of its children in sibling
// order. The depth limit bounds the recursion and is tested after the record's own text, so the
// deepest record visited can still answer.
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
    // The callback can't end the walk, so once words are found the remaining visits return at
    // once. The node itself counts as inside, and its label is used only when no words turn up.
    if (!found.empty()) return;
    NodeId id{slot, tree.node(slot).generation};
    if (!(id == node) && !tree.holds(node, id)) return;
    found = entry_words(tree, id);
  });
  return found.empty() ? to_utf8(says_label_of(tree, node)) : found;
}

// Builds a line such as: at 40,60 a tree node taking presses 0,50 200x44 holding "Send". The
// node's position comes from walking the placed nodes; one that the walk doesn't meet is reported
// as not drawn.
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
               whole_text(n.placed_width * scale) + "x" + whole_text(n.placed_height * scale);
      });
  if (!drawn) return out + " not drawn this frame";
  std::string words = words_inside(tree, node);
  if (!words.empty()) out += " holding \"" + words + "\"";
  return out;
}

}  // namespace

// Names the cause in the order in which presses are settled: first a view node that takes the
// press, then a view node that merely lies there, then the window's own press target, and last
// nothing at all.
std::string why_not_pressable(WindowTree& w, Tree* tree, double x, double y) {
  if (tree) {
    if (std::optional<NodeId> v = point_view(w, tree, x, y))
      return explain_view_node(*tree, x, y, "a tree node taking presses", *v);
    // A second hit test is needed because `point_view` gives nothing for a node that doesn't take
    // presses. Such a node is blamed only when neither a press target nor a window region claims
    // the point, since those would explain more.
    PointHit hit = tree->hit_test(x, y, false);
    if (press_target_at(w, w.hit_ids, w.hit_rects, x, y) == 0 && !hit_target_at(w, x, y, true) &&
        hit.target.kind != HitTarget::None)
      return explain_view_node(*tree, x, y, "a tree node lying over it", hit.target.id);
  }
  int32_t id = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  if (id != 0) {
    bool drag = false;
    // A drag region is known by the same id as the press target, so finding the id in this list
    // only changes the label.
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
    // The press target's id came from the hit lists but no current record carries it, so there is
    // no position or text to give.
    return at_text(x, y) + " " + label + " not built this frame";
  }
  return "nothing at " + whole_text(x) + "," + whole_text(y);
}

// Meant for a target that gave no press point within `waited` milliseconds. It separates a target
// that isn't there from one that is covered, and gives a reason for each match, joined by "; ".
// The reasons are taken at each match's preferred point, not at the other points that were tried.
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

namespace {

// The first icon drawn inside the node (itself included), as "icon:NAME".
std::string icon_inside(Tree& tree, NodeId node) {
  std::string found;
  tree.each_placed_all([&](int32_t slot, const PaintedRecord&, double, double, double, double) {
    if (!found.empty()) return;
    NodeId id{slot, tree.node(slot).generation};
    if (!(id == node) && !tree.holds(node, id)) return;
    std::string drawn = to_utf8(drawn_as_of(tree, id));
    size_t at = drawn.find("/icon/");
    if (at == std::string::npos) return;
    // From "/icon/send/24" the name runs from just past the 6 characters of "/icon/" to the next
    // slash, giving "icon:send", a form that works as a target. Without a later slash the rest of
    // the text is taken.
    size_t end = drawn.find('/', at + 6);
    found = "icon:" + drawn.substr(at + 6, end == std::string::npos ? end : end - at - 6);
  });
  return found;
}

}  // namespace

// Lists the controls that a press can reach now, each with a name and a point. The boxes are
// gathered in one walk, and the hit tests run after it has ended.
std::vector<DriveControl> pressable_controls(WindowTree& w, Tree* tree) {
  std::vector<DriveControl> out;
  if (!tree) return out;
  std::vector<ViewTarget> found;
  tree->each_placed_all([&](int32_t slot, const PaintedRecord&, double x, double y, double alpha,
                            double scale) {
    const Node& n = tree->node(slot);
    // A drag handler makes a control only when the node has no `drag_accepts`; a press handler is
    // enough by itself.
    bool takes =
        n.cold_read().press_handler || (n.cold_read().drag_handler && !n.cold_read().drag_accepts);
    if (!(alpha > 0.01) || !takes || n.press_off || n.refuses_presses) return;
    double wd = n.placed_width * scale, ht = n.placed_height * scale;
    if (!(wd > 0) || !(ht > 0)) return;
    found.push_back({x + wd * 0.5, y + ht * 0.5, NodeId{slot, n.generation}, x, y, x + wd, y + ht});
  });
  for (const ViewTarget& t : found) {
    std::optional<DrivePoint> p = view_press_point(w, *tree, t);
    if (!p) continue;
    // The name falls back from the label to the words inside, then to an icon, and last to the
    // size, such as "box 44x44", so no control is listed without a name.
    std::string name = to_utf8(says_label_of(*tree, t.node));
    if (name.empty()) {
      std::string words = words_inside(*tree, t.node);
      name = words;
    }
    if (name.empty()) name = icon_inside(*tree, t.node);
    if (name.empty())
      name = "box " + whole_text(t.right - t.left) + "x" + whole_text(t.bottom - t.top);
    out.push_back({name, p->first, p->second});
  }
  return out;
}

// Only the vertical centre decides whether words count as on screen: a row scrolled more than half
// out is left out, while words off to the side are still listed. Records come first, then view
// nodes, so the order isn't strictly top to bottom.
std::vector<std::string> screen_words(const WindowTree& w, Tree* tree) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    double cy = r.y + r.laid_height * 0.5;
    if ((r.kind == 1 || r.kind == 7) && !r.text.empty() && cy >= 0 && cy <= w.height)
      out.push_back(to_utf8(r.text));
  }
  if (tree)
    tree->each_placed_all(
        [&](int32_t slot, const PaintedRecord&, double, double y, double alpha, double scale) {
          const Node& n = tree->node(slot);
          double cy = y + n.placed_height * scale * 0.5;
          std::string words = entry_words(*tree, NodeId{slot, n.generation});
          if (alpha > 0.01 && !words.empty() && cy >= 0 && cy <= w.height) out.push_back(words);
        });
  return out;
}

// Uses the same rules as `screen_words`, so both list the same entries in the same order. An entry
// reads "Send@10,20,60,24" for x, y, width and height, with the size of view nodes scaled to the
// window.
std::string screen_boxes(const WindowTree& w, Tree* tree) {
  std::string out;
  auto add = [&](const std::string& words, double x, double y, double wd, double ht) {
    if (!out.empty()) out += " | ";
    out += words + "@" + whole_text(x) + "," + whole_text(y) + "," + whole_text(wd) + "," +
           whole_text(ht);
  };
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    double cy = r.y + r.laid_height * 0.5;
    if ((r.kind == 1 || r.kind == 7) && !r.text.empty() && cy >= 0 && cy <= w.height)
      add(to_utf8(r.text), r.x, r.y, r.laid_width, r.laid_height);
  }
  if (tree)
    tree->each_placed_all(
        [&](int32_t slot, const PaintedRecord&, double x, double y, double alpha, double scale) {
          const Node& n = tree->node(slot);
          double cy = y + n.placed_height * scale * 0.5;
          std::string words = entry_words(*tree, NodeId{slot, n.generation});
          if (alpha > 0.01 && !words.empty() && cy >= 0 && cy <= w.height)
            add(words, x, y, n.placed_width * scale, n.placed_height * scale);
        });
  return out;
}

std::string screen_summary(const WindowTree& w, Tree* tree, size_t cap) {
  std::u16string out;
  for (const std::string& words : screen_words(w, tree)) {
    if (!out.empty()) out += u" | ";
    out += host_text::from_utf8(words);
  }
  // The text is joined as UTF-16 so that the cap counts units and not UTF-8 bytes. A cap of 0
  // means no limit; a cut text ends in an ellipsis and is one unit longer than the cap.
  if (cap > 0 && out.size() > cap) out = out.substr(0, cap) + u"\u2026";
  return to_utf8(out);
}

}  // namespace ulra
