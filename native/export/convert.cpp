/*
 * Draws a decoded frame onto an output frame through swscale. The placement step pairs a source
 * rectangle with an output rectangle; the converter then blackens the frame if part of it stays
 * uncovered, offsets the plane pointers to both rectangles and scales between them. The scaler is
 * kept between calls and rebuilt when sizes, formats or source colour change.
 */
#include "native/export/convert.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace rovel::native {

bool frame_is_bt601(const AVFrame* f) {
  return f->colorspace == AVCOL_SPC_BT470BG || f->colorspace == AVCOL_SPC_SMPTE170M;
}

bool frame_is_full_range(const AVFrame* f) {
  return f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
         f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
}

// g and h are sizes on the output, G and Hs in the source, dx and dy the output corner. At scale
// 0.5 a 960 wide crop on a 960 wide output has g 960 and G 1920; x = -100 then cuts G to 1820,
// moves dx to 50 and cuts g to 910, leaving the rest black.
CropPlacement place_crop(const ExportJob& job, const CropKey& k, int v, int u) {
  CropPlacement p;
  const int d = job.width, c = job.height;
  v &= ~1;
  u &= ~1;
  if (v < 2 || u < 2) return p;
  int g = 0, h = 0;
  if (k.sw >= 2 && k.sh >= 2) {
    g = std::min(d, k.sw);
    h = std::min(c, k.sh);
  }
  int dx = (d - g) / 2, dy = (c - h) / 2;
  const double s = job.scale;
  int64_t G = g, Hs = h;
  if (s < 1) {
    G = static_cast<int64_t>(g / s + 0.5);
    Hs = static_cast<int64_t>(h / s + 0.5);
  }
  int64_t X = k.x, Y = k.y;
  if (X < 0) {
    G += X;
    int I = static_cast<int>(0.5 - static_cast<double>(X) * s);
    dx += I;
    g -= I;
    X = 0;
  }
  if (Y < 0) {
    Hs += Y;
    int I = static_cast<int>(0.5 - static_cast<double>(Y) * s);
    dy += I;
    h -= I;
    Y = 0;
  }
  // Overhang on the far side shortens both sizes but keeps the corner: v 1920, x 200 and G 1920
  // lose 200 source pixels, and at scale 0.5 g loses 100.
  if (G + X > v) {
    g -= static_cast<int>(static_cast<double>(G + X - v) * s + 0.5);
    G = v - X;
  }
  if (Hs + Y > u) {
    h -= static_cast<int>(static_cast<double>(Hs + Y - u) * s + 0.5);
    Hs = u - Y;
  }
  if (g < 1 || h < 1 || G < 2 || Hs < 2) return p;
  // Rounds outwards to even pixels so 4:2:0 chroma is cut at whole samples: x 101 with G 300
  // becomes 100 to 402.
  int64_t left = X & ~1, top = Y & ~1;
  int64_t right = std::min<int64_t>((G + X + 1) & ~1, v);
  int64_t bottom = std::min<int64_t>((Hs + Y + 1) & ~1, u);
  if (right <= left) right = std::min<int64_t>(left + 2, v);
  if (bottom <= top) bottom = std::min<int64_t>(top + 2, u);
  if (right <= left || bottom <= top) return p;
  p.src_x = static_cast<int>(left);
  p.src_y = static_cast<int>(top);
  p.src_w = static_cast<int>(right - left);
  p.src_h = static_cast<int>(bottom - top);
  p.dst_x = dx;
  p.dst_y = dy;
  p.dst_w = std::min(dx + g, d) - dx;
  p.dst_h = std::min(dy + h, c) - dy;
  return p;
}

FrameConverter::~FrameConverter() { sws_freeContext(sws_); }

namespace {

// Goes row by row because linesize may exceed the width. Limited-range black is luma 16 with
// neutral chroma 128; BGRA gets alpha 0 as well.
void fill_black(AVFrame* out) {
  if (out->format == AV_PIX_FMT_BGRA) {
    for (int y = 0; y < out->height; ++y)
      std::memset(out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0], 0,
                  static_cast<size_t>(out->width) * 4);
    return;
  }
  for (int y = 0; y < out->height; ++y)
    std::memset(out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0], 16,
                static_cast<size_t>(out->width));
  for (int i = 1; i < 3; ++i)
    for (int y = 0; y < (out->height + 1) / 2; ++y)
      std::memset(out->data[i] + static_cast<ptrdiff_t>(y) * out->linesize[i], 128,
                  static_cast<size_t>(out->width + 1) / 2);
}

}  // namespace

int32_t FrameConverter::convert(const ExportJob& job, const AVFrame* src, int64_t t, AVFrame* out) {
  const bool bgra = out->format == AV_PIX_FMT_BGRA;
  CropPlacement p;
  if (job.crop_keys.empty()) {
    // Without crop keys the whole picture is stretched to the output size, whatever its
    // proportions.
    p = {0, 0, src->width, src->height, 0, 0, job.width, job.height};
  } else {
    p = place_crop(job, job.crop_key_at(t), src->width, src->height);
    // 4:2:0 output places whole chroma samples.
    if (!bgra) {
      // The far edge is taken before the corner moves: x 51 and width 101 end at 152, giving x 50
      // and width 102. A width of 1 at an even x becomes 0, which the check below turns into a
      // black frame.
      int x1 = p.dst_x + p.dst_w, y1 = p.dst_y + p.dst_h;
      p.dst_x &= ~1;
      p.dst_y &= ~1;
      p.dst_w = std::min(x1 - p.dst_x, job.width - p.dst_x) & ~1;
      p.dst_h = std::min(y1 - p.dst_y, job.height - p.dst_y) & ~1;
    }
  }
  if (p.src_w < 1 || p.src_h < 1 || p.dst_w < 1 || p.dst_h < 1) {
    fill_black(out);
    return 0;
  }
  if (p.dst_x > 0 || p.dst_y > 0 || p.dst_w < job.width || p.dst_h < job.height) fill_black(out);

  const AVPixelFormat sf = static_cast<AVPixelFormat>(src->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(sf);
  if (!desc) return AVERROR(EINVAL);
  const bool b601 = frame_is_bt601(src), full = frame_is_full_range(src);
  // The crop's position is left out because it moves just the plane pointers, so a panning crop of
  // constant size keeps its scaler.
  const int shape[7] = {
      p.src_w, p.src_h, sf, p.dst_w, p.dst_h, out->format, (b601 ? 1 : 0) | (full ? 2 : 0)};
  if (!sws_ || std::memcmp(shape, shape_, sizeof shape) != 0) {
    sws_freeContext(sws_);
    sws_ = sws_getContext(p.src_w, p.src_h, sf, p.dst_w, p.dst_h,
                          static_cast<AVPixelFormat>(out->format), SWS_BILINEAR, nullptr, nullptr,
                          nullptr);
    if (!sws_) return AVERROR(EINVAL);
    sws_setColorspaceDetails(sws_, sws_getCoefficients(b601 ? SWS_CS_ITU601 : SWS_CS_ITU709),
                             full ? 1 : 0, sws_getCoefficients(SWS_CS_ITU709), bgra ? 1 : 0, 0,
                             1 << 16, 1 << 16);
    std::memcpy(shape_, shape, sizeof shape);
  }
  int steps[4];
  av_image_fill_max_pixsteps(steps, nullptr, desc);
  const uint8_t* sp[4] = {};
  int sl[4] = {};
  for (int i = 0; i < 4 && src->data[i]; ++i) {
    // In 10-bit planar 4:2:0, src_x 100 lies 200 bytes into luma but 50 samples, or 100 bytes,
    // into chroma.
    bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    int xs = chroma ? p.src_x >> desc->log2_chroma_w : p.src_x;
    int ys = chroma ? p.src_y >> desc->log2_chroma_h : p.src_y;
    sp[i] = src->data[i] + static_cast<ptrdiff_t>(ys) * src->linesize[i] +
            static_cast<ptrdiff_t>(xs) * steps[i];
    sl[i] = src->linesize[i];
  }
  uint8_t* dp[4] = {};
  int dl[4] = {};
  if (bgra) {
    dp[0] = out->data[0] + static_cast<ptrdiff_t>(p.dst_y) * out->linesize[0] + p.dst_x * 4;
    dl[0] = out->linesize[0];
  } else {
    dp[0] = out->data[0] + static_cast<ptrdiff_t>(p.dst_y) * out->linesize[0] + p.dst_x;
    // dst_x and dst_y are even here, so halving them is exact.
    for (int i = 1; i < 3; ++i)
      dp[i] = out->data[i] + static_cast<ptrdiff_t>(p.dst_y / 2) * out->linesize[i] + p.dst_x / 2;
    for (int i = 0; i < 3; ++i) dl[i] = out->linesize[i];
  }
  int r = sws_scale(sws_, sp, sl, 0, p.src_h, dp, dl);
  return r > 0 ? 0 : AVERROR(EINVAL);
}

}  // namespace rovel::native
