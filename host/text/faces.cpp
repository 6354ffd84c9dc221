/*
 * Finds fonts through fontconfig, opens them with HarfBuzz and keeps the results for later calls.
 * A lookup starts from a family or a character, gets a file and face index, opens that as a Face,
 * and ends with a FaceAt, the face set to one weight with a bitmap of its characters. One mutex
 * guards the caches: methods ending in _locked expect it held and call each other, since a
 * std::mutex cannot be locked twice by one thread. Failed lookups are cached as null like found
 * ones, and nothing here removes an entry, so a font installed later is not seen under a key
 * already asked for.
 */
#include "host/text/faces.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ulra::os {

// A Face owns one reference to each. The HarfBuzz face holds its own reference to the blob, so the
// data outlives it in either order.
Face::~Face() {
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// Points into the blob, so it is valid only while the Face lives. The length is required by the
// call and dropped; size() gives it.
const uint8_t* Face::data() const {
  unsigned length = 0;
  return reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob, &length));
}

size_t Face::size() const { return hb_blob_get_length(blob); }

FaceAt::~FaceAt() { hb_font_destroy(font); }

// Asks the font itself, as the bitmap built in at_weight_locked stops at U+FFFF. Glyph 0 is the
// missing-glyph box and counts as not having the character.
bool FaceAt::has_beyond_bmp(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(font, c, &glyph) && glyph != 0;
}

// Decides only whether fallback tries the CJK family first. Bounds are inclusive: U+4E2D is in,
// while U+2FF0 falls in a gap and goes to the sorted list.
bool in_cjk_fallback_range(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x31FF) ||
         (c >= 0x3200 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The second range holds the tag characters used in flag sequences. Older symbols such as U+2764
// are outside and are looked up in the sorted list.
bool in_emoji_range(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Maps Windows family names to the families used here. The comparison is exact, so "segoe ui"
// comes back unchanged, like any name not in the table.
std::string linux_family(const std::string& family) {
  static const std::pair<const char*, const char*> names[] = {
      {"Segoe UI", kUiFamily},
      {"Segoe UI Variable", kUiFamily},
      {"Segoe UI Variable Text", kUiFamily},
      {"Segoe UI Variable Small", kUiFamily},
      {"Segoe UI Variable Display", kUiFamily},
      {"Microsoft YaHei UI", kCjkFamily},
      {"Microsoft YaHei", kCjkFamily},
      {"SimSun", kSerifFamily},
      {"Consolas", kMonoFamily},
  };
  for (const auto& [from, to] : names)
    if (family == from) return to;
  return family;
}

namespace {

std::string name_of(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned length = 0;
  // The first call only measures. The second needs room for the closing zero and sets room to the
  // length without it: "Arial" measures 5, gets a buffer of 6 and is cut back to 5.
  length = hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &length, nullptr);
  if (length == 0) return {};
  std::string out(length + 1, '\0');
  unsigned room = length + 1;
  hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &room, out.data());
  out.resize(room);
  return out;
}

// Takes over the caller's reference to the blob, on failure too, so the caller must not release it
// afterwards.
FaceRef make_face(hb_blob_t* blob, unsigned index, uint64_t serial) {
  hb_face_t* hb = hb_face_create(blob, index);
  // HarfBuzz returns an empty face rather than null for data it cannot read, so the glyph count is
  // what tells a bad file or index.
  if (hb_face_get_glyph_count(hb) == 0) {
    hb_face_destroy(hb);
    hb_blob_destroy(blob);
    return nullptr;
  }
  auto face = std::make_shared<Face>();
  face->serial = serial;
  face->blob = blob;
  face->face = hb;
  face->index = index;
  face->upem = static_cast<int>(hb_face_get_upem(hb));
  // A new font is scaled to the units per em, so these metrics are in font units. A metric the
  // font lacks leaves its field at the default. The descender comes out negative below the
  // baseline and is stored positive: -200 becomes 200.
  hb_font_t* font = hb_font_create(hb);
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) face->ascent = v;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v))
    face->descent = -v;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &v))
    face->line_gap = std::max<hb_position_t>(0, v);
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) face->cap_height = v;
  face->own_weight =
      static_cast<int32_t>(std::lround(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT)));
  face->italic = hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0.5f ||
                 hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE) != 0.0f;
  hb_font_destroy(font);
  hb_ot_var_axis_info_t axis;
  // Variable means having a weight axis; a font that varies only in width counts as fixed.
  face->variable = hb_ot_var_find_axis_info(hb, HB_TAG('w', 'g', 'h', 't'), &axis);
  face->colour = hb_ot_color_has_png(hb) || hb_ot_color_has_layers(hb);
  // The typographic name comes first because the older family name may include the style, as "Noto
  // Sans Light" for a face of "Noto Sans".
  face->family = name_of(hb, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
  if (face->family.empty()) face->family = name_of(hb, HB_OT_NAME_ID_FONT_FAMILY);
  return face;
}

// Copies the string, which belongs to the pattern and goes when that is destroyed.
std::string pattern_string(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

// The caller destroys the pattern. Weights come in on the OpenType scale and fontconfig has its
// own, where 400 is 80 and 700 is 200. Both substitutions must run before the pattern is matched
// or sorted.
FcPattern* family_pattern(const std::string& family, int32_t weight, bool italic) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddDouble(p, FC_WEIGHT, FcWeightFromOpenTypeDouble(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

}  // namespace

// One weight and slant's fallback order, owned together with its coverage. The patterns in it live
// as long as the set.
struct FontCatalog::SortedList {
  FcFontSet* fonts = nullptr;
  FcCharSet* coverage = nullptr;
  ~SortedList() {
    if (fonts) FcFontSetDestroy(fonts);
    if (coverage) FcCharSetDestroy(coverage);
  }
};

FontCatalog::FontCatalog() { FcInit(); }

// Defaulted here, where SortedList is complete, as its unique_ptr needs that to delete it.
FontCatalog::~FontCatalog() = default;

FaceRef FontCatalog::open_locked(const std::string& path, unsigned index) {
  auto key = std::make_pair(path, index);
  auto it = files_.find(key);
  if (it != files_.end()) return it->second;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  FaceRef face = blob ? make_face(blob, index, next_serial_++) : nullptr;
  // The object was made non-const in make_face and nobody else holds it yet, so writing through
  // the cast is allowed.
  if (face) const_cast<Face&>(*face).path = path;
  files_[key] = face;
  return face;
}

FaceRef FontCatalog::open_file(const std::string& path, unsigned index) {
  std::lock_guard<std::mutex> hold(lock_);
  return open_locked(path, index);
}

// Opens each face of a font file or of bytes in memory; when bytes are given the path is not read.
// These faces skip the file cache, so a second call makes new ones with new serials.
std::vector<FaceRef> FontCatalog::open_all(const std::string& path,
                                           std::shared_ptr<const Bytes> bytes) {
  std::vector<FaceRef> out;
  std::lock_guard<std::mutex> hold(lock_);
  hb_blob_t* blob = nullptr;
  if (bytes) {
    if (bytes->empty()) return out;
    blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()),
                          static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
  } else {
    blob = hb_blob_create_from_file_or_fail(path.c_str());
  }
  if (!blob) return out;
  unsigned count = hb_face_count(blob);
  for (unsigned i = 0; i < count; ++i) {
    // Each face gets its own reference, which make_face consumes; the one from opening is released
    // after the loop.
    FaceRef face = make_face(hb_blob_reference(blob), i, next_serial_++);
    if (!face) continue;
    const_cast<Face&>(*face).path = bytes ? std::string() : path;
    // The blob reads these bytes in place without a copy, so the face must keep them alive.
    const_cast<Face&>(*face).bytes = bytes;
    out.push_back(face);
  }
  hb_blob_destroy(blob);
  return out;
}

FaceAtRef FontCatalog::at_weight_locked(const FaceRef& face, int32_t weight) {
  if (!face) return nullptr;
  // A face without a weight axis is keyed under 0, so requests at 400 and 700 share one entry.
  auto key = std::make_pair(face->serial, face->variable ? weight : 0);
  auto it = weights_.find(key);
  if (it != weights_.end()) return it->second;
  auto at = std::make_shared<FaceAt>();
  at->face = face;
  at->weight = weight;
  at->font = hb_font_create(face->face);
  hb_font_set_scale(at->font, face->upem, face->upem);
  if (face->variable) {
    hb_variation_t wght{HB_TAG('w', 'g', 'h', 't'), static_cast<float>(weight)};
    hb_font_set_variations(at->font, &wght, 1);
  }
  // Shared from here on. Scale and variations must be set before this, as HarfBuzz ignores changes
  // to an immutable font.
  hb_font_make_immutable(at->font);
  // One bit per character in words of 64: U+4E2D is 20013, so word 312, bit 45. The set is walked
  // upwards, so the first value past U+FFFF ends the loop.
  hb_set_t* chars = hb_set_create();
  hb_face_collect_unicodes(face->face, chars);
  // The character map's own entries; a lookup of each would cost as much as the whole map.
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(chars, &c) && c < 0x10000;)
    at->bmp[c >> 6] |= uint64_t(1) << (c & 63);
  hb_set_destroy(chars);
  weights_[key] = at;
  return at;
}

FaceAtRef FontCatalog::at_weight(const FaceRef& face, int32_t weight) {
  std::lock_guard<std::mutex> hold(lock_);
  return at_weight_locked(face, weight);
}

bool FontCatalog::has_family(const std::string& family) {
  std::lock_guard<std::mutex> hold(lock_);
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  // Lists installed fonts without substitution, so a family that is not there gives false;
  // matching would offer the nearest one instead.
  FcFontSet* set = FcFontList(nullptr, p, os);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return found;
}

FaceAtRef FontCatalog::match_locked(const std::string& family, int32_t weight, bool italic) {
  auto key = std::make_tuple(family, weight, italic);
  auto it = matches_.find(key);
  if (it != matches_.end()) return it->second;
  FcPattern* p = family_pattern(family, weight, italic);
  FcResult result = FcResultNoMatch;
  // Fontconfig gives the closest font even if the family is not installed, so callers that need a
  // character must check for it.
  FcPattern* found = FcFontMatch(nullptr, p, &result);
  FaceAtRef at;
  if (found) {
    int index = 0;
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    std::string file = pattern_string(found, FC_FILE);
    // The low 16 bits are the face's number in the file and the high ones a named instance, so
    // 0x20001 opens face 1. The weight is set separately.
    if (!file.empty()) at = at_weight_locked(open_locked(file, index & 0xFFFF), weight);
    FcPatternDestroy(found);
  }
  FcPatternDestroy(p);
  matches_[key] = at;
  return at;
}

FaceAtRef FontCatalog::match(const std::string& family, int32_t weight, bool italic) {
  std::lock_guard<std::mutex> hold(lock_);
  return match_locked(family, weight, italic);
}

FaceAtRef FontCatalog::match_in(const std::vector<FaceRef>& collection, int32_t weight,
                                bool italic) {
  FaceRef best;
  int best_score = 0;
  for (const FaceRef& f : collection) {
    // A wrong slant outweighs any difference in weight. For upright 700, a fixed upright 400
    // scores 300, an italic 700 scores 10000 and a variable upright 0. Ties keep the earlier face,
    // and an empty collection gives null.
    int score =
        (f->italic == italic ? 0 : 10000) + (f->variable ? 0 : std::abs(f->own_weight - weight));
    if (!best || score < best_score) {
      best = f;
      best_score = score;
    }
  }
  return at_weight(best, weight);
}

FaceAtRef FontCatalog::fallback(char32_t c, int32_t weight, bool italic) {
  std::lock_guard<std::mutex> hold(lock_);
  // Weights up to 1000 stay below bit 16 after the shift, so the parts do not overlap: U+4E2D at
  // 400 italic gives 0x4E2D0321.
  uint64_t key = (uint64_t(c) << 16) ^ (uint64_t(weight) << 1) ^ (italic ? 1 : 0);
  auto it = fallbacks_.find(key);
  if (it != fallbacks_.end()) return it->second;
  FaceAtRef at;
  if (in_cjk_fallback_range(c)) {
    FaceAtRef cjk = match_locked(kCjkFamily, weight, italic);
    if (cjk && cjk->has(c)) at = cjk;
  }
  if (!at && in_emoji_range(c)) {
    // Emoji are matched upright even for italic text.
    FaceAtRef emoji = match_locked(kEmojiFamily, weight, false);
    if (emoji && emoji->has(c)) at = emoji;
  }
  if (!at) {
    auto& list = sorted_[{weight, italic}];
    if (!list) {
      list = std::make_unique<SortedList>();
      FcPattern* p = family_pattern(kUiFamily, weight, italic);
      FcResult result = FcResultNoMatch;
      // Sorting is costly, so it is done once per weight and slant. FcTrue drops fonts that add no
      // characters to those before them.
      list->fonts = FcFontSort(nullptr, p, FcTrue, &list->coverage, &result);
      FcPatternDestroy(p);
    }
    for (int i = 0; list->fonts && i < list->fonts->nfont && !at; ++i) {
      FcPattern* font = list->fonts->fonts[i];
      FcCharSet* chars = nullptr;
      // Fontconfig's own character set is checked first, so files that lack the character are not
      // opened for it.
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
          !FcCharSetHasChar(chars, c))
        continue;
      int index = 0;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      std::string file = pattern_string(font, FC_FILE);
      if (file.empty()) continue;
      FaceAtRef candidate = at_weight_locked(open_locked(file, index & 0xFFFF), weight);
      if (candidate && candidate->has(c)) at = candidate;
    }
  }
  // A null is kept too, so a character no font has is searched for once.
  fallbacks_[key] = at;
  return at;
}

std::vector<std::string> FontCatalog::families(const std::string& lang) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  FcPattern* p = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
  FcFontSet* set = FcFontList(nullptr, p, os);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    int chosen = 0;
    FcChar8* l = nullptr;
    // The names and their languages are parallel lists, so the index of the matching language
    // picks the name. With no exact match, or an empty lang, the first name is used.
    for (int n = 0;
         !lang.empty() && FcPatternGetString(font, FC_FAMILYLANG, n, &l) == FcResultMatch; ++n) {
      if (lang == reinterpret_cast<const char*>(l)) {
        chosen = n;
        break;
      }
    }
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, chosen, &name) != FcResultMatch) continue;
    std::string s = reinterpret_cast<const char*>(name);
    if (!s.empty()) out.push_back(s);
  }
  // A family is listed again for its several styles; unique removes only neighbours, hence the
  // sort first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return out;
}

}  // namespace ulra::os
