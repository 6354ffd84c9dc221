/*
 * Builds vector pictures for time strips whose axis may have stretches folded away. A folded axis
 * lists pieces of real time, and piece_position says where each one lies on the shortened axis.
 * The view is cut into those pieces, each is laid out in real time, and the shapes are shifted
 * into one picture. KeptStripPieces sits on top and keeps finished pieces between builds, while
 * the gap marks and filter mask are drawn separately.
 */
#include "rovel/views/axis_pictures.h"

#include "rovel/common/drawing.h"

#include <algorithm>

namespace rovel {

// Offset and span are in folded positions, but layout receives real time. For a piece 5000 to 6000
// lying at 1000, with offset 1500, span 1000 and width 200, it is called with width 100, start
// 5500 and duration 500. A null axis passes the range straight through.
std::optional<VectorPicture> fold_strip_layout(const FoldAxis* axis, double width, double offset,
                                               double span, const StripLayout& layout) {
  if (!axis) return layout(width, offset, span);
  if (!(width > 0) || !(span > 0)) return std::nullopt;
  VectorPicture out{width, 0, {}};
  for (std::size_t i = 0; i < axis->pieces.size(); ++i) {
    const auto& [start, end] = axis->pieces[i];
    double u = piece_position(*axis, i, span), e = u + (end - start);
    double m = std::max(u, offset), length = std::min(offset + span, e) - m;
    if (length <= 0) continue;
    double d = length / span * width;
    // Pieces narrower than a quarter of a unit are dropped before any layout work.
    if (d < 0.25) continue;
    std::optional<VectorPicture> piece = layout(d, start + (m - u), length);
    if (!piece) continue;
    // The last piece drawn sets the height, so layout should give the same height for every piece.
    out.height = piece->height;
    double left = (m - offset) / span * width;
    for (PathShape& shape : piece->shapes) {
      shape.offset_x += left;
      out.shapes.push_back(std::move(shape));
    }
  }
  if (out.shapes.empty()) return std::nullopt;
  return out;
}

// Returns one picture per index up to count, which must be at least 1 because index 0 is always
// read. After the call, made holds how many pieces had to be laid out anew.
std::vector<std::optional<VectorPicture>> KeptStripPieces::build(const FoldAxis* axis, double width,
                                                                 double offset, double span,
                                                                 std::uint64_t salt,
                                                                 std::size_t count,
                                                                 const Layout& layout) {
  std::vector<Piece> now;
  made = 0;
  const double last_start = axis && !axis->pieces.empty() ? axis->pieces.back().first : 0;
  auto piece_of = [&](double w, double start, double duration) -> const Piece& {
    // Without folding the one stretch is the whole range, and the recording grows it.
    const bool last = !axis || start + duration > last_start;
    // Exact comparison works because an unchanged view repeats the same arithmetic. Scrolling at
    // the same span changes only the pieces cut by the edges. A piece marked last is never reused,
    // as its content may still grow.
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Piece& p) {
      return !p.last && p.width == w && p.start == start && p.duration == duration &&
             p.salt == salt;
    });
    if (it != kept.end()) {
      now.push_back(std::move(*it));
      kept.erase(it);
    } else {
      ++made;
      Piece p{w, start, duration, salt, last, layout(w, start, duration)};
      p.pictures.resize(count);
      now.push_back(std::move(p));
    }
    // The reference holds only until the next push_back, so the caller copies the picture out at
    // once. That copy also leaves the kept shapes intact when fold_strip_layout moves them.
    return now.back();
  };
  std::vector<std::optional<VectorPicture>> out;
  out.push_back(fold_strip_layout(axis, width, offset, span, [&](double w, double s, double d) {
    return piece_of(w, s, d).pictures[0];
  }));
  // The same pieces in the same order for the other pictures.
  for (std::size_t k = 1; k < count; ++k) {
    // Equal arguments make fold_strip_layout skip the same pieces, so the nth call here belongs to
    // the nth entry in now.
    std::size_t next = 0;
    out.push_back(fold_strip_layout(axis, width, offset, span,
                                    [&](double, double, double) -> std::optional<VectorPicture> {
                                      if (next >= now.size()) return std::nullopt;
                                      return now[next++].pictures[k];
                                    }));
  }
  // Pieces not used this time are dropped, which bounds the store to what is in view.
  kept = std::move(now);
  return out;
}

std::optional<VectorPicture> gap_marks_picture(const FoldAxis* axis, double width, double offset,
                                               double span, double height, double view_span,
                                               std::uint32_t colour) {
  if (!axis || !(width > 0) || !(span > 0)) return std::nullopt;
  String rects;
  for (std::size_t i = 1; i < axis->pieces.size(); ++i) {
    // The middle of the gap before piece i: with the piece at 1000 and a gap of 40, the mark
    // stands at 980. The first piece has no gap before it.
    double c = piece_position(*axis, i, view_span) -
               view_span * axis->units[i] / kFoldReferenceWidth * 0.5;
    if (c < offset || c > offset + span) continue;
    rects += rect_path((c - offset) / span * width - 0.5, 9, 1, height - 18);
  }
  if (rects.empty()) return std::nullopt;
  return VectorPicture{width, height, {path_shape(rects, colour, 0, 0)}};
}

// Covers the runs of applications outside the selection. An empty selection means no filter and
// gives no picture. A run without an app is always covered.
std::optional<VectorPicture> filter_mask_picture(double width, double start, double duration,
                                                 const std::vector<String>& chosen,
                                                 const std::vector<AppRun>& runs,
                                                 const DisplayName& label_of, bool has_segments,
                                                 const MaskColours& colours) {
  if (chosen.empty() || !(width > 0) || !(duration > 0) || !has_segments) return std::nullopt;
  auto x = [&](double t) { return std::clamp((t - start) / duration * width, 0.0, width); };
  String fill, hatch;
  // The runs are sorted and do not overlap: walk only those that reach into this piece.
  auto from = std::partition_point(runs.begin(), runs.end(),
                                   [start](const AppRun& r) { return r.end_ms <= start; });
  for (auto it = from; it != runs.end() && it->start_ms < start + duration; ++it) {
    const AppRun& run = *it;
    if (!run.app.empty()) {
      String label = label_of ? label_of(run.app) : run.app;
      if (std::find(chosen.begin(), chosen.end(), label) != chosen.end()) continue;
    }
    // Runs are clamped to the piece: with width 300, start 1000 and duration 600, a run from 900
    // to 1300 covers 0 to 150.
    double x0 = x(run.start_ms), x1 = x(run.end_ms);
    if (x1 - x0 < 1) continue;
    fill += rect_path(x0, 0, x1 - x0, 32);
    hatch += hatch_path(x0, x1 - x0, 32);
  }
  VectorPicture p{width, 32, {}};
  // The fill comes first so that the hatch lies over it. Both shapes are added even when no run
  // was covered.
  p.shapes.push_back(path_shape(fill, colours.fill, 0, 0));
  p.shapes.push_back(path_shape(hatch, 0, colours.stroke, 1));
  return p;
}

}  // namespace rovel
