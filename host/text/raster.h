#pragma once
// The glyph rasteriser: draws a run layout with FreeType into a block of RGBA pixels, as coverage
// (grayscale, subpixel or 4 x 4 supersampled with synthetic emboldening) or as colour.
#include <cstdint>
#include <mutex>

#include "host/text/run_layout.h"
#include "hostapi/types.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace ulra::os {

// Pixels of one drawn variant; placement in logical pixels from the pen on the baseline.
struct GlyphResult {
  int32_t width_px = 0, height_px = 0;
  Bytes pixels;  // width_px x height_px x 4, rows top to bottom, R G B A (premultiplied)
  double width = 0, height = 0, left = 0, top = 0;
  int32_t colour = 0;
};

// A drawn block in device pixels, for the shots.
struct PixelBlock {
  int32_t left = 0, top = 0, width = 0, height = 0;
  Bytes pixels;
  bool colour = false;       // holds colour (the flag the framework reads)
  bool colour_mode = false;  // drawn as premultiplied colour rather than coverage
};

// Subpixel order: 0 none, 1 RGB, 2 BGR.
struct RasterSettings {
  int32_t subpixel = 0;
};

// A FreeType face of the process's one face table, held by one drawing thread at a time: a
// glyph is loaded and rendered into the face's own slot.
class FaceTurn {
 public:
  FaceTurn() = default;
  FaceTurn(FT_FaceRec_* face, std::unique_lock<std::mutex> hold)
      : face_(face), hold_(std::move(hold)) {}
  explicit operator bool() const { return face_ != nullptr; }
  FT_FaceRec_* get() const { return face_; }

 private:
  FT_FaceRec_* face_ = nullptr;
  std::unique_lock<std::mutex> hold_;
};

// How many FreeType faces the process has opened (each face once, whatever the threads).
int32_t freetype_faces_opened();

// One per thread that draws: its own sample buffers. The FreeType faces are the process's, one
// per face, taken in turns glyph by glyph: a CJK face's tables cost megabytes each time it is
// opened.
class RasterContext {
 public:
  RasterContext();
  ~RasterContext();
  RasterContext(const RasterContext&) = delete;
  RasterContext& operator=(const RasterContext&) = delete;
  bool ready() const { return library_ != nullptr; }

  // One variant of a run: s the glyph scale, o the offset in logical pixels.
  GlyphResult rasterise(const RunLayout& layout, const RunBox& box, double s, double o,
                        int32_t weight, const RasterSettings& settings);
  // The whole layout with its pen at (x, y) logical (y the baseline), at scale s.
  PixelBlock draw_block(const RunLayout& layout, const RunBox& box, double s, double x, double y,
                        int32_t weight, const RasterSettings& settings, int32_t most_side);

 private:
  enum class Mode { grey, subpixel, colour };
  FaceTurn face_for(const FaceAt& face);
  bool plain(const RunLayout& layout, double s, double gx, double gy, int32_t w, int32_t h,
             Mode mode, bool small, bool bgr, Bytes& out);
  bool supersampled(const RunLayout& layout, double s, double gx, double gy, int32_t w, int32_t h,
                    double embolden, Bytes& out);

  FT_LibraryRec_* library_ = nullptr;  // the process's
  std::vector<float> samples_, grown_;
  std::vector<uint8_t> cover_;
};

// Variant offsets in device pixels.
double variant_offset(int32_t variant);

}  // namespace ulra::os
