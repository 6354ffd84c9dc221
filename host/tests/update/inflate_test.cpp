// The deflate decoder against zlib on a corpus, and the streams zlib never writes.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/update/inflate.h"

namespace ulra::os {
namespace {

using Bytes8 = std::vector<uint8_t>;

Bytes8 raw_deflate(const Bytes8& in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes8 out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = unsigned(in.size());
  z.next_out = out.data();
  z.avail_out = unsigned(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes8 corpus(const std::string& kind, size_t n) {
  std::mt19937 rng(7);
  Bytes8 b(n);
  if (kind == "random") {
    for (auto& c : b) c = uint8_t(rng());
  } else if (kind == "text") {
    const char* words[] = {"the ", "viewer ", "reads ",   "segments ",
                           "of ",  "a ",      "buffer\n", "时间 "};
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    b.assign(s.begin(), s.begin() + long(n));
  } else if (kind == "runs") {
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i / 300) % 3);
  } else {  // a small alphabet: long codes in dynamic blocks
    std::geometric_distribution<int> g(0.35);
    for (auto& c : b) c = uint8_t(std::min(g(rng), 255));
  }
  return b;
}

struct Case {
  const char* kind;
  size_t size;
  int level, strategy;
};

TEST(Inflate, DecodesWhatZlibWrites) {
  const Case cases[] = {
      {"random", 70000, 0, Z_DEFAULT_STRATEGY},  // stored blocks
      {"random", 5000, 6, Z_DEFAULT_STRATEGY},   // incompressible
      {"text", 200000, 9, Z_DEFAULT_STRATEGY},   // dynamic blocks
      {"text", 30000, 6, Z_FIXED},               // fixed blocks
      {"runs", 100000, 6, Z_RLE},                // distance 1 copies
      {"skewed", 80000, 6, Z_HUFFMAN_ONLY},      // codes longer than 10 bits
      {"text", 0, 6, Z_DEFAULT_STRATEGY},
      {"text", 1, 1, Z_FIXED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size) + " level " +
                 std::to_string(c.level));
    Bytes8 plain = corpus(c.kind, c.size);
    Bytes8 packed = raw_deflate(plain, c.level, c.strategy);
    // Trailing bytes are not part of the stream and are not counted.
    Bytes8 input = packed;
    input.insert(input.end(), {0xde, 0xad, 0xbe, 0xef});
    Bytes8 out(plain.size() + 1);
    size_t produced = 99, consumed = 99;
    const char* e =
        inflate_stream(input.data(), input.size(), out.data(), plain.size(), &produced, &consumed);
    ASSERT_EQ(e, nullptr) << e;
    EXPECT_EQ(produced, plain.size());
    EXPECT_EQ(consumed, packed.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    // Every cut of the stream is refused, never read past.
    for (size_t cut : {size_t(0), packed.size() / 3, packed.size() - 1}) {
      if (cut >= packed.size()) continue;
      Bytes8 part(packed.begin(), packed.begin() + long(cut));
      EXPECT_NE(
          inflate_stream(part.data(), part.size(), out.data(), out.size(), &produced, &consumed),
          nullptr)
          << "cut at " << cut;
    }
    // One byte less room than the stream makes.
    if (!plain.empty()) {
      EXPECT_STREQ(inflate_stream(packed.data(), packed.size(), out.data(), plain.size() - 1,
                                  &produced, &consumed),
                   "a chunk inflates to more than its raw_len");
    }
  }
}

// A writer of raw deflate bits for streams made by hand.
struct BitWriter {
  Bytes8 out;
  int used = 0;
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (used == 0) out.push_back(0);
      out.back() |= uint8_t(((v >> i) & 1) << used);
      used = (used + 1) & 7;
    }
  }
  // Huffman codes go most significant bit first.
  void code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
  }
  void fixed_literal(int sym) {
    if (sym < 144)
      code(0x30 + sym, 8);
    else if (sym < 256)
      code(0x190 + sym - 144, 9);
    else if (sym < 280)
      code(sym - 256, 7);
    else
      code(0xc0 + sym - 280, 8);
  }
};

const char* run(const Bytes8& in, size_t capacity, size_t& produced, size_t& consumed,
                Bytes8* out_bytes = nullptr) {
  Bytes8 out(capacity + 1);
  const char* e = inflate_stream(in.data(), in.size(), out.data(), capacity, &produced, &consumed);
  if (out_bytes) *out_bytes = Bytes8(out.begin(), out.begin() + long(e ? 0 : produced));
  return e;
}

TEST(Inflate, HandMadeStreams) {
  size_t produced = 0, consumed = 0;
  // An empty stored block marked final: 0 bytes made, 5 taken.
  EXPECT_EQ(run({0x01, 0x00, 0x00, 0xff, 0xff}, 0, produced, consumed), nullptr);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(consumed, 5u);

  // One literal and a length-258 copy at distance 1: 259 equal bytes.
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  w.fixed_literal('z');
  w.fixed_literal(285);
  w.code(0, 5);  // distance symbol 0: distance 1
  w.fixed_literal(256);
  Bytes8 made;
  ASSERT_EQ(run(w.out, 259, produced, consumed, &made), nullptr);
  EXPECT_EQ(made, Bytes8(259, 'z'));
  EXPECT_STREQ(run(w.out, 258, produced, consumed), "a chunk inflates to more than its raw_len");

  // A distance equal to what was made is taken; one more refers before the start.
  for (int extra : {0, 1}) {
    BitWriter v;
    v.put(1, 1);
    v.put(1, 2);
    v.fixed_literal('a');
    v.fixed_literal('b');
    v.fixed_literal(257);  // length 3
    v.code(1 + extra, 5);  // distance 2 or 3
    v.fixed_literal(256);
    const char* e = run(v.out, 10, produced, consumed, &made);
    if (extra == 0) {
      ASSERT_EQ(e, nullptr);
      EXPECT_EQ(std::string(made.begin(), made.end()), "ababa");
    } else {
      EXPECT_STREQ(e, "a deflate stream refers back before its start");
    }
  }
}

// A dynamic block whose lengths (0 to 7 only) are written with a complete 3-bit code-length code.
Bytes8 dynamic_block(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist,
                     const std::function<void(BitWriter&)>& data) {
  BitWriter w;
  w.put(1, 1);
  w.put(2, 2);
  w.put(uint32_t(lit.size() - 257), 5);
  w.put(uint32_t(dist.size() - 1), 5);
  // Code-length code: symbols 0-7 get length 3 (a complete set); in the order 16,17,18,0,8,7,
  // 9,6,10,5,11,4,12,3,13,2,14,1,15 that needs 19 entries.
  const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.put(19 - 4, 4);
  for (int s : order) w.put(s < 8 ? 3 : 0, 3);
  auto length = [&](uint8_t l) { w.code(l, 3); };  // canonical: symbol k is code k
  for (uint8_t l : lit) length(l);
  for (uint8_t l : dist) length(l);
  data(w);
  return w.out;
}

TEST(Inflate, IncompleteDistanceCodeDecodesUntilTheMissingPattern) {
  // Literals 'a' and 'b' and the end code get lengths 2, 2, 1 (complete);
  // length symbol 257 is left out, so lengths: 'a'=2, 'b'=3, 256=1, 257=3.
  std::vector<uint8_t> lit(258, 0);
  lit['a'] = 2;
  lit['b'] = 3;
  lit[256] = 1;
  lit[257] = 3;
  std::vector<uint8_t> dist = {1};  // one code of length 1: "0"; the pattern "1" is none
  // Canonical codes: 256 -> 0 (1 bit), 'a' -> 10, 'b' -> 110, 257 -> 111.
  auto good = dynamic_block(lit, dist, [](BitWriter& w) {
    w.code(2, 2);  // a
    w.code(6, 3);  // b
    w.code(7, 3);  // 257: length 3
    w.code(0, 1);  // distance symbol 0: distance 1
    w.code(0, 1);  // end
  });
  size_t produced = 0, consumed = 0;
  Bytes8 made;
  ASSERT_EQ(run(good, 10, produced, consumed, &made), nullptr);
  EXPECT_EQ(std::string(made.begin(), made.end()), "abbbb");
  auto bad = dynamic_block(lit, dist, [](BitWriter& w) {
    w.code(2, 2);
    w.code(2, 2);
    w.code(7, 3);
    w.code(1, 1);  // the distance pattern no code has
    w.code(0, 1);
  });
  EXPECT_STREQ(run(bad, 10, produced, consumed),
               "a deflate stream is cut short or holds a code it does not have");
}

TEST(Inflate, RefusesMalformedHeaders) {
  size_t produced = 0, consumed = 0;
  struct Bad {
    Bytes8 in;
    const char* message;
  };
  BitWriter reserved;
  reserved.put(1, 1);
  reserved.put(3, 2);
  BitWriter too_many;
  too_many.put(1, 1);
  too_many.put(2, 2);
  too_many.put(30, 5);  // 287 literal codes
  too_many.put(0, 5);
  too_many.put(0, 4);
  const Bad cases[] = {
      {{}, "a deflate stream is cut short"},
      {reserved.out, "a deflate block of a kind that is none"},
      {{0x01, 0x05, 0x00, 0x00, 0x00}, "a stored block's length is not what its complement says"},
      {{0x01, 0x05, 0x00, 0xfa, 0xff, 'a'}, "a deflate stream is cut short"},
      {too_many.out, "a deflate block says more codes than there are"},
  };
  for (const Bad& b : cases) EXPECT_STREQ(run(b.in, 64, produced, consumed), b.message);

  // Length symbol 286 in a fixed block.
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  w.fixed_literal(286);
  EXPECT_STREQ(run(w.out, 64, produced, consumed),
               "a deflate stream holds a length code that is none");
  // A dynamic block without an end code, and one whose lengths repeat before any.
  std::vector<uint8_t> lit(257, 0);
  lit['a'] = 1;
  EXPECT_STREQ(run(dynamic_block(lit, {1}, [](BitWriter&) {}), 64, produced, consumed),
               "a deflate block has no end code");
  std::vector<uint8_t> over(257, 0);
  over['a'] = 1;
  over['b'] = 1;
  over['c'] = 1;
  over[256] = 1;
  EXPECT_STREQ(run(dynamic_block(over, {1}, [](BitWriter&) {}), 64, produced, consumed),
               "a deflate block's lengths are more than a code");
}

TEST(Inflate, TableRefusesOverSubscribedLengths) {
  InflateTable t;
  const uint8_t over[] = {1, 1, 1};
  const uint8_t incomplete[] = {1, 0, 2};
  EXPECT_EQ(inflate_huffman_table(t, over, 3), -1);
  EXPECT_EQ(inflate_huffman_table(t, incomplete, 3), 0);
}

}  // namespace
}  // namespace ulra::os
