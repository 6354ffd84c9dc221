// The main window's save layers: the save sheet with the AV1 notice, and the window
// options popup of the scope picker.
#include "rovel/app/main_parts.h"
#include "rovel/model/library_data.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline_state.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/save_sheet_view.h"
#include "rovel/views/scope_picker.h"
#include "view/binding.h"
#include "view/builders.h"

namespace rovel {

void save_sheet(ulra::View root) {
  open_save_sheet(root);
  open_av1_notice(root);
}

// The clip bar: what the save covers and the window options, at the window's foot while clip
// mode is on. The way into the save sheet is the bottom bar's own save button.
void window_picker(ulra::View root) {
  ulra::show(
      root, [] { return clip_mode().get(); },
      [](ulra::View bar) {
        ulra::set_row(bar, true);
        ulra::set_fills_across(bar, true);
        // Under the library page it can be neither focused nor heard.
        ulra::set_hides(bar, ulra::Live<bool>::by([] { return library_open().get(); }));
        ulra::set_height(bar, std::optional<double>(48.0));
        ulra::set_padding(bar, ulra::Insets{14, 0, 14, 0});
        ulra::set_gap(bar, 8.0);
        ulra::set_lines_up(bar, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_ground(bar, ulra::Live<std::uint32_t>::by([] { return color_panel(); }));
        scope_bar(bar);
        part_spacer(bar);
        scope_options_button(bar);
      });
  scope_options_layer(root);
}

}  // namespace rovel
