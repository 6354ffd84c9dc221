#pragma once
// Rich text of several styled runs: the block and run records, all runs shaped into one
// sequence of clusters, and the process-wide cache of shaped blocks with their layouts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ulra {

using String = std::u16string;

struct FigurePiece {
  std::vector<double> numbers;
  int32_t value = 0;
  friend bool operator==(const FigurePiece&, const FigurePiece&) = default;
};

struct FigureLabel {
  String text;
  double x = 0, y = 0, size = 0;  // in ems of the run size
  friend bool operator==(const FigureLabel&, const FigureLabel&) = default;
};

// A figure drawn in place of a run's glyphs; sizes in ems of the run size (px once shaped).
struct InlineFigure {
  double width = 0, height = 0, baseline = 0;  // baseline measured from the figure's top
  std::vector<std::vector<FigurePiece>> glyph_runs;
  std::vector<FigureLabel> labels;
  friend bool operator==(const InlineFigure&, const InlineFigure&) = default;
};

struct WordsRun {
  String text;
  int32_t weight = 0;  // 0 or less: the block's
  bool italic = false;
  bool code = false;
  bool mono = false;
  bool serif = false;
  std::optional<int32_t> face;
  double size_ratio = 1.0;
  uint32_t ink = 0;
  uint32_t ground = 0;
  std::optional<std::vector<double>> chip_insets;  // 4 values in ems
  bool underline = false;
  bool strike = false;
  String link_target;
  std::optional<InlineFigure> figure;
  friend bool operator==(const WordsRun&, const WordsRun&) = default;
};

struct ShapedRuns;
struct ShapedRunsEntry;
struct TextLook;
struct LaidWords;
using ShapedRunsEntryPtr = std::shared_ptr<ShapedRunsEntry>;
using LaidWordsPtr = std::shared_ptr<const LaidWords>;

// An immutable value: a changed block is a new record.
struct TextBlock {
  std::vector<WordsRun> runs;
  double size = 15;
  int32_t weight = 400;
  double line_height = 0;
  bool exact_overflow = false;
  bool wrap = true;
  uint32_t link_ink = 0;
  uint32_t link_hover_ground = 0;
  uint32_t code_ink = 0;
  uint32_t code_ground = 0;
  double code_scale = 1.0;
  double letter_spacing = 0;
  int32_t max_lines = 0;
  int32_t font_flags = 0;
  int32_t font_set_version = 0;
  friend bool operator==(const TextBlock&, const TextBlock&) = default;

  // The block of a words node: its runs with the look at a zoom. Unless `raw`, text that does
  // not wrap has its line breaks folded into single spaces. Reads the font-set version, so a
  // reader made with it is made again after fonts or the glyph atlas are reset.
  static TextBlock for_node(const std::vector<WordsRun>& runs, const TextLook& look, double zoom,
                            bool raw);

  // Run rules shared by shaping, breaking and painting.
  static int32_t run_font_flags(const TextBlock& block, const WordsRun& run);
  static std::pair<double, double> chip_insets(const TextBlock& block, const WordsRun& run,
                                               double run_size);
  static double run_size(const TextBlock& block, const WordsRun& run);
  static int32_t run_weight(const TextBlock& block, const WordsRun& run);
  static bool is_chip(const TextBlock& block, const WordsRun& run);
  static uint64_t hash(const TextBlock& block);

  // Shaping and the cache.
  static ShapedRunsEntryPtr shaped(const TextBlock& block);
  static ShapedRuns shape_runs(const TextBlock& block, bool allow_single);
  static ShapedRuns shape_single_run(const TextBlock& block, const WordsRun& run,
                                     double line_height, double device_scale, bool snap,
                                     double block_above, double block_below, double overflow);

  // Lines (laid_words.cpp).
  static LaidWordsPtr laid_at(const TextBlock& block, double width);
  // A block that does not wrap, lies on one line and is wider than the width by more than
  // half a pixel: what the box shows of it is cut.
  static bool overflows_line(const TextBlock& block, double width);
  static LaidWordsPtr break_lines(const TextBlock& block,
                                  const std::shared_ptr<const ShapedRuns>& shaped, double width);
  static TextBlock with_ellipsis(const TextBlock& block, const LaidWords& laid, double width);
  static double min_content_width(const TextBlock& block);
  static bool keeps_together(const TextBlock& block, const ShapedRuns& shaped, size_t cluster);

  // Painting (paint_words.cpp).
  static std::vector<uint32_t> run_colors(const TextBlock& block, uint32_t default_ink);
  static std::optional<std::vector<int32_t>> raster_glyph_keys(const TextBlock& block,
                                                               const LaidWords& laid);
};

bool run_allows_autospace(const TextBlock& block, const WordsRun& run, int32_t run_flags);

struct ShapedRuns {
  String text;
  std::vector<int32_t> run_start, run_first, run_end;
  std::vector<double> run_size, run_ascent, run_descent, run_above, run_below;
  std::vector<std::optional<InlineFigure>> run_figure;
  std::vector<int32_t> cluster_start, cluster_length;
  std::vector<double> advance, x_offset;
  std::vector<int32_t> glyph_key, first_char;
  std::vector<uint8_t> break_class;
  std::vector<int32_t> run_index;
  int32_t text_length = 0;
  double block_above = 0, block_below = 0, overflow = 0;
  std::optional<std::vector<uint8_t>> levels;

  size_t size() const { return cluster_start.size(); }
  bool hard_break_at(size_t cluster) const;
};
using ShapedRunsPtr = std::shared_ptr<const ShapedRuns>;

struct KeptLayout {
  double width = 0;
  LaidWordsPtr laid;
};

// Shared: a node that keeps a layout across frames keeps what it needs alive past eviction.
struct ShapedRunsEntry {
  TextBlock block;
  double scale = 1;
  int32_t generation = -1;
  ShapedRunsPtr shaped;
  std::vector<KeptLayout> kept;  // most recently used first, at most 3
  int32_t last_use = 0;
};

std::unordered_map<uint64_t, ShapedRunsEntryPtr>& shaped_runs_cache();
constexpr size_t kShapedRunsCacheLimit = 1024;

void evict_shaped_runs();

}  // namespace ulra
