/*
 * Builds the settings sheet: a navigation column on the left, and on the right a scrolling column
 * that is built anew whenever settings_section() changes. Each section stacks cards, and the cards
 * hold rows with a switch, a segmented choice or buttons. The views keep hardly any state: labels,
 * values and conditions are closures over model functions, read again when needed. Recorder
 * settings are mostly read through current_settings() and written through recorder_settings()
 * inside with_settings_save, while viewer preferences go through change_viewer_pref with a way
 * back. Warnings about the settings file or a failed write are cards placed above the rows.
 */
#include "rovel/views/settings_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "motion/motion.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/settings.h"
#include "rovel/views/about_section.h"
#include "rovel/views/choice_parts.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/save_sheet_view.h"
#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "scroll/view_bars.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "zq/icons.h"

namespace rovel {
namespace {

using Getter = std::function<String()>;
using Ink = std::function<uint32_t()>;

// Returns a getter instead of a finished text, so the translation is looked up on each read and
// can follow a change of language. Only the pointer is captured: pass a string literal or
// something else that outlives the view.
Getter tr(const char16_t* chinese) {
  return [chinese] { return translate_text(chinese); };
}
// The list counterpart of tr. Order is kept, so the position a segmented control reports is the
// position in the labels given here, and the index tables of the callers depend on that.
std::function<std::vector<String>()> tr_list(std::vector<const char16_t*> labels) {
  return [labels] {
    std::vector<String> out;
    for (const char16_t* l : labels) out.push_back(translate_text(l));
    return out;
  };
}

void centre_across(ulra::View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}

// A text that wraps inside its column.
ulra::View para(ulra::View parent, Getter text, double size, double line_height, Ink ink,
                int32_t weight = 400) {
  // The builder borrows the parameters by reference and moves text and ink out of them, so it has
  // to run once and before child returns. After that the bindings own both closures.
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    look.line_height = line_height;
    look.wraps = 1;
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    // With no minimum of its own the text can be made narrower than its longest line, which is
    // what gives the wrapping a width to work against.
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
  });
}

// Titles at weight 600 take the row's free width, so they never end cut short.
void title_text(ulra::View parent, Getter text) {
  ulra::View v = part_whole(
      parent, std::move(text), 15, [] { return color_text(); }, 600);
  ulra::set_grow(v, 1.0);
}

// With reduced motion the duration becomes 1 ms, not 0, so callers keep a single code path and the
// movement still arrives at its target, practically at once.
double glide(double ms) { return reduced_motion() ? 1 : ms; }

// settings_card asks this inside its live ground and edge, so an open card can change its look
// with the theme without being rebuilt.
bool dark_look() { return theme_color(1, 0) == 1; }

// Draws one key as a cap. The minimum width equals the height, so a short key gives a square: a
// letter 7 px wide plus 14 px of padding makes 21, which is still held at 22. Longer key names
// widen the cap.
void shortcut_badge(ulra::View parent, const String& key) {
  parent.child([&](ulra::View cap) {
    ulra::set_height(cap, std::optional<double>(22.0));
    ulra::set_min_width(cap, std::optional<double>(22.0), 0);
    ulra::set_padding(cap, ulra::Insets{7, 0, 7, 0});
    ulra::set_radius(cap, 5.0);
    ulra::set_ground(cap, ulra::Live<uint32_t>::by([] { return color_raised(); }));
    ulra::set_edge(cap, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1.0, color_border()}; }));
    centre_across(cap);
    ulra::set_lies_along(cap, ulra::LiesAlong::center);
    ulra::set_shrink(cap, 0.0);
    // The key is copied into the closure because the text binding lives on after the caller's
    // string is gone.
    part_whole(
        cap, [key] { return key; }, 12, [] { return color_text_secondary(); }, 500);
  });
}

// A warning card of the recording section: the heading and the text in the warning colour.
void warning_card(ulra::View body, std::function<bool()> when, const char16_t* title, Getter text) {
  // The callers pass one text function both as the condition (not empty) and as the words, so an
  // empty string means there is no trouble and no card. Title and text are captured by value
  // because the holder may be built long after this call, when the condition first turns true.
  ulra::show(
      body, when,
      [title, text](ulra::View holder) {
        ulra::set_fills_across(holder, true);
        settings_card(holder, tr(title), [text](ulra::View card) {
          card.child([&](ulra::View box) {
            ulra::set_padding(box, ulra::Insets{14, 10, 14, 10});
            ulra::set_fills_across(box, true);
            para(box, text, 12, 17, [] { return color_warn(); });
          });
        });
      },
      140);
}

// The settings file's card at the head of the sections that write it: that the file cannot be
// read, the question a change over it asks, and the original to bring back once written anew.
void settings_file_card(ulra::View body) {
  // The card shows for either of two reasons: a state other than 0, or a text saying the file is
  // unreadable. State 0 with such a text gives the message alone, state 1 adds cancel and rewrite,
  // and state 2 adds dismiss and restore under the other heading.
  ulra::show(
      body, [] { return settings_file_state().get() != 0 || !unreadable_settings_text().empty(); },
      [](ulra::View holder) {
        ulra::set_fills_across(holder, true);
        // The state can move from 1 to 2 while the card stays on show, so the inside is keyed by
        // it. Heading and buttons are fixed for one build and change only through the rebuild.
        ulra::pick_keyed(
            holder, [] { return settings_file_state().get(); },
            [](ulra::View keyed, std::int32_t state) {
              ulra::set_fills_across(keyed, true);
              settings_card(
                  keyed, tr(state == 2 ? u"设置文件已重写" : u"设置文件读不出来"),
                  [state](ulra::View card) {
                    card.child([&](ulra::View box) {
                      ulra::set_padding(box, ulra::Insets{14, 10, 14, 10});
                      ulra::set_fills_across(box, true);
                      ulra::set_gap(box, 8.0);
                      para(
                          box, [] { return settings_file_text(); }, 12, 17,
                          [] { return color_warn(); });
                      // In state 0 there is no question to answer and nothing to restore, so the
                      // card ends after its text.
                      if (state == 0) return;
                      box.child([&](ulra::View buttons) {
                        ulra::set_row(buttons, true);
                        ulra::set_gap(buttons, 6.0);
                        ulra::set_lies_along(buttons, ulra::LiesAlong::end);
                        ulra::set_fills_across(buttons, true);
                        if (state == 1) {
                          part_text_button(
                              buttons, ulra::Live<String>::by(tr(u"取消")),
                              [] { drop_held_change(); }, u"", false, true, false);
                          part_text_button(
                              buttons, ulra::Live<String>::by(tr(u"重写设置文件")),
                              [] { write_held_change(); }, u"", false, true, true);
                        } else {
                          // Going back to state 0 hides the card only if
                          // unreadable_settings_text() is empty as well. Otherwise the card stays,
                          // now without buttons.
                          part_text_button(
                              buttons, ulra::Live<String>::by(tr(u"知道了")),
                              [] { settings_file_state().set(0); }, u"", false, true, false);
                          part_text_button(
                              buttons, ulra::Live<String>::by(tr(u"恢复原文件")),
                              [] { bring_back_kept_settings(); }, u"", false, true, false);
                        }
                      });
                    });
                  });
            },
            true);
      },
      140);
}

// A settings write that failed, at the head of every section until it is dismissed: a toast
// over the sheet is gone before it is read.
void write_trouble_card(ulra::View body) {
  // One signal is both the condition and the words. A second failure therefore replaces the text
  // in the open card.
  ulra::show(
      body, [] { return !settings_write_trouble().get().empty(); },
      [](ulra::View holder) {
        ulra::set_fills_across(holder, true);
        // Untitled: the words themselves begin with what went wrong.
        settings_card(holder, nullptr, [](ulra::View card) {
          card.child([&](ulra::View box) {
            ulra::set_padding(box, ulra::Insets{14, 10, 14, 10});
            ulra::set_fills_across(box, true);
            ulra::set_gap(box, 8.0);
            para(
                box, [] { return settings_write_trouble().get(); }, 12, 17,
                [] { return color_warn(); });
            box.child([&](ulra::View buttons) {
              ulra::set_row(buttons, true);
              ulra::set_lies_along(buttons, ulra::LiesAlong::end);
              ulra::set_fills_across(buttons, true);
              // Clearing the string is the whole dismissal: the condition above turns false and
              // the card goes.
              part_text_button(
                  buttons, ulra::Live<String>::by(tr(u"知道了")),
                  [] { settings_write_trouble().set(String{}); }, u"", false, true, false);
            });
          });
        });
      },
      140);
}

// A block of the storage section with the given insets.
ulra::View block(ulra::View parent, ulra::Insets insets) {
  // The padded view is returned so that the caller can go on filling it or set its gap after this
  // call.
  return parent.child([&](ulra::View b) {
    ulra::set_padding(b, insets);
    ulra::set_fills_across(b, true);
  });
}

// A press only asks for the section. Highlight, icon colour and text weight all follow
// settings_section(), so they are also right when the section is changed from elsewhere. The index
// is used on the label list unchecked and must be a valid position in it.
void nav_item(ulra::View column, std::int32_t index) {
  const char16_t* label = settings_section_labels()[std::size_t(index)];
  part_pressable(
      column, ulra::Live<String>::by(tr(label)), [index] { choose_settings_section(index); },
      [&](ulra::View item) {
        HoverPress hp = hover_press_motion(item);
        auto chosen = [index] { return settings_section().get() == index; };
        // Starts at the settled value, so the item that is already chosen doesn't animate in when
        // the sheet is built. The motion is shared: the watcher below drives it and the ground
        // reads it, and both closures keep it alive.
        auto amount = std::make_shared<ulra::Motion>(ulra::untracked(chosen) ? 1.0 : 0.0);
        // Turns the yes or no of the choice into a glide between 0 and 1, which the ground uses as
        // its mixing amount.
        ulra::watch<bool>(
            item, chosen,
            [amount, item](const bool& on) {
              amount->go(on ? 1.0 : 0.0, ulra::Way::curve(glide(140), 1, 0), item.tree_now());
            },
            false);
        ulra::set_row(item, true);
        ulra::set_fills_across(item, true);
        ulra::set_height(item, std::optional<double>(32.0));
        ulra::set_padding(item, ulra::Insets{10, 0, 10, 0});
        ulra::set_gap(item, 9.0);
        ulra::set_radius(item, 6.0);
        centre_across(item);
        ulra::set_cursor(item, ulra::Live<std::optional<int32_t>>(std::optional<int32_t>(0)));
        ulra::set_ground(item, ulra::Live<uint32_t>::by([hp, amount, item] {
                           uint32_t hover = color_hover();
                           // Colours hold their alpha in the low byte. The hover amount scales
                           // that byte alone: an alpha of 0x20 (32) at half hover gives 16, or
                           // 0x10, with the upper three bytes unchanged. The amount has to stay
                           // within 0 to 1, or the product could spill into the colour bytes.
                           uint32_t a = uint32_t(std::lround((hover & 0xff) * hp.hover_now()));
                           uint32_t tint = (hover & 0xffffff00u) | a;
                           // The hover tint is one end of the mix and the raised colour the other,
                           // so hovering shows on items that are not chosen and gives way as the
                           // choice glides in.
                           return mix_rgba(tint, color_raised(), amount->value_on(item).first);
                         }));
        ulra::set_edge(
            item, ulra::Live<ulra::Edge>::by([item] {
              return ulra::is_focused(item) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
            }));
        // Icon and label share this closure and so change colour together. Unlike the ground, they
        // switch at once instead of gliding.
        auto ink = [chosen] { return chosen() ? color_text() : color_text_secondary(); };
        zq::tool_icon(item, String{}, 16, ulra::Live<zq::Rgba>::by(ink),
                      [index] { return section_icon(index); });
        item.child([&](ulra::View text) {
          ulra::TextLook look;
          look.size = 13;
          look.line_height = 18;
          look.wraps = 0;
          ulra::set_words(text, ulra::Live<String>::by(tr(label)));
          // The whole look is live because the weight depends on the choice. The closure changes a
          // copy and leaves the captured look as it is.
          ulra::set_words_look(text, ulra::Live<ulra::TextLook>::by([chosen, look] {
                                 ulra::TextLook l = look;
                                 l.weight = chosen() ? 500 : 400;
                                 return l;
                               }));
          ulra::set_ink(text, ulra::Live<uint32_t>::by(ink));
          ulra::set_min_width(text, std::optional<double>(0.0), 0);
        });
      },
      true);
}

void navigation(ulra::View row) {
  row.child([](ulra::View nav) {
    ulra::set_width(nav, std::optional<double>(176.0));
    // The column keeps its 176 px. In a sheet 760 px wide that leaves about 584 for the content,
    // which has to do any giving way.
    ulra::set_shrink(nav, 0.0);
    ulra::set_ground(nav, ulra::Live<uint32_t>::by([] { return color_panel(); }));
    ulra::set_padding(nav, ulra::Insets{10, 0, 10, 16});
    ulra::set_gap(nav, 2.0);
    nav.child([](ulra::View header) {
      ulra::set_row(header, true);
      ulra::set_height(header, std::optional<double>(48.0));
      ulra::set_padding(header, ulra::Insets{10, 0, 0, 0});
      centre_across(header);
      title_text(header, tr(u"设置"));
    });
    nav.child([](ulra::View gap) { ulra::set_height(gap, std::optional<double>(6.0)); });
    // Sections 0 to 4 stand at the top, and the spacer pushes number 5 to the foot of the column.
    // A new section means changing this bound together with the label list, the icons and the
    // switch in section_body.
    for (std::int32_t i = 0; i < 5; ++i) nav_item(nav, i);
    part_spacer(nav);
    nav_item(nav, 5);
  });
}

// The cases must keep the order of settings_section_labels(). Index 5 has no case of its own: it
// lands in the default, as would an index out of range, so the column is never left without a
// section.
void section_body(ulra::View body, std::int32_t index) {
  switch (index) {
    case 0:
      recording_section(body);
      break;
    case 1:
      quality_section(body);
      break;
    case 2:
      storage_section(body);
      break;
    case 3:
      appearance_section(body);
      break;
    case 4:
      shortcuts_section(body);
      break;
    default:
      about_section(body);
      break;
  }
}

void content_column(ulra::View row) {
  row.child([](ulra::View col) {
    // Growing from a basis of 0 with no minimum makes the width depend on the space left by the
    // navigation, not on the longest text in the section.
    ulra::set_grow(col, 1.0);
    ulra::set_basis(col, std::optional<double>(0.0));
    ulra::set_min_width(col, std::optional<double>(0.0), 0);
    col.child([](ulra::View header) {
      ulra::set_row(header, true);
      ulra::set_fills_across(header, true);
      ulra::set_height(header, std::optional<double>(48.0));
      ulra::set_padding(header, ulra::Insets{24, 0, 14, 0});
      centre_across(header);
      title_text(header, [] { return section_title(); });
      part_icon_button(header, String(u"close"), ulra::Live<String>::by(tr(u"关闭")),
                       [] { close_settings(); });
    });
    part_divider(col, ulra::Live<uint32_t>::by([] { return color_border(); }));
    // Keyed by the section number, so a change of section builds a new body, while the header
    // above stays and only its title text changes.
    ulra::pick_keyed(
        col, [] { return settings_section().get(); },
        [](ulra::View holder, std::int32_t index) {
          ulra::set_grow(holder, 1.0);
          ulra::set_basis(holder, std::optional<double>(0.0));
          // Without this the holder could not become shorter than its content, and a long section
          // would stretch the column instead of scrolling inside it.
          ulra::set_min_height(holder, std::optional<double>(0.0));
          ulra::set_fills_across(holder, true);
          // Made anew with each build of the holder, so a newly opened section doesn't take over
          // the scroll offset of the one before.
          auto state = ulra::ScrollState::make_new();
          ulra::scroll_area(
              holder, state,
              [index](ulra::View body) {
                ulra::set_padding(body, ulra::Insets{24, 14, 24, 20});
                ulra::set_gap(body, 10.0);
                ulra::set_fills_across(body, true);
                // Placed ahead of the section's own cards here, so no section has to remember to
                // show a failed write.
                write_trouble_card(body);
                section_body(body, index);
              },
              ulra::default_bar_look(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, 1);
        });
  });
}

}  // namespace

// -- Cards and rows --

void settings_card(ulra::View parent, std::function<String()> title,
                   std::function<void(ulra::View)> body) {
  // Whether there is a heading is settled once, at build time, while its words stay live. A title
  // that is empty now will not gain a heading later unless the card is rebuilt. The null check
  // matters because callers pass nullptr for an untitled card, and calling an empty std::function
  // throws.
  String heading = title ? ulra::untracked(title) : String{};
  parent.child([&](ulra::View column) {
    ulra::set_fills_across(column, true);
    // Without a heading both the gap and the top padding fall to 0, so an untitled card takes no
    // extra room. With one, it is 6 px above the heading and 8 px below.
    ulra::set_gap(column, heading.empty() ? 0.0 : 8.0);
    ulra::set_padding(column, ulra::Insets{0, heading.empty() ? 0.0 : 6.0, 0, 0});
    if (!heading.empty())
      part_whole(
          column, title, 12, [] { return color_text_muted(); }, 500);
    column.child([&](ulra::View card) {
      ulra::set_fills_across(card, true);
      ulra::set_radius(card, 10.0);
      // Dividers and row grounds run the full width of the card, so they have to be cut at its
      // rounded corners.
      ulra::set_clips(card, true);
      // In the dark look the raised colour alone sets the card off. The light look uses a fixed
      // grey, and the edge below adds a thin line of black at alpha 0x14, which is 20 of 255 or
      // about 8 percent.
      ulra::set_ground(card, ulra::Live<uint32_t>::by(
                                 [] { return dark_look() ? color_raised() : 0xf4f5f7ffu; }));
      ulra::set_edge(card, ulra::Live<ulra::Edge>::by([] {
                       return dark_look() ? ulra::Edge{} : ulra::Edge{1.0, 0x00000014u};
                     }));
      if (body) body(card);
    });
  });
}

void setting_choice_row(ulra::View parent, bool first, std::function<String()> title,
                        std::function<String()> hint, std::function<std::vector<String>()> labels,
                        std::function<std::int32_t()> selected,
                        std::function<void(std::int32_t)> pick) {
  // The pick given by the caller only has to assign its field, since saving is wrapped around it
  // here. The inner closure borrows pick and i, so it is good only until this handler returns.
  part_setting_row(parent, first, title, hint, [labels, selected, pick](ulra::View row) {
    part_segmented(row, labels, selected,
                   [pick](std::int32_t i) { with_settings_save([&] { pick(i); }); });
  });
}

void setting_switch_row(ulra::View parent, bool first, std::function<String()> title,
                        std::function<String()> hint, std::function<bool()> get,
                        std::function<void(bool)> set) {
  // Works like the choice row: the set function changes one field and with_settings_save surrounds
  // it, so callers must not save on their own.
  part_setting_row(parent, first, title, hint, [title, get, set](ulra::View row) {
    part_switch(row, title, get, [set](bool on) { with_settings_save([&] { set(on); }); });
  });
}

// -- Sections --

void recording_section(ulra::View body) {
  settings_file_card(body);
  warning_card(
      body, [] { return !fast_sync_warning().empty(); }, u"NVIDIA 显卡开着「快速同步」",
      [] { return fast_sync_warning(); });
  warning_card(
      body, [] { return !encoder_behind_warning().empty(); }, u"显卡编码跟不上",
      [] { return encoder_behind_warning(); });
  settings_card(body, nullptr, [](ulra::View card) {
    // The handlers below capture s by reference, which binds them to the settings object itself
    // and not to this local name. They run long after this builder has returned, so
    // recorder_settings() has to hand out an object that outlives the sheet.
    RecorderSettings& s = recorder_settings();
    setting_switch_row(
        card, true, tr(u"后台录制"), tr(u"关掉后不再录制，已录的保留到过期"),
        [] { return current_settings().enabled; }, [&s](bool on) { s.enabled = on; });
    setting_switch_row(
        card, false, tr(u"录制系统声音"), [] { return audio_hint(); },
        [] { return current_settings().systemAudio; }, [&s](bool on) { s.systemAudio = on; });
    setting_switch_row(
        card, false, tr(u"录制麦克风"), tr(u"和系统声音同开时，片段里只带系统声音"),
        [] { return current_settings().microphone; }, [&s](bool on) { s.microphone = on; });
    setting_switch_row(
        card, false, tr(u"全屏时暂停"), tr(u"游戏、全屏视频在前台时不录"),
        [] { return current_settings().pauseInFullscreen; },
        [&s](bool on) { s.pauseInFullscreen = on; });
    // No X11 counterpart keeps a window out of captures: a switch shown on would say the
    // viewer is kept out while every recording shows it. The stored choice stays as it was.
    part_setting_row(
        card, false, tr(u"不录 Glintrove 自己"),
        tr(u"这里的桌面不支持让窗口不进录像，这个选项暂时不起作用"), [](ulra::View row) {
          part_text(row, ulra::Live<String>::by([] { return translate_text(u"不可用"); }), 12,
                    ulra::Live<uint32_t>::by([] { return color_text_muted(); }), 500);
        });
    // Built from the plain row and switch because the change goes through set_autostart instead of
    // a field assignment inside with_settings_save.
    part_setting_row(
        card, false, tr(u"登录时启动"), [] { return autostart_hint(); },
        [](ulra::View row) {
          part_switch(
              row, tr(u"登录时启动"), [] { return current_settings().autostart; },
              [](bool on) { set_autostart(on); });
        });
  });
  settings_card(body, tr(u"保存最近一段"), [](ulra::View card) {
    setting_choice_row(
        card, true, tr(u"长度"), tr(u"按 Ctrl+Alt+S，不开窗口直接存成片段"),
        tr_list({u"15 秒", u"30 秒", u"1 分钟", u"2 分钟"}),
        [] { return length_index(current_settings().lastSeconds); },
        [](std::int32_t i) {
          // The position is clamped before it indexes the table, and the labels must stand in the
          // table's order: choosing the third label passes 2 and stores kLengthSeconds[2].
          recorder_settings().lastSeconds = kLengthSeconds[std::clamp(i, 0, 3)];
        });
  });
}

void quality_section(ulra::View body) {
  settings_file_card(body);
  settings_card(body, nullptr, [](ulra::View card) {
    // Position 1 stores h264 and any other stores hevc, so swapping the two labels would also mean
    // changing the handler and codec_index.
    setting_choice_row(
        card, true, tr(u"编码"), [] { return codec_hint(); },
        [] {
          return std::vector<String>{u"H.265", u"H.264"};
        },
        [] { return codec_index(current_settings().codec); },
        [](std::int32_t i) { recorder_settings().codec = i == 1 ? u"h264" : u"hevc"; });
    setting_choice_row(
        card, false, tr(u"分辨率"), [] { return resolution_hint(); },
        [] {
          // Only the first label is a word that needs translating. The four positions must match
          // kMaxHeights, whose entry 0 belongs to the original size.
          return std::vector<String>{translate_text(u"原始"), u"1440p", u"1080p", u"720p"};
        },
        [] { return max_height_index(current_settings().maxHeight); },
        [](std::int32_t i) { recorder_settings().maxHeight = kMaxHeights[std::clamp(i, 0, 3)]; });
    setting_choice_row(
        card, false, tr(u"帧率"), [] { return fps_hint(); },
        [] {
          return std::vector<String>{u"30", u"60", u"90", u"120"};
        },
        [] { return fps_index(current_settings().fps); },
        [](std::int32_t i) { recorder_settings().fps = kFpsChoices[std::clamp(i, 0, 3)]; });
    // The mapping goes through quality_value and quality_index instead of a table in this
    // function, so the position is passed on without a clamp here.
    setting_choice_row(
        card, false, tr(u"画质"), tr(u"录下来有多清楚，也决定录像占多少空间；导出时还能另选"),
        tr_list({u"低", u"中", u"高", u"极高"}),
        [] { return quality_index(current_settings().quality); },
        [](std::int32_t i) { recorder_settings().quality = quality_value(i); });
    part_divider(card, ulra::Live<uint32_t>::by([] { return color_border(); }));
    card.child([](ulra::View line) {
      ulra::set_row(line, true);
      ulra::set_fills_across(line, true);
      ulra::set_padding(line, ulra::Insets{14, 10, 14, 10});
      ulra::set_gap(line, 4.0);
      para(
          line, [] { return bitrate_line(); }, 12, 17, [] { return color_text_secondary(); });
    });
  });
}

namespace {

// Deleting takes two presses. State 0 offers the button that only asks, state 1 offers cancel and
// the real deletion, and any other state leaves the row without buttons. Since the state is a
// model signal, the question can also be withdrawn from outside this row.
void delete_all_row(ulra::View card, ulra::View root) {
  part_setting_row(
      card, false, tr(u"删除全部录像"), [] { return delete_all_hint(); },
      [root](ulra::View row) {
        ulra::pick_keyed(
            row, [] { return delete_all_state().get(); },
            [root](ulra::View buttons, std::int32_t state) {
              ulra::set_row(buttons, true);
              ulra::set_gap(buttons, 6.0);
              centre_across(buttons);
              if (state == 0) {
                ulra::View b = part_text_button(
                    buttons, ulra::Live<String>::by(tr(u"删除…")),
                    [] {
                      // Checked again at the press, so the question is not asked when there is
                      // nothing to delete, whatever the button looked like a moment before.
                      if (has_segments()) delete_all_state().set(1);
                    },
                    u"", false, false, true);
                ulra::set_alpha(b,
                                ulra::Live<double>::by([] { return has_segments() ? 1.0 : 0.35; }));
                ulra::set_presses(b, ulra::Live<bool>::by([] { return has_segments(); }));
              } else if (state == 1) {
                part_text_button(
                    buttons, ulra::Live<String>::by(tr(u"取消")), [] { delete_all_state().set(0); },
                    u"", false, true, false);
                // This handler doesn't touch delete_all_state() itself, so how the row goes on
                // from here is up to purge_recordings.
                part_text_button(
                    buttons, ulra::Live<String>::by(tr(u"删除")),
                    [root] { purge_recordings(root); }, u"", false, false, true);
              }
            },
            true, true);
      });
}

}  // namespace

void storage_section(ulra::View body) {
  settings_file_card(body);
  settings_card(body, nullptr, [](ulra::View card) {
    setting_choice_row(
        card, true, tr(u"保留多久"), [] { return retention_hint(); },
        tr_list({u"30 分钟", u"1 小时", u"2 小时", u"4 小时"}),
        [] { return retention_index(current_settings().windowMinutes); },
        [](std::int32_t i) {
          recorder_settings().windowMinutes = kRetentionMinutes[std::clamp(i, 0, 3)];
        });
  });
  settings_card(body, tr(u"录像缓冲位置"), [](ulra::View card) {
    // The row's title is the folder itself, read live, so it follows a change made with the
    // buttons beside it.
    part_setting_row(
        card, true, [] { return shown_buffer_folder(); }, [] { return folder_hint(); },
        [](ulra::View row) {
          row.child([](ulra::View buttons) {
            ulra::set_row(buttons, true);
            ulra::set_gap(buttons, 8.0);
            ulra::set_shrink(buttons, 0.0);
            centre_across(buttons);
            // An empty bufferDir stands for the default place. There is nothing to restore then,
            // and the button is left out.
            ulra::show(
                buttons, [] { return !current_settings().bufferDir.empty(); },
                [](ulra::View v) {
                  part_text_button(
                      v, ulra::Live<String>::by(tr(u"恢复默认")), [] { reset_buffer_folder(); },
                      u"", false, true, false);
                },
                0, false, true);
            part_text_button(
                buttons, ulra::Live<String>::by(tr(u"更改…")), [] { change_buffer_folder(); }, u"",
                false, false, false);
          });
        });
    // Status and trouble have separate conditions, so both lines can stand under the row at once,
    // the muted status above the warning.
    ulra::show(
        card, [] { return folder_status_shown(); },
        [](ulra::View holder) {
          ulra::View b = block(holder, ulra::Insets{14, 0, 14, 12});
          para(
              b, [] { return folder_switch_status(); }, 12, 17, [] { return color_text_muted(); });
        });
    ulra::show(
        card, [] { return folder_trouble_shown(); },
        [](ulra::View holder) {
          ulra::View b = block(holder, ulra::Insets{14, 0, 14, 12});
          para(
              b, [] { return folder_trouble_text(); }, 12, 17, [] { return color_warn(); });
        });
  });
  // Climbs until a view has no parent. The body must already hang in the sheet's tree at this
  // point, or the climb would end at the top of a loose piece. The result is passed on by value
  // for purge_recordings.
  ulra::View root = body;
  while (std::optional<ulra::View> up = root.parent()) root = *up;
  settings_card(body, tr(u"占用"), [root](ulra::View card) {
    ulra::View b = block(card, ulra::Insets{14, 12, 14, 12});
    ulra::set_gap(b, 6.0);
    b.child([](ulra::View used) {
      ulra::set_row(used, true);
      ulra::set_gap(used, 8.0);
      // Figure and label are lined up at their lower ends because their sizes differ, 20 against
      // 12. The 3 px under the label then lift it towards the baseline of the figure.
      ulra::set_lines_up(used, std::optional<ulra::LinesUp>(ulra::LinesUp::end));
      part_whole(
          used, [] { return used_total_text(); }, 20, [] { return color_text(); }, 600);
      used.child([](ulra::View label) {
        ulra::set_padding(label, ulra::Insets{0, 0, 0, 3});
        part_whole(
            label, tr(u"已用"), 12, [] { return color_text_muted(); }, 400);
      });
    });
    para(
        b, [] { return disk_use_line(); }, 12, 17,
        [] { return heavy_writes() ? color_warn() : color_text_muted(); });
    ulra::show(
        b, [] { return !disk_tight_warning().empty(); },
        [](ulra::View holder) {
          ulra::set_fills_across(holder, true);
          para(
              holder, [] { return disk_tight_warning(); }, 12, 17, [] { return color_warn(); });
        });
    // Added to the card and not to the padded block, so the row doesn't get the block's insets on
    // top of its own layout.
    delete_all_row(card, root);
  });
}

void appearance_section(ulra::View body) {
  settings_card(body, nullptr, [](ulra::View card) {
    part_setting_row(
        card, true, tr(u"主题"), [] { return String{}; },
        [](ulra::View row) {
          part_segmented(
              row, tr_list({u"跟随系统", u"深色", u"浅色"}),
              [] { return appearance_index(appearance().get()); },
              [](std::int32_t i) {
                // The old value has to be read before the change and is copied into the second
                // closure, which can then put it back. Going from dark to light, that closure
                // holds the value for dark. The untracked read keeps the handler from subscribing
                // to the signal.
                String before = appearance().untracked();
                change_viewer_pref([i] { appearance().set(appearance_value(i)); },
                                   [before] { appearance().set(before); });
              });
        });
    part_setting_row(
        card, false, tr(u"语言"), [] { return String{}; },
        [](ulra::View row) {
          part_segmented(
              row,
              [] {
                // Both languages are named in their own script and left untranslated, so each can
                // be recognised whatever language is showing. Only the entry for following the
                // system is translated.
                return std::vector<String>{translate_text(u"跟随系统"), u"简体中文", u"English"};
              },
              [] { return language_index(language().get()); },
              [](std::int32_t i) {
                String before = language().untracked();
                change_viewer_pref([i] { language().set(language_value(i)); },
                                   [before] { language().set(before); });
              });
        });
  });
  settings_card(body, tr(u"时间线"), [](ulra::View card) {
    part_setting_row(
        card, true, tr(u"跳过没录制的时段"),
        tr(u"没开 Glintrove、关掉或暂停录制的时间，不计入保留时长，在时间线上也折成一条细缝"),
        [](ulra::View row) {
          part_switch(
              row, tr(u"跳过没录制的时段"), [] { return fold_gaps().get(); },
              [](bool on) {
                // The way back is simply the opposite value, with no earlier value read. That
                // holds as long as the switch calls this only for a real flip.
                change_viewer_pref([on] { set_fold_gaps(on); }, [on] { set_fold_gaps(!on); });
              });
        });
  });
}

void shortcuts_section(ulra::View body) {
  settings_card(body, nullptr, [](ulra::View card) {
    // One row per position: the titles follow the language, the keys never change.
    ulra::EachOptions<std::int32_t, std::int32_t> o;
    // The items are positions, not rows, and each is its own key. A change of language therefore
    // leaves the list equal and keeps the built rows, while a change in the number of shortcuts
    // adds or drops rows at the end.
    o.items = [] {
      std::vector<std::int32_t> out;
      for (std::size_t i = 0; i < shortcut_rows().size(); ++i) out.push_back(std::int32_t(i));
      return out;
    };
    o.key = [](const std::int32_t& i) { return i; };
    o.at_once = true;
    o.build = [](ulra::View holder, const ulra::Signal<std::int32_t>& item) {
      // Reading it once is enough: the key is the item itself, so a row's position can't change
      // during its life.
      std::int32_t index = ulra::untracked([&] { return item.get(); });
      // Fetches the rows again on each read to get the label in the current language. The bounds
      // check covers a read after the list has become shorter, which gives an empty title.
      auto title = [index] {
        std::vector<ShortcutRow> rows = shortcut_rows();
        return std::size_t(index) < rows.size() ? rows[std::size_t(index)].label : String{};
      };
      // Copied once at build time, for the keys alone. No bounds check is made here: the row is
      // being built for a position just taken from the same list.
      ShortcutRow r = ulra::untracked([&] { return shortcut_rows()[std::size_t(index)]; });
      ulra::set_fills_across(holder, true);
      // The first row is recognised by its label instead of its position, so it gets no line above
      // it. Each later row needs a label different from the first one's to get its divider.
      if (ulra::untracked([&] { return title() != shortcut_rows().front().label; }))
        part_divider(holder, ulra::Live<uint32_t>::by([] { return color_border(); }));
      holder.child([&](ulra::View line) {
        ulra::set_row(line, true);
        ulra::set_fills_across(line, true);
        ulra::set_height(line, std::optional<double>(36.0));
        ulra::set_padding(line, ulra::Insets{14, 0, 14, 0});
        ulra::set_gap(line, 4.0);
        centre_across(line);
        part_whole(
            line, title, 13, [] { return color_text(); }, 400);
        part_spacer(line);
        for (const String& key : r.keys) shortcut_badge(line, key);
      });
    };
    ulra::each(card, std::move(o));
  });
}

// -- The sheet --

void open_settings_sheet(ulra::View root) {
  // The sheet reads its open state from the settings_sheet_open() signal and closes through
  // close_settings(), the same call as the close button in the content header, so both ways out
  // behave alike.
  SheetSpec spec;
  spec.open = [] { return settings_sheet_open().get(); };
  spec.close = [] { close_settings(); };
  spec.width = 760;
  spec.height = 600;
  spec.bare = true;
  spec.title = [] { return translate_text(u"设置"); };
  spec.content = [](ulra::View card) {
    card.child([](ulra::View row) {
      ulra::set_row(row, true);
      ulra::set_grow(row, 1.0);
      ulra::set_fills_across(row, true);
      // Keeps the row within the sheet's height of 600. The scroll area further in depends on this
      // limit, as a row that grew with its content would leave it nothing to scroll.
      ulra::set_min_height(row, std::optional<double>(0.0));
      navigation(row);
      content_column(row);
    });
  };
  part_sheet(root, std::move(spec));
}

}  // namespace rovel
