/*
 * Turns the movie box of an MP4 file into tracks, each with its codec setup and a flat list of
 * samples holding file offset, size, times and key flag. `read_moov_box` steps over the file's
 * top-level boxes and loads just the movie payload; `mp4_tracks_of_moov` then finds the movie
 * timescale and hands each track box to `mp4_track`, which joins the sample tables. Box positions
 * are indexes into those loaded bytes, while sample offsets are positions in the file. Entry
 * counts claimed by a table are cut to the bytes its box holds before raw pointers walk it.
 * `probe_video_codec` takes a shorter path that builds no samples.
 */
#include "native/mp4/box_reader.h"

#include <sys/stat.h>

#include <cstring>

#include "native/mp4/stream_headers.h"
#include "native/player/segment_reads.h"

namespace rovel::native {
namespace {

// No bounds check here or in the three readers below: the caller must already know that the bytes
// exist, as `Range::has` or a size test proves.
uint32_t u16(const Bytes& b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }
uint32_t u32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}
int64_t s64(const Bytes& b, size_t at) {
  return static_cast<int64_t>((uint64_t(u32(b, at)) << 32) | u32(b, at + 4));
}
std::string fourcc(const Bytes& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

// Reads that stay inside [start, end) of the movie box; outside gives 0.
struct Range {
  // Held by reference, so the bytes must outlive the Range. Offsets given to the readers count
  // from `start`, the first payload byte after the box header.
  const Bytes& b;
  size_t start, end;
  bool has(size_t off, size_t n) const {
    // The first and last tests catch a sum that wraps around `size_t`; without them a huge offset
    // could look as if it were inside.
    return start + off >= start && start + off + n <= end && start + off + n >= n;
  }
  uint32_t u8(size_t off) const { return has(off, 1) ? b[start + off] : 0; }
  uint32_t r16(size_t off) const { return has(off, 2) ? u16(b, start + off) : 0; }
  uint32_t r32(size_t off) const { return has(off, 4) ? u32(b, start + off) : 0; }
  int64_t r64(size_t off) const { return has(off, 8) ? s64(b, start + off) : 0; }
  size_t size() const { return end - start; }
  // How many entries of `width` bytes after `header` the box really holds.
  size_t entries(size_t header, size_t width, uint64_t claimed) const {
    // A partial last entry is not counted: a 32-byte payload with an 8-byte header and 12-byte
    // entries has room for 2, so a claim of 1000 gives 2.
    size_t room = size() > header ? (size() - header) / width : 0;
    return claimed < room ? static_cast<size_t>(claimed) : room;
  }
};

// Big-endian loads from tables already cut to the bytes their box holds.
uint32_t be32(const uint8_t* p) {
  // Copied through memcpy because table entries may sit at any alignment. The swap gives the right
  // value on a little-endian machine.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
uint64_t be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// First entry of a table of `entries` entries after `header` bytes; none when empty.
const uint8_t* table_at(const Range& r, size_t header, size_t entries) {
  return entries == 0 ? nullptr : r.b.data() + r.start + header;
}

// A run-length table of (count, value) pairs read one sample at a time.
struct Runs {
  const uint8_t* at;
  size_t entries;
  uint32_t left = 0;
  uint32_t value = 0;
  // False once the table is spent.
  bool next(uint32_t& v) {
    // A loop rather than a single test, so that runs with a count of 0 are passed over: (2, 100),
    // (0, 7), (1, 50) yields 100, 100, 50 and then false.
    while (left == 0) {
      if (entries == 0) return false;
      left = be32(at);
      value = be32(at + 4);
      at += 8;
      --entries;
    }
    --left;
    v = value;
    return true;
  }
};

double file_size_of(const std::string& path) {
  struct stat st;
  // A directory counts as a failure too. Callers tell failure by a negative size, so an empty file
  // stays distinct at 0.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<double>(st.st_size);
}

int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  // Addition overflows only when both operands have the same sign, so the sign of `b` alone tells
  // which end to stop at.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Empty-edit length in media units; a zero movie timescale or an overflowing
// product gives a saturated value instead of a trap.
int64_t scale_edit(int64_t duration, int64_t media_ts, int64_t movie_ts) {
  // A zero timescale gives 0, so the empty edit then adds no shift.
  if (movie_ts == 0) return 0;
  // The product is formed in 128 bits since two 64-bit factors can exceed 64. A duration of 500 at
  // movie timescale 1000 and media timescale 48000 gives 24000.
  __int128 v = static_cast<__int128>(duration) * media_ts / movie_ts;
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

std::string codec_display_name(const std::string& c) {
  if (c.rfind("avc", 0) == 0) return "H.264";
  if (c.rfind("hv", 0) == 0 || c.rfind("he", 0) == 0) return "H.265";
  if (c == "av01") return "AV1";
  return "";
}

std::vector<Mp4Box> mp4_boxes(const Bytes& b, size_t start, size_t end) {
  std::vector<Mp4Box> out;
  if (end > b.size()) end = b.size();
  size_t at = start;
  // `at <= end` comes first because the subtraction is unsigned and would wrap if `start` lay past
  // the end.
  while (at <= end && end - at >= 8) {
    uint64_t size = u32(b, at);
    size_t header = 8;
    // A size of 1 means the real size follows the type as 64 bits; a size of 0 means the box runs
    // to the end of its parent.
    if (size == 1) {
      if (end - at < 16) break;
      size = static_cast<uint64_t>(s64(b, at + 8));
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    // A size below the header would stall the walk or make a payload end before it starts. The
    // walk stops here but keeps the boxes already found.
    if (size < header || size > end - at) break;
    // The stored range is the payload alone, end exclusive: a 24-byte box at 100 with a short
    // header gives 108 to 124.
    out.push_back(Mp4Box{fourcc(b, at + 4), at + header, at + static_cast<size_t>(size)});
    at += static_cast<size_t>(size);
  }
  return out;
}

static BoxRange find_path(const Bytes& b, size_t start, size_t end, const char* const* path,
                          size_t n) {
  for (const Mp4Box& box : mp4_boxes(b, start, end)) {
    if (box.type != path[0]) continue;
    if (n == 1) return std::make_pair(box.start, box.end);
    // When this box lacks the rest of the path, the search goes on with the next sibling of the
    // same type instead of giving up.
    if (BoxRange r = find_path(b, box.start, box.end, path + 1, n - 1)) return r;
  }
  return std::nullopt;
}

BoxRange mp4_find_box(const Bytes& b, size_t start, size_t end,
                      std::initializer_list<const char*> path) {
  // `find_path` reads `path[0]` without a check, so an empty path has to stop here.
  if (path.size() == 0) return std::nullopt;
  return find_path(b, start, end, path.begin(), path.size());
}

std::optional<Bytes> read_moov_box(const std::string& path) {
  double size = file_size_of(path);
  if (size < 0) return std::nullopt;
  double at = 0;
  while (size - at >= 8) {
    Bytes h = read_segment_range(path, at, 16);
    // Sixteen bytes are asked for to cover the long header, but a last box may be only 8 bytes
    // long, so a shorter read is accepted down to 8.
    if (h.size() < 8) return std::nullopt;
    double box = u32(h, 0);
    double header = 8;
    if (box == 1 && h.size() >= 16) {
      box = static_cast<double>(static_cast<uint64_t>(s64(h, 8)));
      header = 16;
    } else if (box == 0) {
      box = size - at;
    }
    // Also refuses a size of 1 whose long size could not be read, as 1 is below 8. Since a box
    // that passes is at least 8 bytes, `at` moves forward on each turn.
    if (box < header || at + box > size) return std::nullopt;
    if (fourcc(h, 4) == "moov") {
      double payload = box - header;
      // Tested before the cast to 32 bits and before the read, so a claimed size cannot ask for
      // more than the cap.
      if (payload > kMaxMoovBytes) return std::nullopt;
      int32_t want = static_cast<int32_t>(payload);
      Bytes moov = read_segment_range(path, at + header, want);
      // A short read would leave tables cut at an arbitrary point, so it counts as failure.
      if (static_cast<int64_t>(moov.size()) != want) return std::nullopt;
      return moov;
    }
    at += box;
  }
  return std::nullopt;
}

// Walks the nested descriptors as one flat stream: tags 3 and 4 skip just their own fixed fields,
// so the loop continues inside them, while unknown tags are skipped whole. The payload of the
// first tag 5 reached is the result; empty when none is found or a size overruns the box.
Bytes esds_decoder_config(const Bytes& b, size_t start, size_t end) {
  if (end > b.size()) end = b.size();
  size_t at = start;
  while (at < end && end - at >= 2) {
    uint8_t tag = b[at++];
    size_t size = 0;
    // The length takes 7 bits from each byte, with the top bit saying that another follows, up to
    // four bytes: 0x81 0x05 gives 1 * 128 + 5 = 133.
    for (int i = 0; i < 4 && at < end; ++i) {
      uint8_t c = b[at++];
      size = (size << 7) | (c & 0x7f);
      if (!(c & 0x80)) break;
    }
    if (tag == 3) {
      if (end - at < 3) return {};
      uint8_t flags = b[at + 2];
      // Two id bytes and the flags are 3 bytes; flag 0x80 adds a 2-byte field, 0x40 a string led
      // by its length byte, and 0x20 another 2 bytes.
      at += (flags & 0x80) ? 5 : 3;
      if ((flags & 0x40) && at < end) at += 1 + b[at];
      if (flags & 0x20) at += 2;
    } else if (tag == 4) {
      // May step past `end`; the loop condition then ends the walk before another byte is read.
      at += 13;
    } else if (tag == 5) {
      if (size > end - at) return {};
      return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + size));
    } else {
      if (size > end - at) return {};
      at += size;
    }
  }
  return {};
}

// Gives nothing when the media header, its timescale or a required sample table is missing. The
// order matters: the handler decides how the sample description is read, and the edit shift and
// sample count must be known before the chunk walk makes samples.
std::optional<Mp4Track> mp4_track(const Bytes& m, size_t ts, size_t te, uint32_t movie_timescale,
                                  double file_size) {
  Mp4Track t;
  BoxRange mdhd = mp4_find_box(m, ts, te, {"mdia", "mdhd"});
  if (!mdhd) return std::nullopt;
  Range md{m, mdhd->first, mdhd->second};
  // Version 1 stores its two times in 64 bits instead of 32, which moves the timescale from offset
  // 4 + 4 + 4 = 12 to 4 + 8 + 8 = 20.
  int64_t media_ts = md.r32(md.u8(0) == 1 ? 20 : 12);
  if (media_ts <= 0 || media_ts > INT32_MAX) return std::nullopt;
  t.timescale = static_cast<int32_t>(media_ts);
  if (BoxRange hdlr = mp4_find_box(m, ts, te, {"mdia", "hdlr"})) {
    Range h{m, hdlr->first, hdlr->second};
    if (h.has(8, 4)) t.handler = fourcc(m, h.start + 8);
  }
  BoxRange stbl = mp4_find_box(m, ts, te, {"mdia", "minf", "stbl"});
  if (!stbl) return std::nullopt;
  BoxRange stsd = mp4_find_box(m, stbl->first, stbl->second, {"stsd"});
  // Sixteen bytes cover the 8-byte table header plus the first entry's size and type, which are
  // read below.
  if (!stsd || stsd->second - stsd->first < 16) return std::nullopt;
  {
    Range d{m, stsd->first, stsd->second};
    t.codec = fourcc(m, d.start + 12);
    size_t entry_size = d.r32(8);
    // An entry that claims more than the description holds is cut at its end.
    size_t es = d.start + 8;
    size_t ee = es + std::min(entry_size, d.size() - 8);
    Range e{m, es, ee};
    // The fixed part of this audio entry takes 36 bytes counted from its size field, and its child
    // boxes start right after.
    if (t.handler == "soun" && t.codec == "mp4a" && e.size() >= 36) {
      t.channels = static_cast<int32_t>(e.r16(24));
      // The rate is 16.16 fixed point, so this reads just the whole part. When that is 0, the
      // track's timescale stands in.
      t.sample_rate = static_cast<int32_t>(e.r16(32));
      if (t.sample_rate == 0) t.sample_rate = t.timescale;
      for (const Mp4Box& c : mp4_boxes(m, es + 36, ee))
        if (c.type == "esds") {
          // The 4 bytes of version and flags are skipped; the minimum keeps the start from passing
          // the end of a shorter box.
          t.config = esds_decoder_config(m, std::min(c.start + 4, c.end), c.end);
          break;
        }
    } else if (t.handler == "vide" && e.size() >= 86) {
      t.width = static_cast<int32_t>(e.r16(32));
      t.height = static_cast<int32_t>(e.r16(34));
      const char* want = "avcC";
      if (t.codec.rfind("hv", 0) == 0 || t.codec.rfind("he", 0) == 0)
        want = "hvcC";
      else if (t.codec == "av01")
        want = "av1C";
      for (const Mp4Box& c : mp4_boxes(m, es + 86, ee))
        if (c.type == want) {
          t.config.assign(m.begin() + static_cast<long>(c.start),
                          m.begin() + static_cast<long>(c.end));
          break;
        }
    }
  }
  BoxRange stsz = mp4_find_box(m, stbl->first, stbl->second, {"stsz"});
  BoxRange stts = mp4_find_box(m, stbl->first, stbl->second, {"stts"});
  BoxRange stsc = mp4_find_box(m, stbl->first, stbl->second, {"stsc"});
  BoxRange stco = mp4_find_box(m, stbl->first, stbl->second, {"stco"});
  bool wide = false;
  if (!stco) {
    // The 64-bit offset table is looked for only when the 32-bit one is absent; `wide` later sets
    // the entry width and the load used.
    stco = mp4_find_box(m, stbl->first, stbl->second, {"co64"});
    wide = true;
  }
  if (!stsz || !stts || !stsc || !stco) return std::nullopt;

  // The edit list's shift is known before any sample is made.
  int64_t shift = 0;
  if (BoxRange elst = mp4_find_box(m, ts, te, {"edts", "elst"})) {
    Range el{m, elst->first, elst->second};
    bool v1 = el.u8(0) == 1;
    size_t width = v1 ? 20 : 12;
    size_t entries = el.entries(8, width, el.r32(4));
    for (size_t i = 0; i < entries; ++i) {
      size_t at = 8 + width * i;
      int64_t duration = v1 ? el.r64(at) : static_cast<int64_t>(el.r32(at));
      // The 32-bit form is sign-extended, otherwise the empty-edit mark -1 would read as
      // 4294967295.
      int64_t media_time =
          v1 ? el.r64(at + 8) : static_cast<int64_t>(static_cast<int32_t>(el.r32(at + 4)));
      // Leading empty edits delay the track, and the first real edit pulls it back by its start
      // and ends the loop. An empty edit worth 24000 units followed by a media time of 1024 gives
      // a shift of 22976.
      if (media_time == -1) {
        shift = sat_add(shift, scale_edit(duration, media_ts, movie_timescale));
      } else {
        shift = sat_sub(shift, media_time);
        break;
      }
    }
  }

  // The sample count is bounded by the bytes that describe the samples: a
  // size table needs 4 bytes per sample, and a uniform size must fit the file.
  Range sz{m, stsz->first, stsz->second};
  uint32_t uniform = sz.r32(4);
  uint64_t count = sz.r32(8);
  if (uniform == 0) {
    count = sz.entries(12, 4, count);
  } else {
    // With a uniform size of 100, a file of 1000000 bytes allows at most 10000 samples. When the
    // file size is unknown, 64 times the movie box size bounds the count instead.
    double limit = file_size >= 0 ? file_size / uniform : static_cast<double>(m.size()) * 64;
    if (static_cast<double>(count) > limit) count = static_cast<uint64_t>(limit);
  }
  size_t n = static_cast<size_t>(count);
  const uint8_t* size_at = uniform == 0 ? table_at(sz, 12, n) : nullptr;

  Range tt{m, stts->first, stts->second};
  size_t tt_entries = tt.entries(8, 8, tt.r32(4));
  Runs durations{table_at(tt, 8, tt_entries), tt_entries};
  Runs offsets_ct{nullptr, 0};
  bool ct_signed = false;
  if (BoxRange ctts = mp4_find_box(m, stbl->first, stbl->second, {"ctts"})) {
    Range ct{m, ctts->first, ctts->second};
    // Version 1 holds signed offsets, which `make` must sign-extend; other versions are taken as
    // unsigned.
    ct_signed = ct.u8(0) == 1;
    size_t entries = ct.entries(8, 8, ct.r32(4));
    offsets_ct = Runs{table_at(ct, 8, entries), entries};
  }
  // Without a sync table every sample is a key frame.
  std::vector<uint8_t> sync;
  if (BoxRange stss = mp4_find_box(m, stbl->first, stbl->second, {"stss"})) {
    Range ss{m, stss->first, stss->second};
    sync.assign(n, 0);
    size_t entries = ss.entries(8, 4, ss.r32(4));
    const uint8_t* at = table_at(ss, 8, entries);
    for (size_t i = 0; i < entries; ++i) {
      // Sample numbers in this table start at 1, hence `k - 1`. Zero and numbers beyond the count
      // are ignored, which keeps the write inside `sync`.
      uint32_t k = be32(at + 4 * i);
      if (k >= 1 && k <= n) sync[k - 1] = 1;
    }
  }
  Range co{m, stco->first, stco->second};
  size_t chunks = co.entries(8, wide ? 8 : 4, co.r32(4));
  const uint8_t* chunk_at = table_at(co, 8, chunks);

  // One pass makes every sample in order: its size, times and key flag come from
  // cursors over their tables, its offset from the chunk walk below.
  // A sample that does not lie inside the file (a size of 2 GiB or more never does) is
  // left out, as damaged tables are cut: its bytes cannot be read, and its claimed size
  // must not become a huge read.
  t.samples.reserve(n);
  // Shared by `make`, which advances it, and the loops below, which test it. `make` must run only
  // while `j < n`, since it reads the size and sync tables at `j` unchecked.
  size_t j = 0;
  int64_t running = 0;
  // Makes sample j at `pos` and gives its size for the next sample's offset.
  auto make = [&](double pos) -> uint32_t {
    uint32_t raw = uniform != 0 ? uniform : be32(size_at + 4 * j);
    int64_t dts = 0;
    // Both time cursors move once per call, even for a sample that is then left out, so later
    // samples keep their own times. Durations 10, 10, 20 give decode times 0, 10, 20.
    if (uint32_t delta; durations.next(delta)) {
      dts = running;
      running = sat_add(running, delta);
    }
    int64_t pts = dts;
    if (uint32_t off; offsets_ct.next(off))
      pts = sat_add(dts, ct_signed ? static_cast<int64_t>(static_cast<int32_t>(off))
                                   : static_cast<int64_t>(off));
    int32_t size = static_cast<int32_t>(raw);
    // With an unknown file size, only the sign of the size is tested.
    if (size >= 0 && !(file_size >= 0 && pos + size > file_size))
      t.samples.push_back(Mp4Sample{sat_add(shift, pts), sat_add(shift, dts), pos, size,
                                    sync.empty() || sync[j] != 0});
    ++j;
    // The raw size is returned even for a sample left out, because the next one in the chunk still
    // lies after those bytes.
    return raw;
  };
  {
    Range sc{m, stsc->first, stsc->second};
    size_t entries = sc.entries(8, 12, sc.r32(4));
    const uint8_t* at = table_at(sc, 8, entries);
    // Each entry covers the chunks from its first up to the next entry's first. With 6 chunks,
    // (first 1, 3 per chunk) then (first 5, 2 per chunk) gives 4 * 3 + 2 * 2 = 16 samples.
    for (size_t i = 0; i < entries && j < n; ++i) {
      uint32_t first = be32(at + 12 * i);
      uint32_t per = be32(at + 12 * i + 4);
      if (first == 0) continue;
      size_t from = first - 1;
      size_t to = chunks;
      if (i + 1 < entries) {
        uint32_t next = be32(at + 12 * (i + 1));
        // Capped at the chunk count so that `chunk_at` is not read past its table. A next entry
        // that starts at 0 or before this one leaves the range empty.
        to = std::min<size_t>(next == 0 ? 0 : next - 1, chunks);
      }
      for (size_t c = from; c < to && j < n; ++c) {
        double pos = wide ? static_cast<double>(be64(chunk_at + 8 * c))
                          : static_cast<double>(be32(chunk_at + 4 * c));
        for (uint32_t k = 0; k < per && j < n; ++k) pos += make(pos);
      }
    }
  }
  // Samples the chunk table does not reach sit at offset 0.
  while (j < n) make(0);
  // Runs after the codec and its configuration are set, as it takes both. Without a size from it,
  // the sample entry's own size is shown.
  ShownSize shown = detect_codec_config(t.codec, t.config);
  t.shown_width = shown ? shown->first : t.width;
  t.shown_height = shown ? shown->second : t.height;
  return t;
}

std::vector<Mp4Track> mp4_tracks_of_moov(const Bytes& moov, double file_size) {
  std::vector<Mp4Track> out;
  uint32_t movie_ts = 1000;
  std::vector<Mp4Box> top = mp4_boxes(moov, 0, moov.size());
  // The movie header is looked up in its own pass, so the timescale is known for edit lists even
  // if a track box comes first. Without that header, 1000 is used.
  for (const Mp4Box& b : top)
    if (b.type == "mvhd") {
      Range r{moov, b.start, b.end};
      movie_ts = r.r32(r.u8(0) == 1 ? 20 : 12);
      break;
    }
  for (const Mp4Box& b : top)
    if (b.type == "trak")
      if (std::optional<Mp4Track> t = mp4_track(moov, b.start, b.end, movie_ts, file_size))
        out.push_back(std::move(*t));
  return out;
}

std::vector<Mp4Track> mp4_tracks(const std::string& path) {
  std::optional<Bytes> moov = read_moov_box(path);
  if (!moov) return {};
  return mp4_tracks_of_moov(*moov, file_size_of(path));
}

std::string probe_video_codec(const std::string& path) {
  std::optional<Bytes> moov = read_moov_box(path);
  if (!moov) return "";
  const Bytes& m = *moov;
  for (const Mp4Box& b : mp4_boxes(m, 0, m.size())) {
    if (b.type != "trak") continue;
    BoxRange hdlr = mp4_find_box(m, b.start, b.end, {"mdia", "hdlr"});
    // Twelve bytes are needed to reach the end of the handler code at offset 8.
    if (!hdlr || hdlr->second - hdlr->first < 12 || fourcc(m, hdlr->first + 8) != "vide") continue;
    BoxRange stsd = mp4_find_box(m, b.start, b.end, {"mdia", "minf", "stbl", "stsd"});
    // A video track with a missing or too short sample description does not end the search; the
    // next track is tried.
    if (stsd && stsd->second - stsd->first >= 16) return fourcc(m, stsd->first + 12);
  }
  return "";
}

}  // namespace rovel::native
