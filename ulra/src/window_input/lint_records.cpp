/*
 * Fills window-tree records from placed view nodes, so that a layout can be read without painting
 * it. Box records combine the style facts of a node and of its parent with the placed width. Words
 * records are laid out and cut at the width the node was given, and a field gets a separate layout
 * while its own is put back. The box and field paths also write to lint tables keyed by record
 * index, so the index passed in must be that of the record being filled. add_text_record takes
 * another path: it builds a record from a spec, a style and the theme, with no view node.
 */
#include "window_input/lint_records.h"

#include <algorithm>
#include <cmath>

#include "field/field_window.h"
#include "paint/line_breaks.h"
#include "paint/measure_words.h"
#include "runtime/input.h"
#include "style/current_theme.h"
#include "style/style_record.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "view/node_queries.h"
#include "window/side_tables.h"
#include "window_host/node_recording.h"
#include "window_input/selectable_text.h"
#include "window_input/text_fit.h"
#include "words/laid_words.h"
#include "words/rich_measure.h"

namespace ulra {

namespace {

// Units 1 and 3 carry a number of points, 2 a percent and 0 nothing, so a percent padding or
// margin counts as 0 here.
double points_of(const StyleLength& l) { return l.unit == 1 || l.unit == 3 ? l.value : 0; }
bool is_set(const StyleLength& l) { return l.unit != 0; }

}  // namespace

// Needs a live node but not a placed one; the facts come from its style and its own offset, never
// from a laid-out box. A dead node gives none.
std::optional<BoxFacts> box_facts(const Tree& tree, NodeId node) {
  if (!tree.is_live(node)) return std::nullopt;
  const Node& n = tree.node(node.slot);
  const LayoutStyle& s = n.layout.style;
  BoxFacts f;
  // The direction value holds two facts: 1 and 3 are rows, 2 and 3 run backwards. So 3 is a
  // reversed row and 0 a plain column.
  f.row = s.direction == 1 || s.direction == 3;
  f.reverse = s.direction == 2 || s.direction == 3;
  f.wraps = s.wrap != 0;
  f.main_axis = s.justify;
  f.padding = {points_of(s.padding_left), points_of(s.padding_top), points_of(s.padding_right),
               points_of(s.padding_bottom)};
  f.margin = {points_of(s.margin_left), points_of(s.margin_top), points_of(s.margin_right),
              points_of(s.margin_bottom)};
  f.width_points = s.width.unit == 1 || s.width.unit == 3;
  f.width_percent = s.width.unit == 2;
  f.height_points = s.height.unit == 1 || s.height.unit == 3;
  f.grow = s.grow;
  f.shrink = s.shrink;
  f.keep = s.priority;
  // An unset minimum stays NaN, which fill_record_from_view tests for; 0 would read as a minimum
  // that was really given.
  if (is_set(s.min_width)) {
    f.min_width = s.min_width.value;
    f.min_width_within = s.min_width.unit == 3;
  }
  // An unset, infinite or NaN maximum leaves the default of 1e9, so later arithmetic meets finite
  // numbers only.
  if (is_set(s.max_width) && std::isfinite(s.max_width.value)) f.max_width = s.max_width.value;
  if (s.position == 1) {
    bool insets = is_set(s.inset_left) || is_set(s.inset_top) || is_set(s.inset_right) ||
                  is_set(s.inset_bottom);
    f.placement = !insets ? 1 : 3;
  } else if (s.position == 2) {
    f.placement = 2;
  }
  Point o = tree.own_offset(n);
  f.offset = {o.x, o.y};
  f.has_offset = o.x != 0 || o.y != 0;
  f.mode = s.display;
  f.last = s.collapses_with_children;
  return f;
}

// Goes from the node to its stable id and from that into the field table. Null means that there is
// no table, no id or no field under the id. The table keeps ownership, so the pointer is good only
// while the entry stays.
TextField* lint_text_field_of(NodeId node) {
  FieldWindow* fields = input_routes().fields;
  const int32_t* id = stable_ids.get(node);
  if (fields == nullptr || id == nullptr) return nullptr;
  auto f = fields->fields.find(*id);
  return f != fields->fields.end() ? f->second.get() : nullptr;
}

// P is the parent's placed entry, or null when there is none. For a node that is no longer live
// only the opacity and perhaps the kind are set, and the layout members keep what they held.
void fill_record_from_view(WindowTree& window, int32_t index, UiNode& C, const PlacedEntry& N,
                           const PlacedEntry* P, const PlacedMap& placed, const Tree& tree) {
  // 1. Opacity relative to the parent's, which a parent at 0 cannot divide.
  C.drawn.opacity = P != nullptr && P->opacity > 0 ? N.opacity / P->opacity : N.opacity;
  // 2. Handlers.
  if (tree.is_live(N.node) && placed.count(N.node.slot) != 0) {
    const Node& n = tree.node(N.node.slot);
    const bool press = static_cast<bool>(n.cold_read().press_handler) ||
                       static_cast<bool>(n.cold_read().drag_handler);
    const bool any = press || n.cold_read().secondary_press_handler ||
                     n.cold_read().wheel_handler || n.cold_read().key_handler ||
                     n.cold_read().claim_handler;
    // A wheel, key or claim handler alone marks the record as having handlers but not as
    // pressable; a drag handler counts as a press.
    if (any) window.lint_marks_handlers.insert(index);
    if (press || n.cold_read().secondary_press_handler) window.lint_marks_pressable.insert(index);
  }
  // 3.
  if (lint_text_field_of(N.node) != nullptr) C.kind = 3;
  // 4.
  std::optional<BoxFacts> F = box_facts(tree, N.node);
  if (!F) return;
  std::optional<BoxFacts> PF = P != nullptr ? box_facts(tree, P->node) : std::nullopt;
  const bool D = PF && PF->row;
  // 5. Direction and spacing.
  C.axis = F->row ? 0 : 1;
  C.mirrored = F->row && F->reverse;
  C.wraps = F->row && F->wraps;
  // Only main-axis value 7 is translated; with another value the record keeps the justify it came
  // with.
  if (F->main_axis == 7) C.justify = Justify(3);
  C.padding = F->padding;
  C.margin = F->margin;
  // 6. Width.
  if (F->width_points) {
    // The placed width is taken, not the style's number, so whatever the layout did to the node's
    // width is already in it.
    C.width_rule = BoxSize::fixed(N.width);
  } else if (D && F->grow > 0) {
    // Growth counts only under a row parent. A child with grow 1 in a column falls through to the
    // percent or hug rule.
    C.width_rule = BoxSize::grow(F->grow);
  } else if (F->width_percent) {
    C.width_rule = BoxSize::pct(100);
  } else {
    C.width_rule = BoxSize::hug();
  }
  // 7.
  C.collapse_order = F->keep;
  if (F->height_points) window.lint_marks_height_points.insert(index);
  // 8. Least width.
  C.keeps_width = F->shrink <= 0 || F->keep != 0;
  // A node that cannot shrink, or that has a keep rank, is held at its placed width. Otherwise a
  // missing minimum means the side paddings alone: 12 on the left and 8 on the right give 20.
  if (C.keeps_width) {
    C.min_width = N.width;
  } else if (std::isnan(F->min_width)) {
    C.min_width = F->padding[0] + F->padding[2];
  } else if (F->min_width_within && PF) {
    // A minimum of this kind cannot exceed the parent's inner width: 300 in a parent 280 wide with
    // 16 of padding on each side gives 248. PF is set only when P is not null, so P can be read
    // here.
    C.min_width = std::min(F->min_width, P->width - PF->padding[0] - PF->padding[2]);
  } else {
    C.min_width = F->min_width;
  }
  C.min_width_within = F->min_width_within;
  // 9.
  C.max_width = std::min(F->max_width, 1e9);
  if (F->placement == 1) C.pinned = true;
  if (F->placement > 1) C.inset_left = 0;
  C.offset_x = F->offset.first;
  C.offset_y = F->offset.second;
  if (F->has_offset) window.lint_marks_offset.insert(index);
  if (F->mode == 2) C.layout_flag = true;
  // Only a record still of kind 0 changes, so one made a field in step 3 keeps kind 3.
  if (F->mode == 1 && C.kind == 0) C.kind = 4;
  C.layout_number = F->last;
  if (P != nullptr && placed_value_differs(N.node, P->node, placed))
    window.lint_marks_rescaled.insert(index);
}

bool placed_value_differs(NodeId a, NodeId b, const PlacedMap& placed) {
  auto i = placed.find(a.slot), j = placed.find(b.slot);
  if (i == placed.end() || j == placed.end()) return false;
  // The map is keyed by slot alone. Comparing the whole id keeps the entry of another node in the
  // same slot from being taken for this one.
  if (!(i->second.node == a) || !(j->second.node == b)) return false;
  return std::fabs(i->second.scale - j->second.scale) > 1e-6;
}

// The comparison is strict: in a box 100 wide a line of 100.5 stays whole and one of 100.6 is cut.
// Wrapping words never count as cut here.
bool plain_text_cut(double laid_width, double box_width, bool wraps) {
  return !wraps && laid_width > box_width + 0.5;
}

namespace {

// The words lines of a rich block at a width, cut as a frame cuts them: a one-line block wider
// than the box by more than half a pixel, or a wrapping block past its line cap, keeps a cut
// copy beside its lines.
void fill_rich_record(UiNode& record, const TextBlock& rich, double width, double zoom) {
  auto words = std::make_shared<RichWords>();
  // The block is zoomed first and everything below reads the zoomed copy, so the record's sizes
  // and the laid lines agree.
  words->words_block = zoomed_block(rich, zoom);
  const TextBlock& block = *words->words_block;
  record.kind = 7;
  record.text.clear();
  for (const WordsRun& run : block.runs) record.text += run.text;
  record.font_size = block.size;
  record.font_weight = block.weight;
  record.line_height = block.line_height;
  record.letter_spacing = block.letter_spacing;
  record.multiline = block.wrap;
  record.wrap = block.wrap ? 1 : 0;
  record.max_lines = std::max(0, block.max_lines);
  // The natural width is that of the block laid at 1e9, where width forces no break. A wrapping
  // block has none, which NaN marks.
  record.block_natural_width =
      block.wrap ? UiNode::kNaN : TextBlock::laid_at(block, 1e9)->natural_width;
  LaidWordsPtr laid = TextBlock::laid_at(block, block.wrap ? width : 1e9);
  if (TextBlock::overflows_line(block, width)) {
    // Only the copy is capped at one line. The record keeps the uncut lines in laid_words, and the
    // cut copy is made from them before they are moved away.
    TextBlock one = block;
    one.max_lines = 1;
    words->short_block = TextBlock::with_ellipsis(one, *laid, width);
    words->laid_words = std::move(laid);
  } else if (block.wrap && block.max_lines > 0 &&
             laid->line_count() > static_cast<size_t>(block.max_lines)) {
    // Unlike the one-line case, the lines kept here are those of the cut copy, laid again at the
    // same width. With a cap of 3 and 5 lines laid, the five-line layout only serves to make the
    // cut.
    words->short_block = TextBlock::with_ellipsis(block, *laid, width);
    words->laid_words = TextBlock::laid_at(*words->short_block, width);
  } else {
    words->laid_words = std::move(laid);
  }
  // No laid block: a painter lays the words again at its own width rather than take these.
  record.drawn.rich = std::move(words);
}

}  // namespace

void fill_text_record(WindowTree&, UiNode& record, const PlacedEntry& entry,
                      const PlacedMap& placed, const Tree& tree) {
  if (!tree.is_live(entry.node) || placed.find(entry.node.slot) == placed.end()) return;
  const Node& n = tree.node(entry.node.slot);
  const PaintRecord& p = n.paint;
  const NodeRecordExtras* extra = node_paint_extras() ? node_paint_extras()(tree, n) : nullptr;
  // A rich block without runs does not count, so such a node falls back to its plain words.
  const bool rich = extra != nullptr && extra->rich && !extra->rich->runs.empty();
  // Fitted words go before the full ones, but an empty fitted text is passed over.
  const String& words = p.words_fitted && !p.words_fitted->empty() ? *p.words_fitted : p.words;
  if (!rich && words.empty()) return;
  const TextLook& look = p.words_look;
  const double zoom = node_words_zoom(tree, n);
  // Selectable words that do not wrap are cut to their box rather than shrinking it.
  const SelectionScope* scope = nearest_selection_scope(const_cast<Tree&>(tree), entry.node);
  const bool selectable = scope != nullptr && scope->selectable;
  record.drawn.opacity = 1;
  record.laid_width = entry.width;
  record.laid_height = entry.height;
  record.cut_allowed = may_ellipsize(tree, entry.node);
  // Emptied first, so that filling the same record twice does not list the variants twice.
  record.shorter_texts.clear();
  for (const String& v : n.words_variants)
    record.shorter_texts.push_back(single_text_run(v, look.wraps != 0, false));
  if (rich) {
    fill_rich_record(record, *extra->rich, entry.width, zoom);
    record.width_rule = selectable && !extra->rich->wrap ? BoxSize::cut() : BoxSize::hug();
    return;
  }
  const bool wraps = look.wraps != 0;
  const double size = zoomed_size_if(zoom, look.size);
  // A weight that is not finite becomes 400 before the clamp, because NaN would pass through it
  // and the cast would be undefined. 1200 becomes 1000.
  const int32_t weight =
      static_cast<int32_t>(std::clamp(std::isfinite(look.weight) ? look.weight : 400, 1.0, 1000.0));
  record.kind = 1;
  record.width_rule = selectable && !wraps ? BoxSize::cut() : BoxSize::hug();
  record.font_size = size;
  record.font_weight = weight;
  record.line_height = zoomed_line_height(look, zoom);
  record.letter_spacing = letter_spacing_px(zoom, look);
  record.multiline = wraps;
  record.wrap = wraps ? 1 : 0;
  record.balanced = false;
  record.max_lines = std::max(0, look.max_lines);
  record.text = single_text_run(words, wraps, false);
  const int32_t flags = theme_tabular_flag();
  // Words that do not wrap are laid at 1e9, so that the width compared with the box below is that
  // of the whole line. Wrapping words take the node's width and the line cap at once.
  TextLayoutPtr laid =
      layout_text_clamped(record.text, size, weight, wraps ? entry.width : 1e9, wraps, false,
                          record.line_height, 0, record.letter_spacing, flags, record.max_lines);
  // The cap is taken to have cut the words when the laid text is no longer the record's text;
  // without wrapping or without a cap this stays false.
  record.text_clamped = wraps && record.max_lines > 0 && laid->text != record.text;
  if (plain_text_cut(laid->width, entry.width, wraps))
    laid = ellipsize_text(record.text, laid, entry.width, measure_one_line_zoomed(look, zoom));
  // The cache holds the same layout as the placed text, and text_layout_width must name the width
  // it was laid for, so these three are set together.
  record.placed_text = laid;
  record.text_layout_cache = laid;
  record.text_layout_width = wraps ? entry.width : 1e9;
  // Measured from the record's full text, so it stays the uncut width even when the layout above
  // was shortened.
  if (!wraps) record.natural_width = measure_one_line_zoomed(look, zoom)(record.text)->width;
}

// Leaves a LintFieldLayout under the record's index. Nothing is stored when the node has no field,
// was not placed, or its slot's entry belongs to another node.
void WindowTree::layout_field_record(int32_t index, const PlacedEntry& entry,
                                     const PlacedMap& placed) {
  TextField* field = lint_text_field_of(entry.node);
  auto at = placed.find(entry.node.slot);
  if (field == nullptr || at == placed.end() || !(at->second.node == entry.node)) return;
  // The field's own box, moved to where the walk placed its node.
  FieldBox box;
  // The record's own box supplies the members not overwritten below; an index out of range starts
  // from a default box.
  if (index >= 0 && index < node_count) box = node(index).field_box();
  box.node_id = field->node_id;
  box.x = at->second.x;
  box.y = at->second.y;
  box.w = entry.width;
  box.h = entry.height;
  // Laid as a frame lays it; the field keeps the layout its last frame gave it.
  TextLayoutPtr kept = field->layout;
  // lay_out_field puts its result into the field itself. The old layout is therefore held first,
  // the new one is copied out, and only then is the old one moved back; another order would lose
  // one of them.
  lay_out_field(*field, box);
  auto out = std::make_shared<LintFieldLayout>();
  out->box = box;
  out->layout = field->layout;
  field->layout = std::move(kept);
  lint_field_layouts[index] = std::move(out);
}

// Without a size token the style's leading is not read either. A leading the theme has no value
// for leaves the size's own line height in place.
std::pair<std::optional<double>, std::optional<double>> text_style_sizes(const TextStyle& style) {
  if (!style.size) return {std::nullopt, std::nullopt};
  const Theme& theme = current_theme();
  const TextSizePair pair = theme.text_size(*style.size);
  std::optional<double> line_height = pair.leading;
  if (style.leading)
    if (std::optional<double> l = theme.leading(*style.leading)) line_height = *l;
  return {pair.size, line_height};
}

namespace {

BoxSize width_of_len(const Len& l) {
  switch (l.tag) {
    case Len::Grow:
      return BoxSize::grow(l.x);
    case Len::Pct:
      return BoxSize::pct(l.x);
    case Len::Hug:
    case Len::Within:
      return BoxSize::hug();
    default:
      // A length without a rule above and without a value in points ends as hug, so a width rule
      // always comes back.
      if (std::optional<double> pt = l.points()) return BoxSize::fixed(*pt);
      return BoxSize::hug();
  }
}

}  // namespace

// Nearly every value is looked up in the same order: the spec, then the style as resolved for a
// light or dark theme, then a default. The record comes from the pool, and the caller gets its
// index.
int32_t WindowTree::add_text_record(const TextRecordSpec& spec) {
  const int32_t index = take_pooled_entry(1, true, true, 0);
  UiNode& r = node(index);
  const Theme& theme = current_theme();
  const TextStyle S = spec.style != nullptr
                          ? TextStyleSet::for_state(*spec.style, false, theme.dark != 0)
                          : TextStyle{};
  const auto [style_size, style_line_height] = text_style_sizes(S);
  // A negative wrap in the style means not given. A spec of 0 thus beats a style of 1, and with
  // neither the text wraps.
  const int32_t wrap = spec.wrap ? *spec.wrap : S.wrap >= 0 ? S.wrap : 1;
  r.wrap = wrap;
  r.multiline = wrap != 0;
  r.text_align = spec.first_layout_value;
  r.text = single_text_run(spec.text, wrap != 0, spec.raw);
  // Sizes are style sizes until the window's text scale makes them px.
  const double size = text_px(text_scale, 1, spec.size ? *spec.size : style_size.value_or(15));
  r.font_size = size;
  // A factor wins over a line height given outright. It multiplies a size already in px and so is
  // not scaled again: 1.5 at 20 px gives 30. The next two sources are style sizes and do go
  // through the text scale.
  if (spec.line_height_factor) {
    r.line_height = size * *spec.line_height_factor;
  } else if (spec.line_height) {
    r.line_height = text_px(text_scale, 1, *spec.line_height);
  } else if (style_line_height) {
    r.line_height = text_px(text_scale, 1, *style_line_height);
  } else {
    r.line_height = theme.line_factor * size;
  }
  r.font_weight = spec.weight ? *spec.weight : S.weight ? S.weight->value() : 400;
  r.drawn.text_colour = spec.colour ? *spec.colour : S.color ? theme.color(*S.color) : theme.fg;
  r.width_rule = spec.width ? *spec.width : S.w ? width_of_len(*S.w) : BoxSize::hug();
  if (spec.letter_spacing) {
    r.letter_spacing = text_px(text_scale, 1, *spec.letter_spacing);
  } else {
    // Tracking is worked out from the px size, so the text scale is already in it.
    r.letter_spacing = S.tracking ? S.tracking->px(size) : 0;
  }
  r.max_lines = S.max_lines ? std::max(0, *S.max_lines) : 0;
  r.balanced = S.balance > 0;
  r.text_extra_a = spec.extra_a;
  r.text_extra_b = spec.extra_b;
  r.shorter_texts = spec.shorter;
  return index;
}

}  // namespace ulra
