// The deflate decoder on outside bytes, into a small and a large output area.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/update/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> out(1 << 20);
  size_t produced = 0, consumed = 0;
  for (size_t capacity : {size_t(64), out.size()}) {
    if (!ulra::os::inflate_stream(data, size, out.data(), capacity, &produced, &consumed)) {
      if (produced > capacity || consumed > size) __builtin_trap();
    }
  }
  return 0;
}
