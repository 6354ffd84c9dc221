/*
 * Turns polylines into horizontal bands and the bands into instances that point at ranges of the
 * window's piece list. shape_bands yields bands in the shape's own units, from a cache when the
 * outline is small, and push_path appends their pieces and stores start and count in each
 * instance. append_block adds recorded pieces and notes where they landed, so emit_piece_instances
 * can copy their packed form instead of packing again. That last step packs what the list holds at
 * that moment, so it has to follow the pushes. The cache and the block records are function
 * statics, shared across windows.
 */
#include "paint/shape.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "paint/clip_stack.h"

namespace ulra {

namespace {

constexpr double kBand = 8;
// No window is this many bands high at any scale.
constexpr int64_t kMaxBands = 1 << 16;

// One segment in the polylines' units; a lone point is a segment of zero length.
struct Piece {
  double x0, y0, x1, y1;
};

// The band limit is not part of the key, so only bands that no limit has cut may be stored under
// it.
struct CacheKey {
  std::vector<double> numbers;
  std::vector<bool> closed;
  bool fill;
  double half_width;
  bool even_odd;
  auto operator<=>(const CacheKey&) const = default;
};

std::map<CacheKey, std::vector<ShapeBand>>& band_cache() {
  static std::map<CacheKey, std::vector<ShapeBand>> cache;
  return cache;
}

// The two numbers use different units: first_piece counts pieces of four doubles, while length
// counts doubles.
struct BlockRecord {
  size_t first_piece;
  size_t length;
  std::shared_ptr<PieceBlock> block;
};

// Stays in ascending first_piece while one window's list grows, because append_block adds at the
// end and cut_blocks trims from the back. emit_piece_instances relies on that order to walk it
// once.
std::vector<BlockRecord>& block_records() {
  static std::vector<BlockRecord> records;
  return records;
}

// Has to follow the same skip and closing rules as the gathering loop in compute_bands. Five
// points make 4 pieces as an open stroke and 5 when filled or closed.
size_t piece_count_of(const std::vector<PathPolyline>& polylines, bool fill) {
  size_t count = 0;
  for (const auto& line : polylines) {
    size_t n = line.points.size() / 2;
    if (n == 0 || (fill && n == 1)) continue;
    if (n == 1)
      count += 1;
    else
      count += (fill || line.closed) ? n : n - 1;
  }
  return count;
}

// Lays a grid of bands from m above the highest point, files each segment under the bands it can
// touch, then rewrites it as shares of each band's rectangle. Points from y 0 to 20 with h 1 give
// m 2, a span of -2 to 22 and so 3 bands. limited tells the caller that the limit or the cap left
// bands out.
std::vector<ShapeBand> compute_bands(const std::vector<PathPolyline>& polylines, bool fill,
                                     double h, bool even_odd, BandLimit limit, bool& limited) {
  limited = false;
  std::vector<Piece> pieces;
  for (const auto& line : polylines) {
    size_t n = line.points.size() / 2;
    if (n == 0 || (fill && n == 1)) continue;
    const double* p = line.points.data();
    if (n == 1) {
      pieces.push_back({p[0], p[1], p[0], p[1]});
      continue;
    }
    for (size_t i = 0; i + 1 < n; ++i)
      pieces.push_back({p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]});
    // The closing segment runs from the last point back to the first; a fill gets one whatever its
    // closed flag says.
    if (fill || line.closed) pieces.push_back({p[2 * n - 2], p[2 * n - 1], p[0], p[1]});
  }
  std::vector<ShapeBand> bands;
  if (pieces.empty()) return bands;
  // The margin both pads the rectangles and decides which segments count as touching a band.
  double m = h + 1;
  double least = pieces[0].y0, most = pieces[0].y0;
  for (const auto& pc : pieces) {
    least = std::min({least, pc.y0, pc.y1});
    most = std::max({most, pc.y0, pc.y1});
  }
  // An infinite extent gives no bands, since the counts below must be finite to be cast.
  if (!std::isfinite(least) || !std::isfinite(most)) return bands;
  double top = least - m, bottom = most + m;
  double total_d = std::ceil((bottom - top) / kBand);
  // Bands keep the grid from the shape's top; only those inside the limit are made.
  double first_d = std::max(0.0, std::floor((limit.top - top) / kBand));
  double end_d = std::min(total_d, std::ceil((limit.bottom - top) / kBand));
  // With top at -2 and a limit starting at 20, first_d is floor(22 / 8) = 2, so the first band
  // made starts at 14, exactly where the uncut set would have it.
  if (first_d > 0 || end_d < total_d) limited = true;
  // The default limit alone spans 2e9 units, or 250 million bands, so this cap is what bounds the
  // allocation of members.
  if (end_d - first_d > static_cast<double>(kMaxBands)) {
    end_d = first_d + static_cast<double>(kMaxBands);
    limited = true;
  }
  // The negated test also returns when a NaN width has made end_d NaN, before it reaches the
  // integer casts.
  if (!(end_d > first_d)) return bands;
  int64_t first = static_cast<int64_t>(first_d), end = static_cast<int64_t>(end_d);
  size_t count = static_cast<size_t>(end - first);
  std::vector<std::vector<const Piece*>> members(count);
  for (const auto& pc : pieces) {
    double lo = std::min(pc.y0, pc.y1), hi = std::max(pc.y0, pc.y1);
    // The range reaches one band further on each side than the division says, and the overlap test
    // below decides, so rounding at a grid line loses no band.
    double k0 = std::floor((lo - m - top) / kBand) - 1, k1 = std::floor((hi + m - top) / kBand) + 1;
    // Clamped while still doubles: a far-off point can give a quotient too large for int64_t.
    k0 = std::max(k0, first_d);
    k1 = std::min(k1, end_d - 1);
    for (double kd = k0; kd <= k1; kd += 1) {
      int64_t k = static_cast<int64_t>(kd);
      double band_top = top + kBand * static_cast<double>(k);
      double band_bottom = std::min(band_top + kBand, bottom);
      if (hi >= band_top - m && band_bottom + m >= lo) members[k - first].push_back(&pc);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    // A vertical gap between separate outlines leaves bands that no piece touches, and these
    // produce no instance.
    if (members[i].empty()) continue;
    double band_top = top + kBand * static_cast<double>(first + static_cast<int64_t>(i));
    // The last band is cut at bottom: points from 0 to 21 with m 2 span -2 to 23, so the fourth
    // band starts at 22 and is 1 high.
    double band_bottom = std::min(band_top + kBand, bottom);
    double lx = members[i][0]->x0, gx = lx;
    for (const Piece* pc : members[i]) {
      lx = std::min({lx, pc->x0, pc->x1});
      gx = std::max({gx, pc->x0, pc->x1});
    }
    ShapeBand band;
    // The rectangle covers the whole width of its pieces, including parts above or below the band.
    // So x shares stay within 0 to 1 while y shares need not: a piece from y 0 to 20 in a band at
    // -2 has shares 0.25 and 2.75.
    band.x = lx - m;
    band.y = band_top;
    band.width = gx + m - band.x;
    band.height = band_bottom - band_top;
    band.even_odd = fill && even_odd;
    band.pieces.reserve(members[i].size() * 4);
    for (const Piece* pc : members[i]) {
      band.pieces.push_back((pc->x0 - band.x) / band.width);
      band.pieces.push_back((pc->y0 - band.y) / band.height);
      band.pieces.push_back((pc->x1 - band.x) / band.width);
      band.pieces.push_back((pc->y1 - band.y) / band.height);
    }
    bands.push_back(std::move(band));
  }
  return bands;
}

// Packs pieces 6j to 6j + 5 of the list into one instance, each four numbers going to the slot
// group that compared_slot_groups names. With 8 pieces, instance 1 holds pieces 6 and 7 and its
// other groups stay zero.
void write_data_instance(const InstanceArray& window, size_t j, size_t pieces, double* out) {
  std::fill_n(out, kInstanceSize, 0.0);
  out[5] = 12;
  for (size_t k = 6 * j; k < std::min(6 * j + 6, pieces); ++k)
    std::copy_n(window.pieces.data() + 4 * k, 4, out + 4 * compared_slot_groups[k % 6]);
}

}  // namespace

// Outlines of more than 32 pieces are computed on each call; smaller ones are cached. A cached set
// is uncut, so it suits any limit, and a hit may return bands outside the one passed in.
std::vector<ShapeBand> shape_bands(const std::vector<PathPolyline>& polylines, bool fill,
                                   double half_width, bool even_odd, BandLimit limit) {
  bool limited = false;
  if (piece_count_of(polylines, fill) > 32)
    return compute_bands(polylines, fill, half_width, even_odd, limit, limited);
  CacheKey key{{}, {}, fill, half_width, even_odd};
  for (const auto& line : polylines) {
    // The length first keeps polyline boundaries apart in the key.
    key.numbers.push_back(static_cast<double>(line.points.size()));
    key.numbers.insert(key.numbers.end(), line.points.begin(), line.points.end());
    key.closed.push_back(line.closed);
  }
  // NaN is unordered against every number, which would break the strict ordering std::map needs,
  // so such points go around the cache.
  for (double v : key.numbers)
    if (std::isnan(v)) return compute_bands(polylines, fill, half_width, even_odd, limit, limited);
  auto& cache = band_cache();
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  auto bands = compute_bands(polylines, fill, half_width, even_odd, limit, limited);
  if (limited) return bands;  // a cut set of bands is only right for this limit
  // The whole cache is dropped once it holds 1024 sets. Callers have their own copies, so nothing
  // they hold is lost.
  if (cache.size() > 1023) cache.clear();
  cache.emplace(std::move(key), bands);
  return bands;
}

size_t shape_band_cache_size() { return band_cache().size(); }
void shape_band_cache_clear() { band_cache().clear(); }

// The band lists run parallel to entries: an entry without a fill or stroke still gets an empty
// list, so that index i means the same entry in each.
ShapeGeometry shapes_geometry(const std::vector<ShapeEntry>& entries, BandLimit limit) {
  ShapeGeometry g;
  g.entries = entries;
  for (const auto& e : entries) {
    g.fill_bands.push_back(e.fill != 0 ? shape_bands(e.polylines, true, 0, e.even_odd, limit)
                                       : std::vector<ShapeBand>{});
    g.stroke_bands.push_back(e.stroke != 0 && e.stroke_width > 0
                                 ? shape_bands(e.polylines, false, e.stroke_width / 2, false, limit)
                                 : std::vector<ShapeBand>{});
  }
  return g;
}

// Numbers 1 and 3 of the topmost clip entry are its vertical edges; taking y off moves them into
// the shape's units. A clip from 100 to 300 and a shape at 250 give -150 to 50. With no clip the
// default limit applies.
BandLimit band_limit_at(double y) {
  const auto& n = clip_stack().numbers;
  if (n.size() < kClipEntry) return {};
  const double* top = n.data() + n.size() - kClipEntry;
  return {top[1] - y, top[3] - y};
}

void push_path(InstanceArray& window, double x, double y, const std::vector<ShapeBand>& bands,
               double half_width, uint32_t colour, double alpha) {
  for (const auto& band : bands) {
    // Read before the insert, so that it is the index of the band's first piece: a list of 40
    // numbers gives 10.
    double first = static_cast<double>(window.pieces.size() / 4);
    window.pieces.insert(window.pieces.end(), band.pieces.begin(), band.pieces.end());
    push_inst(window, x + band.x, y + band.y, band.width, band.height, half_width, 11, 0, 0, colour,
              alpha, first, static_cast<double>(band.pieces.size() / 4), band.even_odd ? 1 : 0, 0);
  }
}

void push_shape_at(InstanceArray& window, double x, double y,
                   const std::vector<PathPolyline>& polylines, bool fill, double half_width,
                   bool even_odd, uint32_t colour, double alpha) {
  push_path(window, x, y, shape_bands(polylines, fill, half_width, even_odd, band_limit_at(y)),
            half_width, colour, alpha);
}

// Rebuilds geometry only when the entries differ in content. It is made with the default limit and
// without x, y, so moving the node or changing the clip leaves it valid.
void push_node_shapes(InstanceArray& window, NodeShapes& node, double alpha) {
  if (!node.entries) return;
  // geometry_source keeps the old list alive, so its address cannot be reused by a new list and
  // equal pointers do mean the same object.
  bool same_object = node.geometry && node.geometry_source == node.entries;
  if (!same_object) {
    if (node.geometry && node.geometry->entries == *node.entries) {
      node.geometry_source = node.entries;  // an equal list: the geometry stands
    } else {
      node.geometry = shapes_geometry(*node.entries);
      node.geometry_source = node.entries;
      node.rebuilds += 1;
    }
  }
  const ShapeGeometry& g = *node.geometry;
  for (size_t i = 0; i < g.entries.size(); ++i) {
    const ShapeEntry& e = g.entries[i];
    if (e.fill != 0) push_path(window, node.x, node.y, g.fill_bands[i], 0, e.fill, alpha);
    if (e.stroke != 0 && e.stroke_width > 0)
      push_path(window, node.x, node.y, g.stroke_bands[i], e.stroke_width / 2, e.stroke, alpha);
  }
}

// The path runs half a width inside the rectangle so that the stroke stays within it: with w 100
// and width 2 the path is 98 wide, starts at x + 1 and its stroke covers x to x + 100.
void push_outline_edge(InstanceArray& window, double x, double y, double w, double h, double radius,
                       double width, uint32_t colour, double alpha) {
  double hw = width / 2;
  auto dashes = dash_rounded_rect(w - width, h - width, std::max(0.0, radius - hw), width);
  std::vector<PathPolyline> lines;
  lines.reserve(dashes.size());
  for (auto& d : dashes) lines.push_back({std::move(d), false});
  push_path(window, x + hw, y + hw, shape_bands(lines, false, hw, false, band_limit_at(y + hw)), hw,
            colour, alpha);
}

void push_rects(InstanceArray& window, double x, double y, const std::vector<ExtraRect>& rects,
                double alpha) {
  for (const auto& r : rects) {
    if (r.width <= 0 || r.height <= 0 || r.colour == 0) continue;
    // The instance has room for a single radius here, so it gets the largest; differing radii are
    // then written by set_last_corners, which takes no index and so must follow its push directly.
    double radius = std::max({r.radii[0], r.radii[1], r.radii[2], r.radii[3]});
    push_inst(window, x + r.x, y + r.y, r.width, r.height, radius, 0, 0, 0, r.colour, alpha, 0, 0,
              0, 0);
    bool equal = r.radii[0] == r.radii[1] && r.radii[1] == r.radii[2] && r.radii[2] == r.radii[3];
    if (!equal) set_last_corners(window, r.radii);
  }
}

// 24 numbers are six pieces, the content of one data instance. A block that starts on such a
// boundary packs the same way wherever it lands, which is what makes its packed form reusable.
void align_blocks(InstanceArray& window) {
  while (window.pieces.size() % 24 != 0) window.pieces.push_back(0);
}

void append_block(InstanceArray& window, const std::vector<double>& numbers,
                  const std::shared_ptr<PieceBlock>& block) {
  if (numbers.empty()) return;
  align_blocks(window);
  size_t start = window.pieces.size();
  window.pieces.insert(window.pieces.end(), numbers.begin(), numbers.end());
  // A block under 24 numbers cannot fill an instance, so there would be nothing to copy for it.
  if (numbers.size() >= 24) block_records().push_back({start / 4, numbers.size(), block});
}

// n counts doubles. A record reaching past it goes, even if only its tail was cut: first piece 6
// and length 48 end at 72, so a cut to 60 drops it.
void cut_blocks(InstanceArray& window, size_t n) {
  if (window.pieces.size() > n) window.pieces.resize(n);
  auto& records = block_records();
  while (!records.empty() && records.back().first_piece * 4 + records.back().length > n)
    records.pop_back();
}

std::vector<double> pieces_from(const InstanceArray& window, size_t first_piece) {
  if (first_piece * 4 >= window.pieces.size()) return {};
  return std::vector<double>(window.pieces.begin() + static_cast<std::ptrdiff_t>(first_piece * 4),
                             window.pieces.end());
}

size_t block_record_count() { return block_records().size(); }

// Appends ceil(pieces / 6) instances, 3 for 13 pieces. Stretches covered by a recorded block are
// copied from its kept data when the size fits, the rest is packed piece by piece. The piece list
// and the records are left as they are.
void emit_piece_instances(InstanceArray& window) {
  size_t pieces = window.pieces.size() / 4;
  if (pieces == 0) return;
  size_t d = (pieces + 5) / 6;
  // Room for the whole run is made first, since growing the storage could move it from under the
  // out pointers.
  while ((static_cast<size_t>(window.count) + d) * kInstanceSize > window.numbers.size())
    grow_instances(window);
  auto& records = block_records();
  size_t next = 0;
  size_t j = 0;
  while (j < d) {
    double* out = window.at(window.count + static_cast<int32_t>(j));
    while (next < records.size()) {
      // Covers the instances that the block fills completely. A block at piece 12 with 26 pieces
      // gives 2 to 6, so instances 2 to 5 are copied; its last two pieces sit in instance 6, which
      // later pieces may share, and are packed singly.
      size_t from = records[next].first_piece / 6;
      size_t to = (records[next].first_piece + records[next].length / 4) / 6;
      // Passes over records that fill no instance or start behind the current one.
      if (to <= from || from < j) {
        ++next;
        continue;
      }
      break;
    }
    if (next < records.size() && records[next].first_piece / 6 == j) {
      const BlockRecord& rec = records[next];
      size_t to = std::min((rec.first_piece + rec.length / 4) / 6, d);
      size_t span = to - j;
      PieceBlock* block = rec.block.get();
      // The size test rejects data kept for a different span, such as one shortened by d; the
      // instances are then packed afresh.
      if (block && block->data_instances && block->data_instances->size() == span * kInstanceSize) {
        std::copy(block->data_instances->begin(), block->data_instances->end(), out);
      } else {
        for (size_t k = 0; k < span; ++k)
          write_data_instance(window, j + k, pieces, out + k * kInstanceSize);
        if (block) {
          if (block->seen)
            block->data_instances.emplace(out, out + span * kInstanceSize);
          else
            block->seen = true;
        }
      }
      j = to;
      ++next;
      continue;
    }
    write_data_instance(window, j, pieces, out);
    ++j;
  }
  window.count += static_cast<int32_t>(d);
}

}  // namespace ulra
