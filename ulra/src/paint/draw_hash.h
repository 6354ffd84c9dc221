#pragma once
// One number per frame for the draw log, over the painted instances and the window tree's
// text, blind to where glyphs sit in the atlas and which texture number a picture got; and the
// whole frame written out once when asked for.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostapi/types.h"

namespace ulra {

struct DrawHashSources {
  // Atlas position "x y" to the glyph's cache key, for every glyph in the atlas.
  std::function<std::map<std::string, int64_t>()> glyph_places;
  // The diagnostic text of stream (texture id − 4194304); empty for other ids.
  std::function<String(double texture_id)> stream_text;
  // The window tree's text dump.
  std::function<String()> tree_text;
  // Whether draw lines are wanted ("ULRA_DRAW_LOG" on or a capture open), and whether the
  // variable itself is "1".
  std::function<bool()> draw_log_wanted;
  std::function<bool()> draw_log_enabled;
  std::function<void(const String& line)> draw_log_line;
  std::function<double()> bench_mode;
};

// round(v × 64), halves up, NaN 0, saturated.
int64_t draw_quantum(double v);

// The hash of count instances (piece data included) and the tree's text.
int64_t draw_hash(const double* instances, int32_t count, const DrawHashSources& sources);
// One "inst" line per instance that is not piece data; pieces are four numbers each.
void write_draw_dump(std::string& out, const double* instances, int32_t count,
                     const std::vector<double>& pieces, const DrawHashSources& sources);

// The per-frame report; the counter only grows, across windows.
void draw_hash_report(const double* instances, int32_t count, const std::vector<double>& pieces,
                      double width, double height, double scale, double now_ms,
                      const DrawHashSources& sources);
int64_t draw_hash_counter();
void reset_draw_hash_counter();

}  // namespace ulra
