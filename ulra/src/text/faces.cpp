#include <cmath>

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "signals/graph.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_record.h"

namespace ulra {

int64_t font_metrics_key(double size, int32_t weight, int32_t flags) {
  int64_t base = int64_t(weight) + 1000 * int64_t(std::trunc(size * 10));
  return base * 4096 + ((flags & ~font_flags::tabular_digits) & 0xFFF);
}

FontMetrics font_metrics(double size, int32_t weight, int32_t flags) {
  (void)font_set_version().get();
  TextEngine& e = text_engine();
  int64_t key = font_metrics_key(size, weight, flags);
  auto it = e.metrics.find(key);
  if (it != e.metrics.end()) return it->second;
  double out[6] = {-1, -1, -1, -1, -1, -1};
  const int32_t font = flags & ~font_flags::tabular_digits;
  host().font_metrics(size, weight, font, std::span<double>(out, 6));
  text_record_metrics(size, weight, font, std::span<const double>(out, 6));
  FontMetrics m{
      out[0],     out[1], out[2], out[3] >= 0 ? out[3] : out[0], out[4] >= 0 ? out[4] : out[1],
      out[5] == 1};
  e.metrics.emplace(key, m);
  return m;
}

std::pair<double, double> line_metrics(double size, int32_t weight, bool has_wide, int32_t flags) {
  FontMetrics m = font_metrics(size, weight, flags);
  double a = m.ascent, d = m.descent;
  if (has_wide) {
    a = std::max(a, m.cjk_ascent);
    d = std::max(d, m.cjk_descent);
  }
  return {a, d};
}

bool is_wide_char(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xD840 && c <= 0xD87F) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool has_wide_char(const String& text) {
  for (char16_t c : text)
    if (is_wide_char(c)) return true;
  return false;
}

// Half of the runs the host keeps before it starts its table over.
constexpr size_t kRekeyMostRuns = 32768;

static void reset_font_caches() {
  TextEngine& e = text_engine();
  reset_shaping_caches();
  e.styles.clear();
  e.metrics.clear();
}

void fonts_changed() {
  TextEngine& e = text_engine();
  // Caches go first, then the version rises, in one batch: watchers that run
  // on the new version must never find entries shaped under the old fonts.
  batch([&] {
    reset_font_caches();
    glyph_atlas_reset();
    if (e.clear_pending_count) e.clear_pending_count();
    e.generation_seen = host().atlas_generation();
    e.generation_known = true;
    font_set_version().set(font_set_version().untracked() + 1);
    if (e.rerun_beside_placement) e.rerun_beside_placement();
  });
}

bool atlas_generation_check(int32_t g) {
  TextEngine& e = text_engine();
  if (e.generation_known && g == e.generation_seen) return false;
  bool first = !e.generation_known;
  e.generation_seen = g;
  e.generation_known = true;
  glyph_atlas_reset();
  if (e.clear_text_shadow_cache) e.clear_text_shadow_cache();
  if (e.clear_pending_count) e.clear_pending_count();
  if (!first) note_atlas_restart("restart host");
  if (first && e.entry_count == 0 && e.retired.empty()) return false;
  // The fonts did not change: shaped texts and metrics stay, only their run ids went stale.
  // Every shaped text still held asks for its ids again in place, so layouts kept anywhere
  // draw the right glyphs; the new version remakes what copied the ids. Only when more runs
  // are held than the host keeps does everything start over.
  batch([&] {
    if (!rekey_shaped_texts(kRekeyMostRuns)) reset_font_caches();
    font_set_version().set(font_set_version().untracked() + 1);
    if (e.rerun_beside_placement) e.rerun_beside_placement();
  });
  return !first;
}

int32_t frame_atlas_generation() {
  const TextEngine& e = text_engine();
  return e.generation_known ? e.generation_seen : host().atlas_generation();
}

static bool all_digits(const String& s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void load_env_faces() {
  TextEngine& e = text_engine();
  if (e.faces_read) return;
  e.faces_read = true;
  String value = host().env(u"ULRA_FACES");
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t end = value.find(u';', pos);
    if (end == String::npos) end = value.size();
    String entry = value.substr(pos, end - pos);
    pos = end + 1;
    std::vector<String> fields;
    size_t f = 0;
    for (;;) {
      size_t colon = entry.find(u':', f);
      fields.push_back(entry.substr(f, colon == String::npos ? String::npos : colon - f));
      if (colon == String::npos) break;
      f = colon + 1;
    }
    if (fields.size() < 2 || !all_digits(fields[0]) || fields[0].size() > 3) continue;
    int32_t slot = 0;
    for (char16_t c : fields[0]) slot = slot * 10 + (c - '0');
    if (slot < 1 || slot > 15) continue;
    bool ok;
    if (fields[1] == u"local" && fields.size() >= 3) {
      if (fields[2].empty()) continue;
      ok = host().set_font_family(slot, fields[2]);
    } else {
      int32_t index = 0;
      if (fields.size() >= 3 && all_digits(fields[2]) && fields[2].size() < 9)
        for (char16_t c : fields[2]) index = index * 10 + (c - '0');
      std::string path = host_text::to_utf8(fields[1]);
      ok = host().add_font_file(slot, Bytes(path.begin(), path.end()), index);
    }
    if (ok) {
      e.faces_loaded[slot] = true;
      fonts_changed();
    }
    if (end == value.size()) break;
  }
}

}  // namespace ulra
