// Draws a scene through the renderer into a real window, one state after another, and reads
// each back from the X server once it is on the screen. PIXEL_SCENE names the scene,
// PIXEL_OUT the folder for the pictures; with PIXEL_AT=K only state K is drawn, whole, into a
// window that drew nothing before. A state after the first is drawn as the framework would
// draw it: only what it damages, over what the window holds. Each read is written as
// SCENE-K.png (SCENE-K-fresh.png with PIXEL_AT); "grabbed K" and at the end "done" are printed.
//
// band:  a strip of tiles moved to the left by whole pixels, as a timeline following a growing
//        buffer; with it a tile goes and a line standing in the strip changes colour, then a
//        tile changes colour as it moves.
// alone: a picture whose pixels change under the same instance (a seek's new picture), the
//        damage where they changed, well inside it, then a box recoloured elsewhere.
// layer: a picture large enough for a layer of its own with the UI over it, then resized by
//        its height alone, then cut by its own clip with a box over the part cut off, then
//        the box over the picture recoloured with no new picture. Each grab also prints the
//        pictures the layer counts as put and the window pixels it owns
//        ("presented K N layer LEFT TOP RIGHT BOTTOM").
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/render/render_state.h"
#include "host/shell/linux_host.h"
#include "hostapi/host_text.h"
#include "paint/png.h"
#include "pixel_readback.h"

using namespace ulra;

namespace {

constexpr double kW = 480, kH = 200;
const char* kTitle = "pixel probe";

struct Damage {
  double x, y, w, h;
};
struct Frame {
  std::vector<double> instances;
  std::vector<Damage> damage;  // none: the whole window
};

void put_box(std::vector<double>& out, double x, double y, double w, double h, uint32_t rgb,
             double radius = 0, const double clip[4] = nullptr) {
  std::vector<double> n(60, 0.0);
  n[0] = x, n[1] = y, n[2] = w, n[3] = h;
  n[8] = ((rgb >> 16) & 255) / 255.0;
  n[9] = ((rgb >> 8) & 255) / 255.0;
  n[10] = (rgb & 255) / 255.0;
  n[11] = 1;
  n[16] = clip ? clip[0] : -1e9;
  n[17] = clip ? clip[1] : -1e9;
  n[18] = clip ? clip[2] : 1e9;
  n[19] = clip ? clip[3] : 1e9;
  n[36] = n[37] = n[38] = n[39] = radius;
  out.insert(out.end(), n.begin(), n.end());
}

// `own` is a second, rounded clip (left, top, right, bottom) the picture is cut by.
void put_picture(std::vector<double>& out, double x, double y, double w, double h, double key,
                 const double own[4] = nullptr) {
  std::vector<double> n(60, 0.0);
  n[0] = x, n[1] = y, n[2] = w, n[3] = h;
  n[5] = 9;
  n[8] = n[9] = n[10] = n[11] = 1;
  n[16] = n[17] = -1e9;
  n[18] = n[19] = 1e9;
  n[20] = key;
  if (own) {
    // A rounded card's clip, as the framework gives the clip around a picture in a card.
    n[40] = own[0], n[41] = own[1], n[42] = own[2], n[43] = own[3];
    n[44] = n[45] = n[46] = n[47] = 8;
  }
  out.insert(out.end(), n.begin(), n.end());
}

uint32_t tile_colour(int i) {
  static const uint32_t c[] = {0x3b6fd4, 0xe0a030, 0x2f9e5a, 0xb0408a, 0x7a52c8,
                               0xd05040, 0x208a9a, 0x9a8a20, 0x4a4a4a, 0xc87a30,
                               0x3090d0, 0x60a040, 0xa04060, 0x5060a0};
  return c[i % 14];
}

// ---- band ----

const double kStrip[4] = {0, 40, 480, 120};

Frame band_frame(int k) {
  Frame f;
  put_box(f.instances, 10, 8, 460, 24, 0x50545c, 4);
  // The strip's ground reaches past its clip, as a row's ground under a moving band does.
  put_box(f.instances, -20, 40, 520, 80, 0xdde3ea, 0, kStrip);
  for (int i = 0; i < 16; ++i) {
    const double x = 8 + 40.0 * i - 40.0 * k;
    if (x < -40 || x > kW + 40) continue;
    if (k >= 1 && i == 6) continue;  // gone with the first move
    uint32_t c = tile_colour(i);
    if (k >= 2 && i == 9) c = 0x101010;  // changed as it moves
    put_box(f.instances, x, 50, 34, 60, c, 6, kStrip);
  }
  // A line standing in the strip while the tiles move under it.
  put_box(f.instances, 300, 44, 3, 72, k >= 1 ? 0x1030f0 : 0xf01010, 0, kStrip);
  put_box(f.instances, 10, 140, 200, 40, 0x8090a0, 8);
  if (k > 0) f.damage = {{0, 40, kW, 80}};
  return f;
}

// ---- alone ----

int32_t g_stream = 0;
double g_shown = -1;
bool g_listed[2] = {false, false};

Bytes picture_bytes(int which) {
  PngWriter png(150, 90);
  std::vector<uint8_t> row(150 * 4);
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 150; ++x) {
      uint8_t* p = row.data() + x * 4;
      // The second differs from the first inside its edge only.
      const bool inner = x >= 8 && x < 142 && y >= 8 && y < 82;
      const bool stripe = ((x / 10) + (y / 10)) % 2 == 0;
      const bool second = which == 1 && inner;
      p[0] = static_cast<uint8_t>(second ? 40 : (stripe ? 230 : 30));
      p[1] = static_cast<uint8_t>(second ? (stripe ? 200 : 90) : 60);
      p[2] = static_cast<uint8_t>(second ? (stripe ? 50 : 220) : 40);
      p[3] = 255;
    }
    png.write_rgba_rows(row.data(), 1);
  }
  return png.finish();
}

// Frames of the scene; the picture of state k is shown before its frame is drawn.
Frame alone_frame(int k) {
  Frame f;
  put_box(f.instances, 10, 8, 460, 24, 0x50545c, 4);
  put_picture(f.instances, 40, 50, 150, 90, 0x400000 + g_stream);
  put_box(f.instances, 260, 50, 120, 36, k >= 2 ? 0x2050e0 : 0xe03020, 6);
  put_box(f.instances, 260, 100, 160, 40, 0x8090a0, 8);
  if (k == 1) f.damage = {{46, 56, 138, 78}};  // where the picture changed
  if (k == 2) f.damage = {{260, 50, 120, 36}};
  return f;
}

double picture_time(int k) { return k >= 1 ? 2000 : 1000; }

// ---- layer ----

int32_t g_layer_stream = 0;
bool g_layer_listed = false, g_layer_shown = false;

// Large enough for a layer: a checker with a diagonal ramp, so a wrong crop or scale shows.
Bytes layer_picture_bytes() {
  PngWriter png(240, 150);
  std::vector<uint8_t> row(240 * 4);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 240; ++x) {
      uint8_t* p = row.data() + x * 4;
      const bool check = ((x / 12) + (y / 12)) % 2 == 0;
      p[0] = static_cast<uint8_t>(check ? 220 : 30);
      p[1] = static_cast<uint8_t>((x + y) % 256);
      p[2] = static_cast<uint8_t>(check ? 40 : 200);
      p[3] = 255;
    }
    png.write_rgba_rows(row.data(), 1);
  }
  return png.finish();
}

// layer-refused: the server takes no more clients when the layer would connect, so the window
// must draw the picture itself.
bool g_refuse = false;
// The window is shown after its first present (set by the screen reader).
std::atomic<bool> g_viewable{false};

bool layer_picture_ready() {
  Host& h = ulra::host();
  if (g_refuse && g_layer_stream == 0) {
    // The screen reader holds its connection once the window shows.
    if (!g_viewable.load()) return false;
    pixel_readback::fill_server();
  }
  if (g_layer_stream == 0) {
    g_layer_stream = h.create_stream();
    h.stream_push_at(g_layer_stream, layer_picture_bytes(), 1000);
  }
  for (;;) {
    std::string m = host_text::to_utf8(h.stream_take_message(g_layer_stream));
    if (m.empty()) break;
    g_layer_listed = g_layer_listed || m.rfind("f 1000 ", 0) == 0;
  }
  if (!g_layer_listed) return false;
  if (!g_layer_shown) h.stream_present(g_layer_stream, 1000);
  g_layer_shown = true;
  return true;
}

Frame layer_frame(int k) {
  Frame f;
  put_box(f.instances, 10, 4, 460, 20, 0x50545c, 4);
  const double key = 0x400000 + g_layer_stream;
  // The cut keeps 160 of the 240 pixels across: still a layer's worth.
  const double own[4] = {40, 30, 200, 140};
  put_picture(f.instances, 40, 30, 240, k >= 1 ? 110 : 150, key, k >= 2 ? own : nullptr);
  // The UI over the picture: a rounded box (tiles of the UI alone and tiles where both mix).
  put_box(f.instances, 60, 50, 90, 30, k >= 3 ? 0x2050e0 : 0xe03020, 6);
  // Over the part of the picture its own clip cuts off: the UI shows there, not the picture.
  if (k >= 2) put_box(f.instances, 215, 60, 50, 30, 0x30a050, 4);
  put_box(f.instances, 320, 50, 120, 36, 0x8090a0, 8);
  if (k == 3) f.damage = {{60, 50, 90, 30}};
  return f;
}

// Pictures are decoded on a thread: each is shown once listed.
bool picture_ready(int k) {
  Host& h = ulra::host();
  if (g_stream == 0) {
    g_stream = h.create_stream();
    h.stream_push_at(g_stream, picture_bytes(0), 1000);
    h.stream_push_at(g_stream, picture_bytes(1), 2000);
  }
  for (;;) {
    std::string m = host_text::to_utf8(h.stream_take_message(g_stream));
    if (m.empty()) break;
    double t = 0;
    if (std::sscanf(m.c_str(), "f %lf", &t) == 1) g_listed[t >= 2000 ? 1 : 0] = true;
  }
  const double t = picture_time(k);
  if (!g_listed[t >= 2000 ? 1 : 0]) return false;
  if (g_shown != t) {
    h.stream_present(g_stream, t);
    g_shown = t;
  }
  return true;
}

// ---- the run ----

std::string g_scene, g_out;
std::string g_name;  // what the files are named after
int g_at = -1;       // the fresh state, or -1: every state in turn
int g_states = 0;
int g_next = 0;  // the state to draw next
std::atomic<int> g_drawn{-1}, g_grabbed{-1};
// The pictures the layer counts as put and the window pixels it owns, read on the window
// thread each frame.
std::atomic<long long> g_layer_presented{0};
std::atomic<int32_t> g_layer_rect[4] = {};

Frame frame_of(int k) {
  if (g_scene == "band") return band_frame(k);
  return g_scene == "layer" ? layer_frame(k) : alone_frame(k);
}

void on_frame(double, double, double, double) {
  Host& h = ulra::host();
  h.request_frame();
  if (g_layer_stream != 0) {
    g_layer_presented = os::render::layer_presented(g_layer_stream);
    os::render::PixelRect r;
    if (os::render::layer_rect(0, r)) {
      g_layer_rect[0] = r.left, g_layer_rect[1] = r.top;
      g_layer_rect[2] = r.right, g_layer_rect[3] = r.bottom;
    }
  }
  if (g_grabbed.load() != g_drawn.load()) return;  // the last state is being read
  const int k = g_at >= 0 ? g_at : g_next;
  if (k >= g_states || (g_at >= 0 && g_drawn.load() >= 0)) return;
  if (g_scene == "alone" && !picture_ready(k)) return;
  if (g_scene == "layer" && !layer_picture_ready()) return;
  Frame f = frame_of(k);
  const bool first = g_drawn.load() < 0;
  // The window is shown after its first present: the first state counts once it was drawn
  // into a window the X server shows.
  const bool shown = g_viewable.load();
  if (first || f.damage.empty()) {
    h.add_damage(-1, -1, -1, -1);
  } else {
    for (const Damage& d : f.damage) h.add_damage(d.x, d.y, d.w, d.h);
  }
  h.draw_frame(f.instances, static_cast<int32_t>(f.instances.size() / 60), 0.93, 0.94, 0.96);
  if (first && !shown) return;
  // The picture stands on its layer only once the window's presents go to the screen directly.
  if (g_scene == "layer" && !g_refuse && !os::render::layer_shows(g_layer_stream)) return;
  if (g_refuse) {
    if (!os::render::layer_refused(g_layer_stream)) return;
    pixel_readback::free_server();
  }
  g_next = k + 1;
  g_drawn = k;
}

void read_states() {
  pixel_readback::Screen screen;
  if (!screen.ok()) {
    std::printf("no display\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
  unsigned long window = 0;
  int read = 0;
  const int wanted = g_at >= 0 ? 1 : g_states;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto late = [&] {
    if (std::chrono::steady_clock::now() < give_up) return false;
    std::printf("timed out after %d states\n", read);
    std::fflush(stdout);
    std::_Exit(1);
  };
  while (!(window = screen.find_window(kTitle, ::getpid())) && !late())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  g_viewable = true;
  while (read < wanted && !late()) {
    const int k = g_drawn.load();
    if (k < 0 || k == g_grabbed.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pixel_readback::Picture p;
    if (!screen.read_settled(window, p, 60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const std::string name =
        g_out + "/" + g_name + "-" + std::to_string(k) + (g_at >= 0 ? "-fresh" : "") + ".png";
    pixel_readback::write_png(name, p);
    if (g_scene == "layer")
      std::printf("presented %d %lld layer %d %d %d %d\n", k, g_layer_presented.load(),
                  g_layer_rect[0].load(), g_layer_rect[1].load(), g_layer_rect[2].load(),
                  g_layer_rect[3].load());
    std::printf("grabbed %d\n", k);
    std::fflush(stdout);
    ++read;
    g_grabbed = k;
  }
  std::printf("done\n");
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main() {
  const char* scene = std::getenv("PIXEL_SCENE");
  const char* out = std::getenv("PIXEL_OUT");
  const char* at = std::getenv("PIXEL_AT");
  g_scene = scene ? scene : "";
  g_name = g_scene;
  g_out = out ? out : ".";
  g_at = at && *at ? std::atoi(at) : -1;
  if (g_scene == "band") {
    g_states = 3;
  } else if (g_scene == "alone") {
    g_states = 3;
  } else if (g_scene == "layer" || g_scene == "layer-refused") {
    g_refuse = g_scene == "layer-refused";
    g_scene = "layer";  // drawn as the layer scene, its files named as asked
    g_states = 4;
  } else {
    std::printf("no such scene: %s\n", g_scene.c_str());
    return 2;
  }
  auto h = os::LinuxHost::install();
  h->set_window_frame(kW, kH, kW, kH, false);
  std::thread(read_states).detach();
  h->run(
      host_text::from_utf8(kTitle), on_frame, [](int32_t, double, double, int32_t) {},
      [](double, double, double, double, int32_t) {}, [](int32_t, int32_t) {},
      [](int32_t, const String&, int32_t, int32_t) {});
}
