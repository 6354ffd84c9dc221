// The input-activity heat strip, 8 px over the strip's top edge, split at the playhead into a
// played part and a weaker unplayed part. It hangs on the strip, not on the faded content, so
// it keeps full opacity in clip mode.
#include "rovel/views/band_builders.h"

#include "rovel/model/app_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/views/axis_pictures.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/timeline_view.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/tree.h"

#include <memory>

namespace rovel {

namespace {

constexpr double kHeatHeight = 8;

struct HeatMemo {
  RenderRange range;
  std::int32_t version{-1};
  std::uint32_t panel{0};
  std::shared_ptr<VectorPicture> played, unplayed;
  KeptStripPieces pieces;
};

// Both pictures for the range, each piece of a fold made once for the pair and kept while it
// stays the same, so a new segment makes only the new end's piece.
void build_heat(HeatMemo& m) {
  const RenderRange& r = m.range;
  if (r.width <= 0 || !has_segments()) {
    m.played = m.unplayed = nullptr;
    m.pieces = KeptStripPieces{};
    return;
  }
  BinReader read = [](double first, std::int32_t count, double width) {
    ActivityBins b = activity_bins(first, count, width, true);
    return std::make_pair(std::move(b.peaks), b.any);
  };
  std::uint32_t panel = m.panel;
  std::vector<std::optional<VectorPicture>> both = m.pieces.build(
      fold_record(), r.width, r.offset_ms, r.span_ms, panel, 2,
      [&](double w, double start, double duration) {
        HeatPair pair = input_heat_of(w, start, duration, recorded_runs(), panel, read);
        std::vector<std::optional<VectorPicture>> out;
        out.push_back(std::move(pair.played));
        out.push_back(std::move(pair.unplayed));
        return out;
      });
  auto to_ptr = [](std::optional<VectorPicture> p) {
    if (p) cut_in_columns(*p, kStripColumnPx);
    return p ? std::make_shared<VectorPicture>(std::move(*p)) : nullptr;
  };
  m.played = to_ptr(std::move(both[0]));
  m.unplayed = to_ptr(std::move(both[1]));
}

}  // namespace

void band_input_heat(const ulra::View& strip, const WidthGetter& width) {
  auto memo = std::make_shared<HeatMemo>();
  auto range = [strip, width] { return kept_render_range(strip, width()); };
  // Rebuilt only for a new range, buffer or panel colour; moves only shift it.
  auto current = [memo, range]() -> const HeatMemo& {
    RenderRange r = range();
    std::int32_t v = buffer_version().get();
    std::uint32_t panel = color_panel();
    if (!(r == memo->range) || v != memo->version || panel != memo->panel) {
      memo->range = r;
      memo->version = v;
      memo->panel = panel;
      ulra::untracked([&] { build_heat(*memo); });
    }
    return *memo;
  };
  // The holder keeps the boxes to the strip's width: their parts beside it show nothing.
  strip.child([&](ulra::View holder) {
    ulra::set_over(
        holder, true, 1,
        std::array<std::optional<double>, 4>{0, -kHeatHeight, std::nullopt, std::nullopt});
    ulra::set_presses(holder, false);
    ulra::set_clips(holder, true);
    ulra::set_height(holder, std::optional<double>(kHeatHeight));
    ulra::set_width(holder, ulra::Live<std::optional<double>>::by(
                                [width] { return std::optional<double>(width()); }));
    for (int side = 0; side < 2; ++side) {
      bool played = side == 0;
      holder.child([&](ulra::View box) {
        ulra::set_over(box, true, 1,
                       std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
        ulra::set_presses(box, false);
        ulra::set_clips(box, true);
        ulra::set_height(box, std::optional<double>(kHeatHeight));
        ulra::set_width(box, ulra::Live<std::optional<double>>::by(
                                 [width] { return std::optional<double>(width()); }));
        ulra::set_nowhere(box, ulra::Live<bool>::by([current, played] {
                            const HeatMemo& m = current();
                            return !(played ? m.played : m.unplayed);
                          }));
        // The played box covers [0, playhead], the unplayed one [playhead, w]; only their
        // paint offsets follow the playhead, so playing lays nothing out.
        ulra::set_drawn_off(box, ulra::Live<ulra::Point>::by([box, width, played] {
                              double w = width(), x = playhead_x(box, w);
                              return ulra::Point{played ? x - w : x, 0};
                            }),
                            0);
        box.child([&](ulra::View picture) {
          ulra::set_over(picture, true, 1,
                         std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
          ulra::set_presses(picture, false);
          ulra::set_height(picture, std::optional<double>(kHeatHeight));
          ulra::set_width(picture, ulra::Live<std::optional<double>>::by([current] {
                            return std::optional<double>(current().range.width);
                          }));
          ulra::set_picture(picture, ulra::Live<std::shared_ptr<void>>::by([current, played] {
                              const HeatMemo& m = current();
                              return std::static_pointer_cast<void>(played ? m.played : m.unplayed);
                            }));
          ulra::set_drawn_off(picture, ulra::Live<ulra::Point>::by([picture, width, range, played] {
                                double w = width(), x = playhead_x(picture, w);
                                double shift = picture_shift(picture, range(), w);
                                return ulra::Point{played ? w - x + shift : shift - x, 0};
                              }),
                              0);
        });
      });
    }
  });
}

}  // namespace rovel
