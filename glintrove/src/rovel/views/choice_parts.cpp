/*
 * Builds the choice controls of a settings page: a segmented picker, an on/off switch, and the row
 * that sets a label and hint beside such a control. No control keeps the chosen value: each reads
 * it through a getter and reports presses through a callback, so the picture changes only once the
 * getter returns something new. A motion value follows the getter and drives the sliding mark or
 * knob. While a row builds its control it puts its label and hint in a shared slot, which the
 * control must copy during that build, because the slot is put back straight afterwards.
 */
#include "rovel/views/choice_parts.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "motion/motion.h"
#include "rovel/model/app_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/views/kit_parts.h"
#include "signals/graph.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "view/offset.h"
#include "window/access_records.h"

namespace rovel {

namespace {
// The radio role of the accessibility export.
constexpr std::int32_t kRoleRadio = 6;

// Under reduced motion a glide still runs but lasts 1 ms, so callers need no separate path for
// jumping to the end.
double glide(double ms) { return reduced_motion() ? 1 : ms; }

// The label and hint of the setting row whose control is being built: a screen reader hears
// the hint as the control's description.
struct RowWords {
  // Both are empty functions outside a setting row; part_segmented takes an empty label to mean
  // that it stands alone.
  std::function<String()> label, hint;
};
// One slot shared by all rows. It holds a row's words only while part_setting_row runs its control
// callback, so take a copy and never keep the reference for later use.
RowWords& building_row() {
  static RowWords words;
  return words;
}
// Calling an empty std::function throws, and the hint is empty outside a row, so that case gives
// an empty string.
String row_hint(const std::function<String()>& hint) { return hint ? hint() : String{}; }

// The radio group role of the accessibility export.
constexpr std::int32_t kRoleRadioGroup = 7;

// theme_color returns its first argument in the dark look and its second in the light one, so
// passing 1 and 0 turns it into a test.
bool dark_look() { return theme_color(1, 0) == 1; }

// The zero minimum width lets the line become narrower than its words, which is when the ellipsis
// comes in. The builder moves text and ink out, so it can run only once.
ulra::View text_line(ulra::View parent, std::function<String()> text, double size,
                     double line_height, std::function<uint32_t()> ink, int32_t weight) {
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    look.line_height = line_height;
    look.wraps = 0;
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    ulra::set_allow_ellipsis(v, true);
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
  });
}

}  // namespace

double segment_width(const std::vector<String>& labels) {
  double w = 48;
  for (const String& l : labels) w = std::max(w, std::ceil(ulra::text_width(l, 12, 500, 0)) + 20);
  return w;
}

ulra::View part_segmented(ulra::View parent, std::function<std::vector<String>()> labels,
                          std::function<std::int32_t()> shown,
                          std::function<void(std::int32_t)> pick) {
  // Copied now because the live functions below run long after the row has restored the slot.
  RowWords in_row = building_row();
  return parent.child([&](ulra::View row) {
    // In a setting row the choices are one group, named by the row and described by its hint.
    if (in_row.label)
      ulra::set_says(row, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([in_row] {
                       return ulra::access_info(kRoleRadioGroup, in_row.label(), std::nullopt,
                                                row_hint(in_row.hint));
                     }));
    ulra::set_row(row, true);
    ulra::set_padding_all(row, 2.0);
    ulra::set_radius(row, 7.0);
    ulra::set_ground(
        row, ulra::Live<uint32_t>::by([] { return dark_look() ? color_panel() : color_raised(); }));
    auto width = [labels] { return segment_width(labels()); };
    // The motion holds an index, not pixels, so the mark stays on its segment when a change of
    // labels changes the width. It starts at the current index, hence no slide on first showing.
    auto at = std::make_shared<ulra::Motion>(static_cast<double>(ulra::untracked(shown)));
    ulra::watch<std::int32_t>(
        row, shown,
        [at, row](const std::int32_t& s) {
          at->go(s, ulra::Way::curve(glide(180), 1, 0), row.tree_now());
        },
        false);
    // This layer repeats the row's padding of 2, so a mark at offset 0 lies exactly on the first
    // segment.
    row.child([&](ulra::View layer) {
      ulra::set_over(layer, true);
      ulra::set_padding_all(layer, 2.0);
      layer.child([&](ulra::View mark) {
        ulra::set_height(mark, std::optional<double>(24.0));
        ulra::set_width(mark, ulra::Live<std::optional<double>>::by(
                                  [width]() -> std::optional<double> { return width(); }));
        ulra::set_radius(mark, 5.0);
        ulra::set_ground(mark, ulra::Live<uint32_t>::by([] {
                           return dark_look() ? color_border_strong() : 0xFFFFFFFFu;
                         }));
        ulra::set_shadow(mark, ulra::Live<ulra::NodeShadow>::by([] {
                           return dark_look() ? ulra::NodeShadow{3, 0x00000059u}
                                              : ulra::NodeShadow{3, 0x17181B26u};
                         }));
        // Halfway from segment 0 to segment 2 the value is 1, so with a width of 61 the mark
        // stands at 61.
        ulra::set_offset(mark, ulra::Live<ulra::Point>::by([at, mark, width] {
                           return ulra::Point{at->value_on(mark).first * width(), 0};
                         }));
      });
    });
    // The key is only the number of labels. New wording with the same count reaches the existing
    // segments through label and width, which ask for the labels again.
    ulra::pick_keyed(
        row, [labels] { return static_cast<std::int32_t>(labels().size()); },
        [labels, shown, pick, width](ulra::View holder, std::int32_t n) {
          ulra::set_row(holder, true);
          for (std::int32_t i = 0; i < n; ++i) {
            // The list can become shorter while a segment built for the old count is still there,
            // so the index is checked on every read.
            auto label = [labels, i] {
              std::vector<String> l = labels();
              return i < static_cast<std::int32_t>(l.size()) ? l[i] : String{};
            };
            // A press only calls pick, even on the current segment; the mark moves when shown
            // reports another index.
            part_pressable(
                holder, ulra::Live<String>::by(label), [pick, i] { pick(i); },
                [&](ulra::View seg) {
                  ulra::set_width(seg, ulra::Live<std::optional<double>>::by(
                                           [width]() -> std::optional<double> { return width(); }));
                  ulra::set_height(seg, std::optional<double>(24.0));
                  ulra::set_radius(seg, 5.0);
                  ulra::set_lines_up(seg, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
                  ulra::set_lies_along(seg, ulra::LiesAlong::center);
                  // The current segment stays fully transparent even under the pointer, or its
                  // fill would cover the mark.
                  ulra::set_ground(seg, ulra::Live<uint32_t>::by([seg, shown, i]() -> uint32_t {
                                     if (seg.hovered() == 0 || shown() == i) return 0;
                                     return dark_look() ? color_raised() : color_border();
                                   }));
                  ulra::set_edge(seg, ulra::Live<ulra::Edge>::by([seg] {
                                   return ulra::is_focused(seg) ? ulra::Edge{1.5, color_text_soft()}
                                                                : ulra::Edge{};
                                 }));
                  // One of a group of choices: the current one says it is checked.
                  ulra::set_says(
                      seg,
                      ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([label, shown, i] {
                        auto says = std::make_shared<ulra::SaysRecord>();
                        says->role = kRoleRadio;
                        says->label = label();
                        says->checked = shown() == i ? 1 : 0;
                        says->selected = shown() == i ? 1 : 0;
                        return std::shared_ptr<const ulra::SaysRecord>(std::move(says));
                      }));
                  text_line(
                      seg, label, 12, 17,
                      [shown, i] { return shown() == i ? color_text() : color_text_secondary(); },
                      500);
                },
                true);
          }
        });
  });
}

// Takes the hint's width on one line and the room for it, and returns the width to wrap at. With
// whole 410 and room 200 there are 3 lines and the last holds 10; if that is within the
// kWidowShare part of the room, the result is 137 plus kBalanceSlack, at most 200. An exact fit
// such as 400 in 200 counts as 2 lines with a full last one. Zero, negative or NaN room comes back
// unchanged.
double hint_width(double whole, double room) {
  if (!(room > 0) || whole <= room) return room;
  // Lines of a hint are about full but the last: when that one would hold a word or a
  // character alone, every line is made about as long.
  double lines = std::ceil(whole / room), last = whole - (lines - 1) * room;
  if (last > room * kWidowShare) return room;
  // Words don't break exactly at the average, so the slack keeps the text from spilling onto one
  // more line.
  return std::min(room, std::ceil(whole / lines) + kBalanceSlack);
}

// The divider belongs to the row below it, so passing first as true leaves it out. The hint must
// be callable even when there is none to show: return an empty string then. An empty control is
// allowed and leaves just the text.
ulra::View part_setting_row(ulra::View parent, bool first, std::function<String()> label,
                            std::function<String()> hint, std::function<void(ulra::View)> control) {
  if (!first) part_divider(parent, ulra::Live<uint32_t>::by([] { return color_border(); }));
  return parent.child([&](ulra::View row) {
    ulra::set_row(row, true);
    ulra::set_fills_across(row, true);
    ulra::set_min_height(row, std::optional<double>(52.0));
    ulra::set_padding(row, ulra::Insets{14, 8, 14, 8});
    ulra::set_gap(row, 16.0);
    ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    row.child([&](ulra::View col) {
      // Growing from a basis of zero with no minimum, the text column takes what the control
      // leaves, and long text gives way instead of pushing the control out.
      ulra::set_grow(col, 1.0);
      ulra::set_basis(col, std::optional<double>(0.0));
      ulra::set_min_width(col, std::optional<double>(0.0), 0);
      ulra::set_gap(col, 1.0);
      text_line(
          col, label, 13, 18, [] { return color_text(); }, 500);
      ulra::show(
          col, [hint] { return !hint().empty(); },
          [hint](ulra::View v) {
            ulra::set_min_width(v, std::optional<double>(0.0), 0);
            ulra::by_room(v, [hint](ulra::View words, ulra::Room& room) {
              // The live width below reads the room again whenever it is worked out, so this
              // pointer relies on the Room lasting as long as the words do.
              ulra::Room* r = &room;
              ulra::set_min_width(words, std::optional<double>(0.0), 0);
              ulra::set_max_width(words, ulra::Live<std::optional<double>>::by([hint, r] {
                                    return std::optional<double>(hint_width(
                                        ulra::text_width(hint(), 12, 400, 0), r->wide()));
                                  }),
                                  0);
              ulra::TextLook look;
              look.size = 12;
              look.line_height = 17;
              ulra::set_words(words, ulra::Live<String>::by(hint));
              ulra::set_words_look(words, look);
              ulra::set_ink(words, ulra::Live<uint32_t>::by([] { return color_text_muted(); }));
            });
          });
    });
    // The earlier words are saved and put back, so a row built inside another row's control
    // doesn't leave its own behind, and a control built after the outermost row finds the slot
    // empty.
    RowWords outer = building_row();
    building_row() = {label, hint};
    if (control) control(row);
    building_row() = outer;
  });
}

// Here t runs from 0 for off to 1 for on. Hover alters only the off colour, so its effect fades as
// t rises and is gone when the switch is on.
std::uint32_t switch_track_colour(double t, bool hovered) {
  std::uint32_t off =
      hovered ? theme_color(0x555860FFu, 0xB8BDC6FFu) : theme_color(0x454850FFu, 0xC5C9D1FFu);
  return mix_rgba(off, color_text(), t);
}

// When on, the knob has the page colour against a track in the text colour, a pair that contrasts
// in either look.
std::uint32_t switch_knob_colour(double t) {
  return mix_rgba(theme_color(0xD5D8DEFFu, 0xFFFFFFFFu), color_page(), t);
}

// A press hands set the opposite of the current value and changes nothing itself. If the caller
// leaves the value as it was, the knob stays put.
ulra::View part_switch(ulra::View parent, std::function<String()> label, std::function<bool()> get,
                       std::function<void(bool)> set) {
  return part_pressable(
      parent, ulra::Live<String>::by(label), [get, set] { set(!ulra::untracked(get)); },
      [&](ulra::View sw) {
        // Read out as a switch with its state, not as a plain button; in a setting row the
        // row's hint is its description.
        std::function<String()> hint = building_row().hint;
        ulra::set_says(sw,
                       ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([label, get, hint] {
                         // The state comes from get and not from the motion, so a screen reader
                         // gets the new value while the knob is still gliding.
                         auto says = std::make_shared<ulra::SaysRecord>();
                         says->role = ulra::kRoleSwitch;
                         says->label = label();
                         says->description = row_hint(hint);
                         says->checked = get() ? 1 : 0;
                         return std::shared_ptr<const ulra::SaysRecord>(std::move(says));
                       }));
        auto t = std::make_shared<ulra::Motion>(ulra::untracked(get) ? 1.0 : 0.0);
        ulra::watch<bool>(
            sw, get,
            [t, sw](const bool& on) {
              t->go(on ? 1.0 : 0.0, ulra::Way::curve(glide(140), 1, 0), sw.tree_now());
            },
            false);
        auto now = [t, sw] { return t->value_on(sw).first; };
        ulra::set_width(sw, std::optional<double>(34.0));
        ulra::set_height(sw, std::optional<double>(20.0));
        ulra::set_radius(sw, 10.0);
        ulra::set_ground(sw, ulra::Live<uint32_t>::by([sw, now] {
                           return switch_track_colour(now(), sw.hovered() != 0);
                         }));
        // The focus ring comes before the thin outline, which is drawn only in the off half of the
        // glide, where the track is closer to its pale or dim off colour.
        ulra::set_edge(sw, ulra::Live<ulra::Edge>::by([sw, now] {
                         if (ulra::is_focused(sw)) return ulra::Edge{1.5, color_text_soft()};
                         if (now() < 0.5)
                           return ulra::Edge{1, theme_color(0xFFFFFF38u, 0x17181B45u)};
                         return ulra::Edge{};
                       }));
        sw.child([&](ulra::View knob) {
          ulra::set_over(knob, true);
          ulra::set_width(knob, std::optional<double>(16.0));
          ulra::set_height(knob, std::optional<double>(16.0));
          ulra::set_radius(knob, 8.0);
          ulra::set_ground(knob,
                           ulra::Live<uint32_t>::by([now] { return switch_knob_colour(now()); }));
          // The knob travels from x = 2 to x = 16; with its width of 16 it then ends at 32,
          // leaving the same gap of 2 in the 34 wide track. Halfway it stands at 9.
          ulra::set_offset(knob, ulra::Live<ulra::Point>::by([now] {
                             return ulra::Point{now() * 14 + 2, 2};
                           }));
        });
      },
      true);
}

}  // namespace rovel
