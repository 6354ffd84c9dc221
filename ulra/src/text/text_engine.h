#pragma once
// The process-wide text engine: text shaped through the host, the shaping
// cache per text style, font metrics, glyph places and the font-set version.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "signals/signal.h"

namespace ulra {

using String = std::u16string;

// Font flags word, passed with every shaping, metrics and glyph-run request.
namespace font_flags {
constexpr int32_t italic = 1;
constexpr int32_t monospace = 2;
constexpr int32_t serif = 4;
constexpr int32_t letter_spaced = 8;
constexpr int32_t second_face = 16;
constexpr int32_t tabular_digits = 32;
constexpr int32_t proportional_punctuation = 64;
constexpr int32_t face_slot_shift = 8;  // bits 8-11
constexpr int32_t face_slot_mask = 0xF00;
}  // namespace font_flags

// Glyph keys: run id in bits 0-25, subpixel variant in bits 26-27.
constexpr int32_t kGlyphRunMask = 0x3FFFFFF;
constexpr int32_t kGlyphNone = -1;
constexpr int32_t kGlyphAsk = -2;

struct TextLayout;

// A cluster whose glyph run is not its own text: a run over several clusters, part of a
// cluster, or a mirrored character.
struct KeySource {
  int32_t index, from, to, flags;
  char16_t mirrored;  // 0, or the one character the run is made of
};

struct ShapedText {
  std::vector<int32_t> starts;
  std::vector<int32_t> lengths;
  std::vector<double> advances;
  // Host run ids, asked again in place when the host starts its runs over.
  mutable std::vector<int32_t> glyph_keys;
  std::vector<KeySource> key_sources;  // by index; the other keyed clusters are their own run
  std::vector<int32_t> first_chars;
  int32_t text_length = 0;
  std::optional<std::vector<uint8_t>> levels;  // per code unit, only with right-to-left text
  double half_spacing = 0.0;
  // Filled in later by line layout on the window thread; the clusters above
  // never change once the shaped text is handed out.
  mutable std::vector<int32_t> break_before;
  mutable std::shared_ptr<const TextLayout> layout;
  mutable double layout_width = 0.0;
  mutable double layout_line_height = 0.0;
  mutable int32_t layout_exact_overflow = 0;
  mutable bool layout_wrap = false;
  mutable int32_t last_use = 0;

  size_t size() const { return starts.size(); }
  bool is_hard_break(size_t i) const;
};
using ShapedTextPtr = std::shared_ptr<const ShapedText>;

struct StyleShapes {
  double size;
  int32_t weight;
  int32_t flags;
  double letter_spacing;
  std::unordered_map<String, ShapedTextPtr> shapes;
};

struct FontMetrics {
  double ascent = 0, descent = 0, natural_line_height = 0, cjk_ascent = 0, cjk_descent = 0;
  bool snap = false;
};

struct GlyphPlace {
  double x = 0, y = 0, width = 0, height = 0, left = 0, top = 0;
  int32_t colour = 0;
  int32_t shelf = -1;
  int32_t in_colour_atlas = 0;
  double scale = 0;
};

class GlyphAtlas;

// Units of cached shaped text past which the cache is thinned at the next shaping.
constexpr int64_t kShapeCacheUnits = 4 << 20;

// A shaped text that left the cache while something may still hold it, with what it was
// shaped from, so that its run ids can be asked again.
struct RetiredShape {
  std::weak_ptr<const ShapedText> shape;
  String text;
  double size;
  int32_t weight, flags;
};

struct TextEngine {
  std::vector<StyleShapes> styles;
  std::vector<RetiredShape> retired;
  int32_t entry_count = 0;
  int64_t cached_units = 0;  // UTF-16 units of the cached texts
  std::unordered_map<int64_t, FontMetrics>
      metrics;  // 64-bit key: sizes past 52 px overflow 32 bits
  std::unordered_map<int32_t, GlyphPlace> places;
  std::unique_ptr<GlyphAtlas> mono_atlas, colour_atlas;
  std::vector<int32_t> wanted_glyphs;
  int32_t generation_seen = -1;
  bool generation_known = false;
  int32_t frame_stamp = 0;
  int32_t evicted_at = -1;
  // A glyph found no room this frame; the atlas is reset at the next frame start unless it
  // is busy: filled again the frame right after a reset, held until a frame fits.
  bool atlas_filled = false;
  int32_t last_reset_frame = -1;
  bool atlas_busy = false;
  std::vector<double> shape_buffer = std::vector<double>(32768);
  std::vector<double> reshape_buffer;
  std::vector<double> glyph_buffer = std::vector<double>(8);
  // auto-spacing and punctuation state, emptied with the shaping caches
  std::optional<int32_t> autospace;
  std::optional<std::array<bool, 5>> pause_marks;
  std::unordered_map<int64_t, int32_t> punctuation_widths;
  // glyph requests
  std::vector<int32_t> prefetch_keys;
  std::set<int32_t> requested_keys, requested_bases;
  bool glyphs_changed = false;
  int64_t atlas_version = 0;
  bool glyph_scale_logged = false;
  // faces
  bool faces_read = false;
  bool faces_loaded[16] = {};
  // Hooks of the paint layer and the window (set by them; may be empty).
  std::function<void()> clear_pending_count;
  std::function<void()> clear_text_shadow_cache;
  std::function<void()> rerun_beside_placement;
  std::function<void()> atlas_full_hook;
  double device_scale = 1.0;       // the window's device scale
  double paint_scale_ratio = 1.0;  // 1 except while painting at another scale

  TextEngine();
  ~TextEngine();
};

TextEngine& text_engine();
// Makes a fresh engine (tests, start-up); font_set_version is kept.
void reset_text_engine();
Signal<int32_t>& font_set_version();

ShapedTextPtr shape_text(const String& text, double size, int32_t weight, int32_t flags,
                         double letter_spacing);
double text_width(const String& text, double size, int32_t weight, int32_t flags);
double zoomed_size(double scale, double size);
// A style size in px for a window with the host's text scale and the tree's text zoom.
double text_px(double font_scale, double text_zoom, double size);
uint64_t string_fnv_hash(const String& text);
std::optional<std::vector<int32_t>> raster_glyph_keys(const String& text, const ShapedText& shaped,
                                                      double size, int32_t weight, int32_t flags,
                                                      double letter_spacing);
// 32 (tabular digits) when the current theme asks for tabular digits, else 0.
int32_t theme_tabular_flag();
bool joins_across_graphemes(const String& text, size_t index);
int32_t punctuation_bit(char16_t c);
// Ranges shaped again with proportional punctuation go to `proportional` when given.
int32_t shape_with_host(const String& text, double size, int32_t weight, int32_t flags,
                        std::vector<double>& out,
                        std::vector<std::pair<int32_t, int32_t>>* proportional = nullptr);
StyleShapes& shape_cache_for_style(double size, int32_t weight, int32_t flags,
                                   double letter_spacing);
void evict_shape_cache();
// Asks the host again for the run id of every keyed cluster of every shaped text still held;
// false, changing nothing, when they hold more than `most` keyed clusters.
bool rekey_shaped_texts(size_t most);
void reset_shaping_caches();
bool is_line_break(char16_t c);

// Auto-spacing and punctuation squeeze.
int32_t autospace_mode();
bool is_autospace_cjk(char16_t c);
bool is_cjk_latin_boundary(char16_t a, char16_t b);
void apply_cjk_spacing(const String& text, double size, double* clusters, int32_t count,
                       bool add_boundary_space);
int32_t cjk_punct_class(char16_t c);
bool pause_mark_squeezable(char16_t c, int32_t cls);
bool pause_mark_left_half(int32_t index);

// Font faces and metrics.
FontMetrics font_metrics(double size, int32_t weight, int32_t flags);
int64_t font_metrics_key(double size, int32_t weight, int32_t flags);
std::pair<double, double> line_metrics(double size, int32_t weight, bool has_wide, int32_t flags);
bool is_wide_char(char16_t c);
bool has_wide_char(const String& text);
void load_env_faces();
void fonts_changed();
// Answers whether the atlas started over since the last check (the first check answers no).
bool atlas_generation_check(int32_t generation);
// The atlas generation the frame started with (the host's when no frame has checked it yet).
// Asking the host again may start its atlas over halfway through a paint.
int32_t frame_atlas_generation();

}  // namespace ulra
