#pragma once
// A run layout: one line of text itemised over the format's face and the fallback chain, shaped
// with HarfBuzz, with its clusters in text order and its glyphs placed on the baseline.
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/text/faces.h"

struct hb_buffer_t;
struct hb_shape_plan_t;

namespace ulra::os {

struct PlacedGlyph {
  const FaceAt* face = nullptr;  // kept alive by RunLayout::faces
  uint32_t glyph = 0;
  double x = 0, y = 0;   // logical pixels: x from the layout's left edge, y below the baseline
  int32_t cluster = 0;   // the first unit of its cluster
  bool oblique = false;  // italic asked of a face without it: slanted when drawn
};

// The slant of a simulated italic: x moves right by this much per unit of height.
inline constexpr double kObliqueSlant = 0.2;

struct LayoutCluster {
  int32_t start = 0;
  int32_t length = 0;
  double width = 0;
  bool newline = false;
};

struct RunLayout {
  std::vector<FaceAtRef> faces;
  std::vector<PlacedGlyph> glyphs;
  std::vector<LayoutCluster> clusters;
  double size = 0;
  double width = 0;     // including trailing white space
  double height = 0;    // of the line box
  double baseline = 0;  // from the line box's top
};

// The box measure_run keeps: ink bounds from the layout's top-left, the baseline, whether a
// colour glyph is drawn and the lightest static weight (0 none or variable).
struct RunBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, baseline = 0;
  int32_t colour_hint = 0;
  int32_t static_weight = 0;
};

// One HarfBuzz buffer per thread that lays out text.
class Shaper {
 public:
  Shaper();
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;
  // Lays out the text in the format. Never fails: characters no face has take the format's face.
  void lay_out(FontCatalog& catalog, const Format& format, std::u16string_view text,
               RunLayout& out);

 private:
  struct Plan;
  hb_shape_plan_t* plan_for(const FaceAt& face, const Format& format);

  hb_buffer_t* buffer_;
  std::vector<Plan> plans_;      // shape plans by face, script, direction and features
  std::vector<uint32_t> chars_;  // code point per unit start
  std::vector<const FaceAt*> face_of_;
  std::vector<int32_t> script_of_;
};

// Ink box of a layout (overhangs); the layout box when it draws colour or has no ink.
RunBox measure_layout(const RunLayout& layout);

}  // namespace ulra::os
