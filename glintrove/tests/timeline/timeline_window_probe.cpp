// A window holding the player's picture area and the timeline over the data folder named by
// ROVEL_ROOT. It plays, changes speed, pauses and seeks, each step once the last one's effect
// shows, writes what it saw as
// "key value" lines to the file named by its first argument, the window as a PNG to its
// second, and exits.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/window_parts.h"
#include "host/shell/linux_host.h"
#include "host/window/shell.h"
#include "hostapi/host.h"
#include "hostapi/plain_facades.h"
#include "native/frames/frame_decode.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/main_timers.h"
#include "rovel/common/player_stream.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/controller.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "view/binding.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "zq/startup.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

std::ostringstream results;
std::string shot_path;
// The last shot's pixels, blue, green, red and 255 each.
rovel::native::Bytes shot_pixels;
int shot_width = 0, shot_height = 0;

void say(const std::string& key, double value) { results << key << " " << value << "\n"; }

rovel::HostStream* host_stream() {
  rovel::NativePlayer* p = rovel::main_player();
  return p ? dynamic_cast<rovel::HostStream*>(&p->stream()) : nullptr;
}
double shown_reports() {
  rovel::HostStream* s = host_stream();
  return s ? static_cast<double>(s->shown_reports()) : 0;
}
// The time of the picture the window presents, in buffer ms; -1 before any.
double presented_ms() {
  rovel::HostStream* s = host_stream();
  return s && s->presented() ? *s->presented() / 1000 : -1;
}
double sound_played() {
  rovel::NativePlayer* p = rovel::main_player();
  return p ? p->stream().sound_played_frames() : 0;
}

// The window as the X server holds it, written as a PNG; answers the share of pixels in the
// picture area (above the timeline) that are not black.
double save_shot() {
  SDL_Window* window = ulra::os::shell().slot(0).window;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  say("window_shown", (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0);
  say("frames", ulra::os::shell().main_frames());
  // The screen's copy of the window: a GL window's own visual may not match the request.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  ::Window xw = info.info.x11.window, screen = DefaultRootWindow(display), child = 0;
  XWindowAttributes at;
  XGetWindowAttributes(display, xw, &at);
  int left = 0, top = 0;
  XTranslateCoordinates(display, xw, screen, 0, 0, &left, &top, &child);
  int width = std::min(at.width, DisplayWidth(display, DefaultScreen(display)) - left);
  int height = std::min(at.height, DisplayHeight(display, DefaultScreen(display)) - top);
  XImage* image = XGetImage(display, screen, left, top, width, height, AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return -1;
  }
  rovel::native::Bytes bgra(static_cast<size_t>(width) * height * 4);
  long lit = 0, counted = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      uint8_t* o = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      o[0] = p & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = (p >> 16) & 0xFF;
      o[3] = 0xFF;
      if (y < height - 120 && (x + y) % 7 == 0) {
        ++counted;
        if (o[0] + o[1] + o[2] > 60) ++lit;
      }
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  shot_pixels = bgra;
  shot_width = width;
  shot_height = height;
  rovel::native::Bytes png = rovel::native::encode_png(bgra, width, height);
  std::ofstream(shot_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return counted > 0 ? static_cast<double>(lit) / counted : 0;
}

// The strip's middle in window units, read from where the timeline is laid: the window's
// chrome around it may move it.
double strip_y_now() {
  std::optional<ulra::View>& area = rovel::timeline_area_view();
  std::optional<ulra::Rect> r = area ? area->visible_rect() : std::nullopt;
  return r ? r->y + r->height / 2 : 900 - 56;
}

// One wheel notch towards the user over the strip, through the X server.
void scroll_notch() {
  SDL_Window* window = ulra::os::shell().slot(0).window;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  std::string id = std::to_string(info.info.x11.window), y = std::to_string(int(strip_y_now()));
  std::vector<std::string> args{"xdotool", "mousemove", "--window", id, "720", y, "click", "5"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  say("notch_sent", status == 0);
}

using After = std::function<void(double, std::function<void()>)>;
// Polls every 50 ms until `done` holds or `limit` ms passed, then goes on: each step waits for
// what it is about, never for a time a loaded machine may not keep.
void wait_until(After after, std::function<bool()> done, double limit, std::function<void()> next,
                double waited = 0) {
  if (done() || waited >= limit) {
    next();
    return;
  }
  after(50,
        [after, done, limit, next, waited] { wait_until(after, done, limit, next, waited + 50); });
}

bool picture_at(double target) { return std::abs(presented_ms() - target) < 40; }

// Goes on once the window has presented two more frames (what the screen shows lags the
// tree by a frame), or after `limit` ms. An idle window runs no frame by itself, so each look
// asks for one.
void after_frames(After after, double limit, std::function<void()> next) {
  double from = ulra::os::shell().main_frames();
  wait_until(
      after,
      [from] {
        ulra::request_frame();
        return ulra::os::shell().main_frames() >= from + 2;
      },
      limit, next);
}

constexpr double kPatience = 60000;

// The steps, each once the previous one's effect is seen.
void script(ulra::View root, const std::string& out) {
  After after = [root](double ms, std::function<void()> f) {
    (void)root.at(std::max(root.tree_now(), ulra::host_now_ms()) + ms, std::move(f));
  };
  rovel::seek_to(2000);
  wait_until(
      after, [] { return shown_reports() >= 1 && picture_at(2000); }, kPatience,
      [root, out, after] {
        say("seeked", rovel::playhead_ms());
        double shown = shown_reports();
        say("shown_after_seek", shown);
        double from = rovel::playhead_ms();
        rovel::set_main_playing(true);
        wait_until(
            after,
            [from, shown] {
              return rovel::playhead_ms() > from + 1100 && shown_reports() > shown &&
                     sound_played() > 0;
            },
            kPatience,
            [root, out, after] {
              say("played_to", rovel::playhead_ms());
              say("shown_playing", shown_reports());
              say("sound_frames", sound_played());
              rovel::set_speed(2);
              double at_speed = rovel::playhead_ms(), clock = rovel::main_view_now();
              // Two seconds of the view's clock, however long the machine takes to give them.
              wait_until(
                  after, [clock] { return rovel::main_view_now() >= clock + 2000; }, kPatience,
                  [root, out, after, at_speed, clock] {
                    say("speed_from", at_speed);
                    say("speed_to", rovel::playhead_ms());
                    say("speed_clock", rovel::main_view_now() - clock);
                    say("speed_rate", rovel::play_anchor().untracked().rate);
                    rovel::set_main_playing(false);
                    double paused_at = rovel::playhead_ms();
                    after(800, [root, out, after, paused_at] {
                      say("paused_at", paused_at);
                      say("paused_later", rovel::playhead_ms());
                      rovel::set_speed(1);
                      // Ctrl and the wheel over the strip, as the host hands them over, zoom in
                      // about the pointer; a real wheel notch from the X server then scrolls.
                      say("zoom_before", ulra::untracked([] { return rovel::view_span_ms(); }));
                      double offset = rovel::view_offset().untracked();
                      say("offset_before", offset);
                      ulra::on_wheel(720, strip_y_now(), 0, -100, 4 + 32);
                      say("zoom_after", ulra::untracked([] { return rovel::view_span_ms(); }));
                      say("wheel_used", ulra::wheel_used_flag);
                      scroll_notch();
                      wait_until(
                          after, [offset] { return rovel::view_offset().untracked() > offset; },
                          kPatience,
                          [root, out, after] {
                            say("offset_after", rovel::view_offset().untracked());
                            rovel::seek_to(15000);
                            rovel::enter_clip_mode();
                            wait_until(
                                after, [] { return picture_at(15000); }, kPatience,
                                [out, after] {
                                  say("seek_target", 15000);
                                  say("seek_landed", rovel::playhead_ms());
                                  say("seek_presented", presented_ms());
                                  say("segment", rovel::current_segment_index());
                                  say("shown_total", shown_reports());
                                  after_frames(after, kPatience, [out] {
                                    say("picture_lit", save_shot());
                                    std::ofstream(out) << results.str();
                                    ulra::host().exit(0);
                                  });
                                });
                          });
                    });
                  });
            });
      });
}

// The strip with a segment the player could not read and a short unrecorded gap: what of
// each shows on screen. The unreadable box is counted by its colour; the gap's hatching by
// the changes of brightness along a row near the strip's top inside the gap.
void strip_script(ulra::View root, const std::string& out) {
  After after = [root](double ms, std::function<void()> f) {
    (void)root.at(std::max(root.tree_now(), ulra::host_now_ms()) + ms, std::move(f));
  };
  // The one the playhead stands in: the bar under the current run lies there too.
  const auto& segments = rovel::segment_list();
  if (!segments.empty()) rovel::unreadable_segments().set({rovel::to_utf8(segments[0].path)});
  after(600, [out, after] {
    after_frames(after, kPatience, [out] {
      say("picture_lit", save_shot());
      std::optional<ulra::View> strip = rovel::timeline_strip_view();
      const rovel::TimeRuns& gaps = ulra::untracked([] { return rovel::unrecorded_gaps(); });
      if (strip && !gaps.empty() && !shot_pixels.empty()) {
        ulra::Rect box = strip->window_box();
        double scale = shot_width / 1440.0;
        rovel::ViewRange r = ulra::untracked([&] { return rovel::drawn_view_range(*strip); });
        double span = ulra::untracked([] { return rovel::view_span_ms(); });
        auto x_of = [&](double t) {
          return box.x + (rovel::axis_time_to_pos(t, span) - r.offset_ms) / r.span_ms * box.width;
        };
        auto px = [&](int x, int y) {
          const uint8_t* p = &shot_pixels[(static_cast<size_t>(y) * shot_width + x) * 4];
          return std::array<int, 3>{p[2], p[1], p[0]};
        };
        uint32_t mark = ulra::untracked([] { return rovel::theme_color(0x6b2a2aff, 0xf2c4c4ff); });
        int mr = mark >> 24, mg = (mark >> 16) & 0xff, mb = (mark >> 8) & 0xff;
        long unreadable = 0;
        for (int y = int(box.y * scale); y < int((box.y + box.height) * scale); ++y)
          for (int x = int(box.x * scale); x < int((box.x + box.width) * scale); ++x) {
            auto [cr, cg, cb] = px(std::min(x, shot_width - 1), std::min(y, shot_height - 1));
            unreadable +=
                std::abs(cr - mr) < 12 && std::abs(cg - mg) < 12 && std::abs(cb - mb) < 12;
          }
        // Above the gap's label and the ticks' words.
        int y = int((box.y + 4) * scale), changes = 0, last = -1;
        for (int x = int((x_of(gaps[0].first) + 3) * scale);
             x < int((x_of(gaps[0].second) - 3) * scale); ++x) {
          auto c = px(x, y);
          int lit = c[0] + c[1] + c[2];
          if (last >= 0 && std::abs(lit - last) >= 9) ++changes;
          last = lit;
        }
        say("unreadable_px", static_cast<double>(unreadable));
        say("gap_px", (x_of(gaps[0].second) - x_of(gaps[0].first)) * scale);
        say("gap_changes", changes);
      }
      if (strip) {
        // The damaged segment's words stand clear of its application's name.
        ulra::Tree& tree = *strip->tree;
        // The shown nodes with these words: none of their holders is taken out of the layout.
        auto boxes_of = [&tree](const rovel::String& words) {
          std::vector<ulra::Rect> out;
          for (int32_t slot = 0; slot < tree.size(); ++slot) {
            const ulra::Node& n = tree.node(slot);
            if (!n.alive || n.paint.words != words) continue;
            bool shown = true;
            for (int32_t s = slot; s >= 0 && shown; s = tree.node(s).parent)
              shown = tree.node(s).layout.style.display != 1;
            if (shown) out.push_back(ulra::View::ref_at(tree, slot).window_box());
          }
          return out;
        };
        double overlap = 0;
        auto said = boxes_of(rovel::translate_text(u"这段录像无法读取"));
        for (const ulra::Rect& m : said)
          for (const ulra::Rect& l : boxes_of(u"firefox"))
            if (m.y < l.y + l.height && l.y < m.y + m.height)
              overlap = std::max(overlap,
                                 std::min(m.x + m.width, l.x + l.width) - std::max(m.x, l.x) + 4);
        say("unreadable_words", static_cast<double>(said.size()));
        say("unreadable_words_overlap", std::max(0.0, overlap));
      }
      std::ofstream(out) << results.str();
      ulra::host().exit(0);
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string out = argv[1];
  shot_path = argv[2];
  ulra::os::LinuxHost::install();
  ulra::install_window_parts();
  zq::zq_package_init();
  rovel::refresh_segments();
  rovel::tail_apps_log();
  rovel::tail_markers_log();
  rovel::bump_buffer_version();
  ulra::host().set_window_frame(1000, 720, 1440, 900, false);
  ulra::run_app(
      u"Glintrove",
      [](ulra::WindowTree& w) {
        w.clear_rgb = {0.1, 0.1, 0.11};
      },
      [out](ulra::View root) {
        // One appearance for the ground and the strip, whatever the desktop says.
        const char* strip_mode = std::getenv("PROBE_STRIP");
        if (strip_mode && strip_mode[0] == '1') rovel::appearance().set(u"light");
        rovel::use_main_view(root);
        ulra::set_ground(root, ulra::Live<std::uint32_t>::by([] { return rovel::color_panel(); }));
        rovel::set_view_range(0, std::max(rovel::kMinZoomSpan, rovel::recorded_span()));
        const char* plain = std::getenv("PROBE_PLAIN");
        if (!plain || plain[0] != '1') rovel::mount_player_picture(root);
        if (!plain || plain[0] != '2') rovel::mount_timeline(root);
        const char* strip = std::getenv("PROBE_STRIP");
        bool strip_only = strip && strip[0] == '1';
        (void)root.at(ulra::host_now_ms() + 300, [root, out, strip_only] {
          if (strip_only)
            strip_script(root, out);
          else
            script(root, out);
        });
      },
      {}, -1);
  return 0;
}
