#pragma once
// Laid words to paint instances (one glyph instance per visible cluster, figures, per-line
// centring), and the records painting leaves for those that later look for text on screen:
// painted lines, cluster spans inside glyph instances, clip entries moved with a picture.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "words/laid_words.h"

namespace ulra {

struct InstanceArray;
struct TextLayout;

struct GlyphRecord {
  int32_t instance = 0;
  double glyph_x = 0, left = 0, baseline_y = 0, top = 0, shift_x = 0, shift_y = 0;
  int32_t key = 0;
  double raster = 1;
};

// The paint layer's services that painting words calls; an empty hook does nothing and a
// clear flag skips its notes.
struct WordsPainter {
  InstanceArray* window = nullptr;
  bool band_tracking = false;
  std::function<void(int32_t count, double top, double height)> note_line_band;
  std::function<bool(int32_t key, double scale, double x0, double x1, double y0, double y1)>
      glyph_not_ready;
  std::function<void(double top, double bottom)> shrink_band;
  std::function<void()> note_skipped_glyph;
  std::function<void(int32_t index, int32_t key)> note_glyph_use;
  std::function<void(bool on)> glyph_flag;
  // A figure's glyph run at a point, in a colour and opacity.
  std::function<void(const std::vector<FigurePiece>& run, double x, double y, uint32_t colour,
                     double opacity)>
      paint_glyph_run;
  // A label's lines at a point (the first line's top), in a colour and opacity.
  std::function<void(const TextLayout& layout, double x, double y, uint32_t colour, double opacity,
                     std::vector<GlyphRecord>* glyphs)>
      paint_text_lines;
  bool span_recording = false;
  std::vector<std::optional<std::pair<double, double>>>* spans = nullptr;
};

// The window tree's paint_words: x, y the block's top left; a centring width of 0 or more
// centres every line in it.
void paint_words(WordsPainter& painter, const TextBlock& block, const LaidWords& laid, double x,
                 double y, const std::vector<uint32_t>& run_colours, double opacity,
                 double clip_top, double clip_bottom, std::vector<GlyphRecord>* glyphs,
                 double centring_width);

struct PaintedLine {
  String text;
  double x_start = 0, x_end = 0, baseline_y = 0, line_top = 0, line_bottom = 0;
};

struct TextRecorder {
  bool on = false;
  std::vector<PaintedLine> lines;
};

using LineShift = std::function<double(size_t line)>;
std::vector<PaintedLine> painted_lines_of(const TextLayout& layout, double x, double y,
                                          const LineShift& shift, double top, double bottom);
// copying_picture: a node picture is being copied into the window right now.
void record_painted_lines(TextRecorder& recorder, bool copying_picture, const TextLayout& layout,
                          double x, double y, const LineShift& shift, double top, double bottom);

void note_cluster_span(std::vector<std::optional<std::pair<double, double>>>& spans, int32_t index,
                       double instance_x, double instance_width, double cluster_start,
                       double cluster_end);

struct ClipMover {
  double dx = 0, dy = 0;
  int32_t target = -1;  // negative: inactive
  double unbounded_left = -1e9, unbounded_top = -1e9, unbounded_right = 1e9, unbounded_bottom = 1e9;
};
void retranslate_clip(const ClipMover& mover, double* numbers, size_t start);

}  // namespace ulra
