/*
 * Finds the words in the view tree that may be selected and describes where they lie. Scopes are
 * stored in the tree's extra data, and the nearest one at or above a node decides for it. The
 * collecting walk lays out the words of each node that passes the visibility and scope tests, and
 * the box builder wraps each layout so that points become text offsets and ranges become
 * rectangles. The pointer test applies similar filters but lays nothing out.
 */
#include "window_input/selectable_text.h"

#include <algorithm>
#include <cmath>

#include "paint/line_breaks.h"
#include "view/node_state.h"
#include "view/tree.h"
#include "window_host/node_recording.h"
#include "words/rich_measure.h"

namespace ulra {

namespace {

// A node's words laid at its width as they are drawn; none without words.
LaidWordsPtr laid_words_of(const Tree& tree, const Node& n, double width, bool& wraps) {
  // Rich runs win over plain words. The extras hook may be empty, which counts as having no rich
  // words.
  const NodeRecordExtras* extra = node_paint_extras() ? node_paint_extras()(tree, n) : nullptr;
  const double zoom = node_words_zoom(tree, n);
  if (extra != nullptr && extra->rich && !extra->rich->runs.empty()) {
    wraps = extra->rich->wrap;
    return rich_words_layout(*extra->rich, width, zoom).laid;
  }
  // Fitted words replace the full ones when present, so offsets refer to the fitted text.
  const String& text = n.paint.words_fitted && !n.paint.words_fitted->empty()
                           ? *n.paint.words_fitted
                           : n.paint.words;
  if (text.empty()) return nullptr;
  WordsRun run;
  run.text = text;
  wraps = n.paint.words_look.wraps != 0;
  return text_lines_at_width({run}, n.paint.words_look, width, zoom, false).laid;
}

// Tells whether a node has words without the cost of a layout, so the walks can drop wordless
// nodes first.
bool has_words(const Tree& tree, const Node& n) {
  if (!n.paint.words.empty()) return true;
  const NodeRecordExtras* extra = node_paint_extras() ? node_paint_extras()(tree, n) : nullptr;
  return extra != nullptr && extra->rich && !extra->rich->runs.empty();
}

// The scope test shared by both visitors: words outside a selectable scope, or whose scope
// says no, are not selectable.
template <class Test>
bool in_selectable_scope(Tree& tree, NodeId id, Test test) {
  // Only the nearest scope counts: an inner one with selectable off shuts out its subtree even
  // inside a selectable outer one. A predicate that is not set counts as yes.
  const SelectionScope* s = nearest_selection_scope(tree, id);
  return s != nullptr && s->selectable && (!test(*s) || test(*s)());
}

// Offsets under a point and line rectangles of laid words, in the words' own units.
struct LaidWordsLayout final : WordsLayout {
  // Must not be null, since the methods use it unchecked; words_layout_of keeps null out.
  LaidWordsPtr laid;
  explicit LaidWordsLayout(LaidWordsPtr l) : laid(std::move(l)) {}
  int32_t line_at(double y) const {
    const LaidWords& L = *laid;
    if (L.line_count() == 0) return -1;
    for (size_t l = 0; l < L.line_count(); ++l)
      if (y < L.line_tops[l] + L.line_heights[l]) return static_cast<int32_t>(l);
    return static_cast<int32_t>(L.line_count()) - 1;
  }
  int32_t offset_at(double x, double y) const override {
    const LaidWords& L = *laid;
    const int32_t line = line_at(y);
    if (line < 0) return 0;
    const ShapedRuns& s = L.runs();
    const int32_t first = L.line_starts[size_t(line)], end = L.line_ends[size_t(line)];
    for (int32_t k = first; k < end; ++k) {
      // The midpoint splits a cluster between the offsets on either side: at x 10 with advance 8,
      // a point at 13 gives this cluster's start, while 14 moves on to the next.
      const double mid = L.cluster_x[size_t(k)] + s.advance[size_t(k)] / 2;
      if (x < mid) return s.cluster_start[size_t(k)];
    }
    // Past the line's last character: before a closing break, else at the line's end.
    if (end > first && is_line_break_char(char32_t(s.first_char[size_t(end - 1)])))
      return s.cluster_start[size_t(end - 1)];
    // The line's end is exclusive, so it indexes the cluster after the line; after the last
    // cluster there is none and the text length stands in.
    return end < static_cast<int32_t>(s.size()) ? s.cluster_start[size_t(end)] : L.text_length;
  }
  std::vector<Rect> range_rects(int32_t start, int32_t end) const override {
    std::vector<Rect> out;
    for (const WordsRect& r : laid->range_rects(start, end))
      out.push_back(Rect{r.x, r.y, r.width, r.height});
    return out;
  }
  double line_width_at(double y) const override {
    const int32_t line = line_at(y);
    return line < 0 ? 0 : laid->line_widths[size_t(line)];
  }
};

}  // namespace

void set_selection_scope(View v, SelectionScope scope) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return;
  std::shared_ptr<SelectionScopes>& all = tree_extra(*v.tree).selection_scopes;
  if (!all) all = std::make_shared<SelectionScopes>();
  const NodeId id = v.id();
  // Replacing in place keeps one entry per node, which the lookup's first match relies on.
  for (auto& [node, s] : all->scopes)
    if (node == id) {
      s = std::move(scope);
      return;
    }
  // Entries of nodes that are gone make room first.
  std::erase_if(all->scopes, [&](const auto& e) { return !v.tree->is_live(e.first); });
  all->scopes.emplace_back(id, std::move(scope));
}

// The result points into the stored list, so it must not be kept across a call that sets a scope,
// which may move the entries.
const SelectionScope* nearest_selection_scope(Tree& tree, NodeId node) {
  const std::shared_ptr<SelectionScopes>& all = tree_extra(tree).selection_scopes;
  if (!all || all->scopes.empty() || !tree.is_live(node)) return nullptr;
  int32_t slot = node.slot;
  // The step limit ends the climb even if the parent links formed a loop.
  for (int32_t steps = 0; slot >= 0 && steps <= tree.size(); ++steps) {
    // The current generation goes into the id so that a scope left by an earlier node in a reused
    // slot does not match.
    const NodeId id{slot, tree.node(slot).generation};
    for (const auto& [n, s] : all->scopes)
      if (n == id) return &s;
    slot = tree.node(slot).parent;
  }
  return nullptr;
}

std::vector<SelectableText> collect_selectable_text(Tree& tree) {
  std::vector<SelectableText> out;
  tree.each_placed(
      [&](int32_t slot, const PaintedRecord&, double x, double y, double alpha, double scale) {
        const Node& n = tree.node(slot);
        const NodeId id{slot, n.generation};
        if (!has_words(tree, n) || alpha <= 0 || !tree.top_layer_shown(id)) return;
        if (!in_selectable_scope(tree, id, [](const SelectionScope& s) { return s.read_back; }))
          return;
        bool wraps = false;
        // The layout uses the unscaled width; scale enters only in the visible box below.
        LaidWordsPtr laid = laid_words_of(tree, n, n.placed_width, wraps);
        if (!laid) return;
        const BoundsBox b = tree.clip_bounds(id);
        const View v = View::ref_at(tree, slot);
        SelectableText t;
        t.key = selection_key(v);
        t.path = selection_path(v);
        t.layer = tree.layer_of_id(id);
        t.laid = std::move(laid);
        t.x = x;
        t.y = y;
        // Left, top, right, bottom of the node's scaled box cut to its clip. With x 10, width 100,
        // scale 2 and a clip right of 150, the right edge is min(210, 150) = 150. A node clipped
        // away entirely is still listed, with edges that may cross.
        t.visible = {std::max(x, b.left), std::max(y, b.top),
                     std::min(x + n.placed_width * scale, b.right),
                     std::min(y + n.placed_height * scale, b.bottom)};
        t.scale = scale;
        // -1 marks words that do not wrap.
        t.wrap_width = wraps ? n.placed_width : -1;
        t.node = id;
        out.push_back(std::move(t));
      },
      false);
  return out;
}

bool point_over_selectable_text(Tree& tree, double px, double py) {
  // Text is selectable only inside a scope: without one, no node needs walking.
  const std::shared_ptr<SelectionScopes>& scopes = tree_extra(tree).selection_scopes;
  if (!scopes || scopes->scopes.empty()) return false;
  bool over = false;
  tree.each_placed(
      [&](int32_t slot, const PaintedRecord&, double x, double y, double alpha, double scale) {
        // The walk continues after a hit, so later visits return at once and cannot overwrite the
        // answer.
        if (over) return;
        const Node& n = tree.node(slot);
        const NodeId id{slot, n.generation};
        if (!has_words(tree, n) || !(alpha > 0) || !tree.top_layer_shown(id)) return;
        // Right and bottom edges are exclusive, so nodes that touch do not both claim a point. The
        // whole node box counts, blank space beside the words included.
        if (!(x <= px && px < x + n.placed_width * scale && y <= py &&
              py < y + n.placed_height * scale))
          return;
        const BoundsBox b = tree.clip_bounds(id);
        if (!(b.left <= px && px < b.right && b.top <= py && py < b.bottom)) return;
        // A refusal leaves the flag false, so another node under the point can still match.
        over = in_selectable_scope(tree, id, [](const SelectionScope& s) { return s.pointer; });
      },
      false);
  return over;
}

// Null stays null, so a caller can pass on a missing layout.
std::shared_ptr<const WordsLayout> words_layout_of(LaidWordsPtr laid) {
  if (!laid) return nullptr;
  return std::make_shared<LaidWordsLayout>(std::move(laid));
}

std::vector<SelectionWordsBox> selectable_words_boxes(Tree& tree) {
  std::vector<SelectionWordsBox> out;
  for (SelectableText& t : collect_selectable_text(tree)) {
    SelectionWordsBox b;
    b.key = std::move(t.key);
    b.owner = WordsOwner{true, t.layer};
    b.node = t.node;
    b.view_node = t.node;
    b.path = std::move(t.path);
    // Text and layout come from the same laid words, which keeps offsets from the layout valid in
    // the text.
    b.text = t.laid->text();
    b.laid = words_layout_of(t.laid);
    b.origin_x = t.x;
    b.origin_y = t.y;
    b.x0 = t.visible[0];
    b.y0 = t.visible[1];
    b.x1 = t.visible[2];
    b.y1 = t.visible[3];
    b.scale = t.scale;
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace ulra
