/*
 * Corrects finished MP4 files in place through positioned reads and writes. The three entry points
 * share the box walkers: one renames a sample entry type, one writes a picture size into AV1
 * headers, and one rebuilds the movie box with new edit lists and durations. The first two
 * overwrite bytes without changing a length, so no offset goes stale. The third builds its
 * replacement in memory before it touches the disk; when data follows the old box, that data
 * slides down over it, chunk offsets are shifted to match, and the new box goes last.
 */
#include "native/mp4/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "native/common/result.h"
#include "native/frames/frame_decode.h"

namespace rovel::native {
namespace {

using Bytes = std::vector<uint8_t>;

// start is the position of the size field, payload the first byte after the 8 or 16 byte header,
// end one past the last byte. Positions count from the beginning of the file when they come from
// file_boxes and of the buffer when they come from mem_boxes, so the two must not be mixed.
struct BoxAt {
  std::string type;
  uint64_t start = 0, payload = 0, end = 0;
};

// Most significant byte first: 00 00 01 02 gives 258. The caller makes sure that n bytes exist, at
// most 8.
uint64_t be_uint_bytes(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Stores the low n bytes only, so a caller whose value may be larger has to clamp it first.
void put_be(uint8_t* p, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v & 0xff);
    v >>= 8;
  }
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file is a
// failure, so true means that all n bytes were filled.
bool read_at(int fd, uint64_t at, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + got));
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Continues after a partial pwrite. On false, some of the leading bytes may already be in the
// file.
bool write_at(int fd, uint64_t at, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, data + done, n - done, static_cast<off_t>(at + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Box walk of a file range through reads of up to 16 header bytes.
std::vector<BoxAt> file_boxes(int fd, uint64_t start, uint64_t end) {
  std::vector<BoxAt> out;
  uint64_t at = start;
  while (at + 8 <= end) {
    uint8_t h[16] = {};
    size_t want = end - at >= 16 ? 16 : 8;
    if (!read_at(fd, at, h, want)) break;
    uint64_t size = be_uint_bytes(h, 4), header = 8;
    // A size of 1 means that the real size is in the next 8 bytes, and 0 that the box runs to the
    // end of the range.
    if (size == 1) {
      if (want < 16) break;
      size = be_uint_bytes(h + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    // A size below the header length could stop the walk from advancing, and one past the range
    // would leave it. Boxes found so far are still returned.
    if (size < header || size > end - at) break;
    out.push_back({std::string(reinterpret_cast<char*>(h + 4), 4), at, at + header, at + size});
    at += size;
  }
  return out;
}

// The same walk over a buffer. Clamping end to the buffer keeps the returned ranges inside it,
// which slice and the field reads rely on.
std::vector<BoxAt> mem_boxes(const Bytes& b, uint64_t start, uint64_t end) {
  std::vector<BoxAt> out;
  end = std::min<uint64_t>(end, b.size());
  uint64_t at = start;
  while (at + 8 <= end) {
    uint64_t size = be_uint_bytes(&b[at], 4), header = 8;
    if (size == 1) {
      if (end - at < 16) break;
      size = be_uint_bytes(&b[at + 8], 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) break;
    out.push_back(
        {std::string(reinterpret_cast<const char*>(&b[at + 4]), 4), at, at + header, at + size});
    at += size;
  }
  return out;
}

std::optional<BoxAt> find_child_box(const Bytes& b, uint64_t start, uint64_t end,
                                    const char* type) {
  for (const BoxAt& x : mem_boxes(b, start, end))
    if (x.type == type) return x;
  return std::nullopt;
}

// Narrows the range to each match before looking for the next name. The first match at a level is
// final: a later sibling of the same type is not tried when the rest of the path is missing.
std::optional<BoxAt> find_path(const Bytes& b, uint64_t start, uint64_t end,
                               std::initializer_list<const char*> path) {
  std::optional<BoxAt> at;
  for (const char* t : path) {
    at = find_child_box(b, start, end, t);
    if (!at) return std::nullopt;
    start = at->payload;
    end = at->end;
  }
  return at;
}

// Goes through 128 bits because a time in 100 ns units multiplied by a time scale can exceed 64.
// Rounds toward zero: 25,000,000 units at a scale of 600 give 25,000,000 * 600 / 10,000,000 =
// 1500.
int64_t scaled(int64_t v, int64_t mul, int64_t div) {
  if (div == 0) return 0;
  __int128 r = static_cast<__int128>(v) * mul / div;
  return r > INT64_MAX ? INT64_MAX : r < INT64_MIN ? INT64_MIN : static_cast<int64_t>(r);
}

// The size field counts itself and the type, hence the 8 extra bytes.
void append_box(Bytes& out, const char* type, const Bytes& payload) {
  append_be(out, 4, payload.size() + 8);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

Bytes slice(const Bytes& b, uint64_t from, uint64_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Builds a replacement trak whose edit list covers the asked range. T is the movie time scale, M
// the track's own, D its media duration and c the composition offset of its first sample. nullopt
// means that a needed box is missing or too short, a value is unusable, or no media remains after
// the start.
std::optional<Bytes> fix_fast_save_track(const Bytes& m, const BoxAt& trak, int64_t first,
                                         const FastSaveTimes& t, int64_t T) {
  auto tkhd = find_child_box(m, trak.payload, trak.end, "tkhd");
  auto mdia = find_child_box(m, trak.payload, trak.end, "mdia");
  if (!tkhd || !mdia) return std::nullopt;
  auto mdhd = find_child_box(m, mdia->payload, mdia->end, "mdhd");
  if (!mdhd) return std::nullopt;
  uint64_t mp = mdhd->payload, ml = mdhd->end - mdhd->payload;
  // Version 1 has 64-bit times, which moves the time scale from byte 12 to 20 and the duration
  // from 16 to 24.
  bool v1 = ml > 0 && m[mp] == 1;
  if (ml < (v1 ? 32u : 20u)) return std::nullopt;
  int64_t M = static_cast<int64_t>(be_uint_bytes(&m[mp + (v1 ? 20 : 12)], 4));
  int64_t D =
      static_cast<int64_t>(v1 ? be_uint_bytes(&m[mp + 24], 8) : be_uint_bytes(&m[mp + 16], 4));
  if (M == 0 || D < 0) return std::nullopt;
  int64_t c = 0;
  if (auto ctts = find_path(m, mdia->payload, mdia->end, {"minf", "stbl", "ctts"})) {
    uint64_t p = ctts->payload;
    if (ctts->end - p >= 16 && be_uint_bytes(&m[p + 4], 4) != 0) {
      uint32_t raw = static_cast<uint32_t>(be_uint_bytes(&m[p + 12], 4));
      // Version 1 stores signed offsets: 0xFFFFFFFF is -1 there, but 4294967295 in version 0.
      c = m[p] == 1 ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
    }
  }
  int64_t L = scaled(std::max<int64_t>(t.end - t.start, 0), T, 10000000);
  int64_t E = 0, media_time, remaining = L;
  // Media that begins after the asked start needs an empty edit for the gap. With T = 1000, start
  // 0, first 5,000,000 and end 100,000,000, L is 10000, E is 500 and remaining is 9500.
  bool empty_edit = first > t.start;
  if (empty_edit) {
    E = std::min(scaled(first - t.start, T, 10000000), L);
    media_time = c;
    remaining = L - E;
  } else {
    // Media that begins too early is entered part way in. With M = 30000, first 0 and start
    // 5,000,000, media_time is c + 15000, half a second after the first sample.
    media_time = c + scaled(M, t.start - first, 10000000);
  }
  // What is left to play from the entry point, in track units. With D = 300000 and an entry at c +
  // 15000, A is 285000, or 9500 at T = 1000.
  int64_t A = c + D - media_time;
  if (A <= 0) return std::nullopt;
  int64_t dur = std::min(scaled(T, A, M), remaining);
  // Version 0 entries hold 32 bits, and their media time is signed, hence its lower limit.
  bool wide = E > 0xFFFFFFFFLL || dur > 0xFFFFFFFFLL || media_time > 0x7FFFFFFFLL;
  Bytes elst = {static_cast<uint8_t>(wide ? 1 : 0), 0, 0, 0};
  append_be(elst, 4, empty_edit ? 2 : 1);
  // The last four bytes are a playback rate of 1.0. A media time of -1, which marks an empty edit,
  // becomes all ones in either width.
  auto entry = [&](int64_t d, int64_t mt) {
    append_be(elst, wide ? 8 : 4, static_cast<uint64_t>(d));
    append_be(elst, wide ? 8 : 4, static_cast<uint64_t>(mt));
    elst.insert(elst.end(), {0, 1, 0, 0});
  };
  if (empty_edit) entry(E, -1);
  entry(dur, media_time);
  int64_t track_duration = (empty_edit ? E : 0) + dur;

  Bytes content;
  for (const BoxAt& child : mem_boxes(m, trak.payload, trak.end)) {
    // The old edit list is dropped because the new one is added right behind tkhd.
    if (child.type == "edts") continue;
    if (child.type == "tkhd") {
      Bytes p = slice(m, child.payload, child.end);
      bool tv1 = !p.empty() && p[0] == 1;
      // The duration is 64 bits at byte 28 in version 1 and 32 bits at byte 20 otherwise. One that
      // does not fit is stored as all ones, since put_be would drop its high bits.
      if (p.size() >= (tv1 ? 36u : 24u)) {
        if (tv1)
          put_be(&p[28], 8, static_cast<uint64_t>(track_duration));
        else
          put_be(&p[20], 4,
                 track_duration >= 0x100000000LL ? 0xFFFFFFFFu
                                                 : static_cast<uint64_t>(track_duration));
      }
      append_box(content, "tkhd", p);
      Bytes edts;
      append_box(edts, "elst", elst);
      append_box(content, "edts", edts);
      continue;
    }
    Bytes whole = slice(m, child.start, child.end);
    content.insert(content.end(), whole.begin(), whole.end());
  }
  Bytes out;
  append_box(out, "trak", content);
  return out;
}

// Goes down through the container boxes and adds delta to chunk offsets at or above threshold.
// With a threshold of 300 and a delta of -200, offset 350 becomes 150 and 40 stays. No box changes
// its size.
void shift_chunk_offsets(Bytes& b, uint64_t start, uint64_t end, uint64_t threshold,
                         int64_t delta) {
  for (const BoxAt& x : mem_boxes(b, start, end)) {
    if (x.type == "trak" || x.type == "mdia" || x.type == "minf" || x.type == "stbl") {
      shift_chunk_offsets(b, x.payload, x.end, threshold, delta);
    } else if (x.type == "stco" || x.type == "co64") {
      int w = x.type == "stco" ? 4 : 8;
      if (x.end - x.payload < 8) continue;
      uint64_t count = be_uint_bytes(&b[x.payload + 4], 4);
      // Limits the stored count to the entries that fit the box.
      uint64_t room = (x.end - x.payload - 8) / static_cast<uint64_t>(w);
      for (uint64_t i = 0; i < std::min(count, room); ++i) {
        uint8_t* p = &b[x.payload + 8 + i * static_cast<uint64_t>(w)];
        uint64_t v = be_uint_bytes(p, w);
        if (v >= threshold) put_be(p, w, static_cast<uint64_t>(static_cast<int64_t>(v) + delta));
      }
    }
  }
}

// Closes the descriptor on whichever path a function returns; the negative value of a failed open
// is skipped.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

uint64_t size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Bits of a sequence header, most significant first; reads past the end are 0.
struct Bits {
  uint8_t* p;
  size_t n;  // bits
  size_t at = 0;
  uint32_t get(int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; ++i, ++at)
      v = v << 1 | (at < n ? (p[at >> 3] >> (7 - (at & 7)) & 1u) : 0u);
    return v;
  }
  // Clears bits as well as setting them and leaves their neighbours alone. Unlike get, it does not
  // check the end, so the caller must know that the bits exist.
  void put(int k, uint32_t v) {
    for (int i = k - 1; i >= 0; --i, ++at) {
      uint8_t mask = static_cast<uint8_t>(0x80u >> (at & 7));
      if (v >> i & 1)
        p[at >> 3] |= mask;
      else
        p[at >> 3] &= static_cast<uint8_t>(~mask);
    }
  }
};

// Steps through an AV1 sequence header because the position of the size fields depends on the
// optional parts before them. Returning false leaves the bytes unchanged.
bool patch_sequence_header_obu(uint8_t* p, size_t n, int32_t width, int32_t height) {
  Bits b{p, n * 8};
  b.get(3);  // seq_profile
  b.get(1);  // still_picture
  if (b.get(1)) {
    b.get(5);
  } else {
    bool decoder_model = false;
    int delay_length = 0;
    if (b.get(1)) {  // timing_info_present_flag
      b.get(32);
      b.get(32);
      if (b.get(1)) {
        // A variable-length number: as many bits follow the first 1 as there were zeros before it.
        int zeros = 0;
        while (zeros < 32 && b.get(1) == 0) ++zeros;
        b.get(zeros);
      }
      decoder_model = b.get(1);
      if (decoder_model) {
        // Width of the two delay fields that an operating point may carry further down.
        delay_length = static_cast<int>(b.get(5)) + 1;
        b.get(32);
        b.get(5);
        b.get(5);
      }
    }
    bool initial_delay = b.get(1);
    int points = static_cast<int>(b.get(5)) + 1;
    for (int i = 0; i < points; ++i) {
      b.get(12);
      if (b.get(5) > 7) b.get(1);
      if (decoder_model && b.get(1)) {
        b.get(delay_length);
        b.get(delay_length);
        b.get(1);
      }
      if (initial_delay && b.get(1)) b.get(4);
    }
  }
  int wb = static_cast<int>(b.get(4)) + 1, hb = static_cast<int>(b.get(4)) + 1;
  // get yields zeros past the end without failing, so a truncated header has to be caught here,
  // before put writes.
  if (b.at + static_cast<size_t>(wb + hb) > b.n) return false;
  if (width < 1 || height < 1) return false;
  // The field widths are kept so that nothing after them moves. Sizes are stored minus one: 1080
  // becomes 1079, which fits 11 bits but not 10, so hb = 10 refuses it.
  if ((static_cast<uint64_t>(width) - 1) >> wb || (static_cast<uint64_t>(height) - 1) >> hb)
    return false;
  b.put(wb, static_cast<uint32_t>(width - 1));
  b.put(hb, static_cast<uint32_t>(height - 1));
  return true;
}

// Later writes still run after a failure, but the first error code is kept.
void write_recorded(Mp4File& f, uint64_t at, const uint8_t* data, size_t n) {
  if (!write_at(f.fd, at, data, n) && f.error == 0) f.error = result_from_errno(errno);
}

// Walks the OBUs of one file range and writes the range back if a sequence header was patched. An
// empty range, one over 64 MiB or one that cannot be read is skipped without recording an error.
void patch_av1_sequence_headers(Mp4File& f, uint64_t start, uint64_t end) {
  if (end <= start || end - start > 0x4000000) return;
  Bytes b(end - start);
  if (!read_at(f.fd, start, b.data(), b.size())) return;
  bool changed = false;
  size_t at = 0;
  while (at < b.size()) {
    uint8_t h = b[at];
    // Bit 2 announces an extension byte, bit 1 a size field, and bits 3 to 6 hold the type, so
    // 0x0A is a sequence header with a size field.
    size_t header = (h & 4) ? 2 : 1;
    size_t pos = at + header;
    // Without a size field the OBU runs to the end of the range. min keeps the subtraction from
    // wrapping when the header crosses that end.
    uint64_t size = b.size() - std::min(pos, b.size());
    if (h & 2) {
      size = 0;
      int shift = 0;
      bool more = true;
      // Seven bits per byte, lowest first, while the top bit is set: 0x96 0x01 gives 22 + 128 =
      // 150.
      while (more && pos < b.size() && shift < 63) {
        size |= static_cast<uint64_t>(b[pos] & 0x7f) << shift;
        more = b[pos] & 0x80;
        shift += 7;
        ++pos;
      }
      if (more) break;
    }
    if (pos > b.size() || size > b.size() - pos) break;
    if (((h >> 3) & 15) == 1 &&
        patch_sequence_header_obu(&b[pos], static_cast<size_t>(size), f.width, f.height))
      changed = true;
    at = pos + static_cast<size_t>(size);
  }
  if (changed) write_recorded(f, start, b.data(), b.size());
}

std::optional<BoxAt> first_of(const std::vector<BoxAt>& boxes, const char* type) {
  for (const BoxAt& b : boxes)
    if (b.type == type) return b;
  return std::nullopt;
}

std::optional<Bytes> read_payload(int fd, const BoxAt& b) {
  Bytes out(b.end - b.payload);
  if (out.size() > 0x4000000 || !read_at(fd, b.payload, out.data(), out.size()))
    return std::nullopt;
  return out;
}

// Patches the sample entry and av1C first, then works out sample offsets from the size, chunk and
// offset tables to reach the sync samples. Only the first sample entry is looked at, and a track
// whose entry is not av01 stays as it is.
void fix_av1_track(Mp4File& f, const std::vector<BoxAt>& stbl) {
  auto stsd = first_of(stbl, "stsd");
  if (!stsd) return;
  std::vector<BoxAt> entries = file_boxes(f.fd, stsd->payload + 8, stsd->end);
  if (entries.empty() || entries[0].type != "av01") return;
  const BoxAt& entry = entries[0];
  uint8_t wh[4];
  put_be(wh, 2, static_cast<uint64_t>(f.width));
  put_be(wh + 2, 2, static_cast<uint64_t>(f.height));
  // Width and height are 16-bit fields 24 bytes into a visual sample entry. Its child boxes begin
  // at byte 78, and av1C has 4 bytes of its own before the OBUs.
  write_recorded(f, entry.payload + 24, wh, 4);
  if (auto av1c = first_of(file_boxes(f.fd, entry.payload + 78, entry.end), "av1C"))
    patch_av1_sequence_headers(f, av1c->payload + 4, av1c->end);
  auto stsz = first_of(stbl, "stsz"), stsc = first_of(stbl, "stsc"), stss = first_of(stbl, "stss");
  auto stco = first_of(stbl, "stco");
  bool wide = false;
  if (!stco) {
    stco = first_of(stbl, "co64");
    wide = true;
  }
  if (!stsz || !stsc || !stss || !stco) return;
  auto sz = read_payload(f.fd, *stsz), sc = read_payload(f.fd, *stsc),
       ss = read_payload(f.fd, *stss), co = read_payload(f.fd, *stco);
  if (!sz || !sc || !ss || !co || sz->size() < 12 || sc->size() < 8 || ss->size() < 8 ||
      co->size() < 8)
    return;
  uint64_t uniform = be_uint_bytes(&(*sz)[4], 4), count = be_uint_bytes(&(*sz)[8], 4);
  count = std::min<uint64_t>(count, 1u << 26);
  std::vector<uint64_t> sizes(count, uniform);
  // A uniform size of 0 means that sizes are listed per sample. Those missing from the box stay 0
  // and later give an empty range, which is skipped.
  if (uniform == 0)
    for (uint64_t i = 0; i < count && 12 + i * 4 + 4 <= sz->size(); ++i)
      sizes[i] = be_uint_bytes(&(*sz)[12 + i * 4], 4);
  // UINT64_MAX marks samples that no chunk reaches.
  std::vector<uint64_t> offsets(count, UINT64_MAX);
  uint64_t chunks = be_uint_bytes(&(*co)[4], 4);
  int w = wide ? 8 : 4;
  chunks = std::min<uint64_t>(chunks, (co->size() - 8) / static_cast<uint64_t>(w));
  uint64_t entries_n = std::min<uint64_t>(be_uint_bytes(&(*sc)[4], 4), (sc->size() - 8) / 12);
  uint64_t sample = 0;
  for (uint64_t e = 0; e < entries_n && sample < count; ++e) {
    const uint8_t* p = &(*sc)[8 + e * 12];
    uint64_t first = be_uint_bytes(p, 4), per = be_uint_bytes(p + 4, 4);
    // A run lasts until the chunk before the next run's first. With 4 chunks, the runs (first 1,
    // per 3) and (first 3, per 2) give three samples to chunks 1 and 2 and two to chunks 3 and 4.
    uint64_t last = e + 1 < entries_n ? be_uint_bytes(p + 12, 4) - 1 : chunks;
    if (first == 0) continue;
    for (uint64_t c = first - 1; c < std::min(last, chunks) && sample < count; ++c) {
      uint64_t off = be_uint_bytes(&(*co)[8 + c * static_cast<uint64_t>(w)], w);
      for (uint64_t k = 0; k < per && sample < count; ++k) {
        // Samples of a chunk lie back to back: sizes 50 and 70 in a chunk at 1000 give offsets
        // 1000 and 1050.
        offsets[sample] = off;
        off += sizes[sample++];
      }
    }
  }
  uint64_t syncs = std::min<uint64_t>(be_uint_bytes(&(*ss)[4], 4), (ss->size() - 8) / 4);
  for (uint64_t i = 0; i < syncs; ++i) {
    uint64_t n = be_uint_bytes(&(*ss)[8 + i * 4], 4);
    // Sync sample numbers count from 1.
    if (n == 0 || n > count || offsets[n - 1] == UINT64_MAX) continue;
    patch_av1_sequence_headers(f, offsets[n - 1], offsets[n - 1] + sizes[n - 1]);
  }
}

}  // namespace

// Follows the first movie box down to each track's sample table, skipping tracks where a level is
// missing. The descriptor stays the caller's, and failed writes show only in f.error.
void fix_av1_mp4(Mp4File& f, uint64_t start, uint64_t end) {
  auto moov = first_of(file_boxes(f.fd, start, end), "moov");
  if (!moov) return;
  for (const BoxAt& trak : file_boxes(f.fd, moov->payload, moov->end)) {
    if (trak.type != "trak") continue;
    auto mdia = first_of(file_boxes(f.fd, trak.payload, trak.end), "mdia");
    if (!mdia) continue;
    auto minf = first_of(file_boxes(f.fd, mdia->payload, mdia->end), "minf");
    if (!minf) continue;
    auto stbl = first_of(file_boxes(f.fd, minf->payload, minf->end), "stbl");
    if (!stbl) continue;
    fix_av1_track(f, file_boxes(f.fd, stbl->payload, stbl->end));
  }
}

// Changes the type of the first sample entry of each track. Both names are 4 bytes long, so
// nothing else in the file has to move.
int32_t patch_hvc1(const std::string& path) {
  Fd f(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return kRewriteFailed;
  uint64_t size = size_of(f.fd);
  if (size < 16) return 0;
  for (const BoxAt& moov : file_boxes(f.fd, 0, size)) {
    if (moov.type != "moov") continue;
    for (const BoxAt& trak : file_boxes(f.fd, moov.payload, moov.end)) {
      if (trak.type != "trak") continue;
      std::optional<BoxAt> at = trak;
      for (const char* t : {"mdia", "minf", "stbl", "stsd"}) {
        std::optional<BoxAt> next;
        for (const BoxAt& c : file_boxes(f.fd, at->payload, at->end))
          if (c.type == t) {
            next = c;
            break;
          }
        at = next;
        if (!at) break;
      }
      // stsd has 8 bytes before its first entry, whose size and type take 8 more; the type is
      // therefore at payload + 12.
      if (!at || at->end - at->payload <= 16) continue;
      uint8_t h[8];
      if (!read_at(f.fd, at->payload + 8, h, 8)) continue;
      if (std::string(reinterpret_cast<char*>(h + 4), 4) == "hev1" &&
          !write_at(f.fd, at->payload + 12, reinterpret_cast<const uint8_t*>("hvc1"), 4))
        return kRewriteFailed;
    }
    break;
  }
  return 0;
}

int32_t fix_fast_save_mp4(const std::string& path, const FastSaveTimes& t) {
  // A clip that starts before the asked start must be cut; leaving it as it is
  // would hand the user the pre-roll, so not rewriting then is a failure.
  bool preroll = (t.first_video >= 0 && t.first_video < t.start) ||
                 (t.first_sound >= 0 && t.first_sound < t.start);
  const int32_t untouched = preroll ? kRewriteFailed : 1;
  // A file that does not open, has no movie box or no movie clock cannot
  // have been written right: its duration would stand uncorrected.
  Fd f(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return kRewriteFailed;
  uint64_t size = size_of(f.fd);
  std::optional<BoxAt> moov;
  for (const BoxAt& b : file_boxes(f.fd, 0, size))
    if (b.type == "moov") {
      moov = b;
      break;
    }
  if (!moov) return kRewriteFailed;
  if (moov->end - moov->start > 0x4000000) return untouched;
  Bytes m(moov->end - moov->start);
  if (!read_at(f.fd, moov->start, m.data(), m.size())) return untouched;
  // Length of the movie box's own header, 8 or 16. Positions from here on are relative to m.
  uint64_t ph = moov->payload - moov->start;
  auto mvhd = find_child_box(m, ph, m.size(), "mvhd");
  if (!mvhd || mvhd->end == mvhd->payload) return untouched;
  bool v1 = m[mvhd->payload] == 1;
  if (mvhd->end - mvhd->payload < (v1 ? 32u : 20u)) return untouched;
  int64_t T = static_cast<int64_t>(be_uint_bytes(&m[mvhd->payload + (v1 ? 20 : 12)], 4));
  if (T == 0) return kRewriteFailed;
  int64_t duration = scaled(std::max<int64_t>(t.end - t.start, 0), T, 10000000);

  Bytes content;
  for (const BoxAt& child : mem_boxes(m, ph, m.size())) {
    if (child.type == "mvhd") {
      Bytes p = slice(m, child.payload, child.end);
      if (v1)
        put_be(&p[24], 8, static_cast<uint64_t>(duration));
      else
        put_be(&p[16], 4,
               duration >= 0x100000000LL ? 0xFFFFFFFFu : static_cast<uint64_t>(duration));
      append_box(content, "mvhd", p);
      continue;
    }
    if (child.type == "trak") {
      std::string handler;
      if (auto hdlr = find_path(m, child.payload, child.end, {"mdia", "hdlr"}))
        if (hdlr->end - hdlr->payload >= 12)
          handler.assign(reinterpret_cast<const char*>(&m[hdlr->payload + 8]), 4);
      // Other kinds of track, and those without a known first time, are copied unchanged.
      int64_t first = handler == "vide" ? t.first_video : handler == "soun" ? t.first_sound : -1;
      if (first >= 0) {
        std::optional<Bytes> track = fix_fast_save_track(m, child, first, t, T);
        // Nothing has been written yet, so giving up here leaves the file as it was.
        if (!track) return untouched;
        content.insert(content.end(), track->begin(), track->end());
        continue;
      }
    }
    Bytes whole = slice(m, child.start, child.end);
    content.insert(content.end(), whole.begin(), whole.end());
  }
  Bytes fresh;
  append_box(fresh, "moov", content);

  bool ok = true;
  // With the movie box last, the bytes before it stay in place and chunk offsets remain right.
  // ftruncate removes what a shorter new box leaves over.
  if (moov->end == size) {
    ok = write_at(f.fd, moov->start, fresh.data(), fresh.size()) &&
         ::ftruncate(f.fd, static_cast<off_t>(moov->start + fresh.size())) == 0;
  } else {
    uint64_t old = moov->end - moov->start;
    // Everything behind the old box moves down by its full length. The new box goes last, so its
    // own size does not affect the offsets. Starting at 8 skips its header.
    shift_chunk_offsets(fresh, 8, fresh.size(), moov->end, -static_cast<int64_t>(old));
    Bytes block(1 << 20);
    uint64_t from = moov->end, to = moov->start;
    // Copying front to back overwrites only bytes that were already read, because to stays below
    // from. With the box at 100 to 300 in a file of 1000 bytes, the rest lands at 100 to 800 and
    // the new box starts at 800.
    while (ok && from < size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - from));
      ok = read_at(f.fd, from, block.data(), n) && write_at(f.fd, to, block.data(), n);
      from += n;
      to += n;
    }
    ok = ok && write_at(f.fd, to, fresh.data(), fresh.size()) &&
         ::ftruncate(f.fd, static_cast<off_t>(to + fresh.size())) == 0;
  }
  // fsync stands first so that it runs even after a failed step.
  ok = ::fsync(f.fd) == 0 && ok;
  return ok ? 0 : kRewriteFailed;
}

}  // namespace rovel::native
