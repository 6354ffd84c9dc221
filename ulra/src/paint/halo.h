#pragma once
// A soft glow behind a node's words: the glyphs drawn for the node rasterised into a small
// coverage mask, blurred, cached under a key of their placement, uploaded once into the glyph
// atlas and drawn as one tinted-mask instance behind the glyphs.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "paint/instances.h"

namespace ulra {

struct HaloMask {
  std::string key;
  int32_t width{0}, height{0};
  std::vector<uint8_t> coverage;
  double dx{0}, dy{0};
  double logical_width{0}, logical_height{0};
};

struct HaloCell {
  int32_t x{0}, y{0};
  int32_t cell{-1};
  double scale{0};
};

// What the halo needs of the glyph atlas and the host.
struct HaloAtlas {
  double scale{0};  // the window scale; 0: the text engine's device scale
  // A glyph's atlas pixels, 4 bytes per texel; none when they cannot be read.
  std::function<std::optional<std::vector<uint8_t>>(int32_t glyph, int32_t w, int32_t h)> pixels;
  std::function<bool(int32_t w, int32_t h)> fits;
  // A free cell for a mask; none when the atlas is full (its owner then resets it).
  std::function<std::optional<HaloCell>(int32_t id, int32_t w, int32_t h)> alloc;
  std::function<bool(const HaloCell& cell, int32_t w, int32_t h, const std::vector<uint8_t>&)>
      upload;
  // Whether the atlas still holds a mask's cell (evictions and resets drop cells); marks it
  // used. Without it a cell is held until the halo state forgets it.
  std::function<bool(int32_t id, const HaloCell& cell)> holds;
};

// The glyph atlas of the text engine, its pixels read from the host and masks uploaded to it:
// what `halo_atlas` starts as.
HaloAtlas engine_halo_atlas();

struct HaloState {
  std::map<std::string, int32_t> keys;
  int32_t next_id{-2};
  std::list<int32_t> order;  // mask ids, oldest first
  std::map<int32_t, HaloMask> masks;
  std::map<int32_t, HaloCell> cells;
  bool disabled{false};
  int32_t built{0}, uploaded{0};
  std::optional<std::vector<std::pair<int32_t, int32_t>>> collect;
};

HaloState& halo_state();
HaloAtlas& halo_atlas();

int32_t halo_begin(InstanceArray& window, double radius, ColourWord colour);
void halo_note(int32_t instance_index, int32_t glyph_id);
void halo_end(InstanceArray& window, int32_t placeholder, double radius);
// The glyph atlas was reset: its cells are gone, and a failed upload may succeed again.
void halo_atlas_reset();
// The mask scale for a radius and window scale, and the three-pass box blur.
double halo_mask_scale(double radius, double scale, double width, double height);
void halo_blur(std::vector<double>& values, int32_t w, int32_t h, double sigma);
std::string halo_number(double v);

}  // namespace ulra
