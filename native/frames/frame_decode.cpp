#include "native/frames/frame_decode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include <immintrin.h>

#include "native/frames/decoder.h"

namespace rovel::native {
namespace {

uint8_t clamp_round(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  // Truncation is the floor here, as v + 0.5 is positive; it needs no library call.
  return static_cast<uint8_t>(static_cast<int>(v + 0.5));
}

}  // namespace

void append_be(Bytes& out, int n, uint64_t value) {
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; --i) {
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xff);
    value >>= 8;
  }
}

void thumbnail_size(int w, int h, int& out_w, int& out_h) {
  out_w = 384;
  out_h = static_cast<int>(static_cast<int64_t>(h) * 384 / w);
  if (out_h > 216) {
    out_h = 216;
    out_w = static_cast<int>(static_cast<int64_t>(w) * 216 / h);
  }
}

namespace {

// The colour terms of one count of read positions, as factors of the sums read in 12.20
// fixed point (BT.709 studio range): a few multiplies a pixel in place of table reads. The
// factors' rounding moves a result by at most `margin` twentieth-bit units; a result that
// close to a rounding edge is worked out again in doubles, so every pixel is what the
// average in doubles gives.
struct TermFactors {
  static constexpr int kShift = 20;
  int n = 0;
  int32_t y = 0, blue = 0, green_cb = 0, green_cr = 0, red = 0, margin = 0;
  explicit TermFactors(int count) : n(count) {
    auto f = [count](double k) {
      return static_cast<int32_t>(std::lround(k * (1 << kShift) / count));
    };
    y = f(1.164383);
    blue = f(2.112402);
    green_cb = f(0.213249);
    green_cr = f(0.532909);
    red = f(1.792741);
    // Half a unit for each sum read and each constant; past half of one, every pixel is exact.
    margin = static_cast<int32_t>(std::min<int64_t>(384 * int64_t{count} + 8, 1 << kShift));
  }
};

// 0x00RRGGBB of the average of n read positions summing to sy, su, sv, in doubles.
void exact_pixel(uint8_t* p, int sy, int su, int sv, int n) {
  double Y = (static_cast<double>(sy) / n - 16) * 1.164383;
  double cb = static_cast<double>(su) / n - 128, cr = static_cast<double>(sv) / n - 128;
  p[0] = clamp_round(Y + 2.112402 * cb);
  p[1] = clamp_round(Y - 0.213249 * cb - 0.532909 * cr);
  p[2] = clamp_round(Y + 1.792741 * cr);
}

// The read positions of one picture size and output size, kept by each thread for the next
// picture of the same sizes: a strip converts hundreds, and a plan made and freed each time
// churns the heap under the decoder's own buffers.
struct ConvertPlan {
  int64_t w = -1, h = -1;
  int W = -1, H = -1;
  bool planar = false;
  // An output column reads luma columns luma, luma + 2, ... (count of them) and the chroma
  // samples under them, chroma, chroma + step, ...
  struct Span {
    int luma = 0, chroma = 0, count = 0;
  };
  std::vector<Span> spans;
  int chroma_step = 1;  // 1 planar, 2 interleaved
  // Sums over an output row's read rows of every luma and chroma sample of those rows.
  std::vector<int32_t> row_y, row_u, row_v;
  std::vector<TermFactors> tables;

  void make(int64_t pw, int64_t ph, int pW, int pH, bool p) {
    if (pw == w && ph == h && pW == W && pH == H && p == planar) return;
    w = pw, h = ph, W = pW, H = pH, planar = p;
    chroma_step = planar ? 1 : 2;
    spans.assign(static_cast<size_t>(W), Span{});
    for (int j = 0; j < W; ++j) {
      int64_t c0 = j * w / W;
      int64_t c1 = std::min(std::max((j + 1) * w / W, c0 + 1), w);
      spans[j].luma = static_cast<int>(c0);
      spans[j].chroma = static_cast<int>(c0 / 2 * chroma_step);
      spans[j].count = c0 < c1 ? static_cast<int>((c1 - c0 + 1) / 2) : 0;
    }
    row_y.resize(static_cast<size_t>(w));
    // Planar chroma rows hold (w + 1) / 2 samples; interleaved ones twice that, Cb and Cr.
    row_u.resize(static_cast<size_t>(planar ? (w + 1) / 2 : (w + 1) / 2 * 2));
    row_v.resize(planar ? row_u.size() : 0);
    const size_t lanes = (static_cast<size_t>(W) + 7) / 8 * 8;
    for (auto* v : {&lane.sy, &lane.su, &lane.sv, &lane.y, &lane.blue, &lane.green_cb,
                    &lane.green_cr, &lane.red, &lane.margin, &lane.b, &lane.g, &lane.r, &lane.edge})
      v->assign(lanes, 0);
    lane.luma.assign(lanes, 0);
    lane.chroma.assign(lanes, 0);
    lane.count.assign(lanes, 0);
    lane.most = 0;
    for (int j = 0; j < W; ++j) {
      lane.luma[j] = spans[j].luma;
      lane.chroma[j] = spans[j].chroma;
      lane.count[j] = spans[j].count;
      lane.most = std::max(lane.most, spans[j].count);
    }
    lane_rows = -1;
    // Row sums fit 16 bits while no output row reads more than 128 rows, and a column's read
    // samples lie within eight sums of its first while it reads at most four.
    int most_rows = 0;
    for (int i = 0; i < H; ++i) {
      const int64_t r0 = i * h / H, r1 = std::min(std::max((i + 1) * h / H, r0 + 1), h);
      if (r0 < h) most_rows = std::max(most_rows, static_cast<int>((r1 - r0 + 1) / 2));
    }
    narrow = lane.most <= 4 && most_rows <= 128;
    if (!narrow) return;
    // Eight sums of room past each row: a column's eight are read at once.
    for (auto [to, n] : {std::pair{&row16_y, row_y.size()}, std::pair{&row16_u, row_u.size()},
                         std::pair{&row16_v, row_v.size()}})
      to->assign(n ? n + 8 : 0, 0);
    // A column's picks of its eight sums: 1 where a read sample lies (every second sum for
    // luma and interleaved chroma, each for planar chroma), 0 elsewhere.
    pick_luma.assign(lanes * 8, 0);
    pick_chroma.assign(lanes * 8, 0);
    for (int j = 0; j < W; ++j)
      for (int t = 0; t < spans[j].count; ++t) {
        pick_luma[static_cast<size_t>(j) * 8 + 2 * t] = 1;
        pick_chroma[static_cast<size_t>(j) * 8 + t * chroma_step] = 1;
      }
  }
  // The narrow form's row sums, and the picks of each column.
  bool narrow = false;
  std::vector<int16_t> row16_y, row16_u, row16_v, pick_luma, pick_chroma;
  const TermFactors& terms(int n) {
    for (const TermFactors& t : tables)
      if (t.n == n) return t;
    return tables.emplace_back(n);
  }
  // Per output column of the row being converted, eight columns a step (the count rounded
  // up): its sums, the factors of its count of read positions, and the results.
  struct Lane {
    std::vector<int32_t> sy, su, sv, y, blue, green_cb, green_cr, red, margin, b, g, r, edge;
    std::vector<int32_t> luma, chroma, count;  // each column's span; count 0 past the last
    int most = 0;                              // the largest count
  } lane;
  int lane_rows = -1;
  // The factors of each column for rows read rows, kept while the next row reads as many.
  void terms_for_rows(int rows) {
    if (rows == lane_rows) return;
    lane_rows = rows;
    const TermFactors none(1);
    for (int j = 0; j < W; ++j) {
      const int n = rows * spans[j].count;
      const TermFactors& t = n > 0 ? terms(n) : none;
      lane.y[j] = t.y;
      lane.blue[j] = t.blue;
      lane.green_cb[j] = t.green_cb;
      lane.green_cr[j] = t.green_cr;
      lane.red[j] = t.red;
      lane.margin[j] = t.margin;
    }
  }
};

// to[k] (+)= from[k] for k < n.
void add_row_plain(int32_t* __restrict to, const uint8_t* __restrict from, size_t n, bool first) {
  if (first)
    for (size_t k = 0; k < n; ++k) to[k] = from[k];
  else
    for (size_t k = 0; k < n; ++k) to[k] += from[k];
}

// One output row's colours from its pixels' sums: the fixed-point terms, the colour bytes
// (clamped), and a non-zero edge where a result lies too close to a rounding edge for the
// factors to be sure of it. Arrays hold a multiple of 8 columns.
struct RowColours {
  const int32_t *sy, *su, *sv;
  const int32_t *y, *blue, *green_cb, *green_cr, *red, *margin;
  int32_t *b, *g, *r, *edge;
};

// What one output row reads: the row sums of luma and of each chroma plane (Cr at an offset
// into the interleaved sums), the columns' spans, and the sums' output arrays for the pixels
// worked out again in doubles.
struct RowSpans {
  const int32_t *y, *cb, *cr;
  int chroma_step;
  const int32_t *luma, *chroma, *count;
  int most, rows, width;
};

constexpr int kShift = TermFactors::kShift;
constexpr int32_t kOne = 1 << kShift, kHalf = kOne / 2;
constexpr int32_t kY16 = 19535105, kB128 = 283521797, kG128cb = 28621796, kG128cr = 71525835,
                  kR128 = 240617624;  // 16 x 1.164383 and 128 x each chroma factor

void colour_row_plain(const RowColours& c, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    // avg = sum / n: Y = (avg - 16) * 1.164383, and each chroma term k * (avg - 128).
    const int32_t Y = c.sy[k] * c.y[k] - kY16 + kHalf;
    const int32_t b = Y + c.su[k] * c.blue[k] - kB128;
    const int32_t g = Y - (c.su[k] * c.green_cb[k] - kG128cb) - (c.sv[k] * c.green_cr[k] - kG128cr);
    const int32_t r = Y + c.sv[k] * c.red[k] - kR128;
    auto edge = [m = c.margin[k]](int32_t v) {
      int32_t frac = v & (kOne - 1);
      return frac < m || frac > kOne - m;
    };
    c.edge[k] = edge(b) | edge(g) | edge(r);
    c.b[k] = std::clamp(b >> kShift, 0, 255);
    c.g[k] = std::clamp(g >> kShift, 0, 255);
    c.r[k] = std::clamp(r >> kShift, 0, 255);
  }
}

// The AVX2 forms, built for that instruction set whatever the rest of the program is built for.
#pragma GCC push_options
#pragma GCC target("avx2")
// The row `ahead` bytes on, the next one read, is asked for meanwhile: the picture comes
// from memory, and a row read after a skipped one starts no prefetch stream of its own.
void add_row_avx2(int32_t* __restrict to, const uint8_t* __restrict from, size_t n, bool first,
                  ptrdiff_t ahead) {
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    if (ahead && k % 64 == 0)
      _mm_prefetch(reinterpret_cast<const char*>(from + k + ahead), _MM_HINT_T0);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    __m256i lo = _mm256_cvtepu8_epi32(b), hi = _mm256_cvtepu8_epi32(_mm_srli_si128(b, 8));
    auto* at = reinterpret_cast<__m256i*>(to + k);
    if (!first) {
      lo = _mm256_add_epi32(lo, _mm256_loadu_si256(at));
      hi = _mm256_add_epi32(hi, _mm256_loadu_si256(at + 1));
    }
    _mm256_storeu_si256(at, lo);
    _mm256_storeu_si256(at + 1, hi);
  }
  add_row_plain(to + k, from + k, n - k, first);
}

// to[k] = the sum over t < rows of from[t * step + k], k < n, in 16 bits (the narrow form): an
// output row's read rows added in registers and stored once. The same columns of the next
// output row's read rows, `ahead` bytes on, are asked for meanwhile: the picture comes from
// memory, and a row read after a skipped one starts no prefetch stream of its own.
void add_rows16_avx2(int16_t* __restrict to, const uint8_t* __restrict from, ptrdiff_t step,
                     int rows, size_t n, ptrdiff_t ahead) {
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __m256i lo = _mm256_setzero_si256(), hi = lo;
    for (int t = 0; t < rows; ++t) {
      const uint8_t* at = from + t * step + k;
      if (ahead && k % 64 == 0)
        _mm_prefetch(reinterpret_cast<const char*>(at + ahead), _MM_HINT_T0);
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      lo = _mm256_add_epi16(lo, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
      hi = _mm256_add_epi16(hi, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k) + 1, hi);
  }
  for (; k < n; ++k) {
    int sum = 0;
    for (int t = 0; t < rows; ++t) sum += from[t * step + k];
    to[k] = static_cast<int16_t>(sum);
  }
}

// Each of n columns' sum of its picked samples: the eight sums from its first, times its
// picks, added up (columns j and j + 4 of each eight share a register).
void picked_sums_avx2(const int16_t* sums, const int32_t* first, const int16_t* picks, int32_t* out,
                      size_t n) {
  auto two = [&](size_t a) {
    const __m256i at = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + first[a]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + first[a + 4])), 1);
    const __m256i pick = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(picks + a * 8))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(picks + (a + 4) * 8)), 1);
    return _mm256_madd_epi16(at, pick);
  };
  for (size_t k = 0; k < n; k += 8) {
    const __m256i s01 = _mm256_hadd_epi32(two(k), two(k + 1));
    const __m256i s23 = _mm256_hadd_epi32(two(k + 2), two(k + 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_hadd_epi32(s01, s23));
  }
}

// colour_row_plain's steps eight columns at a time.
void colour_row_avx2(const RowColours& c, size_t n) {
  // Macros rather than lambdas: a lambda is built for the plain instruction set.
#define load(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define store(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define edge(v)                                                          \
  _mm256_or_si256(_mm256_cmpgt_epi32(m, _mm256_and_si256(v, frac_bits)), \
                  _mm256_cmpgt_epi32(_mm256_and_si256(v, frac_bits), high))
#define byte(v) _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, kShift), zero), top)
  const __m256i frac_bits = _mm256_set1_epi32(kOne - 1), one = _mm256_set1_epi32(kOne);
  const __m256i y0 = _mm256_set1_epi32(kY16 - kHalf), b0 = _mm256_set1_epi32(kB128),
                gb0 = _mm256_set1_epi32(kG128cb), gr0 = _mm256_set1_epi32(kG128cr),
                r0 = _mm256_set1_epi32(kR128), zero = _mm256_setzero_si256(),
                top = _mm256_set1_epi32(255);
  for (size_t k = 0; k < n; k += 8) {
    const __m256i su = load(c.su + k), sv = load(c.sv + k), m = load(c.margin + k);
    const __m256i Y = _mm256_sub_epi32(_mm256_mullo_epi32(load(c.sy + k), load(c.y + k)), y0);
    const __m256i b =
        _mm256_sub_epi32(_mm256_add_epi32(Y, _mm256_mullo_epi32(su, load(c.blue + k))), b0);
    const __m256i g = _mm256_sub_epi32(
        _mm256_sub_epi32(Y, _mm256_sub_epi32(_mm256_mullo_epi32(su, load(c.green_cb + k)), gb0)),
        _mm256_sub_epi32(_mm256_mullo_epi32(sv, load(c.green_cr + k)), gr0));
    const __m256i r =
        _mm256_sub_epi32(_mm256_add_epi32(Y, _mm256_mullo_epi32(sv, load(c.red + k))), r0);
    const __m256i high = _mm256_sub_epi32(one, m);
    store(c.edge + k, _mm256_or_si256(_mm256_or_si256(edge(b), edge(g)), edge(r)));
    store(c.b + k, byte(b));
    store(c.g + k, byte(g));
    store(c.r + k, byte(r));
  }
#undef load
#undef store
#undef edge
#undef byte
}

void row_colours_avx2(const RowSpans& in, const RowColours& c, uint8_t* out);

// A whole output row eight columns at a time: each column's sums gathered from the row sums,
// its colours, and the bytes packed as BGR into the row; then the pixels near a rounding edge
// worked out again in doubles, and columns reading nothing left black.
void row_pixels_avx2(const RowSpans& in, const RowColours& c, uint8_t* out) {
  const size_t n = (static_cast<size_t>(in.width) + 7) / 8 * 8;
  const __m256i two = _mm256_set1_epi32(2), step = _mm256_set1_epi32(in.chroma_step);
  for (size_t k = 0; k < n; k += 8) {
    const __m256i count = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.count + k));
    __m256i ly = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.luma + k));
    __m256i lc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.chroma + k));
    __m256i sy = _mm256_setzero_si256(), su = sy, sv = sy;
    for (int t = 0; t < in.most; ++t) {
      const __m256i on = _mm256_cmpgt_epi32(count, _mm256_set1_epi32(t));
      const __m256i none = _mm256_setzero_si256();
      sy = _mm256_add_epi32(sy, _mm256_mask_i32gather_epi32(none, in.y, ly, on, 4));
      su = _mm256_add_epi32(su, _mm256_mask_i32gather_epi32(none, in.cb, lc, on, 4));
      sv = _mm256_add_epi32(sv, _mm256_mask_i32gather_epi32(none, in.cr, lc, on, 4));
      ly = _mm256_add_epi32(ly, two);
      lc = _mm256_add_epi32(lc, step);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(const_cast<int32_t*>(c.sy) + k), sy);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(const_cast<int32_t*>(c.su) + k), su);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(const_cast<int32_t*>(c.sv) + k), sv);
  }
  row_colours_avx2(in, c, out);
}

// The same from 16-bit row sums: each column's sums picked from the eight sums at its first
// read sample, a few loads in place of a gather per read column.
void row_pixels16_avx2(const RowSpans& in, const int16_t* y, const int16_t* cb, const int16_t* cr,
                       const int16_t* pick_luma, const int16_t* pick_chroma, const RowColours& c,
                       uint8_t* out) {
  const size_t n = (static_cast<size_t>(in.width) + 7) / 8 * 8;
  picked_sums_avx2(y, in.luma, pick_luma, const_cast<int32_t*>(c.sy), n);
  picked_sums_avx2(cb, in.chroma, pick_chroma, const_cast<int32_t*>(c.su), n);
  picked_sums_avx2(cr, in.chroma, pick_chroma, const_cast<int32_t*>(c.sv), n);
  row_colours_avx2(in, c, out);
}

// A row's colours from its columns' sums, packed as BGR, with the pixels near a rounding edge
// worked out again in doubles and columns reading nothing left black.
void row_colours_avx2(const RowSpans& in, const RowColours& c, uint8_t* out) {
  const size_t n = (static_cast<size_t>(in.width) + 7) / 8 * 8;
  colour_row_avx2(c, n);
  // B, G, R of four pixels a 128-bit half, as 12 bytes at its start.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const size_t W = static_cast<size_t>(in.width);
  for (size_t k = 0; k < n; k += 8) {
    auto lanes = [&](const int32_t* a) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    };
    const __m256i px = _mm256_shuffle_epi8(
        _mm256_or_si256(_mm256_or_si256(lanes(c.b), _mm256_slli_epi32(lanes(c.g), 8)),
                        _mm256_slli_epi32(lanes(c.r), 16)),
        pack);
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), px);
    uint8_t* p = out + k * 3;
    if (k + 8 <= W) {
      std::memcpy(p, bytes, 12);
      std::memcpy(p + 12, bytes + 16, 12);
    } else {
      const size_t left = W - k;
      std::memcpy(p, bytes, std::min<size_t>(left, 4) * 3);
      if (left > 4) std::memcpy(p + 12, bytes + 16, (left - 4) * 3);
    }
    // Pixels to mend: near an edge, or reading nothing.
    const __m256i empty = _mm256_cmpeq_epi32(lanes(in.count), _mm256_setzero_si256());
    unsigned mend = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(lanes(c.edge), empty))));
    while (mend) {
      const size_t j = k + static_cast<size_t>(__builtin_ctz(mend));
      mend &= mend - 1;
      if (j >= W) break;
      uint8_t* q = out + j * 3;
      const int cells = in.rows * in.count[j];
      if (cells == 0)
        q[0] = q[1] = q[2] = 0;
      else
        exact_pixel(q, c.sy[j], c.su[j], c.sv[j], cells);
    }
  }
}
#pragma GCC pop_options

// The wide forms where the processor runs them, asked once.
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
std::atomic<bool> wide_conversion{has_avx2()};

}  // namespace

void use_plain_conversion(bool on) { wide_conversion.store(!on && has_avx2()); }

namespace {

void add_row(bool wide, int32_t* to, const uint8_t* from, size_t n, bool first, ptrdiff_t ahead) {
  wide ? add_row_avx2(to, from, n, first, ahead) : add_row_plain(to, from, n, first);
}

}  // namespace

void cpu_frame_to_pixels(Bytes& out, const YuvView& s, int W, int H) {
  out.assign(static_cast<size_t>(W) * H * 3, 0);
  int64_t w = s.width, h = s.height;
  // The column spans are the same on every row: their read positions are worked out once,
  // as byte offsets into the luma row and the chroma row. Averages are sums of whole numbers
  // divided once, by factors the plan holds for each count.
  thread_local ConvertPlan plan;
  const bool planar = s.v != nullptr;
  plan.make(w, h, W, H, planar);
  const auto& spans = plan.spans;
  const int step = plan.chroma_step;
  auto& row_y = plan.row_y;
  auto& row_u = plan.row_u;
  auto& row_v = plan.row_v;
  // The read rows are added up whole, sample by sample, and each span then sums its read
  // columns from those totals: the same sums as adding the read positions one by one. The
  // colours of a row are then worked out eight pixels at a time.
  const int32_t* sum_cb = row_u.data();
  const int32_t* sum_cr = planar ? row_v.data() : row_u.data() + 1;
  ConvertPlan::Lane& L = plan.lane;
  const RowColours colours{L.sy.data(),     L.su.data(),       L.sv.data(),       L.y.data(),
                           L.blue.data(),   L.green_cb.data(), L.green_cr.data(), L.red.data(),
                           L.margin.data(), L.b.data(),        L.g.data(),        L.r.data(),
                           L.edge.data()};
  const bool wide = wide_conversion.load(std::memory_order_relaxed);
  // Narrow: the row sums in 16 bits, twice the samples an instruction, and each column's
  // sums picked without a gather.
  const bool narrow = wide && plan.narrow;
  for (int i = 0; i < H; ++i) {
    int64_t r0 = i * h / H;
    int64_t r1 = std::min(std::max((i + 1) * h / H, r0 + 1), h);
    int rows = r0 < h ? static_cast<int>((r1 - r0 + 1) / 2) : 0;
    if (rows == 0) continue;
    if (narrow) {
      // Read rows r0, r0 + 2, ... and the chroma rows under them, r0 / 2, r0 / 2 + 1, ...
      const int64_t next = (i + 1) * h / H;
      const ptrdiff_t ahead = next < h ? static_cast<ptrdiff_t>((next - r0) * s.y_pitch) : 0;
      const ptrdiff_t c_ahead =
          next < h ? static_cast<ptrdiff_t>((next / 2 - r0 / 2) * s.c_pitch) : 0;
      const size_t crow = static_cast<size_t>(r0 / 2) * s.c_pitch;
      add_rows16_avx2(plan.row16_y.data(), s.y + r0 * s.y_pitch, 2 * ptrdiff_t{s.y_pitch}, rows,
                      row_y.size(), ahead);
      add_rows16_avx2(plan.row16_u.data(), s.u + crow, s.c_pitch, rows, row_u.size(), c_ahead);
      if (planar)
        add_rows16_avx2(plan.row16_v.data(), s.v + crow, s.c_pitch, rows, row_v.size(), c_ahead);
    }
    for (int64_t r = r0; r < r1 && !narrow; r += 2) {
      const bool first = r == r0;
      // The next read row: two on in this span, or the first of the next span.
      const int64_t next = r + 2 < r1 ? r + 2 : (i + 1) * h / H;
      const ptrdiff_t ahead = next < h ? static_cast<ptrdiff_t>((next - r) * s.y_pitch) : 0;
      const ptrdiff_t c_ahead =
          next < h ? static_cast<ptrdiff_t>((next / 2 - r / 2) * s.c_pitch) : 0;
      size_t crow = static_cast<size_t>(r / 2) * s.c_pitch;
      add_row(wide, row_y.data(), s.y + r * s.y_pitch, row_y.size(), first, ahead);
      add_row(wide, row_u.data(), s.u + crow, row_u.size(), first, c_ahead);
      if (planar) add_row(wide, row_v.data(), s.v + crow, row_v.size(), first, c_ahead);
    }
    plan.terms_for_rows(rows);
    if (narrow) {
      const RowSpans in{row_y.data(),    sum_cb,         sum_cr, step, L.luma.data(),
                        L.chroma.data(), L.count.data(), L.most, rows, W};
      const int16_t* cb16 = plan.row16_u.data();
      const int16_t* cr16 = planar ? plan.row16_v.data() : plan.row16_u.data() + 1;
      row_pixels16_avx2(in, plan.row16_y.data(), cb16, cr16, plan.pick_luma.data(),
                        plan.pick_chroma.data(), colours, &out[static_cast<size_t>(i) * W * 3]);
      continue;
    }
    if (wide) {
      const RowSpans in{row_y.data(),    sum_cb,         sum_cr, step, L.luma.data(),
                        L.chroma.data(), L.count.data(), L.most, rows, W};
      row_pixels_avx2(in, colours, &out[static_cast<size_t>(i) * W * 3]);
      continue;
    }
    for (int j = 0; j < W; ++j) {
      const ConvertPlan::Span sp = spans[j];
      int sy = 0, su = 0, sv = 0;
      const int32_t* ly = row_y.data() + sp.luma;
      const int32_t *lu = sum_cb + sp.chroma, *lv = sum_cr + sp.chroma;
      for (int k = 0; k < sp.count; ++k) {
        sy += ly[2 * k];
        su += lu[k * step];
        sv += lv[k * step];
      }
      L.sy[j] = sy;
      L.su[j] = su;
      L.sv[j] = sv;
    }
    colour_row_plain(colours, L.sy.size());
    uint8_t* p = &out[static_cast<size_t>(i) * W * 3];
    for (int j = 0; j < W; ++j, p += 3) {
      const int n = rows * spans[j].count;
      if (n == 0) continue;
      if (L.edge[j]) {
        exact_pixel(p, L.sy[j], L.su[j], L.sv[j], n);
        continue;
      }
      p[0] = static_cast<uint8_t>(L.b[j]);
      p[1] = static_cast<uint8_t>(L.g[j]);
      p[2] = static_cast<uint8_t>(L.r[j]);
    }
  }
}

void nv12_to_bgra(const YuvView& s, bool bt601, bool full, Bytes& out) {
  out.resize(static_cast<size_t>(s.width) * s.height * 4);
  for (int r = 0; r < s.height; ++r)
    for (int c = 0; c < s.width; ++c) {
      double Y = s.luma(r, c), Cb = s.cb(r, c) - 128.0, Cr = s.cr(r, c) - 128.0;
      if (!full) {
        Y = (Y - 16) * 1.1643835616438356;
        Cb *= 1.1383928571428572;
        Cr *= 1.1383928571428572;
      }
      double b, g, rr;
      if (bt601) {
        b = Y + 1.772 * Cb;
        g = Y - 0.344136 * Cb - 0.714136 * Cr;
        rr = Y + 1.402 * Cr;
      } else {
        b = Y + 1.8556 * Cb;
        g = Y - 0.187324 * Cb - 0.468124 * Cr;
        rr = Y + 1.5748 * Cr;
      }
      uint8_t* p = &out[(static_cast<size_t>(r) * s.width + c) * 4];
      p[0] = clamp_round(b);
      p[1] = clamp_round(g);
      p[2] = clamp_round(rr);
      p[3] = 255;
    }
}

Fit crop_and_fit(int w, int h, int box_w, int box_h, int crop_x, int crop_y, int crop_w,
                 int crop_h) {
  Fit f;
  if (crop_w < 1 || crop_h < 1) {
    f.cw = w;
    f.ch = h;
  } else {
    f.x = std::clamp(crop_x, 0, w - 1);
    f.y = std::clamp(crop_y, 0, h - 1);
    f.cw = std::min(w - f.x, crop_w);
    f.ch = std::min(h - f.y, crop_h);
  }
  double s = box_w < f.cw ? static_cast<double>(box_w) / f.cw : 1.0;
  if (f.ch * s > box_h) s = static_cast<double>(box_h) / f.ch;
  f.scale = s;
  f.out_w = std::max(1, static_cast<int>(f.cw * s));
  f.out_h = std::max(1, static_cast<int>(f.ch * s));
  return f;
}

Bytes bmp_picture(const Bytes& bgra, int width, int height) {
  Bytes out(54 + bgra.size(), 0);
  auto le = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  le(2, static_cast<uint32_t>(54 + bgra.size()));
  le(10, 54);
  le(14, 40);
  le(18, static_cast<uint32_t>(width));
  le(22, static_cast<uint32_t>(-height));
  out[26] = 1;
  out[28] = 32;
  if (!bgra.empty()) std::memcpy(out.data() + 54, bgra.data(), bgra.size());
  return out;
}

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpeg_fail(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

}  // namespace

Bytes encode_jpeg(const Bytes& bgr, int width, int height) {
  if (width < 1 || height < 1 || bgr.size() < static_cast<size_t>(width) * height * 3) return {};
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &mem_size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 82, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&bgr[static_cast<size_t>(c.next_scanline) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + mem_size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

Bytes jpeg_of_bmp(const Bytes& bmp) {
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return {};
  auto le = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(bmp[at]) | uint32_t(bmp[at + 1]) << 8 |
                                uint32_t(bmp[at + 2]) << 16 | uint32_t(bmp[at + 3]) << 24);
  };
  const int32_t offset = le(10), width = le(18), height = -le(22);
  if (offset != 54 || bmp[28] != 32 || width < 1 || height < 1 || width > 16384 || height > 16384 ||
      bmp.size() < 54 + static_cast<size_t>(width) * height * 4)
    return {};
  Bytes bgr(static_cast<size_t>(width) * height * 3);
  const uint8_t* src = bmp.data() + 54;
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    bgr[i * 3] = src[i * 4];
    bgr[i * 3 + 1] = src[i * 4 + 1];
    bgr[i * 3 + 2] = src[i * 4 + 2];
  }
  return encode_jpeg(bgr, width, height);
}

Bytes encode_png(const Bytes& bgra, int width, int height) {
  if (width < 1 || height < 1 || bgra.size() < static_cast<size_t>(width) * height * 4) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  Bytes out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The alpha byte is ignored: 32-bit BGR in, RGB out.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int r = 0; r < height; ++r)
    png_write_row(png, const_cast<uint8_t*>(&bgra[static_cast<size_t>(r) * width * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// First frame whose time + 40 ms is not before the target, at most 600 frames.
bool frame_near(VideoReader& r, int64_t target, YuvView& v) {
  r.seek(target);
  int64_t t = 0;
  for (int i = 0; i < 600; ++i) {
    if (!r.next(v, t)) return false;
    if (t + 400000 >= target) return true;
  }
  return false;
}

}  // namespace

namespace {

struct PreviewFrame {
  std::string path;
  int64_t position = -1;
  Bytes bgra;
  int width = 0, height = 0;
};

thread_local PreviewFrame preview_frame;
std::atomic<uint64_t> frames_decoded{0};

}  // namespace

uint64_t preview_frames_decoded() { return frames_decoded.load(); }

void release_preview_decoder() { preview_frame = PreviewFrame{}; }

Bytes decode_video_frame_at(const std::string& path, double time_ms, int box_w, int box_h,
                            int crop_x, int crop_y, int crop_w, int crop_h) {
  int64_t position = static_cast<int64_t>(time_ms * 10000);
  PreviewFrame& held = preview_frame;
  if (held.position != position || held.path != path) {
    held = PreviewFrame{};
    VideoReader r;
    if (!r.open(path, false, 2)) return {};
    YuvView yuv;
    if (!frame_near(r, position, yuv)) return {};
    nv12_to_bgra(yuv, r.bt601(), r.full_range(), held.bgra);
    frames_decoded.fetch_add(1);
    held.path = path;
    held.position = position;
    held.width = yuv.width;
    held.height = yuv.height;
  }
  const Bytes& full = held.bgra;
  struct {
    int width, height;
  } v{held.width, held.height};
  Fit f = crop_and_fit(v.width, v.height, box_w, box_h, crop_x, crop_y, crop_w, crop_h);
  Bytes out(static_cast<size_t>(f.out_w) * f.out_h * 4);
  for (int i = 0; i < f.out_h; ++i) {
    int sr = std::min(static_cast<int>(std::floor((i + 0.5) / f.scale)) + f.y, v.height - 1);
    for (int j = 0; j < f.out_w; ++j) {
      int sc = std::min(f.x + static_cast<int>(std::floor((j + 0.5) / f.scale)), v.width - 1);
      std::memcpy(&out[(static_cast<size_t>(i) * f.out_w + j) * 4],
                  &full[(static_cast<size_t>(sr) * v.width + sc) * 4], 4);
    }
  }
  return bmp_picture(out, f.out_w, f.out_h);
}

bool decode_frame_cpu(const std::string& path, double time_ms, Bytes& out, int& width,
                      int& height) {
  VideoReader r;
  if (!r.open(path, false, 2)) return false;
  int64_t target = static_cast<int64_t>(time_ms * 10000);
  if (!r.seek(target)) return false;
  YuvView v;
  int64_t t = 0;
  bool have = false;
  for (int i = 0; i < 2000; ++i) {
    if (!r.next(v, t)) break;
    if (t > target + 10000 && have) break;
    nv12_to_bgra(v, r.bt601(), r.full_range(), out);
    width = v.width;
    height = v.height;
    have = true;
    if (t > target + 10000) break;
  }
  return have;
}

}  // namespace rovel::native
