// The device: one EGL display and one OpenGL 3.3 core context for the process, the window
// render slots and their surfaces, the glyph atlas and picture textures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>

#include <thread>

#include "host/render/render_state.h"

namespace ulra::os::render {

Renderer& R() {
  static Renderer* r = new Renderer();  // lives for the process; never torn down at exit
  return *r;
}

RenderSlot& current_slot() { return R().slots[R().current]; }
RenderStats& stats() { return R().stats; }
std::string renderer_name() { return R().renderer; }
bool has_device() { return R().context != EGL_NO_CONTEXT && R().start_result; }
int current_render_window() { return R().current; }
void finish() {
  if (has_device()) glFinish();
}

bool RenderTarget::make(int32_t w, int32_t h, GLenum format) {
  release();
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, format, std::max(w, 1), std::max(h, 1), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
            glGetError() == GL_NO_ERROR;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) {
    release();
    return false;
  }
  width = std::max(w, 1);
  height = std::max(h, 1);
  return true;
}

void RenderTarget::release() {
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (texture) glDeleteTextures(1, &texture);
  fbo = texture = 0;
  width = height = 0;
}

EGLContext create_gl_context(EGLDisplay display, EGLConfig config, EGLContext share) {
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                          3,
                          EGL_CONTEXT_MINOR_VERSION,
                          3,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_NONE};
  return eglCreateContext(display, config, share, attrs);
}

namespace {

void reset_slot(RenderSlot& s) { s = RenderSlot{}; }

bool make_context(EGLDisplay display) {
  Renderer& r = R();
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return false;
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE,
                                 r.windowed ? EGL_WINDOW_BIT : 0,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
  EGLint n = 0;
  EGLConfig config = nullptr;
  if (!eglChooseConfig(display, config_attrs, &config, 1, &n)) n = 0;
  if (n < 1 && r.windowed) return false;
  EGLConfig use = n > 0 ? config : EGL_NO_CONFIG_KHR;
  EGLContext ctx = create_gl_context(display, use, EGL_NO_CONTEXT);
  if (ctx == EGL_NO_CONTEXT) return false;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    eglDestroyContext(display, ctx);
    return false;
  }
  r.display = display;
  r.config = config;
  r.context = ctx;
  const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  r.renderer = name ? name : "";
  const char* ext = eglQueryString(display, EGL_EXTENSIONS);
  r.damage_present = ext && std::strstr(ext, "EGL_KHR_swap_buffers_with_damage");
  return true;
}

bool software_rasteriser() { return R().renderer.find("llvmpipe") != std::string::npos; }

// Whether new textures come zeroed: the software rasteriser clears every texture it allocates,
// so zeroing one again there only writes its pages twice.
bool textures_come_zeroed() { return software_rasteriser(); }

// Clears rows [from, to) of a texture 4096 wide through a framebuffer of its own.
void zero_rows(GLuint texture, int32_t from, int32_t to) {
  GLint was_draw = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &was_draw);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, from, kAtlasSide, to - from);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(box[0], box[1], box[2], box[3]);
  if (!scissor) glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(was_draw));
  glDeleteFramebuffers(1, &fbo);
}

// The atlas holds the rows its glyphs have reached, so a start that needs a few hundred glyphs
// allocates 2 MB, not 64. A deeper upload makes the texture taller and copies the rows already
// there; it grows by as much as it holds (at most 512 rows at a time) so that a page of new
// glyphs costs a few copies, not one for every shelf.
void grow_atlas(int32_t rows) {
  Renderer& r = R();
  if (rows <= r.atlas_rows) return;
  int32_t wanted = (rows + kAtlasStep - 1) / kAtlasStep * kAtlasStep;
  // By a quarter of what it holds: few copies of the whole atlas, and never megabytes more
  // than the glyphs reach (a step of 512 rows held 8 MB for the next few glyphs).
  int32_t stepped = r.atlas_rows + std::clamp(r.atlas_rows / 4, kAtlasStep, 256);
  rows = std::min(kAtlasSide, std::max(wanted, stepped));
  GLint was_unit = GL_TEXTURE0, was_read = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &was_unit);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &was_read);
  glActiveTexture(GL_TEXTURE7);
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSide, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (r.atlas) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.atlas, 0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kAtlasSide, r.atlas_rows);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(was_read));
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &r.atlas);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(static_cast<GLenum>(was_unit));
  // Cells not uploaded yet read as nothing.
  if (!textures_come_zeroed()) zero_rows(t, r.atlas_rows, rows);
  r.atlas = t;
  r.atlas_rows = rows;
}

void make_fixed_objects() {
  Renderer& r = R();
  glGenVertexArrays(1, &r.vao);
  glGenVertexArrays(1, &r.post_vao);
  glGenBuffers(1, &r.ubo_u);
  glGenBuffers(1, &r.ubo_g);
  glGenBuffers(1, &r.ubo_pu);
  glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_u);
  glBufferData(GL_UNIFORM_BUFFER, 16, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_g);
  glBufferData(GL_UNIFORM_BUFFER, 320, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_pu);
  glBufferData(GL_UNIFORM_BUFFER, 176, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  glGenSamplers(1, &r.sampler);
  glSamplerParameteri(r.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(r.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(r.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(r.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(r.sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  grow_atlas(kAtlasStartRows);
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &r.white);
  glBindTexture(GL_TEXTURE_2D, r.white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool finish_start() {
  make_fixed_objects();
  compile_shaders();
  Renderer& r = R();
  r.start_result = r.flat.ok() && r.picture.ok();
  return r.start_result;
}

EGLDisplay platform_display(EGLenum platform, void* native) {
  auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get) return EGL_NO_DISPLAY;
  return get(platform, native, nullptr);
}

// The driver readied on a display of its own while the window is made: the first display a
// process starts on loads and readies the driver (tens of ms, several times that on a busy
// machine); the window's own start then finds it loaded and takes a few.
struct EarlyDriver {
  std::thread thread;
  Display* x = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
};
EarlyDriver* g_early = nullptr;  // lives for the process once made

// Waits for the early start, and lets go of its display once the window's own is up.
void settle_early_driver(bool done) {
  if (!g_early) return;
  if (g_early->thread.joinable()) g_early->thread.join();
  if (!done) return;
  if (g_early->display != EGL_NO_DISPLAY) eglTerminate(g_early->display);
  if (g_early->x) XCloseDisplay(g_early->x);
  g_early->display = EGL_NO_DISPLAY;
  g_early->x = nullptr;
}

EGLSurface window_surface(unsigned long x_window) {
  Renderer& r = R();
  EGLNativeWindowType native = static_cast<EGLNativeWindowType>(x_window);
  EGLSurface s = eglCreateWindowSurface(r.display, r.config, native, nullptr);
  return s;
}

void make_current_surface(EGLSurface s) {
  Renderer& r = R();
  eglMakeCurrent(r.display, s, s, r.context);
}

}  // namespace

bool start_offscreen() {
  Renderer& r = R();
  if (r.started) return r.start_result;
  r.started = true;
  settle_early_driver(false);
  EGLDisplay d = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
  bool made = d != EGL_NO_DISPLAY && make_context(d);
  settle_early_driver(true);
  if (!made) {
    std::fprintf(stderr, "no OpenGL 3.3 device\n");
    return false;
  }
  reset_slot(r.slots[0]);
  r.slots[0].used = true;
  return finish_start();
}

void prepare_window_device() {
  if (g_early || R().started) return;
  // Xlib is used from this thread and the window's from here on.
  if (!XInitThreads()) return;
  g_early = new EarlyDriver();
  try {
    g_early->thread = std::thread([early = g_early] {
      early->x = XOpenDisplay(nullptr);
      if (!early->x) return;
      EGLDisplay d = platform_display(EGL_PLATFORM_X11_KHR, early->x);
      EGLint major = 0, minor = 0;
      if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) early->display = d;
    });
  } catch (...) {
  }
}

void settle_window_device() { settle_early_driver(true); }

bool start_for_window(void* x_display, unsigned long x_window) {
  Renderer& r = R();
  if (r.started) {
    if (!r.start_result || !r.windowed) return false;
    return init_window_renderer(0, x_window);
  }
  r.started = true;
  r.windowed = true;
  settle_early_driver(false);
  EGLDisplay d = platform_display(EGL_PLATFORM_X11_KHR, x_display);
  bool made = d != EGL_NO_DISPLAY && make_context(d);
  settle_early_driver(true);
  if (!made) {
    std::fprintf(stderr, "no OpenGL 3.3 device\n");
    return false;
  }
  if (!finish_start()) return false;
  direct_present_start(x_display);
  RenderSlot& s = r.slots[0];
  reset_slot(s);
  s.used = true;
  direct_present_window(0, x_window);
  s.surface = window_surface(x_window);
  if (s.surface == EGL_NO_SURFACE) return false;
  make_current_surface(s.surface);
  eglSwapInterval(r.display, 1);
  return true;
}

bool init_window_renderer(int slot, unsigned long x_window) {
  Renderer& r = R();
  if (slot < 0 || slot >= kRenderSlots || !has_device()) return false;
  RenderSlot& s = r.slots[slot];
  if (!r.windowed) {
    // Without a window system a slot draws into its canvas only.
    s.canvas.release();
    reset_slot(s);
    s.used = true;
    return true;
  }
  if (s.surface != EGL_NO_SURFACE) eglDestroySurface(r.display, s.surface);
  reset_slot(s);
  direct_present_window(slot, x_window);
  s.surface = window_surface(x_window);
  if (s.surface == EGL_NO_SURFACE) {
    reset_slot(s);
    return false;
  }
  s.used = true;
  EGLSurface keep = r.slots[r.current].surface;
  make_current_surface(s.surface);
  eglSwapInterval(r.display, 1);
  make_current_surface(keep);
  return true;
}

void release_window_renderer(int slot) {
  Renderer& r = R();
  if (slot < 1 || slot >= kRenderSlots || r.context == EGL_NO_CONTEXT) return;
  RenderSlot& s = r.slots[slot];
  s.canvas.release();
  direct_present_release(slot);
  if (s.surface != EGL_NO_SURFACE) {
    if (r.current == slot) make_current_surface(EGL_NO_SURFACE);
    eglDestroySurface(r.display, s.surface);
  }
  reset_slot(s);
  glFlush();
  if (r.current == slot) {
    r.current = 0;
    make_current_surface(r.slots[0].surface);
  }
}

void set_frame_params(int32_t pixel_w, int32_t pixel_h, double logical_w, double logical_h,
                      double scale) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  s.logical_w = logical_w;
  s.logical_h = logical_h;
  s.scale = scale;
  if (!s.used) return;
  if (pixel_w == s.pixel_w && pixel_h == s.pixel_h && s.back_buffer) return;
  // The window surface follows the window's size; the canvas is made again at the new size.
  s.canvas.release();
  s.canvas_filled = false;
  s.pixel_w = pixel_w;
  s.pixel_h = pixel_h;
  s.back_buffer = pixel_w > 0 && pixel_h > 0;
}

void select_render_window(int slot) {
  Renderer& r = R();
  if (slot < 0 || slot >= kRenderSlots) return;
  if (r.current == slot) return;
  r.current = slot;
  if (r.windowed && r.slots[slot].surface != EGL_NO_SURFACE)
    make_current_surface(r.slots[slot].surface);
}

namespace {

// Uploads bind on a unit no program samples, so one made in the middle of a draw (a stream's
// newest picture, looked up as its batch comes) leaves the atlas and pictures the draw bound.
constexpr GLenum kUploadUnit = GL_TEXTURE7;

struct UploadUnit {
  GLint was = GL_TEXTURE0;
  UploadUnit() {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &was);
    glActiveTexture(kUploadUnit);
  }
  ~UploadUnit() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(static_cast<GLenum>(was));
  }
};

}  // namespace

void atlas_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* rgba) {
  Renderer& r = R();
  if (!r.atlas || !rgba || w <= 0 || h <= 0 || x < 0 || y < 0 || x > kAtlasSide - w ||
      y > kAtlasSide - h)
    return;
  if (y + h > r.atlas_rows) grow_atlas(y + h);
  UploadUnit unit;
  glBindTexture(GL_TEXTURE_2D, r.atlas);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

int32_t atlas_rows() { return R().atlas_rows; }

void set_texture_lookup(TextureLookup lookup) { R().lookup = std::move(lookup); }

namespace {

// Each smaller level sampled at its texels' centres from the level above, in the steps of a
// 256th the software rasteriser filters with (a plain average of four where the size halves
// evenly), so the levels are the ones its own generator would draw.
void upload_smaller_levels(int32_t w, int32_t h, const uint8_t* rgba, size_t stride, GLenum order) {
  std::vector<uint8_t> above(static_cast<size_t>(w) * h * 4), below;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(above.data() + static_cast<size_t>(y) * w * 4, rgba + y * stride,
                static_cast<size_t>(w) * 4);
  for (GLint level = 1; w > 1 || h > 1; ++level) {
    int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    below.assign(static_cast<size_t>(nw) * nh * 4, 0);
    for (int32_t y = 0; y < nh; ++y) {
      float sy = (y + 0.5f) * h / nh - 0.5f;
      int32_t y0 = static_cast<int32_t>(std::floor(sy));
      float fy = sy - y0;
      int32_t ya = std::clamp(y0, 0, h - 1), yb = std::clamp(y0 + 1, 0, h - 1);
      for (int32_t x = 0; x < nw; ++x) {
        float sx = (x + 0.5f) * w / nw - 0.5f;
        int32_t x0 = static_cast<int32_t>(std::floor(sx));
        float fx = sx - x0;
        int32_t xa = std::clamp(x0, 0, w - 1), xb = std::clamp(x0 + 1, 0, w - 1);
        const uint8_t* p00 = &above[(static_cast<size_t>(ya) * w + xa) * 4];
        const uint8_t* p01 = &above[(static_cast<size_t>(ya) * w + xb) * 4];
        const uint8_t* p10 = &above[(static_cast<size_t>(yb) * w + xa) * 4];
        const uint8_t* p11 = &above[(static_cast<size_t>(yb) * w + xb) * 4];
        uint8_t* out = &below[(static_cast<size_t>(y) * nw + x) * 4];
        const int wx = static_cast<int>(std::lround(fx * 256)),
                  wy = static_cast<int>(std::lround(fy * 256));
        for (int c = 0; c < 4; ++c) {
          int top = (p00[c] * (256 - wx) + p01[c] * wx + 128) >> 8;
          int bottom = (p10[c] * (256 - wx) + p11[c] * wx + 128) >> 8;
          out[c] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 128) >> 8);
        }
      }
    }
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, nw, nh, 0, order, GL_UNSIGNED_BYTE, below.data());
    above.swap(below);
    w = nw;
    h = nh;
  }
}

uint32_t upload_pixels(uint32_t texture, int32_t w, int32_t h, const uint8_t* rgba, size_t stride,
                       GLenum order, bool levels) {
  if (!has_device() || w <= 0 || h <= 0 || !rgba || stride < static_cast<size_t>(w) * 4 ||
      stride % 4 != 0)
    return 0;
  GLuint t = texture;
  if (!t) glGenTextures(1, &t);
  {
    UploadUnit unit;
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / 4));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLint was_w = 0, was_h = 0;
    if (texture) {
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &was_w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &was_h);
    }
    // A picture of the size the texture has refills its storage: no new allocation a frame.
    if (was_w == w && was_h == h)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, order, GL_UNSIGNED_BYTE, rgba);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, order, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (levels) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
      // The software rasteriser's generator draws each level with a program it readies the
      // first time (about 100 ms of the window's thread at start): the same levels are made
      // here in a fraction of that.
      if (software_rasteriser())
        upload_smaller_levels(w, h, rgba, stride, order);
      else
        glGenerateMipmap(GL_TEXTURE_2D);
    } else {
      // Stream pictures are sampled at level 0 only; one level keeps the texture complete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
  }
  if (glGetError() != GL_NO_ERROR) {
    if (!texture) glDeleteTextures(1, &t);
    return 0;
  }
  return t;
}

}  // namespace

uint32_t upload_texture(uint32_t texture, int32_t w, int32_t h, const uint8_t* rgba,
                        size_t stride) {
  return upload_pixels(texture, w, h, rgba, stride, GL_RGBA, true);
}

uint32_t upload_texture_bgra(uint32_t texture, int32_t w, int32_t h, const uint8_t* bgra,
                             size_t stride) {
  return upload_pixels(texture, w, h, bgra, stride, GL_BGRA, false);
}

bool read_texture(uint32_t texture, int32_t w, int32_t h, std::span<uint8_t> into) {
  if (!texture || !has_device() || w <= 0 || h <= 0 ||
      into.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
    return false;
  UploadUnit unit;
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  if (tw != w || th != h) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, into.data());
  return glGetError() == GL_NO_ERROR;
}

void delete_texture(uint32_t texture) {
  if (texture && has_device()) {
    GLuint t = texture;
    glDeleteTextures(1, &t);
  }
}

}  // namespace ulra::os::render
