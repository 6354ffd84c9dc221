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

void save_notice(ulra::View body) {
  body.child([](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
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
            ulra::set_height(
                content, std::optional<double>(path.empty() ? kNoteShortHeight : kNoteTallHeight));
            auto text = [] { return latest_save_notice().text; };
            bool warn = path.empty() && save_notice_warns(ulra::untracked(text));
            note_card_body(
                content, text, path, [path] { open_clip(path); },
                [path] { reveal_in_folder(path); }, dismiss_save_notice, warn,
                path.empty() ? u"info" : u"check-circle");
          });
    });
  });
}

}  // namespace rovel
