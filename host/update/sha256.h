#pragma once
// SHA-256 (FIPS 180-4), fed in pieces: the update delta's old files and every file digest.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulra::os {

class Sha256 {
 public:
  Sha256();
  void add(const uint8_t* data, size_t length);
  // The 32-byte digest; the object is spent afterwards.
  void finish(uint8_t out[32]);

 private:
  void compress(const uint8_t* block);
  uint32_t state_[8];
  uint8_t block_[64];
  size_t held_ = 0;
  uint64_t total_ = 0;
};

// 64 lower-case hex digits.
std::string sha256_hex(const uint8_t* data, size_t length);
std::string hex_of(const uint8_t* data, size_t length);
// The digest of a whole open file read from its start; empty when it cannot be read.
std::string fd_sha256_hex(int fd);
// The digest of the file at a path; empty when it cannot be read.
std::string file_sha256_hex(const std::string& path);

}  // namespace ulra::os
