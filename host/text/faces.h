#pragma once
// Font faces of the text engine: font files opened once and shared by every thread, faces at a
// weight for shaping, the system catalogue (fontconfig) with the fallback chain, and the formats
// that a size, weight and font word resolve to.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostapi/types.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct hb_feature_t;
struct _FcFontSet;
struct _FcPattern;

namespace ulra::os {

// The Linux counterparts of the families the engine names.
inline constexpr const char* kUiFamily = "Noto Sans";
inline constexpr const char* kMonoFamily = "Noto Sans Mono";
inline constexpr const char* kSerifFamily = "Noto Sans CJK SC";
inline constexpr const char* kCjkFamily = "Noto Sans CJK SC";
inline constexpr const char* kEmojiFamily = "Noto Color Emoji";

// One face of a font file or of font bytes. Immutable once made; shared by the rasteriser threads,
// which open their own FreeType face on the same bytes.
struct Face {
  uint64_t serial = 0;  // never reused, so a thread may key its own faces by it
  std::string path;     // empty for font bytes
  std::shared_ptr<const Bytes> bytes;
  unsigned index = 0;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  int upem = 1000;
  double ascent = 0, descent = 0, line_gap = 0, cap_height = 0;  // design units
  bool colour = false;                                           // bitmap or layered colour glyphs
  bool variable = false;                                         // has a weight axis
  int32_t own_weight = 400;                                      // the face's weight class
  bool italic = false;
  std::string family;

  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();
  const uint8_t* data() const;
  size_t size() const;
};
using FaceRef = std::shared_ptr<const Face>;

// A face set to a weight: the font that shapes. HarfBuzz fonts are safe to share once made.
struct FaceAt {
  FaceRef face;
  int32_t weight = 400;
  hb_font_t* font = nullptr;  // scale = units per em
  FaceAt() = default;
  FaceAt(const FaceAt&) = delete;
  FaceAt& operator=(const FaceAt&) = delete;
  ~FaceAt();
  bool has(char32_t c) const {
    if (c < 0x10000) return (bmp[c >> 6] >> (c & 63)) & 1;
    return has_beyond_bmp(c);
  }
  bool has_beyond_bmp(char32_t c) const;
  std::vector<uint64_t> bmp = std::vector<uint64_t>(1024);  // coverage of the first plane
  // The lightest static weight as the rasteriser reads it: 0 for a variable face.
  int32_t static_weight() const { return face->variable ? 0 : face->own_weight; }
};
using FaceAtRef = std::shared_ptr<const FaceAt>;

// What a size, weight and font word resolve to.
struct Format {
  double size = 0;
  int32_t weight = 400;
  int32_t word = 0;
  bool italic = false;
  FaceAtRef primary;
  std::vector<hb_feature_t> features;
  std::vector<FaceRef> collection;  // the slot's own faces; empty for the system catalogue
};
using FormatRef = std::shared_ptr<const Format>;

// Opens font files; finds families, matches and fallback faces. Safe from any thread.
class FontCatalog {
 public:
  FontCatalog();
  ~FontCatalog();

  FaceRef open_file(const std::string& path, unsigned index);
  // Every face in a file or in font bytes; empty when none opens.
  std::vector<FaceRef> open_all(const std::string& path, std::shared_ptr<const Bytes> bytes);
  FaceAtRef at_weight(const FaceRef& face, int32_t weight);

  bool has_family(const std::string& family);
  // The best face of a family in the system catalogue (fontconfig's substitute when missing).
  FaceAtRef match(const std::string& family, int32_t weight, bool italic);
  // The best face of a slot's own collection.
  FaceAtRef match_in(const std::vector<FaceRef>& collection, int32_t weight, bool italic);
  // The fallback chain: the Chinese family over the Han and full-width ranges, the colour emoji
  // family over the pictographs, then the system's fallback over the sorted catalogue. Null when no
  // face has the character.
  FaceAtRef fallback(char32_t c, int32_t weight, bool italic);
  // Family names in the user's language (else the first name), unsorted.
  std::vector<std::string> families(const std::string& lang);

 private:
  struct SortedList;
  FaceRef open_locked(const std::string& path, unsigned index);
  FaceAtRef at_weight_locked(const FaceRef& face, int32_t weight);
  FaceAtRef match_locked(const std::string& family, int32_t weight, bool italic);

  std::mutex lock_;
  uint64_t next_serial_ = 1;
  std::map<std::pair<std::string, unsigned>, FaceRef> files_;
  std::map<std::pair<uint64_t, int32_t>, FaceAtRef> weights_;
  std::map<std::tuple<std::string, int32_t, bool>, FaceAtRef> matches_;
  std::unordered_map<uint64_t, FaceAtRef> fallbacks_;  // key: code point, weight, italic
  std::map<std::pair<int32_t, bool>, std::unique_ptr<SortedList>> sorted_;
};

// The Chinese fallback ranges of the chain, then the emoji ones (colour faces before the system's
// choice, which may be a plain face with a few pictographs).
bool in_cjk_fallback_range(char32_t c);
bool in_emoji_range(char32_t c);

// A Windows family name the framework may send, as its counterpart here; others unchanged.
std::string linux_family(const std::string& family);

}  // namespace ulra::os
