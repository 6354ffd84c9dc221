/*
 * Decodes a raw deflate stream from one memory buffer into another. inflate_stream reads blocks
 * until one carries the final flag: stored blocks are copied directly, while compressed ones first
 * fill the Huffman tables in Work and then go through block_data. A single Bits reader runs
 * through the whole stream, so each step must leave it exactly at the next unread bit. Failures
 * come back as constant message strings, with null for success, and the first one ends the call.
 */
#include "host/update/inflate.h"

#include <cstring>
#include <memory>
#include <new>

namespace ulra::os {

namespace {

constexpr const char* kCutShort = "a deflate stream is cut short";
// Names both causes because decode returns -1 for either.
constexpr const char* kNoCode = "a deflate stream is cut short or holds a code it does not have";
constexpr const char* kTooMuch = "a chunk inflates to more than its raw_len";

// Indexed by symbol minus 257. Symbol 266 gives index 9: base 13 plus one extra bit, so a length
// of 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends its code lengths' lengths. The ones at the end may be
// left out and then count as 0.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// The low held bits of buffer are read from the input but not yet used, the next one at bit 0. pos
// is therefore up to eight bytes ahead of the real position, which is pos minus held / 8.
struct Bits {
  const uint8_t* in;
  size_t length;
  size_t pos = 0;
  uint64_t buffer = 0;
  int held = 0;

  void refill() {
    while (held <= 56 && pos < length) {
      buffer |= uint64_t(in[pos++]) << held;
      held += 8;
    }
  }
  // Takes n bits (n <= 32); false when the input ends first.
  bool take(int n, uint32_t& out) {
    if (held < n) refill();
    if (held < n) return false;
    out = n == 0 ? 0 : uint32_t(buffer & ((uint64_t(1) << n) - 1));
    buffer >>= n;
    held -= n;
    return true;
  }
};

// Reused by every block of a stream; a compressed block rebuilds the tables before decoding with
// them.
struct Work {
  InflateTable literal;
  InflateTable distance;
  InflateTable lengths_code;
  uint8_t lengths[286 + 30 + 19];
};

// The symbol, or -1 when the bits match no code or the input ends inside one.
int decode(Bits& bits, const InflateTable& t) {
  // Near the end of the input fewer than 15 bits may remain. The missing ones read as zeros, so a
  // match counts only if its length fits in held.
  if (bits.held < 15) bits.refill();
  uint16_t e = t.first[bits.buffer & 1023];
  if (e != 0) {
    int len = e & 15;
    if (bits.held < len) return -1;
    bits.buffer >>= len;
    bits.held -= len;
    return e >> 4;
  }
  // Codes longer than 10 bits, one bit at a time.
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    uint32_t bit;
    if (!bits.take(1, bit)) return -1;
    code |= int(bit);
    int count = t.count[len];
    // Codes of one length are consecutive numbers starting at first, and index is where their
    // symbols begin, so code - first picks the symbol.
    if (code - first < count) return t.symbols[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Distances count back from made over all earlier blocks, not just this one, so made must carry on
// from block to block.
const char* block_data(Bits& bits, const Work& w, uint8_t* out, size_t capacity, size_t& made) {
  for (;;) {
    int sym = decode(bits, w.literal);
    if (sym < 0) return kNoCode;
    if (sym < 256) {
      if (made >= capacity) return kTooMuch;
      out[made++] = uint8_t(sym);
      continue;
    }
    if (sym == 256) return nullptr;
    if (sym > 285) return "a deflate stream holds a length code that is none";
    uint32_t extra;
    if (!bits.take(kLengthExtra[sym - 257], extra)) return kCutShort;
    size_t length = kLengthBase[sym - 257] + extra;
    int dsym = decode(bits, w.distance);
    if (dsym < 0) return kNoCode;
    if (dsym > 29) return "a deflate stream holds a distance code that is none";
    if (!bits.take(kDistExtra[dsym], extra)) return kCutShort;
    size_t dist = kDistBase[dsym] + extra;
    if (dist > made) return "a deflate stream refers back before its start";
    // Written as a subtraction so it cannot overflow; made never exceeds capacity.
    if (length > capacity - made) return kTooMuch;
    // Byte by byte, so an overlapping copy repeats.
    const uint8_t* from = out + made - dist;
    for (size_t i = 0; i < length; ++i) out[made + i] = from[i];
    made += length;
  }
}

const char* dynamic_tables(Bits& bits, Work& w) {
  uint32_t hlit, hdist, hclen;
  if (!bits.take(5, hlit) || !bits.take(5, hdist) || !bits.take(4, hclen)) return kCutShort;
  int n_lit = int(hlit) + 257, n_dist = int(hdist) + 1;
  if (n_lit > 286 || n_dist > 30) return "a deflate block says more codes than there are";
  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    uint32_t v;
    if (!bits.take(3, v)) return kCutShort;
    code_lengths[kLengthOrder[i]] = uint8_t(v);
  }
  if (inflate_huffman_table(w.lengths_code, code_lengths, 19) != 0)
    return "a deflate block's code lengths' code is more than a code";
  int total = n_lit + n_dist;
  // Literal and distance lengths form one run, so a repeat may cross from the first set into the
  // second.
  for (int i = 0; i < total;) {
    int sym = decode(bits, w.lengths_code);
    if (sym < 0) return kNoCode;
    if (sym < 16) {
      w.lengths[i++] = uint8_t(sym);
      continue;
    }
    uint32_t extra;
    uint8_t value = 0;
    int repeat;
    if (sym == 16) {
      if (i == 0) return "a deflate block repeats a length before any";
      if (!bits.take(2, extra)) return kCutShort;
      value = w.lengths[i - 1];
      repeat = 3 + int(extra);
    } else if (sym == 17) {
      if (!bits.take(3, extra)) return kCutShort;
      repeat = 3 + int(extra);
    } else {
      if (!bits.take(7, extra)) return kCutShort;
      repeat = 11 + int(extra);
    }
    // Checked before the memset, which would otherwise write past the lengths this block declared.
    // With total 258 and i at 250, a repeat of 11 is refused.
    if (i + repeat > total) return "a deflate block's lengths run past its codes";
    std::memset(w.lengths + i, value, size_t(repeat));
    i += repeat;
  }
  // Symbol 256 is the only way block_data ends without an error. n_lit is at least 257, so this
  // entry has always been filled.
  if (w.lengths[256] == 0) return "a deflate block has no end code";
  if (inflate_huffman_table(w.literal, w.lengths, n_lit) != 0 ||
      inflate_huffman_table(w.distance, w.lengths + n_lit, n_dist) != 0)
    return "a deflate block's lengths are more than a code";
  return nullptr;
}

// Needs no input bits. The 30 distance codes of 5 bits leave two patterns unused, which decode
// reports as -1.
void fixed_tables(Work& w) {
  uint8_t l[288];
  std::memset(l, 8, 144);
  std::memset(l + 144, 9, 112);
  std::memset(l + 256, 7, 24);
  std::memset(l + 280, 8, 8);
  inflate_huffman_table(w.literal, l, 288);
  uint8_t d[30];
  std::memset(d, 5, 30);
  inflate_huffman_table(w.distance, d, 30);
}

}  // namespace

// Builds canonical codes from a length per symbol, 0 meaning unused. Lengths must be 0 to 15.
// Returns -1 when they claim more codes than exist; too few is accepted, and the unused patterns
// then fail in decode.
int inflate_huffman_table(InflateTable& t, const uint8_t* lengths, int count) {
  std::memset(&t, 0, sizeof t);
  for (int i = 0; i < count; ++i) ++t.count[lengths[i] & 15];
  t.count[0] = 0;
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    // left is how many codes of this length are still free. Lengths 1, 2, 2 give 1 and then 0, a
    // full code; lengths 1, 1, 1 give -1.
    left = 2 * left - t.count[len];
    if (left < 0) return -1;
  }
  uint16_t offset[16];
  offset[1] = 0;
  for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + t.count[len]);
  for (int i = 0; i < count; ++i)
    if (lengths[i] != 0) t.symbols[offset[lengths[i]]++] = uint16_t(i);
  // Canonical codes in symbol order; short codes fill the first-level table bit-reversed.
  int code = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    for (int k = 0; k < t.count[len]; ++k, ++code, ++index) {
      // The loop still advances code and index, so longer codes keep their numbering while decode
      // finds them bit by bit.
      if (len > 10) continue;
      int reversed = 0;
      // Codes arrive highest bit first but the buffer is read from its low end, so 110 is looked
      // up as 011.
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
      uint16_t entry = uint16_t(t.symbols[index] * 16 + len);
      // Fills every index whose low len bits match: a 2-bit code reversed to 01 takes 1, 5, 9 and
      // so on. The length in the low four bits keeps an entry nonzero even for symbol 0, so 0 can
      // mean no short code.
      for (int e = reversed; e < 1024; e += 1 << len) t.first[e] = entry;
    }
    code <<= 1;
  }
  return 0;
}

// produced and consumed are set only on success, though output may already hold part of the data
// after a failure. consumed leaves out whole bytes read ahead, so a caller can go on from there.
const char* inflate_stream(const uint8_t* input, size_t input_length, uint8_t* output,
                           size_t capacity, size_t* produced, size_t* consumed) {
  std::unique_ptr<Work> w(new (std::nothrow) Work);
  if (!w) return "out of memory";
  Bits bits{input, input_length};
  size_t made = 0;
  for (;;) {
    uint32_t final_flag, type;
    if (!bits.take(1, final_flag) || !bits.take(2, type)) return kCutShort;
    if (type == 0) {
      // Whole bytes go back to the input; the rest of the current byte is dropped.
      int whole = bits.held / 8;
      // If 8 bytes were loaded and 3 bits taken, 61 remain: 7 whole bytes go back and pos becomes
      // 1.
      bits.pos -= size_t(whole);
      bits.buffer = 0;
      bits.held = 0;
      if (bits.length - bits.pos < 4) return kCutShort;
      const uint8_t* p = input + bits.pos;
      uint32_t len = p[0] | uint32_t(p[1]) << 8, nlen = p[2] | uint32_t(p[3]) << 8;
      bits.pos += 4;
      if ((len ^ 0xffff) != nlen) return "a stored block's length is not what its complement says";
      if (bits.length - bits.pos < len) return kCutShort;
      if (len > capacity - made) return kTooMuch;
      std::memcpy(output + made, input + bits.pos, len);
      bits.pos += len;
      made += len;
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        fixed_tables(*w);
      } else if (const char* m = dynamic_tables(bits, *w)) {
        return m;
      }
      if (const char* m = block_data(bits, *w, output, capacity, made)) return m;
    } else {
      return "a deflate block of a kind that is none";
    }
    if (final_flag) break;
  }
  *produced = made;
  *consumed = bits.pos - size_t(bits.held / 8);
  return nullptr;
}

}  // namespace ulra::os
