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
#include "rovel/model/timeline_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/views/choice_parts.h"
#include "rovel/views/kit_parts.h"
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

ulra::View line(ulra::View parent, Getter text, double size, Ink ink, int32_t weight = 400) {
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    look.line_height = std::round(size * 1.4);
    look.wraps = 0;
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
    ulra::set_allow_ellipsis(v, true);
  });
}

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

void window_chip(ulra::View row) {
  row.child([](ulra::View chip) {
    ulra::set_row(chip, true);
    ulra::set_height(chip, std::optional<double>(28.0));
    ulra::set_padding(chip, ulra::Insets{9, 0, 6, 0});
    ulra::set_gap(chip, 8.0);
    ulra::set_radius(chip, 6.0);
    centre_across(chip);
    ulra::set_ground(chip, ulra::Live<uint32_t>::by(color_raised));
    line(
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

void trim_link(ulra::View row) {
  ulra::show(
      row, [] { return !window_visibility_note().action.empty(); },
      [](ulra::View holder) {
        part_pressable(
            holder, ulra::Live<String>::by([] { return window_visibility_note().action; }),
            [] { trim_selection_to_window(ulra::untracked(window_visibility_note).whole_only); },
            [](ulra::View v) {
              ulra::set_gap(v, 1.0);
              line(
                  v, [] { return window_visibility_note().action; }, 12, color_text);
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
  std::int32_t current = region_aspect_index().untracked();
  bool mode = region_mode().untracked();
  MenuItems items;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(kRegionAspectChoices.size()); ++i) {
    String label = i == 0 ? translate_text(kRegionAspectChoices[i].name)
                          : String(kRegionAspectChoices[i].name);
    items.push_back(MenuItem{label, i == current ? String(u"✓") : String{}, [i, mode] {
                               set_region_aspect(i);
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
          ulra::set_ground(v, ulra::Live<uint32_t>::by([hp] {
                             uint32_t b = color_border();
                             return mix_rgba(b & 0xFFFFFF00u, b, hp.hover_now());
                           }));
          line(v, tr(u"自定义区域"), 12, color_text, 500);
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
    part_segmented(
        bar,
        [] {
          return std::vector<String>{translate_text(u"整屏"), translate_text(u"选窗口"),
                                     translate_text(u"框选区域")};
        },
        [] { return export_scope().get(); }, [](std::int32_t p) { set_export_scope(p); });
    bar.child([](ulra::View gap) { ulra::set_width(gap, std::optional<double>(8.0)); });
    ulra::pick_keyed(bar, scope_bar_state, [](ulra::View row, std::int32_t state) {
      ulra::set_row(row, true);
      ulra::set_gap(row, 10.0);
      centre_across(row);
      ulra::set_min_width(row, std::optional<double>(0.0), 0);
      switch (state) {
        case 1:
          line(row, tr(u"在画面上点一个窗口，只导出它"), 12, color_text_muted);
          break;
        case 2:
          window_chip(row);
          line(
              row, [] { return window_visibility_note().message; }, 12, color_warn);
          trim_link(row);
          break;
        case 3:
          line(row, tr(u"在画面上拖出一个区域"), 12, color_text_muted);
          break;
        case 4:
          area_chip(row);
          line(
              row, [] { return region_mode().get() ? arrow_hint() : String{}; }, 12,
              color_text_muted);
          break;
        default:
          line(row, tr(u"导出整个画面"), 12, color_text_muted);
      }
    });
  });
}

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
              bool open = !scope_options_open().untracked();
              scope_options_open().set(open);
            });
        scope_options_anchor() = b.id();
      });
}

void scope_options_layer(ulra::View root) {
  ulra::show(
      root, [] { return scope_options_open().get() && export_window_id().get() != 0; },
      [](ulra::View layer) {
        ulra::set_over(layer, true);
        ulra::set_modal(layer, true);
        ulra::set_presses(layer, true);
        ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::end));
        ulra::set_lies_along(layer, ulra::LiesAlong::end);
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

std::optional<Rect> window_rect_on_screen(const Rect& window, const Rect& screen) {
  if (!(window.w >= 1) || !(window.h >= 1) || !std::isfinite(window.x) || !std::isfinite(window.y))
    return std::nullopt;
  if (!(screen.w > 0) || !(screen.h > 0)) return window;
  return rect_intersection(window, screen);
}

std::optional<PlayheadWindows> windows_at_playhead(double playhead_ms, double W) {
  watch_buffer_version();
  const WindowSnapshot* snap = window_snapshot_at(playhead_ms + buffer_start());
  if (!snap || !(snap->screen.w > 0) || !(W > 0)) return std::nullopt;
  return PlayheadWindows{*snap, W / snap->screen.w};
}

void pick_window_at(double playhead_ms, double W, double x, double y) {
  if (windows_log().empty()) {
    set_playing(playing().untracked() == 0);
    return;
  }
  std::optional<WindowEntry> hit = ulra::untracked([&]() -> std::optional<WindowEntry> {
    auto pw = windows_at_playhead(playhead_ms, W);
    if (!pw) return std::nullopt;
    double dx = x / pw->scale + pw->snapshot.screen.x, dy = y / pw->scale + pw->snapshot.screen.y;
    auto e = window_at_point(playhead_ms + buffer_start(), dx, dy);
    // A rectangle of nothing, or one that lies off the recorded screen, is never chosen.
    if (e && !window_rect_on_screen(e->rect, pw->snapshot.screen)) return std::nullopt;
    return e;
  });
  if (hit && hit->id == export_window_id().untracked()) {
    pick_export_window(std::nullopt);
    return;
  }
  pick_export_window(hit);
}

namespace {

constexpr uint32_t kDim = 0x08090A99u;

void add_rect(std::vector<PathShape>& out, double x, double y, double w, double h, uint32_t c) {
  out.push_back(path_shape(rect_path(x, y, w, h), c, 0, 0));
}

void outside_mask(std::vector<PathShape>& out, double W, double H, double x, double y, double w,
                  double h) {
  double l = std::clamp(x, 0.0, W), t = std::clamp(y, 0.0, H);
  double r = std::clamp(x + w, l, W), b = std::clamp(y + h, t, H);
  auto n = [](double v) { return from_utf8(job_number_text(v)); };
  String inner = u"M" + n(l) + u" " + n(t) + u"V" + n(b) + u"H" + n(r) + u"V" + n(t) + u"Z";
  out.push_back(path_shape(rect_path(0, 0, W, H) + inner, kDim, 0, 0));
}

void window_frame(std::vector<PathShape>& out, double W, double H, double x, double y, double w,
                  double h, std::optional<uint32_t> fill) {
  if (fill) add_rect(out, x, y, w, h, *fill);
  constexpr uint32_t dark = 0x00000080u, light = 0xEDEEF0E6u;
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

struct OverlayState {
  std::optional<std::pair<double, double>> pointer;
  std::optional<std::pair<double, double>> press;
  bool dragged{false};
};

}  // namespace

void scope_overlay(ulra::View picture_area) {
  ulra::View holder = ulra::by_room(picture_area, [](ulra::View overlay, ulra::Room& room) {
    ulra::set_over(overlay, true);
    // Laid over its parent, it takes the parent's whole box as its room.
    ulra::set_width_fraction(overlay, 1.0);
    ulra::set_height_fraction(overlay, 1.0);
    ulra::Room* r = &room;
    auto W = [r] { return r->wide(); };
    auto H = [W] {
      double a = picture_aspect().get();
      return W() / (a > 0 ? a : 16.0 / 9.0);
    };
    auto st = std::make_shared<OverlayState>();
    auto pointer =
        std::make_shared<ulra::Signal<std::optional<std::pair<double, double>>>>(std::nullopt);
    ulra::set_presses(overlay, ulra::Live<bool>::by(
                                   [] { return clip_mode().get() && export_scope().get() != 0; }));
    ulra::set_cursor(
        overlay, ulra::Live<std::optional<std::int32_t>>::by([]() -> std::optional<std::int32_t> {
          if (!clip_mode().get()) return std::nullopt;
          return export_scope().get() == 1 ? 0 : 7;
        }));
    overlay.on_pointer_move([overlay, pointer] {
      auto p = ulra::pointer_at(overlay);
      pointer->set(p ? std::optional<std::pair<double, double>>({p->x, p->y}) : std::nullopt);
    });
    auto factor = [W] {
      FrameSize s = source_frame_size();
      return s.w > 0 ? W() / s.w : 1.0;
    };
    overlay.on_drag(
        [overlay, st, W, factor](const ulra::DragEvent& e) {
          double x = e.own_x, y = e.own_y;
          bool area = export_scope().untracked() == 2;
          if (e.phase == ulra::DragEvent::Down) {
            st->press = {x, y};
            st->dragged = false;
            return;
          }
          if (!st->press) return;
          if (e.phase == ulra::DragEvent::Move) {
            if (!area) return;
            double dx = x - st->press->first, dy = y - st->press->second;
            if (!st->dragged && std::hypot(dx, dy) < 3) return;
            if (!st->dragged) clip_undo_snapshot();
            st->dragged = true;
            double f = factor();
            FrameSize s = source_frame_size();
            export_region().set(rect_from_corners(st->press->first / f, st->press->second / f,
                                                  x / f, y / f, s.w, s.h));
            region_drag_kind().set(1);
            return;
          }
          if (e.phase == ulra::DragEvent::Up && !st->dragged && !area)
            pick_window_at(ulra::untracked([overlay] { return playhead_ms_at(overlay); }),
                           ulra::untracked(W), st->press->first, st->press->second);
          region_drag_kind().set(0);
          st->press.reset();
        },
        1);
    auto picture = [overlay, W, H, factor, pointer]() -> std::shared_ptr<void> {
      if (!clip_mode().get()) return nullptr;
      double w0 = W(), h0 = H();
      std::vector<PathShape> shapes;
      if (auto region = active_region()) {
        double f = factor();
        double x = region->x * f, y = region->y * f, w = region->w * f, h = region->h * f;
        outside_mask(shapes, w0, h0, x, y, w, h);
        if (region_drag_kind().get() != 0)
          for (int i = 1; i <= 2; ++i) {
            add_rect(shapes, x + w * i / 3 - 0.5, y, 1, h, 0xFFFFFF47u);
            add_rect(shapes, x, y + h * i / 3 - 0.5, w, 1, 0xFFFFFF47u);
          }
        constexpr uint32_t light = 0xEDEEF0E6u;
        if (y > 0.5) add_rect(shapes, x - 1, y - 1, w + 2, 1, light);
        if (y + h < h0 - 0.5) add_rect(shapes, x - 1, y + h, w + 2, 1, light);
        if (x > 0.5) add_rect(shapes, x - 1, y, 1, h, light);
        if (x + w < w0 - 0.5) add_rect(shapes, x + w, y, 1, h, light);
      } else {
        double t = playhead_ms_at(overlay);
        auto pw = windows_at_playhead(t, w0);
        if (pw && export_window_id().get() != 0) {
          if (auto c = pw->snapshot.chosen_rect()) {
            double s = pw->scale;
            double x = (c->x - pw->snapshot.screen.x) * s, y = (c->y - pw->snapshot.screen.y) * s;
            outside_mask(shapes, w0, h0, x, y, c->w * s, c->h * s);
            window_frame(shapes, w0, h0, x, y, c->w * s, c->h * s, std::nullopt);
          } else {
            add_rect(shapes, 0, 0, w0, h0, kDim);
          }
        }
        auto p = pointer->get();
        if (pw && p && export_scope().get() == 1 && region_drag_kind().get() == 0) {
          double s = pw->scale;
          auto e = window_at_point(t + buffer_start(), p->first / s + pw->snapshot.screen.x,
                                   p->second / s + pw->snapshot.screen.y);
          if (e && e->id != export_window_id().get())
            if (auto o = rect_intersection(e->rect, pw->snapshot.screen)) {
              double x = (o->x - pw->snapshot.screen.x) * s, y = (o->y - pw->snapshot.screen.y) * s;
              window_frame(shapes, w0, h0, x, y, o->w * s, o->h * s,
                           theme_color(0xEDEEF017u, 0x17181B12u));
            }
        }
      }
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
    overlay.child([&](ulra::View tag) {
      ulra::set_over(tag, true);
      ulra::set_row(tag, true);
      ulra::set_height(tag, std::optional<double>(22.0));
      ulra::set_padding(tag, ulra::Insets{8, 0, 8, 0});
      ulra::set_radius(tag, 6.0);
      centre_across(tag);
      ulra::set_ground(tag, 0x0E0F11DBu);
      auto place = [factor]() -> std::optional<ulra::Point> {
        auto a = active_region();
        if (!a || !clip_mode().get()) return std::nullopt;
        double f = factor();
        if (f * a->y >= 30) return ulra::Point{f * a->x, f * a->y - 28};
        return ulra::Point{f * a->x + 8, f * a->y + 8};
      };
      ulra::set_nowhere(tag, ulra::Live<bool>::by([place] { return !place().has_value(); }));
      ulra::set_offset(
          tag, ulra::Live<ulra::Point>::by([place] { return place().value_or(ulra::Point{}); }));
      line(
          tag, region_size_label, 12, [] { return 0xEDEEF0FFu; }, 500);
    });
  });
  // A room measures no height of its own: without this the overlay is a zero-high strip
  // that the pointer never lands on.
  ulra::set_width_fraction(holder, 1.0);
  ulra::set_height_fraction(holder, 1.0);
}

}  // namespace rovel
