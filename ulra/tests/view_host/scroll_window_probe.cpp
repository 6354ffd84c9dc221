// Opens a real window holding a settings-like page: a view-tree scroll box of 200 rows with
// its overlay bar. A helper thread turns the wheel over it with xdotool (buttons 5 and 4),
// waits for the bar to fade, rests the pointer on the thumb and drags it, reads the screen back
// with the pointer resting on the bar, writes the window's part to the PNG named by ULRA_SCROLL_PNG
// and prints "wheel A B drag C ratio R thumb_dark N" before it ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window_parts.h"
#include "host/shell/linux_host.h"
#include "hostapi/host.h"
#include "hostapi/plain_facades.h"
#include "paint/png.h"
#include "runtime/app.h"
#include "scroll/scroll_box.h"
#include "view/binding.h"
#include "view/number_text.h"

bool grab_screen(int& width, int& height, std::vector<uint8_t>& rgba);

namespace {

using namespace ulra;

// Written on the window's thread by a timer, read by the helper thread.
std::atomic<double> offset_now{-1}, reach_now{0}, viewport_now{0};
std::atomic<double> thumb_x{0}, thumb_y{0}, thumb_w{0}, thumb_h{0};

std::shared_ptr<ScrollState> state;
View area;

View child_of(View v, size_t i) {
  const std::vector<int32_t>& kids = v.tree->node(v.slot).children;
  return i < kids.size() ? View::ref_at(*v.tree, kids[i]) : View{};
}

void publish(View root) {
  if (node_alive(area)) {
    offset_now = state->untracked_offset(root.tree_now());
    reach_now = state->max_offset_untracked();
    viewport_now = state->viewport_length_of();
    View thumb = child_of(child_of(child_of(area, 1), 0), 0);
    if (node_alive(thumb))
      if (std::optional<Rect> r = thumb.visible_rect()) {
        thumb_x = r->x, thumb_y = r->y, thumb_w = r->width, thumb_h = r->height;
      }
  }
  (void)root.at(host_now_ms() + 50, [root] { publish(root); });
}

std::string run_out(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

void sh(const std::string& cmd) { (void)std::system(cmd.c_str()); }

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double settled_offset() {
  pause_ms(900);
  return offset_now.load();
}

void drive() {
  for (int i = 0; i < 100 && (offset_now < 0 || thumb_h <= 0); ++i) pause_ms(200);
  pause_ms(500);
  std::string id = run_out("xdotool search --sync --onlyvisible --name '^scroll probe$' | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  if (id.empty()) {
    std::printf("scroll no window\n");
    return;
  }
  const std::string w = " --window " + id + " ";
  sh("xdotool mousemove" + w + "200 200 sleep 0.2 click 5 sleep 0.1 click 5 sleep 0.1 click 5");
  const double a = settled_offset();
  sh("xdotool click 4");
  const double b = settled_offset();
  const double tx = thumb_x + thumb_w / 2, ty = thumb_y + thumb_h / 2;
  auto at = [&](double x, double y) {
    return std::to_string(int(std::lround(x))) + " " + std::to_string(int(std::lround(y)));
  };
  // The bar has faded out before the pointer comes to the thumb: resting there brings it in.
  pause_ms(1500);
  sh("xdotool mousemove" + w + at(tx, ty) + " sleep 1.0 mousedown 1 sleep 0.2 mousemove" + w +
     at(tx, ty + 30) + " sleep 0.1 mousemove" + w + at(tx, ty + 60) + " sleep 0.2 mouseup 1");
  const double c = settled_offset();
  // The pointer rests on the bar: it shows. Read the screen where the window lies.
  std::string geo = run_out("xdotool getwindowgeometry --shell " + id);
  int wx = 0, wy = 0, ww = 600, wh = 500;
  std::sscanf(geo.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &wx, &wy, &ww, &wh);
  int sw = 0, shh = 0;
  std::vector<uint8_t> px;
  int dark = 0;
  if (grab_screen(sw, shh, px)) {
    auto pixel = [&](int x, int y) { return px.data() + (static_cast<size_t>(y) * sw + x) * 4; };
    for (int y = int(thumb_y) + 2; y < int(thumb_y + thumb_h) - 2; ++y)
      for (int x = int(thumb_x); x < int(thumb_x + thumb_w); ++x) {
        const int sx = wx + x, sy = wy + y;
        if (sx < 0 || sy < 0 || sx >= sw || sy >= shh) continue;
        const uint8_t* p = pixel(sx, sy);
        if (p[0] + p[1] + p[2] < 3 * 200) ++dark;
      }
    if (const char* path = std::getenv("ULRA_SCROLL_PNG")) {
      const int x0 = std::clamp(wx, 0, sw - 1), y0 = std::clamp(wy, 0, shh - 1);
      const int x1 = std::clamp(wx + ww, x0 + 1, sw), y1 = std::clamp(wy + wh, y0 + 1, shh);
      PngWriter png(x1 - x0, y1 - y0);
      for (int y = y0; y < y1; ++y) png.write_rgba_rows(pixel(x0, y), 1);
      Bytes file = png.finish();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));
    }
  }
  const double track = viewport_now - 4;  // the default look keeps 2 px free at each end
  const double ratio = reach_now / std::max(1.0, track - thumb_h);
  std::printf("wheel %.3f %.3f drag %.3f ratio %.4f thumb_dark %d\n", a, b, c, ratio, dark);
}

}  // namespace

int main() {
  auto host = os::LinuxHost::install();
  install_window_parts();
  ulra::host().set_window_frame(400, 300, 600, 500, false);
  std::thread([] {
    drive();
    std::fflush(stdout);
    std::_Exit(0);
  }).detach();
  run_app(u"scroll probe", {}, [](View root) {
    set_ground(root, 0xf4f4f4ffu);
    state = ScrollState::make(false, false, 0);
    area = root.child(nullptr);
    set_width(area, std::optional<double>(600.0));
    set_height(area, std::optional<double>(500.0));
    BarLook look = default_bar_look();
    scroll_area(area, state, ContentBuilder([](View content) {
                  for (int32_t i = 0; i < 200; ++i) {
                    View row = content.child(nullptr);
                    set_height(row, std::optional<double>(40.0));
                    set_padding_all(row, 10.0);
                    set_ground(row, i % 2 == 0 ? 0xffffffffu : 0xeef1f5ffu);
                    set_words(row.child(nullptr), String(u"设置项 Setting ") + number_text(i + 1));
                  }
                }),
                look);
    publish(root);
  });
  return 0;
}
