// Opens a real window whose view nodes hold vector pictures (a filled star, a stroked ring,
// an even-odd ring under a tint, a strip of bars), rich words (runs in two inks, a rounded
// mark, an underline mark and a picked range) and words with a halo for a screen grab under an X
// server. With ULRA_SHAPES_CHECK set it reads the screen back once the pictures show, writes the
// part around them to the PNG file named by ULRA_SHAPES_PNG, prints what it found
// ("shapes red R blue B blue_hole H green G green_hole K bars N" and
// "words purple P mark M underline U picked K", "halo H across A") and ends.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "host/shell/linux_host.h"
#include "paint/png.h"
#include "paint/vector_picture.h"
#include "runtime/app.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"

bool grab_screen(int& width, int& height, std::vector<uint8_t>& rgba);

namespace {

using namespace ulra;

struct Box {
  int x0{1 << 30}, y0{1 << 30}, x1{-1}, y1{-1}, count{0};
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ++count;
  }
};

bool near(const uint8_t* p, int r, int g, int b) {
  return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
}

bool screen_shows_red() {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  if (!grab_screen(w, h, px)) return false;
  for (size_t i = 0; i + 3 < px.size(); i += 4)
    if (near(&px[i], 0xd0, 0x20, 0x20)) return true;
  return false;
}

void check_screen() {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  if (!grab_screen(w, h, px)) {
    std::printf("shapes no screen\n");
    return;
  }
  auto at = [&](int x, int y) { return px.data() + (static_cast<size_t>(y) * w + x) * 4; };
  Box red, blue, green, bars, purple, mark, underline, picked, halo;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = at(x, y);
      if (near(p, 0xd0, 0x20, 0x20)) red.add(x, y);
      if (near(p, 0x20, 0x40, 0xd0)) blue.add(x, y);
      if (near(p, 0x20, 0xa0, 0x40)) green.add(x, y);
      if (near(p, 0x80, 0x60, 0x20)) bars.add(x, y);
      if (near(p, 0x90, 0x20, 0xc0)) purple.add(x, y);
      if (near(p, 0xf0, 0xd0, 0x40)) mark.add(x, y);
      if (near(p, 0x00, 0xa0, 0xa0)) underline.add(x, y);
      // The picked colour laid over the ground.
      if (std::abs(p[0] - 0xbc) < 8 && std::abs(p[1] - 0xd2) < 8 && std::abs(p[2] - 0xf5) < 8)
        picked.add(x, y);
      // The pink glow laid over the ground, at least half strength. Its blend with the dark
      // glyph edges stays clear of the other colours.
      if (p[0] >= 235 && p[1] <= 150 && p[2] >= 140 && p[2] <= 215) halo.add(x, y);
    }
  auto hole = [&](const Box& b, int r, int g, int bl) {
    if (b.count == 0) return 0;
    return near(at((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2), r, g, bl) ? 0 : 1;
  };
  // Separate bars on the strip's middle row.
  int runs = 0;
  if (bars.count > 0) {
    bool in = false;
    int y = (bars.y0 + bars.y1) / 2;
    for (int x = bars.x0; x <= bars.x1; ++x) {
      bool on = near(at(x, y), 0x80, 0x60, 0x20);
      if (on && !in) ++runs;
      in = on;
    }
  }
  if (const char* path = std::getenv("ULRA_SHAPES_PNG")) {
    Box all;
    for (const Box* b : {&red, &blue, &green, &bars, &purple, &mark, &underline, &picked, &halo})
      if (b->count > 0) {
        all.add(b->x0, b->y0);
        all.add(b->x1, b->y1);
      }
    if (all.count > 0) {
      int x0 = std::max(0, all.x0 - 24), y0 = std::max(0, all.y0 - 24);
      int x1 = std::min(w - 1, all.x1 + 24), y1 = std::min(h - 1, all.y1 + 24);
      PngWriter png(x1 - x0 + 1, y1 - y0 + 1);
      for (int y = y0; y <= y1; ++y) png.write_rgba_rows(at(x0, y), 1);
      Bytes file = png.finish();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));
    }
  }
  std::printf("shapes red %d blue %d blue_hole %d green %d green_hole %d bars %d\n", red.count,
              blue.count, hole(blue, 0x20, 0x40, 0xd0), green.count, hole(green, 0x20, 0xa0, 0x40),
              runs);
  std::printf("words purple %d mark %d underline %d picked %d\n", purple.count, mark.count,
              underline.count, picked.count);
  std::printf("halo %d across %d\n", halo.count, halo.count > 0 ? halo.x1 - halo.x0 + 1 : 0);
}

std::shared_ptr<void> picture(double width, double height, std::vector<IconPath> shapes) {
  return std::make_shared<VectorPicture>(VectorPicture{width, height, std::move(shapes)});
}

IconPath path(const char16_t* data, uint32_t fill, uint32_t stroke, double stroke_width,
              bool even_odd = false) {
  IconPath p;
  p.data = data;
  p.fill = fill;
  p.stroke = stroke;
  p.stroke_width = stroke_width;
  p.even_odd = even_odd;
  return p;
}

void icon(View parent, double w, double h, std::shared_ptr<void> pic, uint32_t tint = 0) {
  parent.child([&](View v) {
    set_width(v, std::optional<double>(w));
    set_height(v, std::optional<double>(h));
    set_picture(v, std::move(pic));
    if (tint != 0) set_tint(v, tint);
  });
}

WordsRun run(const char16_t* text, uint32_t ink) {
  WordsRun r;
  r.text = text;
  r.ink = ink;
  return r;
}

// Rich words in two inks with a rounded mark, an underline mark and a picked range.
void rich_words(View parent) {
  parent.child([](View v) {
    set_width(v, std::optional<double>(460.0));
    set_height(v, std::optional<double>(28.0));
    auto x = std::make_shared<NodeRecordExtras>();
    auto block = std::make_shared<TextBlock>();
    block->size = 18;
    block->runs = {run(u"Rich words in ", 0x202020ffu), run(u"two inks", 0x9020c0ffu),
                   run(u", a mark, a line and a pick", 0x202020ffu)};
    x->rich = block;
    // "a mark", "a line" and "a pick" by their characters.
    x->marks = {WordsMark{24, 30, 0xf0d040ffu, 0, 0, 6, true, true},
                WordsMark{32, 38, 0, 0x00a0a0ffu, 2, 0, false, false}};
    x->picked_range = {43, 49};
    set_record_extras(v, x);
  });
}

// Dark words with a pink glow behind them.
void halo_words(View parent) {
  parent.child([](View v) {
    set_width(v, std::optional<double>(300.0));
    set_height(v, std::optional<double>(40.0));
    auto x = std::make_shared<NodeRecordExtras>();
    auto block = std::make_shared<TextBlock>();
    block->size = 22;
    block->runs = {run(u"Words in a halo", 0x303030ffu)};
    x->rich = block;
    x->halo_radius = 4;
    x->halo_colour = 0xff40a0ffu;
    set_record_extras(v, x);
  });
}

}  // namespace

int main() {
  auto host = os::LinuxHost::install();
  install_paint_pass();
  install_node_painter();
  if (std::getenv("ULRA_SHAPES_CHECK"))
    std::thread([] {
      // The first frame may take long on a busy machine: wait for the star's red, then let
      // the frames after it (halo masks, decoded pictures) land.
      std::this_thread::sleep_for(std::chrono::seconds(4));
      for (int i = 0; i < 40 && !screen_shows_red(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      check_screen();
      std::fflush(stdout);
      std::_Exit(0);
    }).detach();
  run_app(u"t", {}, [](View root) {
    set_padding_all(root, 20.0);
    set_ground(root, 0xf4f4f4ffu);
    root.child([](View row) {
      set_row(row, true);
      set_gap(row, 24.0);
      icon(
          row, 64, 64,
          picture(24, 24,
                  {path(u"M12 2l2.9 6.9 7.1 .6-5.4 4.7 1.6 7-6.2-3.8-6.2 3.8 1.6-7-5.4-4.7 7.1-.6z",
                        0xd02020ffu, 0, 0)}));
      icon(row, 64, 64,
           picture(16, 16, {path(u"M2 8a6 6 0 1 0 12 0a6 6 0 1 0-12 0z", 0, 0x2040d0ffu, 2)}));
      // A black picture shows in the tint, its hole left open.
      icon(row, 64, 64,
           picture(
               24, 24,
               {path(u"M2 12a10 10 0 1 0 20 0a10 10 0 1 0-20 0zM7 12a5 5 0 1 0 10 0a5 5 0 1 0-10 "
                     u"0z",
                     0x000000ffu, 0, 0, true)}),
           0x20a040ffu);
    });
    root.child([](View strip) {
      set_padding_all(strip, 0.0);
      icon(strip, 300, 32,
           picture(300, 32,
                   {path(u"M0 0h50v32h-50zM70 0h30v32h-30zM120 0h100v32h-100zM240 0h6v32h-6z",
                         0x806020ffu, 0, 0)}));
    });
    rich_words(root);
    halo_words(root);
  });
  return 0;
}
