// Retained instance groups (one table for every window of the process) and the expansion of
// group references while a frame's instances are converted.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

struct InstanceGroup {
  int32_t id = 0;  // 0 empty, -1 deleted
  int32_t count = 0;
  std::vector<double> instances;
  std::vector<int32_t> flags;
  bool nested = false;
  // Every record is of a kind the placed draw takes as it stands (none a picture, glass, piece
  // data or reference): its places are drawn from its own buffer.
  bool drawable = false;
  // What its records reach from the place's corner, their strokes included.
  double reach[4] = {0, 0, 0, 0};
  PlacedGroup gpu;  // made at the first draw of one of its places
  // Every record a path band or a line piece: its drawing may be kept as a raster.
  bool rasterable = false;
  std::vector<PlacedRaster> rasters;  // the one used last at the back
};

// Buffers of dropped groups, freed once the renderer's context is current.
std::vector<GLuint> g_dropped_buffers, g_dropped_textures, g_dropped_framebuffers;
size_t g_live_buffers = 0;

bool context_current() {
  return R().context != EGL_NO_CONTEXT && eglGetCurrentContext() == R().context;
}

void release_raster(PlacedRaster& r) {
  if (context_current()) {
    r.target.release();
  } else {
    if (r.target.texture) g_dropped_textures.push_back(r.target.texture);
    if (r.target.fbo) g_dropped_framebuffers.push_back(r.target.fbo);
  }
  r = PlacedRaster{};
}

void release_gpu(PlacedGroup& gpu) {
  if (!gpu.buffer) return;
  if (R().context != EGL_NO_CONTEXT && eglGetCurrentContext() == R().context) {
    glDeleteTextures(1, &gpu.texture);
    glDeleteBuffers(1, &gpu.buffer);
    --g_live_buffers;
  } else {
    g_dropped_buffers.push_back(gpu.buffer);
    g_dropped_textures.push_back(gpu.texture);
  }
  gpu = PlacedGroup{};
}

struct GroupTable {
  std::vector<InstanceGroup> slots;
  int32_t used = 0;
};

GroupTable& table() {
  static GroupTable* t = new GroupTable();
  return *t;
}

uint32_t home_of(int32_t id, size_t capacity) {
  return (static_cast<uint32_t>(id) * 0x9E3779B1u) & static_cast<uint32_t>(capacity - 1);
}

InstanceGroup* find(int32_t id) {
  GroupTable& t = table();
  size_t cap = t.slots.size();
  if (cap == 0 || id <= 0) return nullptr;
  uint32_t i = home_of(id, cap);
  for (size_t n = 0; n < cap; ++n) {
    InstanceGroup& g = t.slots[i];
    if (g.id == id) return &g;
    if (g.id == 0) return nullptr;
    i = (i + 1) & static_cast<uint32_t>(cap - 1);
  }
  return nullptr;
}

void insert(InstanceGroup&& group) {
  GroupTable& t = table();
  if (t.slots.size() < static_cast<size_t>(2 * t.used + 2)) {
    // Counted with the let-go slots; grown only for the live ones, so that groups made and let
    // go in turn keep the table's size.
    size_t live = 0;
    for (const InstanceGroup& g : t.slots) live += g.id > 0 ? 1 : 0;
    size_t cap = t.slots.empty() ? 256 : t.slots.size();
    while (cap < 4 * live + 4) cap *= 2;
    std::vector<InstanceGroup> old = std::move(t.slots);
    t.slots = std::vector<InstanceGroup>(cap);
    t.used = 0;
    for (InstanceGroup& g : old) {
      if (g.id <= 0) continue;
      uint32_t i = home_of(g.id, cap);
      while (t.slots[i].id != 0) i = (i + 1) & static_cast<uint32_t>(cap - 1);
      t.slots[i] = std::move(g);
      ++t.used;
    }
  }
  size_t cap = t.slots.size();
  uint32_t i = home_of(group.id, cap);
  while (t.slots[i].id > 0) i = (i + 1) & static_cast<uint32_t>(cap - 1);
  if (t.slots[i].id == 0) ++t.used;
  t.slots[i] = std::move(group);
}

// Which coordinates of a group instance follow the reference's offset.
void move_by_flags(double* n, int32_t flags, double dx, double dy) {
  static constexpr struct {
    int32_t bit;
    int index;
    bool y;
  } kMoves[] = {{0x1, 16, false},   {0x2, 17, true},    {0x4, 18, false},  {0x8, 19, true},
                {0x10, 40, false},  {0x20, 41, true},   {0x40, 42, false}, {0x80, 43, true},
                {0x100, 33, false}, {0x100, 34, true},  {0x200, 52, true}, {0x400, 54, true},
                {0x800, 56, false}, {0x1000, 58, false}};
  for (const auto& m : kMoves)
    if (flags & m.bit) n[m.index] += m.y ? dy : dx;
}

bool any_nonzero(const double* n, int from, int count) {
  for (int i = from; i < from + count; ++i)
    if (n[i] != 0) return true;
  return false;
}

// The reference clip of a (possibly nested) expansion: none when all zero.
struct RefClip {
  bool set = false;
  double c[4] = {0, 0, 0, 0};
};

void transform(const double* src, int32_t flags, double dx, double dy, double shift,
               const RefClip& clip, float* out) {
  double n[kInstanceFloats];
  std::memcpy(n, src, sizeof n);
  n[0] += dx;
  n[1] += dy;
  int kind = static_cast<int>(std::floor(n[5] + 0.5));
  if (kind == 11 || kind == 14 || kind == 15) n[12] += shift;
  move_by_flags(n, flags, dx, dy);
  if (clip.set) {
    if (any_nonzero(n, 24, 4) && any_nonzero(n, 40, 4)) {
      n[40] = std::max(n[40], clip.c[0]);
      n[41] = std::max(n[41], clip.c[1]);
      n[42] = std::min(n[42], clip.c[2]);
      n[43] = std::min(n[43], clip.c[3]);
    } else {
      bool moved[4];
      double next[4] = {std::max(n[16], clip.c[0]), std::max(n[17], clip.c[1]),
                        std::min(n[18], clip.c[2]), std::min(n[19], clip.c[3])};
      for (int i = 0; i < 4; ++i) {
        moved[i] = next[i] != n[16 + i];
        n[16 + i] = next[i];
      }
      // left, top, right, bottom edges against the corners tl, tr, br, bl.
      bool corner_lost[4] = {moved[0] || moved[1], moved[2] || moved[1], moved[2] || moved[3],
                             moved[0] || moved[3]};
      for (int i = 0; i < 4; ++i)
        if (corner_lost[i]) n[24 + i] = n[28 + i] = 0;
    }
  }
  for (int i = 0; i < kInstanceFloats; ++i) out[i] = static_cast<float>(n[i]);
}

int32_t expand(const double* ref, double dx, double dy, double shift, RefClip clip, float* out,
               int32_t slots_left, int depth) {
  double count = ref[14];
  int32_t n = 1;
  if (std::isfinite(count) && count > 1)
    n = static_cast<int32_t>(std::min<double>(count, slots_left));
  n = std::clamp(n, 1, std::max(slots_left, 1));
  std::memset(out, 0, sizeof(float) * kInstanceFloats * static_cast<size_t>(n));
  dx += ref[0];
  dy += ref[1];
  shift += std::isfinite(ref[15]) ? ref[15] : 0;
  if (any_nonzero(ref, 16, 4)) {
    RefClip own;
    own.set = true;
    for (int i = 0; i < 4; ++i) own.c[i] = ref[16 + i];
    if (clip.set) {
      own.c[0] = std::max(own.c[0], clip.c[0]);
      own.c[1] = std::max(own.c[1], clip.c[1]);
      own.c[2] = std::min(own.c[2], clip.c[2]);
      own.c[3] = std::min(own.c[3], clip.c[3]);
    }
    clip = own;
  }
  double id_d = ref[12], first_d = ref[13];
  if (!std::isfinite(id_d) || !std::isfinite(first_d) || id_d < 1 || id_d > 2147483647.0 ||
      first_d < 0 || first_d > 2147483647.0)
    return n;
  InstanceGroup* g = find(static_cast<int32_t>(id_d));
  if (!g) return n;
  int64_t first = static_cast<int64_t>(first_d);
  if (!g->nested) {
    if (first + n > g->count) return n;
    for (int32_t i = 0; i < n; ++i)
      transform(g->instances.data() + (first + i) * kInstanceFloats, g->flags[first + i], dx, dy,
                shift, clip, out + static_cast<size_t>(i) * kInstanceFloats);
    return n;
  }
  int32_t written = 0;
  for (int64_t k = first; k < g->count && written < n; ++k) {
    const double* src = g->instances.data() + k * kInstanceFloats;
    float* at = out + static_cast<size_t>(written) * kInstanceFloats;
    if (static_cast<int>(std::floor(src[5] + 0.5)) == 13) {
      // Nested references stop at a fixed depth: a group that refers to itself draws nothing.
      if (depth + 1 >= kGroupDepthMost) {
        ++written;
        continue;
      }
      int32_t step = expand(src, dx, dy, shift, clip, at, n - written, depth + 1);
      written += step;
      // The reference stood for `step` slots of the group as well.
      k += step - 1;
    } else {
      transform(src, g->flags[k], dx, dy, shift, clip, at);
      ++written;
    }
  }
  return n;
}

}  // namespace

int32_t expand_group_ref(const double* ref, float* out, int32_t slots_left, int depth) {
  return expand(ref, 0, 0, 0, RefClip{}, out, slots_left, depth);
}

namespace {

// The records one placed picture stands for: the picture's own numbers moved to where it is
// placed, its opacity applied and its pieces shifted, under the placing record's clip, look
// number, turn and fades (the picture is recorded under the same ones). `placed` may lie
// inside `out`.
void widen_placed(const float* placed, double x, double y, int32_t n, float* out) {
  float at[kInstanceFloats];
  std::memcpy(at, placed, sizeof at);
  std::memset(out, 0, sizeof(float) * kInstanceFloats * static_cast<size_t>(n));
  double id = at[14];
  if (!(id >= 1 && id <= 2147483647.0)) return;
  const InstanceGroup* g = find(static_cast<int32_t>(id));
  if (!g || g->nested || n > g->count) return;
  for (int32_t i = 0; i < n; ++i) {
    const double* src = g->instances.data() + static_cast<size_t>(i) * kInstanceFloats;
    float* o = out + static_cast<size_t>(i) * kInstanceFloats;
    for (int k = 0; k < kInstanceFloats; ++k) o[k] = static_cast<float>(src[k]);
    o[0] = static_cast<float>(x + src[0]);
    o[1] = static_cast<float>(y + src[1]);
    o[11] = static_cast<float>(src[11] * static_cast<double>(at[11]));
    if (static_cast<int>(std::floor(src[5] + 0.5)) == 11)
      o[12] = static_cast<float>(src[12] + static_cast<double>(at[12]));
    std::memcpy(o + 16, at + 16, 5 * sizeof(float));
    std::memcpy(o + 24, at + 24, 12 * sizeof(float));
    std::memcpy(o + 40, at + 40, 20 * sizeof(float));
  }
}

int32_t placed_length(const float* record) {
  double n = record[15];
  if (!(n >= 1)) return 1;
  return static_cast<int32_t>(std::min<double>(n, kMostInstances));
}

}  // namespace

bool drawn_in_place(double id, double key) {
  // Glass takes what lies under it by the records' own order: written out.
  return id >= 1 && id <= 2147483647.0 && key >= 0 &&
         placed_records(static_cast<int32_t>(id)) != nullptr;
}

int32_t widen_placed_pictures(std::vector<float>& records, int32_t count, int32_t most,
                              const double* exact, bool keep_drawable) {
  int64_t total = 0;
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    const float* r = records.data() + static_cast<size_t>(i) * kInstanceFloats;
    const bool placed = static_cast<int>(std::floor(r[5] + 0.5)) == 14 &&
                        !(keep_drawable && drawn_in_place(r[14], r[20]));
    any = any || placed;
    total += placed ? placed_length(r) : 1;
  }
  if (!any) return count;
  if (total > most) return -1;
  records.resize(static_cast<size_t>(total) * kInstanceFloats);
  // From the end, so that every record is read before its place is written.
  int64_t to = total;
  for (int32_t i = count - 1; i >= 0; --i) {
    float* r = records.data() + static_cast<size_t>(i) * kInstanceFloats;
    if (static_cast<int>(std::floor(r[5] + 0.5)) == 14 &&
        !(keep_drawable && drawn_in_place(r[14], r[20]))) {
      const int32_t n = placed_length(r);
      to -= n;
      // Placed where the frame's own numbers say, when the record is theirs (not a group's).
      const double* d = exact ? exact + static_cast<size_t>(i) * kInstanceFloats : nullptr;
      const bool own = d && static_cast<int>(std::floor(d[5] + 0.5)) == 14;
      widen_placed(r, own ? d[0] : r[0], own ? d[1] : r[1], n,
                   records.data() + static_cast<size_t>(to) * kInstanceFloats);
    } else {
      --to;
      if (to != i)
        std::memmove(records.data() + static_cast<size_t>(to) * kInstanceFloats, r,
                     sizeof(float) * kInstanceFloats);
    }
  }
  return static_cast<int32_t>(total);
}

namespace {

// Piece p of the trailing piece records that start at record `first`: six pieces a record,
// in the vec4 places the shader reads them from.
template <class T>
T* piece_in(T* records, int64_t first, int64_t p) {
  static constexpr int kSlot[6] = {0, 2, 3, 4, 6, 7};
  return records + static_cast<size_t>(first + p / 6) * kInstanceFloats + kSlot[p % 6] * 4;
}

// A placed list's run of its `pieces`: a head counting the picture's own pieces, those
// pieces, then a piece a place. Gives the places [from, end) and the own count; false when
// its numbers lie outside the pieces or it has no place. Read only as far as the pieces go.
template <class T, class Piece>
bool list_places(const T* r, int64_t pieces, Piece piece, int64_t& from, int64_t& end,
                 int64_t& own) {
  const double most = static_cast<double>(pieces);
  if (!(r[12] >= 0 && r[12] < most) || !(r[13] >= 1)) return false;
  const int64_t run = static_cast<int64_t>(std::floor(r[12] + 0.5));
  end = static_cast<int64_t>(std::min(most, std::floor(r[12] + 0.5 + r[13])));
  if (run >= end || !(piece(run)[0] >= 0 && piece(run)[0] < most)) return false;
  own = static_cast<int64_t>(std::floor(piece(run)[0] + 0.5));
  from = run + 1 + own;
  return from < end;
}

template <class T>
int32_t write_out_lists(std::span<const T> records, int32_t count, std::vector<T>& out) {
  count = static_cast<int32_t>(
      std::min<size_t>(static_cast<size_t>(std::max(count, 0)), records.size() / kInstanceFloats));
  auto kind = [&](int32_t i) {
    return static_cast<int>(
        std::floor(records[static_cast<size_t>(i) * kInstanceFloats + 5] + 0.5));
  };
  bool any = false;
  for (int32_t i = 0; i < count && !any; ++i) any = kind(i) == 15;
  if (!any) return -1;
  // The trailing piece records, six pieces each, which runs address by their place in them.
  int32_t first = count;
  while (first > 0 && kind(first - 1) == 12) --first;
  const int64_t pieces = int64_t{count - first} * 6;
  auto piece = [&](int64_t p) { return piece_in(records.data(), first, p); };
  out.clear();
  for (int32_t i = 0; i < count; ++i) {
    const T* r = records.data() + static_cast<size_t>(i) * kInstanceFloats;
    if (kind(i) != 15) {
      out.insert(out.end(), r, r + kInstanceFloats);
      continue;
    }
    int64_t from = 0, end = 0, own = 0;
    if (!list_places(r, pieces, piece, from, end, own)) continue;
    // Each place as the placed picture it stands for, under the list's clip, look and fades.
    for (int64_t p = from; p < end; ++p) {
      if (out.size() / kInstanceFloats >= static_cast<size_t>(kMostInstances) + 1) return -2;
      const T* q = piece(p);
      const size_t at = out.size();
      out.insert(out.end(), r, r + kInstanceFloats);
      T* o = out.data() + at;
      o[0] = static_cast<T>(r[0] + q[0]);
      o[1] = static_cast<T>(r[1] + q[1]);
      o[2] = q[2];
      o[3] = q[3];
      o[5] = 14;
      o[12] = static_cast<T>(from - own);
      o[13] = static_cast<T>(own);
    }
  }
  return static_cast<int32_t>(out.size() / kInstanceFloats);
}

}  // namespace

int32_t write_out_placed_lists_in_place(std::vector<float>& records, int32_t count, int32_t most,
                                        const double* exact) {
  count = static_cast<int32_t>(
      std::min<size_t>(static_cast<size_t>(std::max(count, 0)), records.size() / kInstanceFloats));
  constexpr size_t F = kInstanceFloats;
  auto kind_of = [](const float* r) { return static_cast<int>(std::floor(r[5] + 0.5f)); };
  bool any = false;
  for (int32_t i = 0; i < count && !any; ++i) any = kind_of(records.data() + i * F) == 15;
  if (!any) return -1;
  int32_t first = count;
  while (first > 0 && kind_of(records.data() + static_cast<size_t>(first - 1) * F) == 12) --first;
  const int32_t piece_records = count - first;
  const int64_t pieces = int64_t{piece_records} * 6;
  int64_t at = first;  // where the pieces are read from
  auto piece = [&](int64_t p) { return piece_in(records.data(), at, p); };
  auto places = [&](const float* r, int64_t& from, int64_t& end, int64_t& own) {
    return list_places(r, pieces, piece, from, end, own);
  };
  // Every list stands for one record at least (one that draws nothing when it has no place),
  // so that the records are written out from the back without overtaking those still read.
  int64_t total = piece_records;
  for (int32_t i = 0; i < first; ++i) {
    const float* r = records.data() + static_cast<size_t>(i) * F;
    int64_t from = 0, end = 0, own = 0;
    total += kind_of(r) == 15 && places(r, from, end, own) ? end - from : 1;
  }
  if (total > most) return -2;
  records.resize(std::max(records.size(), static_cast<size_t>(total) * F));
  const int64_t new_first = total - piece_records;
  std::memmove(records.data() + static_cast<size_t>(new_first) * F,
               records.data() + static_cast<size_t>(first) * F,
               sizeof(float) * F * static_cast<size_t>(piece_records));
  at = new_first;
  int64_t o = new_first;
  float list[kInstanceFloats];
  for (int32_t i = first - 1; i >= 0; --i) {
    const float* r = records.data() + static_cast<size_t>(i) * F;
    if (kind_of(r) != 15) {
      --o;
      if (o != i) std::memmove(records.data() + static_cast<size_t>(o) * F, r, sizeof(float) * F);
      continue;
    }
    std::memcpy(list, r, sizeof list);
    // A list the frame gave itself (not one a group held) is placed from its numbers at full
    // precision, as each place is when given one record a place.
    // The given numbers are this record's only where they convert to it (a group's records
    // are written over the slots of the record that refers to them, moved).
    const double* ex = exact ? exact + static_cast<size_t>(i) * F : nullptr;
    bool precise = ex != nullptr;
    for (size_t k = 0; k < F && precise; ++k) {
      const float c = static_cast<float>(ex[k]);
      precise = std::memcmp(&c, list + k, sizeof c) == 0;
    }
    int64_t from = 0, end = 0, own = 0;
    if (!places(list, from, end, own)) {
      --o;
      std::fill_n(records.data() + static_cast<size_t>(o) * F, F, 0.0f);
      continue;
    }
    // Each place as the placed picture it stands for, under the list's clip, look and fades.
    for (int64_t p = end - 1; p >= from; --p) {
      --o;
      float* out = records.data() + static_cast<size_t>(o) * F;
      const float* q = piece(p);
      float x = list[0] + q[0], y = list[1] + q[1];
      const float w = q[2], h = q[3];
      if (precise) {
        const double* e = piece_in(exact, first, p);
        if (static_cast<float>(e[0]) == q[0] && static_cast<float>(e[1]) == q[1]) {
          x = static_cast<float>(ex[0] + e[0]);
          y = static_cast<float>(ex[1] + e[1]);
        }
      }
      std::memcpy(out, list, sizeof list);
      out[0] = x;
      out[1] = y;
      out[2] = w;
      out[3] = h;
      out[5] = 14;
      out[12] = static_cast<float>(from - own);
      out[13] = static_cast<float>(own);
    }
  }
  return static_cast<int32_t>(total);
}

int32_t write_out_placed_lists(std::span<const double> records, int32_t count,
                               std::vector<double>& out) {
  return write_out_lists(records, count, out);
}

void set_instance_group(int32_t id, std::span<const double> instances,
                        std::span<const double> flags, int32_t count) {
  drop_instance_group(id);
  if (id <= 0 || count < 0) return;
  // Lent arrays shorter than the count are read only as far as they go.
  size_t have = instances.size() / kInstanceFloats;
  count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), have));
  InstanceGroup g;
  g.id = id;
  g.count = count;
  g.instances.assign(instances.begin(),
                     instances.begin() + static_cast<size_t>(count) * kInstanceFloats);
  g.flags.assign(static_cast<size_t>(std::max(count, 1)), 0);
  for (int32_t i = 0; i < count; ++i) {
    double f = i < static_cast<int32_t>(flags.size()) ? flags[i] : 0;
    g.flags[i] = std::isfinite(f) ? static_cast<int32_t>(f) : 0;
    if (static_cast<int>(std::floor(g.instances[i * kInstanceFloats + 5] + 0.5)) == 13)
      g.nested = true;
  }
  g.drawable = count > 0;
  g.rasterable = count > 0;
  bool reached = false;
  for (int32_t i = 0; i < count; ++i) {
    const double* n = g.instances.data() + static_cast<size_t>(i) * kInstanceFloats;
    const int kind = static_cast<int>(std::floor(n[5] + 0.5));
    if (!(kind >= 0 && kind <= 11) || kind == 6 || kind == 9) g.drawable = false;
    if (kind != 10 && kind != 11) g.rasterable = false;
    float f[kInstanceFloats];
    for (int k = 0; k < kInstanceFloats; ++k) f[k] = static_cast<float>(n[k]);
    double lo_x, lo_y, hi_x, hi_y;
    if (!g.drawable || !instance_box(f, lo_x, lo_y, hi_x, hi_y)) {
      g.drawable = false;
      break;
    }
    const double stroke = (kind == 10 || kind == 11) && f[4] > 0 ? f[4] + 1.0 : 0.0;
    const double r[4] = {lo_x - stroke, lo_y - stroke, hi_x + stroke, hi_y + stroke};
    for (int k = 0; k < 4; ++k)
      g.reach[k] = !reached ? r[k]
                   : k < 2  ? std::min(g.reach[k], r[k])
                            : std::max(g.reach[k], r[k]);
    reached = true;
  }
  insert(std::move(g));
}

size_t instance_group_slots() { return table().slots.size(); }

size_t instance_group_buffers() { return g_live_buffers; }

void free_dropped_group_buffers() {
  if (!g_dropped_framebuffers.empty()) {
    glDeleteFramebuffers(static_cast<GLsizei>(g_dropped_framebuffers.size()),
                         g_dropped_framebuffers.data());
    g_dropped_framebuffers.clear();
  }
  if (g_dropped_buffers.empty() && g_dropped_textures.empty()) return;
  glDeleteTextures(static_cast<GLsizei>(g_dropped_textures.size()), g_dropped_textures.data());
  glDeleteBuffers(static_cast<GLsizei>(g_dropped_buffers.size()), g_dropped_buffers.data());
  g_live_buffers -= g_dropped_buffers.size();
  g_dropped_buffers.clear();
  g_dropped_textures.clear();
}

const PlacedGroup* placed_group(int32_t id) {
  InstanceGroup* g = find(id);
  if (!g || !g->drawable) return nullptr;
  if (g->gpu.buffer) return &g->gpu;
  // Uploaded once, as floats slot for slot: the vertex stage puts each at the place.
  std::vector<float> f(g->instances.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(g->instances[i]);
  PlacedGroup gpu;
  gpu.count = g->count;
  glGenBuffers(1, &gpu.buffer);
  glGenTextures(1, &gpu.texture);
  ++g_live_buffers;
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindBuffer(GL_TEXTURE_BUFFER, gpu.buffer);
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(f.size() * sizeof(float)), f.data(),
               GL_STATIC_DRAW);
  // Its own unit: the pass's pieces stay bound where they are.
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_BUFFER, gpu.texture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, gpu.buffer);
  glActiveTexture(GL_TEXTURE0);
  g->gpu = gpu;
  if (glGetError() != GL_NO_ERROR) {
    // Drawn written out instead.
    release_gpu(g->gpu);
    g->drawable = false;
    return nullptr;
  }
  return &g->gpu;
}

bool placed_reach(int32_t id, double reach[4]) {
  const InstanceGroup* g = find(id);
  if (!g || !g->drawable) return false;
  std::memcpy(reach, g->reach, sizeof g->reach);
  return true;
}

const double* placed_records(int32_t id) {
  const InstanceGroup* g = find(id);
  return g && g->drawable ? g->instances.data() : nullptr;
}

PlacedRaster* placed_raster(int32_t id, float scale, float phase_y) {
  InstanceGroup* g = find(id);
  if (!g || !g->drawable || !g->rasterable) return nullptr;
  std::vector<PlacedRaster>& kept = g->rasters;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i].scale == scale && kept[i].phase_y == phase_y) {
      std::rotate(kept.begin() + static_cast<ptrdiff_t>(i),
                  kept.begin() + static_cast<ptrdiff_t>(i) + 1, kept.end());
      return &kept.back();
    }
  // A cell holds what the records reach drawn at any phase, with a pixel to spare each side.
  const double lo_x = std::floor(g->reach[0] * scale) - 1,
               lo_y = std::floor(g->reach[1] * scale) - 1;
  const double hi_x = std::ceil(g->reach[2] * scale + 1) + 1;
  const double hi_y = std::ceil(g->reach[3] * scale + 1) + 1;
  const double w = hi_x - lo_x, h = hi_y - lo_y;
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  if (!(w >= 1 && h >= 1 && w * kRasterCells <= most && h <= most)) return nullptr;
  constexpr size_t kKept = 8;
  if (kept.size() >= kKept) {
    release_raster(kept.front());
    kept.erase(kept.begin());
  }
  PlacedRaster r;
  r.scale = scale;
  r.phase_y = phase_y;
  r.left = static_cast<int32_t>(lo_x);
  r.top = static_cast<int32_t>(lo_y);
  r.width = static_cast<int32_t>(w);
  r.height = static_cast<int32_t>(h);
  // A byte a channel, as the window's: where the records' layers cover a pixel whole, each
  // blend rounds there as it does in the window, and the texel is the window's pixel.
  const bool made = r.target.make(r.width * kRasterCells, r.height, GL_RGBA8);
  if (made) {
    glBindTexture(GL_TEXTURE_2D, r.target.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // Making it bound its texture and target: the pass's are bound again.
  glBindTexture(GL_TEXTURE_2D, R().atlas);
  glBindFramebuffer(GL_FRAMEBUFFER, R().pass.fbo);
  if (!made) return nullptr;
  kept.push_back(std::move(r));
  return &kept.back();
}

void drop_instance_group(int32_t id) {
  InstanceGroup* g = find(id);
  if (!g) return;
  for (PlacedRaster& r : g->rasters) release_raster(r);
  release_gpu(g->gpu);
  *g = InstanceGroup{};
  g->id = -1;
}

}  // namespace ulra::os::render
