#pragma once
// Raw deflate (RFC 1951) into a caller's area of fixed capacity: one whole stream per call, no
// state kept between calls, no window beyond what the same call produced.
#include <cstddef>
#include <cstdint>

namespace ulra::os {

struct InflateTable {
  uint16_t first[1024];   // symbol * 16 + length for codes of 10 bits or fewer; 0 none
  uint16_t count[16];     // codes of each length (count[0] is 0)
  uint16_t symbols[288];  // by length, then by value
};

// 0, or -1 when the lengths are over-subscribed (an incomplete set is taken).
int inflate_huffman_table(InflateTable& table, const uint8_t* lengths, int count);

// None on success, with produced and consumed set; otherwise a constant English message and
// the outputs untouched. Consumed leaves out whole bytes still unread in the bit buffer.
const char* inflate_stream(const uint8_t* input, size_t input_length, uint8_t* output,
                           size_t capacity, size_t* produced, size_t* consumed);

}  // namespace ulra::os
