/*
 * Builds the cards of a note as view nodes: a saving line with a pulsing dot, a one-line message,
 * and the saved card with picture, title, size and buttons. note_cards picks the card from the
 * request's mode and wraps the caller's actions, then hands over to note_saving_card or
 * note_card_body, which in turn chooses between the message line and the saved card by whether
 * there is a path. Texts and colours are mostly passed as functions rather than values, so
 * bindings can ask for them again. The cards share state with the rest of the app through signals:
 * the settings version, the library version, the copied clip's path and the path of a folder that
 * did not open.
 */
#include "rovel/views/note_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "native/files/files.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/library_data.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "rovel/store/text_format.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/library_view.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"

namespace rovel {

namespace {

// Keeps its own String copy of the literal and translates at each call, not once when the label is
// built.
std::function<String()> tr(const char16_t* chinese) {
  String c(chinese);
  return [c] { return translate_text(c); };
}

// The settings version is read only for its tracking: a binding that shows this text runs again
// when the settings change, although current_settings() itself is a plain call here.
String last_seconds_text() {
  (void)settings_version().get();
  // Decimal digits are ASCII, so widening the string character by character into a String is
  // exact.
  std::string n = std::to_string(current_settings().lastSeconds);
  return String(n.begin(), n.end());
}

// The seconds a saved clip holds, as the note says them; the recorder's setting while the
// clip's length cannot be read. A clip cut short (the buffer held less) says its own length.
String saved_seconds_text(const String& path) {
  // Written as !(ms > 0) so that zero, a negative length and NaN all fall back to the setting.
  double ms = clip_duration_cached(path);
  if (!(ms > 0)) return last_seconds_text();
  // Rounds to whole seconds and never says 0: 29600 ms gives 30, while 300 ms rounds to 0 and is
  // raised to 1.
  std::string n = std::to_string(std::max<long long>(1, std::llround(ms / 1000)));
  return String(n.begin(), n.end());
}

// Cuts at the last separator of either kind, so "clips\day/a.mp4" gives "a.mp4". A path without a
// separator comes back whole, and one that ends in a separator gives an empty name.
String base_name(const String& path) {
  std::size_t slash = path.find_last_of(u"/\\");
  return slash == String::npos ? path : path.substr(slash + 1);
}

// Centres children across the direction they are laid in, so in a row it centres them vertically.
// Centring along the direction is the separate set_lies_along.
void centre_across(ulra::View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}

// Words kept on one line, cut with an ellipsis rather than wrapped. The look goes on before
// the words so the node is measured as one line.
ulra::View line_text(ulra::View parent, std::function<String()> text, double size,
                     std::function<uint32_t()> ink, int32_t weight) {
  // The setup lambda runs during this call, which is why it may capture by reference and move text
  // and ink out of the parameters.
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    // Whole-point line heights: size 13 gives 18.2, rounded to 18, and size 12 gives 16.8, rounded
    // to 17.
    look.line_height = std::round(size * 1.4);
    look.wraps = 0;
    ulra::set_words_look(v, look);
    // A cut line is otherwise measured as wrapped, two lines high, and sits off centre.
    ulra::set_height(v, std::optional<double>(look.line_height));
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    ulra::set_allow_ellipsis(v, true);
    // A minimum width of 0 lets a tight row squeeze the node below the length of its words;
    // without it the ellipsis would have no occasion to appear.
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
  });
}

// Words that wrap onto at most `lines` lines at the width they are given, then end in an
// ellipsis.
ulra::View wrapped_text(ulra::View parent, std::function<String()> text, double size,
                        std::function<uint32_t()> ink, int32_t weight, int32_t lines) {
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    look.line_height = std::round(size * 1.4);
    look.max_lines = lines;
    ulra::set_words_look(v, look);
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    ulra::set_allow_ellipsis(v, true);
    // Growing from a basis of 0 takes the width from what the row has left, not from the length of
    // the words, so the words wrap inside that share. The parent therefore has to be a row with a
    // width of its own.
    ulra::set_grow(v, 1.0);
    ulra::set_basis(v, std::optional<double>(0));
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
  });
}

// One of the saved card's three buttons: an equal share of the row from a basis of 0, but
// never narrower than its icon and label (English "Show in folder" is longer than a third).
void share_button(ulra::View row, std::function<String()> label, std::function<void()> action,
                  const String& icon) {
  part_pressable(
      row, ulra::Live<String>::by(label), std::move(action),
      [&](ulra::View b) {
        HoverPress hp = hover_press_motion(b);
        ulra::set_row(b, true);
        ulra::set_grow(b, 1.0);
        ulra::set_basis(b, std::optional<double>(0));
        // The minimum is the label's width rounded up, plus the 16 icon, the 7 gap and 12 of
        // padding on both sides: a label of 60.2 needs 61 + 47 = 108. The sizes repeat those set
        // below for padding, gap, icon and text, so they have to change together. It is live
        // because a label can change length, as the copy button's does after a copy.
        ulra::set_min_width(b, ulra::Live<std::optional<double>>::by([label] {
                              return std::optional<double>(
                                  std::ceil(ulra::text_width(label(), 13, 500, 0)) + 16 + 7 + 24);
                            }),
                            0);
        ulra::set_height(b, std::optional<double>(32.0));
        ulra::set_padding(b, ulra::Insets{12, 0, 12, 0});
        ulra::set_gap(b, 7.0);
        ulra::set_radius(b, 8.0);
        ulra::set_lies_along(b, ulra::LiesAlong::center);
        centre_across(b);
        // Only the hover part of the motion feeds the ground; the two fixed false arguments are
        // the same for all three buttons.
        ulra::set_ground(b, ulra::Live<uint32_t>::by(
                                [hp] { return text_button_ground(false, false, hp.hover_now()); }));
        // Reached by Tab, it rings as the close button beside it does: the lighter ground alone
        // is hard to tell from a hover.
        ulra::set_edge(
            b, ulra::Live<ulra::Edge>::by([b] {
              return ulra::is_focused(b) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
            }));
        part_icon(b, icon, 16, [] { return color_text(); });
        line_text(
            b, label, 13, [] { return color_text(); }, 500);
      },
      false);
}

// Takes the free width, shrinks to nothing and ends in an ellipsis when cut.
void grows(ulra::View v) {
  // Applied to the result of line_text in a row, so the words take the space between the icon and
  // the close button and push that button to the row's end.
  ulra::set_grow(v, 1.0);
  ulra::set_min_width(v, std::optional<double>(0), 0);
  ulra::set_allow_ellipsis(v, true);
}

// The button is 32 square around a 16 icon, which leaves 8 points of pressable room on each side
// of the cross. line_row allows for that in its right padding.
void close_button(ulra::View parent, std::function<void()> close) {
  IconButtonLook look;
  look.width = 32;
  look.height = 32;
  look.icon_size = 16;
  part_icon_button(parent, String(u"close"), tr(u"关闭"), std::move(close), look);
}

// The right padding is 8 against 14 on the left because the close button already carries 8 points
// of empty room around its icon.
void line_row(ulra::View row) {
  ulra::set_row(row, true);
  ulra::set_grow(row, 1.0);
  ulra::set_padding(row, ulra::Insets{14, 0, 8, 0});
  ulra::set_gap(row, 10.0);
  centre_across(row);
}

// The picture is one pressable box with layers laid over it: the still, the length badge and the
// hover veil. Each of those layers gives up presses, so a click anywhere on the picture reaches
// the box and plays the clip.
void clip_picture(ulra::View parent, const String& path, std::function<void()> play) {
  part_pressable(
      parent, tr(u"播放"), std::move(play),
      [path](ulra::View box) {
        ulra::set_width(box, std::optional<double>(128));
        ulra::set_height(box, std::optional<double>(72));
        ulra::set_shrink(box, 0.0);
        ulra::set_radius(box, 6.0);
        // Clipping to the box keeps the still and the veil inside the rounded corners.
        ulra::set_clips(box, true);
        ulra::set_ground(box, 0x0F1012FFu);
        // Focus is tested before hover, so a picture reached by Tab keeps its thicker ring while
        // the pointer is also over it.
        ulra::set_edge(box, [box] {
          if (ulra::is_focused(box)) return ulra::Edge{2, color_text_soft()};
          if (box.hovered() != 0) return ulra::Edge{1, is_dark() ? 0xFFFFFF33u : 0x00000040u};
          return ulra::Edge{1, color_press()};
        });
        // First of the layers, so the badge and the hover veil are added after the still.
        box.child([path](ulra::View pic) {
          ulra::set_over(pic, true);
          ulra::set_presses(pic, false);
          still_picture(
              pic,
              [path] {
                (void)library_version().get();
                // The key is looked up again whenever this function runs, and the library version
                // read above is what makes a binding run it again. A key of "!" is not passed on
                // to still_picture.
                String k = tile_thumbnail_key(path);
                return k == u"!" ? String{} : k;
              },
              128);
        });
        // Read once while the card is built: the badge gets a fixed text, and with no positive
        // length it is not made at all.
        double d = clip_duration_cached(path);
        if (d > 0) {
          box.child([d](ulra::View over) {
            ulra::set_over(over, true);
            ulra::set_presses(over, false);
            ulra::set_padding_all(over, 5.0);
            // Both alignments are at the end, which puts the badge in the bottom right corner, 5
            // points in from the edges.
            ulra::set_lies_along(over, ulra::LiesAlong::end);
            ulra::set_lines_up(over, std::optional<ulra::LinesUp>(ulra::LinesUp::end));
            over.child([d](ulra::View badge) {
              ulra::set_height(badge, std::optional<double>(18));
              ulra::set_padding(badge, ulra::Insets{5, 0, 5, 0});
              ulra::set_radius(badge, 4.0);
              ulra::set_ground(badge, 0x000000B3u);
              ulra::set_lies_along(badge, ulra::LiesAlong::center);
              part_text(badge, duration_clock(d), 11, 0xFFFFFFFFu, 500);
            });
          });
        }
        // The veil is built with the card and shown by its alpha alone, so hovering adds or
        // removes no nodes.
        box.child([box](ulra::View hover) {
          ulra::set_over(hover, true);
          ulra::set_presses(hover, false);
          ulra::set_ground(hover, 0x00000040u);
          ulra::set_lies_along(hover, ulra::LiesAlong::center);
          centre_across(hover);
          // Focus counts as well as hover, so a keyboard user also sees that the picture plays.
          ulra::set_alpha(
              hover, [box] { return box.hovered() != 0 || ulra::is_focused(box) ? 1.0 : 0.0; });
          hover.child([](ulra::View disc) {
            ulra::set_width(disc, std::optional<double>(28));
            ulra::set_height(disc, std::optional<double>(28));
            // Half of 28, which makes the square a circle.
            ulra::set_radius(disc, 14.0);
            ulra::set_ground(disc, 0xFFFFFFE6u);
            ulra::set_lies_along(disc, ulra::LiesAlong::center);
            centre_across(disc);
            part_icon(disc, String(u"play"), 13, 0x0F1011FFu);
          });
        });
      },
      true);
}

// Stacks the row of picture, words and close button, the optional detail line, and the row of
// three buttons. Whether a detail function was given, not what it returns, decides the tall form;
// an empty detail text only hides its line.
void saved_card(ulra::View parent, std::function<String()> text, const String& path,
                std::function<void()> play, std::function<void()> folder,
                std::function<void()> close, std::function<void()> copy,
                std::function<String()> detail) {
  // A card of its own height (the main window's notice) lets its title take two lines and
  // says what the save adds below the picture; the note window keeps its fixed 140.
  const bool grows_tall = static_cast<bool>(detail);
  parent.child([&](ulra::View card) {
    ulra::set_grow(card, 1.0);
    ulra::set_padding_all(card, 14.0);
    ulra::set_gap(card, 12.0);
    card.child([&](ulra::View top) {
      ulra::set_row(top, true);
      if (grows_tall) {
        // One title line needs 18 + 4 + 17 + 4 + 17 = 60 and fits beside the 72 high picture. Two
        // title lines need 78, so the row must be able to grow here.
        ulra::set_min_height(top, std::optional<double>(72));
      } else {
        ulra::set_height(top, std::optional<double>(72));
      }
      ulra::set_gap(top, 12.0);
      centre_across(top);
      // play is copied here, not moved, because the play button below uses it again.
      clip_picture(top, path, play);
      top.child([&](ulra::View words) {
        ulra::set_grow(words, 1.0);
        // With a basis and a minimum width of 0 the column takes what the picture and the close
        // button leave, however long the title is.
        ulra::set_basis(words, std::optional<double>(0));
        ulra::set_min_width(words, std::optional<double>(0), 0);
        ulra::set_gap(words, 4.0);
        words.child([&](ulra::View head) {
          ulra::set_row(head, true);
          ulra::set_gap(head, 6.0);
          centre_across(head);
          part_icon(head, String(u"check-circle"), 14, [] { return color_text_secondary(); });
          // The short form cuts the title after one line because its row has a fixed height; the
          // tall form wraps it onto a second.
          if (grows_tall) {
            wrapped_text(
                head, text, 13, [] { return color_text(); }, 600, 2);
          } else {
            grows(line_text(
                head, text, 13, [] { return color_text(); }, 600));
          }
        });
        String name = base_name(path);
        line_text(
            words, [name] { return clip_title(name); }, 12, [] { return color_text_secondary(); },
            400);
        // A folder that could not be opened is said in the size's place, until the note goes:
        // the title's line has no room left for it.
        auto unopened = [path] { return unopened_folder_path().get() == path; };
        // Text and colour ask the same test, so the warning words and the warning colour come and
        // go together. The test compares paths, so a folder that failed for another clip leaves
        // this card alone. The file size is read each time the text is worked out, not stored.
        line_text(
            words,
            [path, unopened] {
              return unopened() ? translate_text(u"文件夹未能打开")
                                : size_text(native::file_size(to_utf8(path)));
            },
            12, [unopened] { return unopened() ? color_warn() : color_text_muted(); }, 400);
      });
      // As high as the picture, so the close button sits at the top of the row instead of being
      // centred beside the words.
      top.child([&](ulra::View side) {
        ulra::set_height(side, std::optional<double>(72));
        close_button(side, close);
      });
    });
    if (grows_tall) {
      // The line exists only while the detail has text, so an empty detail leaves neither a blank
      // row nor an extra gap.
      ulra::show(
          card, [detail] { return !detail().empty(); },
          [detail](ulra::View line) {
            ulra::set_fills_across(line, true);
            ulra::set_row(line, true);
            wrapped_text(
                line, detail, 12, [] { return color_text_secondary(); }, 400, 3);
          });
    }
    card.child([&](ulra::View buttons) {
      ulra::set_row(buttons, true);
      ulra::set_gap(buttons, 8.0);
      centre_across(buttons);
      share_button(buttons, tr(u"播放"), play, u"play");
      // The label reads the copied path's signal, so the button turns from "复制" to "已复制" in place
      // once this clip has been copied.
      share_button(
          buttons, [path] { return note_copy_label(path); }, copy, u"copy");
      share_button(buttons, tr(u"打开位置"), folder, u"folder");
    });
  });
}

}  // namespace

// A cosine over one period: 1 at 0 ms, 0.775 at 350 ms, 0.55 at 700 ms and 1 again at 1400 ms, so
// it repeats without a jump. A time of 2100 ms wraps to 700 and also gives 0.55.
double saving_dot_alpha(double t_ms, bool reduced) {
  if (reduced) return 0.8;
  double phase = std::fmod(t_ms, 1400.0) / 1400.0;
  return 0.775 + 0.225 * std::cos(2 * std::numbers::pi * phase);
}

// A single path is remembered, so copying another clip turns this clip's label back to "复制".
String note_copy_label(const String& path) {
  return copied_clip_path().get() == path ? translate_text(u"已复制") : translate_text(u"复制");
}

void note_saving_card(ulra::View parent, std::function<String()> text,
                      std::function<void()> close) {
  parent.child([&](ulra::View row) {
    line_row(row);
    row.child([](ulra::View box) {
      ulra::set_width(box, std::optional<double>(16));
      ulra::set_height(box, std::optional<double>(16));
      ulra::set_lies_along(box, ulra::LiesAlong::center);
      centre_across(box);
      box.child([](ulra::View dot) {
        ulra::set_width(dot, std::optional<double>(8));
        ulra::set_height(dot, std::optional<double>(8));
        ulra::set_radius(dot, 4.0);
        ulra::set_ground(dot, [] { return color_text_secondary(); });
        // clock_phase gives a fraction of the period, and multiplying by 1400 turns it back into
        // the milliseconds saving_dot_alpha expects. With reduced motion the function returns
        // before it reads the clock, and the time passed is ignored.
        ulra::set_alpha(dot, [dot] {
          if (reduced_motion()) return saving_dot_alpha(0, true);
          // The coarse clock: the pulse is slow, so it runs again every 100 ms, not each frame.
          return saving_dot_alpha(1400.0 * dot.clock_phase(1400.0), false);
        });
      });
    });
    grows(line_text(
        row, text, 13, [] { return color_text(); }, 500));
    close_button(row, close);
  });
}

void note_card_body(ulra::View parent, std::function<String()> text, const String& path,
                    std::function<void()> play, std::function<void()> folder,
                    std::function<void()> close, bool warn, const String& icon,
                    std::function<void()> copy, std::function<String()> detail) {
  // The path alone decides the card. With a path, warn and icon are unused; without one, play,
  // folder, copy and detail are.
  if (!path.empty()) {
    // The default copy marks the clip as copied only when the clipboard call returns 1, so a
    // failed copy leaves the label as it was. A caller's own copy replaces the whole step, the
    // marking included.
    if (!copy) {
      copy = [path] {
        if (copy_file_to_clipboard(path) == 1) copied_clip_path().set(path);
      };
    }
    saved_card(parent, std::move(text), path, std::move(play), std::move(folder), std::move(close),
               std::move(copy), std::move(detail));
    return;
  }
  parent.child([&](ulra::View row) {
    line_row(row);
    // A warning sets both the picture and its colour, and the icon passed in is then ignored.
    if (warn) {
      part_icon(row, String(u"warn-tri"), 16, [] { return color_warn(); });
    } else {
      part_icon(row, icon, 16, [] { return color_text_secondary(); });
    }
    grows(line_text(
        row, text, 13, [] { return color_text(); }, 500));
    close_button(row, close);
  });
}

void note_cards(ulra::View parent, const NoteRequest& r, const NoteActions& a) {
  // The closures take the actions by value because they stay in the view after this call has
  // returned. The test is needed since calling an empty std::function throws.
  auto close = [a] {
    if (a.close) a.close();
  };
  // Saving is asked first, before the mode is compared with the other two.
  if (r.saving()) {
    note_saving_card(
        parent, [] { return translate_format(u"正在保存最近 {0} 秒…", {last_seconds_text()}); },
        close);
  } else if (r.mode == u"saved") {
    // Copied out of the request, which is only a reference here, for the closures that outlive the
    // call.
    String path = r.path;
    note_card_body(
        parent,
        [path] { return translate_format(u"已保存最近 {0} 秒", {saved_seconds_text(path)}); }, path,
        [a, path] {
          if (a.play) a.play(path);
        },
        [a, path] {
          if (a.folder) a.folder(path);
        },
        close, false, u"check-circle",
        [a, path] {
          // The copy function handed over is never empty, so note_card_body does not put its own
          // clipboard copy in place; without a.copy the press does nothing.
          if (a.copy) a.copy(path);
        });
  } else if (r.mode == u"text") {
    String text = r.text;
    // The empty path selects the message line, which is why the play and folder functions may be
    // empty here.
    note_card_body(
        parent, [text] { return translate_text(text); }, String{}, {}, {}, close, r.warn,
        u"check-circle");
  }
}

}  // namespace rovel
