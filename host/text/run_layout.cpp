/*
 * Turns a string into placed glyphs and text-order clusters, then reduces such a layout to an ink
 * box. lay_out gives each code point a face and a script, settles characters without a script of
 * their own, and shapes each stretch of one face and script while a single pen moves from left to
 * right. The per-unit tables and the HarfBuzz buffer belong to the Shaper and are overwritten by
 * the next call, so two threads must not share one. Glyphs hold bare face pointers, which the
 * layout's list of faces keeps valid.
 */
#include "host/text/run_layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

namespace ulra::os {

namespace {

// Marks, joiners, selectors and tags stay in the face of the character before them.
bool stays_with_previous(hb_unicode_funcs_t* funcs, char32_t c) {
  // Nothing below U+0300 is a combining mark, and the ideograph range holds none either, so common
  // text skips the category lookup.
  if (c < 0x300 || (c >= 0x3400 && c <= 0x9FFF)) return false;
  // The skin tones U+1F3FB to U+1F3FF are symbols by category, so the switch below would not catch
  // them.
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
      (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF))
    return true;
  switch (hb_unicode_general_category(funcs, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    // The zero width joiner U+200D falls under this category.
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      return false;
  }
}

// Script of a character, with the common cases answered without a table walk.
hb_script_t script_of(hb_unicode_funcs_t* funcs, char32_t c) {
  if (c < 0x80) {
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. The neighbours stay
    // out, as '@' gives 0x60 and '[' gives 0x7B.
    bool letter = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return letter ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
  }
  if (c >= 0x4E00 && c <= 0x9FFF) return HB_SCRIPT_HAN;
  return hb_unicode_script(funcs, c);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// U+2028 and U+2029 lie outside is_control, which is why lay_out asks both questions.
bool is_newline(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

}  // namespace

// A cached shape plan with the key it was made for. The features are a copy, so the key outlives
// the Format. The plan is an owned reference, released by hand on eviction and in the destructor.
struct Shaper::Plan {
  hb_face_t* face;
  hb_script_t script;
  hb_direction_t direction;
  std::vector<hb_feature_t> features;
  hb_shape_plan_t* plan;
};

Shaper::Shaper() : buffer_(hb_buffer_create()) {}

Shaper::~Shaper() {
  for (Plan& p : plans_) hb_shape_plan_destroy(p.plan);
  hb_buffer_destroy(buffer_);
}

// The plan HarfBuzz would look up in its own cache on every call, kept at hand. A plan holds its
// face, so a face address here is never reused by another face.
hb_shape_plan_t* Shaper::plan_for(const FaceAt& face, const Format& format) {
  // The key comes from the buffer, so script, direction and language must be set before this call.
  // Language is not compared below because lay_out uses the same one for each run.
  hb_segment_properties_t props;
  hb_buffer_get_segment_properties(buffer_, &props);
  hb_face_t* hb = face.face->face;
  auto same = [&](const std::vector<hb_feature_t>& f) {
    // Order counts: the same features listed differently make another plan.
    if (f.size() != format.features.size()) return false;
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i].tag != format.features[i].tag || f[i].value != format.features[i].value)
        return false;
    return true;
  };
  for (Plan& p : plans_)
    if (p.face == hb && p.script == props.script && p.direction == props.direction &&
        same(p.features))
      return p.plan;
  hb_shape_plan_t* plan = hb_shape_plan_create_cached(
      hb, &props, format.features.data(), static_cast<unsigned>(format.features.size()), nullptr);
  // The plan inserted first goes, however recently it was used. The pointer returned is borrowed
  // and may die in a later call, so use it at once.
  if (plans_.size() >= 64) {
    hb_shape_plan_destroy(plans_.front().plan);
    plans_.erase(plans_.begin());
  }
  plans_.push_back(Plan{hb, props.script, props.direction, format.features, plan});
  return plan;
}

// The output is reused and keeps its capacity. Within a right-to-left run the clusters end up in
// text order while the glyphs stay in visual order.
void Shaper::lay_out(FontCatalog& catalog, const Format& format, std::u16string_view text,
                     RunLayout& out) {
  out.faces.clear();
  out.glyphs.clear();
  out.clusters.clear();
  out.size = format.size;
  out.width = out.height = out.baseline = 0;
  const FaceAt* primary = format.primary.get();
  if (!primary) return;
  out.faces.push_back(format.primary);

  // Itemise: a face and a script for every code point, at the unit where it starts.
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  size_t n = text.size();
  // One entry per UTF-16 unit. The low half of a surrogate pair keeps code point 0 but gets the
  // face and script of its first half; script -1 means not settled yet.
  chars_.assign(n, 0);
  face_of_.assign(n, nullptr);
  script_of_.assign(n, -1);
  const FaceAt* previous = nullptr;
  const FaceAt* last_fallback = nullptr;
  int last_fallback_range = 0;
  bool joined = false;
  for (size_t i = 0; i < n;) {
    char32_t c = text[i];
    size_t units = 1;
    // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate goes
    // through as a single unit with its own value.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    char32_t next = 0;
    if (i + units < n) next = text[i + units];
    const FaceAt* face = nullptr;
    // Coverage is not checked here: splitting a mark or a joined emoji from its base would put
    // them in different runs, where they could no longer combine. Controls draw nothing and need
    // no run of their own.
    if (previous && (joined || stays_with_previous(funcs, c) || is_control(c))) {
      face = previous;
    } else if (next == 0xFE0F && c < 0x10000) {
      // Emoji presentation asked for: the colour face first.
      FaceAtRef colour = catalog.match(kEmojiFamily, format.weight, false);
      if (colour && colour->face->colour && colour->has(c)) face = colour.get();
      // The list holds one reference per face, enough to keep the pointers in the glyphs valid.
      if (face && std::find(out.faces.begin(), out.faces.end(), colour) == out.faces.end())
        out.faces.push_back(colour);
    }
    hb_script_t script = script_of(funcs, c);
    bool neutral =
        script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    // A space inside a fallback run stays in its face, so that one run is shaped rather than
    // three; it draws nothing, so its own run (laid out alone) never shows another face.
    if (!face && c == ' ' && previous && previous != primary && !previous->face->colour &&
        previous->has(c))
      face = previous;
    if (!face) {
      if (primary->has(c) || is_control(c)) {
        face = primary;
      } else {
        // The face found last serves again within the same mapping of the chain.
        int range = in_cjk_fallback_range(c) ? 1 : in_emoji_range(c) ? 2 : 0;
        // The range must match as well as the coverage, since a face found for ideographs may hold
        // a symbol for which the chain prefers another face.
        if (last_fallback && last_fallback_range == range && last_fallback->has(c)) {
          face = last_fallback;
        } else {
          FaceAtRef found = catalog.fallback(c, format.weight, format.italic);
          if (found) {
            face = found.get();
            last_fallback = face;
            last_fallback_range = range;
            if (std::find(out.faces.begin(), out.faces.end(), found) == out.faces.end())
              out.faces.push_back(found);
          } else {
            // No face has the character, so the format's own face shows its glyph for unknown
            // characters.
            face = primary;
          }
        }
      }
    }
    joined = c == 0x200D;
    previous = face;
    chars_[i] = c;
    face_of_[i] = face;
    if (!neutral) script_of_[i] = static_cast<int32_t>(script);
    if (units == 2) {
      face_of_[i + 1] = face;
      script_of_[i + 1] = script_of_[i];
    }
    i += units;
  }
  // Neutral characters between two runs of one script take it; after right-to-left text they
  // take what follows (the line runs left to right), otherwise what precedes; leading ones the
  // first script.
  auto backward = [](int32_t script) {
    return HB_DIRECTION_IS_BACKWARD(
        hb_script_get_horizontal_direction(static_cast<hb_script_t>(script)));
  };
  const int32_t latin = static_cast<int32_t>(HB_SCRIPT_LATIN);
  int32_t before = -1;
  for (size_t i = 0; i < n;) {
    if (script_of_[i] >= 0) {
      before = script_of_[i++];
      continue;
    }
    size_t j = i;
    while (j < n && script_of_[j] < 0) ++j;
    int32_t after = j < n ? script_of_[j] : -1;
    // In Latin, space, Hebrew the space becomes Latin; in Hebrew, space, Latin it becomes Latin
    // too. Text of digits alone has no script on either side and is shaped as Latin.
    int32_t take = before < 0         ? (after < 0 ? latin : after)
                   : before == after  ? before
                   : backward(before) ? (after < 0 ? latin : after)
                                      : before;
    for (size_t k = i; k < j; ++k) script_of_[k] = take;
    i = j;
  }

  static const hb_language_t language = hb_language_from_string("zh-cn", -1);
  double ascent = 0, below = 0;
  double pen = 0;
  // Tab stops lie four times the size apart: 56 pixels at size 14.
  double tab = 4.0 * format.size;
  for (size_t start = 0; start < n;) {
    const FaceAt* face = face_of_[start];
    int32_t script = script_of_[start];
    size_t end = start + 1;
    while (end < n &&
           (face_of_[end] == nullptr || (face_of_[end] == face && script_of_[end] == script)))
      ++end;
    const Face& f = *face->face;
    // From font units to logical pixels: size 16 with 2048 units per em gives 1/128.
    double k = format.size / f.upem;
    // The line box grows to the tallest ascent and the deepest descent of the faces used, with the
    // line gap placed wholly below.
    ascent = std::max(ascent, f.ascent * k);
    below = std::max(below, (f.descent + f.line_gap) * k);

    hb_buffer_clear_contents(buffer_);
    // Passing the whole text with a range lets HarfBuzz see the neighbouring characters, and makes
    // cluster values indexes into the whole text, as chars_ needs.
    hb_buffer_add_utf16(buffer_, reinterpret_cast<const uint16_t*>(text.data()),
                        static_cast<int>(n), static_cast<unsigned>(start),
                        static_cast<int>(end - start));
    hb_script_t hs = static_cast<hb_script_t>(script);
    hb_direction_t dir = hb_script_get_horizontal_direction(hs);
    // HarfBuzz reports no direction for scripts written either way.
    if (dir == HB_DIRECTION_INVALID) dir = HB_DIRECTION_LTR;
    hb_buffer_set_script(buffer_, hs);
    hb_buffer_set_direction(buffer_, dir);
    hb_buffer_set_language(buffer_, language);
    // plan_for passes no variation coordinates, so variable faces go through hb_shape, which takes
    // them from the font.
    if (face->face->variable) {
      hb_shape(face->font, buffer_, format.features.data(),
               static_cast<unsigned>(format.features.size()));
    } else {
      hb_shape_plan_execute(plan_for(*face, format), face->font, buffer_, format.features.data(),
                            static_cast<unsigned>(format.features.size()));
    }
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);

    size_t first_cluster = out.clusters.size();
    for (unsigned g = 0; g < count; ++g) {
      int32_t cluster = static_cast<int32_t>(info[g].cluster);
      char32_t c = chars_[static_cast<size_t>(cluster)];
      double advance = pos[g].x_advance * k;
      bool draws = true;
      if (c == '\t') {
        // The tab ends at the next stop strictly after the pen: with stops every 56, pen 60 gives
        // 2 * 56 - 60 = 52. The small term counts a pen a rounding error short of a stop as being
        // on it.
        advance = (std::floor(pen / tab + 1e-9) + 1.0) * tab - pen;
        draws = false;
      } else if (is_control(c) || is_newline(c)) {
        advance = 0;
        draws = false;
      }
      // HarfBuzz measures y upwards and the layout downwards, hence the minus sign.
      if (draws)
        out.glyphs.push_back(PlacedGlyph{face, info[g].codepoint, pen + pos[g].x_offset * k,
                                         -pos[g].y_offset * k, cluster,
                                         format.italic && !face->face->italic});
      pen += advance;
      // Glyphs of one cluster come next to each other, so a base and its marks add up to one
      // width.
      if (out.clusters.size() > first_cluster && out.clusters.back().start == cluster) {
        out.clusters.back().width += advance;
      } else {
        out.clusters.push_back(LayoutCluster{cluster, 0, advance, is_newline(c)});
      }
    }
    // Right-to-left glyphs arrive with falling cluster values; the lengths computed next need
    // rising starts.
    if (HB_DIRECTION_IS_BACKWARD(dir))
      std::reverse(out.clusters.begin() + static_cast<std::ptrdiff_t>(first_cluster),
                   out.clusters.end());
    for (size_t i = first_cluster; i < out.clusters.size(); ++i) {
      // A cluster reaches to the next start or the run's end, so a ligature of units 3 to 5 gets
      // length 3.
      int32_t next_start =
          i + 1 < out.clusters.size() ? out.clusters[i + 1].start : static_cast<int32_t>(end);
      out.clusters[i].length = next_start - out.clusters[i].start;
    }
    start = end;
  }
  // Empty text has no run to set the height, so it takes the line box of the format's face.
  if (n == 0) {
    const Face& f = *primary->face;
    double k = format.size / f.upem;
    ascent = f.ascent * k;
    below = (f.descent + f.line_gap) * k;
  }
  out.width = pen;
  out.baseline = ascent;
  out.height = ascent + below;
}

RunBox measure_layout(const RunLayout& layout) {
  RunBox box;
  box.baseline = layout.baseline;
  bool inked = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const PlacedGlyph& g : layout.glyphs) {
    const Face& f = *g.face->face;
    if (f.colour) box.colour_hint = 1;
    // Colour and weight are noted before the ink test, so glyphs without ink still count for them.
    int32_t w = g.face->static_weight();
    if (w > 0 && (box.static_weight == 0 || w < box.static_weight)) box.static_weight = w;
    hb_glyph_extents_t e;
    if (!hb_font_get_glyph_extents(g.face->font, g.glyph, &e) || e.width == 0 || e.height == 0)
      continue;
    double k = layout.size / f.upem;
    // Extents run upwards, with a negative height: at k = 1/128, a bearing of 1472 and a height of
    // -1472 put the top 11.5 above the baseline and the bottom on it.
    double gl = g.x + e.x_bearing * k;
    double gr = gl + e.width * k;
    double gt = layout.baseline + g.y - e.y_bearing * k;
    double gb = gt - e.height * k;
    if (g.oblique) {
      // The slant moves ink above the baseline right and ink below it left.
      double above = layout.baseline - gt, below = gb - layout.baseline;
      // Ink reaching 10 pixels above the baseline moves the right edge out by 2.
      gr += std::max(0.0, above) * kObliqueSlant;
      gl -= std::max(0.0, below) * kObliqueSlant;
    }
    if (!inked) {
      x0 = gl, x1 = gr, y0 = gt, y1 = gb;
      inked = true;
    } else {
      x0 = std::min(x0, gl), x1 = std::max(x1, gr), y0 = std::min(y0, gt), y1 = std::max(y1, gb);
    }
  }
  if (!inked || box.colour_hint || x1 - x0 <= 0 || y1 - y0 <= 0) {
    box.x0 = 0, box.y0 = 0, box.x1 = layout.width, box.y1 = layout.height;
  } else {
    box.x0 = x0, box.y0 = y0, box.x1 = x1, box.y1 = y1;
  }
  return box;
}

}  // namespace ulra::os
