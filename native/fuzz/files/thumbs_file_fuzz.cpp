// Any bytes as a thumbnails file: the table reader, in memory and from a file, agrees
// and never points a picture outside the file's first 8 MiB past its record.
#include "native/thumbs/thumb_file.h"

#include "native/files/files.h"

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<rovel::native::ThumbEntry> mem;
  bool ok = rovel::native::parse_thumbs_table(data, size, mem);
  if (ok && mem.empty()) std::abort();
  static const std::string path = "/tmp/rovel-thumbs-fuzz-" + std::to_string(::getpid());
  {
    // A plain write: the atomic one flushes to disk, far too slow for a fuzz loop.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) return 0;
  }
  std::u16string wide = rovel::native::wide_from_utf8z(path);
  std::vector<rovel::native::ThumbEntry> disk;
  bool ok2 = rovel::native::read_thumbs_file(wide, disk);
  if (ok != ok2 || mem.size() != disk.size()) std::abort();
  for (std::size_t k = 0; k < disk.size(); ++k) {
    if (disk[k].offset != mem[k].offset || disk[k].length != mem[k].length ||
        disk[k].time != mem[k].time)
      std::abort();
    std::vector<std::uint8_t> bytes;
    bool got = rovel::native::read_thumbnail_bytes(wide, disk[k].offset, disk[k].length, bytes);
    if (got != (std::uint64_t(disk[k].offset) + disk[k].length <= size)) std::abort();
  }
  rovel::native::close_thumbs_handle(wide);
  (void)rovel::native::nearest_thumbnail(disk, double(size));
  return 0;
}
