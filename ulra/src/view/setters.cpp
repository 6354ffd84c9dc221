// The node property setters. Each bound property is one row: its id, what a change marks,
// its value type, the writer that puts a plain value into the node and the equality by which
// a watched value counts as unchanged. Every setter hands its row to the one binder.
#include "view/binding.h"

#include <algorithm>
#include <cmath>

#include "layout/properties.h"
#include "view/node_queries.h"
#include "view/node_state.h"

namespace ulra {

namespace {

// The rows store these as their int32_t kind, which bind_row passes to the binder along with the
// property's id. kStamp stands for ChangeKind::Everything.
constexpr int32_t kLayout = int32_t(ChangeKind::Layout), kRepaint = int32_t(ChangeKind::Repaint),
                  kPlacing = int32_t(ChangeKind::Placing),
                  kBoth = int32_t(ChangeKind::LayoutAndRepaint),
                  kStamp = int32_t(ChangeKind::Everything);

// The equality for a row that declares no eq of its own. A double that is not a number is unequal
// to itself, so here it counts as changed each time it is compared.
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
// Two empty values are equal, and an empty one differs from 0: for a width, empty means an
// undefined length while 0 is a real size.
bool same_optional(const std::optional<double>& a, const std::optional<double>& b) {
  // The first test makes both sides full or both empty, so once a holds a value b can be read as
  // well.
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Rows of the property table. `write` gets the tree and slot beside the node, so the size
// rules the writers end with can run.
// A size, radius, opacity or scale may come from content: outside its range it is reported
// once and clamped, and one that is not a number keeps the last good value (false).
[[gnu::noinline]] bool clamp_number(double& v, double lo, double hi, const char* what) {
  // The text names the property and its range but not the value, so repeated bad writes to one
  // property give the same text. Building it here, out of line, keeps the string work away from
  // the setters' usual path.
  report_rule(std::string("View::") + what + ": a value that is not a number or lies outside " +
              std::to_string(lo) + " to " + std::to_string(hi) +
              " was clamped, or left at its last good value");
  // Only a value that is not a number differs from itself. This must come before the clamp: such a
  // value is not below lo either, so the next line would turn it into hi.
  if (v != v) return false;
  // Expects a value already known to lie outside the range, so whatever is not below lo is above
  // hi. For alpha, -0.2 becomes 0 and 1.7 becomes 1; a value inside the range would wrongly end at
  // hi.
  v = v < lo ? lo : hi;
  return true;
}
// Inline: a value outside its range is rare, and every size and radius setter passes here.
inline bool sane_number(double& v, double lo, double hi, const char* what) {
  // A value that is not a number fails both comparisons and so reaches clamp_number, the one case
  // that answers false. Infinity is clamped like other large values: an infinite width becomes
  // kMaxSize and is written.
  return (v >= lo && v <= hi) || clamp_number(v, lo, hi, what);
}
// The upper bound for width, height, gap and radius. It is finite, so an infinite value from
// content is stored as 1e9.
constexpr double kMaxSize = 1e9;

// Alpha marks placing only, with neither layout nor repaint. When sane_number answers false
// nothing is written, and the node keeps the alpha it had.
struct AlphaRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Alpha;
  static constexpr int32_t kind = kPlacing;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    double a = v;
    if (sane_number(a, 0, 1, "alpha")) n.paint.alpha = a;
  }
};
// The tree is told of the write as well as the node. For a live getter, set_ground goes on to hand
// the binding to take_colour_writes, so do not count on each later colour passing through this
// writer.
struct GroundRow {
  using T = uint32_t;
  static constexpr PropertyKind id = PropertyKind::Ground;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.ground = v;
    t.note_ground_write(slot);
  }
};
struct InkRow {
  using T = uint32_t;
  static constexpr PropertyKind id = PropertyKind::Ink;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.ink = v; }
};
// New words can change both the size and the picture of a node, hence a kind that marks layout and
// repaint together.
struct WordsRow {
  using T = String;
  static constexpr PropertyKind id = PropertyKind::Words;
  static constexpr int32_t kind = kBoth;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.words = v;
    // Runs kept for the previous text do not fit the new one, so they are emptied before the size
    // rules run.
    n.paint.words_runs.clear();
    t.size_changed(slot);
    // The writer has only the tree and the slot, so the handle is built again from them to reach
    // words_changed, which wakes whoever watches this node's words.
    View::ref_at(t, slot).words_changed();
  }
};
// Marks placing through its kind and repaint by hand in the writer.
struct GroundDrawnRow {
  using T = GroundBox;
  static constexpr PropertyKind id = PropertyKind::GroundDrawn;
  static constexpr int32_t kind = kPlacing;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.ground_drawn = v;
    // The recorded paint holds the ground, so it is recorded again.
    t.mark_repaint(slot);
  }
};
// An empty width is written as an undefined length. A width of 2e9 is written as 1e9, and one that
// is not a number changes neither the style nor the size rules.
struct WidthRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::Width;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    double w = v.value_or(0);
    // The check is skipped for an empty value, where w is only the placeholder 0 and is not used
    // below.
    if (v && !sane_number(w, 0, kMaxSize, "width")) return;
    set_width(n.layout.style, v ? points(w) : undefined_length());
    t.size_changed(slot);
  }
};
// Uses the same id as WidthRow, so to the binder a fraction and a width in points are one property
// of the node. Its value is a plain double, so unlike WidthRow it has no empty state.
struct WidthFractionRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Width;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    write_width_fraction(n.layout.style, v);
    t.size_changed(slot);
  }
};
// Shares its id with HeightRow in the same way as the two width rows share theirs.
struct HeightFractionRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Height;
  static constexpr int32_t kind = kLayout;
  // A height does not take part in the width rules.
  static void write(Tree&, int32_t, Node& n, const T& v) {
    write_height_fraction(n.layout.style, v);
  }
};
// A gap that is not a number leaves the style as it was; a negative one is written as 0.
struct GapRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Gap;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    double g = v;
    if (sane_number(g, 0, kMaxSize, "gap")) write_gap(n.layout.style, g);
  }
};
// An empty value is handed on as it is, so write_max_height deals with the case of no limit. As
// with the other height rows, no width rule is run afterwards.
struct MaxHeightRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::MaxHeight;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_max_height(n.layout.style, v); }
};
struct MinHeightRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::MinHeight;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_min_height(n.layout.style, v); }
};
// The limit is kept on the node instead of being written to the style here. Both fields are set
// before size_changed is called, so the rules run with the new value in place.
struct MaxWidthRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::MaxWidth;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.max_width_value = v;
    // Kept apart from the value, because an empty limit that was given must be told from one never
    // set: both have an empty max_width_value.
    n.max_width_given = true;
    t.size_changed(slot);
  }
};
// Kept on the node with a given flag, as the maximum is, but followed by shrink_and_min_width,
// since the minimum and the shrink factor are settled together.
struct MinWidthRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::MinWidth;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.min_width_value = v;
    n.min_width_given = true;
    t.shrink_and_min_width(slot);
  }
};
// An explicit factor takes the place of the on/off form: shrinks is cleared and the factor stored
// before the two rules run, so they do not see a mix of both settings.
struct ShrinkRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Shrink;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.shrinks = false;
    n.shrink_factor = v;
    t.shrink_and_min_width(slot);
    t.size_changed(slot);
  }
};
// The on/off form of shrinking, under the same id as ShrinkRow. On leaves no explicit factor, off
// leaves a factor of 0.0, so after a write shrinks and a stored factor are not both set.
struct ShrinksRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::Shrink;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& on) {
    n.shrinks = on;
    if (on) {
      // A factor left by an earlier set_shrink or by an off value would otherwise outlive the
      // switch to on.
      n.shrink_factor.reset();
      t.text_sizing(slot);
    } else {
      n.shrink_factor = 0.0;
      // Layout is marked by hand only when write_shrink_off answers true; the rules that follow
      // run either way.
      if (write_shrink_off(n.layout.style)) t.mark_layout(slot);
      t.shrink_and_min_width(slot);
    }
    t.size_changed(slot);
    t.mount_up(slot);
  }
};
// Shares its id with LinesUpBaselineRow and LinesUpMiddleRow below, so the three forms are one
// property to the binder.
struct LinesUpRow {
  using T = std::optional<LinesUp>;
  static constexpr PropertyKind id = PropertyKind::LinesUp;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_lines_up(n.layout.style, v); }
};
struct LiesAlongRow {
  using T = LiesAlong;
  static constexpr PropertyKind id = PropertyKind::LiesAlong;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_lies_along(n.layout.style, v); }
};
struct AspectRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Aspect;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_aspect(n.layout.style, v); }
};
struct NowhereRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::Nowhere;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_nowhere(n.layout.style, v); }
};
struct FillsAcrossRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::FillsAcross;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_fills_across(n.layout.style, v); }
};
// Compares with says_equal in place of the shared_ptr's own ==, which would only compare
// addresses.
struct SaysRow {
  using T = std::shared_ptr<const SaysRecord>;
  static constexpr PropertyKind id = PropertyKind::Says;
  static constexpr int32_t kind = kStamp;
  static constexpr auto eq = says_equal;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    // An empty record is stored only when the node already has a cold record to clear. A node that
    // has none is not given one just to hold nothing.
    if (v || n.cold_record) n.cold().says = v;
  }
};
struct HidesRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::Hides;
  static constexpr int32_t kind = kStamp;
  // A node that hides loses a focus inside it, as one that stops taking presses does.
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.hides = v;
    // Runs after hides is stored, so the hook finds the node already hidden. It is optional, and
    // it is not called when the node is shown again.
    if (v && t.presses_off_hook) t.presses_off_hook(t, slot);
  }
};
struct AllowEllipsisRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::AllowEllipsis;
  static constexpr int32_t kind = kStamp;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.allows_ellipsis = v; }
};
struct DrawnAsRow {
  using T = String;
  static constexpr PropertyKind id = PropertyKind::DrawnAs;
  static constexpr int32_t kind = kStamp;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.drawn_as = v; }
};
struct ShadowRow {
  using T = NodeShadow;
  static constexpr PropertyKind id = PropertyKind::Shadow;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.shadow = v; }
};
// The default equality compares the pointers, so a new halo object counts as a change even if its
// contents match the old one.
struct WordsHaloRow {
  using T = std::shared_ptr<const void>;
  static constexpr PropertyKind id = PropertyKind::WordsHalo;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.words_halo = v; }
};
// A look can alter the size of the words, how they shrink and how they are painted, so the writer
// runs the size, text and style steps after storing it. The look goes in first because those steps
// work on the node.
struct WordsLookRow {
  using T = TextLook;
  static constexpr PropertyKind id = PropertyKind::WordsLook;
  static constexpr int32_t kind = kBoth;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.words_look = v;
    t.size_changed(slot);
    t.text_sizing(slot);
    // Only a node that shows text has its shrink and minimum width settled again here; for other
    // nodes the look does not lead to that step.
    if (t.shows_text(slot)) t.shrink_and_min_width(slot);
    t.restyle_node(slot);
    t.mount_up(slot);
    View::ref_at(t, slot).words_changed();
  }
};
// True gives direction 1 and false 0. Only the node's own style is written; what follows for its
// children is left to text_sizing_below.
struct RowRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::Row;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.layout.style.direction = v ? 1 : 0;
    // The children's text sizing depends on the direction they lie along.
    t.text_sizing_below(slot);
  }
};
// Follows WidthRow: empty gives an undefined length, and a value that is not a number returns
// before the style is touched. It does not call size_changed, as heights stay out of the width
// rules.
struct HeightRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::Height;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    double h = v.value_or(0);
    if (v && !sane_number(h, 0, kMaxSize, "height")) return;
    set_height(n.layout.style, v ? points(h) : undefined_length());
  }
};
struct GrowRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Grow;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.layout.style.grow = v;
    t.restyle_node(slot);
  }
};
// An empty basis becomes an undefined length, which is different from a basis of 0 points.
struct BasisRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::Basis;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    set_basis(n.layout.style, v ? points(*v) : undefined_length());
  }
};
// Insets run left, top, right, bottom. Insets{8, 4, 12, 6} gives 8 on the left, 4 on top, 12 on
// the right and 6 at the bottom; another order would swap sides without any error.
struct PaddingRow {
  using T = Insets;
  static constexpr PropertyKind id = PropertyKind::Padding;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    LayoutStyle& s = n.layout.style;
    set_padding_left(s, points(v[0]));
    set_padding_top(s, points(v[1]));
    set_padding_right(s, points(v[2]));
    set_padding_bottom(s, points(v[3]));
    t.restyle_node(slot);
  }
};
// Takes its sides in the same order as PaddingRow.
struct MarginRow {
  using T = Insets;
  static constexpr PropertyKind id = PropertyKind::Margin;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    LayoutStyle& s = n.layout.style;
    set_margin_left(s, points(v[0]));
    set_margin_top(s, points(v[1]));
    set_margin_right(s, points(v[2]));
    set_margin_bottom(s, points(v[3]));
  }
};
// A negative radius is written as 0, and one that is not a number leaves the last radius in place.
struct RadiusRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Radius;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    double r = v;
    if (sane_number(r, 0, kMaxSize, "radius")) n.paint.radius = r;
  }
};
struct EdgeRow {
  using T = Edge;
  static constexpr PropertyKind id = PropertyKind::Edge;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.edge = v;
    t.restyle_node(slot);
  }
};
// The clip value and its mode travel together.
struct ClipsRow {
  using T = std::pair<bool, int32_t>;
  static constexpr PropertyKind id = PropertyKind::Clips;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    // The flag is kept on the node and again in its paint data; both are written here and have to
    // stay equal.
    n.clips = v.first;
    n.clip_mode = v.second;
    n.paint.clips = v.first;
    // A node in a transition is drawn clipped even with clipping off, unless no_transition_clip is
    // set. With v.first false and a non-zero transition_state, clips is false while clips_drawn is
    // true.
    n.paint.clips_drawn = v.first || (n.transition_state != 0 && !n.no_transition_clip);
    t.restyle_node(slot);
  }
};
// The Bool forms of LinesUp: on gives a baseline alignment, off start or centre.
struct LinesUpBaselineRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::LinesUp;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.layout.style.align_items = v ? 5 : 1; }
};
// Differs from the baseline form in both codes: off goes back to 2 here and to 1 there, so the two
// are not interchangeable even when false.
struct LinesUpMiddleRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::LinesUp;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.layout.style.align_items = v ? 6 : 2; }
};
struct ShapesRow {
  using T = std::vector<int32_t>;
  static constexpr PropertyKind id = PropertyKind::Shapes;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.shapes = v; }
};
// A tint of 0 means no tint and is stored as an empty optional, so 0 cannot be used as a colour
// here.
struct TintRow {
  using T = uint32_t;
  static constexpr PropertyKind id = PropertyKind::Tint;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) {
    n.paint.tint = v == 0 ? std::nullopt : std::optional<uint32_t>(v);
  }
};
struct FadesRow {
  using T = Insets;
  static constexpr PropertyKind id = PropertyKind::Fades;
  static constexpr int32_t kind = kPlacing;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.fades = v; }
};
struct ImageContainRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::ImageContain;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.image_contain = v; }
};
// An empty optional and a source with an empty key both clear the picture, so the node never holds
// an image without a key.
struct ImageRow {
  using T = std::optional<ImageSource>;
  static constexpr PropertyKind id = PropertyKind::Image;
  static constexpr int32_t kind = kRepaint;
  // The paint pass reads the source back from the node; an empty key is no picture.
  static void write(Tree&, int32_t, Node& n, const T& v) {
    if (v && !v->key.empty())
      n.paint.image = std::make_shared<ImageSource>(*v);
    else
      n.paint.image.reset();
  }
};
// The default equality compares addresses here, so a picture changed in place behind the same
// pointer counts as unchanged; a new pointer is needed for the change to show.
struct PictureRow {
  using T = std::shared_ptr<void>;
  static constexpr PropertyKind id = PropertyKind::Picture;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.picture = v; }
};
// Only the angle is bound. The kind of turn is put on the node by set_turn before this row is
// bound.
struct TurnRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Turn;
  static constexpr int32_t kind = kPlacing;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.turn = v; }
};
struct BoundsInputRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::BoundsInput;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree& t, int32_t, Node& n, const T& v) {
    // A constant may repeat what the node already holds; returning here keeps such a write from
    // marking the time dirty.
    if (n.bounds_input == v) return;
    n.bounds_input = v;
    t.note_dirty_time();
  }
};

// A ground or ink getter just bound writes its colours straight into the node: they are read by
// paint alone, and the general writer and change switch have nothing more to do for them.
void colour_writes_for(View v, PropertyKind id, uint8_t which, bool live) {
  // A constant leaves no getter whose later colours could be taken over, so there is nothing to
  // do.
  if (!live) return;
  // Must follow bind_row, since it works on the binding that bind_row has just put under the id's
  // slot. The callers pass 1 for ground and 2 for ink as which.
  if (Node* n = node_from_handle(v))
    take_colour_writes(*n, property_change_class(static_cast<int32_t>(id)), which);
}

// Chooses the equality at compile time: WidthRow declares eq and gets same_optional, while GapRow
// declares none and gets same<double>. A row with special needs only has to add an eq member.
template <class Row>
constexpr auto row_eq() {
  if constexpr (requires { Row::eq; }) {
    return Row::eq;
  } else {
    return &same<typename Row::T>;
  }
}

}  // namespace

// The one path from a row to the binder. The writer captures the tree and slot only: a
// constant is written through it as it stands, a getter's record keeps it without an
// allocation of its own.
template <class Row>
View bind_row(View v, Live<typename Row::T>&& value, const std::source_location& loc) {
  using T = typename Row::T;
  Tree* t = v.tree;
  int32_t slot = v.slot;
  // Row::kind says what a write marks and row_eq decides whether a getter's new value counts as a
  // change. The location is the setter's caller, passed down unchanged.
  bind_live_with<T>(
      v, static_cast<int32_t>(Row::id), value, Row::kind,
      [t, slot](Node& n, const T& x) { Row::write(*t, slot, n, x); }, row_eq<Row>(), loc);
  return v;
}

// Binds alpha, and for a getter also keeps alpha_follows_clock up to date by watching the tree's
// clock_read flag while the getter runs.
View set_alpha(View v, Live<double> x, const std::source_location& loc) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  if (x.is_constant()) {
    // A constant cannot follow the clock, and an earlier getter may have left the flag set.
    n->alpha_follows_clock = false;
    return bind_row<AlphaRow>(v, std::move(x), loc);
  }
  // Whether the getter reads the clock: hit tests leave a clock-driven alpha out.
  Tree* t = v.tree;
  // The generation goes with the slot because a slot can come to hold another node, and the getter
  // must not set the flag on that one.
  int32_t slot = v.slot, generation = v.generation;
  return bind_row<AlphaRow>(
      v, Live<double>::by([t, slot, generation, g = std::move(std::get<1>(x.value))] {
        // The flag may already be set by an evaluation that this getter runs inside. It is put
        // aside and cleared, so that what is read afterwards comes from g alone.
        bool saved = t->clock_read;
        t->clock_read = false;
        double a = g();
        bool read = t->clock_read;
        // Restored with or, so neither side loses a read. With saved true and no read by g it
        // stays true; with saved false and a read by g it becomes true, and the outer evaluation
        // learns of the clock too.
        t->clock_read = saved || read;
        // Looked up after g has run instead of being kept from before, because the getter is
        // arbitrary code and the node may have gone meanwhile.
        Node& m = t->node(slot);
        if (m.alive && m.generation == generation && read != m.alpha_follows_clock) {
          m.alpha_follows_clock = read;
          // Only a change of the flag gets here, and the time is marked dirty only if the node is
          // at that moment almost or fully transparent.
          if (a <= 0.001) t->note_dirty_time();
        }
        return a;
      }),
      loc);
}
// Binds the ground. With developer checks on it first wraps the getter to record what it reads,
// and afterwards it passes a live binding to colour_writes_for.
View set_ground(View v, Live<uint32_t> x, const std::source_location& loc) {
  // The tree pointer is tested before developer_checks is read through it, so a handle without a
  // tree just skips the mask.
  Node* n = v.tree != nullptr && v.tree->developer_checks ? node_from_handle(v) : nullptr;
  if (n != nullptr) {
    // Paint reuse learns from the mask whether the ground follows hover or focus.
    if (x.is_constant()) {
      // A constant reads neither hover nor focus, and a mask left by an earlier getter would say
      // otherwise.
      n->ground_read = 0;
    } else {
      // The wrapper is still a getter, so the live test below gives the same answer with or
      // without developer checks.
      x = Live<uint32_t>::by(ground_read_mask(v, std::get<1>(std::move(x.value)).to_function()));
    }
  }
  // Taken before x is moved into bind_row, after which it must not be asked.
  const bool live = !x.is_constant();
  bind_row<GroundRow>(v, std::move(x), loc);
  colour_writes_for(v, PropertyKind::Ground, 1, live);
  return v;
}
View set_ground_drawn(View v, Live<GroundBox> x, const std::source_location& loc) {
  return bind_row<GroundDrawnRow>(v, std::move(x), loc);
}
// Tells watchers that the words or their look changed by raising a counter. A node without a
// words_signal has no one to tell, so nothing is done.
void View::words_changed(const std::source_location& loc) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr || !n->words_signal) return;
  // Read untracked because this runs from inside writers: a tracked read could subscribe the
  // running binding to the signal it is about to set. The count grows by one each time, so each
  // call gives the signal a new value.
  n->words_signal->set(n->words_signal->untracked() + 1, loc);
}
// Follows the same order as set_ground: note whether x is live, bind it, then pass the binding on.
View set_ink(View v, Live<uint32_t> x, const std::source_location& loc) {
  const bool live = !x.is_constant();
  bind_row<InkRow>(v, std::move(x), loc);
  colour_writes_for(v, PropertyKind::Ink, 2, live);
  return v;
}
View set_words(View v, Live<String> x, const std::source_location& loc) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // The measure is in place before the bind writes the words and calls size_changed. One that the
  // node already has is kept.
  if (!n->layout.measure) v.tree->set_text_measure(v.slot);
  return bind_row<WordsRow>(v, std::move(x), loc);
}
// Sets the ink, look and wrapping straight into the node, then binds the words. These extras are
// plain values and are not watched.
View set_words(View v, Live<String> x, std::optional<uint32_t> ink, std::optional<TextLook> look,
               bool no_wrap, bool option_b, const std::source_location& loc) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // Everything down to the bind is written first, so the words' first write, which marks both
  // layout and repaint, already finds the final look.
  if (ink) n->paint.ink = *ink;
  if (look) {
    n->paint.words_look = *look;
    // no_wrap wins over whatever the given look says about wrapping. Without a look it changes
    // only the wrapping of the look the node already has.
    if (no_wrap) n->paint.words_look.wraps = 0;
  } else if (no_wrap) {
    n->paint.words_look.wraps = 0;
  }
  // Only ever turned on here: false leaves an earlier setting as it was.
  if (option_b) n->paint.words_option_b = 1;
  // Unlike the shorter form, this sets the text measure whether or not the node has one.
  v.tree->set_text_measure(v.slot);
  return bind_row<WordsRow>(v, std::move(x), loc);
}
// Stores the claim straight on the node, without a binding. Functions cannot be compared, so each
// call counts as a new claim and raises the version, even with the same handler.
View set_claim(View v, std::function<bool(double, double)> handler, int32_t flag,
               std::shared_ptr<void> record, std::function<bool(double, double)> test) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  Tree& t = *v.tree;
  n->cold().claim_handler = std::move(handler);
  t.note_interactive(v.slot);
  n->cold().claim_test = std::move(test);
  n->cold().claim_flag = flag;
  n->cold().claim_record = std::move(record);
  // Candidates collected under the old claim no longer match.
  ++n->claim_version;
  t.note_dirty_time();
  return v;
}
// The node shares ownership of the record. There is no getter to watch, so the change is noted on
// the tree directly.
View set_box_record(View v, std::shared_ptr<void> record) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  n->cold().box_record = std::move(record);
  v.tree->note_change_quiet(v.slot, false, true, false, false);
  return v;
}
View set_width(View v, Live<std::optional<double>> x, const std::source_location& loc) {
  return bind_row<WidthRow>(v, std::move(x), loc);
}
View set_width_fraction(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<WidthFractionRow>(v, std::move(x), loc);
}
View set_height_fraction(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<HeightFractionRow>(v, std::move(x), loc);
}
View set_gap(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<GapRow>(v, std::move(x), loc);
}
View set_max_height(View v, Live<std::optional<double>> x, const std::source_location& loc) {
  return bind_row<MaxHeightRow>(v, std::move(x), loc);
}
View set_min_height(View v, Live<std::optional<double>> x, const std::source_location& loc) {
  return bind_row<MinHeightRow>(v, std::move(x), loc);
}
View set_max_width(View v, Live<std::optional<double>> x, int32_t capped,
                   const std::source_location& loc) {
  // The kind goes with the call, not with the watched value.
  if (Node* n = node_from_handle(v)) n->max_width_kind = capped;
  return bind_row<MaxWidthRow>(v, std::move(x), loc);
}
View set_min_width(View v, Live<std::optional<double>> x, int32_t capped,
                   const std::source_location& loc) {
  // Set before the bind, so a write made while binding finds the right kind.
  if (Node* n = node_from_handle(v)) n->min_width_kind = capped;
  return bind_row<MinWidthRow>(v, std::move(x), loc);
}
View set_shrink(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<ShrinkRow>(v, std::move(x), loc);
}
View set_shrinks(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<ShrinksRow>(v, std::move(x), loc);
}
View set_lines_up(View v, Live<std::optional<LinesUp>> x, const std::source_location& loc) {
  return bind_row<LinesUpRow>(v, std::move(x), loc);
}
View set_lies_along(View v, Live<LiesAlong> x, const std::source_location& loc) {
  return bind_row<LiesAlongRow>(v, std::move(x), loc);
}
View set_aspect(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<AspectRow>(v, std::move(x), loc);
}
View set_nowhere(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<NowhereRow>(v, std::move(x), loc);
}
View set_fills_across(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<FillsAcrossRow>(v, std::move(x), loc);
}
View set_says(View v, Live<std::shared_ptr<const SaysRecord>> x, const std::source_location& loc) {
  return bind_row<SaysRow>(v, std::move(x), loc);
}
View set_hides(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<HidesRow>(v, std::move(x), loc);
}
View set_allow_ellipsis(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<AllowEllipsisRow>(v, std::move(x), loc);
}
View set_drawn_as(View v, Live<String> x, const std::source_location& loc) {
  return bind_row<DrawnAsRow>(v, std::move(x), loc);
}
View set_shadow(View v, Live<NodeShadow> x, const std::source_location& loc) {
  return bind_row<ShadowRow>(v, std::move(x), loc);
}
View set_words_halo(View v, Live<std::shared_ptr<const void>> x, const std::source_location& loc) {
  return bind_row<WordsHaloRow>(v, std::move(x), loc);
}
View set_words_look(View v, Live<TextLook> x, const std::source_location& loc) {
  return bind_row<WordsLookRow>(v, std::move(x), loc);
}
View set_row(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<RowRow>(v, std::move(x), loc);
}
View set_height(View v, Live<std::optional<double>> x, const std::source_location& loc) {
  return bind_row<HeightRow>(v, std::move(x), loc);
}
View set_grow(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<GrowRow>(v, std::move(x), loc);
}
View set_basis(View v, Live<std::optional<double>> x, const std::source_location& loc) {
  return bind_row<BasisRow>(v, std::move(x), loc);
}
View set_padding(View v, Live<Insets> x, const std::source_location& loc) {
  return bind_row<PaddingRow>(v, std::move(x), loc);
}
View set_margin(View v, Live<Insets> x, const std::source_location& loc) {
  return bind_row<MarginRow>(v, std::move(x), loc);
}
View set_radius(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<RadiusRow>(v, std::move(x), loc);
}
View set_edge(View v, Live<Edge> x, const std::source_location& loc) {
  return bind_row<EdgeRow>(v, std::move(x), loc);
}
// Joins the watched flag with the fixed mode so that ClipsRow writes both at once. The mode is the
// one from this call and changes only when set_clips is called again.
View set_clips(View v, Live<bool> x, int32_t mode, const std::source_location& loc) {
  if (x.is_constant()) return bind_row<ClipsRow>(v, std::pair{std::get<0>(x.value), mode}, loc);
  return bind_row<ClipsRow>(
      v, Live<std::pair<bool, int32_t>>::by([g = std::move(std::get<1>(x.value)), mode] {
        return std::pair{g(), mode};
      }),
      loc);
}
View set_shapes(View v, Live<std::vector<int32_t>> x, const std::source_location& loc) {
  return bind_row<ShapesRow>(v, std::move(x), loc);
}
View set_tint(View v, Live<uint32_t> x, const std::source_location& loc) {
  return bind_row<TintRow>(v, std::move(x), loc);
}
View set_fades(View v, Live<Insets> x, const std::source_location& loc) {
  return bind_row<FadesRow>(v, std::move(x), loc);
}
View set_image_contain(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<ImageContainRow>(v, std::move(x), loc);
}
View set_image(View v, Live<std::optional<ImageSource>> x, const std::source_location& loc) {
  return bind_row<ImageRow>(v, std::move(x), loc);
}
View set_picture(View v, Live<std::shared_ptr<void>> x, const std::source_location& loc) {
  return bind_row<PictureRow>(v, std::move(x), loc);
}
// Goes through set_padding, so it is the same property as padding given side by side, and a later
// call of either form acts on the same binding id.
View set_padding_all(View v, Live<double> x, const std::source_location& loc) {
  if (x.is_constant()) {
    double p = std::get<0>(x.value);
    return set_padding(v, Insets{p, p, p, p}, loc);
  }
  return set_padding(v, Live<Insets>::by([g = std::move(std::get<1>(x.value))] {
                       // The getter runs once and its result fills all four sides, so they cannot
                       // differ within one update.
                       double p = g();
                       return Insets{p, p, p, p};
                     }),
                     loc);
}

namespace {
// A scale bound with its origin and extra number: the writer keeps the largest departure
// from 1 and lays text out again when the origin changed.
struct ScaleValue {
  double scale;
  ScaleOrigin origin;
  double extra;
  // All three members take part, so a getter whose scale stays the same still counts as changed
  // when it comes with another origin or extra number.
  bool operator==(const ScaleValue&) const = default;
};
struct ScaleRow {
  using T = ScaleValue;
  static constexpr PropertyKind id = PropertyKind::Scale;
  static constexpr int32_t kind = kPlacing;
  static void write(Tree& t, int32_t, Node& n, const T& v) {
    double s = v.scale;
    // Returns before the origin and the limit are touched, so a scale that is not a number leaves
    // the whole earlier setting standing and not half of it.
    if (!sane_number(s, 0, 1e6, "scale")) return;
    // A flag for the whole tree, which is raised here and not lowered when the node later takes
    // another origin.
    if (v.origin.kind == 2 || v.origin.kind == 3) t.text_origins_seen = true;
    n.paint.scale = s;
    n.paint.scale_limit = v.extra;
    // Only grows while the binding lasts: scales of 1, 0.8 and 1.1 leave it at 0, 0.2 and 0.2.
    // set_scale puts it back to 0.
    n.paint.largest_departure = std::max(n.paint.largest_departure, std::fabs(s - 1));
    // The anchor worked out from the text depends on the origin's kind.
    if (!origin_equal(v.origin, n.paint.scale_origin)) n.words_stale = true;
    // Stored last, because the comparison above needs the old origin.
    n.paint.scale_origin = v.origin;
  }
};
struct DrawnOffRow {
  using T = Point;
  static constexpr PropertyKind id = PropertyKind::DrawnOff;
  static constexpr int32_t kind = kPlacing;
  static constexpr auto eq = [](const Point& a, const Point& b) {
    return a.x == b.x && a.y == b.y;
  };
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.drawn_off = v;
    // Counted for each write, as set_drawn_off does when only the mode changes. The node is then
    // listed with its generation, so the entry cannot be taken for a later node in the same slot.
    ++t.placement_changes;
    // The node draws elsewhere: paint kept for it or around it no longer stands.
    t.placed.push_back(NodeId{slot, n.generation});
  }
};
// What set_over binds as one value. An empty insets means none were given, while an empty entry
// inside it leaves that one side open.
struct OverValue {
  bool on;
  int32_t open_bottom;
  std::optional<std::array<std::optional<double>, 4>> insets;
  bool operator==(const OverValue&) const = default;
};
struct OverRow {
  using T = OverValue;
  static constexpr PropertyKind id = PropertyKind::Over;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    LayoutStyle& s = n.layout.style;
    s.position = v.on ? 1 : 0;
    // Gives the length for one side. Insets of 10, none, none, 5 put the left at 10 and the bottom
    // at 5 and leave top and right undefined; without insets each side is 0. When on is false, all
    // four are undefined.
    auto side = [&](int i, bool otherwise) {
      // Given insets decide alone: the otherwise argument, and with it open_bottom, is not looked
      // at.
      if (v.insets) return v.on && (*v.insets)[i] ? points(*(*v.insets)[i]) : undefined_length();
      return otherwise ? points(0) : undefined_length();
    };
    set_inset_left(s, side(0, v.on));
    set_inset_top(s, side(1, v.on));
    set_inset_right(s, side(2, v.on));
    // Without insets, a non-zero open_bottom leaves the bottom undefined, so the node is pinned on
    // three sides only.
    set_inset_bottom(s, side(3, v.on && v.open_bottom == 0));
    t.restyle_node(slot);
  }
};
}  // namespace

View set_scale(View v, Live<double> x, ScaleOrigin origin, double extra,
               const std::source_location& loc) {
  // The new scale starts its own maximum. This comes before the bind, because the first write
  // already adds its departure to it.
  if (Node* n = node_from_handle(v)) n->paint.largest_departure = 0;
  if (x.is_constant())
    return bind_row<ScaleRow>(v, ScaleValue{std::get<0>(x.value), origin, extra}, loc);
  return bind_row<ScaleRow>(
      v, Live<ScaleValue>::by([g = std::move(std::get<1>(x.value)), origin, extra] {
        return ScaleValue{g(), origin, extra};
      }),
      loc);
}
View set_scale_at(View v, Live<double> x, std::optional<ScaleOrigin> origin,
                  std::optional<double> extra, const std::source_location& loc) {
  // A missing origin becomes a default ScaleOrigin and a missing extra number becomes 0; the rest
  // is set_scale's work.
  return set_scale(v, std::move(x), origin.value_or(ScaleOrigin{}), extra.value_or(0), loc);
}
View set_drawn_off(View v, Live<Point> x, int32_t mode, const std::source_location& loc) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // The mode is not part of the bound point, so a change of it has to be counted here.
  if (n->paint.drawn_off_mode != mode) {
    n->paint.drawn_off_mode = mode;
    ++v.tree->placement_changes;
  }
  return bind_row<DrawnOffRow>(v, std::move(x), loc);
}
// Wraps the watched flag with open_bottom and the insets, which are copied into the getter and
// stay fixed until the next call.
View set_over(View v, Live<bool> x, int32_t open_bottom,
              std::optional<std::array<std::optional<double>, 4>> insets,
              const std::source_location& loc) {
  if (x.is_constant())
    return bind_row<OverRow>(v, OverValue{std::get<0>(x.value), open_bottom, insets}, loc);
  return bind_row<OverRow>(
      v, Live<OverValue>::by([g = std::move(std::get<1>(x.value)), open_bottom, insets] {
        return OverValue{g(), open_bottom, insets};
      }),
      loc);
}
View set_lines_up_baseline(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<LinesUpBaselineRow>(v, std::move(x), loc);
}
View set_lines_up_middle(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<LinesUpMiddleRow>(v, std::move(x), loc);
}
View set_turn(View v, Live<double> x, int32_t kind, const std::source_location& loc) {
  // The kind comes with the call and is in place before the angle is bound.
  if (Node* n = node_from_handle(v)) n->paint.turn_kind = kind;
  return bind_row<TurnRow>(v, std::move(x), loc);
}
View set_bounds_input(View v, Live<bool> x, const std::source_location& loc) {
  return bind_row<BoundsInputRow>(v, std::move(x), loc);
}

// -- Setters that watch through the structure watcher instead of a binder --

namespace {

// Watches a getter for a node and applies each new value inside the node's scope; the
// watcher becomes the node's binding of the slot and ends with the node.
template <class T>
void watch_for_node(View v, int32_t bslot, std::function<T()> getter,
                    std::function<void(const T&, bool first)> apply) {
  // Held by a shared pointer because a std::function may be copied; all copies then agree on
  // whether the first value has been applied.
  auto first = std::make_shared<bool>(true);
  std::function<void()> dispose;
  // The watcher is made with the node as its owner, which is what ties its life to the node.
  v.owns([&] {
    dispose = watch_value<T>(
        *v.tree, std::move(getter), [](const T& a, const T& b) { return a == b; },
        [v, first, apply = std::move(apply)](const T& x) {
          // Read and cleared before apply runs, so a further value that arrives from within apply
          // is not taken for the first.
          bool f = *first;
          *first = false;
          v.owns([&] { apply(x, f); });
        },
        true);
  });
  // The node is looked up only now, after the watcher has been set up, since the getter and apply
  // are arbitrary code that may have removed it.
  if (Node* n = node_from_handle(v)) {
    put_binding(*n, bslot, std::move(dispose));
  } else if (dispose) {
    // With no node to keep the binding, nothing else would end the watcher, so it is ended at
    // once.
    dispose();
  }
}

}  // namespace

void apply_cursor(View v, std::optional<int32_t> c) {
  Node* n = node_from_handle(v);
  // The comparison goes through cold_read and cold() is called only when there is something new to
  // store. An unchanged cursor does not reach the hook either.
  if (n == nullptr || n->cold_read().cursor == c) return;
  n->cold().cursor = c;
  if (v.tree->cursor_hook) v.tree->cursor_hook(v.slot);
}

View set_cursor(View v, Live<std::optional<int32_t>> c) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  int32_t bslot = property_change_class(static_cast<int32_t>(PropertyKind::Cursor));
  // The earlier watcher must go first, also when a constant follows; otherwise its getter would
  // later write over that constant.
  drop_binding(*n, bslot);
  if (c.is_constant()) {
    apply_cursor(v, std::get<0>(c.value));
    return v;
  }
  watch_for_node<std::optional<int32_t>>(
      v, bslot, std::move(std::get<1>(c.value)).to_function(),
      [v](const std::optional<int32_t>& x, bool) { apply_cursor(v, x); });
  return v;
}

// Setters whose value a condition watch applies through an effect of their own.
template <class T>
View watch_setter(View v, PropertyKind id, Live<T> value, void (*effect)(View, T)) {
  // A constant runs the effect once and leaves no binding behind. A getter is watched, and the
  // effect runs again for each value that differs from the last.
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  int32_t bslot = property_change_class(static_cast<int32_t>(id));
  // Ends an earlier getter under the same id before either path below, so two sources never drive
  // one property.
  drop_binding(*n, bslot);
  if (value.is_constant()) {
    effect(v, std::get<0>(value.value));
    return v;
  }
  watch_for_node<T>(v, bslot, std::move(std::get<1>(value.value)).to_function(),
                    [v, effect](const T& x, bool) { effect(v, x); });
  return v;
}

// watch_setter takes a plain function pointer, which a member function of View cannot be, so this
// passes the call on.
void apply_presses(View v, bool on) { v.apply_presses(on); }

// Noted as a change of structure and not only of paint. There is no test for an unchanged value,
// so a repeated constant goes through all the steps again; a getter's repeats are stopped by the
// watcher's equality.
void apply_over_all(View v, bool on) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  Tree& t = *v.tree;
  n->over_all = on;
  t.structure_changed = true;
  t.note_child_made();
  t.note_change_quiet(v.slot, false, true, true, false);
  t.bump_over_all_version();
  t.note_dirty_time();
  t.note_structure_change(-1);
}

void apply_window_drag_mode(View v, int32_t mode) {
  // Only stores the mode. The node was already noted as interactive by set_moves_window, so a new
  // mode from a getter marks nothing more.
  if (Node* n = node_from_handle(v)) n->drag_mode = mode;
}

View set_presses(View v, Live<bool> on) {
  if (node_from_handle(v) == nullptr) return v;
  // Done before the value is applied, and only for a handle that still has its node.
  mark_built(v);
  return watch_setter<bool>(v, PropertyKind::Presses, std::move(on), apply_presses);
}
View set_modal(View v, Live<bool> on) {
  return watch_setter<bool>(v, PropertyKind::Modal, std::move(on), apply_modal);
}
View set_over_all(View v, Live<bool> on) {
  return watch_setter<bool>(v, PropertyKind::OverAll, std::move(on), apply_over_all);
}
View set_moves_window(View v, Live<int32_t> mode) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // Stays true whatever the mode is or becomes; a getter behind mode changes drag_mode alone.
  n->moves_window = true;
  v.tree->note_interactive(v.slot);
  v.tree->note_dirty_time();
  return watch_setter<int32_t>(v, PropertyKind::MovesWindow, std::move(mode),
                               apply_window_drag_mode);
}

// Tells a node that was never asked from one set to off. On a node whose points is 0, a first call
// with false sets points_set and marks the time dirty, then returns without scheduling a frame.
void apply_points(View v, bool on) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  Tree& t = *v.tree;
  if (!n->points_set) {
    n->points_set = true;
    t.note_dirty_time();
  }
  // Past this line the answer really changes, so only then is the node noted as interactive and a
  // frame scheduled.
  if ((n->points != 0) == on) return;
  n->points = on ? 1 : 0;
  t.note_interactive(v.slot);
  t.note_dirty_time();
  t.schedule_frame();
}

View set_points(View v, Live<bool> on) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  int32_t bslot = property_change_class(static_cast<int32_t>(PropertyKind::Points));
  // As in watch_setter, the earlier getter ends before the constant or the new getter takes over.
  drop_binding(*n, bslot);
  if (on.is_constant()) {
    apply_points(v, std::get<0>(on.value));
    return v;
  }
  watch_for_node<bool>(v, bslot, std::move(std::get<1>(on.value)).to_function(),
                       [v](const bool& x, bool) { apply_points(v, x); });
  return v;
}

namespace {

// Stores whether the node can take focus and how tabbing treats it, and takes the focus away from
// a node that has just lost the right to it.
void apply_focusable(View v, bool on, int32_t tab_kind, bool tab_flag, bool notify) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  Tree& t = *v.tree;
  // The old values are taken before they are overwritten, as the test for scheduling a frame
  // compares against them.
  bool was_on = n->focusable, was_flag = n->tab_stop;
  int32_t was_kind = n->tab_kind;
  n->focusable = on;
  t.restyle_node(v.slot);
  t.restyle_subtree(v.slot);
  t.note_change_quiet(v.slot, false, true, false, false);
  n->tab_kind = tab_kind;
  n->tab_stop = tab_flag;
  // A frame is asked for only if the caller wants it and one of the three values really changed;
  // restyling above happens in either case.
  if (notify && (was_on != on || was_kind != tab_kind || was_flag != tab_flag)) t.schedule_frame();
  if (!on && t.focused == v.id()) {
    // Copied because set_focus replaces t.focused, and the focus_released hook below still needs
    // to be told which node had it.
    NodeId had = t.focused;
    // Through set_focus, so the focus signals of the node that had it read false again.
    set_focus(t, NodeId{}, 0);
    t.need_frame_for_focus();
    if (t.focus_released) t.focus_released(had);
  }
}

}  // namespace

// Binds the focus switch, while tab_kind and tab_flag are fixed by the call and written again with
// each new value of the switch.
View set_focusable_with(View v, Live<bool> on, int32_t tab_kind, int32_t tab_flag) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  mark_built(v);
  int32_t focus_slot = property_change_class(static_cast<int32_t>(PropertyKind::Focusable));
  drop_binding(*n, focus_slot);
  // This call sets the tab stop too, so a watcher left under TabStop would go on changing what is
  // written here.
  drop_binding(*n, property_change_class(static_cast<int32_t>(PropertyKind::TabStop)));
  bool flag = tab_flag != 0;
  if (on.is_constant()) {
    apply_focusable(v, std::get<0>(on.value), tab_kind, flag, true);
    return v;
  }
  watch_for_node<bool>(v, focus_slot, std::move(std::get<1>(on.value)).to_function(),
                       [v, tab_kind, flag](const bool& x, bool first) {
                         // Passes first as notify: the value applied first may schedule a frame
                         // here, while later ones leave this call's frame request out.
                         apply_focusable(v, x, tab_kind, flag, first);
                       });
  return v;
}

View set_focusable(View v, Live<bool> on, std::optional<int32_t> tab_kind, bool tab_flag) {
  // Without a tab kind, 3 is used. The flag is turned into the int32_t that set_focusable_with
  // takes, where any non-zero value counts as true.
  return set_focusable_with(v, std::move(on), tab_kind.value_or(3), tab_flag ? 1 : 0);
}

}  // namespace ulra
