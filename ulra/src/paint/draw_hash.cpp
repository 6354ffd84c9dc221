/*
 * Reduces a frame's instances to one 64-bit hash, so that frames which draw the same can be
 * matched by a logged number. Normaliser first replaces slots that depend on cache places or
 * picture ids, and draw_quantum rounds each value to 1/64. draw_hash_report ties this together: it
 * numbers the report in a process-wide counter, logs the hash and, for one chosen number, writes
 * the instances out as text.
 */
#include "paint/draw_hash.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "paint/frame_out.h"
#include "paint/instances.h"

namespace ulra {

namespace {

// The FNV-1a start values and primes. Here whole values are mixed in, not single bytes, so results
// differ from a bytewise FNV-1a.
constexpr uint64_t kBasis64 = 14695981039346656037ull, kPrime64 = 1099511628211ull;
constexpr uint32_t kBasis32 = 2166136261u, kPrime32 = 16777619u;

int64_t hash_counter = 0;

bool is_glyph(double kind) { return kind == 1 || kind == 3 || kind == 7; }

// The normalised slots of one frame: glyphs by their cache key, pictures by first appearance.
struct Normaliser {
  std::map<std::string, int64_t> places;
  std::unordered_map<double, int64_t> image_order;

  Normaliser(const double* n, int32_t count, const DrawHashSources& s) {
    if (s.glyph_places) places = s.glyph_places();
    for (int32_t i = 0; i < count; ++i) {
      const double* p = n + static_cast<size_t>(i) * 60;
      // The first appearance fixes a picture's number and repeats keep it: ids 900, 700, 900
      // become 0, 1, 0.
      if (p[5] == 4) image_order.try_emplace(p[20], static_cast<int64_t>(image_order.size()));
    }
  }
  double value(const double* p, int s) const {
    if (s == 20 && p[5] == 4) {
      auto it = image_order.find(p[20]);
      return it == image_order.end() ? -1 : static_cast<double>(it->second);
    }
    if (is_glyph(p[5])) {
      // Slots 12 and 13 together form the key, so the place found stands for both and slot 13
      // becomes 0. A key without a place gives -1.
      if (s == 12) {
        auto it = places.find(log_number(p[12]) + " " + log_number(p[13]));
        return it == places.end() ? -1 : static_cast<double>(it->second);
      }
      if (s == 13) return 0;
    }
    return p[s];
  }
};

template <class F>
void each_code_point(const String& text, F f) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A surrogate pair becomes one code point and uses up both units: D83D DE00 gives 1F600. A
    // lone surrogate passes through unchanged.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    f(c);
  }
}

String stream_text_of(const DrawHashSources& s, const double* p) {
  if (p[5] != 4 || !(p[20] > 4194304) || !s.stream_text) return String{};
  return s.stream_text(p[20]);
}

int64_t piece_hash(const double* band, const std::vector<double>& pieces) {
  uint32_t h = kBasis32;
  int64_t first = saturate_int64(band[12]), count = saturate_int64(band[13]);
  int64_t total = static_cast<int64_t>(pieces.size());
  // A negative first skips ahead to piece 0 without moving the end: first -1 with count 3 covers
  // pieces 0 and 1.
  for (int64_t p = std::max<int64_t>(first, 0); p < first + count && p * 4 < total; ++p)
    for (int64_t k = 0; k < 4 && p * 4 + k < total; ++k) {
      uint32_t q = static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(
          draw_quantum(pieces[static_cast<size_t>(p * 4 + k)]), INT32_MIN, INT32_MAX)));
      h = (h ^ q) * kPrime32;
    }
  return h & 0x3FFFFFFF;
}

}  // namespace

int64_t draw_quantum(double v) {
  if (std::isnan(v)) return 0;
  // Rounds to the nearest 1/64, halves upward: 1.5 becomes 96. Results past the int64 range
  // saturate below, because casting them would be undefined.
  double r = std::floor(v * 64 + 0.5);
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

int64_t draw_hash(const double* instances, int32_t count, const DrawHashSources& sources) {
  Normaliser norm(instances, count, sources);
  uint64_t h = kBasis64;
  auto take = [&h](uint64_t v) { h = (h ^ v) * kPrime64; };
  for (int32_t i = 0; i < count; ++i) {
    const double* p = instances + static_cast<size_t>(i) * 60;
    bool clip_b = p[44] > 0 || p[45] > 0 || p[46] > 0 || p[47] > 0;
    for (int s = 0; s < 60; ++s) {
      double v = norm.value(p, s);
      // Slots that have no say add nothing to the hash: zeros in 24 to 35, values in 36 to 39
      // equal to p[4], and everything from 40 on unless one of slots 44 to 47 is positive.
      if (s >= 24 && s <= 35 && v == 0) continue;
      if (s >= 36 && s <= 39 && v == p[4]) continue;
      if (s >= 40 && !clip_b) continue;
      take(static_cast<uint64_t>(draw_quantum(v)));
    }
    each_code_point(stream_text_of(sources, p), take);
  }
  if (sources.tree_text) each_code_point(sources.tree_text(), take);
  return static_cast<int64_t>(h);
}

void write_draw_dump(std::string& out, const double* instances, int32_t count,
                     const std::vector<double>& pieces, const DrawHashSources& sources) {
  Normaliser norm(instances, count, sources);
  for (int32_t i = 0; i < count; ++i) {
    const double* p = instances + static_cast<size_t>(i) * 60;
    if (p[5] == 12) continue;
    out += "inst";
    for (int s = 0; s < 60; ++s) {
      // Slot 12 is only an index into pieces, so the dump shows a hash of the pieces themselves.
      // It goes through draw_quantum too, so a hash of 5 prints as 320.
      double v = s == 12 && holds_pieces(p[5]) ? static_cast<double>(piece_hash(p, pieces))
                                               : norm.value(p, s);
      out += ' ';
      out += std::to_string(draw_quantum(v));
    }
    String text = stream_text_of(sources, p);
    if (!text.empty()) out += " " + host_text::to_utf8(text);
    out += '\n';
  }
}

void draw_hash_report(const double* instances, int32_t count, const std::vector<double>& pieces,
                      double width, double height, double scale, double now_ms,
                      const DrawHashSources& sources) {
  if (!sources.draw_log_wanted || !sources.draw_log_wanted()) return;
  // Only reports that pass the check above are counted, so the numbers have no gaps.
  int64_t n = ++hash_counter;
  int64_t hash = draw_hash(instances, count, sources);
  bool bench = sources.bench_mode && sources.bench_mode() < 0;
  std::string line = "DRAWHASH " + std::to_string(n) + " " + log_number(now_ms) + " " +
                     log_number(width) + " " + log_number(height) + " " + log_number(scale) + " " +
                     std::to_string(hash) + " " + (bench ? "1" : "0");
  if (sources.draw_log_line) sources.draw_log_line(host_text::from_utf8(line));
  if (!sources.draw_log_enabled || !sources.draw_log_enabled()) return;
  // The variable names a single report by its number: 3 dumps the third one since the counter was
  // last reset.
  if (host_env(u"ULRA_DRAW_DUMP") != host_text::from_utf8(std::to_string(n))) return;
  std::string text = sources.tree_text ? host_text::to_utf8(sources.tree_text()) : std::string();
  write_draw_dump(text, instances, count, pieces, sources);
  size_t at = 0;
  while (true) {
    size_t nl = text.find('\n', at);
    // After the last newline nl is npos, and substr cuts the huge length to what remains. Text
    // that ends in a newline thus gives a final empty DRAWDUMP line.
    host_log_line(host_text::from_utf8("DRAWDUMP " + text.substr(at, nl - at)));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
}

int64_t draw_hash_counter() { return hash_counter; }
void reset_draw_hash_counter() { hash_counter = 0; }

}  // namespace ulra
