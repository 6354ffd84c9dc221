/*
 * Reads a GIF through giflib into palettes and colour indices, and turns a chosen frame into a
 * 32-bit BMP, at full size or scaled down. The calls that take a path share one cached GifFrames,
 * so a pointer from open_gif_frames lasts until another path is opened or this one is closed.
 * Frames build on one another: the canvas is moved forward to the wanted frame, or back by way of
 * a snapshot. Scaled frames of a large screen are composed in bands and leave the canvas alone.
 * The cache has no lock, so calls must run one at a time.
 */
#include "native/gifread/gif_reader.h"

#include <gif_lib.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace rovel::native {

namespace {

// The colour indices of all frames are kept in memory; a file needing more than this is
// read only as far as it fits, like a truncated one.
constexpr std::int64_t kMostIndexBytes = 536870912;

// Null before the first read, after a close and after a read that failed.
std::unique_ptr<GifFrames>& cached() {
  static std::unique_ptr<GifFrames> frames;
  return frames;
}

// The close error is ignored, as the frames have been copied out by then.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// Gives 256 entries whatever the map holds, so a byte index cannot run past the end. Entries the
// map lacks are opaque black; the transparent one has alpha 0, which the drawing loops skip.
std::vector<std::uint32_t> palette_of(const ColorMapObject* map, int transparent) {
  std::vector<std::uint32_t> out(256, 0xFF000000u);
  if (map && map->Colors) {
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      out[i] = 0xFF000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) |
               std::uint32_t(c.Blue);
    }
  }
  if (transparent >= 0 && transparent < 256) out[transparent] = 0;
  return out;
}

// Reads every frame: the graphic control before an image gives its delay, disposal and
// transparent index. A read error keeps the frames complete so far.
std::unique_ptr<GifFrames> read_file(const std::string& path) {
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &err));
  if (!gif) return nullptr;
  auto out = std::make_unique<GifFrames>();
  out->path = path;
  std::int32_t sw = gif->SWidth, sh = gif->SHeight;
  // These defaults stand for an image without a graphic control before it.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  bool have_gcb = false;
  std::int64_t index_bytes = 0;
  bool done = false;
  while (!done) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      out->truncated = true;
      break;
    }
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
          out->truncated = true;
          done = true;
          break;
        }
        // ext[0] is the block's length, and the control's fields need 4 bytes.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
          have_gcb = DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK;
        }
        // The remaining blocks must be read to the end, where ext becomes null, or the next record
        // would start in the middle of this one.
        while (ext) {
          if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
            out->truncated = true;
            done = true;
            break;
          }
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
          out->truncated = true;
          done = true;
          break;
        }
        const GifImageDesc& d = gif->Image;
        // A file without a screen size takes the far edges of its first image: 100 x 50 at (10, 5)
        // makes a screen of 110 x 55.
        if (sw <= 0 || sh <= 0) {
          if (out->frames.empty()) {
            sw = d.Left + d.Width;
            sh = d.Top + d.Height;
          }
        }
        // Checked in 64 bits before memory is taken for the rows. This refuses the whole file,
        // unlike a read error, which keeps earlier frames.
        if (sw <= 0 || sh <= 0 || std::int64_t(sw) * sh > kGifMostPixels || d.Width <= 0 ||
            d.Height <= 0 || std::int64_t(d.Width) * d.Height > kGifMostPixels)
          return nullptr;
        std::vector<GifPixelType> rows(std::size_t(d.Width) * d.Height);
        bool ok = true;
        if (d.Interlace) {
          // Interlaced rows arrive in four passes, for a height of 10 as 0 8, 4, 2 6, 1 3 5 7 9.
          // Each is read straight into its final place.
          static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
          for (int pass = 0; pass < 4 && ok; ++pass)
            for (int y = start[pass]; y < d.Height && ok; y += step[pass])
              ok =
                  DGifGetLine(gif.get(), rows.data() + std::size_t(y) * d.Width, d.Width) == GIF_OK;
        } else {
          for (int y = 0; y < d.Height && ok; ++y)
            ok = DGifGetLine(gif.get(), rows.data() + std::size_t(y) * d.Width, d.Width) == GIF_OK;
        }
        // A frame cut off partway is dropped, not shown half filled.
        if (!ok) {
          out->truncated = true;
          done = true;
          break;
        }
        // The frame's rectangle, cut to the screen.
        GifFrameInfo f;
        f.left = std::max(0, d.Left);
        f.top = std::max(0, d.Top);
        // On a screen 100 wide, a frame at 90 with width 30 ends at 100 and keeps 10 columns.
        std::int32_t right = std::min<std::int32_t>(sw, d.Left + d.Width);
        std::int32_t bottom = std::min<std::int32_t>(sh, d.Top + d.Height);
        f.width = std::max(0, right - f.left);
        f.height = std::max(0, bottom - f.top);
        // A frame wholly off the screen keeps its delay and disposal and draws nothing.
        if (f.width == 0 || f.height == 0) f.left = f.top = f.width = f.height = 0;
        // Delays are in hundredths of a second; a missing one, 0 or 1 becomes 10, so 100 ms, while
        // 2 gives 20 ms.
        int delay = have_gcb ? gcb.DelayTime : 10;
        f.delay_ms = 10 * (delay < 2 ? 10 : delay);
        f.disposal = have_gcb ? gcb.DisposalMode : 0;
        // Tested before the frame is kept, so the total stays within the limit.
        if (index_bytes + std::int64_t(f.width) * f.height > kMostIndexBytes) {
          out->truncated = true;
          done = true;
          break;
        }
        // A frame wholly on the screen keeps its rows as read: no second copy of them.
        const bool whole =
            f.left == d.Left && f.top == d.Top && f.width == d.Width && f.height == d.Height;
        std::vector<std::uint8_t> idx;
        if (whole) idx = std::move(rows);
        if (!whole) idx.resize(std::size_t(f.width) * f.height);
        // Copies the visible part of each row, skipping the rows above and the columns left of the
        // screen.
        for (int y = 0; !whole && !idx.empty() && y < f.height; ++y)
          std::memcpy(idx.data() + std::size_t(y) * f.width,
                      rows.data() + std::size_t(f.top - d.Top + y) * d.Width + (f.left - d.Left),
                      std::size_t(f.width));
        index_bytes += std::int64_t(idx.size());
        // The image's own table goes before the shared one; both may be missing.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // palettes, indices and frames grow together here, so one index serves all three.
        out->palettes.push_back(
            palette_of(map, have_gcb ? gcb.TransparentColor : NO_TRANSPARENT_COLOR));
        out->indices.push_back(std::move(idx));
        out->frames.push_back(f);
        // A graphic control holds for one image, so the next starts from the defaults.
        have_gcb = false;
        gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        break;
      }
      case TERMINATE_RECORD_TYPE:
        done = true;
        break;
      default:
        break;
    }
  }
  if (out->frames.empty() || sw <= 0 || sh <= 0 || std::int64_t(sw) * sh > kGifMostPixels)
    return nullptr;
  out->screen_width = sw;
  out->screen_height = sh;
  // The canvas is made by the first full-size compose: a description or a tile needs none.
  // Snapshots at an interval that keeps them within about 256 MiB.
  std::int64_t b = std::int64_t(sw) * sh * 4;
  // How many snapshots the memory allows, 30 at most and 2 at least.
  std::int64_t n = std::min<std::int64_t>(30, kGifSnapshotBytes / b);
  if (n < 3) n = 2;
  std::int64_t count = std::int64_t(out->frames.size());
  // Rounded up: 1000 frames with room for 30 snapshots give one per 34 frames. Clips of few frames
  // use 16.
  out->snapshot_every = std::int32_t(std::max<std::int64_t>(16, (count + n - 1) / n));
  // The empty canvas, kept as no pixels at all.
  out->snapshots[0] = {};
  return out;
}

}  // namespace

// The picture must be a whole screen in size. Frame rectangles were cut to the screen when read,
// so the rows written here stay inside it.
bool GifFrames::draw_frame(std::int32_t index, std::vector<std::uint32_t>& picture) {
  if (index < 0 || index >= std::int32_t(frames.size())) return false;
  ++draws;
  const GifFrameInfo& f = frames[index];
  const std::vector<std::uint8_t>& idx = indices[index];
  const std::vector<std::uint32_t>& pal = palettes[index];
  for (std::int32_t y = 0; y < f.height; ++y) {
    std::uint32_t* row = picture.data() + std::size_t(f.top + y) * screen_width + f.left;
    const std::uint8_t* src = idx.data() + std::size_t(y) * f.width;
    for (std::int32_t x = 0; x < f.width; ++x) {
      std::uint32_t c = pal[src[x]];
      if ((c >> 24) >= 128) row[x] = c | 0xFF000000u;
    }
  }
  return true;
}

// The frame is drawn on a copy, because the canvas must stay as it was before frame k for later
// calls.
bool GifFrames::compose(std::int32_t k, std::vector<std::uint32_t>& picture) {
  if (!advance(k)) return false;
  picture = canvas;
  return draw_frame(k, picture);
}

// Brings the canvas to the state just before frame k is drawn, with the earlier frames drawn and
// disposed of. next_frame is the frame the canvas is ready for.
bool GifFrames::advance(std::int32_t k) {
  if (k < 0 || k >= std::int32_t(frames.size())) return false;
  const std::size_t screen = std::size_t(screen_width) * screen_height;
  if (k < next_frame || canvas.size() != screen) {
    // Finds the last snapshot not past the wanted frame: with 0, 16 and 32 stored, k = 20 starts
    // from 16 and replays 16 to 19. Stepping back works because key 0 is stored for each file
    // read.
    auto it = snapshots.upper_bound(std::min(k, next_frame));
    --it;
    if (it->second.empty())
      canvas.assign(screen, 0);
    else
      canvas = it->second;
    next_frame = it->first;
  }
  while (next_frame < k) {
    const GifFrameInfo& f = frames[next_frame];
    // A frame restored to what was before it leaves the canvas as it was; drawing touches only
    // the frame's own rectangle, so no copy of the canvas is needed otherwise.
    if (f.disposal != 3) {
      if (!draw_frame(next_frame, canvas)) return false;
      // Clears the frame's whole rectangle to transparent, including pixels the frame itself left
      // alone.
      if (f.disposal == 2) {
        for (std::int32_t y = 0; y < f.height; ++y)
          std::fill_n(canvas.data() + std::size_t(f.top + y) * screen_width + f.left, f.width, 0u);
      }
    }
    ++next_frame;
    // Taken after next_frame has moved on, so the key names the frame the stored canvas is ready
    // for.
    if (next_frame % snapshot_every == 0 && !snapshots.count(next_frame))
      snapshots[next_frame] = canvas;
  }
  return true;
}

// Returns null when the file gives no frames. The path alone decides a hit, so a file rewritten
// under the same name is read again only after close_gif_frames.
GifFrames* open_gif_frames(const std::string& path) {
  std::unique_ptr<GifFrames>& c = cached();
  if (c && c->path == path) return c.get();
  // Frees the old frames before reading, so two files are not held at once.
  c.reset();
  c = read_file(path);
  return c.get();
}

// Gives the width, the height and then a delay in ms per frame, such as "320 240 100 40", or an
// empty string when the file cannot be opened.
std::string gif_info(const std::string& path) {
  GifFrames* g = open_gif_frames(path);
  if (!g) return {};
  std::string out = std::to_string(g->screen_width) + " " + std::to_string(g->screen_height);
  for (const GifFrameInfo& f : g->frames) out += " " + std::to_string(f.delay_ms);
  return out;
}

bool gif_truncated(const std::string& path) {
  GifFrames* g = open_gif_frames(path);
  return g && g->truncated;
}

namespace {
std::vector<std::uint8_t> bmp_head(std::int32_t width, std::int32_t height);
}  // namespace

std::vector<std::uint8_t> bmp_from_pixels(std::vector<std::uint32_t> pixels, std::int32_t width,
                                          std::int32_t height, std::int32_t max_width) {
  // Done before scaling, so uncovered pixels blend in as black and the result is opaque.
  for (std::uint32_t& p : pixels) p = (p >> 24) == 0 ? 0xFF000000u : (p | 0xFF000000u);
  if (max_width > 0 && max_width < width) {
    // The height is rounded to nearest: 100 x 75 cut to a width of 30 gives 4600 / 200 = 23.
    std::int32_t nh = std::max<std::int32_t>(
        1,
        std::int32_t((std::int64_t(height) * max_width * 2 + width) / (2 * std::int64_t(width))));
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, max_width, nh, AV_PIX_FMT_BGRA,
                                     SWS_AREA, nullptr, nullptr, nullptr);
    if (sws) {
      std::vector<std::uint32_t> small(std::size_t(max_width) * nh);
      const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
      int src_stride[1] = {width * 4};
      std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(small.data())};
      int dst_stride[1] = {max_width * 4};
      // The small picture is taken only if all its rows were made; otherwise the BMP keeps the
      // full size.
      if (sws_scale(sws, src, src_stride, 0, height, dst, dst_stride) == nh) {
        pixels = std::move(small);
        width = max_width;
        height = nh;
      }
      sws_freeContext(sws);
    }
  }
  std::vector<std::uint8_t> out = bmp_head(width, height);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
  };
  // Pixels are 0xAARRGGBB words: little-endian bytes are blue, green, red, alpha.
  for (std::size_t i = 0; i < pixels.size(); ++i) put32(54 + i * 4, pixels[i]);
  return out;
}

namespace {

// The 54-byte head of a top-down 32-bit BMP of w x h.
std::vector<std::uint8_t> bmp_head(std::int32_t width, std::int32_t height) {
  // Makes room for the pixels too, as zeros; callers fill them in from byte 54.
  std::vector<std::uint8_t> out(54 + std::size_t(width) * height * 4, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, std::uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, std::uint32_t(width));
  // A negative height marks the rows as running from top to bottom.
  put32(22, std::uint32_t(-height));
  out[26] = 1;
  // At 32 bits a row is a multiple of 4 bytes, so no padding is needed.
  out[28] = 32;
  return out;
}

// A scaled-down frame of a screen too large for a whole canvas: frames 0 to k are composed
// band by band over only the rows and columns some frame covers, and each band is summed into
// its boxes (input pixel x lands in box x * w / W). What no frame covers is black; a pixel's
// alpha ends 255 either way, so only its colours are summed.
std::vector<std::uint8_t> banded_tile(const GifFrames& g, std::int32_t k, std::int32_t ow) {
  const std::int32_t sw = g.screen_width, sh = g.screen_height;
  const std::int32_t oh = std::max<std::int32_t>(
      1, std::int32_t((std::int64_t(sh) * ow * 2 + sw) / (2 * std::int64_t(sw))));
  std::vector<std::uint32_t> col_of(static_cast<std::size_t>(sw)),
      row_of(static_cast<std::size_t>(sh));
  std::vector<std::uint32_t> col_count(static_cast<std::size_t>(ow), 0);
  std::vector<std::uint32_t> row_count(static_cast<std::size_t>(oh), 0);
  for (std::int32_t x = 0; x < sw; ++x) {
    // For 10 columns into 4 boxes, columns 0-2, 3-4, 5-7 and 8-9 go together, so boxes differ in
    // size and are counted.
    col_of[x] = std::uint32_t(std::int64_t(x) * ow / sw);
    ++col_count[col_of[x]];
  }
  for (std::int32_t y = 0; y < sh; ++y) {
    row_of[y] = std::uint32_t(std::int64_t(y) * oh / sh);
    ++row_count[row_of[y]];
  }
  // The rectangle the frames cover.
  std::int32_t ux0 = sw, uy0 = sh, ux1 = 0, uy1 = 0;
  for (std::int32_t j = 0; j <= k; ++j) {
    const GifFrameInfo& f = g.frames[j];
    // An empty frame was placed at (0, 0) and would stretch the rectangle to the corner.
    if (f.width == 0 || f.height == 0) continue;
    ux0 = std::min(ux0, f.left), uy0 = std::min(uy0, f.top);
    ux1 = std::max(ux1, f.left + f.width), uy1 = std::max(uy1, f.top + f.height);
  }
  std::vector<std::uint64_t> sums(std::size_t(ow) * oh * 3, 0);
  if (ux0 < ux1 && uy0 < uy1) {
    const std::int32_t uw = ux1 - ux0;
    // A band holds about a million pixels, but at least one row: a covered width of 4000 gives 262
    // rows.
    const std::int32_t band_rows =
        std::max<std::int32_t>(1, std::min<std::int32_t>(uy1 - uy0, (1 << 20) / uw));
    std::vector<std::uint32_t> band(std::size_t(uw) * band_rows);
    for (std::int32_t y0 = uy0; y0 < uy1; y0 += band_rows) {
      const std::int32_t y1 = std::min(uy1, y0 + band_rows);
      // Each band starts out transparent and has frames 0 to k replayed over it, so bands do not
      // depend on one another.
      std::fill(band.begin(), band.end(), 0u);
      for (std::int32_t j = 0; j <= k; ++j) {
        const GifFrameInfo& f = g.frames[j];
        // Restored to what was before it, a frame before k leaves no trace.
        if (j < k && f.disposal == 3) continue;
        // The frame's rows within this band; the loop does nothing when they do not meet.
        const std::int32_t fy0 = std::max(y0, f.top), fy1 = std::min(y1, f.top + f.height);
        for (std::int32_t y = fy0; y < fy1; ++y) {
          std::uint32_t* row = band.data() + std::size_t(y - y0) * uw + (f.left - ux0);
          // What such a frame drew is cleared again before k, so clearing its rectangle is enough.
          if (j < k && f.disposal == 2) {
            std::fill_n(row, f.width, 0u);
            continue;
          }
          const std::uint8_t* src = g.indices[j].data() + std::size_t(y - f.top) * f.width;
          const std::vector<std::uint32_t>& pal = g.palettes[j];
          for (std::int32_t x = 0; x < f.width; ++x) {
            std::uint32_t c = pal[src[x]];
            if ((c >> 24) >= 128) row[x] = c | 0xFF000000u;
          }
        }
      }
      for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint32_t* row = band.data() + std::size_t(y - y0) * uw;
        std::uint64_t* line = sums.data() + std::size_t(row_of[y]) * ow * 3;
        for (std::int32_t x = 0; x < uw; ++x) {
          std::uint32_t p = row[x];
          // An uncovered pixel adds nothing to the sum but still counts in the area, which mixes
          // in black.
          if ((p >> 24) == 0) continue;
          std::uint64_t* box = line + std::size_t(col_of[x + ux0]) * 3;
          box[0] += p & 0xFF, box[1] += (p >> 8) & 0xFF, box[2] += (p >> 16) & 0xFF;
        }
      }
    }
  }
  std::vector<std::uint8_t> out = bmp_head(ow, oh);
  for (std::int32_t y = 0; y < oh; ++y)
    for (std::int32_t x = 0; x < ow; ++x) {
      // Not zero: the tile is narrower than the screen and no taller, so each box gets at least
      // one row and one column.
      std::uint64_t area = std::uint64_t(row_count[y]) * col_count[x];
      const std::uint64_t* box = sums.data() + (std::size_t(y) * ow + x) * 3;
      std::uint8_t* o = out.data() + 54 + (std::size_t(y) * ow + x) * 4;
      for (int c = 0; c < 3; ++c) o[c] = std::uint8_t((box[c] + area / 2) / area);
      o[3] = 255;
    }
  return out;
}

}  // namespace

// Returns an empty vector for a file that cannot be opened or an index out of range. A max_width
// of 0 or less, or one not below the screen's width, means full size.
std::vector<std::uint8_t> gif_frame_pixels(const std::string& path, std::int32_t index,
                                           std::int32_t max_width) {
  GifFrames* g = open_gif_frames(path);
  if (!g || index < 0 || index >= std::int32_t(g->frames.size())) return {};
  // A tile of a screen whose canvas alone would pass a tile's budget costs what it shows.
  if (max_width > 0 && max_width < g->screen_width &&
      std::int64_t(g->screen_width) * g->screen_height * 4 > kGifTileCanvasBytes)
    return banded_tile(*g, index, max_width);
  if (max_width <= 0 || max_width >= g->screen_width) {
    // At full size the BMP is made from the canvas and the frame straight: no whole picture
    // between them.
    if (!g->advance(index)) return {};
    std::vector<std::uint8_t> out = bmp_head(g->screen_width, g->screen_height);
    std::uint8_t* px = out.data() + 54;
    auto put = [px](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) px[at * 4 + i] = std::uint8_t(v >> (8 * i));
    };
    // The canvas goes in first as the background, and the frame is then written over it in the
    // BMP, so the canvas itself stays ready for this index.
    for (std::size_t i = 0; i < g->canvas.size(); ++i) {
      std::uint32_t p = g->canvas[i];
      put(i, (p >> 24) == 0 ? 0xFF000000u : (p | 0xFF000000u));
    }
    // draw_frame is not used on this path, so the draw is counted here.
    ++g->draws;
    const GifFrameInfo& f = g->frames[index];
    const std::vector<std::uint32_t>& pal = g->palettes[index];
    for (std::int32_t y = 0; y < f.height; ++y) {
      const std::uint8_t* src = g->indices[index].data() + std::size_t(y) * f.width;
      const std::size_t row = std::size_t(f.top + y) * g->screen_width + f.left;
      for (std::int32_t x = 0; x < f.width; ++x) {
        std::uint32_t c = pal[src[x]];
        if ((c >> 24) >= 128) put(row + x, c | 0xFF000000u);
      }
    }
    return out;
  }
  std::vector<std::uint32_t> picture;
  if (!g->compose(index, picture)) return {};
  return bmp_from_pixels(std::move(picture), g->screen_width, g->screen_height, max_width);
}

// Does nothing when another path is cached. Otherwise it frees the frames, and pointers from
// open_gif_frames must no longer be used.
void close_gif_frames(const std::string& path) {
  std::unique_ptr<GifFrames>& c = cached();
  if (c && c->path == path) c.reset();
}

}  // namespace rovel::native
