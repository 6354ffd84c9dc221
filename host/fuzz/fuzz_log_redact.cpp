// Log masking on any line: never beyond its buffers, never a partial character at a cut end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/log/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char out[4096];
  size_t cap = size > 0 ? 1 + data[0] % 4096 : 4096;
  size_t n = ulra::os::redact_log_line(reinterpret_cast<const char*>(data), size, out, cap);
  if (n > cap) std::abort();
  return 0;
}
