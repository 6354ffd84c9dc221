#pragma once
// Laying a style record on a node as ordinary node properties, kept in step when the style
// changes: the record is resolved against the theme in force (tracked), compared with the
// last one laid, and only what changed goes through the property setters.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include "style/style_record.h"
#include "style/theme.h"
#include "view/tree.h"

namespace ulra {

// Which properties the style sets, in laying order.
struct StyleMask {
  bool row{false}, width{false}, height{false}, grow{false}, fills_across{false}, shrinks{false};
  bool min_width{false}, max_width{false}, min_height{false}, padding{false}, gap{false};
  bool align{false}, justify{false}, margin{false}, radius{false}, background{false};
  bool border{false}, clip{false};
  bool operator==(const StyleMask&) const = default;
  StyleMask operator|(const StyleMask& o) const;
};

struct ResolvedNodeStyle {
  StyleMask mask;
  int32_t row{0};
  std::optional<double> width, height;
  double grow{0};
  bool fills_across{false}, shrinks{false};
  std::optional<double> min_width;
  bool min_width_across{false};
  std::optional<double> max_width;
  bool max_width_across{false};
  std::optional<double> min_height;
  std::array<double, 4> padding{0, 0, 0, 0};  // left, top, right, bottom
  double gap{0};
  std::optional<Align> align;
  int32_t justify{0};
  std::array<double, 4> margin{0, 0, 0, 0};
  double radius{0};
  uint32_t background{0};
  double border_width{0};
  uint32_t border_colour{0};
  int32_t clip{0};
  bool operator==(const ResolvedNodeStyle&) const = default;
};

// What a rounded container offers the nodes inside it.
struct EnclosingBox {
  std::function<double()> outer;
  std::function<double(const std::function<double()>& fallback, double extra)> inset;
};

using StyleLoc = std::source_location;

// Tracked: reads the corner context, and the theme in force unless the caller already read
// it (theme).
ResolvedNodeStyle style_node_resolve(const StyleRecord& record, bool main_is_row,
                                     const EnclosingBox* box, const StyleLoc& place,
                                     const Theme* theme = nullptr);
void style_node_apply(View view, const std::optional<ResolvedNodeStyle>& previous,
                      const ResolvedNodeStyle& next, const StyleLoc& place);
// Applies next against the cell's value and stores it, its mask widened by the previous one.
void style_node_commit(View view, std::optional<ResolvedNodeStyle>& cell, ResolvedNodeStyle next,
                       const StyleLoc& place);
std::array<double, 4> style_group_resolve(bool margins, const std::optional<Space>& all,
                                          const std::optional<Space>& x,
                                          const std::optional<Space>& y,
                                          const std::optional<Space>& left,
                                          const std::optional<Space>& top,
                                          const std::optional<Space>& right,
                                          const std::optional<Space>& bottom);
double inner_radius(const EnclosingBox* box, const std::function<double()>& fallback, double extra);
void style_warn_unlaid(const StyleLoc& place, const char* name, const std::optional<Len>& value);

// The states a style set is laid in for a node: hover and press from the node's state
// signals, dark from the theme in force; focus, disabled and selected as the caller reads them.
struct NodeStates {
  std::function<bool()> focused, disabled, selected;
};
// Lays the set's record for the node's current states and keeps it in step. The binding
// ends with the node.
void bind_style_set(View view, std::function<StyleSet()> style, bool main_is_row,
                    NodeStates states = {}, const StyleLoc& place = StyleLoc::current());

// The node's hover and press state signals, made on first read (tracked reads).
bool is_hovered(View view);
bool is_pressed(View view);

}  // namespace ulra
