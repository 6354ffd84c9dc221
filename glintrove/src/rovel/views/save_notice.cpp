#include "rovel/views/save_notice.h"

#include <memory>

#include "motion/motion.h"
#include "rovel/common/reveal.h"
#include "rovel/model/app_state.h"
#include "rovel/model/library_data.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/views/note_card.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/offset.h"

namespace rovel {

namespace {

SaveNotice& last_notice() {
  static SaveNotice n;
  return n;
}

}  // namespace

SaveNotice latest_save_notice() {
  String text = save_notice_text().get();
  if (!text.empty()) last_notice() = SaveNotice{text, save_notice_path().get()};
  return last_notice();
}

bool save_notice_warns(const String& text) {
  String lead = translate_text(u"没能");
  return text.compare(0, lead.size(), lead) == 0;
}

void dismiss_save_notice() { save_notice_text().set(String{}); }

std::pair<String, String> save_notice_parts(const String& text) {
  static const String kApart = u" · ";
  std::size_t at = text.find(kApart);
  if (at == String::npos) return {text, String{}};
  return {text.substr(0, at), text.substr(at + kApart.size())};
}

void show_in_folder_or_say(const String& path) {
  reveal_in_folder(path, [] {
    // Nothing could show the folder: said under the notice's title, as the library says it.
    String title = save_notice_parts(latest_save_notice().text).first;
    if (title.empty()) return;
    save_notice_text().set(title + u" · " + translate_text(u"文件夹未能打开"));
  });
}

void save_notice(ulra::View body) {
  body.child([](ulra::View layer) {
    // The layer itself has no hit area (no press action, no ground): presses outside the card
    // reach the page. Refusing presses here would refuse them for the card's buttons too.
    ulra::set_over(layer, true);
    ulra::set_lies_along(layer, ulra::LiesAlong::end);
    ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    ulra::set_padding(layer, ulra::Insets{0, 0, 0, 16});
    auto shown = std::make_shared<ulra::Motion>(save_notice_text().untracked().empty() ? 0.0 : 1.0);
    ulra::watch<bool>(
        layer, [] { return save_notice_text().get().empty(); },
        [shown, layer](const bool& empty) {
          double ms = reduced_motion() ? 1 : empty ? 140 : 180;
          shown->go(empty ? 0.0 : 1.0, ulra::Way::curve(ms, 1, 0), layer.tree_now());
        },
        false);
    layer.child([shown](ulra::View card) {
      auto value = [shown, card] { return shown->value_on(card).first; };
      ulra::set_width(card, std::optional<double>(kNoteWidth));
      ulra::set_radius(card, 10.0);
      ulra::set_ground(card, ulra::Live<std::uint32_t>::by(color_raised));
      ulra::set_edge(card, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1, color_press()}; }));
      ulra::set_shadow(card, ulra::Live<ulra::NodeShadow>::by([] {
                         return ulra::NodeShadow{18, color_shade()};
                       }));
      ulra::set_presses(card, true);
      card.on_press([] {});
      ulra::set_alpha(card, ulra::Live<double>::by(value));
      ulra::set_offset(card, ulra::Live<ulra::Point>::by([value] {
                         return ulra::Point{0, reduced_motion() ? 0.0 : 8 * (1 - value())};
                       }));
      ulra::set_nowhere(card, ulra::Live<bool>::by([value] {
                          return !(value() > 0) && save_notice_text().get().empty();
                        }));
      // One key a path: the content is built again only when the path changes.
      auto seen = std::make_shared<std::pair<String, std::int32_t>>(String{}, 0);
      ulra::pick_keyed(
          card,
          [seen] {
            String path = latest_save_notice().path;
            if (path != seen->first) *seen = {path, seen->second + 1};
            return seen->second;
          },
          [](ulra::View content, std::int32_t) {
            String path = ulra::untracked([] { return latest_save_notice().path; });
            // The notice stays up until dismissed: its copy button says "Copied" for a moment
            // after the last copy, not for as long as the notice stands.
            auto copies = std::make_shared<std::int32_t>(0);
            auto copy = [path, content, copies] {
              if (copy_file_to_clipboard(path) != 1) return;
              copied_clip_path().set(path);
              std::int32_t mine = ++*copies;
              view_after(content, kNoticeCopiedMs, [path, copies, mine] {
                if (*copies == mine && copied_clip_path().untracked() == path)
                  copied_clip_path().set(String{});
              });
            };
            auto text = [] { return latest_save_notice().text; };
            bool warn = path.empty() && save_notice_warns(ulra::untracked(text));
            if (path.empty()) {
              ulra::set_height(content, std::optional<double>(kNoteShortHeight));
              note_card_body(content, text, path, {}, {}, dismiss_save_notice, warn, u"info");
              return;
            }
            // At least as tall as the note; taller when the title takes two lines or the save
            // has more to say (a re-encode, segments left out).
            ulra::set_min_height(content, std::optional<double>(kNoteTallHeight));
            note_card_body(
                content, [] { return save_notice_parts(latest_save_notice().text).first; }, path,
                [path] { open_clip(path); }, [path] { show_in_folder_or_say(path); },
                dismiss_save_notice, false, u"check-circle", copy,
                [] { return save_notice_parts(latest_save_notice().text).second; });
          });
    });
  });
}

}  // namespace rovel
