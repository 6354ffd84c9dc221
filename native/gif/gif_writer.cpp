/*
 * Turns a run of pictures into an animated GIF, encoding for each one the rectangle that differs
 * from the canvas. start comes first, then add_frame in time order, then finish. add_frame marks
 * the changed pixels and encodes them into pending_; the next changed picture, or finish, gives
 * that frame its delay and moves it to out_bytes_, which flush writes out. Encoding gathers
 * colours into buckets, cuts them down when the palette cannot hold them, picks an index per pixel
 * and packs the indices. The lookup tables outlive a frame and must be back at -1 before the next.
 */
#include "native/gif/gif_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "native/common/result.h"

namespace rovel::native {
namespace {

// Six bits for each of three channels: the size of the tables that key_of indexes.
constexpr uint32_t kKeys = 1u << 18;
constexpr size_t kFlushAt = 1u << 20;
constexpr size_t kWriteChunk = 1u << 24;
// A power of two, as probing wraps with a mask. Fewer than 4096 pairs are held at once, so at
// least half the slots stay free and a probe ends.
constexpr int kHashSize = 8192;

// Drops the low two bits of each channel: 31, 46, 61 become 7, 11, 15, and the key is 7 * 4096 +
// 11 * 64 + 15 = 29391.
inline uint32_t key_of(uint32_t c) {
  return (((c >> 16 & 0xff) >> 2) << 12) | (((c >> 8 & 0xff) >> 2) << 6) | ((c & 0xff) >> 2);
}
inline int ch(uint32_t c, int i) { return static_cast<int>(c >> (16 - 8 * i) & 0xff); }
inline uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
inline bool near3(uint32_t a, uint32_t b) {
  return std::abs(ch(a, 0) - ch(b, 0)) <= 3 && std::abs(ch(a, 1) - ch(b, 1)) <= 3 &&
         std::abs(ch(a, 2) - ch(b, 2)) <= 3;
}
inline bool beyond(uint32_t a, uint32_t b, int limit) {
  return std::abs(ch(a, 0) - ch(b, 0)) > limit || std::abs(ch(a, 1) - ch(b, 1)) > limit ||
         std::abs(ch(a, 2) - ch(b, 2)) > limit;
}
// Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
inline uint32_t mean_of(const ColorBucket& b) {
  if (b.count == 0) return 0;
  uint32_t h = b.count / 2;
  return rgb(static_cast<int>((b.sum_r + h) / b.count), static_cast<int>((b.sum_g + h) / b.count),
             static_cast<int>((b.sum_b + h) / b.count));
}
inline int64_t distance(uint32_t a, uint32_t b) {
  int64_t dr = ch(a, 0) - ch(b, 0), dg = ch(a, 1) - ch(b, 1), db = ch(a, 2) - ch(b, 2);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}
// On a tie the lowest index wins, so the result depends on palette order.
int nearest(uint32_t c, const std::vector<uint32_t>& palette) {
  int best = 0;
  int64_t best_d = INT64_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    int64_t d = distance(c, palette[i]);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}
void put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v & 0xff));
  o.push_back(static_cast<uint8_t>(v >> 8 & 0xff));
}
// Times are in 100 ns, so a hundredth of a second is 100000 units: 149999 rounds to 1 and 150000
// to 2.
int64_t hundredths(int64_t t) { return (t + 50000) / 100000; }

// Holds the ranks 0 to 15 once each; encode_rect turns them into thresholds from 1/32 to 31/32.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

GifWriter::~GifWriter() {
  // finish sets fd_ to -1, so this closes the file of a writer dropped before finish.
  if (fd_ >= 0) ::close(fd_);
}

bool GifWriter::start(const std::string& path, int32_t width, int32_t height) {
  in_memory_ = path.empty();
  if (!in_memory_) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = result_from_errno(errno);
      return false;
    }
  }
  width_ = width;
  height_ = height;
  canvas_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  current_.assign(canvas_.size(), 0);
  changed_.assign(canvas_.size(), 1);
  // Until a frame has been encoded the canvas means nothing, so add_frame takes all pixels as
  // changed and the first frame covers the whole picture.
  has_previous_ = false;
  has_pending_ = false;
  pending_transparent_ = -1;
  first_frame_bytes = later_frame_bytes = frames_written = 0;
  const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a'};
  out_bytes_.insert(out_bytes_.end(), head, head + 6);
  put16(out_bytes_, static_cast<uint32_t>(width));
  put16(out_bytes_, static_cast<uint32_t>(height));
  // No global colour table, since each frame brings its own, then the looping extension with a
  // count of 0, which means repeat for ever.
  const uint8_t rest[] = {0x00, 0x00, 0x00, 0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',
                          'A',  'P',  'E',  '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
  out_bytes_.insert(out_bytes_.end(), rest, rest + sizeof rest);
  return true;
}

bool GifWriter::unchanged(size_t at) const { return changed_[at] == 0; }

// Returns 0 or the error of a flush. A picture without a changed pixel is dropped, and the frame
// before it simply lasts longer, as its delay is still open.
int32_t GifWriter::add_frame(const uint8_t* pixels, int32_t row_pitch, int64_t time) {
  const int w = width_, h = height_;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    // The offset is signed, so a negative pitch walks through rows stored bottom-up.
    const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * row_pitch;
    uint32_t* cur = &current_[static_cast<size_t>(y) * w];
    const uint32_t* can = &canvas_[static_cast<size_t>(y) * w];
    uint8_t* chg = &changed_[static_cast<size_t>(y) * w];
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
      cur[x] = c;
      // Noted once here: the encoding passes ask again for every pixel of the rectangle.
      chg[x] = !has_previous_ || (c != can[x] && !near3(c, can[x]));
      if (chg[x]) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first >= 0) {
      x0 = std::min(x0, first);
      x1 = std::max(x1, last);
      y0 = std::min(y0, y);
      // Rows come in rising order, so the latest changed row is the bottom one.
      y1 = y;
    }
  }
  if (x1 < 0) return 0;
  // Must come before encode_rect, which overwrites pending_ and pending_transparent_ with the new
  // frame.
  if (has_pending_) commit_pending(time);
  // The first frame counts from 0 whatever its own time: if it comes at 300000 and the next at
  // 1000000, its delay is 10 hundredths, not 7.
  pending_time_ = has_previous_ ? time : 0;
  encode_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  has_previous_ = true;
  has_pending_ = true;
  if (out_bytes_.size() > kFlushAt) return flush();
  return 0;
}

void GifWriter::commit_pending(int64_t time) {
  // Both ends are rounded before subtracting, so rounding errors do not add up: frames at 0,
  // 333333 and 666666 get delays of 3 and then 4.
  int64_t delay = hundredths(time) - hundredths(pending_time_);
  // The field has 16 bits. The floor of 1 also covers an end time at or before the frame's start.
  delay = std::max<int64_t>(std::min<int64_t>(delay, 65535), 1);
  // The 0x04 in the flags asks viewers to leave the frame in place, which the transparent pixels
  // of later frames rely on. Without transparency the flag bit is clear and the index byte of 0
  // has no effect.
  const uint8_t gce[] = {0x21,
                         0xF9,
                         0x04,
                         static_cast<uint8_t>(0x04 | (pending_transparent_ >= 0 ? 1 : 0)),
                         static_cast<uint8_t>(delay & 0xff),
                         static_cast<uint8_t>(delay >> 8),
                         static_cast<uint8_t>(pending_transparent_ >= 0 ? pending_transparent_ : 0),
                         0x00};
  out_bytes_.insert(out_bytes_.end(), gce, gce + 8);
  out_bytes_.insert(out_bytes_.end(), pending_.begin(), pending_.end());
  (frames_written == 0 ? first_frame_bytes : later_frame_bytes) += pending_.size() + 8;
  ++frames_written;
  pending_.clear();
  has_pending_ = false;
}

// Expects a rectangle inside the picture and changed_ filled for it. Leaves the image block in
// pending_ and brings canvas_ up to date; the first pass gathers colours, the second picks
// indices.
void GifWriter::encode_rect(int rx, int ry, int rw, int rh) {
  if (bucket_of_key_.empty()) bucket_of_key_.assign(kKeys, -1);
  buckets_.clear();
  bool transparency = false;
  const int w = width_;
  for (int y = ry; y < ry + rh; ++y)
    for (int x = rx; x < rx + rw; ++x) {
      size_t at = static_cast<size_t>(y) * w + x;
      if (unchanged(at)) {
        transparency = true;
        continue;
      }
      uint32_t c = current_[at];
      uint32_t k = key_of(c);
      // The reference points into bucket_of_key_, not buckets_, so it survives the push_back
      // below.
      int32_t& b = bucket_of_key_[k];
      if (b < 0) {
        b = static_cast<int32_t>(buckets_.size());
        buckets_.push_back({0, 0, 0, 0, k});
      }
      ColorBucket& cb = buckets_[static_cast<size_t>(b)];
      cb.sum_r += static_cast<uint32_t>(ch(c, 0));
      cb.sum_g += static_cast<uint32_t>(ch(c, 1));
      cb.sum_b += static_cast<uint32_t>(ch(c, 2));
      ++cb.count;
    }
  // One of the 256 indices is set aside when the rectangle has unchanged pixels.
  const uint32_t limit = transparency ? 255 : 256;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> bucket_index(buckets_.size());
  const bool reduced = buckets_.size() > limit;
  if (reduced) {
    // Reorders buckets_, so bucket_index can be filled only after it.
    median_cut(limit, palette);
    for (size_t i = 0; i < buckets_.size(); ++i)
      bucket_index[i] = static_cast<uint8_t>(nearest(mean_of(buckets_[i]), palette));
  } else {
    for (size_t i = 0; i < buckets_.size(); ++i) {
      palette.push_back(mean_of(buckets_[i]));
      bucket_index[i] = static_cast<uint8_t>(i);
    }
  }
  // Rounded up: a width of 33 gives 3 blocks, the last one pixel wide.
  const int bx = (rw + 15) / 16, by = (rh + 15) / 16;
  if (reduced) {
    block_dither_.assign(static_cast<size_t>(bx) * by, 0);
    for (int j = 0; j < by; ++j)
      for (int i = 0; i < bx; ++i)
        block_dither_[static_cast<size_t>(j) * bx + i] = block_wants_dither(
            rx + i * 16, ry + j * 16, std::min(16, rw - i * 16), std::min(16, rh - j * 16));
    if (index_cache_.empty()) index_cache_.assign(kKeys, -1);
  }
  // The table size is a power of two: 5 colours and a transparent entry make 6, which takes 3 bits
  // and 8 entries.
  const size_t n = palette.size() + (transparency ? 1 : 0);
  int bits = 1;
  while ((size_t{1} << bits) < n) ++bits;
  const int transparent = transparency ? static_cast<int>(palette.size()) : -1;

  indices_.resize(static_cast<size_t>(rw) * rh);
  size_t o = 0;
  for (int y = ry; y < ry + rh; ++y)
    for (int x = rx; x < rx + rw; ++x, ++o) {
      size_t at = static_cast<size_t>(y) * w + x;
      if (unchanged(at)) {
        indices_[o] = static_cast<uint8_t>(transparent);
        continue;
      }
      uint32_t d = current_[at];
      // The first pass gave a bucket to the key of each changed pixel, so this lookup does not
      // meet -1.
      int idx = bucket_index[static_cast<size_t>(bucket_of_key_[key_of(d)])];
      if (reduced && block_dither_[static_cast<size_t>((y - ry) / 16) * bx + (x - rx) / 16]) {
        int e = nearest_cached(d, palette);
        uint32_t E = palette[static_cast<size_t>(e)];
        int de[3], pe[3];
        bool close = true;
        for (int c = 0; c < 3; ++c) {
          de[c] = ch(d, c) - ch(E, c);
          // A colour within 3 of its palette entry in all channels is left undithered.
          if (de[c] < -3 || de[c] > 3) close = false;
        }
        idx = e;
        if (!close) {
          int r[3];
          // Mirrors the entry through the wanted colour to look for a partner on the other side:
          // wanted 100 with entry 90 searches near 110.
          for (int c = 0; c < 3; ++c) r[c] = std::clamp(2 * ch(d, c) - ch(E, c), 0, 255);
          int t = nearest_cached(rgb(r[0], r[1], r[2]), palette);
          if (t != e) {
            uint32_t P = palette[static_cast<size_t>(t)];
            double v = 0, dot = 0;
            for (int c = 0; c < 3; ++c) {
              pe[c] = ch(P, c) - ch(E, c);
              v += static_cast<double>(pe[c]) * pe[c];
              dot += static_cast<double>(de[c]) * pe[c];
            }
            // How far the wanted colour lies from E towards P. Grey 100 between 90 and 110 gives
            // 0.5, so ranks 0 to 7, half of the cells, take P. Two entries of equal colour give v
            // = 0 and keep E.
            double f = v == 0 ? 0 : dot / v;
            // Uses picture coordinates, not those of the rectangle, so the pattern stays still
            // when the rectangle moves between frames.
            double threshold = (kBayer[y & 3][x & 3] + 0.5) * 0.0625;
            if (f > threshold) idx = t;
          }
        }
      }
      indices_[o] = static_cast<uint8_t>(idx);
      // Keeps the true colour, not the palette's, so palette error is not taken for a change next
      // time. Unchanged pixels keep their old value, so slow drift adds up: from 100, 102 is
      // skipped but 104 is drawn.
      canvas_[at] = d;
    }
  // Resets just the entries this frame used, which is far cheaper than refilling 262144 of them.
  // The cached indices must go too, as they refer to this palette.
  for (const ColorBucket& b : buckets_) bucket_of_key_[b.key] = -1;
  for (uint32_t k : cached_keys_) index_cache_[k] = -1;
  cached_keys_.clear();

  pending_.clear();
  pending_.push_back(0x2C);
  put16(pending_, static_cast<uint32_t>(rx));
  put16(pending_, static_cast<uint32_t>(ry));
  put16(pending_, static_cast<uint32_t>(rw));
  put16(pending_, static_cast<uint32_t>(rh));
  pending_.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
  // The table must have its full power-of-two length; entries past the palette, the transparent
  // one included, are black.
  for (size_t i = 0; i < (size_t{1} << bits); ++i) {
    uint32_t c = i < palette.size() ? palette[i] : 0;
    pending_.push_back(static_cast<uint8_t>(ch(c, 0)));
    pending_.push_back(static_cast<uint8_t>(ch(c, 1)));
    pending_.push_back(static_cast<uint8_t>(ch(c, 2)));
  }
  // GIF wants a minimum code size of at least 2, even for a two-colour table.
  lzw(indices_.data(), indices_.size(), std::max(2, bits));
  pending_transparent_ = transparent;
}

// The score is the squared distance of the bucket means from the box mean, weighted by pixels: one
// pixel each of grey 10 and 14 gives 12 + 12 = 24. It is 0 for a single bucket, which median_cut
// reads as not worth splitting.
void GifWriter::box_stats(ColorBox& box) const {
  uint64_t pixels = 0;
  double sr = 0, sg = 0, sb = 0;
  for (uint32_t i = box.first; i < box.end; ++i) {
    pixels += buckets_[i].count;
    sr += buckets_[i].sum_r;
    sg += buckets_[i].sum_g;
    sb += buckets_[i].sum_b;
  }
  box.pixels = pixels;
  box.score = 0;
  if (box.end - box.first <= 1 || pixels == 0) return;
  double r0 = sr / static_cast<double>(pixels), g0 = sg / static_cast<double>(pixels),
         b0 = sb / static_cast<double>(pixels);
  double score = 0;
  for (uint32_t i = box.first; i < box.end; ++i) {
    const ColorBucket& b = buckets_[i];
    if (b.count == 0) continue;
    double n = b.count, r = b.sum_r / n - r0, g = b.sum_g / n - g0, bl = b.sum_b / n - b0;
    score += n * (r * r + g * g + bl * bl);
  }
  box.score = static_cast<uint64_t>(score);
}

// Splits the box with the highest score until there are k boxes or none is worth it. Boxes are
// contiguous ranges that together cover buckets_, so sorting inside one leaves the others alone.
void GifWriter::median_cut(uint32_t k, std::vector<uint32_t>& palette) {
  std::vector<ColorBox> boxes;
  std::vector<uint64_t> order;
  std::vector<ColorBucket> moved;
  order.reserve(buckets_.size());
  moved.reserve(buckets_.size());
  ColorBox all{0, static_cast<uint32_t>(buckets_.size()), 0, 0};
  box_stats(all);
  boxes.push_back(all);
  while (boxes.size() < k) {
    size_t pick = 0;
    for (size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].score > boxes[pick].score) pick = i;
    // Leaves a palette of fewer than k colours.
    if (boxes[pick].score == 0) break;
    ColorBox box = boxes[pick];
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (uint32_t i = box.first; i < box.end; ++i) {
      uint32_t m = mean_of(buckets_[i]);
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], ch(m, c));
        hi[c] = std::max(hi[c], ch(m, c));
      }
    }
    // Strict comparisons: on equal widths red goes before green, and green before blue.
    int channel = hi[1] - lo[1] > hi[0] - lo[0] ? 1 : 0;
    if (hi[2] - lo[2] > hi[channel] - lo[channel]) channel = 2;
    // Equal means go in the order of the next widest channel, then the last: a cut through
    // a run of equal values still parts it by colour, and the palette follows from the
    // colours alone, not from where they first appeared.
    int second = channel == 0 ? 1 : 0, third = 3 - channel - second;
    if (hi[third] - lo[third] > hi[second] - lo[second]) std::swap(second, third);
    // Each bucket's rank is worked out once, above its place, and the box is moved into that
    // order: two buckets never share a rank, as their keys differ.
    order.clear();
    for (uint32_t i = box.first; i < box.end; ++i) {
      uint32_t m = mean_of(buckets_[i]);
      uint64_t rank =
          static_cast<uint64_t>(ch(m, channel) << 16 | ch(m, second) << 8 | ch(m, third));
      // The rank sits in the high half and the place in the low half, so sorting plain integers
      // orders by rank and the cast below gets the place back.
      order.push_back(rank << 32 | i);
    }
    std::sort(order.begin(), order.end());
    moved.clear();
    for (uint64_t o : order) moved.push_back(buckets_[static_cast<uint32_t>(o)]);
    std::copy(moved.begin(), moved.end(), buckets_.begin() + box.first);
    uint64_t running = 0;
    uint32_t split = box.first;
    for (uint32_t i = box.first; i < box.end; ++i) {
      running += buckets_[i].count;
      split = i;
      if (2 * running >= box.pixels) break;
    }
    // Leaves at least one bucket for the upper box: with counts 1, 1, 6 half is reached at the
    // last bucket, and the cut moves back to the second. A nonzero score means two buckets or
    // more, so end - 2 stays inside the box.
    split = std::min(split, box.end - 2);
    ColorBox lower{box.first, split + 1, 0, 0}, upper{split + 1, box.end, 0, 0};
    box_stats(lower);
    box_stats(upper);
    boxes[pick] = lower;
    boxes.push_back(upper);
  }
  // The sorting moved buckets, so the keys must point to their new places before encode_rect looks
  // them up.
  for (size_t i = 0; i < buckets_.size(); ++i)
    bucket_of_key_[buckets_[i].key] = static_cast<int32_t>(i);
  palette.clear();
  for (const ColorBox& b : boxes) {
    uint64_t sr = 0, sg = 0, sb = 0;
    for (uint32_t i = b.first; i < b.end; ++i) {
      sr += buckets_[i].sum_r;
      sg += buckets_[i].sum_g;
      sb += buckets_[i].sum_b;
    }
    uint64_t n = b.pixels ? b.pixels : 1;
    palette.push_back(rgb(static_cast<int>((sr + n / 2) / n), static_cast<int>((sg + n / 2) / n),
                          static_cast<int>((sb + n / 2) / n)));
  }
}

// Accepts a gentle gradient: no step over 8 between neighbours, at least half the pixels changed,
// a channel range of 10 or more and six different keys.
bool GifWriter::block_wants_dither(int x0, int y0, int bw, int bh) const {
  int counted = 0;
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  uint32_t keys[8];
  int nkeys = 0;
  const int w = width_;
  for (int y = y0; y < y0 + bh; ++y)
    for (int x = x0; x < x0 + bw; ++x) {
      size_t at = static_cast<size_t>(y) * w + x;
      if (unchanged(at)) continue;
      ++counted;
      uint32_t c = current_[at];
      // At the block's edge a pixel is compared with itself, so a step between two blocks does not
      // count.
      uint32_t left = x > x0 ? current_[at - 1] : c;
      uint32_t up = y > y0 ? current_[at - static_cast<size_t>(w)] : c;
      if (beyond(c, left, 8) || beyond(c, up, 8)) return false;
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], ch(c, i));
        hi[i] = std::max(hi[i], ch(c, i));
      }
      if (nkeys < 8) {
        uint32_t k = key_of(c);
        if (std::find(keys, keys + nkeys, k) == keys + nkeys) keys[nkeys++] = k;
      }
    }
  int range = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  return counted >= (bw * bh) / 2 && range >= 10 && nkeys >= 6;
}

// The cache goes by key, not by exact colour: the first colour asked for with a key decides the
// answer for others sharing it within the frame.
int GifWriter::nearest_cached(uint32_t color, const std::vector<uint32_t>& palette) {
  uint32_t k = key_of(color);
  int32_t& slot = index_cache_[k];
  if (slot < 0) {
    slot = nearest(color, palette);
    cached_keys_.push_back(k);
  }
  return slot;
}

// Appends the code size, the packed data and its end mark to pending_. With m = 2 the indices 1 1
// 1 1 become the codes 4 (clear), 1, 6 (the pair 1 1), 1 and 5 (end).
void GifWriter::lzw(const uint8_t* idx, size_t n, int m) {
  if (hash_keys_.empty()) {
    hash_keys_.assign(kHashSize, -1);
    hash_codes_.assign(kHashSize, 0);
  }
  std::vector<uint8_t> packed;
  packed.reserve(n);
  uint64_t acc = 0;
  int acc_bits = 0;
  const int clear = 1 << m, end_code = clear + 1;
  int next = clear + 2, size = m + 1, largest = (1 << size) - 1;
  auto emit = [&](int code) {
    // Codes are packed from the low bit up, as GIF wants.
    acc |= static_cast<uint64_t>(code) << acc_bits;
    acc_bits += size;
    while (acc_bits >= 8) {
      packed.push_back(static_cast<uint8_t>(acc & 0xff));
      acc >>= 8;
      acc_bits -= 8;
    }
    if (code == clear) {
      size = m + 1;
      largest = (1 << size) - 1;
    } else if (next > largest && size < 12) {
      // Runs before the caller numbers the new pair. With m = 2, pairs take codes 6 and 7, the
      // third data code still goes out in 3 bits and the fourth in 4, because a decoder learns
      // each pair one code later.
      ++size;
      largest = size == 12 ? 4096 : (1 << size) - 1;
    }
  };
  std::fill(hash_keys_.begin(), hash_keys_.end(), -1);
  pending_.push_back(static_cast<uint8_t>(m));
  emit(clear);
  if (n > 0) {
    int prefix = idx[0];
    for (size_t i = 1; i < n; ++i) {
      int c = idx[i];
      // The prefix is below 4096 and the index below 256, so a pair is not negative and cannot be
      // mistaken for the free mark -1.
      int32_t pair = prefix << 8 | c;
      // The shift by 19 leaves 13 bits, a slot from 0 to 8191.
      uint32_t slot = (static_cast<uint32_t>(pair) * 0x9E3779B1u) >> 19;
      while (hash_keys_[slot] >= 0 && hash_keys_[slot] != pair) slot = (slot + 1) & (kHashSize - 1);
      if (hash_keys_[slot] == pair) {
        prefix = hash_codes_[slot];
        continue;
      }
      emit(prefix);
      if (next < 4096) {
        hash_keys_[slot] = pair;
        hash_codes_[slot] = static_cast<int16_t>(next++);
      } else {
        // All 4096 codes are taken: forget the pairs and start again. The clear code itself still
        // goes out at the old width, as emit narrows after packing it.
        std::fill(hash_keys_.begin(), hash_keys_.end(), -1);
        next = clear + 2;
        emit(clear);
      }
      prefix = c;
    }
    emit(prefix);
  }
  emit(end_code);
  if (acc_bits > 0) packed.push_back(static_cast<uint8_t>(acc & 0xff));
  // Data goes out in blocks of up to 255 bytes, each after its length: 600 bytes make 255, 255 and
  // 90.
  for (size_t at = 0; at < packed.size(); at += 255) {
    size_t len = std::min<size_t>(255, packed.size() - at);
    pending_.push_back(static_cast<uint8_t>(len));
    pending_.insert(pending_.end(), packed.begin() + static_cast<ptrdiff_t>(at),
                    packed.begin() + static_cast<ptrdiff_t>(at + len));
  }
  pending_.push_back(0x00);
}

// In memory the bytes are dropped and just the counters remain.
int32_t GifWriter::flush() {
  if (in_memory_ || fd_ < 0) {
    out_bytes_.clear();
    return 0;
  }
  size_t done = 0;
  while (done < out_bytes_.size()) {
    size_t want = std::min(kWriteChunk, out_bytes_.size() - done);
    ssize_t r = ::write(fd_, out_bytes_.data() + done, want);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      error_ = result_from_errno(r < 0 ? errno : ENOSPC);
      // Drops what was written, so a later flush goes on from there without repeating bytes.
      out_bytes_.erase(out_bytes_.begin(), out_bytes_.begin() + static_cast<ptrdiff_t>(done));
      return error_;
    }
    done += static_cast<size_t>(r);
  }
  out_bytes_.clear();
  return 0;
}

// end_time closes the delay of the last frame.
int32_t GifWriter::finish(int64_t end_time) {
  if (has_pending_) commit_pending(end_time);
  out_bytes_.push_back(0x3B);
  int32_t r = flush();
  // The file is closed even after a failed flush, whose error is kept; a failing close counts as
  // well, since a write error may surface there.
  if (fd_ >= 0) {
    if (r == 0 && ::close(fd_) != 0)
      r = error_ = result_from_errno(errno);
    else if (r != 0)
      ::close(fd_);
    fd_ = -1;
  }
  return r;
}

}  // namespace rovel::native
