// A view tree in a real window, one state after another, each read back from the X server once
// the window stands still. The framework builds, lays out and paints each change as it would
// in the viewer: only what changed is painted again and drawn. PIXEL_SCENE names the scene,
// PIXEL_LANG ("zh" or "en") the language of its words, PIXEL_OUT the folder for the pictures;
// with PIXEL_AT=K the tree is made in state K from the start. Each read is written as
// SCENE-LANG-K.png (SCENE-LANG-K-fresh.png with PIXEL_AT); at the end "done" is printed.
//
// recolour: cards with words in a light look, then the dark look, then one card's words and
//           colour changed.
// scroll:   a box of rows with words, scrolled by whole rows, then by a part of a pixel.
// into:     nodes moved from beyond their box's clip into view: one by its neighbour's width,
//           one by its own margin two levels below a node that lies outside the clip.
// pins:     one node placing many pins of three looks (two of them alike, a dimmer one, a
//           wide dark one) crowded and apart: a hovered look moved along the crowd frame after
//           frame, a zoom step that moves every pin, one pin's look changed.
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "host/shell/linux_host.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "paint/vector_picture.h"
#include "pixel_readback.h"
#include "runtime/app.h"
#include "scroll/scroll_box.h"
#include "view/binding.h"
#include "view/number_text.h"

using namespace ulra;

namespace {

constexpr double kW = 480, kH = 320;
const char* kTitle = "pixel view probe";

std::string g_scene, g_lang, g_out;
int g_at = -1;
int g_states = 3;
bool g_zh = true;

// The state the tree shows; written on the window's thread only.
Signal<int32_t>* g_state = nullptr;
std::shared_ptr<ScrollState> g_scroll;

// Frames begun, those begun since the last change, and when the last one began (steady
// clock, ms).
std::atomic<int64_t> g_frames{0}, g_frames_since{0};
std::atomic<double> g_frame_at{0};
std::atomic<int> g_applied{-1};

double steady_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

String words(const char* zh, const char* en) { return host_text::from_utf8(g_zh ? zh : en); }
int32_t state_now() { return g_state->get(); }
double scroll_offset(int k) { return k == 0 ? 0 : k == 1 ? 136 : 261.5; }

// ---- recolour ----

void recolour_scene(View root) {
  // The window's own ground is its clear colour: the page is a box of its own.
  View page = root.child(nullptr);
  set_grow(page, 1.0);
  set_ground(page, [] { return state_now() >= 1 ? 0x1e2126ffu : 0xf3f5f8ffu; });
  set_padding_all(page, 16.0);
  set_gap(page, 10.0);
  View title = page.child(nullptr);
  set_words(title, words("片段与标记", "Clips and markers"));
  set_ink(title, [] { return state_now() >= 1 ? 0xe8eaedffu : 0x20242affu; });
  View grid = page.child(nullptr);
  set_row(grid, true);
  set_gap(grid, 10.0);
  for (int c = 0; c < 3; ++c) {
    View column = grid.child(nullptr);
    set_gap(column, 10.0);
    for (int r = 0; r < 2; ++r) {
      const int i = c * 2 + r;
      View card = column.child(nullptr);
      set_width(card, std::optional<double>(136.0));
      set_padding_all(card, 10.0);
      set_radius(card, 8.0);
      set_gap(card, 6.0);
      set_ground(card, [i] {
        if (state_now() >= 2 && i == 3) return 0x2f7d4affu;
        return state_now() >= 1 ? 0x2b3038ffu : 0xffffffffu;
      });
      View label = card.child(nullptr);
      set_words(label, [i] {
        if (state_now() >= 2 && i == 3) return words("已保存", "Saved");
        return words("片段 ", "Clip ") + number_text(i + 1);
      });
      set_ink(label, [] { return state_now() >= 1 ? 0xe8eaedffu : 0x20242affu; });
      View dot = card.child(nullptr);
      set_width(dot, std::optional<double>(24.0 + 10 * i));
      set_height(dot, std::optional<double>(8.0));
      set_radius(dot, 4.0);
      set_ground(dot, [i] { return (state_now() >= 1 ? 0x5a9cf8ffu : 0x1a5fd0ffu) + 0x100u * i; });
    }
  }
}

// ---- scroll ----

void scroll_scene(View root) {
  set_ground(root, 0xf4f4f4ffu);
  View area = root.child(nullptr);
  set_width(area, std::optional<double>(kW));
  set_height(area, std::optional<double>(kH));
  scroll_area(area, g_scroll, ContentBuilder([](View content) {
                for (int32_t i = 0; i < 60; ++i) {
                  View row = content.child(nullptr);
                  set_height(row, std::optional<double>(34.0));
                  set_padding_all(row, 8.0);
                  set_ground(row, i % 2 == 0 ? 0xffffffffu : 0xeef1f5ffu);
                  set_words(row.child(nullptr), words("设置项 ", "Setting ") + number_text(i + 1));
                }
              }),
              default_bar_look());
}

// ---- into view ----

// A box of `w` x 110 that clips what it holds, its children in a row.
View clipping_row(View parent, uint32_t ground) {
  View box = parent.child(nullptr);
  set_width(box, std::optional<double>(300.0));
  set_height(box, std::optional<double>(110.0));
  set_clips(box, true);
  set_ground(box, ground);
  set_row(box, true);
  return box;
}

View fixed(View parent, double w, double h) {
  View v = parent.child(nullptr);
  set_width(v, std::optional<double>(w));
  set_height(v, std::optional<double>(h));
  set_shrink(v, 0.0);
  return v;
}

void into_scene(View root) {
  set_ground(root, 0xf4f4f4ffu);
  set_padding_all(root, 20.0);
  set_gap(root, 20.0);
  // Moved by its neighbour: placed anew, nothing of it painted again.
  View first = clipping_row(root, 0xdde3eaffu);
  View spacer = first.child(nullptr);
  set_width(spacer, [] {
    return std::optional<double>(state_now() == 0 ? 420.0 : state_now() == 1 ? 90.0 : 170.0);
  });
  set_shrink(spacer, 0.0);
  View moved = fixed(first, 110, 70);
  set_ground(moved, 0xd04030ffu);
  set_radius(moved, 8.0);
  set_padding_all(moved, 8.0);
  set_words(moved.child(nullptr), words("进来了", "In view"));
  // Moved by its own margin, two levels below a node that lies beyond the clip itself.
  View second = clipping_row(root, 0xe6e0d4ffu);
  (void)fixed(second, 400, 10);
  View outer = fixed(second, 40, 100);
  View inner = fixed(outer, 40, 100);
  View deep = fixed(inner, 120, 70);
  set_margin(deep, [] {
    return Insets{state_now() == 0 ? 0.0 : state_now() == 1 ? -360.0 : -300.0, 10, 0, 0};
  });
  set_ground(deep, 0x3060c0ffu);
  set_radius(deep, 8.0);
  set_padding_all(deep, 8.0);
  set_words(deep.child(nullptr), words("也进来了", "In as well"));
}

// ---- pins ----

std::shared_ptr<void> pin_look(uint32_t body, double width) {
  auto p = std::make_shared<VectorPicture>();
  p->width = width;
  p->height = 21;
  const char16_t* outline =
      u"M8 20.5C8 20.5.75 13.2.75 8a7.25 7.25 0 0 1 14.5 0c0 5.2-7.25 12.5-7.25 12.5z";
  IconPath shade{outline, 0x00000040u, 0x00000033u, 1.25};
  shade.offset_y = 1.0;
  p->shapes.push_back(shade);
  p->shapes.push_back(IconPath{outline, body, 0xffffffffu, 1.25});
  p->shapes.push_back(IconPath{u"M5.4 8a2.6 2.6 0 1 0 5.2 0a2.6 2.6 0 1 0-5.2 0z", 0xffffffffu});
  return p;
}

// The pins' places: crowds 3 to 6 px apart between pins 18 px and more apart; state 1 to 5
// hovers pin 20 + 3k, state 6 is a zoom step (every place moved by a fraction), state 7
// turns one crowded pin dark.
void pins_scene(View root) {
  set_ground(root, 0xf4f4f4ffu);
  static const std::vector<double> xs = [] {
    std::vector<double> v;
    double x = 6;
    for (int i = 0; i < 110; ++i) {
      v.push_back(x);
      x += (i / 12) % 2 == 0 ? 3.0 + (i % 4) * 0.75 : 18.0 + (i % 3) * 1.5;
    }
    return v;
  }();
  static const std::shared_ptr<void> dim_a = pin_look(0x484a51ffu, 4),
                                     dim_b = pin_look(0x484a51ffu, 4.5),
                                     dark = pin_look(0x1c1d21ffu, 16),
                                     hovered = pin_look(0x1a5fd0ffu, 16);
  for (int row = 0; row < 2; ++row) {
    View lane = root.child(nullptr);
    set_width(lane, std::optional<double>(kW));
    set_height(lane, std::optional<double>(40.0));
    set_picture(lane, Live<std::shared_ptr<void>>::by([row] {
                  const int k = state_now();
                  auto picture = std::make_shared<VectorPicture>();
                  picture->width = kW;
                  picture->height = 40;
                  const double zoom = k >= 6 ? 1.37 : 1.0;
                  for (size_t i = 0; i < xs.size(); ++i) {
                    const bool crowded = (i / 12) % 2 == 0;
                    std::shared_ptr<void> look = crowded ? (i % 3 == 0 ? dim_b : dim_a) : dark;
                    if (k >= 1 && k <= 5 && i == static_cast<size_t>(20 + 3 * k)) look = hovered;
                    if (k == 7 && i == 30) look = dark;
                    // The second row places its pins from the right, so crowds overlap the other
                    // way.
                    const double x = row == 0 ? xs[i] * zoom - 8 : kW - 16 - xs[i] * zoom;
                    picture->placed.push_back({look, x + 0.25 * (i % 2), 8});
                  }
                  return std::static_pointer_cast<void>(picture);
                }));
  }
}

// ---- the run ----

void apply(int k) {
  os::Shell& s = os::shell();
  s.post_on_window_thread([k] {
    os::with_slot(os::shell(), 0, [k] {
      if (g_scroll) g_scroll->offset.set(scroll_offset(k));
      g_state->set(k);
      g_frames_since = 0;
      g_applied = k;
      ulra::host().request_frame();
    });
  });
}

// The window stands still: the frame of the change has ended (another began after it) and no
// frame ran between two reads alike.
bool read_still(pixel_readback::Screen& screen, unsigned long window,
                pixel_readback::Picture& out) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    if (g_frames_since.load() < 2 || steady_ms() - g_frame_at.load() < 150) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const int64_t before = g_frames.load();
    pixel_readback::Picture p;
    if (screen.read_settled(window, p, 80, 2000) && g_frames.load() == before) {
      out = std::move(p);
      return true;
    }
  }
  return false;
}

void read_states() {
  pixel_readback::Screen screen;
  if (!screen.ok()) {
    std::printf("no display\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
  unsigned long window = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(window = screen.find_window(kTitle, ::getpid()))) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::printf("no window\n");
      std::fflush(stdout);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int first = g_at >= 0 ? g_at : 0, last = g_at >= 0 ? g_at : g_states - 1;
  for (int k = first; k <= last; ++k) {
    if (k != first) apply(k);
    while (g_applied.load() != k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pixel_readback::Picture p;
    if (!read_still(screen, window, p)) {
      std::printf("state %d never stood still\n", k);
      std::fflush(stdout);
      std::_Exit(1);
    }
    pixel_readback::write_png(g_out + "/" + g_scene + "-" + g_lang + "-" + std::to_string(k) +
                                  (g_at >= 0 ? "-fresh" : "") + ".png",
                              p);
    std::printf("grabbed %d\n", k);
    std::fflush(stdout);
  }
  std::printf("done\n");
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main() {
  const char* scene = std::getenv("PIXEL_SCENE");
  const char* lang = std::getenv("PIXEL_LANG");
  const char* out = std::getenv("PIXEL_OUT");
  const char* at = std::getenv("PIXEL_AT");
  g_scene = scene ? scene : "";
  g_lang = lang && *lang ? lang : "zh";
  g_zh = g_lang == "zh";
  g_out = out ? out : ".";
  g_at = at && *at ? std::atoi(at) : -1;
  std::function<void(View)> build;
  if (g_scene == "recolour") {
    build = recolour_scene;
  } else if (g_scene == "scroll") {
    build = scroll_scene;
  } else if (g_scene == "into") {
    build = into_scene;
  } else if (g_scene == "pins") {
    build = pins_scene;
    g_states = 8;
  } else {
    std::printf("no such scene: %s\n", g_scene.c_str());
    return 2;
  }
  const int first = g_at >= 0 ? g_at : 0;
  g_state = new Signal<int32_t>(first);
  if (g_scene == "scroll") {
    g_scroll = ScrollState::make(false, false, 0);
    g_scroll->offset.set(scroll_offset(first));
  }
  g_applied = first;
  auto host = os::LinuxHost::install();
  install_window_parts();
  frame_watch_steps().frame_start.push_back([](double, double, double) {
    g_frames.fetch_add(1);
    g_frame_at = steady_ms();
    // The frame after the change's tells that the change's frame has ended.
    if (g_frames_since.fetch_add(1) == 0) ulra::host().request_frame();
  });
  ulra::host().set_window_frame(kW, kH, kW, kH, false);
  std::thread(read_states).detach();
  run_app(host_text::from_utf8(kTitle), {}, build);
  return 0;
}
