/*
 * Packs glyph images into square atlas cells cut into shelves and records where each glyph sits.
 * place_glyph answers from that record; on a miss it fetches the glyph from the host, has alloc
 * find room, uploads it and stores the place. Frame numbers decide what may be evicted: a shelf
 * used in the current frame is kept, because its glyphs may already be part of what is being
 * drawn. When no room is found the atlas is flagged as filled, and the next frame start may
 * rebuild it from nothing. Glyph requests are queued separately and sent to the host in batches.
 */
#include "text/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "text/text_record.h"

namespace ulra {

// A side of zero or less leaves no cells, so can_hold refuses any size. Side 2048 gives 16 cells
// of 512; side 300 gives a single cell of 300.
GlyphAtlas::GlyphAtlas(int32_t side) {
  if (side <= 0) return;
  cell_size = std::min(side, 512);
  int32_t per_row = side / cell_size;
  for (int32_t r = 0; r < per_row; ++r)
    for (int32_t c = 0; c < per_row; ++c) cells.push_back({c * cell_size, r * cell_size, 0, {}});
}

void GlyphAtlas::touch_shelf(int32_t shelf) {
  if (shelf >= 0 && size_t(shelf) < shelves.size()) shelves[size_t(shelf)].last_use = frame;
}

// used already counts the one-pixel gap after each glyph: in a 512 cell, a shelf with used 500
// takes width 12 but not 13. A glyph taller than the shelf fits only when the shelf is last in its
// cell and can grow downward.
bool GlyphAtlas::shelf_fits(const Shelf& s, int32_t w, int32_t h) const {
  if (s.cell < 0 || s.used + w > cell_size) return false;
  return h <= s.height || (is_last_in_cell(s) && s.y + h <= cell_size);
}

void GlyphAtlas::drop_recent(int32_t shelf) {
  recent.erase(std::remove(recent.begin(), recent.end(), shelf), recent.end());
}

// Indexes of dropped shelves are taken again instead of erasing entries, because glyph places and
// cells refer to shelves by index. last_use stays -1 until alloc stamps it.
int32_t GlyphAtlas::reuse_slot(int32_t cell, int32_t y, int32_t h) {
  int32_t index;
  if (!free_shelves.empty()) {
    index = free_shelves.back();
    free_shelves.pop_back();
    shelves[size_t(index)] = {cell, y, h, 0, {}, -1};
  } else {
    index = int32_t(shelves.size());
    shelves.push_back({cell, y, h, 0, {}, -1});
  }
  cells[size_t(cell)].shelves.push_back(index);
  return index;
}

std::optional<int32_t> GlyphAtlas::open_shelf(int32_t h, const OnEvict& on_evict) {
  size_t first = recent.empty() ? 0 : size_t(std::max(shelves[size_t(recent.back())].cell, 0));
  for (size_t k = 0; k < cells.size(); ++k) {
    size_t c = (first + k) % cells.size();
    Cell& cell = cells[c];
    if (cell.top + h <= cell_size) {
      int32_t y = cell.top;
      cell.top += h + 1;
      return reuse_slot(int32_t(c), y, h);
    }
  }
  // The hook runs at most once per frame number. It must not reset the atlases, as alloc is still
  // working inside this one.
  if (full_hook && full_at != frame) {
    full_at = frame;
    full_hook();
  }
  int32_t victim = -1;
  bool victim_small = false;
  for (size_t i = 0; i < shelves.size(); ++i) {
    const Shelf& s = shelves[i];
    if (s.cell < 0 || s.height < h || s.last_use >= frame) continue;
    // A close height wins over age, so a low glyph does not waste a tall shelf: for h 20, shelves
    // up to 48 count as small. Among equals the least recently used goes.
    bool small = s.height <= 2 * h + 8;
    if (victim < 0 || (small && !victim_small) ||
        (small == victim_small && s.last_use < shelves[size_t(victim)].last_use)) {
      victim = int32_t(i);
      victim_small = small;
    }
  }
  if (victim >= 0) {
    Shelf& s = shelves[size_t(victim)];
    drop_recent(victim);
    std::vector<int32_t> glyphs;
    // The list is emptied before the callbacks run, so the shelf no longer claims these glyphs
    // while their places are being erased.
    glyphs.swap(s.glyphs);
    for (int32_t g : glyphs) on_evict(g);
    s.used = 0;
    // A shelf with others below it keeps its height. The last one is cut anew to h and gives back
    // the rest: at y 100, height 40 and h 20, top falls from 141 to 121.
    if (!is_last_in_cell(s)) return victim;
    Cell& cell = cells[size_t(s.cell)];
    int32_t c = s.cell, y = s.y;
    cell.top = y;
    cell.shelves.erase(std::remove(cell.shelves.begin(), cell.shelves.end(), victim),
                       cell.shelves.end());
    s.cell = -1;
    free_shelves.push_back(victim);
    cell.top = y + h + 1;
    return reuse_slot(c, y, h);
  }
  // No single shelf was tall enough and idle, so a whole cell is cleared. One shelf used this
  // frame rules its cell out; among the others, the cell whose newest use is oldest is taken.
  int32_t best = -1;
  int64_t best_use = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    int64_t newest = -1;
    bool all_old = true;
    for (int32_t si : cells[c].shelves) {
      newest = std::max(newest, shelves[size_t(si)].last_use);
      if (shelves[size_t(si)].last_use >= frame) all_old = false;
    }
    if (!all_old) continue;
    if (best < 0 || newest < best_use) {
      best = int32_t(c);
      best_use = newest;
    }
  }
  if (best < 0) return std::nullopt;
  Cell& cell = cells[size_t(best)];
  for (int32_t si : cell.shelves) {
    Shelf& s = shelves[size_t(si)];
    drop_recent(si);
    std::vector<int32_t> glyphs;
    glyphs.swap(s.glyphs);
    for (int32_t g : glyphs) on_evict(g);
    s.cell = -1;
    s.used = 0;
    free_shelves.push_back(si);
  }
  cell.shelves.clear();
  cell.top = h + 1;
  return reuse_slot(best, 0, h);
}

std::optional<GlyphAtlas::Slot> GlyphAtlas::alloc(int32_t key, int32_t w, int32_t h,
                                                  const OnEvict& on_evict) {
  if (!can_hold(w, h)) return std::nullopt;
  int32_t best = -1, best_height = 0;
  for (int32_t si : recent) {
    const Shelf& s = shelves[size_t(si)];
    if (!shelf_fits(s, w, h)) continue;
    // Compares the height each shelf would end up with. For h 20, a growable shelf of 18 counts as
    // 20 and beats one of 24.
    int32_t fitted = std::max(h, s.height);
    if (best < 0 || fitted < best_height) {
      best = si;
      best_height = fitted;
    }
  }
  if (best < 0) {
    auto opened = open_shelf(h, on_evict);
    if (!opened) return std::nullopt;
    best = *opened;
    recent.push_back(best);
    // The shelf opened longest ago stops taking glyphs, but those already on it stay valid until
    // it is evicted.
    if (recent.size() > 16) recent.erase(recent.begin());
  }
  Shelf& s = shelves[size_t(best)];
  Cell& cell = cells[size_t(s.cell)];
  // shelf_fits let a lower shelf through only as the last in its cell, so moving top cannot
  // overlap another shelf.
  if (s.height < h) {
    s.height = h;
    cell.top = s.y + h + 1;
  }
  int32_t x = s.used;
  s.used += w + 1;
  s.glyphs.push_back(key);
  s.last_use = frame;
  return Slot{best, cell.x + x, cell.y + s.y};
}

std::pair<GlyphAtlas*, int32_t> glyph_atlas_for(bool colour) {
  TextEngine& e = text_engine();
  auto make = [&](std::unique_ptr<GlyphAtlas>& slot, bool c) {
    if (!slot) {
      slot = std::make_unique<GlyphAtlas>(host().glyph_atlas_size(c));
      slot->set_full_hook([] {
        if (text_engine().atlas_full_hook) text_engine().atlas_full_hook();
      });
    }
    return slot.get();
  };
  // Colour glyphs fall back to the mono atlas when the host gives the colour one no room. The
  // second value returned is added to x, and place_glyph reads a positive one as meaning the
  // colour atlas.
  if (colour) {
    GlyphAtlas* a = make(e.colour_atlas, true);
    if (a->has_cells()) return {a, 16384};
  }
  return {make(e.mono_atlas, false), 0};
}

// Passed to alloc as the eviction callback. Raising the version tells holders of copied positions
// that these may be stale.
void forget_glyph(int32_t key) {
  TextEngine& e = text_engine();
  e.places.erase(key);
  e.glyphs_changed = true;
  ++e.atlas_version;
}

static std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

GlyphPlace place_glyph(int32_t key, double scale) {
  TextEngine& e = text_engine();
  auto it = e.places.find(key);
  if (it != e.places.end()) {
    GlyphPlace& known = it->second;
    if (std::fabs(known.scale - scale) > 0.001) {
      // Placed (or found too large) at another scale: place it again.
      if (known.shelf >= 0 && !e.glyph_scale_logged) {
        e.glyph_scale_logged = true;
        // The generation already seen: asking the host mid-frame may reset its runs.
        std::string line = "GLYPHSCALE placed at " + number_text(known.scale) + ", drawn at " +
                           number_text(scale) + ", generation " + std::to_string(e.generation_seen);
        host().log_line(host_text::from_utf8(line));
      }
      e.places.erase(it);
      ++e.atlas_version;
    } else {
      // Marking the shelf as used this frame keeps a later alloc in the same frame from
      // overwriting the glyph.
      if (known.shelf >= 0) {
        GlyphAtlas* atlas = known.in_colour_atlas ? e.colour_atlas.get() : e.mono_atlas.get();
        if (atlas) atlas->touch_shelf(known.shelf);
      }
      return known;
    }
  }
  std::fill(e.glyph_buffer.begin(), e.glyph_buffer.end(), 0.0);
  host().fetch_glyph(key, std::span<double>(e.glyph_buffer.data(), 7));
  text_record_glyph(key, std::span<const double>(e.glyph_buffer.data(), 7));
  double width = e.glyph_buffer[2], height = e.glyph_buffer[3], left = e.glyph_buffer[4],
         top = e.glyph_buffer[5];
  bool colour = e.glyph_buffer[6] > 0.5;
  auto [atlas, offset] = glyph_atlas_for(colour);
  int32_t w = int32_t(std::floor(scale * width + 0.5));
  int32_t h = int32_t(std::floor(scale * height + 0.5));
  // Glyphs that round to zero size or exceed a cell are remembered as empty, so the host is not
  // asked for them again at this scale.
  if (!atlas->can_hold(w, h)) {
    GlyphPlace empty;
    empty.scale = scale;  // checked again when asked at another scale
    e.places[key] = empty;
    return empty;
  }
  auto slot = atlas->alloc(key, w, h, forget_glyph);
  if (slot) {
    host().upload_glyph(key, offset + slot->x, slot->y);
    GlyphPlace p{double(offset + slot->x),
                 double(slot->y),
                 width,
                 height,
                 left,
                 top,
                 colour ? 1 : 0,
                 slot->shelf,
                 offset > 0 ? 1 : 0,
                 scale};
    e.places[key] = p;
    return p;
  }
  // No place is stored here, so the next call for this key tries again.
  e.atlas_filled = true;
  e.glyphs_changed = true;
  ++e.atlas_version;
  return GlyphPlace{};
}

// One placed variant out of the four is enough, whichever variant run_id itself names.
bool glyph_is_placed(int32_t run_id) {
  const auto& places = text_engine().places;
  int32_t base = run_id & kGlyphRunMask;
  for (int32_t v = 0; v < 4; ++v)
    if (places.count(base | (v << 26))) return true;
  return false;
}

// Rounds to the nearest quarter, halves upward; the tiny addend keeps a product just under a half
// from falling to the lower quarter.
int64_t quarter_pixel_index(double x) { return int64_t(std::floor(4 * x + 0.5 + 1e-9)); }
int64_t whole_pixel_of_quarter(int64_t q) { return int64_t(std::floor(double(q + 2) * 0.25)); }

// The remainder r runs from -2 to 1. For x 10.5 at scale 1, q is 42, the whole pixel is 11 and r
// is -2, giving variant 2; x 10.25 gives pixel 10 and variant 1.
int32_t subpixel_variant(int32_t key, double x, double device_scale, double ratio) {
  if (key < 0 || ratio != 1 || device_scale <= 0) return key;
  int64_t q = quarter_pixel_index(x * device_scale);
  int64_t r = q - 4 * whole_pixel_of_quarter(q);
  int32_t base = key & kGlyphRunMask;
  if (r == 1) return base | (1 << 26);
  if (r == -2) return base | (2 << 26);
  if (r == -1) return base | (3 << 26);
  return base;
}

// Fewer than 48 queued keys wait for a later call or for request_missing_glyphs, which keeps host
// requests few.
void prefetch_layout_glyphs(const std::vector<int32_t>& keys,
                            const std::function<double(size_t)>& x_of) {
  TextEngine& e = text_engine();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] < 0 || glyph_is_placed(keys[i])) continue;
    if (e.prefetch_keys.size() > 4095) break;
    e.prefetch_keys.push_back(
        subpixel_variant(keys[i], x_of(i), e.device_scale, e.paint_scale_ratio));
  }
  if (e.prefetch_keys.size() >= 48) flush_glyph_requests();
}

// requested_keys outlives a single batch, so keys sent by an early flush are not sent again by
// request_missing_glyphs, which clears the set.
static void drain_into_batch(std::vector<int32_t>& queue, std::vector<int32_t>& batch) {
  TextEngine& e = text_engine();
  for (int32_t key : queue) {
    if (e.requested_keys.count(key) || glyph_is_placed(key)) continue;
    e.requested_keys.insert(key);
    e.requested_bases.insert(key & kGlyphRunMask);
    batch.push_back(key);
  }
  queue.clear();
}

void flush_glyph_requests() {
  std::vector<int32_t> batch;
  drain_into_batch(text_engine().prefetch_keys, batch);
  if (!batch.empty()) host().request_glyphs(batch, int32_t(batch.size()));
}

void request_missing_glyphs() {
  TextEngine& e = text_engine();
  std::vector<int32_t> batch;
  drain_into_batch(e.prefetch_keys, batch);
  drain_into_batch(e.wanted_glyphs, batch);
  if (!batch.empty()) host().request_glyphs(batch, int32_t(batch.size()));
  e.requested_keys.clear();
  e.requested_bases.clear();
}

// Places hold shelf indexes and positions of the old atlases, so both must go together. Pointers
// from glyph_atlas_for dangle afterwards; the next call there creates new atlases.
void glyph_atlas_reset() {
  TextEngine& e = text_engine();
  e.glyphs_changed = true;
  ++e.atlas_version;
  e.places.clear();
  e.wanted_glyphs.clear();
  e.prefetch_keys.clear();
  e.requested_keys.clear();
  e.requested_bases.clear();
  e.mono_atlas.reset();
  e.colour_atlas.reset();
}

void note_atlas_restart(const char* why) {
  // Every glyph is drawn and uploaded again after a restart: a run that keeps restarting
  // shows in the log.
  host().log_line(host_text::from_utf8(std::string("ATLAS ") + why +
                                       " frame=" + std::to_string(text_engine().frame_stamp)));
}

// If frame 10 fills, the start of 11 restarts. If 11 fills too, the start of 12 holds back and
// sets atlas_busy, which lasts until a frame ends without filling.
void atlas_reset_if_filled() {
  TextEngine& e = text_engine();
  if (!e.atlas_filled) {
    e.atlas_busy = false;
    return;
  }
  e.atlas_filled = false;
  // Filled again right after a restart: the frame's glyphs do not fit, so it is not started
  // over again until a frame fits.
  if (e.frame_stamp == e.last_reset_frame + 1) {
    note_atlas_restart("held");
    e.atlas_busy = true;
  } else if (!e.atlas_busy) {
    e.last_reset_frame = e.frame_stamp;
    note_atlas_restart("restart filled");
    glyph_atlas_reset();
    if (e.clear_pending_count) e.clear_pending_count();
  }
}

void atlas_frame_start() {
  TextEngine& e = text_engine();
  // The stamp must rise before the filled check, which compares it with the frame of the last
  // restart.
  ++e.frame_stamp;
  if (e.mono_atlas) e.mono_atlas->next_frame();
  if (e.colour_atlas) e.colour_atlas->next_frame();
  atlas_reset_if_filled();
}

// Answers no when the next frame start would hold the restart back, so a frame too full for the
// atlas does not keep asking for more frames.
bool atlas_wants_frame() {
  const TextEngine& e = text_engine();
  return e.atlas_filled && !e.atlas_busy && e.frame_stamp != e.last_reset_frame;
}

// Running-sum blur over count values spaced stride apart, so rows and columns share it. Samples
// beyond the ends count as zero while the divisor stays 2r+1: with r 1, the values 3, 6, 9 become
// 3, 6, 5.
void box_blur_pass(std::vector<double>& values, size_t start, size_t stride, size_t count,
                   int32_t r, std::vector<double>& scratch) {
  if (scratch.size() < count) scratch.resize(count);
  // The originals are copied because the loop overwrites values in place, yet still has to
  // subtract them when they leave the window.
  for (size_t k = 0; k < count; ++k) scratch[k] = values[start + k * stride];
  double sum = 0;
  for (int64_t k = 0; k <= r && k < int64_t(count); ++k) sum += scratch[size_t(k)];
  const double div = 2.0 * r + 1;
  for (int64_t k = 0; k < int64_t(count); ++k) {
    values[start + size_t(k) * stride] = sum / div;
    int64_t enter = k + r + 1, leave = k - r;
    if (enter < int64_t(count)) sum += scratch[size_t(enter)];
    if (leave >= 0) sum -= scratch[size_t(leave)];
  }
}

}  // namespace ulra
