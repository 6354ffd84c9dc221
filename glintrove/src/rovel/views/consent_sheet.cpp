/*
 * Builds the consent sheet and hands it to part_sheet as a SheetSpec: a scrolling box of notes,
 * the first-run choices below it and a footer with the buttons. Two model values steer it:
 * consent_open says whether the sheet shows, and consent_review picks between the first-run parts
 * (0) and the review ones. The choices write to the model as soon as they are made, so the answer
 * buttons pass only yes or no to answer_consent. Live closures read the model, the theme and the
 * translations when they run, so they hold copies or pointers to literals, not references to
 * locals of the builders.
 */
#include "rovel/views/consent_sheet.h"

#include <memory>
#include <optional>

#include "hostapi/plain_facades.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_state.h"
#include "rovel/model/consent.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/site_links.h"
#include "rovel/model/theme_colors.h"
#include "rovel/views/choice_parts.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/link_rows.h"
#include "rovel/views/main_chrome.h"
#include "rovel/views/save_sheet_view.h"
#include "runtime/host_questions.h"
#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "scroll/view_bars.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/view_reads.h"

namespace rovel {

namespace {

// Hides the type because set_picture takes a shared_ptr<void>; the pointer still remembers how to
// destroy a VectorPicture, so the picture is freed properly with its last owner.
std::shared_ptr<void> picture_of(VectorPicture p) {
  return std::shared_ptr<void>(std::make_shared<VectorPicture>(std::move(p)));
}

// Words that wrap within the width they are given.
ulra::View words(ulra::View parent, const char16_t* chinese, double size, double line_height,
                 int32_t weight, uint32_t (*ink)()) {
  return parent.child([&](ulra::View v) {
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
    ulra::TextLook look;
    look.size = size;
    look.line_height = line_height;
    look.weight = weight;
    // The live closure runs after this call has returned, so it owns a String instead of leaning
    // on the caller's pointer.
    String text = chinese;
    ulra::set_words(v, ulra::Live<String>::by([text] { return translate_text(text); }));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, ulra::Live<uint32_t>::by(ink));
  });
}

// The notes' 16 × 16 drawings.
VectorPicture note_icon(const String& name) {
  // Names are tried in turn, and the drawing after the last test has no name of its own: "shield"
  // gets it, and so does a name that matches nothing. A new note with its own drawing needs a test
  // here, or it shows the shield.
  if (name == u"screen")
    return icon_of_parts(
        16, 16,
        {{u"M2.5 3h11a1 1 0 0 1 1 1v6.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1Z", 1.4},
         {u"M5.5 14h5M8 11.5V14", 1.4}});
  if (name == u"disk")
    return icon_of_parts(
        16, 16,
        {{u"M2 9.5 3.8 3.6a1 1 0 0 1 1-.6h6.4a1 1 0 0 1 1 .6L14 9.5V12a1 1 0 0 1-1 "
          u"1H3a1 1 0 0 1-1-1Z",
          1.4},
         {u"M2 9.5h12M11 11.2h.5", 1.4}});
  if (name == u"pause")
    return icon_of_parts(16, 16,
                         {{u"M8 1.8a6.2 6.2 0 1 1 0 12.4A6.2 6.2 0 0 1 8 1.8Z", 1.4},
                          {u"M6.5 5.8v4.4M9.5 5.8v4.4", 1.4}});
  return icon_of_parts(
      16, 16, {{u"M8 1.8 13.2 3.7v4.1c0 3.2-2.2 5.4-5.2 6.4-3-1-5.2-3.2-5.2-6.4V3.7Z", 1.4}});
}

// One row of the notes. Either `text` or `live` is set, with the other null: notes_box tests
// `text` first and calls `live` when it is null, so a row with neither would call a null pointer.
struct Note {
  const char16_t* icon;
  const char16_t* title;
  const char16_t* text;
  String (*live)();  // in place of text: words that follow the program's state
};

void notes_box(ulra::View parent) {
  parent.child([](ulra::View box) {
    card_look(box);
    // The table is static and holds only literals and function pointers, so the pointers that
    // closures copy out of it stay valid for as long as the sheet lives.
    static const Note notes[] = {
        {u"screen", u"录什么", nullptr, consent_records_text},
        {u"disk", u"存在哪、留多久",
         u"只存在这台电脑上，不上传。只保留最近一段时间，更早的自动删除。", nullptr},
        {u"pause", u"你随时可以", nullptr, consent_controls_text},
        {u"shield", u"它不做的", u"这个版本不收集任何使用统计，也不发送崩溃报告。", nullptr},
    };
    // A divider goes before each row but the first, so the four notes get three lines and none at
    // the box's edges.
    bool first = true;
    for (const Note& n : notes) {
      if (!first) part_divider(box, ulra::Live<uint32_t>::by([] { return color_hairline(); }));
      first = false;
      box.child([&](ulra::View row) {
        ulra::set_row(row, true);
        ulra::set_fills_across(row, true);
        ulra::set_padding(row, ulra::Insets{14, 12, 14, 12});
        ulra::set_gap(row, 12.0);
        row.child([&](ulra::View icon) {
          ulra::set_width(icon, std::optional<double>(16.0));
          ulra::set_height(icon, std::optional<double>(16.0));
          // Without this a long note could squeeze the drawing; the text column gives way instead.
          ulra::set_shrink(icon, 0.0);
          // The 2 above centres the 16-high drawing on the title's 20-high first line: (20 - 16) /
          // 2 = 2.
          ulra::set_margin(icon, ulra::Insets{0, 2, 0, 0});
          ulra::set_picture(icon, picture_of(note_icon(n.icon)));
          ulra::set_tint(icon, ulra::Live<uint32_t>::by([] { return color_text_secondary(); }));
        });
        row.child([&](ulra::View col) {
          // Growing from a basis of 0 sizes the column by the room left in the row, not by the
          // length of its words, so long notes wrap beside the icon.
          ulra::set_grow(col, 1.0);
          ulra::set_basis(col, std::optional<double>(0.0));
          ulra::set_min_width(col, std::optional<double>(0.0), 0);
          words(col, n.title, 13, 20, 500, color_text);
          if (n.text) {
            words(col, n.text, 12, 19, 400, color_text_secondary);
          } else {
            // The `live` functions return words already translated, so this child sets the same
            // size and line height as the branch above but does not go through words(), which
            // would translate again. The function pointer is copied into the closure because `n`
            // is a reference used only while building.
            col.child([live = n.live](ulra::View v) {
              ulra::set_min_width(v, std::optional<double>(0.0), 0);
              ulra::TextLook look;
              look.size = 12;
              look.line_height = 19;
              ulra::set_words(v, ulra::Live<String>::by([live] { return live(); }));
              ulra::set_words_look(v, look);
              ulra::set_ink(v, ulra::Live<uint32_t>::by([] { return color_text_secondary(); }));
            });
          }
        });
      });
    }
  });
}

// Finds the label by position: the minutes and the labels are parallel tables and must keep the
// same order and length. A stored value that is not in the table gets the label at index 2; the
// value itself is left as it is.
String retention_label(std::int32_t minutes) {
  for (std::size_t i = 0; i < kConsentRetentionMinutes.size(); ++i)
    if (kConsentRetentionMinutes[i] == minutes) return translate_text(kConsentRetentionLabels[i]);
  return translate_text(kConsentRetentionLabels[2]);
}

void retention_chip(ulra::View parent) {
  // The action is left empty because the menu opens from the chip view, which exists only inside
  // the content builder; the press handler is added there. The closing `true` is keeps_region, so
  // a press here does not end region mode.
  part_pressable(
      parent, ulra::Live<String>::by([] { return translate_text(u"保留最近"); }), {},
      [](ulra::View chip) {
        chip.on_press([chip] {
          MenuItems items;
          // The items are built anew at each press, so the tick marks the value in force at that
          // moment. The read is untracked because a press needs the value once and has nothing to
          // update later.
          std::int32_t now = consent_retention().untracked();
          for (std::size_t i = 0; i < kConsentRetentionMinutes.size(); ++i) {
            // Copied for the item's closure, which runs when the user picks, long after `i` has
            // gone out of scope.
            std::int32_t minutes = kConsentRetentionMinutes[i];
            items.push_back(MenuItem{translate_text(kConsentRetentionLabels[i]),
                                     minutes == now ? String(u"✓") : String(),
                                     [minutes] { consent_retention().set(minutes); }});
          }
          open_overlay_menu(chip, std::move(items), 0);
        });
        HoverPress hp = hover_press_motion(chip);
        // Replaces the press scaling that hover_press_motion has just bound, so the chip does not
        // shrink when pressed. It has to come after that call, which would otherwise put the
        // scaling back.
        ulra::set_scale_at(chip, 1.0);
        ulra::set_row(chip, true);
        ulra::set_height(chip, std::optional<double>(32.0));
        ulra::set_padding(chip, ulra::Insets{12, 0, 10, 0});
        ulra::set_gap(chip, 8.0);
        ulra::set_radius(chip, 8.0);
        ulra::set_lines_up(chip, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_cursor(chip, std::optional<std::int32_t>(0));
        ulra::set_ground(chip, ulra::Live<uint32_t>::by([hp] {
                           return mix_rgba(theme_color(color_border(), color_raised()),
                                           theme_color(color_border_strong(), color_border()),
                                           hp.hover_now());
                         }));
        // The edge appears only while the chip has focus; a default Edge stands for none.
        ulra::set_edge(
            chip, ulra::Live<ulra::Edge>::by([chip] {
              return ulra::is_focused(chip) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
            }));
        // This read is tracked, unlike the one in the press handler, so the words change as soon
        // as a menu item sets a new value.
        part_text(chip,
                  ulra::Live<String>::by([] { return retention_label(consent_retention().get()); }),
                  13, ulra::Live<uint32_t>::by([] { return color_text(); }), 500);
        chip.child([](ulra::View chevron) {
          ulra::set_width(chevron, std::optional<double>(8.0));
          ulra::set_height(chevron, std::optional<double>(8.0));
          ulra::set_picture(chevron, picture_of(icon_of_path(u"M1 2.5 4 5.5 7 2.5", 8, 8, 1.5)));
          ulra::set_tint(chevron, ulra::Live<uint32_t>::by([] { return color_text_secondary(); }));
        });
      },
      true);
}

// Lays out one choice: the title takes the free width and whatever `control` builds lands at the
// right end. `control` is called while the row is being built, so it must add its views to the row
// it is given.
void choice_row(ulra::View parent, const char16_t* title, std::function<void(ulra::View)> control) {
  parent.child([&](ulra::View row) {
    ulra::set_row(row, true);
    ulra::set_fills_across(row, true);
    // The retention chip is also 32 high, so it fills the row exactly, and the switch row gets the
    // same height.
    ulra::set_height(row, std::optional<double>(32.0));
    ulra::set_gap(row, 10.0);
    ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    row.child([&](ulra::View t) {
      ulra::set_grow(t, 1.0);
      ulra::set_basis(t, std::optional<double>(0.0));
      ulra::set_min_width(t, std::optional<double>(0.0), 0);
      part_text(t, ulra::Live<String>::by([title] { return translate_text(title); }), 13,
                ulra::Live<uint32_t>::by([] { return color_text(); }), 400);
    });
    control(row);
  });
}

// Shown only while consent_review is 0; in review the sheet explains but offers nothing to change.
// The top padding belongs to this block, so the space above the choices goes away with them.
void choices_block(ulra::View parent) {
  ulra::show(
      parent, [] { return consent_review().get() == 0; },
      [](ulra::View block) {
        ulra::set_padding(block, ulra::Insets{0, 14, 0, 0});
        ulra::set_gap(block, 10.0);
        ulra::set_fills_across(block, true);
        choice_row(block, u"保留最近", retention_chip);
        // Starting with the computer is the start at login here.
        choice_row(block, u"登录时自动启动并开始录制", [](ulra::View row) {
          // The model keeps the setting as a number: any value but 0 reads as on, and a flip
          // writes 1 or 0 at once, without waiting for the answer buttons. The switch keeps no
          // state, so its knob moves because `set` changes what `get` reads.
          part_switch(
              row, [] { return translate_text(u"登录时自动启动并开始录制"); },
              [] { return consent_autostart().get() != 0; },
              [](bool on) { consent_autostart().set(on ? 1 : 0); });
        });
      });
}

// Adds the link and its failure message to the caller's row. The message depends on failed_link
// holding "privacy", so the failure of another link is not reported here.
void privacy_link(ulra::View parent) {
  part_pressable(
      parent, ulra::Live<String>::by([] { return translate_text(u"隐私政策"); }),
      [] { open_privacy_page(); },
      [](ulra::View link) {
        HoverPress hp = hover_press_motion(link);
        // Cancels the press scaling, as on the retention chip: text with an underline stays still
        // when pressed.
        ulra::set_scale_at(link, 1.0);
        ulra::set_cursor(link, std::optional<std::int32_t>(0));
        // Reached by Tab like the buttons beside it, it shows its focus as they do; the padding
        // keeps the edge off the words and the margin keeps the words where they were.
        ulra::set_padding(link, ulra::Insets{4, 2, 4, 2});
        ulra::set_margin(link, ulra::Insets{-4, -2, -4, -2});
        ulra::set_radius(link, 4.0);
        ulra::set_edge(
            link, ulra::Live<ulra::Edge>::by([link] {
              return ulra::is_focused(link) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
            }));
        // One ink serves both the words and the 1-high line under them, so the two brighten
        // together on hover.
        auto ink = ulra::Live<uint32_t>::by(
            [hp] { return mix_rgba(color_text_muted(), color_text_secondary(), hp.hover_now()); });
        part_text(link, ulra::Live<String>::by([] { return translate_text(u"隐私政策"); }), 12, ink,
                  400);
        link.child([&](ulra::View line) {
          ulra::set_height(line, std::optional<double>(1.0));
          ulra::set_fills_across(line, true);
          ulra::set_ground(line, ink);
        });
      },
      true);
  // Said beside the link until another link is asked for.
  ulra::show(
      parent, [] { return failed_link().get() == "privacy"; },
      [](ulra::View v) {
        part_text(v, ulra::Live<String>::by([] { return translate_text(kLinkFailure); }), 12,
                  ulra::Live<uint32_t>::by(color_warn), 400);
      });
}

// The link stays at the left and the spacer pushes the buttons to the right. The two groups of
// buttons test the same value in opposite ways, so exactly one of them shows: a single closing
// button in review, the two answers on first run.
void footer(ulra::View parent) {
  parent.child([](ulra::View row) {
    ulra::set_row(row, true);
    ulra::set_fills_across(row, true);
    ulra::set_gap(row, 10.0);
    ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    privacy_link(row);
    part_spacer(row);
    row.child([](ulra::View buttons) {
      ulra::set_row(buttons, true);
      ulra::set_gap(buttons, 10.0);
      ulra::show(
          buttons, [] { return consent_review().get() != 0; },
          [](ulra::View b) {
            // Setting 0 is enough to close the sheet, since spec.open in open_consent_sheet tests
            // for 1. No answer is recorded on this path.
            consent_button(
                b, u"知道了", [] { consent_open().set(0); }, true, false);
          });
      ulra::show(
          buttons, [] { return consent_review().get() == 0; },
          [](ulra::View b) {
            // The builder receives a view of its own, so the row direction and the gap given to
            // `buttons` are set again for the two answers inside it.
            ulra::set_row(b, true);
            ulra::set_gap(b, 10.0);
            consent_button(
                b, u"暂不录制", [] { answer_consent(false); }, false, false);
            consent_button(
                b, u"开始录制", [] { answer_consent(true); }, true, true);
          });
    });
  });
}

// The window's own controls, drawn over the backdrop on first run. The sheet cannot be dismissed
// then, so the user needs this strip to move, minimise, maximise or close the window before
// answering.
void caption_strip(ulra::View backdrop) {
  ulra::show(
      backdrop, [] { return consent_review().get() == 0; },
      [](ulra::View strip) {
        ulra::set_over(strip, true, 1);
        ulra::set_row(strip, true);
        ulra::set_fills_across(strip, true);
        ulra::set_height(strip, std::optional<double>(title_bar_height()));
        strip.child([](ulra::View grip) {
          ulra::set_grow(grip, 1.0);
          ulra::set_presses(grip, true);
          ulra::set_moves_window(grip, 1);
        });
        // Wraps a literal in a getter so that it is translated when read. Only the pointer is
        // kept, so the argument must be a string that lives as long as the program.
        auto tr = [](const char16_t* t) { return [t] { return translate_text(t); }; };
        // The strip's size is read and thrown away on purpose: the read ties the closures that
        // call this to the layout, so the name and icon are worked out again when maximising or
        // restoring changes the strip's width.
        auto maximised = [strip] {
          (void)ulra::laid_size(strip);
          return ulra::window_is_maximized();
        };
        window_button(
            strip, tr(u"最小化"), [] { return String(u"minus"); }, [] { ulra::window_action(1); },
            false);
        // The name and the icon ask the same question, so they agree: "copy" goes with restoring a
        // maximised window, "square" with maximising it. Both cases send the same action, 2.
        window_button(
            strip, [maximised] { return translate_text(maximised() ? u"还原" : u"最大化"); },
            [maximised] { return String(maximised() ? u"copy" : u"square"); },
            [] { ulra::window_action(2); }, false);
        window_button(
            strip, tr(u"关闭"), [] { return String(u"close"); }, [] { ulra::window_action(3); },
            true);
      });
}

}  // namespace

// The adjacent literals join into one string before the call, so translate_text receives the whole
// paragraph. Where the pieces are split does not matter, but changing a character in any of them
// changes the text that is looked up.
String consent_records_text() {
  // No capture-border prompt is ever shown here, so the note ends before that sentence.
  return translate_text(
      u"主屏幕的画面和系统声音。麦克风默认不录。还会记下每个时刻在前台的应用和各窗口的位置、标题，"
      u"用来画时间线和按窗口导出。也会记下鼠标、键盘和手柄用得多频繁（只记次数，不记按了哪个键、点"
      u"在"
      u"哪里），在时间线上标出忙碌的时段。");
}

String consent_controls_text() {
  // The tray icon is named only where the desktop has a notification area to show it in; until
  // the desktop answers, nothing is promised.
  if (ulra::tray_state() == ulra::tray_shown)
    return translate_text(
        u"从托盘图标暂停或退出；在「设置 › 存储」里删除全部录像；在设置里关掉声音或整个后台录制。");
  // Each wording goes to translate_text whole, so an edit to the part they share has to be made in
  // both.
  return translate_text(u"在「设置 › 存储」里删除全部录像；在设置里关掉声音或整个后台录制。");
}

ulra::View consent_button(ulra::View parent, const String& label, std::function<void()> action,
                          bool primary, bool dot) {
  // `label` may refer to a temporary made from a literal at the call, which is gone once the call
  // ends, while the live closures below run later. They copy this String instead.
  String text = label;
  return part_pressable(
      parent, ulra::Live<String>::by([text] { return translate_text(text); }), std::move(action),
      [&](ulra::View b) {
        HoverPress hp = hover_press_motion(b);
        ulra::set_row(b, true);
        ulra::set_height(b, std::optional<double>(32.0));
        ulra::set_padding(b, ulra::Insets{16, 0, 16, 0});
        ulra::set_gap(b, 8.0);
        ulra::set_radius(b, 8.0);
        ulra::set_lines_up(b, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_cursor(b, std::optional<std::int32_t>(0));
        // A primary button is filled from the start and moves between two solid colours. A plain
        // one starts from the border colour with its alpha byte cleared, so hovering fades the
        // fill in without shifting its hue.
        ulra::set_ground(b, ulra::Live<uint32_t>::by([hp, primary] {
                           if (primary)
                             return mix_rgba(color_text(), color_contrast(), hp.hover_now());
                           uint32_t c = color_border();
                           return mix_rgba(c & 0xFFFFFF00u, c, hp.hover_now());
                         }));
        // A primary button is filled with the text colour, so its focus edge takes the muted
        // colour to stand out from the fill.
        ulra::set_edge(b, ulra::Live<ulra::Edge>::by([b, primary] {
                         if (ulra::is_focused(b))
                           return ulra::Edge{1.5, primary ? color_text_muted() : color_text_soft()};
                         return ulra::Edge{};
                       }));
        if (dot) {
          b.child([](ulra::View d) {
            ulra::set_width(d, std::optional<double>(8.0));
            ulra::set_height(d, std::optional<double>(8.0));
            ulra::set_radius(d, 4.0);
            ulra::set_ground(d, ulra::Live<uint32_t>::by([] { return color_danger(); }));
          });
        }
        // On a primary button the words take the page colour, the reverse of the usual pair,
        // because the ground is the text colour.
        part_text(b, ulra::Live<String>::by([text] { return translate_text(text); }), 13,
                  ulra::Live<uint32_t>::by([hp, primary] {
                    if (primary) return color_page();
                    return mix_rgba(color_text_secondary(), color_text(), hp.hover_now());
                  }),
                  500);
      },
      true);
}

// Only describes and mounts the sheet; whether it is visible follows consent_open from then on.
// The closures capture nothing and read the model directly, so the local spec can be moved away at
// the end.
void open_consent_sheet(ulra::View root) {
  SheetSpec spec;
  spec.open = [] { return consent_open().get() == 1; };
  spec.close = [] { close_consent_notes(); };
  spec.width = 560;
  spec.bare = true;
  // On first run this is false, so the sheet goes away only through one of the answers; in review
  // it may also be dismissed, which ends in close_consent_notes.
  spec.dismissable = [] { return consent_review().get() == 1; };
  // The heading drawn in the content uses the same words, so the two should be changed together.
  spec.title = [] { return translate_text(u"开始之前，先说清楚它做什么"); };
  spec.extra = caption_strip;
  spec.content = [](ulra::View card) {
    card.child([](ulra::View col) {
      ulra::set_fills_across(col, true);
      ulra::set_padding(col, ulra::Insets{28, 28, 28, 22});
      col.child([](ulra::View header) {
        ulra::set_row(header, true);
        ulra::set_fills_across(header, true);
        ulra::set_gap(header, 14.0);
        app_logo(header, 44);
        header.child([](ulra::View texts) {
          ulra::set_grow(texts, 1.0);
          ulra::set_basis(texts, std::optional<double>(0.0));
          ulra::set_min_width(texts, std::optional<double>(0.0), 0);
          ulra::set_gap(texts, 2.0);
          words(texts, u"开始之前，先说清楚它做什么", 18, 23, 600, color_text);
          words(texts, u"Glintrove 会在后台一直录着你的屏幕，直到你暂停或退出。", 13, 20, 400,
                color_text_secondary);
        });
      });
      col.child([](ulra::View gap) { ulra::set_height(gap, std::optional<double>(16.0)); });
      col.child([](ulra::View area) {
        ulra::set_fills_across(area, true);
        // A cap, not a fixed height: short notes take only the room they need, and longer ones
        // scroll within 440.
        ulra::set_max_height(area, std::optional<double>(440.0));
        ulra::scroll_area(area, ulra::ScrollState::make_new(),
                          ulra::ContentBuilder([](ulra::View content) {
                            ulra::set_fills_across(content, true);
                            notes_box(content);
                          }),
                          ulra::default_bar_look());
      });
      // The choices stay in view below the notes: longer notes (the English ones) would
      // otherwise push the log-in row under the scroll area's edge.
      col.child([](ulra::View choices) {
        ulra::set_fills_across(choices, true);
        // In review this adds nothing, and the 16 gap below is what separates the notes from the
        // footer.
        choices_block(choices);
      });
      col.child([](ulra::View gap) { ulra::set_height(gap, std::optional<double>(16.0)); });
      footer(col);
    });
  };
  part_sheet(root, std::move(spec));
}

}  // namespace rovel
