#pragma once
// Pictures laid over the timeline strip that follow the folded axis: a picture drawn piece by
// piece for unfolded stretches of time, the hairlines at the middle of folded gaps, and the
// hatched mask over the time other applications were in front.

#include "rovel/common/axis.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/buffer_lists.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rovel {

// Draws an unfolded stretch: (width px, start buffer time, duration ms) -> picture or none.
using StripLayout =
    std::function<std::optional<VectorPicture>(double width, double start, double duration)>;

// Without folding the layout of the whole range; otherwise each visible piece at least a
// quarter pixel wide laid out on its own and shifted to its place on the strip.
std::optional<VectorPicture> fold_strip_layout(const FoldAxis* axis, double width, double offset,
                                               double span, const StripLayout& layout);

// Pictures of a fold strip's pieces kept from one build to the next, `count` pictures a piece
// (the layout answers that many): a piece whose stretch, width and salt are unchanged is not
// made again unless it reached into the axis's last piece, the one a recording grows. A
// growing buffer thus makes only its new end's piece per segment.
struct KeptStripPieces {
  using Layout = std::function<std::vector<std::optional<VectorPicture>>(double width, double start,
                                                                         double duration)>;
  struct Piece {
    double width{0}, start{0}, duration{0};
    std::uint64_t salt{0};
    bool last{false};
    std::vector<std::optional<VectorPicture>> pictures;
  };
  std::vector<Piece> kept;
  std::int32_t made{0};  // pieces the last build made
  // The composed pictures of the range, as `fold_strip_layout` composes each of them.
  std::vector<std::optional<VectorPicture>> build(const FoldAxis* axis, double width, double offset,
                                                  double span, std::uint64_t salt,
                                                  std::size_t count, const Layout& layout);
};

// A 1 px hairline from y 9 to height − 9 at the middle of every folded gap in view; the gaps'
// places are taken at the view span `view_span`.
std::optional<VectorPicture> gap_marks_picture(const FoldAxis* axis, double width, double offset,
                                               double span, double height, double view_span,
                                               std::uint32_t colour);

// The colours of the filter mask: the shade under the hatching and the hatching itself.
struct MaskColours {
  std::uint32_t fill{0}, stroke{0};
};
// Shades every run whose application is not among the chosen ones (runs naming none
// included), 32 px high; none with no choice, no width or duration, or an empty buffer.
std::optional<VectorPicture> filter_mask_picture(double width, double start, double duration,
                                                 const std::vector<String>& chosen,
                                                 const std::vector<AppRun>& runs,
                                                 const DisplayName& label_of, bool has_segments,
                                                 const MaskColours& colours);

}  // namespace rovel
