// Instance upload and the draw pass: runs of instances that share a texture and a pixel
// program become one instanced draw of six vertices per instance.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

int kind_of(const float* n) { return static_cast<int>(std::floor(n[5] + 0.5f)); }
bool specialisable(int kind) { return (kind >= 0 && kind <= 4) || (kind >= 9 && kind <= 11); }

// Neither clip of the instance has a rounded corner.
bool plain_clips(const float* n) {
  return !(n[24] > 0 || n[25] > 0 || n[26] > 0 || n[27] > 0 || n[44] > 0 || n[45] > 0 ||
           n[46] > 0 || n[47] > 0);
}

int64_t key_of(const float* n) {
  float k = n[20];
  if (!std::isfinite(k)) return 0;
  return static_cast<int64_t>(k);  // truncated
}

bool ensure_instance_buffer(size_t bytes) {
  Renderer& r = R();
  if (!r.instance_buffer) glGenBuffers(1, &r.instance_buffer);
  if (r.instance_capacity >= bytes) return true;
  // A quarter more than asked: the software driver keeps the store in the process's memory,
  // so room for twice a frame's instances would stay with it for good after one large frame.
  size_t want = bytes < (size_t{1} << 31) ? bytes + bytes / 4 : bytes;
  glBindBuffer(GL_ARRAY_BUFFER, r.instance_buffer);
  while (glGetError() != GL_NO_ERROR) {
  }
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(want), nullptr, GL_DYNAMIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    want = bytes;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(want), nullptr, GL_DYNAMIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
      r.instance_capacity = 0;
      return false;
    }
  }
  r.instance_capacity = want;
  return true;
}

// A damaged rectangle's pass left only the instances reaching it in the buffer.
bool g_buffer_holds_part = false;

RoomKeeper g_instance_room;

bool fill_instance_buffer(const float* records, int32_t count, const float* ground) {
  Renderer& r = R();
  g_buffer_holds_part = false;
  size_t bytes = static_cast<size_t>(count + (ground ? 1 : 0)) * kInstanceBytes;
  if (size_t to = g_instance_room.after_frame(bytes, r.instance_capacity);
      to && r.instance_buffer) {
    // Every frame writes its instances whole, so the store may be made anew smaller.
    glBindBuffer(GL_ARRAY_BUFFER, r.instance_buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(to), nullptr, GL_DYNAMIC_DRAW);
    r.instance_capacity = glGetError() == GL_NO_ERROR ? to : 0;
  }
  if (!ensure_instance_buffer(std::max<size_t>(bytes, kInstanceBytes))) return false;
  glBindBuffer(GL_ARRAY_BUFFER, r.instance_buffer);
  size_t body = static_cast<size_t>(count) * kInstanceBytes;
  // Orphan the old contents, then write: the driver need not wait for the last frame's draws.
  // The software rasteriser makes and zeroes a whole new store for that, once for every pass
  // of a frame, which costs more than the wait (its present waited for those draws already).
  const bool software = r.renderer.find("llvmpipe") != std::string::npos;
  if (!software)
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.instance_capacity), nullptr,
                 GL_DYNAMIC_DRAW);
  if (body) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(body), records);
  if (ground) glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(body), kInstanceBytes, ground);
  return glGetError() == GL_NO_ERROR;
}

// Where draws read their instances: the frame's whole list, or a pass's part of it.
GLuint g_draw_buffer = 0;
size_t g_draw_base = 0;

// The parts of a frame's passes go one after another into a buffer of their own, each where
// nothing was written since the buffer was last made anew, so a write never waits for the
// draws before it. A write into a buffer those draws still read would make a software
// rasteriser finish them first, once for every pass of a frame.
GLuint g_part_buffer = 0;
size_t g_part_capacity = 0, g_part_used = 0;
RoomKeeper g_part_room;

bool write_part(const float* records, int32_t count, const float* ground, size_t& offset) {
  size_t bytes = static_cast<size_t>(count + 1) * kInstanceBytes;
  if (!g_part_buffer) glGenBuffers(1, &g_part_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, g_part_buffer);
  while (glGetError() != GL_NO_ERROR) {
  }
  // Parts far smaller than the store (made for one large part) make a smaller one at once
  // instead of filling it first.
  const bool shrink = g_part_room.after_frame(bytes * 2, g_part_capacity) != 0 &&
                      std::max(bytes * 2, size_t{4} << 20) < g_part_capacity;
  if (shrink || g_part_used + bytes > g_part_capacity) {
    // A new store: draws still reading the old one keep it until they are done.
    // Room for this part and one more of its size: four times the largest part (the first
    // frame's, over every pin of a long marker list) held that much memory for good.
    size_t want = std::max(bytes * 2, size_t{4} << 20);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(want), nullptr, GL_STREAM_DRAW);
    if (glGetError() != GL_NO_ERROR) {
      g_part_capacity = g_part_used = 0;
      return false;
    }
    g_part_capacity = want;
    g_part_used = 0;
  }
  void* at = glMapBufferRange(
      GL_ARRAY_BUFFER, static_cast<GLintptr>(g_part_used), static_cast<GLsizeiptr>(bytes),
      GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (!at) return false;
  size_t body = static_cast<size_t>(count) * kInstanceBytes;
  if (body) std::memcpy(at, records, body);
  std::memcpy(static_cast<char*>(at) + body, ground, kInstanceBytes);
  if (!glUnmapBuffer(GL_ARRAY_BUFFER) || glGetError() != GL_NO_ERROR) return false;
  offset = g_part_used;
  // Attribute offsets stay aligned to a whole record.
  g_part_used += bytes;
  return true;
}

void ground_record(float* g, const RenderSlot& s, float red, float green, float blue) {
  std::memset(g, 0, kInstanceBytes);
  g[0] = -16;
  g[1] = -16;
  g[2] = static_cast<float>(s.logical_w + 32);
  g[3] = static_cast<float>(s.logical_h + 32);
  g[8] = red;
  g[9] = green;
  g[10] = blue;
  g[11] = 1;
  g[16] = -1e9f;
  g[17] = -1e9f;
  g[18] = 1e9f;
  g[19] = 1e9f;
}

void point_attributes(uintptr_t at) {
  for (int i = 0; i < 15; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, kInstanceBytes,
                          reinterpret_cast<const void*>(at + 16 * i));
    glVertexAttribDivisor(i, 1);
  }
}

// Draws start at their first instance with the attributes left where they were first pointed,
// one vertex array for each buffer drawn from: the software driver readies every program again
// once it has seen the attribute pointers move a few times (about 50 ms each, in the first
// frame of a start).
bool base_instances() {
  static const bool has =
      epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_base_instance");
  return has;
}

struct InstanceArray {
  GLuint vao = 0, buffer = 0;
};
InstanceArray g_arrays[2];  // the frame's instance buffer, the passes' part buffer

void draw_range(int32_t first, int32_t n) {
  if (n <= 0) return;
  Renderer& r = R();
  GLuint buffer = g_draw_buffer ? g_draw_buffer : r.instance_buffer;
  if (base_instances()) {
    InstanceArray& a = g_arrays[g_draw_buffer ? 1 : 0];
    if (!a.vao) glGenVertexArrays(1, &a.vao);
    glBindVertexArray(a.vao);
    if (a.buffer != buffer) {
      glBindBuffer(GL_ARRAY_BUFFER, buffer);
      point_attributes(0);
      a.buffer = buffer;
    }
    // Parts begin at a whole record of their buffer.
    auto base = static_cast<GLuint>(g_draw_base / kInstanceBytes) + static_cast<GLuint>(first);
    glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, 6, n, base);
  } else {
    glBindVertexArray(r.vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    point_attributes(g_draw_base + static_cast<uintptr_t>(first) * kInstanceBytes);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, n);
  }
  ++r.stats.draw_calls;
}

// The pieces the piece buffer holds now.
std::vector<float> g_held_pieces;
RoomKeeper g_piece_room, g_held_room;

void upload_pieces(const float* inst, int32_t count) {
  Renderer& r = R();
  int32_t first = count;
  while (first > 0 && kind_of(inst + static_cast<size_t>(first - 1) * kInstanceFloats) == 12)
    --first;
  int32_t n = count - first;
  r.pass.piece_count = 0;
  if (!r.piece_buffer) {
    glGenBuffers(1, &r.piece_buffer);
    glGenTextures(1, &r.piece_texture);
    glBindBuffer(GL_TEXTURE_BUFFER, r.piece_buffer);
    glBufferData(GL_TEXTURE_BUFFER, kInstanceBytes, nullptr, GL_DYNAMIC_DRAW);
    g_held_pieces.clear();
    r.piece_capacity = kInstanceBytes;
    glBindTexture(GL_TEXTURE_BUFFER, r.piece_texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, r.piece_buffer);
  }
  if (n <= 0) return;
  size_t bytes = static_cast<size_t>(n) * kInstanceBytes;
  glBindBuffer(GL_TEXTURE_BUFFER, r.piece_buffer);
  const size_t smaller = g_piece_room.after_frame(bytes, r.piece_capacity);
  if (bytes > r.piece_capacity || smaller) {
    size_t want = smaller ? smaller : n < 8947849 ? bytes * 2 : bytes;
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(want), nullptr, GL_DYNAMIC_DRAW);
    r.piece_capacity = want;
    g_held_pieces.clear();
    glBindTexture(GL_TEXTURE_BUFFER, r.piece_texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, r.piece_buffer);
  }
  // Every pass of a frame carries the same pieces: written again only when they changed.
  std::vector<float>& held = g_held_pieces;
  const float* from = inst + static_cast<size_t>(first) * kInstanceFloats;
  const size_t floats = static_cast<size_t>(n) * kInstanceFloats;
  if (held.size() != floats || std::memcmp(held.data(), from, bytes) != 0) {
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), from);
    held.assign(from, from + floats);
  }
  keep_room(held, g_held_room, floats, held.size());
  r.pass.piece_count = n * 6;
}

void set_program(GLuint program) {
  Renderer& r = R();
  glUseProgram(program);
  GLint at = glGetUniformLocation(program, "piece_count");
  if (at >= 0) glUniform1i(at, r.pass.piece_count);
}

void set_picture_flag(GLuint program, int on) {
  GLint at = glGetUniformLocation(program, "picture");
  if (at >= 0) glUniform1i(at, on);
}

void blend_normal() {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC1_COLOR, GL_ONE, GL_ONE_MINUS_SRC1_ALPHA);
}

void apply_scissor() {
  const PassState& p = R().pass;
  if (p.scissor) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

}  // namespace

// Rebinds the pass's pipeline after a backdrop capture (or at the start).
void bind_pipeline() {
  Renderer& r = R();
  const PassState& p = r.pass;
  glBindFramebuffer(GL_FRAMEBUFFER, p.fbo);
  glViewport(0, 0, p.pixel_w, p.pixel_h);
  apply_scissor();
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, r.ubo_u);
  // Unchanged uniforms are not written again: a write waits for the draws that read them.
  static float held_glass[sizeof r.glass / sizeof(float)];
  static GLuint held_g = 0;
  if (held_g != r.ubo_g || std::memcmp(held_glass, r.glass, sizeof r.glass) != 0) {
    glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_g);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof r.glass, r.glass);
    std::memcpy(held_glass, r.glass, sizeof r.glass);
    held_g = r.ubo_g;
  }
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, r.ubo_g);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r.atlas);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, p.backdrop ? p.backdrop : r.atlas);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_BUFFER, r.piece_texture);
  glActiveTexture(GL_TEXTURE0);
  for (int u = 0; u < 3; ++u) glBindSampler(u, r.sampler);
  blend_normal();
}

bool plain_upload(const float* instances, int32_t count) {
  if (count < 0 || count > kMostInstances + 1) return false;
  return fill_instance_buffer(instances, count, nullptr);
}

bool upload_frame(std::span<const double> instances, int32_t count, float red, float green,
                  float blue) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  free_dropped_group_buffers();
  if (count < 0 || count > kMostInstances) return false;
  // The lent array may hold fewer instances than counted: only what is there is read.
  count = static_cast<int32_t>(
      std::min<size_t>(static_cast<size_t>(count), instances.size() / kInstanceFloats));
  size_t floats = static_cast<size_t>(count) * kInstanceFloats;
  // Placed pictures the GPU does not draw in place are widened in the copy: its room is kept
  // for what they become.
  const bool in_place = places_readable(count);
  size_t wide = static_cast<size_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    const double* n = instances.data() + static_cast<size_t>(i) * kInstanceFloats;
    if (static_cast<int>(std::floor(n[5] + 0.5)) == 14 && n[15] > 1 &&
        !(in_place && drawn_in_place(n[14], n[20])))
      wide += static_cast<size_t>(std::min<double>(n[15], kMostInstances)) - 1;
    // A placed list becomes a placed picture a place: at most its run's length.
    if (static_cast<int>(std::floor(n[5] + 0.5)) == 15 && n[13] > 1)
      wide += static_cast<size_t>(std::min<double>(n[13], kMostInstances));
  }
  const size_t room = std::min(wide, static_cast<size_t>(kMostInstances)) * kInstanceFloats;
  // The copy is written whole: what it held need not be kept when it is made smaller.
  keep_room(s.instance_copy, s.copy_room, room, 0);
  if (s.instance_copy.capacity() < room) {
    // Room for a quarter more, but only what is used is written (a zeroed slack would be
    // resident for good under a software rasteriser's frames).
    try {
      s.instance_copy.reserve(room + room / 4);
    } catch (...) {
    }
  }
  if (s.instance_copy.size() < floats) {
    try {
      if (s.instance_copy.capacity() < floats) s.instance_copy.reserve(floats + floats / 4);
    } catch (...) {
    }
    try {
      s.instance_copy.resize(floats);
    } catch (...) {
      s.instance_count = 0;
      return false;
    }
  }
  float* out = s.instance_copy.data();
  for (int32_t i = 0; i < count;) {
    const double* n = instances.data() + static_cast<size_t>(i) * kInstanceFloats;
    if (static_cast<int>(std::floor(n[5] + 0.5)) == 13) {
      i += expand_group_ref(n, out + static_cast<size_t>(i) * kInstanceFloats, count - i, 0);
      continue;
    }
    float* o = out + static_cast<size_t>(i) * kInstanceFloats;
    for (int k = 0; k < kInstanceFloats; ++k) o[k] = static_cast<float>(n[k]);
    ++i;
  }
  // A picture at many places is a placed picture a place from here on, written out in the copy
  // itself (lists a group held included); their places are then read from the copy's numbers.
  const double* exact = instances.data();
  bool readable = in_place;
  int32_t n = -2;
  try {
    n = write_out_placed_lists_in_place(s.instance_copy, count, kMostInstances, instances.data());
  } catch (...) {
  }
  if (n != -1) {
    if (n < 0) {
      s.instance_count = 0;
      return false;
    }
    count = n;
    exact = nullptr;
    readable = in_place && places_readable(count);
  }
  // A picture placed many times is one record a place up to here: its records are made only
  // in this copy, which is kept for the frame's draws.
  try {
    count = widen_placed_pictures(s.instance_copy, count, kMostInstances, exact, readable);
  } catch (...) {
    count = -1;
  }
  if (count < 0) {
    s.instance_count = 0;
    return false;
  }
  out = s.instance_copy.data();
  float ground[kInstanceFloats];
  ground_record(ground, s, red, green, blue);
  if (!fill_instance_buffer(out, count, ground)) return false;
  s.ground[0] = red;
  s.ground[1] = green;
  s.ground[2] = blue;
  s.instance_count = count;
  return true;
}

namespace {

// Draws instance `index` as strips, or answers false to draw it normally.
bool draw_as_strips(const float* inst, int32_t index, int32_t count, GLuint run_program,
                    int32_t& pending_first) {
  Renderer& r = R();
  const PassState& p = r.pass;
  const RenderSlot& s = r.slots[r.current];
  PixelRect sc = p.scissor ? p.rect : PixelRect{0, 0, p.pixel_w, p.pixel_h};
  Strip strips[64];
  int32_t n = split_strips(inst, index, count, s.scale, sc, strips);
  if (n < 0) return false;
  draw_range(pending_first, index - pending_first);
  pending_first = index + 1;
  ++r.stats.strip_draws;
  if (n == 0) return true;
  glEnable(GL_SCISSOR_TEST);
  bool flat = false;
  for (int32_t i = 0; i < n; ++i) {
    const Strip& st = strips[i];
    if (i == 0 || st.flat != flat) set_program(st.flat ? r.flat.id.load() : run_program);
    flat = st.flat;
    glScissor(st.left, st.top, st.right - st.left, st.bottom - st.top);
    draw_range(index, 1);
  }
  if (flat) set_program(run_program);
  apply_scissor();
  return true;
}

}  // namespace

// The instance's box grown as the vertex stage grows it and turned where it turns, in logical
// units; false for path pieces, glass on its backdrop and boxes that are not finite.
bool instance_box(const float* n, double& lo_x, double& lo_y, double& hi_x, double& hi_y) {
  int kind = kind_of(n);
  if (kind == 12 || (kind == 6 && n[23] > 0)) return false;  // path pieces; glass on its backdrop
  double grow = 0;
  if (kind == 2)
    grow = 3.0 * n[7] + 2.0;
  else if (kind == 6)
    grow = 2;
  else if (kind == 0 || kind == 4 || kind == 5)
    grow = 1;
  double x0 = n[0] - grow, y0 = n[1] - grow, x1 = n[0] + n[2] + grow, y1 = n[1] + n[3] + grow;
  double reach[4];
  if (kind == 14 && n[14] >= 1 && n[14] <= 2147483647.0 &&
      placed_reach(static_cast<int32_t>(n[14]), reach)) {
    // Drawn from its group: its own box and what the group's records reach from the place.
    const double lx = std::min(x0, x1), ly = std::min(y0, y1);
    x1 = std::max({x0, x1, n[0] + reach[2]});
    y1 = std::max({y0, y1, n[1] + reach[3]});
    x0 = std::min(lx, n[0] + reach[0]);
    y0 = std::min(ly, n[1] + reach[1]);
  }
  lo_x = std::min(x0, x1), hi_x = std::max(x0, x1);
  lo_y = std::min(y0, y1), hi_y = std::max(y0, y1);
  if (n[32] != 0) {
    double c = std::cos(n[32]), sn = std::sin(n[32]), ox = n[33], oy = n[34];
    double xs[4], ys[4];
    const double cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      double dx = cx[i] - ox, dy = cy[i] - oy;
      xs[i] = ox + c * dx - sn * dy;
      ys[i] = oy + sn * dx + c * dy;
    }
    lo_x = std::min({xs[0], xs[1], xs[2], xs[3]});
    hi_x = std::max({xs[0], xs[1], xs[2], xs[3]});
    lo_y = std::min({ys[0], ys[1], ys[2], ys[3]});
    hi_y = std::max({ys[0], ys[1], ys[2], ys[3]});
  }
  return std::isfinite(lo_x) && std::isfinite(hi_x) && std::isfinite(lo_y) && std::isfinite(hi_y);
}

namespace {

// Whether the quad instance `n` draws can reach the pixel rectangle: its box rounded out to
// whole pixels and one more.
bool reaches(const float* n, double scale, const PixelRect& rect) {
  double lo_x, lo_y, hi_x, hi_y;
  if (!instance_box(n, lo_x, lo_y, hi_x, hi_y)) return true;
  return std::floor(lo_x * scale) - 1 < rect.right && std::ceil(hi_x * scale) + 1 > rect.left &&
         std::floor(lo_y * scale) - 1 < rect.bottom && std::ceil(hi_y * scale) + 1 > rect.top;
}

// The pixels a picture (a stream's, an image's or a view's cut-out) surely writes: pictures
// are drawn without blending, so whatever lies under them there never shows. Its box inside
// its clip, less its rounded corners (the box cut in on one axis or the other), one pixel in
// from every side; none when turned, faded or clipped by a rounded or second clip.
struct Cover {
  int32_t index = 0;
  PixelRect wide, tall;
};
bool picture_cover(const float* n, double scale, Cover& out) {
  if (kind_of(n) != 9 || n[32] != 0) return false;
  if (n[53] > 0 || n[55] > 0 || n[57] > 0 || n[59] > 0) return false;
  if (!plain_clips(n)) return false;
  double l = std::max<double>(n[0], n[16]), t = std::max<double>(n[1], n[17]);
  double r = std::min<double>(n[0] + n[2], n[18]), b = std::min<double>(n[1] + n[3], n[19]);
  double round = std::max({0.0f, n[36], n[37], n[38], n[39]});
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b) ||
      !std::isfinite(round))
    return false;
  auto cut = [&](double dx, double dy) {
    PixelRect p;
    double pl = std::ceil((l + dx) * scale) + 1, pt = std::ceil((t + dy) * scale) + 1;
    double pr = std::floor((r - dx) * scale) - 1, pb = std::floor((b - dy) * scale) - 1;
    if (!(pr > pl && pb > pt) || std::fabs(pl) > 1e8 || std::fabs(pr) > 1e8 ||
        std::fabs(pt) > 1e8 || std::fabs(pb) > 1e8)
      return PixelRect{};
    return PixelRect{static_cast<int32_t>(pl), static_cast<int32_t>(pt), static_cast<int32_t>(pr),
                     static_cast<int32_t>(pb)};
  };
  out.wide = cut(0, round);
  out.tall = cut(round, 0);
  return out.wide.right > out.wide.left || out.tall.right > out.tall.left;
}

}  // namespace

bool picture_core(const float* n, double scale, PixelRect& core) {
  Cover c;
  if (!picture_cover(n, scale, c)) return false;
  auto size = [](const PixelRect& p) { return int64_t{p.right - p.left} * (p.bottom - p.top); };
  core = size(c.wide) >= size(c.tall) ? c.wide : c.tall;
  return true;
}

namespace {

// `rect` lies where picture instance `n` writes every pixel with its texel alone, and the
// picture has one to show.
bool inside_picture(const float* n, const PixelRect& rect, double scale) {
  Renderer& r = R();
  Cover c;
  if (!picture_cover(n, scale, c)) return false;
  auto within = [&](const PixelRect& q) {
    return rect.left >= q.left && rect.top >= q.top && rect.right <= q.right &&
           rect.bottom <= q.bottom && rect.right > rect.left && rect.bottom > rect.top;
  };
  if (!within(c.wide) && !within(c.tall)) return false;
  const int64_t key = key_of(n);
  if (key <= 0 || !r.lookup || key > 0x400000LL + 0x3FFFFFLL) return false;
  if (r.hole_stream > 0 && key == 0x400000LL + r.hole_stream) return false;
  return r.lookup(key).texture != 0;
}

// The texture a run of `kind` under `key` draws with; false when the run is left out (a stream
// without a picture yet).
bool run_texture(int64_t key, int kind, GLuint& texture, bool& picture) {
  Renderer& r = R();
  PassState& p = r.pass;
  texture = r.atlas;
  picture = false;
  const bool hole = r.hole_stream > 0 && key == 0x400000LL + r.hole_stream && kind == 9;
  if (key > 0 && !hole) {
    TextureAnswer a;
    if (r.lookup && key <= 0x400000LL + 0x3FFFFFLL) a = r.lookup(key);
    if (a.texture) {
      texture = a.texture;
      picture = true;
    } else if (key <= 0x400000) {
      if (kind != 9) {
        p.texture_missed = true;
        ++r.stats.texture_misses;
      }
    } else if (key < 0x800000 && kind != 9) {
      return false;
    }
  }
  return true;
}

// Where a program takes the places and records of a placed draw.
struct PlaceSlots {
  GLuint program = 0;
  GLint placed = -1, place_first = -1, place_run = -1, record_first = -1;
};

PlaceSlots place_slots(GLuint program) {
  static std::vector<PlaceSlots> known;
  for (const PlaceSlots& k : known)
    if (k.program == program) return k;
  known.push_back({program, glGetUniformLocation(program, "placed"),
                   glGetUniformLocation(program, "place_first"),
                   glGetUniformLocation(program, "place_run"),
                   glGetUniformLocation(program, "record_first")});
  return known.back();
}

int32_t place_length(const float* place) {
  const double length = place[15];
  return !(length >= 1) ? 1 : static_cast<int32_t>(std::min<double>(length, kMostInstances));
}

// The places' buffer texture reads the buffer the pass draws from.
GLuint g_place_texture = 0, g_place_texture_of = 0;
// A vertex array with no attributes: placed draws read everything through textures.
GLuint g_bare_array = 0;

// The places' buffer texture at unit 5, reading the buffer the pass draws from.
void bind_places() {
  Renderer& r = R();
  GLuint buffer = g_draw_buffer ? g_draw_buffer : r.instance_buffer;
  if (!g_place_texture) glGenTextures(1, &g_place_texture);
  if (!g_bare_array) glGenVertexArrays(1, &g_bare_array);
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_BUFFER, g_place_texture);
  if (g_place_texture_of != buffer) {
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer);
    g_place_texture_of = buffer;
  }
  glActiveTexture(GL_TEXTURE0);
}

int32_t max_texels() {
  static const int32_t most = [] {
    GLint n = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &n);
    return static_cast<int32_t>(n);
  }();
  return most;
}

constexpr int32_t kPlacesAPart = 1024, kPlacesUnflushed = 32;
int32_t g_unflushed_places = 0;

bool software_rasteriser() {
  static const bool software = R().renderer.find("llvmpipe") != std::string::npos;
  return software;
}

// Places [f, e) of the pass's records: the same group, texture and clip form, each `n` records
// of the group. Those of a group drawn in one run of one program go in one draw; a group of
// several runs is drawn place by place, every run of a place before the next place.
void draw_places_as_records(const float* inst, int32_t f, int32_t e, const PlacedGroup& g,
                            const double* records, int32_t n) {
  Renderer& r = R();
  const float* place = inst + static_cast<size_t>(f) * kInstanceFloats;
  const int64_t key = key_of(place);
  const bool plain = plain_clips(place);
  auto kind_at = [&](int32_t i) {
    return static_cast<int>(
        std::floor(records[static_cast<size_t>(i) * kInstanceFloats + 5] + 0.5));
  };
  struct Run {
    int32_t first, end;
  };
  static std::vector<Run> runs;
  runs.clear();
  for (int32_t i = 0; i < n;) {
    const int kind = kind_at(i);
    int32_t j = i + 1;
    while (j < n && (specialisable(kind) ? kind_at(j) == kind : !specialisable(kind_at(j)))) ++j;
    runs.push_back({i, j});
    i = j;
  }
  const bool one = runs.size() == 1;
  bind_places();
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_BUFFER, g.texture);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(g_bare_array);
  const int32_t base = static_cast<int32_t>(g_draw_base / 16);
  for (int32_t p = f; p < e; p = one ? e : p + 1) {
    for (const Run& run : runs) {
      const int kind = kind_at(run.first);
      GLuint texture = r.atlas;
      bool picture = false;
      if (!run_texture(key, kind, texture, picture)) continue;
      const GLuint program = kind_program(kind, plain);
      set_program(program);
      const PlaceSlots at = place_slots(program);
      glUniform1i(at.placed, 1);
      glUniform1i(at.place_first, base + p * (kInstanceFloats / 4));
      glUniform1i(at.place_run, run.end - run.first);
      glUniform1i(at.record_first, run.first * (kInstanceFloats / 4));
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, texture);
      glActiveTexture(GL_TEXTURE0);
      const int32_t places = one ? e - f : 1;
      // The software rasteriser keeps every triangle of a frame binned, with what each corner
      // gives its pixels, until it is flushed: many places are drawn in parts, each flushed,
      // so that only one part's triangles are held.
      const int32_t part = software_rasteriser() ? kPlacesAPart : places;
      for (int32_t c = 0; c < places; c += part) {
        const int32_t m = std::min(part, places - c);
        if (c > 0) glUniform1i(at.place_first, base + (p + c) * (kInstanceFloats / 4));
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, (run.end - run.first) * m);
        ++r.stats.draw_calls;
        g_unflushed_places += m;
        if (software_rasteriser() && g_unflushed_places >= kPlacesUnflushed) {
          glFlush();
          g_unflushed_places = 0;
        }
      }
      glUniform1i(at.placed, 0);
    }
  }
}

// Whether a place may be drawn from its group's raster: the raster is the records blended over
// nothing, which a cover short of whole (a rounded clip, a fade) or an opacity would have to
// scale record by record, and which a turn would have to turn.
bool drawn_from_raster(const float* q) {
  return plain_clips(q) && q[11] == 1.0f && q[32] == 0 && !(q[53] > 0) && !(q[55] > 0) &&
         !(q[57] > 0) && !(q[59] > 0);
}

// How far down a pixel the place's corner stands, in the raster's steps; as the vertex stage
// reckons it, in single precision.
float raster_phase_y(const float* q, float scale) {
  const float y = q[1] * scale;
  float k = std::floor((y - std::floor(y)) * kRasterCells + 0.5f);
  if (k >= kRasterCells) k = 0;
  return k / kRasterCells;
}

// The cells of the raster places [f, e) stand in across a pixel, as the vertex stage finds
// them; one that falls within a twentieth of a step of the next takes both, so that however
// the stage rounds or fuses its product it finds its cell filled.
uint64_t raster_cells(const float* inst, int32_t f, int32_t e, float scale) {
  uint64_t cells = 0;
  for (int32_t i = f; i < e; ++i) {
    const float x = inst[static_cast<size_t>(i) * kInstanceFloats] * scale;
    const float t = (x - std::floor(x)) * kRasterCells + 0.5f;
    const float k = std::floor(t);
    auto take = [&](float c) {
      const int32_t j = (static_cast<int32_t>(c) % kRasterCells + kRasterCells) % kRasterCells;
      cells |= uint64_t{1} << j;
    };
    take(k);
    if (t - k < 0.05f) take(k - 1);
    if (t - k > 0.95f) take(k + 1);
  }
  return cells;
}

GLuint g_cell_buffer = 0, g_cell_texture = 0;

// Draws the group's records into the raster's cells `cells`, each at its phase, over nothing:
// the records of every cell in one draw a run of one program, `place` giving what a place
// gives them but its corner, clip, fades and turn.
void fill_raster(PlacedRaster& ras, uint64_t cells, const float* place, const PlacedGroup& g,
                 const double* records, int32_t n) {
  Renderer& r = R();
  const PassState& p = r.pass;
  std::vector<float> places;
  int32_t count = 0;
  for (int32_t c = 0; c < kRasterCells; ++c) {
    if (!(cells >> c & 1)) continue;
    float q[kInstanceFloats];
    std::memcpy(q, place, sizeof q);
    const double x = c * ras.width - ras.left + static_cast<double>(c) / kRasterCells;
    const double y = -ras.top + static_cast<double>(ras.phase_y);
    q[0] = static_cast<float>(x / ras.scale);
    q[1] = static_cast<float>(y / ras.scale);
    q[11] = 1;
    for (int k : {16, 17, 40, 41}) q[k] = -1e9f;
    for (int k : {18, 19, 42, 43}) q[k] = 1e9f;
    std::fill(q + 24, q + 36, 0.0f);
    std::fill(q + 44, q + 60, 0.0f);
    places.insert(places.end(), q, q + kInstanceFloats);
    ++count;
  }
  if (count == 0) return;
  if (!g_bare_array) glGenVertexArrays(1, &g_bare_array);
  if (!g_cell_buffer) {
    glGenBuffers(1, &g_cell_buffer);
    glGenTextures(1, &g_cell_texture);
  }
  glBindBuffer(GL_TEXTURE_BUFFER, g_cell_buffer);
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(places.size() * sizeof(float)),
               places.data(), GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_BUFFER, g_cell_texture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, g_cell_buffer);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_BUFFER, g.texture);
  glActiveTexture(GL_TEXTURE0);
  glBindFramebuffer(GL_FRAMEBUFFER, ras.target.fbo);
  glViewport(0, 0, ras.target.width, ras.target.height);
  glDisable(GL_SCISSOR_TEST);
  // Rows from the top, as every target other than the window's own.
  const float u[4] = {static_cast<float>(ras.target.width / static_cast<double>(ras.scale)),
                      static_cast<float>(ras.target.height / static_cast<double>(ras.scale)),
                      ras.scale, 0.0f};
  glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_u);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, u);
  const int64_t key = key_of(place);
  for (int32_t i = 0; i < n;) {
    const int kind =
        static_cast<int>(std::floor(records[static_cast<size_t>(i) * kInstanceFloats + 5] + 0.5));
    int32_t j = i + 1;
    while (j < n && static_cast<int>(std::floor(
                        records[static_cast<size_t>(j) * kInstanceFloats + 5] + 0.5)) == kind)
      ++j;
    GLuint texture = r.atlas;
    bool picture = false;
    if (run_texture(key, kind, texture, picture)) {
      const GLuint program = kind_program(kind, true);
      set_program(program);
      const PlaceSlots at = place_slots(program);
      glUniform1i(at.placed, 1);
      glUniform1i(at.place_first, 0);
      glUniform1i(at.place_run, j - i);
      glUniform1i(at.record_first, i * (kInstanceFloats / 4));
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, texture);
      glActiveTexture(GL_TEXTURE0);
      glBindVertexArray(g_bare_array);
      glDrawArraysInstanced(GL_TRIANGLES, 0, 6, (j - i) * count);
      ++r.stats.draw_calls;
      glUniform1i(at.placed, 0);
    }
    i = j;
  }
  ras.filled |= cells;
  r.stats.raster_cells += count;
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof p.u, p.u);
  glBindFramebuffer(GL_FRAMEBUFFER, p.fbo);
  glViewport(0, 0, p.pixel_w, p.pixel_h);
  apply_scissor();
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_BUFFER, g_place_texture);
  glActiveTexture(GL_TEXTURE0);
}

// Places [f, e) drawn from the raster: a quad a place of its cell's texels, the places in one
// draw (in parts on the software rasteriser, as the records' places are).
void draw_raster_places(int32_t f, int32_t e, const PlacedRaster& ras) {
  Renderer& r = R();
  const GLuint program = raster_program();
  if (!program) return;
  set_program(program);
  bind_places();
  const GLint at_first = glGetUniformLocation(program, "place_first");
  glUniform4i(glGetUniformLocation(program, "cell"), ras.left, ras.top, ras.width, ras.height);
  glUniform1f(glGetUniformLocation(program, "cells"), static_cast<float>(kRasterCells));
  glUniform1f(glGetUniformLocation(program, "phase_y"), ras.phase_y);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, ras.target.texture);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(g_bare_array);
  const int32_t base = static_cast<int32_t>(g_draw_base / 16);
  const int32_t places = e - f;
  const int32_t part = software_rasteriser() ? kPlacesAPart : places;
  for (int32_t c = 0; c < places; c += part) {
    const int32_t m = std::min(part, places - c);
    glUniform1i(at_first, base + (f + c) * (kInstanceFloats / 4));
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, m);
    ++r.stats.draw_calls;
  }
  r.stats.raster_places += places;
}

// Places [f, e) as draw_places_as_records draws them, those that may be drawn from the group's
// kept raster (a run of the same phase down a pixel at a time) as a quad of it each: the
// records' paths are then shaded once for a look, not once for every place in every pass.
void draw_places(const float* inst, int32_t f, int32_t e, const PlacedGroup& g,
                 const double* records, int32_t n) {
  Renderer& r = R();
  const float scale = static_cast<float>(r.slots[r.current].scale);
  auto at = [&](int32_t i) { return inst + static_cast<size_t>(i) * kInstanceFloats; };
  const int32_t id = static_cast<int32_t>(at(f)[14]);
  for (int32_t i = f; i < e;) {
    PlacedRaster* ras = nullptr;
    float phase = 0;
    if (drawn_from_raster(at(i)) && placed_rasters_on()) {
      phase = raster_phase_y(at(i), scale);
      ras = placed_raster(id, scale, phase);
    }
    int32_t j = i + 1;
    if (!ras) {
      while (j < e && !drawn_from_raster(at(j))) ++j;
      draw_places_as_records(inst, i, j, g, records, n);
      i = j;
      continue;
    }
    while (j < e && drawn_from_raster(at(j)) && raster_phase_y(at(j), scale) == phase) ++j;
    if (const uint64_t lacking = raster_cells(inst, i, j, scale) & ~ras->filled)
      fill_raster(*ras, lacking, at(i), g, records, n);
    if (ras->target.texture) draw_raster_places(i, j, *ras);
    i = j;
  }
}

}  // namespace

bool& placed_rasters_on() {
  static bool on = true;
  return on;
}

bool places_readable(int32_t count) {
  // The pass's part buffer holds room for two of its parts, or 4 MB.
  const int64_t texels = 2 * (int64_t{count} + 2) * (kInstanceFloats / 4) + (int64_t{4} << 16);
  return max_texels() >= texels;
}

void draw_placed(const float* inst, int32_t first, int32_t end) {
  for (int32_t f = first; f < end;) {
    const float* place = inst + static_cast<size_t>(f) * kInstanceFloats;
    const double id = place[14];
    int32_t e = f + 1;
    const bool known = id >= 1 && id <= 2147483647.0;
    const PlacedGroup* g = known ? placed_group(static_cast<int32_t>(id)) : nullptr;
    const double* records = known ? placed_records(static_cast<int32_t>(id)) : nullptr;
    const int32_t n = place_length(place);
    auto same = [&](const float* o) {
      return o[14] == place[14] && o[15] == place[15] && key_of(o) == key_of(place) &&
             plain_clips(o) == plain_clips(place);
    };
    while (e < end && same(inst + static_cast<size_t>(e) * kInstanceFloats)) ++e;
    // A place counting more records than its group holds draws nothing, as written out.
    if (g && records && n <= g->count) draw_places(inst, f, e, *g, records, n);
    f = e;
  }
}

namespace {

// The instances of a pass that reach its rectangle.
std::vector<float> g_reaching;
RoomKeeper g_reaching_room;

bool inside(const PixelRect& a, const PixelRect& b) {
  return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

// The instances a pass draws, in their order, or -1 where all are drawn (glass captures what
// lies under it by index). Those that cannot reach the rectangle, or whose part of it a later
// picture wholly paints over (the grounds under a playing picture), would make no pixel there
// but would still run the vertex stage, their pixels and split runs into more draws, which a
// software rasteriser pays for in full.
int32_t reaching_instances(const float* inst, int32_t count, double scale, const PixelRect& rect,
                           int32_t pixel_w, int32_t pixel_h, std::vector<float>& out,
                           int64_t& covered) {
  out.clear();
  covered = 0;
  // At most every instance reaches the pass: held to that, not to twice what grew.
  const size_t most = static_cast<size_t>(std::max(count, 0)) * kInstanceFloats;
  if (out.capacity() < most) out.reserve(most);
  for (int32_t i = 0; i < count; ++i)
    if (key_of(inst + static_cast<size_t>(i) * kInstanceFloats) < 0) return -1;
  static std::vector<Cover> covers;
  covers.clear();
  for (int32_t i = 0; i < count; ++i) {
    Cover c;
    c.index = i;
    if (picture_cover(inst + static_cast<size_t>(i) * kInstanceFloats, scale, c))
      covers.push_back(c);
  }
  for (int32_t i = 0; i < count; ++i) {
    const float* n = inst + static_cast<size_t>(i) * kInstanceFloats;
    if (!reaches(n, scale, rect)) continue;
    bool hidden = false;
    PixelRect box;
    if (!covers.empty() && covers.back().index > i && kind_of(n) != 12 &&
        instance_pixel_rect(n, scale, pixel_w, pixel_h, box)) {
      // Only the part of the instance inside this pass matters.
      PixelRect part{std::max(box.left, rect.left), std::max(box.top, rect.top),
                     std::min(box.right, rect.right), std::min(box.bottom, rect.bottom)};
      if (part.right <= part.left || part.bottom <= part.top) continue;
      for (const Cover& c : covers)
        if (c.index > i && (inside(part, c.wide) || inside(part, c.tall))) {
          hidden = true;
          break;
        }
    }
    if (hidden) {
      ++covered;
      continue;
    }
    out.insert(out.end(), n, n + kInstanceFloats);
  }
  return static_cast<int32_t>(out.size() / kInstanceFloats);
}

}  // namespace

bool instance_pixel_rect(const float* n, double scale, int32_t pixel_w, int32_t pixel_h,
                         PixelRect& out) {
  double lo_x, lo_y, hi_x, hi_y;
  if (!instance_box(n, lo_x, lo_y, hi_x, hi_y)) return false;
  // Lines and paths stroke about their pieces, which may lie on the box's edge.
  int kind = kind_of(n);
  double stroke = (kind == 10 || kind == 11) && n[4] > 0 ? n[4] + 1 : 0;
  double l = std::floor((lo_x - stroke) * scale) - 2, t = std::floor((lo_y - stroke) * scale) - 2;
  double r = std::ceil((hi_x + stroke) * scale) + 2, b = std::ceil((hi_y + stroke) * scale) + 2;
  out.left = static_cast<int32_t>(std::clamp(l, 0.0, double(pixel_w)));
  out.top = static_cast<int32_t>(std::clamp(t, 0.0, double(pixel_h)));
  out.right = static_cast<int32_t>(std::clamp(r, 0.0, double(pixel_w)));
  out.bottom = static_cast<int32_t>(std::clamp(b, 0.0, double(pixel_h)));
  return true;
}

void draw_pass(GLuint target_fbo, int32_t pixel_w, int32_t pixel_h, int32_t count,
               const float ground[3], const float* inst, const PixelRect* scissor) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  PassState& p = r.pass;
  p = PassState{};
  p.fbo = target_fbo;
  p.pixel_w = pixel_w;
  p.pixel_h = pixel_h;
  ++r.stats.passes;
  r.stats.pixels_drawn +=
      scissor ? int64_t{scissor->right - scissor->left} * (scissor->bottom - scissor->top)
              : int64_t{pixel_w} * pixel_h;
  glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
  glViewport(0, 0, pixel_w, pixel_h);
  if (!scissor) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(ground[0], ground[1], ground[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (count == 0) return;
  } else {
    p.scissor = true;
    p.rect = *scissor;
  }
  float u[4] = {static_cast<float>(s.logical_w), static_cast<float>(s.logical_h),
                static_cast<float>(s.scale), target_fbo == 0 ? 1.0f : 0.0f};
  std::memcpy(p.u, u, sizeof u);
  static float held_u[4] = {-1, -1, -1, -1};
  static GLuint held_u_in = 0;
  if (held_u_in != r.ubo_u || std::memcmp(held_u, u, sizeof u) != 0) {
    glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_u);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, u);
    std::memcpy(held_u, u, sizeof u);
    held_u_in = r.ubo_u;
  }
  std::memset(r.glass, 0, sizeof r.glass);
  // The draws read path pieces from their own buffer, written from the whole list: a pass's
  // part leaves them out (copied twice a pass, they cost a small rectangle's pass more than its
  // drawing).
  upload_pieces(inst, count);
  {
    int32_t body = count;
    while (body > 0 && kind_of(inst + static_cast<size_t>(body - 1) * kInstanceFloats) == 12)
      --body;
    std::vector<float>& reaching = g_reaching;
    keep_room(reaching, g_reaching_room, static_cast<size_t>(body) * kInstanceFloats, 0);
    PixelRect whole_target{0, 0, pixel_w, pixel_h};
    int64_t covered = 0;
    int32_t n = reaching_instances(inst, body, s.scale, scissor ? *scissor : whole_target, pixel_w,
                                   pixel_h, reaching, covered);
    float g[kInstanceFloats];
    ground_record(g, s, ground[0], ground[1], ground[2]);
    g_draw_buffer = 0;
    g_draw_base = 0;
    size_t at = 0;
    if (n >= 0 && n < body && write_part(reaching.data(), n, g, at)) {
      g_draw_buffer = g_part_buffer;
      g_draw_base = at;
      r.stats.instances_left_out += body - n - covered;
      r.stats.instances_covered += covered;
      inst = reaching.data();
      count = n;
    } else if (g_buffer_holds_part) {
      fill_instance_buffer(inst, count, g);
    }
  }
  bind_pipeline();
  if (scissor && !(count > 0 && inside_picture(inst, *scissor, s.scale))) {
    // The ground is one opaque colour over the whole window: a clear inside the scissor gives
    // the same pixels as drawing its instance, without running a shader on each of them. A
    // picture drawn first over the whole rectangle writes every pixel itself.
    glClearColor(ground[0], ground[1], ground[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  int64_t last_glass_key = 0;
  bool have_glass = false;
  for (int32_t f = 0; f < count;) {
    const float* fi = inst + static_cast<size_t>(f) * kInstanceFloats;
    int64_t key = key_of(fi);
    int kind = kind_of(fi);
    int32_t e = f + 1;
    if (key < 0) {
      while (e < count && key_of(inst + static_cast<size_t>(e) * kInstanceFloats) == key) ++e;
      bool ok = true;
      if (!have_glass || key != last_glass_key) {
        ok = backdrop_capture(target_fbo, pixel_w, pixel_h, inst, f, e, count);
        bind_pipeline();
        have_glass = true;
        last_glass_key = key;
        if (!ok) have_glass = false;
      }
      r.glass_drawn = true;
      if (ok) {
        set_program(main_program());
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, r.atlas);
        glActiveTexture(GL_TEXTURE0);
        bool merged = kind == 6 && fi[23] > 0;
        draw_range(f, merged ? 1 : e - f);
      }
      f = e;
      continue;
    }
    if (kind == 12) {
      // Shape pieces are data for the bands that read them: a run of them draws nothing.
      while (e < count && kind_of(inst + static_cast<size_t>(e) * kInstanceFloats) == 12) ++e;
      f = e;
      continue;
    }
    if (kind == 14) {
      while (e < count && kind_of(inst + static_cast<size_t>(e) * kInstanceFloats) == 14 &&
             key_of(inst + static_cast<size_t>(e) * kInstanceFloats) >= 0)
        ++e;
      draw_placed(inst, f, e);
      f = e;
      continue;
    }
    while (e < count) {
      const float* n = inst + static_cast<size_t>(e) * kInstanceFloats;
      int nk = kind_of(n);
      if (nk == 14 || key_of(n) != key || (nk == 9) != (kind == 9)) break;
      if (specialisable(kind) ? nk != kind : specialisable(nk)) break;
      if (specialisable(kind) && plain_clips(n) != plain_clips(fi)) break;
      ++e;
    }
    GLuint texture = r.atlas;
    bool picture = false;
    if (!run_texture(key, kind, texture, picture)) {
      f = e;
      continue;
    }
    GLuint program = kind_program(kind, plain_clips(fi));
    set_program(program);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
    if (kind == 9) {
      const bool inside = picture && e - f == 1 && p.scissor && r.picture.ok() &&
                          inside_picture(fi, p.rect, s.scale);
      // A uniform is set on the program in use: the flag is the main program's, so it is set
      // only while that program draws.
      if (inside) {
        set_program(r.picture.id);
        ++r.stats.pictures_alone;
      } else {
        set_picture_flag(program, picture ? 1 : 0);
      }
      glDisable(GL_BLEND);
      draw_range(f, e - f);
      if (inside) set_program(program);
      blend_normal();
      set_picture_flag(program, 0);
      f = e;
      continue;
    }
    int32_t pending = f;
    for (int32_t i = f; i < e; ++i) {
      int k = kind_of(inst + static_cast<size_t>(i) * kInstanceFloats);
      if (k == 0 || k == 2) draw_as_strips(inst, i, count, program, pending);
    }
    draw_range(pending, e - pending);
    f = e;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

size_t pass_buffer_bytes() {
  Renderer& r = R();
  size_t held = 0;
  for (const RenderSlot& s : r.slots)
    held += (s.instance_copy.capacity() + s.drawn_instances.capacity()) * sizeof(float);
  held += (g_reaching.capacity() + g_held_pieces.capacity()) * sizeof(float);
  held += r.instance_capacity + r.piece_capacity + g_part_capacity;
  return held + frame_compare_bytes();
}

}  // namespace ulra::os::render
