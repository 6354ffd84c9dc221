#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "hostapi/host.h"
#include "text/bidi.h"
#include "text/glyph_atlas.h"
#include "text/grapheme.h"
#include "text/line_break.h"
#include "text/punctuation_context.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "text/text_record.h"

namespace ulra {

TextEngine::TextEngine() = default;
// A shaped text and its kept layout point at each other; let go of the layouts so the
// pair is freed with the cache.
TextEngine::~TextEngine() {
  for (auto& style : styles)
    for (auto& [text, shaped] : style.shapes) shaped->layout.reset();
}

static std::unique_ptr<TextEngine>& engine_slot() {
  static std::unique_ptr<TextEngine> engine = std::make_unique<TextEngine>();
  return engine;
}

TextEngine& text_engine() { return *engine_slot(); }
void reset_text_engine() {
  // The version goes on from the old engine's, so that a check made against the old atlas
  // never passes against the new one.
  const int64_t version = engine_slot()->atlas_version + 1;
  engine_slot() = std::make_unique<TextEngine>();
  engine_slot()->atlas_version = version;
}

Signal<int32_t>& font_set_version() {
  static Signal<int32_t>* version = new Signal<int32_t>(0);
  return *version;
}

bool is_line_break(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool ShapedText::is_hard_break(size_t i) const {
  if (i >= size()) return false;
  int32_t c = first_chars[i];
  if (c == 0x0A || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  if (c == 0x0D) return !(i + 1 < size() && first_chars[i + 1] == 0x0A);
  return false;
}

double zoomed_size(double scale, double size) {
  if (scale < 1.03 || scale > 2) return scale * size;
  static const double cols[9] = {8, 10, 12, 14, 18, 20, 24, 30, 100};
  static const double rows[6][10] = {{1.0, 8, 10, 12, 14, 18, 20, 24, 30, 100},
                                     {1.15, 9.2, 11.5, 13.8, 16.4, 19.8, 21.8, 25.2, 30, 100},
                                     {1.3, 10.4, 13, 15.6, 18.8, 21.6, 23.6, 26.4, 30, 100},
                                     {1.5, 12, 15, 18, 22, 24, 26, 28, 30, 100},
                                     {1.8, 14.4, 18, 21.6, 24.4, 27.6, 30.8, 32.8, 34.8, 100},
                                     {2.0, 16, 20, 24, 26, 30, 34, 36, 38, 100}};
  int upper = 1;
  while (scale > rows[upper][0] && upper < 5) ++upper;
  int lower = upper - 1;
  double t = (scale - rows[lower][0]) / (rows[upper][0] - rows[lower][0]);
  t = std::clamp(t, 0.0, 1.0);
  auto value = [&](int k) {
    return rows[lower][k + 1] + (rows[upper][k + 1] - rows[lower][k + 1]) * t;
  };
  double m = std::fabs(size);
  double sign = size < 0 ? -1.0 : 1.0;
  if (m >= 100) return sign * value(8) / 100 * m;
  int j = 0;
  while (cols[j] < m) ++j;
  if (m == cols[j]) return sign * value(j);
  double x0 = j == 0 ? 0 : cols[j - 1];
  double y0 = j == 0 ? 0 : value(j - 1);
  return sign * (y0 + (value(j) - y0) * (m - x0) / (cols[j] - x0));
}

double text_px(double font_scale, double text_zoom, double size) {
  if (font_scale != 1) size = zoomed_size(font_scale, size);
  return size * text_zoom;
}

uint64_t string_fnv_hash(const String& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto put = [&](uint32_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = text[i];
    size_t w = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = (cp - 0xD800) * 0x400 + (text[i + 1] - 0xDC00) + 0x10000;
      w = 2;
    }
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | (cp >> 6));
      put(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
      put(0xE0 | (cp >> 12));
      put(0x80 | ((cp >> 6) & 63));
      put(0x80 | (cp & 63));
    } else {
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 63));
      put(0x80 | ((cp >> 6) & 63));
      put(0x80 | (cp & 63));
    }
    i += w;
  }
  return h;
}

bool joins_across_graphemes(const String& text, size_t index) {
  if (index >= text.size()) return false;
  int32_t c = code_point_at(text, int64_t(index));
  static const int32_t ranges[][2] = {
      {0x0606, 0x065F},   {0x066D, 0x06DC},  {0x06DE, 0x06EF}, {0x06FA, 0x07BF}, {0x07CA, 0x088F},
      {0x0892, 0x08E1},   {0x08E3, 0x0DFF},  {0x0F00, 0x109F}, {0x1780, 0x18AF}, {0x200C, 0x200D},
      {0xA8E0, 0xA8FF},   {0xA9E0, 0xA9FF},  {0xAA60, 0xAA7F}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFE},
      {0x10D00, 0x10D3F}, {0x11000, 0x111FF}};
  for (const auto& r : ranges)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

int32_t punctuation_bit(char16_t c) {
  switch (c) {
    case 0x2018:
      return 1;
    case 0x2019:
      return 2;
    case 0x201C:
      return 4;
    case 0x201D:
      return 8;
    case 0x00B7:
      return 16;
    case 0x2027:
      return 32;
    case 0x2022:
      return 64;
    case 0x2026:
      return 128;
    default:
      return 0;
  }
}

// Shapes through the host, growing the buffer until the whole text fits.
static int32_t host_shape_all(const String& text, double size, int32_t weight, int32_t flags,
                              std::vector<double>& out) {
  for (;;) {
    int32_t n =
        host().shape_text(text, size, weight, flags, std::span<double>(out.data(), out.size()));
    n = std::clamp<int32_t>(n, 0, int32_t(out.size() / 4));
    text_record_shape(text, size, weight, flags, out, n);
    if (size_t(n) < out.size() / 4 || out.size() / 4 >= text.size() ||
        out.size() >= (size_t(1) << 28))
      return n;
    out.resize(out.size() * 2);
  }
}

int32_t shape_with_host(const String& text, double size, int32_t weight, int32_t flags,
                        std::vector<double>& out,
                        std::vector<std::pair<int32_t, int32_t>>* proportional) {
  TextEngine& e = text_engine();
  int32_t n = host_shape_all(text, size, weight, flags, out);
  int64_t key = int64_t(weight & 0xFFF) | (int64_t(uint32_t(flags)) << 12);
  int32_t known = 0;
  if (auto it = e.punctuation_widths.find(key); it != e.punctuation_widths.end())
    known = it->second;
  bool all_known = true;
  for (size_t i = 0; i < text.size(); ++i)
    if (is_ambiguous_punctuation(text, i) && !(known & punctuation_bit(text[i]))) {
      all_known = false;
      break;
    }
  if (all_known) return n;
  auto runs = punctuation_context_runs(text);
  if ((runs.size() == 1 && runs[0].latin == 0) || n == 0) return n;
  int32_t before = known;
  bool reshape = false;
  size_t r = 0;
  for (int32_t i = 0; i < n && !reshape; ++i) {
    int32_t start = int32_t(out[size_t(i) * 4]);
    while (r + 1 < runs.size() && start >= runs[r].end) ++r;
    if (!runs[r].latin || start < 0 || size_t(start) >= text.size()) continue;
    char16_t c = text[size_t(start)];
    if (!is_ambiguous_punctuation_unit(c)) continue;
    double adv = out[size_t(i) * 4 + 2];
    if (adv >= 0.95 * size) {
      reshape = true;
    } else if (adv < 0.6 * size) {
      known |= punctuation_bit(c);
    }
  }
  if (known != before) e.punctuation_widths[key] = known;
  if (!reshape) return n;
  if (e.reshape_buffer.size() < e.shape_buffer.size())
    e.reshape_buffer.resize(e.shape_buffer.size());
  if (out.size() < text.size() * 4) out.resize(text.size() * 4);
  int32_t total = 0;
  for (const auto& run : runs) {
    String part = text.substr(size_t(run.start), size_t(run.end - run.start));
    int32_t run_flags = run.latin ? (flags | font_flags::proportional_punctuation) : flags;
    if (proportional && run.latin) proportional->push_back({run.start, run.end});
    int32_t m = host_shape_all(part, size, weight, run_flags, e.reshape_buffer);
    for (int32_t k = 0; k < m && size_t(total + 1) * 4 <= out.size(); ++k, ++total) {
      for (int j = 0; j < 4; ++j)
        out[size_t(total) * 4 + size_t(j)] = e.reshape_buffer[size_t(k) * 4 + size_t(j)];
      out[size_t(total) * 4] += run.start;
    }
  }
  return total;
}

StyleShapes& shape_cache_for_style(double size, int32_t weight, int32_t flags,
                                   double letter_spacing) {
  TextEngine& e = text_engine();
  for (auto& s : e.styles)
    if (s.size == size && s.weight == weight && s.flags == flags &&
        s.letter_spacing == letter_spacing)
      return s;
  e.styles.push_back(StyleShapes{size, weight, flags, letter_spacing, {}});
  return e.styles.back();
}

void evict_shape_cache() {
  TextEngine& e = text_engine();
  if (e.evicted_at == e.frame_stamp) return;
  e.evicted_at = e.frame_stamp;
  std::vector<int32_t> uses;
  for (auto& s : e.styles)
    for (auto& [text, shaped] : s.shapes) uses.push_back(shaped->last_use);
  if (uses.empty()) return;
  std::erase_if(e.retired, [](const RetiredShape& r) { return r.shape.expired(); });
  std::sort(uses.begin(), uses.end());
  int32_t m = uses[uses.size() / 2];
  int32_t kept = 0;
  int64_t units = 0;
  for (auto& s : e.styles) {
    for (auto it = s.shapes.begin(); it != s.shapes.end();) {
      int32_t u = it->second->last_use;
      if (u < m || (u == m && m != e.frame_stamp)) {
        it->second->layout.reset();  // holders keep the shaped text itself
        if (it->second.use_count() > 1)
          e.retired.push_back({it->second, it->first, s.size, s.weight, s.flags});
        it = s.shapes.erase(it);
      } else {
        ++kept;
        units += int64_t(it->first.size());
        ++it;
      }
    }
  }
  e.entry_count = kept;
  e.cached_units = units;
}

void reset_shaping_caches() {
  TextEngine& e = text_engine();
  e.autospace.reset();
  e.pause_marks.reset();
  e.punctuation_widths.clear();
  for (auto& s : e.styles) {
    for (auto& [text, shaped] : s.shapes) shaped->layout.reset();
    s.shapes.clear();
  }
  e.entry_count = 0;
  e.cached_units = 0;
}

static bool is_simple_unit(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c == 0x09 || c == 0x0A) return true;
  switch (c) {
    case 0x00A5:
    case 0x00A7:
    case 0x00B0:
    case 0x00B1:
    case 0x00B7:
    case 0x00D7:
    case 0x00F7:
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x2026:
    case 0x2030:
    case 0x2032:
    case 0x2033:
    case 0x20AC:
    case 0x2103:
      return true;
    default:
      break;
  }
  if (c >= 0x3000 && c < 0xD7A4 && !(c >= 0x302A && c <= 0x3040) && !(c >= 0x3097 && c <= 0x30A0) &&
      !(c >= 0x3100 && c <= 0x33FF) && !(c >= 0xA000 && c <= 0xABFF))
    return true;
  return c >= 0xFF01 && c <= 0xFF60;
}

static void set_key_source(ShapedText& s, const KeySource& k) {
  auto at = std::lower_bound(s.key_sources.begin(), s.key_sources.end(), k.index,
                             [](const KeySource& a, int32_t i) { return a.index < i; });
  if (at != s.key_sources.end() && at->index == k.index)
    *at = k;
  else
    s.key_sources.insert(at, k);
}

static void want_unplaced_glyphs(const ShapedText& s) {
  TextEngine& e = text_engine();
  for (int32_t key : s.glyph_keys) {
    if (key < 0) continue;
    if (e.wanted_glyphs.size() >= 4096) break;
    if (!glyph_is_placed(key)) e.wanted_glyphs.push_back(key);
  }
}

// The host started its runs over: the clusters, advances and layouts stay, and each keyed
// cluster asks for its run id again, which costs a table look-up in the host, not a shaping.
// Glyphs are asked for again only when they are drawn.
static void rekey_shaped_text(const ShapedText& s, const String& text, double size, int32_t weight,
                              int32_t flags) {
  size_t x = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.glyph_keys[i] < 0) continue;
    while (x < s.key_sources.size() && s.key_sources[x].index < int32_t(i)) ++x;
    const KeySource* k = x < s.key_sources.size() && s.key_sources[x].index == int32_t(i)
                             ? &s.key_sources[x]
                             : nullptr;
    String run;
    if (k && k->mirrored) {
      run = String(1, k->mirrored);
    } else {
      int32_t from = k ? k->from : s.starts[i], to = k ? k->to : s.starts[i] + s.lengths[i];
      from = std::clamp<int32_t>(from, 0, int32_t(text.size()));
      to = std::clamp<int32_t>(to, from, int32_t(text.size()));
      run = text.substr(size_t(from), size_t(to - from));
    }
    const int32_t f = k ? k->flags : flags;
    s.glyph_keys[i] = host().glyph_run_id(run, size, weight, f);
    text_record_run_id(run, size, weight, f, s.glyph_keys[i]);
  }
}

bool rekey_shaped_texts(size_t most) {
  TextEngine& e = text_engine();
  std::erase_if(e.retired, [](const RetiredShape& r) { return r.shape.expired(); });
  size_t keyed = 0;
  auto count = [&](const ShapedText& s) {
    for (int32_t key : s.glyph_keys) keyed += key >= 0 ? 1 : 0;
  };
  for (const StyleShapes& style : e.styles)
    for (const auto& [text, shaped] : style.shapes) count(*shaped);
  for (const RetiredShape& r : e.retired)
    if (auto held = r.shape.lock()) count(*held);
  // Asking for more runs than the host keeps before starting over would start it over again.
  if (keyed > most) return false;
  for (const StyleShapes& style : e.styles)
    for (const auto& [text, shaped] : style.shapes)
      rekey_shaped_text(*shaped, text, style.size, style.weight, style.flags);
  for (const RetiredShape& r : e.retired)
    if (auto held = r.shape.lock()) rekey_shaped_text(*held, r.text, r.size, r.weight, r.flags);
  return true;
}

namespace {

// The steps of shaping one text, each taken into shape_text.

// Tabular digits only where there is a digit and the face is not monospaced already.
[[gnu::always_inline]] inline int32_t shape_flags_for(const String& text, int32_t flags,
                                                      double letter_spacing) {
  if (letter_spacing != 0) flags |= font_flags::letter_spaced;
  if (flags & font_flags::tabular_digits) {
    bool digit = false;
    for (char16_t c : text)
      if (c >= '0' && c <= '9') {
        digit = true;
        break;
      }
    if ((flags & font_flags::monospace) || !digit) flags &= ~font_flags::tabular_digits;
  }
  return flags;
}

// What the steps of one shaping read: the text, its style, the host's clusters (four numbers
// each: start, length, advance, key) and what was learnt on the way.
struct ShapeJob {
  const String& text;
  double size;
  int32_t weight, flags;
  const std::vector<double>& buf;
  int32_t n;
  // How each run id was made, for asking it again when the host's runs start over: only kept
  // where a key is not the run of its own cluster under these flags.
  std::unordered_map<int32_t, KeySource> made;
  std::vector<uint8_t> opportunities;
  bool have_opportunities{false};

  auto first_char(int32_t start) const {
    return start >= 0 && size_t(start) < text.size() ? text[size_t(start)] : 0;
  }
  int32_t run_id(int32_t from, int32_t to) {
    from = std::clamp<int32_t>(from, 0, int32_t(text.size()));
    to = std::clamp<int32_t>(to, from, int32_t(text.size()));
    String run = text.substr(size_t(from), size_t(to - from));
    int32_t id = host().glyph_run_id(run, size, weight, flags);
    text_record_run_id(run, size, weight, flags, id);
    made.insert_or_assign(id, KeySource{0, from, to, flags, 0});
    return id;
  }
  uint8_t opportunity_at(int32_t p) {
    if (!have_opportunities) {
      opportunities = line_break_opportunities(text);
      have_opportunities = true;
    }
    return p >= 0 && size_t(p) < opportunities.size() ? opportunities[size_t(p)] : 0;
  }
};

[[gnu::always_inline]] inline void note_host_keys(
    ShapeJob& j, const std::vector<std::pair<int32_t, int32_t>>& proportional) {
  for (int32_t i = 0; i < j.n; ++i) {
    const double* c = &j.buf[size_t(i) * 4];
    if (c[3] < 0) continue;
    int32_t from = int32_t(c[0]), f = j.flags;
    for (const auto& [a, b] : proportional)
      if (from >= a && from < b) f |= font_flags::proportional_punctuation;
    j.made.emplace(int32_t(c[3]), KeySource{0, from, from + int32_t(c[1]), f, 0});
  }
}

// Simple units: each of the host's clusters is a cluster of the shape.
[[gnu::always_inline]] inline void take_simple_clusters(const ShapeJob& j, ShapedText& s) {
  const size_t n = size_t(j.n);
  s.starts.resize(n);
  s.lengths.resize(n);
  s.advances.resize(n);
  s.glyph_keys.resize(n);
  s.first_chars.resize(n);
  for (int32_t i = 0; i < j.n; ++i) {
    const double* c = &j.buf[size_t(i) * 4];
    s.starts[size_t(i)] = int32_t(c[0]);
    s.lengths[size_t(i)] = int32_t(c[1]);
    s.advances[size_t(i)] = c[2];
    s.glyph_keys[size_t(i)] = int32_t(c[3]);
    s.first_chars[size_t(i)] = j.first_char(int32_t(c[0]));
  }
}

// Clusters on grapheme boundaries; graphemes that join across with no break between them
// make one run.
[[gnu::always_inline]] inline void take_grapheme_clusters(ShapeJob& j, ShapedText& s) {
  const String& text = j.text;
  const std::vector<double>& buf = j.buf;
  const int32_t n = j.n;
  std::vector<char> boundary(text.size() + 1, 0);
  if (n < 2) {
    std::fill(boundary.begin(), boundary.end(), 1);
  } else {
    for (int32_t b : grapheme_boundaries(text)) boundary[size_t(b)] = 1;
  }
  auto is_boundary = [&](int32_t p) {
    return p < 0 || size_t(p) >= boundary.size() || boundary[size_t(p)];
  };
  for (int32_t g = 0; g < n;) {
    const double* first = &buf[size_t(g) * 4];
    int32_t J = int32_t(first[0]);
    bool may_run = joins_across_graphemes(text, size_t(std::max(J, 0))) && int32_t(first[3]) != -1;
    int32_t h = g + 1;
    while (h < n) {
      const double* c = &buf[size_t(h) * 4];
      int32_t cs = int32_t(c[0]);
      if (!is_boundary(cs)) {
        ++h;
        continue;
      }
      if (may_run && j.opportunity_at(cs) == 0 && int32_t(c[3]) != -1 &&
          joins_across_graphemes(text, size_t(std::max(cs, 0)))) {
        ++h;
        continue;
      }
      break;
    }
    int32_t start = J, length = int32_t(first[1]), key = int32_t(first[3]);
    double advance = first[2];
    if (h - g > 1) {
      const double* last = &buf[size_t(h - 1) * 4];
      length = int32_t(last[0]) + int32_t(last[1]) - J;
      advance = 0;
      bool any_key = false;
      for (int32_t k = g; k < h; ++k) {
        advance += buf[size_t(k) * 4 + 2];
        if (int32_t(buf[size_t(k) * 4 + 3]) != -1) any_key = true;
      }
      if (key != -2 && any_key && !is_line_break(j.first_char(J))) key = j.run_id(J, J + length);
    }
    s.starts.push_back(start);
    s.lengths.push_back(length);
    s.advances.push_back(advance);
    s.glyph_keys.push_back(key);
    s.first_chars.push_back(j.first_char(start));
    g = h;
  }
}

// Resolve -2 keys run by run.
[[gnu::always_inline]] inline void resolve_asked_keys(ShapeJob& j, ShapedText& s) {
  const size_t count = s.size();
  for (size_t i = 0; i < count;) {
    if (s.glyph_keys[i] != kGlyphAsk) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < count && s.glyph_keys[end] == kGlyphAsk) ++end;
    if (i > 0 && s.glyph_keys[i - 1] >= 0) {
      size_t p = i - 1;
      s.glyph_keys[p] = j.run_id(s.starts[p], s.starts[end - 1] + s.lengths[end - 1]);
      double sum = 0;
      for (size_t k = p; k < end; ++k) sum += s.advances[k];
      for (size_t k = p; k < end; ++k) s.advances[k] = sum / double(end - p);
      for (size_t k = i; k < end; ++k) s.glyph_keys[k] = kGlyphNone;
    } else {
      for (size_t k = i; k < end; ++k)
        s.glyph_keys[k] = j.run_id(s.starts[k], s.starts[k] + s.lengths[k]);
    }
    i = end;
  }
}

// The keys that are not the run of their own cluster under these flags say how they were made.
[[gnu::always_inline]] inline void keep_key_sources(const ShapeJob& j, ShapedText& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.glyph_keys[i] < 0) continue;
    auto m = j.made.find(s.glyph_keys[i]);
    if (m == j.made.end()) continue;
    KeySource k = m->second;
    if (k.from == s.starts[i] && k.to == s.starts[i] + s.lengths[i] && k.flags == j.flags) continue;
    k.index = int32_t(i);
    s.key_sources.push_back(k);
  }
}

// Right-to-left single characters take their mirrored glyph.
[[gnu::always_inline]] inline void mirror_rtl_glyphs(const ShapeJob& j, ShapedText& s) {
  const String& text = j.text;
  if (auto levels = has_rtl(text)) {
    s.levels = levels->levels;
    for (size_t i = 0; i < s.size(); ++i) {
      int32_t p = s.starts[i];
      if (s.lengths[i] != 1 || s.glyph_keys[i] < 0 || p < 0 || size_t(p) >= text.size()) continue;
      if (!((*s.levels)[size_t(p)] & 1)) continue;
      int32_t m = mirror_char(text[size_t(p)]);
      if (m != text[size_t(p)]) {
        const String mirrored(1, char16_t(m));
        s.glyph_keys[i] = host().glyph_run_id(mirrored, j.size, j.weight, j.flags);
        text_record_run_id(mirrored, j.size, j.weight, j.flags, s.glyph_keys[i]);
        set_key_source(s, KeySource{int32_t(i), p, p + 1, j.flags, char16_t(m)});
      }
    }
  }
}

}  // namespace

ShapedTextPtr shape_text(const String& text, double size, int32_t weight, int32_t flags,
                         double letter_spacing) {
  (void)font_set_version().get();
  TextEngine& e = text_engine();
  flags = shape_flags_for(text, flags, letter_spacing);
  {
    StyleShapes& style = shape_cache_for_style(size, weight, flags, letter_spacing);
    auto it = style.shapes.find(text);
    if (it != style.shapes.end()) {
      it->second->last_use = e.frame_stamp;
      return it->second;
    }
  }
  // A long field shapes a new long text at every keystroke: bound the units held, not only
  // the entries.
  if (e.entry_count > 6000 || e.cached_units > kShapeCacheUnits) evict_shape_cache();

  std::vector<double>& buf = e.shape_buffer;
  std::vector<std::pair<int32_t, int32_t>> proportional;
  int32_t n = text.empty() ? 0 : shape_with_host(text, size, weight, flags, buf, &proportional);
  int32_t slot = (flags & font_flags::face_slot_mask) >> font_flags::face_slot_shift;
  if (n > 1 && !(flags & font_flags::monospace) && slot != 3) {
    int32_t mode = autospace_mode();
    if (mode != 2) apply_cjk_spacing(text, size, buf.data(), n, mode == 0);
  }
  bool simple = true;
  for (char16_t c : text)
    if (!is_simple_unit(c)) {
      simple = false;
      break;
    }
  auto st = std::make_shared<ShapedText>();
  ShapedText& s = *st;
  s.text_length = int32_t(text.size());
  ShapeJob job{text, size, weight, flags, buf, n, {}, {}, false};
  if (!simple || !proportional.empty()) note_host_keys(job, proportional);
  if (simple)
    take_simple_clusters(job, s);
  else
    take_grapheme_clusters(job, s);
  resolve_asked_keys(job, s);
  if (!job.made.empty()) keep_key_sources(job, s);
  const size_t count = s.size();
  if (letter_spacing != 0)
    for (size_t i = 0; i < count; ++i)
      if (!is_line_break(char16_t(s.first_chars[i]))) s.advances[i] += letter_spacing;
  if (job.have_opportunities) {
    s.break_before.assign(count, 0);
    for (size_t i = 1; i < count; ++i) {
      int32_t p = s.starts[i];
      s.break_before[i] =
          p >= 0 && size_t(p) < job.opportunities.size() ? job.opportunities[size_t(p)] : 0;
    }
  }
  if (!simple) mirror_rtl_glyphs(job, s);
  s.half_spacing = letter_spacing / 2;
  s.last_use = e.frame_stamp;
  shape_cache_for_style(size, weight, flags, letter_spacing).shapes.emplace(text, st);
  e.entry_count += 1;
  e.cached_units += int64_t(text.size());
  want_unplaced_glyphs(s);
  return st;
}

double text_width(const String& text, double size, int32_t weight, int32_t flags) {
  ShapedTextPtr s = shape_text(text, size, weight, flags, 0);
  double w = 0;
  for (double a : s->advances) w += a;
  return w;
}

std::optional<std::vector<int32_t>> raster_glyph_keys(const String& text, const ShapedText& shaped,
                                                      double size, int32_t weight, int32_t flags,
                                                      double letter_spacing) {
  double r = text_engine().paint_scale_ratio;
  if (r == 1) return std::nullopt;
  ShapedTextPtr other = shape_text(text, size * r, weight, flags, letter_spacing * r);
  if (other->size() != shaped.size()) return std::nullopt;
  return other->glyph_keys;
}

}  // namespace ulra
