// Opens a real window with one button that has a press effect, labelled with
// ULRA_PRESS_LABEL, for a screen grab under an X server. With ULRA_PRESS_CHECK set it finds
// the button on the screen, holds the mouse button down on it with xdotool, waits until the
// overlay darkens the button, writes the part around it to the PNG file named by
// ULRA_PRESS_PNG, prints "press rest R pressed P", lets go and ends.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window_parts.h"
#include "host/shell/linux_host.h"
#include "hostapi/host_text.h"
#include "paint/png.h"
#include "runtime/app.h"
#include "view/binding.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/press_overlay.h"

bool grab_screen(int& width, int& height, std::vector<uint8_t>& rgba);

namespace {

using namespace ulra;

bool near(const uint8_t* p, int r, int g, int b) {
  return std::abs(p[0] - r) < 14 && std::abs(p[1] - g) < 14 && std::abs(p[2] - b) < 14;
}

// The button's blue at rest and under the overlay (black at 30 %).
struct Count {
  int rest{0}, pressed{0};
  int x0{1 << 30}, y0{1 << 30}, x1{-1}, y1{-1};
};

Count count(int w, int h, const std::vector<uint8_t>& px) {
  Count c;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
      const bool rest = near(p, 0x20, 0x60, 0xd0), pressed = near(p, 0x16, 0x43, 0x92);
      if (rest) ++c.rest;
      if (pressed) ++c.pressed;
      if (rest || pressed) {
        c.x0 = std::min(c.x0, x), c.y0 = std::min(c.y0, y);
        c.x1 = std::max(c.x1, x), c.y1 = std::max(c.y1, y);
      }
    }
  return c;
}

void check_screen() {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Count c;
  // The first frame may take long on a busy machine: wait for the button.
  for (int i = 0; i < 120; ++i) {
    if (grab_screen(w, h, px) && (c = count(w, h, px)).rest > 1000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const int rest = c.rest;
  if (rest == 0) {
    std::printf("press no button\n");
    return;
  }
  const std::string down = "xdotool mousemove " + std::to_string((c.x0 + c.x1) / 2) + " " +
                           std::to_string((c.y0 + c.y1) / 2) + " mousedown 1";
  if (std::system(down.c_str()) != 0) {
    std::printf("press no xdotool\n");
    return;
  }
  // Wait for the overlay's frame.
  for (int i = 0; i < 120; ++i) {
    if (grab_screen(w, h, px) && (c = count(w, h, px)).pressed > 1000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (const char* path = std::getenv("ULRA_PRESS_PNG"); path != nullptr && c.x1 >= 0) {
    int x0 = std::max(0, c.x0 - 24), y0 = std::max(0, c.y0 - 24);
    int x1 = std::min(w - 1, c.x1 + 24), y1 = std::min(h - 1, c.y1 + 24);
    PngWriter png(x1 - x0 + 1, y1 - y0 + 1);
    for (int y = y0; y <= y1; ++y)
      png.write_rgba_rows(px.data() + (static_cast<size_t>(y) * w + x0) * 4, 1);
    Bytes file = png.finish();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  std::printf("press rest %d pressed %d\n", rest, c.pressed);
  (void)std::system("xdotool mouseup 1");
}

}  // namespace

int main() {
  auto host = os::LinuxHost::install();
  // The window's input routes, so the press reaches the view tree.
  install_window_parts();
  install_paint_pass();
  install_node_painter();
  const char* label = std::getenv("ULRA_PRESS_LABEL");
  const String words = host_text::from_utf8(label ? label : "保存");
  if (std::getenv("ULRA_PRESS_CHECK"))
    std::thread([] {
      check_screen();
      std::fflush(stdout);
      std::_Exit(0);
    }).detach();
  run_app(u"t", {}, [words](View root) {
    set_padding_all(root, 40.0);
    set_ground(root, 0xf4f4f4ffu);
    root.child([&](View b) {
      set_width(b, std::optional<double>(200.0));
      set_height(b, std::optional<double>(56.0));
      set_ground(b, 0x2060d0ffu);
      set_radius(b, 10.0);
      set_padding_all(b, 14.0);
      set_presses(b, true);
      b.on_press([] {});
      set_press_overlay(b, 0x0000004du);
      b.child([&](View t) {
        TextLook look;
        look.size = 20;
        look.line_height = 28;
        set_words(t, words, 0xffffffffu, look, true, false);
      });
    });
  });
  return 0;
}
