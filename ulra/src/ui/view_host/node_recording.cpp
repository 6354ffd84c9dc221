/*
 * Records one node's shadow, box and words as a list of instances that can be replayed apart from
 * the window. Painting appends to the window's own array, starting at the node's corner as 0, 0;
 * the new tail is then copied out, its indexes are made relative, and the array's count is put
 * back. Words are laid out and shortened before they are pushed. The installer at the end hooks
 * the recorder up and gives each current tree a way to measure words.
 */
#include "ui/view_host/node_recording.h"

#include <algorithm>
#include <cmath>

#include "paint/colour.h"
#include "paint/measure_words.h"
#include "paint/text_paint.h"
#include "signals/graph.h"
#include "ui/style/current_theme.h"
#include "ui/text/text_layout.h"
#include "ui/view_host/window_host.h"

namespace ulra {

namespace {

// The node's words zoom, by the tree's rule for one node (its slot is not at hand here).
double words_zoom(const Tree& tree, const Node& n) {
  if (n.inherited_mark != 0 || n.ignores_text_scale || !tree.text_scale) return 1.0;
  return untracked([&] { return tree.text_scale(); });
}

// The low byte of a colour is its alpha, so 0x000000ff is solid black and visible, while
// 0xffffff00 is not.
bool visible(uint32_t colour) { return (colour & 0xffu) != 0; }

// A fitted text wins over the plain words, but an empty one does not count; null means there is
// nothing to lay out.
const String* shown_text(const PaintRecord& p) {
  if (p.words_fitted && !p.words_fitted->empty()) return &*p.words_fitted;
  if (!p.words.empty()) return &p.words;
  return nullptr;
}

}  // namespace

std::shared_ptr<const TextLayout> node_words_layout(const Tree& tree, const Node& n, double width) {
  const String* text = shown_text(n.paint);
  if (text == nullptr) return nullptr;
  const TextLook& look = n.paint.words_look;
  const double zoom = words_zoom(tree, n);
  TextLayoutPtr laid = lay_plain_words(*text, look, 0, width, zoom);
  // Only text that does not wrap is shortened. The half unit of slack keeps rounding from cutting
  // a text that just fits.
  if (look.wraps == 0 && laid->width > width + 0.5) {
    auto relayout = [&](const String& t) { return lay_one_line(t, look, 0, zoom); };
    laid = ellipsize_text(*text, laid, width, relayout);
  }
  return laid;
}

RecordedPaint record_node_paint(WindowTree& window, const Tree& tree, const Node& n, double width,
                                double height, bool edge_apart) {
  RecordedPaint out;
  PaintRecording& rec = out.recording;
  InstanceArray& arr = window.instances;
  const int32_t start = arr.count;
  const size_t pieces_start = arr.pieces.size();
  const PaintRecord& p = n.paint;
  const double r = p.radius;

  // The box: shadow, ground and edge.
  if (p.shadow.size > 0 && visible(p.shadow.colour))
    push_inst(arr, 0, 0, width, height, r, static_cast<double>(InstanceKind::shadow), 0,
              p.shadow.size, p.shadow.colour, 1.0, 0, 0, 0, 1.0);
  uint32_t ground = p.ground.value_or(0);
  // An overlay colour is blended onto the ground if there is one and otherwise serves as the
  // ground itself.
  if (p.ground_over) ground = p.ground ? color_over(ground, *p.ground_over) : *p.ground_over;
  const double ew = p.edge.width > 0 ? p.edge.width : 0;
  const bool edge_visible = ew > 0 && visible(p.edge.colour);
  if (ew > 0 && edge_apart) {
    // The fill shows inside the border only; the edge goes over the children later.
    if (visible(ground)) push_box(arr, 0, 0, width, height, r, ground, ew, 0, 1.0);
    // The edge is blended with the ground beforehand, because the fill stops inside the border and
    // leaves nothing beneath the edge to blend with.
    uint32_t edge = visible(ground) ? color_over(ground, p.edge.colour) : p.edge.colour;
    if (visible(edge)) {
      rec.edge_index = arr.count - start;
      push_box(arr, 0, 0, width, height, r, 0, ew, edge, 1.0);
    }
  } else if (visible(ground) || edge_visible) {
    push_box(arr, 0, 0, width, height, r, ground, edge_visible ? ew : 0, p.edge.colour, 1.0);
  }
  rec.box_end = arr.count - start;
  rec.edge_apart = edge_apart;

  // The words.
  if (TextLayoutPtr laid = node_words_layout(tree, n, width)) {
    uint32_t ink = 0;
    if (p.ink) {
      ink = *p.ink;
    } else {
      // Without an ink of its own the node takes the theme's, or solid black if that is invisible.
      // The flag tells the caller that this recording depends on the theme.
      ink = untracked([] { return current_theme().fg; });
      if (!visible(ink)) ink = 0x000000ffu;
      out.theme_bound = true;
    }
    const int32_t words_start = arr.count;
    const double centring = p.words_centered != 0 ? width : -1;
    push_text_layout(arr, *laid, 0, 0, ink, 1.0, centring, &rec.snaps, nullptr);
    // Snap entries come back with indexes into the window's array; taking off the start makes them
    // count from this recording's first instance.
    for (SnapEntry& e : rec.snaps) e.index -= start;
    out.has_text = true;
    // Tested again after shortening, since even the shortened line can be wider than the node; the
    // range marks which instances stick out.
    if (p.words_look.wraps == 0 && laid->width > width + 0.5) {
      rec.overflow_start = words_start - start;
      rec.overflow_end = arr.count - start;
    }
  }

  // Cut what was appended back out of the window's arrays.
  rec.instances.assign(arr.numbers.begin() + static_cast<ptrdiff_t>(start) * kInstanceSize,
                       arr.numbers.begin() + static_cast<ptrdiff_t>(arr.count) * kInstanceSize);
  if (arr.pieces.size() > pieces_start) {
    // Pieces take four numbers each, and a shape band stores the index of its piece. If 8 numbers
    // were there before, the shift is 2 and index 5 becomes 3 in the recording's own list.
    const double shift = static_cast<double>(pieces_start / 4);
    for (int32_t i = 0; i < rec.count(); ++i) {
      double* q = rec.instances.data() + static_cast<size_t>(i) * kInstanceSize;
      if (q[5] == static_cast<double>(InstanceKind::shape_band)) q[12] -= shift;
    }
    rec.pieces.assign(arr.pieces.begin() + static_cast<ptrdiff_t>(pieces_start), arr.pieces.end());
    arr.pieces.resize(pieces_start);
  }
  rec.classes.assign(static_cast<size_t>(rec.count()), 0);
  rec.width = width;
  rec.height = height;
  rec.scale = window.scale;
  if (rec.count() > 0) {
    // The bounds start inside out so that the first instance sets all four sides; their middle is
    // the centre. An empty recording skips this, as it would have no bounds.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int32_t i = 0; i < rec.count(); ++i) {
      const double* q = rec.instances.data() + static_cast<size_t>(i) * kInstanceSize;
      x0 = std::min(x0, q[0]);
      y0 = std::min(y0, q[1]);
      x1 = std::max(x1, q[0] + q[2]);
      y1 = std::max(y1, q[1] + q[3]);
    }
    rec.centre_x = (x0 + x1) / 2;
    rec.centre_y = (y0 + y1) / 2;
  }
  out.border_index = rec.edge_index;
  // Lowering the count gives the tail back to the window. It must come after the copy and the
  // loops above, which depend on the appended range.
  arr.count = start;
  return out;
}

// Returns true only when it sets the measure, so a tree that already has one is left alone and the
// caller can tell the first time.
bool install_words_measure(Tree& tree) {
  if (tree.plain_measure) return false;
  tree.plain_measure = [](const String& text, double size, double limit, double zoom) {
    TextLook look;
    // The measure is handed the size alone: the default look's leading, at that size.
    look.line_height = size > 0 ? TextLook{}.line_height * size / TextLook{}.size : 0;
    look.size = size;
    // A limit of zero or more turns wrapping on; a negative one measures the text as unwrapped.
    look.wraps = limit >= 0 ? 1 : 0;
    auto [w, h] = measure_plain_words(text, look, limit, zoom);
    LaidSize got;
    got.width = w;
    got.height = h;
    return got;
  };
  return true;
}

void install_node_painter() {
  node_recorder() = record_node_paint;
  WindowHostHooks& h = window_host_hooks();
  // A tree made before the measure was there lays its words again in the next frame.
  auto earlier = h.after_build;
  // The hook set before is kept by value and runs first, so installing this one adds to the chain
  // instead of replacing it.
  h.after_build = [earlier](WindowTree& w) {
    if (earlier) earlier(w);
    Tree* tree = current_view_tree.get();
    // Stops here once the tree has its measure, so the walk over all nodes happens once for a tree
    // and not after every build.
    if (tree == nullptr || !install_words_measure(*tree)) return;
    bool any = false;
    for (int32_t slot : tree->order) {
      const Node& n = tree->node(slot);
      if (n.alive && !n.paint.words.empty() && n.layout.measure) {
        tree->mark_layout(slot);
        any = true;
      }
    }
    // A new frame is requested only if some living node with words and a measure was marked.
    if (any) tree_frame_request();
  };
}

}  // namespace ulra
