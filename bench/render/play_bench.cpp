// A 1440 x 900 window playing a 30 fps 1080p stream through the renderer, against a bare program
// that uploads the same frames to one texture and draws one textured quad per frame. Run under
// an X server (xvfb-run); software OpenGL is what it is meant to measure.
//
//   bench_render_play viewer [seconds]   the renderer with a playing window's paint
//   bench_render_play bare [seconds] [WxH]   one texture, one quad, one swap per frame
//
// Each prints frames offered (due at 30 fps), frames presented, their ratio, CPU of the process
// per presented frame and the mean wall time of the upload and of the present.
#include <X11/Xlib.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/render/renderer.h"

namespace render = ulra::os::render;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kW = 1440, kH = 900;
// The stream's picture size; a third argument WxH changes it (the real viewer's benchmark
// gives the demo buffer's).
int kFrameW = 1920, kFrameH = 1080;
constexpr int kRing = 6;
constexpr double kPeriodMs = 1000.0 / 30.0;
constexpr int64_t kStreamKey = 0x400001;
// Where the picture sits: below the title bar, above the bottom bar and the strip.
constexpr double kPicX = 0, kPicY = 40, kPicW = 1440, kPicH = 720;

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Decoded frames stand in as B, G, R, A rows that differ from one to the next.
std::vector<std::vector<uint8_t>> make_frames() {
  std::vector<std::vector<uint8_t>> ring(kRing);
  for (int k = 0; k < kRing; ++k) {
    ring[k].resize(static_cast<size_t>(kFrameW) * kFrameH * 4);
    uint8_t* p = ring[k].data();
    for (int y = 0; y < kFrameH; ++y)
      for (int x = 0; x < kFrameW; ++x, p += 4) {
        p[0] = static_cast<uint8_t>(x + k * 40);
        p[1] = static_cast<uint8_t>(y + k * 20);
        p[2] = static_cast<uint8_t>((x ^ y) + k * 10);
        p[3] = 255;
      }
  }
  return ring;
}

struct XWin {
  Display* display = nullptr;
  ::Window window = 0;
};

XWin open_window() {
  XWin w;
  w.display = XOpenDisplay(nullptr);
  if (!w.display) return w;
  int screen = DefaultScreen(w.display);
  w.window = XCreateSimpleWindow(w.display, RootWindow(w.display, screen), 0, 0, kW, kH, 0, 0, 0);
  XSelectInput(w.display, w.window, StructureNotifyMask);
  XMapWindow(w.display, w.window);
  for (XEvent e;;) {
    XNextEvent(w.display, &e);
    if (e.type == MapNotify) break;
  }
  return w;
}

void add(std::vector<double>& all, int kind, double x, double y, double w, double h, double r,
         double g, double b, double a, int64_t key = 0) {
  std::vector<double> n(60, 0.0);
  n[0] = x;
  n[1] = y;
  n[2] = w;
  n[3] = h;
  n[5] = kind;
  n[8] = r;
  n[9] = g;
  n[10] = b;
  n[11] = a;
  n[16] = n[17] = -1e9;
  n[18] = n[19] = 1e9;
  n[20] = static_cast<double>(key);
  all.insert(all.end(), n.begin(), n.end());
}

// The paint of a playing window: title bar with its words, the picture, the bottom bar with
// buttons and time, and the timeline strip with its segment boxes and tick labels.
std::vector<double> playing_window() {
  std::vector<double> all;
  add(all, 0, 0, 0, kW, 40, 0.12, 0.12, 0.13, 1);
  for (int g = 0; g < 40; ++g) {
    add(all, 1, 12 + 8 * g, 13, 8, 14, 0.9, 0.9, 0.9, 1);
    size_t i = all.size() - 60;
    all[i + 12] = (g % 64) * 8;
    all[i + 14] = 8;
    all[i + 15] = 14;
  }
  add(all, 9, kPicX, kPicY, kPicW, kPicH, 0, 0, 0, 1, kStreamKey);
  add(all, 0, 0, 760, kW, 44, 0.1, 0.1, 0.11, 1);
  for (int b = 0; b < 8; ++b) {
    add(all, 0, 12 + 40 * b, 766, 32, 32, 0.2, 0.2, 0.22, 1);
    size_t i = all.size() - 60;
    all[i + 36] = all[i + 37] = all[i + 38] = all[i + 39] = 6;
  }
  add(all, 0, 0, 804, kW, 96, 0.08, 0.08, 0.09, 1);
  for (int s = 0; s < 120; ++s) add(all, 0, 4 + 12 * s, 830, 10, 40, 0.3, 0.5, 0.8, 0.8);
  for (int t = 0; t < 200; ++t) {
    add(all, 1, 8 + 7 * t, 880, 7, 12, 0.7, 0.7, 0.7, 1);
    size_t i = all.size() - 60;
    all[i + 12] = (t % 64) * 8;
    all[i + 14] = 7;
    all[i + 15] = 12;
  }
  return all;
}

struct Result {
  int offered = 0, presented = 0;
  double cpu = 0, upload_ms = 0, present_ms = 0;
};

// Frames fall due every 33 ms; a late loop skips to the newest due frame, as a player does.
template <typename Upload, typename Present>
Result play(double seconds, Upload upload, Present present) {
  Result r;
  auto start = Clock::now();
  double cpu0 = cpu_ms();
  int total = static_cast<int>(seconds * 30);
  int next = 0;
  while (next < total) {
    double now = ms_since(start);
    int due = static_cast<int>(now / kPeriodMs);
    if (due < next) {
      std::this_thread::sleep_for(
          std::chrono::microseconds(static_cast<int64_t>((next * kPeriodMs - now) * 1000)));
      continue;
    }
    if (due >= total) due = total - 1;
    auto t0 = Clock::now();
    upload(due % kRing);
    r.upload_ms += ms_since(t0);
    auto t1 = Clock::now();
    if (present()) ++r.presented;
    r.present_ms += ms_since(t1);
    next = due + 1;
  }
  r.offered = total;
  r.cpu = cpu_ms() - cpu0;
  return r;
}

void report(const char* what, const Result& r) {
  std::printf(
      "%s: offered %d presented %d ratio %.3f fps %.1f cpu/frame %.2f ms upload %.2f ms "
      "present %.2f ms\n",
      what, r.offered, r.presented, r.presented / static_cast<double>(r.offered),
      r.presented / (r.offered / 30.0), r.cpu / std::max(r.presented, 1),
      r.upload_ms / std::max(r.presented, 1), r.present_ms / std::max(r.presented, 1));
}

int run_viewer(const XWin& w, double seconds, const std::vector<std::vector<uint8_t>>& ring) {
  if (!render::start_for_window(w.display, w.window)) return 1;
  render::wait_for_variants();
  render::select_render_window(0);
  render::set_frame_params(kW, kH, kW, kH, 1);
  uint32_t texture = 0;
  render::set_texture_lookup([&](int64_t key) {
    render::TextureAnswer a;
    if (key == kStreamKey && texture) a = {texture, kFrameW, kFrameH};
    return a;
  });
  std::vector<double> paint = playing_window();
  int32_t count = static_cast<int32_t>(paint.size() / 60);
  texture = render::upload_texture_bgra(0, kFrameW, kFrameH, ring[0].data(), kFrameW * 4);
  // First frames: whole, and the driver's own compiles.
  for (int i = 0; i < 3; ++i) render::present_window(paint, count, 0, 0, 0);
  render::finish();

  // An unchanged frame: nothing damaged, nothing drawn.
  render::RenderStats before = render::stats();
  render::add_damage(0, 0, 0, 0);
  render::present_window(paint, count, 0, 0, 0);
  std::printf("unchanged frame: %lld pixels drawn, %lld presented, %lld passes\n",
              static_cast<long long>(render::stats().pixels_drawn - before.pixels_drawn),
              static_cast<long long>(render::stats().pixels_presented - before.pixels_presented),
              static_cast<long long>(render::stats().passes - before.passes));

  before = render::stats();
  Result r = play(
      seconds,
      [&](int k) {
        texture =
            render::upload_texture_bgra(texture, kFrameW, kFrameH, ring[k].data(), kFrameW * 4);
      },
      [&] {
        render::add_damage(kPicX, kPicY, kPicW, kPicH);
        return render::present_window(paint, count, 0, 0, 0);
      });
  report("viewer", r);
  const render::RenderStats& after = render::stats();
  std::printf(
      "viewer: %.0f pixels drawn and %.0f presented a frame\n",
      static_cast<double>(after.pixels_drawn - before.pixels_drawn) / std::max(r.presented, 1),
      static_cast<double>(after.pixels_presented - before.pixels_presented) /
          std::max(r.presented, 1));
  // A whole frame for comparison: what the first frame, a resize or an expose costs.
  auto whole_from = Clock::now();
  for (int i = 0; i < 5; ++i) {
    render::add_damage(0, 0, -1, -1);
    render::present_window(paint, count, 0, 0, 0);
  }
  render::finish();
  std::printf("viewer: whole frame %.2f ms\n", ms_since(whole_from) / 5);
  return 0;
}

constexpr const char* kQuadVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = vec2(c.x, 1.0 - c.y);
  gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
}
)";
constexpr const char* kQuadFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D pic;
out vec4 colour;
void main() { colour = texture(pic, uv); }
)";

GLuint shader(GLenum type, const char* text) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

int run_bare(const XWin& w, double seconds, const std::vector<std::vector<uint8_t>>& ring) {
  auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay d = get ? get(EGL_PLATFORM_X11_KHR, w.display, nullptr) : EGL_NO_DISPLAY;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return 1;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(d, config_attrs, &config, 1, &n) || n < 1) return 1;
  const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
  EGLContext ctx = eglCreateContext(d, config, EGL_NO_CONTEXT, ctx_attrs);
  EGLSurface surface =
      eglCreateWindowSurface(d, config, static_cast<EGLNativeWindowType>(w.window), nullptr);
  if (ctx == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE) return 1;
  eglMakeCurrent(d, surface, surface, ctx);
  eglSwapInterval(d, 1);
  GLuint program = glCreateProgram();
  glAttachShader(program, shader(GL_VERTEX_SHADER, kQuadVertex));
  glAttachShader(program, shader(GL_FRAGMENT_SHADER, kQuadFragment));
  glLinkProgram(program);
  GLuint vao, texture;
  glGenVertexArrays(1, &vao);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFrameW, kFrameH, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               ring[0].data());
  glUseProgram(program);
  glBindVertexArray(vao);
  glViewport(0, 0, kW, kH);
  Result r = play(
      seconds,
      [&](int k) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameW, kFrameH, GL_BGRA, GL_UNSIGNED_BYTE,
                        ring[k].data());
      },
      [&] {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return eglSwapBuffers(d, surface) == EGL_TRUE;
      });
  report("bare", r);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "viewer";
  double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  if (argc > 3 && std::sscanf(argv[3], "%dx%d", &kFrameW, &kFrameH) != 2) return 1;
  if (kFrameW <= 0 || kFrameH <= 0 || kFrameW > 8192 || kFrameH > 8192) return 1;
  XWin w = open_window();
  if (!w.display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::vector<std::vector<uint8_t>> ring = make_frames();
  return mode == "bare" ? run_bare(w, seconds, ring) : run_viewer(w, seconds, ring);
}
