#pragma once
// The update delta ("ZQDELTA1"): the installed files named by the delta, checked by size and
// SHA-256, and a bsdiff control stream in raw deflate chunks that makes the new package. The
// applier touches no file itself: old files come through the reader, made bytes go to the sink.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ulra::os {

struct DeltaIo {
  // The size of one old file by its path (UTF-8, NUL-terminated), or -1 when it cannot be
  // found. Asked for every file before anything is allocated.
  std::function<int64_t(const char* path)> size_of_old;
  // The whole old file, or false when it cannot be read.
  std::function<bool(const char* path, std::vector<uint8_t>& out)> read_old;
  // Takes the next made bytes; false stops the apply.
  std::function<bool(const uint8_t* bytes, size_t count)> write_made;
};

bool delta_path_safe(const uint8_t* bytes, size_t length);

// None on success, else a constant English message. feed_made_size 0: none announced.
const char* apply_update_delta(const uint8_t* delta, size_t length, const DeltaIo& io,
                               uint64_t feed_made_size);

}  // namespace ulra::os
