/*
 * Builds the about section from top to bottom: logo and version, updates, sponsor card, links,
 * contact and diagnostics. Texts and colours that can change are passed as functions, so they can
 * be worked out again from shared state such as failed_link(), about_message() and the update
 * state. Rows start actions and hold no state of their own; a row learns that its link did not
 * open by comparing its tag with failed_link().
 */
#include "rovel/views/about_section.h"

#include <memory>
#include <optional>

#include "native/files/files.h"
#include "rovel/model/consent.h"
#include "rovel/model/diagnostics.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/site_links.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/update_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "rovel/views/choice_parts.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/link_rows.h"
#include "rovel/views/sponsor_card.h"
#include "view/binding.h"
#include "view/builders.h"

namespace rovel {

namespace {

// Keeps only the pointer, so pass a string literal or other text that outlives the view. The
// translation is looked up at each call, not when the view is built.
std::function<String()> tr(const char16_t* chinese) {
  return [chinese] { return translate_text(chinese); };
}

ulra::Live<uint32_t> ink(uint32_t (*colour)()) { return ulra::Live<uint32_t>::by(colour); }

void header(ulra::View body) {
  body.child([](ulra::View row) {
    ulra::set_row(row, true);
    ulra::set_fills_across(row, true);
    ulra::set_padding(row, ulra::Insets{0, 4, 0, 8});
    ulra::set_gap(row, 16.0);
    ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    app_logo(row, 56);
    row.child([](ulra::View col) {
      ulra::set_grow(col, 1.0);
      ulra::set_basis(col, std::optional<double>(0.0));
      ulra::set_min_width(col, std::optional<double>(0.0), 0);
      ulra::set_gap(col, 4.0);
      part_text(col, String(u"Glintrove"), 20, ink(color_text), 600);
      col.child([](ulra::View line) {
        ulra::set_min_width(line, std::optional<double>(0.0), 0);
        ulra::TextLook look;
        look.size = 13;
        look.line_height = 18;
        ulra::set_words(line,
                        ulra::Live<String>::by(tr(u"一直在后台录屏，随时倒回去存下刚才那一段。")));
        ulra::set_words_look(line, look);
        ulra::set_ink(line, ink(color_text_secondary));
      });
      col.child([](ulra::View facts) {
        ulra::set_row(facts, true);
        ulra::set_gap(facts, 10.0);
        part_text(facts, ulra::Live<String>::by([] {
                    return translate_format(u"版本 {0}", {app_version()});
                  }),
                  12, ink(color_text_secondary), 500);
        // Read once while building and captured by value, since the label's function outlives this
        // scope.
        String build = read_build_text();
        if (!build.empty())
          part_text(facts, ulra::Live<String>::by([build] {
                      return translate_format(u"构建 {0}", {build});
                    }),
                    12, ink(color_text_muted), 400);
        // Kind 0 is labelled a development build and kind 2 a copy updated by the Microsoft Store.
        // Kind 1 gets no label here but is the one for which update_card offers the automatic
        // update switch.
        int kind = native::installed_copy_kind();
        if (kind == 0)
          part_text(facts, ulra::Live<String>::by(tr(u"开发构建")), 12, ink(color_text_muted), 400);
        if (kind == 2)
          part_text(facts, ulra::Live<String>::by(tr(u"通过 Microsoft Store 自动更新")), 12,
                    ink(color_text_muted), 400);
      });
    });
  });
}

void update_card(ulra::View body) {
  // A packaged copy gets no update card at all, neither the manual button nor the switch.
  if (native::is_packaged()) return;
  body.child([](ulra::View card) {
    card_look(card);
    part_setting_row(
        card, true, tr(u"版本更新"),
        [] {
          // Two tags share this subtitle: while either link is the failed one, its message takes
          // the place of the update status.
          const std::string& f = failed_link().get();
          return f == "site" || f == "changelog" ? translate_text(kLinkFailure)
                                                 : update_status_text();
        },
        [](ulra::View row) {
          row.child([](ulra::View control) {
            ulra::set_row(control, true);
            ulra::set_gap(control, 6.0);
            ulra::set_lines_up(control, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
            ulra::show(
                control, [] { return update_shows_changelog(); },
                [](ulra::View v) {
                  part_text_button(
                      v, ulra::Live<String>::by(tr(u"更新日志")), [] { open_changelog(); },
                      String(), false, true, false);
                });
            ulra::View button = part_text_button(
                control, ulra::Live<String>::by([] { return update_button_label(); }),
                [] { update_action(); }, String(), false, false, false);
            // The dimming here and the press state below both follow update_busy(), so the button
            // looks disabled exactly while it is, and a second press cannot start another update
            // action.
            ulra::set_alpha(button,
                            ulra::Live<double>::by([] { return update_busy() ? 0.45 : 1.0; }));
            ulra::set_presses(button, ulra::Live<bool>::by([] { return !update_busy(); }));
          });
        });
    if (native::installed_copy_kind() == 1) {
      ulra::View row = part_setting_row(
          card, false, tr(u"自动更新"), tr(u"每天检查一次，空闲时在后台静默下载并更新"),
          [](ulra::View r) {
            // The switch reads through current_settings(), which ties it to settings_version, so
            // it also follows a change made elsewhere. The write edits recorder_settings() inside
            // the function given to with_settings_save, keeping the change and its save together.
            part_switch(
                r, tr(u"自动更新"), [] { return current_settings().autoUpdate; },
                [](bool on) { with_settings_save([on] { recorder_settings().autoUpdate = on; }); });
          });
      (void)row;
    }
  });
}

// The nested builders capture `title` and `rows` by reference, so they have to run before this
// function returns. Do not store them for later.
void titled_card(ulra::View body, const char16_t* title, std::function<void(ulra::View)> rows) {
  body.child([&](ulra::View group) {
    ulra::set_fills_across(group, true);
    ulra::set_gap(group, 8.0);
    group.child([&](ulra::View heading) {
      ulra::set_padding(heading, ulra::Insets{4, 0, 4, 0});
      part_text(heading, ulra::Live<String>::by(tr(title)), 12, ink(color_text_muted), 500);
    });
    group.child([&](ulra::View card) {
      card_look(card);
      rows(card);
    });
  });
}

String utf16(const char* s) { return from_utf8(s); }

}  // namespace

namespace {

// A link row whose subtitle says so while its link is the one that did not open.
void opening_row(ulra::View card, bool first, const String& icon, std::function<String()> title,
                 std::function<void()> open, const char* which, std::function<String()> sub,
                 bool external) {
  // Copied into a string because the functions below keep the tag after this call has ended.
  std::string tag = which;
  link_row(
      card, first, icon, std::move(title), std::move(open),
      [tag, sub = std::move(sub)] {
        // The tag has to match the text put into failed_link() exactly, or the failure would not
        // show on this row. "data" opens a folder, not a page, and so has its own message.
        if (failed_link().get() == tag)
          return translate_text(tag == "data" ? u"文件夹未能打开" : kLinkFailure);
        // Several rows pass {} for `sub`, and calling an empty std::function throws.
        return sub ? sub() : String{};
      },
      external, [tag] { return failed_link().get() == tag; });
}

}  // namespace

void about_section(ulra::View body) {
  // The update display is polled while this section is on screen.
  about_sections_shown().set(about_sections_shown().untracked() + 1);
  // Undoes the increment above, and the two must stay paired: a missed decrement would leave the
  // section counted as shown. A count, unlike a flag, stays right when a new copy of the section
  // is built before the old one is gone.
  body.on_gone([] { about_sections_shown().set(about_sections_shown().untracked() - 1); });
  header(body);
  update_card(body);
  sponsor_card(body);
  body.child([](ulra::View card) {
    card_look(card);
    opening_row(
        card, true, u"file-text", tr(u"更新日志"), [] { open_changelog(); }, "changelog", {}, true);
    opening_row(
        card, false, u"shield-check", tr(u"隐私政策"), [] { open_privacy_page(); }, "privacy", {},
        true);
    // A plain link_row, since showing the notes opens no link and so has no failure to report; the
    // same goes for copying the diagnostics.
    link_row(
        card, false, u"monitor", tr(u"录制说明"), [] { show_consent_notes(); }, {}, false);
  });
  titled_card(body, u"联系作者", [](ulra::View card) {
    opening_row(
        card, true, u"x-logo", [] { return String(u"X (Twitter)"); }, [] { open_maker_profile(); },
        "profile", [] { return utf16(kMakerHandle); }, true);
    opening_row(
        card, false, u"envelope", tr(u"邮件"), [] { open_maker_mail(); }, "mail",
        [] { return utf16(kMakerMail); }, true);
  });
  titled_card(body, u"诊断", [](ulra::View card) {
    link_row(
        card, true, u"copy", tr(u"复制诊断信息"), [] { copy_diagnostics(); },
        tr(u"版本、系统、显卡、当前编码器"), false);
    opening_row(
        card, false, u"folder", tr(u"打开日志文件夹"), [] { open_data_folder(); }, "data", {},
        false);
    opening_row(
        card, false, u"file", tr(u"开源许可"), [] { open_licenses(); }, "licenses", {}, true);
  });
  // about_message() holds the untranslated text, and it is translated when shown, so this line
  // follows each new message without rebuilding the section.
  part_text(body, ulra::Live<String>::by([] { return translate_text(about_message().get()); }), 12,
            ink(color_text_secondary), 400);
  part_spacer(body);
  body.child([](ulra::View foot) {
    ulra::set_row(foot, true);
    ulra::set_fills_across(foot, true);
    ulra::set_lines_up(foot, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    part_text(foot, utf16(kMakerNotice), 11, ink(color_text_muted), 400);
    part_spacer(foot);
    part_text(foot, ulra::Live<String>::by(tr(u"录像只存在这台电脑上，不会上传。")), 11,
              ink(color_text_muted), 400);
  });
}

}  // namespace rovel
