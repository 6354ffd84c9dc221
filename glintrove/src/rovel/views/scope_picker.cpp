/*
 * Lets the user choose what a save exports, the whole screen, one window or a region, and draws
 * that choice over the picture. The bar and the options panel set the scope signals; the overlay
 * turns pointer moves and drags into a window or region choice and paints masks, frames, a badge
 * and a size tag. Three coordinate spaces meet here: overlay points, desktop points of the window
 * log and pixels of the source frame, so each conversion must use the matching factor. The overlay
 * also publishes its badge's hint in a signal, which the visibility strip under the timeline
 * repeats.
 */
#include "rovel/views/scope_picker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "rovel/common/drawing.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/region.h"
#include "rovel/model/save_sheet_model.h"
#include "rovel/model/segments.h"
#include "rovel/model/selection.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/choice_parts.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/main_chrome.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/node_state.h"
#include "view/offset.h"

namespace rovel {
namespace {

using Getter = std::function<String()>;
using Ink = std::function<uint32_t()>;

Getter tr(const char16_t* chinese) {
  return [chinese] { return translate_text(chinese); };
}

void centre_across(ulra::View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}

String arrow_hint() {
  return translate_text(is_mac() ? u"方向键微调 · Shift 加快 · ⌥ 改大小"
                                 : u"方向键微调 · Shift 加快 · Alt 改大小");
}

std::optional<ulra::NodeId>& scope_options_anchor() {
  static std::optional<ulra::NodeId> id;
  return id;
}

// The app's badge at size 16, rebuilt when the app key changes; nothing for an empty key.
void app_badge_slot(ulra::View parent, std::function<String()> app) {
  // The key is just a hash, from which the builder can't get the app back. The key getter
  // therefore leaves the text here, and the builder reads it when the key has changed.
  auto shown = std::make_shared<String>();
  ulra::pick_keyed(
      parent,
      [app, shown] {
        *shown = app();
        // Masked to 31 bits, so the hash becomes a non-negative 32-bit key.
        return static_cast<std::int32_t>(std::hash<String>{}(*shown) & 0x7fffffff);
      },
      [shown](ulra::View slot, std::int32_t) {
        ulra::set_row(slot, true);
        centre_across(slot);
        if (!shown->empty()) band_app_badge(slot, *shown, 16);
      });
}

void window_chip(ulra::View row) {
  row.child([](ulra::View chip) {
    ulra::set_row(chip, true);
    ulra::set_height(chip, std::optional<double>(28.0));
    ulra::set_padding(chip, ulra::Insets{9, 0, 6, 0});
    ulra::set_gap(chip, 8.0);
    ulra::set_radius(chip, 6.0);
    centre_across(chip);
    ulra::set_ground(chip, ulra::Live<uint32_t>::by(color_raised));
    app_badge_slot(chip, [] { return export_window_app().get(); });
    part_line(
        chip,
        [] {
          return translate_format(u"只导出 {0}", {app_display_name(export_window_app().get())});
        },
        12, color_text, 500);
    IconButtonLook look;
    look.width = 22;
    look.height = 22;
    look.icon_size = 12;
    part_icon_button(
        chip, String(u"close"), ulra::Live<String>::by(tr(u"改回整屏")),
        [] { pick_export_window(std::nullopt); }, look);
  });
}

// A text link that exists while the visibility note offers an action. The press reads the note
// again, untracked, so it trims by the note of that moment and not by the one the link was built
// with.
void trim_link(ulra::View row) {
  ulra::show(
      row, [] { return !window_visibility_note().action.empty(); },
      [](ulra::View holder) {
        part_pressable(
            holder, ulra::Live<String>::by([] { return window_visibility_note().action; }),
            [] { trim_selection_to_window(ulra::untracked(window_visibility_note).whole_only); },
            [](ulra::View v) {
              ulra::set_gap(v, 1.0);
              part_line(
                  v, [] { return window_visibility_note().action; }, 12, color_text);
              // An underline as wide as the text above it; it brightens while the pointer is over
              // the link, not just over the line.
              v.child([v](ulra::View rule) {
                ulra::set_height(rule, std::optional<double>(1.0));
                ulra::set_fills_across(rule, true);
                ulra::set_ground(rule, ulra::Live<uint32_t>::by([v] {
                                   return v.hovered() != 0 ? color_text_secondary()
                                                           : color_text_muted();
                                 }));
              });
            },
            true);
      });
}

void open_aspect_menu(ulra::View chip) {
  // The menu is a snapshot: the tick and the mode are those of the moment it opens, and both are
  // read untracked because this runs in a press handler.
  std::int32_t current = region_aspect_index().untracked();
  bool mode = region_mode().untracked();
  MenuItems items;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(region_aspect_choices.size()); ++i) {
    // Entry 0 has a name to translate; the others are shown as they stand.
    String label = i == 0 ? translate_text(region_aspect_choices[i].name)
                          : String(region_aspect_choices[i].name);
    items.push_back(MenuItem{label, i == current ? String(u"✓") : String{}, [i, mode] {
                               set_region_aspect(i);
                               // Puts back the mode that held when the menu opened, after
                               // set_region_aspect, so picking a ratio neither enters nor leaves
                               // region mode whatever that call does to it.
                               region_mode().set(mode);
                             }});
  }
  open_overlay_menu(chip, std::move(items), 1);
}

void area_chip(ulra::View row) {
  row.child([](ulra::View chip) {
    ulra::set_row(chip, true);
    ulra::set_height(chip, std::optional<double>(28.0));
    ulra::set_padding(chip, ulra::Insets{0, 0, 6, 0});
    ulra::set_gap(chip, 2.0);
    ulra::set_radius(chip, 6.0);
    centre_across(chip);
    ulra::set_ground(chip, ulra::Live<uint32_t>::by(color_raised));
    // The press handler is made before the view it has to anchor the menu to. This shared slot
    // bridges the gap: it is filled once part_pressable has returned, and a press before that
    // finds it empty and does nothing.
    auto face = std::make_shared<std::optional<ulra::View>>();
    ulra::View pressable = part_pressable(
        chip, ulra::Live<String>::by(tr(u"自定义区域")),
        [face] {
          if (*face) open_aspect_menu(**face);
        },
        [](ulra::View v) {
          HoverPress hp = hover_press_motion(v);
          ulra::set_row(v, true);
          ulra::set_height(v, std::optional<double>(28.0));
          ulra::set_padding(v, ulra::Insets{9, 0, 6, 0});
          ulra::set_gap(v, 5.0);
          ulra::set_radius(v, 6.0);
          centre_across(v);
          // Fades the border colour in from its own transparent form. Clearing just the alpha byte
          // keeps the hue constant on the way, where a blend from plain 0 would start at black.
          ulra::set_ground(v, ulra::Live<uint32_t>::by([hp] {
                             uint32_t b = color_border();
                             return mix_rgba(b & 0xFFFFFF00u, b, hp.hover_now());
                           }));
          part_line(v, tr(u"自定义区域"), 12, color_text, 500);
          v.child([](ulra::View chevron) {
            ulra::set_width(chevron, std::optional<double>(8.0));
            ulra::set_height(chevron, std::optional<double>(8.0));
            ulra::set_picture(chevron,
                              std::static_pointer_cast<void>(std::make_shared<VectorPicture>(
                                  icon_of_path(u"M1.5 3 4 5.5 6.5 3", 8, 8, 1.25))));
            ulra::set_tint(chevron, ulra::Live<uint32_t>::by(color_text_secondary));
          });
          attach_tip(v, ulra::Live<String>::by([] {
                       return translate_text(u"区域比例") + u" · " + arrow_hint();
                     }),
                     String{});
        },
        true);
    *face = pressable;
    IconButtonLook look;
    look.width = 22;
    look.height = 22;
    look.icon_size = 12;
    part_icon_button(
        chip, String(u"close"), ulra::Live<String>::by(tr(u"改回整屏")), [] { clear_region(); },
        look);
  });
}

}  // namespace

// Folds scope and choice into one key for the bar: 0 whole screen, 1 window wanted, 2 window
// chosen, 3 region wanted, 4 region drawn. The window id matters in scope 1 alone and the region
// in scope 2, so a leftover choice of the other kind doesn't change the bar.
std::int32_t scope_bar_state() {
  std::int32_t s = export_scope().get();
  if (s == 1) return export_window_id().get() == 0 ? 1 : 2;
  if (s == 2) return active_region() ? 4 : 3;
  return 0;
}

void scope_bar(ulra::View parent) {
  parent.child([](ulra::View bar) {
    ulra::set_row(bar, true);
    centre_across(bar);
    // The positions are the scope numbers themselves, 0, 1 and 2, so the order of these labels
    // can't change without the tests on export_scope elsewhere.
    part_segmented(
        bar,
        [] {
          return std::vector<String>{translate_text(u"整屏"), translate_text(u"选窗口"),
                                     translate_text(u"框选区域")};
        },
        [] { return export_scope().get(); }, [](std::int32_t p) { set_export_scope(p); });
    bar.child([](ulra::View gap) { ulra::set_width(gap, std::optional<double>(8.0)); });
    // The row is rebuilt when the state number changes. Switching from one chosen window to
    // another keeps state 2, and the chip follows through its getters instead.
    ulra::pick_keyed(bar, scope_bar_state, [](ulra::View row, std::int32_t state) {
      ulra::set_row(row, true);
      ulra::set_gap(row, 10.0);
      centre_across(row);
      ulra::set_min_width(row, std::optional<double>(0.0), 0);
      switch (state) {
        case 1:
          part_line(row, tr(u"在画面上点一个窗口，只导出它"), 12, color_text_muted);
          break;
        case 2:
          window_chip(row);
          part_line(
              row, [] { return window_visibility_note().message; }, 12, color_warn);
          trim_link(row);
          break;
        case 3:
          part_line(row, tr(u"在画面上拖出一个区域"), 12, color_text_muted);
          break;
        case 4:
          area_chip(row);
          // The keyboard hint belongs to region mode; outside it the line stays in the row with an
          // empty text.
          part_line(
              row, [] { return region_mode().get() ? arrow_hint() : String{}; }, 12,
              color_text_muted);
          break;
        default:
          part_line(row, tr(u"导出整个画面"), 12, color_text_muted);
      }
    });
  });
}

// Clears both flags, as a menu can be open along with the panel; overlay_busy counts either as a
// reason not to offer windows.
void close_scope_options() {
  scope_options_open().set(false);
  overlay_menu_open().set(false);
}

void scope_options_button(ulra::View parent) {
  ulra::show(
      parent, [] { return export_window_id().get() != 0; },
      [](ulra::View holder) {
        ulra::View b =
            part_icon_button(holder, String(u"sliders"), ulra::Live<String>::by(tr(u"选项")), [] {
              // Toggles: a second press on the button closes the panel. The state is read
              // untracked, since a handler has no need to follow it.
              bool open = !scope_options_open().untracked();
              scope_options_open().set(open);
            });
        scope_options_anchor() = b.id();
      });
}

// A layer over the root that takes presses, so a press beside the panel closes it. It needs a
// chosen window as well as the open flag, because its two settings concern that window.
void scope_options_layer(ulra::View root) {
  ulra::show(
      root, [] { return scope_options_open().get() && export_window_id().get() != 0; },
      [](ulra::View layer) {
        ulra::set_over(layer, true);
        ulra::set_modal(layer, true);
        ulra::set_presses(layer, true);
        ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::end));
        ulra::set_lies_along(layer, ulra::LiesAlong::end);
        // With both alignments at the end, this padding places the panel in the lower right
        // corner, 24 from the right edge and 120 from the bottom.
        ulra::set_padding(layer, ulra::Insets{0, 0, 24, 120});
        layer.on_press([] { close_scope_options(); });
        layer.child([](ulra::View panel) {
          ulra::set_width(panel, std::optional<double>(320.0));
          ulra::set_radius(panel, 10.0);
          ulra::set_ground(panel, ulra::Live<uint32_t>::by(color_raised));
          ulra::set_edge(panel, ulra::Live<ulra::Edge>::by([] {
                           return ulra::Edge{1, color_press()};
                         }));
          ulra::set_shadow(panel, ulra::Live<ulra::NodeShadow>::by([] {
                             return ulra::NodeShadow{30, color_shade()};
                           }));
          // Swallows presses on the panel's empty parts, which would otherwise reach the layer and
          // close it.
          ulra::set_presses(panel, true);
          panel.on_press([] {});
          part_setting_row(
              panel, true, tr(u"窗口移动时"),
              [] {
                return translate_text(chosen_window_changes().moved ? u"这段里它移动或改变过大小"
                                                                    : u"这段里它没有移动");
              },
              [](ulra::View row) {
                part_segmented(
                    row,
                    [] {
                      return std::vector<String>{translate_text(u"跟随"), translate_text(u"固定")};
                    },
                    [] { return export_window_follow().get() ? 0 : 1; },
                    [](std::int32_t p) { export_window_follow().set(p == 0); });
              });
          part_setting_row(
              panel, false, tr(u"包含菜单和对话框"),
              [] {
                return translate_text(chosen_window_changes().popups ? u"这段里出现过"
                                                                     : u"这段里没有出现");
              },
              [](ulra::View row) {
                part_switch(
                    row, tr(u"包含菜单和对话框"), [] { return export_window_popups().get(); },
                    [](bool on) { export_window_popups().set(on); });
              });
        });
      });
}

// The part of a window that lies on the screen, or nothing. A window at x -100 and 300 wide, on a
// screen that starts at 0, leaves 200 from x 0.
std::optional<Rect> window_rect_on_screen(const Rect& window, const Rect& screen) {
  // Written as negated comparisons so that a size that is not a number fails too; `window.w < 1`
  // would let it through. The position has to be finite for the intersection to mean anything.
  if (!(window.w >= 1) || !(window.h >= 1) || !std::isfinite(window.x) || !std::isfinite(window.y))
    return std::nullopt;
  // Without a screen size there is nothing to cut against, so the window is returned whole.
  if (!(screen.w > 0) || !(screen.h > 0)) return window;
  return rect_intersection(window, screen);
}

// The window snapshot at the playhead with the scale from desktop to overlay. W is the overlay's
// width: 960 for a screen 1920 wide gives 0.5, used for both axes.
std::optional<PlayheadWindows> windows_at_playhead(double playhead_ms, double W) {
  watch_buffer_version();
  // The playhead counts from the start of the buffer, while the log is looked up by the
  // recording's own time. With a buffer start of 60000, a playhead of 2500 asks for 62500.
  const WindowSnapshot* snap = window_snapshot_at(playhead_ms + buffer_start());
  // A missing snapshot, a screen without width or an overlay not yet laid out gives nothing, which
  // also keeps the scale's division away from zero.
  if (!snap || !(snap->screen.w > 0) || !(W > 0)) return std::nullopt;
  return PlayheadWindows{*snap, W / snap->screen.w};
}

// Turns a press at overlay point (x, y) into a choice. It is called from the drag handler, so
// signals are read untracked throughout.
void pick_window_at(double playhead_ms, double W, double x, double y) {
  // With no window log there is nothing to choose, and the press starts or stops playback instead.
  if (windows_log().empty()) {
    set_playing(playing().untracked() == 0);
    return;
  }
  std::optional<WindowEntry> hit = ulra::untracked([&]() -> std::optional<WindowEntry> {
    auto pw = windows_at_playhead(playhead_ms, W);
    if (!pw) return std::nullopt;
    // From overlay to desktop: divide by the scale, then add the screen's origin. With scale 0.5
    // and a screen that starts at x 1920, an x of 300 becomes 600 + 1920 = 2520.
    double dx = x / pw->scale + pw->snapshot.screen.x, dy = y / pw->scale + pw->snapshot.screen.y;
    auto e = window_at_point(playhead_ms + buffer_start(), dx, dy);
    // A rectangle of nothing, or one that lies off the recorded screen, is never chosen.
    if (e && !window_rect_on_screen(e->rect, pw->snapshot.screen)) return std::nullopt;
    return e;
  });
  // A press on the window already chosen takes the choice back. A press that hits no window does
  // the same through the last line, where `hit` is empty.
  if (hit && hit->id == export_window_id().untracked()) {
    pick_export_window(std::nullopt);
    return;
  }
  pick_export_window(hit);
}

namespace {

// Near-black at alpha 153 of 255, so 60 % dark; the picture outside the choice stays recognisable.
constexpr uint32_t kDim = 0x08090A99u;

// A filled rectangle without an outline: the two zeros are the outline's colour and width, as
// handle_shape shows with real values.
void add_rect(std::vector<PathShape>& out, double x, double y, double w, double h, uint32_t c) {
  out.push_back(path_shape(rect_path(x, y, w, h), c, 0, 0));
}

// Dims the picture except for the given rectangle, by putting a second outline into the path of
// the full area.
void outside_mask(std::vector<PathShape>& out, double W, double H, double x, double y, double w,
                  double h) {
  // The rectangle is cut to the picture first. An x of -20 with a width of 120 leaves a hole from
  // 0 to 100. The right and bottom limits are clamped from l and t upwards, so a rectangle wholly
  // outside becomes an empty hole and not an inverted one.
  double l = std::clamp(x, 0.0, W), t = std::clamp(y, 0.0, H);
  double r = std::clamp(x + w, l, W), b = std::clamp(y + h, t, H);
  auto n = [](double v) { return from_utf8(job_number_text(v)); };
  // Runs down the left side, along the bottom and up the right side, anticlockwise on screen.
  // Under a non-zero fill rule the direction decides whether this cuts a hole, so keep the order
  // of the points.
  String inner = u"M" + n(l) + u" " + n(t) + u"V" + n(b) + u"H" + n(r) + u"V" + n(t) + u"Z";
  out.push_back(path_shape(rect_path(0, 0, W, H) + inner, kDim, 0, 0));
}

// Frames a window with a light line of 2 that straddles its edge and a dark line of 1 just outside
// it, so the frame shows on bright and dark pictures alike.
void window_frame(std::vector<PathShape>& out, double W, double H, double x, double y, double w,
                  double h, std::optional<uint32_t> fill) {
  if (fill) add_rect(out, x, y, w, h, *fill);
  constexpr uint32_t dark = 0x00000080u, light = 0xEDEEF0E6u;
  // Each side is drawn when its edge lies more than half a point inside the picture. A maximised
  // window, whose edges meet the picture's, thus gets no frame there.
  if (y > 0.5) {
    add_rect(out, x - 2, y - 2, w + 4, 1, dark);
    add_rect(out, x - 1, y - 1, w + 2, 2, light);
  }
  if (y + h < H - 0.5) {
    add_rect(out, x - 2, y + h + 1, w + 4, 1, dark);
    add_rect(out, x - 1, y + h - 1, w + 2, 2, light);
  }
  if (x > 0.5) {
    add_rect(out, x - 2, y - 2, 1, h + 4, dark);
    add_rect(out, x - 1, y - 1, 2, h + 2, light);
  }
  if (x + w < W - 0.5) {
    add_rect(out, x + w + 1, y - 2, 1, h + 4, dark);
    add_rect(out, x + w - 1, y - 1, 2, h + 2, light);
  }
}

// The overlay last built by scope_overlay, kept so that the helpers below can ask whether the
// pointer is over it without being handed the view.
std::optional<ulra::View>& picture_overlay_view() {
  static std::optional<ulra::View> v;
  return v;
}

// While a menu or the options panel is open, the pointer belongs to it and no window under it is
// offered.
bool overlay_busy() {
  return overlay_menu_open().get() || scope_options_open().get() || overlay_menu().get();
}

// Overlay points per pixel of the source frame: 960 over a frame 2560 wide gives 0.375. Regions
// are stored in frame pixels and use this factor, whereas windows use the scale of their snapshot.
// An unknown frame size gives 1.
double area_factor(double W) {
  FrameSize s = source_frame_size();
  return s.w > 0 ? W / s.w : 1.0;
}

// The window the log shows at the overlay point (x, y) at the playhead.
std::optional<WindowEntry> window_at_overlay_point(const PlayheadWindows& pw, double playhead_ms,
                                                   double x, double y) {
  double s = pw.scale;
  return window_at_point(playhead_ms + buffer_start(), x / s + pw.snapshot.screen.x,
                         y / s + pw.snapshot.screen.y);
}

// Needs the overlay, the pointer over it and no open menu, then a pointer position and a snapshot.
// Since the signals are read tracked, a picture or badge that uses this follows the pointer.
std::optional<WindowEntry> window_under_pointer(double playhead_ms, double W) {
  auto& v = picture_overlay_view();
  if (!v || !v->pointer_over() || overlay_busy()) return std::nullopt;
  auto p = picture_pointer().get();
  auto pw = windows_at_playhead(playhead_ms, W);
  if (!p || !pw) return std::nullopt;
  return window_at_overlay_point(*pw, playhead_ms, p->first, p->second);
}

// Offers windows in scope 1 and not during a region drag.
std::optional<WindowEntry> hovered_export_window(double playhead_ms, double W) {
  if (export_scope().get() != 1 || region_drag_kind().get() != 0) return std::nullopt;
  auto region = active_region();
  auto p = picture_pointer().get();
  // A handle of the drawn region wins over the window beneath it, so the overlay doesn't offer a
  // window where a press would grab the handle.
  if (region && p && source_frame_size().w > 0 &&
      region_handle_at(*region, area_factor(W), p->first, p->second))
    return std::nullopt;
  return window_under_pointer(playhead_ms, W);
}

// Overlay rectangle of a desktop rectangle.
Rect to_overlay(const PlayheadWindows& pw, const Rect& r) {
  // The reverse of window_at_overlay_point: a desktop x of 2520 on a screen that starts at 1920,
  // at scale 0.5, comes out at 300.
  double s = pw.scale;
  return Rect{(r.x - pw.snapshot.screen.x) * s, (r.y - pw.snapshot.screen.y) * s, r.w * s, r.h * s};
}

// The hovered window offered for choosing, kept inside the screen.
std::optional<std::pair<WindowEntry, Rect>> offered_window(const PlayheadWindows& pw,
                                                           double playhead_ms, double W) {
  auto e = hovered_export_window(playhead_ms, W);
  // The window already chosen isn't offered again; it has its own frame and label.
  if (!e || e->id == export_window_id().get()) return std::nullopt;
  auto o = rect_intersection(e->rect, pw.snapshot.screen);
  if (!o) return std::nullopt;
  return std::pair{*e, to_overlay(pw, *o)};
}

// The outline goes first and the fill second. The line of 2 is centred on the path, so the fill
// covers its inner half and a dark rim of 1 remains outside.
void handle_shape(std::vector<PathShape>& out, const String& path) {
  out.push_back(path_shape(path, 0, 0x00000073u, 2));
  out.push_back(path_shape(path, 0xEDEEF0FFu, 0, 0));
}

// Draws an L at each corner, 12 long and 3 thick, lying outside the region. sx and sy are -1 or 1
// and point away from it, so one formula serves the four corners.
void corner_marks(std::vector<PathShape>& out, double W, double H, double x, double y, double w,
                  double h) {
  auto n = [](double v) { return from_utf8(job_number_text(v)); };
  for (int sx : {-1, 1}) {
    double ex = sx < 0 ? x : x + w;
    for (int sy : {-1, 1}) {
      double ey = sy < 0 ? y : y + h;
      // The tip lies 3 beyond the corner: for a top left corner at (100, 100) it is (97, 97), with
      // arms to 109 and inner edges at 100. At the picture's edge the clamp moves the whole mark
      // inwards instead of cutting it, as the other points are measured from the tip.
      double X = std::clamp(ex + 3 * sx, 0.0, W), Y = std::clamp(ey + 3 * sy, 0.0, H);
      String d = u"M" + n(X) + u" " + n(Y) + u"H" + n(X - 12 * sx) + u"V" + n(Y - 3 * sy) + u"H" +
                 n(X - 3 * sx) + u"V" + n(Y - 12 * sy) + u"H" + n(X) + u"Z";
      handle_shape(out, d);
    }
  }
}

// Bars of 16 by 3 at the middle of the four sides, across the region's edge. The limits H - 3 and
// W - 3 keep the full thickness visible when a side lies on the picture's border.
void edge_handles(std::vector<PathShape>& out, double W, double H, double x, double y, double w,
                  double h) {
  handle_shape(out, rect_path(x + w / 2 - 8, std::clamp(y - 2, 0.0, H - 3), 16, 3));
  handle_shape(out, rect_path(x + w / 2 - 8, std::clamp(y + h - 1, 0.0, H - 3), 16, 3));
  handle_shape(out, rect_path(std::clamp(x - 2, 0.0, W - 3), y + h / 2 - 8, 3, 16));
  handle_shape(out, rect_path(std::clamp(x + w - 1, 0.0, W - 3), y + h / 2 - 8, 3, 16));
}

}  // namespace

// Allocated once and not freed, so the signal outlasts views that are torn down while the program
// exits. scope_overlay writes it.
ulra::Signal<bool>& scope_badge_shown() {
  static auto* shown = new ulra::Signal<bool>(false);
  return *shown;
}

// The badge's text when it is a hint, else empty. scope_overlay writes it and
// window_visibility_strip shows it.
ulra::Signal<String>& window_track_hint() {
  static auto* hint = new ulra::Signal<String>(String{});
  return *hint;
}

// Decides what the badge says, in this order: the window under the pointer that a press would
// choose, the chosen window's label, or the message that the chosen one isn't on screen now. The
// first and the last are marked as hints; the plain label isn't.
std::optional<ScopeBadge> scope_badge(double playhead_ms, double W, double H) {
  auto pw = windows_at_playhead(playhead_ms, W);
  if (!pw) return std::nullopt;
  if (auto o = offered_window(*pw, playhead_ms, W))
    return ScopeBadge{o->second.x + 8, o->second.y + 8,
                      translate_format(u"点击只导出 {0}", {o->first.label()}), o->first.app, true};
  // With no snapshot, or with nothing hovered and nothing chosen, there is no badge.
  if (export_window_id().get() == 0) return std::nullopt;
  if (auto c = pw->snapshot.chosen_rect()) {
    Rect r = to_overlay(*pw, *c);
    return ScopeBadge{r.x + 8, r.y + 8, export_window_label().get(), export_window_app().get()};
  }
  // No rectangle to attach to, so the badge goes to the middle. 13 is half its height of 26; 120
  // is a fixed shift to the left and not a measured width.
  return ScopeBadge{W * 0.5 - 120, H * 0.5 - 13,
                    translate_format(u"这时 {0} 不在屏幕上", {export_window_label().get()}),
                    String{}, true};
}

std::optional<ulra::Point> region_tag_position(double room_width) {
  auto a = active_region();
  if (!a) return std::nullopt;
  double f = area_factor(room_width);
  // The tag stands above the region if there are 30 points of room, otherwise inside its top left
  // corner. At factor 0.5, a y of 100 gives 50 and the tag goes to 22, ending 6 above the region;
  // a y of 40 gives 20 and the tag goes to 28.
  if (f * a->y >= 30) return ulra::Point{f * a->x, f * a->y - 28};
  return ulra::Point{f * a->x + 8, f * a->y + 8};
}

// Collects the overlay's shapes from back to front. A region takes precedence: once it is drawn
// the function returns, and no window frames are added.
std::vector<PathShape> scope_overlay_shapes(double playhead_ms, double W, double H) {
  std::vector<PathShape> shapes;
  if (!clip_mode().get()) return shapes;
  if (auto region = active_region()) {
    double f = area_factor(W);
    double x = region->x * f, y = region->y * f, w = region->w * f, h = region->h * f;
    outside_mask(shapes, W, H, x, y, w, h);
    bool dragging = region_drag_kind().get() != 0;
    if (dragging)
      for (int i = 1; i <= 2; ++i) {
        // Lines at the thirds while dragging. Each is 1 thick and set back by half of that: a
        // region 300 wide at x 0 gets them at 99.5 and 199.5.
        add_rect(shapes, x + w * i / 3 - 0.5, y, 1, h, 0xFFFFFF47u);
        add_rect(shapes, x, y + h * i / 3 - 0.5, w, 1, 0xFFFFFF47u);
      }
    constexpr uint32_t light = 0xEDEEF0E6u;
    // The outline lies just outside the region, and a side that meets the picture's border is left
    // out.
    if (y > 0.5) add_rect(shapes, x - 1, y - 1, w + 2, 1, light);
    if (y + h < H - 0.5) add_rect(shapes, x - 1, y + h, w + 2, 1, light);
    if (x > 0.5) add_rect(shapes, x - 1, y, 1, h, light);
    if (x + w < W - 0.5) add_rect(shapes, x + w, y, 1, h, light);
    corner_marks(shapes, W, H, x, y, w, h);
    // The corners stay marked, but the handles on the sides appear in region mode or during a
    // drag.
    if (region_mode().get() || dragging) edge_handles(shapes, W, H, x, y, w, h);
    return shapes;
  }
  auto pw = windows_at_playhead(playhead_ms, W);
  if (pw && export_window_id().get() != 0) {
    if (auto c = pw->snapshot.chosen_rect()) {
      Rect r = to_overlay(*pw, *c);
      outside_mask(shapes, W, H, r.x, r.y, r.w, r.h);
      window_frame(shapes, W, H, r.x, r.y, r.w, r.h, std::nullopt);
    } else {
      // The chosen window isn't on screen at this moment, so nothing of the picture would be
      // exported and the whole of it is dimmed.
      add_rect(shapes, 0, 0, W, H, kDim);
    }
  }
  if (pw)
    if (auto o = offered_window(*pw, playhead_ms, W))
      window_frame(shapes, W, H, o->second.x, o->second.y, o->second.w, o->second.h,
                   theme_color(0xEDEEF017u, 0x17181B12u));
  return shapes;
}

// Builds the layer over the picture that takes the pointer and draws the choice. Its picture,
// badge and tag are live getters over the playhead, the pointer and the scope signals, so no
// handler has to redraw anything.
void scope_overlay(ulra::View picture_area) {
  ulra::View holder = ulra::by_room(picture_area, [](ulra::View overlay, ulra::Room& room) {
    picture_overlay_view() = overlay;
    ulra::set_over(overlay, true);
    // The closures below outlive this builder, so they copy a pointer to the room instead of
    // capturing the reference parameter.
    ulra::Room* r = &room;
    auto W = [r] { return r->wide(); };
    // The height follows from the width and the picture's aspect, 16:9 while that isn't known: 960
    // wide gives 540.
    auto H = [W] {
      double a = picture_aspect().get();
      return W() / (a > 0 ? a : 16.0 / 9.0);
    };
    // Outside clip mode and for the whole screen the overlay takes no presses, which leaves them
    // to the views beneath.
    ulra::set_presses(overlay, ulra::Live<bool>::by(
                                   [] { return clip_mode().get() && export_scope().get() != 0; }));
    ulra::set_cursor(
        overlay, ulra::Live<std::optional<std::int32_t>>::by([W]() -> std::optional<std::int32_t> {
          if (!clip_mode().get()) return std::nullopt;
          if (export_scope().get() == 1) return 0;
          return region_cursor(area_factor(W()), picture_pointer().get()).value_or(7);
        }));
    overlay.on_pointer_move([overlay] {
      // The window's own move handler first: the pointer counts as active over the picture.
      if (auto& poke = pointer_activity_poke()) poke();
      // The position is in the overlay's own coordinates. No position clears the signal, which
      // also ends the offer of a window.
      auto p = ulra::pointer_at(overlay);
      picture_pointer().set(p ? std::optional<std::pair<double, double>>({p->x, p->y})
                              : std::nullopt);
    });
    // Hands drags to the region code together with a callback that chooses a window at a point.
    // The flag tells it whether the scope is the region one. Width and playhead are read
    // untracked, at the time of the event.
    overlay.on_drag(
        [overlay, W](const ulra::DragEvent& e) {
          double w = ulra::untracked(W);
          region_on_drag(
              e, w,
              [overlay, w](double x, double y) {
                pick_window_at(ulra::untracked([overlay] { return playhead_ms_at(overlay); }), w, x,
                               y);
              },
              export_scope().untracked() == 2);
        },
        1);
    auto picture = [overlay, W, H]() -> std::shared_ptr<void> {
      double w0 = W(), h0 = H();
      std::vector<PathShape> shapes = scope_overlay_shapes(playhead_ms_at(overlay), w0, h0);
      // Nothing to draw gives no picture at all instead of an empty one the size of the overlay.
      if (shapes.empty()) return nullptr;
      auto pic = std::make_shared<VectorPicture>();
      pic->width = w0;
      pic->height = h0;
      pic->shapes = std::move(shapes);
      return std::static_pointer_cast<void>(pic);
    };
    overlay.child([&](ulra::View pic) {
      ulra::set_width(pic, ulra::Live<std::optional<double>>::by(
                               [W]() -> std::optional<double> { return W(); }));
      ulra::set_height(pic, ulra::Live<std::optional<double>>::by(
                                [H]() -> std::optional<double> { return H(); }));
      ulra::set_picture(pic, ulra::Live<std::shared_ptr<void>>::by(picture));
    });
    // Worked out anew by each reader below, so position, text and app come from the same rules but
    // aren't stored together; each has to cope with an empty result.
    auto badge = [overlay, W, H] {
      if (!clip_mode().get()) return std::optional<ScopeBadge>();
      return scope_badge(playhead_ms_at(overlay), W(), H());
    };
    ulra::watch<bool>(
        overlay, [badge] { return badge().has_value(); },
        [](const bool& shown) { scope_badge_shown().set(shown); }, true);
    ulra::watch<String>(
        overlay,
        [badge] {
          std::optional<ScopeBadge> g = badge();
          return g && g->hint ? g->text : String{};
        },
        [](const String& hint) { window_track_hint().set(hint); }, true);
    // Clears both signals when the overlay goes, as its watches no longer run then; otherwise the
    // strip would go on showing the last hint.
    overlay.on_gone([] {
      scope_badge_shown().set(false);
      window_track_hint().set(String{});
    });
    overlay.child([&](ulra::View b) {
      ulra::set_over(b, true, 1,
                     std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
      ulra::set_row(b, true);
      ulra::set_height(b, std::optional<double>(26.0));
      ulra::set_padding(b, ulra::Insets{9, 0, 9, 0});
      ulra::set_gap(b, 7.0);
      ulra::set_radius(b, 6.0);
      centre_across(b);
      ulra::set_ground(b, 0x0E0F11DBu);
      ulra::set_nowhere(b, ulra::Live<bool>::by([badge] { return !badge().has_value(); }));
      ulra::set_offset(b, ulra::Live<ulra::Point>::by([badge] {
                         auto g = badge();
                         return g ? ulra::Point{g->x, g->y} : ulra::Point{};
                       }));
      app_badge_slot(b, [badge] { return badge() ? badge()->app : String{}; });
      part_line(
          b, [badge] { return badge() ? badge()->text : String{}; }, 12, [] { return 0xEDEEF0FFu; },
          500);
    });
    overlay.child([&](ulra::View tag) {
      ulra::set_over(tag, true, 1,
                     std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
      ulra::set_row(tag, true);
      ulra::set_height(tag, std::optional<double>(22.0));
      ulra::set_padding(tag, ulra::Insets{8, 0, 8, 0});
      ulra::set_radius(tag, 6.0);
      centre_across(tag);
      ulra::set_ground(tag, 0x0E0F11DBu);
      // No position, and so no tag, outside clip mode or without a region. The same getter decides
      // visibility and place, so the tag can't show at a leftover spot.
      auto place = [W]() -> std::optional<ulra::Point> {
        if (!clip_mode().get()) return std::nullopt;
        return region_tag_position(W());
      };
      ulra::set_nowhere(tag, ulra::Live<bool>::by([place] { return !place().has_value(); }));
      ulra::set_offset(
          tag, ulra::Live<ulra::Point>::by([place] { return place().value_or(ulra::Point{}); }));
      part_line(
          tag, region_size_label, 12, [] { return 0xEDEEF0FFu; }, 500);
    });
  });
  // A room measures no height of its own: without this the overlay is a zero-high strip
  // that the pointer never lands on.
  ulra::set_width_fraction(holder, 1.0);
  ulra::set_height_fraction(holder, 1.0);
}

// Draws when the chosen window could be seen, across the clip's range. The shapes start at y 4 and
// are 3 high, which fills the lower part of the 7 high strip.
std::vector<PathShape> visibility_strip_shapes(double w, double offset_ms, double span_ms) {
  std::vector<PathShape> shapes;
  if (!(w > 0) || !(span_ms > 0)) return shapes;
  double vs = view_span_ms();
  // From time to x: the position on the axis, less the view's offset, as a share of the visible
  // span. With offset 5000, span 10000 and width 800, a position of 7500 lands at 200. Times
  // outside the view are clamped to its ends.
  auto x = [&](double t) {
    return std::clamp((axis_time_to_pos(t, vs) - offset_ms) / span_ms * w, 0.0, w);
  };
  double in = clip_in().get(), out = clip_out().get();
  // The base line over the whole clip goes first; the runs are painted on top of it.
  add_rect(shapes, x(in), 4, x(out) - x(in), 3, color_border());
  for (const VisibilityRun& run : chosen_window_runs(in, out)) {
    double a = x(run.start), b = x(run.end);
    // A run in state 0 adds nothing and leaves the base line visible. Runs clamped to no width,
    // because they lie outside the view, are dropped as well.
    if (run.state == 0 || !(b > a)) continue;
    add_rect(shapes, a, 4, b - a, 3,
             run.state == 2 ? color_text_secondary() : theme_color(0xa0a4ab66u, 0x4a4e5566u));
  }
  return shapes;
}

// Adds a strip that takes height just in clip mode with a chosen window. Its picture follows the
// timeline's drawn range, so it pans and zooms along with it.
void window_visibility_strip(ulra::View parent, std::function<double()> width) {
  parent.child([&](ulra::View strip) {
    auto shown = [] { return clip_mode().get() && export_window_id().get() != 0; };
    ulra::set_fills_across(strip, true);
    // While a hint shows, the strip grows by its chip's line.
    ulra::set_height(strip,
                     ulra::Live<std::optional<double>>::by([shown]() -> std::optional<double> {
                       if (!shown()) return 0.0;
                       if (!window_track_hint().get().empty()) return std::nullopt;
                       return 7.0;
                     }));
    // Aligned to the end, which puts the hint's chip at the right.
    ulra::set_lines_up(strip, std::optional<ulra::LinesUp>(ulra::LinesUp::end));
    strip.child([&](ulra::View pic) {
      ulra::set_height(pic, std::optional<double>(7.0));
      ulra::set_width(pic,
                      ulra::Live<std::optional<double>>::by(
                          [width]() -> std::optional<double> { return std::max(0.0, width()); }));
      // One live condition for both setters, so the picture gives up its place in the layout and
      // its drawing together.
      ulra::Live<bool> hidden = ulra::Live<bool>::by([shown] { return !shown(); });
      ulra::set_nowhere(pic, hidden);
      ulra::set_hides(pic, hidden);
      ulra::set_picture(pic, ulra::Live<std::shared_ptr<void>>::by(
                                 [pic, width, shown]() -> std::shared_ptr<void> {
                                   double w = width();
                                   if (!shown() || !(w > 0)) return nullptr;
                                   // Read after the early return, so a hidden strip doesn't follow
                                   // the timeline's movement.
                                   ViewRange r = drawn_view_range(pic);
                                   auto p = std::make_shared<VectorPicture>();
                                   p->width = w;
                                   p->height = 7;
                                   p->shapes = visibility_strip_shapes(w, r.offset_ms, r.span_ms);
                                   return std::static_pointer_cast<void>(p);
                                 }));
    });
    // The hover hint again under the strip, at its right end, where the eye is while it
    // reads the strip.
    ulra::View chip =
        part_text(strip, ulra::Live<String>::by([] { return window_track_hint().get(); }), 12,
                  ulra::Live<uint32_t>::by([] { return color_text_secondary(); }), 500);
    ulra::set_padding(chip, ulra::Insets{0, 2, 8, 4});
    // The chip needs a hint as well as the strip itself. The strip's height tests the same signal,
    // so it makes room exactly when the chip appears.
    ulra::Live<bool> no_hint =
        ulra::Live<bool>::by([shown] { return !shown() || window_track_hint().get().empty(); });
    ulra::set_nowhere(chip, no_hint);
    ulra::set_hides(chip, no_hint);
  });
}

// The timeline mounts the strip between its band and the overview bar.
void window_scope_track(const ulra::View& root, const WidthGetter& width) {
  window_visibility_strip(root, width);
}

}  // namespace rovel
