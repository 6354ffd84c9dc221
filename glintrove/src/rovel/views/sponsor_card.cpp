/*
 * Builds a pressable card that opens the donation page and animates it with a handful of shared
 * motion values. Pure functions turn a motion's progress into poses: alpha, vertical shift and
 * scale for the heart, alpha and shift for the steam, a brief glow for the border. The start,
 * hover and press functions move those values, and the card's live bindings read them back through
 * the pose functions. The card creates the motions and starts them before it attaches the hover
 * and press watchers, which later retarget the same objects. With reduced motion, values jump to
 * fixed poses and no curve is run.
 */
#include "rovel/views/sponsor_card.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "rovel/common/app_shell.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_state.h"
#include "rovel/model/site_links.h"
#include "rovel/model/theme_colors.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/link_rows.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/offset.h"

namespace rovel {

namespace {

// Duration of one steam cycle while hovered; it also turns the stagger between steam lines from
// milliseconds into cycles.
constexpr double kSteamCycleMs = 2200;
// Fraction of a cycle at which the steam is most visible. Steam comes to rest here, so the targets
// set in sponsor_start and sponsor_hover must keep this fraction.
constexpr double kSteamRest = 0.45;

// Colours are RGBA with alpha in the lowest byte; the first value is the one for the dark theme.
uint32_t amber() { return theme_color(0xe5a545ffu, 0x9e600dffu); }
uint32_t bright_amber() { return theme_color(0xf5c36bffu, 0x824e08ffu); }
uint32_t heart_red() { return theme_color(0xff6b7affu, 0xe5384fffu); }
uint32_t button_text() { return theme_color(0x16120bffu, 0xffffffffu); }
// Asks theme_color which of its two arguments it picks, so this cannot disagree with the colours
// above.
bool dark() { return theme_color(1, 0) == 1; }

// Replaces the alpha byte and keeps the RGB. The fraction is clamped, then rounded to the nearest
// step: 0.13 gives 33.15, stored as 33.
uint32_t at_alpha(uint32_t c, double a) {
  double x = std::clamp(a, 0.0, 1.0) * 255.0;
  return (c & 0xFFFFFF00u) | static_cast<uint32_t>(std::floor(x + 0.5));
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }
// Eases a fraction from 0 to 1 with zero slope at both ends, so joined segments meet without a
// jerk. Expects u within 0 to 1.
double smooth(double u) { return u * u * (3 - 2 * u); }

// A move to the target a value already heads to is left alone.
void move_to(const std::shared_ptr<ulra::Motion>& m, double to, double ms, int32_t kind, double now,
             double delay = 0) {
  // The target alone is not enough: a motion that has stopped short of its target must still be
  // sent there.
  if (m->target == to && (m->running_at(now) || m->sample(now).first == to)) return;
  m->go(to, ulra::Way::curve(ms, kind, delay), now);
}

// Replays from a fixed start wherever the value is now. The jump has to come first, because go
// sets only the target and the curve.
void restart(const std::shared_ptr<ulra::Motion>& m, double from, double to, double ms,
             int32_t kind, double now) {
  m->jump(from);
  m->go(to, ulra::Way::curve(ms, kind, 0), now);
}

// Erases the type for set_picture. The shared pointer still remembers how to destroy a
// VectorPicture.
std::shared_ptr<void> picture_of(VectorPicture p) {
  return std::shared_ptr<void>(std::make_shared<VectorPicture>(std::move(p)));
}

void over_box(ulra::View v) { ulra::set_over(v, true); }

}  // namespace

// Pose of the heart at progress x, interpolated linearly between four keys. For 0.55 the middle
// segment applies with t = 0.5, giving alpha 0.975, dy -3.5 and scale 1.025.
HeartFrame heart_keyframes(double x) {
  // Written as a negation so that NaN also lands here. Alpha is 0, so a heart that has not started
  // or has finished is invisible.
  if (!(x > 0 && x < 1)) return {0, 5, 0.5};
  static constexpr std::array<double, 4> at{0, 0.35, 0.75, 1};
  static constexpr std::array<HeartFrame, 4> key{
      {{0, 5, 0.5}, {1, -2, 1.1}, {0.95, -5, 0.95}, {0, -10, 0.8}}};
  // x is below 1 here, so i is at most 2 and i + 1 stays inside both arrays.
  std::size_t i = x < at[1] ? 0 : x < at[2] ? 1 : 2;
  double t = (x - at[i]) / (at[i + 1] - at[i]);
  return {lerp(key[i].alpha, key[i + 1].alpha, t), lerp(key[i].dy, key[i + 1].dy, t),
          lerp(key[i].scale, key[i + 1].scale, t)};
}

// Pose of one steam line; whole cycles drop out, so x may grow without limit. The line fades in
// while rising, then fades out while rising further. Both halves give alpha 0.95 and dy -0.8 at
// the rest point, and the jump back to the bottom happens while the line is faint.
SteamFrame steam_keyframes(double x) {
  // Taking the floor keeps f in range for negative x too, which the lagging lines produce at
  // first: -0.2 becomes 0.8.
  double f = x - std::floor(x);
  if (f < kSteamRest) {
    double t = smooth(f / kSteamRest);
    return {lerp(0.15, 0.95, t), lerp(1.2, -0.8, t)};
  }
  double t = smooth((f - kSteamRest) / (1 - kSteamRest));
  return {lerp(0.95, 0.1, t), lerp(-0.8, -2.4, t)};
}

// Rises from 0 to 1 over the first 40 percent and falls back over the rest: 0.2 gives 0.5, and so
// does 0.7. Outside the open range it is 0, so nothing of the glow remains afterwards.
double intro_pulse(double intro) {
  if (!(intro > 0 && intro < 1)) return 0;
  return intro < 0.4 ? intro / 0.4 : (1 - intro) / 0.6;
}

// The values are positional and must follow the member order of SponsorMotion. The press motion
// has to be the one that starts at 1, since its value is used directly as the card's scale.
SponsorMotion sponsor_motion_new() {
  auto m = [](double x) { return std::make_shared<ulra::Motion>(x); };
  return {m(0), m(0), m(0), m(0), m(0), m(0), m(1)};
}

// Plays the entrance once. Reduced motion shows the steam at its most visible pose and leaves the
// heart and shine at 0, where both are hidden.
void sponsor_start(const SponsorMotion& m, double now, bool reduced) {
  if (reduced) {
    m.steam->jump(kSteamRest);
    return;
  }
  // Two full cycles plus the rest fraction, so the steam stops at its most visible pose.
  m.steam->go(2.45, ulra::Way::curve(4400, 4, 0), now);
  m.shine->go(1, ulra::Way::curve(820, 1, 240), now);
  m.intro->go(1, ulra::Way::curve(900, 4, 0), now);
}

// Handles both entering and leaving. Expects sponsor_start to have run, because the steam target
// it builds on must already end in the rest fraction.
void sponsor_hover(const SponsorMotion& m, bool flag, double now, bool reduced) {
  if (reduced) {
    m.hover->jump(flag ? 1 : 0);
    return;
  }
  if (flag) {
    move_to(m.hover, 1, 200, 1, now);
    move_to(m.lift, 1, 240, 0, now);
    // One cycle per 2,200 ms for as long as the pointer stays.
    double to = m.steam->target + 100;
    // Adding whole cycles to the old target keeps its fraction: 2.45 becomes 102.45, so a run that
    // reaches its end also stops in the rest pose.
    m.steam->go(to, ulra::Way::curve(100 * kSteamCycleMs, 4, 0), now);
    double h = m.heart->sample(now).first;
    // A heart in flight is left to finish, so quick re-entries do not make it jump back. At 0 or 1
    // it is invisible and can start again unseen.
    if (h <= 0 || h >= 1) restart(m.heart, 0, 1, 1100, 4, now);
    restart(m.shine, 0, 1, 820, 1, now);
    return;
  }
  move_to(m.hover, 0, 200, 1, now);
  move_to(m.lift, 0, 240, 0, now);
  // The steam finishes its running cycle at the hover speed and rests 0.45 into a cycle.
  double a = m.steam->sample(now).first;
  // The nearest rest point at or ahead of the current value, so steam never runs backwards. From
  // 3.7 the target is 4.45, and 0.75 cycles take 1650 ms.
  double b = std::ceil(a - kSteamRest) + kSteamRest;
  // The lower bound keeps the duration above zero when the steam is already at rest.
  move_to(m.steam, b, std::max(1.0, (b - a) * kSteamCycleMs), 4, now);
}

// Shrinks the card to 0.99 while pressed. With reduced motion the scale stays at 1 whatever the
// flag.
void sponsor_press(const SponsorMotion& m, bool flag, double now, bool reduced) {
  if (reduced) {
    m.press->jump(1);
    return;
  }
  move_to(m.press, flag ? 0.99 : 1.0, 100, 1, now);
}

// The bindings and watchers capture shared pointers to the motions, which keeps them alive after
// the builder returns. Reduced motion is read once here, so a later change does not affect a card
// already built.
ulra::View sponsor_card(ulra::View parent) {
  return part_pressable(
      parent, ulra::Live<String>::by([] { return translate_text(u"赞助作者"); }),
      [] { open_donation_page(); },
      [](ulra::View card) {
        SponsorMotion m = sponsor_motion_new();
        bool reduced = reduced_motion();
        sponsor_start(m, card.tree_now(), reduced);
        bool dev_pointer = env_get("ROVEL_DEV_POINTER") == u"1";
        // Keyboard focus counts as hovering and runs the same animation. The environment variable
        // additionally lets the plain pointer position count.
        ulra::watch<bool>(
            card,
            [card, dev_pointer] {
              return card.hovered() != 0 || ulra::is_focused(card) ||
                     (dev_pointer && card.pointer_over());
            },
            [m, card, reduced](const bool& on) { sponsor_hover(m, on, card.tree_now(), reduced); });
        ulra::watch<bool>(
            card, [card] { return card.pressed(); },
            [m, card, reduced](const bool& on) { sponsor_press(m, on, card.tree_now(), reduced); });
        // Wraps a motion as a getter of its current value, for use inside live bindings.
        auto v = [card](const std::shared_ptr<ulra::Motion>& x) {
          return [x, card] { return x->value_on(card).first; };
        };
        auto hover = v(m.hover), lift = v(m.lift), steam = v(m.steam), heart = v(m.heart),
             shine = v(m.shine), intro = v(m.intro), press = v(m.press);

        ulra::set_row(card, true);
        ulra::set_fills_across(card, true);
        ulra::set_padding(card, ulra::Insets{14, 12, 14, 12});
        ulra::set_gap(card, 12.0);
        ulra::set_lines_up(card, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_radius(card, 10.0);
        ulra::set_clips(card, true);
        ulra::set_cursor(card, std::optional<std::int32_t>(0));
        ulra::set_scale_at(card, ulra::Live<double>::by(press));
        ulra::set_ground(card, ulra::Live<uint32_t>::by([hover] {
                           return mix_rgba(card_fill(), amber(), 0.07 + 0.06 * hover());
                         }));
        // Focus replaces the amber border with a thicker one. Otherwise alpha adds up: in the dark
        // theme, fully hovered with the intro over, it is 0.22 + 0.24 = 0.46. The hue switches at
        // the halfway point of the hover.
        ulra::set_edge(card, ulra::Live<ulra::Edge>::by([card, hover, intro] {
                         if (ulra::is_focused(card)) return ulra::Edge{1.5, color_text_soft()};
                         double h = hover();
                         double base = dark() ? 0.22 : 0.24;
                         return ulra::Edge{1,
                                           at_alpha(h > 0.5 ? bright_amber() : amber(),
                                                    base + 0.24 * h + 0.2 * intro_pulse(intro()))};
                       }));

        // The icon square with the cup, its steam and the heart.
        card.child([&](ulra::View square) {
          ulra::set_width(square, std::optional<double>(36.0));
          ulra::set_height(square, std::optional<double>(36.0));
          ulra::set_shrink(square, 0.0);
          ulra::set_radius(square, 9.0);
          ulra::set_lines_up(square, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
          ulra::set_lies_along(square, ulra::LiesAlong::center);
          ulra::set_ground(square, ulra::Live<uint32_t>::by(
                                       [lift] { return at_alpha(amber(), 0.13 + 0.07 * lift()); }));
          ulra::set_edge(square, ulra::Live<ulra::Edge>::by([] {
                           return ulra::Edge{1, at_alpha(amber(), dark() ? 0.22 : 0.24)};
                         }));
          ulra::set_offset(square, ulra::Live<ulra::Point>::by([lift] {
                             return ulra::Point{0, -lift()};
                           }));
          // The factor is 5 degrees in radians.
          ulra::set_turn(square, ulra::Live<double>::by([lift] { return -0.0872664626 * lift(); }));
          ulra::set_scale_at(square, ulra::Live<double>::by([lift] { return 1 + 0.06 * lift(); }));
          square.child([&](ulra::View cup_box) {
            ulra::set_width(cup_box, std::optional<double>(18.0));
            ulra::set_height(cup_box, std::optional<double>(18.0));
            auto tint = ulra::Live<uint32_t>::by([] { return bright_amber(); });
            cup_box.child([&](ulra::View cup) {
              over_box(cup);
              ulra::set_picture(cup, picture_of(icon_of_path(
                                         u"M2.6 6.4h8.4v3.4a3.2 3.2 0 0 1-3.2 3.2H5.8a3.2 3.2 0 0 "
                                         u"1-3.2-3.2ZM11 7.3h0.8a1.6 1.6 0 0 1 0 3.2H11",
                                         16, 16, 1.45)));
              ulra::set_tint(cup, tint);
            });
            static constexpr const char16_t* kSteam[3] = {u"M5 2.4v1.8", u"M7.4 2.1v2.1",
                                                          u"M9.8 2.4v1.8"};
            for (int i = 0; i < 3; ++i) {
              // Each line trails the previous one by 400 ms at hover speed, about 0.18 of a cycle.
              double lag = i * 400.0 / kSteamCycleMs;
              cup_box.child([&](ulra::View line) {
                over_box(line);
                ulra::set_picture(line, picture_of(icon_of_path(kSteam[i], 16, 16, 1.45)));
                ulra::set_tint(line, tint);
                ulra::set_alpha(line, ulra::Live<double>::by([steam, lag] {
                                  return steam_keyframes(steam() - lag).alpha;
                                }));
                ulra::set_offset(
                    line, ulra::Live<ulra::Point>::by([steam, lag] {
                      // The shift is in units of the 16-unit drawing and the box is 18 wide, hence
                      // the scaling: -2.4 becomes -2.7.
                      return ulra::Point{0, steam_keyframes(steam() - lag).dy * 18 / 16};
                    }));
              });
            }
          });
          square.child([&](ulra::View h) {
            // The negative insets let the heart hang 4 outside the square, so the square must not
            // clip its children.
            ulra::set_over(
                h, true, 0,
                std::array<std::optional<double>, 4>{std::nullopt, -4.0, -4.0, std::nullopt});
            ulra::set_width(h, std::optional<double>(12.0));
            ulra::set_height(h, std::optional<double>(12.0));
            ulra::set_presses(h, false);
            // Drawn in white and coloured by the tint below, so the heart follows the theme.
            VectorPicture p{
                16,
                16,
                {path_shape(u"M8 13.7C8 13.7 2 9.8 2 5.6A3.2 3.2 0 0 1 8 3.8A3.2 3.2 0 0 "
                            u"1 14 5.6C14 9.8 8 13.7 8 13.7Z",
                            0xffffffffu, 0, 0)}};
            ulra::set_picture(h, picture_of(std::move(p)));
            ulra::set_tint(h, ulra::Live<uint32_t>::by([] { return heart_red(); }));
            ulra::set_alpha(
                h, ulra::Live<double>::by([heart] { return heart_keyframes(heart()).alpha; }));
            ulra::set_offset(h, ulra::Live<ulra::Point>::by([heart] {
                               return ulra::Point{0, heart_keyframes(heart()).dy};
                             }));
            ulra::set_scale_at(
                h, ulra::Live<double>::by([heart] { return heart_keyframes(heart()).scale; }));
          });
        });

        // The title and line.
        card.child([&](ulra::View col) {
          // Takes the width left between the icon and the button, neither of which shrinks.
          ulra::set_grow(col, 1.0);
          ulra::set_min_width(col, std::optional<double>(0.0), 0);
          ulra::set_gap(col, 2.0);
          part_text(col, ulra::Live<String>::by([] { return translate_text(u"赞助作者"); }), 13,
                    ulra::Live<uint32_t>::by([] { return color_text(); }), 600);
          ulra::View line = part_text(
              col, ulra::Live<String>::by([] {
                // A donation page that did not open says so where the card speaks.
                if (failed_link().get() == "support") return translate_text(kLinkFailure);
                return translate_text(u"Glintrove 免费使用，觉得好用可以请我喝杯咖啡");
              }),
              12, ulra::Live<uint32_t>::by([] {
                // Tests the same key as the text above, so the message and its warning colour
                // appear together.
                return failed_link().get() == "support" ? color_warn() : color_text_muted();
              }),
              400);
          ulra::set_shrink(line, 1.0);
          ulra::set_min_width(line, std::optional<double>(0.0), 0);
          ulra::set_allow_ellipsis(line, true);
        });

        // The button with its arrow and the shine sweeping over it.
        card.child([&](ulra::View button) {
          ulra::set_row(button, true);
          ulra::set_height(button, std::optional<double>(28.0));
          ulra::set_shrink(button, 0.0);
          ulra::set_padding(button, ulra::Insets{10, 0, 10, 0});
          ulra::set_gap(button, 4.0);
          ulra::set_radius(button, 7.0);
          // Needed for the shine, which starts and ends its sweep beyond the button's edges.
          ulra::set_clips(button, true);
          ulra::set_lines_up(button, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
          ulra::set_lies_along(button, ulra::LiesAlong::center);
          ulra::set_ground(button, ulra::Live<uint32_t>::by([hover] {
                             return mix_rgba(amber(), bright_amber(), hover());
                           }));
          ulra::set_offset(button, ulra::Live<ulra::Point>::by([hover] {
                             return ulra::Point{hover(), 0};
                           }));
          auto ink = ulra::Live<uint32_t>::by([] { return button_text(); });
          ulra::View label =
              part_text(button, ulra::Live<String>::by([] { return translate_text(u"请喝咖啡"); }),
                        12, ink, 600);
          // The label keeps to one line: the button never wraps it under the arrow.
          ulra::TextLook one_line;
          // This look replaces the one part_text set, so size and weight repeat the values passed
          // there.
          one_line.size = 12;
          one_line.weight = 600;
          one_line.line_height = part_text_line_height(12);
          one_line.wraps = 0;
          ulra::set_words_look(label, one_line);
          ulra::set_shrink(label, 0.0);
          button.child([&](ulra::View arrow) {
            ulra::set_width(arrow, std::optional<double>(12.0));
            ulra::set_height(arrow, std::optional<double>(12.0));
            ulra::set_picture(arrow, picture_of(icon_of_path(u"M5 11L11 5M6 5h5v5", 16, 16, 1.8)));
            ulra::set_tint(arrow, ink);
          });
          button.child([&](ulra::View s) {
            ulra::set_over(s, true, 0,
                           std::array<std::optional<double>, 4>{0.0, 0.0, std::nullopt, 0.0});
            ulra::set_width(s, std::optional<double>(44.0));
            ulra::set_presses(s, false);
            // With 20 faded at either side, only the middle 4 of the strip's 44 are at full
            // strength.
            ulra::set_fades(s, ulra::Insets{20, 0, 20, 0});
            // Hides the strip before and after a sweep, so a resting shine cannot show on a wide
            // button.
            ulra::set_alpha(s, ulra::Live<double>::by([shine] {
                              double x = shine();
                              return x > 0 && x < 1 ? 1.0 : 0.0;
                            }));
            ulra::set_offset(s, ulra::Live<ulra::Point>::by([shine] {
                               // Travels from -50 to 150. At 0 the strip, 44 wide, ends at -6,
                               // just outside the button; at 0.5 it covers 50 to 94.
                               return ulra::Point{200 * shine() - 50, 0};
                             }));
            s.child([](ulra::View fill) {
              ulra::set_grow(fill, 1.0);
              ulra::set_ground(fill, 0xffffff6bu);
            });
          });
        });
      },
      true);
}

}  // namespace rovel
