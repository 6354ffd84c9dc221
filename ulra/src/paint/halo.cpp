/*
 * Draws a blurred glow behind glyphs by reserving an instance before them and filling it in once
 * they are known. halo_begin pushes the empty placeholder and opens a collection, halo_note adds
 * the glyph instances drawn after it, and halo_end turns them into a mask, places that mask in the
 * atlas and points the placeholder at it. Masks are cached by glyph placement in the shared
 * HaloState, while their atlas cells can be lost and uploaded again without rebuilding the mask.
 * When pixels cannot be read or an upload fails, halos stay disabled until halo_atlas_reset.
 */
#include "paint/halo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "hostapi/plain_facades.h"
#include "paint/frame_out.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"

namespace ulra {

namespace {

double round_half_up(double v) { return std::floor(v + 0.5); }

// One two-dimensional box blur done as two one-dimensional ones: rows step through the values by
// 1, columns by w.
void box_pass(std::vector<double>& v, int32_t w, int32_t h, int32_t radius) {
  std::vector<double> scratch;
  for (int32_t y = 0; y < h; ++y)
    box_blur_pass(v, static_cast<size_t>(y) * w, 1, static_cast<size_t>(w), radius, scratch);
  for (int32_t x = 0; x < w; ++x)
    box_blur_pass(v, static_cast<size_t>(x), static_cast<size_t>(w), static_cast<size_t>(h), radius,
                  scratch);
}

std::optional<HaloMask> build_halo_mask(const InstanceArray& window,
                                        const std::vector<std::pair<int32_t, int32_t>>& pairs,
                                        double u, double v, double r, double s,
                                        const std::string& key) {
  HaloState& st = halo_state();
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const auto& [index, glyph] : pairs) {
    const double* p = window.at(index);
    left = std::min(left, p[0]);
    top = std::min(top, p[1]);
    right = std::max(right, p[0] + p[2]);
    bottom = std::max(bottom, p[1] + p[3]);
  }
  // The blur spreads coverage outwards, so three radii of room on every side let the glow fade out
  // before the mask's edge.
  left -= 3 * r;
  top -= 3 * r;
  right += 3 * r;
  bottom += 3 * r;
  double e = halo_mask_scale(r, s, right - left, bottom - top);
  int32_t w = static_cast<int32_t>(std::ceil((right - left) * e));
  int32_t h = static_cast<int32_t>(std::ceil((bottom - top) * e));
  if (w <= 0 || h <= 0) return std::nullopt;
  std::vector<double> values(static_cast<size_t>(w) * h, 0.0);
  for (const auto& [index, glyph] : pairs) {
    const double* p = window.at(index);
    int32_t n = saturate_int(round_half_up(p[14]));
    int32_t m = saturate_int(round_half_up(p[15]));
    if (n <= 0 || m <= 0) continue;
    auto pixels = halo_atlas().pixels ? halo_atlas().pixels(glyph, n, m) : std::nullopt;
    // Four bytes per texel are indexed below, so a short buffer counts as unreadable. Disabling
    // stops later halos from trying again until the atlas is reset.
    if (!pixels || pixels->size() < static_cast<size_t>(n) * m * 4) {
      st.disabled = true;
      return std::nullopt;
    }
    double tw = p[2] / n, th = p[3] / m;
    for (int32_t row = 0; row < m; ++row)
      for (int32_t col = 0; col < n; ++col) {
        uint8_t alpha = (*pixels)[(static_cast<size_t>(row) * n + col) * 4 + 3];
        if (!alpha) continue;
        int32_t mx = static_cast<int32_t>(std::floor(((col + 0.5) * tw + p[0] - left) * e));
        int32_t my = static_cast<int32_t>(std::floor(((row + 0.5) * th + p[1] - top) * e));
        if (mx < 0 || my < 0 || mx >= w || my >= h) continue;
        // Each texel adds its alpha weighted by the area it covers in mask pixels. With tw = th =
        // 1 and e = 0.5, an opaque texel adds 0.25, so the four texels that fall on one mask pixel
        // fill it. Overlapping glyphs can sum past 1, hence the cap after the loop.
        values[static_cast<size_t>(my) * w + mx] += alpha * (th * e) * (tw * e) / 255;
      }
  }
  for (double& x : values) x = std::min(x, 1.0);
  halo_blur(values, w, h, e * r);
  st.built += 1;
  // Blurring lowers the values, so the mask is stretched until its strongest pixel is 255. The
  // vector cannot be empty here, since w and h are positive.
  double peak = *std::max_element(values.begin(), values.end());
  HaloMask mask;
  mask.key = key;
  mask.width = w;
  mask.height = h;
  mask.coverage.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    double x = peak > 0 ? values[i] / peak : 0;
    mask.coverage[i] = static_cast<uint8_t>(round_half_up(std::clamp(x, 0.0, 1.0) * 255));
  }
  // Stored relative to the first kept glyph, so one mask serves the same words wherever they are
  // drawn.
  mask.dx = left - u;
  mask.dy = top - v;
  mask.logical_width = w / e;
  mask.logical_height = h / e;
  return mask;
}

// Holds at most 256 masks and drops the one built first, not the one least recently used. Its key
// and cell go with it, otherwise the key would lead to an id without a mask.
void halo_cache_put(int32_t id, HaloMask mask) {
  HaloState& st = halo_state();
  if (st.masks.size() >= 256 && !st.order.empty()) {
    int32_t oldest = st.order.front();
    st.order.pop_front();
    auto it = st.masks.find(oldest);
    if (it != st.masks.end()) {
      st.keys.erase(it->second.key);
      st.masks.erase(it);
    }
    st.cells.erase(oldest);
  }
  st.masks[id] = std::move(mask);
  st.order.push_back(id);
}

// Returns the cell that holds the mask, reusing the earlier one while its scale matches and the
// atlas still holds it. A mask that does not fit or finds no room gives none for this call, and a
// later call may succeed; a failed upload disables halos.
std::optional<HaloCell> halo_upload(int32_t id, const HaloMask& mask, double s) {
  HaloState& st = halo_state();
  HaloAtlas& atlas = halo_atlas();
  auto found = st.cells.find(id);
  if (found != st.cells.end()) {
    if (found->second.cell >= 0 && std::fabs(found->second.scale - s) <= 0.001 &&
        (!atlas.holds || atlas.holds(id, found->second)))
      return found->second;
    st.cells.erase(found);
  }
  if (atlas.fits && !atlas.fits(mask.width, mask.height)) return std::nullopt;
  std::optional<HaloCell> cell =
      atlas.alloc ? atlas.alloc(id, mask.width, mask.height) : std::nullopt;
  if (!cell) return std::nullopt;
  std::vector<uint8_t> rgba(mask.coverage.size() * 4);
  for (size_t i = 0; i < mask.coverage.size(); ++i)
    std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(4 * i), 4, mask.coverage[i]);
  if (!atlas.upload || !atlas.upload(*cell, mask.width, mask.height, rgba)) {
    st.disabled = true;
    return std::nullopt;
  }
  st.uploaded += 1;
  // The allocator leaves the scale at 0, and the reuse test above compares against it on the next
  // call.
  cell->scale = s;
  st.cells[id] = *cell;
  return cell;
}

}  // namespace

HaloState& halo_state() {
  static HaloState state;
  return state;
}

HaloAtlas engine_halo_atlas() {
  HaloAtlas a;
  a.pixels = [](int32_t glyph, int32_t w, int32_t h) -> std::optional<std::vector<uint8_t>> {
    // The host keeps the pixels of the glyph it fetched last.
    std::array<double, 7> info{};
    // The fetch has to come first, because the copy reads the pixels of the glyph fetched last;
    // info itself is not used.
    host_fetch_glyph(glyph, info);
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (!host_copy_glyph_pixels(glyph, px)) return std::nullopt;
    return px;
  };
  a.fits = [](int32_t w, int32_t h) { return glyph_atlas_for(false).first->can_hold(w, h); };
  a.alloc = [](int32_t id, int32_t w, int32_t h) -> std::optional<HaloCell> {
    TextEngine& e = text_engine();
    auto [atlas, offset] = glyph_atlas_for(false);
    auto slot = atlas->alloc(id, w, h, forget_glyph);
    if (!slot) {
      e.atlas_filled = true;
      ++e.atlas_version;
      return std::nullopt;
    }
    // Placed beside the glyphs, so an eviction or an atlas reset forgets the cell too.
    GlyphPlace p;
    p.x = offset + slot->x;
    p.y = slot->y;
    p.shelf = slot->shelf;
    p.scale = e.device_scale;
    // A place that moves must be told, as an eviction is: kept paint checked against it.
    if (e.places.count(id)) ++e.atlas_version;
    e.places[id] = p;
    return HaloCell{offset + slot->x, slot->y, slot->shelf, 0};
  };
  a.upload = [](const HaloCell& cell, int32_t w, int32_t h, const std::vector<uint8_t>& rgba) {
    return host_upload_atlas_rect(cell.x, cell.y, w, h, rgba);
  };
  a.holds = [](int32_t id, const HaloCell& cell) {
    TextEngine& e = text_engine();
    // The place must match in shelf and position, since after an eviction the same id could sit
    // elsewhere or be gone.
    auto it = e.places.find(id);
    if (it == e.places.end() || it->second.shelf != cell.cell || it->second.x != cell.x ||
        it->second.y != cell.y || !e.mono_atlas)
      return false;
    // Marks the shelf as used, which a halo served from the cache would otherwise not do.
    e.mono_atlas->touch_shelf(cell.cell);
    return true;
  };
  return a;
}

HaloAtlas& halo_atlas() {
  static HaloAtlas atlas = engine_halo_atlas();
  return atlas;
}

// Whole numbers are written without a fraction, so 2.0 gives 2 and -0.0 gives the same 0 as 0.0,
// which keeps equal placements on equal keys. The 1e15 limit keeps the cast within range.
std::string halo_number(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Halves the scale until the blur radius is below 6 mask pixels and neither side exceeds 510. For
// r = 10 and s = 2 the products are 20, 10 and 5, so a small mask gets e = 0.5.
double halo_mask_scale(double r, double s, double width, double height) {
  double e = s;
  while (e * r >= 6) e /= 2;
  while (std::ceil(width * e) > 510 || std::ceil(height * e) > 510) e /= 2;
  return e;
}

// Approximates a Gaussian with three box blurs of odd width, m of them narrow and the rest 2
// wider. For sigma = 5 the ideal width is about 10.05, so lower is 9, m is 1.5 rounded to 2, and
// the widths are 9, 9 and 11.
void halo_blur(std::vector<double>& values, int32_t w, int32_t h, double sigma) {
  if (!(sigma > 0)) return;
  double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int32_t lower = static_cast<int32_t>(std::floor(ideal));
  if (lower % 2 == 0) lower -= 1;
  double m = round_half_up((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) /
                           (-4.0 * lower - 4));
  for (int32_t i = 0; i < 3; ++i) {
    int32_t width = i < m ? lower : lower + 2;
    int32_t radius = (width - 1) / 2;
    if (radius > 0) box_pass(values, w, h, radius);
  }
}

int32_t halo_begin(InstanceArray& window, double radius, ColourWord colour) {
  HaloState& st = halo_state();
  if (st.disabled || !(radius > 0) || (colour & 0xFF) == 0) return -1;
  PaintState& ps = paint_state();
  bool paused = ps.hook_paused;
  auto ink = ps.ink_override;
  // The placeholder is pushed with the hook paused and no ink override, so it keeps the halo's own
  // colour; both are put back afterwards for the glyphs.
  ps.hook_paused = true;
  ps.ink_override.reset();
  push_inst(window, 0, 0, 0, 0, 0, 1, 0, 0, colour, 1, 0, 0, 0, 0);
  ps.hook_paused = paused;
  ps.ink_override = ink;
  st.collect.emplace();
  return window.count - 1;
}

void halo_note(int32_t instance_index, int32_t glyph_id) {
  HaloState& st = halo_state();
  if (st.collect) st.collect->push_back({instance_index, glyph_id});
}

void halo_end(InstanceArray& window, int32_t placeholder, double radius) {
  HaloState& st = halo_state();
  auto pairs = st.collect ? std::move(*st.collect) : std::vector<std::pair<int32_t, int32_t>>{};
  st.collect.reset();
  if (placeholder < 0 || placeholder >= window.count) return;
  double* ph = window.at(placeholder);
  double alpha = ph[11];
  // Left at zero on the early returns below, so a halo that cannot be made stays invisible; the
  // saved alpha returns once the cell is known.
  ph[11] = 0;
  std::vector<std::pair<int32_t, int32_t>> kept;
  for (const auto& pr : pairs) {
    if (pr.first < 0 || pr.first >= window.count) continue;
    const double* p = window.at(pr.first);
    if (p[2] > 0 && p[3] > 0 && p[14] >= 1) kept.push_back(pr);
  }
  double s = halo_atlas().scale > 0 ? halo_atlas().scale : text_engine().device_scale;
  if (kept.empty() || st.disabled || !(s > 0)) return;
  double u = window.at(kept[0].first)[0], v = window.at(kept[0].first)[1];
  // The key holds positions relative to the first kept glyph and leaves out the colour, so moved
  // or recoloured words find the same mask.
  std::string key = halo_number(radius) + " " + halo_number(s);
  for (const auto& [index, glyph] : kept) {
    const double* p = window.at(index);
    key += " " + std::to_string(glyph) + ":" + halo_number(p[0] - u) + "," + halo_number(p[1] - v) +
           "," + halo_number(p[2]) + "," + halo_number(p[3]) + "," + halo_number(p[14]) + "," +
           std::to_string(static_cast<int64_t>(round_half_up(p[15] * 64)));
  }
  auto k = st.keys.find(key);
  int32_t id;
  if (k != st.keys.end()) {
    id = k->second;
  } else {
    // Ids count down from -2. A key whose mask could not be built keeps its id, and a later call
    // tries again under it.
    id = st.next_id--;
    st.keys[key] = id;
  }
  auto m = st.masks.find(id);
  if (m == st.masks.end()) {
    auto built = build_halo_mask(window, kept, u, v, radius, s, key);
    if (!built) return;
    halo_cache_put(id, std::move(*built));
    m = st.masks.find(id);
  }
  auto cell = halo_upload(id, m->second, s);
  if (!cell) return;
  ph = window.at(placeholder);
  ph[0] = u + m->second.dx;
  ph[1] = v + m->second.dy;
  // Slots 2 and 3 take the size on the window, slots 14 and 15 the size in atlas pixels; they
  // differ whenever the mask scale is not 1.
  ph[2] = m->second.logical_width;
  ph[3] = m->second.logical_height;
  ph[11] = alpha;
  ph[12] = cell->x;
  ph[13] = cell->y;
  ph[14] = m->second.width;
  ph[15] = m->second.height;
}

// Keeps masks and keys, so the next halo_end uploads a known mask again instead of rasterising and
// blurring it.
void halo_atlas_reset() {
  HaloState& st = halo_state();
  st.cells.clear();
  st.disabled = false;
}

}  // namespace ulra
