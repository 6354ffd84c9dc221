// Shader compilation through the "ULSH" cache of program binaries, and the background
// compilation of the single-kind variants.
#include "host/render/shader_cache.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <span>
#include <thread>

#include "host/render/render_state.h"
#include "host/render/shader_texts.h"
#include "host/window/config.h"

namespace ulra::os::render {

namespace {

constexpr uint64_t kSeed = 0x14650fb0739d0383ULL;
constexpr uint64_t kPrime = 0x100000001b3ULL;
constexpr uint32_t kMostPayload = 0x3FFFFFF;

uint64_t feed(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kPrime;
  return h;
}

uint64_t feed_z(uint64_t h, std::string_view s) {
  h = feed(h, s.data(), s.size());
  return (h ^ 0) * kPrime;
}

uint64_t finalise(uint64_t h) {
  h = (h ^ 0x2f) * 0x0caee32a7d4f6a63ULL;
  h ^= 0x80;
  return h * 0x08a97b0004e7feabULL;
}

std::string expand_vars(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    if (in[i] != '$') {
      out += in[i++];
      continue;
    }
    size_t j = i + 1;
    bool braced = j < in.size() && in[j] == '{';
    if (braced) ++j;
    size_t start = j;
    while (j < in.size() && (std::isalnum(static_cast<unsigned char>(in[j])) || in[j] == '_')) ++j;
    std::string name = in.substr(start, j - start);
    if (braced && j < in.size() && in[j] == '}') ++j;
    if (name.empty()) {
      out += in[i++];
      continue;
    }
    const char* v = std::getenv(name.c_str());
    const char* fallback = name == "XDG_DATA_HOME"    ? "/.local/share"
                           : name == "XDG_CACHE_HOME" ? "/.cache"
                                                      : nullptr;
    if ((!v || !*v) && fallback) {
      const char* home = std::getenv("HOME");
      if (home && *home) out += std::string(home) + fallback;
    } else if (v) {
      out += v;
    }
    i = j;
  }
  return out;
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::once_flag g_folder_once;
std::string g_folder;

void decide_folder() {
  g_folder.clear();
  std::optional<std::string> v = config_value("ULRA_SHADERS");
  std::string folder;
  if (v && !v->empty()) {
    folder = expand_vars(*v);
    if (folder.size() >= 520) return;
  } else {
    std::string id = app_id();
    std::string base = expand_vars("$XDG_CACHE_HOME");
    if (id.empty() || base.empty() || base.size() > 259) return;
    folder = base + "/" + id + "/shaders";
  }
  // Never a folder at the root of the file system.
  if (folder.empty() || folder == "/" || folder.find_first_not_of('/') == std::string::npos) return;
  if (make_folders(folder)) g_folder = folder;
}

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

uint64_t shader_cache_key(std::string_view text, std::string_view entry, std::string_view target,
                          const Defines& defines) {
  uint64_t h = feed(kSeed, text.data(), text.size());
  h = feed_z(h, entry);
  h = feed_z(h, target);
  for (const auto& [name, value] : defines) {
    h = feed_z(h, name);
    h = feed_z(h, value);
  }
  return finalise(h);
}

uint64_t shader_check_value(const uint8_t* data, size_t size) { return feed(kSeed, data, size); }

const std::string& shader_folder() {
  std::call_once(g_folder_once, decide_folder);
  return g_folder;
}

void reset_shader_folder() {
  std::call_once(g_folder_once, [] {});
  decide_folder();
}

std::string cache_file_name(const std::string& folder, uint64_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.cso", static_cast<unsigned long long>(key));
  return folder + name;
}

std::optional<std::vector<uint8_t>> read_cache_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> good;
  uint8_t head[16];
  struct stat st {};
  if (read(fd, head, 16) == 16 && std::memcmp(head, "ULSH", 4) == 0 && fstat(fd, &st) == 0) {
    uint32_t n = get_u32(head + 4);
    if (n >= 1 && n <= kMostPayload && st.st_size == static_cast<off_t>(n) + 16) {
      std::vector<uint8_t> payload(n);
      size_t got = 0;
      while (got < n) {
        ssize_t k = read(fd, payload.data() + got, n - got);
        if (k <= 0) break;
        got += static_cast<size_t>(k);
      }
      if (got == n && shader_check_value(payload.data(), n) == get_u64(head + 8))
        good = std::move(payload);
    }
  }
  close(fd);
  if (!good) unlink(path.c_str());
  return good;
}

bool write_cache_file(const std::string& path, const std::vector<uint8_t>& payload) {
  if (payload.empty() || payload.size() > kMostPayload) return false;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%lu.%lu.part", static_cast<unsigned long>(getpid()),
                static_cast<unsigned long>(syscall(SYS_gettid)));
  std::string temp = path + suffix;
  if (temp.size() > 551) return false;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  uint8_t head[16];
  std::memcpy(head, "ULSH", 4);
  put_u32(head + 4, static_cast<uint32_t>(payload.size()));
  put_u64(head + 8, shader_check_value(payload.data(), payload.size()));
  bool ok = write(fd, head, 16) == 16 &&
            write(fd, payload.data(), payload.size()) == static_cast<ssize_t>(payload.size());
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// ---- programs ----

namespace {

std::string with_defines(const std::string& text, const Defines& defines) {
  if (defines.empty()) return text;
  size_t eol = text.find('\n');
  std::string lines;
  for (const auto& [name, value] : defines) lines += "#define " + name + " " + value + "\n";
  return text.substr(0, eol + 1) + lines + text.substr(eol + 1);
}

GLuint compile_stage(GLenum kind, const std::string& text, const char* entry) {
  GLuint s = glCreateShader(kind);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = "?";
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader %s: %s\n", entry, log[0] ? log : "?");
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint load_binary(const std::vector<uint8_t>& payload) {
  if (payload.size() < 5) return 0;
  GLenum format = get_u32(payload.data());
  GLuint p = glCreateProgram();
  glProgramBinary(p, format, payload.data() + 4, static_cast<GLsizei>(payload.size() - 4));
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace

void bind_program_slots(GLuint program) {
  GLuint u = glGetUniformBlockIndex(program, "U");
  if (u != GL_INVALID_INDEX) glUniformBlockBinding(program, u, 0);
  GLuint g = glGetUniformBlockIndex(program, "G");
  if (g != GL_INVALID_INDEX) glUniformBlockBinding(program, g, 1);
  GLuint pu = glGetUniformBlockIndex(program, "PU");
  if (pu != GL_INVALID_INDEX) glUniformBlockBinding(program, pu, 2);
  // A program linked in the middle of a draw pass leaves the pass's program in use.
  GLint was = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &was);
  glUseProgram(program);
  const char* units[] = {"atlas", "img", "bd", "segs", "src", "records", "places"};
  const int numbers[] = {0, 1, 2, 3, 0, 4, 5};
  for (int i = 0; i < 7; ++i) {
    GLint at = glGetUniformLocation(program, units[i]);
    if (at >= 0) glUniform1i(at, numbers[i]);
  }
  glUseProgram(static_cast<GLuint>(was));
}

// The cache file of one program; empty when there is no cache or the name is too long.
std::string program_cache_path(const std::string& vertex, const std::string& fragment,
                               const char* entry, const Defines& defines) {
  const std::string& folder = shader_folder();
  if (folder.empty()) return {};
  std::string target = "glsl330 " + R().renderer;
  std::string both = vertex + '\n' + fragment;
  std::string path = cache_file_name(folder, shader_cache_key(both, entry, target, defines));
  return path.size() >= 520 ? std::string() : path;
}

GLuint link_program(const std::string& vertex, const std::string& fragment, const char* entry,
                    const Defines& defines) {
  Renderer& r = R();
  std::string path = program_cache_path(vertex, fragment, entry, defines);
  if (!path.empty()) {
    if (std::optional<std::vector<uint8_t>> payload = read_cache_file(path)) {
      if (GLuint p = load_binary(*payload)) {
        bind_program_slots(p);
        __atomic_add_fetch(&r.stats.programs_loaded, 1, __ATOMIC_RELAXED);
        return p;
      }
      unlink(path.c_str());
    }
  }
  GLuint vs = compile_stage(GL_VERTEX_SHADER, with_defines(vertex, defines), entry);
  GLuint fs = vs ? compile_stage(GL_FRAGMENT_SHADER, with_defines(fragment, defines), entry) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = "?";
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader %s: %s\n", entry, log[0] ? log : "?");
    glDeleteProgram(p);
    return 0;
  }
  __atomic_add_fetch(&r.stats.programs_compiled, 1, __ATOMIC_RELAXED);
  if (!path.empty()) {
    GLint length = 0;
    glGetProgramiv(p, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length > 0 && static_cast<uint32_t>(length) + 4 <= kMostPayload) {
      std::vector<uint8_t> payload(static_cast<size_t>(length) + 4);
      GLenum format = 0;
      GLsizei got = 0;
      glGetProgramBinary(p, length, &got, &format, payload.data() + 4);
      if (got > 0) {
        payload.resize(static_cast<size_t>(got) + 4);
        put_u32(payload.data(), format);
        write_cache_file(path, payload);
      }
    }
  }
  bind_program_slots(p);
  return p;
}

namespace {

constexpr int kSpecialised[] = {0, 1, 2, 3, 4, 9, 10, 11};
// The kinds every window's first frame draws (boxes, edges, words, pictures), with plain clips.
constexpr int kFirstFrameKinds[] = {0, 11, 1, 9};
std::atomic<bool> g_stop_precompile{false};
// The window's first frame is out (start_variants was called), or the early thread is to go
// on without it; told under g_frame_lock.
std::atomic<bool> g_first_frame_out{false};
std::mutex& g_frame_lock = *new std::mutex();
std::condition_variable& g_frame_told = *new std::condition_variable();

void tell_early_thread(std::atomic<bool>& flag) {
  std::lock_guard<std::mutex> hold(g_frame_lock);
  flag = true;
  g_frame_told.notify_all();
}

bool specialised(int kind) {
  for (int k : kSpecialised)
    if (k == kind) return true;
  return false;
}

// Links `p` the first time it is asked for, on whichever thread asks first; a thread asking
// while another links it waits for that link. A failed link is not tried again.
int64_t coarse_now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

template <typename Link>
GLuint ensure(Program& p, Link link) {
  p.used_ms = coarse_now_ms();
  if (p.tried.load(std::memory_order_acquire)) return p.id.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(p.linking);
  if (!p.tried.load(std::memory_order_relaxed)) {
    GLuint id = link();
    Renderer& r = R();
    // What the variant thread made is complete before the window's context uses it.
    if (eglGetCurrentContext() != r.context) glFinish();
    p.id.store(id, std::memory_order_release);
    p.tried.store(true, std::memory_order_release);
  }
  return p.id.load(std::memory_order_acquire);
}

Defines variant_defines(int kind, bool plain) {
  Defines defines = {{"ONE_KIND", std::to_string(kind)}};
  if (plain) defines.push_back({"PLAIN_CLIPS", "1"});
  return defines;
}

GLuint variant(int kind, bool plain) {
  Renderer& r = R();
  Program& p = plain ? r.plain_variants[kind] : r.variants[kind];
  return ensure(p, [&] {
    return link_program(main_vertex_text(), main_fragment_text(), "fmain",
                        variant_defines(kind, plain));
  });
}

// Compiles a program into the cache when the cache lacks it, and lets it go: a linked program
// costs the software rasteriser megabytes whether or not anything draws with it.
void fill_cache(const std::string& vertex, const std::string& fragment, const char* entry,
                const Defines& defines) {
  std::string path = program_cache_path(vertex, fragment, entry, defines);
  if (path.empty() || access(path.c_str(), R_OK) == 0) return;
  if (GLuint p = link_program(vertex, fragment, entry, defines)) glDeleteProgram(p);
}

void forget(Program& p) {
  std::lock_guard<std::mutex> lock(p.linking);
  if (GLuint id = p.id.exchange(0)) glDeleteProgram(id);
  p.tried.store(false);
}

// The process ends only after the variant thread has let go of the driver.
void stop_precompile_at_exit() {
  tell_early_thread(g_stop_precompile);
  if (R().precompile.joinable()) R().precompile.join();
}

// Exit handlers run last first, and the driver's code builder makes statics of its own (with
// their exit handlers) the first time a build needs them: the variant thread, which may be in
// such a build at exit, is stopped again ahead of those made since (stopping twice is nothing).
void stop_precompile_before_later_statics() {
  static std::mutex once_each;
  std::lock_guard<std::mutex> hold(once_each);
  std::atexit(stop_precompile_at_exit);
}

// What the variant thread compiles into the cache: every single-kind program, the main
// program and the backdrop programs.
struct CacheWant {
  const std::string* vertex;
  const std::string* fragment;
  const char* entry;
  Defines defines;
};

std::vector<CacheWant> cache_wants() {
  std::vector<CacheWant> wants;
  for (bool plain : {true, false})
    for (int kind : kSpecialised)
      wants.push_back(
          {&main_vertex_text(), &main_fragment_text(), "fmain", variant_defines(kind, plain)});
  wants.push_back({&main_vertex_text(), &main_fragment_text(), "fmain", {}});
  wants.push_back({&post_vertex_text(), &post_fragment_text(), "fpost", {}});
  wants.push_back({&post_vertex_text(), &edge_fragment_text(), "fedge", {}});
  wants.push_back({&raster_vertex_text(), &raster_fragment_text(), "fraster", {}});
  return wants;
}

bool cache_lacks(const CacheWant& w) {
  std::string path = program_cache_path(*w.vertex, *w.fragment, w.entry, w.defines);
  return !path.empty() && access(path.c_str(), R_OK) != 0;
}

// What a warming draw shows at unit 1: the atlas, a stream's still picture (one level) or a
// picture with its smaller levels. The driver's code for a picture depends on what it samples
// (whether it has smaller levels, whether its sides are powers of two, as the atlas's are and
// the pictures' seldom).
enum class WarmTexture { atlas, still, levels };

// Sets of warming draws done to their end.
std::atomic<int32_t> g_warm_sets{0};

// A draw that readies the software driver's code for a program and state: kind -1 is the
// flat program; plain, the kind's program for clips without rounded corners.
struct WarmDraw {
  int kind;
  bool plain;
  bool blend;
  WarmTexture texture;
};

// The first frame draws its ground and boxes first, then path bands, words, boxes in strips
// and opaque pictures (the paused picture, then the hole of the one playing): these are taken
// in about the opposite order, so that the window thread and this one meet in the middle
// rather than build the same code.
constexpr WarmDraw kFirstFrameDraws[] = {
    {9, true, false, WarmTexture::still}, {1, true, true, WarmTexture::atlas},
    {-1, true, true, WarmTexture::atlas}, {9, true, false, WarmTexture::atlas},
    {11, true, true, WarmTexture::atlas}, {0, true, true, WarmTexture::atlas}};
// What a hover card adds (its shadow, its rounded box, its picture), in the order it draws them.
constexpr WarmDraw kCardDraws[] = {{2, true, true, WarmTexture::atlas},
                                   {0, false, true, WarmTexture::atlas},
                                   {4, false, true, WarmTexture::levels}};

// Draws once with each program of `draws` into a throwaway target with the state the window's
// passes set (target format, blending, vertex layout, textures of the same formats and sizes).
// The software driver builds its draw code per program and state when a draw first needs it,
// which costs 50-300 ms a program, and keeps what it built in its own cache: built here, on
// the other processor, the window's draws load it in a few milliseconds instead. Everything
// made here goes with the context. Stops once `until` is set.
void warm_draws(std::span<const WarmDraw> draws, const std::atomic<bool>& until) {
  Renderer& r = R();
  const bool base = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_base_instance");
  GLuint target = 0, fbo = 0, vao = 0, buffers[4] = {}, pieces = 0;
  GLuint shown[3] = {};  // by WarmTexture
  auto image = [](GLuint t, int w, int h, bool levels) {
    glBindTexture(GL_TEXTURE_2D, t);
    for (int level = 0; level == 0 || (levels && (w > 1 || h > 1)); ++level) {
      if (level > 0) w = std::max(1, w / 2), h = std::max(1, h / 2);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels ? 1000 : 0);
  };
  glGenTextures(1, &target);
  glGenTextures(3, shown);
  glGenTextures(1, &pieces);
  image(target, 16, 16, false);
  image(shown[0], kAtlasSide, kAtlasStartRows, false);  // the atlas as it starts
  image(shown[1], 6, 6, false);
  image(shown[2], 6, 6, true);
  const GLuint atlas = shown[0];
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glGenBuffers(4, buffers);
  const std::vector<float> zero(kInstanceFloats, 0.0f);
  glBindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
  glBufferData(GL_UNIFORM_BUFFER, 16, zero.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
  glBufferData(GL_UNIFORM_BUFFER, 320, nullptr, GL_STATIC_DRAW);
  glBindBuffer(GL_TEXTURE_BUFFER, buffers[2]);
  glBufferData(GL_TEXTURE_BUFFER, kInstanceBytes, zero.data(), GL_STATIC_DRAW);
  glBindTexture(GL_TEXTURE_BUFFER, pieces);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers[2]);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[3]);
  glBufferData(GL_ARRAY_BUFFER, kInstanceBytes, zero.data(), GL_STATIC_DRAW);
  for (int i = 0; i < 15; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, kInstanceBytes,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(16 * i)));
    glVertexAttribDivisor(i, 1);
  }
  glViewport(0, 0, 16, 16);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 16, 16);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[0]);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, buffers[1]);
  for (int unit : {0, 1, 2}) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glBindSampler(unit, r.sampler);
  }
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_BUFFER, pieces);
  glActiveTexture(GL_TEXTURE0);
  bool whole = true;
  for (const WarmDraw& w : draws) {
    if (g_stop_precompile || until) {
      whole = false;
      break;
    }
    GLuint program = w.kind < 0 ? r.flat.id.load() : variant(w.kind, w.plain);
    if (!program) continue;
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shown[static_cast<int>(w.texture)]);
    glActiveTexture(GL_TEXTURE0);
    if (w.blend) {
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC1_COLOR, GL_ONE, GL_ONE_MINUS_SRC1_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    if (base)
      glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, 6, 1, 0);
    else
      glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 1);
    stop_precompile_before_later_statics();
  }
  glFinish();
  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (int unit : {0, 1, 2}) glBindSampler(unit, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteBuffers(4, buffers);
  GLuint textures[] = {target, pieces, shown[0], shown[1], shown[2]};
  glDeleteTextures(5, textures);
  if (whole) g_warm_sets.fetch_add(1);
}

// Compiles into the cache what the first frames did not need. None is kept: a frame links the
// kinds it draws when it first draws them, from the cache in a few milliseconds, so the process
// holds only the programs it uses.
//
// Its context that shares with the window's is made only when the cache lacks a program, and
// lives only while the thread runs: the software rasteriser keeps megabytes for every context.
//
// Started with the window's context instead (a window's first start), it first links the
// window's own programs of the kinds its first frame draws, on the other processor while the
// window thread builds that frame, and waits for the frame before the rest.
void precompile_thread(bool early) {
  Renderer& r = R();
  EGLContext own = EGL_NO_CONTEXT;
  auto make_own = [&] {
    // The API bound is the calling thread's own.
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    own = create_gl_context(r.display, r.config, r.context);
    if (own == EGL_NO_CONTEXT) return false;
    if (eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, own)) return true;
    eglDestroyContext(r.display, own);
    own = EGL_NO_CONTEXT;
    return false;
  };
  auto let_go = [&] {
    if (own == EGL_NO_CONTEXT) return;
    glFinish();
    eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(r.display, own);
    own = EGL_NO_CONTEXT;
  };
  if (early && make_own()) {
    for (int kind : kFirstFrameKinds) {
      if (g_stop_precompile || g_first_frame_out) break;
      variant(kind, true);
    }
    // A program this start had to compile means caches that are new, the driver's among them.
    const bool fresh = __atomic_load_n(&r.stats.programs_compiled, __ATOMIC_RELAXED) > 0;
    if (fresh) warm_draws(kFirstFrameDraws, g_first_frame_out);
    {
      std::unique_lock<std::mutex> hold(g_frame_lock);
      g_frame_told.wait(hold, [] { return g_stop_precompile || g_first_frame_out; });
    }
    // From here on it yields to the threads that bring the first picture (and to every
    // other): on Linux a thread's niceness is its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    if (fresh) warm_draws(kCardDraws, g_stop_precompile);
  }
  std::vector<CacheWant> wants = cache_wants();
  std::erase_if(wants, [](const CacheWant& w) { return !cache_lacks(w); });
  if (wants.empty() || g_stop_precompile) {
    let_go();
    r.variants_ready.exchange(!g_stop_precompile);
    return;
  }
  if (own == EGL_NO_CONTEXT && !make_own()) return;
  for (const CacheWant& w : wants) {
    if (g_stop_precompile) break;
    fill_cache(*w.vertex, *w.fragment, w.entry, w.defines);
  }
  let_go();
  r.variants_ready.exchange(!g_stop_precompile);
}

void start_precompile(bool early) {
  Renderer& r = R();
  r.variants_started = true;
  static const bool joined_at_exit = std::atexit(stop_precompile_at_exit) == 0;
  (void)joined_at_exit;
  try {
    r.precompile = std::thread(precompile_thread, early);
  } catch (...) {
  }
}

}  // namespace

GLuint kind_program(int kind, bool plain) {
  if (specialised(kind))
    if (GLuint id = variant(kind, plain)) return id;
  // A kind without a program of its own, or whose own failed to compile.
  return main_program();
}

GLuint main_program() {
  return ensure(R().main,
                [] { return link_program(main_vertex_text(), main_fragment_text(), "fmain", {}); });
}

GLuint post_program() {
  return ensure(R().post,
                [] { return link_program(post_vertex_text(), post_fragment_text(), "fpost", {}); });
}

GLuint raster_program() {
  return ensure(R().raster, [] {
    return link_program(raster_vertex_text(), raster_fragment_text(), "fraster", {});
  });
}

GLuint edge_program() {
  return ensure(R().edge,
                [] { return link_program(post_vertex_text(), edge_fragment_text(), "fedge", {}); });
}

// Only the small programs every window draws with are linked at start. The rest are linked
// when a frame first draws with them (a single-kind program of its own for each kind, so a
// frame pays for the kinds it shows) or, after the first frame, by the variant thread.
void compile_shaders() {
  Renderer& r = R();
  if (r.precompile.joinable()) {
    tell_early_thread(g_first_frame_out);  // an early thread would wait for a frame not made yet
    r.precompile.join();
  }
  r.variants_ready = false;
  glUseProgram(0);  // none of the programs let go stays in use
  for (Program* table : {r.variants, r.plain_variants})
    for (int i = 0; i < 12; ++i) forget(table[i]);
  for (Program* p : {&r.main, &r.flat, &r.picture, &r.raster, &r.post, &r.edge}) forget(*p);
  r.variants_started = false;
  ensure(r.flat,
         [] { return link_program(main_vertex_text(), flat_fragment_text(), "fflat", {}); });
  ensure(r.picture,
         [] { return link_program(main_vertex_text(), picture_fragment_text(), "fpicture", {}); });
  // A window's first start: what its first frame draws with is linked beside the frame's build.
  static bool first = true;
  if (first && r.windowed && r.flat.ok()) start_precompile(true);
  first = false;
}

// The variant thread starts once the first frame is out, so that the window shows without
// sharing the processor with it.
void start_variants() {
  Renderer& r = R();
  if (!g_first_frame_out) {
    tell_early_thread(g_first_frame_out);
    // The first frame's draws have built their code on this thread.
    if (r.precompile.joinable()) stop_precompile_before_later_statics();
  }
  if (r.variants_started || !r.flat.ok()) return;
  start_precompile(false);
}

bool wait_for_variants() {
  Renderer& r = R();
  start_variants();
  if (r.precompile.joinable()) r.precompile.join();
  return r.variants_ready.load();
}

bool variants_in_use() { return R().variants_ready.load(); }

void stop_background_programs() { stop_precompile_at_exit(); }

void recompile_shaders() {
  if (R().context != EGL_NO_CONTEXT) compile_shaders();
}

void link_every_program() {
  for (bool plain : {true, false})
    for (int kind : kSpecialised) variant(kind, plain);
  main_program();
  raster_program();
  post_program();
  edge_program();
}

int32_t rest_programs(int64_t idle_ms, int64_t rounded_idle_ms) {
  Renderer& r = R();
  static int64_t last_look = 0;
  int64_t now = coarse_now_ms();
  // A kind's program with rounded clips (a box's 2.6 MB in the software rasteriser) is drawn
  // with by sheets, menus and cards, again and again: the window keeps it once made, a flat
  // cost, rather than link it anew among the window's long-lived blocks at every visit and
  // hold it or not at a rest depending on what next woke the loop.
  const bool rounded_rest = rounded_idle_ms >= 0;
  if (rounded_rest) rounded_idle_ms = std::min(rounded_idle_ms, idle_ms);
  const int64_t look_every =
      std::min<int64_t>({idle_ms, rounded_rest ? rounded_idle_ms : idle_ms, 1000});
  if (now - last_look < look_every) return 0;
  last_look = now;
  if (r.context == EGL_NO_CONTEXT || eglGetCurrentContext() != r.context) return 0;
  // The two small programs linked at start stay: every window draws with them.
  int32_t gone = 0;
  auto rest = [&](Program& p, int64_t idle) {
    if (!p.ok() || now - p.used_ms < idle) return;
    if (gone++ == 0) glUseProgram(0);
    forget(p);
  };
  for (int i = 0; i < 12; ++i) {
    if (rounded_rest) rest(r.variants[i], rounded_idle_ms);
    rest(r.plain_variants[i], idle_ms);
  }
  for (Program* p : {&r.main, &r.raster, &r.post, &r.edge}) rest(*p, idle_ms);
  return gone;
}

int32_t warm_draw_sets() { return g_warm_sets.load(); }

int32_t programs_held() {
  Renderer& r = R();
  int32_t n = 0;
  for (const Program* table : {r.variants, r.plain_variants})
    for (int i = 0; i < 12; ++i) n += table[i].ok() ? 1 : 0;
  for (const Program* p : {&r.main, &r.flat, &r.picture, &r.post, &r.edge}) n += p->ok() ? 1 : 0;
  return n;
}

}  // namespace ulra::os::render
