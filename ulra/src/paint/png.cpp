/*
 * Turns rows of RGBA pixels into PNG bytes in two ways: PngWriter drops alpha, filters each row
 * and feeds it to a Deflater, while encode_png_stored keeps alpha and copies the pixels into
 * uncompressed blocks. In the first path, compress() turns buffered bytes into literals and
 * matches, and flush_block() codes a batch of those as one Huffman block. Rows go in from top to
 * bottom, then finish() closes the stream and wraps it in chunks. The lookup tables shared by the
 * checksum, the match coding and the fixed blocks are built once and then only read.
 */
#include "paint/png.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ulra {

namespace {

// Farthest a match may reach back. Being a power of two, it lets kWindowMask turn a position into
// a ring index.
constexpr int32_t kWindow = 32768;
constexpr int32_t kWindowMask = kWindow - 1;
constexpr int32_t kMaxMatch = 258;
// Candidates tried per position; more would find longer matches at the cost of time.
constexpr int32_t kChainBudget = 6;
constexpr int32_t kGoodEnough = 32;
constexpr int32_t kBlockSymbols = 16384;

// A length is sent as a code plus its offset from the code's base: 20 is code 12 (base 19) with
// offset 1 in 2 extra bits. Distances work the same way.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Tables {
  std::array<uint32_t, 256> crc{};
  std::array<uint8_t, 259> length_code{};  // by match length
  std::array<uint8_t, 256> dist_low{};     // by d - 1, d <= 256
  std::array<uint8_t, 256> dist_high{};    // by (d - 1) >> 7
  // Blocks use 286 of these 288 symbols, but the last two must be counted too: without them the
  // 9-bit codes would start at 396 instead of 400.
  std::array<uint8_t, 288> fixed_lit{};
  std::array<uint16_t, 288> fixed_lit_code{};
  std::array<uint8_t, 30> fixed_dist{};
  std::array<uint16_t, 30> fixed_dist_code{};
  Tables();
};

// Canonical codes of RFC 1951, bits reversed for least-significant-first output.
void canonical_codes(const uint8_t* lengths, int32_t n, uint16_t* codes) {
  // Counts the codes of each length, derives the first code per length, then deals codes out in
  // symbol order. Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for 1, 2 and 3 bits, so the
  // symbols get 10, 0, 110 and 111, stored reversed as 01, 0, 011 and 111. Lengths must stay below
  // 16.
  std::array<uint16_t, 16> count{}, next{};
  for (int32_t i = 0; i < n; ++i) count[lengths[i]]++;
  // Unused symbols must not count, or they would push up the first 1-bit code.
  count[0] = 0;
  uint16_t code = 0;
  for (int32_t bits = 1; bits < 16; ++bits) {
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t len = lengths[i];
    if (!len) {
      codes[i] = 0;
      continue;
    }
    uint16_t c = next[len]++;
    uint16_t r = 0;
    for (int32_t b = 0; b < len; ++b) r = static_cast<uint16_t>((r << 1) | ((c >> b) & 1));
    codes[i] = r;
  }
}

Tables::Tables() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc[n] = c;
  }
  for (int32_t code = 0; code < 29; ++code) {
    int32_t span = 1 << kLengthExtra[code];
    for (int32_t l = kLengthBase[code]; l < kLengthBase[code] + span && l <= 258; ++l)
      length_code[l] = static_cast<uint8_t>(code);
  }
  // The span of code 27 runs from 227 to 258, yet 258 belongs to code 28, which needs no extra
  // bits.
  length_code[258] = 28;
  for (int32_t code = 0; code < 30; ++code) {
    int32_t span = 1 << kDistExtra[code];
    // Above 256 one entry can serve 128 distances, because codes from 16 up span whole multiples
    // of 128: 257 to 384 fall on entry 2, code 16.
    for (int32_t d = kDistBase[code]; d < kDistBase[code] + span && d <= kWindow; ++d) {
      if (d <= 256)
        dist_low[d - 1] = static_cast<uint8_t>(code);
      else
        dist_high[(d - 1) >> 7] = static_cast<uint8_t>(code);
    }
  }
  for (int32_t i = 0; i < 288; ++i) fixed_lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  fixed_dist.fill(5);
  canonical_codes(fixed_lit.data(), 288, fixed_lit_code.data());
  canonical_codes(fixed_dist.data(), 30, fixed_dist_code.data());
}

const Tables& tables() {
  static const Tables t;
  return t;
}

void put32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The check covers the type and the data but not the length, so its start is noted after the
// length is written. An empty chunk may pass a null pointer.
void put_chunk(Bytes& out, const char* type, const uint8_t* data, size_t length) {
  put32(out, static_cast<uint32_t>(length));
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (length) out.insert(out.end(), data, data + length);
  put32(out, png_crc32(0, out.data() + at, length + 4));
}

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

}  // namespace

// Inverting on entry and exit lets a result be passed back in as crc to continue over more bytes;
// a new check starts from 0.
uint32_t png_crc32(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = tables().crc;
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(uint32_t adler, const uint8_t* data, size_t length) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (length) {
    // 5552 bytes is the most that can be summed before b could overflow 32 bits, so the modulos
    // run once per batch instead of per byte.
    size_t n = std::min<size_t>(length, 5552);
    length -= n;
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    data += n;
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

// d must lie in 1 to 32768. For 300, 299 >> 7 is 2, and that entry holds code 16.
int32_t dist_code(int32_t d) {
  const Tables& t = tables();
  return d <= 256 ? t.dist_low[d - 1] : t.dist_high[(d - 1) >> 7];
}

std::vector<uint8_t> huffman_lengths(const std::vector<uint32_t>& frequencies, int32_t limit) {
  size_t n = frequencies.size();
  std::vector<uint8_t> lengths(n, 0);
  std::vector<uint32_t> freq = frequencies;
  std::vector<int32_t> used;
  for (size_t i = 0; i < n; ++i)
    if (freq[i] > 0) used.push_back(static_cast<int32_t>(i));
  if (used.empty()) return lengths;
  // A tree of one leaf has depth 0, but a code needs at least one bit.
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return lengths;
  }
  std::vector<uint64_t> weight;
  std::vector<int32_t> parent;
  std::vector<int32_t> depth;
  for (;;) {
    std::stable_sort(used.begin(), used.end(),
                     [&](int32_t a, int32_t b) { return freq[a] < freq[b]; });
    size_t m = used.size();
    weight.assign(2 * m - 1, 0);
    parent.assign(2 * m - 1, -1);
    for (size_t i = 0; i < m; ++i) weight[i] = freq[used[i]];
    size_t leaf = 0, node = m, made = m;
    auto take = [&]() -> size_t {
      // Takes the lighter front of two sorted queues, leaves and merged nodes. Merged weights come
      // out in rising order, so no heap is needed; node >= made means no merged node is waiting.
      // Weights 1, 1, 2, 4 merge into 2, 4 and 8 and give lengths 3, 3, 2, 1.
      if (leaf < m && (node >= made || weight[leaf] <= weight[node])) return leaf++;
      return node++;
    };
    while (made < 2 * m - 1) {
      size_t a = take();
      size_t b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = static_cast<int32_t>(made);
      parent[b] = static_cast<int32_t>(made);
      ++made;
    }
    depth.assign(2 * m - 1, 0);
    int32_t longest = 0;
    // A parent is made after its children and has the higher index, so walking down from the root
    // finds its depth already set.
    for (size_t i = 2 * m - 1; i-- > 0;) {
      if (parent[i] >= 0) depth[i] = depth[parent[i]] + 1;
      if (i < m) longest = std::max(longest, depth[i]);
    }
    if (longest <= limit) {
      for (size_t i = 0; i < m; ++i) lengths[used[i]] = static_cast<uint8_t>(depth[i]);
      return lengths;
    }
    // The tree is too deep, so the weights are flattened and it is rebuilt. Rounding up keeps used
    // symbols above zero: 5 becomes 3, 1 stays 1. At worst the weights end up equal, which needs
    // at most 9 bits for 286 symbols and 5 for 19, within the limits flush_block() passes.
    for (uint32_t& f : freq)
      if (f) f = (f + 1) / 2;
  }
}

std::vector<CodeLengthSymbol> code_length_runs(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthSymbol> out;
  size_t i = 0;
  while (i < lengths.size()) {
    uint8_t v = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == v) ++run;
    i += run;
    if (v != 0) {
      // Symbol 16 repeats the previous length, so the value itself goes first. Eight 8s become one
      // 8, a repeat of 6 (extra 3) and a final 8.
      out.push_back({v, 0});
      size_t left = run - 1;
      while (left >= 3) {
        size_t c = std::min<size_t>(left, 6);
        out.push_back({16, static_cast<uint8_t>(c - 3)});
        left -= c;
      }
      for (; left; --left) out.push_back({v, 0});
    } else {
      size_t left = run;
      // Symbol 18 covers 11 to 138 zeros and 17 covers 3 to 10; one or two are sent singly. So 140
      // zeros become 18 with extra 127, then two plain zeros.
      while (left > 10) {
        size_t c = std::min<size_t>(left, 138);
        out.push_back({18, static_cast<uint8_t>(c - 11)});
        left -= c;
      }
      if (left > 2) {
        out.push_back({17, static_cast<uint8_t>(left - 3)});
        left = 0;
      }
      for (; left; --left) out.push_back({0, 0});
    }
  }
  return out;
}

Deflater::Deflater()
    : input_(131072),
      head_(kWindow, -1),
      prev_(kWindow, -1),
      sym_len_(kBlockSymbols),
      sym_val_(kBlockSymbols) {
  out_.reserve(65536);
}

// Appends at the end of the held bytes, doubling the buffer when needed, then compresses what has
// enough lookahead. The tail waits for the next write or for finish().
void Deflater::write(const uint8_t* bytes, size_t offset, size_t count) {
  size_t need = static_cast<size_t>(length_) + count;
  if (need > input_.size()) {
    size_t grown = input_.size();
    while (grown < need) grown *= 2;
    input_.resize(grown);
  }
  std::memcpy(input_.data() + length_, bytes + offset, count);
  length_ += static_cast<int64_t>(count);
  compress(false);
}

void Deflater::finish() {
  compress(true);
  // Runs even with no symbols pending, since the stream must end with a block marked final. The
  // last partial byte is then padded with zero bits.
  flush_block(true);
  if (bit_count_ > 0) {
    out_.push_back(static_cast<uint8_t>(bit_buffer_ & 0xFF));
    bit_buffer_ = 0;
    bit_count_ = 0;
  }
}

// A length of 0 marks a literal byte in value; otherwise value is the match distance, and 32768
// still fits 16 bits. Flushing at the full count keeps the next store in bounds.
void Deflater::store(int32_t length, int32_t value) {
  sym_len_[sym_count_] = static_cast<uint16_t>(length);
  sym_val_[sym_count_] = static_cast<uint16_t>(value);
  ++sym_count_;
  if (sym_count_ == kBlockSymbols) flush_block(false);
}

// Positions are absolute stream offsets and base_ is the offset of the first held byte, so hash
// chains stay valid when the buffer slides. head_ gives the latest position for a hash, prev_ the
// one before it, and -1 ends a chain.
void Deflater::compress(bool final) {
  const int64_t end = base_ + length_;
  // Unless this is the end, the last 258 bytes are held back so that a match is not cut short just
  // because more input has yet to arrive.
  const int64_t stop = final ? end : end - kMaxMatch;
  const uint8_t* buf = input_.data();
  auto at = [&](int64_t p) { return buf + (p - base_); };
  auto hash = [&](int64_t p) {
    const uint8_t* b = at(p);
    return static_cast<int32_t>((((b[0] & 31) << 10) ^ (b[1] << 5) ^ b[2]) & kWindowMask);
  };
  while (pos_ < stop) {
    int64_t remaining = end - pos_;
    int32_t best = 0;
    int64_t best_dist = 0;
    if (remaining >= 3) {
      int32_t h = hash(pos_);
      int32_t max_len = static_cast<int32_t>(std::min<int64_t>(kMaxMatch, remaining));
      const uint8_t* here = at(pos_);
      int64_t cand = head_[h];
      for (int32_t tries = 0; tries < kChainBudget && cand >= 0; ++tries) {
        // Besides the format's limit, this keeps at(cand) inside the buffer, since older bytes may
        // have been slid out.
        if (pos_ - cand > kWindow) break;
        const uint8_t* there = at(cand);
        // To beat the best match, a candidate must also agree at index best, so one byte rules out
        // most losers. best is below max_len here, which keeps the read in range.
        if (there[best] == here[best]) {
          int32_t len = 0;
          while (len + 8 <= max_len) {
            uint64_t x, y;
            std::memcpy(&x, there + len, 8);
            std::memcpy(&y, here + len, 8);
            if (x != y) {
              // On a little-endian machine the lowest set bit of the XOR lies in the first
              // differing byte: bit 17 means 2 more equal bytes.
              len += __builtin_ctzll(x ^ y) >> 3;
              goto counted;
            }
            len += 8;
          }
          while (len < max_len && there[len] == here[len]) ++len;
        counted:
          if (len > best) {
            best = len;
            best_dist = pos_ - cand;
            if (best >= kGoodEnough || best >= max_len) break;
          }
        }
        // Links must lead strictly backwards; anything else ends the walk.
        int64_t next = prev_[cand & kWindowMask];
        if (next >= cand) break;
        cand = next;
      }
      // Linked in after the search, so a position cannot match itself and a candidate exactly
      // 32768 back has not yet lost its ring slot.
      prev_[pos_ & kWindowMask] = head_[h];
      head_[h] = pos_;
    }
    // The hash can collide, so a candidate may share fewer than 3 bytes, too few for a match.
    if (best >= 3) {
      store(best, static_cast<int32_t>(best_dist));
      // Short matches index the positions they cover, so later data can match from inside them;
      // longer ones skip this to save time. Hashing reads 3 bytes, hence the check against end.
      if (best <= 15) {
        for (int64_t p = pos_ + 1; p < pos_ + best && p + 3 <= end; ++p) {
          int32_t h = hash(p);
          prev_[p & kWindowMask] = head_[h];
          head_[h] = p;
        }
      }
      pos_ += best;
    } else {
      store(0, *at(pos_));
      pos_ += 1;
    }
  }
  int64_t before = pos_ - base_;
  // Slides the buffer once more than 98304 bytes lie behind pos_, keeping the 32768 a match can
  // reach. With 100000 behind, 67232 are dropped. Waiting for a large surplus keeps the moves
  // rare.
  if (before > kWindow + 65536) {
    int64_t shift = before - kWindow;
    std::memmove(input_.data(), input_.data() + shift, static_cast<size_t>(length_ - shift));
    base_ += shift;
    length_ -= shift;
  }
}

void Deflater::put_bits(uint32_t bits, int32_t count) {
  // Fewer than 8 bits are left over between calls, and new bits go above them, so the stream fills
  // from the least significant bit.
  bit_buffer_ |= static_cast<uint64_t>(bits) << bit_count_;
  bit_count_ += count;
  while (bit_count_ >= 8) {
    out_.push_back(static_cast<uint8_t>(bit_buffer_ & 0xFF));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
}

// Counts symbols, builds the dynamic codes, compares their full cost with the fixed codes, then
// writes the cheaper block and empties the symbol buffer. The bit buffer carries over, as blocks
// need not start on a byte.
void Deflater::flush_block(bool final) {
  const Tables& t = tables();
  std::vector<uint32_t> lit_freq(286, 0), dist_freq(30, 0);
  for (int32_t i = 0; i < sym_count_; ++i) {
    if (sym_len_[i] == 0) {
      lit_freq[sym_val_[i]]++;
    } else {
      lit_freq[257 + t.length_code[sym_len_[i]]]++;
      dist_freq[dist_code(sym_val_[i])]++;
    }
  }
  // The end-of-block symbol is sent once per block and so needs a code.
  lit_freq[256]++;
  auto used = [](const std::vector<uint32_t>& f) {
    return std::count_if(f.begin(), f.end(), [](uint32_t v) { return v > 0; });
  };
  // Both alphabets are padded to two used symbols so that each gets a complete code; a block
  // without matches gets distance codes 0 and 1 at one bit each.
  if (used(lit_freq) < 2) lit_freq[lit_freq[0] ? 1 : 0] = 1;
  while (used(dist_freq) < 2) dist_freq[dist_freq[0] ? 1 : 0] = 1;
  std::vector<uint8_t> lit_len = huffman_lengths(lit_freq, 15);
  std::vector<uint8_t> dist_len = huffman_lengths(dist_freq, 15);
  // Trailing unused codes are not sent. The floors of 257, 1 and 4 are the smallest counts the
  // header fields can express.
  int32_t hlit = 286;
  while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
  int32_t hdist = 30;
  while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;
  std::vector<uint8_t> all(lit_len.begin(), lit_len.begin() + hlit);
  // Both length lists form one sequence, so a run may cross from literals into distances.
  all.insert(all.end(), dist_len.begin(), dist_len.begin() + hdist);
  std::vector<CodeLengthSymbol> runs = code_length_runs(all);
  std::vector<uint32_t> cl_freq(19, 0);
  for (const auto& r : runs) cl_freq[r.symbol]++;
  std::vector<uint8_t> cl_len = huffman_lengths(cl_freq, 7);
  int32_t hclen = 19;
  while (hclen > 4 && cl_len[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  auto data_cost = [&](const uint8_t* ll, const uint8_t* dl) {
    uint64_t bits = ll[256];
    for (int32_t i = 0; i < sym_count_; ++i) {
      if (sym_len_[i] == 0) {
        bits += ll[sym_val_[i]];
      } else {
        int32_t lc = t.length_code[sym_len_[i]];
        int32_t dc = dist_code(sym_val_[i]);
        bits += ll[257 + lc] + kLengthExtra[lc] + dl[dc] + kDistExtra[dc];
      }
    }
    return bits;
  };
  // 14 is the 5 + 5 + 4 bits of the three counts. The 3 bits of block header are left out, as both
  // kinds pay them; a tie goes to the fixed codes.
  uint64_t dynamic = 14 + 3 * static_cast<uint64_t>(hclen);
  for (const auto& r : runs)
    dynamic += cl_len[r.symbol] + (r.symbol == 16   ? 2
                                   : r.symbol == 17 ? 3
                                   : r.symbol == 18 ? 7
                                                    : 0);
  dynamic += data_cost(lit_len.data(), dist_len.data());
  uint64_t fixed = data_cost(t.fixed_lit.data(), t.fixed_dist.data());

  put_bits(final ? 1 : 0, 1);
  std::array<uint16_t, 286> lit_code{};
  std::array<uint16_t, 30> dist_code_bits{};
  const uint8_t* ll;
  const uint8_t* dl;
  const uint16_t* lc;
  const uint16_t* dc;
  if (dynamic < fixed) {
    put_bits(2, 2);
    put_bits(static_cast<uint32_t>(hlit - 257), 5);
    put_bits(static_cast<uint32_t>(hdist - 1), 5);
    put_bits(static_cast<uint32_t>(hclen - 4), 4);
    for (int32_t i = 0; i < hclen; ++i) put_bits(cl_len[kCodeLengthOrder[i]], 3);
    std::array<uint16_t, 19> cl_code{};
    canonical_codes(cl_len.data(), 19, cl_code.data());
    for (const auto& r : runs) {
      put_bits(cl_code[r.symbol], cl_len[r.symbol]);
      if (r.symbol == 16) put_bits(r.extra, 2);
      if (r.symbol == 17) put_bits(r.extra, 3);
      if (r.symbol == 18) put_bits(r.extra, 7);
    }
    canonical_codes(lit_len.data(), 286, lit_code.data());
    canonical_codes(dist_len.data(), 30, dist_code_bits.data());
    ll = lit_len.data();
    dl = dist_len.data();
    lc = lit_code.data();
    dc = dist_code_bits.data();
  } else {
    put_bits(1, 2);
    ll = t.fixed_lit.data();
    dl = t.fixed_dist.data();
    lc = t.fixed_lit_code.data();
    dc = t.fixed_dist_code.data();
  }
  // Must use the same tables as the cost estimate. A match goes out as length code, length offset,
  // distance code, distance offset, the order a decoder reads them in.
  for (int32_t i = 0; i < sym_count_; ++i) {
    if (sym_len_[i] == 0) {
      put_bits(lc[sym_val_[i]], ll[sym_val_[i]]);
    } else {
      int32_t len = sym_len_[i], dist = sym_val_[i];
      int32_t l = t.length_code[len];
      put_bits(lc[257 + l], ll[257 + l]);
      if (kLengthExtra[l]) put_bits(static_cast<uint32_t>(len - kLengthBase[l]), kLengthExtra[l]);
      int32_t d = dist_code(dist);
      put_bits(dc[d], dl[d]);
      if (kDistExtra[d]) put_bits(static_cast<uint32_t>(dist - kDistBase[d]), kDistExtra[d]);
    }
  }
  put_bits(lc[256], ll[256]);
  sym_count_ = 0;
}

PngWriter::PngWriter(int32_t width, int32_t height) : width_(width), height_(height) {
  valid_ = width > 0 && height > 0 && width <= kPngMaxSide && height <= kPngMaxSide;
  if (!valid_) return;
  // Residual rows have one byte more than a pixel row, for the filter type in front: 1 is Sub, 2
  // is Up. same_row_ stays all zero after that byte, which is the Up residual of a repeated row.
  size_t e = 3 * static_cast<size_t>(width);
  prev_row_.assign(e, 0);
  cur_row_.assign(e, 0);
  sub_row_.assign(e + 1, 0);
  up_row_.assign(e + 1, 0);
  same_row_.assign(e + 1, 0);
  sub_row_[0] = 1;
  up_row_[0] = 2;
  same_row_[0] = 2;
}

void PngWriter::write_row() {
  const size_t e = 3 * static_cast<size_t>(width_);
  const Bytes* chosen;
  if (rows_written_ > 0 && std::memcmp(cur_row_.data(), prev_row_.data(), e) == 0) {
    chosen = &same_row_;
  } else {
    // Both residual rows in one pass over the row.
    const uint8_t* c = cur_row_.data();
    const uint8_t* p = prev_row_.data();
    uint8_t* sub = sub_row_.data() + 1;
    uint8_t* up = up_row_.data() + 1;
    uint32_t sub_cost = 0, up_cost = 0;
    const bool first = rows_written_ == 0;
    for (size_t k = 0; k < e; ++k) {
      uint8_t rs = static_cast<uint8_t>(c[k] - (k >= 3 ? c[k - 3] : 0));
      uint8_t ru = static_cast<uint8_t>(c[k] - p[k]);
      sub[k] = rs;
      up[k] = ru;
      // Scores residuals as signed distances from zero, so 250 counts as 6. The lower sum usually
      // compresses better, and the first row takes Sub as it has nothing above.
      sub_cost += rs < 128 ? rs : 256 - rs;
      up_cost += ru < 128 ? ru : 256 - ru;
    }
    chosen = !first && up_cost < sub_cost ? &up_row_ : &sub_row_;
  }
  // The zlib check runs over the filtered bytes before compression, filter byte included.
  uint32_t adler = adler32((adler_b_ << 16) | adler_a_, chosen->data(), e + 1);
  adler_a_ = adler & 0xFFFF;
  adler_b_ = adler >> 16;
  deflater_.write(chosen->data(), 0, e + 1);
  // The row just written becomes the reference for the next. cur_row_ now holds an older row, so
  // it must be refilled completely before the next call.
  prev_row_.swap(cur_row_);
  ++rows_written_;
}

// Takes tightly packed rows and may be called repeatedly; rows past the height are ignored.
void PngWriter::write_rgba_rows(const uint8_t* pixels, int32_t rows) {
  if (!valid_ || !pixels) return;
  const size_t w = static_cast<size_t>(width_);
  for (int32_t y = 0; y < rows && rows_written_ < height_; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * w * 4;
    uint8_t* dst = cur_row_.data();
    for (size_t x = 0; x < w; ++x) {
      dst[3 * x] = src[4 * x];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x + 2];
    }
    write_row();
  }
}

Bytes PngWriter::finish() {
  if (!valid_) return {};
  while (rows_written_ < height_) {
    // Refilled on each pass because write_row() swaps the buffers.
    std::fill(cur_row_.begin(), cur_row_.end(), 0);
    write_row();
  }
  deflater_.finish();
  const Bytes& packed = deflater_.output();
  Bytes out(kSignature, kSignature + 8);
  out.reserve(packed.size() + 64);
  Bytes header;
  put32(header, static_cast<uint32_t>(width_));
  put32(header, static_cast<uint32_t>(height_));
  // Bit depth 8, colour type 2 (RGB), then default compression, filtering and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  put_chunk(out, "IHDR", header.data(), header.size());
  Bytes idat;
  idat.reserve(packed.size() + 6);
  // The zlib header goes before the deflate data and the Adler check, high byte first, after it.
  idat.push_back(0x78);
  idat.push_back(0x01);
  idat.insert(idat.end(), packed.begin(), packed.end());
  put32(idat, adler_b_ * 65536 + adler_a_);
  put_chunk(out, "IDAT", idat.data(), idat.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

Bytes encode_png_stored(int32_t width, int32_t height, std::span<const uint8_t> pixels) {
  if (width < 0 || height < 0 || width > kPngMaxSide || height > kPngMaxSide) return {};
  const size_t row = static_cast<size_t>(width) * 4 + 1;
  const size_t raw = static_cast<size_t>(height) * row;
  if (pixels.size() < raw - static_cast<size_t>(height)) return {};
  // Rounds up, as a stored block holds at most 65535 bytes: 70000 raw bytes need 2. With no raw
  // bytes, one empty final block is still required.
  const size_t blocks = raw == 0 ? 1 : (raw + 65534) / 65535;
  // The exact final size. 63 is 8 for the signature, 25 for IHDR, 12 around IDAT, 6 for the zlib
  // header and check, and 12 for IEND.
  Bytes out(raw + 5 * blocks + 63);
  uint8_t* o = out.data();
  std::memcpy(o, kSignature, 8);
  auto be32 = [](uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  };
  be32(o + 8, 13);
  std::memcpy(o + 12, "IHDR", 4);
  be32(o + 16, static_cast<uint32_t>(width));
  be32(o + 20, static_cast<uint32_t>(height));
  o[24] = 8;
  o[25] = 6;
  o[26] = o[27] = o[28] = 0;
  be32(o + 29, png_crc32(0, o + 12, 17));
  be32(o + 33, static_cast<uint32_t>(raw + 5 * blocks + 6));
  std::memcpy(o + 37, "IDAT", 4);
  o[41] = 0x78;
  o[42] = 0x01;
  size_t at = 43;
  size_t done = 0;  // raw bytes written
  size_t block_left = 0;
  uint32_t adler = 1;
  auto open_block = [&]() {
    size_t len = std::min<size_t>(raw - done, 65535);
    // A stored block's type bits are zero, so the header byte is just the final flag and the
    // stream stays byte-aligned. The length follows low byte first, then its complement.
    o[at] = done + len == raw ? 1 : 0;
    o[at + 1] = static_cast<uint8_t>(len);
    o[at + 2] = static_cast<uint8_t>(len >> 8);
    o[at + 3] = static_cast<uint8_t>(~len);
    o[at + 4] = static_cast<uint8_t>(~len >> 8);
    at += 5;
    block_left = len;
  };
  // Opens a block only when there is a byte to put in it, so rows may straddle blocks and no empty
  // block trails the data.
  auto copy = [&](const uint8_t* src, size_t n) {
    while (n) {
      if (block_left == 0) open_block();
      size_t take = std::min(n, block_left);
      std::memcpy(o + at, src, take);
      adler = adler32(adler, src, take);
      at += take;
      done += take;
      block_left -= take;
      src += take;
      n -= take;
    }
  };
  if (raw == 0) open_block();
  const uint8_t zero = 0;
  for (int32_t y = 0; y < height; ++y) {
    // Each row starts with filter type 0, meaning unfiltered.
    copy(&zero, 1);
    copy(pixels.data() + static_cast<size_t>(y) * (row - 1), row - 1);
  }
  be32(o + at, adler);
  at += 4;
  // Covers everything from the IDAT type up to and including the Adler check.
  be32(o + at, png_crc32(0, o + 37, at - 37));
  at += 4;
  be32(o + at, 0);
  std::memcpy(o + at + 4, "IEND", 4);
  be32(o + at + 8, png_crc32(0, o + at + 4, 4));
  return out;
}

}  // namespace ulra
