/*
 * Turns the styled runs of a TextBlock into one flat sequence of clusters and keeps the result in
 * a process-wide cache. for_node makes the block from a node's look, and shaped looks it up by
 * hash, device scale and generation. On a miss shape_runs goes run by run, then finds the break
 * classes over the joined text; a lone text run takes shape_single_run instead. The cache map has
 * no lock, so its callers must share one thread.
 */
#include "words/text_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paint/line_breaks.h"
#include "paint/measure_words.h"
#include "text/bidi.h"
#include "text/line_break.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "view/node.h"

namespace ulra {

namespace {

// Rounds to the nearest half, halfway cases up: 4.8 doubles to 9.6 and comes back as 5.0.
double half_pixel(double v) { return std::floor(v * 2 + 0.5) / 2; }

uint64_t bits_of(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

struct BlockBox {
  double line_height, above, below, overflow;
  bool snap;
};

BlockBox block_line_box(const TextBlock& b) {
  FontMetrics fm = font_metrics(b.size, b.weight, 0);
  bool wide = false;
  for (const WordsRun& r : b.runs)
    if (has_wide_char(r.text)) {
      wide = true;
      break;
    }
  auto [ascent, descent] = line_metrics(b.size, b.weight, wide, 0);
  double h = b.line_height > 0 ? b.line_height : fm.natural_line_height;
  auto [box, baseline, overflow] =
      line_box_metrics(h, ascent, descent, text_engine().device_scale, fm.snap, b.exact_overflow);
  return {h, baseline, box - baseline, overflow, fm.snap};
}

// The run's own line box: above and below its baseline.
std::pair<double, double> run_line_box(const TextBlock& b, const WordsRun& r, double z,
                                       int32_t weight, int32_t flags, double block_height,
                                       bool snap) {
  auto [ascent, descent] = line_metrics(z, weight, has_wide_char(r.text), flags);
  // Keeps the block's ratio of line height to size: with size 16 and height 24, a run of size 12
  // gets 18. A block size of 0 cannot be divided by.
  double h = b.size > 0 ? block_height * z / b.size : block_height;
  auto [box, baseline, overflow] =
      line_box_metrics(h, ascent, descent, text_engine().device_scale, snap, false);
  (void)overflow;
  return {baseline, box - baseline};
}

InlineFigure scaled_figure(const InlineFigure& f, double z) {
  InlineFigure s = f;
  s.width *= z;
  s.height *= z;
  s.baseline *= z;
  for (auto& run : s.glyph_runs)
    for (auto& piece : run)
      for (double& v : piece.numbers) v *= z;
  for (auto& l : s.labels) {
    l.x *= z;
    l.y *= z;
    l.size *= z;
  }
  return s;
}

void break_classes_of(const ShapedText& s, const String& text) {
  // Matching sizes mean the classes are already filled in, so a shaped text used again is not
  // scanned twice.
  if (s.break_before.size() == s.size()) return;
  auto opp = line_break_opportunities(text);
  s.break_before.assign(s.size(), 0);
  for (size_t i = 1; i < s.size(); ++i) {
    int32_t p = s.starts[i];
    s.break_before[i] = p >= 0 && size_t(p) < opp.size() ? opp[size_t(p)] : 0;
  }
}

}  // namespace

// A run can add monospace, italic or serif to the block's flags but not take them away. A face of
// its own replaces the slot bits, masked so that a large number cannot reach other flags.
int32_t TextBlock::run_font_flags(const TextBlock& b, const WordsRun& r) {
  int32_t f = b.font_flags;
  if (r.face) {
    f = (f & ~font_flags::face_slot_mask) |
        ((*r.face << font_flags::face_slot_shift) & font_flags::face_slot_mask);
    f &= ~font_flags::second_face;
  }
  if (r.code || r.mono) f |= font_flags::monospace;
  if (r.italic) f |= font_flags::italic;
  if (r.serif && !r.code && !r.mono) f |= font_flags::serif;
  return f;
}

double TextBlock::run_size(const TextBlock& b, const WordsRun& r) {
  return r.size_ratio * b.size * (r.code ? b.code_scale : 1.0);
}

int32_t TextBlock::run_weight(const TextBlock& b, const WordsRun& r) {
  return r.weight > 0 ? r.weight : b.weight;
}

bool TextBlock::is_chip(const TextBlock& b, const WordsRun& r) {
  return r.ground != 0 || (r.code && b.code_ground != 0);
}

// Gives the inset at each end and the gap after the chip. A list of fewer than four values is
// ignored, which leaves 0.3 of the size and no gap: at size 16, 4.8 rounds to 5.
std::pair<double, double> TextBlock::chip_insets(const TextBlock& b, const WordsRun& r,
                                                 double size) {
  if (!is_chip(b, r)) return {0, 0};
  double inset = size * 0.3, gap = 0;
  if (r.chip_insets && r.chip_insets->size() >= 4) {
    inset = size * (*r.chip_insets)[0];
    gap = size * (*r.chip_insets)[3];
  }
  return {half_pixel(inset), half_pixel(gap)};
}

// Expects the flags from run_font_flags, as a mono run is recognised only by its monospace bit
// there. shape_runs adds space only where the runs on both sides allow it.
bool run_allows_autospace(const TextBlock&, const WordsRun& r, int32_t flags) {
  if (r.figure || r.code || r.chip_insets || r.ground != 0) return false;
  if ((flags & font_flags::monospace) ||
      ((flags & font_flags::face_slot_mask) >> font_flags::face_slot_shift) == 3)
    return false;
  return autospace_mode() != 2;
}

// A break character counts only when the next cluster has class 2 or there is none. A CR and LF
// that the classes keep together therefore end one line, at the LF, and not two.
bool ShapedRuns::hard_break_at(size_t i) const {
  if (i >= size() || !is_line_break(char16_t(first_char[i]))) return false;
  return i + 1 == size() || break_class[i + 1] == 2;
}

ShapedRuns TextBlock::shape_single_run(const TextBlock& b, const WordsRun& r, double line_height,
                                       double, bool snap, double block_above, double block_below,
                                       double overflow) {
  ShapedRuns out;
  double z = run_size(b, r);
  int32_t weight = run_weight(b, r), flags = run_font_flags(b, r);
  ShapedTextPtr sp = shape_text(r.text, z, weight, flags, b.letter_spacing);
  const ShapedText& s = *sp;
  break_classes_of(s, r.text);
  auto [above, below] = run_line_box(b, r, z, weight, flags, line_height, snap);
  auto [ascent, descent] = line_metrics(z, weight, has_wide_char(r.text), flags);
  auto [p, g] = chip_insets(b, r, z);
  size_t n = s.size();
  out.text = r.text;
  out.run_start = {0};
  out.run_first = {0};
  out.run_end = {int32_t(n)};
  out.run_size = {z};
  out.run_ascent = {ascent};
  out.run_descent = {descent};
  out.run_above = {above};
  out.run_below = {below};
  out.run_figure.resize(1);
  out.cluster_start = s.starts;
  out.cluster_length = s.lengths;
  out.advance = s.advances;
  out.glyph_key = s.glyph_keys;
  out.first_char = s.first_chars;
  out.x_offset.assign(n, s.half_spacing);
  out.break_class.assign(s.break_before.begin(), s.break_before.end());
  out.run_index.assign(n, 0);
  if (n > 0) {
    // Changes the copies in out, so the shared shaped text keeps its plain values. A single
    // cluster takes both ends: inset 5 and gap 2 add 5 + 5 + 2 = 12 to its advance.
    out.advance[0] += p;
    out.x_offset[0] += p;
    out.advance[n - 1] += p + g;
    out.break_class[0] = 0;
  }
  out.text_length = int32_t(r.text.size());
  out.block_above = block_above;
  out.block_below = block_below;
  out.overflow = overflow;
  out.levels = s.levels;
  return out;
}

ShapedRuns TextBlock::shape_runs(const TextBlock& b, bool allow_single) {
  BlockBox box = block_line_box(b);
  if (allow_single && b.runs.size() == 1 && !b.runs[0].figure)
    return shape_single_run(b, b.runs[0], box.line_height, text_engine().device_scale, box.snap,
                            box.above, box.below, box.overflow);
  ShapedRuns out;
  out.block_above = box.above;
  out.block_below = box.below;
  out.overflow = box.overflow;
  // Remembers the last cluster of a run that allows automatic spacing, until the next run shows
  // whether a CJK and Latin boundary lies between them.
  struct Tail {
    bool pending = false;
    size_t cluster = 0;
    char16_t last = 0;
    double size = 0;
  } tail;
  int32_t sum = 0;
  auto add_cluster = [&](int32_t start, int32_t length, double advance, double x_offset,
                         int32_t key, int32_t first, int32_t run) {
    out.cluster_start.push_back(start);
    out.cluster_length.push_back(length);
    out.advance.push_back(advance);
    out.x_offset.push_back(x_offset);
    out.glyph_key.push_back(key);
    out.first_char.push_back(first);
    out.run_index.push_back(run);
  };
  for (size_t i = 0; i < b.runs.size(); ++i) {
    const WordsRun& r = b.runs[i];
    double z = run_size(b, r);
    out.run_start.push_back(sum);
    out.run_first.push_back(int32_t(out.size()));
    if (r.figure) {
      const InlineFigure& f = *r.figure;
      // At size 20, a figure of height 1.5 and baseline 1 has 20 above and 10 below. Its box can
      // grow past the block's but not shrink under it.
      double ra = z * f.baseline, rd = z * (f.height - f.baseline);
      out.run_size.push_back(z);
      out.run_ascent.push_back(ra);
      out.run_descent.push_back(rd);
      out.run_above.push_back(std::max(box.above, ra));
      out.run_below.push_back(std::max(box.below, rd));
      out.run_figure.push_back(scaled_figure(f, z));
      add_cluster(sum, int32_t(r.text.size()), z * f.width, 0, kGlyphAsk, 0xFFFC, int32_t(i));
      tail.pending = false;
    } else {
      int32_t weight = run_weight(b, r), flags = run_font_flags(b, r);
      ShapedTextPtr sp = shape_text(r.text, z, weight, flags, b.letter_spacing);
      const ShapedText& s = *sp;
      auto [ascent, descent] = line_metrics(z, weight, has_wide_char(r.text), flags);
      auto [above, below] = run_line_box(b, r, z, weight, flags, box.line_height, box.snap);
      out.run_size.push_back(z);
      out.run_ascent.push_back(ascent);
      out.run_descent.push_back(descent);
      out.run_above.push_back(above);
      out.run_below.push_back(below);
      out.run_figure.emplace_back();
      auto [p, g] = chip_insets(b, r, z);
      bool spaced = run_allows_autospace(b, r, flags);
      size_t n = s.size();
      // The space goes onto the earlier run's last cluster and is an eighth of that run's size: 2
      // px at size 16.
      if (spaced && n > 0 && tail.pending &&
          is_cjk_latin_boundary(tail.last, char16_t(s.first_chars[0])))
        out.advance[tail.cluster] += 0.125 * tail.size;
      for (size_t j = 0; j < n; ++j) {
        double adv = s.advances[j];
        double xo = s.half_spacing;
        if (j == 0) {
          adv += p;
          xo += p;
        }
        if (j + 1 == n) adv += p + g;
        add_cluster(sum + s.starts[j], s.lengths[j], adv, xo, s.glyph_keys[j], s.first_chars[j],
                    int32_t(i));
      }
      // A run that shapes to no clusters leaves tail as it was, so a boundary is still seen across
      // it.
      if (n > 0) {
        if (spaced)
          tail = Tail{true, out.size() - 1, char16_t(s.first_chars[n - 1]), z};
        else
          tail.pending = false;
      }
    }
    out.text += r.text;
    sum += int32_t(r.text.size());
    out.run_end.push_back(int32_t(out.size()));
  }
  // Done over the joined text, as whether a line may break between two runs depends on the
  // characters on both sides.
  auto opp = line_break_opportunities(out.text);
  out.break_class.assign(out.size(), 0);
  for (size_t k = 1; k < out.size(); ++k) {
    size_t p = size_t(out.cluster_start[k]);
    out.break_class[k] = p < opp.size() ? opp[p] : 0;
  }
  if (auto lv = has_rtl(out.text)) out.levels = lv->levels;
  out.text_length = sum;
  return out;
}

// Leaves out fields such as italic and max_lines. shaped compares the whole block before it uses
// an entry, so a field missing here can cause a collision but not a wrong result.
uint64_t TextBlock::hash(const TextBlock& b) {
  uint64_t h = 0xCBF29CE484222325ull;
  h = mix(h, uint64_t(uint32_t(b.weight)));
  h = mix(h, b.wrap ? 1 : 0);
  h = mix(h, uint64_t(uint32_t(b.font_flags)));
  h = mix(h, uint64_t(uint32_t(b.font_set_version)));
  h = mix(h, bits_of(b.line_height));
  h = mix(h, bits_of(b.size));
  h = mix(h, bits_of(b.letter_spacing));
  for (const WordsRun& r : b.runs) {
    h = mix(h, string_fnv_hash(r.text));
    h = mix(h, uint64_t(uint32_t(r.weight)));
    h = mix(h, bits_of(r.size_ratio));
  }
  return h;
}

std::unordered_map<uint64_t, ShapedRunsEntryPtr>& shaped_runs_cache() {
  static std::unordered_map<uint64_t, ShapedRunsEntryPtr> cache;
  return cache;
}

// Drops the entries not used in the current frame. If all of them were used in it, the whole cache
// goes, so the caller finds room either way.
void evict_shaped_runs() {
  auto& cache = shaped_runs_cache();
  int32_t now = text_engine().frame_stamp;
  bool removed = false;
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second->last_use != now) {
      it = cache.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  if (!removed) cache.clear();
}

ShapedRunsEntryPtr TextBlock::shaped(const TextBlock& b) {
  TextEngine& e = text_engine();
  double scale = e.device_scale;
  int32_t generation = e.generation_seen;
  uint64_t key = hash(b);
  auto& cache = shaped_runs_cache();
  auto it = cache.find(key);
  // Scale and generation are not in the hash, so an outdated entry is found here and replaced
  // under the same key, and its kept layouts go with it.
  if (it != cache.end() && it->second->scale == scale && it->second->generation == generation &&
      it->second->block == b) {
    it->second->last_use = e.frame_stamp;
    return it->second;
  }
  // Only a new key makes the map grow, so replacing an entry evicts nothing. Evicting before the
  // insert keeps the new entry from being dropped at once.
  if (it == cache.end() && cache.size() >= kShapedRunsCacheLimit) evict_shaped_runs();
  auto entry = std::make_shared<ShapedRunsEntry>();
  entry->block = b;
  entry->scale = scale;
  entry->generation = generation;
  entry->shaped = std::make_shared<const ShapedRuns>(shape_runs(b, true));
  entry->last_use = e.frame_stamp;
  cache[key] = entry;
  return entry;
}

TextBlock TextBlock::for_node(const std::vector<WordsRun>& runs, const TextLook& look, double zoom,
                              bool raw) {
  TextBlock b;
  b.runs = runs;
  if (look.wraps == 0 && !raw) {
    std::vector<String> pieces;
    pieces.reserve(runs.size());
    for (const WordsRun& r : runs) pieces.push_back(r.text);
    if (auto folded = collapse_line_breaks(pieces))
      for (size_t i = 0; i < b.runs.size(); ++i) b.runs[i].text = std::move((*folded)[i]);
  }
  // Must come before the line height, which may be a multiple of the zoomed size: -1.5 at size 16
  // gives 24.
  b.size = zoomed_size_if(zoom, look.size);
  // NaN would pass through clamp, and casting it to an integer is undefined, so a weight that is
  // not finite becomes 400 first. 1200 becomes 1000.
  b.weight =
      static_cast<int32_t>(std::clamp(std::isfinite(look.weight) ? look.weight : 400, 1.0, 1000.0));
  // A negative line height is a multiple of the size.
  b.line_height =
      look.line_height < 0 ? -look.line_height * b.size : zoomed_line_height(look, zoom);
  b.wrap = look.wraps != 0;
  b.letter_spacing = letter_spacing_px(zoom, look);
  b.max_lines = std::max(0, look.max_lines);
  b.font_flags = theme_tabular_flag();
  // As a field it counts in the hash and in ==, so a block made after the version changes does not
  // find shapes made before.
  b.font_set_version = ::ulra::font_set_version()();
  return b;
}

}  // namespace ulra
