#pragma once
// A text block laid out in lines at a width (never changed once made), the questions callers
// ask of it, and the layout a rich node keeps across frames.
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "words/text_block.h"

namespace ulra {

struct RunPiece {
  int32_t line = 0, first = 0, end = 0;
  friend bool operator==(const RunPiece&, const RunPiece&) = default;
};

struct WordsRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct LaidWords {
  ShapedRunsPtr shaped;  // the run and cluster fields, shared with the cache entry
  std::vector<double> cluster_x;
  std::vector<int32_t> cluster_line;
  std::vector<int32_t> line_starts, line_ends;
  std::vector<double> line_widths, line_tops, line_heights, line_baselines;
  std::vector<uint8_t> cluster_level;  // empty without right-to-left text
  int32_t text_length = 0;
  double natural_width = 0, total_height = 0;

  const ShapedRuns& runs() const { return *shaped; }
  size_t size() const { return cluster_x.size(); }
  size_t line_count() const { return line_starts.size(); }
  const String& text() const { return shaped->text; }

  std::vector<RunPiece> line_runs(int32_t run) const;
  std::vector<WordsRect> range_rects(int32_t a, int32_t b) const;
  std::pair<double, double> range_width(int32_t start, int32_t end) const;
  double line_offset_at(double y, double width) const;
  double centring_offset(int32_t line, double base, double width) const;
};

const WordsRun& run_at_cluster(const TextBlock& block, const LaidWords& laid, int64_t cluster);

// The rich node's share of a window-tree node record.
struct RichWords {
  std::optional<TextBlock> words_block;
  std::optional<TextBlock> short_block;
  LaidWordsPtr laid_words;
  double laid_limit = 0;
  std::optional<TextBlock> laid_block;
  double intrinsic_width = NAN;
};

// Equal for layout: ink-only fields (link ink, link hover ground, code ink) are not compared.
bool same_for_layout(const TextBlock& a, const TextBlock& b);

LaidWordsPtr node_text_layout(RichWords& node, double width);

}  // namespace ulra
