/*
 * Turns a laid-out run into a block of pixels, drawing its glyphs one by one with FreeType.
 * Control goes from rasterise to draw_block, which works out the pixel box, picks a mode and tries
 * supersampled for larger grey text, with plain for everything else and as the fallback. Both
 * drawing paths borrow each glyph's face from one process-wide table and hold its lock until the
 * glyph's pixels are copied out. The sample and coverage buffers belong to the context and are
 * refilled by each drawing, so a context must not be used by two threads at once.
 */
#include "host/text/raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ulra::os {

// The mask keeps the index within the table for any input: variant 5 reads entry 1 (0.25) and
// variant -1 reads entry 3 (-0.25).
double variant_offset(int32_t variant) {
  static const double offsets[4] = {0.0, 0.25, -0.5, -0.25};
  return offsets[variant & 3];
}

namespace {

// The process's FreeType library and its faces, kept for the life of the process as the font
// files are. The library may serve several threads at once so long as no face is used by two
// of them together and faces are opened under one lock.
class FaceTable {
 public:
  FaceTable() {
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    // The filter is a setting of the whole library, so it is made once here, before any face can
    // render.
    FT_Library_SetLcdFilter(library_, FT_LCD_FILTER_DEFAULT);
  }
  FT_Library library() const { return library_; }

  // Finds or opens the face under the table lock, then drops that lock before waiting for the face
  // itself, so a thread waiting for a busy face does not hold up turns on other faces. The mutex
  // is not recursive: a thread must let go of its turn before it asks for the same face again.
  FaceTurn turn(const FaceAt& at) {
    Entry* entry = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!library_) return {};
      // The key is a bare address. The entry's own reference keeps that Face alive, so the address
      // cannot come back as a different face while the entry exists.
      std::unique_ptr<Entry>& slot = faces_[at.face.get()];
      if (!slot) {
        slot = std::make_unique<Entry>();
        slot->keep = at.face;  // the bytes under the face stay while it is open
        const Face& face = *at.face;
        // A face that fails to open keeps its entry with a null pointer, so later turns answer
        // empty without another attempt. Only successful opens are counted.
        if (FT_New_Memory_Face(library_, face.data(), static_cast<FT_Long>(face.size()),
                               static_cast<FT_Long>(face.index), &slot->face) != 0)
          slot->face = nullptr;
        else
          ++opened_;
      }
      // Entries sit behind unique_ptr and are not erased, so this pointer stays good after the
      // lock goes, even if the map rehashes.
      entry = slot.get();
    }
    if (!entry->face) return {};
    std::unique_lock<std::mutex> use(entry->use);
    // One entry serves every weight of a variable face, so the axis is set again when the weight
    // differs from the last turn's. This must happen under the face's lock, since it changes the
    // outlines that the next load gives.
    if (at.face->variable && entry->weight != at.weight) set_weight(entry->face, at.weight);
    entry->weight = at.weight;
    return FaceTurn(entry->face, std::move(use));
  }

  int32_t opened() {
    std::lock_guard<std::mutex> hold(lock_);
    return opened_;
  }

 private:
  struct Entry {
    FaceRef keep;
    FT_Face face = nullptr;
    int32_t weight = -1;  // the weight its variations were set to
    std::mutex use;
  };

  // Sets the weight axis in 16.16 fixed point, held to the range the font offers, and leaves other
  // axes at their defaults. On an axis from 100 to 900, a weight of 950 becomes 900.
  void set_weight(FT_Face face, int32_t weight) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0) return;
    std::vector<FT_Fixed> coords(mm->num_axis);
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
      coords[i] = mm->axis[i].def;
      if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't'))
        coords[i] = std::clamp<FT_Fixed>(static_cast<FT_Fixed>(weight) << 16, mm->axis[i].minimum,
                                         mm->axis[i].maximum);
    }
    FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    FT_Done_MM_Var(library_, mm);
  }

  std::mutex lock_;  // the table and the opening of faces
  FT_Library library_ = nullptr;
  std::unordered_map<const Face*, std::unique_ptr<Entry>> faces_;
  int32_t opened_ = 0;
};

// Made on first use and never destroyed: drawing threads may outlive any static destructor.
FaceTable& face_table() {
  static FaceTable* table = new FaceTable();
  return *table;
}

}  // namespace

int32_t freetype_faces_opened() { return face_table().opened(); }

// The library pointer is borrowed from the table. It is null when FreeType did not start, which
// ready() reports.
RasterContext::RasterContext() : library_(face_table().library()) {}

RasterContext::~RasterContext() = default;

FaceTurn RasterContext::face_for(const FaceAt& at) { return face_table().turn(at); }

namespace {

// Adds kObliqueSlant times y to x, so points on the baseline stay where they are and heights do
// not change.
void slant(FT_Outline* outline) {
  FT_Matrix shear{0x10000, static_cast<FT_Fixed>(kObliqueSlant * 0x10000), 0, 0x10000};
  FT_Outline_Transform(outline, &shear);
}

// Joins two coverages as if one lay over the other: 128 and 128 give 256 - 64 = 192. The result
// stays within 0 to 255, and full coverage stays full.
inline uint8_t over(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b - a * b / 255); }

// Sets the face to ppem; for bitmap-only faces picks the nearest strike and answers its scale.
bool size_face(FT_Face f, double ppem, double* bitmap_scale) {
  *bitmap_scale = 1.0;
  // At 72 dpi a point equals a pixel, so the size is ppem in 26.6 units: 16.5 becomes 1056.
  if (FT_IS_SCALABLE(f))
    return FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64.0)), 72, 72) == 0;
  if (f->num_fixed_sizes <= 0) return false;
  int best = 0;
  // On a tie the earlier strike stays. With a strike of 100 chosen for a ppem of 25, the caller
  // must shrink the bitmap by 0.25.
  for (int i = 1; i < f->num_fixed_sizes; ++i)
    if (std::abs(f->available_sizes[i].y_ppem / 64.0 - ppem) <
        std::abs(f->available_sizes[best].y_ppem / 64.0 - ppem))
      best = i;
  if (FT_Select_Size(f, best) != 0) return false;
  *bitmap_scale = ppem / (f->available_sizes[best].y_ppem / 64.0);
  return true;
}

// Box-filters a premultiplied BGRA bitmap scaled by k with its top-left at (dx, dy) over RGBA.
void composite_bitmap(const FT_Bitmap& bm, double dx, double dy, double k, int32_t w, int32_t h,
                      uint8_t* rgba) {
  int32_t bw = static_cast<int32_t>(bm.width), bh = static_cast<int32_t>(bm.rows);
  if (bw <= 0 || bh <= 0 || k <= 0) return;
  int32_t px0 = std::max(0, static_cast<int32_t>(std::floor(dx)));
  int32_t py0 = std::max(0, static_cast<int32_t>(std::floor(dy)));
  int32_t px1 = std::min(w, static_cast<int32_t>(std::ceil(dx + bw * k)));
  int32_t py1 = std::min(h, static_cast<int32_t>(std::ceil(dy + bh * k)));
  for (int32_t py = py0; py < py1; ++py) {
    // The span of source rows under this output row, cut to the bitmap. With k 0.4 and dy 0,
    // output row 1 spans source rows 2.5 to 5: row 2 counts half, rows 3 and 4 in full.
    double sy0 = std::max(0.0, (py - dy) / k), sy1 = std::min<double>(bh, (py + 1 - dy) / k);
    if (sy1 <= sy0) continue;
    for (int32_t px = px0; px < px1; ++px) {
      double sx0 = std::max(0.0, (px - dx) / k), sx1 = std::min<double>(bw, (px + 1 - dx) / k);
      if (sx1 <= sx0) continue;
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (int32_t sy = static_cast<int32_t>(sy0); sy < sy1; ++sy) {
        double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(sy) * bm.pitch;
        for (int32_t sx = static_cast<int32_t>(sx0); sx < sx1; ++sx) {
          double wgt = wy * (std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0));
          const uint8_t* p = row + sx * 4;
          // The source is in B, G, R, A order and the sums are in R, G, B, A order, hence the
          // swapped indices.
          acc[0] += p[2] * wgt, acc[1] += p[1] * wgt, acc[2] += p[0] * wgt, acc[3] += p[3] * wgt;
          area += wgt;
        }
      }
      // Coverage of the pixel by the bitmap is (overlap / pixel area); the average over the
      // overlap times that coverage is the sum over the pixel's area of 1 / (k * k) units.
      double norm = 1.0 / ((1.0 / k) * (1.0 / k));
      uint8_t* d = rgba + (static_cast<size_t>(py) * w + px) * 4;
      double sa = std::min(255.0, acc[3] * norm);
      for (int ch = 0; ch < 3; ++ch)
        d[ch] = static_cast<uint8_t>(std::min(255.0, acc[ch] * norm + d[ch] * (1.0 - sa / 255.0)));
      d[3] = static_cast<uint8_t>(std::min(255.0, sa + d[3] * (1.0 - sa / 255.0)));
      (void)area;
    }
  }
}

}  // namespace

// Draws each glyph at its final size. A glyph that cannot be sized, loaded or rendered is left out
// and the others still appear, so the result is true even for a blank block.
bool RasterContext::plain(const RunLayout& layout, double s, double gx, double gy, int32_t w,
                          int32_t h, Mode mode, bool small, bool bgr, Bytes& out) {
  size_t px = static_cast<size_t>(w) * h;
  out.assign(px * 4, 0);
  int channels = mode == Mode::subpixel ? 3 : 1;
  cover_.assign(px * channels, 0);
  double ppem = layout.size * s;
  for (const PlacedGlyph& g : layout.glyphs) {
    // The turn lasts to the end of this pass of the loop, because the bitmap read below lies in
    // the face's own slot and the next load on that face overwrites it.
    FaceTurn turn = face_for(*g.face);
    if (!turn) continue;
    FT_Face f = turn.get();
    double bitmap_scale = 1.0;
    if (!size_face(f, ppem, &bitmap_scale)) continue;
    FT_Int32 flags = small ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING;
    if (g.face->face->colour) flags = FT_LOAD_COLOR;
    // Load targets share one bit field, and light combined with LCD reads as LCD, so small
    // subpixel text takes the LCD target.
    if (mode == Mode::subpixel) flags |= FT_LOAD_TARGET_LCD;
    if (FT_Load_Glyph(f, g.glyph, flags) != 0) continue;
    FT_GlyphSlot slot = f->glyph;
    double X = (g.x * s) + gx, Y = (g.y * s) + gy;
    // The slant comes before the shift below; the other way round, the vertical shift would be
    // sheared into a sideways one.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && g.oblique) slant(&slot->outline);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The whole part of the pen places the bitmap and the fraction moves the outline: X 10.25
      // gives column 10 and a shift of 16/64. Y is negated because FreeType's y axis points up.
      double ix = std::floor(X), iy = std::floor(Y);
      FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((X - ix) * 64)),
                           -static_cast<FT_Pos>(std::lround((Y - iy) * 64)));
      if (FT_Render_Glyph(slot,
                          mode == Mode::subpixel ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL) != 0)
        continue;
    }
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
      // The coverage buffer cannot hold colour, so colour bitmaps are dropped in the other modes.
      if (mode != Mode::colour) continue;
      composite_bitmap(bm, X + slot->bitmap_left * bitmap_scale,
                       Y - slot->bitmap_top * bitmap_scale, bitmap_scale, w, h, out.data());
      continue;
    }
    int32_t bx = static_cast<int32_t>(std::floor(X)) + slot->bitmap_left;
    int32_t by = static_cast<int32_t>(std::floor(Y)) - slot->bitmap_top;
    // An LCD bitmap counts its width in subpixels, three to a pixel.
    int32_t bw = static_cast<int32_t>(bm.width) / (bm.pixel_mode == FT_PIXEL_MODE_LCD ? 3 : 1);
    for (int32_t row = 0; row < static_cast<int32_t>(bm.rows); ++row) {
      int32_t y = by + row;
      if (y < 0 || y >= h) continue;
      const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
      for (int32_t col = 0; col < bw; ++col) {
        int32_t x = bx + col;
        if (x < 0 || x >= w) continue;
        size_t at = static_cast<size_t>(y) * w + x;
        if (bm.pixel_mode == FT_PIXEL_MODE_LCD) {
          for (int ch = 0; ch < 3; ++ch)
            cover_[at * 3 + ch] = over(cover_[at * 3 + ch], src[col * 3 + ch]);
        } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
          uint8_t c = src[col];
          // A grey bitmap here has one value per pixel, so it goes to all three channels alike.
          if (mode == Mode::subpixel) {
            for (int ch = 0; ch < 3; ++ch) cover_[at * 3 + ch] = over(cover_[at * 3 + ch], c);
          } else {
            cover_[at] = over(cover_[at], c);
          }
        }
      }
    }
  }
  for (size_t i = 0; i < px; ++i) {
    uint8_t* d = &out[i * 4];
    if (mode == Mode::subpixel) {
      uint8_t r = cover_[i * 3], gg = cover_[i * 3 + 1], b = cover_[i * 3 + 2];
      if (bgr) std::swap(r, b);
      // Alpha is the rounded mean of the three: 10, 11 and 11 give 33 / 3 = 11. The added 1 cannot
      // push it past 255.
      d[0] = r, d[1] = gg, d[2] = b, d[3] = static_cast<uint8_t>((r + gg + b + 1) / 3);
    } else if (mode == Mode::colour) {
      // Plain glyphs of a colour run are drawn white over the colour ones.
      uint8_t c = cover_[i];
      if (c) {
        // White at coverage c is c in all four channels when premultiplied, so the same blend
        // serves colour and alpha.
        for (int ch = 0; ch < 4; ++ch) d[ch] = over(d[ch], c);
      }
    } else {
      d[0] = d[1] = d[2] = d[3] = cover_[i];
    }
  }
  return true;
}

// Draws at four times the size and averages each 4 x 4 group. A glyph without a usable outline
// makes it give up with false before out is touched, and the caller then draws the whole run with
// plain.
bool RasterContext::supersampled(const RunLayout& layout, double s, double gx, double gy, int32_t w,
                                 int32_t h, double embolden, Bytes& out) {
  int32_t sw = 4 * w, sh = 4 * h;
  samples_.assign(static_cast<size_t>(sw) * sh, 0.0f);
  double ppem = layout.size * s * 4.0;
  for (const PlacedGlyph& g : layout.glyphs) {
    FaceTurn turn = face_for(*g.face);
    if (!turn || !FT_IS_SCALABLE(turn.get())) return false;
    FT_Face f = turn.get();
    double bitmap_scale = 1.0;
    if (!size_face(f, ppem, &bitmap_scale)) return false;
    // Embedded bitmaps are refused so that a font holding both still gives its outline.
    if (FT_Load_Glyph(f, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = f->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (g.oblique) slant(&slot->outline);
    double X = 4.0 * (g.x * s + gx), Y = 4.0 * (g.y * s + gy);
    double ix = std::floor(X), iy = std::floor(Y);
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((X - ix) * 64)),
                         -static_cast<FT_Pos>(std::lround((Y - iy) * 64)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    int32_t bx = static_cast<int32_t>(ix) + slot->bitmap_left;
    int32_t by = static_cast<int32_t>(iy) - slot->bitmap_top;
    for (int32_t row = 0; row < static_cast<int32_t>(bm.rows); ++row) {
      int32_t y = by + row;
      if (y < 0 || y >= sh) continue;
      const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
      for (int32_t col = 0; col < static_cast<int32_t>(bm.width); ++col) {
        int32_t x = bx + col;
        if (x < 0 || x >= sw) continue;
        float& v = samples_[static_cast<size_t>(y) * sw + x];
        float a = src[col] / 255.0f;
        v = v + a - v * a;
      }
    }
  }
  const std::vector<float>* grid = &samples_;
  if (embolden > 0) {
    // The result goes to a second buffer because each sample reads its neighbours as they were
    // before any growth.
    grown_.resize(samples_.size());
    auto at = [&](int32_t x, int32_t y) -> float {
      if (x < 0 || y < 0 || x >= sw || y >= sh) return 0.0f;
      return samples_[static_cast<size_t>(y) * sw + x];
    };
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) {
        // Growth follows the slope, so flat areas do not change. With embolden 0.6, an empty
        // sample beside a full one has slope 0.5 and rises to 2 x 0.6 x 0.5 = 0.6.
        double ddx = (at(x + 1, y) - at(x - 1, y)) / 2.0, ddy = (at(x, y + 1) - at(x, y - 1)) / 2.0;
        grown_[static_cast<size_t>(y) * sw + x] = static_cast<float>(
            std::min(1.0, at(x, y) + 2.0 * embolden * std::sqrt(ddx * ddx + ddy * ddy)));
      }
    grid = &grown_;
  }
  out.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      double sum = 0;
      for (int32_t r = 0; r < 4; ++r) {
        const float* p = grid->data() + static_cast<size_t>(4 * y + r) * sw + 4 * x;
        sum += p[0] + p[1] + p[2] + p[3];
      }
      // The factor is 255 / 16: sixteen full samples give 255.5, cut to 255, and eight give 128.
      uint8_t v = static_cast<uint8_t>(std::min(255.0, std::trunc(sum * 15.9375 + 0.5)));
      uint8_t* d = &out[(static_cast<size_t>(y) * w + x) * 4];
      d[0] = d[1] = d[2] = d[3] = v;
    }
  return true;
}

PixelBlock RasterContext::draw_block(const RunLayout& layout, const RunBox& box, double s, double x,
                                     double y, int32_t weight, const RasterSettings& settings,
                                     int32_t most_side) {
  PixelBlock block;
  // Written as a negated test so that a NaN scale is refused as well.
  if (!ready() || !(s > 0)) return block;
  // The box gets a spare pixel on each side for ink that filtering or emboldening spreads. With s
  // 1, x 0, x0 0.3 and x1 10.2, left is -1 and width is 13.
  int32_t left = static_cast<int32_t>(std::floor((x + box.x0) * s)) - 1;
  int32_t top = static_cast<int32_t>(std::floor((y + box.y0 - box.baseline) * s)) - 1;
  int32_t width = static_cast<int32_t>(std::ceil((x + box.x1) * s)) - left + 1;
  int32_t height = static_cast<int32_t>(std::ceil((y + box.y1 - box.baseline) * s)) - top + 1;
  // Returning before the size is stored leaves the width at 0, which rasterise takes to mean that
  // nothing was drawn.
  if (width < 1 || height < 1 || width > most_side || height > most_side) return block;
  block.left = left, block.top = top, block.width = width, block.height = height;
  // Colour outranks the subpixel setting, and subpixel gives way to grey from a scale of 1.25 up.
  Mode mode = box.colour_hint                        ? Mode::colour
              : (settings.subpixel != 0 && s < 1.25) ? Mode::subpixel
                                                     : Mode::grey;
  // The pen in block pixels.
  double gx = x * s - left, gy = y * s - top;
  bool done = false;
  double ppem = layout.size * s;
  if (mode == Mode::grey && ppem >= 15) {
    double e = 0;
    // Only middle weights on a static face of 400 or lighter are thickened. Weight 500 at size 20
    // and scale 1 gives 0.6 samples. A variable face, whose static weight is 0, gets none, as its
    // axis carries the weight.
    if (weight >= 401 && weight <= 699 && box.static_weight >= 1 && box.static_weight <= 400)
      e = (weight - 400) * 0.0075 / 100.0 * layout.size * s * 4.0;
    done = supersampled(layout, s, gx, gy, width, height, e, block.pixels);
  }
  if (!done)
    plain(layout, s, gx, gy, width, height, mode, ppem < 15, settings.subpixel == 2, block.pixels);
  block.colour_mode = mode == Mode::colour;
  if (mode == Mode::colour) {
    for (size_t i = 0; i + 3 < block.pixels.size(); i += 4) {
      const uint8_t* p = &block.pixels[i];
      // White coverage has all channels equal to alpha, so a channel more than 32 below alpha
      // marks colour: 120 under alpha 220 counts, 190 under 210 does not. Faint pixels, with alpha
      // 64 or less, are ignored.
      if (p[3] > 64 && (p[0] + 32 < p[3] || p[1] + 32 < p[3] || p[2] + 32 < p[3])) {
        block.colour = true;
        break;
      }
    }
  }
  return block;
}

GlyphResult RasterContext::rasterise(const RunLayout& layout, const RunBox& box, double s, double o,
                                     int32_t weight, const RasterSettings& settings) {
  GlyphResult r;
  // The pen sits at (o, 0), so left and top come out relative to the baseline origin. A run over
  // 512 device pixels on either side gives an empty result.
  PixelBlock block = draw_block(layout, box, s, o, 0.0, weight, settings, 512);
  if (block.width == 0) return r;
  r.width_px = block.width;
  r.height_px = block.height;
  r.pixels = std::move(block.pixels);
  // Back to logical pixels: 26 device pixels at scale 2 are 13.
  r.width = block.width / s;
  r.height = block.height / s;
  r.left = block.left / s;
  r.top = block.top / s;
  r.colour = block.colour ? 1 : 0;
  return r;
}

}  // namespace ulra::os
