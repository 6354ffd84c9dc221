/*
 * Stores strips of thumbnails in .thumbs files and reads them back. A file is an 8-byte head (a
 * 4-byte mark and a count) followed by records of time, length and picture bytes, with numbers in
 * little-endian order. Writing turns in-memory pictures into offsets; loading a file yields the
 * same offsets without the pictures, which are fetched one at a time later. Those fetches share a
 * small cache of open descriptors behind one mutex, so code that replaces or deletes a file also
 * has to drop its cached descriptor.
 */
#include "native/thumbs/thumb_file.h"

#include "native/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace rovel::native {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xFF);
}
void put_i64(std::string& out, std::int64_t v) {
  // Shifting the unsigned copy keeps negative times well defined; get_i64 reverses it from the
  // highest byte down.
  auto u = static_cast<std::uint64_t>(v);
  for (int k = 0; k < 8; ++k) out += char((u >> (8 * k)) & 0xFF);
}
std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
std::int64_t get_i64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return static_cast<std::int64_t>(v);
}

// A write may take only part of the data, so the loop goes on from where it stopped. A result of 0
// counts as failure, or the loop might never end.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= std::size_t(w);
  }
  return true;
}

// A slot is free when fd is -1. The stamp is the cache's use counter at the last read, so the
// smallest stamp marks the slot unused for longest.
struct HandleSlot {
  std::u16string name;
  int fd{-1};
  std::uint64_t stamp{0};
};

struct ThumbHandleCache {
  std::mutex mutex;
  HandleSlot slots[4];
  std::uint64_t uses{0};
  std::uint64_t opens{0};
};

// Never destroyed: a band's reader thread may still read thumbnails while the process exits.
ThumbHandleCache& handle_cache() {
  static ThumbHandleCache& cache = *new ThumbHandleCache;
  return cache;
}

// The result becomes part of file names, so a change to either constant or to the order of the
// steps would leave strips already on disk unfound.
std::uint64_t fnv1a64(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Only the last dot counts: "/v/a.b.mp4" gives "a.b", and a name such as ".mp4" gives an empty
// stem.
std::u16string file_stem(const std::u16string& path) {
  auto slash = path.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

// The hash covers the whole path, so files of the same name in different folders get different
// stems. An empty stem is returned untagged, and callers take it to mean there is no file to
// store.
std::u16string thumbs_stem(const std::u16string& media_path) {
  std::u16string stem = file_stem(media_path);
  if (stem.empty()) return stem;
  char tag[24];
  std::snprintf(tag, sizeof tag, "-%016llx",
                static_cast<unsigned long long>(fnv1a64(utf8_from_wide(media_path))));
  for (const char* p = tag; *p; ++p) stem += char16_t(*p);
  return stem;
}

std::u16string thumbs_file_name(const std::u16string& folder, const std::u16string& stem) {
  if (folder.empty() || stem.empty()) return {};
  std::u16string name = folder;
  if (name.back() != u'/') name += u'/';
  return name + stem + u".thumbs";
}

// Drops the last four characters whatever they are: "/v/a.mp4" becomes "/v/a.thumbs".
std::u16string adjacent_thumbs_file(const std::u16string& media_path) {
  if (media_path.size() <= 4) return {};
  return media_path.substr(0, media_path.size() - 4) + u".thumbs";
}

// On failure the entries keep their pictures and out_path is left alone, so the caller can go on
// serving them from memory.
void write_thumbs_file(const std::u16string& folder, const std::u16string& stem,
                       std::vector<ThumbEntry>& entries, std::u16string& out_path) {
  if (folder.empty() || stem.empty() || entries.empty()) return;
  make_dirs(utf8_from_wide(folder));
  std::u16string final_name = thumbs_file_name(folder, stem);
  std::string final_utf8 = utf8_from_wide(final_name);
  // Written under a temporary name and renamed at the end, so a half-written strip never appears
  // under the final name.
  std::string temp = final_utf8 + ".tmp";

  std::string head;
  head += "RVT1";
  put_u32(head, std::uint32_t(entries.size()));
  std::vector<std::int64_t> positions(entries.size());
  std::int64_t pos = 8;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write_all(fd, head.data(), head.size());
  for (std::size_t k = 0; ok && k < entries.size(); ++k) {
    std::string rec;
    put_i64(rec, entries[k].time);
    put_u32(rec, std::uint32_t(entries[k].bytes.size()));
    ok = write_all(fd, rec.data(), rec.size());
    // The offset points at the picture, past its 12-byte record head: the first is at 20, and
    // after a picture of 100 bytes the second is at 132.
    pos += 12;
    positions[k] = pos;
    if (ok && !entries[k].bytes.empty())
      ok = write_all(fd, reinterpret_cast<const char*>(entries[k].bytes.data()),
                     entries[k].bytes.size());
    pos += std::int64_t(entries[k].bytes.size());
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  // A descriptor opened earlier would go on reading the replaced file, where the new offsets do
  // not apply.
  close_thumbs_handle(final_name);
  if (!ok || ::rename(temp.c_str(), final_utf8.c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    entries[k].offset = positions[k];
    entries[k].length = std::uint32_t(entries[k].bytes.size());
    // Swapping with an empty vector releases the memory, which clear() would not do. From here the
    // picture is found by its offset and length.
    std::vector<std::uint8_t>().swap(entries[k].bytes);
  }
  out_path = final_name;
}

bool parse_thumbs_table(const std::uint8_t* data, std::size_t size,
                        std::vector<ThumbEntry>& entries) {
  entries.clear();
  if (size < 8) return false;
  if (std::memcmp(data, "RVT1", 4) != 0 && std::memcmp(data, "RVT2", 4) != 0) return false;
  std::uint32_t count = get_u32(data + 4);
  if (count > thumbs_max_count) return false;
  std::size_t at = 8;
  for (std::uint32_t k = 0; k < count; ++k) {
    // at never passes size, so the subtraction cannot wrap. A cut picture moves at to the end, so
    // it is accepted only as the last one: another record after it finds 0 bytes left and the
    // whole table is refused.
    if (size - at < 12) {
      entries.clear();
      return false;
    }
    ThumbEntry e;
    e.time = get_i64(data + at);
    e.length = get_u32(data + at + 8);
    at += 12;
    if (e.length > thumbs_max_picture) {
      entries.clear();
      return false;
    }
    e.offset = std::int64_t(at);
    entries.push_back(std::move(e));
    // A picture cut short at the end is accepted; reading it gives empty bytes.
    at += std::min<std::size_t>(entries.back().length, size - at);
  }
  return !entries.empty();
}

bool read_thumbs_file(const std::u16string& path, std::vector<ThumbEntry>& entries) {
  entries.clear();
  int fd = ::open(utf8_from_wide(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A directory can also be opened for reading, so the type is checked before anything is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Only the table is read: each picture is skipped by seeking past it.
  auto read_exact = [fd](std::uint8_t* p, std::size_t n) {
    while (n) {
      ssize_t r = ::read(fd, p, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= std::size_t(r);
    }
    return true;
  };
  std::uint8_t head[8];
  bool ok = read_exact(head, 8) &&
            (std::memcmp(head, "RVT1", 4) == 0 || std::memcmp(head, "RVT2", 4) == 0);
  std::uint32_t count = ok ? get_u32(head + 4) : 0;
  if (count > thumbs_max_count) ok = false;
  std::int64_t at = 8;
  for (std::uint32_t k = 0; ok && k < count; ++k) {
    std::uint8_t rec[12];
    if (!read_exact(rec, 12)) {
      ok = false;
      break;
    }
    ThumbEntry e;
    e.time = get_i64(rec);
    e.length = get_u32(rec + 8);
    if (e.length > thumbs_max_picture) {
      ok = false;
      break;
    }
    at += 12;
    e.offset = at;
    entries.push_back(std::move(e));
    at += entries.back().length;
    // Seeking past the end succeeds, so a last picture cut short still loads here; a further
    // record would fail in read_exact.
    if (::lseek(fd, at, SEEK_SET) != at) ok = false;
  }
  ::close(fd);
  if (!ok) entries.clear();
  return ok && !entries.empty();
}

bool read_thumbnail_bytes(const std::u16string& path, std::int64_t offset, std::uint32_t length,
                          std::vector<std::uint8_t>& out_bytes) {
  auto& cache = handle_cache();
  // Held through the read as well, so no other thread can close the descriptor, or have its number
  // reused, in the middle of it.
  std::lock_guard<std::mutex> lock(cache.mutex);
  HandleSlot* slot = nullptr;
  for (auto& s : cache.slots)
    if (s.fd >= 0 && s.name == path) {
      slot = &s;
      break;
    }
  if (!slot) {
    // Opened before a slot is chosen, so a failed open costs no cached file its place.
    int fd = ::open(utf8_from_wide(path).c_str(), O_RDONLY | O_CLOEXEC);
    ++cache.opens;
    if (fd < 0) {
      out_bytes.clear();
      return false;
    }
    for (auto& s : cache.slots)
      if (s.fd < 0) {
        slot = &s;
        break;
      }
    if (!slot) {
      // With no slot free, the least recently used one gives way: stamps 5, 9, 7 and 6 close the
      // first.
      slot = &cache.slots[0];
      for (auto& s : cache.slots)
        if (s.stamp < slot->stamp) slot = &s;
      ::close(slot->fd);
    }
    slot->fd = fd;
    slot->name = path;
  }
  slot->stamp = ++cache.uses;
  out_bytes.resize(length);
  std::size_t got = 0;
  while (got < length) {
    ssize_t r = ::pread(slot->fd, out_bytes.data() + got, length - got, offset + std::int64_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  // A short read yields no bytes rather than part of a picture. The offset is tested too because a
  // length of 0 skips the loop, and with it pread's own refusal.
  if (got != length || offset < 0) {
    out_bytes.clear();
    return false;
  }
  return true;
}

void close_thumbs_handle(const std::u16string& path) {
  auto& cache = handle_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  for (auto& s : cache.slots) {
    if (s.fd >= 0 && s.name == path) {
      ::close(s.fd);
      s.fd = -1;
      s.name.clear();
    }
  }
}

std::uint64_t thumbs_handle_opens() {
  auto& cache = handle_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.opens;
}

// Needs the strip sorted by time. It picks the last picture at or before t + 1 ms, or the first
// when all are later: with pictures at 0, 1000 and 2000, t = 999 gives 1000 and t = 998 gives 0.
// The pointer is into the strip, so it lasts only while the strip is unchanged.
const ThumbEntry* nearest_thumbnail(const std::vector<ThumbEntry>& strip, double t) {
  if (strip.empty()) return nullptr;
  auto it = std::upper_bound(strip.begin(), strip.end(), t + 1,
                             [](double v, const ThumbEntry& e) { return v < double(e.time); });
  std::size_t n = std::size_t(it - strip.begin());
  return n == 0 ? &strip.front() : &strip[n - 1];
}

}  // namespace rovel::native
