#pragma once
// Popups placed beside an anchor: on the asked side, or the opposite one when the asked side
// lacks room, aligned along the anchor and kept inside the window's insets by a margin.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "view/tree.h"

namespace ulra {

struct BesideOf {
  NodeId anchor;
  int32_t side{2};   // 0 above, 1 right, 2 below, 3 left
  int32_t align{1};  // 0 start, 1 centre, else end
  double gap{4.0};
  double margin{8.0};
  // 0 beside the box; 1 at the pointer while over the anchor, else at the last such point;
  // 2 at the pointer while over the anchor, else beside the box.
  int32_t pointer_mode{0};
  bool match_width{false};
  double offset{0.0};
  bool keep_side{false};
};

// The part of the anchor to stand beside, in the anchor's own units; none keeps the popup
// where it was placed last.
using AnchorPart = std::function<std::optional<Rect>(double width, double height)>;

struct BesidePlacement {
  double x{0}, y{0};  // relative to the popup's parent
  double origin_x{0}, origin_y{0};
  double scale{1};
  bool operator==(const BesidePlacement&) const = default;
};

struct BesideState {
  BesideOf record;
  AnchorPart anchor_part;
  std::optional<Point> pointer_point;  // in the anchor's units
  std::optional<int32_t> chosen_side;
  std::optional<BesidePlacement> placement;
};

struct PlaceAnswer {
  double x{0}, y{0};
  int32_t side{2};
};

// Insets are {top, right, bottom, left}.
PlaceAnswer beside_place(const Rect& anchor, double w, double h, double window_w, double window_h,
                         int32_t side, int32_t align, double gap, double offset, double margin,
                         bool flip, std::optional<int32_t> kept_side, bool mirror,
                         const std::array<double, 4>& insets);

View beside_of(View v, const BesideOf& record, AnchorPart anchor_part = nullptr);
const BesideState* beside_state(const Tree& t, int32_t slot);
// The placing step, after the placing list and before the repaint list.
void place_besides(Tree& t);
void match_widths(Tree& t);
// A node's content moved (it scrolled): pointer-over values are refreshed, popups whose live
// anchor lies inside it are marked for placing, then the tree's scroll hook runs.
void content_moved(Tree& t, int32_t slot);
void set_scroll_hook(Tree& t, std::function<void(int32_t)> hook);
// The origin a popup's edge facing its anchor gives for a node of w by h (kind 1 origins).
Point simple_origin(const Tree& t, int32_t slot, double w, double h);

// Where a node's box is before the frame that places it, in tree terms.
Point origin_with_besides(const Tree& t, int32_t slot, std::vector<int32_t>& visited);
std::optional<Point> beside_origin(const Tree& t, int32_t slot, std::vector<int32_t>& visited);
std::optional<Point> kept_beside_origin(const Tree& t, int32_t slot, std::vector<int32_t>& visited);
double beside_query_width(const Tree& t, int32_t slot);

}  // namespace ulra
