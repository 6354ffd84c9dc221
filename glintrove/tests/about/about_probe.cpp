// A window holding the About section in a scroll column, with the consent sheet and the
// overlay menu over it, as the settings sheet would show it; the scripted driver
// (ULRA_DRIVE) works it. "PROBE_LANG" picks the interface language ("en" or "zh").
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/window_parts.h"
#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/window/clip_owner.h"
#include "hostapi/host.h"
#include "rovel/app/main_parts.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/diagnostics.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/data_folder.h"
#include "rovel/views/about_section.h"
#include "rovel/views/consent_sheet.h"
#include "rovel/views/overlay_menu.h"
#include "runtime/app.h"
#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "view/binding.h"
#include "window/window_tree.h"
#include "zq/startup.h"

int main() {
  ulra::os::LinuxHost::install();
  ulra::install_window_parts();
  zq::zq_package_init();
  const char* lang = std::getenv("PROBE_LANG");
  const char* look = std::getenv("PROBE_LOOK");
  if (look) rovel::appearance().set(rovel::from_utf8(look));
  rovel::set_interface_english(lang && std::strcmp(lang, "en") == 0);
  rovel::text_clipboard() = [](const std::string& text) {
    auto bytes = [text] { return std::vector<uint8_t>(text.begin(), text.end()); };
    return ulra::os::clip_owner_offer({{"UTF8_STRING", bytes}});
  };
  rovel::graphics_name_source() = [] { return ulra::os::render::renderer_name(); };
  ulra::host().set_window_frame(720, 600, 760, 1040, false);
  ulra::run_app(
      u"Glintrove",
      [](ulra::WindowTree& w) {
        w.clear_rgb = {0.1, 0.1, 0.11};
      },
      [](ulra::View root) {
        rovel::use_main_view(root);
        root.child([](ulra::View area) {
          ulra::set_grow(area, 1.0);
          ulra::set_fills_across(area, true);
          ulra::set_ground(area,
                           ulra::Live<std::uint32_t>::by([] { return rovel::color_panel(); }));
          ulra::scroll_area(area, ulra::ScrollState::make_new(),
                            ulra::ContentBuilder([](ulra::View column) {
                              ulra::set_fills_across(column, true);
                              ulra::set_padding(column, ulra::Insets{24, 20, 24, 20});
                              ulra::set_gap(column, 10.0);
                              rovel::about_section(column);
                            }));
        });
        rovel::open_consent_sheet(root);
        rovel::update_status_poll(root);
        rovel::mount_overlay_menu(root);
      },
      {}, -1);
  return 0;
}
