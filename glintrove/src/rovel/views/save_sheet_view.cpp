/*
 * Builds a modal sheet and fills it twice: with the save options, and with a notice about a clip's
 * format. part_sheet moves its SheetSpec into shared storage, lets one animated value drive
 * backdrop and card, and has the spec's content callback fill the card. The save sheet stacks a
 * header, a summary, the size mode control, a body keyed by effective_size_mode and a footer keyed
 * by save_running, so a new mode or a starting save swaps that part alone. State lives in the
 * model's signals: views read them through live getters, and closing a sheet means clearing the
 * signal its open getter reads.
 */
#include "rovel/views/save_sheet_view.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "motion/motion.h"
#include "native/files/files.h"
#include "rovel/common/reveal.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_folder.h"
#include "rovel/model/export_options.h"
#include "rovel/model/region.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/save_sheet_model.h"
#include "rovel/model/selection.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/text_format.h"
#include "rovel/views/choice_parts.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/library_view.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "view/offset.h"

namespace rovel {
namespace {

using Getter = std::function<String()>;
using Ink = std::function<uint32_t()>;

// The dialog role of the accessibility export.
constexpr std::int32_t kRoleDialog = 13;

// With reduced motion an animation still runs, but for 1 ms, so callers need no second path that
// sets the end value directly.
double glide(double ms) { return reduced_motion() ? 1 : ms; }
// True when theme_color picks its first argument. card_fill passes its colours in the same order,
// the dark look's first.
bool dark_look() { return theme_color(1, 0) == 1; }
uint32_t card_fill() { return theme_color(0x2B2D32FFu, 0xF4F5F7FFu); }

// Gives a getter rather than a text, so a live property that calls it looks the translation up
// again on each evaluation. It keeps the bare pointer, so the text must outlive the view; string
// literals do.
Getter tr(const char16_t* chinese) {
  return [chinese] { return translate_text(chinese); };
}

void centre_across(ulra::View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}

}  // namespace

// Hangs the fade on the parent and the sheet's views on a show block below it. The views come and
// go with `open`, while the animated value and the spec stay in shared pointers that the closures
// hold after this function has returned.
void part_sheet(ulra::View parent, SheetSpec spec) {
  auto value = std::make_shared<ulra::Motion>(0.0);
  // Copied before the spec is moved into `shared` below; after that move spec.open can't be relied
  // on.
  auto open = spec.open;
  ulra::watch<bool>(parent, open, [value, parent](const bool& on) {
    // The value runs from 0 (closed) to 1 (open). The 120 ms of the way out has to agree with the
    // 120 given to ulra::show at the end, which keeps the views in the tree that long; a longer
    // fade would be cut off.
    value->go(on ? 1.0 : 0.0, ulra::Way::curve(glide(on ? 140 : 120), 1, 0), parent.tree_now());
  });
  auto shared = std::make_shared<SheetSpec>(std::move(spec));
  ulra::show(
      parent, open,
      [value, shared](ulra::View backdrop) {
        // The ground, the card's alpha and its scale read this one value, so they move in step.
        auto now = [value, backdrop] { return value->value_on(backdrop).first; };
        ulra::set_over(backdrop, true);
        // A sheet lies above the pages that lie above everything, the library's among them.
        ulra::set_over_all(backdrop, ulra::Live<bool>::by(shared->open));
        // Follows `open`, not the fade: once the sheet is told to close it stops being modal,
        // though its views remain for the rest of the fade-out.
        ulra::set_modal(backdrop, ulra::Live<bool>::by(shared->open));
        ulra::set_presses(backdrop, true);
        centre_across(backdrop);
        ulra::set_lies_along(backdrop, ulra::LiesAlong::center);
        ulra::set_ground(
            backdrop, ulra::Live<uint32_t>::by([now] {
              // The strongest backdrop alpha, 158 of 255 in the dark look and 97 in the light one.
              // Half way through the dark fade, 158 * 0.5 gives 79, so the colour is 0x0607084F.
              // The clamp keeps the result inside the lowest byte; a larger number would spill
              // into the blue channel.
              uint32_t full = dark_look() ? 0x9E : 0x61;
              auto a = static_cast<uint32_t>(std::lround(full * std::clamp(now(), 0.0, 1.0)));
              return 0x06070800u | a;
            }));
        // A press beside the card asks to close. The permission is read at that moment and
        // untracked, so the handler depends on no signal; an empty `dismissable` counts as yes,
        // and an empty `close` leaves the press without effect.
        backdrop.on_press([shared] {
          bool may = shared->dismissable ? ulra::untracked(shared->dismissable) : true;
          if (may && shared->close) shared->close();
        });
        // The builder borrows by reference, but the closures it hands to the setters copy `shared`
        // and `now`, because they are evaluated again later.
        backdrop.child([&](ulra::View card) {
          ulra::set_width(card, std::optional<double>(shared->width));
          // A height of zero or less is treated as not given, and none is set on the card.
          if (shared->height && *shared->height > 0)
            ulra::set_height(card, std::optional<double>(*shared->height));
          // A bare card gets no padding and no gap, so its content reaches the edges; clipping
          // then keeps that content inside the rounded corners.
          if (shared->bare) {
            ulra::set_clips(card, true);
          } else {
            ulra::set_padding(card, ulra::Insets{24, 20, 24, 20});
            ulra::set_gap(card, 12.0);
          }
          ulra::set_ground(card, ulra::Live<uint32_t>::by([] { return color_panel(); }));
          ulra::set_edge(card, ulra::Live<ulra::Edge>::by([] {
                           return ulra::Edge{1, color_press()};
                         }));
          ulra::set_radius(card, 12.0);
          ulra::set_shadow(card, ulra::Live<ulra::NodeShadow>::by([] {
                             return ulra::NodeShadow{60, color_shade()};
                           }));
          // The card takes presses itself and does nothing with them. Without this a press on an
          // empty spot of the card would reach the backdrop's handler and close the sheet.
          ulra::set_presses(card, true);
          card.on_press([] {});
          if (shared->title)
            ulra::set_says(card, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([shared] {
                             return ulra::access_info(kRoleDialog, shared->title());
                           }));
          ulra::set_alpha(card, ulra::Live<double>::by(now));
          // Grows from 97 % to full size with the fade: at 0.5 the scale is 0.985. With reduced
          // motion the size stays fixed and the fade alone remains.
          ulra::set_scale_at(card, ulra::Live<double>::by([now] {
                               return reduced_motion() ? 1.0 : 0.97 + 0.03 * now();
                             }));
          // Runs after the card has its own look, so the content may override what was set above.
          // `extra` follows as a later child of the backdrop, beside the card rather than in it.
          if (shared->content) shared->content(card);
        });
        if (shared->extra) shared->extra(backdrop);
      },
      120);
}

// Lays the preview frame beside a column of facts. The facts are getters, so length, size and the
// two scope lines follow the model while the sheet is open.
void save_summary_view(ulra::View parent) {
  parent.child([](ulra::View box) {
    ulra::set_row(box, true);
    ulra::set_padding_all(box, 10.0);
    ulra::set_gap(box, 16.0);
    ulra::set_radius(box, 10.0);
    centre_across(box);
    ulra::set_ground(box, ulra::Live<uint32_t>::by(card_fill));
    ulra::set_edge(box, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1, color_border()}; }));
    box.child([](ulra::View frame) {
      ulra::set_width(frame, std::optional<double>(160.0));
      ulra::set_height(frame, std::optional<double>(90.0));
      ulra::set_radius(frame, 6.0);
      ulra::set_clips(frame, true);
      ulra::set_ground(frame, 0x0F1012FFu);
      // Reading the key also drives the cropped frame's decode and its 50 ms retries.
      ulra::set_image_contain(frame, true);
      // An empty key gives no image, and the frame then shows its fixed dark ground in the same
      // 160 by 90 box, so the layout doesn't jump when the picture arrives.
      ulra::set_image(frame, ulra::Live<std::optional<ulra::ImageSource>>::by(
                                 []() -> std::optional<ulra::ImageSource> {
                                   String key = summary_preview_key();
                                   if (key.empty()) return std::nullopt;
                                   return ulra::ImageSource{key, String{}, 400};
                                 }));
    });
    box.child([](ulra::View col) {
      // Grow 1 with basis 0 hands the column the width the frame leaves. The zero minimum lets it
      // get narrower than its text; otherwise a long line could push the box beyond the card.
      ulra::set_grow(col, 1.0);
      ulra::set_basis(col, std::optional<double>(0.0));
      ulra::set_min_width(col, std::optional<double>(0.0), 0);
      ulra::set_gap(col, 10.0);
      col.child([](ulra::View stats) {
        ulra::set_row(stats, true);
        ulra::set_gap(stats, 28.0);
        // Borrows `stats` by reference, so it may be called during this builder and not kept for
        // later.
        auto stat = [&](const char16_t* label, Getter value) {
          stats.child([&](ulra::View b) {
            ulra::set_gap(b, 3.0);
            part_whole(b, tr(label), 12, color_text_muted, 400);
            part_whole(b, std::move(value), 15, color_text, 600);
          });
        };
        stat(u"时长", [] { return duration_clock(selection_recorded_ms()); });
        stat(u"大小", [] { return estimate_text(estimate_export_size()); });
      });
      part_line(col, summary_info_line, 12, color_text_secondary);
      // An id of 0 stands for no chosen window. This line and the region line below have separate
      // conditions and don't exclude each other here.
      ulra::show(
          col, [] { return export_window_id().get() != 0; },
          [](ulra::View row) {
            ulra::set_row(row, true);
            ulra::set_gap(row, 7.0);
            centre_across(row);
            ulra::set_min_width(row, std::optional<double>(0.0), 0);
            part_line(
                row, [] { return translate_format(u"只导出 {0}", {export_window_label().get()}); },
                12, color_text);
          });
      ulra::show(
          col, [] { return active_region().has_value(); },
          [](ulra::View row) {
            part_line(
                row,
                [] { return translate_text(u"只导出自定义区域") + u" · " + region_size_label(); },
                12, color_text);
          });
    });
  });
}

// Takes its alpha from options_alpha, as the options column in save_options_view does, so the
// control and the options under it dim together.
void size_mode_view(ulra::View parent) {
  parent.child([](ulra::View holder) {
    ulra::set_row(holder, true);
    ulra::set_alpha(holder, ulra::Live<double>::by(options_alpha));
    part_segmented(holder, size_mode_labels, size_mode_shown, size_mode_pick);
  });
}

namespace {

// A slider over the entries of size_targets_mb, spaced evenly by index and not by megabytes. With
// eight entries in a room 296 wide, the travel is 280 and neighbours lie 40 apart: index 3 puts
// the thumb's left edge at 120 and its centre at 128, the same x as its tick.
void size_slider(ulra::View parent) {
  ulra::by_room(parent, [](ulra::View col, ulra::Room& room) {
    ulra::set_fills_across(col, true);
    // The thumb's travel is the room's width less the thumb's own 16. The floor of 1 keeps the
    // division in the drag handler away from zero while the room has no width yet. It reads the
    // room on each call, so the slider follows a resize.
    auto L = [&room] { return std::max(1.0, room.wide() - 16); };
    std::int32_t n = static_cast<std::int32_t>(size_targets_mb.size());
    // The index as a share of the travel, 0 for the first target and 1 for the last. The division
    // needs at least two targets.
    auto fraction = [n] {
      return std::clamp(static_cast<double>(size_target_index().get()) / (n - 1), 0.0, 1.0);
    };
    col.child([&](ulra::View area) {
      ulra::set_height(area, std::optional<double>(20.0));
      ulra::set_fills_across(area, true);
      ulra::set_presses(area, true);
      ulra::set_focusable_with(area, true, 3, 1);
      ulra::set_says(area, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([] {
                       auto s = std::make_shared<ulra::SaysRecord>();
                       s->label = translate_text(u"最大文件大小");
                       // The clamp keeps the lookup in range whatever the signal holds. Its bound
                       // 7 is written out instead of taken from the table, so the table has to
                       // keep at least eight entries.
                       s->value_text = size_target_label(
                           size_targets_mb[std::clamp(size_target_index().get(), 0, 7)]);
                       return std::shared_ptr<const ulra::SaysRecord>(std::move(s));
                     }));
      area.on_drag(
          [L, n](const ulra::DragEvent& e) {
            // A cancelled drag picks nothing further; the target picked by the events before it
            // stays.
            if (e.phase == ulra::DragEvent::Cancel) return;
            // Undoes the drawing offset: own_x 128 with a travel of 280 gives (128 - 8) / 280 * 7
            // = 3. The position is passed on unrounded and can lie below 0 or above the last index
            // when the pointer leaves the track, so size_target_pick must cope with both.
            size_target_pick((e.own_x - 8) / L() * (n - 1));
          },
          1);
      auto bar = [&](std::function<double()> len, Ink ink) {
        area.child([&](ulra::View b) {
          ulra::set_over(b, true);
          ulra::set_height(b, std::optional<double>(4.0));
          ulra::set_radius(b, 2.0);
          ulra::set_width(b, ulra::Live<std::optional<double>>::by(
                                 [len]() -> std::optional<double> { return len(); }));
          // Starts half a thumb in, so the bar runs from the thumb's first centre to its last.
          // Eight down, the 4 high bar sits in the middle of the 20 high area.
          ulra::set_offset(b, ulra::Point{8, 8});
          ulra::set_ground(b, ulra::Live<uint32_t>::by(std::move(ink)));
        });
      };
      // The full track comes first and the filled part second, because later children lie over
      // earlier ones.
      bar(L, color_border_strong);
      bar([L, fraction] { return fraction() * L(); }, color_text);
      area.child([&](ulra::View thumb) {
        ulra::set_over(thumb, true);
        ulra::set_width(thumb, std::optional<double>(16.0));
        ulra::set_height(thumb, std::optional<double>(16.0));
        ulra::set_radius(thumb, 8.0);
        ulra::set_ground(thumb, ulra::Live<uint32_t>::by(color_text));
        ulra::set_offset(thumb, ulra::Live<ulra::Point>::by([L, fraction] {
                           return ulra::Point{fraction() * L(), 2};
                         }));
        // The area holds the focus, so the ring asks about `area` although it is drawn on the
        // thumb.
        ulra::set_edge(
            thumb, ulra::Live<ulra::Edge>::by([area] {
              return ulra::is_focused(area) ? ulra::Edge{2, color_text_muted()} : ulra::Edge{};
            }));
      });
    });
    col.child([&](ulra::View ticks) {
      ulra::set_height(ticks, std::optional<double>(30.0));
      ulra::set_fills_across(ticks, true);
      for (std::int32_t i = 0; i < n; ++i) {
        // The centre of target i, half a thumb plus its share of the travel. The tick subtracts
        // half its width of 1, and the label box half its width of 60, to be centred on it. The
        // outer label boxes thus reach past the column: the first begins at 8 - 30 = -22.
        auto x = [L, i, n] { return 8 + i * L() / (n - 1); };
        ticks.child([&](ulra::View t) {
          ulra::set_over(t, true);
          ulra::set_width(t, std::optional<double>(1.0));
          ulra::set_height(t, std::optional<double>(4.0));
          ulra::set_ground(t, ulra::Live<uint32_t>::by(color_border_strong));
          ulra::set_offset(t, ulra::Live<ulra::Point>::by([x] {
                             return ulra::Point{x() - 0.5, 0};
                           }));
        });
        ticks.child([&](ulra::View box) {
          ulra::set_over(box, true);
          ulra::set_width(box, std::optional<double>(60.0));
          ulra::set_lies_along(box, ulra::LiesAlong::center);
          ulra::set_row(box, true);
          ulra::set_offset(box, ulra::Live<ulra::Point>::by([x] {
                             return ulra::Point{x() - 30, 10};
                           }));
          part_line(
              box, [i] { return size_target_label(size_targets_mb[i]); }, 11,
              [i] { return size_target_index().get() == i ? color_text() : color_text_muted(); },
              500);
        });
      }
    });
  });
}

// Two independent warnings that can show together. `mode` is a fixed number here; the caller
// rebuilds its body when the mode changes.
void warning_lines(ulra::View col, std::int32_t mode) {
  ulra::show(
      col, [mode] { return gif_warning_shown(mode); },
      [](ulra::View v) { part_line(v, gif_warning_text, 12, color_warn, 400, 17, true); });
  ulra::show(
      col, [mode] { return size_overflow_shown(mode); },
      [](ulra::View v) { part_line(v, size_overflow_text, 12, color_warn, 400, 17, true); });
}

// Clips its rows, so a row's own ground can't paint over the rounded corners.
void options_card(ulra::View parent, std::function<void(ulra::View)> rows) {
  parent.child([&](ulra::View card) {
    ulra::set_radius(card, 10.0);
    ulra::set_clips(card, true);
    ulra::set_fills_across(card, true);
    ulra::set_ground(card, ulra::Live<uint32_t>::by(card_fill));
    ulra::set_edge(card, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1, color_border()}; }));
    rows(card);
  });
}

// Keeps the pointers and makes the strings on each call, so a change of language reaches the
// labels. With `translate` false the texts are returned as written.
std::function<std::vector<String>()> fixed_labels(std::vector<const char16_t*> texts,
                                                  bool translate) {
  return [texts, translate] {
    std::vector<String> out;
    for (const char16_t* t : texts) out.push_back(translate ? translate_text(t) : String(t));
    return out;
  };
}

}  // namespace

// Mode 0 has nothing to set and shows just a hint, mode 1 the size slider, and other modes the
// card of format, resolution, frame rate and quality. The mode isn't watched here:
// save_sheet_content builds this view anew for a new mode.
void save_options_view(ulra::View parent, std::int32_t mode) {
  if (mode == 0) {
    part_line(parent, as_is_hint, 12, color_text_muted, 400, 17, true);
    return;
  }
  parent.child([mode](ulra::View col) {
    ulra::set_gap(col, 12.0);
    ulra::set_fills_across(col, true);
    ulra::set_alpha(col, ulra::Live<double>::by(options_alpha));
    if (mode == 1) {
      options_card(col, [](ulra::View card) {
        card.child([](ulra::View block) {
          ulra::set_padding(block, ulra::Insets{14, 12, 14, 12});
          ulra::set_gap(block, 10.0);
          ulra::set_fills_across(block, true);
          block.child([](ulra::View title) {
            ulra::set_gap(title, 1.0);
            part_line(title, tr(u"最大文件大小"), 13, color_text, 500);
            part_line(title, tr(u"为发到聊天压缩成 H.264，按大小自动选清晰度"), 12,
                      color_text_muted, 400, 17);
          });
          size_slider(block);
        });
      });
    } else {
      // Read once and untracked while the card is built. A cropped export therefore has no
      // resolution row for as long as this body lives, even if the crop were to end meanwhile.
      bool cropped = ulra::untracked([] { return export_is_cropped(); });
      options_card(col, [cropped](ulra::View card) {
        card.child([](ulra::View block) {
          ulra::set_padding(block, ulra::Insets{14, 10, 14, 10});
          ulra::set_gap(block, 4.0);
          ulra::set_fills_across(block, true);
          block.child([](ulra::View row) {
            ulra::set_row(row, true);
            ulra::set_gap(row, 16.0);
            centre_across(row);
            ulra::View label = part_line(row, tr(u"格式"), 13, color_text, 500);
            ulra::set_grow(label, 1.0);
            part_segmented(
                row,
                [] {
                  // Positions count within offered_formats and aren't format numbers, so
                  // format_position and format_pick have to use the same order as this list.
                  std::vector<String> out;
                  for (std::int32_t f : offered_formats()) out.push_back(format_name(f));
                  return out;
                },
                format_position, format_pick);
          });
          part_line(block, format_hint, 12, color_text_muted, 400, 17, true);
        });
        // A row whose only choice is the original offers nothing to pick.
        if (!cropped)
          ulra::show(
              card, [] { return export_format() != 3 && resolution_choices().size() > 1; },
              [](ulra::View v) {
                ulra::set_fills_across(v, true);
                part_setting_row(
                    v, false, tr(u"分辨率"), [] { return String{}; },
                    [](ulra::View row) {
                      part_segmented(row, resolution_labels, resolution_position, resolution_pick);
                    });
              });
        // Format 3 shows this row whatever the video choices are; other formats need at least two
        // frame rates, since a single one leaves nothing to pick.
        ulra::show(
            card, [] { return export_format() == 3 || video_fps_choices().size() > 1; },
            [](ulra::View v) {
              ulra::set_fills_across(v, true);
              part_setting_row(
                  v, false, tr(u"帧率"), [] { return String{}; },
                  [](ulra::View row) {
                    part_segmented(row, frame_rate_labels, frame_rate_position, frame_rate_pick);
                  });
            });
        ulra::show(
            card, [] { return export_format() != 3; },
            [](ulra::View v) {
              ulra::set_fills_across(v, true);
              part_setting_row(v, false, tr(u"画质"),
                               tr(u"这次导出压缩得多细；不会比录像本身更清楚"), [](ulra::View row) {
                                 // The position in the list is the stored quality itself: 0, 1 and
                                 // 2 from the lowest to the highest. Reordering the labels would
                                 // change what a press saves.
                                 part_segmented(
                                     row, fixed_labels({u"低", u"中", u"高"}, true),
                                     [] { return export_quality().get(); }, quality_pick);
                               });
            });
      });
    }
    // Added to the column after the card, so the warnings stand below it in modes other than 0 and
    // share the column's alpha.
    warning_lines(col, mode);
  });
}

namespace {

// The footer while no save runs: the target folder at the left, which is also the place for a
// status message, then cancel, save and copy, and save.
void footer_idle(ulra::View row) {
  ulra::set_row(row, true);
  ulra::set_gap(row, 8.0);
  centre_across(row);
  ulra::View result = part_pressable(
      row, ulra::Live<String>::by(tr(u"打开文件夹")),
      [] {
        // The folder is read at the press, not when the footer is built. It is created before it
        // is opened, because it need not exist yet; if opening fails, the message goes into
        // save_status_text and appears in this same button.
        String dir = clips_dir();
        native::make_dirs(to_utf8(dir));
        open_folder(dir, [] { save_status_text().set(translate_text(u"文件夹未能打开")); });
      },
      [](ulra::View v) {
        ulra::set_row(v, true);
        ulra::set_height(v, std::optional<double>(28.0));
        ulra::set_radius(v, 6.0);
        ulra::set_padding(v, ulra::Insets{8, 0, 8, 0});
        centre_across(v);
        ulra::set_ground(v, ulra::Live<uint32_t>::by([v]() -> uint32_t {
                           return v.hovered() != 0 ? color_hover() : 0;
                         }));
        ulra::set_edge(
            v, ulra::Live<ulra::Edge>::by([v] {
              return ulra::is_focused(v) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
            }));
        part_line(
            v,
            [] {
              // A status message takes the place of the folder line. The colour getter below makes
              // the same test, so text and warning colour change together, and the message keeps
              // its colour under the pointer.
              String s = save_status_text().get();
              return s.empty() ? translate_format(u"存到 {0}", {clips_dir()}) : s;
            },
            12,
            [v] {
              if (!save_status_text().get().empty()) return color_warn();
              return v.hovered() != 0 ? color_text_secondary() : color_text_muted();
            });
        attach_tip(v, ulra::Live<String>::by([] { return clips_dir(); }), String{});
      },
      false);
  // The folder button takes the width the buttons leave and may shrink below its text, so a long
  // path doesn't push the save buttons out of the row.
  ulra::set_grow(result, 1.0);
  ulra::set_basis(result, std::optional<double>(0.0));
  ulra::set_min_width(result, std::optional<double>(0.0), 0);
  part_text_button(
      row, ulra::Live<String>::by(tr(u"取消")), [] { save_sheet_open().set(false); }, u"", false,
      false, false);
  // The argument is the one difference between the two saves: 1 also copies the clip, 0 for the
  // primary button saves alone.
  part_text_button(
      row, ulra::Live<String>::by(tr(u"保存并复制")), [] { export_selection(1); }, u"copy", false,
      false, false);
  part_primary_button(
      row, ulra::Live<String>::by(tr(u"保存")), [] { export_selection(0); }, u"download");
}

void footer_running(ulra::View col) {
  ulra::set_gap(col, 8.0);
  ulra::set_fills_across(col, true);
  // Starts at the progress reached so far. A footer built when the save stands at 0.4 shows the
  // bar there at once instead of sweeping up from zero.
  auto shown = std::make_shared<ulra::Motion>(save_progress().untracked());
  ulra::watch<double>(
      col, [] { return save_progress().get(); },
      [shown, col](const double& p) {
        // Progress arrives in steps; the bar glides to the newest one over 150 ms.
        shown->go(p, ulra::Way::curve(glide(150), 1, 0), col.tree_now());
      },
      false);
  col.child([&](ulra::View track) {
    ulra::set_height(track, std::optional<double>(6.0));
    ulra::set_radius(track, 3.0);
    ulra::set_clips(track, true);
    ulra::set_fills_across(track, true);
    ulra::set_ground(track, ulra::Live<uint32_t>::by(color_border));
    ulra::set_row(track, true);
    track.child([&](ulra::View fill) {
      ulra::set_ground(fill, ulra::Live<uint32_t>::by(color_text));
      ulra::set_width_fraction(fill, ulra::Live<double>::by([shown, fill] {
                                 return std::clamp(shown->value_on(fill).first, 0.0, 1.0);
                               }));
    });
  });
  col.child([](ulra::View row) {
    ulra::set_row(row, true);
    centre_across(row);
    part_line(
        row,
        [] {
          // Reads the real progress, not the gliding value of the bar, so the number can run
          // slightly ahead of it. Rounding down keeps 100 for the end: 0.999 shows 99.
          double p = std::clamp(save_progress().get(), 0.0, 1.0);
          return translate_format(
              u"正在保存 {0}%", {from_utf8(std::to_string(static_cast<int>(std::floor(p * 100))))});
        },
        12, color_text_secondary);
    part_spacer(row);
    // Stops the save but leaves the sheet open; when save_running turns false, the keyed footer
    // goes back to the idle one.
    part_text_button(
        row, ulra::Live<String>::by(tr(u"取消")), [] { cancel_save(); }, u"", false, false, false);
  });
}

}  // namespace

// The header, summary and size mode control are built once, while the body and the footer are
// keyed, so switching one of them leaves the rest of the card in place.
void save_sheet_content(ulra::View card) {
  card.child([](ulra::View header) {
    ulra::set_row(header, true);
    centre_across(header);
    part_whole(header, tr(u"保存片段"), 15, color_text, 600);
    part_spacer(header);
    // The close button goes away while a save runs. The sheet's `dismissable` makes the same test,
    // so neither the header nor a press on the backdrop closes the sheet then.
    ulra::show(
        header, [] { return !save_running(); },
        [](ulra::View v) {
          IconButtonLook look;
          part_icon_button(
              v, String(u"close"), ulra::Live<String>::by(tr(u"关闭")),
              [] { save_sheet_open().set(false); }, look);
        });
  });
  save_summary_view(card);
  size_mode_view(card);
  ulra::pick_keyed(
      card, [] { return effective_size_mode(); },
      [](ulra::View body, std::int32_t mode) {
        ulra::set_fills_across(body, true);
        save_options_view(body, mode);
      });
  // The bool becomes 1 or 0 because the key is an integer. Progress isn't part of the key, so the
  // running footer isn't rebuilt with each step.
  ulra::pick_keyed(
      card, [] { return save_running() ? 1 : 0; },
      [](ulra::View footer, std::int32_t running) {
        ulra::set_fills_across(footer, true);
        if (running)
          footer_running(footer);
        else
          footer_idle(footer);
      });
}

void open_save_sheet(ulra::View root) {
  watch_gif_estimate();
  SheetSpec spec;
  spec.open = [] { return save_sheet_open().get(); };
  spec.close = [] { save_sheet_open().set(false); };
  spec.width = 560;
  spec.title = tr(u"保存片段");
  spec.content = save_sheet_content;
  spec.dismissable = [] { return !save_running(); };
  part_sheet(root, std::move(spec));
}

// av1_notice_path is both the open flag and the content: a path opens the sheet, and clearing it
// closes the sheet.
void open_av1_notice(ulra::View root) {
  auto close = [] { av1_notice_path().set(String{}); };
  SheetSpec spec;
  spec.open = [] { return !av1_notice_path().get().empty(); };
  spec.close = close;
  spec.width = 440;
  spec.title = tr(u"这个片段是 AV1 格式");
  spec.content = [close](ulra::View card) {
    card.child([&](ulra::View header) {
      ulra::set_row(header, true);
      centre_across(header);
      part_whole(header, tr(u"这个片段是 AV1 格式"), 15, color_text, 600);
      part_spacer(header);
      part_icon_button(header, String(u"close"), ulra::Live<String>::by(tr(u"关闭")), close);
    });
    part_line(card, av1_notice_body, 13, color_text_secondary, 400, 19, true);
    card.child([&](ulra::View footer) {
      ulra::set_row(footer, true);
      ulra::set_gap(footer, 8.0);
      ulra::set_padding(footer, ulra::Insets{0, 8, 0, 0});
      centre_across(footer);
      part_spacer(footer);
      part_text_button(footer, ulra::Live<String>::by(tr(u"关闭")), close, u"", false, false,
                       false);
      part_primary_button(
          footer, ulra::Live<String>::by(tr(u"在文件管理器中显示")),
          [close] {
            // Taken before close(), which empties the signal. The sheet closes whether or not the
            // folder opens, so a failure is told in the library's notice and not here.
            String path = av1_notice_path().untracked();
            if (!path.empty())
              reveal_in_folder(path, [] { set_library_notice(u"文件夹未能打开"); });
            close();
          },
          u"folder");
    });
  };
  part_sheet(root, std::move(spec));
}

}  // namespace rovel
