// The update delta reader and applier on outside bytes, with two small old files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/update/update_delta.h"

// Feeds the fuzzer's bytes to the update delta applier, with in-memory callbacks in place of the
// disk, and then to the delta path check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kOld[] = "old file bytes";
  ulra::os::DeltaIo io;
  io.size_of_old = [](const char* path) -> int64_t {
    return std::strcmp(path, "a") == 0 || std::strcmp(path, "b/c") == 0 ? int64_t(sizeof kOld) : -1;
  };
  io.read_old = [](const char*, std::vector<uint8_t>& out) {
    out.assign(kOld, kOld + sizeof kOld);
    return true;
  };
  size_t made = 0;
  io.write_made = [&made](const uint8_t*, size_t n) {
    made += n;
    // Fails the write once the run's total passes 64 MiB (1 << 26).
    return made <= (1u << 26);
  };
  (void)ulra::os::apply_update_delta(data, size, io, 0);
  if (size > 0) (void)ulra::os::delta_path_safe(data, size);
  return 0;
}
