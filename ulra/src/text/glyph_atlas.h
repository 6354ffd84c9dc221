#pragma once
// Glyph atlas allocation (square cells cut into shelves) and glyph placement.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "text/text_engine.h"

namespace ulra {

class GlyphAtlas {
 public:
  struct Cell {
    int32_t x, y, top;
    std::vector<int32_t> shelves;
  };
  struct Shelf {
    int32_t cell, y, height, used;
    std::vector<int32_t> glyphs;
    int64_t last_use;
  };
  struct Slot {
    int32_t shelf, x, y;
  };
  using OnEvict = std::function<void(int32_t key)>;

  explicit GlyphAtlas(int32_t side);
  std::optional<Slot> alloc(int32_t key, int32_t w, int32_t h, const OnEvict& on_evict);
  bool can_hold(int32_t w, int32_t h) const {
    return w > 0 && h > 0 && w <= cell_size && h <= cell_size && has_cells();
  }
  bool has_cells() const { return !cells.empty(); }
  void touch_shelf(int32_t shelf);
  void next_frame() { ++frame; }
  void set_full_hook(std::function<void()> hook) { full_hook = std::move(hook); }

  int32_t cell_size = 0;
  std::vector<Cell> cells;
  std::vector<Shelf> shelves;
  std::vector<int32_t> free_shelves;
  std::vector<int32_t> recent;
  int64_t frame = 0;
  std::function<void()> full_hook;
  int64_t full_at = -1;

 private:
  bool shelf_fits(const Shelf& s, int32_t w, int32_t h) const;
  std::optional<int32_t> open_shelf(int32_t h, const OnEvict& on_evict);
  int32_t reuse_slot(int32_t cell, int32_t y, int32_t h);
  bool is_last_in_cell(const Shelf& s) const {
    return s.cell >= 0 && s.y + s.height + 1 == cells[size_t(s.cell)].top;
  }
  void drop_recent(int32_t shelf);
};

std::pair<GlyphAtlas*, int32_t> glyph_atlas_for(bool colour);
GlyphPlace place_glyph(int32_t key, double scale);
void forget_glyph(int32_t key);
bool glyph_is_placed(int32_t run_id);
int32_t subpixel_variant(int32_t key, double x, double device_scale, double ratio);
int64_t quarter_pixel_index(double x);
int64_t whole_pixel_of_quarter(int64_t q);
void prefetch_layout_glyphs(const std::vector<int32_t>& keys,
                            const std::function<double(size_t)>& x_of);
void flush_glyph_requests();
void request_missing_glyphs();
void glyph_atlas_reset();
// The text engine's step at each frame start: the atlases' frame count moves and an atlas
// that filled up is started over, at most every other frame.
void atlas_frame_start();
void atlas_reset_if_filled();
// One log line for each restart of the atlas, and for a restart held back.
void note_atlas_restart(const char* why);
// An atlas filled during the frame and will be started over by the next: the frame step
// asks for that frame, so the glyphs left out are drawn.
bool atlas_wants_frame();
void box_blur_pass(std::vector<double>& values, size_t start, size_t stride, size_t count,
                   int32_t radius, std::vector<double>& scratch);

}  // namespace ulra
