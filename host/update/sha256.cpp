/*
 * Computes SHA-256 digests of byte ranges, open descriptors and files. add() takes input in pieces
 * of any length, compresses each full 64-byte block and holds the remainder in block_; finish()
 * pads that remainder and writes the digest, changing the state, so one object serves one message.
 * The hex helpers run this same sequence, and the two that read files return an empty string on
 * failure.
 */
#include "host/update/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ulra::os {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress(const uint8_t* p) {
  uint32_t w[64];
  // Bytes join high first, so host byte order has no effect: 01 02 03 04 gives 0x01020304.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
           p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4], f = state_[5],
           g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 =
        h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added to the old state, not stored over it, so each block's result depends on the blocks
  // before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::add(const uint8_t* data, size_t length) {
  // An empty vector may hand over a null pointer; returning here keeps it out of memcpy.
  if (length == 0) return;
  total_ += length;
  if (held_ > 0) {
    // Tops up a partly filled block first. With 60 bytes held and 10 given, take is 4, the block
    // is compressed and 6 bytes go on to the code below.
    size_t take = std::min(length, 64 - held_);
    std::memcpy(block_ + held_, data, take);
    held_ += take;
    data += take;
    length -= take;
    if (held_ < 64) return;
    compress(block_);
    held_ = 0;
  }
  // Whole blocks straight from the caller's bytes.
  for (; length >= 64; data += 64, length -= 64) compress(data);
  if (length > 0) std::memcpy(block_, data, length);
  // At most 63, so finish() has room for its marker byte.
  held_ = length;
}

void Sha256::finish(uint8_t out[32]) {
  uint64_t bits = total_ * 8;
  block_[held_++] = 0x80;
  // The bit length fills bytes 56 to 63. With 55 bytes held the marker makes 56 and one block is
  // enough; with 56 it makes 57, so the length goes into a second block.
  if (held_ > 56) {
    std::memset(block_ + held_, 0, 64 - held_);
    compress(block_);
    held_ = 0;
  }
  std::memset(block_ + held_, 0, 56 - held_);
  for (int i = 0; i < 8; ++i) block_[56 + i] = uint8_t(bits >> (56 - 8 * i));
  compress(block_);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(state_[i] >> (24 - 8 * j));
}

std::string hex_of(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return out;
}

std::string sha256_hex(const uint8_t* data, size_t length) {
  Sha256 s;
  s.add(data, length);
  uint8_t d[32];
  s.finish(d);
  return hex_of(d, 32);
}

std::string fd_sha256_hex(int fd) {
  // A descriptor that can't seek, such as a pipe, ends here. The caller's file offset is moved.
  if (lseek(fd, 0, SEEK_SET) != 0) return {};
  Sha256 s;
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    s.add(buf.data(), static_cast<size_t>(n));
  }
  uint8_t d[32];
  s.finish(d);
  return hex_of(d, 32);
}

std::string file_sha256_hex(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out = fd_sha256_hex(fd);
  close(fd);
  return out;
}

}  // namespace ulra::os
