#pragma once
// Thumbnail files: a strip of small JPEG pictures per media file, stored in the Thumbs
// folder so that a segment is decoded only once. Layout, little-endian, no padding:
//   "RVT1" (also read: "RVT2"), u32 count, then per entry: i64 time ms, u32 length, JPEG.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovel::native {

struct ThumbEntry {
  std::int64_t time{0};             // media time, ms from the start of the file
  std::vector<std::uint8_t> bytes;  // empty once the picture lives only in its file
  std::int64_t offset{0};           // picture position in the file; 0 while in memory
  std::uint32_t length{0};          // picture length in the file; 0 while in memory
};

inline constexpr std::uint32_t thumbs_max_count = 99'999;
inline constexpr std::uint32_t thumbs_max_picture = 8'388'608;

// The text after the last "/" (or backslash), cut before its last full stop.
std::u16string file_stem(const std::u16string& path);
// The stem a media file's thumbnails file is named by: its file stem and a tag made from
// its whole path, so equal file names in two buffer folders never share one file.
std::u16string thumbs_stem(const std::u16string& media_path);
// <folder>/<stem>.thumbs; empty when the folder or the stem is empty.
std::u16string thumbs_file_name(const std::u16string& folder, const std::u16string& stem);
// The media file's own path with its last four characters replaced by ".thumbs";
// empty for a path of four characters or fewer. Read, never written or deleted.
std::u16string adjacent_thumbs_file(const std::u16string& media_path);

// Writes the strip to <folder>/<stem>.thumbs through a ".tmp" file that is renamed over
// it. On success every entry gets its offset and length and drops its bytes, and
// out_path receives the file name; on failure nothing changes and no temporary stays.
void write_thumbs_file(const std::u16string& folder, const std::u16string& stem,
                       std::vector<ThumbEntry>& entries, std::u16string& out_path);
// Reads the table of a thumbnails file (not the pictures). True when it was read whole
// and holds at least one entry; a rejected file leaves entries empty.
bool read_thumbs_file(const std::u16string& path, std::vector<ThumbEntry>& entries);
// The same on bytes in memory, for checks and fuzzing.
bool parse_thumbs_table(const std::uint8_t* data, std::size_t size,
                        std::vector<ThumbEntry>& entries);
// Reads one picture through the cache of four open handles; true only when exactly
// length bytes were read (out_bytes is empty on false).
bool read_thumbnail_bytes(const std::u16string& path, std::int64_t offset, std::uint32_t length,
                          std::vector<std::uint8_t>& out_bytes);
void close_thumbs_handle(const std::u16string& path);
// How many open-file calls the handle cache has made (for tests).
std::uint64_t thumbs_handle_opens();

// The entry for time t: the last whose time is at most t + 1, or the first.
const ThumbEntry* nearest_thumbnail(const std::vector<ThumbEntry>& strip, double t);

}  // namespace rovel::native
