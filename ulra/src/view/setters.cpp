// The node property setters. Each bound property is one row: its id, what a change marks,
// its value type, the writer that puts a plain value into the node and the equality by which
// a watched value counts as unchanged. Every setter hands its row to the one binder.
#include "view/binding.h"

#include "layout/properties.h"

namespace ulra {

namespace {

constexpr int32_t kLayout = 0, kRepaint = 1, kPlacing = 2, kBoth = 3, kStamp = 4;

template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
bool same_optional(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Rows of the property table. `write` gets the tree and slot beside the node, so the size
// rules the writers end with can run.
struct AlphaRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Alpha;
  static constexpr int32_t kind = kPlacing;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.alpha = v; }
};
struct GroundRow {
  using T = uint32_t;
  static constexpr PropertyKind id = PropertyKind::Ground;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.ground = v; }
};
struct InkRow {
  using T = uint32_t;
  static constexpr PropertyKind id = PropertyKind::Ink;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.ink = v; }
};
struct WordsRow {
  using T = String;
  static constexpr PropertyKind id = PropertyKind::Words;
  static constexpr int32_t kind = kBoth;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.words = v;
    t.size_changed(slot);
  }
};
struct WidthRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::Width;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    set_width(n.layout.style, v ? points(*v) : undefined_length());
    t.size_changed(slot);
  }
};
struct WidthFractionRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Width;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    write_width_fraction(n.layout.style, v);
    t.size_changed(slot);
  }
};
struct HeightFractionRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Height;
  static constexpr int32_t kind = kLayout;
  // A height does not take part in the width rules.
  static void write(Tree&, int32_t, Node& n, const T& v) {
    write_height_fraction(n.layout.style, v);
  }
};
struct GapRow {
  using T = double;
  static constexpr PropertyKind id = PropertyKind::Gap;
  static constexpr int32_t kind = kLayout;
  static void write(Tree&, int32_t, Node& n, const T& v) { write_gap(n.layout.style, v); }
};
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
struct MaxWidthRow {
  using T = std::optional<double>;
  static constexpr PropertyKind id = PropertyKind::MaxWidth;
  static constexpr int32_t kind = kLayout;
  static constexpr auto eq = same_optional;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.max_width_value = v;
    n.max_width_given = true;
    t.size_changed(slot);
  }
};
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
struct ShrinksRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::Shrink;
  static constexpr int32_t kind = kLayout;
  static void write(Tree& t, int32_t slot, Node& n, const T& on) {
    n.shrinks = on;
    if (on) {
      n.shrink_factor.reset();
      t.text_sizing(slot);
    } else {
      n.shrink_factor = 0.0;
      if (write_shrink_off(n.layout.style)) t.mark_layout(slot);
      t.shrink_and_min_width(slot);
    }
    t.size_changed(slot);
    t.mount_up(slot);
  }
};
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
struct SaysRow {
  using T = std::shared_ptr<const SaysRecord>;
  static constexpr PropertyKind id = PropertyKind::Says;
  static constexpr int32_t kind = kStamp;
  static constexpr auto eq = says_equal;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.says = v; }
};
struct HidesRow {
  using T = bool;
  static constexpr PropertyKind id = PropertyKind::Hides;
  static constexpr int32_t kind = kStamp;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.hides = v; }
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
  using T = Shadow;
  static constexpr PropertyKind id = PropertyKind::Shadow;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.shadow = v; }
};
struct WordsHaloRow {
  using T = std::shared_ptr<const void>;
  static constexpr PropertyKind id = PropertyKind::WordsHalo;
  static constexpr int32_t kind = kRepaint;
  static void write(Tree&, int32_t, Node& n, const T& v) { n.paint.words_halo = v; }
};
struct WordsLookRow {
  using T = TextLook;
  static constexpr PropertyKind id = PropertyKind::WordsLook;
  static constexpr int32_t kind = kBoth;
  static void write(Tree& t, int32_t slot, Node& n, const T& v) {
    n.paint.words_look = v;
    t.size_changed(slot);
    t.text_sizing(slot);
    if (t.shows_text(slot)) t.shrink_and_min_width(slot);
    t.restyle_node(slot);
    t.mount_up(slot);
  }
};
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
    if (n.bounds_input == v) return;
    n.bounds_input = v;
    t.note_dirty_time();
  }
};

template <class Row>
constexpr auto row_eq() {
  if constexpr (requires { Row::eq; }) {
    return Row::eq;
  } else {
    return &same<typename Row::T>;
  }
}

}  // namespace

// The one path from a row to the binder. The writer captures the tree and slot only, so it
// is kept inside the closure without an allocation of its own.
template <class Row>
View bind_row(View v, Live<typename Row::T> value, const std::source_location& loc) {
  using T = typename Row::T;
  Tree* t = v.tree;
  int32_t slot = v.slot;
  bind_live<T>(
      v, static_cast<int32_t>(Row::id), std::move(value), Row::kind,
      [t, slot](Node& n, const T& x) { Row::write(*t, slot, n, x); }, row_eq<Row>(), loc);
  return v;
}

View set_alpha(View v, Live<double> x, const std::source_location& loc) {
  return bind_row<AlphaRow>(v, std::move(x), loc);
}
View set_ground(View v, Live<uint32_t> x, const std::source_location& loc) {
  return bind_row<GroundRow>(v, std::move(x), loc);
}
View set_ink(View v, Live<uint32_t> x, const std::source_location& loc) {
  return bind_row<InkRow>(v, std::move(x), loc);
}
View set_words(View v, Live<String> x, const std::source_location& loc) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  if (!n->layout.measure) v.tree->set_text_measure(v.slot);
  return bind_row<WordsRow>(v, std::move(x), loc);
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
View set_shadow(View v, Live<Shadow> x, const std::source_location& loc) {
  return bind_row<ShadowRow>(v, std::move(x), loc);
}
View set_words_halo(View v, Live<std::shared_ptr<const void>> x, const std::source_location& loc) {
  return bind_row<WordsHaloRow>(v, std::move(x), loc);
}
View set_words_look(View v, Live<TextLook> x, const std::source_location& loc) {
  return bind_row<WordsLookRow>(v, std::move(x), loc);
}
View set_turn(View v, Live<double> x, const std::source_location& loc) {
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
  auto first = std::make_shared<bool>(true);
  std::function<void()> dispose;
  v.owns([&] {
    dispose = watch_value<T>(
        *v.tree, std::move(getter), [](const T& a, const T& b) { return a == b; },
        [v, first, apply = std::move(apply)](const T& x) {
          bool f = *first;
          *first = false;
          v.owns([&] { apply(x, f); });
        },
        true);
  });
  if (Node* n = node_from_handle(v)) {
    put_binding(*n, bslot, std::move(dispose));
  } else if (dispose) {
    dispose();
  }
}

}  // namespace

void apply_cursor(View v, std::optional<int32_t> c) {
  Node* n = node_from_handle(v);
  if (n == nullptr || n->cursor == c) return;
  n->cursor = c;
  if (v.tree->cursor_hook) v.tree->cursor_hook(v.slot);
}

View set_cursor(View v, Live<std::optional<int32_t>> c) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  int32_t bslot = property_change_class(static_cast<int32_t>(PropertyKind::Cursor));
  drop_binding(*n, bslot);
  if (c.is_constant()) {
    apply_cursor(v, std::get<0>(c.value));
    return v;
  }
  watch_for_node<std::optional<int32_t>>(
      v, bslot, std::move(std::get<1>(c.value)),
      [v](const std::optional<int32_t>& x, bool) { apply_cursor(v, x); });
  return v;
}

void apply_points(View v, bool on) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  Tree& t = *v.tree;
  if (!n->points_set) {
    n->points_set = true;
    t.note_dirty_time();
  }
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
  drop_binding(*n, bslot);
  if (on.is_constant()) {
    apply_points(v, std::get<0>(on.value));
    return v;
  }
  watch_for_node<bool>(v, bslot, std::move(std::get<1>(on.value)),
                       [v](const bool& x, bool) { apply_points(v, x); });
  return v;
}

namespace {

void apply_focusable(View v, bool on, int32_t tab_kind, bool tab_flag, bool notify) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  Tree& t = *v.tree;
  bool was_on = n->focusable, was_flag = n->tab_stop;
  int32_t was_kind = n->tab_kind;
  n->focusable = on;
  t.restyle_node(v.slot);
  t.note_change_quiet(v.slot, false, true, false, false);
  n->tab_kind = tab_kind;
  n->tab_stop = tab_flag;
  if (notify && (was_on != on || was_kind != tab_kind || was_flag != tab_flag)) t.schedule_frame();
  if (!on && t.focused == v.id()) {
    NodeId had = t.focused;
    t.focused = NodeId{};
    t.need_frame_for_focus();
    if (t.focus_released) t.focus_released(had);
  }
}

}  // namespace

View set_focusable_with(View v, Live<bool> on, int32_t tab_kind, int32_t tab_flag) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  mark_built(v);
  int32_t focus_slot = property_change_class(static_cast<int32_t>(PropertyKind::Focusable));
  drop_binding(*n, focus_slot);
  drop_binding(*n, property_change_class(static_cast<int32_t>(PropertyKind::TabStop)));
  bool flag = tab_flag != 0;
  if (on.is_constant()) {
    apply_focusable(v, std::get<0>(on.value), tab_kind, flag, true);
    return v;
  }
  watch_for_node<bool>(v, focus_slot, std::move(std::get<1>(on.value)),
                       [v, tab_kind, flag](const bool& x, bool first) {
                         apply_focusable(v, x, tab_kind, flag, first);
                       });
  return v;
}

View set_focusable(View v, Live<bool> on, std::optional<int32_t> tab_kind, bool tab_flag) {
  return set_focusable_with(v, std::move(on), tab_kind.value_or(3), tab_flag ? 1 : 0);
}

}  // namespace ulra
