#pragma once
// Style records: optional properties of a node's box and look, and the state sets
// built from them. Records are immutable values; a merge makes a new record.
#include <array>
#include <cstdint>
#include <optional>

#include "style/tokens.h"

namespace ulra {

// Every field starts unset: tokens absent, the three flags -1, the small
// enumerations none. A set field wins over an unset one in a merge.
struct StyleRecord {
  int8_t row = -1;  // 1 children along a row, 0 along a column
  std::optional<Len> w, h, min_w, max_w, min_h, max_h;
  std::optional<Space> p, px, py, pl, pr, pt, pb;
  std::optional<Space> m, mx, my, ml, mr, mt, mb;
  std::optional<Space> gap;
  std::optional<Align> align;
  std::optional<Justify> justify;
  std::optional<Color> bg;
  std::optional<Radius> radius;
  std::optional<Stroke> border;
  std::optional<Color> border_color;
  int8_t dashed = -1;
  std::optional<Shadow> shadow;
  int8_t clip = -1;
  std::optional<Opacity> opacity;
  int32_t extra = -1;  // an Int the record carries beside its properties; -1 unset

  // Field-wise merge; finer paddings and margins of the base are shadowed by a
  // coarser field of the override.
  static StyleRecord merge(const StyleRecord& base, const StyleRecord& over);
  // merge, except that an override bg is laid over a base bg that is not Clear.
  static StyleRecord merge_over(const StyleRecord& base, const StyleRecord& over);

  // The resolved sides of the padding and margin groups: the side field, else the
  // axis field, else the all-sides field, else none.
  std::optional<Space> pad_left() const { return pl ? pl : px ? px : p; }
  std::optional<Space> pad_right() const { return pr ? pr : px ? px : p; }
  std::optional<Space> pad_top() const { return pt ? pt : py ? py : p; }
  std::optional<Space> pad_bottom() const { return pb ? pb : py ? py : p; }
  std::optional<Space> margin_left() const { return ml ? ml : mx ? mx : m; }
  std::optional<Space> margin_right() const { return mr ? mr : mx ? mx : m; }
  std::optional<Space> margin_top() const { return mt ? mt : my ? my : m; }
  std::optional<Space> margin_bottom() const { return mb ? mb : my ? my : m; }

  friend bool operator==(const StyleRecord&, const StyleRecord&) = default;
};

// The states of a style set, in slot order.
enum class StyleState : uint8_t { Narrow, Dark, Selected, Hovered, Focused, Pressed, Disabled };
inline constexpr int style_state_count = 7;

// A base record and one optional override per state.
struct StyleSet {
  StyleRecord base;
  std::array<std::optional<StyleRecord>, style_state_count> states;

  const std::optional<StyleRecord>& state(StyleState s) const { return states[size_t(s)]; }
  std::optional<StyleRecord>& state(StyleState s) { return states[size_t(s)]; }

  // The record that holds in a state: the overrides of the states that are on, in
  // slot order; hovered and pressed lay their bg over the result so far.
  static StyleRecord for_state(const StyleSet& set, bool narrow, bool dark, bool selected,
                               bool hovered, bool focused, bool pressed, bool disabled);
  static StyleSet merge(const StyleSet& a, const StyleSet& b);

  friend bool operator==(const StyleSet&, const StyleSet&) = default;
};

// Text style: every field unset (tokens absent, flags -1, max_lines none).
struct TextStyle {
  std::optional<TextSize> size;
  std::optional<Weight> weight;
  std::optional<Color> color;
  std::optional<Len> w;
  int8_t center = -1;
  int8_t wrap = -1;
  std::optional<Tracking> tracking;
  std::optional<int32_t> max_lines;
  std::optional<Leading> leading;
  int8_t tabular = -1;
  int8_t balance = -1;

  static TextStyle merge(const TextStyle& base, const TextStyle& over);
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A text style with overrides for the narrow and dark states.
struct TextStyleSet {
  TextStyle base;
  std::optional<TextStyle> narrow;
  std::optional<TextStyle> dark;

  static TextStyle for_state(const TextStyleSet& set, bool narrow, bool dark);
  friend bool operator==(const TextStyleSet&, const TextStyleSet&) = default;
};

// The explicit value of a caller when set, else the style's.
template <class T>
std::optional<T> style_or(const std::optional<T>& explicit_value,
                          const std::optional<T>& from_style) {
  return explicit_value ? explicit_value : from_style;
}

}  // namespace ulra
