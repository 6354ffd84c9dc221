#pragma once
// The band's geometry in numbers: tile windows and spans, the point menu's place, the overview
// bar's thumb and hover label, the hover card's place, the sound envelope and the heat strip,
// the playhead bubble's outline, and the marker list as the pins key it.
#include "rovel/common/app_shell.h"

#include <string>
#include "rovel/common/axis.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/timeline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace rovel {

// Horizontal extent on the strip; w is one pixel short of the covered width (a seam).
struct BandSpan {
  double x{0}, w{0};
  bool operator==(const BandSpan&) const = default;
};
// The span of [x0, x1] (unclamped pixels) clamped to [0, w].
BandSpan band_span_of(double x0, double x1, double w);

// The stretches [from, to) of a list sorted by start that can meet (lo, hi) on an axis that
// keeps the order of times (`pos`): all after the last whose end lies at or before lo, up to
// the first whose start lies at or past hi. A zoom step weighs those alone, not every stretch
// of a long buffer; a list whose ends are out of order (`ends_sorted` false) is weighed whole.
template <class T, class Start, class End, class Pos>
std::pair<std::size_t, std::size_t> stretches_meeting(const std::vector<T>& v, bool ends_sorted,
                                                      Start start, End end, double lo, double hi,
                                                      Pos pos) {
  if (!ends_sorted) return {0, v.size()};
  auto from =
      std::partition_point(v.begin(), v.end(), [&](const T& x) { return !(lo < pos(end(x))); });
  auto to = std::partition_point(from, v.end(), [&](const T& x) { return hi > pos(start(x)); });
  return {static_cast<std::size_t>(from - v.begin()), static_cast<std::size_t>(to - v.begin())};
}

// The range with its start on a whole pixel of a strip `w` wide: a view that moves (the live
// edge following a growing buffer) then moves everything drawn from it by whole pixels, which
// the renderer moves instead of drawing again.
ViewRange on_whole_pixels(ViewRange r, double w);

// The stretch of axis time whose tiles are kept, and the shortest run that gets one.
struct TileWindow {
  double lo{0}, hi{0}, min_len{0};
  bool operator==(const TileWindow&) const = default;
};
TileWindow tile_window_of(const ViewRange& r, double w, bool resizing, bool dragging,
                          std::optional<TileWindow>& previous);

// A marker with the number of the row that shows it. Rows are keyed by the number, which a
// marker keeps while it stays in the list; a marker that comes takes the number of one that
// went, so a list that changes as the view zooms or moves hands the rows it has new markers
// instead of making them again.
struct MarkerRow {
  std::int32_t index{0};
  double marker{0};
  bool operator==(const MarkerRow&) const = default;
};
struct MarkerRows {
  std::vector<std::pair<double, std::int32_t>> of;  // sorted by marker
  std::int32_t made{0};
  // With `parks`, rows a shorter list leaves without a marker are kept, after the others, with
  // kParkedMarker: a list that grows again takes them instead of making rows anew.
  bool parks{false};
  std::vector<std::int32_t> parked;
  // The rows of a sorted list of markers.
  std::vector<MarkerRow> assign(const std::vector<double>& sorted);
};
// The marker of a parked row: no marker, shown nowhere.
inline constexpr double kParkedMarker = -std::numeric_limits<double>::infinity();

// Tiles hide below 30 px and show their name from 52 px; gap labels need 72 px.
inline constexpr double kTileMinPx = 30, kTileNamePx = 52, kGapLabelPx = 72;
// The width of the glow behind a tile's name.
inline constexpr double kTileNameHalo = 3;

// A point menu's place in a window W × H: h is estimated from the kinds of its items.
struct MenuPlace {
  double x{0}, y{0}, h{0};
  bool operator==(const MenuPlace&) const = default;
};
MenuPlace point_menu_place(double x, double y, std::int32_t entries, std::int32_t separators,
                           double window_w, double window_h);

// The overview bar's thumb (x, w) on a bar W wide for an axis L long.
std::pair<double, double> overview_thumb_of(double bar_w, double axis_len, double view_offset,
                                            double view_span);
double overview_label_x(double p, double bar_w);

// A press at p on the bar picks what the drag does: 1 moves the thumb's start edge, 2 its end
// edge, 3 pans from inside; 0 lies outside the thumb (the view centres on it, then pans).
std::int32_t overview_press_mode(double p, double thumb_x, double thumb_w);
// The range a drag asks for after travelling d axis ms from {o0, s0}, on an axis L long;
// follow is set only by a pan (mode 3).
struct OverviewMove {
  double offset{0}, span{0};
  bool follow{false};
  bool operator==(const OverviewMove&) const = default;
};
OverviewMove overview_move(std::int32_t mode, double o0, double s0, double d, double axis_len);
// The bar's strip: hatching under the recorded pieces (x0, x1 in bar pixels) and an outline.
struct OverviewColours {
  std::uint32_t hatch{0}, piece{0}, outline{0};
};
VectorPicture overview_strip_of(double bar_w, const std::vector<std::pair<double, double>>& pieces,
                                const OverviewColours& c);
// What the strip of overview_strip_of writes, in tenths of a pixel: two strips whose keys are
// equal are the same picture, so a zoom step that moves no piece by a tenth draws nothing.
struct OverviewStripKey {
  double bar_w{0};
  OverviewColours colours;
  std::vector<double> tenths;
  bool operator==(const OverviewStripKey& o) const {
    return bar_w == o.bar_w && colours.hatch == o.colours.hatch &&
           colours.piece == o.colours.piece && colours.outline == o.colours.outline &&
           tenths == o.tenths;
  }
};
OverviewStripKey overview_strip_key(double bar_w,
                                    const std::vector<std::pair<double, double>>& pieces,
                                    const OverviewColours& c);

// The hover card's left edge for the moment at x on a strip w wide.
inline constexpr double kCardWidth = 288, kCardHeight = 197.5, kCardTop = -226.5;
// How much higher the card stands while a pin's label shows above the strip.
inline constexpr double kPinLabelRoom = 30;
double hover_card_x(double x, double w);

// The back-to-playhead chip: 92 px wide, 23 px above the strip, at its left end while the
// playhead lies left of the view (side −1), else at its right end.
inline constexpr double kBackChipWidth = 92, kBackChipTop = -23;
double back_chip_x(std::int32_t side, double w);

// The clip handles: the tint between the points, clamped to the strip and at least 1 px
// wide, and each handle's x (unclamped); a handle shows until it is 4 px past an edge.
struct ClipHandles {
  BandSpan tint;
  double hx[2]{0, 0};
  bool shown[2]{false, false};
  bool operator==(const ClipHandles&) const = default;
};
ClipHandles clip_handles_of(double x_in, double x_out, double w);
inline constexpr double kHandleBarWidth = 2, kGripWidth = 8, kGripHeight = 22, kGripTop = 5;

// The sound envelope's height at a smoothed level (32 is the baseline: nothing drawn).
double envelope_y(double level);
// Bins of activity: first bin number, count, bin width in ms; the side file's peaks.
using BinReader = std::function<std::pair<std::vector<std::int32_t>, bool>(
    double first, std::int32_t count, double width)>;
std::optional<VectorPicture> level_envelope_of(double w, double offset, double span,
                                               std::uint32_t colour, const TimeRuns& spans_px,
                                               const BinReader& read);
std::uint32_t heat_color(double x);
double window_mean(std::int32_t r, std::int32_t n, const std::vector<double>& prefix,
                   std::int32_t i);
struct HeatPair {
  std::optional<VectorPicture> played, unplayed;
};
HeatPair input_heat_of(double w, double offset, double span, const TimeRuns& recorded,
                       std::uint32_t panel, const BinReader& read);

// Pictures as wide as the render range are cut in columns of this many pixels: a new segment
// changes only the columns at the buffer's end, so the rest of the strip moves with the view
// instead of being drawn again.
inline constexpr double kStripColumnPx = 256;
// Each shape's subpaths grouped into one shape per column their starting point lies in, in
// column order; shapes with relative moves or even-odd fill are left whole.
void cut_in_columns(VectorPicture& picture, double column);

// The bubble's outline: label w × h, shape height s, stem's left edge n.
String bubble_path(double w, double h, double s, double n);
inline constexpr double kBubbleWidth = 62, kBubbleLabel = 19, kBubbleShape = 55, kBubbleTop = -23;
double bubble_left(double x, double c, double w);

// The marker times sorted with duplicates dropped (the pins key by time), and the first
// marker after m in that list.
std::vector<double> sorted_markers(std::vector<double> list);
std::optional<double> next_marker_after(const std::vector<double>& sorted, double m);

// The icon file's key of an application name: lower-cased ASCII; none for a name that would
// reach outside the icon folder.
std::optional<String> app_icon_key(const String& app);
// Whether an icon file's bytes hold a whole PNG: the signature, a header of a picture with a
// size, and the end chunk last. Anything else shows the badge letter.
bool icon_png_whole(const std::string& bytes);

}  // namespace rovel
