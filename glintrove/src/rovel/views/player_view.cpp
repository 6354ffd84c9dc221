#include "rovel/views/player_view.h"

#include "frame_watch/frame_watch.h"
#include "hostapi/plain_facades.h"
#include "motion/motion.h"
#include "paint/stream_pictures.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/common/player_stream.h"
#include "rovel/model/app_state.h"
#include "rovel/model/fps_stats.h"
#include "rovel/model/pic_zoom.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/strip.h"
#include "rovel/model/timeline_state.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/main_chrome.h"
#include "rovel/views/scope_picker.h"
#include "runtime/stream.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/node_state.h"
#include "view/offset.h"
#include "window_host/paint_pass.h"
#include "window_host/stream_node.h"
#include "window_host/window_host.h"
#include "zq/icons.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace rovel {

namespace {

// A picture this far from the playing clock is not waited for.
constexpr double kFarFromClockUs = 1e6;
// With no picture decoded ahead (a stall, a gap, a segment that cannot be read), the paced
// playhead still moves on this often.
constexpr double kNoPictureMs = 250;

// A paced clock left unwritten this long is written though the playhead stands on the same
// pixel and second: what else reads it (the app in front then, the marker near it) keeps up.
constexpr double kUnwrittenMostMs = 100;

// What a paced picture area keeps between polls: the wake at the next picture's time, when
// the playhead last moved and when the clock was last written.
struct Pacing {
  ulra::Signal<std::optional<double>>* clock{nullptr};
  std::function<void()> cancel_wake;
  double wake_time{0};
  double moved_at{-1e300};
  double written_at{-1e300};
};

// Whether the paced clock going from `from` to `to` shows: the drawn playhead changes its
// device pixel or the whole second its time reads.
bool playhead_move_shows(const PlayAnchor& a, double from, double to) {
  return ulra::untracked([&] {
    const PlayheadGlide glide = playhead_glide().get();
    const double span = recorded_span();
    auto drawn = [&](double clock) {
      return drawn_playhead(a, glide, std::max(clock, a.anchor_time), span);
    };
    const double p0 = drawn(from), p1 = drawn(to);
    if (p0 == p1) return false;
    const double start = buffer_start();
    if (std::floor((start + p0) / 1000) != std::floor((start + p1) / 1000)) return true;
    // With no timeline to ask, every move may show.
    const std::function<std::optional<double>(double)>& column = playhead_column();
    return !column || column(p0) != column(p1);
  });
}

struct PolledPicture {
  ulra::View picture;
  std::shared_ptr<ulra::StreamShown> shown;
  NativePlayer* (*player_of)(){nullptr};
  std::shared_ptr<Pacing> pacing;  // null: the picture does not pace the playhead
  int64_t number{0};
};

void poll_stream(const PolledPicture& p);

// A playing frame is made when a picture is due: the shown picture's due time moves the
// playhead, and a wake is set at the next decoded picture's time by the stream's clock (the
// anchor, which the sound keeps right), never by the time of the last frame, so that a late
// picture shown at once does not push the later ones back.
void pace(const PolledPicture& p, const PlayAnchor& a, HostStream& host,
          std::optional<double> shown_us) {
  Pacing& pc = *p.pacing;
  if (!a.playing) {
    if (pc.cancel_wake) std::exchange(pc.cancel_wake, nullptr)();
    return;
  }
  double now = p.picture.tree_now();
  std::optional<double> at = pc.clock->untracked();
  double moved = at.value_or(a.anchor_time);
  if (shown_us) {
    moved = std::max(moved, std::min(now, std::max(a.anchor_time, due_clock(a, *shown_us / 1000))));
    pc.moved_at = now;
  } else if (!at || now - pc.moved_at >= kNoPictureMs) {
    moved = std::max(moved, now);
    pc.moved_at = now;
  }
  // A move that stays inside the playhead's pixel asks for no frame: it is written with the
  // first picture that shows it.
  if (!at || (*at != moved &&
              (now - pc.written_at >= kUnwrittenMostMs || playhead_move_shows(a, *at, moved)))) {
    pc.clock->set(moved);
    pc.written_at = now;
  }
  std::optional<double> next = host.next_shown();
  double wake = next ? due_clock(a, *next / 1000) : -1;
  // A picture left untaken although its time passed (a clock put back) waits like a stall,
  // so that the wake never comes back at once.
  if (!(wake > now)) wake = std::max(pc.moved_at + kNoPictureMs, now + 1);
  // Setting a timer asks for a frame: a wake that holds is kept.
  if (pc.cancel_wake && pc.wake_time == wake) return;
  if (pc.cancel_wake) std::exchange(pc.cancel_wake, nullptr)();
  pc.wake_time = wake;
  // The picture's going cancels the wake (its on_gone), so the wake never outlives it.
  pc.cancel_wake = p.picture.at(wake, [again = p] {
    again.pacing->cancel_wake = nullptr;
    if (again.picture.tree->is_live(again.picture.id())) poll_stream(again);
  });
}

// Hands the stream's reports to the player and the host stream's id to the painter; the
// stream is made on the player's first push, so its id is looked up on every frame. The host
// wakes the window when the stream has something to say, so polling at the start of each
// frame misses nothing, and a paused player asks for no frames.
void poll_stream(const PolledPicture& p) {
  NativePlayer* player = p.player_of();
  if (player == nullptr) return;
  auto* host = dynamic_cast<HostStream*>(&player->stream());
  if (host == nullptr) return;
  host->poll();
  // A clock written past the player (a pause from elsewhere) reaches the host with the frame.
  player->send_clock();
  p.shown->host_stream_id = host->id();
  // While playing, a picture is shown when the stream's clock reaches its time (pictures are
  // decoded ahead of it); pictures whose time passed while an earlier frame was drawn are
  // counted as not shown. Paused, or on a clock far from the pictures (a seek's first
  // picture), the newest decoded picture is the one to show. This frame's paint draws it.
  std::optional<double> t;
  PlayAnchor a = player->anchor_now();
  // A microsecond of slack while playing: a wake set at a picture's time may read the clock a
  // hair short. Paused, a millisecond: a seek's or step's picture lies within half of one of
  // the playhead, and pictures decoded ahead of a pause wait, as the playhead stands.
  double now_us = player->position() * 1000 + (a.playing ? 1 : 1000);
  std::optional<double> next = host->next_shown();
  if (next && std::fabs(*next - now_us) > kFarFromClockUs) {
    t = host->take_newest_shown();
  } else {
    std::int64_t passed = 0;
    t = host->take_due_shown(now_us, passed);
    if (a.playing && fps_enabled())
      for (std::int64_t i = 0; i < passed; ++i) fps_count_push(fps_stats(), 0, false);
  }
  if (t) {
    host->present(*t);
    ulra::note_stream_picture_shown(host->id());
    host->note_presented(*t);
    // A picture the host's layer shows costs the window no frame.
    if (!host->layered()) p.picture.tree->repaint_node(p.picture.slot);
  }
  if (p.pacing) pace(p, a, *host, t);
}

// Never destroyed: trees that end at exit still take their pictures off the list.
std::vector<PolledPicture>& polled_pictures() {
  static auto* list = new std::vector<PolledPicture>;
  return *list;
}

}  // namespace

// Polls the stream of every picture area that lives, before the frame builds.
void poll_stream_each_frame(const ulra::View& picture, std::shared_ptr<ulra::StreamShown> shown,
                            NativePlayer* (*player_of)(),
                            ulra::Signal<std::optional<double>>* paced_clock) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    ulra::frame_watch_steps().before_tree.push_back([] {
      for (const PolledPicture& p : std::vector<PolledPicture>(polled_pictures()))
        if (p.picture.tree->is_live(p.picture.id())) poll_stream(p);
    });
    // Between frames only the window whose tree is current is polled: a picture of another
    // window takes its news in that window's frame.
    ulra::stream_pollers().push_back([] {
      bool all = true;
      for (const PolledPicture& p : std::vector<PolledPicture>(polled_pictures())) {
        if (!p.picture.tree->is_live(p.picture.id())) continue;
        if (p.picture.tree != ulra::current_view_tree.get()) {
          all = false;
          continue;
        }
        poll_stream(p);
      }
      return all;
    });
  }
  static int64_t next = 0;
  int64_t number = ++next;
  std::shared_ptr<Pacing> pacing;
  if (paced_clock != nullptr) {
    pacing = std::make_shared<Pacing>();
    pacing->clock = paced_clock;
  }
  PolledPicture polled{picture, shown, player_of, pacing, number};
  polled_pictures().push_back(polled);
  picture.on_gone([number, pacing] {
    std::erase_if(polled_pictures(),
                  [number](const PolledPicture& p) { return p.number == number; });
    if (!pacing) return;
    if (pacing->cancel_wake) std::exchange(pacing->cancel_wake, nullptr)();
    pacing->clock->set(std::nullopt);
  });
  poll_stream(polled);
}

// The largest box of the picture's aspect inside w × h.
std::pair<double, double> fitted_picture(double w, double h, double aspect) {
  if (w <= 0 || h <= 0 || !(aspect > 0)) return {0, 0};
  return w / h > aspect ? std::pair{h * aspect, h} : std::pair{w, w / aspect};
}

ulra::View mount_player_picture(const ulra::View& parent) {
  // The picture takes what the window leaves it, never its own height: only then is its room
  // given an exact height on every resize, and the strip below keeps its place.
  ulra::set_grow(parent, 1.0);
  ulra::set_basis(parent, std::optional<double>(0.0));
  ulra::set_height_fraction(parent, 1.0);
  ulra::View room_node = ulra::by_room(parent, [](ulra::View area, ulra::Room& room) {
    ulra::set_grow(area, 1.0);
    ulra::set_clips(area, true);
    ulra::set_ground(area, 0x000000ffu);
    ulra::set_lies_along(area, ulra::LiesAlong::center);
    ulra::set_lines_up(area, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    ulra::Room* r = &room;
    auto size = [r] {
      double a = picture_aspect().get();
      a = a > 0 ? a : 16.0 / 9.0;
      double w = r->wide();
      double h = r->high().value_or(w / a);
      return fitted_picture(w, h, a);
    };
    area.child([&](ulra::View picture) {
      ulra::set_width(picture, ulra::Live<std::optional<double>>::by(
                                   [size] { return std::optional<double>(size().first); }));
      ulra::set_height(picture, ulra::Live<std::optional<double>>::by(
                                    [size] { return std::optional<double>(size().second); }));
      auto shown = std::make_shared<ulra::StreamShown>();
      ulra::stream_views.set(picture.id(), shown);
      poll_stream_each_frame(picture, shown, main_player, &shown_picture_clock());
      pic_zoom_surface(picture, size);
    });
    // The scope overlay lies over the picture's box, beside the stream node.
    area.child([&](ulra::View holder) {
      ulra::set_over(holder, true);
      ulra::set_width(holder, ulra::Live<std::optional<double>>::by(
                                  [size] { return std::optional<double>(size().first); }));
      ulra::set_height(holder, ulra::Live<std::optional<double>>::by(
                                   [size] { return std::optional<double>(size().second); }));
      ulra::set_offset(holder, ulra::Live<ulra::Point>::by([size, r] {
                         auto [w, h] = size();
                         double rh = r->high().value_or(h);
                         return ulra::Point{(r->wide() - w) / 2, (rh - h) / 2};
                       }));
      scope_overlay(holder);
    });
    // The wheel zooms about the pointer, given in the picture's own unscaled box.
    area.on_wheel([size, r](const ulra::WheelEvent& e) {
      auto [w, h] = size();
      double rh = r->high().value_or(h);
      double px = e.local_x - (r->wide() - w) / 2, py = e.local_y - (rh - h) / 2;
      return pic_zoom_wheel(px, py, e.dy, e.flags, w, h);
    });
    main_play_state_badge(area);
    pic_zoom_chip(area);
    // Over a segment that cannot be read, the last picture of another one must not stay up.
    area.child([](ulra::View layer) {
      ulra::set_over(layer, true, 1, std::array<std::optional<double>, 4>{0, 0, 0, 0});
      ulra::set_presses(layer, false);
      ulra::show(
          layer, [] { return picture_unreadable().get(); },
          [](ulra::View cover) {
            ulra::set_over(cover, true, 1, std::array<std::optional<double>, 4>{0, 0, 0, 0});
            ulra::set_ground(cover, 0x000000ffu);
            ulra::set_lies_along(cover, ulra::LiesAlong::center);
            ulra::set_lines_up(cover, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
            part_text(cover,
                      ulra::Live<String>::by([] { return translate_text(u"这段录像无法读取"); }),
                      14, 0xffffffccu, 400);
          });
    });
  });
  ulra::set_grow(room_node, 1.0);
  ulra::set_basis(room_node, std::optional<double>(0.0));
  ulra::set_height_fraction(room_node, 1.0);
  return room_node;
}

void pic_zoom_surface(const ulra::View& view, std::function<std::pair<double, double>()> size) {
  ulra::set_scale(view, ulra::Live<double>::by([] { return pic_zoom().get().scale; }),
                  ulra::ScaleOrigin{0, 0, 0}, 0);
  ulra::set_offset(view, ulra::Live<ulra::Point>::by([] {
                     PicZoom z = pic_zoom().get();
                     return ulra::Point{z.x, z.y};
                   }));
  ulra::set_cursor(view, ulra::Live<std::optional<std::int32_t>>::by([] {
                     return std::optional<std::int32_t>(pic_zoomed(pic_zoom().get()) ? 5 : 0);
                   }));
  // The drag owns the picture's click: a press that does not move past the slop toggles
  // playback on release, a longer one pans.
  view.on_drag([size](const ulra::DragEvent& e) {
    auto [w, h] = size();
    if (e.phase == ulra::DragEvent::Cancel) {
      pic_zoom_drag().moved = true;
      pic_zoom_pan(2, e.window_x, e.window_y, w, h);
      return;
    }
    pic_zoom_pan(e.phase, e.window_x, e.window_y, w, h);
  });
  ulra::watch<bool>(
      view, [] { return clip_mode().get(); },
      [](const bool& on) {
        if (on) pic_zoom_fit();
      },
      false);
}

namespace {
// One line of the chip's 12 px words: the pill is as wide as its words, never wrapped.
ulra::View chip_text(ulra::View pill, ulra::Live<String> text, ulra::Live<uint32_t> colour,
                     int32_t weight) {
  ulra::View v = part_text(pill, std::move(text), 12, std::move(colour), weight);
  ulra::TextLook look;
  look.size = 12;
  look.weight = weight;
  look.line_height = part_text_line_height(12);
  look.wraps = 0;
  ulra::set_words_look(v, look);
  ulra::set_shrink(v, 0.0);
  return v;
}
}  // namespace

void pic_zoom_chip(const ulra::View& view) {
  view.child([](ulra::View layer) {
    // Placed by its right and bottom sides only, the layer is as big as the pill, so the
    // picture around it keeps its presses.
    ulra::set_over(layer, true, 0,
                   std::array<std::optional<double>, 4>{std::nullopt, std::nullopt, 12, 12});
    ulra::show(
        layer, [] { return pic_zoomed(pic_zoom().get()); },
        [](ulra::View at) {
          part_pressable(
              at, ulra::Live<String>::by([] { return translate_text(u"适应窗口"); }),
              [] { pic_zoom_fit(); },
              [](ulra::View pill) {
                HoverPress hp = hover_press_motion(pill);
                ulra::set_row(pill, true);
                ulra::set_height(pill, std::optional<double>(28.0));
                ulra::set_padding(pill, ulra::Insets{10, 0, 10, 0});
                ulra::set_gap(pill, 7.0);
                ulra::set_radius(pill, 14.0);
                ulra::set_lines_up(pill, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
                ulra::set_lies_along(pill, ulra::LiesAlong::center);
                ulra::set_ground(pill, ulra::Live<uint32_t>::by([hp] {
                                   return mix_rgba(0x000000A6u, 0x000000D9u, hp.hover_now());
                                 }));
                ulra::set_edge(
                    pill, ulra::Live<ulra::Edge>::by([pill] {
                      return ulra::is_focused(pill) ? ulra::Edge{1.5, 0xFFFFFFB3u} : ulra::Edge{};
                    }));
                chip_text(pill, ulra::Live<String>::by([] {
                            return pic_zoom_percent(pic_zoom().get().scale);
                          }),
                          0xFFFFFFFFu, 600);
                pill.child([](ulra::View bar) {
                  ulra::set_width(bar, std::optional<double>(1.0));
                  ulra::set_height(bar, std::optional<double>(12.0));
                  ulra::set_ground(bar, 0xFFFFFF40u);
                });
                chip_text(pill, ulra::Live<String>::by([] { return translate_text(u"适应窗口"); }),
                          ulra::Live<uint32_t>::by(
                              [hp] { return mix_rgba(0xFFFFFFC0u, 0xFFFFFFFFu, hp.hover_now()); }),
                          500);
                attach_tip(
                    pill, ulra::Live<String>::by([] { return translate_text(u"适应窗口"); }),
                    chrome_hooks().shortcut ? chrome_hooks().shortcut(u"pic-fit") : String());
              },
              false);
        });
  });
}

FlashLook flash_look(double x, bool reduced) {
  if (x >= 1) return {0, reduced ? 1.0 : 1.25};
  if (reduced) return {0.95, 1};
  return {(1 - x) * 0.95, 0.8 + 0.45 * x};
}

double flash_duration_ms(bool reduced, bool slow) {
  return (reduced ? 300 : 500) * (slow ? 10 : 1);
}

namespace {

void flash_badge(const ulra::View& view, ulra::Signal<PlayState>& state) {
  view.child([&](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    ulra::set_lies_along(layer, ulra::LiesAlong::center);
    ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    auto x = std::make_shared<ulra::Motion>(1.0);
    ulra::Signal<PlayState>* signal = &state;
    ulra::watch<PlayState>(
        layer, [signal] { return signal->get(); },
        [layer, x](const PlayState& s) {
          if (s.sequence <= 0) return;
          bool slow = env_get("ROVEL_SLOW_FLASH") == u"1";
          x->jump(0);
          x->go(1, ulra::Way::curve(flash_duration_ms(reduced_motion(), slow), 0, 0),
                layer.tree_now());
        },
        false);
    auto look = [x, layer] { return flash_look(x->value_on(layer).first, reduced_motion()); };
    layer.child([&](ulra::View badge) {
      ulra::set_width(badge, std::optional<double>(64.0));
      ulra::set_height(badge, std::optional<double>(64.0));
      ulra::set_radius(badge, 32.0);
      ulra::set_ground(badge, 0x0000008cu);
      ulra::set_lies_along(badge, ulra::LiesAlong::center);
      ulra::set_lines_up(badge, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::set_alpha(badge, ulra::Live<double>::by([look] { return look().alpha; }));
      ulra::set_scale(badge, ulra::Live<double>::by([look] { return look().scale; }),
                      ulra::ScaleOrigin{}, 0);
      ulra::set_nowhere(badge, ulra::Live<bool>::by([look] { return look().alpha <= 0; }));
      zq::tool_icon(badge, u"pause", 28, 0xffffffffu, [signal] {
        return signal->get().playing ? String(u"play") : String(u"pause");
      });
    });
  });
}

}  // namespace

void play_state_badge(const ulra::View& view, ulra::Signal<PlayState>& state,
                      std::function<bool()> hidden_when, std::function<bool()> allowed) {
  flash_badge(view, state);
  view.child([&](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    // True from the moment a strip drag starts until 300 ms after it ended.
    auto recent = std::make_shared<ulra::Signal<bool>>(false);
    ulra::watch<std::int32_t>(
        layer, [] { return strip_drag().get(); },
        [layer, recent](const std::int32_t& kind) {
          if (kind != 0) {
            recent->set(true);
            return;
          }
          (void)layer.at(layer.tree_now() + 300, [recent] {
            if (strip_drag().untracked() == 0) recent->set(false);
          });
        },
        false);
    auto fade = std::make_shared<ulra::Motion>(0.0);
    ulra::watch<bool>(
        layer,
        [hidden_when, allowed, recent] { return !hidden_when() && !recent->get() && allowed(); },
        [layer, fade](const bool& wanted) {
          fade->go(wanted ? 1.0 : 0.0, ulra::Way::curve(reduced_motion() ? 1 : 120, 1, 0),
                   layer.tree_now());
        },
        true);
    layer.child([&](ulra::View chip) {
      ulra::set_over(chip, true, 1,
                     std::array<std::optional<double>, 4>{12, 12, std::nullopt, std::nullopt});
      ulra::set_row(chip, true);
      ulra::set_height(chip, std::optional<double>(22.0));
      ulra::set_padding(chip, ulra::Insets{8, 0, 8, 0});
      ulra::set_gap(chip, 6.0);
      ulra::set_radius(chip, 5.0);
      ulra::set_ground(chip, 0x00000099u);
      ulra::set_lines_up(chip, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::set_alpha(chip,
                      ulra::Live<double>::by([fade, chip] { return fade->value_on(chip).first; }));
      // Faded out, the chip is hidden, not taken out of the layout: a chip brought back into it
      // between a layout asked for early and the next frame was never laid again (0 × 0, its
      // words one letter a line), and a laid chip costs nothing to keep.
      ulra::set_hides(
          chip, ulra::Live<bool>::by([fade, chip] { return fade->value_on(chip).first <= 0; }));
      // The pause glyph as two bars until the kit's icons draw.
      chip.child([](ulra::View glyph) {
        ulra::set_row(glyph, true);
        ulra::set_gap(glyph, 2.0);
        for (int i = 0; i < 2; ++i)
          glyph.child([](ulra::View bar) {
            ulra::set_width(bar, std::optional<double>(3.0));
            ulra::set_height(bar, std::optional<double>(10.0));
            ulra::set_ground(bar, 0xffffffffu);
          });
      });
      part_text(chip, ulra::Live<String>::by([] { return translate_text(u"已暂停"); }), 12,
                0xffffffffu, 400);
    });
  });
}

void main_play_state_badge(const ulra::View& view) {
  play_state_badge(
      view, main_play_state(), [] { return playing().get() != 0; },
      [] { return has_segments() && !scope_badge_shown().get(); });
}

}  // namespace rovel
