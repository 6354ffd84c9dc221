#pragma once
// PNG pictures of frames: a streaming RGB writer over a deflate compressor of our own, and a
// stored-block RGBA encoder for pictures handed to the host's picture path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ulra {

using Bytes = std::vector<uint8_t>;

// The PNG chunk check (reflected polynomial 0xEDB88320) and the zlib stream check.
uint32_t png_crc32(uint32_t crc, const uint8_t* data, size_t length);
uint32_t adler32(uint32_t adler, const uint8_t* data, size_t length);

// Huffman code lengths of at most `limit` bits for the given frequencies.
std::vector<uint8_t> huffman_lengths(const std::vector<uint32_t>& frequencies, int32_t limit);

// Code-length symbols of a run of lengths: symbol and its extra value.
struct CodeLengthSymbol {
  uint8_t symbol{0};
  uint8_t extra{0};
};
std::vector<CodeLengthSymbol> code_length_runs(const std::vector<uint8_t>& lengths);
int32_t dist_code(int32_t distance);

// Greedy LZ77 deflate with one dynamic or fixed block per 16,384 symbols.
class Deflater {
 public:
  Deflater();
  void write(const uint8_t* bytes, size_t offset, size_t count);
  void finish();
  const Bytes& output() const { return out_; }

 private:
  void compress(bool final);
  void store(int32_t length, int32_t value);
  void flush_block(bool final);
  void put_bits(uint32_t bits, int32_t count);

  Bytes input_;
  int64_t base_{0};
  int64_t length_{0};
  int64_t pos_{0};
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
  std::vector<uint16_t> sym_len_;
  std::vector<uint16_t> sym_val_;
  int32_t sym_count_{0};
  Bytes out_;
  uint64_t bit_buffer_{0};
  int32_t bit_count_{0};
};

// Pictures whose sides exceed this give no picture, so row sizes stay far inside 32 bits.
constexpr int32_t kPngMaxSide = 1 << 16;

class PngWriter {
 public:
  PngWriter(int32_t width, int32_t height);
  // A writer for a size of 0, a negative size or a side beyond the cap writes nothing.
  bool valid() const { return valid_; }
  void write_rgba_rows(const uint8_t* pixels, int32_t rows);
  // The whole file; empty for an invalid writer. Rows never written are black.
  Bytes finish();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  void write_row();

  int32_t width_{0};
  int32_t height_{0};
  bool valid_{false};
  Bytes prev_row_, cur_row_, sub_row_, up_row_, same_row_;
  Deflater deflater_;
  int32_t rows_written_{0};
  uint32_t adler_a_{1};
  uint32_t adler_b_{0};
};

// A complete RGBA PNG holding stored deflate blocks; pixels are width x height x 4 bytes.
Bytes encode_png_stored(int32_t width, int32_t height, std::span<const uint8_t> pixels);

}  // namespace ulra
